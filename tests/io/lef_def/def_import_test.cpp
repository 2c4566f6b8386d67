// LEF+DEF imports of small fixtures: the design cell, placements in every
// orientation, pins, DEF vias, regular and special routing with widths,
// extensions, rules and via layer switches, and the failures of the import.

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "io/lef_def/def_processor.h"
#include "io/lef_def/lef_def.h"
#include "io/lef_def/lef_def_impl.h"
#include "model/cell.h"
#include "model/layout.h"
#include "tests/io/lef_def/lef_def_import_helper.h"
#include "tests/support/layout_dump.h"
#include "tests/support/test_env.h"

namespace zoru2::lef_def {
namespace {

using test_support::WriteText;

struct DefImport {
  std::unique_ptr<Layout> layout;
  std::string log;
  std::string dump;
};

DefImport ImportTexts(const std::string& stem, const std::vector<std::string>& lefs,
                      const std::string& def) {
  const std::string dir = test::MakeTempDir(stem);
  std::vector<std::string> paths;
  for (size_t i = 0; i < lefs.size(); ++i)
    paths.push_back(WriteText(dir, "f" + std::to_string(i) + ".lef", lefs[i]));
  const std::string def_path = WriteText(dir, "design.def", def);
  test_support::CapturedImport captured = test_support::ImportCaptured(paths, def_path);
  DefImport r{std::move(captured.layout), std::move(captured.log), ""};
  r.dump = r.layout ? test::DumpLayout(*r.layout) : "null\n";
  return r;
}

// M1 (width 0.1), V1, M2 (width 0.14, extension 0.08), a fixed via and two
// macros of which the design places one.
constexpr const char* kTechLef = R"(UNITS DATABASE MICRONS 1000 ; END UNITS
LAYER M1 TYPE ROUTING ; DIRECTION HORIZONTAL ; WIDTH 0.1 ; END M1
LAYER V1 TYPE CUT ; END V1
LAYER M2 TYPE ROUTING ; DIRECTION VERTICAL ; WIDTH 0.14 ; WIREEXTENSION 0.08 ; END M2
VIA VIA12 DEFAULT
  LAYER M1 ; RECT -0.1 -0.1 0.1 0.1 ;
  LAYER V1 ; RECT -0.05 -0.05 0.05 0.05 ;
  LAYER M2 ; RECT -0.1 -0.1 0.1 0.1 ;
END VIA12
VIA UNUSEDVIA DEFAULT
  LAYER M1 ; RECT -0.1 -0.1 0.1 0.1 ;
END UNUSEDVIA
MACRO INV
  SIZE 2 BY 4 ;
  PIN A PORT LAYER M1 ; RECT 0 0 0.5 0.5 ; END END A
END INV
MACRO UNUSED
  SIZE 1 BY 1 ;
END UNUSED
END LIBRARY
)";

TEST(DefImport, PlacementRoutingAndVias) {
  // S and FN placements of a 2 x 4 um macro at (100, 200); W at (5000, 0).
  // A pin rectangle (0,0)-(10,20) of a port placed W at (1000, 0). A
  // generated via of 2 x 3 cuts. n1: a segment on M1, then VIA12 switches
  // the wire to M2 with M2's width and extension. n2: a rule widens M1.
  // VDD: a special wire (extensions 0) ending in the generated via.
  DefImport r = ImportTexts("def_import_basic", {kTechLef}, R"(VERSION 5.8 ;
DESIGN top ;
UNITS DISTANCE MICRONS 1000 ;
DIEAREA ( 0 0 ) ( 10000 10000 ) ;
VIAS 1 ;
- GEN + VIARULE R + CUTSIZE 100 100 + LAYERS M1 V1 M2 + CUTSPACING 100 100
  + ENCLOSURE 50 50 50 50 + ROWCOL 2 3 ;
END VIAS
NONDEFAULTRULES 1 ;
- R2 + LAYER M1 WIDTH 200 ;
END NONDEFAULTRULES
COMPONENTS 4 ;
- u1 INV + PLACED ( 100 200 ) S ;
- u2 INV + PLACED ( 100 200 ) FN ;
- u3 INV + FIXED ( 5000 0 ) W ;
- u4 INV + UNPLACED ;
END COMPONENTS
PINS 1 ;
- p1 + NET n1 + LAYER M1 ( 0 0 ) ( 10 20 ) + PLACED ( 1000 0 ) W ;
END PINS
NETS 3 ;
- n1 ( u1 A ) + ROUTED M1 ( 0 0 ) ( 0 100 ) VIA12 ( 500 * ) ;
- n2 + NONDEFAULTRULE R2 + ROUTED M1 ( 0 1000 ) ( 1000 * 0 )
  NEW M1 TAPER ( 0 1500 ) ( 1000 * ) ;
- n3 + ROUTED M1 ( 0 2000 ) ( 1000 * ) ;
END NETS
SPECIALNETS 1 ;
- VDD + ROUTED M1 200 ( 0 0 ) ( 0 500 ) GEN ;
END SPECIALNETS
END DESIGN
)");
  EXPECT_TRUE(test::DumpsEqual(R"(layout dbu=0.001 top=top
layer 1/0 "M1"
layer 1/1 "M1.MACRO_PIN"
layer 1/3 "M1.VIA"
layer 1/6 "M1.PIN"
layer 1/7 "M1.SNET"
layer 1/8 "M1.NET"
layer 2/0 "V1"
layer 2/3 "V1.VIA"
layer 3/0 "M2"
layer 3/3 "M2.VIA"
layer 3/7 "M2.SNET"
layer 3/8 "M2.NET"
layer 4/0 "top.TOP_VIEW"
cell GEN
  layer 1/3
    box (-300,-200;300,200)
  layer 2/3
    repeated_box (-250,-150;-150,-50) array na=2 nb=3 a=(0,200) b=(200,0)
  layer 3/3
    box (-300,-200;300,200)
cell INV
  layer 1/1
    box (0,0;500,500)
  layer 4/0
    box (0,0;2000,4000)
cell VIA12
  layer 1/3
    box (-100,-100;100,100)
  layer 2/3
    box (-50,-50;50,50)
  layer 3/3
    box (-100,-100;100,100)
cell top
  layer 1/6
    box (980,0;1000,10)
  layer 1/7
    path w=200 ext=(0,0) (0,0) (0,500)
  layer 1/8
    path w=100 ext=(50,50) (0,0) (0,100)
    path w=100 ext=(50,50) (0,1500) (1000,1500)
    path w=100 ext=(50,50) (0,2000) (1000,2000)
    path w=200 ext=(100,0) (0,1000) (1000,1000)
  layer 3/8
    path w=140 ext=(80,80) (0,100) (500,100)
  layer 4/0
    box (0,0;10000,10000)
  instance GEN (0,500)
  instance INV (2100,200) r180 mirror
  instance INV (2100,4200) r180
  instance INV (9000,0) r90
  instance VIA12 (0,100)
)",
                               r.dump))
      << r.log;
}

TEST(DefImport, PinViasAndViaArrays) {
  // A pin VIA follows its port's placement (W at (1000, 0)) like the
  // rectangle; a port without a placement places nothing. A special via
  // array keeps its orientation; a negative DO count skips the array.
  DefImport r = ImportTexts("def_import_pin_vias", {kTechLef}, R"(VERSION 5.8 ;
DESIGN top ;
UNITS DISTANCE MICRONS 1000 ;
PINS 2 ;
- p1 + NET n1 + LAYER M1 ( 0 0 ) ( 10 20 ) + VIA VIA12 ( 100 0 ) + PLACED ( 1000 0 ) W ;
- p2 + NET n2 + LAYER M1 ( 0 0 ) ( 10 20 ) ;
END PINS
SPECIALNETS 2 ;
- VDD + ROUTED M1 200 ( 0 0 ) ( 0 500 ) VIA12 E DO 2 BY 3 STEP 300 400 ;
- VSS + ROUTED M1 200 ( 0 0 ) ( 0 500 ) VIA12 DO -2 BY 3 STEP 300 400 ;
END SPECIALNETS
END DESIGN
)");
  EXPECT_TRUE(test::DumpsEqual(R"(layout dbu=0.001 top=top
layer 1/0 "M1"
layer 1/1 "M1.MACRO_PIN"
layer 1/3 "M1.VIA"
layer 1/6 "M1.PIN"
layer 1/7 "M1.SNET"
layer 2/0 "V1"
layer 2/3 "V1.VIA"
layer 3/0 "M2"
layer 3/3 "M2.VIA"
layer 3/7 "M2.SNET"
layer 4/0 "top.TOP_VIEW"
cell VIA12
  layer 1/3
    box (-100,-100;100,100)
  layer 2/3
    box (-50,-50;50,50)
  layer 3/3
    box (-100,-100;100,100)
cell top
  layer 1/6
    box (980,0;1000,10)
  layer 1/7
    path w=200 ext=(0,0) (0,0) (0,500)
    path w=200 ext=(0,0) (0,0) (0,500)
  instance VIA12 (0,500) r270 array na=2 nb=3 a=(300,0) b=(0,400)
  instance VIA12 (1000,100) r90
)",
                               r.dump))
      << r.log;
  EXPECT_NE(r.log.find("DEF DO count -2 of 'VIA12' is negative; the item is skipped."),
            std::string::npos)
      << r.log;
}

TEST(DefImport, ViaVariants) {
  // Without LEF files nothing is removed, so every via cell stays. ORIGIN
  // moves the whole via; OFFSET moves one metal only; an odd cut array
  // halves downwards (3 cuts of 101 spaced 100 span -251..252); a pattern
  // places only its cuts; a fixed via keeps its rectangle and polygon.
  DefImport r = ImportTexts("def_import_via_variants", {}, R"(VERSION 5.8 ;
DESIGN top ;
UNITS DISTANCE MICRONS 1000 ;
VIAS 5 ;
- ORG + VIARULE R + CUTSIZE 100 100 + LAYERS M1 V1 M2 + CUTSPACING 100 100
  + ENCLOSURE 50 50 50 50 + ROWCOL 2 3 + ORIGIN 1000 0 ;
- OFS + VIARULE R + CUTSIZE 100 100 + LAYERS M1 V1 M2 + CUTSPACING 100 100
  + ENCLOSURE 50 50 50 50 + ROWCOL 2 3 + OFFSET 0 0 20 0 ;
- ODD + VIARULE R + CUTSIZE 101 101 + LAYERS M1 V1 M2 + CUTSPACING 100 100
  + ENCLOSURE 0 0 0 0 + ROWCOL 1 3 ;
- PAT + VIARULE R + CUTSIZE 100 100 + LAYERS M1 V1 M2 + CUTSPACING 100 100
  + ENCLOSURE 0 0 0 0 + ROWCOL 2 2 + PATTERN 1_8_1_4 ;
- FIX + RECT M1 ( 0 0 ) ( 30 -20 ) + POLYGON M2 ( 0 0 ) ( 40 0 ) ( 40 40 ) ;
END VIAS
END DESIGN
)");
  EXPECT_TRUE(test::DumpsEqual(R"(layout dbu=0.001 top=top
layer 0/0 "top.TOP_VIEW"
layer 1/3 "M1.VIA"
layer 2/3 "M2.VIA"
layer 3/3 "V1.VIA"
cell FIX
  layer 1/3
    box (0,-20;30,0)
  layer 2/3
    polygon (0,0) (40,0) (40,40)
cell ODD
  layer 1/3
    box (-251,-50;252,51)
  layer 2/3
    box (-251,-50;252,51)
  layer 3/3
    repeated_box (-251,-50;-150,51) array na=1 nb=3 a=(0,201) b=(201,0)
cell OFS
  layer 1/3
    box (-300,-200;300,200)
  layer 2/3
    box (-280,-200;320,200)
  layer 3/3
    repeated_box (-250,-150;-150,-50) array na=2 nb=3 a=(0,200) b=(200,0)
cell ORG
  layer 1/3
    box (700,-200;1300,200)
  layer 2/3
    box (700,-200;1300,200)
  layer 3/3
    repeated_box (750,-150;850,-50) array na=2 nb=3 a=(0,200) b=(200,0)
cell PAT
  layer 1/3
    box (-150,-150;150,150)
  layer 2/3
    box (-150,-150;150,150)
  layer 3/3
    box (-150,-150;-50,-50)
    box (50,50;150,150)
cell top
)",
                               r.dump))
      << r.log;
}

TEST(DefImport, WireShapesAndRules) {
  // UNITS 2000 over LEF 1000: a DEF coordinate 3 becomes 2, -3 becomes -1.
  // A diagonal segment of M1's width 100 becomes the outline swept by an
  // octagon whose corners are cut at half the half width (25 here; klayout
  // cuts them at h(sqrt(2) - 1), 21, the one difference from its import); a VIRTUAL point ends a
  // segment undrawn; a style outlines its segment as the hull of the style at both ends; a
  // TAPERRULE widens its own wire only; a rule named after the wires it
  // would widen leaves them at the default width; a style number that no
  // style carries draws the plain segment.
  DefImport r = ImportTexts("def_import_wires", {kTechLef}, R"(VERSION 5.8 ;
DESIGN top ;
UNITS DISTANCE MICRONS 2000 ;
DIEAREA ( 0 0 ) ( 20000 0 ) ( 20000 20000 ) ( 10000 20000 ) ( 10000 10000 ) ( 0 10000 ) ;
STYLES 1 ;
- STYLE 1 ( 30 10 ) ( 10 30 ) ( -10 30 ) ( -30 10 ) ( -30 -10 ) ( -10 -30 ) ( 10 -30 ) ( 30 -10 ) ;
END STYLES
NONDEFAULTRULES 1 ;
- R2 + LAYER M1 WIDTH 400 ;
END NONDEFAULTRULES
BLOCKAGES 2 ;
- LAYER M2 RECT ( 3 3 ) ( -3 -3 ) ;
- PLACEMENT RECT ( 0 0 ) ( 100 100 ) ;
END BLOCKAGES
REGIONS 1 ;
- reg ( 0 0 ) ( 200 200 ) ;
END REGIONS
NETS 5 ;
- d + ROUTED M1 ( 0 0 ) ( 200 200 ) ;
- v + ROUTED M1 ( 0 1000 ) ( 400 * ) VIRTUAL ( 800 * ) ( 1200 * ) ;
- s + ROUTED M1 STYLE 1 ( 0 3000 ) ( 2000 * ) NEW M1 STYLE 2 ( 0 4000 ) ( 2000 * ) ;
- t + ROUTED M1 TAPERRULE R2 ( 0 5000 ) ( 2000 * ) NEW M1 ( 0 6000 ) ( 2000 * ) ;
- late + ROUTED M1 ( 0 7000 ) ( 2000 * ) + NONDEFAULTRULE R2 ;
END NETS
FILLS 2 ;
- LAYER M1 RECT ( 0 0 ) ( 20 20 ) ;
- LAYER M2 RECT ( 0 0 ) ( 20 20 ) ;
END FILLS
END DESIGN
)");
  EXPECT_TRUE(test::DumpsEqual(R"(layout dbu=0.001 top=top
layer 1/0 "M1"
layer 1/1 "M1.MACRO_PIN"
layer 1/3 "M1.VIA"
layer 1/4 "M1.FILL"
layer 1/8 "M1.NET"
layer 2/0 "V1"
layer 2/3 "V1.VIA"
layer 3/0 "M2"
layer 3/3 "M2.VIA"
layer 3/4 "M2.FILL"
layer 3/5 "M2.BLOCKAGE"
layer 4/0 "top.TOP_VIEW"
layer 5/0 "PLACEMENT_BLOCKAGE"
layer 6/0 "REGIONS"
cell FILLS
  layer 1/4
    box (0,0;10,10)
  layer 3/4
    box (0,0;10,10)
cell top
  layer 1/8
    path w=100 ext=(50,50) (0,2000) (1000,2000)
    path w=100 ext=(50,50) (0,3000) (1000,3000)
    path w=100 ext=(50,50) (0,3500) (1000,3500)
    path w=100 ext=(50,50) (0,500) (200,500)
    path w=100 ext=(50,50) (400,500) (600,500)
    path w=200 ext=(100,100) (0,2500) (1000,2500)
    polygon (-15,1495) (-15,1505) (-5,1515) (1005,1515) (1015,1505) (1015,1495) (1005,1485) (-5,1485)
    polygon (-50,-25) (-50,25) (75,150) (125,150) (150,125) (150,75) (25,-50) (-25,-50)
  layer 3/5
    box (-1,-1;2,2)
  layer 4/0
    polygon (0,0) (10000,0) (10000,10000) (5000,10000) (5000,5000) (0,5000)
  layer 5/0
    box (0,0;50,50)
  layer 6/0
    box (0,0;100,100)
  instance FILLS (0,0)
)",
                               r.dump))
      << r.log;
  EXPECT_EQ(r.log.find("[ERROR]"), std::string::npos) << r.log;
}

}  // namespace
}  // namespace zoru2::lef_def

namespace zoru2::lef_def {
namespace {

TEST(DefImport, Failures) {
  struct Case {
    const char* name;
    std::vector<std::string> lefs;
    const char* def;
    bool null_result;
    const char* message;
  };
  const Case cases[] = {
      // A library without macros or vias: the import goes on without a top.
      {"no_library_cell",
       {"LAYER M1 TYPE ROUTING ; END M1\n"},
       "DESIGN d ;\nEND DESIGN\n",
       false,
       "[INFO] There's no standard cell in layout, may be not reading the LEF file or the LEF "
       "file has no VIA or MACRO."},
      {"empty_def", {kTechLef}, "", true, "[ERROR] Failed to read DEF file \""},
      // A statement the import cannot place fails it, as one it cannot read.
      {"before_design",
       {kTechLef},
       "DIEAREA ( 0 0 ) ( 10 10 ) ;\nDESIGN d ;\nEND DESIGN\n",
       true,
       "[ERROR] DEF statements before DESIGN"},
      // The WARNINGs of what the library lacks name the file and line.
      {"missing_macro",
       {},
       "DESIGN d ;\nCOMPONENTS 1 ;\n- u1 NOPE + PLACED ( 0 0 ) N ;\nEND COMPONENTS\nEND DESIGN\n",
       false,
       "[WARNING] In file \"design.def\" at line 3 occurred 'Failed to find macro cell 'NOPE' for "
       "1 instance(s), the first 'u1'.'"},
      {"units_zero",
       {kTechLef},
       "DESIGN d ;\nUNITS DISTANCE MICRONS 0 ;\nEND DESIGN\n",
       false,
       "[WARNING] DEF database units is 0, use 1 by default."},
      {"missing_net_via",
       {kTechLef},
       "DESIGN d ;\nNETS 1 ;\n- n + ROUTED M1 ( 0 0 ) ( 10 * ) NOVIA ;\nEND NETS\nEND DESIGN\n",
       false,
       "[WARNING] In file \"design.def\" at line 3 occurred 'Failed to find via cell 'NOVIA' for "
       "net 'n'.'"},
      {"missing_snet_via",
       {kTechLef},
       "DESIGN d ;\nSPECIALNETS 1 ;\n- n + VIA NOVIA ( 0 0 ) ;\nEND SPECIALNETS\nEND DESIGN\n",
       false,
       "[WARNING] In file \"design.def\" at line 3 occurred 'Failed to find via cell 'NOVIA' for "
       "snet 'n'.'"},
      {"missing_pin_via",
       {kTechLef},
       "DESIGN d ;\nPINS 1 ;\n- p + NET n + VIA NOVIA ( 0 0 ) + PLACED ( 0 0 ) N ;\nEND "
       "PINS\nEND DESIGN\n",
       false,
       "[WARNING] In file \"design.def\" at line 3 occurred 'Failed to find via cell 'NOVIA' for "
       "pin 'p'.'"},
      // A design named like a macro gets a cell of its own, which the name
      // then means: placing that name in the design places it in itself.
      {"self_placement",
       {kTechLef},
       "DESIGN INV ;\nCOMPONENTS 1 ;\n- u1 INV + PLACED ( 0 0 ) N ;\nEND COMPONENTS\nEND "
       "DESIGN\n",
       true,
       "[ERROR] The cell 'INV' cannot be placed in itself."},
  };
  for (const Case& c : cases) {
    DefImport r = ImportTexts(std::string("def_import_fail_") + c.name, c.lefs, c.def);
    EXPECT_EQ(r.layout == nullptr, c.null_result) << c.name << "\n" << r.log;
    // "[LEVEL] text": the log line carries the level, then the text.
    const std::string message = c.message;
    const size_t split = message.find("] ");
    const std::string level = message.substr(0, split + 1);
    const std::string text = message.substr(split + 2);
    const size_t at = r.log.find(text);
    ASSERT_NE(at, std::string::npos) << c.name << "\n" << r.log;
    const size_t line = r.log.rfind('\n', at);
    EXPECT_NE(r.log.substr(line == std::string::npos ? 0 : line, at - line).find(level),
              std::string::npos)
        << c.name << "\n"
        << r.log;
  }
  // The next import starts again at layer 1.
  DefImport next = ImportTexts("def_import_fail_next", {}, "DESIGN d ;\nEND DESIGN\n");
  ASSERT_NE(next.layout, nullptr) << next.log;
  EXPECT_TRUE(
      test::DumpsEqual("layout dbu=0.001 top=d\nlayer 0/0 \"d.TOP_VIEW\"\ncell d\n", next.dump));
}

// Values that leave the 32-bit coordinate range once scaled to layout units
// (DEF UNITS against the LEF units), via arrays whose far copies leave it,
// and shapes placed beyond it fail the import with an ERROR naming the file
// and the line of the statement; nothing is clamped or wrapped. A number too
// large for its 32-bit field in the file itself fails it the same way, at
// any magnitude and in any section: the statement is not dropped with a
// WARNING while the rest imports.
TEST(DefImportRange, OutOfRangeFailsWithFileAndLine) {
  struct Case {
    const char* name;
    std::string body;  // after DESIGN and UNITS
    int line;
    const char* message;
    bool scaled = true;  // found once scaled or placed (not by the number's reader)
  };
  const Case cases[] = {
      {"unit_scaling", "DIEAREA ( 0 0 ) ( 3000000 10 ) ;\n", 4,
       "DIEAREA: the value 3e+06 scaled by 1000 to layout units is beyond the 32-bit coordinate "
       "range"},
      {"component", "COMPONENTS 1 ;\n- u1 INV + PLACED ( 2147483 0 ) N ;\nEND COMPONENTS\n", 5,
       "COMPONENT u1: the placed shape reaches beyond the 32-bit coordinate range"},
      {"pin",
       "PINS 1 ;\n- p + NET n + LAYER M1 ( 0 0 ) ( 1000 10 ) + PLACED ( 2147483 0 ) N ;\n"
       "END PINS\n",
       5, "PIN p: the placed shape reaches beyond the 32-bit coordinate range"},
      {"via_array",
       "SPECIALNETS 1 ;\n- VDD + ROUTED M1 200 ( 0 0 ) ( 0 500 ) VIA12 DO 3000 BY 1 STEP 1000 0 ;\n"
       "END SPECIALNETS\n",
       5,
       "SPECIALNET VDD: the via array VIA12 DO 3000 BY 1 STEP 1000000 0 (layout units) reaches "
       "beyond the 32-bit coordinate range"},
      {"via_array_down",
       "SPECIALNETS 1 ;\n- n + ROUTED M1 0 ( 0 0 ) ( 0 500 ) VIA12 DO 1 BY 3000 STEP 0 -1000 ;\n"
       "END SPECIALNETS\n",
       5, "SPECIALNET n: the via array VIA12 DO 1 BY 3000 STEP 0 -1000000"},
      {"wire_rect", "NETS 1 ;\n- n + ROUTED M1 ( 2147483 0 ) RECT ( 0 0 1 1 ) ;\nEND NETS\n", 5,
       "NET n: a RECT beside the point reaches beyond the 32-bit coordinate range"},
      {"generated_via",
       "VIAS 1 ;\n- G + VIARULE R + CUTSIZE 100 100 + LAYERS M1 V1 M2 + CUTSPACING 100 100\n"
       "  + ROWCOL 1 30000 ;\nEND VIAS\n",
       5, "VIA G: the value"},
      {"component_number",
       "COMPONENTS 1 ;\n- u1 INV + PLACED ( 99999999999 0 ) N ;\nEND COMPONENTS\n", 5,
       "The number string '99999999999' is out of range", false},
      {"component_number_just_past",
       "COMPONENTS 1 ;\n- u1 INV + PLACED ( 0 2147483648 ) N ;\nEND COMPONENTS\n", 5,
       "The number string '2147483648' is out of range", false},
      {"net_number", "NETS 1 ;\n- n + ROUTED M1 ( 0 0 ) ( 99999999999 * ) ;\nEND NETS\n", 5,
       "The number string '99999999999' is out of range", false},
      {"special_net_width",
       "SPECIALNETS 1 ;\n- VDD + ROUTED M1 99999999999 ( 0 0 ) ( 0 500 ) ;\nEND SPECIALNETS\n", 5,
       "The number string '99999999999' is out of range", false},
      {"die_area_number", "DIEAREA ( 0 0 ) ( -99999999999 10 ) ;\n", 4,
       "The number string '-99999999999' is out of range", false},
  };
  for (const Case& c : cases) {
    DefImport r = ImportTexts(
        std::string("def_import_range_") + c.name, {kTechLef},
        "VERSION 5.8 ;\nDESIGN top ;\nUNITS DISTANCE MICRONS 1 ;\n" + c.body + "END DESIGN\n");
    EXPECT_EQ(r.layout, nullptr) << c.name << "\n" << r.log;
    const std::string located = "In file \"design.def\" at line " + std::to_string(c.line);
    const size_t at = r.log.find(located);
    ASSERT_NE(at, std::string::npos) << c.name << "\n" << located << "\n" << r.log;
    const std::string line = r.log.substr(at, r.log.find('\n', at) - at);
    EXPECT_NE(line.find(c.message), std::string::npos) << c.name << "\n" << r.log;
    EXPECT_NE(r.log.rfind("[ERROR]", at), std::string::npos) << c.name << "\n" << r.log;
    EXPECT_EQ(r.log.find("statement(s) with values beyond the 32-bit coordinate range.") !=
                  std::string::npos,
              c.scaled)
        << c.name << "\n"
        << r.log;
    EXPECT_NE(r.log.find("Failed to read DEF file"), std::string::npos) << c.name << "\n" << r.log;
  }
}

// Arrays and placements that end exactly at the range limit import.
TEST(DefImportRange, EdgesOfTheRangeImport) {
  DefImport r = ImportTexts("def_import_range_edges", {kTechLef}, R"(VERSION 5.8 ;
DESIGN top ;
UNITS DISTANCE MICRONS 1000 ;
SPECIALNETS 1 ;
- VDD + ROUTED M1 200 ( 0 0 ) ( 0 500 ) VIA12 DO 2 BY 1 STEP 2147483647 0 ;
END SPECIALNETS
COMPONENTS 1 ;
- u1 INV + PLACED ( 2147481647 -2147483648 ) N ;
END COMPONENTS
END DESIGN
)");
  ASSERT_NE(r.layout, nullptr) << r.log;
  EXPECT_EQ(r.log.find("[ERROR]"), std::string::npos) << r.log;
  EXPECT_NE(r.dump.find("instance VIA12 (0,500) array na=2 nb=1 a=(2147483647,0) b=(0,0)"),
            std::string::npos)
      << r.dump;
  EXPECT_NE(r.dump.find("instance INV (2147481647,-2147483648)"), std::string::npos) << r.dump;
}

// The block's own abstract among the LEF files (a macro named like the
// design, with a pin, an obstruction and a via) puts nothing into the design
// cell: the import equals the one without that macro, cell for cell, the
// abstract is removed as an unplaced library cell, and klayout reads the
// same design.
TEST(DefImport, DesignNamedLikeAMacroHoldsNothingOfIt) {
  constexpr const char* kAbstract = R"(MACRO top
  SIZE 20 BY 20 ;
  PIN A PORT LAYER M1 ; RECT 0 0 1 1 ; END END A
  OBS LAYER M2 ; RECT 2 2 18 18 ; VIA 5 5 VIA12 ; END
END top
END LIBRARY
)";
  constexpr const char* kDesign = R"(VERSION 5.8 ;
DESIGN top ;
UNITS DISTANCE MICRONS 1000 ;
DIEAREA ( 0 0 ) ( 10000 10000 ) ;
COMPONENTS 1 ;
- u1 INV + PLACED ( 100 200 ) N ;
END COMPONENTS
NETS 1 ;
- n + ROUTED M1 ( 0 0 ) ( 1000 0 ) ;
END NETS
END DESIGN
)";
  const DefImport with = ImportTexts("def_import_abstract", {kTechLef, kAbstract}, kDesign);
  const DefImport without = ImportTexts("def_import_no_abstract", {kTechLef}, kDesign);
  ASSERT_NE(with.layout, nullptr) << with.log;
  ASSERT_NE(without.layout, nullptr) << without.log;
  EXPECT_EQ(with.log.find("[ERROR]"), std::string::npos) << with.log;
  test::DumpOptions cells_only;
  cells_only.layout_header = false;
  EXPECT_TRUE(test::DumpsEqual(test::DumpLayout(*without.layout, cells_only),
                               test::DumpLayout(*with.layout, cells_only)));
  EXPECT_TRUE(test::DumpsEqual(R"(cell INV
  layer 1/1
    box (0,0;500,500)
  layer 4/0
    box (0,0;2000,4000)
cell top
  layer 1/8
    path w=100 ext=(50,50) (0,0) (1000,0)
  layer 4/0
    box (0,0;10000,10000)
  instance INV (100,200)
)",
                               test::DumpLayout(*with.layout, cells_only)));
  ASSERT_NE(with.layout->TopCell(), nullptr);
  EXPECT_EQ(with.layout->TopCell()->GetName(), "top");
  // klayout's import of the same files holds the same design.
  if (!test::HaveKlayout()) return;
  const std::string dir = test::MakeTempDir("def_import_abstract_klayout");
  const std::string report = test_support::CompareDefWithKlayout(
      "def_import_abstract_ours",
      {WriteText(dir, "tech.lef", kTechLef), WriteText(dir, "abstract.lef", kAbstract)},
      WriteText(dir, "design.def", kDesign));
  EXPECT_NE(report.find("compared=1 differences=0\ndone"), std::string::npos) << report;
}

// A via with one routing layer (a turn via, or a LEF via of M1 alone) leads
// a wire nowhere else: the segments after it stay on the layer the wire
// names, never on a layer without a name.
TEST(DefImport, SingleLayerViaKeepsTheWireOnItsLayer) {
  DefImport r = ImportTexts("def_import_single_layer_via", {kTechLef}, R"(VERSION 5.8 ;
DESIGN top ;
UNITS DISTANCE MICRONS 1000 ;
NETS 1 ;
- n + ROUTED M1 ( 0 0 ) ( 1000 0 ) UNUSEDVIA ( 1000 2000 ) VIA12 ( 3000 * ) ;
END NETS
SPECIALNETS 1 ;
- s + ROUTED M1 200 ( 0 5000 ) ( 1000 5000 ) UNUSEDVIA ( 1000 6000 ) ;
END SPECIALNETS
END DESIGN
)");
  ASSERT_NE(r.layout, nullptr) << r.log;
  EXPECT_EQ(r.log.find("[ERROR]"), std::string::npos) << r.log;
  EXPECT_TRUE(test::DumpsEqual(R"(layout dbu=0.001 top=top
layer 1/0 "M1"
layer 1/1 "M1.MACRO_PIN"
layer 1/3 "M1.VIA"
layer 1/7 "M1.SNET"
layer 1/8 "M1.NET"
layer 2/0 "V1"
layer 2/3 "V1.VIA"
layer 3/0 "M2"
layer 3/3 "M2.VIA"
layer 3/8 "M2.NET"
layer 4/0 "top.TOP_VIEW"
cell UNUSEDVIA
  layer 1/3
    box (-100,-100;100,100)
cell VIA12
  layer 1/3
    box (-100,-100;100,100)
  layer 2/3
    box (-50,-50;50,50)
  layer 3/3
    box (-100,-100;100,100)
cell top
  layer 1/7
    path w=200 ext=(0,0) (0,5000) (1000,5000)
    path w=200 ext=(0,0) (1000,5000) (1000,6000)
  layer 1/8
    path w=100 ext=(50,50) (0,0) (1000,0)
    path w=100 ext=(50,50) (1000,0) (1000,2000)
  layer 3/8
    path w=140 ext=(80,80) (1000,2000) (3000,2000)
  instance UNUSEDVIA (1000,0)
  instance UNUSEDVIA (1000,5000)
  instance VIA12 (1000,2000)
)",
                               r.dump))
      << r.log;
}

// Every number is read whole. A real where DEF wants an integer is read as
// its value rounded to the nearest unit, halves away from zero (klayout
// reads DEF numbers so); a word that is no decimal number fails the import
// with an ERROR naming it, the file and the line, never cut to its leading
// digits. LEF and DEF units are equal here: a DEF unit is a layout unit.
TEST(DefImport, NumberWordsAreReadWholeOrRefused) {
  struct Case {
    const char* name;
    std::string body;      // after DESIGN and UNITS, from line 4 on
    const char* expected;  // a line of the layout's dump, or the ERROR's text
    bool refused = false;
  };
  const Case cases[] = {
      {"die_area_exponent", "DIEAREA ( 0 0 ) ( 1e5 100000 ) ;\n", "box (0,0;100000,100000)"},
      {"placed_letters", "COMPONENTS 1 ;\n- u1 INV + PLACED ( 12x4 0 ) N ;\nEND COMPONENTS\n",
       "In file \"design.def\" at line 5 occurred 'Failed to transform string '12x4' to number, "
       "invalid format of number string'",
       true},
      {"placed_hexadecimal",
       "COMPONENTS 1 ;\n- u1 INV + PLACED ( 0x10 5000 ) N ;\nEND COMPONENTS\n",
       "In file \"design.def\" at line 5 occurred 'Failed to transform string '0x10' to number, "
       "invalid format of number string'",
       true},
      {"placed_real", "COMPONENTS 1 ;\n- u1 INV + PLACED ( 2000.7 0 ) N ;\nEND COMPONENTS\n",
       "instance INV (2001,0)"},
      {"placed_halves", "COMPONENTS 1 ;\n- u1 INV + PLACED ( -2.5 2.5 ) N ;\nEND COMPONENTS\n",
       "instance INV (-3,3)"},
      {"special_net_width",
       "SPECIALNETS 1 ;\n- s + ROUTED M1 1.5e2 ( 0 0 ) ( 1000 0 ) ;\nEND SPECIALNETS\n",
       "path w=150 ext=(0,0) (0,0) (1000,0)"},
      {"rule_width",
       "NONDEFAULTRULES 1 ;\n- R + LAYER M1 WIDTH 250.6 ;\nEND NONDEFAULTRULES\nNETS 1 ;\n- n + "
       "NONDEFAULTRULE R + ROUTED M1 ( 0 0 ) ( 1000 0 ) ;\nEND NETS\n",
       "path w=251 ext=(125,125) (0,0) (1000,0)"},
      {"rule_width_letters",
       "NONDEFAULTRULES 1 ;\n- R + LAYER M1 WIDTH 10.1x ;\nEND NONDEFAULTRULES\n",
       "In file \"design.def\" at line 5 occurred 'Failed to transform string '10.1x' to number, "
       "invalid format of number string'",
       true},
      {"wire_extension", "NETS 1 ;\n- n + ROUTED M1 ( 0 0 20.4 ) ( 1000 0 ) ;\nEND NETS\n",
       "path w=100 ext=(20,50) (0,0) (1000,0)"},
  };
  for (const Case& c : cases) {
    DefImport r = ImportTexts(
        std::string("def_import_number_") + c.name, {kTechLef},
        "VERSION 5.8 ;\nDESIGN top ;\nUNITS DISTANCE MICRONS 1000 ;\n" + c.body + "END DESIGN\n");
    if (c.refused) {
      EXPECT_EQ(r.layout, nullptr) << c.name << "\n" << r.log;
      const size_t at = r.log.find(c.expected);
      ASSERT_NE(at, std::string::npos) << c.name << "\n" << r.log;
      EXPECT_NE(r.log.rfind("[ERROR]", at), std::string::npos) << c.name << "\n" << r.log;
      EXPECT_NE(r.log.find("Failed to read DEF file"), std::string::npos) << c.name;
    } else {
      ASSERT_NE(r.layout, nullptr) << c.name << "\n" << r.log;
      EXPECT_EQ(r.log.find("[ERROR]"), std::string::npos) << c.name << "\n" << r.log;
      EXPECT_NE(r.dump.find(std::string(" ") + c.expected + "\n"), std::string::npos)
          << c.name << "\n"
          << r.dump;
    }
  }
}

// The reals above as klayout reads them: the same geometry.
TEST(DefImport, RealNumbersAsKlayoutReadsThem) {
  if (!test::HaveKlayout()) GTEST_SKIP() << "klayout is not installed";
  const std::string dir = test::MakeTempDir("def_import_reals_klayout");
  const std::string lef = WriteText(dir, "tech.lef", kTechLef);
  const std::string def = WriteText(dir, "reals.def", R"(VERSION 5.8 ;
DESIGN top ;
UNITS DISTANCE MICRONS 1000 ;
DIEAREA ( -2.5 0 ) ( 1e5 100000.7 ) ;
COMPONENTS 2 ;
- u1 INV + PLACED ( 2000.7 -2.5 ) N ;
- u2 INV + PLACED ( 4000.2 1.5e3 ) FS ;
END COMPONENTS
PINS 1 ;
- p + NET n + LAYER M1 ( -422.5 -815 ) ( 422.5 815 ) + FIXED ( 5000.5 5000 ) N ;
END PINS
SPECIALNETS 1 ;
- s + ROUTED M1 1.5e2 ( 0 0 ) ( 1000.4 0 ) NEW M1 200 ( -7.5 300 ) ( 999.5 300 ) ;
END SPECIALNETS
END DESIGN
)");
  const std::string report =
      test_support::CompareDefWithKlayout("def_import_reals_ours", {lef}, def);
  EXPECT_NE(report.find("compared=1 differences=0\ndone"), std::string::npos) << report;
}

// The pin's own options given after its port are read, and the port words
// after them belong to that port: the pin is drawn where its port is placed.
TEST(DefImport, PinOptionsAfterThePort) {
  DefImport r = ImportTexts("def_import_pin_options", {kTechLef}, R"(VERSION 5.8 ;
DESIGN top ;
UNITS DISTANCE MICRONS 1000 ;
PINS 1 ;
- p1 + NET n1 + PORT + LAYER M1 ( -10 -10 ) ( 10 10 ) + USE SIGNAL + DIRECTION INPUT
  + FIXED ( 100 200 ) N ;
END PINS
END DESIGN
)");
  ASSERT_NE(r.layout, nullptr) << r.log;
  EXPECT_EQ(r.log.find("[ERROR]"), std::string::npos) << r.log;
  EXPECT_NE(r.dump.find("layer 1/6 \"M1.PIN\""), std::string::npos) << r.dump;
  EXPECT_NE(r.dump.find("  layer 1/6\n    box (90,190;110,210)\n"), std::string::npos) << r.dump;
}

// The importer places nothing for an orientation word that is none of the
// eight, whatever hands it the record: the component or pin is refused (an
// ERROR, and the import fails), never placed unturned as N.
TEST(DefImport, ProcessorRefusesAWordThatIsNoOrientation) {
  Layout layout;
  Cell* inv = layout.GetOrCreateCell("INV", true);
  ASSERT_NE(inv, nullptr);
  DefProcessor processor;
  processor.SetLayout(&layout);
  ASSERT_TRUE(processor.DesignProc("top"));
  parser::def::Component component;
  component.name_ = "u1";
  component.macro_ = "INV";
  component.status_ = 3;
  component.x_ = 100;
  component.y_ = 200;
  parser::def::Pin pin;
  pin.name_ = "p1";
  parser::def::PinPort& port = pin.ports_.emplace_back();
  port.status_ = 2;
  port.x_ = 100;
  port.y_ = 200;
  parser::def::PinShape& shape = port.shapes_.emplace_back();
  shape.name_ = "M1";
  shape.points_ = {{0, 0}, {10, 20}};
  testing::internal::CaptureStdout();
  for (const char* word : {"XX", "fs", ""}) {
    component.orient_ = word;
    port.orient_ = word;
    EXPECT_FALSE(processor.ComponentProc(component)) << word;
    EXPECT_FALSE(processor.PinProc(pin)) << word;
  }
  component.orient_ = "FS";
  EXPECT_TRUE(processor.ComponentProc(component));
  const std::string log = testing::internal::GetCapturedStdout();
  EXPECT_EQ(processor.Refused(), 6u);
  EXPECT_EQ(test_support::CountErrorLines(log, "Invalid orientation 'XX' of component 'u1'."), 1u)
      << log;
  EXPECT_EQ(test_support::CountErrorLines(log, "Invalid orientation 'fs' of pin 'p1'."), 1u) << log;
  const Cell* top = layout.GetOrCreateCell("top", false);
  ASSERT_NE(top, nullptr);
  // The FS component alone; no pin rectangle.
  EXPECT_EQ(top->GetInstances().size(), 1u);
  EXPECT_TRUE(top->GetShapeMap().empty());
  LefDefImpl::ClearStaticValues();
}

}  // namespace
}  // namespace zoru2::lef_def
