#ifndef ZORU_BENCH_SUPPORT_DEF_COPY_H_
#define ZORU_BENCH_SUPPORT_DEF_COPY_H_

#include <string>

namespace zoru2::bench {

// Writes a copy of the DEF src to dst with the COMPONENTS, NETS and
// SPECIALNETS entries repeated `copies` times under suffixed names (the
// instances of "( inst pin )" groups suffixed alike); false when src cannot
// be read or dst written.
bool MakeDefCopy(const std::string& src, const std::string& dst, int copies);

}  // namespace zoru2::bench

#endif  // ZORU_BENCH_SUPPORT_DEF_COPY_H_
