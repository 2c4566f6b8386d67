/*
 * Builds and serves the ordered geometry list of one pin port or obstruction. The reader calls
 * Clear, then SetLine and the Add* methods for each statement, and finally Finalize. Every item
 * records its kind, a slot in the vector of its kind and, where needed, a name offset into names_
 * or a point range in the shared xs_/ys_ arrays. Finalize points the handed-out structs into that
 * shared storage. The accessors check index and kind through ItemOf, so a caller gets either the
 * right struct or a neutral value.
 */
#include "compat/lef/lef_geometries.h"

namespace zoru2::lef {

namespace {

// The API hands out non-const pointers from const accessors; the structs
// belong to the object and stay put until the next statement reuses them.
template <typename T>
T* Slot(const std::vector<T>& v, uint32_t slot) {
  // An out-of-range slot gives null instead of a read past the vector. The const_cast lets const
  // accessors return the mutable pointers that the API's struct types call for.
  return slot < v.size() ? const_cast<T*>(&v[slot]) : nullptr;
}

}  // namespace

// The kind must match as well as the index. For example, getRect on a PATH item yields null rather
// than taking the path's slot as an index into rects_.
const lefiGeometries::Item* lefiGeometries::ItemOf(int index, lefiGeomEnum kind) const {
  if (index < 0 || index >= numItems()) return nullptr;
  const Item& item = items_[static_cast<size_t>(index)];
  return item.kind == kind ? &item : nullptr;
}

lefiGeomEnum lefiGeometries::itemType(int index) const {
  if (index < 0 || index >= numItems()) return lefiGeomUnknown;
  return items_[static_cast<size_t>(index)].kind;
}

// item->slot indexes rects_, not items_. With items LAYER, RECT, RECT, the second RECT is item 2
// but rect slot 1.
lefiGeomRect* lefiGeometries::getRect(int index) const {
  const Item* item = ItemOf(index, lefiGeomRectE);
  return item ? Slot(rects_, item->slot) : nullptr;
}
lefiGeomRectIter* lefiGeometries::getRectIter(int index) const {
  const Item* item = ItemOf(index, lefiGeomRectIterE);
  return item ? Slot(rect_iters_, item->slot) : nullptr;
}
lefiGeomPath* lefiGeometries::getPath(int index) const {
  const Item* item = ItemOf(index, lefiGeomPathE);
  return item ? Slot(paths_, item->slot) : nullptr;
}
lefiGeomPathIter* lefiGeometries::getPathIter(int index) const {
  const Item* item = ItemOf(index, lefiGeomPathIterE);
  return item ? Slot(path_iters_, item->slot) : nullptr;
}
lefiGeomPolygon* lefiGeometries::getPolygon(int index) const {
  const Item* item = ItemOf(index, lefiGeomPolygonE);
  return item ? Slot(polygons_, item->slot) : nullptr;
}
lefiGeomPolygonIter* lefiGeometries::getPolygonIter(int index) const {
  const Item* item = ItemOf(index, lefiGeomPolygonIterE);
  return item ? Slot(polygon_iters_, item->slot) : nullptr;
}
lefiGeomVia* lefiGeometries::getVia(int index) const {
  const Item* item = ItemOf(index, lefiGeomViaE);
  return item ? Slot(vias_, item->slot) : nullptr;
}
lefiGeomViaIter* lefiGeometries::getViaIter(int index) const {
  const Item* item = ItemOf(index, lefiGeomViaIterE);
  return item ? Slot(via_iters_, item->slot) : nullptr;
}

// item->name is an offset into names_. Each stored name ends in '\0', so c_str() plus the offset
// reads exactly that one name.
const char* lefiGeometries::getLayer(int index) const {
  const Item* item = ItemOf(index, lefiGeomLayerE);
  return item ? names_.c_str() + item->name : "";
}
const char* lefiGeometries::getClass(int index) const {
  const Item* item = ItemOf(index, lefiGeomClassE);
  return item ? names_.c_str() + item->name : "";
}
// EXCEPTPGNET is an item of its own after its LAYER item, so the index passed here must be that
// item's own index, not the LAYER's.
int lefiGeometries::hasLayerExceptPgNet(int index) const {
  return ItemOf(index, lefiGeomLayerExceptPgNetE) ? 1 : 0;
}
double lefiGeometries::getLayerMinSpacing(int index) const {
  const Item* item = ItemOf(index, lefiGeomLayerMinSpacingE);
  return item ? item->value : 0.0;
}
double lefiGeometries::getLayerRuleWidth(int index) const {
  const Item* item = ItemOf(index, lefiGeomLayerRuleWidthE);
  return item ? item->value : 0.0;
}
double lefiGeometries::getWidth(int index) const {
  const Item* item = ItemOf(index, lefiGeomWidthE);
  return item ? item->value : 0.0;
}
// Items take their line from line_ when pushed, so this is the line of the SetLine call that
// preceded the item's Add call.
int lefiGeometries::itemLine(int index) const {
  if (index < 0 || index >= numItems()) return 0;
  return items_[static_cast<size_t>(index)].line;
}

// Stamps the current line_ here, so callers build items without a line and never set it
// themselves.
void lefiGeometries::Push(Item item) {
  item.line = line_;
  items_.push_back(item);
}

// The vectors and the string keep their capacity after clear(), so a port object reused for the
// next pin is refilled mostly without reallocating.
void lefiGeometries::Clear() {
  items_.clear();
  line_ = 0;
  xs_.clear();
  ys_.clear();
  names_.clear();
  points_begin_ = 0;
  rects_.clear();
  rect_iters_.clear();
  paths_.clear();
  path_iters_.clear();
  polygons_.clear();
  polygon_iters_.clear();
  vias_.clear();
  via_iters_.clear();
}

// Returns the offset of the name's first byte. Storing "M1" into an empty names_ returns 0 and
// leaves "M1\0"; then "M2" returns 3. Only offsets are kept, because appending may move the
// string's buffer.
uint32_t lefiGeometries::StoreName(std::string_view name) {
  const auto offset = static_cast<uint32_t>(names_.size());
  names_.append(name);
  names_.push_back('\0');
  return offset;
}

void lefiGeometries::AddName(lefiGeomEnum kind, std::string_view name) {
  // Field order is kind, slot, value, name, first, count. A name item uses only kind and the name
  // offset.
  Push(Item{kind, 0, 0.0, StoreName(name), 0, 0});
}

void lefiGeometries::AddValue(lefiGeomEnum kind, double value) {
  Push(Item{kind, 0, value, 0, 0, 0});
}

// The caller fills a lefiGeomRectIter for both forms. The plain form copies just the corners and
// the colour mask into a lefiGeomRect.
void lefiGeometries::AddRect(const lefiGeomRectIter& rect, bool iterated) {
  if (iterated) {
    Push(Item{lefiGeomRectIterE, static_cast<uint32_t>(rect_iters_.size()), 0, 0, 0, 0});
    rect_iters_.push_back(rect);
  } else {
    Push(Item{lefiGeomRectE, static_cast<uint32_t>(rects_.size()), 0, 0, 0, 0});
    rects_.push_back(lefiGeomRect{rect.xl, rect.yl, rect.xh, rect.yh, rect.colorMask});
  }
}

// Marks where the coming point list starts in xs_/ys_. AddPoints counts the points added since
// this mark.
void lefiGeometries::BeginPoints() { points_begin_ = static_cast<uint32_t>(xs_.size()); }

void lefiGeometries::AddPoint(double x, double y) {
  xs_.push_back(x);
  ys_.push_back(y);
}

// If BeginPoints ran when xs_ held 4 values and AddPoint then ran 3 times, count is 3 and the
// item's range starts at 4. The struct's x/y stay null until Finalize. For a kind outside the four
// point-list kinds, no item is pushed, though the points stay in xs_/ys_.
void lefiGeometries::AddPoints(lefiGeomEnum kind, const lefiGeomPathIter& step, int mask) {
  const uint32_t count = static_cast<uint32_t>(xs_.size()) - points_begin_;
  uint32_t slot = 0;
  switch (kind) {
    case lefiGeomPathE:
      slot = static_cast<uint32_t>(paths_.size());
      paths_.push_back(lefiGeomPath{static_cast<int>(count), nullptr, nullptr, mask});
      break;
    case lefiGeomPathIterE:
      slot = static_cast<uint32_t>(path_iters_.size());
      path_iters_.push_back(lefiGeomPathIter{static_cast<int>(count), nullptr, nullptr, step.xStart,
                                             step.yStart, step.xStep, step.yStep, mask});
      break;
    case lefiGeomPolygonE:
      slot = static_cast<uint32_t>(polygons_.size());
      polygons_.push_back(lefiGeomPolygon{static_cast<int>(count), nullptr, nullptr, mask});
      break;
    case lefiGeomPolygonIterE:
      slot = static_cast<uint32_t>(polygon_iters_.size());
      polygon_iters_.push_back(lefiGeomPolygonIter{static_cast<int>(count), nullptr, nullptr,
                                                   step.xStart, step.yStart, step.xStep, step.yStep,
                                                   mask});
      break;
    default:
      return;
  }
  // first and count let Finalize find this item's points once xs_/ys_ stop growing.
  Push(Item{kind, slot, 0.0, 0, points_begin_, count});
}

// Only the name's offset is recorded; the struct's name pointer is filled in by Finalize, because
// names_ may still move.
void lefiGeometries::AddVia(std::string_view name, const lefiGeomViaIter& via, bool iterated) {
  const uint32_t offset = StoreName(name);
  if (iterated) {
    Push(Item{lefiGeomViaIterE, static_cast<uint32_t>(via_iters_.size()), 0, offset, 0, 0});
    via_iters_.push_back(via);
  } else {
    Push(Item{lefiGeomViaE, static_cast<uint32_t>(vias_.size()), 0, offset, 0, 0});
    vias_.push_back(
        lefiGeomVia{nullptr, via.x, via.y, via.topMaskNum, via.cutMaskNum, via.bottomMaskNum});
  }
}

void lefiGeometries::Finalize() {
  // Only now are xs_, ys_ and names_ done growing, so the pointers are final.
  for (const Item& item : items_) {
    double* x = xs_.data() + item.first;
    double* y = ys_.data() + item.first;
    // A point-list item with no points gets null arrays rather than a pointer to where the next
    // item's points begin.
    if (item.count == 0) x = y = nullptr;
    switch (item.kind) {
      case lefiGeomPathE:
        paths_[item.slot].x = x, paths_[item.slot].y = y;
        break;
      case lefiGeomPathIterE:
        path_iters_[item.slot].x = x, path_iters_[item.slot].y = y;
        break;
      case lefiGeomPolygonE:
        polygons_[item.slot].x = x, polygons_[item.slot].y = y;
        break;
      case lefiGeomPolygonIterE:
        polygon_iters_[item.slot].x = x, polygon_iters_[item.slot].y = y;
        break;
      case lefiGeomViaE:
        vias_[item.slot].name = names_.data() + item.name;
        break;
      case lefiGeomViaIterE:
        via_iters_[item.slot].name = names_.data() + item.name;
        break;
      default:
        break;
    }
  }
}

}  // namespace zoru2::lef
