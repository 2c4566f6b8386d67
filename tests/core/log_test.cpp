/*
 * Tests the logging and option layer: the process-wide log level read and written through
 * GetOption and SetOption, the exact line prefix, the level names, and which messages each level
 * lets through. Every test shares the one option store, so tests that change the level use the
 * LogTest fixture, which saves the level in SetUp and restores it in TearDown. Behaviour that
 * depends on the ZORU_DEBUG environment variable, or on a program linked apart from the library,
 * is checked by running probe programs in child processes and searching their output.
 */
#include "core/log.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "core/option.h"
#include "core/version.h"
#include "tests/support/test_env.h"

namespace zoru2 {
namespace {

// Captures what one call writes to standard output.
template <typename F>
std::string CaptureStdout(F&& f) {
  testing::internal::CaptureStdout();
  f();
  return testing::internal::GetCapturedStdout();
}

// Restores the log level after each test: the store is process-wide.
class LogTest : public testing::Test {
 protected:
  // If GetOption fails, saved_ keeps its initial 1, so TearDown still restores the default level.
  void SetUp() override { GetOption(kLogLevel, saved_); }
  void TearDown() override { GlobalConfig::Instance().set_log_level(saved_); }
  int64_t saved_ = 1;
};

// Matches the whole prefix: a timestamp with three-digit milliseconds, the ZORU_LOG tag, the level
// name captured as group 1, a numeric thread id, and one trailing blank.
const std::regex kPrefix(
    R"(^\[\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}:\d{3}\]\[ZORU_LOG\]\[(DEBUG|INFO|WARNING|ERROR)\]\[\d+\] )");

TEST_F(LogTest, DefaultLevelIsOne) {
  int64_t v = -5;
  ASSERT_TRUE(GetOption(kLogLevel, v));
  EXPECT_EQ(v, 1);
  // The stored option reads 1 whether or not ZORU_DEBUG is set, but the effective level from
  // LogWriter drops to 0 when the variable exists, as the child-process table shows. So this check
  // runs only without it.
  if (std::getenv("ZORU_DEBUG") == nullptr) {
    EXPECT_EQ(LogWriter::Level(), 1);
  }
}

struct OptionCase {
  const char* name;
  int key;
  int64_t value;
  bool ok;
  const char* message;  // "" when nothing is printed
};

// Levels 0 and 3 are accepted and 5 and -1 rejected. A bad key gets its own message, which names
// the key but not the value.
TEST_F(LogTest, SetOptionMessages) {
  const OptionCase cases[] = {
      {"valid_low", 0, 0, true, ""},
      {"valid_high", 0, 3, true, ""},
      {"too_big", 0, 5, false, "Option value not valid. key is 0, value is 5\n"},
      {"negative", 0, -1, false, "Option value not valid. key is 0, value is -1\n"},
      {"bad_key", 7, 1, false, "Option key is not supported. key is 7\n"},
  };
  for (const OptionCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts at INFO, so an ERROR message is printed, and the check at the end can tell
    // a rejected value from an accepted one.
    GlobalConfig::Instance().set_log_level(1);
    bool ok = true;
    std::string out =
        CaptureStdout([&] { ok = SetOption(static_cast<OptionKey>(c.key), c.value); });
    EXPECT_EQ(ok, c.ok);
    if (*c.message == '\0') {
      EXPECT_EQ(out, "");
    } else {
      EXPECT_TRUE(std::regex_search(out, kPrefix)) << out;
      EXPECT_NE(out.find("[ERROR]"), std::string::npos) << out;
      ASSERT_GE(out.size(), std::string(c.message).size());
      // Only the tail is compared, because the prefix holds the time and the thread id.
      EXPECT_EQ(out.substr(out.size() - std::string(c.message).size()), c.message);
    }
    int64_t v = -1;
    GetOption(kLogLevel, v);
    // A rejected SetOption keeps the level the case started with, which is 1.
    EXPECT_EQ(v, c.ok ? c.value : 1);
  }
}

TEST_F(LogTest, GetOptionUnknownKeyLeavesValue) {
  GlobalConfig::Instance().set_log_level(1);
  int64_t v = 42;
  bool ok = true;
  std::string out = CaptureStdout([&] { ok = GetOption(static_cast<OptionKey>(7), v); });
  EXPECT_FALSE(ok);
  EXPECT_EQ(v, 42);
  // Unlike SetOption's message, the GetOption message does not name the key.
  EXPECT_TRUE(out.ends_with("] Option key is not supported.\n")) << out;
}

// Level 4 is accepted. The rejected value 9 leaves it in place, and at level 4 even ERROR lines,
// including SetOption's own complaint, are dropped.
TEST_F(LogTest, LevelFourSilencesItsOwnErrors) {
  if (std::getenv("ZORU_DEBUG") != nullptr) GTEST_SKIP() << "ZORU_DEBUG forces full logging";
  ASSERT_TRUE(SetOption(kLogLevel, 4));
  std::string out = CaptureStdout([] {
    SetOption(kLogLevel, 9);
    LogError("hidden");
  });
  EXPECT_EQ(out, "");
}

TEST(LogLevelNames, Table) {
  // Every level above 3 is named ERROR, so levels 4 and 9 print the same name as 3.
  const std::pair<int, const char*> cases[] = {
      {0, "DEBUG"}, {1, "INFO"}, {2, "WARNING"}, {3, "ERROR"}, {4, "ERROR"}, {9, "ERROR"}};
  for (auto [level, name] : cases) {
    EXPECT_EQ(GetLogLevel(level), name) << level;
    std::string prefix = GetPrefix(level);
    std::smatch m;
    ASSERT_TRUE(std::regex_search(prefix, m, kPrefix)) << prefix;
    EXPECT_EQ(m[1], name);
    EXPECT_EQ(prefix.back(), ' ');
    // The regex match must cover the whole prefix, so nothing may follow the trailing blank.
    EXPECT_EQ(m[0].length(), static_cast<long>(prefix.size())) << "nothing after the prefix";
  }
}

TEST(LogPrefix, MillisecondsAreThreeDigitsAndThreadIdIsKernelTid) {
  // Many samples: a prefix taken in the first 100 ms of a second must still
  // show three digits.
  for (int i = 0; i < 200; ++i) {
    std::string p = GetPrefix(1);
    // In "[YYYY-MM-DD HH:MM:SS:mmm]" the characters are '[' at 0, the seconds at 18 and 19, ':' at
    // 20, the milliseconds at 21 to 23 and ']' at 24. For example, 7 ms must appear as "007" for
    // ']' to land at 24.
    ASSERT_EQ(p[20], ':') << p;
    ASSERT_TRUE(isdigit(p[21]) && isdigit(p[22]) && isdigit(p[23]) && p[24] == ']') << p;
  }
  std::string p = GetPrefix(1);
  // gettid returns the kernel thread id, not the std::thread id, and the prefix must end with it
  // in brackets.
  std::string tid = "[" + std::to_string(gettid()) + "] ";
  EXPECT_TRUE(p.ends_with(tid)) << p;
}

TEST(Version, Text) {
  EXPECT_EQ(GetVersion(), "1.0.0.d758aa01");
  EXPECT_EQ(GetVersion().size(), 14u);
}

// The level rules as seen by a separate process, whose environment we choose.
struct ThresholdCase {
  const char* name;
  const char* env;  // prefix of the command
  const char* arg;  // log level set by the probe, "" for none
  int level;
  // Substrings that must appear in the probe's output and, in silent, substrings that must not.
  std::vector<const char*> printed;
  std::vector<const char*> silent;
};

TEST(LogThreshold, ChildProcessTable) {
  const std::string probe = test::TestProgram("log_threshold_probe");
  const ThresholdCase cases[] = {
      {"default", "env -u ZORU_DEBUG", "", 1, {"probe info", "probe error"}, {"probe debug"}},
      {"debug_empty", "env ZORU_DEBUG=", "", 0, {"probe debug", "probe info"}, {}},
      {"debug_beats_option", "env ZORU_DEBUG=1", "4", 0, {"probe debug", "probe error"}, {}},
      {"warning", "env -u ZORU_DEBUG", "2", 2, {"probe warning"}, {"probe info"}},
      {"silent", "env -u ZORU_DEBUG", "4", 4, {}, {"probe error", "probe info"}},
  };
  for (const ThresholdCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The env prefix either removes ZORU_DEBUG or sets it, even to an empty value, before the
    // probe runs with its optional level argument.
    test::CommandResult r = test::RunCommand(std::string(c.env) + " " + probe + " " + c.arg);
    ASSERT_EQ(r.exit_code, 0) << r.output;
    // The probe reports its effective level as "level=N" on a line of its own. In
    // debug_beats_option, ZORU_DEBUG=1 yields 0 even though the probe asked for 4.
    EXPECT_NE(r.output.find("level=" + std::to_string(c.level) + "\n"), std::string::npos)
        << r.output;
    for (const char* s : c.printed) EXPECT_NE(r.output.find(s), std::string::npos) << s;
    for (const char* s : c.silent) EXPECT_EQ(r.output.find(s), std::string::npos) << s;
  }
}

// The option store lives once per process: a level set by the program's own
// inline copy of the store governs messages logged from inside the library.
TEST(LogThreshold, ProgramAndLibraryShareTheStore) {
  test::CommandResult r =
      test::RunCommand("env -u ZORU_DEBUG " + test::TestProgram("log_level_probe"));
  ASSERT_EQ(r.exit_code, 0) << r.output;
  size_t sep = r.output.find("--\n");
  ASSERT_NE(sep, std::string::npos) << r.output;
  // Everything before the "--" separator comes from the library while the program had set level 4,
  // so it must be empty.
  EXPECT_EQ(r.output.substr(0, sep), "") << "library logged at level 4";
  // After the separator, the unsupported-key error for key 8 must still be printed.
  EXPECT_NE(r.output.find("Option key is not supported. key is 8"), std::string::npos) << r.output;
}

}  // namespace
}  // namespace zoru2
