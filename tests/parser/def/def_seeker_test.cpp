// The file seeker and the facade: filters, stop-on-error, the always-fatal
// DESIGN failure, located messages, number conversions, opening failures.

#include <gtest/gtest.h>

#include <clocale>
#include <filesystem>
#include <mutex>

#include "parser/def/file_seeker.h"
#include "tests/parser/def/def_recording.h"
#include "tests/support/test_env.h"

namespace zoru2::test {
namespace {

namespace pd = parser::def;

const char kSmall[] =
    "VERSION 5.8 ;\n"
    "DESIGN top ;\n"
    "UNITS DISTANCE MICRONS 1000 ;\n"
    "ROW r s 0 0 N ;\n"
    "COMPONENTS 1 ;\n"
    "- u1 INV + PLACED ( 1 2 ) N ;\n"
    "END COMPONENTS\n"
    "NETS 1 ;\n"
    "- n1 ( u1 A ) ;\n"
    "END NETS\n"
    "END DESIGN\n";

struct Reading {
  bool ok = false;
  std::vector<std::string> lines;
  std::vector<std::string> messages;
};

// Reads text with one RecordingProcess after configure(parser, process).
template <typename Configure>
Reading Read(const std::string& text, Configure configure, const std::string& name = "s.def") {
  RecordingParser parser;
  RecordingProcess process(false);
  parser.SetFile(WriteDefFile(name, text));
  parser.SetProcess(&process);
  configure(parser, process);
  Reading r;
  r.ok = parser.Read();
  r.lines = process.Lines();
  for (const std::string& m : parser.Messages()) {
    if (m[0] != 'I') r.messages.push_back(m);
  }
  return r;
}

bool Has(const std::vector<std::string>& lines, const std::string& prefix) {
  for (const std::string& l : lines) {
    if (l.rfind(prefix, 0) == 0) return true;
  }
  return false;
}

TEST(DefSeeker, FiltersDisableStatementsAndSections) {
  const Reading r = Read(kSmall, [](pd::Parser& p, RecordingProcess&) {
    p.SetFilter(pd::kComponents, false);
    p.SetFilter(pd::kDesign, false);     // DESIGN can only be turned on
    p.SetFilter(pd::kExtension, false);  // also governs END DESIGN
  });
  EXPECT_TRUE(r.ok);
  EXPECT_FALSE(Has(r.lines, "Component"));
  EXPECT_FALSE(Has(r.lines, "EndComponents"));
  EXPECT_TRUE(Has(r.lines, "Design top"));
  EXPECT_TRUE(Has(r.lines, "Net "));
  EXPECT_FALSE(Has(r.lines, "EndDesign"));
  EXPECT_TRUE(r.messages.empty());
}

TEST(DefSeeker, ObjectFilterKeepsNamedKinds) {
  const Reading r = Read(kSmall, [](pd::Parser& p, RecordingProcess&) {
    p.SetObjectFilter({"net", "no_such_kind"});
  });
  EXPECT_TRUE(Has(r.lines, "Units 1000"));
  EXPECT_FALSE(Has(r.lines, "Row"));
  EXPECT_FALSE(Has(r.lines, "Component"));
  EXPECT_TRUE(Has(r.lines, "Net "));
  const Reading none =
      Read(kSmall, [](pd::Parser& p, RecordingProcess&) { p.SetObjectFilter({"no_such_kind"}); });
  EXPECT_FALSE(Has(none.lines, "Net"));
  EXPECT_TRUE(Has(none.lines, "EndDesign"));
}

TEST(DefSeeker, DesignFailureIsAlwaysFatal) {
  for (bool stop : {false, true}) {
    const Reading r = Read(kSmall, [stop](pd::Parser& p, RecordingProcess& process) {
      process.FailOn("Design");
      p.SetStopOnError(stop);
    });
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.messages, std::vector<std::string>{"E: Failed to parse DESIGN statement"});
    EXPECT_FALSE(Has(r.lines, "Units"));
  }
}

TEST(DefSeeker, FalseCallbackStopsOnlyWithStopOnError) {
  const Reading go_on =
      Read(kSmall, [](pd::Parser&, RecordingProcess& process) { process.FailOn("Row"); });
  EXPECT_TRUE(go_on.ok);
  EXPECT_TRUE(go_on.messages.empty());
  EXPECT_TRUE(Has(go_on.lines, "EndDesign"));
  const Reading stop = Read(kSmall, [](pd::Parser& p, RecordingProcess& process) {
    process.FailOn("Row");
    p.SetStopOnError(true);
  });
  EXPECT_FALSE(stop.ok);
  EXPECT_EQ(stop.messages, std::vector<std::string>{"E: Failed to parse ROW statement"});
  EXPECT_FALSE(Has(stop.lines, "Components"));
}

TEST(DefSeeker, EndCallbackFailureStopsWithStopOnError) {
  const Reading stop = Read(kSmall, [](pd::Parser& p, RecordingProcess& process) {
    process.FailOn("EndComponents");
    p.SetStopOnError(true);
  });
  EXPECT_FALSE(stop.ok);
  EXPECT_EQ(stop.messages, std::vector<std::string>{"E: Failed to parse END COMPONENT statement"});
}

// Without a NetNameProc override every net gets a null handle: with
// stop-on-error the first net ends the read.
TEST(DefSeeker, DefaultNetNameFailsWithStopOnError) {
  RecordingParser parser;
  pd::Process silent;
  parser.SetFile(WriteDefFile("null_handle.def", kSmall));
  parser.SetProcess(&silent);
  parser.SetStopOnError(true);
  EXPECT_FALSE(parser.Read());
  // The stop leaves NETS open: closed with one warning naming it.
  EXPECT_EQ(parser.Problems(),
            (std::vector<std::string>{"E: Failed to parse NET statement",
                                      "W: Section NETS is not closed by END NETS"}));
}

// The plain forms of the numbered callbacks receive every entry through the
// default forwarding, on one thread and on several.
TEST(DefSeeker, PlainFormsReceiveForwardedCalls) {
  struct Plain : pd::Process {
    bool ComponentProc(const pd::Component& c) override {
      std::lock_guard<std::mutex> lock(mutex);
      names.push_back(c.name_);
      return true;
    }
    void* NetNameProc(const pd::Net& n) override {
      std::lock_guard<std::mutex> lock(mutex);
      names.push_back(n.name_);
      return this;
    }
    std::mutex mutex;
    std::vector<std::string> names;
  };
  for (uint64_t threads : {1u, 4u}) {
    RecordingParser parser;
    Plain plain;
    parser.SetFile(WriteDefFile("plain.def", kSmall));
    parser.SetProcess(&plain);
    parser.SetThreadNumber(threads);
    parser.SetStopOnError(true);
    EXPECT_TRUE(parser.Read());
    EXPECT_EQ(plain.names, (std::vector<std::string>{"u1", "n1"}));
  }
  // A Process that overrides nothing accepts the file (null net handles
  // fail only with stop-on-error).
  RecordingParser parser;
  pd::Process nothing;
  parser.SetFile(WriteDefFile("nothing.def", kSmall));
  parser.SetProcess(&nothing);
  EXPECT_TRUE(parser.Read());
  EXPECT_TRUE(parser.Problems().empty());
}

TEST(DefSeeker, WithoutProcessReadsSilently) {
  RecordingParser parser;
  parser.SetFile(WriteDefFile("silent.def", kSmall));
  EXPECT_TRUE(parser.Read());
  EXPECT_TRUE(parser.Messages().empty());
}

TEST(DefSeeker, OpenAndTypeFailures) {
  RecordingParser parser;
  RecordingProcess process;
  parser.SetFile("/nonexistent/dir/x.def");
  parser.SetProcess(&process);
  EXPECT_FALSE(parser.Read());
  EXPECT_EQ(parser.Problems(),
            std::vector<std::string>{"E: Can't open file '/nonexistent/dir/x.def'."});
  const Reading not_def = Read("hello world ;\n", [](pd::Parser&, RecordingProcess&) {});
  EXPECT_FALSE(not_def.ok);
  EXPECT_EQ(not_def.messages, std::vector<std::string>{"E: This file is not DEF file type."});
  const Reading design_first = Read("DESIGN d ;", [](pd::Parser&, RecordingProcess&) {});
  EXPECT_TRUE(design_first.ok);
}

// A thread number set before the file: the gzip test made again at Read
// keeps a compressed file on one thread.
TEST(DefSeeker, GzipStaysSingleThreadedWhateverTheCallOrder) {
  SKIP_WITHOUT_SHARED_DATA();
  RecordingParser parser;
  RecordingProcess process;
  parser.SetThreadNumber(4);
  parser.SetFile(SharedDataDir() + "/openroad/src/odb/test/data/design.def.gz");
  parser.SetProcess(&process);
  EXPECT_TRUE(parser.Read());
  EXPECT_GT(process.Count("Component"), 0u);
  for (const std::string& m : parser.Messages()) {
    EXPECT_EQ(m.find("thread(s)"), std::string::npos) << m;
  }
}

// A file that stops after a complete statement keeps what it holds, with a
// WARNING naming it.
TEST(DefSeeker, ReadWithoutEndDesignSucceeds) {
  const Reading r = Read(
      "DESIGN d ;\nUNITS DISTANCE MICRONS 100 ;\n", [](pd::Parser&, RecordingProcess&) {},
      "short.def");
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.lines, (std::vector<std::string>{"Design d", "Units 100"}));
  EXPECT_EQ(r.messages, std::vector<std::string>{"W: In file \"short.def\" at line 3 occurred "
                                                 "'The file ends without END DESIGN'"});
}

// The scanner passes over a statement in windows of its read buffer (1 MiB)
// while the statement reader reads the same bytes as words; both must agree
// on where quoted text begins and ends when a window ends right before a
// quote: it opens quoted text after a blank, is a plain byte inside a word,
// and is a character of quoted text after a backslash. The quote is put at
// each offset around the end of the first window.
TEST(DefSeeker, QuotesAtTheEndOfTheScannersWindow) {
  struct Case {
    const char* name;
    const char* lead;  // before the filler word
    const char* tail;  // after it, with the quote at tail[1]
  };
  const Case cases[] = {{"opens", "", " \"a ; b\" ;"},
                        {"inside_word", "", "5\" wide ;"},
                        {"escaped", "\"", "\\\" ; b\" ;"}};
  constexpr size_t kWindow = 0x100000;
  for (const Case& c : cases) {
    for (size_t at = kWindow - 2; at <= kWindow + 2; ++at) {
      const std::string head = std::string("DESIGN d ;\nHISTORY ") + c.lead;
      const std::string tail = c.tail;
      const std::string history = std::string(c.lead) + std::string(at - 1 - head.size(), 'w') +
                                  tail.substr(0, tail.size() - 2);
      const Reading r = Read(
          head + std::string(at - 1 - head.size(), 'w') + tail +
              "\nCOMPONENTS 1 ;\n- u1 INV ;\nEND COMPONENTS\nEND DESIGN\n",
          [](pd::Parser&, RecordingProcess&) {}, "window.def");
      EXPECT_TRUE(r.ok) << c.name << " " << at;
      EXPECT_EQ(r.messages, std::vector<std::string>{}) << c.name << " " << at;
      ASSERT_EQ(r.lines.size(), 6u) << c.name << " " << at;
      EXPECT_TRUE(r.lines[1] == "History " + history) << c.name << " " << at;
      EXPECT_EQ(r.lines[3].rfind("Component u1 INV ", 0), 0u) << c.name << " " << at;
    }
  }
}

// The same agreement for a ';' and a '#' where a window ends: a ';' glued
// to the end of a word ends the statement, one inside a word is a byte of
// it, and so is a '#' inside a word, which starts no comment. The byte is
// put at each offset around the end of the first window.
TEST(DefSeeker, SemicolonsAndHashesAtTheEndOfTheScannersWindow) {
  struct Case {
    const char* name;
    const char* tail;     // right after the filler word, the byte at tail[0]
    const char* history;  // what of the tail the HISTORY text keeps
  };
  const Case cases[] = {{"glued", ";\n", ""},
                        {"semicolon_inside_word", ";x ;\n", ";x"},
                        {"hash_inside_word", "#x ;\n", "#x"},
                        {"glued_before_a_comment", "; # c ;\n", ""}};
  constexpr size_t kWindow = 0x100000;
  const std::string head = "DESIGN d ;\nHISTORY ";
  for (const Case& c : cases) {
    for (size_t at = kWindow - 2; at <= kWindow + 2; ++at) {
      const std::string filler(at - head.size(), 'w');
      const Reading r = Read(
          head + filler + c.tail + "COMPONENTS 1 ;\n- u1 INV ;\nEND COMPONENTS\nEND DESIGN\n",
          [](pd::Parser&, RecordingProcess&) {}, "window.def");
      EXPECT_TRUE(r.ok) << c.name << " " << at;
      EXPECT_EQ(r.messages, std::vector<std::string>{}) << c.name << " " << at;
      ASSERT_EQ(r.lines.size(), 6u) << c.name << " " << at;
      EXPECT_TRUE(r.lines[1] == "History " + filler + c.history) << c.name << " " << at;
      EXPECT_EQ(r.lines[3].rfind("Component u1 INV ", 0), 0u) << c.name << " " << at;
    }
  }
}

// The file name without its directories; one line number when the error is
// on the statement's first line, two when the statement reader went on. The
// read goes on past a statement it cannot read and then fails, naming the
// count and the first line.
TEST(DefSeeker, LocatedMessages) {
  const std::string text =
      "DESIGN d ;\nNETS 1 ;\n- n1 ( a b )\n + b ;\nEND NETS\nROW r s 0 0 N\n  DO 5 ;\n";
  const Reading r = Read(
      text, [](pd::Parser&, RecordingProcess&) {}, "located.def");
  EXPECT_FALSE(r.ok);
  EXPECT_TRUE(Has(r.lines, "EndNets"));
  const std::string path = WriteDefFile("located.def", text);
  EXPECT_EQ(r.messages,
            (std::vector<std::string>{
                "E: In file \"located.def\" at line 3 to 4 occurred 'Syntax error: unknown "
                "keyword 'b' occurred in NET'",
                "E: Failed to parse NET statement",
                "E: In file \"located.def\" at line 6 to 7 occurred 'Syntax error: missing "
                "words after 'DO' occurred in ROW'",
                "E: Failed to parse ROW statement",
                "W: In file \"located.def\" at line 8 occurred 'The file ends without END DESIGN'",
                "E: DEF file " + path +
                    ": 2 statement(s) could not be read, the first at line 3; the read fails."}));
  // The same positions from a worker thread's own reader, and the same
  // failure: an entry a worker cannot read fails the read all the same.
  RecordingParser parser;
  RecordingProcess process;
  parser.SetFile(WriteDefFile(
      "located.def", "DESIGN d ;\nNETS 1 ;\n- n1 ( a b )\n + b ;\nEND NETS\nEND DESIGN\n"));
  parser.SetProcess(&process);
  parser.SetThreadNumber(3);
  EXPECT_FALSE(parser.Read());
  const std::vector<std::string> problems = parser.Problems();
  ASSERT_EQ(problems.size(), 3u);
  EXPECT_EQ(problems[0],
            "E: In file \"located.def\" at line 3 to 4 occurred 'Syntax error: unknown keyword "
            "'b' occurred in NET'");
  EXPECT_EQ(problems[1], "E: Failed to parse NET statement");
  EXPECT_NE(problems[2].find(": 1 statement(s) could not be read, the first at line 3; the read "
                             "fails."),
            std::string::npos)
      << problems[2];
}

class DefNumbers : public ::testing::Test {
 protected:
  DefNumbers() { parser_.SetProcess(nullptr); }
  RecordingParser parser_;
  pd::FileSeeker& seeker() { return parser_.Seeker(); }
};

// Numbers are read whole. A real where an integer belongs is read as its
// value rounded to the nearest unit, halves away from zero, as klayout reads
// DEF coordinates; a word that is no decimal number is refused (its
// leading digits are never taken), as is a value beyond 32 bits.
struct NumberWord {
  const char* word;
  int32_t value;        // when read
  const char* failure;  // else: the exception's message
};

TEST_F(DefNumbers, StringToIntReadsWholeWords) {
  const NumberWord kWords[] = {
      {"42", 42, nullptr},
      {"-7", -7, nullptr},
      {"+5", 5, nullptr},
      {"0", 0, nullptr},
      {"2147483647", 2147483647, nullptr},
      {"-2147483648", -2147483647 - 1, nullptr},
      {"0000000000042", 42, nullptr},
      {"2000.7", 2001, nullptr},
      {"2000.2", 2000, nullptr},
      {"1e5", 100000, nullptr},
      {"1.5e2", 150, nullptr},
      {"-422.5", -423, nullptr},
      {"422.5", 423, nullptr},
      {".5", 1, nullptr},
      {"5.", 5, nullptr},
      {"1E-3", 0, nullptr},
      {"2147483647.4", 2147483647, nullptr},
      {"12x4", 0, "stoi: invalid format of number string"},
      {"0x10", 0, "stoi: invalid format of number string"},
      {"12abc", 0, "stoi: invalid format of number string"},
      {"abc", 0, "stoi: invalid format of number string"},
      {"", 0, "stoi: invalid format of number string"},
      {"-", 0, "stoi: invalid format of number string"},
      {" -7", 0, "stoi: invalid format of number string"},
      {"5)", 0, "stoi: invalid format of number string"},
      {"1e", 0, "stoi: invalid format of number string"},
      {"inf", 0, "stoi: invalid format of number string"},
      {"nan", 0, "stoi: invalid format of number string"},
      {"1,5", 0, "stoi: invalid format of number string"},
      {"2147483648", 0, "stoi: out of range"},
      {"-2147483649", 0, "stoi: out of range"},
      {"99999999999", 0, "stoi: out of range"},
      {"2147483647.5", 0, "stoi: out of range"},
      {"-2147483648.4", -2147483647 - 1, nullptr},
      {"-2147483648.5", 0, "stoi: out of range"},
      {"1e10", 0, "stoi: out of range"},
      {"1e999", 0, "stoi: out of range"},
  };
  for (const NumberWord& c : kWords) {
    SCOPED_TRACE(c.word);
    try {
      const int32_t value = seeker().StringToInt(c.word);
      EXPECT_EQ(c.failure, nullptr);
      EXPECT_EQ(value, c.value);
    } catch (const pd::FileSeeker::Exception& e) {
      ASSERT_NE(c.failure, nullptr);
      EXPECT_EQ(e.Message(), c.failure);
    }
  }
  // Each refusal is a located ERROR naming the word: the statement is not
  // read, and the read that meets it fails.
  const std::vector<std::string> m = parser_.Messages();
  ASSERT_FALSE(m.empty());
  EXPECT_NE(m[0].find("Failed to transform string '12x4' to number, invalid format of number "
                      "string"),
            std::string::npos);
  EXPECT_NE(m.back().find("The number string '1e999' is out of range"), std::string::npos);
  for (const std::string& line : m) EXPECT_EQ(line.substr(0, 3), "E: ") << line;
}

TEST_F(DefNumbers, StringToFloatIgnoresTheLocale) {
  const char* old = std::setlocale(LC_NUMERIC, nullptr);
  const std::string saved = old != nullptr ? old : "C";
  // A locale with a decimal comma, when the system has one.
  const bool comma = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
  EXPECT_FLOAT_EQ(seeker().StringToFloat("50.5"), 50.5f);
  EXPECT_FLOAT_EQ(seeker().StringToFloat("-1e3"), -1000.0f);
  std::setlocale(LC_NUMERIC, saved.c_str());
  if (!comma) std::cout << "no de_DE locale: checked in the C locale only\n";
  try {
    seeker().StringToFloat("1e99");
    FAIL();
  } catch (const pd::FileSeeker::Exception& e) {
    EXPECT_EQ(e.Message(), "stof: out of range");
  }
  for (const char* word : {"x", "1.5x", "0x1p3", "inf", "nan", "5)", ""}) {
    try {
      seeker().StringToFloat(word);
      ADD_FAILURE() << word;
    } catch (const pd::FileSeeker::Exception& e) {
      EXPECT_EQ(e.Message(), "stof: invalid format of number string") << word;
    }
  }
}

TEST(DefSeeker, ReportMemoryLogsResidentSize) {
  RecordingParser parser;
  parser.SetProcess(nullptr);
  parser.Seeker().ReportMemory();
  ASSERT_EQ(parser.Messages().size(), 1u);
  EXPECT_EQ(parser.Messages()[0].rfind("I: Pid ", 0), 0u);
  EXPECT_NE(parser.Messages()[0].find(" kB.\n"), std::string::npos);
}

}  // namespace
}  // namespace zoru2::test
