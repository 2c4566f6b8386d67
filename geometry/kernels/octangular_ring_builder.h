#ifndef ZORU_GEOMETRY_KERNELS_OCTANGULAR_RING_BUILDER_H_
#define ZORU_GEOMETRY_KERNELS_OCTANGULAR_RING_BUILDER_H_

#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

#include "core/allocator.h"
#include "geometry/kernels/octangular_edge_tree.h"
#include "geometry/kernels/octangular_vertex_set.h"
#include "geometry/kernels/point_ring_tail.h"
#include "model/ring_types.h"

namespace zoru2 {

// Turns a sorted, clean 45-degree vertex set into closed rings, one stop (one
// x) per Scan call. Edges crossing the sweep line carry an open chain end;
// at every point fixed rules pair the incoming edges (from the left and from
// below) with each other or with the outgoing ones (to the right and up):
// two incoming ends close a chain, two outgoing ones open a chain, the rest
// continue chains through the point.
//
// Output: outer rings clockwise (y up), starting where they closed (a point
// of their largest x). With join_holes a hole is spliced into the ring
// around it through a vertical slit from the hole's closing point up to the
// edge above (one self-touching ring per outline, Scan); without it holes
// come separately, counter-clockwise, after their outer ring
// (ScanToPolygons). The 64-bit ring form keeps the low 32 bits of each
// coordinate.
//
// Input must be clean (every count -1, 0 or +1, no crossing between stops);
// other input yields unspecified rings but never a crash or a leak.
// Single-threaded; one builder per call.
template <typename T>
class OctangularRingBuilder {
 public:
  using Vertex = typename OctangularVertexSet<T>::Vertex;
  using Tail = RingTail<Point<T>>;

  struct ActiveEdge {
    Point<T> start_;  // left end, or where the edge last passed a stop
    int32_t slope_;   // -1, 0, +1
    int32_t count_;   // +1 region above, -1 region below
    Tail* tail_;
  };

  // Edge order at *x_: by y, then on equal y by slope, ascending while
  // *beforeStop_ is 0 (just right of x_), descending while it is 1 (just
  // left). Reads both at the time of each comparison.
  struct EdgeLess {
    const T* x_;
    const int32_t* beforeStop_;
    bool operator()(const ActiveEdge& a, const ActiveEdge& b) const;
  };

  explicit OctangularRingBuilder(bool join_holes);
  ~OctangularRingBuilder();
  OctangularRingBuilder(const OctangularRingBuilder&) = delete;
  OctangularRingBuilder& operator=(const OctangularRingBuilder&) = delete;

  T x_ = std::numeric_limits<T>::min();
  int32_t beforeStop_ = 0;
  bool joinHoles_ = true;

  // One stop at x_ over [first, last) (the stop's vertices come first);
  // returns the first vertex of the next stop.
  const Vertex* Scan(const Vertex* first, const Vertex* last, IntRings& out);
  const Vertex* ScanToPolygons(const Vertex* first, const Vertex* last, OctangularPolygons<T>& out);

  // The whole caller loop over a clean sorted range.
  static void BuildRings(const Vertex* first, const Vertex* last, bool join_holes, IntRings& out);
  static void BuildPolygons(const Vertex* first, const Vertex* last, bool join_holes,
                            OctangularPolygons<T>& out);

 private:
  struct Node : RbTreeNodeBase {
    ActiveEdge edge;
    void Set(const ActiveEdge& e) { edge = e; }
  };
  using Tree = EdgeTree<Node>;

  int64_t YAt(const ActiveEdge& e) const { return LineYAt(e.start_.x, e.start_.y, e.slope_, x_); }
  template <typename Output>
  const Vertex* ScanStop(const Vertex* first, const Vertex* last, Output& out);
  template <typename Output>
  std::pair<int32_t, Tail*> ProcessPoint(const Point<T>& p, int32_t in[4], Tail* tails[4],
                                         int32_t out[4], Output& output);
  template <typename Output>
  void CloseRegion(Tail* a, Tail* b, const Point<T>& p, Output& output);
  void AttachHole(Tail* hole, Node* above);
  void AddEdge(const Point<T>& p, int32_t slope, int32_t count, Tail* tail) {
    newEdges_.push_back(ActiveEdge{p, slope, count, tail});
  }
  static void WriteRing(const typename Tail::PointList& list, IntRings& out);
  static void WriteRing(const typename Tail::PointList& list, OctangularPolygons<T>& out);
  static void WriteHoles(Tail* t, IntRings& out);
  static void WriteHoles(Tail* t, OctangularPolygons<T>& out);

  Tree active_;
  std::vector<ActiveEdge, Allocator<ActiveEdge>> newEdges_;
  std::vector<RbTreeNodeBase*, Allocator<RbTreeNodeBase*>> removal_;
  // Ends left without an edge on input that is not clean; freed at the end.
  std::vector<Tail*, Allocator<Tail*>> orphans_;
};

}  // namespace zoru2

#endif  // ZORU_GEOMETRY_KERNELS_OCTANGULAR_RING_BUILDER_H_
