#include "boolean/shape_querier.h"

#include <algorithm>
#include <cstdint>
#include <variant>

#include "model/cell.h"
#include "model/cell_element_iterator.h"
#include "model/cell_index.h"
#include "model/element_iterator.h"
#include "model/path.h"
#include "model/shape_repetition.h"
#include "model/shapes.h"
#include "model/spatial_index.h"

namespace zoru2 {
namespace {

bool StrictlyInside(const Box<int>& s, const Box<int>& box) {
  return s.low.x > box.low.x && s.high.x < box.high.x && s.low.y > box.low.y &&
         s.high.y < box.high.y;
}

bool ClosedMeet(const Box<int>& s, const Box<int>& box) {
  return s.low.x <= box.high.x && s.high.x >= box.low.x && s.low.y <= box.high.y &&
         s.high.y >= box.low.y;
}

uint8_t ClassOf(const Polygon<int>& p) {
  const uint8_t c = p.ManhattanClass();
  return c == 0 ? 1 : c;
}

// The offsets p for which the shape moved by p can meet the region: from
// (region low - shape high) to (region high - shape low), saturated.
Box<int> WidenedOffsetRegion(const Box<int>& region, const Box<int>& shape) {
  return Box<int>(ClampToCoord(int64_t{region.low.x} - shape.high.x),
                  ClampToCoord(int64_t{region.low.y} - shape.high.y),
                  ClampToCoord(int64_t{region.high.x} - shape.low.x),
                  ClampToCoord(int64_t{region.high.y} - shape.low.y));
}

Box<int> ShapeBox(const Box<int>& b) { return b; }
Box<int> ShapeBox(const Polygon<int>& p) { return p.IsEmpty() ? Box<int>() : p.BoundingBox(); }

// The area shape a stored element stands for: a box, or a polygon (a path's
// outline, built when missing); neither for repeated shapes and texts.
struct AreaShape {
  const Box<int>* box = nullptr;
  const Polygon<int>* polygon = nullptr;
};
AreaShape AreaShapeOf(const Element& e) {
  AreaShape shape;
  switch (e.type()) {
    case kBoxElement:
      shape.box = e.As<const Box<int>>();
      break;
    case kPolygonElement:
      shape.polygon = e.As<const Polygon<int>>();
      break;
    case kPathElement: {
      const Path<int>* path = e.As<const Path<int>>();
      path->UpdatePolygon();
      shape.polygon = &path->polygon_;
      break;
    }
    default:
      break;
  }
  return shape;
}

template <typename S, typename Trans>
void AppendTransformed(ClassifiedShapeSet& set, const S& shape, const Trans& t) {
  if constexpr (std::is_same_v<S, Box<int>>) {
    set.owned_boxes_.push_back(shape.Transformed(t));
  } else {
    Polygon<int> copy = shape;
    copy.Transform(t);
    set.owned_polygons_.push_back(std::move(copy));
  }
}

// Every copy of a repeated shape that can meet the local region (the query
// box in the shape's own coordinates), moved into the queried cell's
// coordinates by t applied after the copy's offset.
template <typename S>
void ExpandRepetition(ClassifiedShapeSet& set, const ShapeRepetition<S>& rep, const Box<int>& local,
                      const TransformationVariant& t) {
  const Box<int> shape_box = ShapeBox(rep.shape);
  const auto offsets = rep.repetition.RegionQuery(WidenedOffsetRegion(local, shape_box));
  for (const Point<int>& p : offsets) {
    if (const auto* s = std::get_if<SimpleTransformation>(&t)) {
      const SimpleTransformation moved{SaturatingAdd(s->dx, p.x), SaturatingAdd(s->dy, p.y)};
      AppendTransformed(set, rep.shape, moved);
    } else {
      Transformation moved = std::get<Transformation>(t);
      const Point<double> d = moved.ApplyLinear(p.x, p.y);
      moved.dx += d.x;
      moved.dy += d.y;
      AppendTransformed(set, rep.shape, moved);
    }
  }
}

// The elements a grid walk has yielded that other nodes may hold too, as an
// open-addressed set of element values (0 never is one). One per thread,
// kept between queries so that blocks do not allocate it anew.
class VisitedSet {
 public:
  void Clear() {
    if (count_ != 0) std::fill(table_.begin(), table_.end(), 0);
    count_ = 0;
  }

  bool Contains(uint64_t value) const {
    if (table_.empty()) return false;
    const size_t mask = table_.size() - 1;
    for (size_t i = Slot(value, mask);; i = (i + 1) & mask) {
      if (table_[i] == value) return true;
      if (table_[i] == 0) return false;
    }
  }

  // False when the value was in the set already.
  bool Insert(uint64_t value) {
    if (2 * (count_ + 1) > table_.size()) Grow();
    const size_t mask = table_.size() - 1;
    for (size_t i = Slot(value, mask);; i = (i + 1) & mask) {
      if (table_[i] == value) return false;
      if (table_[i] == 0) {
        table_[i] = value;
        ++count_;
        return true;
      }
    }
  }

 private:
  static size_t Slot(uint64_t value, size_t mask) {
    return static_cast<size_t>((value * 0x9E3779B97F4A7C15ull) >> 20) & mask;
  }

  void Grow() {
    std::vector<uint64_t, Allocator<uint64_t>> old(std::max<size_t>(256, 2 * table_.size()), 0);
    old.swap(table_);
    const size_t mask = table_.size() - 1;
    for (uint64_t v : old) {
      if (v == 0) continue;
      size_t i = Slot(v, mask);
      while (table_[i] != 0) i = (i + 1) & mask;
      table_[i] = v;
    }
  }

  std::vector<uint64_t, Allocator<uint64_t>> table_;
  size_t count_ = 0;
};

// How many elements ahead of the one tested the walk fetches.
constexpr uint64_t kPrefetchAhead = 8;

// The cell's own shapes on the layer that meet the box, straight from the
// layer's spatial index, in the order and with the copies the element
// iterator gives: node by node, row by row from the bottom; within a node in
// stored order; an element held by several nodes once. Faster than the
// iterator in two ways: the walk fetches the elements a few places ahead, so
// the cache misses of their tests overlap, and a repeated shape is queried
// for its copies once (the iterator asks whether one meets the box, then the
// copies are queried). False, with nothing added, when the iterator would
// not walk the index (no current index, few shapes, a box holding the whole
// layer or missing it, a cell with instances).
bool QueryOwnShapes(const Cell& cell, const Layer& layer, const Box<int>& box,
                    ClassifiedShapeSet& set, uint8_t& klass) {
  if (!box.IsValid() || !cell.GetInstances().empty()) return false;
  const Box<int> layer_box = cell.GetBoundingBox(layer);
  if (box.Contains(layer_box) || !box.Meets(layer_box)) return false;
  const Shapes& shapes = cell.GetShapes(layer);
  const SpatialIndex* index = CurrentSpatialIndex(cell, layer);
  if (index == nullptr || StoredElementCount(shapes) <= 100 || !shapes.BoundingBox().Meets(box)) {
    return false;
  }
  const Box<int>& b = index->box();
  if (!b.IsValid() || !box.Meets(b)) return true;
  const bool covers = box.Contains(b);
  const Box<int> clip(std::max(b.low.x, box.low.x), std::max(b.low.y, box.low.y),
                      std::min(b.high.x, box.high.x), std::min(b.high.y, box.high.y));
  const uint32_t c0 = index->ColumnOf(clip.low.x), c1 = index->ColumnOf(clip.high.x);
  const uint32_t r0 = index->RowOf(clip.low.y), r1 = index->RowOf(clip.high.y);
  const uint32_t columns = index->columns();
  thread_local VisitedSet visited;
  visited.Clear();
  for (uint32_t r = std::min(r0, r1); r <= std::max(r0, r1); ++r) {
    for (uint32_t c = std::min(c0, c1); c <= std::max(c0, c1); ++c) {
      const GridElementList& list = index->node(r * columns + c).shapes;
      const Box<int> n = index->NodeBox(r, c);
      const bool inside = covers || clip.Contains(n);
      const uint64_t size = list.elements.size();
      for (uint64_t p = 0; p < size; ++p) {
        // The elements point all over the layer's shape vectors: fetching
        // a few ahead overlaps the cache misses of their tests.
        if (p + kPrefetchAhead < size) {
          const char* ahead = list.elements[p + kPrefetchAhead].As<const char>();
          __builtin_prefetch(ahead);
          __builtin_prefetch(ahead + 64);
        }
        const Element e = list.elements[p];
        if (e.IsNone()) continue;
        // Elements covering the node, or in a node inside the box, meet it.
        const bool test = !inside && p >= list.cover_end;
        const AreaShape shape = AreaShapeOf(e);
        const Polygon<int>* polygon = shape.polygon;
        const Box<int>* shape_box = shape.box;
        const auto* box_rep =
            e.type() == kRepeatedBoxElement ? e.As<const ShapeRepetition<Box<int>>>() : nullptr;
        const auto* polygon_rep = e.type() == kRepeatedPolygonElement
                                      ? e.As<const ShapeRepetition<Polygon<int>>>()
                                      : nullptr;
        if (polygon == nullptr && shape_box == nullptr && box_rep == nullptr &&
            polygon_rep == nullptr) {
          continue;
        }
        // Covering and crossing elements may sit in several nodes, and so
        // may an inner one whose high edge lies on its node's high edge. One
        // already listed from an earlier node met the box there: it is
        // passed over before its copies are queried again.
        bool shared = p < list.cross_end;
        const bool repeated = box_rep != nullptr || polygon_rep != nullptr;
        const bool box_test = test && !repeated;
        if (box_test || !shared) {
          const Box<int> eb = shape_box != nullptr ? *shape_box
                              : polygon != nullptr ? polygon->BoundingBox()
                              : box_rep != nullptr ? box_rep->BoundingBox()
                                                   : polygon_rep->BoundingBox();
          if (box_test && !eb.Meets(box)) continue;
          shared = shared || eb.high.x == n.high.x || eb.high.y == n.high.y;
        }
        if (shared && visited.Contains(e.value())) continue;
        // A repeated shape meets the box when one of its copies does: the
        // query for the copies decides.
        OffsetVector offsets;
        if (box_rep != nullptr) {
          offsets = box_rep->repetition.RegionQuery(WidenedOffsetRegion(box, box_rep->shape));
          if (test && offsets.empty()) continue;
        } else if (polygon_rep != nullptr) {
          if (test && polygon_rep->shape.IsEmpty()) continue;
          offsets = polygon_rep->repetition.RegionQuery(
              WidenedOffsetRegion(box, ShapeBox(polygon_rep->shape)));
          if (test && offsets.empty()) continue;
        }
        if (shared) visited.Insert(e.value());
        if (shape_box != nullptr) {
          InsertClassified(set, *shape_box, box);
        } else if (polygon != nullptr) {
          klass = std::max(klass, ClassOf(*polygon));
          InsertClassified(set, *polygon, box);
        } else if (box_rep != nullptr) {
          for (const Point<int>& o : offsets) {
            AppendTransformed(set, box_rep->shape, SimpleTransformation{o.x, o.y});
          }
        } else {
          for (const Point<int>& o : offsets) {
            AppendTransformed(set, polygon_rep->shape, SimpleTransformation{o.x, o.y});
          }
        }
      }
    }
  }
  return true;
}

}  // namespace

uint8_t InsertClassified(ClassifiedShapeSet& set, const Polygon<int>& polygon,
                         const Box<int>& box) {
  const Box<int> b = ShapeBox(polygon);
  if (StrictlyInside(b, box)) {
    set.inside_.polygons_.push_back(&polygon);
  } else if (ClosedMeet(b, box)) {
    set.crossing_.polygons_.push_back(&polygon);
  }
  return polygon.ManhattanClass();
}

void InsertClassified(ClassifiedShapeSet& set, const Box<int>& shape, const Box<int>& box) {
  if (StrictlyInside(shape, box)) {
    set.inside_.boxes_.push_back(&shape);
  } else if (ClosedMeet(shape, box)) {
    set.crossing_.boxes_.push_back(&shape);
  }
}

uint8_t ShapeQuerier::RegionQuery(const Cell& cell, const Layer& layer, const Box<int>& box,
                                  ClassifiedShapeSet& set) {
  uint8_t own_class = 1;
  if (QueryOwnShapes(cell, layer, box, set, own_class)) return own_class;
  ElementIteratorOption option;
  option.cell = &cell;
  option.layer = layer;
  option.region = box;
  option.max_level = 0xFFFFFFFFu;
  option.query = kQueryShapes;
  option.expand_repetitions = false;
  ElementIterator it(option);
  uint8_t klass = 1;
  for (it.Begin(); !it.IsEnd(); it.Next()) {
    const Element e = it.GetElement();
    const TransformationVariant& t = it.GetTransformation();
    const auto* simple = std::get_if<SimpleTransformation>(&t);
    const bool identity = simple != nullptr && simple->IsIdentity();
    if (e.type() == kRepeatedBoxElement || e.type() == kRepeatedPolygonElement) {
      const Box<int> local = identity ? box : it.GetInvertedRegion(t);
      if (e.type() == kRepeatedBoxElement) {
        ExpandRepetition(set, *e.As<const ShapeRepetition<Box<int>>>(), local, t);
      } else {
        ExpandRepetition(set, *e.As<const ShapeRepetition<Polygon<int>>>(), local, t);
      }
      continue;
    }
    const AreaShape shape = AreaShapeOf(e);
    const Polygon<int>* polygon = shape.polygon;
    const Box<int>* shape_box = shape.box;
    if (polygon == nullptr && shape_box == nullptr) continue;
    if (identity) {
      if (shape_box != nullptr) {
        InsertClassified(set, *shape_box, box);
      } else {
        const uint8_t c = InsertClassified(set, *polygon, box);
        klass = std::max<uint8_t>(klass, c == 0 ? 1 : c);
      }
    } else if (shape_box != nullptr) {
      std::visit([&](const auto& tr) { AppendTransformed(set, *shape_box, tr); }, t);
    } else {
      std::visit([&](const auto& tr) { AppendTransformed(set, *polygon, tr); }, t);
    }
  }
  return klass;
}

uint8_t ShapeQuerier::ClassifyOwned(ClassifiedShapeSet& set, const Box<int>& box, size_t first_box,
                                    size_t first_polygon) {
  for (size_t i = first_box; i < set.owned_boxes_.size(); ++i) {
    InsertClassified(set, set.owned_boxes_[i], box);
  }
  uint8_t klass = 1;
  for (size_t i = first_polygon; i < set.owned_polygons_.size(); ++i) {
    klass = std::max(klass, ClassOf(set.owned_polygons_[i]));
    InsertClassified(set, set.owned_polygons_[i], box);
  }
  return klass;
}

uint8_t ShapeQuerier::RegionQueryAndUpdate(const Cell& cell, const Layer& layer,
                                           const Box<int>& box, ClassifiedShapeSet& set) {
  // Only the copies made by this call are classified, so querying several
  // layers into one set with this call never lists a copy twice.
  const size_t first_box = set.owned_boxes_.size();
  const size_t first_polygon = set.owned_polygons_.size();
  const uint8_t a = RegionQuery(cell, layer, box, set);
  const uint8_t b = ClassifyOwned(set, box, first_box, first_polygon);
  return std::max(a, b);
}

}  // namespace zoru2
