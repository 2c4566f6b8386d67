#ifndef ZORU_DRC_GENERAL_SCANNER_H_
#define ZORU_DRC_GENERAL_SCANNER_H_

#include <cstdint>
#include <utility>
#include <vector>

#include "core/allocator.h"
#include "core/thread_pool.h"
#include "drc/drc_option.h"
#include "model/box.h"
#include "model/point.h"
#include "model/polygon.h"

namespace zoru2 {

// A corner of an outline with its neighbouring points, taken in the
// outline's clockwise order (holes counter-clockwise), so that the material
// lies on the right of prev -> point and of point -> next.
struct Corner {
  Point<int> prev;
  Point<int> point;
  Point<int> next;
};

// One directed edge of an outline (material on its right) with its place in
// its ring: the ring's serial number within its shape, its position in the
// ring and the ring's size, so that ring neighbours are recognised.
struct Segment {
  Point<int> start;
  Point<int> end;
  uint32_t ring = 0;
  uint32_t position = 0;
  uint32_t ring_size = 0;
};

// The spacing scanners for geometry with edges at any angle.
template <typename T>
class Scanner;

// Corner to corner: a pair of facing corners whose distance lies in the band
// is reported as ({eP, eB}, {cP, cB}) and ({eB, eN}, {cB, cN}), unless two
// corresponding arms run alongside each other (opposite directions,
// overlapping in projection) at a distance in the band as well. Where one
// arm of each corner stands square to the line between them and the two run
// to opposite sides (their projections meet in one point, which the edge
// check leaves out), the pair counts and reports just those two arms.
template <>
class Scanner<Corner> {
 public:
  using Record = std::pair<Corner, uint32_t>;  // with its tag
  using RecordVector = std::vector<Record, Allocator<Record>>;

  explicit Scanner(const DrcOption& option) : option_(option) {}

  void InsertBox(const Box<int>& box, bool layer_bit, uint32_t index);
  // The selected corners of every polygon of the normalised outline.
  void InsertPolygon(Polygon<int> polygon, bool layer_bit, uint32_t index);
  // Room for the records of that many boxes of each layer.
  void Reserve(uint64_t first, uint64_t second) {
    records_.reserve(records_.size() + 4 * (first + second));
  }
  // Takes over the records of another scanner (same option).
  void Append(Scanner&& other);
  // Reorders the records and appends every violation.
  void Scan(DrcResult& out, ThreadPool* pool);

  const RecordVector& Records() const { return records_; }

  // The pair test of two corners, e met before c; appends the two results.
  void TestPair(const Record& e, const Record& c, DrcResult& out) const;

 private:
  RecordVector records_;
  // Records of scanners appended to this one, sorted into records_ by Scan.
  std::vector<RecordVector> parts_;
  DrcOption option_;
};

// Edge to edge: a pair of segments facing each other across the outside of
// the shapes (across the inside with the concave flag) at a Euclidean
// distance in the band, reported whole as (earlier segment, later segment).
template <>
class Scanner<Segment> {
 public:
  using Record = std::pair<Segment, uint32_t>;  // with its tag
  using RecordVector = std::vector<Record, Allocator<Record>>;

  explicit Scanner(const DrcOption& option) : option_(option) {}

  void InsertBox(const Box<int>& box, bool layer_bit, uint32_t index);
  // The segments of every ring of every polygon of the normalised outline.
  void InsertPolygon(Polygon<int> polygon, bool layer_bit, uint32_t index);
  // Room for the records of that many boxes of each layer.
  void Reserve(uint64_t first, uint64_t second) {
    records_.reserve(records_.size() + 4 * (first + second));
  }
  // Takes over the records of another scanner (same option).
  void Append(Scanner&& other);
  void Scan(DrcResult& out, ThreadPool* pool);

  const RecordVector& Records() const { return records_; }

  // The pair test of two segments, w met before s; appends the result.
  void TestPair(const Record& w, const Record& s, DrcResult& out) const;

 private:
  RecordVector records_;
  // Records of scanners appended to this one, sorted into records_ by Scan.
  std::vector<RecordVector> parts_;
  DrcOption option_;
};

// The distance between two segments: 0 when they meet, else the least
// distance from an end point of one to the other. Exact 128-bit products, in
// long double, so that a distance on a band end stays on it.
long double SegmentDistance(const Point<int>& a0, const Point<int>& a1, const Point<int>& b0,
                            const Point<int>& b1);

}  // namespace zoru2

#endif  // ZORU_DRC_GENERAL_SCANNER_H_
