// LefReader on small fixtures: a dump of every callback with every accessor
// value against golden text, the order of callbacks, stopping callbacks,
// failures with their messages, and damaged input.

#include "compat/lef/lef_reader.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdint>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tests/compat/lef/lef_dump_helper.h"

namespace zoru2::lef {
namespace {

using test::DumpLefText;

// One golden fixture. name becomes the test-name suffix and the file name given to the reader, lef
// is the input, and dump is the whole expected DumpLefText output, status line included.
struct GoldenCase {
  const char* name;
  const char* lef;
  const char* dump;
};

// Each fixture states what it is for in its first comment.
const GoldenCase kGoldenCases[] = {
    {"UnitsAndLayers",
     R"lef(# Header statements that are skipped; keywords in any case.
VERSION 5.8 ;
BUSBITCHARS "[]" ;
DIVIDERCHAR "/" ;
units
  DATABASE MICRONS 2000 ;
  TIME NANOSECONDS 1 ;
END UNITS
PROPERTYDEFINITIONS
  LAYER LEF58_TYPE STRING ;
END PROPERTYDEFINITIONS
# A LEF58 property whose string holds ';' and a line end; an END inside
# quotes closes nothing.
LAYER M1
  TYPE routing ;
  DIRECTION horizontal ;
  WIDTH 0.1 ; MINWIDTH 0.05 ;
  WIREEXTENSION 0.2 ;
  PITCH 0.2 0.25 ;
  AREA 0.01 ;
  PROPERTY LEF58_TYPE "TYPE X ; END M1
     SPACING 1 ;" ;
  ACCURRENTDENSITY PEAK
    FREQUENCY 1 2 ;
    WIDTH 9 8 ;
    TABLEENTRIES 1 2 3 4 ;
END M1
LAYER V1 TYPE CUT ; END V1
LAYER M2
  TYPE ROUTING ; DIRECTION VERTICAL ; WIDTH 0.12;
END M2
)lef",
     R"dump(UNITS type=1 database 'MICRONS' dbu=2000 time=1 cap=- res=- power=- current=- voltage=- freq=-
LAYER type=2 M1 TYPE=1'ROUTING' DIRECTION=1'HORIZONTAL' width=0.1 minwidth=0.05 wireext=0.2 pitch=0.2 area=0.01
LAYER type=2 V1 TYPE=1'CUT' DIRECTION=0'' width=- minwidth=- wireext=- pitch=- area=-
LAYER type=2 M2 TYPE=1'ROUTING' DIRECTION=1'VERTICAL' width=0.12 minwidth=- wireext=- pitch=- area=-
status 0
)dump"},
    {"ViasAndNonDefaultRule",
     R"lef(LAYER M1 TYPE ROUTING ; END M1
# Fixed and generated vias; the generated one has ORIGIN, OFFSET and PATTERN.
VIA V12 DEFAULT
  TOPOFSTACKONLY
  RESISTANCE 1.5 ;
  LAYER M1 ;
    RECT MASK 1 -0.1 -0.1 0.1 0.1 ;
    RECT ( 0 0 ) ( 1 1 ) ;
  LAYER V1 ;
    POLYGON MASK 2 0 0 ( 1 0 ) (1 1) 0 1 ;
  LAYER M2 ;
    RECT -0.2 -0.1 0.2 0.1 ;
END V12
VIA VGEN GENERATED
  VIARULE M1M2_RULE ;
  CUTSIZE 0.1 0.12 ;
  LAYERS M1 V1 M2 ;
  CUTSPACING 0.2 0.22 ;
  ENCLOSURE 0.01 0.02 0.03 0.04 ;
  ROWCOL 2 3 ;
  ORIGIN 0.5 0.6 ;
  OFFSET 0.1 0.2 0.3 0.4 ;
  PATTERN 2_F0_2_3 ;
END VGEN
# A rule with nested LAYER and VIA blocks: the nested via has no callback.
NONDEFAULTRULE NDR1
  HARDSPACING ;
  LAYER M1
    WIDTH 0.3 ; SPACING 0.4 ; WIREEXTENSION 0.5 ; DIAGWIDTH 0.6 ;
  END M1
  LAYER M2
    SPACING 0.4 ;
  END M2
  VIA NDRVIA DEFAULT
    LAYER M1 ; RECT 0 0 1 1 ;
  END NDRVIA
  SPACING
    SAMENET M1 M1 0.1 ;
  END SPACING
  USEVIA V12 ;
  USEVIARULE M1M2_RULE ;
  MINCUTS V1 2 ;
END NDR1
END LIBRARY
)lef",
     R"dump(LAYER type=2 M1 TYPE=1'ROUTING' DIRECTION=0'' width=- minwidth=- wireext=- pitch=- area=-
type=3 VIA V12 default=1 generated=0 topofstack=1 resistance=1.5
  layer M1
    rect mask=1 -0.1 -0.1 0.1 0.1
    rect mask=0 0 0 1 1
  layer V1
    polygon mask=2 n=4 (0 0) (1 0) (1 1) (0 1)
  layer M2
    rect mask=0 -0.2 -0.1 0.2 0.1
type=3 VIA VGEN default=0 generated=1 topofstack=0 resistance=-
  viarule M1M2_RULE cutsize 0.1 0.12 layers M1 V1 M2 cutspacing 0.2 0.22 enclosure 0.01 0.02 0.03 0.04
  rowcol=1 2 3 origin=1 0.5 0.6 offset=1 0.1 0.2 0.3 0.4 pattern=1 '2_F0_2_3'
NONDEFAULTRULE type=4 NDR1 hardspacing=1
  layer M1 width=0.3 spacing=0.4 wireext=0.5 diagwidth=0.6
  layer M2 width=- spacing=0.4 wireext=- diagwidth=-
  VIA NDRVIA default=1 generated=0 topofstack=0 resistance=-
    layer M1
      rect mask=0 0 0 1 1
  usevia V12
  useviarule M1M2_RULE
  mincuts V1 2
LIBRARY END type=10
status 0
)dump"},
    {"MacroGeometryItems",
     R"lef(# Every geometry item kind, in a pin port and an obstruction. The macro is
# named like a keyword; skipped blocks (SITE, DENSITY, TIMING) sit between.
SITE core
  CLASS CORE ; SIZE 0.2 BY 1.0 ;
END core
MACRO END
  CLASS core spacer ;
  ORIGIN ( -0.5 -0.25 ) ;
  SIZE 2 BY 3 ;
  SITE core ;
  PIN A
    DIRECTION output tristate ;
    USE signal ;
    port
      CLASS CORE ;
      LAYER M1 EXCEPTPGNET SPACING 0.05 ;
      WIDTH 0.2 ;
      PATH 0 0 1 0 1 1 ;
      PATH MASK 2 ITERATE ( 0 0 ) ( 0 1 ) DO 2 BY 3 STEP 0.5 0.25 ;
      LAYER M2 DESIGNRULEWIDTH 0.3 ;
      RECT MASK 1 0 0 1 1 ;
      RECT ITERATE 1 1 0 0 DO 3 BY 2 STEP 5 4 ;
      POLYGON 0 0 0 1 1 1 1 0 ;
      POLYGON ITERATE MASK 3 0 0 0 2 2 2 DO 1 BY 2 STEP 0 3 ;
      VIA 1.5 2.5 V12 ;
      VIA ITERATE MASK 103 ( 0 0 ) V12 DO 2 BY 1 STEP 1 0 ;
      VIA V12 3 4 ;
    END
    PORT
    END
  END A
  DENSITY
    LAYER M1 ; RECT 0 0 1 1 45.5 ;
  END
  TIMING
    FROMPIN A ; TOPIN A ;
  END TIMING
  OBS
    LAYER M1 ;
    RECT 0.1 0.1 0.2 0.2 ;
  END
END END
)lef",
     R"dump(MACRO BEGIN type=5 END
PIN type=7 A DIRECTION=1'OUTPUT TRISTATE' USE=1'SIGNAL' ports=2
  PORT 0
    item 14 CLASS CORE
    item 1 LAYER M1
    item 2 EXCEPTPGNET 1
    item 3 SPACING 0.05
    item 5 WIDTH 0.2
    item 6 PATH mask=0 n=3 (0 0) (1 0) (1 1)
    item 7 PATH ITERATE mask=2 n=2 (0 0) (0 1) DO 2 BY 3 STEP 0.5 0.25
    item 1 LAYER M2
    item 4 DESIGNRULEWIDTH 0.3
    item 8 RECT mask=1 0 0 1 1
    item 9 RECT ITERATE mask=0 1 1 0 0 DO 3 BY 2 STEP 5 4
    item 10 POLYGON mask=0 n=4 (0 0) (0 1) (1 1) (1 0)
    item 11 POLYGON ITERATE mask=3 n=3 (0 0) (0 2) (2 2) DO 1 BY 2 STEP 0 3
    item 12 VIA V12 1.5 2.5 masks=000
    item 13 VIA ITERATE V12 0 0 masks=103 DO 2 BY 1 STEP 1 0
    item 12 VIA V12 3 4 masks=000
  PORT 1
OBS type=8
    item 1 LAYER M1
    item 8 RECT mask=0 0.1 0.1 0.2 0.2
MACRO type=6 END CLASS=1'CORE SPACER' size=1 2 3 origin=1 -0.5 -0.25
MACRO END type=9 END
status 0
)dump"},
    {"BlockStructure",
     R"lef(LAYER M1 TYPE ROUTING ; END M1
END LIBRARY
# Text after END LIBRARY is read on, as in concatenated libraries.
LAYER M2 TYPE ROUTING ; END M2
# An unknown block: its statements are skipped to ';' and its END, which
# closes nothing, ends it with a WARNING.
FANCYBLOCK fb
  SOMETHING 1 2 ;
END fb
# Blocks that nest where nothing is modelled.
ARRAY arr
  FLOORPLAN 100%
    CANPLACE core 0 0 N DO 1 BY 1 STEP 0 0 ;
  END 100%
  DEFAULTCAP 2
    MINPINS 1 WIRECAP 0.1 ;
  END DEFAULTCAP
END arr
NOISETABLE 1 ;
  EDGERATE 20 ;
END NOISETABLE
BEGINEXT "tag"
  CREATOR "x ; END" ;
ENDEXT
# A rule closed by a bare END (WARNING).
NONDEFAULTRULE R2
  LAYER M1 WIDTH 1 ; END M1
END
LAYER M3 TYPE CUT ; END M3
)lef",
     R"dump(LAYER type=2 M1 TYPE=1'ROUTING' DIRECTION=0'' width=- minwidth=- wireext=- pitch=- area=-
LIBRARY END type=10
LAYER type=2 M2 TYPE=1'ROUTING' DIRECTION=0'' width=- minwidth=- wireext=- pitch=- area=-
NONDEFAULTRULE type=4 R2 hardspacing=0
  layer M1 width=1 spacing=- wireext=- diagwidth=-
LAYER type=2 M3 TYPE=1'CUT' DIRECTION=0'' width=- minwidth=- wireext=- pitch=- area=-
status 0
)dump"},
};

// Parameterised over kGoldenCases; each instance reads one fixture.
class LefGolden : public testing::TestWithParam<GoldenCase> {};

TEST_P(LefGolden, DumpMatches) {
  const GoldenCase& c = GetParam();
  // Stdout is captured so that reader warnings, such as those BlockStructure produces, can be
  // searched for ERROR lines while the dump is compared in full.
  testing::internal::CaptureStdout();
  const std::string dump = DumpLefText(c.lef, std::string(c.name) + ".lef");
  const std::string log = testing::internal::GetCapturedStdout();
  EXPECT_EQ(dump, c.dump) << c.name;
  EXPECT_EQ(log.find("[ERROR]"), std::string::npos) << log;
}

// The fixture name becomes the test-name suffix, so names must be unique and valid gtest
// identifiers.
INSTANTIATE_TEST_SUITE_P(Fixtures, LefGolden, testing::ValuesIn(kGoldenCases),
                         [](const testing::TestParamInfo<GoldenCase>& info) {
                           return std::string(info.param.name);
                         });

// Uses the file name 'case.lef' and stores the captured stdout in *log; the expected messages
// below and in kFailureCases rely on that file name.
std::string RunCaptured(std::string_view text, std::string* log) {
  testing::internal::CaptureStdout();
  std::string dump = DumpLefText(text, "case.lef");
  *log = testing::internal::GetCapturedStdout();
  return dump;
}

// The skipped and closed-without-name blocks of BlockStructure are reported.
TEST(LefReader, OddEndsWarnWithLine) {
  std::string log;
  RunCaptured(kGoldenCases[3].lef, &log);
  EXPECT_NE(log.find("case.lef line 9: END fb closes no open block"), std::string::npos) << log;
  EXPECT_NE(log.find("case.lef line 28: END of NONDEFAULTRULE 'R2' without its name"),
            std::string::npos)
      << log;
}

// Within a macro: begin first, each PIN and OBS at its END in file order, then
// the macro attributes, then the macro end.
TEST(LefReader, CallbackOrderWithinMacro) {
  // OBS comes before PIN B and ORIGIN after it. The expected order therefore shows that pins and
  // obstructions are reported as their blocks end, while the macro callback waits for the macro's
  // own END. Macro N has no body and still gets begin, macro and end.
  const char* lef = R"(
MACRO M
  SIZE 1 BY 2 ;
  OBS LAYER L1 ; RECT 0 0 1 1 ; END
  PIN B PORT LAYER L1 ; RECT 0 0 1 1 ; END END B
  ORIGIN 0 0 ;
  PIN A END A
END M
MACRO N END N
END LIBRARY
)";
  std::vector<std::string> order;
  LefReader reader;
  LefCallbacks& c = reader.callbacks();
  using V = std::vector<std::string>;
  // Captureless lambdas convert to plain function pointers, so the lambdas reach the vector only
  // through the user-data pointer given to Read.
  c.macro_begin = [](lefrCallbackType_e, const char* n, lefiUserData d) {
    static_cast<V*>(d)->push_back(std::string("begin ") + n);
    return 0;
  };
  c.pin = [](lefrCallbackType_e, lefiPin* p, lefiUserData d) {
    static_cast<V*>(d)->push_back(std::string("pin ") + p->name());
    return 0;
  };
  c.obstruction = [](lefrCallbackType_e, lefiObstruction*, lefiUserData d) {
    static_cast<V*>(d)->push_back("obs");
    return 0;
  };
  // Records which attributes are set when the macro callback runs; 'macro M size origin' shows
  // that SIZE, and ORIGIN, which appears after a pin, are both in place by then.
  c.macro = [](lefrCallbackType_e, lefiMacro* m, lefiUserData d) {
    static_cast<V*>(d)->push_back(std::string("macro ") + m->name() +
                                  (m->hasSize() ? " size" : "") +
                                  (m->hasOrigin() ? " origin" : ""));
    return 0;
  };
  c.macro_end = [](lefrCallbackType_e, const char* n, lefiUserData d) {
    static_cast<V*>(d)->push_back(std::string("end ") + n);
    return 0;
  };
  c.library_end = [](lefrCallbackType_e, void*, lefiUserData d) {
    static_cast<V*>(d)->push_back("library end");
    return 0;
  };
  ASSERT_EQ(reader.Read(lef, "order.lef", &order), 0);
  EXPECT_EQ(order, (V{"begin M", "obs", "pin B", "pin A", "macro M size origin", "end M", "begin N",
                      "macro N", "end N", "library end"}));
}

// A callback returning non-zero ends the read with a non-zero status, an
// ERROR, and no later callback.
TEST(LefReader, CallbackStopsRead) {
  struct Seen {
    std::vector<std::string> names;
  } seen;
  LefReader reader;
  // Returns -1 only for the layer named STOP. The expected names end there, so neither layer C nor
  // the library-end callback runs.
  reader.callbacks().layer = [](lefrCallbackType_e, lefiLayer* l, lefiUserData d) {
    static_cast<Seen*>(d)->names.push_back(l->name());
    return std::string(l->name()) == "STOP" ? -1 : 0;
  };
  reader.callbacks().library_end = [](lefrCallbackType_e, void*, lefiUserData d) {
    static_cast<Seen*>(d)->names.push_back("library end");
    return 0;
  };
  testing::internal::CaptureStdout();
  const int status = reader.Read("LAYER A END A\nLAYER STOP END STOP\nLAYER C END C\nEND LIBRARY\n",
                                 "stop.lef", &seen);
  const std::string log = testing::internal::GetCapturedStdout();
  EXPECT_NE(status, 0);
  EXPECT_EQ(seen.names, (std::vector<std::string>{"A", "STOP"}));
  EXPECT_NE(log.find("[ERROR]"), std::string::npos);
  EXPECT_NE(log.find("stop.lef line 2"), std::string::npos) << log;
}

// message is a substring searched for in the captured log, so it need hold only the part worth
// pinning down.
struct FailureCase {
  const char* name;
  const char* lef;
  const char* message;  // expected in the ERROR line
};

// Failures name the file and the line; callbacks made before stay made.
const FailureCase kFailureCases[] = {
    {"EofInsideMacro", "MACRO M\n  SIZE 1 BY 1 ;\n", "case.lef line 2: end of file inside MACRO"},
    {"EofInsideStatement", "VERSION 5.8", "end of file inside VERSION"},
    {"EofInsidePort", "MACRO M PIN A PORT LAYER M1 ;\nRECT 0 0 1 1 ;\n",
     "line 2: end of file inside PORT"},
    {"EofInsideString", "PROPERTYDEFINITIONS\n  LAYER X STRING \"abc ;\n",
     "end of file inside PROPERTYDEFINITIONS"},
    {"MalformedUnits", "UNITS\n DATABASE MICRONS 1O00 ;\nEND UNITS\n",
     "line 2: malformed number '1O00' in UNITS"},
    {"MalformedLayerWidth", "LAYER M1\n  WIDTH 0,1 ;\nEND M1\n",
     "line 2: malformed number '0,1' in LAYER WIDTH"},
    {"MalformedRect", "MACRO M OBS LAYER M1 ;\n RECT 0 0 1 x ; END END M\n",
     "line 2: malformed number 'x' in RECT"},
    {"NotFiniteNumber", "MACRO M SIZE inf BY 1 ; END M\n", "malformed number 'inf'"},
    {"RowColNotInteger", "VIA V ROWCOL 2.5 3 ; END V\n", "malformed integer '2.5' in VIA"},
    {"RowColOutOfRange", "VIA V ROWCOL 99999999999 3 ; END V\n", "malformed integer"},
    {"IterateWithoutDo", "MACRO M OBS LAYER M1 ;\n RECT ITERATE 0 0 1 1 ; END END M\n",
     "DO expected in RECT"},
    {"NumberBeyondDouble", "MACRO M OBS LAYER M1 ;\n RECT 0 0 1e999 1 ; END END M\n",
     "line 2: number '1e999' is out of range in RECT"},
    {"NegativeNumberBeyondDouble", "MACRO M\n  SIZE -123456e400 BY 1 ;\nEND M\n",
     "line 2: number '-123456e400' is out of range in MACRO SIZE"},
};

class LefFailure : public testing::TestWithParam<FailureCase> {};

TEST_P(LefFailure, StatusAndMessage) {
  const FailureCase& c = GetParam();
  std::string log;
  const std::string dump = RunCaptured(c.lef, &log);
  // Only the final status line of the dump is checked, since callbacks made before the failure may
  // have written text; every case expects status 1.
  EXPECT_EQ(dump.substr(dump.rfind("status")), "status 1\n") << c.name;
  EXPECT_NE(log.find("[ERROR]"), std::string::npos) << c.name;
  EXPECT_NE(log.find(c.message), std::string::npos) << c.name << "\n" << log;
}

INSTANTIATE_TEST_SUITE_P(Cases, LefFailure, testing::ValuesIn(kFailureCases),
                         [](const testing::TestParamInfo<FailureCase>& info) {
                           return std::string(info.param.name);
                         });

// Malformed numbers in statements that nothing reports are skipped with the
// statement: relaxed reading does not judge what it does not model.
TEST(LefReader, UnmodelledStatementsAreNotJudged) {
  std::string log;
  // 'x.y' after SPACING and 'abc' as a second PITCH value sit in unmodelled statements or parts.
  // pitch=0.2 shows that the first PITCH number is kept while the rest of that statement is
  // skipped, and 'MANUFACTURINGGRID ?' is skipped whole.
  const std::string dump =
      RunCaptured("LAYER M1 SPACING x.y ; PITCH 0.2 abc ; END M1\nMANUFACTURINGGRID ? ;\n", &log);
  EXPECT_EQ(dump,
            "LAYER type=2 M1 TYPE=0'' DIRECTION=0'' width=- minwidth=- wireext=- pitch=0.2 "
            "area=-\nstatus 0\n");
  EXPECT_EQ(log.find("[ERROR]"), std::string::npos) << log;
}

// Numbers read the same whatever the process locale says about decimal
// separators.
TEST(LefReader, NumbersIgnoreLocale) {
  // 1E-1 tests exponent notation with a capital E; it is expected to print as pitch=0.1.
  const char* lef = "LAYER M1 WIDTH 0.125 ; PITCH 1E-1 ; END M1\n";
  const std::string before = DumpLefText(lef);
  // setlocale with a null name only queries the current locale. The result is copied because a
  // later setlocale call may overwrite the returned string.
  const char* previous = std::setlocale(LC_ALL, nullptr);
  const std::string saved = previous ? previous : "C";
  bool switched = false;
  // Tries locales whose decimal separator is a comma; the first one installed is kept and the rest
  // are not tried.
  for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "ru_RU.UTF-8"})
    if (std::setlocale(LC_ALL, name)) {
      switched = true;
      break;
    }
  const std::string after = DumpLefText(lef);
  // The locale is restored before the checks, so a failed expectation cannot leave later tests
  // running in a foreign locale.
  std::setlocale(LC_ALL, saved.c_str());
  EXPECT_NE(before.find("width=0.125 minwidth=- wireext=- pitch=0.1"), std::string::npos) << before;
  EXPECT_EQ(before, after);
  // The skip comes last, so the comparison still runs when no comma locale exists; in that case it
  // only compares two reads in the original locale.
  if (!switched) GTEST_SKIP() << "no locale with a decimal comma installed";
}

// A number too small for a double reads as 0; a number just within the
// double range reads as written (the importer judges it against its scale).
TEST(LefReader, TinyAndHugeNumbers) {
  std::string log;
  // 1e-400 underflows a double, and 0.000e-999 is zero with an exponent far out of range; both are
  // expected as 0 with no error. 1.5e308 is just under the largest double and prints as 1.5e+308.
  const std::string dump =
      RunCaptured("LAYER M1 WIDTH 1e-400 ; PITCH 0.000e-999 ; AREA 1.5e308 ; END M1\n", &log);
  EXPECT_NE(dump.find("width=0 minwidth=- wireext=- pitch=0 area=1.5e+308"), std::string::npos)
      << dump;
  EXPECT_EQ(log.find("[ERROR]"), std::string::npos) << log;
}

// Each geometry item knows the line its statement begins on, also for a
// statement spread over several lines; the callback itself comes at the END.
TEST(LefReader, GeometryItemLines) {
  struct Seen {
    std::vector<int> lines;
    std::vector<int> kinds;
  } seen;
  LefReader reader;
  // The geometries are read inside the callback, while the reader's obstruction object holds them.
  reader.callbacks().obstruction = [](lefrCallbackType_e, lefiObstruction* o, lefiUserData d) {
    const lefiGeometries& g = *o->geometries();
    for (int i = 0; i < g.numItems(); ++i) {
      static_cast<Seen*>(d)->lines.push_back(g.itemLine(i));
      static_cast<Seen*>(d)->kinds.push_back(g.itemType(i));
    }
    return 0;
  };
  ASSERT_EQ(reader.Read("MACRO M\n  OBS\n    LAYER M1 ;\n    WIDTH 1 ;\n"
                        "    PATH ITERATE 0 0\n      1 0 DO 2 BY 1 STEP 1 0 ;\n"
                        "    RECT 0 0 1 1 ; VIA 0 0 V ;\n  END\nEND M\n",
                        "lines.lef", &seen),
            0);
  EXPECT_EQ(seen.kinds, (std::vector<int>{lefiGeomLayerE, lefiGeomWidthE, lefiGeomPathIterE,
                                          lefiGeomRectE, lefiGeomViaE}));
  EXPECT_EQ(seen.lines, (std::vector<int>{3, 4, 5, 7, 7}));
  // A default-constructed lefiGeometries has no items, and itemLine of index 0 is expected to give
  // 0 rather than fail.
  lefiGeometries empty;
  EXPECT_EQ(empty.itemLine(0), 0);
}

// Absent strings read as "", never null, and indexes out of range are safe.
TEST(LefReader, AbsentValuesAreEmpty) {
  // Each object is default-constructed and queried without data, including indexes such as -1 and
  // 3. The expected results are empty strings, zeros, a zero-point polygon, lefiGeomUnknown or
  // nullptr.
  lefiVia via;
  EXPECT_STREQ(via.name(), "");
  EXPECT_STREQ(via.layerName(0), "");
  EXPECT_STREQ(via.botMetalLayer(), "");
  EXPECT_STREQ(via.cutPattern(), "");
  EXPECT_EQ(via.numRects(-1), 0);
  EXPECT_EQ(via.xl(3, 3), 0.0);
  EXPECT_EQ(via.getPolygon(0, 0).numPoints, 0);
  lefiLayer layer;
  EXPECT_STREQ(layer.type(), "");
  EXPECT_STREQ(layer.direction(), "");
  lefiGeometries g;
  EXPECT_EQ(g.itemType(0), lefiGeomUnknown);
  EXPECT_STREQ(g.getLayer(5), "");
  EXPECT_EQ(g.getRect(0), nullptr);
  lefiPin pin;
  EXPECT_EQ(pin.port(0), nullptr);
  lefiNonDefault ndr;
  EXPECT_STREQ(ndr.layerName(0), "");
  EXPECT_EQ(ndr.viaRule(0), nullptr);
  lefiUnits units;
  EXPECT_STREQ(units.databaseName(), "");
}

// Objects are reused between statements: values of one pin or via do not
// leak into the next.
TEST(LefReader, ObjectsDoNotCarryOver) {
  // VIA A sets DEFAULT and RESISTANCE, and PIN P sets DIRECTION and a port. VIA B and PIN Q set
  // none of these, so their flags must read 0 and Q's port count 0.
  const std::string dump = DumpLefText(R"(
VIA A DEFAULT RESISTANCE 1 ; LAYER M1 ; RECT 0 0 1 1 ; END A
VIA B LAYER M2 ; END B
MACRO M
  PIN P DIRECTION INPUT ; PORT LAYER M1 ; RECT 0 0 1 1 ; END PORT END END P
  PIN Q END Q
END M
)");
  EXPECT_NE(dump.find("VIA B default=0 generated=0 topofstack=0 resistance=-\n  layer M2\n"),
            std::string::npos)
      << dump;
  EXPECT_NE(dump.find("PIN type=7 Q DIRECTION=0'' USE=0'' ports=0\n"), std::string::npos) << dump;
}

// Several readers on several threads give the same dumps as one reader alone.
TEST(LefReader, IndependentReadersOnThreads) {
  // The expected list is the golden dumps in fixture order. Each thread's results repeat it 20
  // times and are checked by index modulo its size.
  std::vector<std::string> expected;
  for (const GoldenCase& c : kGoldenCases) expected.push_back(c.dump);
  // BlockStructure's warnings reach stdout from all four threads; capturing keeps them out of the
  // test output, and the captured text is discarded.
  testing::internal::CaptureStdout();
  std::vector<std::vector<std::string>> got(4);
  std::vector<std::thread> threads;
  for (size_t t = 0; t < got.size(); ++t) {
    // got is sized before any thread starts, and each thread appends only to its own got[t], so no
    // two threads touch the same vector.
    threads.emplace_back([&, t] {
      for (int round = 0; round < 20; ++round)
        for (const GoldenCase& c : kGoldenCases)
          got[t].push_back(DumpLefText(c.lef, std::string(c.name) + ".lef"));
    });
  }
  for (std::thread& th : threads) th.join();
  testing::internal::GetCapturedStdout();
  for (const auto& g : got) {
    ASSERT_EQ(g.size(), expected.size() * 20);
    for (size_t i = 0; i < g.size(); ++i) EXPECT_EQ(g[i], expected[i % expected.size()]);
  }
}

// Every prefix and many bit-flipped copies of the fixtures give a status and
// never a crash, a hang or a leak (the sanitizers watch); a prefix that
// cuts a block open fails.
TEST(LefReader, TruncatedAndBitFlippedInput) {
  // Stdout is captured across both loops because truncated and damaged input logs many errors.
  testing::internal::CaptureStdout();
  for (const GoldenCase& c : kGoldenCases) {
    const std::string text = c.lef;
    // Prefix lengths run from 0, the empty input, to one short of the full text. DumpLefText
    // always appends the status line, so each check mainly shows that the read returned.
    for (size_t n = 0; n < text.size(); ++n) {
      const std::string dump = DumpLefText(std::string_view(text).substr(0, n));
      ASSERT_NE(dump.rfind("status"), std::string::npos);
    }
    // A fixed seed makes the 300 damaged copies of each fixture the same on every run, so a
    // failing copy can be reproduced.
    std::mt19937 rng(12345);
    for (int round = 0; round < 300; ++round) {
      const std::string dump = DumpLefText(test::FlipRandomBits(text, rng, 3));
      ASSERT_NE(dump.rfind("status"), std::string::npos);
    }
  }
  // kGoldenCases[2] is MacroGeometryItems. Cutting just before the first 'END A' leaves PIN A and
  // the macro named END open, which must give status 1.
  const std::string text = kGoldenCases[2].lef;
  const std::string cut = DumpLefText(std::string_view(text).substr(0, text.find("END A")));
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(cut.substr(cut.rfind("status")), "status 1\n");
}

}  // namespace
}  // namespace zoru2::lef
