#ifndef ZORU_DRC_MANHATTAN_C2C_H_
#define ZORU_DRC_MANHATTAN_C2C_H_

#include <cstdint>
#include <utility>
#include <vector>

#include "core/allocator.h"
#include "core/thread_pool.h"
#include "drc/drc_option.h"
#include "model/box.h"
#include "model/polygon.h"

namespace zoru2 {

// Corner-to-corner check of axis-parallel geometry. Every selected corner is
// a small value record: the corner point, the far end x of its horizontal arm
// and the far end y of its vertical arm. Corners are kept in two scan lines
// by the directions of their arms, so that each only pairs corners facing
// each other across a diagonal gap: in the upward one the partner lies up
// and to the right, in the downward one down and to the right. A partner
// that shares the corner's y (x) is paired too: only their vertical
// (horizontal) arms face each other, meeting in one point of projection,
// which the edge check leaves out, so that pair reports just those arms.
class ManhattanC2CScanLine {
 public:
  struct Corner {
    int32_t x;
    int32_t y;
    int32_t hx;  // far end of the horizontal arm
    int32_t vy;  // far end of the vertical arm
  };
  using Record = std::pair<Corner, uint32_t>;  // with its tag
  using RecordVector = std::vector<Record, Allocator<Record>>;

  // Four vectors: arms left of the first layer, of the second layer, arms
  // right of the first layer, of the second layer.
  struct CornerScanLine {
    RecordVector corners[4];
    // Records of scanners appended to this one, sorted into corners by Scan.
    std::vector<RecordVector> parts[4];
    bool upward = true;
  };

  explicit ManhattanC2CScanLine(const DrcOption& option);

  // The selected corners of every polygon of the rebuilt outline.
  void InsertPolygon(Polygon<int> polygon, bool layer_bit, uint32_t index);
  // The four corners of a box (convex check only).
  void InsertBox(const Box<int>& box, bool layer_bit, uint32_t index);
  // Room for the corners of that many boxes of each layer.
  void Reserve(uint64_t first, uint64_t second);
  // Takes over the records of another scan line (same option).
  void Append(ManhattanC2CScanLine&& other);

  // Sorts and appends every violation: per pair of corners first the two
  // horizontal arms, then the two vertical arms (only the facing ones for
  // corners that share an x or a y).
  void Scan(DrcResult& out, ThreadPool* pool);

  size_t Size() const;

 private:
  void AddCorner(int32_t x, int32_t y, int32_t hx, int32_t vy, bool layer_bit, uint32_t tag);
  void ScanPair(const CornerScanLine& line, const RecordVector& a, const RecordVector& b,
                bool same_tag_only, DrcResult& out, ThreadPool* pool) const;

  DrcOption option_;
  CornerScanLine up_;
  CornerScanLine down_;
};

}  // namespace zoru2

#endif  // ZORU_DRC_MANHATTAN_C2C_H_
