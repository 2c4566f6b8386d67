#ifndef ZORU_BENCH_SUPPORT_CHILD_RUN_H_
#define ZORU_BENCH_SUPPORT_CHILD_RUN_H_

#include <functional>
#include <string>

namespace zoru2::bench {

// What a job run in a child process of its own printed and used, so that a
// benchmark gets the peak memory of one job rather than of the whole run.
struct ChildRun {
  bool ok = false;     // the child exited with status 0
  std::string output;  // its standard output
  double rss_mb = 0;   // peak resident set of the whole child
  double cpu_s = 0;    // user and system time of the whole child
};

// Runs job in a forked child whose standard output comes back here. The job
// ends the child itself (_exit, or exec of another program); a job that
// returns counts as failed.
ChildRun RunInChild(const std::function<void()>& job);

}  // namespace zoru2::bench

#endif  // ZORU_BENCH_SUPPORT_CHILD_RUN_H_
