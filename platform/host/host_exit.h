// The end of the program: one chain of exit hooks, run last-installed first at
// every end (the normal end, fatal errors, time-outs, the sysop's keys,
// run-time errors and the termination signals).
#pragma once

#include <string_view>

using ExitHook = void (*)();

// Puts hook at the head of the chain. A hook already in the chain is not added again.
void AddExitHook(ExitHook hook);
// Takes hook out of the chain without running it.
void RemoveExitHook(ExitHook hook);
bool ExitHookInstalled(ExitHook hook);

// Runs every hook once, last-installed first, and ends the process with code.
// A hook that itself ends the program only finishes the chain.
[[noreturn]] void HostExit(int code);

// A failed read or write of a file the door needs: shows the file, the
// operation and the system's reason on the console and on standard error,
// runs the exit hooks and ends with exit code 1.
[[noreturn]] void RunTimeError(std::string_view file, std::string_view operation, int err);
// The same with the reason in words, where the system gave no error number
// (a file too short to hold what the door needs, say).
[[noreturn]] void RunTimeError(std::string_view file, std::string_view operation,
                               std::string_view reason);

// HostExit, with a report written to standard error once the hooks have run
// (and the sysop's terminal is back on its main screen), where it stays to be read.
[[noreturn]] void HostExitWithReport(int code, std::string_view report);
// While the hooks run before such a report: the report (empty otherwise), so
// that a hook that owns standard error's device (the sysop's terminal) can
// write it itself, within its own bound; it marks it shown, and the report
// is then not written to standard error again.
std::string_view PendingExitReport();
// While the hooks run: the exit code the program ends with (-1 otherwise).
int ExitCodeInProgress();
void MarkExitReportShown();

// What ends the process once the hooks have run; tests put one in that throws
// ProgramExit so that a test can look at the state the program ended in.
using ExitTerminator = void (*)(int code);
void SetExitTerminator(ExitTerminator terminator);
struct ProgramExit {
  int Code;
};
void ThrowProgramExit(int code);

// SIGPIPE ignored; SIGHUP, SIGTERM and SIGINT blocked except inside the idle
// wait, where they end the program through ActOnPendingSignal. SIGTTIN and
// SIGTTOU ignored: job control never stops the door (a caller would wait on a
// dead line); a terminal of another job fails the read instead.
void InstallSignalHandlers();
// What a termination signal does; the door sets one (SIGHUP is a dropped
// carrier). Without one the program ends with 128 plus the signal number.
using SignalAction = void (*)(int signo);
void SetSignalAction(SignalAction action);
// A process that outlives a termination signal (the door server, which stops
// taking connections and lets its games end) takes it here instead: the
// signal is handed to taker and the program goes on. Null: signals end it.
void SetSignalTaker(SignalAction taker);
void ActOnPendingSignal();

// Forget the chain and the terminator, and put the signals back as the
// program found them (tests).
void ExitChainReset();
