#include "model/spatial_index.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <limits>
#include <variant>

#include "core/log.h"
#include "model/instance.h"
#include "model/path.h"
#include "model/polygon.h"
#include "model/repetition.h"
#include "model/shape_repetition.h"
#include "model/spatial_index_scratch.h"

namespace zoru2 {
namespace {

constexpr int64_t kCoordMax = std::numeric_limits<int32_t>::max();
// Below this many elements a build runs on one thread even with a runner.
constexpr size_t kParallelBuildElements = 50000;
// Tasks per parallel pass, and the smallest chunk of elements per task.
constexpr uint32_t kBuildTiles = 32;
constexpr size_t kBuildChunk = 16384;

uint64_t CeilDiv(uint64_t a, uint64_t b) { return a / b + (a % b != 0 ? 1 : 0); }

// The union of the element boxes (zero box when none is usable).
Box<int> ElementUnion(const ElementVector& elements, const Layer& layer, bool include_instances) {
  Box<int> u;
  for (Element e : elements) BoxUnion(u, ElementBoundingBox(e, layer, include_instances));
  return u;
}

// Grid size enlarged until ceil(w / g) * ceil(h / g) <= SpatialIndex::kMaxNodes.
uint64_t FitGridSize(uint64_t w, uint64_t h, uint64_t g) {
  const double area = static_cast<double>(w) * static_cast<double>(h);
  const auto root = static_cast<uint64_t>(
      std::ceil(std::sqrt(area / static_cast<double>(SpatialIndex::kMaxNodes))));
  g = std::max(g, root);
  while (CeilDiv(w, g) * CeilDiv(h, g) > SpatialIndex::kMaxNodes)
    g += std::max<uint64_t>(1, g / 64);
  return g;
}

// The three runs of a list: covering, crossing, inner. Inserting into an
// earlier run rotates one element of each later run to its end, so each run
// stays contiguous without shifting the whole vector.
void InsertInner(GridElementList& list, Element e) { list.elements.push_back(e); }

void InsertCrossing(GridElementList& list, Element e) {
  const uint64_t m = list.elements.size();
  const uint64_t b = list.cross_end;
  list.elements.push_back(e);
  if (b < m) {
    list.elements[m] = list.elements[b];
    list.elements[b] = e;
  }
  list.cross_end = b + 1;
}

void InsertCovering(GridElementList& list, Element e) {
  const uint64_t m = list.elements.size();
  const uint64_t a = list.cover_end;
  const uint64_t b = list.cross_end;
  list.elements.push_back(e);
  if (b < m) list.elements[m] = list.elements[b];
  if (a < b) list.elements[b] = list.elements[a];
  list.elements[a] = e;
  list.cover_end = a + 1;
  list.cross_end = b + 1;
}

// Calls add(begin, end) for consecutive chunks covering [0, n).
template <typename Add>
void ForChunks(size_t n, const Add& add) {
  const size_t chunk = std::max<size_t>(kBuildChunk, (n + kBuildTiles - 1) / kBuildTiles);
  for (size_t begin = 0; begin < n; begin += chunk) add(begin, std::min(n, begin + chunk));
}

// Every element's box (ElementBoundingBox) into boxes, computed in chunks on
// the runner; returns their union.
Box<int> ElementBoxes(const ElementVector& elements, const Layer& layer, bool include_instances,
                      const TaskRunner& runner, ScratchArray<Box<int>>& boxes) {
  std::vector<std::function<void()>> tasks;
  std::vector<Box<int>> unions;
  ForChunks(elements.size(), [&](size_t begin, size_t end) {
    const size_t k = unions.size();
    unions.emplace_back();
    tasks.emplace_back([&, k, begin, end] {
      Box<int> u;
      for (size_t i = begin; i < end; ++i) {
        const Box<int> b = ElementBoundingBox(elements[i], layer, include_instances);
        boxes.Set(i, b);
        BoxUnion(u, b);
      }
      unions[k] = u;
    });
  });
  runner(tasks);
  Box<int> all;
  for (const Box<int>& u : unions) BoxUnion(all, u);
  return all;
}

// Whether the offsets of an array are exact in 32 bits: the four corner
// offsets fit, and with them every offset between.
bool ArrayFits(const ArrayInfo& a) {
  const int64_t ma = int64_t{a.count_a} - 1, mb = int64_t{a.count_b} - 1;
  for (const int64_t i : {int64_t{0}, ma}) {
    for (const int64_t j : {int64_t{0}, mb}) {
      const int64_t x = i * a.step_a.x + j * a.step_b.x;
      const int64_t y = i * a.step_a.y + j * a.step_b.y;
      if (x < INT32_MIN || x > INT32_MAX || y < INT32_MIN || y > INT32_MAX) return false;
    }
  }
  return true;
}

}  // namespace

// The boxes of the copies of a repeated shape with at most kFewCopies copies,
// in 64 bits; size 0 when there are more, or when the offsets would wrap.
constexpr uint64_t kFewCopies = 16;

struct SpatialIndex::CopyBoxes {
  struct Wide {
    int64_t lx, ly, hx, hy;
  };
  Wide box[kFewCopies];
  uint32_t size = 0;

  // Whether copy box w meets the closed box b, as RepeatedShapeMeets tells
  // for the copy.
  static bool Meets(const Wide& w, const Box<int>& b) {
    return w.lx <= b.high.x && b.low.x <= w.hx && w.ly <= b.high.y && b.low.y <= w.hy;
  }
};

void SpatialIndex::FewCopyBoxes(Element element, CopyBoxes& out) {
  out.size = 0;
  Box<int> s;
  const Repetition* repetition;
  if (element.type() == kRepeatedBoxElement) {
    const auto* r = element.As<ShapeRepetition<Box<int>>>();
    s = r->shape;
    repetition = &r->repetition;
  } else {
    const auto* r = element.As<ShapeRepetition<Polygon<int>>>();
    if (r->shape.IsEmpty()) return;
    s = r->shape.BoundingBox();
    repetition = &r->repetition;
  }
  if (repetition->Size() > kFewCopies) return;
  if (repetition->index() == Repetition::kArray &&
      !ArrayFits(std::get<ArrayInfo>(repetition->info_))) {
    return;
  }
  repetition->ForEachOffset([&out, &s](const Point<int>& o) {
    out.box[out.size++] = CopyBoxes::Wide{int64_t{s.low.x} + o.x, int64_t{s.low.y} + o.y,
                                          int64_t{s.high.x} + o.x, int64_t{s.high.y} + o.y};
  });
}

bool SpatialIndex::SpreadRepetition(Element element, const NodeSpan& span) {
  return (element.type() == kRepeatedBoxElement || element.type() == kRepeatedPolygonElement) &&
         (span.r1 > span.r0 || span.c1 > span.c0);
}

bool RepeatedShapeMeets(Element element, const Box<int>& region) {
  if (element.type() == kRepeatedBoxElement) {
    return element.As<ShapeRepetition<Box<int>>>()->HasShapeIntersect(region);
  }
  return element.As<ShapeRepetition<Polygon<int>>>()->HasShapeIntersect(region);
}

bool ElementMeetsRegion(Element element, const Box<int>& region, const Layer& index_layer,
                        bool include_instances) {
  if (element.type() == kRepeatedBoxElement || element.type() == kRepeatedPolygonElement) {
    return RepeatedShapeMeets(element, region);
  }
  return ElementBoundingBox(element, index_layer, include_instances).Meets(region);
}

Box<int> ElementBoundingBox(Element element, const Layer& index_layer, bool include_instances) {
  if (element.IsNone()) return Box<int>();
  switch (element.type()) {
    case kBoxElement:
      return *element.As<Box<int>>();
    case kPolygonElement:
      return element.As<Polygon<int>>()->BoundingBox();
    case kPathElement: {
      const Path<int>* path = element.As<Path<int>>();
      path->UpdatePolygon();
      return path->polygon_.BoundingBox();
    }
    case kRepeatedBoxElement:
      return element.As<ShapeRepetition<Box<int>>>()->BoundingBox();
    case kRepeatedPolygonElement:
      return element.As<ShapeRepetition<Polygon<int>>>()->BoundingBox();
    case kInstanceElement:
      if (!include_instances) return Box<int>();
      return element.As<Instance>()->GetBoundingBox(index_layer);
    default:
      return Box<int>();
  }
}

std::pair<uint32_t, uint32_t> SpatialIndex::CalculcateRowColumn(SpatialIndexOption& option,
                                                                const ElementVector& elements) {
  if (option.grid_size != 0) {
    if (!option.extent.IsValid() && !elements.empty()) {
      option.extent = ElementUnion(elements, option.index_layer, option.include_instances);
    }
    if (!option.extent.IsValid()) return {1, 1};
    const auto w = static_cast<uint64_t>(option.extent.Width());
    const auto h = static_cast<uint64_t>(option.extent.Height());
    uint64_t g = option.grid_size;
    if (CeilDiv(w, g) * CeilDiv(h, g) > kMaxNodes) {
      g = FitGridSize(w, h, g);
      LogDebug("Spatial index grid size ", option.grid_size, " enlarged to ", g, " for extent ", w,
               " x ", h);
      option.grid_size = static_cast<uint32_t>(g);
    }
    return {static_cast<uint32_t>(std::max<uint64_t>(1, CeilDiv(h, g))),
            static_cast<uint32_t>(std::max<uint64_t>(1, CeilDiv(w, g)))};
  }
  const uint64_t n = elements.size();
  if (n < 2000) return {1, 1};
  const uint64_t m = n / 16 / 125;
  auto k = static_cast<uint64_t>(std::ceil(std::sqrt(static_cast<double>(m))));
  k = std::clamp<uint64_t>(k, 1, 100);
  return {static_cast<uint32_t>(k), static_cast<uint32_t>(k)};
}

std::unique_ptr<SpatialIndex> SpatialIndex::Build(const SpatialIndexOption& option,
                                                  const ElementVector& elements,
                                                  const TaskRunner* runner) {
  auto index = std::make_unique<SpatialIndex>(option);
  SpatialIndexOption& opt = index->option_;
  const bool parallel = runner != nullptr && *runner && elements.size() >= kParallelBuildElements;
  // The grid must hold every element: an extent that leaves some out is
  // widened to cover them, or a region query would miss them.
  ScratchArray<Box<int>> boxes(parallel ? elements.size() : 0);
  Box<int> all;
  if (parallel) {
    all = ElementBoxes(elements, opt.index_layer, opt.include_instances, *runner, boxes);
  } else {
    all = ElementUnion(elements, opt.index_layer, opt.include_instances);
  }
  if (!opt.extent.IsValid()) {
    opt.extent = all;
  } else if (all.IsValid() && !opt.extent.Contains(all)) {
    LogDebug("Spatial index extent ", opt.extent, " widened to cover ", all);
    BoxUnion(opt.extent, all);
  }
  if (!opt.extent.IsValid()) return index;

  const auto [rows, columns] = CalculcateRowColumn(opt, elements);
  if (opt.grid_size != 0) {
    index->pitch_x_ = index->pitch_y_ = opt.grid_size;
  } else {
    index->pitch_x_ =
        static_cast<uint32_t>(CeilDiv(static_cast<uint64_t>(opt.extent.Width()), columns));
    index->pitch_y_ =
        static_cast<uint32_t>(CeilDiv(static_cast<uint64_t>(opt.extent.Height()), rows));
  }
  index->origin_ = opt.extent.low;
  index->SetGrid(rows, columns);
  if (parallel) {
    index->InsertElementsParallel(elements, boxes.data(), *runner);
  } else {
    index->InsertElements(elements);
  }
  return index;
}

void SpatialIndex::SetGrid(uint32_t rows, uint32_t columns) {
  rows_ = rows;
  columns_ = columns;
  nodes_.clear();
  nodes_.resize(static_cast<size_t>(rows) * columns);
  const int64_t hx = std::min(int64_t{origin_.x} + int64_t{columns} * pitch_x_, kCoordMax);
  const int64_t hy = std::min(int64_t{origin_.y} + int64_t{rows} * pitch_y_, kCoordMax);
  box_ = Box<int>(origin_.x, origin_.y, static_cast<int>(hx), static_cast<int>(hy));
}

void SpatialIndex::InsertElements(const ElementVector& elements) {
  if (nodes_.empty()) return;
  for (Element e : elements) {
    if (e.IsNone() || e.type() == kTextElement || e.type() > kInstanceElement) continue;
    const Box<int> box = ElementBoundingBox(e, option_.index_layer, option_.include_instances);
    if (box.IsValid()) Register(e, box);
  }
}

// Registers one element with box e in every node of its range. For a repeated
// shape a node is used only when one of the copies meets it; a repetition is
// never covering, since its copies leave gaps.
void SpatialIndex::Register(Element element, const Box<int>& e) {
  if (!e.Meets(box_)) return;
  const NodeSpan span{RowOf(e.low.y), RowOf(e.high.y), ColumnOf(e.low.x), ColumnOf(e.high.x)};
  RegisterIn(element, e, span, 0, rows_, 0, columns_);
}

void SpatialIndex::RegisterIn(Element element, const Box<int>& e, const NodeSpan& span,
                              uint32_t r_lo, uint32_t r_hi, uint32_t c_lo, uint32_t c_hi) {
  const uint32_t r0 = std::max(span.r0, r_lo), r1 = std::min(span.r1 + 1, r_hi);
  const uint32_t c0 = std::max(span.c0, c_lo), c1 = std::min(span.c1 + 1, c_hi);
  if (r0 >= r1 || c0 >= c1) return;
  const bool instance = element.type() == kInstanceElement;
  const bool repeated =
      element.type() == kRepeatedBoxElement || element.type() == kRepeatedPolygonElement;
  if (SpreadRepetition(element, span)) {
    // A repetition with few copies is registered where its copies are; one
    // spread over the grid would otherwise test every node between them.
    CopyBoxes copies;
    FewCopyBoxes(element, copies);
    if (copies.size != 0) {
      RegisterCopies(element, copies, r0, r1, c0, c1);
      return;
    }
  }
  for (uint32_t r = r0; r < r1; ++r) {
    for (uint32_t c = c0; c < c1; ++c) {
      GridNode& node = nodes_[static_cast<size_t>(r) * columns_ + c];
      GridElementList& list = instance ? node.instances : node.shapes;
      const Box<int> n = NodeBox(r, c);
      if (repeated) {
        // A node holding the box of all copies meets every copy.
        if (n.Contains(e)) {
          InsertInner(list, element);
        } else if (RepeatedShapeMeets(element, n)) {
          InsertCrossing(list, element);
        }
      } else if (n.Contains(e)) {
        InsertInner(list, element);
      } else if (e.Contains(n)) {
        InsertCovering(list, element);
      } else {
        InsertCrossing(list, element);
      }
    }
  }
}

// Registers a repetition spanning several nodes of [r0, r1) x [c0, c1) in
// each node one of its copies meets, as crossing (no node holds the box of
// all copies: it spans several nodes).
void SpatialIndex::RegisterCopies(Element element, const CopyBoxes& copies, uint32_t r0,
                                  uint32_t r1, uint32_t c0, uint32_t c1) {
  // Nearly always a few nodes: kept on the stack until more turn up.
  constexpr size_t kLocal = 64;
  size_t local[kLocal];
  size_t count = 0;
  std::vector<size_t> spill;
  const auto add = [&](size_t node) {
    if (count < kLocal) {
      local[count++] = node;
      return;
    }
    if (spill.empty()) spill.assign(local, local + kLocal);
    spill.push_back(node);
  };
  for (uint32_t k = 0; k < copies.size; ++k) {
    const CopyBoxes::Wide& w = copies.box[k];
    const uint32_t a0 = std::max(RowOf(w.ly), r0), a1 = std::min(RowOf(w.hy) + 1, r1);
    const uint32_t b0 = std::max(ColumnOf(w.lx), c0), b1 = std::min(ColumnOf(w.hx) + 1, c1);
    for (uint32_t r = a0; r < a1; ++r) {
      for (uint32_t c = b0; c < b1; ++c) {
        // Node ranges are clamped to the grid: a copy outside it must not
        // land in a border node.
        if (CopyBoxes::Meets(w, NodeBox(r, c))) add(static_cast<size_t>(r) * columns_ + c);
      }
    }
  }
  size_t* const first = spill.empty() ? local : spill.data();
  size_t* const last = spill.empty() ? local + count : spill.data() + spill.size();
  std::sort(first, last);
  for (size_t* i = first; i != last; i = std::upper_bound(i, last, *i))
    InsertCrossing(nodes_[*i].shapes, element);
}

// The same registrations as InsertElements. The nodes are cut into at most 64
// tiles. Tasks over chunks of elements mark the tiles each element reaches
// (a repetition with few copies only those its copies reach) and count them;
// then they deal the element numbers into one list per tile, chunk after
// chunk; then each tile's task registers its list. Every node list gets its
// elements in the serial order and no node is written by two tasks.
void SpatialIndex::InsertElementsParallel(const ElementVector& elements, const Box<int>* boxes,
                                          const TaskRunner& runner) {
  if (nodes_.empty()) return;
  const size_t n = elements.size();
  if (n > UINT32_MAX) {
    InsertElements(elements);
    return;
  }
  constexpr uint32_t kMaxTiles = 64;
  const uint32_t tile_rows = std::min<uint32_t>(rows_, 8);
  const uint32_t tile_columns = std::min<uint32_t>(
      {columns_, (kBuildTiles + tile_rows - 1) / tile_rows, kMaxTiles / tile_rows});
  const uint32_t tiles = tile_rows * tile_columns;
  std::vector<uint32_t> row_at(tile_rows + 1), column_at(tile_columns + 1);
  for (uint32_t t = 0; t <= tile_rows; ++t)
    row_at[t] = static_cast<uint32_t>(uint64_t{rows_} * t / tile_rows);
  for (uint32_t t = 0; t <= tile_columns; ++t)
    column_at[t] = static_cast<uint32_t>(uint64_t{columns_} * t / tile_columns);
  std::vector<uint8_t> tile_row(rows_), tile_column(columns_);
  for (uint32_t t = 0; t < tile_rows; ++t)
    std::fill(tile_row.begin() + row_at[t], tile_row.begin() + row_at[t + 1], t);
  for (uint32_t t = 0; t < tile_columns; ++t)
    std::fill(tile_column.begin() + column_at[t], tile_column.begin() + column_at[t + 1], t);
  // The tiles of node rows [r0, r1] x columns [c0, c1].
  const auto tile_mask = [&](uint32_t r0, uint32_t r1, uint32_t c0, uint32_t c1) {
    uint64_t columns = 0;
    for (uint32_t tc = tile_column[c0]; tc <= tile_column[c1]; ++tc) columns |= uint64_t{1} << tc;
    uint64_t mask = 0;
    for (uint32_t tr = tile_row[r0]; tr <= tile_row[r1]; ++tr)
      mask |= columns << (tr * tile_columns);
    return mask;
  };

  using Counts = std::array<uint32_t, kMaxTiles>;
  ScratchArray<uint64_t> masks(n);
  std::vector<std::pair<size_t, size_t>> chunks;
  ForChunks(n, [&](size_t begin, size_t end) { chunks.emplace_back(begin, end); });
  std::vector<Counts> at(chunks.size());
  std::vector<std::function<void()>> tasks;
  for (size_t k = 0; k < chunks.size(); ++k) {
    tasks.emplace_back([&, k] {
      Counts& count = at[k];
      count.fill(0);
      CopyBoxes copies;
      for (size_t i = chunks[k].first; i < chunks[k].second; ++i) {
        const Element e = elements[i];
        const Box<int>& box = boxes[i];
        uint64_t mask = 0;
        if (!e.IsNone() && e.type() != kTextElement && e.type() <= kInstanceElement &&
            box.IsValid() && box.Meets(box_)) {
          const NodeSpan span{RowOf(box.low.y), RowOf(box.high.y), ColumnOf(box.low.x),
                              ColumnOf(box.high.x)};
          copies.size = 0;
          if (SpreadRepetition(e, span)) FewCopyBoxes(e, copies);
          if (copies.size == 0) mask = tile_mask(span.r0, span.r1, span.c0, span.c1);
          for (uint32_t c = 0; c < copies.size; ++c) {
            const CopyBoxes::Wide& w = copies.box[c];
            mask |= tile_mask(RowOf(w.ly), RowOf(w.hy), ColumnOf(w.lx), ColumnOf(w.hx));
          }
        }
        masks.Set(i, mask);
        for (uint64_t m = mask; m != 0; m &= m - 1) ++count[std::countr_zero(m)];
      }
    });
  }
  runner(tasks);
  tasks.clear();
  // at[k][t] becomes where chunk k writes its first element of tile t.
  std::vector<size_t> tile_at(tiles + 1);
  size_t total = 0;
  for (uint32_t t = 0; t < tiles; ++t) {
    tile_at[t] = total;
    for (Counts& count : at) {
      const uint32_t c = count[t];
      count[t] = static_cast<uint32_t>(total);
      total += c;
    }
  }
  tile_at[tiles] = total;
  if (total > UINT32_MAX) {
    InsertElements(elements);
    return;
  }
  ScratchArray<uint32_t> order(total);
  for (size_t k = 0; k < chunks.size(); ++k) {
    tasks.emplace_back([&, k] {
      Counts& to = at[k];
      for (size_t i = chunks[k].first; i < chunks[k].second; ++i) {
        for (uint64_t m = masks[i]; m != 0; m &= m - 1)
          order.Set(to[std::countr_zero(m)]++, static_cast<uint32_t>(i));
      }
    });
  }
  runner(tasks);
  tasks.clear();
  for (uint32_t t = 0; t < tiles; ++t) {
    const uint32_t tr = t / tile_columns, tc = t % tile_columns;
    tasks.emplace_back([&, t, tr, tc] {
      for (size_t k = tile_at[t]; k < tile_at[t + 1]; ++k) {
        const uint32_t i = order[k];
        const Box<int>& box = boxes[i];
        const NodeSpan span{RowOf(box.low.y), RowOf(box.high.y), ColumnOf(box.low.x),
                            ColumnOf(box.high.x)};
        RegisterIn(elements[i], box, span, row_at[tr], row_at[tr + 1], column_at[tc],
                   column_at[tc + 1]);
      }
    });
  }
  runner(tasks);
}

}  // namespace zoru2
