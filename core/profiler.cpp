/*
 * Records per-thread trees of timed steps and lists of memory samples, with each thread keyed by
 * its kernel id in maps behind reader-writer locks. ProfBegin pushes a step onto the thread's
 * stack of open steps, reusing the parent's record of that name; ProfEnd pops it, adds the elapsed
 * times and enters it under its parent. ProfileScope pairs the two around a block, and
 * MergeStepToSimpleTree folds a tree into flat per-name totals.
 */
#include "core/profiler.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <mutex>

#include "core/log.h"

namespace zoru2 {
namespace {

int64_t CurrentThreadId() { return static_cast<int64_t>(syscall(SYS_gettid)); }

// On while ZORU_DEBUG is set or the log level is DEBUG or INFO; a failed
// read of the option counts as INFO. This is exactly "INFO lines print".
bool ProfilingOn() { return LogEnabled(kInfo); }

// A shared lock lets threads look up concurrently; a missing thread yields null, and the returned
// copy keeps the object alive if the entry is later replaced.
template <typename Map>
typename Map::mapped_type FindForThread(const Map& map, std::shared_mutex& mutex) {
  std::shared_lock<std::shared_mutex> lock(mutex);
  auto it = map.find(CurrentThreadId());
  return it == map.end() ? nullptr : it->second;
}

template <typename Map>
void SetForThread(Map& map, std::shared_mutex& mutex, typename Map::mapped_type value) {
  std::unique_lock<std::shared_mutex> lock(mutex);
  map[CurrentThreadId()] = std::move(value);
}

}  // namespace

double GetGlobalRealTime() {
  struct timeval tv {};
  gettimeofday(&tv, nullptr);
  return static_cast<double>(tv.tv_sec) + static_cast<double>(tv.tv_usec) * 1e-6;
}

double GetThreadCpuTime() {
  struct rusage usage {};
  getrusage(RUSAGE_SELF, &usage);
  // Microseconds are summed before scaling, which carries past one second: 900000 plus 800000 µs
  // adds 1.7 s.
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
}

bool GetThreadMemInfo(ProfileMemInfo& info, const std::string& path) {
  std::ifstream status(path);
  if (!status.is_open()) {
    LogError("Profiling error: can not open system proc status file.\n");
    return false;
  }
  std::string line;
  // The first token is the key with its colon; the number after it is read and the unit ignored. A
  // key seen twice keeps its last value.
  while (std::getline(status, line)) {
    std::istringstream fields(line);
    std::string key;
    fields >> key;
    uint64_t* target = key == "VmPeak:"   ? &info.vm_peak_
                       : key == "VmSize:" ? &info.vm_size_
                       : key == "VmHWM:"  ? &info.vm_hwm_
                       : key == "VmRSS:"  ? &info.vm_rss_
                                          : nullptr;
    // A malformed number leaves the stream failed and the figure 0.
    if (target != nullptr && !(fields >> *target)) *target = 0;
  }
  return true;
}

// Both are emptied together, so every listed name has a map entry, as the at() in
// MergeStepToSimpleTree needs.
void ProfileStep::ClearSubSteps() {
  sub_steps_.clear();
  sub_step_names_.clear();
}

void ProfileStep::ReplaceSubSteps(std::shared_ptr<ProfileStep> step) {
  // A known name only swaps its record, so each name is listed once.
  auto it = sub_steps_.find(step->name_);
  if (it != sub_steps_.end()) {
    it->second = std::move(step);
    return;
  }
  sub_step_names_.push_back(step->name_);
  sub_steps_.emplace(step->name_, std::move(step));
}

void ProfileStep::MergeSubSteps(std::shared_ptr<ProfileStep> step) {
  auto it = sub_steps_.find(step->name_);
  if (it == sub_steps_.end()) {
    sub_step_names_.push_back(step->name_);
    sub_steps_.emplace(step->name_, std::move(step));
    return;
  }
  ProfileStep& existing = *it->second;
  // A record of 2 runs, 0.8 s, longest 0.5 s merged with 1 run of 0.7 s gives 3 runs, 1.5 s,
  // longest 0.7 s.
  existing.cpu_time_ += step->cpu_time_;
  existing.real_time_ += step->real_time_;
  existing.count_ += step->count_;
  existing.real_max_ = std::max(existing.real_max_, step->real_max_);
  // A child absent here is entered as the same shared record, so later merges into it also change
  // step's tree.
  for (const auto& child : step->sub_steps_) existing.MergeSubSteps(child.second);
}

ProfileEngine::ProfileEngine(std::string status_path) : status_path_(std::move(status_path)) {}

std::shared_ptr<ProfileEngine::StepStack> ProfileEngine::GetRuntimeStack() const {
  return FindForThread(runtime_stacks_, runtime_stacks_mutex_);
}

std::shared_ptr<ProfileStep> ProfileEngine::GetRootStep() const {
  return FindForThread(root_steps_, root_steps_mutex_);
}

std::shared_ptr<ProfileEngine::MemInfoList> ProfileEngine::GetMemInfoList() const {
  return FindForThread(mem_info_lists_, mem_info_lists_mutex_);
}

void ProfileEngine::AddRuntimeStack() {
  SetForThread(runtime_stacks_, runtime_stacks_mutex_, std::make_shared<StepStack>());
}

void ProfileEngine::AddRootStep(std::shared_ptr<ProfileStep> root) {
  SetForThread(root_steps_, root_steps_mutex_, std::move(root));
}

void ProfileEngine::AddMemInfoList() {
  SetForThread(mem_info_lists_, mem_info_lists_mutex_, std::make_shared<MemInfoList>());
}

void ProfileEngine::ProfBegin(const std::string& name) {
  if (!ProfilingOn()) return;
  std::shared_ptr<StepStack> stack = GetRuntimeStack();
  // The first begin on a thread creates its stack and then its ALL root.
  if (stack == nullptr) {
    AddRuntimeStack();
    stack = GetRuntimeStack();
    if (stack == nullptr) {
      LogError("Profiling error: thd_stack is nullptr\n");
      return;
    }
    // The stack and the root of a thread are created together.
    AddRootStep(std::make_shared<ProfileStep>("ALL"));
  }
  std::shared_ptr<ProfileStep> parent = stack->empty() ? GetRootStep() : stack->top();
  if (parent == nullptr) {
    LogError("Profiling error: parent_step is nullptr\n");
    return;
  }
  // A new step is entered in its parent only when it first ends.
  auto it = parent->sub_steps_.find(name);
  // Reusing the parent's record of this name makes repeated runs accumulate in one record rather
  // than in siblings.
  std::shared_ptr<ProfileStep> step =
      it != parent->sub_steps_.end() ? it->second : std::make_shared<ProfileStep>(name);
  step->cpu_begin_ = GetThreadCpuTime();
  step->real_begin_ = GetGlobalRealTime();
  stack->push(std::move(step));
}

// Const because it changes records only through shared pointers; it creates no stack, so an end on
// a thread that never began logs an ERROR.
void ProfileEngine::ProfEnd() const {
  if (!ProfilingOn()) return;
  std::shared_ptr<StepStack> stack = GetRuntimeStack();
  if (stack == nullptr) {
    LogError("Profiling error: thd_stack is nullptr\n");
    return;
  }
  if (stack->empty()) {
    LogError("Profiling error: begin step node missing!\n");
    return;
  }
  std::shared_ptr<ProfileStep> step = stack->top();
  stack->pop();
  const double cpu_end = GetThreadCpuTime();
  const double real_end = GetGlobalRealTime();
  // Runs of 0.3 s and 0.5 s leave count 2, real_time 0.8 s and real_max 0.5 s.
  step->count_ += 1;
  step->cpu_time_ += cpu_end - step->cpu_begin_;
  const double duration = real_end - step->real_begin_;
  step->real_time_ += duration;
  step->real_max_ = std::max(step->real_max_, duration);
  step->cpu_begin_ = 0;
  step->real_begin_ = 0;
  // The parent is the new top, or the ALL root once the stack is empty.
  std::shared_ptr<ProfileStep> parent = stack->empty() ? GetRootStep() : stack->top();
  if (parent == nullptr) {
    LogError("Profiling error: parent_step is nullptr\n");
    return;
  }
  parent->ReplaceSubSteps(std::move(step));
}

void ProfileEngine::ProfMemory(const std::string& name) {
  if (!ProfilingOn()) return;
  std::shared_ptr<MemInfoList> list = GetMemInfoList();
  if (list == nullptr) {
    AddMemInfoList();
    list = GetMemInfoList();
    if (list == nullptr) {
      LogError("Profiling error: mem_info_list is nullptr\n");
      return;
    }
  }
  auto sample = std::make_shared<ProfileMemInfo>(name);
  if (!GetThreadMemInfo(*sample, status_path_)) {
    LogError("Profiling error : query thread memory info failed.");
    return;
  }
  list->push_back(std::move(sample));
}

void ProfileEngine::MergeStepToSimpleTree(std::shared_ptr<ProfileStep> total,
                                          std::shared_ptr<ProfileStep> step,
                                          unsigned long& name_width) const {
  // MergeSubSteps adds into total's record or enters the given one itself; a copy without children
  // leaves step's tree unchanged and total one level deep.
  auto flat = std::make_shared<ProfileStep>(*step);
  flat->ClearSubSteps();
  total->MergeSubSteps(flat);
  name_width = std::max<unsigned long>(name_width, step->name_.size());
  // Walking the name list rather than the map makes the flat order independent of hash order.
  for (const std::string& child : step->sub_step_names_) {
    MergeStepToSimpleTree(total, step->sub_steps_.at(child), name_width);
  }
}

ProfileScope::ProfileScope(const std::string& name) {
  ProfileEngine::GetInstance().ProfBegin(name);
}

ProfileScope::~ProfileScope() {
  // Destructors are implicitly noexcept, so an exception escaping ProfEnd would call
  // std::terminate.
  try {
    ProfileEngine::GetInstance().ProfEnd();
  } catch (const std::exception& e) {
    LogError("ProfEnd fail, throw exception: ", e.what());
  } catch (...) {
    LogError("ProfEnd fail, throw exception: ", "unknown exception");
  }
}

}  // namespace zoru2
