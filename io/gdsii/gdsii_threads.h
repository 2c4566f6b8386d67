#ifndef ZORU_IO_GDSII_GDSII_THREADS_H_
#define ZORU_IO_GDSII_GDSII_THREADS_H_

#include <cstdint>

namespace zoru2::gdsii {

// The processors the calling process may run on (its affinity mask, else
// the machine's count); 0 when unknown. Reads and writes start no more
// threads than this: extra ones only cut the work finer and contend for the
// same processors.
uint32_t UsableProcessors();

// requested (0 counts as 1, at most limit) capped by UsableProcessors().
uint32_t UsableThreads(uint32_t requested, uint32_t limit);

}  // namespace zoru2::gdsii

#endif  // ZORU_IO_GDSII_GDSII_THREADS_H_
