// Damaged DEF text: truncated at many places and with flipped bits, on one
// and on several threads. The read must end (with its messages) without a
// crash, a hang or a leak; the sanitizers of the test tree watch for them.

#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <sstream>

#include "tests/parser/def/def_recording.h"
#include "tests/support/test_env.h"

namespace zoru2::test {
namespace {

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

const char* const kSources[] = {"openroad/src/odb/src/def/TEST/complete.5.8.def",
                                "openroad/src/odb/test/data/parser_test.def"};

class DefDamaged : public ::testing::TestWithParam<const char*> {};

// Cut anywhere, the file either fails with one ERROR naming the cut (or is
// no DEF file yet) or, stopped between complete statements, reads with the
// WARNING that END DESIGN is missing: never a silent success.
TEST_P(DefDamaged, TruncatedEverywhere) {
  SKIP_WITHOUT_SHARED_DATA();
  const std::string text = ReadAll(SharedDataDir() + "/" + GetParam());
  ASSERT_FALSE(text.empty());
  const size_t step = text.size() / 80 + 1;
  size_t cut_reads = 0;
  for (size_t cut = 0; cut < text.size(); cut += step) {
    const std::string path = WriteDefFile("truncated.def", text.substr(0, cut));
    const DefRun run = RunDef(path, cut % 2 == 0 ? 1 : 3);
    size_t unexpected = 0;
    size_t no_end = 0;
    bool not_def = false;
    for (const std::string& m : run.messages) {
      unexpected +=
          m.rfind("E: ", 0) == 0 && m.find("'Unexpected end of file") != std::string::npos;
      no_end += m.rfind("W: ", 0) == 0 &&
                m.find("'The file ends without END DESIGN'") != std::string::npos;
      not_def = not_def || m == "E: This file is not DEF file type.";
    }
    if (run.ok) {
      EXPECT_EQ(unexpected, 0u) << cut;
      EXPECT_EQ(no_end, 1u) << cut;
    } else {
      EXPECT_EQ(unexpected + (not_def ? 1 : 0), 1u) << cut;
      cut_reads += unexpected;
    }
  }
  EXPECT_GT(cut_reads, 40u);
}

TEST_P(DefDamaged, BitFlips) {
  SKIP_WITHOUT_SHARED_DATA();
  const std::string text = ReadAll(SharedDataDir() + "/" + GetParam());
  ASSERT_FALSE(text.empty());
  std::mt19937 random(1234);
  for (int round = 0; round < 60; ++round) {
    std::string damaged = text;
    for (int k = 0; k < 8; ++k) {
      const size_t at = random() % damaged.size();
      damaged[at] = static_cast<char>(damaged[at] ^ (1 << (random() % 8)));
    }
    const std::string path = WriteDefFile("flipped.def", damaged);
    RunDef(path, round % 2 == 0 ? 1 : 4, round % 4 == 1, round % 3 == 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Files, DefDamaged, ::testing::ValuesIn(kSources));

// Pathological shapes of input that must end.
TEST(DefDamaged, PathologicalInputsEnd) {
  const std::vector<std::string> texts = {
      "DESIGN d ;\nNETS 1 ;\n- n1 ( a b ) + ROUTED M1 ( 0 0",
      "DESIGN d ;\nSPECIALNETS 1 ;\n- s + VIA",
      "DESIGN d ;\nSPECIALNETS 1 ;\n- s + ROUTED M1",
      "DESIGN d ;\nPROPERTYDEFINITIONS\n NET p STRING \"open quote ; to the end",
      "DESIGN d ;\nNONDEFAULTRULES 1 ;\n- r + PROPERTY p \"open ;",
      "DESIGN d ;\nBEGINEXT \"tag\" a b",
      "DESIGN d ;\nBEGINEXT ENDEXT\n",
      "DESIGN d ;\nTRACKS X",
      "DESIGN d ;\nCOMPONENTS 2 ;\n- a b ;\nNETS 1 ;\n- n ;\nEND NETS\n",
      "DESIGN d ;\nCOMPONENTS 1 ;\n- a b + PLACED ( 99999999999 0 ) N ;\nEND COMPONENTS\n",
      "DESIGN d ;\nNETS 1 ;\n- n1 + VPIN v LAYER M1 ( 1 2 ) ( 3 4 ) PLACED ( 5",
      std::string("DESIGN d ;\n") + std::string(3000, '(') + " ;\n",
      "DESIGN d ;\nEND",
  };
  for (const std::string& text : texts) {
    for (uint64_t threads : {1u, 3u}) {
      RunDef(WriteDefFile("pathological.def", text), threads);
    }
  }
  // An extension cut by the end of the input fails without its callback,
  // and so does the read; an empty one calls nothing and is no failure.
  const DefRun cut = RunDefText("DESIGN d ;\nBEGINEXT \"tag\" a b");
  EXPECT_FALSE(cut.ok);
  EXPECT_EQ(cut.lines, std::vector<std::string>{"Design d"});
  ASSERT_GE(cut.messages.size(), 3u);
  EXPECT_EQ(cut.messages[cut.messages.size() - 3], "E: Failed to parse EXTENSIONS statement");
  EXPECT_EQ(cut.messages[cut.messages.size() - 2],
            "E: In file \"x.def\" at line 2 occurred 'Unexpected end of file: the BEGINEXT "
            "statement begun at line 2 has no ENDEXT'");
  EXPECT_NE(cut.messages.back().find(": 1 statement(s) could not be read, the first at line 2"),
            std::string::npos)
      << cut.messages.back();
  const DefRun empty = RunDefText("DESIGN d ;\nBEGINEXT ENDEXT\nEND DESIGN\n");
  EXPECT_EQ(empty.lines, (std::vector<std::string>{"Design d", "EndDesign"}));
  EXPECT_EQ(empty.messages.back().substr(0, 2), "I:");
}

// A quote that begins a word and never closes runs to the end of the input,
// over every ';' and keyword after it: the read fails with the one located
// ERROR of the statement it cut, never a success or a hang, on one thread
// and on several.
TEST(DefDamaged, QuoteNeverClosedCutsItsStatement) {
  struct Case {
    const char* name;
    const char* text;
    const char* error;
  };
  const Case cases[] = {
      {"history",
       "DESIGN d ;\nHISTORY this \"is wide ;\nCOMPONENTS 1 ;\n- u1 INV ;\nEND "
       "COMPONENTS\nEND DESIGN\n",
       "E: In file \"x.def\" at line 2 to 7 occurred 'Unexpected end of file: the HISTORY "
       "statement begun at line 2 has no ';''"},
      {"component",
       "DESIGN d ;\nCOMPONENTS 2 ;\n- u1 INV + PROPERTY cp \"ab cd + PLACED ( 0 0 ) N "
       ";\n- u2 INV ;\nEND COMPONENTS\nEND DESIGN\n",
       "E: In file \"x.def\" at line 3 to 7 occurred 'Unexpected end of file in section "
       "COMPONENTS begun at line 2: the COMPONENT statement begun at line 3 has no ';''"},
      {"net",
       "DESIGN d ;\nNETS 2 ;\n- n1 + PROPERTY p \"x + ROUTED M1 ( 0 0 ) ( 10 0 ) ;\n- n2 ;\nEND "
       "NETS\nEND DESIGN\n",
       "E: In file \"x.def\" at line 3 to 7 occurred 'Unexpected end of file in section NETS "
       "begun at line 2: the NET statement begun at line 3 has no ';''"},
      {"property_definition",
       "DESIGN d ;\nPROPERTYDEFINITIONS\n  NET p STRING \"x ;\n  NET q "
       "STRING ;\nEND PROPERTYDEFINITIONS\nEND DESIGN\n",
       "E: In file \"x.def\" at line 3 to 7 occurred 'Unexpected end of file in section "
       "PROPERTYDEFINITIONS begun at line 2: the PROPERTYDEFINITION statement begun at line 3 "
       "has no ';''"},
  };
  for (const Case& c : cases) {
    for (uint64_t threads : {1u, 3u}) {
      const DefRun run = RunDef(WriteDefFile("x.def", c.text), threads);
      EXPECT_FALSE(run.ok) << c.name << " " << threads;
      std::vector<std::string> errors;
      for (const std::string& m : run.messages) {
        if (m.rfind("E: ", 0) == 0) errors.push_back(m);
      }
      EXPECT_EQ(errors, std::vector<std::string>{c.error}) << c.name << " " << threads;
    }
  }
}

}  // namespace
}  // namespace zoru2::test
