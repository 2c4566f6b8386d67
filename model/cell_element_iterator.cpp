/*
 * Walks one cell's shapes on one layer, kind by kind, then its instances, and yields those that
 * meet a region. The constructor decides once whether each half goes through the layer's spatial
 * index or through a plain scan. Begin positions on the first hit, and Next advances, handing over
 * from the shapes phase to the instances phase through StartInstances. kind_ and position_ hold
 * the shape scan state, instance_position_ holds the instance scan state, and current_ is the
 * single output, none at the end. phase_ starts at kDone, so Next does nothing until Begin has
 * run.
 */
#include "model/cell_element_iterator.h"

#include "model/cell.h"
#include "model/cell_index.h"
#include "model/shapes.h"
#include "model/spatial_index.h"

namespace zoru2 {
namespace {

// Above this many shapes (or instances) a partial region is answered through
// the layer's index; below, one box test per element is cheaper.
constexpr uint64_t kIndexThreshold = 100;

// Scans one shape vector from `position` for the first element that meets the
// region (any element without one); `position` stays on it.
template <typename Vector>
bool ScanKind(const Vector& shapes, ElementType kind, uint64_t& position, const Box<int>& region,
              const Layer& layer, Element& out) {
  // An invalid region means every element is yielded without a box test.
  const bool test = region.IsValid();
  // position is a reference, so a hit leaves it on the yielded element, and the ++position_ in
  // Next later moves past it.
  for (; position < shapes.size(); ++position) {
    const Element e(kind, &shapes[position]);
    if (!test || ElementMeetsRegion(e, region, layer, true)) {
      out = e;
      return true;
    }
  }
  return false;
}

}  // namespace

const SpatialIndex* CurrentSpatialIndex(const Cell& cell, const Layer& layer) {
  const Cell::CacheMap& caches = cell.GetCacheMap();
  const auto entry = caches.find(layer);
  // A missing cache entry and a set spatial-index dirty bit both give null, so callers fall back
  // to a plain scan instead of using a stale index.
  if (entry == caches.end() || (entry->second.dirty & kSpatialIndexDirty)) return nullptr;
  return entry->second.spatial_index.get();
}

CellElementIterator::CellElementIterator(const Cell& cell, const Layer& layer,
                                         QueryElementType query, const Box<int>& region,
                                         SpatialQueryMode mode)
    : cell_(&cell), layer_(layer), query_(query) {
  // Instance-only queries never read the shape store, so shapes_ stays null and Begin skips the
  // shapes phase for them.
  if (query_ != kQueryInstances) shapes_ = &cell.GetShapes(layer);
  // On these early returns region_ is left unset, so neither the scan nor the instance loop tests
  // any element.
  if (!region.IsValid()) return;
  // Everything of the cell on the layer lies inside: no test is needed.
  if (region.Contains(cell.GetBoundingBox(layer))) return;
  region_ = region;
  const SpatialIndex* index = CurrentSpatialIndex(cell, layer);
  if (index == nullptr) return;
  const bool candidates = mode == kQueryGridCandidates;
  // Shapes go through the index when grid candidates are asked for or when the store holds more
  // than kIndexThreshold stored elements; for example 150 shapes use the index, and 80 are scanned
  // with one box test each.
  if (query_ != kQueryInstances && (candidates || StoredElementCount(*shapes_) > kIndexThreshold)) {
    shape_walk_ = std::make_unique<SpatialIterator>(*index, region_, mode, 0);
  }
  if (query_ != kQueryShapes && (candidates || cell.GetInstances().size() > kIndexThreshold)) {
    instance_walk_ = std::make_unique<SpatialIterator>(*index, region_, mode, 1);
  }
}

CellElementIterator::~CellElementIterator() = default;
CellElementIterator::CellElementIterator(CellElementIterator&&) noexcept = default;
CellElementIterator& CellElementIterator::operator=(CellElementIterator&&) noexcept = default;

void CellElementIterator::Begin() {
  current_ = Element();
  kind_ = 0;
  position_ = 0;
  instance_position_ = 0;
  // A region that misses the cell's layer box ends the walk at once. Both positions are pushed out
  // of range and phase_ is kDone, so Next does nothing.
  if (region_.IsValid() && !region_.Meets(cell_->GetBoundingBox(layer_))) {
    kind_ = 6;
    position_ = instance_position_ = ~uint64_t{0};
    phase_ = Phase::kDone;
    return;
  }
  phase_ = Phase::kShapes;
  if (query_ != kQueryInstances) {
    // When the shape store's box misses the region, every shape kind is skipped and control falls
    // through to the instances.
    if (region_.IsValid() && !shapes_->BoundingBox().Meets(region_)) {
      kind_ = 6;
      position_ = ~uint64_t{0};
    } else if (shape_walk_ != nullptr) {
      shape_walk_->Begin();
      current_ = shape_walk_->current();
      // An index walk with no first element falls through to the instances, just like a scan that
      // finds nothing.
      if (!current_.IsNone()) return;
    } else if (UpdateCurrentForShapes()) {
      return;
    }
  }
  StartInstances();
}

void CellElementIterator::StartInstances() {
  current_ = Element();
  if (query_ == kQueryShapes) {
    phase_ = Phase::kDone;
    return;
  }
  phase_ = Phase::kInstances;
  if (instance_walk_ != nullptr) {
    instance_walk_->Begin();
    current_ = instance_walk_->current();
  } else {
    instance_position_ = 0;
    current_ = NextInstance();
  }
}

void CellElementIterator::Next() {
  switch (phase_) {
    case Phase::kShapes:
      if (shape_walk_ != nullptr) {
        // Next is called only on a walk that has not ended, so a finished walk stays put and keeps
        // reporting none.
        if (!shape_walk_->IsEnd()) shape_walk_->Next();
        current_ = shape_walk_->current();
        if (!current_.IsNone()) return;
      } else if (kind_ <= kRepeatedPolygonElement) {
        ++position_;
        if (UpdateCurrentForShapes()) return;
      }
      StartInstances();
      return;
    case Phase::kInstances:
      if (instance_walk_ != nullptr) {
        if (!instance_walk_->IsEnd()) instance_walk_->Next();
        current_ = instance_walk_->current();
      } else if (instance_position_ < cell_->GetInstances().size()) {
        ++instance_position_;
        current_ = NextInstance();
      }
      return;
    case Phase::kDone:
      return;
  }
}

bool CellElementIterator::UpdateCurrentForShapes() {
  // Each exhausted kind resets position_ to 0 for the next kind. On a hit the function returns
  // before the increment, so kind_ and position_ stay on the yielded element.
  for (; kind_ <= kRepeatedPolygonElement; ++kind_, position_ = 0) {
    bool found = false;
    switch (kind_) {
      case kBoxElement:
        found =
            ScanKind(shapes_->Raw<Box<int>>(), kBoxElement, position_, region_, layer_, current_);
        break;
      case kPolygonElement:
        found = ScanKind(shapes_->Raw<Polygon<int>>(), kPolygonElement, position_, region_, layer_,
                         current_);
        break;
      case kPathElement:
        found =
            ScanKind(shapes_->Raw<Path<int>>(), kPathElement, position_, region_, layer_, current_);
        break;
      case kRepeatedBoxElement:
        found = ScanKind(shapes_->Raw<ShapeRepetition<Box<int>>>(), kRepeatedBoxElement, position_,
                         region_, layer_, current_);
        break;
      case kRepeatedPolygonElement:
        found = ScanKind(shapes_->Raw<ShapeRepetition<Polygon<int>>>(), kRepeatedPolygonElement,
                         position_, region_, layer_, current_);
        break;
      default:  // texts are never yielded
        break;
    }
    if (found) return true;
  }
  // Clearing current_ here makes IsEnd true once the shapes are exhausted.
  current_ = Element();
  return false;
}

Element CellElementIterator::NextInstance() {
  const auto& instances = cell_->GetInstances();
  const bool test = region_.IsValid();
  for (; instance_position_ < instances.size(); ++instance_position_) {
    const Instance& instance = instances[instance_position_];
    const Box<int> box = instance.GetBoundingBox(layer_);
    // An instance whose box on this layer is invalid is skipped even when there is no region.
    if (box.IsValid() && (!test || box.Meets(region_))) {
      return Element(kInstanceElement, &instance);
    }
  }
  return Element();
}

}  // namespace zoru2
