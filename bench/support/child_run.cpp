/*
 * Runs one job in a forked child whose standard output feeds a pipe, gathers that output until end
 * of file, then reaps the child to read its exit status, peak memory and CPU time.
 */
#include "bench/support/child_run.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <iostream>

namespace zoru2::bench {

ChildRun RunInChild(const std::function<void()>& job) {
  ChildRun r;
  int fds[2];
  if (pipe(fds) != 0) return r;
  // Flushed first so output still buffered in the parent is not written a second time from the
  // child's copy of the buffer.
  std::cout << std::flush;
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(fds[1], STDOUT_FILENO);
    close(fds[0]);
    close(fds[1]);
    job();
    _exit(127);
  }
  close(fds[1]);
  char buf[512];
  ssize_t n;
  while ((n = read(fds[0], buf, sizeof(buf))) > 0) r.output.append(buf, static_cast<size_t>(n));
  close(fds[0]);
  int status = 0;
  struct rusage usage {};
  if (pid > 0 && wait4(pid, &status, 0, &usage) == pid) {
    r.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    r.rss_mb = usage.ru_maxrss / 1024.0;
    r.cpu_s = usage.ru_utime.tv_sec + usage.ru_utime.tv_usec * 1e-6 + usage.ru_stime.tv_sec +
              usage.ru_stime.tv_usec * 1e-6;
  }
  return r;
}

}  // namespace zoru2::bench
