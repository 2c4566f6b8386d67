#ifndef ZORU_CORE_PROFILER_H_
#define ZORU_CORE_PROFILER_H_

#include <cstdint>
#include <deque>
#include <memory>
#include <shared_mutex>
#include <sstream>
#include <stack>
#include <string>
#include <unordered_map>
#include <vector>

namespace zoru2 {

// Wall-clock time in seconds since the epoch (gettimeofday).
double GetGlobalRealTime();
// CPU time of the whole process in seconds, user plus system (getrusage
// RUSAGE_SELF): a step's CPU time includes other threads' work meanwhile.
double GetThreadCpuTime();

// One named memory sample: kibibytes as the kernel reports them.
class ProfileMemInfo {
 public:
  explicit ProfileMemInfo(std::string name = "") : name_(std::move(name)) {}

  std::string name_;
  uint64_t vm_peak_ = 0;
  uint64_t vm_size_ = 0;
  uint64_t vm_hwm_ = 0;
  uint64_t vm_rss_ = 0;
};

// The process status file the memory samples read.
inline constexpr const char* kProcSelfStatus = "/proc/self/status";

// Fills the four figures of info from the VmPeak, VmSize, VmHWM and VmRSS
// lines of the status file at `path` (whole-process figures). Keys that are
// missing stay 0. False, with an ERROR line, when the file cannot be opened.
bool GetThreadMemInfo(ProfileMemInfo& info, const std::string& path = kProcSelfStatus);

// One named step of a thread's step tree. Runs of one name under one parent
// accumulate in one record. Children are shared records; a copy of a step
// shares them too.
class ProfileStep {
 public:
  explicit ProfileStep(std::string name = "") : name_(std::move(name)) {}

  // Empties the children.
  void ClearSubSteps();
  // Makes `step` the child of its name, appending the name to the order list
  // when it is new.
  void ReplaceSubSteps(std::shared_ptr<ProfileStep> step);
  // Adds `step` into the child of the same name (times, count, longest run,
  // then its children recursively); enters `step` itself when there is none.
  void MergeSubSteps(std::shared_ptr<ProfileStep> step);

  double cpu_begin_ = 0;   // CPU time at the last begin, 0 once ended
  double real_begin_ = 0;  // wall-clock time at the last begin, 0 once ended
  std::string name_;
  double cpu_time_ = 0;   // seconds, all completed runs
  double real_time_ = 0;  // seconds, all completed runs
  double real_max_ = 0;   // seconds, the longest completed run
  uint32_t count_ = 0;    // completed runs
  std::unordered_map<std::string, std::shared_ptr<ProfileStep>> sub_steps_;
  // Names of sub_steps_ in first-insertion order: the report's child order.
  std::vector<std::string> sub_step_names_;
};

// Measures named steps per thread (wall-clock and CPU time) and takes named
// memory samples; Print logs the report at INFO.
//
// Profiling is on while ZORU_DEBUG is set or the log level is 0 or 1; the
// test is made on every call, so a level change takes effect at the next
// call. While it is off nothing is recorded or created.
//
// Thread safety: any thread may begin, end and sample; each touches only its
// own entries, and the three maps are behind reader-writer locks. The report
// must be printed when no other thread is still profiling. Threads are keyed
// by kernel thread id, so a thread that receives a reused id continues the
// records of the earlier one.
class ProfileEngine {
 public:
  using StepStack =
      std::stack<std::shared_ptr<ProfileStep>, std::deque<std::shared_ptr<ProfileStep>>>;
  using MemInfoList = std::vector<std::shared_ptr<ProfileMemInfo>>;

  // The process-wide engine. Inline with a function-local static, so the
  // library and every program that includes this header share one object.
  static ProfileEngine& GetInstance() {
    static ProfileEngine profile_engine;
    return profile_engine;
  }

  // A separate engine, for tests: `status_path` replaces the process status
  // file the memory samples read.
  explicit ProfileEngine(std::string status_path = kProcSelfStatus);
  ProfileEngine(const ProfileEngine&) = delete;
  ProfileEngine& operator=(const ProfileEngine&) = delete;

  // Begins a step of the calling thread, nested in its innermost open step.
  void ProfBegin(const std::string& name);
  // Ends the calling thread's innermost open step and enters it in its
  // parent at its first end. Unbalanced ends log an ERROR and change nothing.
  void ProfEnd() const;
  // Appends a memory sample to the calling thread's list; a sample that
  // cannot be read is logged and dropped.
  void ProfMemory(const std::string& name);

  // The calling thread's entries, or null when it has none.
  std::shared_ptr<StepStack> GetRuntimeStack() const;
  std::shared_ptr<ProfileStep> GetRootStep() const;
  std::shared_ptr<MemInfoList> GetMemInfoList() const;
  // Set the calling thread's entry, replacing any earlier one.
  void AddRuntimeStack();
  void AddRootStep(std::shared_ptr<ProfileStep> root);
  void AddMemInfoList();

  // Folds `step` and its subtree into one flat level of children of `total`
  // (one per distinct name, in depth-first order of first appearance) and
  // raises name_width to the longest name seen. `step` is left unchanged.
  void MergeStepToSimpleTree(std::shared_ptr<ProfileStep> total, std::shared_ptr<ProfileStep> step,
                             unsigned long& name_width) const;

  // The report (profiler_report.cpp). Print logs "Profile Summary", the
  // per-thread time trees and the per-thread memory tables at INFO; it
  // writes nothing while profiling is off. The other printers append to
  // `out`; thread order follows the maps' iteration order.
  void Print();
  void PrintTimeTree(std::ostringstream& out);
  // The flat summary of every step name over all threads; not part of Print.
  void PrintTimeTable(std::ostringstream& out);
  void PrintMemInfoList(std::ostringstream& out);
  void PrintTableHeader(std::ostringstream& out, const std::string& title, unsigned long name_width,
                        const std::vector<std::string>& columns, long thread_id);
  void PrintProfileStep(std::ostringstream& out, std::shared_ptr<ProfileStep> step, unsigned depth,
                        unsigned long name_width) const;
  void PrintMemInfo(std::ostringstream& out, std::shared_ptr<ProfileMemInfo> sample,
                    unsigned long name_width) const;
  // The name-column width of a subtree: the largest name length plus two per
  // level, with `step` at level `depth`.
  unsigned long CalNamePrintWidth(std::shared_ptr<ProfileStep> step, unsigned depth) const;

 private:
  std::unordered_map<int64_t, std::shared_ptr<StepStack>> runtime_stacks_;
  std::unordered_map<int64_t, std::shared_ptr<ProfileStep>> root_steps_;
  std::unordered_map<int64_t, std::shared_ptr<MemInfoList>> mem_info_lists_;
  mutable std::shared_mutex runtime_stacks_mutex_;
  mutable std::shared_mutex root_steps_mutex_;
  mutable std::shared_mutex mem_info_lists_mutex_;
  const std::string status_path_;
};

// Times one run of a step of the process-wide engine: begins it on
// construction and ends it on destruction. The destructor never throws; a
// failure of the end is logged at ERROR.
class ProfileScope {
 public:
  explicit ProfileScope(const std::string& name);
  ~ProfileScope();
  ProfileScope(const ProfileScope&) = delete;
  ProfileScope& operator=(const ProfileScope&) = delete;
};

// n copies of s.
std::string BlankString(unsigned long n, std::string s);
// x in fixed-point notation with `precision` digits after the point.
template <typename T>
std::string ToStringWithPrecision(T x, int precision);
extern template std::string ToStringWithPrecision<double>(double x, int precision);
// A byte count with a binary unit chosen by its number of decimal digits:
// 1536 gives "1.500 KB", 1000 gives "0.977 KB", 999 gives "999.000 B".
std::string GetHumanString(unsigned long bytes);

}  // namespace zoru2

#endif  // ZORU_CORE_PROFILER_H_
