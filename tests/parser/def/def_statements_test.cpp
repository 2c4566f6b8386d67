// Statement tables: each DEF text gives exactly these callback lines ("L")
// and messages above INFO ("M"). The texts stand after the two header lines
// VERSION and DESIGN, so their first line is line 3.

#include <gtest/gtest.h>

#include <algorithm>

#include "tests/parser/def/def_recording.h"

namespace zoru2::test {
namespace {

// One row of the statement table: a DEF fragment that the test wraps in a fixed header and
// trailer, the name of the generated test, and the exact list of recorded lines the run must
// produce. The test works out the expected success flag, the failure count and the first failing
// line from the expected list alone, so a row needs no separate fields for them.
struct StatementCase {
  // Becomes the last part of the generated test's name through the name generator of
  // INSTANTIATE_TEST_SUITE_P. It must therefore be unique across kCases and hold only letters,
  // digits and underscores, as gtest requires of parameter names.
  const char* name;
  // The body of a design with no VERSION, DESIGN or END DESIGN of its own. The test puts the fixed
  // header before it and END DESIGN right after it, with nothing in between, so each text here
  // ends in a newline to keep END DESIGN on a line of its own.
  const char* def;
  // The lines the run must produce, in order. First come all callback lines, each prefixed "L ",
  // then all messages above INFO, each prefixed "M ". The three header and trailer callbacks and
  // the closing summary are left out. The order between a callback and a message is not checked,
  // because the test always appends callbacks before messages; the order within each group is
  // checked. The first located ERROR fixes the summary's line, and the "Failed to parse" lines fix
  // its count.
  std::vector<std::string> expected;
};

// Each row is one instance of GiveExactCallbacksAndMessages. A row with no "M E:" line must read
// cleanly; warnings alone still succeed, as in timing_sections. Rows with ERRORs also list the
// callbacks of the statements that still read: in row_bad_number, ROW r fails on 'abc' but ROW r2
// still gives its line. A new row must list every callback its fragment yields, with every field,
// in the exact text the recording writes.
const StatementCase kCases[] = {
    {"divider_and_busbit",
     "DIVIDERCHAR \"/\" ;\nBUSBITCHARS \"[]\" ;\n",
     {"L DividerChar /", "L BusBitChars []"}},
    // A ';' glued to the value of a one-value statement (quoted or not), to
    // the last word of a property definition or of HISTORY text ends the
    // statement, where the scanner's skip ends it: each is read as its
    // spaced form, and the statements after them as themselves.
    {"glued_semicolons",
     "DIVIDERCHAR \"/\";\nBUSBITCHARS \"[]\";\nPROPERTYDEFINITIONS\n  COMPONENT cp STRING;\n  NET "
     "w INTEGER RANGE 1 5;\n  DESIGN d STRING \"x\";\n  NET v REAL 2.5;\n  NET q STRING "
     "\"x\"\"y;\nEND "
     "PROPERTYDEFINITIONS\nTECHNOLOGY t;\nHISTORY made by \"a ; b\" x;\nUNITS DISTANCE MICRONS "
     "2000;\nHISTORY \"x;\" y;\nPINS 1;\n- p1 + NET n1 ;\nEND PINS\nDIVIDERCHAR /;\n",
     {"L DividerChar /", "L BusBitChars []", "L PropertyDefinitions",
      "L PropertyDefinition COMPONENT cp STRING range=0, value=0",
      "L PropertyDefinition NET w INTEGER range=11,5 value=0",
      "L PropertyDefinition DESIGN d STRING range=0, value=1\"x\"",
      "L PropertyDefinition NET v REAL range=0, value=12.5",
      "L PropertyDefinition NET q STRING range=0, value=1\"x\" \"y", "L EndPropertyDefinitions",
      "L Technology t", "L History made by \"a ; b\" x", "L Units 2000", "L History \"x;\" y",
      "L Pins 1",
      "L Pin p1 net=n1 dir= netexpr= supply= ground= use= pma={} pmsa={} pca={} diff={} special=0 "
      "models= ports=",
      "L EndPins", "L DividerChar /"}},
    // A ';' inside a quote left open is text: the value runs on, as the
    // scanner's skip reads it, and the missing ';' is named.
    {"semicolon_inside_an_open_quote",
     "TECHNOLOGY \"t;\nUNITS DISTANCE MICRONS 2000 ;\n",
     {"L Units 2000",
      "M E: In file \"x.def\" at line 3 to 4 occurred 'Syntax error: missing ';' before 'UNITS' "
      "occurred in TECHNOLOGY'",
      "M E: Failed to parse TECHNOLOGY statement"}},
    // A ';' where the value belongs, or glued to a word before the value:
    // the value is named as missing, and the statements after are read as
    // themselves.
    {"value_missing",
     "TECHNOLOGY ;\nUNITS DISTANCE MICRONS;\nUNITS DISTANCE;\nDIEAREA ( 0 0 ) ( 10 10 ) "
     ";\nCOMPONENTS ;\n- u1 INV ;\nEND COMPONENTS\n",
     {"L DieArea {(0,0)(10,10)}",
      "L Component #0 u1 INV eeq= source= status=5 at=2147483647,2147483647 orient= maskshift= "
      "halo=0,0,0,0 routehalo=0,, weight=0 region= flags=000 props={}",
      "L EndComponents",
      "M E: In file \"x.def\" at line 3 occurred 'Syntax error: missing words after 'TECHNOLOGY' "
      "occurred in TECHNOLOGY'",
      "M E: Failed to parse TECHNOLOGY statement",
      "M E: In file \"x.def\" at line 4 occurred 'Syntax error: losing some words occurred in "
      "UNITS'",
      "M E: Failed to parse Units statement",
      "M E: In file \"x.def\" at line 5 occurred 'Syntax error: losing some words occurred in "
      "UNITS'",
      "M E: Failed to parse Units statement",
      "M E: In file \"x.def\" at line 7 occurred 'Syntax error: missing words after 'COMPONENTS' "
      "occurred in COMPONENTS'",
      "M E: Failed to parse COMPONENTS statement"}},
    // Behind the quote that closes quoted text, the rest of its word is
    // plain: a '#' there starts no comment, in a property definition and
    // in an extension as in a value, and the statements after are read as
    // themselves.
    {"hash_behind_a_closing_quote",
     "PROPERTYDEFINITIONS\n  DESIGN dp STRING \"a b\"#c ;\n  NET q STRING \"x\"#;\nEND "
     "PROPERTYDEFINITIONS\nBEGINEXT \"t\"\n  CREATOR \"x\"#y ;\nENDEXT\nDIEAREA ( 0 0 ) ( 10 10 ) "
     ";\n",
     {"L PropertyDefinitions", "L PropertyDefinition DESIGN dp STRING range=0, value=1\"a b\" #c",
      "L PropertyDefinition NET q STRING range=0, value=1\"x\" #", "L EndPropertyDefinitions",
      "L Extension \"t\" |CREATOR \"x\"\n  #y ;\n  |", "L DieArea {(0,0)(10,10)}"}},
    {"units", "UNITS DISTANCE MICRONS 2000 ;\n", {"L Units 2000"}},
    {"units_wrong_unit",
     "UNITS DISTANCE NANOMETERS 1 ;\n",
     {"M E: In file \"x.def\" at line 3 occurred 'Syntax error: unknown keyword 'DISTANCE "
      "NANOMETERS' occurred in UNITS'",
      "M E: Failed to parse Units statement"}},
    {"units_short",
     "UNITS DISTANCE ;\n",
     {"M E: In file \"x.def\" at line 3 occurred 'Syntax error: losing some words occurred in "
      "UNITS'",
      "M E: Failed to parse Units statement"}},
    {"history", "HISTORY ;\nHISTORY a  b ;\n", {"L History a b"}},
    // HISTORY text: a quote inside a word (5" wide) is a character of it,
    // quoted text holds its ';' (also where a comment line stands before
    // it), and the skip to the ';' agrees, so the statements after them are
    // read as themselves.
    {"history_quotes",
     "HISTORY this is 5\" wide ;\nHISTORY \"a ; b\" ;\nHISTORY x # c\n\"y ; z\" ;\nCOMPONENTS 1 "
     ";\n- u1 INV ;\nEND COMPONENTS\n",
     {"L History this is 5\" wide", "L History \"a ; b\"", "L History x \"y ; z\"",
      "L Components 1",
      "L Component #0 u1 INV eeq= source= status=5 at=2147483647,2147483647 orient= maskshift= "
      "halo=0,0,0,0 routehalo=0,, weight=0 region= flags=000 props={}",
      "L EndComponents"}},
    // A quote inside a word of a value (ab"cd, 3"x) quotes nothing, also
    // right after a closing quote ("a""b), and quoted text may close inside
    // its last word ("a ; b"c): in property definitions, components, nets
    // and the skip of the scanner alike.
    {"quotes_inside_words",
     "PROPERTYDEFINITIONS\n  COMPONENT cp STRING ab\"c ;\n  NET p STRING \"x ; y\"z ;\n  NET q "
     "STRING \"a\"\"b ;\n  DESIGN d STRING \"x\";\nEND PROPERTYDEFINITIONS\nCOMPONENTS 2 ;\n- u1 "
     "INV + PROPERTY cp ab\"cd + PLACED ( 0 0 ) N ;\n"
     "- u2 INV + PROPERTY cp \"a ; b\"c + PLACED ( 5 0 ) N ;\nEND COMPONENTS\n"
     "NETS 1 ;\n- n + PROPERTY p 3\"x + ROUTED M1 ( 0 0 ) ( 10 0 ) ;\nEND NETS\n",
     {"L PropertyDefinitions", "L PropertyDefinition COMPONENT cp STRING range=0, value=1ab\"c",
      "L PropertyDefinition NET p STRING range=0, value=1\"x ; y\" z",
      "L PropertyDefinition NET q STRING range=0, value=1\"a\" \"b",
      "L PropertyDefinition DESIGN d STRING range=0, value=1\"x\"", "L EndPropertyDefinitions",
      "L Components 2",
      "L Component #0 u1 INV eeq= source= status=3 at=0,0 orient=N maskshift= halo=0,0,0,0 "
      "routehalo=0,, weight=0 region= flags=000 props={cp=ab\"cd;}",
      "L Component #1 u2 INV eeq= source= status=3 at=5,0 orient=N maskshift= halo=0,0,0,0 "
      "routehalo=0,, weight=0 region= flags=000 props={cp=\"a ; b\"c;}",
      "L EndComponents", "L Nets 1", "L NetName #0 n",
      "L RoutingWire n0 0 layer=M1 taper= shield= points={} mask=0 width=0 style=-1 status=0 "
      "shape=14 orient=8 flags=00000 rp=[ 0,0 rect=2147483647,2147483647,2147483647,2147483647 "
      "ext=-1 mask=0 w=0 do=0,0,0,0 o=8 f=0000][ 10,0 "
      "rect=2147483647,2147483647,2147483647,2147483647 ext=-1 mask=0 w=0 do=0,0,0,0 o=8 f=0000]",
      "L Net n0 n original= props={p=3\"x;} shieldnets={} xtalk=-1 weight=-1 freq=0 estcap=0 "
      "voltage=0 source=5 use=21 pattern=4 special=0 fixedbump=0 subnets= vpins=",
      "L EndNets"}},
    // A backslash makes a quote a character of quoted text, in properties,
    // property definitions and the skip of the scanner alike.
    {"escaped_quotes",
     "PROPERTYDEFINITIONS\n  COMPONENT cp STRING \"a \\\" ; b\" ;\nEND PROPERTYDEFINITIONS\n"
     "COMPONENTS 2 ;\n- u1 INV + PROPERTY cp \"a \\\" b\" + PLACED ( 0 0 ) N ;\n"
     "- u2 INV + PROPERTY cp \"x \\\" ; y \\\\\" + PLACED ( 5 0 ) N ;\nEND COMPONENTS\n"
     "NETS 1 ;\n- n + PROPERTY p \"\\\" ;\" + ROUTED M1 ( 0 0 ) ( 10 0 ) ;\nEND NETS\n",
     {"L PropertyDefinitions",
      "L PropertyDefinition COMPONENT cp STRING range=0, value=1\"a \\\" ; b\"",
      "L EndPropertyDefinitions", "L Components 2",
      "L Component #0 u1 INV eeq= source= status=3 at=0,0 orient=N maskshift= halo=0,0,0,0 "
      "routehalo=0,, weight=0 region= flags=000 props={cp=\"a \\\" b\";}",
      "L Component #1 u2 INV eeq= source= status=3 at=5,0 orient=N maskshift= halo=0,0,0,0 "
      "routehalo=0,, weight=0 region= flags=000 props={cp=\"x \\\" ; y \\\\\";}",
      "L EndComponents", "L Nets 1", "L NetName #0 n",
      "L RoutingWire n0 0 layer=M1 taper= shield= points={} mask=0 width=0 style=-1 status=0 "
      "shape=14 orient=8 flags=00000 rp=[ 0,0 rect=2147483647,2147483647,2147483647,2147483647 "
      "ext=-1 mask=0 w=0 do=0,0,0,0 o=8 f=0000][ 10,0 "
      "rect=2147483647,2147483647,2147483647,2147483647 ext=-1 mask=0 w=0 do=0,0,0,0 o=8 f=0000]",
      "L Net n0 n original= props={p=\"\\\" ;\";} shieldnets={} xtalk=-1 weight=-1 freq=0 "
      "estcap=0 voltage=0 source=5 use=21 pattern=4 special=0 fixedbump=0 subnets= vpins=",
      "L EndNets"}},
    // The timing sections of DEF 5.5 are passed over whole, each with one
    // WARNING; the next section is read as ever.
    {"timing_sections",
     "IOTIMINGS 1 ;\n- ( PIN in1 ) + RISE VARIABLE 6100 7100\n  + CAPACITANCE 0.12 ;\nEND "
     "IOTIMINGS\nCONSTRAINTS 2 ;\n- NET n1 + RISEMAX 1000 ;\n- WIREDLOGIC n1 MAXDIST 400 ;\nEND "
     "CONSTRAINTS\nASSERTIONS 1 ;\n- SUM ( NET n1 , NET n2 ) + FALLMIN 10 ;\nEND ASSERTIONS\n"
     "PINS 1 ;\n- p1 + NET n1 ;\nEND PINS\n",
     {"L Pins 1",
      "L Pin p1 net=n1 dir= netexpr= supply= ground= use= pma={} pmsa={} pca={} diff={} special=0 "
      "models= ports=",
      "L EndPins",
      "M W: In file \"x.def\" at line 3 occurred 'The IOTIMINGS section is skipped: it holds "
      "timing data, which the layout does not use'",
      "M W: In file \"x.def\" at line 7 occurred 'The CONSTRAINTS section is skipped: it holds "
      "timing data, which the layout does not use'",
      "M W: In file \"x.def\" at line 11 occurred 'The ASSERTIONS section is skipped: it holds "
      "timing data, which the layout does not use'"}},
    {"timing_section_without_end",
     "CONSTRAINTS 1 ;\n- NET n1 + RISEMAX 1000 ;\nPINS 1 ;\n- p1 + NET n1 ;\nEND PINS\n",
     {"L EndPins",
      "M W: In file \"x.def\" at line 3 occurred 'The CONSTRAINTS section is skipped: it holds "
      "timing data, which the layout does not use'",
      "M E: In file \"x.def\" at line 3 to 7 occurred 'Syntax error: END CONSTRAINTS is missing "
      "before 'END PINS''",
      "M E: Failed to parse CONSTRAINTS statement"}},
    {"property_definitions",
     "PROPERTYDEFINITIONS\n  COMPONENTPIN DRW STRING \"x ; y\" ;\n  NET w INTEGER RANGE 1 10 5 ;\n "
     " NET w INTEGER RANGE ;\nEND PROPERTYDEFINITIONS\n",
     {"L PropertyDefinitions",
      "L PropertyDefinition COMPONENTPIN DRW STRING range=0, value=1\"x ; y\"",
      "L PropertyDefinition NET w INTEGER range=11,10 value=15",
      "L PropertyDefinition NET w INTEGER range=0, value=1RANGE", "L EndPropertyDefinitions"}},
    // A definition without its ';' does not take the next one (or the
    // section's END) for its value.
    {"property_definitions_without_semicolon",
     "PROPERTYDEFINITIONS\n  NET w INTEGER\n  COMPONENT c STRING \"x\" ;\n  DESIGN d STRING "
     "DESIGN ;\n  GROUP g REAL\nEND PROPERTYDEFINITIONS\n",
     {"L PropertyDefinitions", "L PropertyDefinition COMPONENT c STRING range=0, value=1\"x\"",
      "L PropertyDefinition DESIGN d STRING range=0, value=1DESIGN", "L EndPropertyDefinitions",
      "M E: In file \"x.def\" at line 4 occurred 'Syntax error: missing ';' before 'COMPONENT' "
      "occurred in PROPERTYDEFINITION'",
      "M E: Failed to parse PROPERTYDEFINITIONS statement",
      "M E: In file \"x.def\" at line 7 occurred 'Syntax error: missing ';' before 'END' "
      "occurred in PROPERTYDEFINITION'",
      "M E: Failed to parse PROPERTYDEFINITIONS statement"}},
    {"diearea", "DIEAREA ( 0 0 ) ( 100 * ) ;\n", {"L DieArea {(0,0)(100,0)}"}},
    {"diearea_short",
     "DIEAREA ( 0 0 ) ;\n",
     {"M E: In file \"x.def\" at line 3 occurred 'Syntax error: losing some words occurred in "
      "DIEAREA'",
      "M E: Failed to parse DIEAREA statement"}},
    {"row_do_step",
     "ROW r s 0 10 N STEP 5 0 DO 3 BY 1 ;\n",
     {"L Row r s 0,10 N do=13,1 step=15,0 props={}"}},
    {"row_property",
     "ROW r s 0 10 N + PROPERTY a \"x y\" ;\n",
     {"L Row r s 0,10 N do=00,0 step=00,0 props={a=\"x y\";}"}},
    {"row_bad_number",
     "ROW r s abc 10 N ;\nROW r2 s 0 0 N ;\n",
     {"L Row r2 s 0,0 N do=00,0 step=00,0 props={}",
      "M E: In file \"x.def\" at line 3 occurred 'Failed to transform string 'abc' to number, "
      "invalid format of number string'",
      "M E: Failed to parse ROW statement"}},
    {"row_do_without_by",
     "ROW r s 0 0 N DO 5 ;\n",
     {"M E: In file \"x.def\" at line 3 occurred 'Syntax error: missing words after 'DO' "
      "occurred in ROW'",
      "M E: Failed to parse ROW statement"}},
    {"tracks",
     "TRACKS Y 0 DO 10 STEP 200 MASK 2 SAMEMASK LAYER M1 M2 ;\n",
     {"L Tracks [Y 0 do=10 step=200 mask=21 layers={M1,M2}]"}},
    {"tracks_in_one_call",
     "TRACKS Z 0 DO 2 STEP 5 ; Y 0 DO 3 STEP 7 LAYER M2 ;\n",
     {"L Tracks [Y 0 do=3 step=7 mask=00 layers={M2}]"}},
    {"tracks_direction_only",
     "TRACKS X ;\n",
     {"M E: In file \"x.def\" at line 3 to 4 occurred 'Syntax error: losing some words occurred in "
      "TRACK'",
      "M E: Failed to parse TRACKS statement"}},
    {"tracks_unknown",
     "TRACKS X 0 DO 2 FOO 5 ;\n",
     {"M E: In file \"x.def\" at line 3 to 4 occurred 'Syntax error: unknown keyword 'FOO' "
      "occurred in TRACK'",
      "M E: Failed to parse TRACKS statement"}},
    {"gcellgrid",
     "GCELLGRID X 0 DO 5 STEP 10 ;\nGCELLGRID X 0 D0 5 STEP 10 ;\n",
     {"L GcellGrid [X 0 5 10]",
      "M E: In file \"x.def\" at line 4 occurred 'Syntax error: unknown keyword 'D0 STEP' occurred "
      "in GCELLGRID'",
      "M E: Failed to parse GCELLGRID statement"}},
    {"unknown_keyword_fails_its_line",
     "FOO bar ; baz\nTECHNOLOGY tech ;\n",
     {"L Technology tech",
      "M E: In file \"x.def\" at line 3 occurred 'Syntax error: unknown "
      "keyword 'FOO''",
      "M E: Failed to parse unknown statement 'FOO'"}},
    {"semicolon_after_comment",
     "TECHNOLOGY t1 # ; not seen\n ;\nTECHNOLOGY t2 ;\n",
     {"L Technology t1", "L Technology t2"}},
    {"components",
     "COMPONENTS 6 ;\n- u1 INV ;\n- u2 INV + PLACED ( 10 20 ) FN ;\n- u3 INV + FIXED ( 10 20 ) "
     ";\n- u4 INV + HALO SOFT 1 2 3 4 ;\n- u5 INV + HALO 1 2 3 4 + ROUTEHALO 5 M1 M3 + SOURCE DIST "
     "+ WEIGHT 3 + REGION r1 + EEQMASTER m + MASKSHIFT 12 ;\n- u6 INV + PROPERTY p1 7 p2 \"a\" "
     ";\nEND COMPONENTS\n",
     {"L Components 6",
      "L Component #0 u1 INV eeq= source= status=5 at=2147483647,2147483647 orient= maskshift= "
      "halo=0,0,0,0 routehalo=0,, weight=0 region= flags=000 props={}",
      "L Component #1 u2 INV eeq= source= status=3 at=10,20 orient=FN maskshift= halo=0,0,0,0 "
      "routehalo=0,, weight=0 region= flags=000 props={}",
      "L Component #3 u4 INV eeq= source= status=5 at=2147483647,2147483647 orient= maskshift= "
      "halo=1,2,3,4 routehalo=0,, weight=0 region= flags=110 props={}",
      "L Component #4 u5 INV eeq=m source=DIST status=5 at=2147483647,2147483647 orient= "
      "maskshift=12 halo=1,2,3,4 routehalo=5,M1,M3 weight=3 region=r1 flags=101 props={}",
      "L Component #5 u6 INV eeq= source= status=5 at=2147483647,2147483647 orient= maskshift= "
      "halo=0,0,0,0 routehalo=0,, weight=0 region= flags=000 props={p1=7;p2=\"a\";}",
      "L EndComponents",
      "M E: In file \"x.def\" at line 6 occurred 'Syntax error: missing words after 'FIXED' "
      "occurred in COMPONENT'",
      "M E: Failed to parse COMPONENT statement"}},
    {"component_unknown",
     "COMPONENTS 2 ;\n- u1 INV XYZ ;\n- u2 INV + UNPLACED ;\nEND COMPONENTS\n",
     {"L Components 2",
      "L Component #1 u2 INV eeq= source= status=0 at=2147483647,2147483647 orient= maskshift= "
      "halo=0,0,0,0 routehalo=0,, weight=0 region= flags=000 props={}",
      "L EndComponents",
      "M E: In file \"x.def\" at line 4 occurred 'Syntax error: unknown keyword 'XYZ' occurred in "
      "COMPONENT'",
      "M E: Failed to parse COMPONENT statement"}},
    // A number is read whole: the word 1x is no number, never the 1 it
    // begins with; a real is rounded to the nearest unit.
    {"component_bad_number",
     "COMPONENTS 2 ;\n- u1 INV + PLACED ( 1x 20 ) N ;\n- u2 INV + PLACED ( 2.5 -2.5 ) N ;\nEND "
     "COMPONENTS\n",
     {"L Components 2",
      "L Component #1 u2 INV eeq= source= status=3 at=3,-3 orient=N maskshift= halo=0,0,0,0 "
      "routehalo=0,, weight=0 region= flags=000 props={}",
      "L EndComponents",
      "M E: In file \"x.def\" at line 4 occurred 'Failed to transform string '1x' to number, "
      "invalid format of number string'",
      "M E: Failed to parse COMPONENT statement"}},
    {"componentmaskshift",
     "COMPONENTMASKSHIFT M3 M2 ;\nCOMPONENTMASKSHIFT ;\n",
     {"L ComponentMaskShift {M3,M2}",
      "M E: In file \"x.def\" at line 4 occurred 'Syntax error: losing some words occurred in "
      "COMPONENTMASKSHIFT'",
      "M E: Failed to parse COMPONENTMASKSHIFT statement"}},
    {"pins",
     "PINS 6 ;\n- p1 + NET n1 ;\n- p2 + NET n1 + DIRECTION INPUT + USE SIGNAL ;\n- p3 + NET n1 + "
     "LAYER M1 ( -5 -5 ) ( 5 5 ) + FIXED ( 100 0 ) N ;\n- p4 + NET n1 + PORT + LAYER M1 MASK 2 "
     "SPACING 3 ( 0 0 ) ( 1 1 ) + PORT + POLYGON M2 ( 0 0 ) ( 10 * ) ( * 10 ) + VIA v1 ( 5 5 ) "
     ";\n- p5 + NET n1 + NETEXPR \"power1 VDD\" + SPECIAL + SUPPLYSENSITIVITY vdd + "
     "GROUNDSENSITIVITY vss ;\n- p6 + NET n1 + ANTENNAPINGATEAREA 100 LAYER M1 + ANTENNAMODEL "
     "OXIDE3 + ANTENNAPINGATEAREA 7 + ANTENNAPINMAXAREACAR 9 LAYER M2 + ANTENNAMODEL OXIDE5 + "
     "ANTENNAPINMAXCUTCAR 10 + ANTENNAPINDIFFAREA 4 LAYER M1 + ANTENNAPINPARTIALMETALAREA 5 ;\nEND "
     "PINS\n",
     {"L Pins 6",
      "L Pin p1 net=n1 dir= netexpr= supply= ground= use= pma={} pmsa={} pca={} diff={} special=0 "
      "models= ports=",
      "L Pin p2 net=n1 dir=INPUT netexpr= supply= ground= use=SIGNAL pma={} pmsa={} pca={} diff={} "
      "special=0 models= ports=",
      "L Pin p3 net=n1 dir= netexpr= supply= ground= use= pma={} pmsa={} pca={} diff={} special=0 "
      "models= ports=[kw=0 status=1 at=100,0 orient=N shapes=(0 M1 mask=0 sp=00 drw=00 "
      "{(-5,-5)(5,5)})]",
      "L Pin p4 net=n1 dir= netexpr= supply= ground= use= pma={} pmsa={} pca={} diff={} special=0 "
      "models= ports=[kw=1 status=3 at=2147483647,2147483647 orient= shapes=(0 M1 mask=2 sp=13 "
      "drw=00 {(0,0)(1,1)})][kw=1 status=3 at=2147483647,2147483647 orient= shapes=(1 M2 mask=0 "
      "sp=00 drw=00 {(0,0)(10,0)(10,10)})(2 v1 mask=0 sp=00 drw=00 {(5,5)})]",
      "L Pin p5 net=n1 dir= netexpr=\"power1 VDD\" supply=vdd ground=vss use= pma={} pmsa={} "
      "pca={} diff={} special=1 models= ports=",
      "L Pin p6 net=n1 dir= netexpr= supply= ground= use= pma={5:;} pmsa={} pca={} diff={4:M1;} "
      "special=0 models=[1 gate={100:M1;} car={} scar={} ccar={}][0 gate={} car={} scar={} "
      "ccar={}][3 gate={7:;} car={9:M2;} scar={} ccar={}][0 gate={} car={} scar={} ccar={}] ports=",
      "L EndPins",
      "M W: In file \"x.def\" at line 9 occurred 'ANTENNAMODEL value 'OXIDE5' is incorrect'",
      "M W: In file \"x.def\" at line 9 occurred 'ANTENNAPINMAXCUTCAR lose the layer name'"}},
    {"pin_errors",
     "PINS 3 ;\n- p1 + NET ;\n- p2 + NET n1 + BOGUS x ;\n- p3 + NET n1 + PORT ( 1 1 ) ;\nEND "
     "PINS\n",
     {"L Pins 3", "L EndPins",
      "M E: In file \"x.def\" at line 4 occurred 'Syntax error: losing some words occurred in PIN'",
      "M E: Failed to parse PIN statement",
      "M E: In file \"x.def\" at line 5 occurred 'Syntax error: unknown keyword 'BOGUS' occurred "
      "in PIN'",
      "M E: Failed to parse PIN statement",
      "M E: In file \"x.def\" at line 6 occurred 'Syntax error: a point before any LAYER, "
      "POLYGON or VIA occurred in PIN'",
      "M E: Failed to parse PIN statement"}},
    {"vias",
     "VIAS 4 ;\n- via1 + VIARULE rule1 + CUTSIZE 100 100 + LAYERS M1 V1 M2 + CUTSPACING 50 50 + "
     "ENCLOSURE 10 20 30 40 + ROWCOL 2 3 + PATTERN 2_F0 ;\n- via2 + RECT M1 ( -50 -50 ) ( 50 50 ) "
     "+ RECT V1 + MASK 2 ( -10 -10 ) ( 10 10 ) ;\n- via3 + POLYGON M2 ( 0 0 ) ( 10 * ) ( * 10 ) "
     ";\n- via6 + VIARULE rule1 + ORIGIN 1 2 + OFFSET 3 4 5 6 ;\nEND VIAS\n",
     {"L Vias 4",
      "L Via via1 viarule=1 rule1 cut=100,100 layers=M1,V1,M2 cutsp=50,50 enc=10,20,30,40 "
      "rowcol=12,3 origin=02147483647,2147483647 "
      "offset=02147483647,2147483647,2147483647,2147483647 pattern=2_F0 shapes=",
      "L Via via2 viarule=0  cut=0,0 layers=,, cutsp=0,0 enc=0,0,0,0 rowcol=00,0 "
      "origin=02147483647,2147483647 offset=02147483647,2147483647,2147483647,2147483647 pattern= "
      "shapes=(M1 mask=0 rect=1[-50,-50,50,50]{})(V1 mask=2 rect=1[-10,-10,10,10]{})",
      "L Via via3 viarule=0  cut=0,0 layers=,, cutsp=0,0 enc=0,0,0,0 rowcol=00,0 "
      "origin=02147483647,2147483647 offset=02147483647,2147483647,2147483647,2147483647 pattern= "
      "shapes=(M2 mask=0 rect=0[2147483647,2147483647,2147483647,2147483647]{(0,0)(10,0)(10,10)})",
      "L Via via6 viarule=1 rule1 cut=0,0 layers=,, cutsp=0,0 enc=0,0,0,0 rowcol=00,0 origin=11,2 "
      "offset=13,4,5,6 pattern= shapes=",
      "L EndVias"}},
    {"via_errors",
     "VIAS 4 ;\n- via1 + VIARULE ;\n- via4 + RECT M1 ( 0 0 ) ;\n- via5 + VIARULE r + RECT M1 ( 0 0 "
     ") ( 1 1 ) ;\n- via7 + VIARULE rule1 ;\nEND VIAS\n",
     {"L Vias 4",
      "L Via via7 viarule=1 rule1 cut=0,0 layers=,, cutsp=0,0 enc=0,0,0,0 rowcol=00,0 "
      "origin=02147483647,2147483647 offset=02147483647,2147483647,2147483647,2147483647 pattern= "
      "shapes=",
      "L EndVias",
      "M E: In file \"x.def\" at line 4 occurred 'Syntax error: losing some words occurred in VIA'",
      "M E: Failed to parse VIA statement",
      "M E: In file \"x.def\" at line 5 occurred 'Syntax error: missing words after 'RECT' "
      "occurred in VIA'",
      "M E: Failed to parse VIA statement",
      "M E: In file \"x.def\" at line 6 occurred 'Syntax error: unknown keyword 'RECT' occurred in "
      "VIA'",
      "M E: Failed to parse VIA statement"}},
    {"styles",
     "STYLES 2 ;\n- STYLE 1 ( 0 0 ) ( 10 10 ) ;\n- STYLE 1 ( 0 0 ) ;\nEND STYLES\n",
     {"L Styles 2", "L Style 1 {(0,0)(10,10)}", "L EndStyles",
      "M E: In file \"x.def\" at line 5 occurred 'Syntax error: losing some words occurred in "
      "STYLE'",
      "M E: Failed to parse STYLE statement"}},
    {"nondefaultrules",
     "NONDEFAULTRULES 4 ;\n- ndr1 + HARDSPACING + LAYER M1 WIDTH 200 SPACING 100 WIREEXT 50.5 + "
     "VIA V12 + MINCUTS V1 2 ;\n- ndr2 + LAYER M1 WIDTH 200 + HARDSPACING ;\n- ndr3 + LAYER M1 200 "
     ";\n- ndr4 + PROPERTY LEF58_USEVIACUTCLASS USEVIACUTCLASS V1 VA ; ;\nEND NONDEFAULTRULES\n",
     {"L NonDefaultRules 4",
      "L NonDefaultRule ndr1 hard=1 flags=1101 vias={V12} viarules={} layers=(M1 w=1200 dw=00 "
      "sp=1100 ext=150.5) mincuts=V1:2; props={}",
      "L NonDefaultRule ndr2 hard=1 flags=1000 vias={} viarules={} layers=(M1 w=1200 dw=00 sp=00 "
      "ext=00) mincuts= props={}",
      "L NonDefaultRule ndr4 hard=0 flags=0000 vias={} viarules={} layers= mincuts= "
      "props={LEF58_USEVIACUTCLASS=USEVIACUTCLASS;V1=VA;}",
      "L EndNonDefaultRules",
      "M E: In file \"x.def\" at line 6 occurred 'Syntax error: missing words after 'LAYER' "
      "occurred in NONDEFAULTRULE'",
      "M E: Failed to parse NONDEFAULTRULE statement"}},
    {"ndr_quoted_semicolons",
     "NONDEFAULTRULES 1 ;\n- ndr5 + PROPERTY p \"a ; b\" + VIARULE vr ;\nEND NONDEFAULTRULES\n",
     {"L NonDefaultRules 1",
      "L NonDefaultRule ndr5 hard=0 flags=0010 vias={} viarules={vr} layers= mincuts= props={p=\"a "
      "; b\";}",
      "L EndNonDefaultRules"}},
    {"regions",
     "REGIONS 2 ;\n- r1 ( 0 0 ) ( 100 100 ) ( 200 0 ) ( 300 100 ) + TYPE FENCE ;\n- r2 ( 0 0 ) ( "
     "100 1e2 ) ;\nEND REGIONS\n",
     {"L Regions 2", "L Region r1 type=1FENCE rects=<[0,0,100,100][200,0,300,100]> props={}",
      "L Region r2 type=0 rects=<[0,0,100,100]> props={}", "L EndRegions"}},
    {"blockages",
     "BLOCKAGES 6 ;\n- LAYER M1 RECT ( 0 0 ) ( 100 50 ) ;\n- PLACEMENT + SOFT + PARTIAL 0.5 RECT ( "
     "0 0 ) ( 10 10 ) ;\n- LAYER M2 + SPACING 20 + MASK 2 POLYGON ( 0 0 ) ( 10 * ) ( * 10 ) ;\n- "
     "COMPONENT c1 ;\n- LAYER M1 RECT ( 0 0 ) ;\n- LAYER M1 SPACING ;\nEND BLOCKAGES\n",
     {"L Blockages 6",
      "L Blockage layer=M1 comp= spacing=00 drw=00 mask=0 density=0 flags=1000001000 "
      "rects=<[0,0,100,50]> polygons=<>",
      "L Blockage layer= comp= spacing=00 drw=00 mask=0 density=0.5 flags=0000001011 "
      "rects=<[0,0,10,10]> polygons=<>",
      "L Blockage layer=M2 comp= spacing=120 drw=00 mask=2 density=0 flags=1000000100 rects=<> "
      "polygons=<{(0,0)(10,0)(10,10)}>",
      "L EndBlockages",
      "M E: In file \"x.def\" at line 7 occurred 'Syntax error: unknown keyword 'COMPONENT' "
      "occurred in BLOCKAGE'",
      "M E: Failed to parse BLOCKAGE statement",
      "M E: In file \"x.def\" at line 8 occurred 'Syntax error: missing words after 'RECT' "
      "occurred in "
      "BLOCKAGE'",
      "M E: Failed to parse BLOCKAGE statement",
      "M E: In file \"x.def\" at line 9 occurred 'Syntax error: missing words after 'SPACING' "
      "occurred "
      "in BLOCKAGE'",
      "M E: Failed to parse BLOCKAGE statement"}},
    {"fills",
     "FILLS 4 ;\n- LAYER M3 OPC RECT ( 0 0 ) ( 5 5 ) + MASK 1 ;\n- LAYER M3 FOO ;\n- VIA via7 + "
     "MASK 2 ( 0 0 ) ( 100 0 ) ;\n- LAYER M4 POLYGON ( 0 0 ) ( 10 * ) ( * 10 ) ( 0 10 ) ;\nEND "
     "FILLS\n",
     {"L Fills 4", "L Fill layers=(M3 mask=11 opc=1 <[0,0,5,5]><>) vias=",
      "L Fill layers= vias=(via7 mask=12 opc=0 {(0,0)(100,0)})",
      "L Fill layers=(M4 mask=00 opc=0 <><{(0,0)(10,0)(10,10)(0,10)}>) vias=", "L EndFills",
      "M E: In file \"x.def\" at line 5 occurred 'Syntax error: unknown keyword 'FOO' occurred in "
      "FILL'",
      "M E: Failed to parse FILL statement"}},
    {"slots",
     "SLOTS 3 ;\n- LAYER M1 RECT ( 0 0 ) ( 10 10 ) RECT ( 20 20 ) ( 30 30 ) ;\n- LAYER M1 RECT ( 0 "
     "0 ) ( 10 10 ) + RECT ( 20 20 ) ( 30 30 ) ;\n- LAYER M1 RECT ( * 0 ) ( 10 10 ) ;\nEND SLOTS\n",
     {"L Slots 3", "L Slot (M1 <[0,0,10,10][20,20,30,30]><>)", "L EndSlots",
      "M E: In file \"x.def\" at line 5 occurred 'Syntax error: unknown keyword '+' occurred in "
      "SLOT'",
      "M E: Failed to parse Slots statement",
      "M E: In file \"x.def\" at line 6 occurred 'Failed to transform string '*' to number, "
      "invalid format of number string'",
      "M E: Failed to parse Slots statement"}},
    {"pinproperties",
     "PINPROPERTIES 3 ;\n- PIN P1 + PROPERTY side \"left edge\" ;\n- C1 A PROPERTY w 3 + PROPERTY "
     "h 4 ;\n- C1 A + PROPERTY w ;\nEND PINPROPERTIES\n",
     {"L PinProperties 3", "L PinProperty  P1 props={side=\"left edge\";}",
      "L PinProperty C1 A props={w=3;h=4;}", "L EndPinProperties",
      "M E: In file \"x.def\" at line 6 occurred 'Syntax error: missing words after 'PROPERTY' "
      "occurred in PIN PROPERTY'",
      "M E: Failed to parse PINPROPERTY statement"}},
    {"groups",
     "GROUPS 2 ;\n- g1 U1 U2/* + REGION r1 + PROPERTY p 1 ;\n- g2 ;\nEND GROUPS\n",
     {"L Groups 2", "L Group g1 comps={U1,U2/*} region=1r1 props={p=1;}",
      "L Group g2 comps={} region=0 props={}", "L EndGroups"}},
    {"scanchains",
     "SCANCHAINS 5 ;\n- chain1 + START U1 SO + FLOATING U2 ( IN SI ) ( OUT SO ) U3 + STOP U4 SI "
     ";\n- chain2 + START PIN scanin ;\n- chain3 + ORDERED U1 ( BITS 4 ) U2 + ORDERED U3 ;\n- "
     "chain4 + MAXBITS x ;\n- chain5 + PARTITION ;\nEND SCANCHAINS\n",
     {"L ScanChains 5",
      "L ScanChain chain1 partition= maxbits=-1 common=//0 start=U1/SO/1 stop=U4/SI/1 "
      "floating={U2:SI:SO:-1;U3:::-1;} ordered=",
      "L ScanChain chain2 partition= maxbits=-1 common=//0 start=PIN/scanin/1 stop=//0 floating={} "
      "ordered=",
      "L ScanChain chain3 partition= maxbits=-1 common=//0 start=//0 stop=//0 floating={} "
      "ordered={U1:::4;U2:::-1;}{U3:::-1;}",
      "L EndScanChains",
      "M E: In file \"x.def\" at line 7 occurred 'Failed to transform string 'x' to number, "
      "invalid format of number string'",
      "M E: Failed to parse SCANCHAIN statement",
      "M E: In file \"x.def\" at line 8 occurred 'Syntax error: missing words after 'PARTITION' "
      "occurred in SCANCHAIN'",
      "M E: Failed to parse SCANCHAIN statement"}},
    {"scanchain_common_pins",
     "SCANCHAINS 1 ;\n- c + COMMONSCANPINS ( IN a ) ( OUT b ) + PARTITION p + MAXBITS 7 ;\nEND "
     "SCANCHAINS\n",
     {"L ScanChains 1",
      "L ScanChain c partition=p maxbits=7 common=a/b/1 start=//0 stop=//0 floating={} ordered=",
      "L EndScanChains"}},
    {"extension",
     "BEGINEXT \"tag\"\n a b\n c \"x y\"\nENDEXT\nTECHNOLOGY after ;\n",
     {"L Extension \"tag\" |a b\n  c \"x y\"\n  |", "L Technology after"}},
    {"nets",
     "NETS 6 ;\n- MUSTJOIN ( C1 A ) ;\n- ;\n- n3 ( C1 A ) ( C2 B + SYNTHESIZED ) + USE POWER + USE "
     "BOGUS ;\n- n4 + PROPERTY p \"a b\" + SOURCE TEST + PATTERN TRUNK + WEIGHT 5 + XTALK 3 + "
     "FREQUENCY 1.5 + ESTCAP 2.5 + ORIGINAL o + FIXEDBUMP + SHIELDNET s1 ;\n- n5 + PROPERTY a 1 b "
     ";\n- n6 + WEIGHT x ;\nEND NETS\n",
     {"L Nets 6", "L NetName #0 ", "L Connection n0 C1 A 00",
      "L Net n0  original= props={} shieldnets={} xtalk=-1 weight=-1 freq=0 estcap=0 voltage=0 "
      "source=5 use=21 pattern=4 special=0 fixedbump=0 subnets= vpins=",
      "L Net null  original= props={} shieldnets={} xtalk=-1 weight=-1 freq=0 estcap=0 voltage=0 "
      "source=5 use=21 pattern=4 special=0 fixedbump=0 subnets= vpins=",
      "L NetName #2 n3", "L Connection n2 C1 A 00", "L Connection n2 C2 B 01",
      "L Net n2 n3 original= props={} shieldnets={} xtalk=-1 weight=-1 freq=0 estcap=0 voltage=0 "
      "source=5 use=1 pattern=4 special=0 fixedbump=0 subnets= vpins=",
      "L NetName #3 n4",
      "L Net n3 n4 original=o props={p=\"a b\";} shieldnets={s1} xtalk=3 weight=5 freq=1.5 "
      "estcap=2.5 voltage=0 source=4 use=21 pattern=2 special=0 fixedbump=1 subnets= vpins=",
      "L NetName #4 n5", "L NetName #5 n6", "L EndNets",
      "M E: In file \"x.def\" at line 8 occurred 'Syntax error: unknown keyword 'b' occurred in "
      "NET'",
      "M E: Failed to parse NET statement",
      "M E: In file \"x.def\" at line 9 occurred 'Failed to transform string 'x' to number, "
      "invalid format of number string'",
      "M E: Failed to parse NET statement"}},
    {"net_subnet_vpin",
     "NETS 3 ;\n- n1 + SUBNET s1 ( C1 A ) ( PIN P ) NONDEFAULTRULE r1 ;\n- n2 + SUBNET s1 ( C1 A B "
     ") ( ;\n- n3 + VPIN vpinA LAYER M1 ( -10 -10 ) ( 10 * ) PLACED ( 100 200 ) FN + "
     "NONDEFAULTRULE ndr ;\nEND NETS\n",
     {"L Nets 3", "L NetName #0 n1",
      "L Net n0 n1 original= props={} shieldnets={} xtalk=-1 weight=-1 freq=0 estcap=0 voltage=0 "
      "source=5 use=21 pattern=4 special=0 fixedbump=0 subnets=[s1 ndr=r1 pins=C1/A/0;PIN/P/0; "
      "wires=] vpins=",
      "L NetName #1 n2", "L NetName #2 n3", "L NetNDR n2 ndr",
      "L Net n2 n3 original= props={} shieldnets={} xtalk=-1 weight=-1 freq=0 estcap=0 voltage=0 "
      "source=5 use=21 pattern=4 special=0 fixedbump=0 subnets= vpins=[vpinA layer=M1 "
      "rect=-10,-10,10,-10 at=100,200 status=3 orient=4]",
      "L EndNets",
      "M E: In file \"x.def\" at line 5 occurred 'Syntax error: unknown keyword '(' occurred in "
      "NET'",
      "M E: Failed to parse NET statement"}},
    {"net_wiring",
     "NETS 3 ;\n- n1 ( C1 A ) + ROUTED M1 ( 0 0 ) ( 100 * ) VIA12 NEW M2 ( 100 0 ) ( * 200 ) + USE "
     "SIGNAL ;\n- n2 + ROUTED M1 TAPER STYLE 2 ( 10 20 5 ) RECT ( -5 -5 5 5 ) MASK 2 VIA12 N ( 30 "
     "* ) ;\n- n3 + ROUTED M1 VIRTUAL VIRTUAL ( 0 0 ) VIRTUAL ( 5 0 ) WIDTH 7 ( 9 0 ) VIRTUAL "
     ";\nEND NETS\n",
     {"L Nets 3", "L NetName #0 n1", "L Connection n0 C1 A 00",
      "L RoutingWire n0 0 layer=M1 taper= shield= points={} mask=0 width=0 style=-1 status=0 "
      "shape=14 orient=8 flags=00000 rp=[ 0,0 rect=2147483647,2147483647,2147483647,2147483647 "
      "ext=-1 mask=0 w=0 do=0,0,0,0 o=8 f=0000][ 100,0 "
      "rect=2147483647,2147483647,2147483647,2147483647 ext=-1 mask=0 w=0 do=0,0,0,0 o=8 "
      "f=0000][VIA12 2147483647,2147483647 rect=2147483647,2147483647,2147483647,2147483647 ext=-1 "
      "mask=0 w=0 do=0,0,0,0 o=8 f=1000]",
      "L RoutingWire n0 0 layer=M2 taper= shield= points={} mask=0 width=0 style=-1 status=0 "
      "shape=14 orient=8 flags=00001 rp=[ 100,0 rect=2147483647,2147483647,2147483647,2147483647 "
      "ext=-1 mask=0 w=0 do=0,0,0,0 o=8 f=0000][ 100,200 "
      "rect=2147483647,2147483647,2147483647,2147483647 ext=-1 mask=0 w=0 do=0,0,0,0 o=8 f=0000]",
      "L Net n0 n1 original= props={} shieldnets={} xtalk=-1 weight=-1 freq=0 estcap=0 voltage=0 "
      "source=5 use=0 pattern=4 special=0 fixedbump=0 subnets= vpins=",
      "L NetName #1 n2",
      "L RoutingWire n1 0 layer=M1 taper= shield= points={} mask=0 width=0 style=2 status=0 "
      "shape=14 orient=8 flags=10000 rp=[ 10,20 rect=2147483647,2147483647,2147483647,2147483647 "
      "ext=5 mask=0 w=0 do=0,0,0,0 o=8 f=0000][ 2147483647,2147483647 rect=-5,-5,5,5 ext=-1 mask=0 "
      "w=0 do=0,0,0,0 o=8 f=0100][VIA12 2147483647,2147483647 "
      "rect=2147483647,2147483647,2147483647,2147483647 ext=-1 mask=2 w=0 do=0,0,0,0 o=0 f=1000][ "
      "30,20 rect=2147483647,2147483647,2147483647,2147483647 ext=-1 mask=2 w=0 do=0,0,0,0 o=8 "
      "f=0000]",
      "L Net n1 n2 original= props={} shieldnets={} xtalk=-1 weight=-1 freq=0 estcap=0 voltage=0 "
      "source=5 use=21 pattern=4 special=0 fixedbump=0 subnets= vpins=",
      "L NetName #2 n3",
      "L RoutingWire n2 0 layer=M1 taper= shield= points={} mask=0 width=0 style=-1 status=0 "
      "shape=14 orient=8 flags=00000 rp=[ 0,0 rect=2147483647,2147483647,2147483647,2147483647 "
      "ext=-1 mask=0 w=0 do=0,0,0,0 o=8 f=0010][ 5,0 "
      "rect=2147483647,2147483647,2147483647,2147483647 ext=-1 mask=0 w=0 do=0,0,0,0 o=8 f=0010][ "
      "9,0 rect=2147483647,2147483647,2147483647,2147483647 ext=-1 mask=0 w=7 do=0,0,0,0 o=8 "
      "f=0000]",
      "L Net n2 n3 original= props={} shieldnets={} xtalk=-1 weight=-1 freq=0 estcap=0 voltage=0 "
      "source=5 use=21 pattern=4 special=0 fixedbump=0 subnets= vpins=",
      "L EndNets",
      "M W: In file \"x.def\" at line 6 occurred 'Incomplete statement VIRTUAL has been ignored'",
      "M W: In file \"x.def\" at line 6 occurred 'Incomplete statement VIRTUAL has been ignored'"}},
    {"specialnets",
     "SPECIALNETS 4 ;\n- VDD ( * VDD ) + ROUTED M1 200 ( 0 0 ) ( 10 0 ) NEW M2 200 ( 10 0 ) ( 10 "
     "20 ) + USE POWER + VOLTAGE 1.1 ;\n- VSS + SHIELD VSS M3 300 ( 0 0 ) ( 0 50 ) NEW M3 300 ( 0 "
     "50 ) ( 5 50 ) ;\n- s3 + ROUTED + RECT M1 ( 0 0 ) ( 10 10 ) + FIXED + POLYGON M2 ( 0 0 ) ( 10 "
     "* ) ( * 10 ) ;\n- s4 + ROUTED M1 200 + SHAPE STRIPE ( 0 100 ) ( 5000 * ) via12 ( * 900 0 ) "
     "MASK 031 via1 FN DO 3 BY 2 STEP 100 200 ;\nEND SPECIALNETS\n",
     {"L SNets 4", "L SNetName #0 VDD", "L Connection s0 * VDD 10",
      "L RoutingWire s0 1 layer=M1 taper= shield= points={} mask=0 width=200 style=-1 status=0 "
      "shape=14 orient=8 flags=00000 rp=[ 0,0 rect=2147483647,2147483647,2147483647,2147483647 "
      "ext=-1 mask=0 w=0 do=0,0,0,0 o=8 f=0000][ 10,0 "
      "rect=2147483647,2147483647,2147483647,2147483647 ext=-1 mask=0 w=0 do=0,0,0,0 o=8 f=0000]",
      "L RoutingWire s0 1 layer=M2 taper= shield= points={} mask=0 width=200 style=-1 status=0 "
      "shape=14 orient=8 flags=00001 rp=[ 10,0 rect=2147483647,2147483647,2147483647,2147483647 "
      "ext=-1 mask=0 w=0 do=0,0,0,0 o=8 f=0000][ 10,20 "
      "rect=2147483647,2147483647,2147483647,2147483647 ext=-1 mask=0 w=0 do=0,0,0,0 o=8 f=0000]",
      "L SNet s0 VDD original= props={} shieldnets={} xtalk=-1 weight=-1 freq=0 estcap=0 "
      "voltage=1.1 source=5 use=1 pattern=4 special=1 fixedbump=0 subnets= vpins=",
      "L SNetName #1 VSS",
      "L RoutingWire s1 1 layer=M3 taper= shield=VSS points={} mask=0 width=300 style=-1 status=4 "
      "shape=14 orient=8 flags=00000 rp=[ 0,0 rect=2147483647,2147483647,2147483647,2147483647 "
      "ext=-1 mask=0 w=0 do=0,0,0,0 o=8 f=0000][ 0,50 "
      "rect=2147483647,2147483647,2147483647,2147483647 ext=-1 mask=0 w=0 do=0,0,0,0 o=8 f=0000]",
      "L RoutingWire s1 1 layer=M3 taper= shield=VSS points={} mask=0 width=300 style=-1 status=4 "
      "shape=14 orient=8 flags=00001 rp=[ 0,50 rect=2147483647,2147483647,2147483647,2147483647 "
      "ext=-1 mask=0 w=0 do=0,0,0,0 o=8 f=0000][ 5,50 "
      "rect=2147483647,2147483647,2147483647,2147483647 ext=-1 mask=0 w=0 do=0,0,0,0 o=8 f=0000]",
      "L SNet s1 VSS original= props={} shieldnets={} xtalk=-1 weight=-1 freq=0 estcap=0 voltage=0 "
      "source=5 use=21 pattern=4 special=1 fixedbump=0 subnets= vpins=",
      "L SNetName #2 s3",
      "L RoutingWire s2 1 layer=M1 taper= shield= points={(0,0)(10,10)} mask=0 width=0 style=-1 "
      "status=0 shape=14 orient=8 flags=00100 rp=",
      "L RoutingWire s2 1 layer=M2 taper= shield= points={(0,0)(10,0)(10,10)} mask=0 width=0 "
      "style=-1 status=2 shape=14 orient=8 flags=00010 rp=",
      "L SNet s2 s3 original= props={} shieldnets={} xtalk=-1 weight=-1 freq=0 estcap=0 voltage=0 "
      "source=5 use=21 pattern=4 special=1 fixedbump=0 subnets= vpins=",
      "L SNetName #3 s4",
      "L RoutingWire s3 1 layer=M1 taper= shield= points={} mask=0 width=200 style=-1 status=0 "
      "shape=3 orient=8 flags=00000 rp=[ 0,100 rect=2147483647,2147483647,2147483647,2147483647 "
      "ext=-1 mask=0 w=0 do=0,0,0,0 o=8 f=0000][ 5000,100 "
      "rect=2147483647,2147483647,2147483647,2147483647 ext=-1 mask=0 w=0 do=0,0,0,0 o=8 "
      "f=0000][via12 2147483647,2147483647 rect=2147483647,2147483647,2147483647,2147483647 ext=-1 "
      "mask=0 w=0 do=0,0,0,0 o=8 f=0001][ 5000,900 "
      "rect=2147483647,2147483647,2147483647,2147483647 ext=0 mask=0 w=0 do=0,0,0,0 o=8 "
      "f=0000][via1 2147483647,2147483647 rect=2147483647,2147483647,2147483647,2147483647 ext=-1 "
      "mask=31 w=0 do=3,2,100,200 o=4 f=0001]",
      "L SNet s3 s4 original= props={} shieldnets={} xtalk=-1 weight=-1 freq=0 estcap=0 voltage=0 "
      "source=5 use=21 pattern=4 special=1 fixedbump=0 subnets= vpins=",
      "L EndSNets"}},
    {"specialnet_items",
     "SPECIALNETS 3 ;\n- s1 + VIA via7 E ( 1 2 ) ( * * ) + RECT M2 ( 0 0 ) ( * 50 ) ;\n- s2 + "
     "ROUTED M1 200 + STYLE 1 + SHAPE RING ( 0 0 ) ( 10 0 5 ) ;\n- s3 + ROUTED M1 ( 0 0 ) ;\nEND "
     "SPECIALNETS\n",
     {"L SNets 3", "L SNetName #0 s1",
      "L RoutingWire s0 1 layer=via7 taper= shield= points={(1,2)(1,2)} mask=0 width=0 style=-1 "
      "status=5 shape=14 orient=3 flags=01000 rp=",
      "L RoutingWire s0 1 layer=M2 taper= shield= points={(0,0)(0,50)} mask=0 width=0 style=-1 "
      "status=5 shape=14 orient=8 flags=00100 rp=",
      "L SNet s0 s1 original= props={} shieldnets={} xtalk=-1 weight=-1 freq=0 estcap=0 voltage=0 "
      "source=5 use=21 pattern=4 special=1 fixedbump=0 subnets= vpins=",
      "L SNetName #1 s2",
      "L RoutingWire s1 1 layer=M1 taper= shield= points={} mask=0 width=200 style=1 status=0 "
      "shape=14 orient=8 flags=00000 rp=[ 0,0 rect=2147483647,2147483647,2147483647,2147483647 "
      "ext=-1 mask=0 w=0 do=0,0,0,0 o=8 f=0000][ 10,0 "
      "rect=2147483647,2147483647,2147483647,2147483647 ext=5 mask=0 w=0 do=0,0,0,0 o=8 f=0000]",
      "L SNet s1 s2 original= props={} shieldnets={} xtalk=-1 weight=-1 freq=0 estcap=0 voltage=0 "
      "source=5 use=21 pattern=4 special=1 fixedbump=0 subnets= vpins=",
      "L SNetName #2 s3", "L EndSNets",
      "M E: In file \"x.def\" at line 6 occurred 'Failed to transform string '(' to number, "
      "invalid format of number string'",
      "M E: Failed to parse SPECIALNET statement"}},
    {"specialnet_unknown",
     "SPECIALNETS 1 ;\n- s1 + ROUTED M1 200 ( 0 0 ) ( 1 0 )\n  + BOGUS 1 ;\nEND SPECIALNETS\n",
     {"L SNets 1", "L SNetName #0 s1",
      "L RoutingWire s0 1 layer=M1 taper= shield= points={} mask=0 width=200 style=-1 status=0 "
      "shape=14 orient=8 flags=00000 rp=[ 0,0 rect=2147483647,2147483647,2147483647,2147483647 "
      "ext=-1 mask=0 w=0 do=0,0,0,0 o=8 f=0000][ 1,0 "
      "rect=2147483647,2147483647,2147483647,2147483647 ext=-1 mask=0 w=0 do=0,0,0,0 o=8 f=0000]",
      "L EndSNets",
      "M E: In file \"x.def\" at line 4 to 5 occurred 'Syntax error: unknown keyword 'BOGUS' "
      "occurred in SPECIALNET'",
      "M E: Failed to parse SPECIALNET statement"}},
    {"disabled_end_without_handler", "END FOO\nTECHNOLOGY t ;\n", {"L Technology t"}},
    // Options kept from earlier versions of DEF are read: what the records
    // carry is taken, the rest skipped; a malformed number in them still
    // fails the statement.
    {"component_earlier_forms",
     "COMPONENTS 4 ;\n- u1 INV + EEQMASTER A + GENERATE gen p1 p2 + SOURCE NETLIST + FOREIGN f1 ( "
     "-5 -5 ) N + PLACED ( 10 20 ) FS ;\n- u2 INV + FOREIGN f2 + REGION ( 0 0 ) ( 100 100 ) + "
     "UNPLACED ;\n- u3 INV + UNPLACED ( 5 6 ) W ;\n- u4 INV + FOREIGN f3 ( x 0 ) N ;\nEND "
     "COMPONENTS\n",
     {"L Components 4",
      "L Component #0 u1 INV eeq=A source=NETLIST status=3 at=10,20 orient=FS maskshift= "
      "halo=0,0,0,0 routehalo=0,, weight=0 region= flags=000 props={}",
      "L Component #1 u2 INV eeq= source= status=0 at=2147483647,2147483647 orient= maskshift= "
      "halo=0,0,0,0 routehalo=0,, weight=0 region= flags=000 props={}",
      "L Component #2 u3 INV eeq= source= status=0 at=5,6 orient=W maskshift= halo=0,0,0,0 "
      "routehalo=0,, weight=0 region= flags=000 props={}",
      "L EndComponents",
      "M E: In file \"x.def\" at line 7 occurred 'Failed to transform string 'x' to number, "
      "invalid format of number string'",
      "M E: Failed to parse COMPONENT statement"}},
    {"group_earlier_forms",
     "GROUPS 3 ;\n- g1 I3 I2 + SOFT MAXHALFPERIMETER 4000 MAXX 100000 MAXY 100000 + REGION r1 "
     ";\n- g2 I4 + SOFT + REGION ( 0 0 ) ( 100 100 ) ;\n- g3 I5 + SOFT MAXX y ;\nEND GROUPS\n",
     {"L Groups 3", "L Group g1 comps={I3,I2} region=1r1 props={}",
      "L Group g2 comps={I4} region=0 props={}", "L EndGroups",
      "M E: In file \"x.def\" at line 6 occurred 'Failed to transform string 'y' to number, "
      "invalid format of number string'",
      "M E: Failed to parse GROUP statement"}},
    {"specialnet_width",
     "SPECIALNETS 1 ;\n- SN1 ( * VDD ) + WIDTH M1 200 + WIDTH M2 300 + VOLTAGE 3.3 + ROUTED M1 120 "
     "( 0 0 ) ( 10 0 ) ;\nEND SPECIALNETS\n",
     {"L SNets 1", "L SNetName #0 SN1", "L Connection s0 * VDD 10",
      "L RoutingWire s0 1 layer=M1 taper= shield= points={} mask=0 width=120 style=-1 status=0 "
      "shape=14 orient=8 flags=00000 rp=[ 0,0 rect=2147483647,2147483647,2147483647,2147483647 "
      "ext=-1 mask=0 w=0 do=0,0,0,0 o=8 f=0000][ 10,0 "
      "rect=2147483647,2147483647,2147483647,2147483647 ext=-1 mask=0 w=0 do=0,0,0,0 o=8 f=0000]",
      "L SNet s0 SN1 original= props={} shieldnets={} xtalk=-1 weight=-1 freq=0 estcap=0 "
      "voltage=3.3 source=5 use=21 pattern=4 special=1 fixedbump=0 subnets= vpins=",
      "L EndSNets"}},
    {"via_patternname",
     "VIAS 1 ;\n- V1 + PATTERNNAME VIAGEN_12 + RECT M1 ( -5 -5 ) ( 5 5 ) + RECT V1 ( -1 -1 ) ( 1 1 "
     ") ;\nEND VIAS\n",
     {"L Vias 1",
      "L Via V1 viarule=0  cut=0,0 layers=,, cutsp=0,0 enc=0,0,0,0 rowcol=00,0 "
      "origin=02147483647,2147483647 offset=02147483647,2147483647,2147483647,2147483647 pattern= "
      "shapes=(M1 mask=0 rect=1[-5,-5,5,5]{})(V1 mask=0 rect=1[-1,-1,1,1]{})",
      "L EndVias"}},
    {"blockage_rect_without_parentheses",
     "BLOCKAGES 3 ;\n- LAYER met2 RECT 3365990 2262740 3375745 2262880 ;\n- LAYER M1 RECT 0 0 10 "
     "10 RECT ( 20 20 ) ( 30 30 ) ;\n- LAYER M1 RECT 0 0 10 ;\nEND BLOCKAGES\n",
     {"L Blockages 3",
      "L Blockage layer=met2 comp= spacing=00 drw=00 mask=0 density=0 flags=1000001000 "
      "rects=<[3365990,2262740,3375745,2262880]> polygons=<>",
      "L Blockage layer=M1 comp= spacing=00 drw=00 mask=0 density=0 flags=1000001000 "
      "rects=<[0,0,10,10][20,20,30,30]> polygons=<>",
      "L EndBlockages",
      "M E: In file \"x.def\" at line 6 occurred 'Syntax error: missing words after 'RECT' "
      "occurred in "
      "BLOCKAGE'",
      "M E: Failed to parse BLOCKAGE statement"}},
    // An unknown word after a pin's port is refused as one before it is; the
    // pin's own options given after its port are read, and port words after
    // them go on with that port.
    {"pin_unknown_word_after_port",
     "PINS 1 ;\n- p1 + NET n1 + DIRECTION INPUT + USE SIGNAL + PORT + LAYER M1 ( -10 -10 ) ( 10 "
     "10 ) + ZQXBOGUS ( 500 500 ) N ;\nEND PINS\n",
     {"L Pins 1", "L EndPins",
      "M E: In file \"x.def\" at line 4 occurred 'Syntax error: unknown keyword 'ZQXBOGUS' "
      "occurred in PIN'",
      "M E: Failed to parse PIN statement"}},
    {"pin_options_after_port",
     "PINS 1 ;\n- p1 + NET n1 + PORT + LAYER M1 ( -10 -10 ) ( 10 10 ) + USE SIGNAL + DIRECTION "
     "INPUT + FIXED ( 100 200 ) N + PORT + LAYER M2 ( 0 0 ) ( 1 1 ) + PLACED ( 5 5 ) S ;\nEND "
     "PINS\n",
     {"L Pins 1",
      "L Pin p1 net=n1 dir=INPUT netexpr= supply= ground= use=SIGNAL pma={} pmsa={} pca={} "
      "diff={} special=0 models= ports=[kw=1 status=1 at=100,200 orient=N shapes=(0 M1 mask=0 "
      "sp=00 drw=00 {(-10,-10)(10,10)})][kw=1 status=2 at=5,5 orient=S shapes=(0 M2 mask=0 sp=00 "
      "drw=00 {(0,0)(1,1)})]",
      "L EndPins"}},
    // A "-" before the last entry's ";" begins the next entry: refused in
    // every section of "-" entries, never two statements merged into one;
    // inside a quoted text it is text.
    // The entry after the missing ';' is read as itself.
    {"pins_without_semicolon",
     "PINS 2 ;\n- p1 + NET n1 + LAYER M1 ( 0 0 ) ( 1 1 ) + FIXED ( 0 0 ) N\n- p2 + NET n2 ;\nEND "
     "PINS\n",
     {"L Pins 2",
      "L Pin p2 net=n2 dir= netexpr= supply= ground= use= pma={} pmsa={} pca={} diff={} special=0 "
      "models= ports=",
      "L EndPins",
      "M E: In file \"x.def\" at line 4 to 5 occurred 'Syntax error: missing ';' before '-' "
      "occurred in PIN'",
      "M E: Failed to parse PIN statement"}},
    {"components_without_semicolon",
     "COMPONENTS 2 ;\n- u1 INV + PLACED ( 0 0 ) N\n- u2 INV ;\nEND COMPONENTS\n",
     {"L Components 2",
      "L Component #1 u2 INV eeq= source= status=5 at=2147483647,2147483647 orient= maskshift= "
      "halo=0,0,0,0 routehalo=0,, weight=0 region= flags=000 props={}",
      "L EndComponents",
      "M E: In file \"x.def\" at line 4 to 5 occurred 'Syntax error: missing ';' before '-' "
      "occurred in COMPONENT'",
      "M E: Failed to parse COMPONENT statement"}},
    {"nets_without_semicolon",
     "NETS 2 ;\n- n1 ( u1 A )\n- n2 ( u2 A ) ;\nEND NETS\n",
     {"L Nets 2", "L NetName #0 n1", "L Connection n0 u1 A 00", "L NetName #1 n2",
      "L Connection n1 u2 A 00",
      "L Net n1 n2 original= props={} shieldnets={} xtalk=-1 weight=-1 freq=0 estcap=0 voltage=0 "
      "source=5 use=21 pattern=4 special=0 fixedbump=0 subnets= vpins=",
      "L EndNets",
      "M E: In file \"x.def\" at line 4 to 5 occurred 'Syntax error: missing ';' before '-' "
      "occurred in NET'",
      "M E: Failed to parse NET statement"}},
    {"vias_without_semicolon",
     "VIAS 2 ;\n- v1 + RECT M1 ( 0 0 ) ( 1 1 )\n- v2 + RECT M1 ( 0 0 ) ( 1 1 ) ;\nEND VIAS\n",
     {"L Vias 2",
      "L Via v2 viarule=0  cut=0,0 layers=,, cutsp=0,0 enc=0,0,0,0 rowcol=00,0 "
      "origin=02147483647,2147483647 offset=02147483647,2147483647,2147483647,2147483647 pattern= "
      "shapes=(M1 mask=0 rect=1[0,0,1,1]{})",
      "L EndVias",
      "M E: In file \"x.def\" at line 4 to 5 occurred 'Syntax error: missing ';' before '-' "
      "occurred in VIA'",
      "M E: Failed to parse VIA statement"}},
    {"rules_without_semicolon",
     "NONDEFAULTRULES 2 ;\n- r1 + HARDSPACING\n- r2 + HARDSPACING ;\nEND NONDEFAULTRULES\n",
     {"L NonDefaultRules 2",
      "L NonDefaultRule r2 hard=1 flags=0000 vias={} viarules={} layers= mincuts= props={}",
      "L EndNonDefaultRules",
      "M E: In file \"x.def\" at line 4 to 5 occurred 'Syntax error: missing ';' before '-' "
      "occurred in NONDEFAULTRULE'",
      "M E: Failed to parse NONDEFAULTRULE statement"}},
    // An END that closes the section before the last entry's ';': one
    // ERROR, and the next section is read as itself.
    {"end_before_semicolon",
     "COMPONENTS 2 ;\n- u1 INV ;\n- u2 INV + PLACED ( 0 0 ) N\nEND COMPONENTS\nNETS 1 ;\n- n1 ( "
     "u1 A ) ;\nEND NETS\n",
     {"L Components 2",
      "L Component #0 u1 INV eeq= source= status=5 at=2147483647,2147483647 orient= maskshift= "
      "halo=0,0,0,0 routehalo=0,, weight=0 region= flags=000 props={}",
      "L EndComponents", "L Nets 1", "L NetName #0 n1", "L Connection n0 u1 A 00",
      "L Net n0 n1 original= props={} shieldnets={} xtalk=-1 weight=-1 freq=0 estcap=0 voltage=0 "
      "source=5 use=21 pattern=4 special=0 fixedbump=0 subnets= vpins=",
      "L EndNets",
      "M E: In file \"x.def\" at line 5 to 6 occurred 'Syntax error: missing ';' before 'END' "
      "occurred in COMPONENT'",
      "M E: Failed to parse COMPONENT statement"}},
    {"entries_without_dash",
     "COMPONENTS 2 ;\nu1 INV ;\n- u2 INV ;\nEND COMPONENTS\nFOO 1 2\n- n ;\n",
     {"L Components 2",
      "L Component #0 u2 INV eeq= source= status=5 at=2147483647,2147483647 orient= maskshift= "
      "halo=0,0,0,0 routehalo=0,, weight=0 region= flags=000 props={}",
      "L EndComponents",
      "M E: In file \"x.def\" at line 4 occurred 'Syntax error: unknown keyword 'u1' occurred in "
      "COMPONENTS, whose entries begin with '-''",
      "M E: Failed to parse COMPONENT statement",
      "M E: In file \"x.def\" at line 7 occurred 'Syntax error: unknown keyword 'FOO''",
      "M E: Failed to parse unknown statement 'FOO'",
      "M E: In file \"x.def\" at line 8 occurred 'Syntax error: an entry '-' outside any section'",
      "M E: Failed to parse unknown statement '-'"}},
    {"pin_net_keyword",
     "PINS 1 ;\n- p1 + ZQXBOGUS clk ;\nEND PINS\n",
     {"L Pins 1", "L EndPins",
      "M E: In file \"x.def\" at line 4 occurred 'Syntax error: unknown keyword 'ZQXBOGUS' "
      "occurred in PIN'",
      "M E: Failed to parse PIN statement"}},
    // Quoted text holds ';' and '#'; a signed number is a number in routing
    // points; DEF 5.8 masks after a special shape's layer or via name.
    {"quoted_text_and_signed_points",
     "COMPONENTS 1 ;\n- u1 INV + PROPERTY s \"a ; b # c\" + PLACED ( +10 20 ) N ;\nEND "
     "COMPONENTS\nNETS 1 ;\n- n + PROPERTY p \"#\" + ROUTED M1 ( +10 -20 ) ( +30 * +5 ) ;\nEND "
     "NETS\n",
     {"L Components 1",
      "L Component #0 u1 INV eeq= source= status=3 at=10,20 orient=N maskshift= halo=0,0,0,0 "
      "routehalo=0,, weight=0 region= flags=000 props={s=\"a ; b # c\";}",
      "L EndComponents", "L Nets 1", "L NetName #0 n",
      "L RoutingWire n0 0 layer=M1 taper= shield= points={} mask=0 width=0 style=-1 status=0 "
      "shape=14 orient=8 flags=00000 rp=[ 10,-20 "
      "rect=2147483647,2147483647,2147483647,2147483647 ext=-1 mask=0 w=0 do=0,0,0,0 o=8 "
      "f=0000][ 30,-20 rect=2147483647,2147483647,2147483647,2147483647 ext=5 mask=0 w=0 "
      "do=0,0,0,0 o=8 f=0000]",
      "L Net n0 n original= props={p=\"#\";} shieldnets={} xtalk=-1 weight=-1 freq=0 estcap=0 "
      "voltage=0 source=5 use=21 pattern=4 special=0 fixedbump=0 subnets= vpins=",
      "L EndNets"}},
    {"special_shape_masks",
     "SPECIALNETS 1 ;\n- s + RECT M1 + MASK 2 ( 0 0 ) ( 100 100 ) + POLYGON M2 + MASK 1 ( 0 0 ) ( "
     "0 5 ) ( 5 5 ) + VIA V12 + MASK 031 N ( 5 5 ) ;\nEND SPECIALNETS\n",
     {"L SNets 1", "L SNetName #0 s",
      "L RoutingWire s0 1 layer=M1 taper= shield= points={(0,0)(100,100)} mask=2 width=0 "
      "style=-1 status=5 shape=14 orient=8 flags=00100 rp=",
      "L RoutingWire s0 1 layer=M2 taper= shield= points={(0,0)(0,5)(5,5)} mask=1 width=0 "
      "style=-1 status=5 shape=14 orient=8 flags=00010 rp=",
      "L RoutingWire s0 1 layer=V12 taper= shield= points={(5,5)} mask=31 width=0 style=-1 "
      "status=5 shape=14 orient=0 flags=01000 rp=",
      "L SNet s0 s original= props={} shieldnets={} xtalk=-1 weight=-1 freq=0 estcap=0 voltage=0 "
      "source=5 use=21 pattern=4 special=1 fixedbump=0 subnets= vpins=",
      "L EndSNets"}},
    {"malformed_routing_points",
     "NETS 4 ;\n- n1 + ROUTED M1 ( 0 0 ) ( 5000 6000 VIA12 ;\n- n2 + ROUTED M1 ( 7000 ) ;\n- n3 + "
     "ROUTED M1 ( 0 0 ) NEW M1 5000 5000 ) ;\n- n4 + ROUTED M1 ( 0 0 ) RECT ( -50 -50 50 ) "
     ";\nEND NETS\nSPECIALNETS 3 ;\n- s1 + ROUTED M1 20 ( 0 0 ) ( 7000 ) ;\n- s2 + RECT M1 ( 0 "
     "0 ) ( 5 ) ;\n- s3 + ROUTED M1 20 ( 0 0 ) V12 DO 2 BY 3 ;\nEND SPECIALNETS\n",
     {"L Nets 4",
      "L NetName #0 n1",
      "L NetName #1 n2",
      "L NetName #2 n3",
      "L RoutingWire n2 0 layer=M1 taper= shield= points={} mask=0 width=0 style=-1 status=0 "
      "shape=14 orient=8 flags=00000 rp=[ 0,0 rect=2147483647,2147483647,2147483647,2147483647 "
      "ext=-1 mask=0 w=0 do=0,0,0,0 o=8 f=0000]",
      "L NetName #3 n4",
      "L EndNets",
      "L SNets 3",
      "L SNetName #0 s1",
      "L SNetName #1 s2",
      "L SNetName #2 s3",
      "L EndSNets",
      "M E: In file \"x.def\" at line 4 occurred 'Syntax error: a point is '( x y [ext] )', "
      "found '( 5000 6000 VIA12' occurred in NET'",
      "M E: Failed to parse NET statement",
      "M E: In file \"x.def\" at line 5 occurred 'Syntax error: a point is '( x y [ext] )', "
      "found '( 7000 )' occurred in NET'",
      "M E: Failed to parse NET statement",
      "M E: In file \"x.def\" at line 6 occurred 'Syntax error: a point is '( x y [ext] )', "
      "found '5000 5000 )' occurred in NET'",
      "M E: Failed to parse NET statement",
      "M E: In file \"x.def\" at line 7 occurred 'Syntax error: RECT is 'RECT ( dx1 dy1 dx2 dy2 "
      ")', found 'RECT ( -50 -50 50 )' occurred in NET'",
      "M E: Failed to parse NET statement",
      "M E: In file \"x.def\" at line 10 occurred 'Syntax error: a point is '( x y [ext] )', "
      "found '( 7000 )' occurred in SPECIALNET'",
      "M E: Failed to parse SPECIALNET statement",
      "M E: In file \"x.def\" at line 11 occurred 'Syntax error: missing words after 'RECT' "
      "occurred in SPECIALNET'",
      "M E: Failed to parse SPECIALNET statement",
      "M E: In file \"x.def\" at line 12 occurred 'Syntax error: a via array is 'DO n BY n STEP "
      "x y', found 'DO 2 BY 3' occurred in SPECIALNET'",
      "M E: Failed to parse SPECIALNET statement"}},
    {"quoted_dash_is_text",
     "COMPONENTS 1 ;\n- u1 INV + PROPERTY note \"a - b\" ;\nEND COMPONENTS\n",
     {"L Components 1",
      "L Component #0 u1 INV eeq= source= status=5 at=2147483647,2147483647 orient= maskshift= "
      "halo=0,0,0,0 routehalo=0,, weight=0 region= flags=000 props={note=\"a - b\";}",
      "L EndComponents"}},
    // A one-value statement without its ';': the statement after it is read
    // as itself, not passed over by the skip to the next ';'.
    {"values_without_semicolon",
     "TECHNOLOGY tech\nUNITS DISTANCE MICRONS 2000\nDIEAREA ( 0 0 ) ( 100 100 ) ;\n",
     {"L DieArea {(0,0)(100,100)}",
      "M E: In file \"x.def\" at line 3 to 4 occurred 'Syntax error: missing ';' before 'UNITS' "
      "occurred in TECHNOLOGY'",
      "M E: Failed to parse TECHNOLOGY statement",
      "M E: In file \"x.def\" at line 4 to 5 occurred 'Syntax error: missing ';' before "
      "'DIEAREA' occurred in UNITS'",
      "M E: Failed to parse Units statement"}},
    // A section count without its ';': the first entry is read as itself.
    {"pins_count_without_semicolon",
     "PINS 2\n- p1 + NET n1 ;\n- p2 + NET n2 ;\nEND PINS\n",
     {"L Pin p1 net=n1 dir= netexpr= supply= ground= use= pma={} pmsa={} pca={} diff={} special=0 "
      "models= ports=",
      "L Pin p2 net=n2 dir= netexpr= supply= ground= use= pma={} pmsa={} pca={} diff={} special=0 "
      "models= ports=",
      "L EndPins",
      "M E: In file \"x.def\" at line 3 to 4 occurred 'Syntax error: missing ';' before '-' "
      "occurred in PINS'",
      "M E: Failed to parse PINS statement"}},
    {"components_count_without_semicolon",
     "COMPONENTS 1\n- u1 INV ;\nEND COMPONENTS\n",
     {"L Component #0 u1 INV eeq= source= status=5 at=2147483647,2147483647 orient= maskshift= "
      "halo=0,0,0,0 routehalo=0,, weight=0 region= flags=000 props={}",
      "L EndComponents",
      "M E: In file \"x.def\" at line 3 to 4 occurred 'Syntax error: missing ';' before '-' "
      "occurred in COMPONENTS'",
      "M E: Failed to parse COMPONENTS statement"}},
    // Words lost from a component or a wire: no macro named '+', no layer
    // named '(' or 'NEW', no wire of a layer alone.
    {"component_without_macro",
     "COMPONENTS 1 ;\n- u1 + PLACED ( 0 0 ) N ;\nEND COMPONENTS\n",
     {"L Components 1", "L EndComponents",
      "M E: In file \"x.def\" at line 4 occurred 'Syntax error: the macro name of 'u1' is "
      "missing, found '+' occurred in COMPONENT'",
      "M E: Failed to parse COMPONENT statement"}},
    {"wires_without_layer_or_point",
     "NETS 3 ;\n- n1 + ROUTED M2 ( 0 0 ) ( * 50 ) NEW ( ( 90 30 ) ( 120 * ) ;\n"
     "- n2 + ROUTED M2 ( 0 0 ) ( * 50 ) NEW M1 ( 90 30 ) NEW\n  NEW M1 ( 90 30 ) ( 120 * ) ;\n"
     "- n3 + ROUTED M2 ( 0 0 ) ( * 50 ) NEW M1 ;\nEND NETS\n",
     {"L Nets 3", "L NetName #0 n1",
      "L RoutingWire n0 0 layer=M2 taper= shield= points={} mask=0 width=0 style=-1 status=0 "
      "shape=14 orient=8 flags=00000 rp=[ 0,0 rect=2147483647,2147483647,2147483647,2147483647 "
      "ext=-1 mask=0 w=0 do=0,0,0,0 o=8 f=0000][ 0,50 "
      "rect=2147483647,2147483647,2147483647,2147483647 "
      "ext=-1 mask=0 w=0 do=0,0,0,0 o=8 f=0000]",
      "L NetName #1 n2",
      "L RoutingWire n1 0 layer=M2 taper= shield= points={} mask=0 width=0 style=-1 status=0 "
      "shape=14 orient=8 flags=00000 rp=[ 0,0 rect=2147483647,2147483647,2147483647,2147483647 "
      "ext=-1 mask=0 w=0 do=0,0,0,0 o=8 f=0000][ 0,50 "
      "rect=2147483647,2147483647,2147483647,2147483647 "
      "ext=-1 mask=0 w=0 do=0,0,0,0 o=8 f=0000]",
      "L RoutingWire n1 0 layer=M1 taper= shield= points={} mask=0 width=0 style=-1 status=0 "
      "shape=14 orient=8 flags=00001 rp=[ 90,30 rect=2147483647,2147483647,2147483647,2147483647 "
      "ext=-1 mask=0 w=0 do=0,0,0,0 o=8 f=0000]",
      "L NetName #2 n3",
      "L RoutingWire n2 0 layer=M2 taper= shield= points={} mask=0 width=0 style=-1 status=0 "
      "shape=14 orient=8 flags=00000 rp=[ 0,0 rect=2147483647,2147483647,2147483647,2147483647 "
      "ext=-1 mask=0 w=0 do=0,0,0,0 o=8 f=0000][ 0,50 "
      "rect=2147483647,2147483647,2147483647,2147483647 "
      "ext=-1 mask=0 w=0 do=0,0,0,0 o=8 f=0000]",
      "L EndNets",
      "M E: In file \"x.def\" at line 4 occurred 'Syntax error: a wire is 'layer ( x y ) ...', "
      "found 'NEW ( ( 90 30 )' occurred in NET'",
      "M E: Failed to parse NET statement",
      "M E: In file \"x.def\" at line 5 to 6 occurred 'Syntax error: a wire is 'layer ( x y ) "
      "...', found 'NEW NEW M1 ( 90 30' occurred in NET'",
      "M E: Failed to parse NET statement",
      "M E: In file \"x.def\" at line 7 occurred 'Syntax error: a wire is 'layer ( x y ) ...', "
      "found 'NEW M1' occurred in NET'",
      "M E: Failed to parse NET statement"}},
    {"tracks_without_semicolon",
     "TRACKS X 0 DO 2 STEP 5 LAYER M1\nTRACKS Y 0 DO 3 STEP 7 LAYER M2 ;\n",
     {"M E: In file \"x.def\" at line 3 to 5 occurred 'Syntax error: missing ';' before 'TRACKS' "
      "occurred in TRACK'",
      "M E: Failed to parse TRACKS statement"}},
    // A keyword whose words the statement's end cuts off is named as
    // missing words, not as an unknown keyword.
    {"missing_words",
     "COMPONENTS 1 ;\n- u1 INV + PLACED ( 123 ;\nEND COMPONENTS\nNETS 1 ;\n- n1 ( a b ) + USE "
     ";\nEND NETS\nSPECIALNETS 2 ;\n- s1 + ROUTED + RECT M1 ( 0 0 ) ;\n- s2 ( * VDD ) + FIXED "
     ";\nEND SPECIALNETS\n",
     {"L Components 1", "L EndComponents", "L Nets 1", "L NetName #0 n1", "L Connection n0 a b 00",
      "L EndNets", "L SNets 2", "L SNetName #0 s1", "L SNetName #1 s2", "L Connection s1 * VDD 10",
      "L SNet s1 s2 original= props={} shieldnets={} xtalk=-1 weight=-1 freq=0 estcap=0 "
      "voltage=0 source=5 use=21 pattern=4 special=1 fixedbump=0 subnets= vpins=",
      "L EndSNets",
      "M E: In file \"x.def\" at line 4 occurred 'Syntax error: missing words after 'PLACED' "
      "occurred in COMPONENT'",
      "M E: Failed to parse COMPONENT statement",
      "M E: In file \"x.def\" at line 7 occurred 'Syntax error: missing words after 'USE' "
      "occurred in NET'",
      "M E: Failed to parse NET statement",
      "M E: In file \"x.def\" at line 10 occurred 'Syntax error: missing words after 'RECT' "
      "occurred in SPECIALNET'",
      "M E: Failed to parse SPECIALNET statement"}},
};

// Empty fixture. TestWithParam only supplies GetParam, which hands each generated test one
// StatementCase from kCases.
class DefStatements : public ::testing::TestWithParam<StatementCase> {};

// A statement that cannot be read is named in an ERROR and fails the read
// once the file is through: the read succeeds exactly when no ERROR is
// expected, and a failed one ends with one summary naming the first line.
TEST_P(DefStatements, GiveExactCallbacksAndMessages) {
  // Held by reference. GetParam returns a const reference to the row, which the parameter
  // generator keeps alive for the whole test.
  const StatementCase& c = GetParam();
  // The fixed header and trailer yield the callbacks that the filter below drops by their exact
  // text. The name "x.def" is the one every located message in kCases quotes, so changing it means
  // changing each of those expected lines. Only the ok flag, the recorded lines and the messages
  // of the returned DefRun are used.
  const DefRun run =
      RunDefText(std::string("VERSION 5.8 ;\nDESIGN t ;\n") + c.def + "END DESIGN\n", "x.def");
  // The line number the summary must name. It is taken from the first located ERROR in the
  // expected list, not from the run, so the order of a row's expected messages decides it. It
  // stays empty when no ERROR is expected and is then never used.
  std::string first_error_line;
  // Walks all the expected lines, but only the first match is kept; once first_error_line is set,
  // the empty() test skips every later ERROR.
  for (const std::string& e : c.expected) {
    // The prefix of a located ERROR. Warnings ("M W: In file ...") and the unlocated "M E: Failed
    // to parse" lines do not match it.
    const std::string located = "M E: In file \"x.def\" at line ";
    if (first_error_line.empty() && e.rfind(located, 0) == 0)
      first_error_line = e.substr(
          located.size(), e.find_first_not_of("0123456789", located.size()) - located.size());
  }
  // Becomes true as soon as any expected line is an ERROR of any kind, located or not. Warnings
  // alone leave it false.
  bool error_expected = false;
  // The number of statements the summary must report. It is the number of "Failed to parse" lines,
  // not the number of located errors before them.
  size_t failed = 0;
  // A second pass over the same list. It decides whether a summary is expected and which count it
  // must give.
  for (const std::string& e : c.expected) {
    // The same prefix test as above. Once true, it stays true for the rest of the loop.
    error_expected = error_expected || e.rfind("M E:", 0) == 0;
    if (e.rfind("M E: Failed to parse ", 0) == 0) ++failed;
  }
  // The flag is checked both ways. timing_sections, whose only messages are three warnings for
  // skipped sections, must report ok, while a row with any ERROR must report a failed read.
  EXPECT_EQ(run.ok, !error_expected);
  // A copy, so the summary can be popped without changing run.
  std::vector<std::string> messages = run.messages;
  // Only a failed read is held to have a summary. A successful read keeps all its messages for the
  // comparison below.
  if (error_expected) {
    // ASSERT ends the test at once on failure, so back() below is never called on an empty vector.
    ASSERT_FALSE(messages.empty());
    // The summary must be the very last message, after every located error and every failure line.
    const std::string summary = messages.back();
    // Checked as a prefix: rfind from 0 returns 0 only when the summary starts with this text. The
    // text between the prefix and the count is not checked.
    EXPECT_EQ(summary.rfind("E: DEF file ", 0), 0u) << summary;
    EXPECT_NE(summary.find(": " + std::to_string(failed) +
                           " statement(s) could not be read, the first at line " +
                           first_error_line + "; the read fails."),
              std::string::npos)
        << summary;
    // Removed so the comparison below sees only the messages a row lists; no row lists the
    // summary.
    messages.pop_back();
  }
  // Built in the same shape as StatementCase::expected: callbacks first, then messages.
  std::vector<std::string> actual;
  // run.lines holds the recorded callbacks in the order the run gave them.
  for (const std::string& l : run.lines) {
    // These three lines are dropped by exact text, wherever they come from. A fragment whose own
    // statements gave one of these lines would lose it too. Every other line keeps its place and
    // gains the "L " prefix.
    if (l != "Version 5.8" && l != "Design t" && l != "EndDesign") actual.push_back("L " + l);
  }
  // Messages are appended after all callbacks, so how the run interleaved callbacks and messages
  // is never compared.
  for (const std::string& m : messages) {
    // The first character is the level letter. INFO lines are left out, so rows list only warnings
    // and errors and stay stable when INFO text changes.
    if (m[0] != 'I') actual.push_back("M " + m);
  }
  // Whole-vector equality: a missing, extra, duplicated or reordered line within either group
  // fails the test, and gtest prints both vectors.
  EXPECT_EQ(actual, c.expected);
}

// Generates one test per row of kCases, named Table/DefStatements.GiveExactCallbacksAndMessages/
// followed by the row's name. A single case can therefore be run alone with a gtest filter on that
// name.
INSTANTIATE_TEST_SUITE_P(Table, DefStatements, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<StatementCase>& info) {
                           // The row name is copied into a std::string, as gtest expects of a name
                           // generator. gtest rejects an empty, duplicate or punctuated name when
                           // the suite is set up.
                           return std::string(info.param.name);
                         });

// One line of a design; a named line is a statement or an entry whose ';'
// the test glues to its last word.
struct GluedRow {
  // Also the key the glued test selects by: the argument "all", or this exact name, glues the
  // line. The names in GluedRows are unique and none is "all", so selecting one name glues exactly
  // one line.
  std::string name;  // empty: the line stays as it is
  // One design line without its newline. A named line must end in a space and ';', because gluing
  // erases the second-to-last character. The word before that space is what the ';' gets glued to.
  std::string line;
};

// Every statement kind and the entries of every section, each ending in a
// spaced ';' at the end of its line; the last words are numbers, names,
// orientations, ')', '*', a closing quote and keywords.
std::vector<GluedRow> GluedRows() {
  // A special net whose route starts at ( 0 0 ) and gains one point on each pass of the loop
  // below.
  std::string long_route = "- s3 + ROUTED M1 200 ( 0 0 )";
  // Far more words than the reader holds ahead at once.
  for (int i = 1; i <= 60; ++i) {
    // The coordinate for this point: 100, 200, and so on up to 6000.
    const std::string v = std::to_string(i * 100);
    // Odd i keeps x with '*' and sets y; even i sets x and keeps y. The points alternate as ( *
    // 100 ), ( 200 * ), ( * 300 ). Each point adds four words, 240 in all. The last point, ( 6000
    // * ), ends in ')', so the glued form puts ';' against a ')' at the far end of a long
    // statement.
    long_route += i % 2 == 1 ? " ( * " + v + " )" : " ( " + v + " * )";
  }
  // Rows are in file order, with VERSION first and END DESIGN last. Each section opens with its
  // count line and closes with an unnamed END line, and each count matches the entries listed
  // under it. The spaced design must read with no message above INFO, which the test asserts.
  // Unnamed lines, such as the lone ';' that ends ndr3, are never glued, so that entry still ends
  // at its second ';'.
  return {
      {"version", "VERSION 5.8 ;"},
      {"namescasesensitive", "NAMESCASESENSITIVE ON ;"},
      {"dividerchar", "DIVIDERCHAR \"/\" ;"},
      {"busbitchars", "BUSBITCHARS \"[]\" ;"},
      {"design", "DESIGN d ;"},
      {"technology", "TECHNOLOGY t ;"},
      {"units", "UNITS DISTANCE MICRONS 1000 ;"},
      {"history", "HISTORY made by \"a ; b\" x ;"},
      {"", "PROPERTYDEFINITIONS"},
      {"property_definition", "  COMPONENT cp STRING ;"},
      {"property_definition_range", "  NET np INTEGER RANGE 1 9 ;"},
      {"property_definition_quoted", "  DESIGN dp STRING \"a b\" ;"},
      {"", "END PROPERTYDEFINITIONS"},
      {"diearea", "DIEAREA ( 0 0 ) ( 20000 20000 ) ;"},
      {"row", "ROW r1 core 0 0 N DO 2 BY 1 STEP 2000 0 ;"},
      {"row_orientation", "ROW r2 core 0 4000 FS ;"},
      {"row_property", "ROW r3 core 0 8000 N + PROPERTY rp 1 ;"},
      {"tracks", "TRACKS X 100 DO 10 STEP 200 LAYER M1 ;"},
      {"tracks_mask", "TRACKS Y 100 DO 10 STEP 200 MASK 1 ;"},
      // Tracks right after a ';' belong to the same call.
      {"tracks_continued", "TRACKS X 0 DO 3 STEP 100 LAYER M1 M2 ;"},
      {"tracks_continuation", "  Y 0 DO 3 STEP 100 LAYER M2 ;"},
      {"gcellgrid", "GCELLGRID X 0 DO 5 STEP 4000 ;"},
      {"componentmaskshift", "COMPONENTMASKSHIFT M1 M2 ;"},
      {"vias", "VIAS 3 ;"},
      {"via_rect", "- v1 + RECT M1 ( -100 -100 ) ( 100 100 ) + RECT M2 ( -50 -50 ) ( 50 50 ) ;"},
      {"via_rule",
       "- v2 + VIARULE vr + CUTSIZE 100 100 + LAYERS M1 V1 M2 + CUTSPACING 100 100 + ENCLOSURE 10 "
       "10 10 10 + ROWCOL 2 2 ;"},
      {"via_polygon", "- v3 + POLYGON M1 ( 0 0 ) ( 100 0 ) ( 0 100 ) ;"},
      {"", "END VIAS"},
      {"styles", "STYLES 1 ;"},
      {"style", "- STYLE 1 ( 30 10 ) ( 10 30 ) ( -10 30 ) ( -30 10 ) ;"},
      {"", "END STYLES"},
      {"nondefaultrules", "NONDEFAULTRULES 3 ;"},
      {"nondefaultrule", "- ndr1 + LAYER M1 WIDTH 200 ;"},
      {"nondefaultrule_mincuts", "- ndr2 + HARDSPACING + VIA v1 + MINCUTS V1 2 ;"},
      // This value holds the first ';'; the entry ends at the second.
      {"nondefaultrule_value_semicolon",
       "- ndr3 + PROPERTY LEF58_USEVIACUTCLASS USEVIACUTCLASS V1 VA ;"},
      {"", "  ;"},
      {"", "END NONDEFAULTRULES"},
      {"regions", "REGIONS 1 ;"},
      {"region", "- reg1 ( 0 0 ) ( 5000 5000 ) + TYPE FENCE ;"},
      {"", "END REGIONS"},
      {"components", "COMPONENTS 4 ;"},
      {"component", "- u1 INV + PLACED ( 0 0 ) N ;"},
      {"component_quoted_value", "- u2 INV + PROPERTY cp \"a ; b\" + FIXED ( 4000 0 ) FS ;"},
      {"component_macro", "- u3 INV ;"},
      {"component_value", "- u4 INV + UNPLACED + PROPERTY cp \"x y\" ;"},
      {"", "END COMPONENTS"},
      {"pins", "PINS 2 ;"},
      {"pin",
       "- p1 + NET n1 + DIRECTION INPUT + LAYER M1 ( 0 0 ) ( 100 300 ) + PLACED ( 1000 6000 ) E ;"},
      {"pin_ports",
       "- p2 + NET n2 + PORT + LAYER M1 ( 0 0 ) ( 10 10 ) + FIXED ( 0 0 ) N + PORT + LAYER M2 ( 0 "
       "0 ) ( 10 10 ) + COVER ( 100 0 ) S ;"},
      {"", "END PINS"},
      {"pinproperties", "PINPROPERTIES 1 ;"},
      {"pinproperty", "- PIN p1 + PROPERTY pp 1 ;"},
      {"", "END PINPROPERTIES"},
      {"blockages", "BLOCKAGES 3 ;"},
      {"blockage_layer", "- LAYER M1 RECT ( 0 10000 ) ( 1000 11000 ) ;"},
      {"blockage_placement", "- PLACEMENT RECT ( 2000 10000 ) ( 3000 11000 ) ;"},
      {"blockage_polygon", "- LAYER M2 POLYGON ( 0 0 ) ( 100 0 ) ( 0 100 ) ;"},
      {"", "END BLOCKAGES"},
      {"slots", "SLOTS 1 ;"},
      {"slot", "- LAYER M1 RECT ( 0 12000 ) ( 1000 13000 ) ;"},
      {"", "END SLOTS"},
      {"fills", "FILLS 2 ;"},
      {"fill", "- LAYER M1 RECT ( 0 14000 ) ( 1000 15000 ) ;"},
      {"fill_via", "- VIA v1 ( 100 100 ) ;"},
      {"", "END FILLS"},
      {"specialnets", "SPECIALNETS 3 ;"},
      {"specialnet",
       "- VDD ( * VDD ) + ROUTED M1 200 + SHAPE STRIPE ( 0 16000 ) ( 10000 16000 ) ;"},
      {"specialnet_via", "- VSS + ROUTED M2 200 ( 0 0 ) ( 0 1000 ) v1 + VIA v1 E ( 0 0 ) ;"},
      {"specialnet_long", long_route + " ;"},
      {"", "END SPECIALNETS"},
      {"nets", "NETS 5 ;"},
      {"net", "- n1 ( u1 A ) ( PIN p1 ) + ROUTED M1 ( 0 6000 ) ( 4000 6000 ) v1 ( * 8000 ) ;"},
      {"net_property", "- n2 ( u2 A ) + ROUTED M2 ( 5000 0 ) ( 5000 3000 ) + PROPERTY np 3 ;"},
      {"net_vpin",
       "- n3 ( u1 A ) + VPIN vp1 LAYER M1 ( -10 -10 ) ( 10 10 ) PLACED ( 100 200 ) FN ;"},
      {"net_subnet", "- n4 ( u2 A ) + SUBNET sn1 ( u1 A ) ROUTED M1 ( 0 0 ) ( 100 0 ) ;"},
      {"net_connection", "- n5 ( u1 A ) ;"},
      {"", "END NETS"},
      {"scanchains", "SCANCHAINS 1 ;"},
      {"scanchain", "- sc1 + START u1 A + STOP u2 A ;"},
      {"", "END SCANCHAINS"},
      {"groups", "GROUPS 2 ;"},
      {"group", "- g1 u1 u2 + REGION reg1 ;"},
      {"group_members", "- g2 u3 ;"},
      {"", "END GROUPS"},
      {"", "END DESIGN"},
  };
}

// Takes its argument by value, so sorting leaves the caller's vector as it was. The result holds
// the same lines in ascending order.
std::vector<std::string> SortedLines(std::vector<std::string> lines) {
  // Sorting makes the comparison ignore the order of callbacks but still count each line. A
  // callback given twice in one run and once in the other still makes the vectors differ.
  std::sort(lines.begin(), lines.end());
  return lines;
}

// A ';' glued to the last word of any statement or section entry ends it
// as the spaced ';' does: each glued form, and all of them at once, give
// the callbacks of the spaced design, every field alike, with nothing
// reported, on one thread and on three (where COMPONENTS, NETS and
// SPECIALNETS are split into entries at their ';').
TEST(DefStatements, GluedSemicolonEndsEveryStatementAsTheSpacedOne) {
  // Built once and shared by every design text the lambda writes.
  const std::vector<GluedRow> rows = GluedRows();
  // Returns the whole design text. The argument picks which named lines lose the space before
  // their ';': "" keeps every line spaced, "all" glues every named line, and a row name glues only
  // that row.
  auto design = [&](const std::string& glued) {
    // Rows are appended in order, so the design keeps the layout GluedRows gives.
    std::string text;
    for (const GluedRow& row : rows) {
      // A copy, since rows is const and shared by every call.
      std::string line = row.line;
      // The empty-name test keeps unnamed lines spaced even for "all". Because no row name is
      // empty, the argument "" matches none and gives the spaced design.
      if (!row.name.empty() && (glued == "all" || glued == row.name)) {
        // Erases the space before the final ';'. For "TECHNOLOGY t ;", of size 14, the character
        // at index 12 goes and "TECHNOLOGY t;" remains. For a named line shorter than two
        // characters, the position would wrap around and erase would throw.
        line.erase(line.size() - 2, 1);
      }
      // Each row becomes exactly one line, so a glued line keeps the same DEF line number as its
      // spaced form.
      text += line + "\n";
    }
    // The text ends with END DESIGN and its newline, taken from the last row.
    return text;
  };
  // Each thread count repeats the whole comparison. Glued runs are always compared with the spaced
  // run read with the same count, never across counts.
  for (const uint64_t threads : {1u, 3u}) {
    // The reference run: the spaced design is written under the name spaced.def and read with this
    // thread count.
    const DefRun spaced = RunDef(WriteDefFile("spaced.def", design("")), threads);
    // Without a clean reference there is nothing to compare against. A failure here ends the test,
    // skipping any remaining thread count, and prints the run's messages.
    ASSERT_TRUE(spaced.ok) << testing::PrintToString(spaced.messages);
    // Header lines are not filtered here. The design carries its own VERSION, DESIGN and END
    // DESIGN rows, so both runs give them and they compare like any other line.
    const std::vector<std::string> expected = SortedLines(spaced.lines);
    // "all" comes first, so gluing every line at once is tested before each single glued line.
    std::vector<std::string> names = {"all"};
    // Only named rows become candidates, in row order, so failures are reported in the order of
    // the design.
    for (const GluedRow& row : rows) {
      if (!row.name.empty()) names.push_back(row.name);
    }
    // Each name gives one full read of a freshly built design text.
    for (const std::string& name : names) {
      // Every variant is written under the same name, glued.def, and read with the current thread
      // count.
      const DefRun glued = RunDef(WriteDefFile("glued.def", design(name)), threads);
      // Labels each failure, for example "pin_ports, 3 threads", because many runs share this one
      // test.
      const std::string at = name + ", " + std::to_string(threads) + " threads";
      // ok alone would miss a changed field, so the lines are compared next.
      EXPECT_TRUE(glued.ok) << at;
      // The glued run must give the same sorted callback lines as the spaced run, field by field.
      // A ';' swallowed into a glued word, or one that cut a statement short, would change or drop
      // a line here.
      EXPECT_EQ(SortedLines(glued.lines), expected) << at;
      // Both runs are held to INFO only. The spaced run's messages are checked again with each
      // glued run's label, so a failure names the pass it appeared in.
      for (const DefRun* run : {&spaced, &glued}) {
        // m[0] is the level letter, so any warning or error in either run fails the case named in
        // at.
        for (const std::string& m : run->messages) EXPECT_EQ(m[0], 'I') << at << ": " << m;
      }
    }
  }
}

}  // namespace
}  // namespace zoru2::test
