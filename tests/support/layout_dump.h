#ifndef ZORU_TESTS_SUPPORT_LAYOUT_DUMP_H_
#define ZORU_TESTS_SUPPORT_LAYOUT_DUMP_H_

#include <gtest/gtest.h>

#include <string>

namespace zoru2 {
class Cell;
class Layout;
}  // namespace zoru2

namespace zoru2::test {

// What the canonical text dump of a layout shows.
struct DumpOptions {
  // Every repeated box or polygon is written as one plain shape per copy and
  // every repeated instance as one instance per copy; nothing else is
  // flattened. Makes layouts that store the same geometry with different
  // repetition forms (or none) dump alike.
  bool expand_repetitions = false;
  // The "layout", "layer" and "property" lines: database unit, top cell,
  // layer table with names, properties.
  bool layout_header = true;
  // Also list layer entries that hold no shapes (cells may keep an empty
  // store after GetShapesForWrite).
  bool keep_empty_layers = false;
  // Polygon rings turned counter-clockwise (by signed area) before the
  // rotation to the lowest vertex; rings of zero area keep their direction.
  bool normalize_orientation = false;
};

// The canonical text form of a layout, one item per line, so that a mismatch
// shows as a readable diff:
//
//   layout dbu=0.001 top=TOP
//   layer 1/0 "metal1"
//   property NAME 1 2
//   cell TOP
//     layer 1/0
//       box (0,0;10,10)
//       path w=10 ext=(0,0) (0,0) (100,0)
//       polygon (0,0) (10,0) (10,10) (0,10)
//       repeated_box (0,0;1,1) array na=2 nb=3 a=(0,100) b=(50,0)
//       text "abc" (1,2) m=1 r=0 font=-1 align=(-1,-1)
//     instance CHILD (10,20) r90 m2 mirror array na=2 nb=1 a=(0,5) b=(0,0)
//
// Cells are sorted by name, layers ascending, the lines of a layer and the
// instance lines sorted as text. Polygons are written as their full vertex
// ring (compressed Manhattan storage expanded), starting at the lowest vertex
// (by x, then y). A general transformation equal to a plain integer
// translation is written like one. Doubles are written in their shortest
// round-trip form.
std::string DumpLayout(const Layout& layout, const DumpOptions& options = {});
// The "cell" block of one cell, as in DumpLayout.
std::string DumpCell(const Cell& cell, const DumpOptions& options = {});

// Compares two dumps; on a mismatch the message holds a line diff ("-"
// expected, "+" actual).
::testing::AssertionResult DumpsEqual(const std::string& expected, const std::string& actual);

// Compares the dump of `layout` with the golden file `golden_path`. On a
// mismatch (or a missing golden file) the actual dump is written to a
// temporary file and the message names the command that accepts it.
::testing::AssertionResult MatchesGoldenDump(const Layout& layout, const std::string& golden_path,
                                             const DumpOptions& options = {});

}  // namespace zoru2::test

#endif  // ZORU_TESTS_SUPPORT_LAYOUT_DUMP_H_
