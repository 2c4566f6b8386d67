// Regions as plain shape lists, and measures to compare them: area, boundary
// length and the area of their symmetric difference (any-angle kernel).
#ifndef ZORU_TESTS_BOOLEAN_REGION_ORACLE_H_
#define ZORU_TESTS_BOOLEAN_REGION_ORACLE_H_

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "boolean/shape_classifier.h"
#include "geometry/goa/goa.h"
#include "geometry/kernels/any_angle_segment_data.h"
#include "geometry/resize/goa_resize.h"
#include "model/cell.h"
#include "model/path.h"
#include "model/polygon_convert.h"
#include "model/shape_repetition.h"
#include "model/shapes.h"
#include "tests/support/test_env.h"

namespace zoru2::test {

struct Region {
  std::vector<Polygon<int>> polygons;
  std::vector<Box<int>> boxes;
};

inline Region RegionOf(const Shapes& s) {
  Region r;
  r.polygons.assign(s.Raw<Polygon<int>>().begin(), s.Raw<Polygon<int>>().end());
  r.boxes.assign(s.Raw<Box<int>>().begin(), s.Raw<Box<int>>().end());
  return r;
}

inline void AddTo(AnyAngleSegmentData<int>& set, const Region& r) {
  for (const Polygon<int>& p : r.polygons) set.AddPolygon(p);
  for (const Box<int>& b : r.boxes) set.AddBox(b);
}

// Whether two regions differ only by slivers under a unit wide (cut points
// snapped to the grid differ with the block borders): their XOR shrunk by
// one unit is empty.
inline bool SameUpToSlivers(const Region& a, const Region& b) {
  AnyAngleSegmentData<int> sa, sb;
  AddTo(sa, a);
  AddTo(sb, b);
  sa.Boolean(sa, sb, kBooleanXor);
  if (sa.chains.empty()) return true;
  if (!sa.Resize(-1)) return false;
  sa.Process(kBooleanUnion);
  return sa.chains.empty();
}

// Every shape of a flattened layer (paths as outlines, repetitions expanded).
inline Region FlatLayer(const Cell& flat, const Layer& layer) {
  const Shapes& s = flat.GetShapes(layer);
  Region r = RegionOf(s);
  for (const Path<int>& p : s.Raw<Path<int>>()) {
    p.UpdatePolygon();
    r.polygons.push_back(p.polygon_);
  }
  for (const auto& rep : s.Raw<ShapeRepetition<Box<int>>>()) {
    for (unsigned long k = 0; k < rep.Size(); ++k) {
      const Point<int> o = rep.repetition.Offset(k);
      r.boxes.push_back(rep.shape.Transformed(SimpleTransformation{o.x, o.y}));
    }
  }
  for (const auto& rep : s.Raw<ShapeRepetition<Polygon<int>>>()) {
    for (unsigned long k = 0; k < rep.Size(); ++k) {
      const Point<int> o = rep.repetition.Offset(k);
      Polygon<int> copy = rep.shape;
      copy.Transform(SimpleTransformation{o.x, o.y});
      r.polygons.push_back(std::move(copy));
    }
  }
  return r;
}

inline double Area(const Region& r) {
  double a = 0;
  for (const Box<int>& b : r.boxes) a += double(b.Width()) * double(b.Height());
  for (const Polygon<int>& p : r.polygons) {
    const uint64_t n = p.VertexCount();
    double s = 0;
    for (uint64_t i = 0; i < n; ++i) {
      const Point<int> u = p.Vertex(i), v = p.Vertex((i + 1) % n);
      s += double(u.x) * v.y - double(v.x) * u.y;
    }
    a += std::fabs(s) / 2;
  }
  return a;
}

inline double Perimeter(const Region& r) {
  double l = 0;
  for (const Box<int>& b : r.boxes) l += 2.0 * (double(b.Width()) + double(b.Height()));
  for (const Polygon<int>& p : r.polygons) {
    const uint64_t n = p.VertexCount();
    for (uint64_t i = 0; i < n; ++i) {
      const Point<int> u = p.Vertex(i), v = p.Vertex((i + 1) % n);
      l += std::hypot(double(v.x) - u.x, double(v.y) - u.y);
    }
  }
  return l;
}

// The rings of a processed kernel set as a region.
inline Region RegionOfSet(AnyAngleSegmentData<int>& set) {
  AnyAngleRings<int> rings;
  set.GetRings(rings);
  PolygonVec polygons;
  BoxVec boxes;
  ToZoruPolygonVec<OrdinaryType, int>(rings, kNoCompress, polygons, boxes);
  return Region{{polygons.begin(), polygons.end()}, {boxes.begin(), boxes.end()}};
}

// A region sized by goa::Resize (plain mode) as one piece.
inline Region GoaResized(const Region& region, int size) {
  AnyAngleSegmentData<int> in;
  AddTo(in, region);
  PolygonSet polygons, sized;
  in.GetPolygons(polygons);
  PolygonPtrSet ptrs;
  PolygonToPtr(polygons, ptrs);
  goa::Resize(ptrs, size, goa::ResizeMode::kPlain, sized);
  AnyAngleSegmentData<int> out;
  out.AddClockwisePolygons(sized);
  return RegionOfSet(out);
}

// The area where two regions differ.
inline double XorArea(const Region& a, const Region& b) {
  AnyAngleSegmentData<int> sa, sb;
  AddTo(sa, a);
  AddTo(sb, b);
  sa.Boolean(sa, sb, kBooleanXor);
  return Area(RegionOfSet(sa));
}

// The region that a fill rule of non-zero winding (klayout's) reads from each
// polygon: the union of the ring taken both ways round, formed with goa,
// which counts a ring by its signed coverage as given. Each resulting
// polygon's holes are cut from its outer ring with the any-angle kernel, so
// the region comes back as the kernel's own rings; the boxes stay.
inline Region NonZeroRegion(const Region& r) {
  Region out;
  out.boxes = r.boxes;
  for (const Polygon<int>& p : r.polygons) {
    std::vector<Point<int>> ring;
    p.AppendVertices(ring);
    std::vector<Point<int>> reversed(ring.rbegin(), ring.rend());
    PolygonSet both;
    goa::BooleanOR({{&ring}}, both);
    goa::BooleanOR({{&reversed}}, both);
    for (const auto& polygon : both) {
      AnyAngleSegmentData<int> outer, holes;
      outer.AddRing(polygon[0].data(), polygon[0].size());
      for (size_t h = 1; h < polygon.size(); ++h)
        holes.AddRing(polygon[h].data(), polygon[h].size());
      outer.Boolean(outer, holes, kBooleanDifference);
      const Region part = RegionOfSet(outer);
      out.polygons.insert(out.polygons.end(), part.polygons.begin(), part.polygons.end());
      out.boxes.insert(out.boxes.end(), part.boxes.begin(), part.boxes.end());
    }
  }
  return out;
}

// Writes the region's shapes onto a layer of the cell.
inline void AddRegion(Cell& cell, const Layer& layer, const Region& r) {
  Shapes& s = cell.GetShapesForWrite(layer);
  s.Mutable<Polygon<int>>().insert(s.Mutable<Polygon<int>>().end(), r.polygons.begin(),
                                   r.polygons.end());
  s.Mutable<Box<int>>().insert(s.Mutable<Box<int>>().end(), r.boxes.begin(), r.boxes.end());
}

// Whether every polygon of the region has only axis-parallel edges.
inline bool AllManhattan(const Region& r) {
  for (const Polygon<int>& p : r.polygons) {
    if (p.ManhattanClass() > 1) return false;
  }
  return true;
}

// The files of klayout's bool test data whose names start with prefix.
inline std::vector<std::filesystem::path> BoolTestFiles(const std::string& prefix) {
  const std::filesystem::path dir =
      std::filesystem::path(SharedDataDir()) / "klayout" / "testdata" / "bool";
  std::vector<std::filesystem::path> files;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    const std::string name = e.path().filename().string();
    if (name.rfind(prefix, 0) == 0 && e.path().extension() == ".oas") files.push_back(e.path());
  }
  return files;
}

}  // namespace zoru2::test

#endif  // ZORU_TESTS_BOOLEAN_REGION_ORACLE_H_
