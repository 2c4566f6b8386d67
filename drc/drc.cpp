#include "drc/drc.h"

#include <exception>
#include <memory>
#include <variant>
#include <vector>

#include "core/log.h"
#include "drc/drc_parallel.h"
#include "drc/general_scanner.h"
#include "drc/manhattan_c2c.h"
#include "drc/manhattan_e2e.h"
#include "drc/shape_feed.h"
#include "model/layout.h"

namespace zoru2 {

namespace {

// Boxes go straight to the scanner; polygons are listed on the calling
// thread (the walk fills the model's caches) so that their copies and
// outlines can be made on the pool. A plain polygon of the model is listed
// as a pointer with the number of its transformation (consecutive polygons
// of one placement share it) and copied there; the others (path outlines,
// copies of repetitions) are made by the walk and kept aside. The list stays
// small: writing it is the one step that runs on one thread.
template <typename S>
struct PolygonBatch {
  struct Item {
    const Polygon<int>* source;  // null: made[transformation] holds the shape
    uint32_t index;
    uint32_t transformation;
    bool layer_bit;
  };
  S* scanner;
  std::vector<Item> polygons;
  std::vector<TransformationVariant> transformations;
  std::vector<Polygon<int>> made;

  void InsertBox(const Box<int>& box, bool layer_bit, uint32_t index) {
    scanner->InsertBox(box, layer_bit, index);
  }
  void InsertPolygon(Polygon<int> polygon, bool layer_bit, uint32_t index) {
    made.push_back(std::move(polygon));
    polygons.push_back(Item{nullptr, index, static_cast<uint32_t>(made.size() - 1), layer_bit});
  }
  void DeferPolygon(const Polygon<int>* source, const TransformationVariant& t, bool layer_bit,
                    uint32_t index) {
    if (transformations.empty() || !Same(transformations.back(), t)) transformations.push_back(t);
    polygons.push_back(
        Item{source, index, static_cast<uint32_t>(transformations.size() - 1), layer_bit});
  }
  // Hands the item to the scanner part.
  void Insert(const Item& item, S& part) {
    if (item.source == nullptr) {
      part.InsertPolygon(std::move(made[item.transformation]), item.layer_bit, item.index);
      return;
    }
    std::visit(
        [&](const auto& t) {
          part.InsertPolygon(drc_detail::TransformedCopy(*item.source, t), item.layer_bit,
                             item.index);
        },
        transformations[item.transformation]);
  }

 private:
  static bool Same(const TransformationVariant& a, const TransformationVariant& b) {
    if (a.index() != b.index()) return false;
    if (const auto* s = std::get_if<SimpleTransformation>(&a)) {
      const auto& o = std::get<SimpleTransformation>(b);
      return s->dx == o.dx && s->dy == o.dy;
    }
    const auto& t = std::get<Transformation>(a);
    const auto& o = std::get<Transformation>(b);
    return t.dx == o.dx && t.dy == o.dy && t.magnification == o.magnification &&
           t.rotation == o.rotation;
  }
};

// Fills the scanner with the first layer (layer bit false) and, for a
// two-layer check, the second (layer bit true).
template <typename S>
void FeedScanner(const Cell& cell, const DrcOption& option, S& scanner, ThreadPool* pool) {
  // A layer checked against itself is read once: the scanners pair it with
  // itself.
  const bool second = option.second_layer_flag && !option.SameLayerTwice();
  // The cell's own shapes give the size of a flat layout's check.
  scanner.Reserve(cell.GetShapes(option.first_layer).Size(false),
                  second ? cell.GetShapes(option.second_layer).Size(false) : 0);
  if (pool == nullptr) {
    InsertShapesToScanner(cell, option.first_layer, false, scanner);
    if (second) InsertShapesToScanner(cell, option.second_layer, true, scanner);
    return;
  }
  PolygonBatch<S> batch{&scanner, {}, {}, {}};
  batch.polygons.reserve(cell.GetShapes(option.first_layer).Raw<Polygon<int>>().size());
  InsertShapesToScanner(cell, option.first_layer, false, batch);
  if (second) InsertShapesToScanner(cell, option.second_layer, true, batch);
  const size_t n = batch.polygons.size();
  if (n == 0) return;
  const size_t parts = std::min<size_t>(size_t{pool->thread_count_} * 4, (n + 255) / 256);
  std::vector<std::unique_ptr<S>> scanners;
  std::vector<std::function<void()>> tasks;
  for (size_t k = 0; k < parts; ++k) {
    scanners.push_back(std::make_unique<S>(option));
    const size_t begin = n * k / parts;
    const size_t end = n * (k + 1) / parts;
    S* part = scanners.back().get();
    tasks.emplace_back([&batch, part, begin, end] {
      for (size_t i = begin; i < end; ++i) batch.Insert(batch.polygons[i], *part);
    });
  }
  RunAll(pool, tasks);
  for (auto& part : scanners) scanner.Append(std::move(*part));
}

// The class test over the checked layers of the cell and every cell below.
bool IsManhattanCheck(const Cell& cell, const DrcOption& option) {
  if (!IsManhattanLayer(cell, option.first_layer)) return false;
  return !option.second_layer_flag || IsManhattanLayer(cell, option.second_layer);
}

}  // namespace

void C2CScan(const Cell& cell, const DrcOption& option, DrcResult& out, ThreadPool* pool) {
  if (IsManhattanCheck(cell, option)) {
    ManhattanC2CScanLine scanner(option);
    FeedScanner(cell, option, scanner, pool);
    scanner.Scan(out, pool);
  } else {
    Scanner<Corner> scanner(option);
    FeedScanner(cell, option, scanner, pool);
    scanner.Scan(out, pool);
  }
}

void E2EScan(const Cell& cell, const DrcOption& option, DrcResult& out, ThreadPool* pool) {
  if (IsManhattanCheck(cell, option)) {
    ManhattanE2EScanLine scanner(option);
    FeedScanner(cell, option, scanner, pool);
    scanner.Scan(out, pool);
  } else {
    Scanner<Segment> scanner(option);
    FeedScanner(cell, option, scanner, pool);
    scanner.Scan(out, pool);
  }
}

ErrorCode Layout::Drc(const DrcOption& option, DrcResult& out) const {
  if (!option.IsValid()) return kInvalidArgument;
  const Cell* top = TopCell();
  if (top == nullptr) return kNoTopCell;
  const size_t entry_size = out.size();
  try {
    std::unique_ptr<ThreadPool> pool;
    if (GetThreadCount() > 1) pool = std::make_unique<ThreadPool>(GetThreadCount());
    if (option.edge_to_edge) {
      E2EScan(*top, option, out, pool.get());
    } else {
      C2CScan(*top, option, out, pool.get());
    }
  } catch (const std::exception& e) {
    LogError("Spacing check failed: ", e.what());
    out.resize(entry_size);
    return kFailure;
  }
  return kSuccess;
}

}  // namespace zoru2
