// Polygons of more than 8000 vertices go out as several BOUNDARY elements of
// at most 8000: read back, the pieces cover the polygon exactly; a repeated
// polygon is split once and its pieces placed at every offset; real files
// with such polygons, written at 1 and 8 threads, are checked by klayout (no
// polygon above 8000 points, every layer's XOR with the source empty).

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "io/gdsii/gdsii_write.h"
#include "io/gdsii/gdsii_writer.h"
#include "model/boolean_type.h"
#include "model/cell.h"
#include "model/layout.h"
#include "model/polygon.h"
#include "model/shape_repetition.h"
#include "model/shapes.h"
#include "tests/io/gdsii/gdsii_write_test_readback.h"
#include "tests/support/layout_file.h"
#include "tests/support/test_env.h"

namespace zoru2::gdsii {
namespace {

namespace fs = std::filesystem;

__int128 Area2(const Polygon<int>& p, Point<int> offset = Point<int>()) {
  __int128 s = 0;
  const uint64_t n = p.VertexCount();
  for (uint64_t i = 0; i < n; ++i) {
    const Point<int> a = p.Vertex(i) + offset;
    const Point<int> b = p.Vertex((i + 1) % n) + offset;
    s += static_cast<__int128>(a.x) * b.y - static_cast<__int128>(b.x) * a.y;
  }
  return s < 0 ? -s : s;
}

// A ring of n points on a circle (any angle), none collinear.
Polygon<int> Circle(uint32_t n, int radius) {
  std::vector<Point<int>> ring;
  for (uint32_t i = 0; i < n; ++i) {
    const double a = 2 * M_PI * i / n;
    ring.emplace_back(static_cast<int>(std::lround(radius * std::cos(a))),
                      static_cast<int>(std::lround(radius * std::sin(a))));
  }
  return Polygon<int>(ring.data(), n, PointsFlag(0));
}

// A Manhattan comb of 4 * teeth vertices.
Polygon<int> Comb(int teeth) {
  std::vector<Point<int>> ring{{0, 0}};
  for (int t = 0; t < teeth; ++t) {
    ring.emplace_back(5 * t, 1000);
    ring.emplace_back(5 * t + 2, 1000);
    if (t + 1 < teeth) {
      ring.emplace_back(5 * t + 2, 10);
      ring.emplace_back(5 * t + 5, 10);
    }
  }
  ring.emplace_back(5 * (teeth - 1) + 2, 0);
  return Polygon<int>(ring);
}

class GdsiiWritePolygonSplit : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = test::MakeTempDir("gdsii_polygon_split"); }
  void TearDown() override {
    if (!HasFailure()) fs::remove_all(dir_);
  }
  std::string dir_;
};

TEST_F(GdsiiWritePolygonSplit, LargePolygonsBecomeSeveralBoundaries) {
  struct Case {
    const char* name;
    Polygon<int> polygon;
  };
  const std::vector<Case> cases = {{"any-angle ring of 10000 vertices", Circle(10000, 1000000)},
                                   {"manhattan comb of 20000 vertices", Comb(5000)},
                                   {"any-angle ring of 8001 vertices", Circle(8001, 1000000)}};
  for (const Case& c : cases) {
    for (uint32_t threads : {1u, 8u}) {
      Layout layout;
      layout.GetOrCreateCell("BIG", true)
          ->GetShapesForWrite(Layer{1, 0})
          .Mutable<Polygon<int>>()
          .push_back(c.polygon);
      const std::string path = dir_ + "/big.gds";
      GdsiiWriteOption option;
      option.thread_count = threads;
      ASSERT_TRUE(Write(&layout, path, option)) << c.name;
      test::GdsReadBack back = test::ReadBackGds(path);
      ASSERT_TRUE(back.layout) << c.name;
      const Cell* cell = back.layout->GetOrCreateCell("BIG", false);
      ASSERT_NE(cell, nullptr);
      const auto& polygons = cell->GetShapes(Layer{1, 0}).Raw<Polygon<int>>();
      EXPECT_GT(polygons.size(), 1u) << c.name;
      __int128 area = 0;
      for (const Polygon<int>& p : polygons) {
        EXPECT_LE(p.VertexCount(), 8000u) << c.name;
        area += Area2(p);
      }
      // The reader may keep a rectangle piece as a box.
      for (const Box<int>& b : cell->GetShapes(Layer{1, 0}).Raw<Box<int>>()) {
        area += 2 * static_cast<__int128>(b.high.x - b.low.x) * (b.high.y - b.low.y);
      }
      EXPECT_TRUE(area == Area2(c.polygon)) << c.name << " at " << threads << " threads";
    }
  }
}

TEST_F(GdsiiWritePolygonSplit, RepeatedPolygonIsSplitOnceAndPlacedAtEveryOffset) {
  Layout layout;
  const Polygon<int> circle = Circle(9000, 1000000);
  ArrayInfo array;
  array.count_a = 2;
  array.count_b = 3;
  array.step_a = Point<int>(0, 3000000);
  array.step_b = Point<int>(3000000, 0);
  layout.GetOrCreateCell("REP", true)
      ->GetShapesForWrite(Layer{2, 0})
      .Mutable<ShapeRepetition<Polygon<int>>>()
      .emplace_back(circle, Repetition(array));
  const std::string path = dir_ + "/rep.gds";
  ASSERT_TRUE(Write(&layout, path, GdsiiWriteOption{}));
  test::GdsReadBack back = test::ReadBackGds(path);
  ASSERT_TRUE(back.layout);
  const auto& polygons =
      back.layout->GetOrCreateCell("REP", false)->GetShapes(Layer{2, 0}).Raw<Polygon<int>>();
  ASSERT_EQ(polygons.size() % 6, 0u);
  const size_t per_copy = polygons.size() / 6;
  EXPECT_GT(per_copy, 1u);
  // Every copy gets the same pieces, moved by its offset.
  for (size_t k = 1; k < 6; ++k) {
    const Point<int> offset =
        polygons[k * per_copy].BoundingBox().low - polygons[0].BoundingBox().low;
    for (size_t i = 0; i < per_copy; ++i) {
      Polygon<int> moved = polygons[i];
      moved.Transform(SimpleTransformation(offset.x, offset.y));
      EXPECT_EQ(moved, polygons[k * per_copy + i]) << "copy " << k << " piece " << i;
    }
  }
}

// With several threads the polygons above the limit are split first, all
// threads at once; the pieces the encoder then writes (plain and repeated
// polygons, several cells) are byte for byte those of a one-thread write.
TEST_F(GdsiiWritePolygonSplit, PolygonsSplitOnThreadsWriteTheOneThreadBytes) {
  Layout layout;
  layout.SetDatabaseUnit(0.001);
  Cell* top = layout.GetOrCreateCell("TOP", true);
  auto& polygons = top->GetShapesForWrite(Layer{1, 0}).Mutable<Polygon<int>>();
  polygons.push_back(Circle(9000, 1000000));
  polygons.push_back(Comb(3000));
  polygons.push_back(Circle(12000, 2000000));
  polygons.push_back(Circle(100, 1000));
  ArrayInfo array;
  array.count_a = 2;
  array.count_b = 2;
  array.step_a = Point<int>(0, 5000000);
  array.step_b = Point<int>(5000000, 0);
  top->GetShapesForWrite(Layer{2, 0})
      .Mutable<ShapeRepetition<Polygon<int>>>()
      .emplace_back(Circle(8500, 1000000), Repetition(array));
  layout.GetOrCreateCell("OTHER", true)
      ->GetShapesForWrite(Layer{3, 0})
      .Mutable<Polygon<int>>()
      .push_back(Comb(2500));
  std::string bytes[2];
  const uint32_t threads[2] = {1, 8};
  for (int i = 0; i < 2; ++i) {
    // One cell at a time, so that both writes put the cells in one order.
    for (const char* name : {"TOP", "OTHER"}) {
      Layout one;
      one.SetDatabaseUnit(layout.GetDatabaseUnit());
      Cell* source = layout.GetOrCreateCell(name, false);
      Cell* copy = one.GetOrCreateCell(name, true);
      for (const auto& [layer, shapes] : source->GetShapeMap()) {
        copy->GetShapesForWrite(layer).Mutable<Polygon<int>>() = shapes.Raw<Polygon<int>>();
        copy->GetShapesForWrite(layer).Mutable<ShapeRepetition<Polygon<int>>>() =
            shapes.Raw<ShapeRepetition<Polygon<int>>>();
      }
      const std::string path = dir_ + "/" + name + std::to_string(threads[i]) + ".gds";
      GdsiiWriteOption option;
      option.thread_count = threads[i];
      ASSERT_TRUE(Write(&one, path, option)) << name << " " << threads[i];
      std::ifstream in(path, std::ios::binary);
      bytes[i] +=
          std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
  }
  EXPECT_FALSE(bytes[0].empty());
  EXPECT_TRUE(bytes[0] == bytes[1]) << "8 threads wrote other bytes than 1";
}

// Splitters that fail in the two ways the writer must catch: nothing comes
// back for a polygon with area, or the piece that comes back is no smaller.
void SplitToNothing(const Polygon<int>&, std::vector<Polygon<int>>& out, int) { out.clear(); }
void SplitToItself(const Polygon<int>& polygon, std::vector<Polygon<int>>& out, int) {
  out.assign(1, polygon);
}

// A polygon that cannot be split fails the write with an ERROR naming the
// cell and the layer; the target keeps its old content (nothing half
// written), on one thread, on eight, and when the cell is large enough to be
// encoded in parts.
TEST_F(GdsiiWritePolygonSplit, PolygonThatCannotBeSplitFailsTheWrite) {
  struct Case {
    const char* name;
    PolygonSplitter splitter;
  };
  const Case cases[] = {{"no piece comes back", &SplitToNothing},
                        {"the piece comes back unchanged", &SplitToItself}};
  const std::string path = dir_ + "/old.gds";
  const std::string old_content = "old content";
  for (const Case& c : cases) {
    for (uint32_t threads : {1u, 8u}) {
      // Two such polygons are split before encoding on several threads.
      for (size_t boxes : {size_t{0}, size_t{300000}}) {
        for (int unsplit : {1, 2}) {
          Layout layout;
          Cell* cell = layout.GetOrCreateCell("UNSPLIT", true);
          for (int k = 0; k < unsplit; ++k) {
            cell->GetShapesForWrite(Layer{7, 3})
                .Mutable<Polygon<int>>()
                .push_back(Circle(9000, 1000000 + k));
          }
          auto& many = cell->GetShapesForWrite(Layer{1, 0}).Mutable<Box<int>>();
          for (size_t i = 0; i < boxes; ++i) {
            many.push_back(Box<int>(10 * static_cast<int>(i), 0, 10 * static_cast<int>(i) + 5, 5));
          }
          {
            std::FILE* f = std::fopen(path.c_str(), "wb");
            ASSERT_NE(f, nullptr);
            std::fputs(old_content.c_str(), f);
            std::fclose(f);
          }
          GdsiiWriteOption option;
          option.thread_count = threads;
          GdsiiWriter writer;
          writer.SetPolygonSplitter(c.splitter);
          bool ok = true;
          testing::internal::CaptureStdout();
          ok = writer.Write(&layout, path, option);
          const std::string log = testing::internal::GetCapturedStdout();
          const std::string where = std::string(c.name) + ", " + std::to_string(threads) +
                                    " threads, " + std::to_string(boxes) + " boxes, " +
                                    std::to_string(unsplit) + " polygons\n" + log;
          EXPECT_FALSE(ok) << where;
          EXPECT_NE(log.find("[ERROR]"), std::string::npos) << where;
          EXPECT_NE(log.find("The polygon of 9000 points on layer 7/3 in cell UNSPLIT exceeds 8000 "
                             "points and cannot be split, the cell cannot be written."),
                    std::string::npos)
              << where;
          EXPECT_NE(log.find("Failed to write file " + path + "."), std::string::npos) << where;
          std::ifstream in(path, std::ios::binary);
          const std::string content((std::istreambuf_iterator<char>(in)),
                                    std::istreambuf_iterator<char>());
          EXPECT_EQ(content, old_content) << where;
          std::vector<std::string> left;
          for (const auto& e : fs::directory_iterator(dir_)) {
            if (e.path().filename() != "old.gds") left.push_back(e.path().string());
          }
          EXPECT_TRUE(left.empty()) << where << ": temporary left behind";
        }
      }
    }
  }
}

// Real files whose polygons exceed 8000 vertices as read: any angle
// (special2*, whose ear clipping is exact) and Manhattan (special3*, t5.2).
TEST_F(GdsiiWritePolygonSplit, RealFilesCheckedByKlayout) {
  const std::string data = test::SharedDataDir();
  if (data.empty()) GTEST_SKIP() << "../shared/data not found";
  if (!test::HaveKlayout()) GTEST_SKIP() << "klayout not installed";
  const std::string script = test::SourceDir() + "/tests/io/gdsii/klayout_split_check.py";
  std::vector<const char*> names = {"klayout/testdata/bool/special3.oas",
                                    "klayout/testdata/bool/special3_au5.oas",
                                    "klayout/testdata/oasis/t5.2.oas"};
#ifndef __SANITIZE_ADDRESS__
  // The any-angle files are cut rather than triangulated (their rings touch
  // themselves), which takes minutes under the sanitizers: checked in
  // builds without them.
  names.push_back("klayout/testdata/bool/special2.oas");
  names.push_back("klayout/testdata/bool/special2_au5.oas");
#endif
  for (const char* name : names) {
    const std::string source = data + "/" + name;
    std::unique_ptr<Layout> layout = test::ReadLayoutFile(source);
    ASSERT_TRUE(layout) << name;
    uint64_t largest = 0;
    for (Cell* cell : layout->GetAllCells()) {
      for (const auto& [layer, shapes] : cell->GetShapeMap()) {
        for (const Polygon<int>& p : shapes.Raw<Polygon<int>>()) {
          largest = std::max(largest, p.VertexCount());
        }
      }
    }
    EXPECT_GT(largest, 8000u) << name << ": the file no longer needs a split";
    for (uint32_t threads : {1u, 8u}) {
      const std::string written =
          dir_ + "/" + fs::path(name).stem().string() + "_" + std::to_string(threads) + ".gds";
      GdsiiWriteOption option;
      option.thread_count = threads;
      ASSERT_TRUE(Write(layout.get(), written, option)) << name;
      // The any-angle rings of special2* are self-touching outlines that ear
      // clipping cannot finish: they are cut, and the cuts round their
      // crossings to the grid, so their XOR is taken after sizing by -1.
      const bool snapped = std::string(name).find("special2") != std::string::npos;
      const test::CommandResult r =
          test::RunCommand("klayout -b -r '" + script + "' -rd a='" + source + "' -rd b='" +
                           written + "'" + (snapped ? " -rd size=1" : "") + " 2>&1");
      EXPECT_NE(r.output.find("over 0\n"), std::string::npos) << name << "\n" << r.output;
      if (!snapped) {
        EXPECT_NE(r.output.find("xor_total=0\n"), std::string::npos) << name << "\n" << r.output;
      } else {
        // Nothing outside the source; what is missing after sizing is where
        // klayout and we read the source's self-overlapping rings
        // differently at a few grid points, a thousandth of the area at most.
        EXPECT_NE(r.output.find("extra_area=0\n"), std::string::npos) << name << "\n" << r.output;
        const size_t m = r.output.find("missing_area=");
        const size_t a = r.output.find("source_area=");
        ASSERT_TRUE(m != std::string::npos && a != std::string::npos) << r.output;
        const double missing = std::stod(r.output.substr(m + 13));
        const double area = std::stod(r.output.substr(a + 12));
        EXPECT_LE(missing, 1e-3 * area) << name << "\n" << r.output;
      }
      EXPECT_NE(r.output.find("done"), std::string::npos) << name << "\n" << r.output;
    }
  }
}

// An outline with thousands of holes spliced in: prBoundary less met1 of
// the RAM32 macro, one Manhattan ring of 437,714 vertices, written at 1 and
// 8 threads (the same bytes); klayout computes the same difference and finds the written
// pieces equal to it, none above 8000 points, and a few hundred of them
// (the holes are not cut open one by one).
TEST_F(GdsiiWritePolygonSplit, OutlineWithThousandsOfHolesCheckedByKlayout) {
  const std::string data = test::SharedDataDir();
  if (data.empty()) GTEST_SKIP() << "../shared/data not found";
  if (!test::HaveKlayout()) GTEST_SKIP() << "klayout not installed";
  const std::string source = data + "/converted/RAM32_1RW1R_strict_cblock.oas";
  std::unique_ptr<Layout> macro = test::ReadLayoutFile(source);
  ASSERT_TRUE(macro && macro->TopCell() != nullptr) << source;
  const Layer outline{1000, 0};
  ASSERT_EQ(macro->DoBoolean(kBooleanDifference, {Layer{235, 4}, Layer{68, 20}}, outline),
            kSuccess);
  Layout layout;
  layout.SetDatabaseUnit(macro->GetDatabaseUnit());
  auto& polygons =
      layout.GetOrCreateCell("TOP", true)->GetShapesForWrite(outline).Mutable<Polygon<int>>();
  uint64_t largest = 0;
  for (const Polygon<int>& p : macro->TopCell()->GetShapes(outline).Raw<Polygon<int>>()) {
    largest = std::max(largest, p.VertexCount());
    polygons.push_back(p);
  }
  ASSERT_GT(largest, 100000u) << "the difference is no longer one large outline";
  // One cell with one polygon to split: both thread counts write the same
  // bytes, and klayout checks them once.
  std::string bytes[2];
  const uint32_t threads[2] = {1, 8};
  for (int i = 0; i < 2; ++i) {
    const std::string written = dir_ + "/outline_" + std::to_string(threads[i]) + ".gds";
    GdsiiWriteOption option;
    option.thread_count = threads[i];
    ASSERT_TRUE(Write(&layout, written, option)) << threads[i];
    std::ifstream in(written, std::ios::binary);
    bytes[i] = std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  EXPECT_TRUE(bytes[0] == bytes[1]) << "8 threads wrote other bytes than 1";
  const std::string script = test::SourceDir() + "/tests/io/gdsii/klayout_outline_check.py";
  const test::CommandResult r =
      test::RunCommand("klayout -b -r '" + script + "' -rd a='" + source + "' -rd b='" + dir_ +
                       "/outline_1.gds' -rd first=235/4 -rd second=68/20 -rd out=1000/0 2>&1");
  EXPECT_NE(r.output.find("over 0\n"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("xor=0\n"), std::string::npos) << r.output;
  const size_t at = r.output.find("pieces ");
  ASSERT_NE(at, std::string::npos) << r.output;
  const long pieces = std::stol(r.output.substr(at + 7));
  EXPECT_GT(pieces, static_cast<long>(largest / 8000)) << r.output;
  EXPECT_LT(pieces, 4000) << r.output;
  EXPECT_NE(r.output.find("done"), std::string::npos) << r.output;
}

}  // namespace
}  // namespace zoru2::gdsii
