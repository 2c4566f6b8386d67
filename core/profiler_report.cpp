// The profiler's text report: fixed-width tables read by people and by the
// statistics program's tests, so every width and rule below is part of the
// output format.
#include <iomanip>
#include <mutex>

#include "core/log.h"
#include "core/profiler.h"

namespace zoru2 {
namespace {

// Column headings of the time tables; PrintProfileStep writes its five cells in this same order
// (cpu, real, count, average, max), so the two must change together.
const std::vector<std::string> kTimeColumns = {"cpu(s)", "real(s)", "count", "real_avg(s)",
                                               "real_max(s)"};
// Headings of the memory tables, in the order PrintMemInfo writes vm_peak, vm_size, vm_hwm and
// vm_rss.
const std::vector<std::string> kMemoryColumns = {"vm_peak(MB)", "vm_size(MB)", "vm_hwm(MB)",
                                                 "vm_rss(MB)"};

// Each value cell is right-aligned in this many characters; a longer value gets no padding and
// pushes the rest of its row to the right.
constexpr unsigned long kCellWidth = 16;
// Floor for the name column, so a table of short names still fits the nine-character "operation"
// heading.
constexpr unsigned long kMinNameWidth = 11;
// Each tree level shifts its name right: a step at depth 3 starts after 6 spaces.
constexpr unsigned kIndentPerLevel = 2;

// Spaces that bring `used` characters up to `width`; none when already wider.
std::string Fill(unsigned long width, unsigned long used) {
  // Width 16 with 5 used gives 11 spaces; 20 used gives an empty string instead of a wrapped
  // unsigned subtraction.
  return used < width ? BlankString(width - used, " ") : std::string();
}

// One right-aligned value cell.
void Cell(std::ostringstream& out, const std::string& text) {
  out << Fill(kCellWidth, text.size()) << text;
}

// The closing rule of a table and the empty line after it.
void Rule(std::ostringstream& out, unsigned long width) {
  out << BlankString(width, "~") << "\n\n";
}

}  // namespace

// Repeats s n times, so s may be longer than one character; n of 0 or an empty s gives an empty
// string.
std::string BlankString(unsigned long n, std::string s) {
  std::string result;
  result.reserve(n * s.size());
  for (unsigned long i = 0; i < n; ++i) result += s;
  return result;
}

template <typename T>
std::string ToStringWithPrecision(T x, int precision) {
  std::ostringstream s;
  s << std::fixed << std::setprecision(precision) << x;
  return s.str();
}
// Explicit instantiation for double, the only type formatted here, so other files can call it
// through a declaration alone.
template std::string ToStringWithPrecision<double>(double x, int precision);

std::string GetHumanString(unsigned long bytes) {
  // The unit is picked by the count of decimal digits, not by powers of 1024: 4 to 6 digits give
  // KB, up to 15 digits TB; fewer than 4 or more than 15 stay in bytes.
  const unsigned digits = static_cast<unsigned>(std::to_string(bytes).size());
  const char* unit = "B";
  double value = static_cast<double>(bytes);
  if (digits >= 4 && digits <= 15) {
    static const char* const kUnits[] = {"KB", "MB", "GB", "TB"};
    const unsigned step = (digits - 4) / 3;  // 0 for KB ... 3 for TB
    unit = kUnits[step];
    // For 1000 bytes: 4 digits, step 0, 1000 / 1024 prints as "0.977 KB"; 1536 gives "1.500 KB".
    value = static_cast<double>(bytes) / static_cast<double>(1ULL << (10 * (step + 1)));
  }
  return ToStringWithPrecision<double>(value, 3) + " " + unit;
}

void ProfileEngine::Print() {
  // When info logging is off, no report is built and no profiler mutex is taken.
  if (!LogEnabled(kInfo)) return;
  std::ostringstream out;
  out << "Profile Summary\n";
  PrintTimeTree(out);
  PrintMemInfoList(out);
  // One log line: only the first line of the report carries the prefix.
  LogInfo(out.str());
}

void ProfileEngine::PrintTableHeader(std::ostringstream& out, const std::string& title,
                                     unsigned long name_width,
                                     const std::vector<std::string>& columns, long /*thread_id*/) {
  // Shared width of title centring, the ~ rule and the closing Rule: name width 11 plus five
  // columns gives 11 + 80 = 91.
  const unsigned long total = name_width + kCellWidth * columns.size();
  // Only left padding is written: a 25-character title in 91 gets 33 spaces before it.
  out << (title.size() < total ? BlankString((total - title.size()) / 2, " ") : std::string())
      << title << "\n";
  out << BlankString(total, "~") << "\n";
  const std::string first = "operation";
  out << first << Fill(name_width, first.size());
  for (const std::string& column : columns) Cell(out, column);
  out << "\n";
}

void ProfileEngine::PrintProfileStep(std::ostringstream& out, std::shared_ptr<ProfileStep> step,
                                     unsigned depth, unsigned long name_width) const {
  const unsigned long indent = static_cast<unsigned long>(kIndentPerLevel) * depth;
  // The indent counts inside name_width, the same sum CalNamePrintWidth measures, so value columns
  // stay aligned at every depth.
  out << BlankString(indent, " ") << step->name_ << Fill(name_width, indent + step->name_.size());
  Cell(out, ToStringWithPrecision<double>(step->cpu_time_, 3));
  Cell(out, ToStringWithPrecision<double>(step->real_time_, 3));
  Cell(out, std::to_string(step->count_));
  // Every printed step has ended at least once; guard anyway so a hand-built
  // tree cannot divide by zero.
  const double average = step->count_ == 0 ? 0.0 : step->real_time_ / step->count_;
  Cell(out, ToStringWithPrecision<double>(average, 3));
  Cell(out, ToStringWithPrecision<double>(step->real_max_, 3));
  out << "\n";
  // Children print in the order of sub_step_names_; each listed name must have an entry in
  // sub_steps_, or at() throws.
  for (const std::string& child : step->sub_step_names_) {
    PrintProfileStep(out, step->sub_steps_.at(child), depth + 1, name_width);
  }
}

unsigned long ProfileEngine::CalNamePrintWidth(std::shared_ptr<ProfileStep> step,
                                               unsigned depth) const {
  unsigned long width = step->name_.size() + static_cast<unsigned long>(kIndentPerLevel) * depth;
  // Walks sub_steps_ itself, so every stored child counts toward the width, listed in
  // sub_step_names_ or not.
  for (const auto& child : step->sub_steps_) {
    width = std::max(width, CalNamePrintWidth(child.second, depth + 1));
  }
  return width;
}

void ProfileEngine::PrintTimeTree(std::ostringstream& out) {
  // Both locks are held for the whole print, taken in the same order as in PrintTimeTable.
  std::unique_lock<std::shared_mutex> stacks_lock(runtime_stacks_mutex_);
  std::unique_lock<std::shared_mutex> roots_lock(root_steps_mutex_);
  for (const auto& [thread_id, root] : root_steps_) {
    const unsigned long width = std::max(kMinNameWidth, CalNamePrintWidth(root, 0));
    PrintTableHeader(out, "Profile Time Distribution", width, kTimeColumns, thread_id);
    for (const std::string& child : root->sub_step_names_) {
      PrintProfileStep(out, root->sub_steps_.at(child), 0, width);
    }
    auto stack = runtime_stacks_.find(thread_id);
    // A thread whose runtime stack still holds steps has an open step, noted under its table.
    if (stack != runtime_stacks_.end() && stack->second != nullptr && !stack->second->empty()) {
      out << "(Not finished ...)\n";
    }
    Rule(out, width + kCellWidth * kTimeColumns.size());
  }
}

void ProfileEngine::PrintTimeTable(std::ostringstream& out) {
  std::unique_lock<std::shared_mutex> stacks_lock(runtime_stacks_mutex_);
  std::unique_lock<std::shared_mutex> roots_lock(root_steps_mutex_);
  // Root under which the steps of every thread are merged; longest is updated through
  // MergeStepToSimpleTree and then read as the name width.
  auto total = std::make_shared<ProfileStep>("ALL");
  unsigned long longest = 0;
  for (const auto& entry : root_steps_) {
    const ProfileStep& root = *entry.second;
    for (const std::string& child : root.sub_step_names_) {
      MergeStepToSimpleTree(total, root.sub_steps_.at(child), longest);
    }
  }
  const unsigned long width = std::max(kMinNameWidth, longest);
  // -1 stands for no single thread; PrintTableHeader ignores the id.
  PrintTableHeader(out, "Profile Time Summary", width, kTimeColumns, -1);
  for (const std::string& name : total->sub_step_names_) {
    PrintProfileStep(out, total->sub_steps_.at(name), 0, width);
  }
  Rule(out, width + kCellWidth * kTimeColumns.size());
}

void ProfileEngine::PrintMemInfo(std::ostringstream& out, std::shared_ptr<ProfileMemInfo> sample,
                                 unsigned long name_width) const {
  out << sample->name_ << Fill(name_width, sample->name_.size());
  // Samples are in KiB, so dividing by 1024 gives the MB columns: 204800 prints as "200.000".
  for (uint64_t kib : {sample->vm_peak_, sample->vm_size_, sample->vm_hwm_, sample->vm_rss_}) {
    Cell(out, ToStringWithPrecision<double>(static_cast<double>(kib) / 1024, 3));
  }
  out << "\n";
}

void ProfileEngine::PrintMemInfoList(std::ostringstream& out) {
  std::unique_lock<std::shared_mutex> lock(mem_info_lists_mutex_);
  for (const auto& [thread_id, list] : mem_info_lists_) {
    // Memory rows are not indented, so the width is the longest name, at least 11.
    unsigned long width = kMinNameWidth;
    for (const auto& sample : *list) width = std::max<unsigned long>(width, sample->name_.size());
    PrintTableHeader(out, "Profile Memory Information", width, kMemoryColumns, thread_id);
    for (const auto& sample : *list) PrintMemInfo(out, sample, width);
    Rule(out, width + kCellWidth * kMemoryColumns.size());
  }
}

}  // namespace zoru2
