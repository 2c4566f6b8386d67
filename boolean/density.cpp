// Layer density per window of a grid or per region polygon: the measurement
// of one region (RegionQueryClipArea and its three kernels), the processors'
// density entries and the operator's.

#include "boolean/density.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <stdexcept>
#include <vector>

#include "boolean/any_angle_block_shapes.h"
#include "boolean/boolean_operator.h"
#include "boolean/boolean_processor.h"
#include "boolean/manhattan_block_shapes.h"
#include "boolean/octangular_block_shapes.h"
#include "boolean/shape_querier.h"
#include "geometry/kernels/any_angle_segment_data.h"
#include "geometry/kernels/manhattan_corner_set.h"
#include "geometry/kernels/octangular_vertex_set.h"
#include "model/cell.h"

namespace zoru2 {
namespace {

// Twice the absolute area of a closed ring, exactly.
template <typename Ring>
unsigned __int128 DoubledRingArea(const Ring& ring) {
  const size_t n = ring.size();
  if (n < 3) return 0;
  __int128 s = 0;
  for (size_t i = 0; i < n; ++i) {
    const auto& u = ring[i];
    const auto& v = ring[(i + 1) % n];
    s += static_cast<__int128>(u.x) * v.y - static_cast<__int128>(v.x) * u.y;
  }
  return static_cast<unsigned __int128>(s < 0 ? -s : s);
}

// Every ring is one outline with its holes joined to it, so the rings'
// absolute areas add up to the covered area.
template <typename Rings>
double RingsArea(const Rings& rings) {
  unsigned __int128 doubled = 0;
  for (const auto& ring : rings) doubled += DoubledRingArea(ring);
  return static_cast<double>(doubled) * 0.5;
}

// The area of a Manhattan region in normal form. A corner (x, y, w) adds w
// to the coverage of every point above and right of it, and the coverage of
// a normal-form set is 1 inside and 0 outside; so over a box reaching past
// every corner to (X, Y), the area is the sum of w (X - x) (Y - y). Exact in
// 128 bits: each product is below 2^64, and there are fewer than 2^63
// corners.
double CornerSetArea(const ManhattanCornerSet& set) {
  if (set.corners.empty()) return 0.0;
  int64_t right = std::numeric_limits<int32_t>::min();
  int64_t top = std::numeric_limits<int32_t>::min();
  for (const auto& c : set.corners) {
    right = std::max<int64_t>(right, c.x);
    top = std::max<int64_t>(top, c.y);
  }
  __int128 area = 0;
  for (const auto& c : set.corners) {
    area += static_cast<__int128>(c.weight) * (right - c.x) * (top - c.y);
  }
  return static_cast<double>(area);
}

// Operand A of a measurement: every shape the query met, in the order
// crossing, attached, inside.
template <typename KernelSet>
void AddQueried(ClassifiedShapeSet& set, KernelSet& out) {
  set.crossing_.MoveInto(out);
  set.attached_.MoveInto(out);
  set.inside_.MoveInto(out);
}

void AddRegion(ManhattanCornerSet& set, const Box<int>& window) {
  if (window.IsValid()) set.AddBox(window);
}
void AddRegion(ManhattanCornerSet& set, const Polygon<int>& region) { set.AddPolygon(region); }
void AddRegion(OctangularVertexSet<int>& set, const Box<int>& window) {
  if (window.IsValid()) set.AddBox(window);
}
void AddRegion(OctangularVertexSet<int>& set, const Polygon<int>& region) {
  set.AddPolygon(region);
}
void AddRegion(AnyAngleSegmentData<int>& set, const Box<int>& window) {
  if (window.IsValid()) set.AddBox(window);
}
void AddRegion(AnyAngleSegmentData<int>& set, const Polygon<int>& region) {
  set.AddPolygon(region);
}

template <typename Shape>
double DispatchClipArea(uint8_t klass, const Shape& region, ClassifiedShapeSet& set) {
  switch (klass) {
    case kManhattan:
      return RegionQueryClipAreaImpl<ManhattanType, Shape>(region, set);
    case kHalfManhattan:
      return RegionQueryClipAreaImpl<HalfManhattanType, Shape>(region, set);
    default:
      return RegionQueryClipAreaImpl<OrdinaryType, Shape>(region, set);
  }
}

double Ratio(double covered, double area) {
  if (!(area > 1e-9)) return 0.0;
  // Rounding of any-angle crossings can push the ratio a little past [0, 1].
  return std::clamp(covered / area, 0.0, 1.0);
}

}  // namespace

double PolygonArea(const Point<int>* points, uint32_t count, uint8_t compress_type) {
  double sum = 0.0;
  switch (compress_type) {
    case kNoCompress:
      if (count < 3) return 0.0;
      for (uint32_t i = 0; i < count; ++i) {
        const Point<int>& prev = points[i == 0 ? count - 1 : i - 1];
        const Point<int>& next = points[i + 1 == count ? 0 : i + 1];
        sum = std::fma(double(points[i].y), double(prev.x) - double(next.x), sum);
      }
      return sum * 0.5;
    case kHorizontalFirst:
      // The omitted corner after point i is (x(i+1), y(i)): only the
      // horizontal edges carry area, y(i) (x(i) - x(i+1)) each.
      if (count < 2) return 0.0;
      for (uint32_t i = 0; i < count; ++i) {
        const Point<int>& next = points[i + 1 == count ? 0 : i + 1];
        sum = std::fma(double(points[i].y), double(points[i].x) - double(next.x), sum);
      }
      return sum;
    default:
      // First edge vertical: the omitted corner is (x(i), y(i+1)).
      if (count < 2) return 0.0;
      for (uint32_t i = 0; i < count; ++i) {
        const Point<int>& next = points[i + 1 == count ? 0 : i + 1];
        sum = std::fma(double(points[i].x), double(next.y) - double(points[i].y), sum);
      }
      return sum;
  }
}

template <typename Class, typename Shape>
double RegionQueryClipAreaImpl(const Shape& region, ClassifiedShapeSet& set) {
  if constexpr (std::is_same_v<Class, ManhattanType>) {
    ManhattanCornerSet shapes, clip;
    AddQueried(set, shapes);
    AddRegion(clip, region);
    ManhattanCornerSet::Boolean(shapes, shapes, clip, kBooleanIntersection);
    return CornerSetArea(shapes);
  } else if constexpr (std::is_same_v<Class, HalfManhattanType>) {
    OctangularVertexSet<int> shapes, clip;
    AddQueried(set, shapes);
    AddRegion(clip, region);
    shapes.Boolean(shapes, clip, kBooleanIntersection);
    IntRings rings;
    shapes.GetRings(true, rings);
    return RingsArea(rings);
  } else {
    static_assert(std::is_same_v<Class, OrdinaryType>, "an edge class tag");
    AnyAngleSegmentData<int> shapes, clip;
    AddQueried(set, shapes);
    AddRegion(clip, region);
    shapes.Boolean(shapes, clip, kBooleanIntersection);
    AnyAngleRings<int> rings;
    shapes.GetRings(rings);
    return RingsArea(rings);
  }
}

template double RegionQueryClipAreaImpl<ManhattanType, Box<int>>(const Box<int>&,
                                                                 ClassifiedShapeSet&);
template double RegionQueryClipAreaImpl<ManhattanType, Polygon<int>>(const Polygon<int>&,
                                                                     ClassifiedShapeSet&);
template double RegionQueryClipAreaImpl<HalfManhattanType, Box<int>>(const Box<int>&,
                                                                     ClassifiedShapeSet&);
template double RegionQueryClipAreaImpl<HalfManhattanType, Polygon<int>>(const Polygon<int>&,
                                                                         ClassifiedShapeSet&);
template double RegionQueryClipAreaImpl<OrdinaryType, Box<int>>(const Box<int>&,
                                                                ClassifiedShapeSet&);
template double RegionQueryClipAreaImpl<OrdinaryType, Polygon<int>>(const Polygon<int>&,
                                                                    ClassifiedShapeSet&);

template <>
double RegionQueryClipArea<Box<int>>(const Cell& cell, const Layer& layer, const Box<int>& window) {
  if (!window.IsValid()) return 0.0;
  ClassifiedShapeSet set;
  const uint8_t klass = ShapeQuerier::RegionQueryAndUpdate(cell, layer, window, set);
  return DispatchClipArea(klass, window, set);
}

template <>
double RegionQueryClipArea<Polygon<int>>(const Cell& cell, const Layer& layer,
                                         const Polygon<int>& region) {
  if (region.IsEmpty()) return 0.0;
  const Box<int> box = region.BoundingBox();
  if (!box.IsValid()) return 0.0;
  ClassifiedShapeSet set;
  const uint8_t klass =
      std::max(ShapeQuerier::RegionQueryAndUpdate(cell, layer, box, set), region.ManhattanClass());
  return DispatchClipArea(klass, region, set);
}

template <>
void BooleanProcessor::ProcessDensityShape<Box<int>>(const Cell& cell, const Layer& layer,
                                                     const Box<int>& window, uint32_t index,
                                                     std::vector<double>& out) {
  const double area = double(static_cast<uint32_t>(int64_t{window.high.x} - window.low.x)) *
                      double(static_cast<uint32_t>(int64_t{window.high.y} - window.low.y));
  out[index] = area > 1e-9 ? Ratio(RegionQueryClipArea(cell, layer, window), area) : 0.0;
}

template <>
void BooleanProcessor::ProcessDensityShape<Polygon<int>>(const Cell& cell, const Layer& layer,
                                                         const Polygon<int>& region, uint32_t index,
                                                         std::vector<double>& out) {
  const double area =
      std::fabs(PolygonArea(region.points(), region.count(), region.CompressType()));
  out[index] = area > 1e-9 ? Ratio(RegionQueryClipArea(cell, layer, region), area) : 0.0;
}

namespace {

// Every measurement's region query starts by reading the cell's layer box,
// which first rebuilds a stale layer list: do both here, before any task
// starts, so that the tasks only read.
void RefreshLayerBoxes(const Cell& cell, const std::vector<Layer>& layers) {
  for (const Layer& layer : layers) cell.GetBoundingBox(layer);
}

// Measurements are independent; runs of neighbouring ones share a task so
// that a grid of many small windows does not pay one queue round trip each.
size_t MeasurementsPerTask(size_t count) { return std::clamp<size_t>(count / 1024, 1, 64); }

// The tasks measuring 0 .. count-1, neighbouring measurements batched.
std::vector<std::function<void()>> MeasurementTasks(size_t count,
                                                    const std::function<void(size_t)>& measure) {
  const size_t step = MeasurementsPerTask(count);
  std::vector<std::function<void()>> tasks;
  tasks.reserve((count + step - 1) / step);
  for (size_t first = 0; first < count; first += step) {
    const size_t last = std::min(count, first + step);
    tasks.emplace_back([&measure, first, last] {
      for (size_t k = first; k < last; ++k) measure(k);
    });
  }
  return tasks;
}

// count = a x b x c with a check, since the product can pass 64 bits.
size_t CheckedProduct(uint64_t a, uint64_t b, uint64_t c) {
  const uint64_t limit = std::min<uint64_t>(std::vector<double>().max_size(), UINT32_MAX);
  if (a == 0 || b == 0 || c == 0) return 0;
  if (a > limit / b || a * b > limit / c) {
    throw std::length_error("too many density measurements for one call");
  }
  return static_cast<size_t>(a * b * c);
}

}  // namespace

void BooleanProcessor::ProcessDensity(const Cell& cell, const std::vector<Layer>& layers,
                                      const Box<int>& region, std::pair<int, int> window,
                                      std::vector<double>& out) {
  out.clear();
  if (window.first <= 0 || window.second <= 0 || !region.IsValid()) return;
  const int64_t left = region.low.x, bottom = region.low.y;
  const int64_t right = region.high.x, top = region.high.y;
  const uint64_t width = static_cast<uint64_t>(window.first);
  const uint64_t height = static_cast<uint64_t>(window.second);
  const uint64_t columns = (static_cast<uint64_t>(right - left) + width - 1) / width;
  const uint64_t rows = (static_cast<uint64_t>(top - bottom) + height - 1) / height;
  const size_t count = CheckedProduct(columns, rows, layers.size());
  out.assign(count, 0.0);
  RefreshLayerBoxes(cell, layers);

  // The window of measurement k; the last column and row end at the region.
  auto window_of = [&](size_t k) {
    const uint64_t in_layer = k % (columns * rows);
    const int64_t x = left + static_cast<int64_t>((in_layer % columns) * width);
    const int64_t y = bottom + static_cast<int64_t>((in_layer / columns) * height);
    const int64_t xh = x < right - static_cast<int64_t>(width) ? x + int64_t(width) : right;
    const int64_t yh = y < top - static_cast<int64_t>(height) ? y + int64_t(height) : top;
    return Box<int>(static_cast<int>(std::min(x, xh)), static_cast<int>(std::min(y, yh)),
                    static_cast<int>(std::max(x, xh)), static_cast<int>(std::max(y, yh)));
  };
  const std::function<void(size_t)> measure = [&](size_t k) {
    ProcessDensityShape(cell, layers[k / (columns * rows)], window_of(k), static_cast<uint32_t>(k),
                        out);
  };
  auto tasks = MeasurementTasks(count, measure);
  RunTasks(tasks);
}

void BooleanProcessor::ProcessDensity(const Cell& cell, const std::vector<Layer>& layers,
                                      const std::vector<Polygon<int>>& polygons,
                                      std::vector<double>& out) {
  out.clear();
  const size_t count = CheckedProduct(polygons.size(), layers.size(), 1);
  out.assign(count, 0.0);
  // The tasks read the regions' cached boxes: fill them here, before any
  // task starts.
  RefreshLayerBoxes(cell, layers);
  for (const Polygon<int>& p : polygons) {
    if (!p.IsEmpty()) p.BoundingBox();
  }
  const std::function<void(size_t)> measure = [&](size_t k) {
    ProcessDensityShape(cell, layers[k / polygons.size()], polygons[k % polygons.size()],
                        static_cast<uint32_t>(k), out);
  };
  auto tasks = MeasurementTasks(count, measure);
  RunTasks(tasks);
}

void BooleanOperator::Density(Cell& cell, const std::vector<Layer>& layers, const Box<int>& region,
                              std::pair<int, int> window, std::vector<double>& out) {
  processor_->CreateSpatialIndex({&cell}, {layers});
  processor_->ProcessDensity(cell, layers, region, window, out);
}

void BooleanOperator::Density(Cell& cell, const std::vector<Layer>& layers,
                              const std::vector<Polygon<int>>& polygons, std::vector<double>& out) {
  processor_->CreateSpatialIndex({&cell}, {layers});
  processor_->ProcessDensity(cell, layers, polygons, out);
}

}  // namespace zoru2
