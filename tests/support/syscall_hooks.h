// The system calls that write files, interposed once for every test program:
// a test may stand in for write() (to make it behave as a device can), or have
// the process stop itself at a numbered moment before or after each write(),
// fsync() and rename() (to kill a node there). While neither is asked for,
// every call goes straight to the system.
#pragma once

#include <sys/types.h>

#include <cstddef>

using WriteFn = ssize_t (*)(int, const void*, std::size_t);

// fn answers every write() until it is taken away with nullptr.
void SetWriteStandIn(WriteFn fn);
// The system's own write(), for a stand-in that passes some bytes on.
ssize_t SystemWrite(int fd, const void* buffer, std::size_t count);

// The process raises SIGSTOP at moment number `moment` (from 0); -1 never.
void StopAtMoment(int moment);
