// GDSII output of one large cell on several threads: its elements are
// encoded in parts on the writer's threads and appended in order, so the
// file must be byte for byte the one-thread file, and a part that cannot be
// written must fail the write without a hang or a file left behind.

#include <gtest/gtest.h>
#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "io/gdsii/gdsii_write.h"
#include "io/gdsii/gdsii_write_cell.h"
#include "model/cell.h"
#include "model/layout.h"
#include "model/path.h"
#include "model/polygon.h"
#include "model/shape_repetition.h"
#include "model/shapes.h"
#include "tests/model/layout_builders.h"
#include "tests/support/test_env.h"

namespace zoru2::gdsii {
namespace {

namespace fs = std::filesystem;
using test::AddBox;
using test::AddPath;
using test::AddPolygon;
using test::AddRepeatedBox;
using test::AddText;

std::string FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string InflatedBytes(const std::string& path) {
  gzFile in = gzopen(path.c_str(), "rb");
  if (in == nullptr) return std::string();
  std::string out;
  char block[1 << 16];
  int n = 0;
  while ((n = gzread(in, block, sizeof(block))) > 0) out.append(block, static_cast<size_t>(n));
  gzclose(in);
  return out;
}

class GdsiiWriteSplitTest : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = test::MakeTempDir("gdsii_write_split"); }
  void TearDown() override {
    if (!HasFailure()) fs::remove_all(dir_);
  }
  // The file's bytes after a write on threads threads; "" when it failed.
  // compressed: the parts go through the compressing stream in order,
  // rather than into the file at their offsets.
  std::string Written(Layout& layout, uint32_t threads, bool compressed = false) {
    const std::string path =
        dir_ + "/t" + std::to_string(threads) + (compressed ? ".gds.gz" : ".gds");
    GdsiiWriteOption option;
    option.thread_count = threads;
    if (!Write(&layout, path, option)) return std::string();
    return compressed ? InflatedBytes(path) : FileBytes(path);
  }
  std::string dir_;
};

// One flat cell well above the part size on every kind: boxes, polygons,
// texts and paths on several layers, repeated boxes whose copies outweigh
// their count, and placements of a child.
std::unique_ptr<Layout> LargeFlatLayout() {
  auto layout = std::make_unique<Layout>();
  layout->SetDatabaseUnit(0.001);
  Cell& top = *layout->GetOrCreateCell("TOP", true);
  Cell& child = *layout->GetOrCreateCell("CHILD", true);
  AddBox(child, test::kL1, test::B(0, 0, 5, 5));
  for (int i = 0; i < 300000; ++i) {
    AddBox(top, test::kL1, test::B(i, i % 97, i + 3 + i % 5, 100 + i % 13));
  }
  for (int i = 0; i < 40000; ++i) {
    AddPolygon(top, test::kL2, {{i, 0}, {i + 10, 0}, {i, 7 + i % 11}});
    AddText(top, test::kL3, "t" + std::to_string(i), i, -i);
  }
  for (int i = 0; i < 20000; ++i) AddPath(top, test::kL3, {{0, i}, {i, i}, {i, 2 * i}}, 4);
  for (int i = 0; i < 3000; ++i) {
    AddRepeatedBox(top, Layer{4, 0}, test::B(0, i, 2, i + 1),
                   test::Array(1 + i % 40, 2, Point<int>(3, 0), Point<int>(0, 5)));
  }
  for (int i = 0; i < 40000; ++i) top.InsertInstance(test::At(&child, i, 2 * i));
  return layout;
}

// Repeated shapes with many more copies than a part holds, of every
// repetition form, between small ones and one without copies: the parts
// cut them between copies.
std::unique_ptr<Layout> HugeRepetitionsLayout() {
  auto layout = std::make_unique<Layout>();
  layout->SetDatabaseUnit(0.001);
  Cell& top = *layout->GetOrCreateCell("TOP", true);
  const Layer layer{5, 0};
  for (int i = 0; i < 5000; ++i) AddBox(top, layer, test::B(i, 0, i + 2, 3));
  AddRepeatedBox(top, layer, test::B(0, 0, 4, 4),
                 test::Array(150, 201, Point<int>(0, 9), Point<int>(7, 1)));
  AddRepeatedBox(top, layer, test::B(1, 1, 2, 2), test::Array(0, 4, Point<int>(), Point<int>()));
  std::vector<Point<int>> scattered;
  for (int i = 0; i < 40000; ++i) scattered.emplace_back(i * 3 % 1001, i / 7);
  AddRepeatedBox(top, layer, test::B(0, 0, 1, 1),
                 OrdinaryVectorInfo(scattered.data(), static_cast<uint32_t>(scattered.size())));
  for (int i = 0; i < 100; ++i) {
    AddRepeatedBox(top, layer, test::B(i, i, i + 1, i + 2),
                   test::Array(3, 3, Point<int>(0, 5), Point<int>(5, 0)));
  }
  std::vector<int, Allocator<int>> xs, ys;
  for (int i = 0; i < 20000; ++i) {
    xs.push_back(11 * i);
    ys.push_back(-13 * i);
  }
  AddRepeatedBox(top, layer, test::B(0, 0, 2, 9), HorizontalVectorInfo(xs));
  AddRepeatedBox(top, layer, test::B(0, 0, 9, 2), VerticalVectorInfo(ys));
  const Point<int> triangle[3] = {{0, 0}, {6, 0}, {0, 6}};
  top.GetShapesForWrite(layer).Mutable<ShapeRepetition<Polygon<int>>>().emplace_back(
      Polygon<int>(triangle, 3), test::Array(90, 400, Point<int>(0, 20), Point<int>(20, 0)));
  return layout;
}

TEST_F(GdsiiWriteSplitTest, HugeRepetitionsAreCutBetweenCopies) {
  auto layout = HugeRepetitionsLayout();
  const Cell& top = *layout->GetOrCreateCell("TOP", false);
  constexpr size_t kPart = 16384;
  uint64_t copies = 0;
  for (const CellPart& part : SplitCell(top, kPart)) {
    uint64_t in_part = 0;
    auto count = [&](const auto& repeated) {
      for (size_t i = part.begin; i < repeated.size() && i <= part.end; ++i) {
        const uint64_t from = i == part.begin ? part.first_copy : 0;
        const uint64_t to = i == part.end ? part.end_copy : repeated[i].Size();
        if (to > from) in_part += to - from;
      }
    };
    if (part.kind == kRepeatedBoxElement) count(part.shapes->Raw<ShapeRepetition<Box<int>>>());
    if (part.kind == kRepeatedPolygonElement) {
      count(part.shapes->Raw<ShapeRepetition<Polygon<int>>>());
    }
    EXPECT_LE(in_part, kPart);
    copies += in_part;
  }
  EXPECT_EQ(copies, 150u * 201 + 40000 + 100 * 9 + 20000 * 2 + 90 * 400);
  const std::string one = Written(*layout, 1);
  ASSERT_FALSE(one.empty());
  for (uint32_t threads : {2u, 5u, 8u}) {
    EXPECT_TRUE(Written(*layout, threads) == one) << threads << " threads: bytes differ";
  }
}

TEST_F(GdsiiWriteSplitTest, LargeCellOnThreadsHasTheOneThreadBytes) {
  auto layout = LargeFlatLayout();
  const std::string one = Written(*layout, 1);
  ASSERT_GT(one.size(), size_t{20} << 20);
  // 2 and 3 threads cut the cell into parts whose count is no multiple of
  // the threads; 16 keeps more parts in flight than some runs have.
  for (uint32_t threads : {2u, 3u, 8u, 16u}) {
    const std::string many = Written(*layout, threads);
    ASSERT_EQ(many.size(), one.size()) << threads << " threads";
    EXPECT_TRUE(many == one) << threads << " threads: bytes differ";
  }
  const std::string compressed = Written(*layout, 8, true);
  ASSERT_EQ(compressed.size(), one.size()) << "compressed, 8 threads";
  EXPECT_TRUE(compressed == one) << "compressed, 8 threads: bytes differ";
}

// A path GDSII cannot carry (more than 8000 points; polygons that long are
// split instead) sits in a part in the middle of the cell: the write fails
// on every thread count, the other workers stop, and the target is not
// created.
TEST_F(GdsiiWriteSplitTest, PartThatCannotBeWrittenFailsTheWrite) {
  auto layout = LargeFlatLayout();
  std::vector<Point<int>> line;
  for (int i = 0; i < 9000; ++i) line.emplace_back(i, i % 2 == 0 ? 0 : 10);
  Cell& top = *layout->GetOrCreateCell("TOP", false);
  top.GetShapesForWrite(Layer{2, 0})
      .Mutable<Path<int>>()
      .push_back(Path<int>(line.data(), static_cast<uint32_t>(line.size()), 2, 0, 0));
  for (uint32_t threads : {1u, 8u}) {
    EXPECT_EQ(Written(*layout, threads), "") << threads << " threads";
    EXPECT_FALSE(fs::exists(dir_ + "/t" + std::to_string(threads) + ".gds"));
  }
}

}  // namespace
}  // namespace zoru2::gdsii
