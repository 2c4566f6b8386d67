// The threaded COMPONENTS / NETS / SPECIALNETS sections: 1, 2 and 8 threads
// deliver the same callbacks, each entry once with its file-order number.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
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
