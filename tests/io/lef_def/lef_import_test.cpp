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
  ImportResult counts = Import({WriteLef(dir, "counts.lef",
                                         "MACRO M OBS LAYER M1 ;\n"
                                         "RECT ITERATE 0 0 1 1 DO -2 BY 1 STEP 1 1 ;\n"
                                         "PATH ITERATE 0 0 1 0 DO 1e9 BY 1e9 STEP 1 1 ;\n"
                                         "VIA ITERATE 0 0 V DO 1e12 BY 1 STEP 1 1 ;\n"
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

}  // namespace
}  // namespace zoru2::lef_def
