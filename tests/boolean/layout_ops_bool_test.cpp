// klayout's boolean test layouts through Layout::DoBoolean: 1/0 OP 2/0 into
// a new layer of the top cell must equal the expected result 100/0 (of the
// same file, or of special3's au files), on one thread with one block and on
// eight threads with small blocks. The inputs go in as drawn: self-crossing
// rings (xor5, xor7, special3) are read by the non-zero rule, as klayout
// reads them. klayout compares: Manhattan results exactly, others once
// (ours XOR expected) is sized by -1 unit.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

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
const Layer kResult{1000, 0};

struct Job {
  std::filesystem::path input;
  std::filesystem::path expected;  // holds 100/0
  BooleanType type;
  bool swap;
};

void CheckJobs(const std::string& stem, const std::vector<Job>& jobs) {
  PeerResults results(0.001);
  std::vector<PeerCheck> checks;
  uint32_t next = 2000;
  for (const Job& job : jobs) {
    const std::string name = job.expected.filename().string() + (job.swap ? "_swapped" : "");
    for (const auto& [threads, block] : {std::pair{1u, 0u}, std::pair{8u, 1000u}}) {
      std::unique_ptr<Layout> layout(oasis::Read(job.input.string(), oasis::OasisReadOption()));
      ASSERT_NE(layout, nullptr) << name;
      ASSERT_DOUBLE_EQ(layout->GetDatabaseUnit(), 0.001) << name;
      Cell* top = layout->TopCell();
      ASSERT_NE(top, nullptr) << name;
      Layout scratch;
      Cell* flat = scratch.GetOrCreateCell("flat", true);
      FlattenInto(*top, *flat, SimpleTransformation{});
      const bool manhattan =
          AllManhattan(FlatLayer(*flat, kA)) && AllManhattan(FlatLayer(*flat, kB));

      layout->SetGeometryOperationOption(threads, block);
      const std::vector<Layer> inputs = job.swap ? std::vector<Layer>{kB, kA} : std::vector{kA, kB};
      ASSERT_EQ(layout->DoBoolean(job.type, inputs, kResult), kSuccess) << name;
      EXPECT_TRUE(layout->HasLayer(kResult, false)) << name;
      PeerCheck c;
      c.label = name + "/threads" + std::to_string(threads);
      c.ours = Layer{next++, 0};
      c.op = "file";
      c.expected_file = job.expected.string();
      c.expected = kExpected;
      c.exact = manhattan;
      checks.push_back(c);
      results.Out(c.ours) = top->GetShapes(kResult);
    }
  }
  const auto verdicts = RunKlayoutPeer(MakeTempDir("layout_ops_bool_" + stem), results, checks);
  ASSERT_EQ(verdicts.count("klayout"), 0u) << verdicts.at("klayout");
  for (const PeerCheck& c : checks) {
    const auto it = verdicts.find(c.label);
    ASSERT_NE(it, verdicts.end()) << c.label;
    EXPECT_EQ(it->second, "OK") << c.label;
  }
}

void CheckFamily(const std::string& prefix, BooleanType type, bool swap) {
  SKIP_WITHOUT_SHARED_DATA();
  if (!HaveKlayout()) GTEST_SKIP() << "klayout not installed";
  const std::vector<std::filesystem::path> files = BoolTestFiles(prefix);
  ASSERT_FALSE(files.empty()) << prefix;
  std::vector<Job> jobs;
  for (const auto& path : files) jobs.push_back({path, path, type, swap});
  CheckJobs(prefix, jobs);
}

TEST(LayoutOpsKlayoutBool, And) { CheckFamily("and", kBooleanIntersection, false); }
TEST(LayoutOpsKlayoutBool, Or) { CheckFamily("or", kBooleanUnion, false); }
TEST(LayoutOpsKlayoutBool, Xor) { CheckFamily("xor", kBooleanXor, false); }
TEST(LayoutOpsKlayoutBool, ANotB) { CheckFamily("anotb", kBooleanDifference, false); }
TEST(LayoutOpsKlayoutBool, BNotA) { CheckFamily("bnota", kBooleanDifference, true); }

// special3: four Manhattan rings of up to 51,271 points that cross
// themselves; au1 ... au5 hold XOR, AND, A NOT B, B NOT A and OR.
TEST(LayoutOpsKlayoutBool, Special3SelfCrossingRings) {
  SKIP_WITHOUT_SHARED_DATA();
  if (!HaveKlayout()) GTEST_SKIP() << "klayout not installed";
  const std::filesystem::path dir =
      std::filesystem::path(SharedDataDir()) / "klayout" / "testdata" / "bool";
  const std::filesystem::path input = dir / "special3.oas";
  CheckJobs("special3", {{input, dir / "special3_au1.oas", kBooleanXor, false},
                         {input, dir / "special3_au2.oas", kBooleanIntersection, false},
                         {input, dir / "special3_au3.oas", kBooleanDifference, false},
                         {input, dir / "special3_au4.oas", kBooleanDifference, true},
                         {input, dir / "special3_au5.oas", kBooleanUnion, false}});
}

}  // namespace
}  // namespace zoru2
