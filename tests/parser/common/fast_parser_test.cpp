#include "parser/common/fast_parser.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "tests/support/test_env.h"

namespace parser::common {
namespace {

// A small grammar on top of the base: statements "name = number ;" with "//"
// comments and any line ends. States: 1 statement start, 2 "=", 3 number,
// 4 ";", 5 end. The action of state 1 counts finished statements.
class AssignmentParser : public FastParser {
 public:
  enum State : uint64_t { kStatement = 1, kEquals, kNumber, kSemicolon, kEnd };

  AssignmentParser() {
    SetMaxState(kEnd);
    SetInitialState(kStatement);
    SetEndState(kEnd);
    SetState(
        kStatement, [this] { return Statement(); }, [this] { ++actions; });
    SetStateHandler(kEquals, [this] { return Punctuation('=', kNumber); });
    SetStateHandler(kNumber, [this] { return Number(); });
    SetStateHandler(kSemicolon, [this] { return Punctuation(';', kStatement); });
  }

  void ErrorLog(const std::string& m) override { log.push_back("E" + m); }
  void WarningLog(const std::string& m) override { log.push_back("W" + m); }
  void InfoLog(const std::string& m) override { log.push_back("I" + m); }

  std::map<std::string, long> values;
  std::vector<std::string> log;
  int actions = 0;
  using FastParser::SetInitialState;
  using FastParser::SetStateHandler;

 private:
  // Takes the longest run of bytes matching `keep` (refilling as needed).
  template <typename Keep>
  std::string Token(Keep keep) {
    std::string out;
    for (;;) {
      if (Available() == 0 && !Update(1)) return out;
      uint64_t n = 0;
      while (n < Available() && keep(Data()[n])) ++n;
      out.append(Data(), n);
      Consume(n);
      if (Available() > 0) return out;
    }
  }

  bool Statement() {
    SkipBlanks();
    if (AtEndOfFile()) {
      SetCurrentState(kEnd);
      return true;
    }
    name_ = Token([](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; });
    if (name_.empty()) {
      PositionedError("expected a name");
      return false;
    }
    SetCurrentState(kEquals);
    return true;
  }

  bool Punctuation(char c, uint64_t next) {
    SkipBlanks();
    if (!Update(1) || Data()[0] != c) {
      PositionedError(std::string("expected '") + c + "'");
      return false;
    }
    Consume(1);
    SetCurrentState(next);
    return true;
  }

  bool Number() {
    SkipBlanks();
    const std::string digits = Token([](char c) { return c >= '0' && c <= '9'; });
    if (digits.empty()) {
      Fail("bad number for " + name_);
      return true;
    }
    values[name_] = std::stol(digits);
    SetCurrentState(kSemicolon);
    return true;
  }

  std::string name_;
};

class FastParserTest : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = zoru2::test::MakeTempDir("fast_parser"); }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::string Write(const std::string& name, const std::string& text, bool gz = false) {
    const std::string path = dir_ + "/" + name;
    if (gz) {
      gzFile f = gzopen(path.c_str(), "wb");
      gzwrite(f, text.data(), static_cast<unsigned>(text.size()));
      gzclose(f);
    } else {
      std::ofstream(path, std::ios::binary) << text;
    }
    return path;
  }

  std::string dir_;
};

// Three line-end styles, comments, blanks and tabs; a comment longer than the
// 16 KiB window and enough statements to cross several windows.
std::string Fixture() {
  std::string text = "alpha = 1 ;\r\n// a comment ; x = 9 ;\rbeta\t=\t22;\n\n";
  text += "// " + std::string(40000, 'c') + "\r\n";
  for (int i = 0; i < 3000; ++i) text += "v" + std::to_string(i) + "=" + std::to_string(i) + ";\n";
  text += "gamma = 333 ; // trailing";
  return text;
}

TEST_F(FastParserTest, ParsesFixturePlainAndGzip) {
  for (const bool gz : {false, true}) {
    AssignmentParser parser;
    ASSERT_TRUE(parser.Parse(Write(gz ? "a.txt.gz" : "a.txt", Fixture(), gz))) << gz;
    EXPECT_EQ(parser.values.size(), 3003u);
    EXPECT_EQ(parser.values["alpha"], 1);
    EXPECT_EQ(parser.values["beta"], 22);
    EXPECT_EQ(parser.values["v2999"], 2999);
    EXPECT_EQ(parser.values["gamma"], 333);
    EXPECT_EQ(parser.values.count("x"), 0u);
    // The action of the statement state runs before each of its handlers but
    // the first: once per statement, once more for the end check.
    EXPECT_EQ(parser.actions, 3003);
    EXPECT_EQ(parser.log.back(), "IFastParser succeed.");
  }
}

TEST_F(FastParserTest, ErrorsArePositioned) {
  struct Case {
    const char* name;
    std::string text;
    std::string error;
  };
  const Case cases[] = {
      {"missing '=' after CR LF", "a = 1;\r\nb + 2;", "E Line 2:2 expected '='"},
      {"bad name after a comment", "a=1; // c\r  ;", "E Line 2:2 expected a name"},
      {"missing ';' at the end", "a = 1", "E Line 1:5 expected ';'"},
  };
  for (const Case& c : cases) {
    AssignmentParser parser;
    EXPECT_FALSE(parser.Parse(Write("e.txt", c.text))) << c.name;
    ASSERT_GE(parser.log.size(), 2u) << c.name;
    EXPECT_EQ(parser.log[parser.log.size() - 2].substr(0, c.error.size()), c.error) << c.name;
    EXPECT_EQ(parser.log.back(), "EFastParser fail.") << c.name;
  }
}

TEST_F(FastParserTest, FailEndsTheRunWithFalse) {
  AssignmentParser parser;
  EXPECT_FALSE(parser.Parse(Write("f.txt", "a = x;")));
  EXPECT_EQ(parser.log[parser.log.size() - 2], "Ebad number for a");
}

TEST_F(FastParserTest, MachineEdges) {
  // Initial state equal to the end state: success without a handler.
  AssignmentParser done;
  done.SetInitialState(AssignmentParser::kEnd);
  EXPECT_TRUE(done.Parse(Write("n.txt", "garbage")));
  EXPECT_TRUE(done.values.empty());

  // A state without a handler fails the run.
  AssignmentParser unhandled;
  unhandled.SetStateHandler(AssignmentParser::kEquals, nullptr);
  EXPECT_FALSE(unhandled.Parse(Write("u.txt", "a = 1;")));

  // States beyond the maximum are refused.
  AssignmentParser parser;
  EXPECT_FALSE(parser.SetStateHandler(9, [] { return true; }));
  EXPECT_EQ(parser.log.back(), "EState '9' is greater than the maximum.");

  // Missing and too short paths.
  EXPECT_FALSE(parser.Parse(dir_ + "/missing.txt"));
  EXPECT_EQ(parser.log.back(), "ECan't open file '" + dir_ + "/missing.txt.");
  EXPECT_FALSE(parser.Parse("a"));
  EXPECT_EQ(parser.log.back(), "ECan't open file 'a, input file is incorrect.");
}

}  // namespace
}  // namespace parser::common
