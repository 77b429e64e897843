/*
 * Ends the program in a fixed order: the idle flushers, the exit hooks from the newest to the
 * oldest, then the terminator or the normal process exit. Errors come in with a report, which a
 * hook may show itself and which otherwise goes to standard error after the hooks. Signals are
 * only noted by the handler and take effect when ActOnPendingSignal is called from ordinary code.
 * The state is shared by the whole process and has no lock.
 */
#include "platform/host/host_exit.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/host/host_io.h"
#include "platform/host/idle.h"
#include "platform/host/trace.h"
#include "platform/text/console.h"

namespace {

std::vector<ExitHook> chain;  // back is the head
ExitTerminator terminator = nullptr;
SignalAction signalAction = nullptr;
SignalAction signalTaker = nullptr;
bool exiting = false;
volatile sig_atomic_t pendingSignal = 0;
std::string pendingReport;
bool reportShown = false;
int codeInProgress = -1;

// Only stores the number, since little else is allowed in a signal handler. A second signal before
// ActOnPendingSignal runs replaces the first.
void OnSignal(int signo) {
  pendingSignal = signo;
}

std::string SignalText(int signo) {
  const char* name = signo == SIGHUP    ? " (SIGHUP)"
                     : signo == SIGTERM ? " (SIGTERM)"
                     : signo == SIGINT  ? " (SIGINT)"
                                        : "";
  return "signal " + std::to_string(signo) + name;
}

// Each hook leaves the chain before it runs, so a hook that ends the program
// again only runs the rest of the chain.
void RunChain() {
  IdleRunFlushers();
  // The chain is read afresh on each pass, so a hook may add or remove others while it runs.
  while (!chain.empty()) {
    ExitHook hook = chain.back();
    chain.pop_back();
    hook();
  }
}

[[noreturn]] void Terminate(int code) {
  TraceExit(code);
  // A terminator that throws never comes back here; one that returns falls through to the real
  // exit.
  if (terminator != nullptr) terminator(code);
  std::fflush(nullptr);
  std::exit(code);
}

}  // namespace

void AddExitHook(ExitHook hook) {
  if (!ExitHookInstalled(hook)) chain.push_back(hook);
}

void RemoveExitHook(ExitHook hook) {
  std::erase(chain, hook);
}

bool ExitHookInstalled(ExitHook hook) {
  return std::find(chain.begin(), chain.end(), hook) != chain.end();
}

void HostExit(int code) {
  if (!exiting) codeInProgress = code;
  exiting = true;
  RunChain();
  exiting = false;
  Terminate(code);
}

void RunTimeError(std::string_view file, std::string_view operation, int err) {
  RunTimeError(file, operation, std::string_view(std::strerror(err)));
}

// File "a.dat", operation "read" and reason "too short" give "Run-time error: cannot read a.dat:
// too short".
void RunTimeError(std::string_view file, std::string_view operation, std::string_view reason) {
  std::string text = "Run-time error: cannot ";
  text.append(operation);
  text.append(" ");
  text.append(file);
  text.append(": ");
  text.append(reason);
  ConsoleWrite(TheConsole, text + "\r\n");
  TraceEndReason(text);
  HostExitWithReport(1, text);
}

void HostExitWithReport(int code, std::string_view report) {
  // The console may be gone with the terminal once the hooks have run, so the
  // report goes to standard error as well, after them.
  std::string saved(report);
  saved += "\n";
  if (!exiting) {
    codeInProgress = code;
    // Set before the chain runs, so that a hook can fetch it through PendingExitReport; that view
    // is good only until the clear below.
    pendingReport = saved;
    reportShown = false;
    exiting = true;
    RunChain();
    exiting = false;
    pendingReport.clear();
  }
  if (!reportShown) WriteStandardError(saved);
  Terminate(code);
}

int ExitCodeInProgress() {
  return codeInProgress;
}

std::string_view PendingExitReport() {
  return pendingReport;
}

void MarkExitReportShown() {
  reportShown = true;
}

void SetExitTerminator(ExitTerminator t) {
  terminator = t;
}

// The exception unwinds through HostExit, whose exiting flag is already false again by the time
// the terminator is called.
void ThrowProgramExit(int code) {
  throw ProgramExit{code};
}

void InstallSignalHandlers() {
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGTTIN, SIG_IGN);
  std::signal(SIGTTOU, SIG_IGN);
  struct sigaction sa {};
  sa.sa_handler = OnSignal;
  sigemptyset(&sa.sa_mask);
  for (int sig : {SIGHUP, SIGTERM, SIGINT}) sigaction(sig, &sa, nullptr);
  sigset_t block;
  sigemptyset(&block);
  for (int sig : {SIGHUP, SIGTERM, SIGINT}) sigaddset(&block, sig);
  // A blocked signal stays pending in the kernel until a wait lets it through, so it cannot
  // interrupt work halfway.
  sigprocmask(SIG_BLOCK, &block, nullptr);
}

void SetSignalAction(SignalAction action) {
  signalAction = action;
}

void SetSignalTaker(SignalAction taker) {
  signalTaker = taker;
}

void ActOnPendingSignal() {
  const int signo = pendingSignal;
  if (signo == 0) return;
  // Cleared before acting, so that a hook that gets here again does not handle the same signal
  // twice.
  pendingSignal = 0;
  if (signalTaker != nullptr) {
    signalTaker(signo);
    return;
  }
  TraceEndReason(SignalText(signo));
  if (signalAction != nullptr) signalAction(signo);
  // Reached also when the action returns; SIGTERM, number 15, then gives exit code 143.
  HostExit(128 + signo);
}

void ExitChainReset() {
  // What InstallSignalHandlers changed goes back to the defaults, nothing held off.
  for (int sig : {SIGPIPE, SIGTTIN, SIGTTOU, SIGHUP, SIGTERM, SIGINT}) std::signal(sig, SIG_DFL);
  sigset_t held;
  sigemptyset(&held);
  for (int sig : {SIGHUP, SIGTERM, SIGINT}) sigaddset(&held, sig);
  sigprocmask(SIG_UNBLOCK, &held, nullptr);
  // The hooks are dropped without being run.
  chain.clear();
  terminator = nullptr;
  signalAction = nullptr;
  signalTaker = nullptr;
  exiting = false;
  pendingSignal = 0;
  pendingReport.clear();
  reportShown = false;
  codeInProgress = -1;
}
