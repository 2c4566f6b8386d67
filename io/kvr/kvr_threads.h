#ifndef ZORU_IO_KVR_KVR_THREADS_H_
#define ZORU_IO_KVR_KVR_THREADS_H_

#include <cstddef>
#include <exception>
#include <thread>
#include <vector>

#include "core/log.h"

namespace zoru2::kvr {

// Runs `worker` on n plain threads and joins every one of them before
// returning. False when a thread could not be started (logged with `what`);
// the threads already started still run to their end. The worker reports
// its own failures.
template <typename F>
bool RunThreads(size_t n, const F& worker, const char* what) {
  std::vector<std::thread> pool;
  bool started = true;
  try {
    pool.reserve(n);
    for (size_t t = 0; t < n; ++t) pool.emplace_back(worker);
  } catch (const std::exception& e) {
    LogError("Failed to start the ", what, " threads: ", e.what());
    started = false;
  }
  for (std::thread& t : pool) t.join();
  return started;
}

}  // namespace zoru2::kvr

#endif  // ZORU_IO_KVR_KVR_THREADS_H_
