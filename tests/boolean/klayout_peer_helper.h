// Checks of engine results against klayout: the results are written to one
// OASIS file and a klayout script compares each with what klayout computes
// from the source file (or reads from an expected layer).
#ifndef ZORU_TESTS_BOOLEAN_KLAYOUT_PEER_HELPER_H_
#define ZORU_TESTS_BOOLEAN_KLAYOUT_PEER_HELPER_H_

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "model/layer.h"

namespace zoru2 {
class Layout;
class Shapes;
}  // namespace zoru2

namespace zoru2::test {

struct PeerCheck {
  std::string label;   // unique within one run
  Layer ours;          // layer of our result in the results layout
  std::string source;  // the file klayout reads the operands from
  // "merge" (of a), "and", "or", "xor", "anotb", "bnota", "anotbc" (a
  // minus b minus c), or "file": the expected region is layer `expected` of
  // expected_file (of the results file when empty).
  std::string op;
  Layer a{1, 0};
  Layer b{2, 0};
  Layer c{3, 0};
  std::string expected_file;
  Layer expected{100, 0};
  // Exact: (ours XOR expected) empty. Otherwise empty once sized by -1 unit,
  // which forgives where rounded crossings moved edges by less than a unit.
  bool exact = true;
  // Area (square units) the difference may keep after that sizing; 0 but
  // where a case says why.
  int64_t max_residue = 0;
};

// A results layout: one top cell "TOP" with the database unit given.
class PeerResults {
 public:
  explicit PeerResults(double unit);
  ~PeerResults();
  // The store of one result layer (appended to by the engine).
  Shapes& Out(const zoru2::Layer& layer);
  Layout& layout() { return *layout_; }

 private:
  Layout* layout_;
};

// Writes the results to dir and runs one klayout over all checks. Returns,
// per label, "OK" or what differed; a missing label means klayout failed
// (the whole output is under the label "klayout").
std::map<std::string, std::string> RunKlayoutPeer(const std::string& dir, PeerResults& results,
                                                  const std::vector<PeerCheck>& checks);

}  // namespace zoru2::test

#endif  // ZORU_TESTS_BOOLEAN_KLAYOUT_PEER_HELPER_H_
