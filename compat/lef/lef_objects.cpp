/*
 * Implements the bounds-checked accessors of vias, nondefault rules and pins, together with the
 * clear and port-reuse helpers the reader calls. Via and rule accessors go through LayerAt/RectAt
 * or InRange, so a bad index becomes 0, "" or null instead of a read outside the vectors. A pin
 * keeps its port objects when it is cleared, and only its count of ports in use is reset. AddPort
 * then hands them out again, and port() exposes only the ones in use.
 */
#include "compat/lef/lef_objects.h"

namespace zoru2::lef {

namespace {

// The sign is checked while the index is still an int, before it is converted to size_t and
// compared with the size.
template <typename T>
bool InRange(const std::vector<T>& v, int index) {
  return index >= 0 && static_cast<size_t>(index) < v.size();
}

}  // namespace

// ---- lefiVia ----

const lefiVia::Layer* lefiVia::LayerAt(int layer) const {
  // Layers are numbered in the order of the via's LAYER statements.
  return InRange(layers_, layer) ? &layers_[static_cast<size_t>(layer)] : nullptr;
}

const lefiVia::Rect* lefiVia::RectAt(int layer, int rect) const {
  const Layer* l = LayerAt(layer);
  // Both indices are checked. A valid layer with a rect index past its rect count still gives
  // null, and every coordinate accessor then reads 0.
  return l && InRange(l->rects, rect) ? &l->rects[static_cast<size_t>(rect)] : nullptr;
}

const char* lefiVia::layerName(int layer) const {
  const Layer* l = LayerAt(layer);
  return l ? l->name.c_str() : "";
}
int lefiVia::numRects(int layer) const {
  const Layer* l = LayerAt(layer);
  return l ? static_cast<int>(l->rects.size()) : 0;
}
double lefiVia::xl(int layer, int rect) const {
  const Rect* r = RectAt(layer, rect);
  return r ? r->xl : 0.0;
}
double lefiVia::yl(int layer, int rect) const {
  const Rect* r = RectAt(layer, rect);
  return r ? r->yl : 0.0;
}
double lefiVia::xh(int layer, int rect) const {
  const Rect* r = RectAt(layer, rect);
  return r ? r->xh : 0.0;
}
double lefiVia::yh(int layer, int rect) const {
  const Rect* r = RectAt(layer, rect);
  return r ? r->yh : 0.0;
}
int lefiVia::rectColorMask(int layer, int rect) const {
  const Rect* r = RectAt(layer, rect);
  return r ? r->mask : 0;
}
int lefiVia::numPolygons(int layer) const {
  const Layer* l = LayerAt(layer);
  return l ? static_cast<int>(l->polygons.size()) : 0;
}
// Returns the polygon by value, but x and y point into the via's own vectors. They are valid only
// while this via object stays unchanged.
lefiGeomPolygon lefiVia::getPolygon(int layer, int polygon) const {
  const Layer* l = LayerAt(layer);
  if (!l || !InRange(l->polygons, polygon)) return lefiGeomPolygon{0, nullptr, nullptr, 0};
  const Polygon& p = l->polygons[static_cast<size_t>(polygon)];
  // The API struct has non-const double*, hence the const_cast on the vectors' data.
  return lefiGeomPolygon{static_cast<int>(p.x.size()), const_cast<double*>(p.x.data()),
                         const_cast<double*>(p.y.data()), p.mask};
}
int lefiVia::polyColorMask(int layer, int polygon) const {
  const Layer* l = LayerAt(layer);
  return l && InRange(l->polygons, polygon) ? l->polygons[static_cast<size_t>(polygon)].mask : 0;
}

// ---- lefiNonDefault ----

void lefiNonDefault::Clear() {
  // Clearing vias_ destroys the lefiVia objects that the previous rule owned through unique_ptr,
  // so any viaRule pointer from that rule is no longer valid.
  name_.clear();
  hard_spacing_ = 0;
  layers_.clear();
  vias_.clear();
  use_vias_.clear();
  use_via_rules_.clear();
  min_cuts_.clear();
}

const lefiNonDefault::Layer* lefiNonDefault::LayerAt(int index) const {
  return InRange(layers_, index) ? &layers_[static_cast<size_t>(index)] : nullptr;
}

const char* lefiNonDefault::layerName(int index) const {
  const Layer* l = LayerAt(index);
  return l ? l->name.c_str() : "";
}
int lefiNonDefault::hasLayerWidth(int index) const {
  const Layer* l = LayerAt(index);
  // The bool result of the && converts to 1 or 0, as the has*() rule requires. An out-of-range
  // index gives 0.
  return l && l->width.has;
}
double lefiNonDefault::layerWidth(int index) const {
  const Layer* l = LayerAt(index);
  return l ? l->width.value : 0.0;
}
int lefiNonDefault::hasLayerSpacing(int index) const {
  const Layer* l = LayerAt(index);
  return l && l->spacing.has;
}
double lefiNonDefault::layerSpacing(int index) const {
  const Layer* l = LayerAt(index);
  return l ? l->spacing.value : 0.0;
}
int lefiNonDefault::hasLayerWireExtension(int index) const {
  const Layer* l = LayerAt(index);
  return l && l->wire_extension.has;
}
double lefiNonDefault::layerWireExtension(int index) const {
  const Layer* l = LayerAt(index);
  return l ? l->wire_extension.value : 0.0;
}
int lefiNonDefault::hasLayerDiagWidth(int index) const {
  const Layer* l = LayerAt(index);
  return l && l->diag_width.has;
}
double lefiNonDefault::layerDiagWidth(int index) const {
  const Layer* l = LayerAt(index);
  return l ? l->diag_width.value : 0.0;
}
// The via stays owned by the rule; the pointer is valid until the rule is cleared.
lefiVia* lefiNonDefault::viaRule(int index) const {
  return InRange(vias_, index) ? vias_[static_cast<size_t>(index)].get() : nullptr;
}
const char* lefiNonDefault::viaName(int index) const {
  return InRange(use_vias_, index) ? use_vias_[static_cast<size_t>(index)].c_str() : "";
}
const char* lefiNonDefault::viaRuleName(int index) const {
  return InRange(use_via_rules_, index) ? use_via_rules_[static_cast<size_t>(index)].c_str() : "";
}
const char* lefiNonDefault::cutLayerName(int index) const {
  return InRange(min_cuts_, index) ? min_cuts_[static_cast<size_t>(index)].first.c_str() : "";
}
int lefiNonDefault::numCuts(int index) const {
  // A MINCUTS entry is a (cut layer, count) pair, and this returns the count.
  return InRange(min_cuts_, index) ? min_cuts_[static_cast<size_t>(index)].second : 0;
}

// ---- lefiPin ----

void lefiPin::Clear() {
  // ports_ is left allocated and only num_ports_ is reset. The previous pin's port objects stay in
  // place for AddPort to reuse.
  name_.clear();
  direction_.clear();
  use_.clear();
  num_ports_ = 0;
}

// A new object is allocated only when every existing one is in use. With 3 allocated and
// num_ports_ 1, the next call clears and returns ports_[1]. The reference stays valid when ports_
// grows, because each object lives on the heap behind its unique_ptr.
lefiGeometries& lefiPin::AddPort() {
  if (static_cast<size_t>(num_ports_) == ports_.size())
    ports_.push_back(std::make_unique<lefiGeometries>());
  lefiGeometries& port = *ports_[static_cast<size_t>(num_ports_++)];
  port.Clear();
  return port;
}

lefiGeometries* lefiPin::port(int index) const {
  // Bounded by num_ports_, not ports_.size(), so leftover ports of an earlier pin are never
  // visible.
  return index >= 0 && index < num_ports_ ? ports_[static_cast<size_t>(index)].get() : nullptr;
}

}  // namespace zoru2::lef
