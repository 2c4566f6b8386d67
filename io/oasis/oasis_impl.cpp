// The OASIS read driver: one thread, or the cells of a strict file on several.

#include "io/oasis/oasis_impl.h"

#include <algorithm>
#include <climits>
#include <exception>
#include <new>
#include <utility>

#include "core/input_file.h"
#include "core/log.h"
#include "io/oasis/frame_layout.h"
#include "model/cell.h"
#include "model/layout.h"
#include "model/layout_update.h"

namespace zoru2::oasis {

namespace {

// The boolean processor's block size stored with every layout read.
constexpr uint32_t kBooleanBlockSize = 500000;

void LogFromReader(const parser::oasis::LogLevel& level, const std::string& message) {
  switch (level) {
    case parser::oasis::kLogInfo:
      LogInfo(message);
      break;
    case parser::oasis::kLogWarning:
      LogWarning(message);
      break;
    default:
      LogError(message);
      break;
  }
}

// Detaches the stack processor from the reader on every way out.
class ProcessGuard {
 public:
  ProcessGuard(parser::oasis::Parser& parser, parser::oasis::Process* process) : parser_(parser) {
    parser_.SetProcess(process);
  }
  ~ProcessGuard() { parser_.SetProcess(nullptr); }
  ProcessGuard(const ProcessGuard&) = delete;
  ProcessGuard& operator=(const ProcessGuard&) = delete;

 private:
  parser::oasis::Parser& parser_;
};

exchange::oasis::OasisReadOption ReaderOption(const OasisReadOption& option) {
  exchange::oasis::OasisReadOption r;
  r.check_names = option.check_names;
  r.skip_texts = option.skip_text;
  for (const auto& [layer, types] : option.layer_filter) r.layer_filter[layer] = types;
  r.cell_offsets = option.cell_offsets;
  return r;
}

}  // namespace

void LoggingParser::WriteLog(const parser::oasis::LogLevel& level, const std::string& message) {
  LogFromReader(level, message);
}

OasisImpl::OasisImpl() : Parser(false) {}

OasisImpl::~OasisImpl() {
  // ClearThreads has joined them; this only guards an unexpected way out.
  for (std::thread& t : threads_) {
    if (t.joinable()) t.join();
  }
  // The budget counter goes before the base class gives its buffer back.
  SetBlockMemoryBudget(nullptr, 0);
}

void OasisImpl::WriteLog(const parser::oasis::LogLevel& level, const std::string& message) {
  LogFromReader(level, message);
}

bool OasisImpl::UseFile(const std::string& path) {
  std::string problem;
  if (!CheckInputFile(path, problem)) {
    LogError(problem);
    return false;
  }
  if (!CheckOasisFile(path)) {
    LogError("This file is not OASIS file, please check '", path, "'.");
    return false;
  }
  SetFileName(path);
  image_ = nullptr;
  image_size_ = 0;
  return true;
}

Layout* OasisImpl::Read(const std::string& path, const OasisReadOption& option) {
  if (!UseFile(path)) return nullptr;
  LogInfo("Start to read oasis file ", path, ".");
  Layout* layout = DoRead<Layout>(option);
  if (layout != nullptr) LogInfo("Read file ", path, " successfully.");
  return layout;
}

Layout* OasisImpl::Read(const char* data, unsigned long size, const OasisReadOption& option) {
  SetBuffer(data, size);
  image_ = data;
  image_size_ = size;
  LogInfo("Start to read oasis from memory with size = ", size);
  Layout* layout = DoRead<Layout>(option);
  if (layout != nullptr) LogInfo("Read oasis from memory with size = ", size, " successfully.");
  return layout;
}

FrameLayout* OasisImpl::ReadAsFrame(const std::string& path, const OasisReadOption& option) {
  if (!UseFile(path)) return nullptr;
  return DoRead<FrameLayout>(option);
}

Layout* OasisImpl::GetMetaData(const std::string& path) {
  if (!CheckOasisFile(path)) {
    LogError("This file is not OASIS file, please check '", path, "'.");
    return nullptr;
  }
  SetFileName(path);
  OasisProcessor<Layout> processor;
  ProcessGuard guard(*this, &processor);
  std::unique_ptr<Layout> target;
  if (!CreateLayout(processor, target)) return nullptr;
  double unit = 0;
  if (!ReadMetaData(unit)) {
    LogError("Reading the meta data of the OASIS file ", path, " failed.");
    return nullptr;
  }
  target->SetDatabaseUnit(1.0 / unit);
  // A layout without cells has no hierarchy to link; the layer table is
  // what this read is for.
  UpdateLayout(*target, kUpdateLayerTable);
  LogInfo("Read file '", path, "' successfully.");
  return target.release();
}

template <typename L>
bool OasisImpl::CreateLayout(OasisProcessor<L>& processor, std::unique_ptr<L>& target) {
  target.reset();
  target.reset(new (std::nothrow) L());
  processor.SetLayoutPtr(target.get());
  // Each attempt at the read starts with the whole budget.
  expansion_left_.store(option_.max_expanded_copies);
  processor.SetExpansionBudget(&expansion_left_, option_.max_expanded_copies);
  if (target == nullptr) {
    LogError("Layout creation failed.");
    return false;
  }
  // A frame read creates its cells at places reserved for the names of the
  // file's table, which the loader provides.
  if constexpr (std::is_same_v<L, FrameLayout>) {
    if (!target->InitCellShapesLoader(file_name(), option_.layer_filter)) return false;
  }
  return true;
}

template <typename L>
L* OasisImpl::DoRead(const OasisReadOption& read_option) {
  OasisReadOption option = read_option;
  // A frame read covers the whole file: its loader reads cells by offset.
  if constexpr (std::is_same_v<L, FrameLayout>) option.cell_offsets.clear();
  option_ = option;
  // The main reader and the threads all take from the whole budget.
  block_memory_left_.store(option.max_block_memory);
  SetBlockMemoryBudget(&block_memory_left_, option.max_block_memory);
  // A file read on this thread alone (not strict, or one run of records)
  // inflates its blocks ahead on a spare thread.
  SetBlockReadAhead(option.thread_count >= 2);
  SetProgressCallback(option.progress_callback);
  OasisProcessor<L> processor;
  processor.SetIsPathToPolygon(option.path_to_polygon);
  processor.SetIsReadZeroAreaShape(option.read_zero_area_shapes);
  ProcessGuard guard(*this, &processor);
  std::unique_ptr<L> target;
  SetReadOption(ReaderOption(option));

  const uint32_t threads = option.thread_count == 0 ? 1 : option.thread_count;
  // One progress slot per thread that can run, plus the last reported percent.
  progress_ =
      std::make_unique<parser::common::ProgressSlots>(std::min(threads, kMaxReadThreads) + 1);
  ApplyProgressCallback();
  SetSharedProgress(progress_.get());

  bool done = false;
  // A read of listed cells only is not split: the threads would read every cell.
  if (option.thread_count >= 2 && option.cell_offsets.empty()) {
    if (!CreateLayout(processor, target)) return nullptr;
    done = TryMultiThreadRead(threads, *target);
    StopBlockReadAhead();
  }
  if (!done) {
    LogInfo("Start to use single thread to read.");
    if (!CreateLayout(processor, target)) return nullptr;
    processor.SetMultiThreadMode(false);
    processor.SetReadCellsByCellOffsets(!option.cell_offsets.empty());
    SetRestartOnFallback(true);
    bool ok = option.cell_offsets.empty() ? Parser::Read() : ReadListedCells();
    if (!ok && RestartRequested()) {
      // The cells read at their offsets are in the layout already: the
      // sequential read starts again on an empty one.
      if (!CreateLayout(processor, target)) return nullptr;
      ok = Parser::Read();
    }
    StopBlockReadAhead();
    if (!ok) return nullptr;
    processor.ResolveTextStrings();
  }
  EndProgress();
  if constexpr (std::is_same_v<L, FrameLayout>) processor.FlushProperties();
  if (!FinishLayout(*target, threads)) return nullptr;
  return target.release();
}

bool OasisImpl::FinishLayout(Layout& layout, uint32_t threads) {
  layout.SetGeometryOperationOption(threads, kBooleanBlockSize);
  if (layout.CellCount() != 0 &&
      UpdateLayout(layout, kUpdateParents | kUpdateLayerTable) != kSuccess) {
    LogError("The cells of the OASIS input cannot form a hierarchy.");
    return false;
  }
  // Cells the CELLNAME table names but no CELL record defines exist only
  // through placements; they are left out with those placements.
  for (const auto& [ref, entry] : name_tables().cell_names.entries()) {
    if (!entry.referenced && layout.GetOrCreateCell(entry.name, false) != nullptr)
      layout.DeleteCell(entry.name, kDeleteCellDeeply);
  }
  return true;
}

bool OasisImpl::FinishLayout(FrameLayout& layout, uint32_t) {
  if (!layout.UpdateRootCells()) return false;
  for (FrameCell* root : layout.GetRootCells()) {
    FrameCellSet done;
    if (!root->UpdateBoundingBox(done)) return false;
  }
  return true;
}

bool OasisImpl::ReadListedCells() {
  if (!Open(1)) return false;
  SetReadByCellOffsets(true);
  double unit = 0;
  bool offset_flag = false;
  uint32_t position = 0;
  bool ok = ReadHeader(unit, offset_flag, position) &&
            process()->StartProc(unit, offset_flag, table_offsets());
  if (ok && offset_flag) ok = SeekToEndRecord() && ReadTableOffsets();
  if (ok && IsStrictMode()) ok = ReadNameTables() && ReadCellNameTable();
  ok = ok && ReadCellsByOffsets();
  if (!ok) Error("Failed to read file " + file_name() + " by cell offsets.");
  Seek(0, 0);
  return ok;
}

template <typename L>
bool OasisImpl::TryMultiThreadRead(uint32_t threads, L& target) {
  if (!Open(threads)) return false;
  double unit = 0;
  bool offset_flag = false;
  uint32_t position = 0;
  if (!ReadHeader(unit, offset_flag, position)) return false;
  target.SetDatabaseUnit(1.0 / unit);
  if (offset_flag && !(SeekToEndRecord() && ReadTableOffsets())) return false;
  if (!IsStrictMode()) {
    LogInfo("This file is not supported to read in multi-threads, it isn't strict mode.");
    return false;
  }
  // The stack processor stays in single-thread mode: it may still read the
  // records after START itself (a strict file without cell offsets).
  return MultiThreadsFun(threads, target, position);
}

template <typename L>
bool OasisImpl::MultiThreadsFun(uint32_t threads, L& target, uint32_t position) {
  if (threads > kMaxReadThreads) {
    LogWarning("Max thread number supported is ", kMaxReadThreads, " .");
    threads = kMaxReadThreads;
  }
  std::vector<std::pair<std::string, uint64_t>> table;
  if (!ReadTablesForThreads(&table)) return false;
  // Every cell exists before the threads start; the workers only look them
  // up. A name listed twice would be filled by two threads. The cells are
  // made in file order, the order in which one thread meets the cells that
  // nothing places, so that both reads choose the same top cell.
  std::stable_sort(table.begin(), table.end(),
                   [](const auto& a, const auto& b) { return a.second < b.second; });
  CellClaims claims;
  std::vector<uint64_t> offsets;
  offsets.reserve(table.size());
  for (const auto& [name, offset] : table) {
    auto* cell = target.GetOrCreateCell(name, true);
    if (cell == nullptr || !claims.Add(cell)) {
      LogInfo("The cell name '", name, "' is not unique in the CELLNAME table.");
      return false;
    }
    offsets.push_back(offset);
  }
  if (offsets.empty()) {
    LogInfo("This file is not supported to read in multi-threads, there's no cell name offsets.");
    return ReadFromOffset(position);
  }
  if (offsets.size() != name_tables().cell_names.size()) {
    LogInfo("Some cells of the CELLNAME table have no usable S_CELL_OFFSET.");
    return false;
  }
  const size_t n = std::min<size_t>(threads, offsets.size());
  LogInfo("Read oasis file in ", n, " threads.");
  std::sort(offsets.begin(), offsets.end());
  std::vector<ReaderThread<L>> readers(n);
  try {
    PrepareForThread(readers, offsets, target, claims);
  } catch (...) {
    ClearThreads(readers);
    throw;
  }
  if (!ClearThreads(readers)) return false;
  if (!claims.AllClaimed()) {
    LogInfo("Some cells of the CELLNAME table do not start where the table says.");
    return false;
  }
  return true;
}

template <typename L>
void OasisImpl::PrepareForThread(std::vector<ReaderThread<L>>& readers,
                                 const std::vector<uint64_t>& offsets, L& target,
                                 CellClaims& claims) {
  const uint64_t n = readers.size();
  const uint64_t m = offsets.size();
  // A gzip file was inflated when this reader opened it: every thread reads
  // that one image rather than inflating the file once more.
  uint64_t inflated_size = 0;
  const char* inflated = image_ == nullptr ? InflatedImage(inflated_size) : nullptr;
  const uint64_t span = (offsets[m - 1] - offsets[0]) / n;
  // Threads the runs of cells leave idle inflate each run's blocks ahead.
  const bool read_ahead = std::min(option_.thread_count, kMaxReadThreads) >= 2 * n;
  threads_.clear();
  results_.clear();
  threads_.reserve(n);
  results_.reserve(n);
  uint64_t s = 0;
  for (uint64_t k = 0; k < n; ++k) {
    ReaderThread<L>& r = readers[k];
    r.processor = std::make_unique<OasisProcessor<L>>();
    r.processor->SetLayoutPtr(&target);
    r.processor->SetIsPathToPolygon(option_.path_to_polygon);
    r.processor->SetIsReadZeroAreaShape(option_.read_zero_area_shapes);
    r.processor->SetMultiThreadMode(true, &claims);
    r.processor->SetExpansionBudget(&expansion_left_, option_.max_expanded_copies);
    r.parser = std::make_unique<LoggingParser>(true);
    if (image_ != nullptr) {
      r.parser->SetBuffer(image_, image_size_);
    } else if (inflated != nullptr) {
      r.parser->SetBuffer(inflated, inflated_size);
    } else {
      r.parser->SetFileName(file_name());
    }
    r.parser->SetProcess(r.processor.get());
    r.parser->SetBlockMemoryBudget(&block_memory_left_, option_.max_block_memory);
    r.parser->SetBlockReadAhead(read_ahead);
    r.parser->SetReadOption(read_option());
    r.parser->ShareNameTables(this);
    // Byte spans of about equal size; each thread takes at least one cell
    // and the last one everything left.
    uint64_t e = s + 1;
    while (e < m && offsets[e] - offsets[0] < (k + 1) * span + n) ++e;
    std::packaged_task<bool(parser::oasis::Parser&, uint64_t, uint32_t, uint32_t)> task(
        [this](parser::oasis::Parser& p, uint64_t offset, uint32_t count, uint32_t slot) {
          return ThreadWorker(p, offset, count, slot);
        });
    results_.push_back(task.get_future().share());
    threads_.emplace_back(std::move(task), std::ref(*r.parser), offsets[s],
                          static_cast<uint32_t>(e - s), static_cast<uint32_t>(k));
    if (e >= m) break;
    s = e;
  }
}

bool OasisImpl::ThreadWorker(parser::oasis::Parser& parser, uint64_t offset, uint32_t count,
                             uint32_t slot) {
  if (count > static_cast<uint32_t>(INT32_MAX)) return false;
  if (!parser.Open(1)) return false;
  parser.SetReadByCellOffsets(true);
  parser.ShareProgress(file_buffer(), slot, option_.progress_callback);
  const bool ok = parser.ReadCellRun(offset, static_cast<int32_t>(count));
  parser.StopBlockReadAhead();
  return ok;
}

template <typename L>
bool OasisImpl::ClearThreads(std::vector<ReaderThread<L>>& readers) {
  bool ok = true;
  for (size_t i = 0; i < threads_.size(); ++i) {
    try {
      if (i < results_.size() && !results_[i].get()) ok = false;
    } catch (const std::exception& e) {
      LogError("An OASIS reader thread failed: ", e.what());
      ok = false;
    }
    if (threads_[i].joinable()) threads_[i].join();
  }
  // A task whose thread never started left a future without a thread.
  if (results_.size() > threads_.size()) ok = false;
  threads_.clear();
  results_.clear();
  for (size_t i = 0; i < readers.size(); ++i) {
    if (readers[i].parser != nullptr) {
      readers[i].parser->ShareProgress(nullptr, static_cast<uint32_t>(i), nullptr);
      readers[i].parser->DetachNameTables();
    }
    readers[i].parser.reset();
    if constexpr (std::is_same_v<L, FrameLayout>) {
      if (readers[i].processor != nullptr) readers[i].processor->FlushProperties();
    }
    readers[i].processor.reset();
  }
  return ok;
}

}  // namespace zoru2::oasis
