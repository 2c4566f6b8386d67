/*
 * Counts the processors this process may run on and caps requested thread counts by that number.
 */
#include "io/gdsii/gdsii_threads.h"

#include <sched.h>

#include <algorithm>
#include <thread>

namespace zoru2::gdsii {

uint32_t UsableProcessors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof(set), &set) == 0 && CPU_COUNT(&set) > 0) {
    return static_cast<uint32_t>(CPU_COUNT(&set));
  }
  return std::thread::hardware_concurrency();
}

uint32_t UsableThreads(uint32_t requested, uint32_t limit) {
  // The max keeps the clamp bounds ordered when limit is 0. For example, requested 0 with limit 8
  // gives 1, and requested 16 gives 8, before the processor cap.
  const uint32_t wanted = std::clamp<uint32_t>(requested, 1, std::max<uint32_t>(limit, 1));
  const uint32_t processors = UsableProcessors();
  // A processor count of 0 means unknown, so only the clamp applies.
  return processors == 0 ? wanted : std::min(wanted, processors);
}

}  // namespace zoru2::gdsii
