#include "model/element_iterator.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "model/cell.h"
#include "model/instance.h"
#include "model/placement.h"
#include "model/repetition.h"

namespace zoru2 {
namespace {

constexpr int64_t kCoordMax = std::numeric_limits<int32_t>::max();
constexpr int64_t kCoordMin = std::numeric_limits<int32_t>::min();

int32_t ClampCoord(int64_t v) { return static_cast<int32_t>(std::clamp(v, kCoordMin, kCoordMax)); }

// The inverse of a general transformation. A mirror is its own inverse up to
// the rotation: p = R(q) M S p' + o inverts to R(q) M S^-1 (p - o), since
// M R(-q) = R(q) M; without a mirror the rotation turns back.
Transformation Inverse(const Transformation& t) {
  const uint8_t q = t.rotation <= 3 ? t.rotation : 0;
  const double s = std::fabs(t.magnification);
  Transformation inverse;
  inverse.magnification = 1.0 / t.magnification;
  Point<double> o;
  if (t.IsMirror()) {
    inverse.rotation = q;
    Transformation turn;
    turn.rotation = q;
    o = turn.ApplyLinear(-t.dx, t.dy);
  } else {
    inverse.rotation = static_cast<uint8_t>((4 - q) % 4);
    Transformation turn;
    turn.rotation = inverse.rotation;
    o = turn.ApplyLinear(-t.dx, -t.dy);
  }
  inverse.dx = o.x / s;
  inverse.dy = o.y / s;
  return inverse;
}

}  // namespace

ElementIterator::StackNode::StackNode(const Cell* node_cell, const TransformationVariant& t,
                                      const Layer& layer, const Box<int>& region)
    : cell(node_cell),
      transformation(t),
      iterator(*node_cell, layer, kQueryInstances, region, kQueryExact) {
  iterator.Begin();
}

ElementIterator::ElementIterator(const ElementIteratorOption& option)
    : cell_(option.cell),
      layer_(option.layer),
      region_(option.region),
      max_level_(option.max_level),
      query_(option.query),
      mode_(option.mode),
      expand_repetitions_(option.expand_repetitions) {
  if (cell_ != nullptr && region_.IsValid() && region_.Contains(cell_->GetBoundingBox(layer_))) {
    region_ = Box<int>();
  }
}

ElementIterator::~ElementIterator() = default;

bool ElementIterator::IsExpandedCopy() const {
  if (IsEnd() || !expand_repetitions_ || query_ != kQueryShapes || copy_count_ == 0) return false;
  const ElementType type = GetElement().type();
  return type == kRepeatedBoxElement || type == kRepeatedPolygonElement;
}

void ElementIterator::Begin() {
  stack_.clear();
  stack_.shrink_to_fit();
  cell_iterator_.reset();
  repetition_.reset();
  copy_count_ = copy_index_ = 0;
  if (cell_ == nullptr) return;
  stack_.emplace_back(cell_, SimpleTransformation{}, layer_, region_);
  if (BeginElement()) return;
  NextCell();
}

void ElementIterator::Next() {
  if (IsEnd()) return;
  // Next copy of the repeated shape being expanded.
  if (copy_index_ + 1 < copy_count_) {
    ++copy_index_;
    if (!region_.IsValid()) return;
    copy_index_ = NextRepetitionShape();
    if (copy_index_ < copy_count_) return;
  }
  // Next element of the current cell.
  while (cell_iterator_.has_value() && !cell_iterator_->IsEnd()) {
    cell_iterator_->Next();
    if (cell_iterator_->IsEnd()) break;
    if (AcceptCurrent()) return;
  }
  NextCell();
}

// Enters the next cell that has something to yield, popping exhausted levels;
// the walk ends when the stack is empty.
void ElementIterator::NextCell() {
  while (!stack_.empty()) {
    if (AddNextCell(stack_.back())) {
      if (BeginElement()) return;
      // With shapes only, the entered cell may still have children that
      // yield; with instances in the query, an empty cell has no entered
      // children either.
      if (query_ == kQueryShapes) continue;
    }
    stack_.pop_back();
  }
}

bool ElementIterator::BeginElement() {
  const StackNode& top = stack_.back();
  const Box<int> region = region_.IsValid() ? GetInvertedRegion(top.transformation) : Box<int>();
  cell_iterator_.emplace(*top.cell, layer_, query_, region, mode_);
  cell_iterator_->Begin();
  while (!cell_iterator_->IsEnd()) {
    if (AcceptCurrent()) return true;
    cell_iterator_->Next();
  }
  return false;
}

// Sets up copy expansion for the current element when asked for; false for a
// repeated shape none of whose copies meets the region (it is passed over).
bool ElementIterator::AcceptCurrent() {
  if (!expand_repetitions_ || query_ != kQueryShapes) return true;
  copy_count_ = 1;
  copy_index_ = 0;
  const Element e = cell_iterator_->current();
  if (e.type() == kRepeatedBoxElement) {
    return BeginRepetitionShape(*e.As<ShapeRepetition<Box<int>>>());
  }
  if (e.type() == kRepeatedPolygonElement) {
    return BeginRepetitionShape(*e.As<ShapeRepetition<Polygon<int>>>());
  }
  return true;
}

template <typename S>
bool ElementIterator::BeginRepetitionShape(const ShapeRepetition<S>& repetition) {
  ShapeRepetition<S> copy(repetition);
  std::visit(
      [&copy](const auto& t) {
        copy.shape.Transform(t);
        if constexpr (std::is_same_v<std::decay_t<decltype(t)>, Transformation>) {
          copy.repetition.TransformWithoutTranslation(t);
        }
      },
      stack_.back().transformation);
  const uint64_t size = copy.repetition.Size();
  uint64_t k = 0;
  if (region_.IsValid()) {
    k = copy.FindIntersected(region_, 0);
    if (k >= size) return false;
  }
  repetition_.emplace(std::move(copy));
  copy_count_ = size;
  copy_index_ = k;
  return true;
}

uint64_t ElementIterator::NextRepetitionShape() const {
  return std::visit(
      [this](const auto& rep) -> uint64_t { return rep.FindIntersected(region_, copy_index_); },
      *repetition_);
}

bool ElementIterator::AddNextCell(StackNode& node) {
  if (stack_.size() > max_level_) return false;
  while (true) {
    const Element e = node.iterator.current();
    if (e.IsNone()) return false;
    const Instance& instance = *e.As<Instance>();
    const Cell* child = instance.cell;
    const Placement* placement = instance.placement.get();
    // A child without instances yields nothing for a query of instances only.
    if (node.copy == 0 && query_ == kQueryInstances && child->GetInstances().empty()) {
      node.iterator.Next();
      continue;
    }
    const uint8_t kind = placement != nullptr ? placement->kind : 0;
    const uint64_t size = placement != nullptr ? placement->Size() : 0;
    const bool repeated = kind == 3 || kind == 4;
    if (kind == 1 || kind == 2 || (repeated && size == 1)) {
      // The node's iterator yields only instances whose box meets its region,
      // so a single copy needs no further test.
      node.iterator.Next();
      const TransformationVariant t = Compose(node.transformation, placement->Trans(0));
      const Box<int> region = region_.IsValid() ? GetInvertedRegion(t) : Box<int>();
      stack_.emplace_back(child, t, layer_, region);  // invalidates `node`
      return true;
    }
    if (repeated) {
      const Box<int> child_box = region_.IsValid() ? child->GetBoundingBox(layer_) : Box<int>();
      Box<int> candidates;
      const bool skip =
          region_.IsValid() && TranslatedCopyRange(node, *placement, child_box, candidates);
      for (uint64_t k = node.copy; k < size; ++k) {
        if (skip) {
          k = placement->GetRepetition()->FirstOffsetIn(candidates, k);
          if (k >= size) break;
        }
        const TransformationVariant t = Compose(node.transformation, placement->Trans(k));
        node.copy = k + 1;
        Box<int> region;
        if (region_.IsValid()) {
          region = GetInvertedRegion(t);
          if (!child_box.Meets(region)) continue;
        }
        stack_.emplace_back(child, t, layer_, region);  // invalidates `node`
        return true;
      }
    }
    node.copy = 0;
    node.iterator.Next();
  }
}

// For a translated array under a translation, the offsets o for which the
// child box, moved by the node's translation, the base translation and o,
// can meet the region: FirstOffsetIn then jumps over the copies that cannot,
// instead of testing every copy of a large array. The exact test still runs
// on each candidate.
bool ElementIterator::TranslatedCopyRange(const StackNode& node, const Placement& placement,
                                          const Box<int>& child_box, Box<int>& out) const {
  const auto* outer = std::get_if<SimpleTransformation>(&node.transformation);
  if (outer == nullptr || placement.kind != Placement::kSimpleRepeated || !child_box.IsValid()) {
    return false;
  }
  const SimpleTransformation& base = placement.AsRepeated<SimpleTransformation>().trans;
  const int64_t tx = int64_t{outer->dx} + base.dx, ty = int64_t{outer->dy} + base.dy;
  // A margin of one unit on each side covers the rounding of saturated
  // corners; the exact test decides.
  out = Box<int>(ClampCoord(region_.low.x - tx - child_box.high.x - 1),
                 ClampCoord(region_.low.y - ty - child_box.high.y - 1),
                 ClampCoord(region_.high.x - tx - child_box.low.x + 1),
                 ClampCoord(region_.high.y - ty - child_box.low.y + 1));
  return true;
}

Box<int> ElementIterator::GetInvertedRegion(const TransformationVariant& t) const {
  // No region (none given, or dropped because the start cell's layer lies
  // inside it): every copy of everything is wanted, so the whole range.
  if (!region_.IsValid()) {
    return Box<int>(static_cast<int>(kCoordMin), static_cast<int>(kCoordMin),
                    static_cast<int>(kCoordMax), static_cast<int>(kCoordMax));
  }
  if (const auto* simple = std::get_if<SimpleTransformation>(&t)) {
    return Box<int>(Point<int>(ClampCoord(int64_t{region_.low.x} - simple->dx),
                               ClampCoord(int64_t{region_.low.y} - simple->dy)),
                    Point<int>(ClampCoord(int64_t{region_.high.x} - simple->dx),
                               ClampCoord(int64_t{region_.high.y} - simple->dy)));
  }
  const Transformation& general = std::get<Transformation>(t);
  // A placement that shrinks its child to nothing has no usable inverse; its
  // instance box is a point and never meets a region, so any box will do.
  if (!(std::fabs(general.magnification) > 1e-9)) {
    return Box<int>(static_cast<int>(kCoordMin), static_cast<int>(kCoordMin),
                    static_cast<int>(kCoordMax), static_cast<int>(kCoordMax));
  }
  return region_.Transformed(Inverse(general));
}

}  // namespace zoru2
