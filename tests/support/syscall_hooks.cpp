/*
 * Defines write, fsync and rename in the test program, so that calls land here first, and forwards
 * them to the next definition that dlsym finds. The moments before and after the real calls are
 * numbered in one sequence across all three.
 */
#include "tests/support/syscall_hooks.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>

namespace {

WriteFn standIn = nullptr;
int stopAtMoment = -1;
int momentsPassed = 0;

void Moment() {
  if (stopAtMoment < 0) return;
  const int saved = errno;
  // For a write followed by an fsync, moments 0 and 1 surround the write and 2 and 3 the fsync, so
  // 3 stops just after the fsync.
  if (momentsPassed++ == stopAtMoment) raise(SIGSTOP);
  errno = saved;
}

template <typename Fn>
Fn SystemCall(const char* name) {
  return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
}

}  // namespace

void SetWriteStandIn(WriteFn fn) {
  standIn = fn;
}

ssize_t SystemWrite(int fd, const void* buffer, std::size_t count) {
  static const auto system = SystemCall<WriteFn>("write");
  return system(fd, buffer, count);
}

void StopAtMoment(int moment) {
  stopAtMoment = moment;
  momentsPassed = 0;
}

extern "C" ssize_t write(int fd, const void* buffer, std::size_t count) {
  if (standIn != nullptr) return standIn(fd, buffer, count);
  Moment();
  const ssize_t n = SystemWrite(fd, buffer, count);
  Moment();
  return n;
}

extern "C" int fsync(int fd) {
  static const auto system = SystemCall<int (*)(int)>("fsync");
  Moment();
  const int result = system(fd);
  Moment();
  return result;
}

extern "C" int rename(const char* from, const char* to) noexcept {
  static const auto system = SystemCall<int (*)(const char*, const char*)>("rename");
  Moment();
  const int result = system(from, to);
  Moment();
  return result;
}
