// The threaded COMPONENTS / NETS / SPECIALNETS sections: 1, 2 and 8 threads
// deliver the same callbacks, each entry once with its file-order number.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>

#include "tests/parser/def/def_recording.h"
#include "tests/support/test_env.h"

namespace zoru2::test {
namespace {

std::string Name(const std::string& line) { return line.substr(0, line.find(' ')); }

std::vector<std::string> Sorted(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  return v;
}

// Sequence numbers of the lines named name, e.g. "Component #12 ...".
std::vector<uint64_t> Sequences(const std::vector<std::string>& lines, const std::string& name) {
  std::vector<uint64_t> out;
  for (const std::string& l : lines) {
    if (Name(l) != name) continue;
    const size_t hash = l.find('#');
    out.push_back(std::stoull(l.substr(hash + 1)));
  }
  std::sort(out.begin(), out.end());
  return out;
}

void ExpectNumbered(const std::vector<std::string>& lines, const std::string& name,
                    const std::string& end) {
  const std::vector<uint64_t> seq = Sequences(lines, name);
  for (size_t i = 0; i < seq.size(); ++i) {
    ASSERT_EQ(seq[i], i) << name;
  }
  // The END callback comes after every entry of its section.
  size_t last_entry = 0;
  size_t end_at = 0;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (Name(lines[i]) == name) last_entry = i;
    if (lines[i] == end) end_at = i;
  }
  if (!seq.empty()) {
    EXPECT_LT(last_entry, end_at) << name;
  }
}

class DefThreads : public ::testing::TestWithParam<const char*> {};

TEST_P(DefThreads, SameCallbacksOnOneTwoAndEightThreads) {
  SKIP_WITHOUT_SHARED_DATA();
  const std::string path = SharedDataDir() + "/" + GetParam();
  const DefRun one = RunDef(path, 1);
  ASSERT_TRUE(one.ok);
  ExpectNumbered(one.lines, "Component", "EndComponents");
  ExpectNumbered(one.lines, "NetName", "EndNets");
  ExpectNumbered(one.lines, "SNetName", "EndSNets");
  const std::vector<std::string> expected = Sorted(one.lines);
  for (uint64_t threads : {2u, 8u}) {
    for (bool per_thread : {false, true}) {
      const DefRun run = RunDef(path, threads, per_thread);
      EXPECT_TRUE(run.ok) << threads;
      EXPECT_EQ(Sorted(run.lines), expected) << threads << " threads, per thread " << per_thread;
      if (!per_thread) {
        // One Process: the section callbacks keep their order around the
        // entries.
        ExpectNumbered(run.lines, "Component", "EndComponents");
        ExpectNumbered(run.lines, "NetName", "EndNets");
        ExpectNumbered(run.lines, "SNetName", "EndSNets");
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Designs, DefThreads,
                         ::testing::Values("openroad/src/psm/test/Nangate45_data/aes_bterms.def",
                                           "openroad/src/fin/test/gcd_prefill.def",
                                           "openroad/src/odb/test/data/ICEWall/octilinear.def"));

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Cut inside NETS: the read ends, the workers are joined after the entries
// read so far, the cut is one ERROR naming the section, no END callback is
// made and the read fails.
TEST(DefThreads, CutInsideNetsJoinsWorkers) {
  SKIP_WITHOUT_SHARED_DATA();
  const std::string text =
      ReadAll(SharedDataDir() + "/openroad/src/odb/test/data/gcd/gcd_nangate45_route.def");
  const size_t nets = text.find("\nNETS ");
  ASSERT_NE(nets, std::string::npos);
  const std::string cut = WriteDefFile("cut_nets.def", text.substr(0, nets + 20000));
  for (uint64_t threads : {1u, 4u}) {
    const DefRun run = RunDef(cut, threads);
    EXPECT_FALSE(run.ok);
    size_t cuts = 0;
    for (const std::string& m : run.messages) {
      EXPECT_EQ(m.find("is not closed"), std::string::npos) << m;
      cuts += m.rfind("E: In file \"cut_nets.def\"", 0) == 0 &&
              m.find("'Unexpected end of file in section NETS begun at line ") != std::string::npos;
    }
    EXPECT_EQ(cuts, 1u);
    for (const std::string& l : run.lines) {
      EXPECT_NE(l, "EndNets");
    }
    EXPECT_GT(std::count_if(run.lines.begin(), run.lines.end(),
                            [](const std::string& l) { return Name(l) == "Net"; }),
              10);
  }
}

// A threaded section closed only by END DESIGN is named in the WARNING like
// one closed by another section, and its entries are all kept, on any
// number of threads.
TEST(DefThreads, EndDesignClosingASectionIsNamed) {
  for (const char* section : {"NETS", "COMPONENTS", "SPECIALNETS"}) {
    const std::string word = section;
    const std::string entries =
        word == "COMPONENTS" ? "- c0 M ;\n- c1 M ;\n" : "- n0 ( c0 A ) ;\n- n1 ( c1 A ) ;\n";
    const std::string path =
        WriteDefFile("end_design.def", "DESIGN d ;\n" + word + " 2 ;\n" + entries + "END DESIGN\n");
    for (uint64_t threads : {1u, 4u}) {
      const DefRun run = RunDef(path, threads);
      EXPECT_TRUE(run.ok) << section << " " << threads;
      EXPECT_EQ(std::count(run.messages.begin(), run.messages.end(),
                           "W: Section " + word + " is not closed by END " + word),
                1)
          << section << " " << threads;
      const std::string entry = word == "COMPONENTS" ? "Component" : "NetName";
      EXPECT_EQ(Sequences(run.lines, word == "SPECIALNETS" ? "SNetName" : entry).size(), 2u)
          << section << " " << threads;
    }
  }
}

// COMPONENTS without END, then NETS: the component is handed out and
// numbered before the counter starts again for NETS, on any number of
// threads, and the unclosed section is named once.
TEST(DefThreads, SectionWithoutEndKeepsItsNumbering) {
  const std::string path = WriteDefFile("unclosed.def",
                                        "DESIGN d ;\n"
                                        "COMPONENTS 1 ; - c0 M ;\n"
                                        "NETS 1 ; - n0 ( c0 A ) ; END NETS\n"
                                        "END DESIGN\n");
  const DefRun one = RunDef(path, 1);
  ASSERT_TRUE(one.ok);
  EXPECT_EQ(Sequences(one.lines, "Component"), std::vector<uint64_t>{0});
  EXPECT_EQ(Sequences(one.lines, "NetName"), std::vector<uint64_t>{0});
  for (uint64_t threads : {1u, 8u}) {
    for (bool per_thread : {false, true}) {
      const DefRun run = RunDef(path, threads, per_thread);
      EXPECT_TRUE(run.ok);
      EXPECT_EQ(Sorted(run.lines), Sorted(one.lines))
          << threads << " threads, per thread " << per_thread;
      EXPECT_EQ(std::count(run.messages.begin(), run.messages.end(),
                           "W: Section COMPONENTS is not closed by END COMPONENTS"),
                1)
          << threads << " threads";
    }
  }
}

// A threaded section's count without its ';' and entries whose quoted
// values hold escaped quotes and ';': every entry is read once, in file
// order, on any number of threads, and the count alone is reported.
TEST(DefThreads, CountWithoutSemicolonKeepsTheFirstEntry) {
  for (const char* section : {"NETS", "COMPONENTS", "SPECIALNETS"}) {
    const std::string word = section;
    const std::string entries =
        word == "COMPONENTS"
            ? "- c0 M + PROPERTY p \"a \\\" ; b\" ;\n- c1 M ;\n- c2 M ;\n"
            : "- n0 ( c0 A ) + PROPERTY p \"a \\\" ; b\" ;\n- n1 ( c1 A ) ;\n- n2 ( c2 A ) ;\n";
    const std::string path =
        WriteDefFile("count_without_semicolon.def",
                     "DESIGN d ;\n" + word + " 3\n" + entries + "END " + word + "\nEND DESIGN\n");
    const std::string entry = word == "COMPONENTS" ? "Component"
                              : word == "NETS"     ? "NetName"
                                                   : "SNetName";
    for (uint64_t threads : {1u, 4u}) {
      const DefRun run = RunDef(path, threads);
      EXPECT_FALSE(run.ok) << section << " " << threads;
      EXPECT_EQ(Sequences(run.lines, entry), (std::vector<uint64_t>{0, 1, 2}))
          << section << " " << threads;
      const std::string value = "p=\"a \\\" ; b\";";
      EXPECT_EQ(
          std::count_if(run.lines.begin(), run.lines.end(),
                        [&](const std::string& l) { return l.find(value) != std::string::npos; }),
          1)
          << section << " " << threads;
      EXPECT_EQ(std::count(run.messages.begin(), run.messages.end(),
                           "E: In file \"count_without_semicolon.def\" at line 2 to 3 occurred "
                           "'Syntax error: missing ';' before '-' occurred in " +
                               word + "'"),
                1)
          << section << " " << threads;
      EXPECT_EQ(std::count(run.messages.begin(), run.messages.end(),
                           "E: Failed to parse " + word + " statement"),
                1)
          << section << " " << threads;
    }
  }
}

// Every place that reads an orientation takes one of N, S, E, W, FN, FS,
// FE, FW after the point's ")". Any other word, an orientation inside the
// point, or an option in its place fails that entry with one ERROR naming
// the line, what was expected and what stands there; the other entries are
// delivered as when the bad one is written right, on one and three threads.
TEST(DefThreads, BadOrientationFailsItsEntryOnOneAndThreeThreads) {
  // The row (line 3), the second entry of each section (lines 6, 11, 15
  // and 19) as given.
  const auto design = [](const std::string& row, const std::string& component,
                         const std::string& pin, const std::string& net,
                         const std::string& special) {
    return "VERSION 5.8 ;\nDESIGN d ;\n" + row +
           " ;\nCOMPONENTS 3 ;\n- c0 M + PLACED ( 0 0 ) N ;\n- c1 M " + component +
           " ;\n- c2 M + FIXED ( 10 0 ) FS ;\nEND COMPONENTS\nPINS 2 ;\n- p0 + NET n0 + LAYER M1 "
           "( 0 0 ) ( 1 1 ) + PLACED ( 0 0 ) N ;\n- p1 + NET n1 + LAYER M1 ( 0 0 ) ( 1 1 ) " +
           pin + " ;\nEND PINS\nNETS 2 ;\n- n0 ( c0 A ) ;\n- n1 ( c1 A ) " + net +
           " ;\nEND NETS\nSPECIALNETS 2 ;\n- s0 + ROUTED M1 200 ( 0 0 ) ( 10 0 ) ;\n- s1 " +
           special + " ;\nEND SPECIALNETS\nEND DESIGN\n";
  };
  const std::string row = "ROW r1 core 0 0 N";
  const std::string component = "+ PLACED ( 2000 0 ) FS";
  const std::string pin = "+ FIXED ( 100 0 ) W";
  const std::string net = "+ VPIN v1 LAYER M1 ( -10 -10 ) ( 10 10 ) PLACED ( 100 200 ) FN";
  const std::string special = "+ VIA VIA12 E ( 0 0 ) ( 5 5 )";
  struct Case {
    const char* name;
    std::string text;
    const char* entry;  // the callback that the bad entry misses
    int line;
    std::string error;
  };
  const std::string expected_orient =
      "Syntax error: expected an orientation (N, S, E, W, FN, FS, FE or FW) after '";
  const Case cases[] = {
      {"component_word", design(row, "+ PLACED ( 2000 0 ) XX", pin, net, special), "Component", 6,
       expected_orient + "PLACED ( 2000 0 )', found 'XX' occurred in COMPONENT"},
      {"component_in_point", design(row, "+ PLACED ( 2000 0 FS )", pin, net, special), "Component",
       6,
       "Syntax error: expected '( x y ) orient' after 'PLACED', found '( 2000 0 FS )' occurred "
       "in COMPONENT"},
      {"component_lower_case", design(row, "+ FIXED ( 2000 0 ) fs", pin, net, special), "Component",
       6, expected_orient + "FIXED ( 2000 0 )', found 'fs' occurred in COMPONENT"},
      {"component_option_in_its_place",
       design(row, "+ COVER ( 2000 0 ) + SOURCE DIST", pin, net, special), "Component", 6,
       expected_orient + "COVER ( 2000 0 )', found '+' occurred in COMPONENT"},
      {"component_unplaced", design(row, "+ UNPLACED ( 2000 0 ) XX", pin, net, special),
       "Component", 6, expected_orient + "UNPLACED ( 2000 0 )', found 'XX' occurred in COMPONENT"},
      {"component_foreign", design(row, "+ FOREIGN g ( 0 0 ) R0", pin, net, special), "Component",
       6, expected_orient + "FOREIGN g ( 0 0 )', found 'R0' occurred in COMPONENT"},
      {"pin_word", design(row, component, "+ FIXED ( 100 0 ) XX", net, special), "Pin", 11,
       expected_orient + "FIXED ( 100 0 )', found 'XX' occurred in PIN"},
      {"pin_in_point", design(row, component, "+ PLACED ( 100 0 N )", net, special), "Pin", 11,
       "Syntax error: expected '( x y ) orient' after 'PLACED', found '( 100 0 N )' occurred in "
       "PIN"},
      {"row", design("ROW r1 core 0 0 XX", component, pin, net, special), "Row", 3,
       expected_orient + "r1 core 0 0', found 'XX' occurred in ROW"},
      {"vpin_word",
       design(row, component, pin, "+ VPIN v1 ( -10 -10 ) ( 10 10 ) FIXED ( 100 200 ) X", special),
       "Net", 15, expected_orient + "FIXED ( 100 200 )', found 'X' occurred in NET"},
      {"vpin_in_point",
       design(row, component, pin, "+ VPIN v1 ( -10 -10 ) ( 10 10 ) PLACED ( 100 200 S )", special),
       "Net", 15,
       "Syntax error: expected '( x y ) orient' after 'PLACED', found '( 100 200 S )' occurred "
       "in NET"},
      {"special_via", design(row, component, pin, net, "+ VIA VIA12 XX ( 0 0 )"), "SNet", 19,
       expected_orient + "VIA VIA12', found 'XX' occurred in SPECIALNET"},
  };
  const std::string good_path =
      WriteDefFile("orient_good.def", design(row, component, pin, net, special));
  for (uint64_t threads : {1u, 3u}) {
    const DefRun good = RunDef(good_path, threads);
    ASSERT_TRUE(good.ok) << threads;
    for (const Case& c : cases) {
      const DefRun bad = RunDef(WriteDefFile("orient.def", c.text), threads);
      const std::string at = c.name + std::string(", ") + std::to_string(threads) + " threads";
      EXPECT_FALSE(bad.ok) << at;
      // Nothing delivered that the right entry would not deliver, and only
      // the bad entry's own callback missing.
      const std::vector<std::string> good_lines = Sorted(good.lines);
      const std::vector<std::string> bad_lines = Sorted(bad.lines);
      std::vector<std::string> missing;
      std::set_difference(good_lines.begin(), good_lines.end(), bad_lines.begin(), bad_lines.end(),
                          std::back_inserter(missing));
      std::vector<std::string> added;
      std::set_difference(bad_lines.begin(), bad_lines.end(), good_lines.begin(), good_lines.end(),
                          std::back_inserter(added));
      EXPECT_TRUE(added.empty()) << at << ": " << added.front();
      ASSERT_FALSE(missing.empty()) << at;
      EXPECT_EQ(Name(missing.back()), c.entry) << at;
      for (const std::string& l : missing) {
        // The routing wire of a special net whose VIA failed goes with it.
        EXPECT_TRUE(Name(l) == c.entry || Name(l) == "RoutingWire") << at << ": " << l;
      }
      const std::string error = "E: In file \"orient.def\" at line " + std::to_string(c.line) +
                                " occurred '" + c.error + "'";
      EXPECT_EQ(std::count(bad.messages.begin(), bad.messages.end(), error), 1)
          << at << "\n"
          << testing::PrintToString(bad.messages);
      EXPECT_EQ(std::count_if(bad.messages.begin(), bad.messages.end(),
                              [](const std::string& m) { return m.rfind("E: In file", 0) == 0; }),
                1)
          << at;
    }
  }
}

// A ';' or a '#' inside a word (a;b, a#b, "x y"#z) is a byte of that
// word, for the scanner that splits a section into entries as for the
// reader of each entry: every entry is read once, its words whole, with
// nothing reported, on one and three threads.
TEST(DefThreads, SemicolonAndHashInsideAWordStayInIt) {
  const std::string path = WriteDefFile(
      "inside_words.def",
      "DESIGN d ;\n"
      "COMPONENTS 3 ;\n- c0 M + PROPERTY p a;b ;\n- c1 M + PROPERTY p a#b ;\n"
      "- c2 M + PROPERTY p \"x y\"#z ;\n"
      "END COMPONENTS\n"
      "PINS 2 ;\n- p#0 + NET n#0 ;\n- p;1 + NET n;1 ;\nEND PINS\n"
      "SPECIALNETS 2 ;\n- s#0 ( c0 A ) ;\n- s;1 ( c1 A ) ;\nEND SPECIALNETS\n"
      "NETS 3 ;\n- n#0 ( c#0 A ) ;\n- n;1 ( c;1 A ) ;\n- n2 ( c2 A ) ;\nEND NETS\nEND DESIGN\n");
  const DefRun one = RunDef(path, 1);
  for (const uint64_t threads : {1u, 3u}) {
    const DefRun run = RunDef(path, threads);
    EXPECT_TRUE(run.ok) << threads;
    for (const std::string& m : run.messages) EXPECT_EQ(m[0], 'I') << threads << ": " << m;
    EXPECT_EQ(Sorted(run.lines), Sorted(one.lines)) << threads;
    EXPECT_EQ(Sequences(run.lines, "Component"), (std::vector<uint64_t>{0, 1, 2})) << threads;
    EXPECT_EQ(Sequences(run.lines, "NetName"), (std::vector<uint64_t>{0, 1, 2})) << threads;
    EXPECT_EQ(Sequences(run.lines, "SNetName"), (std::vector<uint64_t>{0, 1})) << threads;
    for (const std::string part :
         {"props={p=a;b;}", "props={p=a#b;}", "props={p=\"x y\"#z;}", "Pin p#0 net=n#0 ",
          "Pin p;1 net=n;1 ", "SNetName #0 s#0", "SNetName #1 s;1", "NetName #0 n#0",
          "NetName #1 n;1", "Connection n0 c#0 A ", "Connection n1 c;1 A "}) {
      EXPECT_EQ(
          std::count_if(run.lines.begin(), run.lines.end(),
                        [&](const std::string& l) { return l.find(part) != std::string::npos; }),
          1)
          << threads << ": " << part;
    }
  }
}

TEST(DefThreads, ProcessVectorMustMatchThreadNumber) {
  RecordingParser parser;
  RecordingProcess a, b;
  std::vector<parser::def::Process*> two = {&a, &b};
  parser.SetFile(WriteDefFile("vector.def", "DESIGN d ;\nEND DESIGN\n"));
  parser.SetProcess(&a);
  std::vector<parser::def::Process*> three = {&a, &b, &b};
  EXPECT_FALSE(parser.SetProcesses(2, three));
  EXPECT_EQ(parser.Messages().back(), "E: The thread number 2 is not equal to size of processes 3");
  std::vector<parser::def::Process*> none;
  EXPECT_TRUE(parser.SetProcesses(0, none));
  ASSERT_TRUE(parser.SetProcesses(2, two));
  parser.SetThreadNumber(4);
  EXPECT_FALSE(parser.Read());
  EXPECT_EQ(parser.Messages().back(), "E: The thread number 4 is not equal to size of processes 2");
}

}  // namespace
}  // namespace zoru2::test
