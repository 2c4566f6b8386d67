#ifndef ZORU_BENCH_SUPPORT_KLAYOUT_LOAD_H_
#define ZORU_BENCH_SUPPORT_KLAYOUT_LOAD_H_

#include <string>

namespace zoru2::bench {

// Whether `klayout` can be started.
bool HaveKlayout();

// Seconds klayout takes to load the layout file at path into a layout on one
// thread, measured inside klayout (without its start-up); wall_ms receives
// the whole `klayout -b -r` run in milliseconds. -1 when klayout fails. The
// path is passed quoted and must not contain a single quote.
double KlayoutLoadSeconds(const std::string& path, double& wall_ms);

}  // namespace zoru2::bench

#endif  // ZORU_BENCH_SUPPORT_KLAYOUT_LOAD_H_
