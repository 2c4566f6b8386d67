// The canonical layout dump used by the reader and writer tests.

#include "tests/support/layout_dump.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "model/layout.h"
#include "tests/model/layout_builders.h"
#include "tests/support/test_env.h"

namespace zoru2::test {
namespace {

// Builds one layout that holds every line kind the dump can print: a unit, a named and an unnamed
// layer, a layout property, a cell whose only layer is empty, a cell with a box, polygons, a path,
// a text and a repeated box, and a top cell with a plain, a transformed and an arrayed instance.
// All three tests start from it, so their expected dumps describe the same content.
void BuildSample(Layout& layout) {
  layout.SetDatabaseUnit(0.001);
  // The quotes in the name must come out escaped, as "metal \"1\"" in the layer line.
  layout.SetLayerName(kL1, "metal \"1\"");
  // A table layer with no name is still dumped, with an empty quoted name.
  layout.CreateLayer(kL2);
  layout.LayoutProperties()["P"] = {3, -4};
  Cell* top = layout.GetOrCreateCell("TOP", true);
  Cell* sub = layout.GetOrCreateCell("SUB", true);
  // Only creates an empty shape list on L3. The default dump shows EMPTY with no layer at all;
  // with keep_empty_layers it prints "layer 3/1".
  layout.GetOrCreateCell("EMPTY", true)->GetShapesForWrite(kL3);
  AddBox(*sub, kL1, B(0, 0, 10, 10));
  // Stored compressed (two corners); dumped as the full ring from its lowest
  // vertex.
  AddPolygon(*sub, kL1, {{10, 10}, {0, 10}, {0, 0}, {10, 0}});
  // The triangle is dumped from (1,3), the vertex with the smallest x, not from (5,0) with the
  // smallest y, and keeps its cyclic order.
  AddPolygon(*sub, kL1, {{5, 0}, {9, 3}, {1, 3}});
  AddPath(*sub, kL2, {{0, 0}, {100, 0}}, 10);
  // The tab is written as \x09, and the text line also carries m=1 r=0 font=-1 align=(-1,-1),
  // which are never set here.
  AddText(*sub, kL2, "a\tb", 1.5, -2);
  // One row, two columns 5 apart: one repeated_box line by default, the boxes (0,0;1,1) and
  // (5,0;6,1) when repetitions are expanded.
  AddRepeatedBox(*sub, kL2, B(0, 0, 1, 1), Array(1, 2, Point<int>(0, 0), Point<int>(5, 0)));
  // The dump does not keep insertion order: the arrayed instance, inserted last, is printed first.
  top->InsertInstance(At(sub, 10, 20));
  top->InsertInstance(With(sub, Trans(7, 0, 1, 0)));  // a plain translation in disguise
  // Printed as "(0.5,0) r90 m2 mirror". Its two columns 5 apart in y expand to instances at
  // (0.5,0) and (0.5,5).
  top->InsertInstance(
      ArrayWith(sub, Trans(0.5, 0, -2, 1), Array(2, 1, Point<int>(0, 5), Point<int>(0, 0))));
  layout.SetTopCell("TOP");
}

// The expected order: header, table layers, properties, cells by name, layers by number, and
// within a layer box, polygon, path, repeated_box, text, even though the text was added before the
// repeated box.
TEST(LayoutDump, EveryKindOfLineInCanonicalOrder) {
  Layout layout;
  BuildSample(layout);
  EXPECT_TRUE(DumpsEqual(DumpLayout(layout),
                         "layout dbu=0.001 top=TOP\n"
                         "layer 1/0 \"metal \\\"1\\\"\"\n"
                         "layer 2/0 \"\"\n"
                         "property \"P\" 3 -4\n"
                         "cell EMPTY\n"
                         "cell SUB\n"
                         "  layer 1/0\n"
                         "    box (0,0;10,10)\n"
                         "    polygon (0,0) (10,0) (10,10) (0,10)\n"
                         "    polygon (1,3) (5,0) (9,3)\n"
                         "  layer 2/0\n"
                         "    path w=10 ext=(0,0) (0,0) (100,0)\n"
                         "    repeated_box (0,0;1,1) array na=1 nb=2 a=(0,0) b=(5,0)\n"
                         "    text \"a\\x09b\" (1.5,-2) m=1 r=0 font=-1 align=(-1,-1)\n"
                         "cell TOP\n"
                         "  instance SUB (0.5,0) r90 m2 mirror array na=2 nb=1 a=(0,5) b=(0,0)\n"
                         "  instance SUB (10,20)\n"
                         "  instance SUB (7,0)\n"));
}

// Turning the header off drops the layout, layer and property lines; expanding repetitions
// replaces the repeated box and the instance array by their copies, with boxes listed before the
// path.
TEST(LayoutDump, ExpandedRepetitionsAndOptions) {
  Layout layout;
  BuildSample(layout);
  DumpOptions options;
  options.expand_repetitions = true;
  options.layout_header = false;
  options.keep_empty_layers = true;
  options.normalize_orientation = true;
  EXPECT_TRUE(DumpsEqual(DumpLayout(layout, options),
                         "cell EMPTY\n"
                         "  layer 3/1\n"
                         "cell SUB\n"
                         "  layer 1/0\n"
                         "    box (0,0;10,10)\n"
                         "    polygon (0,0) (10,0) (10,10) (0,10)\n"
                         "    polygon (1,3) (5,0) (9,3)\n"
                         "  layer 2/0\n"
                         "    box (0,0;1,1)\n"
                         "    box (5,0;6,1)\n"
                         "    path w=10 ext=(0,0) (0,0) (100,0)\n"
                         "    text \"a\\x09b\" (1.5,-2) m=1 r=0 font=-1 align=(-1,-1)\n"
                         "cell TOP\n"
                         "  instance SUB (0.5,0) r90 m2 mirror\n"
                         "  instance SUB (0.5,5) r90 m2 mirror\n"
                         "  instance SUB (10,20)\n"
                         "  instance SUB (7,0)\n"));
}

TEST(LayoutDump, MismatchesShowALineDiffAndTheAcceptCommand) {
  // The first argument's differing line gets a "-" prefix in the message, the second's a "+".
  const auto diff = DumpsEqual("cell A\n  instance B (0,0)\n", "cell A\n  instance B (0,1)\n");
  ASSERT_FALSE(diff);
  EXPECT_NE(std::string(diff.message()).find("-   instance B (0,0)"), std::string::npos)
      << diff.message();
  EXPECT_NE(std::string(diff.message()).find("+   instance B (0,1)"), std::string::npos);

  Layout layout;
  BuildSample(layout);
  // A fresh directory, so the golden file does not exist yet and the first comparison must fail.
  const std::string dir = MakeTempDir("dump_golden");
  const std::string golden = dir + "/sample.dump";
  const auto missing = MatchesGoldenDump(layout, golden);
  ASSERT_FALSE(missing);
  const std::string message = missing.message();
  // The command runs from "cp " to the end of the message.
  const auto cp = message.find("cp ");
  ASSERT_NE(cp, std::string::npos) << message;
  // Running the printed command accepts the dump.
  EXPECT_EQ(RunCommand(message.substr(cp)).exit_code, 0);
  EXPECT_TRUE(MatchesGoldenDump(layout, golden));
}

}  // namespace
}  // namespace zoru2::test
