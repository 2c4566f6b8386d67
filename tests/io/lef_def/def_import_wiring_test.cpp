// What the DEF import draws of every legal wire and how it reports what it
// lacks: zero-length segments against klayout (small fixtures and a routed
// design of the shared data with segments added here), legal spellings
// that klayout cannot read against their plain forms, and the messages of
// missing layers, macros and ';' and of a macro defined twice.

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "io/lef_def/lef_def.h"
#include "model/cell.h"
#include "model/layout.h"
#include "tests/io/lef_def/lef_def_import_helper.h"
#include "tests/support/layout_dump.h"
#include "tests/support/test_env.h"

namespace zoru2::lef_def {
namespace {

using test_support::CapturedImport;
using test_support::CountOf;
using test_support::WriteText;

// M1 and M2 without WIREEXTENSION (klayout extends regular wires by half
// the width whatever the LEF says), a via between them and one macro.
const char* const kLef = test_support::kTwoMetalLef;

std::string Design(const std::string& body) {
  return "VERSION 5.8 ;\nDESIGN top ;\nUNITS DISTANCE MICRONS 1000 ;\n" + body + "END DESIGN\n";
}

// Imports kLef (or the LEF texts given) and the DEF text from files named
// after stem.
struct Import {
  CapturedImport r;
  std::string dump;
  std::string dir;
  std::string def;
};

Import ImportTexts(const std::string& stem, const std::string& def,
                   const std::vector<std::string>& lefs = {kLef}) {
  Import out;
  out.dir = test::MakeTempDir(stem);
  std::vector<std::string> paths;
  for (size_t i = 0; i < lefs.size(); ++i)
    paths.push_back(WriteText(out.dir, "f" + std::to_string(i) + ".lef", lefs[i]));
  out.def = WriteText(out.dir, "design.def", def);
  out.r = test_support::ImportCaptured(paths, out.def);
  out.dump = out.r.layout ? test::DumpLayout(*out.r.layout) : "null\n";
  return out;
}

// The log lines holding every one of the texts.
size_t LinesWith(const std::string& log, const std::vector<std::string>& texts) {
  std::istringstream in(log);
  size_t n = 0;
  for (std::string line; std::getline(in, line);) {
    bool all = true;
    for (const std::string& t : texts) all = all && line.find(t) != std::string::npos;
    n += all;
  }
  return n;
}

// Regular wires of length 0 are width x width squares (the issue's net a:
// the middle square is the only metal at (5000, 3200)); an extension given
// at a point replaces the half width on its side, along x as klayout draws
// a one-point path; special wires are truncated at their points, so they
// draw a zero-length segment only where an extension is given, and nothing
// with none (s's first wire). Each equals klayout's import.
TEST(DefImportZeroLength, SquaresEqualKlayout) {
  const std::string def = Design(R"(NETS 4 ;
- a + ROUTED M1 ( 1000 3000 ) ( 5000 * ) NEW M1 ( 5000 3200 ) ( 5000 3200 ) NEW M1 ( 1000 3400 ) ( 5000 * ) ;
- b + ROUTED M2 ( 8000 3000 ) ( 8000 3000 ) ;
- c + ROUTED M1 ( 10000 3000 20 ) ( 10000 3000 ) NEW M1 ( 11000 3000 ) ( 11000 3000 ) ( 11000 4000 )
  NEW M1 ( 9000 3000 0 ) ( 9000 3000 0 ) ;
- d + ROUTED M1 ( 12000 3000 ) ( 12000 3000 ) VIA12 ( 12000 4000 ) ( 12000 4000 ) ;
END NETS
SPECIALNETS 1 ;
- s + ROUTED M1 200 ( 0 0 ) ( 0 0 ) NEW M1 200 ( 100 1000 50 ) ( 100 1000 50 )
  NEW M1 200 ( 2000 2000 30 ) ( 2000 2000 ) ;
END SPECIALNETS
)");
  const Import im = ImportTexts("def_zero_length", def);
  ASSERT_NE(im.r.layout, nullptr) << im.r.log;
  EXPECT_EQ(im.r.log.find("[ERROR]"), std::string::npos) << im.r.log;
  for (const char* path :
       {"path w=100 ext=(50,50) (5000,3200)\n", "path w=140 ext=(70,70) (8000,3000)\n",
        "path w=100 ext=(20,50) (10000,3000)\n", "path w=140 ext=(70,70) (12000,4000)\n",
        "path w=200 ext=(50,50) (100,1000)\n", "path w=200 ext=(30,0) (2000,2000)\n"}) {
    EXPECT_NE(im.dump.find(path), std::string::npos) << path << im.dump;
  }
  EXPECT_EQ(im.dump.find("(9000,3000)"), std::string::npos) << im.dump;
  EXPECT_EQ(im.dump.find("(0,0)\n"), std::string::npos) << im.dump;
  if (!test::HaveKlayout()) GTEST_SKIP() << "klayout is not installed";
  const std::string report = test_support::CompareDefWithKlayout(
      "def_zero_length_ours", {WriteText(im.dir, "tech.lef", kLef)}, im.def);
  EXPECT_NE(report.find("compared=1 differences=0\ndone"), std::string::npos) << report;
}

// The routed gcd design of the shared data, copied here with zero-length
// segments added: in place at wire ends (a point repeated before a via) and
// apart from the other metal (a new wire of one point, 700 units off), so
// that a square the import lost would show in the comparison. The import
// equals klayout's, layer by layer.
TEST(DefImportZeroLength, RoutedDesignWithSquaresEqualsKlayout) {
  SKIP_WITHOUT_SHARED_DATA();
  if (!test::HaveKlayout()) GTEST_SKIP() << "klayout is not installed";
  const std::string lef = test::SharedDataDir() + "/openroad/test/Nangate45/Nangate45.lef";
  const std::string text = test_support::ReadText(
      test::SharedDataDir() + "/openroad/src/odb/test/data/gcd/gcd_nangate45_route.def");
  ASSERT_FALSE(text.empty());
  const size_t nets = text.find("\nNETS ");
  ASSERT_NE(nets, std::string::npos);
  // "NEW metalK ( x y ) via [;]" lines of the NETS section.
  std::istringstream in(text.substr(nets + 1));
  std::string copy = text.substr(0, nets + 1);
  size_t apart = 0;
  size_t k = 0;
  for (std::string line; std::getline(in, line); copy += line + "\n") {
    std::istringstream split(line);
    std::vector<std::string> w;
    for (std::string word; split >> word;) w.push_back(word);
    if ((w.size() != 7 && w.size() != 8) || w[0] != "NEW" || w[1].rfind("metal", 0) != 0 ||
        w[2] != "(" || w[5] != ")" || w[3].find_first_not_of("0123456789") != std::string::npos ||
        w[4].find_first_not_of("0123456789") != std::string::npos)
      continue;
    const std::string point = "( " + w[3] + " " + w[4] + " )";
    std::string extra;
    if (k++ % 4 == 0) {
      const std::string off = "( " + std::to_string(std::stol(w[3]) + 700) + " " +
                              std::to_string(std::stol(w[4]) + 700) + " )";
      extra = "\n      NEW " + w[1] + " " + off + " " + off;
      ++apart;
    }
    line = "      NEW " + w[1] + " " + point + " " + point + " " + w[6] + extra +
           (w.size() == 8 ? " " + w[7] : "");
  }
  ASSERT_GT(apart, 100u);
  const std::string dir = test::MakeTempDir("def_zero_length_gcd");
  const std::string def = WriteText(dir, "gcd_zero_length.def", copy);
  const CapturedImport r = test_support::ImportCaptured({lef}, def);
  ASSERT_NE(r.layout, nullptr) << r.log.substr(0, 4000);
  EXPECT_EQ(r.log.find("[ERROR]"), std::string::npos) << r.log.substr(0, 4000);
  const std::string report = test_support::CompareDefWithKlayout("def_zero_length_gcd", {lef}, def);
  EXPECT_NE(report.find("compared=1 differences=0\ndone"), std::string::npos) << report;
}

// Spellings of DEF that the import reads like their plain forms: a signed
// number in routing points and placements, and DEF 5.8 masks on special
// shapes written after the layer or via name (kept by the reader, dropped
// by the layout, which holds no masks). klayout refuses them all, so the
// plain form is the reference: the same layout, no ERROR.
TEST(DefImport, LegalSpellingsImportLikeTheirPlainForms) {
  struct Case {
    const char* name;
    const char* spelled;
    const char* plain;
  };
  const Case cases[] = {
      {"signed_points",
       "NETS 1 ;\n- n + ROUTED M1 ( +1000 -2000 ) ( +3000 * ) NEW M1 ( 0 0 +20 ) ( * +500 ) ;\n"
       "END NETS\nSPECIALNETS 1 ;\n- s + ROUTED M1 +200 ( +0 +100 ) ( +900 * ) ;\nEND "
       "SPECIALNETS\n",
       "NETS 1 ;\n- n + ROUTED M1 ( 1000 -2000 ) ( 3000 * ) NEW M1 ( 0 0 20 ) ( * 500 ) ;\n"
       "END NETS\nSPECIALNETS 1 ;\n- s + ROUTED M1 200 ( 0 100 ) ( 900 * ) ;\nEND "
       "SPECIALNETS\n"},
      {"signed_placement", "COMPONENTS 1 ;\n- u1 INV + PLACED ( +500 +600 ) N ;\nEND COMPONENTS\n",
       "COMPONENTS 1 ;\n- u1 INV + PLACED ( 500 600 ) N ;\nEND COMPONENTS\n"},
      {"special_shape_masks",
       "SPECIALNETS 1 ;\n- s + RECT M1 + MASK 2 ( 0 0 ) ( 100 100 )\n"
       "  + POLYGON M2 + MASK 1 ( 0 0 ) ( 0 500 ) ( 500 500 )\n"
       "  + VIA VIA12 + MASK 031 N ( 500 500 ) ( 800 * )\n"
       "  + ROUTED M1 200 ( 1000 1000 ) MASK 2 ( 2000 * ) MASK 031 VIA12 ;\nEND SPECIALNETS\n",
       "SPECIALNETS 1 ;\n- s + RECT M1 ( 0 0 ) ( 100 100 )\n"
       "  + POLYGON M2 ( 0 0 ) ( 0 500 ) ( 500 500 )\n"
       "  + VIA VIA12 N ( 500 500 ) ( 800 * )\n"
       "  + ROUTED M1 200 ( 1000 1000 ) ( 2000 * ) VIA12 ;\nEND SPECIALNETS\n"},
      {"mask_before_shape",
       "SPECIALNETS 1 ;\n- s + MASK 2 + RECT M1 ( 0 0 ) ( 100 100 ) ;\nEND SPECIALNETS\n",
       "SPECIALNETS 1 ;\n- s + RECT M1 ( 0 0 ) ( 100 100 ) ;\nEND SPECIALNETS\n"},
  };
  for (const Case& c : cases) {
    const Import spelled = ImportTexts(std::string("def_spelled_") + c.name, Design(c.spelled));
    const Import plain = ImportTexts(std::string("def_plain_") + c.name, Design(c.plain));
    ASSERT_NE(spelled.r.layout, nullptr) << c.name << "\n" << spelled.r.log;
    ASSERT_NE(plain.r.layout, nullptr) << c.name << "\n" << plain.r.log;
    EXPECT_EQ(spelled.r.log.find("[ERROR]"), std::string::npos) << c.name << spelled.r.log;
    EXPECT_TRUE(test::DumpsEqual(plain.dump, spelled.dump)) << c.name;
    EXPECT_NE(plain.dump.find("cell top\n  "), std::string::npos) << c.name << plain.dump;
  }
}

// A ';' or a '#' inside a quoted PROPERTY value is text: the component
// keeps its placement, the nets their wires, as klayout reads them.
TEST(DefImport, QuotedPropertyTextKeepsTheStatementWhole) {
  const std::string def = Design(R"(COMPONENTS 2 ;
- u1 INV + PROPERTY s "a ; b" + PLACED ( 100 200 ) N ;
- u2 INV + PROPERTY s "# not a comment ; " + PLACED ( 3000 200 ) FS ;
END COMPONENTS
SPECIALNETS 1 ;
- VDD + PROPERTY p "x ; y # z" + ROUTED M1 200 ( 0 5000 ) ( 4000 5000 ) ;
END SPECIALNETS
NETS 1 ;
- n + PROPERTY p "1 ; 2" q "#" + ROUTED M1 ( 0 6000 ) ( 4000 6000 ) ;
END NETS
)");
  const Import im = ImportTexts("def_quoted_property", def);
  ASSERT_NE(im.r.layout, nullptr) << im.r.log;
  EXPECT_EQ(im.r.log.find("[ERROR]"), std::string::npos) << im.r.log;
  EXPECT_EQ(im.r.log.find("[WARNING]"), std::string::npos) << im.r.log;
  for (const char* line : {"instance INV (100,200)\n", "instance INV (3000,4200) mirror\n",
                           "path w=200 ext=(0,0) (0,5000) (4000,5000)\n",
                           "path w=100 ext=(50,50) (0,6000) (4000,6000)\n"}) {
    EXPECT_NE(im.dump.find(line), std::string::npos) << line << im.dump;
  }
  if (!test::HaveKlayout()) return;
  const std::string report = test_support::CompareDefWithKlayout(
      "def_quoted_property_ours", {WriteText(im.dir, "tech.lef", kLef)}, im.def);
  EXPECT_NE(report.find("compared=1 differences=0\ndone"), std::string::npos) << report;
}

// A regular wire on a layer that no LEF defines is drawn without width: one
// located WARNING names each such layer, however many wires use it.
TEST(DefImportMessages, UnknownWireLayerWarnsOncePerLayer) {
  const Import im = ImportTexts("def_unknown_layer", Design(R"(NETS 3 ;
- n1 + ROUTED M9 ( 0 0 ) ( 1000 0 ) NEW M9 ( 0 100 ) ( 1000 100 ) ;
- n2 + ROUTED M9 ( 0 200 ) ( 1000 200 ) NEW M8 ( 0 0 ) ( 0 100 ) NEW M1 ( 0 0 ) ( 0 100 ) ;
- n3 + ROUTED M8 ( 0 300 ) ( 1000 300 ) ;
END NETS
)"));
  ASSERT_NE(im.r.layout, nullptr) << im.r.log;
  EXPECT_EQ(im.r.log.find("[ERROR]"), std::string::npos) << im.r.log;
  EXPECT_EQ(LinesWith(im.r.log, {"[WARNING]", "In file \"design.def\" at line 5 ",
                                 "The layer 'M9' of net 'n1' is defined by no LEF"}),
            1u)
      << im.r.log;
  EXPECT_EQ(LinesWith(im.r.log, {"[WARNING]", "In file \"design.def\" at line 6 ",
                                 "The layer 'M8' of net 'n2' is defined by no LEF"}),
            1u)
      << im.r.log;
  EXPECT_EQ(CountOf(im.r.log, "[WARNING]"), 2u) << im.r.log;
}

// A last component without its ';' before END COMPONENTS: one located ERROR
// that names the missing ';', and nothing that would follow from reading
// the next section as components (no unknown keyword, no section left
// open, no via named END).
TEST(DefImportMessages, MissingSemicolonBeforeEndComponents) {
  const Import im = ImportTexts("def_missing_semicolon_end", Design(R"(COMPONENTS 2 ;
- u1 INV + PLACED ( 0 0 ) N ;
- u2 INV + PLACED ( 5000 0 ) N
END COMPONENTS
NETS 2 ;
- n1 ( u1 A ) ( u2 A ) + ROUTED M1 ( 0 0 ) ( 5000 0 ) ;
- n2 ( u1 A ) + ROUTED M1 ( 0 100 ) ( 5000 100 ) VIA12 ;
END NETS
)"));
  EXPECT_EQ(im.r.layout, nullptr) << im.r.log;
  EXPECT_EQ(LinesWith(im.r.log, {"[ERROR]", "In file \"design.def\" at line "}), 1u) << im.r.log;
  EXPECT_EQ(LinesWith(im.r.log, {"[ERROR]",
                                 "In file \"design.def\" at line 6 to 7 occurred "
                                 "'Syntax error: missing ';' before 'END' occurred in "
                                 "COMPONENT'"}),
            1u)
      << im.r.log;
  EXPECT_EQ(CountOf(im.r.log, "[WARNING]"), 0u) << im.r.log;
  EXPECT_EQ(im.r.log.find("unknown keyword"), std::string::npos) << im.r.log;
}

// A wire whose NEW is missing: the next wire's layer stands where a via may
// stand, and read as one it would be a via not found, with the wire running
// on diagonally on its old layer. A LEF layer in a via's place fails the
// import with one located ERROR naming it; a via name that is no layer
// keeps its WARNING.
TEST(DefImportMessages, LayerInAViasPlaceFailsTheImport) {
  const Import missing_new = ImportTexts("def_missing_new", Design(R"(COMPONENTS 1 ;
- u1 INV + PLACED ( 0 0 ) N ;
END COMPONENTS
NETS 1 ;
- n2 ( u1 A ) + ROUTED M2 ( 7000 1000 ) ( * 5000 )
  M1 ( 9000 3000 ) ( 12000 * ) ;
END NETS
)"));
  EXPECT_EQ(missing_new.r.layout, nullptr) << missing_new.r.log;
  EXPECT_EQ(LinesWith(missing_new.r.log, {"[ERROR]", "In file \"design.def\" at line "}), 1u)
      << missing_new.r.log;
  EXPECT_EQ(
      LinesWith(missing_new.r.log, {"[ERROR]",
                                    "In file \"design.def\" at line 8 to 9 occurred 'Syntax error: "
                                    "'M1' of net 'n2' is a layer, not a via: the NEW before it is "
                                    "missing'"}),
      1u)
      << missing_new.r.log;
  EXPECT_EQ(missing_new.r.log.find("Failed to find via cell"), std::string::npos)
      << missing_new.r.log;

  const Import unknown_via = ImportTexts("def_unknown_via", Design(R"(NETS 1 ;
- n2 + ROUTED M2 ( 7000 1000 ) ( * 5000 ) VIA99 ( 9000 * ) ;
END NETS
)"));
  ASSERT_NE(unknown_via.r.layout, nullptr) << unknown_via.r.log;
  EXPECT_EQ(
      LinesWith(unknown_via.r.log, {"[WARNING]", "Failed to find via cell 'VIA99' for net 'n2'."}),
      1u)
      << unknown_via.r.log;
}

// A design read without its cell library: one WARNING per missing macro, at
// the line of its first instance, with how many instances use it.
TEST(DefImportMessages, MissingMacroWarnsOncePerMacroWithItsCount) {
  const Import im = ImportTexts("def_missing_macros", Design(R"(COMPONENTS 6 ;
- u1 NOPE + PLACED ( 0 0 ) N ;
- u2 INV + PLACED ( 0 0 ) N ;
- u3 NOPE + FIXED ( 0 0 ) N ;
- u4 NADA + PLACED ( 0 0 ) N ;
- u5 NOPE + PLACED ( 0 0 ) N ;
- u6 NADA + UNPLACED ;
END COMPONENTS
)"));
  ASSERT_NE(im.r.layout, nullptr) << im.r.log;
  EXPECT_EQ(LinesWith(im.r.log, {"[WARNING]",
                                 "In file \"design.def\" at line 5 occurred "
                                 "'Failed to find macro cell 'NOPE' for 3 "
                                 "instance(s), the first 'u1'.'"}),
            1u)
      << im.r.log;
  EXPECT_EQ(LinesWith(im.r.log, {"[WARNING]",
                                 "In file \"design.def\" at line 8 occurred "
                                 "'Failed to find macro cell 'NADA' for 1 "
                                 "instance(s), the first 'u4'.'"}),
            1u)
      << im.r.log;
  EXPECT_EQ(CountOf(im.r.log, "[WARNING]"), 2u) << im.r.log;
}

// Two LEF files that both define INV: a WARNING names both places and says
// that the first definition is used, and the macro holds that one alone
// (not both merged into one cell).
TEST(DefImportMessages, MacroDefinedTwiceWarnsAndKeepsTheFirst) {
  const std::string again = R"(MACRO INV
  SIZE 3 BY 3 ;
  PIN Z PORT LAYER M2 ; RECT 1 1 2 2 ; END END Z
END INV
END LIBRARY
)";
  const Import twice = ImportTexts("def_macro_twice",
                                   Design("COMPONENTS 1 ;\n- u1 INV + PLACED ( 0 0 ) N ;\nEND "
                                          "COMPONENTS\n"),
                                   {kLef, again});
  const Import once =
      ImportTexts("def_macro_once", Design("COMPONENTS 1 ;\n- u1 INV + PLACED ( 0 0 ) N ;\nEND "
                                           "COMPONENTS\n"));
  ASSERT_NE(twice.r.layout, nullptr) << twice.r.log;
  ASSERT_NE(once.r.layout, nullptr) << once.r.log;
  EXPECT_EQ(LinesWith(twice.r.log, {"[WARNING]", "LEF file " + twice.dir +
                                                     "/f1.lef line 1: MACRO 'INV' is "
                                                     "defined again; the definition in LEF file " +
                                                     twice.dir +
                                                     "/f0.lef line 10 is used and this one is "
                                                     "ignored."}),
            1u)
      << twice.r.log;
  EXPECT_EQ(CountOf(twice.r.log, "[WARNING]"), 1u) << twice.r.log;
  test::DumpOptions cells_only;
  cells_only.layout_header = false;
  EXPECT_TRUE(test::DumpsEqual(test::DumpLayout(*once.r.layout, cells_only),
                               test::DumpLayout(*twice.r.layout, cells_only)));
}

}  // namespace
}  // namespace zoru2::lef_def
