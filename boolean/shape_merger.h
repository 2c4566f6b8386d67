#ifndef ZORU_BOOLEAN_SHAPE_MERGER_H_
#define ZORU_BOOLEAN_SHAPE_MERGER_H_

#include <cstdint>
#include <list>
#include <utility>
#include <vector>

#include "boolean/touch_info.h"
#include "core/allocator.h"
#include "model/box.h"
#include "model/polygon.h"

namespace zoru2 {

class ThreadPool;

// One closed cycle of linked cut points: a result ring that block borders
// cut apart. point_count_ bounds the number of points the ring gets; 0 marks
// a ring joined into another one (or dropped) and skipped.
struct CutPointRing {
  CutPointIter first_;
  uint32_t point_count_ = 0;
  // Set when a cut point of the cycle is a rounded crossing (crossing_).
  uint8_t crossing_ = 0;
  // The ring this one was joined into (through a slit along a border), or
  // null; the cut points keep their old ring mark until the joining ended.
  CutPointRing* joined_into_ = nullptr;
  // Rings of one polygon written together, its holes bridged into its
  // outline then: the ring this one's group goes on in, or null for the
  // group's own (any-angle rings are grouped, not joined through slits).
  CutPointRing* group_ = nullptr;
  // Set when a cut point of the cycle is one of an any-angle block's
  // clipped rings (CutPoint::any_angle_).
  uint8_t any_angle_ = 0;
  // A group's own ring: the place of the group among the units written.
  static constexpr uint32_t kNoUnit = UINT32_MAX;
  uint32_t unit_ = kNoUnit;
};

using CutPointRingList = std::list<CutPointRing, Allocator<CutPointRing>>;
using MergedShapes = std::pair<std::vector<Polygon<int>, Allocator<Polygon<int>>>,
                               std::vector<Box<int>, Allocator<Box<int>>>>;
using MergedShapesVec = std::vector<MergedShapes, Allocator<MergedShapes>>;

// Turns the linked cut-point cycles of all blocks into whole polygons and
// boxes. Holes that a block border cut open are hung on their outline
// through a zero-width slit along that border; straight edges that crossed
// a border lose the vertex there. Where an any-angle block clipped a
// polygon, its outline and its holes (with the rings the blocks kept whole
// for it, TouchInfo::loose_) are written each on its own and bridged
// together afterwards, as the kernel bridges a whole polygon: no bridge
// runs from a crossing of the border off the grid. Stateless.
class ShapeMerger {
 public:
  // The largest point count of one ring.
  static constexpr uint64_t kMaxRingPoints = UINT32_MAX;

  // infos: one TouchInfo per block of a rows x columns grid in block index
  // order, linked by LinkBlockBorders; their cut-point lists are emptied and
  // their side vectors must not be read afterwards. The touched rings the cut
  // points point into must stay alive and unchanged during the call. With a
  // pool (not owned), the cycles are traced, the border lines read and the
  // cut points freed by pool tasks, and rings are converted in batches of
  // about a thousand points on it; rings and results are the same either
  // way, one pair per batch (one pair without a pool, also when there is
  // nothing). A ring above max_points points is dropped after an ERROR
  // line (tests lower the limit). A failure of a batch is re-raised after
  // every batch ended.
  static MergedShapesVec ConvertToZoruShapeVec(TouchInfoVec& infos, uint64_t rows, uint64_t columns,
                                               ThreadPool* pool,
                                               uint64_t max_points = kMaxRingPoints);
  // The same over the blocks of slots (infos in slot order).
  static MergedShapesVec ConvertToZoruShapeVec(TouchInfoVec& infos, const BlockSlots& slots,
                                               ThreadPool* pool,
                                               uint64_t max_points = kMaxRingPoints);

  // The polygons and boxes of the rings in [first, last), each written on
  // its own. An axis-parallel rectangle becomes a box; a ring that cleans
  // down to fewer than 3 points gives nothing.
  static MergedShapes ConvertToPolygonAndBox(CutPointRingList::const_iterator first,
                                             CutPointRingList::const_iterator last);
};

}  // namespace zoru2

#endif  // ZORU_BOOLEAN_SHAPE_MERGER_H_
