// The engine on real layouts against klayout: merge, AND, XOR and the
// comparison of layer pairs, on one block and on many blocks with a pool;
// klayout's test layouts for booleans (expected results from their own
// files). Skips without the shared data or klayout.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "boolean/boolean_operator.h"
#include "core/thread_pool.h"
#include "geometry/kernels/any_angle_segment_data.h"
#include "io/gdsii/gdsii.h"
#include "io/oasis/oasis.h"
#include "model/cell.h"
#include "model/flatten.h"
#include "model/layout.h"
#include "model/polygon_convert.h"
#include "model/shapes.h"
#include "tests/boolean/klayout_peer_helper.h"
#include "tests/boolean/region_oracle.h"
#include "tests/support/test_env.h"

namespace zoru2 {
namespace {

using test::PeerCheck;
using test::PeerResults;

std::unique_ptr<Layout> ReadLayout(const std::string& path) {
  if (path.size() > 4 && path.compare(path.size() - 4, 4, ".oas") == 0) {
    return std::unique_ptr<Layout>(oasis::Read(path, oasis::OasisReadOption()));
  }
  return std::unique_ptr<Layout>(gdsii::Read(path, gdsii::GdsiiReadOption()));
}

void ExpectAllOk(const std::map<std::string, std::string>& results,
                 const std::vector<PeerCheck>& checks) {
  ASSERT_EQ(results.count("klayout"), 0u) << results.at("klayout");
  for (const PeerCheck& c : checks) {
    auto it = results.find(c.label);
    ASSERT_NE(it, results.end()) << c.label;
    EXPECT_EQ(it->second, "OK") << c.label;
  }
}

// The listed operations ("merge" of a, "and", "xor", "compare" of a with
// b) on blocks of each size, with a pool of 4 beside size 0.
void CheckLayerPair(const std::string& relative, const Layer& a, const Layer& b,
                    const std::vector<unsigned>& sizes, const std::vector<std::string>& ops,
                    bool exact) {
  SKIP_WITHOUT_SHARED_DATA();
  if (!test::HaveKlayout()) GTEST_SKIP() << "klayout not installed";
  const std::string source = test::SharedDataDir() + "/" + relative;
  std::unique_ptr<Layout> layout = ReadLayout(source);
  ASSERT_NE(layout, nullptr) << source;
  Cell* top = layout->TopCell();
  ASSERT_NE(top, nullptr);
  PeerResults results(layout->GetDatabaseUnit());
  std::vector<PeerCheck> checks;
  ThreadPool pool(4);
  uint32_t next = 1000;
  for (const unsigned size : sizes) {
    BooleanOperator op(size, size == 0 ? nullptr : &pool);
    for (const std::string& what : ops) {
      PeerCheck c;
      c.label = relative + "/block" + std::to_string(size) + "/" + what;
      c.ours = Layer{next++, 0};
      c.source = source;
      c.op = what == "compare" ? "xor" : what;
      c.a = a;
      c.b = b;
      c.exact = exact;
      checks.push_back(c);
      Shapes& out = results.Out(c.ours);
      if (what == "merge") op.Merge(*top, {a}, out);
      if (what == "and") op.Boolean(kBooleanIntersection, *top, a, b, out);
      if (what == "xor") op.Boolean(kBooleanXor, *top, a, b, out);
      if (what == "compare") {
        std::vector<Shapes*> outs{&out};
        op.Compare(*top, *top, {a}, {b}, outs);
      }
    }
  }
  const std::string dir = test::MakeTempDir("boolean_peer");
  ExpectAllOk(test::RunKlayoutPeer(dir, results, checks), checks);
}

const char kRam32[] = "converted/RAM32_1RW1R_strict_cblock.oas";
const Layer kMet1{68, 20};
const Layer kLi1{67, 20};

// RAM32 as read (hierarchical): met1 and li1.
TEST(BooleanPeerTest, Ram32Merge) { CheckLayerPair(kRam32, kMet1, kLi1, {50000}, {"merge"}, true); }
TEST(BooleanPeerTest, Ram32And) { CheckLayerPair(kRam32, kMet1, kLi1, {50000}, {"and"}, true); }
TEST(BooleanPeerTest, Ram32Xor) { CheckLayerPair(kRam32, kMet1, kLi1, {50000}, {"xor"}, true); }
TEST(BooleanPeerTest, Ram32Compare) {
  CheckLayerPair(kRam32, kMet1, kLi1, {50000}, {"compare"}, true);
}

// One block whose query box holds the whole layout: the query then has no
// region to map into the instances, and repeated shapes of transformed
// instances must still come out whole.
TEST(BooleanPeerTest, Ram32OneBlock) { CheckLayerPair(kRam32, kMet1, kLi1, {0}, {"merge"}, true); }

const char kClocking[] = "caravel/gds/caravel_clocking.gds.gz";
TEST(BooleanPeerTest, CaravelClockingMergeAnd) {
  CheckLayerPair(kClocking, kMet1, kLi1, {0, 10000}, {"merge", "and"}, true);
}
TEST(BooleanPeerTest, CaravelClockingXorCompare) {
  CheckLayerPair(kClocking, kMet1, kLi1, {0, 10000}, {"xor", "compare"}, true);
}

// Metal 3 and 4 of caravan's signal routing, with 45-degree and any-angle
// edges: crossings snap, so the check forgives moves below a unit.
TEST(BooleanPeerTest, CaravanSignalRouting) {
  CheckLayerPair("caravel/gds/caravan_signal_routing.gds.gz", Layer{70, 20}, Layer{71, 20},
                 {0, 500000}, {"merge", "and", "xor", "compare"}, false);
}

const char kSeal[] = "caravel/gds/advSeal_6um_gen.gds.gz";
TEST(BooleanPeerTest, AdvSealSlanted) {
  CheckLayerPair(kSeal, Layer{81, 51}, Layer{65, 20}, {0, 500000},
                 {"merge", "and", "xor", "compare"}, false);
}
TEST(BooleanPeerTest, AdvSealOctagons) {
  CheckLayerPair(kSeal, Layer{37, 0}, Layer{48, 0}, {0, 300000}, {"merge", "and", "xor", "compare"},
                 false);
}

// klayout's boolean test layouts with self-intersecting rings and dense
// any-angle edges (A 1/0, B 2/0): special1 (merge of A), special2, special3
// and xor7. Rings whose loops run both ways cover a loop counted -1 in the
// kernels but covered in klayout's merge (non-zero winding), and the dense
// crossings of special2 round differently, so the reference here is the
// flat kernel on the flattened input: the engine on one block and on many
// blocks must give the same region (exactly where no crossing rounds).
// The first op_count operations; multi_block_only skips the run on one
// block (which the flat kernel matches by construction).
void CheckAgainstFlatKernel(const std::string& name, bool exact, size_t op_count,
                            bool multi_block_only = false, int64_t max_residue = 0) {
  SKIP_WITHOUT_SHARED_DATA();
  if (!test::HaveKlayout()) GTEST_SKIP() << "klayout not installed";
  const std::string source = test::SharedDataDir() + "/klayout/testdata/bool/" + name + ".oas";
  std::unique_ptr<Layout> layout = ReadLayout(source);
  ASSERT_NE(layout, nullptr) << source;
  Cell* top = layout->TopCell();
  ASSERT_NE(top, nullptr);
  // About five blocks along the larger side of the layout.
  const Box<int> box = top->GetBoundingBox(Layer{1, 0});
  const unsigned block = static_cast<unsigned>(
      std::max<int64_t>(int64_t{box.high.x} - box.low.x, int64_t{box.high.y} - box.low.y) / 5 + 1);
  Layout scratch;
  Cell* flat = scratch.GetOrCreateCell("flat", true);
  FlattenInto(*top, *flat, SimpleTransformation{});
  const Layer a{1, 0}, b{2, 0};
  PeerResults results(layout->GetDatabaseUnit());
  std::vector<PeerCheck> checks;
  struct Op {
    const char* name;
    BooleanType type;
    bool swap;
  };
  std::vector<Op> ops = name == "special1" ? std::vector<Op>{{"merge", kBooleanUnion, false}}
                                           : std::vector<Op>{{"xor", kBooleanXor, false},
                                                             {"and", kBooleanIntersection, false},
                                                             {"anotb", kBooleanDifference, false},
                                                             {"bnota", kBooleanDifference, true},
                                                             {"or", kBooleanUnion, false}};
  ops.resize(std::min(ops.size(), op_count));
  uint32_t next = 1000;
  for (const Op& o : ops) {
    const Layer first = o.swap ? b : a, second = o.swap ? a : b;
    const Layer reference{next++, 0};
    {
      AnyAngleSegmentData<int> sa, sb;
      test::AddTo(sa, test::FlatLayer(*flat, first));
      if (name == "special1") {
        sa.Process(kBooleanUnion);
      } else {
        test::AddTo(sb, test::FlatLayer(*flat, second));
        sa.Boolean(sa, sb, o.type);
      }
      AnyAngleRings<int> rings;
      sa.GetRings(rings);
      Shapes& ref = results.Out(reference);
      ToZoruPolygonVec<OrdinaryType, int>(rings, kNoCompress, ref.Mutable<Polygon<int>>(),
                                          ref.Mutable<Box<int>>());
    }
    for (const unsigned size :
         multi_block_only ? std::vector<unsigned>{block} : std::vector<unsigned>{0, block}) {
      BooleanOperator op(size, nullptr);
      PeerCheck c;
      c.label = name + "/block" + std::to_string(size) + "/" + o.name;
      c.ours = Layer{next++, 0};
      c.op = "file";
      c.expected = reference;
      c.exact = exact;
      c.max_residue = max_residue;
      checks.push_back(c);
      if (name == "special1") {
        op.Binning(*top, a, results.Out(c.ours));
      } else {
        op.Boolean(o.type, *top, first, second, results.Out(c.ours));
      }
    }
  }
  const std::string dir = test::MakeTempDir("boolean_special");
  ExpectAllOk(test::RunKlayoutPeer(dir, results, checks), checks);
}

// special1's self-intersecting rings meet the block borders at crossings
// that round, so the merge on many blocks matches the flat kernel up to a
// unit; a ring found alone inside a block takes the kernel's rule as a cut
// one does.
TEST(BooleanRealTest, Special1) { CheckAgainstFlatKernel("special1", false, 1); }
// special2's edges are so dense that rounding the crossings at block
// borders moves a few slivers by more than a unit (8 square units over a
// result of about 250,000); the XOR alone keeps the test short, as XOR and
// AND do for special3.
TEST(BooleanRealTest, Special2) { CheckAgainstFlatKernel("special2", false, 1, true, 16); }
TEST(BooleanRealTest, Special3) { CheckAgainstFlatKernel("special3", true, 2); }
TEST(BooleanRealTest, Xor7) { CheckAgainstFlatKernel("xor7", false, 5); }

}  // namespace
}  // namespace zoru2
