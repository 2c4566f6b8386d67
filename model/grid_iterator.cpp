#include "model/grid_iterator.h"

#include <algorithm>

#include "model/spatial_index.h"

namespace zoru2 {

SpatialIterator::SpatialIterator(const SpatialIndex& index, const Box<int>& region,
                                 SpatialQueryMode mode, int family)
    : index_(&index), region_(region), mode_(mode), family_(family) {}

uint32_t SpatialIterator::LastNode() const { return row_high_ * index_->columns() + column_high_; }

void SpatialIterator::Begin() {
  node_ = kEnd;
  current_ = Element();
  visited_.clear();
  const Box<int>& b = index_->box();
  if (!b.IsValid() || !region_.IsValid() || !region_.Meets(b)) return;
  region_covers_index_ = region_.Contains(b);

  const int64_t lx = std::max(b.low.x, region_.low.x), hx = std::min(b.high.x, region_.high.x);
  const int64_t ly = std::max(b.low.y, region_.low.y), hy = std::min(b.high.y, region_.high.y);
  // In grid-candidate mode the high edges are exclusive: a region whose high
  // edge lies on the grid's low edge touches no node's interior.
  const int64_t m = mode_ == kQueryGridCandidates ? 1 : 0;
  if (hx - m < b.low.x || hy - m < b.low.y) return;
  const uint32_t c0 = index_->ColumnOf(lx), c1 = index_->ColumnOf(hx - m);
  const uint32_t r0 = index_->RowOf(ly), r1 = index_->RowOf(hy - m);
  column_low_ = std::min(c0, c1);
  column_high_ = std::max(c0, c1);
  row_low_ = std::min(r0, r1);
  row_high_ = std::max(r0, r1);

  if (EnterNode(row_low_ * index_->columns() + column_low_)) return;
  Next();
}

// Makes `node` current and positions on its first valid element; false when
// it has none (the positions are then past both lists).
bool SpatialIterator::EnterNode(uint32_t node) {
  node_ = node;
  node_inside_region_ = IsCurrentGridInsideRegion();
  return BeginElement();
}

bool SpatialIterator::IsCurrentGridInsideRegion() const {
  if (node_ == kEnd || node_ > LastNode()) return false;
  if (region_covers_index_) return true;
  const Box<int>& b = index_->box();
  const Box<int> clip(std::max(b.low.x, region_.low.x), std::max(b.low.y, region_.low.y),
                      std::min(b.high.x, region_.high.x), std::min(b.high.y, region_.high.y));
  const uint32_t columns = index_->columns();
  return clip.Contains(index_->NodeBox(node_ / columns, node_ % columns));
}

bool SpatialIterator::BeginElement() {
  const GridNode& node = index_->node(node_);
  shape_position_ = family_ == 1 ? node.shapes.elements.size() : 0;
  instance_position_ = family_ == 0 ? node.instances.elements.size() : 0;
  while (!IsCurrentElementValid()) {
    if (!Advance()) return false;
  }
  return true;
}

// Steps to the next slot of the current node, the shape list first; false
// when both lists are exhausted.
bool SpatialIterator::Advance() {
  const GridNode& node = index_->node(node_);
  const uint64_t shapes = node.shapes.elements.size();
  const uint64_t instances = node.instances.elements.size();
  if (shape_position_ < shapes) {
    ++shape_position_;
  } else if (instance_position_ < instances) {
    ++instance_position_;
  }
  return shape_position_ < shapes || instance_position_ < instances;
}

bool SpatialIterator::IsCurrentElementValid() {
  const GridNode& node = index_->node(node_);
  const GridElementList* list;
  uint64_t p;
  if (shape_position_ < node.shapes.elements.size()) {
    list = &node.shapes;
    p = shape_position_;
  } else if (instance_position_ < node.instances.elements.size()) {
    list = &node.instances;
    p = instance_position_;
  } else {
    return false;
  }
  const Element e = list->elements[p];
  if (e.IsNone()) return false;
  // A covering element contains the node, which meets the region; a node
  // inside the region holds only elements that meet it.
  if (mode_ != kQueryGridCandidates && !node_inside_region_ && p >= list->cover_end &&
      !ElementMeetsRegion(e, region_, index_->option().index_layer,
                          index_->option().include_instances)) {
    return false;
  }
  // Covering and crossing elements may sit in several nodes. An inner element
  // does too when its high edge lies on its node's high edge: it is then also
  // registered, as crossing, in the neighbour beyond that edge.
  bool shared = p < list->cross_end;
  if (!shared) {
    const uint32_t columns = index_->columns();
    const Box<int> n = index_->NodeBox(node_ / columns, node_ % columns);
    const SpatialIndexOption& option = index_->option();
    const Box<int> eb = ElementBoundingBox(e, option.index_layer, option.include_instances);
    shared = eb.high.x == n.high.x || eb.high.y == n.high.y;
  }
  if (shared && !visited_.insert(e).second) return false;
  current_ = e;
  return true;
}

void SpatialIterator::Next() {
  if (IsEnd()) return;
  const uint32_t columns = index_->columns();
  while (true) {
    while (Advance()) {
      if (IsCurrentElementValid()) return;
    }
    const uint32_t c = node_ % columns;
    const uint32_t r = node_ / columns;
    if (c == column_high_ && r == row_high_) {
      node_ = kEnd;
      current_ = Element();
      return;
    }
    const uint32_t next =
        c == column_high_ ? node_ + columns - column_high_ + column_low_ : node_ + 1;
    if (EnterNode(next)) return;
  }
}

}  // namespace zoru2
