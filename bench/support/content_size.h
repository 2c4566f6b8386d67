#ifndef ZORU_BENCH_SUPPORT_CONTENT_SIZE_H_
#define ZORU_BENCH_SUPPORT_CONTENT_SIZE_H_

#include <cstdint>
#include <string>

namespace zoru2::bench {

// Bytes of layout data in the file: its size, or for a gzip file the size
// once decompressed (so throughput figures compare plain and .gz inputs).
// 0 when it cannot be determined. The path must not contain a single quote.
uint64_t ContentSize(const std::string& path);

}  // namespace zoru2::bench

#endif  // ZORU_BENCH_SUPPORT_CONTENT_SIZE_H_
