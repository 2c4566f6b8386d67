#ifndef ZORU_MODEL_SPATIAL_INDEX_H_
#define ZORU_MODEL_SPATIAL_INDEX_H_

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "core/allocator.h"
#include "model/box.h"
#include "model/element.h"
#include "model/layer.h"
#include "model/point.h"

namespace zoru2 {

using ElementVector = std::vector<Element, Allocator<Element>>;

// The update flag that rebuilds spatial indexes (Layout::Update, Cell::Update).
inline constexpr unsigned short kUpdateSpatialIndex = 2;

// Parameters of one index.
struct SpatialIndexOption {
  // Side of a square grid node in database units; 0 lets the element count
  // choose a k x k grid (k <= 100).
  uint32_t grid_size = 0;
  // The area the grid must cover; an invalid box stands for the union of the
  // element boxes.
  Box<int> extent;
  // The layer on which an instance's placed child is measured.
  Layer index_layer;
  // When false an instance has the zero box and never enters the grid.
  bool include_instances = false;
};

// The argument of Cell::Update.
struct CellUpdateOption {
  // Layers to index; empty means every layer of the cell's sub-hierarchy.
  std::vector<Layer> layers;
  SpatialIndexOption option;
  // Only make sure every listed layer has a cache entry; build nothing.
  bool create_entries_only = false;
};

// Runs a batch of independent tasks, possibly at the same time, and returns
// once every task has ended, re-raising the first failure. Lets an index
// build use a caller's thread pool without the model knowing about it.
using TaskRunner = std::function<void(std::vector<std::function<void()>>&)>;

// The elements of one grid node of one family, in three runs: [0, cover_end)
// contain the node's box, [cover_end, cross_end) meet it without containing it
// or lying inside it, [cross_end, size) lie inside it. A query skips the
// region test for covering elements and duplicate tracking for most inner
// elements; that is what the runs are for.
struct GridElementList {
  uint64_t cover_end = 0;
  uint64_t cross_end = 0;
  ElementVector elements;
};

struct GridNode {
  GridElementList shapes;     // kinds 0..5 (never texts)
  GridElementList instances;  // kind 6
};

// A uniform grid over one cell layer: the cell's own boxes, polygons, paths
// and repeated shapes on the layer, and all of its instances with the box of
// the placed child on the layer. It does not look into the children.
//
// Node (r, c) has index r * columns + c and covers x from
// origin.x + c * pitch_x to that plus pitch_x (y likewise); neighbours share
// their edge. All node geometry is computed in 64 bits and clipped at the
// 32-bit limit, so a grid reaching up to 2147483647 has a narrower last row or
// column instead of wrapping.
//
// An index is built once and never changed in place; readers must check the
// owning cache entry's spatial-index dirty bit and never walk a stale index.
// Read-only use from several threads is safe; building is not.
class SpatialIndex {
 public:
  // The largest node count an explicit grid size may ask for. A finer grid is
  // coarsened (the grid size enlarged) until it fits: every node is allocated,
  // so a tiny grid size against a large extent would otherwise exhaust memory.
  static constexpr uint64_t kMaxNodes = uint64_t{1} << 20;

  SpatialIndex() = default;
  explicit SpatialIndex(const SpatialIndexOption& option) : option_(option) {}
  SpatialIndex(const SpatialIndex&) = delete;
  SpatialIndex& operator=(const SpatialIndex&) = delete;

  // The grid shape (rows, columns) for an option and the elements to index.
  // With a grid size g: when the option's extent is not valid and there are
  // elements, the extent becomes the union of their boxes (written into the
  // option); rows = ceil(height / g), columns = ceil(width / g), at least 1.
  // When rows x columns exceeds kMaxNodes, g is enlarged until it fits and
  // written back into option.grid_size. An extent still invalid gives 1 x 1.
  // Without a grid size: 1 x 1 below 4000 elements, else k x k with
  // k = ceil(sqrt(n / 2000)) capped at 100; the extent is not touched.
  static std::pair<uint32_t, uint32_t> CalculcateRowColumn(SpatialIndexOption& option,
                                                           const ElementVector& elements);

  // Builds an index over the elements with the given option (extent filled in
  // from the element boxes when it is not valid). When no element has a valid
  // box the index is empty: 0 x 0, no nodes, zero box_, and a walk yields
  // nothing. Fills lazily computed shape caches (polygon boxes, path outlines).
  //
  // With a runner, large element lists are indexed by several tasks (element
  // boxes in chunks, then the nodes in tiles, each node filled in element
  // order), giving the same index as without one. The lazily computed shape
  // caches must then be filled beforehand: the tasks read them at once.
  static std::unique_ptr<SpatialIndex> Build(const SpatialIndexOption& option,
                                             const ElementVector& elements,
                                             const TaskRunner* runner = nullptr);

  // Registers the elements in the nodes; the grid fields must be set. An
  // element is registered in every node its box meets (edges included), a
  // repeated shape only in the nodes one of its copies meets. Node ranges are
  // clipped to the grid: an element outside box_ is not registered at all and
  // one reaching beyond it only in the nodes it meets.
  void InsertElements(const ElementVector& elements);

  uint32_t rows() const { return rows_; }
  uint32_t columns() const { return columns_; }
  uint32_t pitch_x() const { return pitch_x_; }
  uint32_t pitch_y() const { return pitch_y_; }
  const Point<int>& origin() const { return origin_; }
  const SpatialIndexOption& option() const { return option_; }
  const Box<int>& box() const { return box_; }
  const std::vector<GridNode, Allocator<GridNode>>& nodes() const { return nodes_; }
  const GridNode& node(uint32_t index) const { return nodes_[index]; }

  // The box of node (row, column), clipped to box_.
  Box<int> NodeBox(uint32_t row, uint32_t column) const {
    constexpr int64_t kMax = INT32_MAX;
    const int64_t lx = std::min(int64_t{origin_.x} + int64_t{column} * pitch_x_, kMax);
    const int64_t ly = std::min(int64_t{origin_.y} + int64_t{row} * pitch_y_, kMax);
    return Box<int>(static_cast<int>(lx), static_cast<int>(ly),
                    static_cast<int>(std::min(lx + pitch_x_, kMax)),
                    static_cast<int>(std::min(ly + pitch_y_, kMax)));
  }
  // Column (row) whose node holds coordinate x (y), clamped to the grid.
  uint32_t ColumnOf(int64_t x) const {
    const int64_t d = x - origin_.x;
    if (d <= 0 || columns_ == 0) return 0;
    // 32-bit coordinates and a 32-bit origin keep d below 2^32 (the narrower
    // division is several times faster); a wider x only clamps.
    if (d > UINT32_MAX) return columns_ - 1;
    return std::min(static_cast<uint32_t>(d) / pitch_x_, columns_ - 1);
  }
  uint32_t RowOf(int64_t y) const {
    const int64_t d = y - origin_.y;
    if (d <= 0 || rows_ == 0) return 0;
    if (d > UINT32_MAX) return rows_ - 1;
    return std::min(static_cast<uint32_t>(d) / pitch_y_, rows_ - 1);
  }

 private:
  void SetGrid(uint32_t rows, uint32_t columns);
  void Register(Element element, const Box<int>& box);
  // Registers element i only in the nodes of rows [r_lo, r_hi) and columns
  // [c_lo, c_hi); span is the element's node range, box its box.
  struct NodeSpan {
    uint32_t r0, r1, c0, c1;
  };
  void RegisterIn(Element element, const Box<int>& box, const NodeSpan& span, uint32_t r_lo,
                  uint32_t r_hi, uint32_t c_lo, uint32_t c_hi);
  // boxes[i] is the box of elements[i].
  // The copy boxes of a repeated shape with few copies (none when it has
  // more); registering by copies spares testing every node between them.
  struct CopyBoxes;
  static void FewCopyBoxes(Element element, CopyBoxes& out);
  // A repetition whose box spans several nodes: registered by its copies
  // when it has few.
  static bool SpreadRepetition(Element element, const NodeSpan& span);
  void RegisterCopies(Element element, const CopyBoxes& copies, uint32_t r0, uint32_t r1,
                      uint32_t c0, uint32_t c1);
  void InsertElementsParallel(const ElementVector& elements, const Box<int>* boxes,
                              const TaskRunner& runner);

  uint32_t rows_ = 0;
  uint32_t columns_ = 0;
  std::vector<GridNode, Allocator<GridNode>> nodes_;
  uint32_t pitch_x_ = 0;
  uint32_t pitch_y_ = 0;
  Point<int> origin_;
  SpatialIndexOption option_;
  Box<int> box_;
};

// The box of the object an element refers to, for indexing and region tests:
// a box itself; a polygon's cached box (computed and stored when invalid);
// a path's outline box (the outline built first); a repeated shape's box over
// all copies (zero box without copies); an instance's
// Instance::GetBoundingBox(index_layer) when include_instances is set, else
// the zero box; texts and the none value give the zero box.
Box<int> ElementBoundingBox(Element element, const Layer& index_layer, bool include_instances);

// Whether at least one copy of a repeated box or polygon meets the closed
// region, decided by one offset query and without expanding the repetition.
bool RepeatedShapeMeets(Element element, const Box<int>& region);

// Whether the element meets the closed region: its box as above meets it, or,
// for a repeated shape, one of its copies does.
bool ElementMeetsRegion(Element element, const Box<int>& region, const Layer& index_layer,
                        bool include_instances);

}  // namespace zoru2

#endif  // ZORU_MODEL_SPATIAL_INDEX_H_
