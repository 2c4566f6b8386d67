#ifndef ZORU_BOOLEAN_BOOLEAN_PROCESSOR_H_
#define ZORU_BOOLEAN_BOOLEAN_PROCESSOR_H_

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "boolean/any_angle_clip.h"
#include "boolean/block_info.h"
#include "boolean/classified_shape_set.h"
#include "boolean/shape_classifier.h"
#include "boolean/shape_merger.h"
#include "boolean/touch_info.h"
#include "core/allocator.h"
#include "model/boolean_type.h"
#include "model/box.h"
#include "model/layer.h"
#include "model/polygon.h"
#include "model/ring_types.h"
#include "model/shape_type.h"
#include "model/spatial_index.h"

namespace zoru2 {

class AnyAngleOffsetCache;
class Cell;
class Shapes;
class ThreadPool;

// The block engine behind BooleanOperator. An entry computes the work region
// from the operand layers' boxes (over each cell's whole sub-hierarchy),
// cuts it into square blocks, finds the blocks some operand shape meets,
// processes each of those on its own (the derived class decides on which
// thread), joins the result pieces that block borders cut apart, and
// appends everything to one output Shapes. Output order: what out held
// before, the joined shapes, then each block's own shapes in block index
// order.
//
// Only blocks that a shape meets hold state (see BlockSlots), so a grid of
// millions of blocks over two small shapes costs two blocks. An entry whose
// blocks with shapes outnumber max_blocks() fails with std::length_error
// before any block state is allocated. A large polygon of a top cell
// crossing several blocks is cut along the grid lines once, before the
// blocks run, and each block reads its pieces instead of clipping the
// whole polygon again.
//
// A grid far finer than the shapes (thousands of blocks, each holding a
// handful of edges) runs coarser: its blocks are grouped into square blocks
// of a power-of-two multiple of the requested side, sized so that the
// blocks with shapes hold about block_edges() edges on average. Every
// operation here gives the same region whatever the grid (any-angle blocks
// read the shapes whose sides come near their own, see AnyAngleContext, and
// clip their result without rounding, see ClipRingsToBlock; polygons cut
// along the grid and sizing's windows of large polygons aside), so only the
// cutting of the result into shapes and their order change, the same on one
// thread and on several. Any-angle work coarsens grids of fewer blocks too
// (from a few dozen on, once the layer holds a block's worth of edges): its
// blocks read every crossing shape, and the shapes near its sides, so
// blocks far finer than the shapes pay for them again and again.
//
// A block task writes only its own slots of the per-block vectors, which are
// sized before any task runs, so no lock is taken. An entry whose region is
// empty leaves out untouched. One entry at a time; not re-entrant.
class BooleanProcessor {
 public:
  // block_size in database units; 0 runs every operation as one block.
  explicit BooleanProcessor(uint32_t block_size);
  virtual ~BooleanProcessor();
  BooleanProcessor(const BooleanProcessor&) = delete;
  BooleanProcessor& operator=(const BooleanProcessor&) = delete;

  // Refreshes the operand layers' boxes, layer lists, polygon boxes and path
  // outlines of every cell below the given cells on the calling thread, then
  // builds the spatial indexes (on the pool when there is one) and installs
  // them on the calling thread. layers[i] are the layers read from cells[i].
  void CreateSpatialIndex(const std::vector<Cell*>& cells,
                          const std::vector<std::vector<Layer>>& layers);

  void Binning(const Cell& cell, const Layer& layer, Shapes& out);
  void Merge(const Cell& cell, const std::vector<Layer>& layers, Shapes& out);
  void Boolean(BooleanType type, std::pair<Cell*, Layer>& a, std::pair<Cell*, Layer>& b,
               Shapes& out);
  void Boolean(BooleanType type, const Cell& cell, const Layer& a, const Layer& b, Shapes& out);
  // The left fold ((L0 op L1) op L2) ...; at least one layer.
  void Boolean(BooleanType type, const Cell& cell, const std::vector<Layer>& layers, Shapes& out);
  // Where la of a and lb of b differ.
  void Compare(const Cell& a, const Cell& b, const Layer& la, const Layer& lb, Shapes& out);
  // The layer grown (size > 0) or shrunk (size < 0) by size on every side
  // (boolean/resize_tasks.cpp): Manhattan blocks with square corners,
  // 45-degree blocks with mitered corners. Refuses, with the ERROR
  // "calculate overflow. " and out untouched (false), |size| >= 2^30 and a
  // layer box that the size (for growth, the margin) moves out of the
  // 32-bit range. An any-angle offset that still leaves that range throws
  // ("calculate overflow. "). A shrink that removes everything leaves out
  // untouched. Only the blocks the sized shapes reach run; where four
  // margins pass the block size, blocks run at least that wide and a grid
  // still far finer than the shapes coarsens by its edges, whatever their
  // class.
  bool Resize(const Cell& cell, const Layer& layer, int size, Shapes& out);
  // How far a block's sizing reads and works beyond the block:
  // ceil(|size| x 2.6131259297527531) + 2 (5 for size 1, 29 for size 10).
  static int64_t ResizeMargin(int size);

  // Grows region_ by one unit on every side (64-bit, saturated at the 32-bit
  // limits), computes the grid, gives every block of it a slot and sizes the
  // per-block vectors. Throws std::length_error, with nothing allocated,
  // when the grid has more than max_blocks() blocks.
  void Init();
  // The most blocks with state one entry may have: what a quarter of the
  // machine's memory holds at about a kilobyte per block, at most 2^31.
  uint64_t max_blocks() const { return max_blocks_; }
  void set_max_blocks(uint64_t n) { max_blocks_ = n; }
  // Grids of at most this many blocks give every block a slot without
  // looking for the blocks with shapes (a few thousand by default: there the
  // search costs about what the empty blocks cost).
  void set_dense_grid_blocks(uint64_t n) { dense_grid_blocks_ = n; }
  // The edges a block of a coarsened grid is sized for (see the class
  // comment); 0 always runs the requested grid.
  uint64_t block_edges() const { return block_edges_; }
  void set_block_edges(uint64_t n) { block_edges_ = n; }
  // Polygons of a top cell with at least this many vertices are cut along
  // the grid when they reach a block border (UINT64_MAX: never).
  void set_cut_vertices(uint64_t n) { cut_vertices_ = n; }
  // Whether any-angle polygons of a top cell are cut along the grid whatever
  // their vertex count (off by default: below the vertex count above they
  // are read whole, and the block clips its result).
  void set_cut_any_angle(bool on) { cut_any_angle_ = on; }
  // Frees all block results; the processor is idle again.
  void Release();
  // Appends every block's own polygons and boxes to the output.
  void OutputOthers();
  // Joins the pieces of rings cut by block borders into whole shapes and
  // appends them to the output.
  void ProcessOutsideVec();
  // An index option whose grid matches the block side.
  SpatialIndexOption InitIndexOption(const Box<int>& box) const;
  // The block of a slot (its index is the slot).
  BlockInfo Block(uint64_t slot) const;
  // The blocks with state of the current entry.
  const BlockSlots& slots() const { return slots_; }
  uint64_t slot_count() const { return slots_.size(); }

  // Low byte: the highest edge class met; high byte: 1 when the shape
  // classifier ran on the set.
  uint16_t GetClassifiedSet(const Cell& cell, const std::vector<Layer>& layers,
                            const BlockInfo& block, ClassifiedShapeSet& set);
  uint16_t GetClassifiedSet(const std::vector<const Cell*>& cells, const std::vector<Layer>& layers,
                            const BlockInfo& block, std::vector<ClassifiedShapeSet>& sets);

  // Wall-clock seconds of the phases of the last index preparation and the
  // last entry: index build, finding the blocks with shapes and cutting
  // large polygons, block walk, joining of cut pieces, output.
  struct PhaseTimes {
    double index = 0;
    double grid = 0;
    double blocks = 0;
    double stitch = 0;
    double output = 0;
    // Blocks of the requested grid, the side of the blocks that ran (larger
    // when the grid was coarsened), blocks given state (those some shape
    // meets) and polygons cut along the grid, of the last entry.
    uint64_t grid_blocks = 0;
    uint64_t block_side = 0;
    uint64_t slots = 0;
    uint64_t cut_polygons = 0;
  };
  const PhaseTimes& phase_times() const { return phase_times_; }

  void SetRegion(const Box<int>& region) { region_ = region; }
  void SetOutput(Shapes* out) { output_ = out; }
  const Box<int>& region() const { return region_; }
  uint32_t block_side() const { return block_side_; }
  uint64_t rows() const { return rows_; }
  uint64_t columns() const { return columns_; }
  // The blocks of the whole grid, with state or not.
  uint64_t block_count() const { return block_count_; }

  // Density (boolean/density.cpp): per layer (in order), then per window row
  // from the bottom and column from the left, or per polygon, the part of
  // the window or polygon the layer covers through the hierarchy, in [0, 1]
  // (0 for an area of at most 1e-9). out is replaced. No block grid; the
  // spatial indexes of the layers must be current.
  void ProcessDensity(const Cell& cell, const std::vector<Layer>& layers, const Box<int>& region,
                      std::pair<int, int> window, std::vector<double>& out);
  void ProcessDensity(const Cell& cell, const std::vector<Layer>& layers,
                      const std::vector<Polygon<int>>& polygons, std::vector<double>& out);
  // One measurement into out[index] (Shape: Box<int> or Polygon<int>).
  template <typename Shape>
  static void ProcessDensityShape(const Cell& cell, const Layer& layer, const Shape& shape,
                                  uint32_t index, std::vector<double>& out);

 protected:
  // Runs task once per slot; returns after every task ended, re-raising
  // the first failure in slot order.
  virtual void RunBlocks(const std::function<void(const BlockInfo&)>& task) = 0;
  // Runs the tasks; returns after every task ended, re-raising the first
  // failure in submission order.
  virtual void RunTasks(std::vector<std::function<void()>>& tasks) = 0;
  // The pool the joining of cut rings may use; none by default.
  virtual ThreadPool* MergerPool() const { return nullptr; }
  // Whether RunTasks spreads its tasks over several threads.
  virtual bool Threaded() const { return false; }
  // An estimate of a block's work (see block_work_), or 0 when the entry
  // under way gives none.
  uint64_t BlockWork(const BlockInfo& block) const {
    return block_work_ ? block_work_(block) : 0;
  }
  bool HasBlockWork() const { return static_cast<bool>(block_work_); }

 private:
  struct BlockResult {
    PolygonVec polygons;
    BoxVec boxes;
  };

  // An operand of an entry: the layer of a cell, through its hierarchy.
  struct Source {
    const Cell* cell;
    Layer layer;
  };
  // The pieces of the cut polygons of one block, for one operand.
  struct CutPiece {
    uint32_t slot;
    uint32_t source;
    Polygon<int> polygon;
  };

  void RunEntry(const std::vector<Source>& sources,
                const std::function<void(const BlockInfo&)>& task);
  // measured: the operands whose shapes size a coarsened grid and decide
  // which blocks run (sources names those whose large polygons are cut
  // along the grid; none for sizing).
  void RunEntry(const std::vector<Source>& sources, const std::vector<Source>& measured,
                const std::function<void(const BlockInfo&)>& task);
  // The grid of region_ (grown) at the requested block size, without slots.
  void InitGrid();
  // The grid of region_ at blocks of the given side (one block when the side
  // is 0 or not below the region's larger side).
  void SetGridSide(uint64_t side);
  // Coarsens a grid of many blocks far finer than the measured shapes (see
  // the class comment): sets the grid and gives its blocks with shapes in
  // found. False, the grid untouched, when the requested grid stays.
  bool ChooseBlockSide(const std::vector<Source>& measured, BlockSlots& found);
  // The node side for the index of the measured layers within box when
  // their grid will be coarsened; 0 when it will not.
  uint32_t IndexSide(const Box<int>& box, const std::vector<Source>& measured);
  // The edges of the sources through their hierarchies (saturated).
  static uint64_t SourceEdges(const std::vector<Source>& sources);
  // The closed box of grid block (row, column).
  Box<int> GridBlockBox(uint64_t row, uint64_t column) const;
  // Makes slots the entry's blocks with state and sizes the per-block
  // vectors; throws std::length_error first when they are too many.
  void SetSlots(BlockSlots slots);
  // The blocks whose closed box, grown by occupied_reach_, some shape of the
  // sources meets, in grid index order; throws std::length_error as soon as
  // they pass max_blocks_.
  BlockSlots FindOccupiedBlocks(const std::vector<Source>& sources) const;
  // Cuts the large polygons of the sources' own shapes along the grid and
  // files the pieces by slot.
  void CutLargePolygons(const std::vector<Source>& sources);
  // Replaces, in the set of the given source, the polygons cut along the
  // grid by their pieces in this block; returns the highest edge class of
  // the pieces (1 without any).
  uint8_t SubstituteCutPieces(uint32_t source, const BlockInfo& block,
                              ClassifiedShapeSet& set) const;
  void MergeImpl(const Cell& cell, const std::vector<Layer>& layers, const BlockInfo& block);
  void FoldImpl(const std::vector<const Cell*>& cells, const std::vector<Layer>& layers,
                const BlockInfo& block, bool classify, BooleanType type);
  template <typename Class>
  void FoldTask(std::vector<ClassifiedShapeSet>& sets, const BlockInfo& block, bool classified,
                BooleanType type);
  template <typename Class>
  void MergeTask(ClassifiedShapeSet& set, const BlockInfo& block, bool classified);
  void TwoLayersCmpImpl(const Cell& a, const Layer& la, const Cell& b, const Layer& lb,
                        const BlockInfo& block);
  template <typename Class>
  void TwoLayersCmpTask(ClassifiedShapeSet& a, ClassifiedShapeSet& b, const BlockInfo& block);
  void ResizeImpl(const Cell& cell, const Layer& layer, int size, const BlockInfo& block);
  template <typename Class>
  void ResizeTask(ClassifiedShapeSet& set, int size, const BlockInfo& block);
  // The 45-degree sizing of a block's shapes (crossing ones clipped to the
  // block's reach, inside ones as they are), clipped to the block and back
  // on the grid: appends the rings, clockwise, holes joined to their outer
  // rings. Releases both sets.
  static void ResizeOctangularShapes(ShapeSet& crossing, ShapeSet& inside, int size,
                                     const BlockInfo& block, IntRings& rings);
  // Moves the rings that reach the block border, with their border cuts, to
  // the block's touched rings and converts the rest into the block's own
  // polygons and boxes.
  void SeparateTouchedRings(const BlockInfo& block, ManhattanCompressType kind, IntRings& rings);
  // The same, then the any-angle rings clipped to the block (all of which
  // reach its border) to the touched rings, with the loose rings of their
  // polygons. Empties both.
  void SeparateRings(const BlockInfo& block, ManhattanCompressType kind, IntRings& rings,
                     BlockClip& clipped);
  // Appends the joined shapes to the output.
  void OutputTouched(MergedShapesVec& shapes);

  uint32_t block_size_;
  uint32_t block_side_;
  BooleanType boolean_type_ = kBooleanUnion;
  Shapes* output_ = nullptr;
  uint64_t block_count_ = 1;
  uint64_t max_blocks_;
  uint64_t dense_grid_blocks_;
  uint64_t block_edges_;
  uint64_t requested_blocks_ = 1;
  // Set by a sizing entry only: how far a shape reaches into blocks it does
  // not meet (a growth's margin), and the least side its blocks run at (a
  // power-of-two multiple of the requested side; 0 keeps the requested one).
  int64_t occupied_reach_ = 0;
  uint64_t min_block_side_ = 0;
  // The ring offsets of the any-angle sizing under way (see Resize), shared
  // by its block tasks; null outside a sizing.
  AnyAngleOffsetCache* offset_cache_ = nullptr;
  // Set by an entry whose blocks' work varies far more than their area
  // tells (a sizing, whose blocks read whole every shape crossing their
  // reach): the vertices a block reads. The pool starts the largest first.
  std::function<uint64_t(const BlockInfo&)> block_work_;
  bool cut_any_angle_;
  uint64_t cut_vertices_;
  BlockSlots slots_;
  // Pieces of cut polygons sorted by slot, and the polygons they replace
  // per source (sorted by address).
  std::vector<CutPiece> cut_pieces_;
  std::vector<std::vector<const Polygon<int>*>> cut_polygons_;
  uint64_t rows_ = 1;
  uint64_t columns_ = 1;
  Box<int> region_;
  std::vector<BlockResult, Allocator<BlockResult>> blocks_;
  // Per block: result rings cut by the block border (the cut points point
  // into their arrays, so they stay put until the joining ended) and their
  // border cuts.
  std::vector<IntRings, Allocator<IntRings>> touched_rings_;
  TouchInfoVec touch_infos_;
  PhaseTimes phase_times_;
};

// Runs every block on the calling thread, in index order.
class SingleThreadProcessor : public BooleanProcessor {
 public:
  explicit SingleThreadProcessor(uint32_t block_size) : BooleanProcessor(block_size) {}

 protected:
  void RunBlocks(const std::function<void(const BlockInfo&)>& task) override;
  void RunTasks(std::vector<std::function<void()>>& tasks) override;
};

// Runs the blocks as tasks of a pool it does not own; waits for every task,
// then re-raises the first failure in block order.
class MultiThreadProcessor : public BooleanProcessor {
 public:
  MultiThreadProcessor(uint32_t block_size, ThreadPool* pool)
      : BooleanProcessor(block_size), pool_(pool) {}

 protected:
  void RunBlocks(const std::function<void(const BlockInfo&)>& task) override;
  void RunTasks(std::vector<std::function<void()>>& tasks) override;
  ThreadPool* MergerPool() const override { return pool_; }
  bool Threaded() const override { return pool_ != nullptr; }

 private:
  ThreadPool* pool_;
};

}  // namespace zoru2

#endif  // ZORU_BOOLEAN_BOOLEAN_PROCESSOR_H_
