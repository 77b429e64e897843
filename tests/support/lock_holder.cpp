/*
 * Forks a child that tries to lock the whole file without waiting, reports the outcome over one
 * pipe, then blocks on a second until the parent closes it.
 */
#include "tests/support/lock_holder.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

LockHolder::LockHolder(const std::string& path, short type) {
  int ready[2], release[2];
  EXPECT_EQ(pipe(ready), 0);
  EXPECT_EQ(pipe(release), 0);
  Pid = fork();
  if (Pid == 0) {
    close(ready[0]);
    // Were this write end left open in the child, its own read below would never see end of file.
    close(release[1]);
    const int fd = open(path.c_str(), type == F_RDLCK ? O_RDONLY : O_RDWR);
    struct flock fl {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    const char ok = (fd >= 0 && fcntl(fd, F_OFD_SETLK, &fl) == 0) ? 'y' : 'n';
    if (write(ready[1], &ok, 1) != 1) _exit(2);
    char c;
    while (read(release[0], &c, 1) > 0) {
    }
    _exit(0);
  }
  close(ready[1]);
  close(release[0]);
  Release = release[1];
  char ok = 0;
  EXPECT_EQ(read(ready[0], &ok, 1), 1);
  EXPECT_EQ(ok, 'y') << "the other node could not lock " << path;
  close(ready[0]);
}

LockHolder::~LockHolder() {
  LetGo();
}

void LockHolder::LetGo() {
  // Release also tells whether the child is still to be reaped, so a second call, as from the
  // destructor, does nothing.
  if (Release < 0) return;
  close(Release);
  Release = -1;
  int status = 0;
  waitpid(Pid, &status, 0);
}
