// Element records, repetitions and point lists, from hand-made cells: the
// recorded callbacks must be exactly the expected ones.

#include <gtest/gtest.h>

#include <functional>

#include "tests/parser/oasis/oasis_read_support.h"

namespace parser::oasis::test {
namespace {

// Each case writes the records of one cell body. It lists, in order, the element lines the read
// must produce, and gives the read options to use. A non-empty error means the read must fail, and
// the first log line must then equal "E: " followed by that text.
struct ElementCase {
  const char* name;
  std::function<void(OasisBytes&)> body;  // records inside cell TOP
  std::vector<std::string> want;          // element lines
  std::string error = "";                 // first ERROR line when the read fails
  exchange::oasis::OasisReadOption option = {};
};

// Element lines are compared before success or failure is checked, so a failing case must also
// match every line recorded before the error. The failing cases here expect no lines.
void RunCases(const std::vector<ElementCase>& cases) {
  for (const ElementCase& c : cases) {
    OasisBytes b;
    c.body(b);
    // The body becomes the contents of cell TOP. The case's option is passed through, so layer
    // filters and text skipping act during the read.
    ReadResult r = ReadImage(InCell(b.str()), c.option);
    EXPECT_EQ(Join(ElementLines(r)), Join(c.want)) << c.name;
    if (c.error.empty()) {
      EXPECT_TRUE(r.ok) << c.name << "\n" << Join(r.log);
    } else {
      EXPECT_FALSE(r.ok) << c.name;
      ASSERT_FALSE(r.log.empty()) << c.name;
      // Log lines are kept with a level prefix, so errors are matched as "E: " plus the message.
      EXPECT_EQ(r.log.front(), "E: " + c.error) << c.name;
    }
  }
}

// RECTANGLE 1/0 of 10x10 at the origin with a repetition written by `rep`.
std::function<void(OasisBytes&)> RepeatedRect(std::function<void(OasisBytes&)> rep) {
  return [rep](OasisBytes& b) {
    // Info 0x65 sets W, H, R and L but no D, X or Y, so the datatype and position come from the
    // modal defaults, giving "1/0" at 0,0.
    b.Byte(20).Byte(0x65).U(1).U(10).U(10);  // info L W H R
    rep(b);
  };
}

// Counts are stored minus two, and the expected lines show them added back. For type 1, dimensions
// 1 and 2 give n=3 and m=4, with spaces 10 and 20. For type 4, spacings 3 and 4 accumulate into
// offsets (3,0) and (7,0). For type 5, grid 10 times space 2 gives (20,0). For type 9, (3<<2)|3
// sets the form-2 and negative-x bits with magnitude 3, so with y 5 the displacement is (-3,5).
TEST(OasisElements, Repetitions) {
  const std::string rect = "RECTANGLE 1/0 0,0;10,10 ";
  std::vector<ElementCase> cases = {
      {"type 1 matrix",
       RepeatedRect([](OasisBytes& b) { b.U(1).U(1).U(2).U(10).U(20); }),
       {rect + "rep1 n=3 m=4 d2=(0,20) d=(10,0)"}},
      {"type 2 row",
       RepeatedRect([](OasisBytes& b) { b.U(2).U(0).U(5); }),
       {rect + "rep2 n=2 m=1 d2=(0,0) d=(5,0)"}},
      {"type 3 column",
       RepeatedRect([](OasisBytes& b) { b.U(3).U(1).U(7); }),
       {rect + "rep3 n=1 m=3 d2=(0,7) d=(0,0)"}},
      {"type 4 x spaces",
       RepeatedRect([](OasisBytes& b) { b.U(4).U(1).U(3).U(4); }),
       {rect + "rep4 n=3 d=(3,0) (7,0)"}},
      {"type 5 gridded x spaces",
       RepeatedRect([](OasisBytes& b) { b.U(5).U(0).U(10).U(2); }),
       {rect + "rep5 n=2 d=(20,0)"}},
      {"type 6 y spaces",
       RepeatedRect([](OasisBytes& b) { b.U(6).U(1).U(1).U(2); }),
       {rect + "rep6 n=3 d=(0,1) (0,3)"}},
      {"type 7 gridded y spaces",
       RepeatedRect([](OasisBytes& b) { b.U(7).U(0).U(3).U(5); }),
       {rect + "rep7 n=2 d=(0,15)"}},
      {"type 8 skewed matrix",
       RepeatedRect([](OasisBytes& b) { b.U(8).U(0).U(0).U(4 << 4).U((2 << 4) | (4 << 1)); }),
       {rect + "rep8 n=2 m=2 d2=(2,2) d=(4,0)"}},
      {"type 9 diagonal row",
       RepeatedRect([](OasisBytes& b) { b.U(9).U(1).U((3 << 2) | 3).S(5); }),
       {rect + "rep9 n=3 m=1 d2=(0,0) d=(-3,5)"}},
      {"type 10 free offsets",
       RepeatedRect([](OasisBytes& b) { b.U(10).U(1).U(1 << 4).U((2 << 4) | (1 << 1)); }),
       {rect + "rep10 n=3 d=(1,0) (1,2)"}},
      {"type 11 gridded free offsets, then type 0 reuses it",
       [](OasisBytes& b) {
         // The second rectangle's type 0 repetition reuses the modal type 11 repetition. Its grid
         // 5 times the north-east unit step gives d=(5,5), so both lines are identical.
         RepeatedRect([](OasisBytes& r) { r.U(11).U(0).U(5).U((1 << 4) | (4 << 1)); })(b);
         RepeatedRect([](OasisBytes& r) { r.U(0); })(b);
       },
       {rect + "rep11 n=2 d=(5,5)", rect + "rep11 n=2 d=(5,5)"}},
      {"type 0 before any repetition keeps the empty one",
       RepeatedRect([](OasisBytes& b) { b.U(0); }),
       {rect + "rep0 n=0 d="}},
      {"type 12 is invalid",
       RepeatedRect([](OasisBytes& b) { b.U(12); }),
       {},
       "Invalid repetition type 12."},
      {"huge irregular count fails before allocating",
       RepeatedRect([](OasisBytes& b) { b.U(10).U(0xFFFFFFF0u); }),
       {},
       "Repetition of 4294967282 positions exceeds the remaining input."},
  };
  RunCases(cases);
}

// POLYGON 1/0 with a point list written by `list`.
std::function<void(OasisBytes&)> Poly(std::function<void(OasisBytes&)> list) {
  return [list](OasisBytes& b) {
    // Info 0x21 sets only P and L, so the polygon sits at the modal origin and its points are
    // relative to 0,0.
    b.Byte(21).Byte(0x21).U(1);  // info P L
    list(b);
  };
}

// In type 2 the low two bits pick east, north, west or south: 10 east, then 5 north, then 10 west.
// In type 3 the three low bits of (4<<3)|4 give a north-east step of 4, reaching (4,4). In type 5
// each delta is added to the previous one, so (2,0) then (2,0)+(0,3) gives the points (2,0) and
// (4,3). In the polygon cases the reader adds the closing point for types 0 and 1, not the file.
TEST(OasisElements, PointLists) {
  const std::string poly = "POLYGON 1/0 at=0,0 ";
  std::vector<ElementCase> cases = {
      {"type 0 closes along y",
       Poly([](OasisBytes& b) { b.U(0).U(2).S(10).S(20); }),
       {poly + "(0,0) (10,0) (10,20) (0,20)"}},
      {"type 1 closes along x",
       Poly([](OasisBytes& b) { b.U(1).U(2).S(10).S(20); }),
       {poly + "(0,0) (0,10) (20,10) (20,0)"}},
      {"type 0 odd count fails for a polygon",
       Poly([](OasisBytes& b) { b.U(0).U(3).S(1).S(2).S(3); }),
       {},
       "Type 0 or 1 point list with odd number of points is illegal."},
      {"type 2 two-deltas",
       Poly([](OasisBytes& b) { b.U(2).U(3).U(10 << 2).U((5 << 2) | 1).U((10 << 2) | 2); }),
       {poly + "(0,0) (10,0) (10,5) (0,5)"}},
      {"type 3 three-deltas",
       Poly([](OasisBytes& b) { b.U(3).U(2).U((4 << 3) | 4).U((4 << 3) | 3); }),
       {poly + "(0,0) (4,4) (4,0)"}},
      {"type 4 g-deltas",
       Poly([](OasisBytes& b) { b.U(4).U(2).U((3 << 2) | 1).S(7).U((3 << 4) | (2 << 1)); }),
       {poly + "(0,0) (3,7) (0,7)"}},
      {"type 5 double deltas",
       Poly([](OasisBytes& b) { b.U(5).U(2).U(2 << 4).U((3 << 4) | (1 << 1)); }),
       {poly + "(0,0) (2,0) (4,3)"}},
      {"type 6 is invalid",
       Poly([](OasisBytes& b) { b.U(6).U(1); }),
       {},
       "Invalid point list type 6."},
      {"zero length",
       Poly([](OasisBytes& b) { b.U(4).U(0); }),
       {},
       "Invalid point list: length is zero."},
      {"count beyond the input",
       Poly([](OasisBytes& b) { b.U(4).U(uint64_t{1} << 40); }),
       {},
       "Point list of 1099511627776 points exceeds the remaining input."},
      {"path type 0 with odd count is complete",
       [](OasisBytes& b) { b.Byte(22).Byte(0x61).U(1).U(2).U(0).U(3).S(10).S(20).S(-5); },
       {"PATH 1/0 hw=2 ext=0:0:0 at=0,0 (0,0) (10,0) (10,20) (5,20)"}},
  };
  RunCases(cases);
}

// Two option sets are built up front: one keeps only layer 1 datatype 0, and one drops text
// records.
TEST(OasisElements, Records) {
  exchange::oasis::OasisReadOption only_1_0;
  only_1_0.layer_filter[1].insert(0);
  exchange::oasis::OasisReadOption skip_texts;
  skip_texts.skip_texts = true;
  std::vector<ElementCase> cases = {
      {"rectangle with all fields",
       [](OasisBytes& b) { b.Byte(20).Byte(0x7B).U(1).U(2).U(10).U(20).S(5).S(-3); },
       {"RECTANGLE 1/2 5,-3;15,17"}},
      {"square reads and drops H; modal values carry over",
       [](OasisBytes& b) {
         // With S set, H (99) is still read from the input but the height copies the width, so the
         // rectangle is 7 by 7. The next record takes layer, width and height from the modal
         // state.
         b.Byte(20).Byte(0xE1).U(1).U(7).U(99);  // S W H L
         b.Byte(20).Byte(0x10).S(100);           // X only
       },
       {"RECTANGLE 1/0 0,0;7,7", "RECTANGLE 1/0 100,0;107,7"}},
      {"relative mode adds X values",
       [](OasisBytes& b) {
         // Record 16 switches to relative positions and record 15 back to absolute. X 100 then 50
         // give 100 and 150, and after the switch X 1 stands alone. The mode changes also appear
         // as element lines.
         b.Byte(16);
         b.Byte(20).Byte(0x71).U(1).U(4).U(4).S(100);
         b.Byte(20).Byte(0x10).S(50);
         b.Byte(15);
         b.Byte(20).Byte(0x10).S(1);
       },
       {"XYRELATIVE", "RECTANGLE 1/0 100,0;104,4", "RECTANGLE 1/0 150,0;154,4", "XYABSOLUTE",
        "RECTANGLE 1/0 1,0;5,4"}},
      {"filtered rectangle still moves the modal position",
       [](OasisBytes& b) {
         // Layer 2 is outside the filter, so its rectangle is never reported, yet its X of 40
         // becomes the modal position. The following L-only record, info 0x01, therefore lands at
         // 40,0 with the modal 4 by 4 size.
         b.Byte(20).Byte(0x73).U(2).U(0).U(4).U(4).S(40);  // 2/0 at x 40, filtered
         b.Byte(20).Byte(0x01).U(1);                       // 1/0 at the same place
       },
       {"RECTANGLE 1/0 40,0;44,4"},
       "",
       only_1_0},
      {"path with extension scheme 0x0A uses the half-width at both ends",
       [](OasisBytes& b) { b.Byte(22).Byte(0xE1).U(3).U(5).Byte(0x0A).U(0).U(2).S(10).S(10); },
       {"PATH 3/0 hw=5 ext=10:5:5 at=0,0 (0,0) (10,0) (10,10)"}},
      {"path explicit extensions, then one without E keeps them",
       [](OasisBytes& b) {
         // Scheme 0x0D takes an explicit start extension (-2) and a flush end. The next path sets
         // only X, and its printed scheme 0 shows no E field was read, while the extension values
         // -2 and 0 carry over.
         b.Byte(22).Byte(0xE1).U(3).U(5).Byte(0x0D).S(-2).U(0).U(2).S(10).S(10);
         b.Byte(22).Byte(0x10).S(7);
       },
       {"PATH 3/0 hw=5 ext=13:-2:0 at=0,0 (0,0) (10,0) (10,10)",
        "PATH 3/0 hw=5 ext=0:-2:0 at=7,0 (0,0) (10,0) (10,10)"}},
      {"trapezoid 24 horizontal with delta-a only",
       [](OasisBytes& b) { b.Byte(24).Byte(0x61).U(1).U(100).U(10).S(-5); },
       {"TRAPEZOID 24 1/0 w=100 h=10 at=0,0 (0,10) (100,10) (100,0) (5,0)"}},
      {"trapezoid 23 vertical with both deltas",
       [](OasisBytes& b) { b.Byte(23).Byte(0xE1).U(1).U(10).U(100).S(5).S(-7); },
       {"TRAPEZOID 23 1/0 w=10 h=100 at=0,0 (0,5) (0,93) (10,100) (10,0)"}},
      {"trapezoid 25 horizontal with delta-b only",
       [](OasisBytes& b) { b.Byte(25).Byte(0x61).U(1).U(100).U(10).S(8); },
       {"TRAPEZOID 25 1/0 w=100 h=10 at=0,0 (0,10) (100,10) (92,0) (0,0)"}},
      {"ctrapezoid 16 sets the height from the width",
       [](OasisBytes& b) {
         // Type 16 reads only W, and its height is set equal to it. Info 0x00 on the following
         // rectangle then shows 10 became the modal height as well.
         b.Byte(26).Byte(0xC1).U(1).U(16).U(10);
         b.Byte(20).Byte(0x00);  // a rectangle of the modal w and h
       },
       {"CTRAPEZOID 16 1/0 w=10 h=10 at=0,0 (0,0) (0,10) (10,0)", "RECTANGLE 1/0 0,0;10,10"}},
      {"ctrapezoid 20 is 2h wide",
       [](OasisBytes& b) { b.Byte(26).Byte(0xA1).U(1).U(20).U(3); },
       {"CTRAPEZOID 20 1/0 w=6 h=3 at=0,0 (0,0) (3,3) (6,0)"}},
      {"ctrapezoid type 26 is invalid",
       [](OasisBytes& b) { b.Byte(26).Byte(0x80).U(26); },
       {},
       "Invalid CTRAPEZOID type of 26."},
      {"circle",
       [](OasisBytes& b) { b.Byte(27).Byte(0x3B).U(2).U(1).U(5).S(10).S(20); },
       {"CIRCLE 2/1 r=5 at=10,20"}},
      {"text with string, layer, type and repetition",
       [](OasisBytes& b) { b.Byte(19).Byte(0x5F).Str("hi").U(3).U(4).S(1).S(2).U(2).U(0).U(9); },
       {"TEXT ref=0 hi 3/4 at=1,2 rep2 n=2 m=1 d2=(0,0) d=(9,0)"}},
      {"skipped text still moves text-x",
       [](OasisBytes& b) {
         // The first text sets text-x to 30 and the second, with info 0x40, reads only its string.
         // With texts skipped, no lines appear and the read still succeeds.
         b.Byte(19).Byte(0x53).Str("a").U(1).U(0).S(30);
         b.Byte(19).Byte(0x40).Str("b");
       },
       {},
       "",
       skip_texts},
      {"placements 17 and 18",
       [](OasisBytes& b) {
         // Info 0xB3 sets C, X, Y, F and AA=1, which is 90 degrees. The next two placements read
         // no position, so they keep 5,6 while their read position shows 0,0.
         b.Byte(17).Byte(0xB3).Str("A").S(5).S(6);    // C X Y AA=1 F
         b.Byte(18).Byte(0x06).U(0).U(2).U(0).U(45);  // M=2 A=45
         // The angle is written as real type 1, a negative whole number, so 360 becomes -360. That
         // value is on the allowed boundary.
         b.Byte(18).Byte(0x02).U(1).U(360);           // A=-360 passes
       },
       {"PLACEMENT 17 ref=0 A at=5,6 read=5,6 mag=1 angle=90 flip=1",
        "PLACEMENT 18 ref=0 A at=5,6 read=0,0 mag=2 angle=45 flip=0",
        "PLACEMENT 18 ref=0 A at=5,6 read=0,0 mag=1 angle=-360 flip=0"}},
      {"placement angle 720 fails",
       [](OasisBytes& b) { b.Byte(18).Byte(0x82).Str("A").U(0).U(720); },
       {},
       "Invalid rotation angle 720.000000, which is less than -360 or larger than 360."},
      {"extension records",
       [](OasisBytes& b) {
         b.Byte(32).U(7).Str("xe");
         b.Byte(33).Byte(0x1B).U(9).U(4).U(5).Str("xg").S(1).S(2);
       },
       {"XELEMENT attr=7 xe", "XGEOMETRY attr=9 4/5 xg at=1,2"}},
      {"pad records inside the cell", [](OasisBytes& b) { b.Byte(0).Byte(0); }, {"PAD", "PAD"}},
  };
  RunCases(cases);
}

TEST(OasisElements, PropertiesInCellsAreQuietButModal) {
  // PROPNAME 7 "P" first, a cell with a quiet PROPERTY, then after a CELLNAME
  // record a PROPERTY 29 at file level repeats the name and values the cell set.
  OasisBytes b;
  b.Header().Byte(7).Str("P");
  b.Byte(14).Str("TOP");
  // Info 0x26 declares two values and name reference 0: an unsigned 42 (type 8) and a string "s"
  // (type 10). Inside the cell the record adds no line, but record 29 later repeats it in full.
  b.Byte(28).Byte(0x26).U(0).U(8).U(42).U(10).Str("s");  // 2 values, C N: name 0
  b.Byte(3).Str("TOP").Byte(29).End();
  ReadResult r = ReadImage(b.str());
  EXPECT_TRUE(r.ok) << Join(r.log);
  EXPECT_EQ(Join(ElementLines(r)),
            Join({"PROPNAME 7 0 P", "CELLNAME 3 0 TOP", "PROPERTY 29 ref=0 P [8:42] [10:s]"}));
}

TEST(OasisElements, FileLevelPropertyByForwardNumber) {
  // The property names number 3 before PROPNAME defines it: placeholder name.
  OasisBytes b;
  // PROPERTY names reference 3 before any PROPNAME defines it, so its line shows a placeholder
  // name. The later PROPNAME 8 then binds 3 to "Q".
  b.Header().Byte(28).Byte(0x16).U(3).U(9).S(-4).Byte(8).Str("Q").U(3).End();
  ReadResult r = ReadImage(b.str());
  EXPECT_TRUE(r.ok) << Join(r.log);
  EXPECT_EQ(Join(ElementLines(r)), Join({"PROPERTY 28 ref=3 #\\t3 [9:-4]", "PROPNAME 8 3 Q"}));
}

TEST(OasisElements, FalseCallbackStopsTheRead) {
  OasisBytes b;
  // Two rectangles in a row. The second, info 0x00, takes everything from the modal state.
  b.Byte(20).Byte(0x61).U(1).U(1).U(1).Byte(20).Byte(0x00);
  // The third argument makes the recorder's RECTANGLE callback return false. Only the first
  // rectangle is recorded, and the read ends with a generic failure message.
  ReadResult r = ReadImage(InCell(b.str()), {}, "RECTANGLE");
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(ElementLines(r).size(), 1u);
  EXPECT_EQ(r.log.back(), "E: Failed to read file .");
}

}  // namespace
}  // namespace parser::oasis::test
