#ifndef ZORU_DRC_MANHATTAN_E2E_H_
#define ZORU_DRC_MANHATTAN_E2E_H_

#include <cstdint>
#include <utility>
#include <vector>

#include "core/allocator.h"
#include "core/thread_pool.h"
#include "drc/drc_option.h"
#include "model/box.h"
#include "model/edge90.h"
#include "model/polygon.h"

namespace zoru2 {

// Edge-to-edge check of axis-parallel geometry. Per axis, the edges are kept
// in four sorted lists: lower edges (material on the higher-coordinate side:
// left and bottom sides) and upper edges (right and top sides) of each layer.
// A lower-position edge and a higher-position edge face each other when
// their extents overlap by a positive length and their distance lies in the
// integer band; edges are reported whole, the lower one first.
class ManhattanE2EScanLine {
 public:
  template <typename E>
  struct ScanLine90 {
    using Record = std::pair<E, uint32_t>;  // with its tag
    using RecordVector = std::vector<Record, Allocator<Record>>;
    // Lower and upper edges of the first layer, then of the second layer.
    RecordVector edges[4];
    // Records of scanners appended to this one, sorted into edges by Scan.
    std::vector<RecordVector> parts[4];
  };

  explicit ManhattanE2EScanLine(const DrcOption& option);

  // Every edge of every polygon of the rebuilt outline.
  void InsertPolygon(Polygon<int> polygon, bool layer_bit, uint32_t index);
  void InsertBox(const Box<int>& box, bool layer_bit, uint32_t index);
  // Room for the edges of that many boxes of each layer.
  void Reserve(uint64_t first, uint64_t second);
  // Takes over the records of another scan line (same option).
  void Append(ManhattanE2EScanLine&& other);

  // The vertical axis, then the horizontal axis.
  void Scan(DrcResult& out, ThreadPool* pool);

  size_t Size() const;

 private:
  template <typename E>
  void ScanAxis(ScanLine90<E>& axis, DrcResult& out, ThreadPool* pool) const;
  template <typename E>
  void ScanFacingEdges(const typename ScanLine90<E>::RecordVector& a,
                       const typename ScanLine90<E>::RecordVector& b, bool same_tag_only,
                       DrcResult& out, ThreadPool* pool) const;

  DrcOption option_;
  DrcIntegerInterval interval_;
  ScanLine90<Edge90<1>> vertical_;
  ScanLine90<Edge90<0>> horizontal_;
};

}  // namespace zoru2

#endif  // ZORU_DRC_MANHATTAN_E2E_H_
