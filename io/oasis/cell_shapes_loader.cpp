// On-demand loading of single cells' shapes from an OASIS file.

#include "io/oasis/cell_shapes_loader.h"

#include <memory>
#include <utility>
#include <vector>

#include "core/log.h"
#include "io/oasis/oasis.h"
#include "io/oasis/oasis_cell_reader.h"
#include "model/cell.h"
#include "model/frame_cell.h"
#include "model/layout.h"
#include "model/polygon.h"
#include "model/shape_repetition.h"
#include "model/tile_walk.h"

namespace zoru2 {

CellShapesLoader::CellShapesLoader() = default;
CellShapesLoader::~CellShapesLoader() = default;

bool CellShapesLoader::Init(const std::string& path, const LayerFilter& filter) {
  oasis::OasisReadOption option;
  for (const auto& [layer, types] : filter) option.layer_filter[layer] = types;
  option.thread_count = 1;
  option.skip_text = true;
  option.path_to_polygon = true;
  auto reader = std::make_unique<oasis::OasisCellReader>();
  switch (reader->Open(path, option)) {
    case oasis::OasisCellReader::OpenResult::kOpened:
      break;
    case oasis::OasisCellReader::OpenResult::kNoCellOffsets:
      // Not a damaged file: its cells cannot be loaded one by one, and the
      // caller reads it whole instead (which reports the file's own faults).
      LogWarning(
          "oasis cell loader init failed. this oas do not support get cell offsets. oas file is ",
          path);
      return false;
    default:
      LogError("oasis cell loader init failed. oas file is ", path);
      return false;
  }
  if (reader->cells().empty()) {
    LogError("oasis cell loader init failed. this oas is empty. oas file is ", path);
    return false;
  }
  path_ = path;
  for (const auto& [name, offset] : reader->cells()) cells_[name].offset = offset;
  filter_ = filter;
  reader_ = std::move(reader);
  return true;
}

CellShapesLoader::CellInfo* CellShapesLoader::Find(const std::string& name) {
  auto it = cells_.find(name);
  return it == cells_.end() ? nullptr : &it->second;
}

uint64_t CellShapesLoader::LoadCount(const std::string& name) {
  CellInfo* info = Find(name);
  if (info == nullptr) return 0;
  std::lock_guard<std::mutex> lock(info->busy);
  return info->loads;
}

CellShapesLoader::ShapesPtr CellShapesLoader::Load(const std::string& name, uint64_t offset,
                                                   std::shared_ptr<const ShapesIndexMap>& indexes) {
  std::unique_ptr<Layout> layout = reader_->ReadCell(name, offset);
  // The reader has made sure the record at the offset is this cell, so the
  // layout holds it (a cell without shapes included).
  Cell* cell = layout == nullptr ? nullptr : layout->GetOrCreateCell(name, false);
  if (cell == nullptr) {
    LogError("load oas failed.");
    return nullptr;
  }
  auto shapes = std::make_shared<ShapesMap>();
  for (const Layer& layer : cell->Layers()) {
    Shapes& source = cell->GetShapesForWrite(layer);
    // Readers on several threads share the map: fill every lazily cached
    // polygon box now so that none of them writes it.
    for (const Polygon<int>& p : source.Raw<Polygon<int>>()) p.BoundingBox();
    for (const auto& r : source.Raw<ShapeRepetition<Polygon<int>>>()) r.shape.BoundingBox();
    (*shapes)[layer] = std::move(source);
  }
  // Large stores get their index here, under the entry's lock, so that the
  // tiles that share the cell never scan it whole.
  auto built = std::make_shared<ShapesIndexMap>();
  for (const auto& [layer, store] : *shapes) {
    if (ShapesGridIndex::Worthwhile(store))
      (*built)[&store] = std::make_unique<ShapesGridIndex>(store);
  }
  indexes = std::move(built);
  return shapes;
}

CellShapesLoader::ShapesPtr CellShapesLoader::QueryCellShapes(const std::string& name) {
  bool failed = false;
  return QueryCellShapes(name, failed);
}

CellShapesLoader::ShapesPtr CellShapesLoader::QueryCellShapes(const std::string& name,
                                                              bool& failed) {
  std::shared_ptr<const ShapesIndexMap> indexes;
  return QueryCellShapes(name, failed, indexes);
}

CellShapesLoader::ShapesPtr CellShapesLoader::QueryCellShapes(
    const std::string& name, bool& failed, std::shared_ptr<const ShapesIndexMap>& indexes) {
  failed = false;
  if (path_.empty()) {
    LogError("oasis cell loader has not been initialized.");
    failed = true;
    return nullptr;
  }
  CellInfo* info = Find(name);
  if (info == nullptr) return nullptr;
  std::lock_guard<std::mutex> lock(info->busy);
  if (info->shapes == nullptr && info->offset != 0) {
    ShapesPtr loaded = Load(name, info->offset, info->indexes);
    ++info->loads;
    if (loaded == nullptr) {
      failed = true;
      return nullptr;
    }
    info->shapes = std::move(loaded);
  }
  ShapesPtr result = info->shapes;
  indexes = info->indexes;
  if (--info->remaining <= 0) {
    info->shapes.reset();
    info->indexes.reset();
  }
  return result;
}

void CellShapesLoader::SetQueryCountInfo(const CountTable& counts) {
  for (const auto& [name, count] : counts) {
    auto it = cells_.find(name);
    if (it != cells_.end())
      it->second.remaining = static_cast<int32_t>(static_cast<uint32_t>(count));
  }
}

namespace {

using Span = CacheGridParam::Span;

bool SpanEmpty(const Span& s) {
  return s.first.first >= s.second.first || s.first.second >= s.second.second;
}

}  // namespace

template <typename T>
void CellShapesLoader::StatRefCount(const FrameInstance& instance, const T& t,
                                    const CacheGridParam& grid, CountTable& counts) {
  // The region of the walk is the span of tiles every ancestor met: a cell
  // is requested for a tile only when its own box and those of all its
  // ancestors meet that tile's window.
  auto narrow = [&grid](const Span& outer, const Box<int>& box, Span& inner) {
    const Span s = grid.GetRelatedSpan(box);
    inner.first.first = std::max(outer.first.first, s.first.first);
    inner.first.second = std::max(outer.first.second, s.first.second);
    inner.second.first = std::min(outer.second.first, s.second.first);
    inner.second.second = std::min(outer.second.second, s.second.second);
    return !SpanEmpty(inner);
  };
  auto visit = [&counts](const FrameCell& cell, const TransformationVariant&, const Span& span) {
    const uint32_t rows = span.second.first - span.first.first;
    const uint32_t columns = span.second.second - span.first.second;
    counts[cell.name] += static_cast<uint32_t>(rows * columns);
    return true;
  };
  const Span all{{0, 0}, {grid.rows, grid.columns}};
  tile_walk::Walk(instance, TransformationVariant(t), all, narrow, visit);
}

template void CellShapesLoader::StatRefCount<SimpleTransformation>(const FrameInstance&,
                                                                   const SimpleTransformation&,
                                                                   const CacheGridParam&,
                                                                   CountTable&);
template void CellShapesLoader::StatRefCount<Transformation>(const FrameInstance&,
                                                             const Transformation&,
                                                             const CacheGridParam&, CountTable&);

void CellShapesLoader::StatRefCount(const FrameInstance& instance, uint64_t copies,
                                    CountTable& counts) {
  // Explicit stack: (instance, copies of its placing cell).
  std::vector<std::pair<const FrameInstance*, uint64_t>> stack{{&instance, copies}};
  while (!stack.empty()) {
    auto [inst, n] = stack.back();
    stack.pop_back();
    if (inst->cell == nullptr) continue;
    uint64_t placed = 0;
    if (inst->placement != nullptr) {
      const uint8_t kind = inst->placement->kind;
      if (kind == Placement::kSimple || kind == Placement::kGeneral) {
        placed = n;
      } else if (kind == Placement::kSimpleRepeated || kind == Placement::kGeneralRepeated) {
        placed = n * inst->placement->Size();
      }
    }
    counts[inst->cell->name] += placed;
    for (auto it = inst->cell->instances.rbegin(); it != inst->cell->instances.rend(); ++it)
      stack.emplace_back(&*it, placed);
  }
}

}  // namespace zoru2
