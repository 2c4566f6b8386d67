// LEF-only imports: layer numbering and naming, macros with pins,
// obstructions and outlines, via cells fixed and generated, waiting vias,
// the failures of the import, and every LEF of the shared data.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "compat/lef/lef_reader.h"
#include "io/lef_def/lef_def.h"
#include "io/lef_def/lef_def_impl.h"
#include "model/layout.h"
#include "tests/io/lef_def/lef_def_import_helper.h"
#include "tests/support/layout_dump.h"
#include "tests/support/test_env.h"

namespace zoru2::lef_def {
namespace {

using test_support::ImportCaptured;
using ImportResult = test_support::CapturedImport;

std::string WriteLef(const std::string& dir, const std::string& name, const std::string& text) {
  return test_support::WriteText(dir, name, text);
}

ImportResult Import(const std::vector<std::string>& lefs, const std::string& def = "") {
  return ImportCaptured(lefs, def);
}

std::string ImportDump(const std::string& stem, const std::vector<std::string>& texts) {
  const std::string dir = test::MakeTempDir(stem);
  std::vector<std::string> paths;
  for (size_t i = 0; i < texts.size(); ++i)
    paths.push_back(WriteLef(dir, "f" + std::to_string(i) + ".lef", texts[i]));
  ImportResult r = Import(paths);
  if (!r.layout) return "null\n" + r.log;
  return test::DumpLayout(*r.layout);
}

struct GoldenCase {
  const char* name;
  const char* lef;
  const char* dump;
};

const GoldenCase kGoldenCases[] = {
    // Layers numbered in definition order and named per data type used; a
    // macro with ORIGIN and SIZE (TOP_VIEW box), pin shapes of every kind
    // (rectangle with swapped corners, path after WIDTH, iterated rectangle),
    // an obstruction polygon, a via placed before its definition (bound after
    // the last file) and one placed after.
    {"MacroAndFixedVias",
     R"lef(UNITS DATABASE MICRONS 1000 ; END UNITS
LAYER M1 TYPE ROUTING ; WIDTH 0.1 ; END M1
LAYER V1 TYPE CUT ; END V1
LAYER M2 TYPE ROUTING ; END M2
VIA VIA12 DEFAULT
  LAYER M2 ; RECT -0.1 -0.1 0.1 0.1 ;
  LAYER V1 ; RECT -0.05 -0.05 0.05 0.05 ;
  LAYER M1 ; RECT -0.1 -0.1 0.1 0.1 ;
END VIA12
MACRO INV
  ORIGIN 0.5 0 ;
  SIZE 2 BY 3 ;
  PIN A
    PORT
      LAYER M1 ; RECT 1 1 0 0 ;
      WIDTH 0.2 ; PATH 0 0 1 0 ;
      RECT ITERATE 0 0 1 1 DO 3 BY 2 STEP 5 4 ;
      VIA 1 1 VIA12 ;
      VIA ITERATE 0 0 LATER DO 2 BY 1 STEP 1 0 ;
    END
  END A
  OBS LAYER M2 ; POLYGON 0 0 0 1 1 1 1 0 ; END
END INV
VIA LATER LAYER M1 ; RECT 0 0 1 1 ; END LATER
)lef",
     R"dump(layout dbu=0.001 top=INV
layer 1/0 "M1"
layer 1/1 "M1.MACRO_PIN"
layer 1/3 "M1.VIA"
layer 2/0 "V1"
layer 2/3 "V1.VIA"
layer 3/0 "M2"
layer 3/2 "M2.OBS"
layer 3/3 "M2.VIA"
layer 4/0 "TOP_VIEW"
cell INV
  layer 1/1
    box (0,0;1000,1000)
    path w=200 ext=(100,100) (0,0) (1000,0)
    repeated_box (0,0;1000,1000) array na=2 nb=3 a=(0,4000) b=(5000,0)
  layer 3/2
    polygon (0,0) (0,1000) (1000,1000) (1000,0)
  layer 4/0
    box (-500,0;1500,3000)
  instance LATER (0,0) array na=2 nb=1 a=(1000,0) b=(0,0)
  instance VIA12 (1000,1000)
cell LATER
  layer 1/3
    box (0,0;1000,1000)
cell VIA12
  layer 1/3
    box (-100,-100;100,100)
  layer 2/3
    box (-50,-50;50,50)
  layer 3/3
    box (-100,-100;100,100)
)dump"},
    // Generated vias: a 2 x 3 cut array (one repeated box, metals from the
    // enclosures), the same moved by ORIGIN with the top metal moved by
    // OFFSET, a single cut, a PATTERN of two row groups, and a PATTERN that
    // places no cut (no cut layer entry at all).
    {"GeneratedVias",
     R"lef(UNITS DATABASE MICRONS 1000 ; END UNITS
LAYER M1 TYPE ROUTING ; END M1
LAYER V1 TYPE CUT ; END V1
LAYER M2 TYPE ROUTING ; END M2
VIA GEN23
  VIARULE R ; CUTSIZE 0.1 0.1 ; LAYERS M1 V1 M2 ; CUTSPACING 0.1 0.1 ;
  ENCLOSURE 0.05 0.05 0.05 0.05 ; ROWCOL 2 3 ;
END GEN23
VIA GENORIGIN
  VIARULE R ; CUTSIZE 0.1 0.1 ; LAYERS M1 V1 M2 ; CUTSPACING 0.1 0.1 ;
  ENCLOSURE 0.05 0.05 0.05 0.05 ; ROWCOL 2 3 ; ORIGIN 1 0 ; OFFSET 0 0 0.02 0 ;
END GENORIGIN
VIA GEN11
  VIARULE R ; CUTSIZE 0.1 0.1 ; LAYERS M1 V1 M2 ; CUTSPACING 0.1 0.1 ;
  ENCLOSURE 0 0 0 0 ;
END GEN11
VIA GENPAT
  VIARULE R ; CUTSIZE 0.01 0.01 ; LAYERS M1 V1 M2 ; CUTSPACING 0.01 0.01 ;
  ENCLOSURE 0 0 0 0 ; ROWCOL 2 8 ; PATTERN 1_F0_1_0F ;
END GENPAT
VIA GENNONE
  VIARULE R ; CUTSIZE 0.01 0.01 ; LAYERS M1 V1 M2 ; CUTSPACING 0.01 0.01 ;
  ENCLOSURE 0 0 0 0 ; ROWCOL 1 4 ; PATTERN 1_0 ;
END GENNONE
)lef",
     R"dump(layout dbu=0.001 top=GEN23
layer 1/0 "M1"
layer 1/3 "M1.VIA"
layer 2/0 "V1"
layer 2/3 "V1.VIA"
layer 3/0 "M2"
layer 3/3 "M2.VIA"
cell GEN11
  layer 1/3
    box (-50,-50;50,50)
  layer 2/3
    box (-50,-50;50,50)
  layer 3/3
    box (-50,-50;50,50)
cell GEN23
  layer 1/3
    box (-300,-200;300,200)
  layer 2/3
    repeated_box (-250,-150;-150,-50) array na=2 nb=3 a=(0,200) b=(200,0)
  layer 3/3
    box (-300,-200;300,200)
cell GENNONE
  layer 1/3
    box (-35,-5;35,5)
  layer 3/3
    box (-35,-5;35,5)
cell GENORIGIN
  layer 1/3
    box (700,-200;1300,200)
  layer 2/3
    repeated_box (750,-150;850,-50) array na=2 nb=3 a=(0,200) b=(200,0)
  layer 3/3
    box (720,-200;1320,200)
cell GENPAT
  layer 1/3
    box (-75,-15;75,15)
  layer 2/3
    box (-15,-15;-5,-5)
    box (-35,-15;-25,-5)
    box (-55,-15;-45,-5)
    box (-75,-15;-65,-5)
    box (25,5;35,15)
    box (45,5;55,15)
    box (5,5;15,15)
    box (65,5;75,15)
  layer 3/3
    box (-75,-15;75,15)
)dump"},
};

class LefImportGolden : public testing::TestWithParam<GoldenCase> {};

TEST_P(LefImportGolden, DumpMatches) {
  const GoldenCase& c = GetParam();
  EXPECT_TRUE(test::DumpsEqual(c.dump, ImportDump(c.name, {c.lef})));
}

INSTANTIATE_TEST_SUITE_P(Fixtures, LefImportGolden, testing::ValuesIn(kGoldenCases),
                         [](const testing::TestParamInfo<GoldenCase>& info) {
                           return std::string(info.param.name);
                         });

// Layers, vias and units carry over from file to file: M1 keeps its number,
// the second file's macro places the first file's via, the first file's
// macro gets the via of the second file after the last file, an undefined
// via places nothing, and a layer first met in a macro takes the next number.
TEST(LefImport, SeveralFilesShareTheirTables) {
  const std::string dump =
      ImportDump("lef_import_files",
                 {"UNITS DATABASE MICRONS 2000 ; END UNITS\nLAYER M1 TYPE ROUTING ; END M1\n"
                  "VIA A LAYER M1 ; RECT 0 0 1 1 ; END A\n"
                  "MACRO X PIN P PORT VIA 0 0 B ; VIA 0 0 NEVER ; END END P END X\n",
                  "LAYER M2 TYPE ROUTING ; END M2\nLAYER M1 TYPE CUT ; END M1\n"
                  "VIA B LAYER M2 ; RECT 0 0 1 1 ; END B\n"
                  "MACRO Y OBS LAYER NEWL ; RECT 0 0 1 1 ; VIA 1 1 A ; END END Y\n"});
  EXPECT_TRUE(test::DumpsEqual(R"(layout dbu=5e-04 top=X
layer 1/0 "M1"
layer 1/3 "M1.VIA"
layer 2/0 "M2"
layer 2/3 "M2.VIA"
layer 3/2 "NEWL.OBS"
cell A
  layer 1/3
    box (0,0;2000,2000)
cell B
  layer 2/3
    box (0,0;2000,2000)
cell X
  instance B (0,0)
cell Y
  layer 3/2
    box (0,0;2000,2000)
  instance A (2000,2000)
)",
                               dump));
}

TEST(LefImport, Failures) {
  const std::string dir = test::MakeTempDir("lef_import_failures");
  const std::string good = WriteLef(dir, "good.lef", "LAYER M1 TYPE ROUTING ; END M1\n");
  const std::string bad = WriteLef(dir, "bad.lef", "MACRO M\n  SIZE 1 BY x ;\nEND M\n");
  struct Case {
    std::vector<std::string> lefs;
    std::string def;
    std::string message;
  };
  const Case cases[] = {
      {{}, "", "There's no LEF or DEF file to read."},
      {{good, dir + "/missing.lef"},
       "",
       "This LEF file \"" + dir + "/missing.lef\" is not existed."},
      {{good, bad}, "", "Failed to read LEF file \"" + bad + "\"."},
      {{good}, dir + "/design.def", "This DEF file \"" + dir + "/design.def\" is not existed."},
  };
  for (const Case& c : cases) {
    ImportResult r = Import(c.lefs, c.def);
    EXPECT_EQ(r.layout, nullptr) << c.message;
    EXPECT_NE(r.log.find("[ERROR]"), std::string::npos) << r.log;
    EXPECT_NE(r.log.find(c.message), std::string::npos) << r.log;
  }
  // A failed import leaves the next one starting at layer 1 and 1000 units
  // (a library without UNITS gets the unit its coordinates were read at).
  const std::string dump =
      ImportDump("lef_import_after", {"LAYER Z END Z\nMACRO M SIZE 1 BY 1 ; END M\n"});
  EXPECT_NE(dump.find("layout dbu=0.001 top=M\nlayer 1/0 \"Z\""), std::string::npos) << dump;
  EXPECT_NE(dump.find("box (0,0;1000,1000)"), std::string::npos) << dump;
}

// A macro that places itself as a via is refused; the rest imports.
TEST(LefImport, CellPlacedInItselfIsRefused) {
  const std::string dir = test::MakeTempDir("lef_import_self");
  const std::string path = WriteLef(dir, "self.lef",
                                    "VIA S LAYER M1 ; RECT 0 0 1 1 ; END S\n"
                                    "MACRO S OBS VIA 0 0 S ; END END S\n");
  ImportResult r = Import({path});
  ASSERT_NE(r.layout, nullptr) << r.log;
  EXPECT_NE(r.log.find("The cell 'S' cannot be placed in itself."), std::string::npos) << r.log;
  EXPECT_TRUE(r.layout->GetOrCreateCell("S", false)->GetInstances().empty());
}

// Non-default rules live in the importer's state only: read one through the
// callbacks and look at the stored rule.
TEST(LefImport, NonDefaultRuleWidths) {
  Layout layout;
  LefDefImpl::layout_ = &layout;
  lef::LefReader reader;
  lef::LefCallbacks& cb = reader.callbacks();
  cb.layer = LefDefImpl::LayerProc;
  cb.non_default = LefDefImpl::NDRProc;
  const int status = reader.Read(R"(
LAYER M1 TYPE ROUTING ; WIDTH 0.2 ; MINWIDTH 0.1 ; DIRECTION VERTICAL ; END M1
LAYER M2 TYPE ROUTING ; WIDTH 0.3 ; MINWIDTH 0.1 ; END M2
NONDEFAULTRULE R
  LAYER M1 WIDTH 0.1 ; END M1
  LAYER M2 WIDTH 0.12 ; END M2
  LAYER M3 SPACING 1 ; END M3
END R
)",
                                 "ndr.lef", nullptr);
  ASSERT_EQ(status, 0);
  ASSERT_EQ(LefDefImpl::ndr_mp_.count("R"), 1u);
  const DENonDefaultRule& rule = LefDefImpl::ndr_mp_.at("R");
  EXPECT_EQ(rule.layers_.size(), 2u);
  // A rule width not above MINWIDTH gives the layer's default width.
  EXPECT_EQ(rule.layers_.at(1).width_, 200);
  EXPECT_EQ(rule.layers_.at(1).direction_, kVertical);
  EXPECT_EQ(rule.layers_.at(2).width_, 120);
  EXPECT_EQ(rule.layers_.at(2).name_, "M2");
  EXPECT_EQ(LefDefImpl::layer_name_mp_.at("M2").width_, 300);
  LefDefImpl::ClearStaticValues();
  LefDefImpl::layout_ = nullptr;
}

TEST(LefImport, ZeroDatabaseUnits) {
  const std::string dir = test::MakeTempDir("lef_import_units");
  ImportResult r = Import({WriteLef(dir, "u.lef",
                                    "UNITS DATABASE MICRONS 0 ; END UNITS\n"
                                    "MACRO M SIZE 1 BY 1 ; END M\n")});
  ASSERT_NE(r.layout, nullptr);
  EXPECT_NE(r.log.find("LEF database units is 0, use 1000 by default."), std::string::npos);
  EXPECT_EQ(r.layout->GetDatabaseUnit(), 0.001);
}

// Macros named like vias can place each other in a cycle: the import fails.
TEST(LefImport, CycleFailsTheImport) {
  const std::string dir = test::MakeTempDir("lef_import_cycle");
  ImportResult r = Import({WriteLef(dir, "cycle.lef",
                                    "VIA X LAYER M1 ; RECT 0 0 1 1 ; END X\n"
                                    "VIA Y LAYER M1 ; RECT 0 0 1 1 ; END Y\n"
                                    "MACRO X OBS VIA 0 0 Y ; END END X\n"
                                    "MACRO Y OBS VIA 0 0 X ; END END Y\n")});
  EXPECT_EQ(r.layout, nullptr);
  EXPECT_NE(r.log.find("place each other in a cycle."), std::string::npos) << r.log;
}

// Bit-flipped and cut copies of the fixtures import or fail cleanly, never
// crash or leak (the sanitizers watch); huge or negative counts are skipped.
TEST(LefImport, DamagedInput) {
  const std::string dir = test::MakeTempDir("lef_import_damaged");
  std::mt19937 rng(4242);
  int imported = 0;
  for (const GoldenCase& c : kGoldenCases) {
    const std::string text = c.lef;
    for (int round = 0; round < 150; ++round) {
      std::string damaged = text;
      if (round % 3 == 0) {
        damaged.resize(rng() % text.size());
      } else {
        for (int k = 0; k < 4; ++k) {
          const size_t pos = rng() % damaged.size();
          damaged[pos] = static_cast<char>(damaged[pos] ^ (1u << (rng() % 8)));
        }
      }
      ImportResult r = Import({WriteLef(dir, "d.lef", damaged)});
      imported += r.layout != nullptr;
    }
  }
  EXPECT_GT(imported, 0);
  // Counts beyond 32 bits fail the import (LefImportRange); these stay in
  // range and are only skipped.
  ImportResult counts = Import({WriteLef(dir, "counts.lef",
                                         "MACRO M OBS LAYER M1 ;\n"
                                         "RECT ITERATE 0 0 1 1 DO -2 BY 1 STEP 1 1 ;\n"
                                         "PATH ITERATE 0 0 1 0 DO 1e9 BY 1e9 STEP 1e-6 1e-6 ;\n"
                                         "VIA ITERATE 0 0 V DO -1 BY 1 STEP 1 1 ;\n"
                                         "RECT 0 0 1 1 ; END END M\n")});
  ASSERT_NE(counts.layout, nullptr) << counts.log;
  EXPECT_NE(counts.log.find("LEF ITERATE count -2 is out of range"), std::string::npos)
      << counts.log;
  EXPECT_NE(counts.log.find("LEF PATH ITERATE with 1e+09 x 1e+09 copies is skipped"),
            std::string::npos)
      << counts.log;
  EXPECT_TRUE(test::DumpsEqual(R"(layout dbu=0.001 top=M
layer 1/2 "M1.OBS"
cell M
  layer 1/2
    box (0,0;1000,1000)
)",
                               test::DumpLayout(*counts.layout)));
}

// PATH widths in a macro's geometry: a PATH before any WIDTH takes its
// LAYER's default width (0 for a layer without one); a WIDTH holds until the
// next WIDTH or LAYER, and every LAYER starts again from its own default,
// also a LAYER named a second time. A one-point PATH is a square of the
// width. PATH ITERATE follows the same rule.
constexpr const char* kPathWidthLef = R"lef(VERSION 5.8 ;
UNITS DATABASE MICRONS 1000 ; END UNITS
LAYER M1 TYPE ROUTING ; WIDTH 0.2 ; END M1
LAYER V1 TYPE CUT ; END V1
LAYER M2 TYPE ROUTING ; WIDTH 0.3 ; END M2
MACRO W
  SIZE 10 BY 10 ;
  PIN A
    PORT
      LAYER M1 ;
        PATH 0 0 2 0 ;
        WIDTH 0.5 ;
        PATH 0 2 2 2 ;
      LAYER M2 ;
        PATH 0 4 2 4 ;
        WIDTH 0.1 ;
        PATH 0 6 2 6 ;
      LAYER M1 ;
        PATH 0 8 2 8 ;
        PATH 3 8 ;
      LAYER V1 ;
        PATH 0 9 2 9 ;
    END
  END A
  OBS
    LAYER M2 ;
      PATH 4 0 4 2 ;
    LAYER M1 ; WIDTH 0.4 ;
      PATH ITERATE 5 0 5 2 DO 2 BY 1 STEP 1 0 ;
    LAYER M2 ;
      PATH ITERATE 8 0 8 2 DO 2 BY 1 STEP 1 0 ;
  END
END W
END LIBRARY
)lef";

TEST(LefImportPathWidth, LayerDefaultUntilWidthAndResetByLayer) {
  EXPECT_TRUE(test::DumpsEqual(R"(layout dbu=0.001 top=W
layer 1/0 "M1"
layer 1/1 "M1.MACRO_PIN"
layer 1/2 "M1.OBS"
layer 2/0 "V1"
layer 2/1 "V1.MACRO_PIN"
layer 3/0 "M2"
layer 3/1 "M2.MACRO_PIN"
layer 3/2 "M2.OBS"
layer 4/0 "TOP_VIEW"
cell W
  layer 1/1
    path w=200 ext=(100,100) (0,0) (2000,0)
    path w=200 ext=(100,100) (0,8000) (2000,8000)
    path w=200 ext=(100,100) (3000,8000)
    path w=500 ext=(250,250) (0,2000) (2000,2000)
  layer 1/2
    path w=400 ext=(200,200) (5000,0) (5000,2000)
    path w=400 ext=(200,200) (6000,0) (6000,2000)
  layer 2/1
    path w=0 ext=(0,0) (0,9000) (2000,9000)
  layer 3/1
    path w=100 ext=(50,50) (0,6000) (2000,6000)
    path w=300 ext=(150,150) (0,4000) (2000,4000)
  layer 3/2
    path w=300 ext=(150,150) (4000,0) (4000,2000)
    path w=300 ext=(150,150) (8000,0) (8000,2000)
    path w=300 ext=(150,150) (9000,0) (9000,2000)
  layer 4/0
    box (0,0;10000,10000)
)",
                               ImportDump("lef_path_width", {kPathWidthLef})));
}

// klayout reads the same LEF the same way.
TEST(LefImportPathWidth, AgreesWithKlayout) {
  if (!test::HaveKlayout()) GTEST_SKIP() << "klayout is not installed";
  const std::string dir = test::MakeTempDir("lef_path_width_klayout");
  const std::string lef = WriteLef(dir, "w.lef", kPathWidthLef);
  const std::string report = test_support::CompareLefWithKlayout("lef_path_width_ours", {lef});
  EXPECT_NE(report.find("compared=1 differences=0\ndone"), std::string::npos) << report;
}

// Values that leave the 32-bit coordinate range after scaling, and counts
// or steps whose far copies do, fail the import with an ERROR naming the
// file and the line of the statement; nothing is clamped or wrapped.
TEST(LefImportRange, OutOfRangeFailsWithFileAndLine) {
  const std::string dir = test::MakeTempDir("lef_import_range");
  const std::string head = "UNITS DATABASE MICRONS 1000 ; END UNITS\nMACRO M\n  OBS LAYER M1 ;\n";
  const std::string end = "  END\nEND M\n";
  struct Case {
    const char* name;
    std::string text;
    int line;
    const char* message;
  };
  const Case cases[] = {
      {"rect", head + "    RECT 0 0 1e21 1 ;\n" + end, 4,
       "RECT: the value 1e+21 micron at 1000 database units per micron is beyond the 32-bit "
       "coordinate range."},
      {"unparsable", head + "    RECT 0 0 1e999 1 ;\n" + end, 4,
       "number '1e999' is out of range in RECT"},
      {"rect_iterate", head + "    RECT ITERATE 0 0 1 1 DO 3000 BY 1 STEP 1000 0 ;\n" + end, 4,
       "RECT ITERATE: DO 3000 BY 1 STEP 1000000 0 (database units) reaches beyond the 32-bit "
       "coordinate range."},
      {"rect_iterate_down", head + "    RECT ITERATE 0 0 1 1 DO 1 BY 3000 STEP 0 -1000 ;\n" + end,
       4, "RECT ITERATE: DO 1 BY 3000 STEP 0 -1000000"},
      {"polygon_iterate",
       head + "    POLYGON ITERATE 0 0 0 1 1 1 DO 1 BY 2 STEP 0 2147483 ;\n" + end, 4,
       "POLYGON ITERATE: DO 1 BY 2 STEP 0 2147483000"},
      {"via_iterate_count", head + "    VIA ITERATE 0 0 V DO 1e12 BY 1 STEP 1 1 ;\n" + end, 4,
       "VIA ITERATE: the ITERATE count 1e+12 does not fit 32 bits."},
      {"via_iterate_extent", head + "    VIA ITERATE 2000000 0 V DO 200 BY 1 STEP 1000 0 ;\n" + end,
       4, "VIA ITERATE: DO 200 BY 1 STEP 1000000 0"},
      {"path_iterate",
       head + "    WIDTH 1 ;\n    PATH ITERATE 0 0 1 0 DO 3 BY 1 STEP 2e6 0 ;\n" + end, 5,
       "PATH ITERATE: the value 4e+06 micron"},
      {"width", head + "    WIDTH 1e8 ;\n    PATH 0 0 1 0 ;\n" + end, 4,
       "WIDTH: the value 1e+08 micron"},
      {"unit_scaling",
       "UNITS DATABASE MICRONS 20000 ; END UNITS\nMACRO M\n  OBS LAYER M1 ;\n"
       "    RECT 0 0 200000 1 ;\n" +
           end,
       4, "RECT: the value 200000 micron at 20000 database units per micron"},
      {"layer_width", "LAYER M1 TYPE ROUTING ;\n  WIDTH 3e6 ;\nEND M1\n", 3,
       "LAYER M1: the value 3e+06 micron"},
      {"macro_size", "MACRO M\n  ORIGIN -2000000 0 ;\n  SIZE 200000 BY 1 ;\nEND M\n", 4,
       "MACRO M SIZE: ORIGIN and SIZE reach beyond the 32-bit coordinate range."},
      {"via_rowcol",
       "VIA G\n  VIARULE R ; CUTSIZE 1 1 ; LAYERS M1 V1 M2 ; CUTSPACING 1 1 ;\n"
       "  ENCLOSURE 0 0 0 0 ; ROWCOL 1 3000000 ;\nEND G\n",
       4, "VIA G: the value"},
      {"pin_port",
       "MACRO M\n  PIN A\n    PORT\n      LAYER M1 ;\n      RECT 0 0 1 1 ;\n    END\n"
       "    PORT\n      LAYER M1 ;\n      RECT -3e6 0 1 1 ;\n    END\n  END A\nEND M\n",
       9, "RECT: the value -3e+06 micron"},
      {"database_units", "UNITS\n  DATABASE MICRONS 1e10 ;\nEND UNITS\n", 3,
       "UNITS DATABASE MICRONS 1e+10 gives a database unit smaller than the layout can hold."},
  };
  for (const Case& c : cases) {
    const std::string path = WriteLef(dir, std::string(c.name) + ".lef", c.text);
    ImportResult r = Import({path});
    EXPECT_EQ(r.layout, nullptr) << c.name;
    const std::string where = "LEF file " + path + " line " + std::to_string(c.line) + ": ";
    EXPECT_NE(r.log.find("[ERROR]"), std::string::npos) << c.name << "\n" << r.log;
    EXPECT_NE(r.log.find(where), std::string::npos) << c.name << "\n" << where << "\n" << r.log;
    EXPECT_NE(r.log.find(c.message), std::string::npos) << c.name << "\n" << r.log;
    EXPECT_NE(r.log.find("Failed to read LEF file \"" + path + "\"."), std::string::npos)
        << c.name << "\n"
        << r.log;
  }
}

// The largest values that still fit import as written.
TEST(LefImportRange, EdgesOfTheRangeImport) {
  const std::string dump = ImportDump(
      "lef_import_range_edges", {"UNITS DATABASE MICRONS 1000 ; END UNITS\nMACRO M OBS LAYER M1 ;\n"
                                 "RECT -2147483.648 0 2147483.647 1 ;\n"
                                 "RECT ITERATE 0 0 1 1 DO 2147 BY 1 STEP 1000 0 ;\n"
                                 "VIA ITERATE 0 0 V DO 1 BY 4000000000 STEP 1000 0 ;\n"
                                 "END END M\n"});
  EXPECT_TRUE(test::DumpsEqual(R"(layout dbu=0.001 top=M
layer 1/2 "M1.OBS"
cell M
  layer 1/2
    box (-2147483648,0;2147483647,1000)
    repeated_box (0,0;1000,1000) array na=1 nb=2147 a=(0,0) b=(1000000,0)
)",
                               dump));
}

}  // namespace
}  // namespace zoru2::lef_def
