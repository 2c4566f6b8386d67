/*
 * Tests ProfileEngine, which keeps a tree of named timing steps for each thread and a list of
 * memory samples read from a proc-style status file. ProfBegin and ProfEnd open and close steps on
 * a per-thread stack, and a step enters its parent's children at its first end. ProfMemory appends
 * a sample. Print, PrintTimeTree and PrintTimeTable render fixed-width reports, which the tests
 * compare after masking the log prefixes and the measured times. Recording and printing follow the
 * process-wide log level: they run only at INFO or below, or when ZORU_DEBUG is set. The fixture
 * therefore starts at level 1 and writes a fake status file with known values.
 */
#include "core/profiler.h"

#include <gtest/gtest.h>

#include <fstream>
#include <latch>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "core/log.h"
#include "core/option.h"
#include "tests/support/test_env.h"

namespace zoru2 {
namespace {

template <typename F>
std::string CaptureStdout(F&& f) {
  testing::internal::CaptureStdout();
  f();
  return testing::internal::GetCapturedStdout();
}

// "<LEVEL> " in place of each log line prefix (time and thread vary).
std::string MaskPrefixes(const std::string& text) {
  // Replaces a full log prefix with "<LEVEL> ", keeping only the captured level name.
  static const std::regex prefix(
      R"(\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d:\d{3}\]\[ZORU_LOG\]\[(DEBUG|INFO|WARNING|ERROR)\]\[\d+\] )");
  return std::regex_replace(text, prefix, "<$1> ");
}

// Replaces every fixed-point value and the blanks before it by blanks and
// "#.###" of the same total length, so column positions are still checked
// while the measured times are not.
std::string MaskTimes(const std::string& text) {
  // Each match includes the blanks in front of a value, so that the right-aligned column width
  // survives masking.
  static const std::regex value(R"( +\d+\.\d{3})");
  std::string out;
  std::size_t last = 0;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), value);
       it != std::sregex_iterator(); ++it) {
    out.append(text, last, it->position() - last);
    // "#.###" has 5 characters, so the blanks make up the rest of the match. For example, "
    // 12.345" (10 characters) becomes 5 blanks plus "#.###".
    out.append(it->length() - 5, ' ');
    out.append("#.###");
    last = it->position() + it->length();
  }
  // Appends the text after the last match, or the whole text if nothing matched.
  return out + text.substr(last);
}

// Runs a small script on `engine` from the calling thread: "+name" begins a
// step, "-" ends the innermost one, "@name" takes a memory sample.
void RunScript(ProfileEngine& engine, const std::vector<std::string>& script) {
  // Any other op, including an empty string whose op[0] is '\0', is ignored.
  for (const std::string& op : script) {
    if (op == "-") {
      engine.ProfEnd();
    } else if (op[0] == '+') {
      engine.ProfBegin(op.substr(1));
    } else if (op[0] == '@') {
      engine.ProfMemory(op.substr(1));
    }
  }
}

// Profiling follows the process-wide log level: each test starts at INFO
// (profiling on) and restores the level afterwards.
class ProfilerTest : public testing::Test {
 protected:
  void SetUp() override {
    GetOption(kLogLevel, saved_level_);
    GlobalConfig::Instance().set_log_level(1);
    dir_ = test::MakeTempDir("profiler");
    status_path_ = dir_ + "/status";
    // The values are in kB. The memory report shows them in MB, for example 204800 / 1024 =
    // 200.000.
    std::ofstream(status_path_) << "Name:\tzoru\n"
                                   "VmPeak:\t  204800 kB\n"
                                   "VmSize:\t  102400 kB\n"
                                   "VmLck:\t       0 kB\n"
                                   "VmHWM:\t    4096 kB\n"
                                   "VmRSS:\t    2048 kB\n"
                                   "Threads:\t1\n";
  }
  void TearDown() override { GlobalConfig::Instance().set_log_level(saved_level_); }
  static bool DebugForced() { return std::getenv("ZORU_DEBUG") != nullptr; }

  int64_t saved_level_ = 1;
  std::string dir_;
  std::string status_path_;
};

std::shared_ptr<ProfileStep> Child(const std::shared_ptr<ProfileStep>& parent,
                                   const std::string& name) {
  // Finds a direct child by name in the parent's sub_steps_ map; returns nullptr when there is
  // none.
  auto it = parent->sub_steps_.find(name);
  return it == parent->sub_steps_.end() ? nullptr : it->second;
}

TEST(ProfilerFormatTest, NumbersAndUnits) {
  EXPECT_EQ(BlankString(3, "~"), "~~~");
  EXPECT_EQ(BlankString(0, " "), "");
  // BlankString repeats the whole pattern n times, not single characters.
  EXPECT_EQ(BlankString(2, "ab"), "abab");
  EXPECT_EQ(ToStringWithPrecision<double>(1.5, 3), "1.500");
  EXPECT_EQ(ToStringWithPrecision<double>(2.0 / 3.0, 2), "0.67");
  struct Case {
    unsigned long bytes;
    const char* text;
  };
  // Units step by 1024 from 1000 bytes upward: 1000 / 1024 gives 0.977 KB and 1536 / 1024 gives
  // 1.500 KB, while 999 stays in bytes.
  const Case cases[] = {
      {0, "0.000 B"},
      {999, "999.000 B"},
      {1000, "0.977 KB"},
      {1536, "1.500 KB"},
      {999999, "976.562 KB"},
      {1048576, "1.000 MB"},
      {3221225472UL, "3.000 GB"},
      {1099511627776UL, "1.000 TB"},
      {999999999999999UL, "909.495 TB"},
      {1000000000000000UL, "1000000000000000.000 B"},  // 16 digits: no unit scaling
  };
  for (const Case& c : cases) EXPECT_EQ(GetHumanString(c.bytes), c.text) << "bytes " << c.bytes;
}

// Trace of the scripts: B ends first and joins A, the second "-" ends A and puts it in the root,
// then C joins the root. The inner A of "+A +A" becomes A's own child A, and the outer A reaches
// count 2, then 3 with the last "+A -".
TEST_F(ProfilerTest, StepsNestAccumulateAndEnterParentsAtFirstEnd) {
  ProfileEngine engine(status_path_);
  RunScript(engine, {"+A", "+B"});
  RunScript(engine, {"-"});
  auto root = engine.GetRootStep();
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->name_, "ALL");
  // B has ended, A has not: B is already in A, A is not yet in the root.
  EXPECT_TRUE(root->sub_step_names_.empty());
  RunScript(engine, {"-", "+C", "-", "+A", "+A", "-", "-", "+A", "-"});

  // sub_step_names_ keeps the order of first ends, not of begins.
  EXPECT_EQ(root->sub_step_names_, (std::vector<std::string>{"A", "C"}));
  auto a = Child(root, "A");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->count_, 3u);
  EXPECT_EQ(a->sub_step_names_, (std::vector<std::string>{"B", "A"}));
  EXPECT_EQ(Child(a, "B")->count_, 1u);
  EXPECT_EQ(Child(a, "A")->count_, 1u);  // A inside A is its own record
  EXPECT_EQ(Child(root, "C")->count_, 1u);
  // The root "ALL" is never begun or ended itself, so its count stays 0.
  EXPECT_EQ(root->count_, 0u);
  // Both begin stamps are cleared when a step ends.
  EXPECT_EQ(a->real_begin_, 0.0);
  EXPECT_EQ(a->cpu_begin_, 0.0);
  EXPECT_TRUE(engine.GetRuntimeStack()->empty());
}

TEST_F(ProfilerTest, RepeatedRunsSumTimesAndKeepTheLongest) {
  ProfileEngine engine(status_path_);
  for (int ms : {2, 6, 4}) {
    engine.ProfBegin("A");
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    engine.ProfEnd();
  }
  auto a = Child(engine.GetRootStep(), "A");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->count_, 3u);
  // Sleeps last at least as long as asked; only lower bounds are certain.
  EXPECT_GE(a->real_time_, 0.012 - 1e-6);
  // real_max_ holds the longest single run, the 6 ms one, so it can never exceed the summed
  // real_time_.
  EXPECT_GE(a->real_max_, 0.006 - 1e-6);
  EXPECT_LE(a->real_max_, a->real_time_);
  EXPECT_GE(a->cpu_time_, 0.0);
}

struct ErrorCase {
  const char* name;
  std::vector<std::string> script;
  const char* output;  // prefixes masked
  unsigned root_a_count;
};

TEST_F(ProfilerTest, UnbalancedEndsAreReportedAndChangeNothing) {
  const ErrorCase cases[] = {
      {"end_before_any_begin", {"-"}, "<ERROR> Profiling error: thd_stack is nullptr\n\n", 0},
      {"more_ends_than_begins",
       {"+A", "-", "-"},
       "<ERROR> Profiling error: begin step node missing!\n\n",
       1},
  };
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(c.name);
    ProfileEngine engine(status_path_);
    const std::string out = CaptureStdout([&] { RunScript(engine, c.script); });
    EXPECT_EQ(MaskPrefixes(out), c.output);
    auto root = engine.GetRootStep();
    if (c.root_a_count == 0) {
      EXPECT_EQ(root, nullptr);
      EXPECT_EQ(engine.GetRuntimeStack(), nullptr);
    } else {
      ASSERT_NE(root, nullptr);
      EXPECT_EQ(root->sub_step_names_.size(), 1u);
      EXPECT_EQ(Child(root, "A")->count_, c.root_a_count);
    }
  }
}

TEST_F(ProfilerTest, NothingIsRecordedWhileProfilingIsOff) {
  if (DebugForced()) GTEST_SKIP() << "ZORU_DEBUG forces profiling on";
  ProfileEngine engine(status_path_);
  GlobalConfig::Instance().set_log_level(2);
  std::string out = CaptureStdout([&] {
    // At WARNING even the unbalanced "-" logs nothing, and no stack, root or sample list is
    // created.
    RunScript(engine, {"+A", "@Before-A", "-", "-"});
    engine.Print();
  });
  EXPECT_EQ(out, "");
  EXPECT_EQ(engine.GetRuntimeStack(), nullptr);
  EXPECT_EQ(engine.GetRootStep(), nullptr);
  EXPECT_EQ(engine.GetMemInfoList(), nullptr);
  // Switching to INFO starts recording at the next call.
  GlobalConfig::Instance().set_log_level(1);
  // At INFO the same engine starts recording from this call, with no reset needed.
  RunScript(engine, {"+A", "-", "@After-A"});
  ASSERT_NE(engine.GetRootStep(), nullptr);
  EXPECT_EQ(Child(engine.GetRootStep(), "A")->count_, 1u);
  EXPECT_EQ(engine.GetMemInfoList()->size(), 1u);
}

TEST_F(ProfilerTest, MemorySamplesReadTheStatusFile) {
  ProfileEngine engine(status_path_);
  RunScript(engine, {"@Only"});
  // A thread that only samples memory has a list but no stack or root.
  EXPECT_EQ(engine.GetRuntimeStack(), nullptr);
  EXPECT_EQ(engine.GetRootStep(), nullptr);
  // The sample keeps the status file's kB figures unconverted.
  ASSERT_EQ(engine.GetMemInfoList()->size(), 1u);
  const ProfileMemInfo& m = *engine.GetMemInfoList()->front();
  EXPECT_EQ(m.name_, "Only");
  EXPECT_EQ(m.vm_peak_, 204800u);
  EXPECT_EQ(m.vm_size_, 102400u);
  EXPECT_EQ(m.vm_hwm_, 4096u);
  EXPECT_EQ(m.vm_rss_, 2048u);

  // The real status file of this process has all four keys.
  ProfileMemInfo live;
  ASSERT_TRUE(GetThreadMemInfo(live));
  EXPECT_GT(live.vm_peak_, 0u);
  EXPECT_GE(live.vm_peak_, live.vm_size_);
  EXPECT_GE(live.vm_hwm_, live.vm_rss_);
}

TEST_F(ProfilerTest, UnreadableStatusFileLogsTwoErrorsAndRecordsNothing) {
  ProfileEngine engine(dir_ + "/missing/status");
  const std::string out = CaptureStdout([&] { RunScript(engine, {"@Before-LoadData"}); });
  // The first error comes from the file read and the second from the sampling call. A failed
  // sample still creates the list but adds nothing to it.
  EXPECT_EQ(MaskPrefixes(out),
            "<ERROR> Profiling error: can not open system proc status file.\n\n"
            "<ERROR> Profiling error : query thread memory info failed.\n");
  ASSERT_NE(engine.GetMemInfoList(), nullptr);
  EXPECT_TRUE(engine.GetMemInfoList()->empty());
}

struct ReportCase {
  const char* name;
  std::string status_file;  // "" for the fixture's file
  std::vector<std::string> script;
  bool mask_times;
  const char* report;
};

// The whole report of one thread, character for character (times masked).
TEST_F(ProfilerTest, ReportLayout) {
  const ReportCase cases[] = {
      {"nothing_recorded", "", {}, false, "<INFO> Profile Summary\n\n"},
      {"two_outer_steps",
       "",
       {"+LoadData", "-", "+CreateFile", "-"},
       true,
       "<INFO> Profile Summary\n"
       "                                 Profile Time Distribution\n"
       "~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~"
       "~\n"
       "operation             cpu(s)         real(s)           count     real_avg(s)     "
       "real_max(s)\n"
       "LoadData               #.###           #.###               1           #.###           "
       "#.###\n"
       "CreateFile             #.###           #.###               1           #.###           "
       "#.###\n"
       "~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~"
       "~\n"
       "\n"
       "\n"},
      {"nested_wide_and_unfinished",
       "",
       {"+LoadData", "+ReadCells", "+MergeShapes", "-", "-", "-", "+LoadData", "+ReadCells", "-",
        "-", "+CreateFile", "-", "+Open"},
       true,
       "<INFO> Profile Summary\n"
       "                                    Profile Time Distribution\n"
       "~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~"
       "~~~~~~\n"
       "operation                  cpu(s)         real(s)           count     real_avg(s)     "
       "real_max(s)\n"
       "LoadData                    #.###           #.###               2           #.###          "
       " #.###\n"
       "  ReadCells                 #.###           #.###               2           #.###          "
       " #.###\n"
       "    MergeShapes             #.###           #.###               1           #.###          "
       " #.###\n"
       "CreateFile                  #.###           #.###               1           #.###          "
       " #.###\n"
       "(Not finished ...)\n"
       "~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~"
       "~~~~~~\n"
       "\n"
       "\n"},
      {"memory_samples",
       "",
       {"@Before-LoadData", "@After-LoadData"},
       false,
       "<INFO> Profile Summary\n"
       "                          Profile Memory Information\n"
       "~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~\n"
       "operation           vm_peak(MB)     vm_size(MB)      vm_hwm(MB)      vm_rss(MB)\n"
       "Before-LoadData         200.000         100.000           4.000           2.000\n"
       "After-LoadData          200.000         100.000           4.000           2.000\n"
       "~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~\n"
       "\n"
       "\n"},
      // The sample list exists but holds nothing: an empty table of the
      // minimum width.
      {"unreadable_status_file",
       "/missing/status",
       {"@Before-LoadData"},
       false,
       "<INFO> Profile Summary\n"
       "                        Profile Memory Information\n"
       "~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~\n"
       "operation       vm_peak(MB)     vm_size(MB)      vm_hwm(MB)      vm_rss(MB)\n"
       "~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~\n"
       "\n"
       "\n"},
  };
  for (const ReportCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A non-empty status_file is taken relative to the fixture's temporary directory.
    ProfileEngine engine(c.status_file.empty() ? status_path_ : dir_ + c.status_file);
    // The recording phase's output is thrown away, so only Print's output is compared.
    CaptureStdout([&] { RunScript(engine, c.script); });
    std::string report = MaskPrefixes(CaptureStdout([&] { engine.Print(); }));
    // Tables with memory figures stay unmasked: the fake status file makes them exact.
    if (c.mask_times) report = MaskTimes(report);
    EXPECT_EQ(report, c.report);
  }
}

// Any level from WARNING up suppresses Print, even though steps and a sample were recorded at
// INFO.
TEST_F(ProfilerTest, PrintWritesNothingWhileProfilingIsOff) {
  if (DebugForced()) GTEST_SKIP() << "ZORU_DEBUG forces profiling on";
  ProfileEngine engine(status_path_);
  RunScript(engine, {"+A", "-", "@S"});
  for (int64_t level : {2, 3, 4}) {
    GlobalConfig::Instance().set_log_level(level);
    EXPECT_EQ(CaptureStdout([&] { engine.Print(); }), "") << "level " << level;
  }
}

// Two threads, both alive at once so their kernel ids differ: separate trees,
// one summary that adds up every name over both.
TEST_F(ProfilerTest, ThreadsKeepSeparateTreesAndTheSummaryAddsThemUp) {
  ProfileEngine engine(status_path_);
  std::latch both_done(2);
  // The latch keeps each thread alive until both have finished recording, so two distinct kernel
  // thread ids get separate trees.
  auto worker = [&](std::vector<std::string> script) {
    RunScript(engine, script);
    both_done.arrive_and_wait();
  };
  std::thread first(worker, std::vector<std::string>{"+A", "-", "+ReadLayoutFile", "-", "+C",
                                                     "+ReadLayoutFile", "-", "-"});
  std::thread second(worker, std::vector<std::string>{"+A", "-"});
  first.join();
  second.join();

  std::ostringstream tree;
  engine.PrintTimeTree(tree);
  const std::string trees = tree.str();
  std::size_t tables = 0;
  for (std::size_t p = trees.find("Profile Time Distribution"); p != std::string::npos;
       p = trees.find("Profile Time Distribution", p + 1)) {
    ++tables;
  }
  // PrintTimeTree writes one "Profile Time Distribution" table per thread tree.
  EXPECT_EQ(tables, 2u) << trees;

  // Either thread order gives the same first appearances: A, ReadLayoutFile, C.
  std::ostringstream summary;
  engine.PrintTimeTable(summary);
  // The summary adds up by name across threads and depths: A runs once in each thread, and
  // ReadLayoutFile once at the top and once under C in the first thread. Each gets count 2.
  EXPECT_EQ(MaskTimes(summary.str()),
            "                                     Profile Time Summary\n"
            "~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~"
            "~~~~~~~~\n"
            "operation               cpu(s)         real(s)           count     real_avg(s)     "
            "real_max(s)\n"
            "A                        #.###           #.###               2           #.###        "
            "   #.###\n"
            "ReadLayoutFile           #.###           #.###               2           #.###        "
            "   #.###\n"
            "C                        #.###           #.###               1           #.###        "
            "   #.###\n"
            "~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~"
            "~~~~~~~~\n"
            "\n");
}

// The summary folds copies: the recorded trees keep their own figures.
TEST_F(ProfilerTest, SummaryLeavesTheTreesUnchanged) {
  ProfileEngine engine(status_path_);
  RunScript(engine, {"+A", "+B", "-", "-", "+B", "-"});
  std::ostringstream first;
  engine.PrintTimeTable(first);
  std::ostringstream second;
  engine.PrintTimeTable(second);
  // Printing the summary twice gives the same text, so the folding works on copies and does not
  // add into the recorded steps.
  EXPECT_EQ(first.str(), second.str());
  auto root = engine.GetRootStep();
  // The tree still holds two separate B records, each counted once, while the summary shows a
  // single top-level B row.
  EXPECT_EQ(Child(root, "B")->count_, 1u);
  EXPECT_EQ(Child(Child(root, "A"), "B")->count_, 1u);
  EXPECT_NE(first.str().find("\nB          "), std::string::npos) << first.str();
}

TEST_F(ProfilerTest, ScopeTimesAStepOfTheProcessEngine) {
  ProfileEngine& engine = ProfileEngine::GetInstance();
  EXPECT_EQ(&engine, &ProfileEngine::GetInstance());
  { ProfileScope scope("ScopeTimesAStep"); }
  auto root = engine.GetRootStep();
  ASSERT_NE(root, nullptr);
  auto step = Child(root, "ScopeTimesAStep");
  ASSERT_NE(step, nullptr);
  EXPECT_EQ(step->count_, 1u);
  EXPECT_TRUE(engine.GetRuntimeStack()->empty());
}

// The program and the library reach one engine: a step begun by library code
// nests inside a step the program opened through its own inline accessor.
TEST(ProfilerSingletonTest, ProgramAndLibraryShareTheEngine) {
  const test::CommandResult r =
      test::RunCommand("env -u ZORU_DEBUG " + test::TestProgram("profiler_singleton_probe"));
  ASSERT_EQ(r.exit_code, 0) << r.output;
  const std::string report = MaskTimes(MaskPrefixes(r.output));
  EXPECT_EQ(report.find("Profiling error"), std::string::npos) << report;
  // LibraryStep, two blanks deeper, must be the row right after ProgramStep in the tree.
  EXPECT_TRUE(
      std::regex_search(report, std::regex(R"(\nProgramStep +#\.### .*\n  LibraryStep +#\.###)")))
      << report;
  EXPECT_EQ(report.find("Not finished"), std::string::npos) << report;
}

}  // namespace
}  // namespace zoru2
