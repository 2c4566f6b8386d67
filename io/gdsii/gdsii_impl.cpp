#include "io/gdsii/gdsii_impl.h"

#include <algorithm>
#include <future>
#include <map>
#include <new>
#include <unordered_map>
#include <utility>

#include "core/input_file.h"
#include "core/log.h"
#include "core/thread_pool.h"
#include "io/gdsii/gdsii_read_progress.h"
#include "model/cell.h"
#include "model/layout.h"
#include "model/layout_update.h"

namespace zoru2::gdsii {

namespace {

// One store of the joined layout: the first range's store of a cell and
// layer, and the same stores of the later ranges, in file order.
struct StoreJoin {
  Shapes* target = nullptr;
  std::vector<Shapes*> sources;
  uint64_t size = 0;
};

void JoinStore(StoreJoin& join) {
  join.target->ReserveForMerge({join.sources.begin(), join.sources.end()});
  for (Shapes* source : join.sources) join.target->Merge(std::move(*source));
}

// Moves the shapes of every cell and layer that several ranges hold into the
// store of the first range holding the cell (the cell the layout merge keeps),
// in file order. The stores are independent, so they are joined on `threads`
// threads, the largest first; the layout merge then only links the cells.
// The calling thread creates every target store before any thread runs.
void JoinStores(std::vector<std::unique_ptr<Layout>>& layouts, uint32_t threads) {
  std::unordered_map<std::string, Cell*> first;
  std::map<std::pair<Cell*, Layer>, StoreJoin> joins;
  for (std::unique_ptr<Layout>& layout : layouts) {
    for (Cell& cell : layout->GetCellList()) {
      const auto [holder, inserted] = first.emplace(cell.GetName(), &cell);
      if (inserted) continue;
      for (const auto& [layer, shapes] : cell.GetShapeMap()) {
        if (shapes.IsEmpty()) continue;
        StoreJoin& join = joins[{holder->second, layer}];
        if (join.target == nullptr) {
          join.target = &holder->second->GetShapesForWrite(layer);
          join.size = join.target->Size(true);
        }
        join.sources.push_back(&cell.GetShapesForWrite(layer));
        join.size += shapes.Size(true);
      }
    }
  }
  std::vector<StoreJoin*> order;
  for (auto& [key, join] : joins) order.push_back(&join);
  std::sort(order.begin(), order.end(),
            [](const StoreJoin* a, const StoreJoin* b) { return a->size > b->size; });
  if (threads < 2 || order.size() < 2) {
    for (StoreJoin* join : order) JoinStore(*join);
    return;
  }
  ThreadPool pool(std::min<uint32_t>(threads, static_cast<uint32_t>(order.size())));
  std::vector<std::future<void>> done;
  done.reserve(order.size());
  for (StoreJoin* join : order) done.push_back(pool.Enqueue(JoinStore, std::ref(*join)));
  // Every store is joined (or has failed) before the first failure leaves.
  for (std::future<void>& f : done) f.wait();
  for (std::future<void>& f : done) f.get();
}

}  // namespace

void GdsiiImpl::WriteLog(const parser::gds::LogLevel& level, const std::string& message) {
  int severity = kInfo;
  if (level == parser::gds::kLogWarning) severity = kWarning;
  if (level == parser::gds::kLogError) severity = kError;
  if (LogEnabled(severity)) parser::gds::Parser::WriteLog(level, message);
}

Layout* GdsiiImpl::Read(const std::string& path, const GdsiiReadOption& option) {
  std::string problem;
  if (!CheckInputFile(path, problem)) {
    LogError(problem);
    return nullptr;
  }
  if (!IsGdsFile(path)) {
    LogError("This file is not GDSII file, please check '" + path + "'.");
    return nullptr;
  }
  LogInfo("Start to read gds file " + path + ".");
  const uint32_t threads = std::clamp<uint32_t>(option.thread_count, 1, kMaxReadThreads);
  // The relay keeps the percents increasing across the two attempts.
  const ProgressRelay relay(option.progress_callback);
  bool retry = false;
  Layout* layout = ReadOnce(path, option, threads, relay.Callback(), retry);
  if (layout == nullptr && retry) {
    // A cut is only checked by the three records after it, so it can land
    // inside element data that looks like ENDEL; the range then ends off its
    // cut and the attempt fails. One thread reads without cuts.
    LogWarning("Reading file " + path + " on " + std::to_string(threads) +
               " threads failed; reading it again on one thread.");
    layout = ReadOnce(path, option, 1, relay.Callback(), retry);
  }
  return layout;
}

Layout* GdsiiImpl::ReadOnce(const std::string& path, const GdsiiReadOption& option,
                            uint32_t threads, parser::common::ProgressCallback progress,
                            bool& retry) {
  retry = false;
  RangeObjects objects;
  if (!CreateRangeObjects(option, threads, objects)) return nullptr;
  ConfigureReaders(path, option, threads, progress, objects);
  const bool read = parser::gds::Parser::Read();
  // The reader keeps only borrowed pointers into `objects`; drop them before
  // the objects go.
  Readers().clear();
  SetProcess(nullptr);
  if (!read) {
    retry = RangeStarts().size() > 1;
    DeleteProcessesAndLayouts(objects, false);
    return nullptr;
  }
  if (!JoinRanges(path, objects, threads) || !UpdateHierarchy(path, *objects.layouts[0])) {
    DeleteProcessesAndLayouts(objects, false);
    return nullptr;
  }
  LogInfo("Read file " + path + " successfully.");
  return DeleteProcessesAndLayouts(objects, true);
}

bool GdsiiImpl::CreateRangeObjects(const GdsiiReadOption& option, uint32_t threads,
                                   RangeObjects& objects) {
  for (uint32_t i = 0; i < threads; ++i) {
    objects.layouts.emplace_back(new (std::nothrow) Layout());
    if (objects.layouts.back() == nullptr) {
      LogError("Layout creation failed.");
      return false;
    }
    objects.processes.push_back(std::make_unique<GdsiiProcessor>(
        objects.layouts.back().get(), option.path_to_polygon, option.keep_zero_area_shapes));
  }
  return true;
}

void GdsiiImpl::ConfigureReaders(const std::string& path, const GdsiiReadOption& option,
                                 uint32_t threads, parser::common::ProgressCallback progress,
                                 RangeObjects& objects) {
  SetProcess(objects.processes[0].get());
  SetProgressCallback(progress);
  SetPath(path);
  SetThreadCount(threads);
  SetLayerFilter(option.layer_filter);
  SetSkipText(option.skip_text);
  // Read fails on several threads are read again on one (Read above).
  SetRetriedOnOneThread(true);
  Readers().assign(1, this);
  // The further readers are plain record readers: they log unfiltered.
  for (uint32_t i = 1; i < threads; ++i) {
    auto reader = std::make_unique<parser::gds::Parser>(objects.processes[i].get());
    reader->SetThreadCount(threads);
    reader->SetLayerFilter(option.layer_filter);
    reader->SetSkipText(option.skip_text);
    Readers().push_back(reader.get());
    objects.readers.push_back(std::move(reader));
  }
}

bool GdsiiImpl::JoinRanges(const std::string& path, RangeObjects& objects, uint32_t threads) {
  // Names, not pointers: folding a place-holder cell into an existing cell
  // deletes it, and the range's current cell may be that place-holder.
  const Cell* first = objects.processes[0]->GetCurrentCell();
  std::string open_structure = first != nullptr ? first->GetName() : std::string();
  for (size_t i = 1; i < objects.layouts.size(); ++i) {
    Layout& layout = *objects.layouts[i];
    const Cell* current = objects.processes[i]->GetCurrentCell();
    const std::string current_name = current != nullptr ? current->GetName() : std::string();
    const bool has_placeholder = layout.GetOrCreateCell(kPlaceHolderCellName, false) != nullptr;
    if (has_placeholder && !open_structure.empty() &&
        layout.MergeCellForInternalUse(kPlaceHolderCellName, open_structure) != kSuccess) {
      // Refused only when the elements before the range's first STRNAME
      // place the structure they belong to.
      LogError("Failed to read file " + path + ": structure " + open_structure +
               " references itself.");
      return false;
    }
    // A range without a STRNAME of its own continues the open structure.
    if (!current_name.empty() && current_name != kPlaceHolderCellName) {
      open_structure = current_name;
    }
  }
  if (objects.layouts.size() > 1) {
    JoinStores(objects.layouts, threads);
    std::vector<Layout*> others;
    for (size_t i = 1; i < objects.layouts.size(); ++i) others.push_back(objects.layouts[i].get());
    objects.layouts[0]->Merge(others);
  }
  return true;
}

bool GdsiiImpl::UpdateHierarchy(const std::string& path, Layout& layout) {
  // A library without structures is a valid, empty layout; there is no
  // hierarchy to link.
  if (layout.CellCount() == 0) return true;
  const ErrorCode code = UpdateLayout(layout, kUpdateParents | kUpdateLayerTable);
  if (code == kSuccess) return true;
  // Every failure of the parent pass on a read layout comes from a cycle: a
  // finite hierarchy without one always has a cell without parents.
  LogError("Failed to read file " + path + ": the structures reference each other recursively.");
  return false;
}

Layout* GdsiiImpl::DeleteProcessesAndLayouts(RangeObjects& objects, bool keep_first) {
  objects.processes.clear();
  objects.readers.clear();
  Layout* first = nullptr;
  if (keep_first && !objects.layouts.empty()) first = objects.layouts[0].release();
  objects.layouts.clear();
  return first;
}

}  // namespace zoru2::gdsii
