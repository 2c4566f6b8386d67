// What the DEF import makes of the whole DEF syntax: the syntax test file of
// a public DEF parser imports cleanly and like itself without the options it
// writes in forms of earlier DEF versions; a statement that still cannot be
// read fails the import in every section, with an ERROR naming the file and
// line, never an ERROR beside a layout.

#include <gtest/gtest.h>

#include <iterator>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "io/lef_def/lef_def.h"
#include "model/cell.h"
#include "model/layout.h"
#include "model/shapes.h"
#include "tests/io/lef_def/lef_def_import_helper.h"
#include "tests/support/layout_dump.h"
#include "tests/support/test_env.h"

namespace zoru2::lef_def {
namespace {

using test_support::CapturedImport;
using test_support::CountOf;
using test_support::ReadText;
using test_support::WriteText;

// The shapes of `cell` on the layer the import named `name`; null when the
// layout has no such layer or the cell no shapes on it.
const Shapes* ShapesNamed(const Layout& layout, const Cell& cell, const std::string& name) {
  for (const auto& [layer, shapes] : cell.GetShapeMap()) {
    if (layout.GetLayerName(layer) == name) return &shapes;
  }
  return nullptr;
}

// The text with every option line that begins with one of `options` taken
// out; a line that also ends its statement keeps the ";". Comment lines stay.
std::string WithoutOptionLines(const std::string& text, const std::vector<std::string>& options,
                               size_t& removed) {
  std::istringstream in(text);
  std::string out;
  std::string line;
  removed = 0;
  while (std::getline(in, line)) {
    const size_t first = line.find_first_not_of(" \t");
    const std::string trimmed = first == std::string::npos ? "" : line.substr(first);
    for (const std::string& option : options) {
      if (trimmed.rfind(option, 0) != 0) continue;
      const size_t last = line.find_last_not_of(" \t\r");
      line = line[last] == ';' ? "  ;" : "";
      ++removed;
      break;
    }
    out += line + "\n";
  }
  return out;
}

// complete.5.8.def writes the earlier forms SPECIALNET + WIDTH, VIA +
// PATTERNNAME, COMPONENT + GENERATE and + FOREIGN, GROUP + SOFT ... and
// GROUP + REGION pt pt. They carry nothing the layout needs beyond what the
// statements around them give, so the file imports like a copy without
// them; both imports are clean, and the special net SN1, the vias made with
// a pattern name and the pin and nets that use them are in the layout.
TEST(DefImportSyntax, CompleteSyntaxImportsLikeTheFileWithoutItsEarlierForms) {
  SKIP_WITHOUT_SHARED_DATA();
  const std::string data = test::SharedDataDir() + "/openroad/src/odb/src/";
  const std::vector<std::string> lefs = {data + "lef/TEST/complete.5.8.lef"};
  const std::string def = data + "def/TEST/complete.5.8.def";
  const CapturedImport full = test_support::ImportCaptured(lefs, def);
  ASSERT_NE(full.layout, nullptr) << full.log;
  EXPECT_EQ(full.log.find("[ERROR]"), std::string::npos) << full.log;
  EXPECT_EQ(full.log.find("Failed to parse"), std::string::npos) << full.log;

  size_t removed = 0;
  const std::string copy_text =
      WithoutOptionLines(ReadText(def),
                         {"+ WIDTH ", "+ PATTERNNAME ", "+ GENERATE ", "+ FOREIGN ",
                          "+ SOFT MAXHALFPERIMETER ", "+ REGION ( "},
                         removed);
  // Two WIDTH, three PATTERNNAME, GENERATE, FOREIGN, two SOFT, one REGION.
  EXPECT_EQ(removed, 10u);
  const std::string copy =
      WriteText(test::MakeTempDir("def_complete_syntax"), "complete_without.def", copy_text);
  const CapturedImport without = test_support::ImportCaptured(lefs, copy);
  ASSERT_NE(without.layout, nullptr) << without.log;
  EXPECT_EQ(without.log.find("[ERROR]"), std::string::npos) << without.log;
  const std::string dump = test::DumpLayout(*full.layout);
  EXPECT_TRUE(test::DumpsEqual(test::DumpLayout(*without.layout), dump));

  // UNITS 1000 against the LEF's 20000 per micron: DEF values times 20.
  Layout& layout = *full.layout;
  const Cell* design = layout.TopCell();
  ASSERT_NE(design, nullptr);
  EXPECT_EQ(design->GetName(), "design");
  // SN1's first wire, ROUTED M1 120 ( 14000 341440 ) ( 9600 * ) ..., keeps
  // its own width 120; the net's + WIDTH M1 200 draws nothing.
  EXPECT_NE(dump.find("path w=2400 ext=(0,0) (280000,6828800) (192000,6828800)"), std::string::npos)
      << dump;
  EXPECT_NE(dump.find("path w=2400 ext=(0,0) (192000,6828800) (192000,5648000)"),
            std::string::npos);
  // ... and its via array M1_M2 DO 2 BY 2 STEP 200 200 at ( 9600 282400 ).
  EXPECT_NE(dump.find("instance M1_M2 (192000,5648000) array na=2 nb=2 a=(4000,0) b=(0,4000)"),
            std::string::npos);
  // VIAGEN12_0 (+ PATTERNNAME): its four V1 cuts; placed in pin P0 (FIXED
  // ( 45 -2160 ), via at ( 0 100 )) and in net N3 at ( 2400 282400 ).
  const Cell* via = layout.GetOrCreateCell("VIAGEN12_0", false);
  ASSERT_NE(via, nullptr);
  const Shapes* cuts = ShapesNamed(layout, *via, "V1.VIA");
  ASSERT_NE(cuts, nullptr);
  EXPECT_EQ(cuts->Size(true), 4u);
  EXPECT_NE(dump.find("instance VIAGEN12_0 (900,-41200)"), std::string::npos);
  EXPECT_NE(dump.find("instance VIAGEN12_0 (48000,5648000)"), std::string::npos);
  // VDD's wire ... ( 20 20 ) MASK 031 VIAGEN12_3 places VIAGEN12_3 there.
  EXPECT_NE(dump.find("instance VIAGEN12_3 (400,400)"), std::string::npos);
  for (const char* name : {"VIAGEN12_2", "VIAGEN12_3"}) {
    const Cell* cell = layout.GetOrCreateCell(name, false);
    ASSERT_NE(cell, nullptr) << name;
    EXPECT_NE(ShapesNamed(layout, *cell, "METAL1.VIA"), nullptr) << name;
  }
}

// A routed design of a public flow writes BLOCKAGES corners without their
// parentheses. Both forms give the same blockage, without an ERROR.
TEST(DefImportSyntax, BlockageRectWithOrWithoutParentheses) {
  const std::string dir = test::MakeTempDir("def_blockage_rect");
  const std::string lef = WriteText(dir, "tech.lef", R"(UNITS DATABASE MICRONS 1000 ; END UNITS
LAYER met2 TYPE ROUTING ; DIRECTION VERTICAL ; WIDTH 0.14 ; END met2
END LIBRARY
)");
  auto design = [](const std::string& rect) {
    return "VERSION 5.8 ;\nDESIGN top ;\nUNITS DISTANCE MICRONS 1000 ;\nBLOCKAGES 1 ;\n"
           "- LAYER met2 RECT " +
           rect + " ;\nEND BLOCKAGES\nEND DESIGN\n";
  };
  const CapturedImport bare = test_support::ImportCaptured(
      {lef}, WriteText(dir, "bare.def", design("3365990 2262740 3375745 2262880")));
  const CapturedImport enclosed = test_support::ImportCaptured(
      {lef}, WriteText(dir, "enclosed.def", design("( 3365990 2262740 ) ( 3375745 2262880 )")));
  for (const CapturedImport* r : {&bare, &enclosed}) {
    ASSERT_NE(r->layout, nullptr) << r->log;
    EXPECT_EQ(r->log.find("[ERROR]"), std::string::npos) << r->log;
  }
  const std::string dump = test::DumpLayout(*bare.layout);
  EXPECT_TRUE(test::DumpsEqual(test::DumpLayout(*enclosed.layout), dump));
  EXPECT_NE(dump.find("layer 1/5 \"met2.BLOCKAGE\""), std::string::npos) << dump;
  EXPECT_NE(dump.find("box (3365990,2262740;3375745,2262880)"), std::string::npos) << dump;
}

// One statement that cannot be read in each section and statement kind:
// the import fails, the ERROR names the file and the statement's line, and
// the reader's summary names the first such line.
TEST(DefImportSyntax, UnreadableStatementFailsTheImportInEverySection) {
  struct Case {
    const char* name;
    std::string body;  // after DESIGN and UNITS, from line 4 on
    int line;          // of the statement that cannot be read
  };
  const Case cases[] = {
      {"units_number", "UNITS DISTANCE MICRONS x ;\n", 4},
      {"diearea", "DIEAREA ( 0 0 ) ;\n", 4},
      {"row", "ROW r s 0 0 N DO 5 ;\n", 4},
      {"tracks", "TRACKS X 0 DO 2 FOO 5 ;\n", 4},
      {"gcellgrid", "GCELLGRID X 0 D0 5 STEP 10 ;\n", 4},
      {"property_definition", "PROPERTYDEFINITIONS\n  NET w ;\nEND PROPERTYDEFINITIONS\n", 5},
      {"via", "VIAS 1 ;\n- v + RECT M1 ( 0 0 ) ;\nEND VIAS\n", 5},
      {"style", "STYLES 1 ;\n- STYLE 1 ( 0 0 ) ;\nEND STYLES\n", 5},
      {"nondefaultrule", "NONDEFAULTRULES 1 ;\n- r + LAYER M1 200 ;\nEND NONDEFAULTRULES\n", 5},
      {"region", "REGIONS 1 ;\n- r1 ( 0 0 ) ( 100 1x2 ) ;\nEND REGIONS\n", 5},
      {"componentmaskshift", "COMPONENTMASKSHIFT ;\n", 4},
      {"component", "COMPONENTS 1 ;\n- u1 INV + BOGUS ;\nEND COMPONENTS\n", 5},
      {"component_count", "COMPONENTS x ;\nEND COMPONENTS\n", 4},
      {"pin", "PINS 1 ;\n- p + NET n + BOGUS x ;\nEND PINS\n", 5},
      {"pinproperty", "PINPROPERTIES 1 ;\n- C1 A + PROPERTY w ;\nEND PINPROPERTIES\n", 5},
      {"blockage", "BLOCKAGES 1 ;\n- LAYER M1 SPACING ;\nEND BLOCKAGES\n", 5},
      {"blockage_kind", "BLOCKAGES 1 ;\n- COMPONENT c1 RECT ( 0 0 ) ( 1 1 ) ;\nEND BLOCKAGES\n", 5},
      {"slot", "SLOTS 1 ;\n- LAYER M1 RECT ( 0 0 ) ( 1 1 ) + RECT ( 2 2 ) ( 3 3 ) ;\nEND SLOTS\n",
       5},
      {"fill", "FILLS 1 ;\n- LAYER M1 FOO RECT ( 0 0 ) ( 1 1 ) ;\nEND FILLS\n", 5},
      {"specialnet",
       "SPECIALNETS 1 ;\n- s + ROUTED M1 200 ( 0 0 ) ( 10 0 ) + BOGUS ;\n"
       "END SPECIALNETS\n",
       5},
      {"net_number", "NETS 1 ;\n- n + ROUTED M1 ( 0 0 ) ( 10 0 ) + WEIGHT x ;\nEND NETS\n", 5},
      {"scanchain", "SCANCHAINS 1 ;\n- c + PARTITION ;\nEND SCANCHAINS\n", 5},
      {"group", "GROUPS 1 ;\n- g U1 + BOGUS ;\nEND GROUPS\n", 5},
      // An unknown word after a pin's port, as before it.
      {"pin_after_port",
       "PINS 1 ;\n- p1 + NET n1 + DIRECTION INPUT + USE SIGNAL + PORT + LAYER M1 ( -10 -10 ) ( 10 "
       "10 ) + ZQXBOGUS ( 500 500 ) N ;\nEND PINS\n",
       5},
      // Two statements without the ';' between them, never merged into one.
      {"pins_merged",
       "PINS 2 ;\n- p1 + NET n1 + LAYER M1 ( 0 0 ) ( 1 1 ) + FIXED ( 0 0 ) N\n- p2 + NET n2 ;\nEND "
       "PINS\n",
       5},
      {"components_merged", "COMPONENTS 2 ;\n- u1 INV\n- u2 INV ;\nEND COMPONENTS\n", 5},
      {"nets_merged", "NETS 2 ;\n- n1 ( u1 A )\n- n2 ( u2 A ) ;\nEND NETS\n", 5},
      {"specialnets_merged",
       "SPECIALNETS 2 ;\n- s1 + ROUTED M1 200 ( 0 0 ) ( 10 0 )\n- s2 + ROUTED M1 200 ( 0 0 ) ( 10 "
       "0 "
       ") ;\nEND SPECIALNETS\n",
       5},
      {"tracks_merged", "TRACKS X 0 DO 2 STEP 5 LAYER M1\nTRACKS Y 0 DO 3 STEP 7 LAYER M1 ;\n", 4},
      // Lines that were once skipped in silence: an entry without its '-',
      // a line whose first word is no keyword, a '-' entry outside any
      // section.
      {"component_without_dash",
       "COMPONENTS 2 ;\n- u1 INV + PLACED ( 0 0 ) N ;\nu2 INV + PLACED ( 0 0 ) N ;\nEND "
       "COMPONENTS\n",
       6},
      {"net_without_dash",
       "NETS 2 ;\n- n1 + ROUTED M1 ( 0 0 ) ( 10 0 ) ;\nn2 ( u1 A )\n  + ROUTED M1 ( 0 0 ) ( 10 0 "
       ")\n  NEW M1 ( 0 5 ) ( 10 5 ) ;\nEND NETS\n",
       6},
      {"pin_without_dash", "PINS 1 ;\np1 + NET n1 + LAYER M1 ( 0 0 ) ( 1 1 ) ;\nEND PINS\n", 5},
      {"unknown_first_word", "FOOBAR 12 ;\n", 4},
      {"dash_outside_section", "- u1 INV + PLACED ( 0 0 ) N ;\n", 4},
      // Routing points with a bracket or a coordinate missing.
      {"net_point_without_close",
       "NETS 1 ;\n- n + ROUTED M1 ( 0 0 ) ( 5000 6000 VIA12 ( 7000 * ) ;\nEND NETS\n", 5},
      {"net_point_one_coordinate", "NETS 1 ;\n- n + ROUTED M1 ( 0 0 ) (  7000 ) ;\nEND NETS\n", 5},
      {"net_point_without_open",
       "NETS 1 ;\n- n + ROUTED M1 ( 0 0 ) ( 10 0 ) NEW M1 5000 5000 ) ;\nEND NETS\n", 5},
      {"net_rect_three_numbers",
       "NETS 1 ;\n- n + ROUTED M1 ( 0 0 ) RECT ( -50 -50 50 ) ;\nEND NETS\n", 5},
      {"net_glued_bracket", "NETS 1 ;\n- n + ROUTED M1 (0 0) ( 10 0 ) ;\nEND NETS\n", 5},
      {"specialnet_point_without_close",
       "SPECIALNETS 1 ;\n- s + ROUTED M1 200 ( 0 0 ) ( 5000 6000 VIA12 ;\nEND SPECIALNETS\n", 5},
      {"specialnet_point_one_coordinate",
       "SPECIALNETS 1 ;\n- s + ROUTED M1 200 ( 0 0 ) ( 7000 ) ;\nEND SPECIALNETS\n", 5},
      {"specialnet_point_without_open",
       "SPECIALNETS 1 ;\n- s + ROUTED M1 200 ( 0 0 ) NEW M1 200 5000 5000 ) ;\nEND "
       "SPECIALNETS\n",
       5},
      {"specialnet_rect_three_numbers",
       "SPECIALNETS 1 ;\n- s + RECT M1 ( -50 -50 50 ) ( 1 1 ) ;\nEND SPECIALNETS\n", 5},
      {"specialnet_polygon_point",
       "SPECIALNETS 1 ;\n- s + POLYGON M1 ( 0 0 ) ( 0 100 ( 100 100 ) ;\nEND SPECIALNETS\n", 5},
      {"specialnet_via_array",
       "SPECIALNETS 1 ;\n- s + ROUTED M1 200 ( 0 0 ) VIA12 DO 2 BY 3 ;\nEND SPECIALNETS\n", 5},
      // A pin whose NET keyword is another word.
      {"pin_net_keyword", "PINS 1 ;\n- p1 + ZQXBOGUS clk + LAYER M1 ( 0 0 ) ( 1 1 ) ;\nEND PINS\n",
       5},
      // A section count without its ';', in every section whose first
      // entry the skip to the next ';' would swallow.
      {"components_count", "COMPONENTS 2\n- u1 INV ;\n- u2 INV ;\nEND COMPONENTS\n", 4},
      {"pins_count", "PINS 1\n- p1 + NET n1 + LAYER M1 ( 0 0 ) ( 1 1 ) ;\nEND PINS\n", 4},
      {"nets_count", "NETS 1\n- n1 + ROUTED M1 ( 0 0 ) ( 10 0 ) ;\nEND NETS\n", 4},
      {"specialnets_count",
       "SPECIALNETS 1\n- s + ROUTED M1 200 ( 0 0 ) ( 10 0 ) ;\nEND SPECIALNETS\n", 4},
      {"regions_count", "REGIONS 1\n- r1 ( 0 0 ) ( 100 100 ) ;\nEND REGIONS\n", 4},
      {"blockages_count", "BLOCKAGES 1\n- LAYER M1 RECT ( 0 0 ) ( 1 1 ) ;\nEND BLOCKAGES\n", 4},
      {"fills_count", "FILLS 1\n- LAYER M1 RECT ( 0 0 ) ( 1 1 ) ;\nEND FILLS\n", 4},
      {"vias_count", "VIAS 1\n- v + RECT M1 ( 0 0 ) ( 1 1 ) ;\nEND VIAS\n", 4},
      {"count_before_end", "PINS 0\nEND PINS\n", 4},
      // The same for a statement of one value: UNITS (with another scale)
      // would pass over the die area, TECHNOLOGY over the units.
      {"units_value", "UNITS DISTANCE MICRONS 2000\nDIEAREA ( 0 0 ) ( 100 100 ) ;\n", 4},
      {"technology_value", "TECHNOLOGY t\nUNITS DISTANCE MICRONS 1000 ;\n", 4},
      // An orientation that is none of the eight, or one inside the point:
      // placed as N, the cell would stand unturned.
      {"component_orientation_word",
       "COMPONENTS 2 ;\n- u1 INV + PLACED ( 0 0 ) N ;\n- u2 INV + PLACED ( 2000 0 ) XX ;\nEND "
       "COMPONENTS\n",
       6},
      {"component_orientation_in_point",
       "COMPONENTS 2 ;\n- u1 INV + PLACED ( 0 0 ) N ;\n- u2 INV + PLACED ( 2000 0 FS ) ;\nEND "
       "COMPONENTS\n",
       6},
      {"pin_orientation_word",
       "PINS 1 ;\n- p1 + NET n1 + LAYER M1 ( 0 0 ) ( 10 20 ) + PLACED ( 100 0 ) XX ;\nEND PINS\n",
       5},
      {"pin_orientation_in_point",
       "PINS 1 ;\n- p1 + NET n1 + LAYER M1 ( 0 0 ) ( 10 20 ) + PLACED ( 100 0 FS ) ;\nEND PINS\n",
       5},
      {"row_orientation", "ROW r1 core 0 0 XX ;\n", 4},
      // Words lost from a wire or a component: no layer named '(' or
      // 'NEW', no wire of a layer alone, no macro named '+'.
      {"new_without_layer",
       "NETS 1 ;\n- n2 + ROUTED M1 ( 7000 1000 ) ( * 5000 )\n  NEW ( ( 9000 3000 ) ( 12000 * ) ;\n"
       "END NETS\n",
       5},
      {"new_twice",
       "NETS 1 ;\n- n2 + ROUTED M1 ( 7000 1000 ) ( * 5000 )\n  NEW M1 ( 9000 3000 ) NEW\n"
       "  NEW M1 ( 9000 3000 ) ( 12000 * ) ;\nEND NETS\n",
       5},
      {"new_at_the_end",
       "NETS 1 ;\n- n2 + ROUTED M1 ( 7000 1000 ) ( * 5000 ) NEW M1 ( 9000 3000 ) NEW ;\nEND NETS\n",
       5},
      {"wire_of_a_layer_alone", "NETS 1 ;\n- n + ROUTED M1 ( 0 0 ) ( 10 0 ) NEW M1 ;\nEND NETS\n",
       5},
      {"component_without_macro",
       "COMPONENTS 2 ;\n- u1 INV + PLACED ( 0 0 ) N ;\n- u2 + PLACED ( 3000 0 ) N ;\nEND "
       "COMPONENTS\n",
       6},
  };
  for (const Case& c : cases) {
    const std::string dir = test::MakeTempDir(std::string("def_unreadable_") + c.name);
    const std::string lef = WriteText(dir, "tech.lef", R"(UNITS DATABASE MICRONS 1000 ; END UNITS
LAYER M1 TYPE ROUTING ; DIRECTION HORIZONTAL ; WIDTH 0.1 ; END M1
MACRO INV SIZE 1 BY 1 ; END INV
END LIBRARY
)");
    const std::string def = WriteText(
        dir, "design.def",
        "VERSION 5.8 ;\nDESIGN top ;\nUNITS DISTANCE MICRONS 1000 ;\n" + c.body + "END DESIGN\n");
    const CapturedImport r = test_support::ImportCaptured({lef}, def);
    EXPECT_EQ(r.layout, nullptr) << c.name << "\n" << r.log;
    const std::string located = "In file \"design.def\" at line " + std::to_string(c.line);
    // One located ERROR, and nothing located that would follow from it.
    EXPECT_EQ(CountOf(r.log, "In file \"design.def\""), 1u) << c.name << "\n" << r.log;
    const size_t at = r.log.find(located);
    ASSERT_NE(at, std::string::npos) << c.name << "\n" << r.log;
    const size_t start = r.log.rfind('\n', at);
    EXPECT_NE(r.log.substr(start == std::string::npos ? 0 : start, at - start).find("[ERROR]"),
              std::string::npos)
        << c.name << "\n"
        << r.log;
    EXPECT_NE(r.log.find(": 1 statement(s) could not be read, the first at line " +
                         std::to_string(c.line) + "; the read fails."),
              std::string::npos)
        << c.name << "\n"
        << r.log;
    EXPECT_EQ(CountOf(r.log, "Failed to read DEF file \"" + def + "\"."), 1u) << c.name << "\n"
                                                                              << r.log;
  }
}

// An escaped quote inside a quoted value is a character of the value, a
// quote inside a word (5" wide, ab"cd) is a character of the word, and
// quoted text opened where a word begins holds its ';', in HISTORY as in
// values: the statements after them keep their placements and wires, as
// klayout reads them.
TEST(DefImportSyntax, EscapedQuotesAndHistoryQuotesEqualKlayout) {
  struct Case {
    const char* name;
    const char* after;  // an instance placed after the quotes
    const char* text;
  };
  const Case cases[] = {
      {"escaped_quote", "instance INV (6000,0)", R"(VERSION 5.8 ;
DESIGN top ;
UNITS DISTANCE MICRONS 1000 ;
PROPERTYDEFINITIONS
  COMPONENT cp STRING "a \" ; b" ;
END PROPERTYDEFINITIONS
COMPONENTS 3 ;
- u1 INV + PROPERTY cp "a \" b" + PLACED ( 0 0 ) N ;
- u2 INV + PROPERTY cp "x \" ; y" + PLACED ( 3000 0 ) FS ;
- u3 INV + PLACED ( 6000 0 ) N ;
END COMPONENTS
NETS 2 ;
- n1 + PROPERTY p "\" # ;" + ROUTED M1 ( 0 6000 ) ( 4000 6000 ) VIA12 ( * 8000 ) ;
- n2 + ROUTED M2 ( 5000 6000 ) ( 5000 9000 ) ;
END NETS
END DESIGN
)"},
      {"history_quote", "instance INV (3000,0)", R"(VERSION 5.8 ;
HISTORY this is 5" wide ;
DESIGN top ;
HISTORY a 2" and a 3" part ;
UNITS DISTANCE MICRONS 1000 ;
COMPONENTS 2 ;
- u1 INV + PLACED ( 0 0 ) N ;
- u2 INV + PLACED ( 3000 0 ) N ;
END COMPONENTS
NETS 1 ;
- n1 + ROUTED M1 ( 0 6000 ) ( 4000 6000 ) ;
END NETS
END DESIGN
)"},
      {"quoted_history_and_quotes_inside_words", "instance INV (6000,0)", R"(VERSION 5.8 ;
HISTORY "a ; b" ;
DESIGN top ;
HISTORY made "by x ; y" at 5" and "# c"d ;
UNITS DISTANCE MICRONS 1000 ;
COMPONENTS 3 ;
- u1 INV + PROPERTY cp ab"cd + PLACED ( 0 0 ) N ;
- u2 INV + PROPERTY cp "a ; b"c + PLACED ( 3000 0 ) FS ;
- u3 INV + PLACED ( 6000 0 ) N ;
END COMPONENTS
NETS 2 ;
- n1 + PROPERTY p 3"x + ROUTED M1 ( 0 6000 ) ( 4000 6000 ) VIA12 ( * 8000 ) ;
- n2 + PROPERTY p "x"y" + ROUTED M2 ( 5000 6000 ) ( 5000 9000 ) ;
END NETS
END DESIGN
)"},
  };
  for (const Case& c : cases) {
    const std::string dir = test::MakeTempDir(std::string("def_quotes_") + c.name);
    const std::string lef = WriteText(dir, "tech.lef", test_support::kTwoMetalLef);
    const std::string def = WriteText(dir, "design.def", c.text);
    const CapturedImport r = test_support::ImportCaptured({lef}, def);
    ASSERT_NE(r.layout, nullptr) << c.name << "\n" << r.log;
    EXPECT_EQ(r.log.find("[ERROR]"), std::string::npos) << c.name << "\n" << r.log;
    EXPECT_EQ(r.log.find("[WARNING]"), std::string::npos) << c.name << "\n" << r.log;
    const std::string dump = test::DumpLayout(*r.layout);
    EXPECT_NE(dump.find(c.after), std::string::npos) << c.name << "\n" << dump;
    EXPECT_NE(dump.find("path w=100 ext=(50,50) (0,6000) (4000,6000)"), std::string::npos)
        << c.name << "\n"
        << dump;
    if (!test::HaveKlayout()) continue;
    const std::string report =
        test_support::CompareDefWithKlayout(std::string("def_quotes_ours_") + c.name, {lef}, def);
    EXPECT_NE(report.find("compared=1 differences=0\ndone"), std::string::npos) << c.name << "\n"
                                                                                << report;
  }
  // A quote that begins a word and never closes runs to the end of the
  // input: the import fails with the located ERROR of the HISTORY it cut.
  // (klayout reads this file as an empty layout and reports nothing.)
  const std::string dir = test::MakeTempDir("def_quotes_never_closed");
  const std::string lef = WriteText(dir, "tech.lef", test_support::kTwoMetalLef);
  const std::string def = WriteText(dir, "design.def", R"(VERSION 5.8 ;
HISTORY this "is wide ;
DESIGN top ;
UNITS DISTANCE MICRONS 1000 ;
COMPONENTS 1 ;
- u1 INV + PLACED ( 0 0 ) N ;
END COMPONENTS
END DESIGN
)");
  const CapturedImport r = test_support::ImportCaptured({lef}, def);
  EXPECT_EQ(r.layout, nullptr) << r.log;
  EXPECT_EQ(CountOf(r.log, "[ERROR]"), 2u) << r.log;
  EXPECT_EQ(CountOf(r.log,
                    "In file \"design.def\" at line 2 to 9 occurred 'Unexpected end of "
                    "file: the HISTORY statement begun at line 2 has no ';''"),
            1u)
      << r.log;
  EXPECT_EQ(CountOf(r.log, "Failed to read DEF file \"" + def + "\"."), 1u) << r.log;
}

// Random values: quoted text built of escaped quotes and backslashes, ';',
// '#', '-', '+' and keywords, closed at a word's end or inside it ("a b"c),
// and words with quotes inside them (ab"cd), on components and nets; and
// HISTORY lines of such words and of quoted text holding ';' and '#': every
// component and wire is read, as klayout reads them, whatever the quotes
// hold.
TEST(DefImportSyntax, RandomQuotedTextEqualsKlayout) {
  const char* const kPieces[] = {"a",    "b c",  "\\\"",   ";", "#", "-", "+",     "END",
                                 "NETS", "\\\\", "x\\\"y", "(", ")", "*", "PLACED"};
  const char* const kInWord[] = {"ab\"cd", "3\"x", "x\"\"y", "a\"", "u\"+"};
  const char* const kHistory[] = {"5\"",       "3\"x",      "a",          "wide",        "x\"\"y",
                                  "\"a ; b\"", "\"# c ;\"", "\"x ; y\"z", "\"\\\" ; -\""};
  for (const unsigned seed : {1u, 2u, 3u, 4u}) {
    std::mt19937 random(seed);
    auto pick = [&](size_t n) { return static_cast<size_t>(random() % n); };
    auto quoted = [&] {
      // Two pieces or more: klayout reads a quoted text of one word as that
      // word, so that "" ";" and "-" end the input, the statement or the
      // entry there (QuotedTextThatKlayoutMisreads shows them read here).
      std::string v = "\"";
      const size_t count = 2 + pick(4);
      for (size_t k = 0; k < count; ++k) {
        v += (k == 0 && pick(2) == 0 ? "" : " ");
        v += kPieces[pick(std::size(kPieces))];
      }
      v += "\"";
      // The closing quote inside a word: the rest of the word is plain.
      if (pick(4) == 0) v += pick(2) == 0 ? "c" : "c\"d";
      return v;
    };
    auto value = [&] {
      return pick(4) == 0 ? std::string(kInWord[pick(std::size(kInWord))]) : quoted();
    };
    std::string history;
    for (int h = 0; h < 3; ++h) {
      history += "HISTORY";
      for (size_t k = 0, count = 1 + pick(5); k < count; ++k)
        history += std::string(" ") + kHistory[pick(std::size(kHistory))];
      history += " ;\n";
    }
    constexpr int kCount = 40;
    std::string components;
    std::string nets;
    for (int i = 0; i < kCount; ++i) {
      const std::string x = std::to_string(i * 3000);
      components += "- u" + std::to_string(i) + " INV";
      for (size_t k = 0, count = pick(3); k < count; ++k) components += " + PROPERTY cp " + value();
      components += " + PLACED ( " + x + " 0 ) N ;\n";
      nets += "- n" + std::to_string(i) + " + PROPERTY p " + value() + " + ROUTED M1 ( " + x +
              " 6000 ) ( " + std::to_string(i * 3000 + 1000) + " 6000 ) ;\n";
    }
    const std::string text =
        "VERSION 5.8 ;\n" + history + "DESIGN top ;\nUNITS DISTANCE MICRONS 1000 ;\nCOMPONENTS " +
        std::to_string(kCount) + " ;\n" + components + "END COMPONENTS\nNETS " +
        std::to_string(kCount) + " ;\n" + nets + "END NETS\nEND DESIGN\n";
    const std::string dir = test::MakeTempDir("def_random_quotes_" + std::to_string(seed));
    const std::string lef = WriteText(dir, "tech.lef", test_support::kTwoMetalLef);
    const std::string def = WriteText(dir, "design.def", text);
    const CapturedImport r = test_support::ImportCaptured({lef}, def);
    ASSERT_NE(r.layout, nullptr) << seed << "\n" << r.log;
    EXPECT_EQ(r.log.find("[ERROR]"), std::string::npos) << seed << "\n" << r.log;
    EXPECT_EQ(r.log.find("[WARNING]"), std::string::npos) << seed << "\n" << r.log;
    const std::string dump = test::DumpLayout(*r.layout);
    EXPECT_EQ(CountOf(dump, "instance INV "), static_cast<size_t>(kCount)) << seed;
    EXPECT_EQ(CountOf(dump, "path w=100 "), static_cast<size_t>(kCount)) << seed;
    if (!test::HaveKlayout()) continue;
    const std::string report = test_support::CompareDefWithKlayout(
        "def_random_quotes_ours_" + std::to_string(seed), {lef}, def);
    EXPECT_NE(report.find("compared=1 differences=0\ndone"), std::string::npos) << seed << "\n"
                                                                                << report;
  }
}

// klayout reads a quoted text of one word as that word: "" ends its input,
// ";" the statement and "-" the entry, and it refuses the file. They are
// values like any other: the design imports like the same design with "x"
// in their place.
TEST(DefImportSyntax, QuotedTextThatKlayoutMisreads) {
  auto design = [](const std::string& a, const std::string& b, const std::string& c) {
    return "VERSION 5.8 ;\nDESIGN top ;\nUNITS DISTANCE MICRONS 1000 ;\nCOMPONENTS 2 ;\n- u1 INV + "
           "PROPERTY cp " +
           a + " + PLACED ( 0 0 ) N ;\n- u2 INV + PROPERTY cp " + b +
           " + PLACED ( 3000 0 ) FS ;\nEND COMPONENTS\nNETS 1 ;\n- n1 + PROPERTY p " + c +
           " + ROUTED M1 ( 0 6000 ) ( 4000 6000 ) ;\nEND NETS\nEND DESIGN\n";
  };
  const std::string dir = test::MakeTempDir("def_quotes_klayout_misreads");
  const std::string lef = WriteText(dir, "tech.lef", test_support::kTwoMetalLef);
  const CapturedImport odd = test_support::ImportCaptured(
      {lef}, WriteText(dir, "odd.def", design("\";\"", "\"-\"", "\"\"")));
  const CapturedImport plain = test_support::ImportCaptured(
      {lef}, WriteText(dir, "plain.def", design("\"x\"", "\"x\"", "\"x\"")));
  ASSERT_NE(odd.layout, nullptr) << odd.log;
  ASSERT_NE(plain.layout, nullptr) << plain.log;
  EXPECT_EQ(odd.log.find("[ERROR]"), std::string::npos) << odd.log;
  const std::string dump = test::DumpLayout(*plain.layout);
  EXPECT_TRUE(test::DumpsEqual(test::DumpLayout(*odd.layout), dump));
  EXPECT_EQ(CountOf(dump, "instance INV "), 2u) << dump;
}

// A ';' glued to the end of a statement the reader takes as one value
// (DIVIDERCHAR "/";, BUSBITCHARS "[]";, TECHNOLOGY t;, VERSION 5.8;,
// DESIGN top;, UNITS DISTANCE MICRONS 1000;, a section count), to the last
// word of a property definition (COMPONENT cp STRING;) or of HISTORY text
// ends that statement where the ';' stands, as the spaced form does: the
// design imports like its spaced copy, with nothing reported, and as
// klayout imports the forms it reads (it refuses VERSION, DESIGN, UNITS
// and a count with a glued ';': DEF wants a blank before it).
TEST(DefImportSyntax, GluedSemicolonsReadLikeTheSpacedForms) {
  // k ends the statements klayout reads glued, v the others.
  auto design = [](const std::string& k, const std::string& v) {
    return "VERSION 5.8" + v + "\nDIVIDERCHAR \"/\"" + k + "\nBUSBITCHARS \"[]\"" + k +
           "\nDESIGN top" + v + "\nTECHNOLOGY t" + k + "\nHISTORY made by \"a ; b\" x" + k +
           "\nUNITS DISTANCE MICRONS 1000" + v + "\nPROPERTYDEFINITIONS\n  COMPONENT cp STRING" +
           k + "\n  NET np INTEGER RANGE 1 9" + k + "\n  DESIGN dp REAL 2.5" + k +
           "\nEND PROPERTYDEFINITIONS\nCOMPONENTS 3" + v +
           "\n- u1 INV + PROPERTY cp \"a\" + PLACED ( 0 0 ) N ;\n- u2 INV + PLACED ( 3000 0 ) FS "
           ";\n- u3 INV + FIXED ( 9000 0 ) W ;\nEND COMPONENTS\nPINS 1" +
           v +
           "\n- p1 + NET n1 + LAYER M1 ( 0 0 ) ( 100 300 ) + PLACED ( 1000 6000 ) E ;\nEND "
           "PINS\nNETS 1" +
           v +
           "\n- n1 ( u1 A ) + PROPERTY np 3 + ROUTED M1 ( 0 6000 ) ( 4000 6000 ) VIA12 ( * 8000 "
           ") ;\nEND NETS\nEND DESIGN\n";
  };
  const std::string dir = test::MakeTempDir("def_glued_semicolons");
  const std::string lef = WriteText(dir, "tech.lef", test_support::kTwoMetalLef);
  const std::string glued = WriteText(dir, "glued.def", design(";", " ;"));
  const CapturedImport r = test_support::ImportCaptured({lef}, glued);
  const CapturedImport all =
      test_support::ImportCaptured({lef}, WriteText(dir, "all.def", design(";", ";")));
  const CapturedImport spaced =
      test_support::ImportCaptured({lef}, WriteText(dir, "spaced.def", design(" ;", " ;")));
  for (const CapturedImport* c : {&r, &all, &spaced}) {
    ASSERT_NE(c->layout, nullptr) << c->log;
    EXPECT_EQ(c->log.find("[ERROR]"), std::string::npos) << c->log;
    EXPECT_EQ(c->log.find("[WARNING]"), std::string::npos) << c->log;
  }
  const std::string dump = test::DumpLayout(*spaced.layout);
  EXPECT_TRUE(test::DumpsEqual(test::DumpLayout(*r.layout), dump));
  EXPECT_TRUE(test::DumpsEqual(test::DumpLayout(*all.layout), dump));
  EXPECT_EQ(CountOf(dump, "instance INV "), 3u) << dump;
  EXPECT_NE(dump.find("top=top\n"), std::string::npos) << dump;
  if (!test::HaveKlayout()) return;
  const std::string report = test_support::CompareDefWithKlayout("def_glued_ours", {lef}, glued);
  EXPECT_NE(report.find("compared=1 differences=0\ndone"), std::string::npos) << report;
}

// How klayout reads a statement whose ';' is glued to its last word.
enum class KlayoutGlued {
  kReads,     // as the spaced form
  kRefuses,   // the read fails
  kSwallows,  // it takes the next statement for more words of this one
};

// One line of the design of GluedSemicolonEndsEveryStatementAndEntry; a
// named line is a statement or an entry ending in a spaced ';'.
struct GluedLine {
  const char* name;  // empty: the line stays as it is
  const char* line;
  KlayoutGlued klayout;
};

const GluedLine kGluedLines[] = {
    {"version", "VERSION 5.8 ;", KlayoutGlued::kRefuses},
    {"dividerchar", "DIVIDERCHAR \"/\" ;", KlayoutGlued::kReads},
    {"busbitchars", "BUSBITCHARS \"[]\" ;", KlayoutGlued::kReads},
    {"design", "DESIGN top ;", KlayoutGlued::kRefuses},
    {"technology", "TECHNOLOGY t ;", KlayoutGlued::kReads},
    {"units", "UNITS DISTANCE MICRONS 1000 ;", KlayoutGlued::kRefuses},
    {"history", "HISTORY made by \"a ; b\" x ;", KlayoutGlued::kRefuses},
    {"", "PROPERTYDEFINITIONS", KlayoutGlued::kReads},
    {"property_definition", "  COMPONENT cp STRING ;", KlayoutGlued::kReads},
    {"property_definition_quoted", "  DESIGN dp STRING \"a b\" ;", KlayoutGlued::kReads},
    {"", "END PROPERTYDEFINITIONS", KlayoutGlued::kReads},
    // Each followed by a statement that klayout would take in.
    {"row", "ROW r1 core 0 0 N DO 2 BY 1 STEP 2000 0 ;", KlayoutGlued::kSwallows},
    {"tracks", "TRACKS X 100 DO 10 STEP 200 LAYER M1 ;", KlayoutGlued::kSwallows},
    {"gcellgrid", "GCELLGRID X 0 DO 5 STEP 4000 ;", KlayoutGlued::kSwallows},
    {"diearea", "DIEAREA ( 0 0 ) ( 20000 20000 ) ;", KlayoutGlued::kRefuses},
    {"vias", "VIAS 1 ;", KlayoutGlued::kRefuses},
    {"via", "- V2 + RECT M1 ( -100 -100 ) ( 100 100 ) + RECT M2 ( -50 -50 ) ( 50 50 ) ;",
     KlayoutGlued::kRefuses},
    {"", "END VIAS", KlayoutGlued::kReads},
    {"styles", "STYLES 1 ;", KlayoutGlued::kRefuses},
    {"style", "- STYLE 1 ( 30 10 ) ( 10 30 ) ( -10 30 ) ( -30 10 ) ( -30 -10 ) ( -10 -30 ) ;",
     KlayoutGlued::kRefuses},
    {"", "END STYLES", KlayoutGlued::kReads},
    {"nondefaultrules", "NONDEFAULTRULES 1 ;", KlayoutGlued::kRefuses},
    {"nondefaultrule", "- ndr1 + LAYER M1 WIDTH 200 ;", KlayoutGlued::kRefuses},
    {"", "END NONDEFAULTRULES", KlayoutGlued::kReads},
    {"regions", "REGIONS 1 ;", KlayoutGlued::kRefuses},
    {"region", "- reg1 ( 0 0 ) ( 5000 5000 ) + TYPE FENCE ;", KlayoutGlued::kRefuses},
    {"", "END REGIONS", KlayoutGlued::kReads},
    {"components", "COMPONENTS 3 ;", KlayoutGlued::kRefuses},
    {"component", "- u1 INV + PROPERTY cp \"a ; b\" + PLACED ( 0 0 ) N ;", KlayoutGlued::kRefuses},
    {"component_fixed", "- u2 INV + FIXED ( 4000 0 ) FS ;", KlayoutGlued::kRefuses},
    {"component_unplaced", "- u3 INV ;", KlayoutGlued::kRefuses},
    {"", "END COMPONENTS", KlayoutGlued::kReads},
    {"pins", "PINS 1 ;", KlayoutGlued::kRefuses},
    {"pin",
     "- p1 + NET n1 + DIRECTION INPUT + LAYER M1 ( 0 0 ) ( 100 300 ) + PLACED ( 1000 6000 ) E ;",
     KlayoutGlued::kRefuses},
    {"", "END PINS", KlayoutGlued::kReads},
    {"pinproperties", "PINPROPERTIES 1 ;", KlayoutGlued::kReads},
    {"pinproperty", "- PIN p1 + PROPERTY pp 1 ;", KlayoutGlued::kReads},
    {"", "END PINPROPERTIES", KlayoutGlued::kReads},
    {"blockages", "BLOCKAGES 2 ;", KlayoutGlued::kRefuses},
    {"blockage_layer", "- LAYER M1 RECT ( 0 10000 ) ( 1000 11000 ) ;", KlayoutGlued::kRefuses},
    {"blockage_placement", "- PLACEMENT RECT ( 2000 10000 ) ( 3000 11000 ) ;",
     KlayoutGlued::kRefuses},
    {"", "END BLOCKAGES", KlayoutGlued::kReads},
    {"slots", "SLOTS 1 ;", KlayoutGlued::kReads},
    {"slot", "- LAYER M1 RECT ( 0 12000 ) ( 1000 13000 ) ;", KlayoutGlued::kReads},
    {"", "END SLOTS", KlayoutGlued::kReads},
    {"fills", "FILLS 1 ;", KlayoutGlued::kRefuses},
    {"fill", "- LAYER M1 RECT ( 0 14000 ) ( 1000 15000 ) ;", KlayoutGlued::kRefuses},
    {"", "END FILLS", KlayoutGlued::kReads},
    {"specialnets", "SPECIALNETS 2 ;", KlayoutGlued::kRefuses},
    {"specialnet", "- VDD ( * VDD ) + ROUTED M1 200 + SHAPE STRIPE ( 0 16000 ) ( 10000 16000 ) ;",
     KlayoutGlued::kRefuses},
    {"specialnet_star", "- VSS + ROUTED M2 200 ( 6000 0 ) ( * 5000 ) ;", KlayoutGlued::kRefuses},
    {"", "END SPECIALNETS", KlayoutGlued::kReads},
    {"nets", "NETS 2 ;", KlayoutGlued::kRefuses},
    {"net", "- n1 ( u1 A ) ( PIN p1 ) + ROUTED M1 ( 0 6000 ) ( 4000 6000 ) VIA12 ( * 8000 ) ;",
     KlayoutGlued::kRefuses},
    {"net_via", "- n2 ( u2 A ) + ROUTED M2 ( 5000 0 ) ( 5000 3000 ) VIA12 ;",
     KlayoutGlued::kRefuses},
    {"", "END NETS", KlayoutGlued::kReads},
    {"scanchains", "SCANCHAINS 1 ;", KlayoutGlued::kReads},
    {"scanchain", "- sc1 + START u1 A + STOP u2 A ;", KlayoutGlued::kReads},
    {"", "END SCANCHAINS", KlayoutGlued::kReads},
    {"groups", "GROUPS 1 ;", KlayoutGlued::kRefuses},
    {"group", "- g1 u1 u2 + REGION reg1 ;", KlayoutGlued::kRefuses},
    {"", "END GROUPS", KlayoutGlued::kReads},
    {"", "END DESIGN", KlayoutGlued::kReads},
};

// The design of kGluedLines with the ';' of the lines for which glue(line)
// holds glued to their last word.
template <typename Glue>
std::string GluedDesign(Glue glue) {
  std::string text;
  for (const GluedLine& g : kGluedLines) {
    std::string line = g.line;
    if (*g.name != 0 && glue(g)) line.erase(line.size() - 2, 1);
    text += line + "\n";
  }
  return text;
}

// A ';' glued to the last word of any statement or section entry ends it
// as the spaced ';' does: each glued form, and all at once, import like the
// spaced design, with nothing reported, and as klayout imports every form
// it reads. klayout refuses most glued forms; ROW, TRACKS and GCELLGRID it
// reads by taking the next statement for more of their words, so the die
// area after them is lost from its import, where its own import of the
// spaced design and ours of both keep it.
TEST(DefImportSyntax, GluedSemicolonEndsEveryStatementAndEntry) {
  const std::string dir = test::MakeTempDir("def_glued_everywhere");
  const std::string lef = WriteText(dir, "tech.lef", test_support::kTwoMetalLef);
  const std::string spaced_path =
      WriteText(dir, "spaced.def", GluedDesign([](const GluedLine&) { return false; }));
  const CapturedImport spaced = test_support::ImportCaptured({lef}, spaced_path);
  ASSERT_NE(spaced.layout, nullptr) << spaced.log;
  EXPECT_EQ(spaced.log.find("[ERROR]"), std::string::npos) << spaced.log;
  EXPECT_EQ(spaced.log.find("[WARNING]"), std::string::npos) << spaced.log;
  const std::string dump = test::DumpLayout(*spaced.layout);
  EXPECT_EQ(CountOf(dump, "instance INV "), 2u) << dump;
  std::vector<std::string> names = {""};
  for (const GluedLine& g : kGluedLines) {
    if (*g.name != 0) names.push_back(g.name);
  }
  for (const std::string& name : names) {
    // "" glues every line.
    const std::string text =
        GluedDesign([&](const GluedLine& g) { return name.empty() || name == g.name; });
    const CapturedImport r = test_support::ImportCaptured({lef}, WriteText(dir, "glued.def", text));
    ASSERT_NE(r.layout, nullptr) << name << "\n" << r.log;
    EXPECT_EQ(r.log.find("[ERROR]"), std::string::npos) << name << "\n" << r.log;
    EXPECT_EQ(r.log.find("[WARNING]"), std::string::npos) << name << "\n" << r.log;
    EXPECT_TRUE(test::DumpsEqual(dump, test::DumpLayout(*r.layout))) << name;
  }
  if (!test::HaveKlayout()) return;
  const std::string equal = "compared=1 differences=0\ndone";
  const std::string theirs_spaced =
      test_support::CompareDefWithKlayout("def_glued_everywhere_spaced", {lef}, spaced_path);
  EXPECT_NE(theirs_spaced.find(equal), std::string::npos) << theirs_spaced;
  const std::string read =
      WriteText(dir, "klayout_reads.def",
                GluedDesign([](const GluedLine& g) { return g.klayout == KlayoutGlued::kReads; }));
  const std::string theirs_read =
      test_support::CompareDefWithKlayout("def_glued_everywhere_read", {lef}, read);
  EXPECT_NE(theirs_read.find(equal), std::string::npos) << theirs_read;
  const std::string swallowed = WriteText(
      dir, "klayout_swallows.def",
      GluedDesign([](const GluedLine& g) { return g.klayout == KlayoutGlued::kSwallows; }));
  const std::string theirs_swallowed =
      test_support::CompareDefWithKlayout("def_glued_everywhere_swallowed", {lef}, swallowed);
  EXPECT_NE(theirs_swallowed.find("layer TOP_VIEW xor=1 ours=3 theirs=2 first=(0,0;20000,20000)"),
            std::string::npos)
      << theirs_swallowed;
  EXPECT_NE(theirs_swallowed.find("compared=1 differences=1\ndone"), std::string::npos)
      << theirs_swallowed;
  // klayout refuses each of the other forms, glued alone.
  std::string refused;
  std::string expected;
  for (const GluedLine& row : kGluedLines) {
    if (row.klayout != KlayoutGlued::kRefuses) continue;
    const std::string name = row.name;
    refused += (refused.empty() ? "" : ",") +
               WriteText(dir, "refused_" + name + ".def",
                         GluedDesign([&](const GluedLine& g) { return name == g.name; }));
    expected += "read failed\n";
  }
  std::istringstream report(test_support::KlayoutReadReport({lef}, refused));
  std::string outcomes;
  for (std::string line; std::getline(report, line);) {
    if (line.rfind("read ", 0) == 0) outcomes += line.substr(0, line.find(':')) + "\n";
  }
  EXPECT_EQ(outcomes, expected);
}

// A ';' or a '#' inside a word (a;b, n#2) is a byte of that word, as klayout
// reads it: the statement goes on to its own ';', no comment begins, and
// the entries after it keep their placements and wires.
TEST(DefImportSyntax, SemicolonOrHashInsideAWordEqualsKlayout) {
  const std::string text =
      "VERSION 5.8 ;\nDESIGN top ;\nUNITS DISTANCE MICRONS 1000 ;\nHISTORY made a#b ;\n"
      "DIEAREA ( 0 0 ) ( 20000 20000 ) ;\nCOMPONENTS 3 ;\n- u1 INV + PROPERTY cp a;b + PLACED ( 0 "
      "0 ) N ;\n- u2 INV + PROPERTY cp a#b + FIXED ( 4000 0 ) FS ;\n- u3 INV + PLACED ( 8000 0 ) W "
      ";\nEND COMPONENTS\nPINS 2 ;\n- p#1 + NET n#1 + LAYER M1 ( 0 0 ) ( 100 300 ) + PLACED ( 1000 "
      "6000 ) E ;\n- p;2 + NET n;2 + LAYER M1 ( 0 0 ) ( 100 300 ) + PLACED ( 3000 6000 ) N ;\nEND "
      "PINS\nNETS 3 ;\n- n#1 ( u1 A ) + ROUTED M1 ( 0 6000 ) ( 4000 6000 ) ;\n- n;2 ( u2 A ) + "
      "ROUTED M2 ( 5000 0 ) ( 5000 3000 ) ;\n- n3 ( u3 A ) + ROUTED M1 ( 0 9000 ) ( 4000 9000 ) "
      ";\nEND NETS\nEND DESIGN\n";
  const std::string dir = test::MakeTempDir("def_inside_words");
  const std::string lef = WriteText(dir, "tech.lef", test_support::kTwoMetalLef);
  const std::string def = WriteText(dir, "inside.def", text);
  const CapturedImport r = test_support::ImportCaptured({lef}, def);
  ASSERT_NE(r.layout, nullptr) << r.log;
  EXPECT_EQ(r.log.find("[ERROR]"), std::string::npos) << r.log;
  const std::string dump = test::DumpLayout(*r.layout);
  EXPECT_EQ(CountOf(dump, "instance INV "), 3u) << dump;
  if (!test::HaveKlayout()) return;
  const std::string report =
      test_support::CompareDefWithKlayout("def_inside_words_ours", {lef}, def);
  EXPECT_NE(report.find("compared=1 differences=0\ndone"), std::string::npos) << report;
}

// Components and pins in random orientations with random placements import
// as klayout imports them; the same design with one orientation that is
// none of the eight (or one written inside the point) fails with one ERROR
// naming that entry's line, and klayout refuses it too.
TEST(DefImportSyntax, RandomOrientationsEqualKlayoutAndBadOnesFail) {
  const char* const kOrients[] = {"N", "S", "E", "W", "FN", "FS", "FE", "FW"};
  const char* const kBad[] = {"XX", "R0", "R90", "MX", "NN", "F", "FX", "SN", "0", "+", "NORTH"};
  const char* const kStatus[] = {"PLACED", "FIXED", "COVER"};
  for (const unsigned seed : {1u, 2u, 3u}) {
    std::mt19937 random(seed);
    auto pick = [&](size_t n) { return static_cast<size_t>(random() % n); };
    auto coordinate = [&] { return std::to_string(static_cast<int>(pick(40)) * 1000 - 5000); };
    // The entries, one per line, and the orientation word of each.
    std::vector<std::string> lines;
    std::vector<size_t> orient_at;  // where the orientation begins in its line
    constexpr int kComponents = 24;
    constexpr int kPins = 8;
    for (int i = 0; i < kComponents + kPins; ++i) {
      std::string line =
          i < kComponents
              ? "- u" + std::to_string(i) + " INV + " + kStatus[pick(std::size(kStatus))]
              : "- p" + std::to_string(i) + " + NET n" + std::to_string(i) +
                    " + LAYER M1 ( 0 0 ) ( 100 300 ) + PLACED";
      line += " ( " + coordinate() + " " + coordinate() + " ) ";
      orient_at.push_back(line.size());
      lines.push_back(line + kOrients[pick(std::size(kOrients))] + " ;");
    }
    auto text = [&](const std::vector<std::string>& entries) {
      std::string t = "VERSION 5.8 ;\nDESIGN top ;\nUNITS DISTANCE MICRONS 1000 ;\nCOMPONENTS " +
                      std::to_string(kComponents) + " ;\n";
      for (int i = 0; i < kComponents; ++i) t += entries[i] + "\n";
      t += "END COMPONENTS\nPINS " + std::to_string(kPins) + " ;\n";
      for (int i = kComponents; i < kComponents + kPins; ++i) t += entries[i] + "\n";
      return t + "END PINS\nEND DESIGN\n";
    };
    const std::string dir = test::MakeTempDir("def_random_orientations_" + std::to_string(seed));
    const std::string lef = WriteText(dir, "tech.lef", test_support::kTwoMetalLef);
    const std::string good = WriteText(dir, "good.def", text(lines));
    const CapturedImport r = test_support::ImportCaptured({lef}, good);
    ASSERT_NE(r.layout, nullptr) << seed << "\n" << r.log;
    EXPECT_EQ(r.log.find("[ERROR]"), std::string::npos) << seed << "\n" << r.log;
    // One entry spoilt: a word that is no orientation, or the orientation
    // moved inside the point.
    const size_t k = pick(lines.size());
    std::string& line = lines[k];
    const std::string orient = line.substr(orient_at[k], line.size() - 2 - orient_at[k]);
    line = pick(3) == 0 ? line.substr(0, orient_at[k] - 2) + orient + " ) ;"
                        : line.substr(0, orient_at[k]) + kBad[pick(std::size(kBad))] + " ;";
    const std::string bad = WriteText(dir, "bad.def", text(lines));
    const CapturedImport b = test_support::ImportCaptured({lef}, bad);
    const int line_number = static_cast<int>(k) + 5 + (static_cast<int>(k) < kComponents ? 0 : 2);
    EXPECT_EQ(b.layout, nullptr) << seed << " " << line << "\n" << b.log;
    EXPECT_EQ(CountOf(b.log, "In file \"bad.def\""), 1u) << seed << " " << line << "\n" << b.log;
    EXPECT_EQ(test_support::CountErrorLines(b.log, "In file \"bad.def\" at line " +
                                                       std::to_string(line_number) +
                                                       " occurred 'Syntax error: expected "),
              1u)
        << seed << " " << line << "\n"
        << b.log;
    if (!test::HaveKlayout()) continue;
    const std::string report = test_support::CompareDefWithKlayout(
        "def_random_orientations_ours_" + std::to_string(seed), {lef}, good);
    EXPECT_NE(report.find("compared=1 differences=0\ndone"), std::string::npos) << seed << "\n"
                                                                                << report;
    const std::string theirs = test_support::KlayoutReadReport({lef}, bad);
    EXPECT_NE(theirs.find("read failed: "), std::string::npos) << seed << " " << line << "\n"
                                                               << theirs;
  }
}

// IOTIMINGS, CONSTRAINTS and ASSERTIONS (timing sections of DEF 5.5) draw
// nothing: a design with them imports like the same design without them,
// with one WARNING naming each and no ERROR.
TEST(DefImportSyntax, TimingSectionsAreSkippedWithOneWarningEach) {
  const std::string head = R"(VERSION 5.5 ;
NAMESCASESENSITIVE ON ;
DESIGN top ;
UNITS DISTANCE MICRONS 1000 ;
COMPONENTS 1 ;
- u1 INV + PLACED ( 3000 0 ) N ;
END COMPONENTS
)";
  const std::string timing = R"(IOTIMINGS 2 ;
- ( PIN in1 )
  + RISE VARIABLE 6100000 7100000
  + FALL VARIABLE 3100000 3100000
  + RISE SLEWRATE 110 110
  + CAPACITANCE 0.12 ;
- ( u1 A ) + DRIVECELL INV TOPIN A PARALLEL 2 ;
END IOTIMINGS
CONSTRAINTS 3 ;
- NET n1 + RISEMAX 1000 + FALLMAX 1000 ;
- SUM ( NET n1 , NET n2 ) + RISEMAX 2000 ;
- WIREDLOGIC n1 MAXDIST 400 ;
END CONSTRAINTS
)";
  const std::string nets = R"(NETS 1 ;
- n1 ( u1 A ) + ROUTED M1 ( 0 6000 ) ( 4000 6000 ) ;
END NETS
)";
  const std::string assertions = R"(ASSERTIONS 1 ;
- PATH u1 A u1 A + RISEMIN 10 ;
END ASSERTIONS
)";
  const std::string dir = test::MakeTempDir("def_timing_sections");
  const std::string lef = WriteText(dir, "tech.lef", test_support::kTwoMetalLef);
  const CapturedImport with = test_support::ImportCaptured(
      {lef}, WriteText(dir, "with.def", head + timing + nets + assertions + "END DESIGN\n"));
  const CapturedImport without = test_support::ImportCaptured(
      {lef}, WriteText(dir, "without.def", head + nets + "END DESIGN\n"));
  ASSERT_NE(with.layout, nullptr) << with.log;
  ASSERT_NE(without.layout, nullptr) << without.log;
  EXPECT_EQ(with.log.find("[ERROR]"), std::string::npos) << with.log;
  EXPECT_EQ(CountOf(with.log, "[WARNING]"), 3u) << with.log;
  for (const auto& [name, line] :
       {std::pair<std::string, int>{"IOTIMINGS", 8}, {"CONSTRAINTS", 16}, {"ASSERTIONS", 24}}) {
    EXPECT_EQ(CountOf(with.log, "In file \"with.def\" at line " + std::to_string(line) +
                                    " occurred 'The " + name + " section is skipped"),
              1u)
        << name << "\n"
        << with.log;
  }
  EXPECT_EQ(CountOf(without.log, "[WARNING]"), 0u) << without.log;
  EXPECT_TRUE(test::DumpsEqual(test::DumpLayout(*without.layout), test::DumpLayout(*with.layout)));
}

}  // namespace
}  // namespace zoru2::lef_def
