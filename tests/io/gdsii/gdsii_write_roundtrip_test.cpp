// Real GDSII files read, written and read back: 1 and 8 threads, in the
// file's own unit and in half of it (every coordinate doubled, then written
// back at the original unit). The read-back layout must hold the same cells,
// shapes and instances as the source (canonical dumps, which sort, so the
// completion order of threaded writes does not matter). A second test has
// klayout read the written files and XOR them against the sources.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "io/gdsii/gdsii.h"
#include "io/gdsii/gdsii_write.h"
#include "model/cell.h"
#include "model/layout.h"
#include "model/polygon.h"
#include "model/shapes.h"
#include "tests/support/layout_dump.h"
#include "tests/support/test_env.h"

namespace zoru2::gdsii {
namespace {

namespace fs = std::filesystem;

const test::DumpOptions kNoHeader{false, false};

bool IsGdsName(const std::string& name) {
  auto ends = [&](const std::string& suffix) {
    return name.size() >= suffix.size() &&
           name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
  };
  return ends(".gds") || ends(".gds.gz");
}

// Every GDSII file of the shared data, sorted by path.
std::vector<std::string> SharedGdsFiles() {
  std::vector<std::string> out;
  const std::string root = test::SharedDataDir();
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (entry.is_regular_file() && IsGdsName(entry.path().filename().string())) {
      out.push_back(entry.path().string());
    }
  }
  std::sort(out.begin(), out.end());
  return out;
}

// The files that klayout checks: all but the few whose flat XOR takes
// klayout longer than the rest together (large flat memories and libraries
// with hundreds of thousands of labels). Our own round trip covers them.
bool KlayoutChecks(const std::string& path) {
  for (const char* heavy :
       {"RM_IHPSG13_1P_1024x64", "sky130_fd_sc_hd.gds", "vexriscv.gds.gz", "blend_crash_au",
        "caravan_signal_routing", "t166_au", "NangateOpenCellLibrary", "sg13g2_stdcell"}) {
    if (path.find(heavy) != std::string::npos) return false;
  }
  return true;
}

// Files of tens of MB once unpacked: under the sanitizers each pass over
// them takes seconds.
bool IsHeavy(const std::string& path) {
  for (const char* heavy : {"vexriscv.gds.gz", "blend_crash_au"}) {
    if (path.find(heavy) != std::string::npos) return true;
  }
  return false;
}

// The reader stores a BOUNDARY of exactly the four corners of a rectangle
// as a box, but one with extra collinear or unclosed points as a polygon
// (which the model then cleans to the same four corners). The writer emits
// the cleaned ring, so the same rectangle can come back as a box: both
// sides are compared with rectangles as boxes.
void RectanglesAsBoxes(Layout& layout) {
  for (Cell* cell : layout.GetAllCells()) {
    std::vector<Layer> layers;
    for (const auto& entry : cell->GetShapeMap()) {
      if (!entry.second.Raw<Polygon<int>>().empty()) layers.push_back(entry.first);
    }
    for (const Layer& layer : layers) {
      Shapes& shapes = cell->GetShapesForWrite(layer);
      auto& polygons = shapes.Mutable<Polygon<int>>();
      std::vector<Polygon<int>> kept;
      for (Polygon<int>& polygon : polygons) {
        if (polygon.VertexCount() == 4 && polygon.CompressType() != 0) {
          shapes.Mutable<Box<int>>().push_back(polygon.BoundingBox());
        } else {
          kept.push_back(std::move(polygon));
        }
      }
      polygons.clear();
      for (Polygon<int>& polygon : kept) polygons.push_back(std::move(polygon));
    }
  }
}

// The library's own reader, on one thread; null when it refuses the file.
std::unique_ptr<Layout> ReadLayout(const std::string& path) {
  std::unique_ptr<Layout> layout(Read(path, GdsiiReadOption{}));
  if (layout) RectanglesAsBoxes(*layout);
  return layout;
}

std::string Relative(const std::string& path) {
  return fs::relative(path, test::SharedDataDir()).string();
}

class GdsiiWriteRoundTrip : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = test::MakeTempDir("gdsii_write_rt"); }
  void TearDown() override {
    if (!HasFailure()) fs::remove_all(dir_);
  }
  std::string dir_;
};

// The shared files are spread over kShards test cases (file i goes to shard
// i mod kShards), so that ctest runs them in parallel.
constexpr int kShards = 8;

class GdsiiWriteRoundTripShard : public GdsiiWriteRoundTrip,
                                 public ::testing::WithParamInterface<int> {};

TEST_P(GdsiiWriteRoundTripShard, SharedFilesReadWrittenAndReadBack) {
  SKIP_WITHOUT_SHARED_DATA();
  const std::vector<std::string> files = SharedGdsFiles();
  ASSERT_FALSE(files.empty());
  std::vector<std::string> unreadable;
  size_t taken = 0;
  for (size_t i = 0; i < files.size(); ++i) {
    if (static_cast<int>(i % kShards) != GetParam()) continue;
    ++taken;
    const std::string& file = files[i];
    const std::string name = Relative(file);
    std::unique_ptr<Layout> source = ReadLayout(file);
    if (!source) {
      unreadable.push_back(name);
      continue;
    }
    const double unit = source->GetDatabaseUnit();
    const std::string source_dump = test::DumpLayout(*source, kNoHeader);
    // The two heaviest files (13 and 26 MB once unpacked) take one
    // combination, 8 threads in the file's unit; the others take all four.
    const bool heavy = IsHeavy(file);
    for (uint32_t threads : {1u, 8u}) {
      if (heavy && threads == 1) continue;
      const std::string tag = name + " threads " + std::to_string(threads);
      GdsiiWriteOption plain;
      plain.thread_count = threads;
      const std::string written = dir_ + "/plain.gds";
      ASSERT_TRUE(Write(source.get(), written, plain)) << tag;
      std::unique_ptr<Layout> back = ReadLayout(written);
      ASSERT_TRUE(back) << tag;
      EXPECT_DOUBLE_EQ(back->GetDatabaseUnit(), unit) << tag;
      EXPECT_TRUE(test::DumpsEqual(source_dump, test::DumpLayout(*back, kNoHeader))) << tag;
      if (heavy) continue;

      // Half the unit doubles every coordinate; writing that back at the
      // source unit halves them again exactly.
      GdsiiWriteOption fine = plain;
      fine.unit = unit / 2;
      const std::string doubled = dir_ + "/doubled.gds";
      ASSERT_TRUE(Write(source.get(), doubled, fine)) << tag;
      std::unique_ptr<Layout> fine_back = ReadLayout(doubled);
      ASSERT_TRUE(fine_back) << tag;
      EXPECT_DOUBLE_EQ(fine_back->GetDatabaseUnit(), unit / 2) << tag;
      GdsiiWriteOption coarse = plain;
      coarse.unit = unit;
      const std::string halved = dir_ + "/halved.gds";
      ASSERT_TRUE(Write(fine_back.get(), halved, coarse)) << tag;
      std::unique_ptr<Layout> again = ReadLayout(halved);
      ASSERT_TRUE(again) << tag;
      EXPECT_TRUE(test::DumpsEqual(source_dump, test::DumpLayout(*again, kNoHeader)))
          << tag << " through half the unit";
    }
  }
  // Files the reader itself refuses are not the writer's to test.
  for (const std::string& name : unreadable) std::cout << "not readable, skipped: " << name << "\n";
  EXPECT_LT(unreadable.size(), taken);
}

INSTANTIATE_TEST_SUITE_P(Shards, GdsiiWriteRoundTripShard, ::testing::Range(0, kShards));

TEST_F(GdsiiWriteRoundTrip, KlayoutXorOfWrittenFilesIsEmpty) {
  SKIP_WITHOUT_SHARED_DATA();
  if (!test::HaveKlayout()) GTEST_SKIP() << "klayout not installed";
  const std::string script = test::SourceDir() + "/tests/io/gdsii/klayout_xor.py";
  std::vector<std::string> written;
  std::ofstream pairs(dir_ + "/pairs.txt");
  int index = 0;
  for (const std::string& file : SharedGdsFiles()) {
    if (!KlayoutChecks(file)) continue;
    std::unique_ptr<Layout> source = ReadLayout(file);
    if (!source) continue;
    // 8 threads in the file's unit, and 1 thread in half the unit (klayout
    // brings the finer grid back onto the source's).
    const std::string base = dir_ + "/w" + std::to_string(index++);
    GdsiiWriteOption threaded;
    threaded.thread_count = 8;
    ASSERT_TRUE(Write(source.get(), base + "_t8.gds", threaded)) << file;
    GdsiiWriteOption fine;
    fine.unit = source->GetDatabaseUnit() / 2;
    ASSERT_TRUE(Write(source.get(), base + "_half.gds.gz", fine)) << file;
    for (const std::string& out : {base + "_t8.gds", base + "_half.gds.gz"}) {
      pairs << file << '\t' << out << '\n';
      written.push_back(out);
    }
  }
  pairs.close();
  ASSERT_FALSE(written.empty());
  const test::CommandResult result =
      test::RunCommand("klayout -b -r '" + script + "' -rd list='" + dir_ + "/pairs.txt' 2>/dev/null");
  ASSERT_EQ(result.exit_code, 0) << result.output;
  ASSERT_NE(result.output.find("\ndone"), std::string::npos) << result.output;
  size_t compared = 0;
  for (const std::string& out : written) {
    // Sources that this klayout cannot read, or whose PCells it rebuilds
    // from its library, give no reference; the round trip above covers them.
    if (result.output.find("pair " + out + " source_") != std::string::npos) continue;
    ++compared;
    EXPECT_NE(result.output.find("pair " + out + " xor_total=0 text_total=0"), std::string::npos)
        << out << "\n"
        << result.output;
  }
  EXPECT_GT(compared, written.size() / 2) << result.output;
}

}  // namespace
}  // namespace zoru2::gdsii
