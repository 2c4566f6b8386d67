#ifndef ZORU_BENCH_SUPPORT_KLAYOUT_PEER_H_
#define ZORU_BENCH_SUPPORT_KLAYOUT_PEER_H_

#include <string>

namespace zoru2::bench {

// Runs a Python script in klayout's batch mode and copies its output to
// stdout, so a benchmark can print the peer's figures for the same job next
// to its own. Prints a note and does nothing when klayout is not installed.
// The script goes to a fresh temporary file (created exclusively, removed
// afterwards); nothing from outside reaches the command line.
void RunKlayoutPeer(const std::string& python_script);

}  // namespace zoru2::bench

#endif  // ZORU_BENCH_SUPPORT_KLAYOUT_PEER_H_
