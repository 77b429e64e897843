#include "tests/support/held_signal.h"

#include <csignal>

#include "platform/host/host_exit.h"

void DeliverHeldSignal(int signo) {
  InstallSignalHandlers();
  raise(signo);  // held off, as at any moment outside the wait
  sigset_t one;
  sigemptyset(&one);
  sigaddset(&one, signo);
  sigprocmask(SIG_UNBLOCK, &one, nullptr);
  sigprocmask(SIG_BLOCK, &one, nullptr);
  ActOnPendingSignal();
}
