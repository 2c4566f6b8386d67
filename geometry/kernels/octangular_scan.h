#ifndef ZORU_GEOMETRY_KERNELS_OCTANGULAR_SCAN_H_
#define ZORU_GEOMETRY_KERNELS_OCTANGULAR_SCAN_H_

#include <cstdint>
#include <limits>
#include <set>
#include <vector>

#include "core/allocator.h"
#include "geometry/kernels/octangular_edge_tree.h"
#include "geometry/kernels/octangular_vertex_set.h"
#include "geometry/kernels/scan_ops.h"
#include "model/point.h"

namespace zoru2 {

// The scan-line kernel of 45-degree regions, fed one x value at a time.
//
// Input: vertices of one x per Run call, in increasing x from call to call
// and sorted by y within a call (several may share a point: their counts
// add). Op::Count is the coverage type: int32_t for Merge (one operand),
// CountPair for Or, And, Sub and Xor (two). Output: the boundary of the
// region where Op::Inside holds, as one-operand vertices in normal form,
// appended in vertex order.
//
// Active edges are kept between calls in an ordered tree (order at the
// current x, see EdgeLess). Crossings of converging edges become stops of
// their own. Two 45-degree edges of opposite slope whose vertical gap is
// odd cross half a unit off the grid: Run then returns false (nothing of
// that call is appended) and the state must be abandoned; the callers redo
// the work with doubled coordinates, where all gaps are even.
//
// T = int: crossings beyond x or y = 2^31 - 1 are not recorded (the edges
// count as not crossing). T = long: no range test.
// Single-threaded; one state per scan.
template <typename T, typename Op>
class OctangularScan {
 public:
  using C = typename Op::Count;
  using Vertex = OctangularVertex<T, C>;
  using OutVertex = typename OctangularVertexSet<T>::Vertex;
  using OutVector = typename OctangularVertexSet<T>::VertexVector;

  OctangularScan() = default;
  OctangularScan(const OctangularScan&) = delete;
  OctangularScan& operator=(const OctangularScan&) = delete;

  // One stop: first[0, n) all have one x, sorted by y. Processes the
  // pending crossing stops left of that x, then the stop itself. False at an
  // off-grid crossing (out unchanged by this call). n = 0 does nothing.
  bool Run(const Vertex* first, size_t n, OutVector& out);
  template <typename A>
  bool Run(const std::vector<Vertex, A>& batch, OutVector& out) {
    return Run(batch.data(), batch.size(), out);
  }

  // After the last stop: the input was made of closed rings (no edge left
  // open, every stop's vertical counts summing to zero). Results of other
  // input are not boundaries of a region.
  bool Closed() const { return !open_ && edges_.Empty(); }

  // An active edge: the line through (x0, y0) of slope rise; count is the
  // coverage just above it.
  struct Edge : RbTreeNodeBase {
    T x0;
    T y0;
    int32_t rise;
    C count;
    void Set(T x, T y, int32_t r, const C& c) {
      x0 = x;
      y0 = y;
      rise = r;
      count = c;
    }
  };
  struct CountChange {
    Point<T> point;
    int32_t direction;  // -1, 0, +1 the slopes of slots 0..2; 2 vertical
    int32_t value;
  };

 private:
  using Tree = EdgeTree<Edge>;
  using Node = RbTreeNodeBase;

  int64_t YAt(const Edge& e) const { return LineYAt(e.x0, e.y0, e.rise, x_); }
  // The first edge whose y at x_ is at least y.
  Node* FirstAtOrAbove(int64_t y) {
    return edges_.LowerBound([&](const Edge& e) { return YAt(e) < y; });
  }
  C CountBelow(Node* n) { return edges_.IsFirst(n) ? C{} : Tree::Get(Tree::Prev(n))->count; }
  void Emit(const Point<T>& p, int32_t direction, int32_t value) {
    changes_.push_back(CountChange{p, direction, value});
  }
  Point<T> At(int64_t x, int64_t y) const { return Point<T>(static_cast<T>(x), static_cast<T>(y)); }

  bool ProcessCrossings();
  bool ProcessVertices(const Vertex* first, const Vertex* last);
  bool CheckNeighbours(Node* e);
  void CrossHorizontal(const Edge& h, const Edge& d);
  bool CrossDiagonal(const Edge& f, const Edge& r);
  void AddCrossing(int64_t x, int64_t y);
  void FlushChanges(OutVector& out);

  T x_ = std::numeric_limits<T>::min();
  int32_t beforeStop_ = 0;
  bool open_ = false;
  Tree edges_;
  std::set<Point<T>, std::less<Point<T>>, Allocator<Point<T>>> crossings_;
  std::vector<Vertex, Allocator<Vertex>> crossVertices_;
  std::vector<CountChange, Allocator<CountChange>> changes_;
  std::vector<Node*, Allocator<Node*>> removal_;
  std::vector<Node*, Allocator<Node*>> recheck_;
};

// The driver shared by every two-operand run: walks a and b (both sorted) in
// vertex order into two-operand vertices, one batch per x, and hands each
// batch to one scan. The result vertices are appended to out. False at an
// off-grid crossing (out then holds an incomplete result). When closed is
// given it receives whether the input was made of closed rings.
template <typename T, typename Op>
bool RunPairScan(const OctangularVertexSet<T>& a, const OctangularVertexSet<T>& b,
                 typename OctangularVertexSet<T>::VertexVector& out, bool* closed = nullptr);

// The single-operand driver: the normal form of the sorted vertices
// [first, first + n) appended to out; false at an off-grid crossing.
template <typename T>
bool RunMergeScan(const typename OctangularVertexSet<T>::Vertex* first, size_t n,
                  typename OctangularVertexSet<T>::VertexVector& out, bool* closed = nullptr);

}  // namespace zoru2

#endif  // ZORU_GEOMETRY_KERNELS_OCTANGULAR_SCAN_H_
