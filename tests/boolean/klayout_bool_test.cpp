// klayout's boolean test layouts through BooleanOperator::Boolean: A is 1/0,
// B is 2/0 and the expected result is 100/0. The inputs go in as drawn, the
// self-crossing rings of the xor7 family included (read by the non-zero
// rule, as klayout reads them). klayout compares: Manhattan results exactly,
// others once (ours XOR expected) is sized by -1 unit, where each tool
// rounds crossings its own way.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "boolean/boolean_operator.h"
#include "io/oasis/oasis.h"
#include "model/flatten.h"
#include "model/layout.h"
#include "tests/boolean/klayout_peer_helper.h"
#include "tests/boolean/region_oracle.h"
#include "tests/support/test_env.h"

namespace zoru2 {
namespace {

using namespace zoru2::test;  // NOLINT

const Layer kA{1, 0};
const Layer kB{2, 0};
const Layer kExpected{100, 0};

void CheckFamily(const std::string& prefix) {
  SKIP_WITHOUT_SHARED_DATA();
  if (!HaveKlayout()) GTEST_SKIP() << "klayout not installed";
  const std::vector<std::filesystem::path> files = BoolTestFiles(prefix);
  ASSERT_FALSE(files.empty()) << prefix;
  PeerResults results(0.001);
  std::vector<PeerCheck> checks;
  uint32_t next = 1000;
  for (const auto& path : files) {
    const std::string name = path.filename().string();
    std::unique_ptr<Layout> layout(oasis::Read(path.string(), oasis::OasisReadOption()));
    ASSERT_NE(layout, nullptr) << name;
    ASSERT_DOUBLE_EQ(layout->GetDatabaseUnit(), 0.001) << name;
    Cell* top = layout->TopCell();
    ASSERT_NE(top, nullptr) << name;
    Layout scratch;
    Cell* flat = scratch.GetOrCreateCell("flat", true);
    FlattenInto(*top, *flat, SimpleTransformation{});
    const bool manhattan = AllManhattan(FlatLayer(*flat, kA)) &&
                           AllManhattan(FlatLayer(*flat, kB)) &&
                           AllManhattan(FlatLayer(*flat, kExpected));
    for (unsigned block : {0u, 1000u}) {
      BooleanOperator op(block, nullptr);
      PeerCheck c;
      c.label = name + "/block" + std::to_string(block);
      c.ours = Layer{next++, 0};
      c.op = "file";
      c.expected_file = path.string();
      c.expected = kExpected;
      c.exact = manhattan;
      checks.push_back(c);
      Shapes& out = results.Out(c.ours);
      if (prefix == "and") op.Boolean(kBooleanIntersection, *top, kA, kB, out);
      if (prefix == "or") op.Boolean(kBooleanUnion, *top, kA, kB, out);
      if (prefix == "xor") op.Boolean(kBooleanXor, *top, kA, kB, out);
      if (prefix == "anotb") op.Boolean(kBooleanDifference, *top, kA, kB, out);
      if (prefix == "bnota") op.Boolean(kBooleanDifference, *top, kB, kA, out);
    }
  }
  const auto verdicts = RunKlayoutPeer(MakeTempDir("klayout_bool_" + prefix), results, checks);
  ASSERT_EQ(verdicts.count("klayout"), 0u) << verdicts.at("klayout");
  for (const PeerCheck& c : checks) {
    const auto it = verdicts.find(c.label);
    ASSERT_NE(it, verdicts.end()) << c.label;
    EXPECT_EQ(it->second, "OK") << c.label;
  }
}

TEST(KlayoutBoolTest, And) { CheckFamily("and"); }
TEST(KlayoutBoolTest, Or) { CheckFamily("or"); }
TEST(KlayoutBoolTest, Xor) { CheckFamily("xor"); }
TEST(KlayoutBoolTest, ANotB) { CheckFamily("anotb"); }
TEST(KlayoutBoolTest, BNotA) { CheckFamily("bnota"); }

}  // namespace
}  // namespace zoru2
