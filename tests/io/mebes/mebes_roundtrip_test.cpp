#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "io/mebes/mebes.h"
#include "io/mebes/mebes_write.h"
#include "model/cell.h"
#include "model/layout.h"
#include "model/polygon.h"
#include "model/shapes.h"
#include "tests/io/mebes/mebes_test_support.h"
#include "tests/support/layout_dump.h"
#include "tests/support/test_env.h"

namespace zoru2::test {
namespace {

const Layer kLayer{3, 0};

// Random figures of every record kind within what a stripe record holds.
// Canonical stripes hold only what a read gives back in the same form:
// arrays of at least two copies and no repetition the array record cannot
// hold (which the writer expands and the reader then sees as plain shapes).
class StripeFactory {
 public:
  StripeFactory(uint32_t seed, bool canonical) : random_(seed), canonical_(canonical) {}

  void Fill(Shapes& shapes, int figures) {
    for (int i = 0; i < figures; ++i) {
      switch (Pick(0, canonical_ ? 4 : 5)) {
        case 0:
          shapes.Mutable<Box<int>>().push_back(RandomBox());
          break;
        case 1:
        case 2: {
          Polygon<int> p = RandomTrapezoid();
          if (!p.IsEmpty()) shapes.Mutable<Polygon<int>>().push_back(std::move(p));
          break;
        }
        case 3:
          shapes.Mutable<ShapeRepetition<Box<int>>>().emplace_back(RandomBox(), RandomArray());
          break;
        case 4: {
          Polygon<int> p = RandomTrapezoid();
          if (!p.IsEmpty()) {
            shapes.Mutable<ShapeRepetition<Polygon<int>>>().emplace_back(std::move(p),
                                                                         RandomArray());
          }
          break;
        }
        default: {
          // A repetition the array record cannot hold: written copy by copy.
          ArrayInfo diagonal{static_cast<uint32_t>(Pick(1, 3)), 1,
                             Point<int>(Pick(1, 50), Pick(1, 50)), Point<int>()};
          shapes.Mutable<ShapeRepetition<Box<int>>>().emplace_back(
              Box<int>(Pick(0, 1000), Pick(0, 900), Pick(1001, 1100), Pick(901, 1000)),
              Repetition(diagonal));
        }
      }
    }
  }

 private:
  int Pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random_); }

  Box<int> RandomBox() {
    const int x = Pick(0, 32768), y = Pick(0, 1023);
    return Box<int>(x, y, x + Pick(1, 3000), y + Pick(1, 1024));
  }

  Polygon<int> RandomTrapezoid() {
    const int x0 = Pick(0, 32768), y0 = Pick(0, 1023), h = Pick(1, 1024);
    int w = Pick(0, 4000);
    int d1 = 0, d2 = 0;
    switch (Pick(0, 5)) {
      case 0:
        d1 = d2 = Pick(-2000, 2000);  // parallelogram
        break;
      case 1:
        d1 = Pick(-2000, 2000);  // right side vertical
        break;
      case 2:
        d2 = Pick(-2000, 2000);  // left side vertical
        break;
      case 3:
        d1 = Pick(-2000, 2000);  // a triangle pointing up
        d2 = d1 - w;
        break;
      case 4:
        w = 0;  // a triangle pointing down
        d1 = Pick(-2000, 0);
        d2 = Pick(1, 2000);
        break;
      default:
        d1 = Pick(-2000, 2000);
        d2 = Pick(-2000, 2000);
    }
    if (w + d2 - d1 < 0) std::swap(d1, d2);
    if (w + d2 - d1 < 0) d2 = d1 - w;
    std::vector<Point<int>> ring = {
        {x0, y0}, {x0 + d1, y0 + h}, {x0 + w + d2, y0 + h}, {x0 + w, y0}};
    if (Pick(0, 1) == 0) std::reverse(ring.begin(), ring.end());
    return Polygon<int>(ring);
  }

  Repetition RandomArray() {
    ArrayInfo a;
    a.count_a = static_cast<uint32_t>(Pick(1, 4));
    a.count_b = static_cast<uint32_t>(Pick(canonical_ && a.count_a == 1 ? 2 : 1, 4));
    if (Pick(0, 1) == 0) {
      a.step_a = Point<int>(0, Pick(0, 3000));
      a.step_b = Point<int>(Pick(0, 3000), 0);
    } else {
      a.step_a = Point<int>(Pick(0, 3000), 0);
      a.step_b = Point<int>(0, Pick(0, 3000));
    }
    return Repetition(a);
  }

  std::mt19937 random_;
  bool canonical_;
};

std::string StripeName(size_t segment, size_t stripe) {
  char name[48];
  std::snprintf(name, sizeof(name), "segment%03zu_stripe%03zu", segment, stripe);
  return name;
}

// Three segments of five stripes, stripe 2 of segment 2 empty.
Layout* BuildStripes(uint32_t seed, bool canonical) {
  auto* layout = new Layout();
  StripeFactory factory(seed, canonical);
  for (size_t i = 1; i <= 3; ++i) {
    for (size_t j = 1; j <= 5; ++j) {
      Cell* cell = layout->GetOrCreateCell(StripeName(i, j), true);
      if (i == 2 && j == 2) continue;
      factory.Fill(cell->GetShapesForWrite(kLayer), 150);
    }
  }
  return layout;
}

class MebesRoundTrip : public ::testing::TestWithParam<uint32_t> {
 protected:
  void SetUp() override { dir_ = MakeTempDir("mebes_roundtrip"); }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string dir_;

  // Writes the stripes of input, reads the file back with one stripe per
  // cell and writes that again; returns both files' bytes with the date
  // masked and checks that the figures read back are those written.
  void RoundTrip(Layout& input, std::string& first_bytes, std::string& second_bytes,
                 LayoutPtr& read) {
    const std::string first = dir_ + "/first.mb", second = dir_ + "/second.mb";
    ASSERT_TRUE(mebes::Write(StripeStores(input, kLayer), first, WriteOption()));
    mebes::MebesReadOption option;
    option.layer = kLayer;
    read.reset(mebes::Read(first, option));
    ASSERT_NE(read, nullptr);
    ASSERT_TRUE(mebes::Write(StripeStores(*read, kLayer), second, WriteOption()));
    first_bytes = MaskDate(ReadBytes(first));
    second_bytes = MaskDate(ReadBytes(second));
    DumpOptions dump;
    dump.expand_repetitions = true;
    dump.normalize_orientation = true;
    for (Cell* cell : input.GetAllCells()) {
      Cell* back = read->GetOrCreateCell(cell->GetName(), false);
      ASSERT_NE(back, nullptr) << cell->GetName();
      EXPECT_TRUE(DumpsEqual(DumpCell(*cell, dump), DumpCell(*back, dump))) << cell->GetName();
    }
  }
};

TEST_P(MebesRoundTrip, WriteReadRegroupWriteGivesTheSameBytes) {
  LayoutPtr input(BuildStripes(GetParam(), true)), read;
  std::string first, second;
  RoundTrip(*input, first, second, read);
  EXPECT_TRUE(SameBytes(first, second));
}

TEST_P(MebesRoundTrip, ExpandedAndUnitArraysComeBackAsPlainShapes) {
  // Diagonal arrays, single-copy arrays and tall figures change form on the
  // way (plain shapes, no array record), so only the second file matches a
  // third one; the geometry matches throughout.
  LayoutPtr input(BuildStripes(GetParam(), false)), read, read_again;
  std::string first, second, second_again, third;
  RoundTrip(*input, first, second, read);
  RoundTrip(*read, second_again, third, read_again);
  EXPECT_TRUE(SameBytes(second, third));
}

INSTANTIATE_TEST_SUITE_P(Mebes, MebesRoundTrip, ::testing::Values(1u, 2u, 3u));

}  // namespace
}  // namespace zoru2::test
