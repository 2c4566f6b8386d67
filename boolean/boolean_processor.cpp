#include "boolean/boolean_processor.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <exception>
#include <future>
#include <map>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "boolean/any_angle_context.h"
#include "boolean/grid_cut.h"
#include "boolean/shape_querier.h"
#include "core/allocator.h"
#include "core/keep_freed_memory.h"
#include "core/thread_pool.h"
#include "model/cell.h"
#include "model/cell_index.h"
#include "model/element_iterator.h"
#include "model/path.h"
#include "model/polygon_convert.h"
#include "model/shape_repetition.h"
#include "model/shapes.h"

namespace zoru2 {
namespace {

// The region grown by one unit on every side, saturated, normalised.
Box<int> Grown(const Box<int>& b) {
  const int32_t l = ClampToCoord(int64_t{b.low.x} - 1), r = ClampToCoord(int64_t{b.high.x} + 1);
  const int32_t d = ClampToCoord(int64_t{b.low.y} - 1), u = ClampToCoord(int64_t{b.high.y} + 1);
  return Box<int>(std::min(l, r), std::min(d, u), std::max(l, r), std::max(d, u));
}

// Every cell of the sub-hierarchies below the given cells, each once,
// children before their parents.
void CollectCells(Cell* cell, std::unordered_set<const Cell*>& seen, std::vector<Cell*>& out) {
  if (cell == nullptr || !seen.insert(cell).second) return;
  for (const Instance& instance : cell->GetInstances()) CollectCells(instance.cell, seen, out);
  out.push_back(cell);
}

// Stored elements (a repetition counts once) from which one layer's index
// of a cell is split over the pool rather than built by one task.
constexpr uint64_t kLargeIndexElements = 100000;

// Blocks from which their results are freed on the pool, in this many tasks.
constexpr size_t kParallelReleaseBlocks = 256;
constexpr size_t kReleaseTasks = 32;

// The fewest shapes one output task moves.
constexpr size_t kOutputGroupShapes = 20000;

uint64_t PointCount(const ShapeSet& s) {
  uint64_t n = 4 * uint64_t{s.boxes_.size()};
  for (const Polygon<int>* p : s.polygons_)
    n += p->CompressType() != 0 ? 2ull * p->count() : p->count();
  return n;
}
uint64_t ShapeCount(const ShapeSet& s) { return s.polygons_.size() + s.boxes_.size(); }
uint64_t PointCount(const ClassifiedShapeSet& s) {
  return PointCount(s.crossing_) + PointCount(s.inside_) + PointCount(s.attached_);
}
uint64_t ShapeCount(const ClassifiedShapeSet& s) {
  return ShapeCount(s.crossing_) + ShapeCount(s.inside_) + ShapeCount(s.attached_);
}

void FoldBox(Box<int>& region, const Box<int>& box) { BoxUnion(region, box); }

double SecondsSince(std::chrono::steady_clock::time_point& start) {
  const auto now = std::chrono::steady_clock::now();
  const double s = std::chrono::duration<double>(now - start).count();
  start = now;
  return s;
}

// Output below this many bytes is not worth prefaulting on the pool.
constexpr size_t kPrefaultBytes = size_t{2} << 20;

// Adds tasks that fault in the pages of [begin, end), a freshly reserved and
// still unconstructed part of a vector, in 2 MB pieces. Touching fresh pages
// costs more than writing them (a fault per page); done on the calling
// thread it made the serial resize of the output most of the output phase.
// Prefaulting only asks the kernel for the pages: the contents stay as they
// were and a kernel without the advice just declines.
void AddPrefaultTasks(void* begin, void* end, std::vector<std::function<void()>>& tasks) {
  const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  constexpr uintptr_t kPiece = uintptr_t{2} << 20;
  uintptr_t lo = (reinterpret_cast<uintptr_t>(begin) + page - 1) & ~(page - 1);
  const uintptr_t hi = reinterpret_cast<uintptr_t>(end) & ~(page - 1);
  if (hi <= lo || hi - lo < kPrefaultBytes / 4) return;
#ifdef MADV_HUGEPAGE
  madvise(reinterpret_cast<void*>(lo), hi - lo, MADV_HUGEPAGE);
#endif
  while (lo < hi) {
    const uintptr_t next = std::min(hi, (lo + kPiece) & ~(kPiece - 1));
    tasks.emplace_back([lo, next] {
#ifdef MADV_POPULATE_WRITE
      madvise(reinterpret_cast<void*>(lo), next - lo, MADV_POPULATE_WRITE);
#endif
    });
    lo = next;
  }
}

// Bytes one block with state is reckoned to cost: its slots of the
// per-block vectors, its task, and a typical result with its border cuts.
constexpr uint64_t kBytesPerBlock = 1024;

// A quarter of the machine's memory in blocks, at most 2^31 (slots are
// 32-bit block indexes).
uint64_t DefaultMaxBlocks() {
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long page = sysconf(_SC_PAGESIZE);
  uint64_t bytes = uint64_t{8} << 30;
  if (pages > 0 && page > 0) bytes = static_cast<uint64_t>(pages) * static_cast<uint64_t>(page);
  return std::min<uint64_t>(bytes / 4 / kBytesPerBlock, uint64_t{1} << 31);
}

std::string TooManyBlocks(uint64_t limit) {
  return "the block grid would hold more than " + std::to_string(limit) +
         " blocks with shapes, more than this machine can hold; choose a larger block size";
}

// Whether some shape of the sources meets the closed box: the first element
// the hierarchy walk gives, or none. The walk yields exactly what a block
// query over the box would read.
bool FirstShape(const Cell& cell, const Layer& layer, const Box<int>& box, Box<int>* shape_box) {
  ElementIteratorOption option;
  option.cell = &cell;
  option.layer = layer;
  option.region = box;
  option.max_level = 0xFFFFFFFFu;
  option.query = kQueryShapes;
  option.expand_repetitions = false;
  ElementIterator it(option);
  it.Begin();
  if (it.IsEnd()) return false;
  *shape_box = Box<int>();
  // A box or polygon placed by a plain translation: its box in the start
  // cell's coordinates, which lets a block range inside it count as
  // occupied without walking it.
  const Element e = it.GetElement();
  const auto* simple = std::get_if<SimpleTransformation>(&it.GetTransformation());
  if (simple != nullptr && (e.type() == kBoxElement || e.type() == kPolygonElement)) {
    Box<int> b = ElementBoundingBox(e, layer, false);
    if (b.IsValid()) {
      b.low.x = SaturatingAdd(b.low.x, simple->dx);
      b.high.x = SaturatingAdd(b.high.x, simple->dx);
      b.low.y = SaturatingAdd(b.low.y, simple->dy);
      b.high.y = SaturatingAdd(b.high.y, simple->dy);
      *shape_box = b;
    }
  }
  return true;
}

// Polygons of a top cell from this many vertices on are cut along the grid
// once when they cross a block border, rather than clipped whole by every
// block they reach.
constexpr uint64_t kCutVertices = 128;

// The most nodes the spatial index of an operand gets from the block grid.
constexpr uint64_t kMaxIndexNodes = 65536;

// The sign of a ring's signed area (exact, in 128 bits).
int AreaSign(const IntRing& ring) {
  __int128 twice = 0;
  const size_t n = ring.size();
  for (size_t i = 0; i < n; ++i) {
    const Point<int>& u = ring[i];
    const Point<int>& v = ring[i + 1 == n ? 0 : i + 1];
    twice += static_cast<__int128>(int64_t{u.x}) * v.y - static_cast<__int128>(int64_t{v.x}) * u.y;
  }
  return twice > 0 ? 1 : twice < 0 ? -1 : 0;
}

// The sign of a ring's signed area summed by ranges of points on the
// runner's tasks (exact: the partial sums are added in 128 bits).
int AreaSign(const IntRing& ring,
             const std::function<void(std::vector<std::function<void()>>&)>& run) {
  constexpr size_t kRanges = 64;
  const size_t n = ring.size();
  const size_t per = std::max<size_t>(1, (n + kRanges - 1) / kRanges);
  std::vector<__int128> partial((n + per - 1) / per, 0);
  std::vector<std::function<void()>> tasks;
  for (size_t k = 0; k < partial.size(); ++k) {
    tasks.emplace_back([&ring, &partial, k, per, n] {
      __int128 twice = 0;
      for (size_t i = k * per; i < std::min(n, (k + 1) * per); ++i) {
        const Point<int>& u = ring[i];
        const Point<int>& v = ring[i + 1 == n ? 0 : i + 1];
        twice +=
            static_cast<__int128>(int64_t{u.x}) * v.y - static_cast<__int128>(int64_t{v.x}) * u.y;
      }
      partial[k] = twice;
    });
  }
  run(tasks);
  __int128 twice = 0;
  for (const __int128 t : partial) twice += t;
  return twice > 0 ? 1 : twice < 0 ? -1 : 0;
}

// The ring of a polygon, its vertices copied by ranges on the runner's
// tasks.
void CopyVertices(const Polygon<int>& polygon, IntRing& ring,
                  const std::function<void(std::vector<std::function<void()>>&)>& run) {
  constexpr uint64_t kRanges = 64;
  const uint64_t n = polygon.VertexCount();
  // Fresh pages faulted in on one thread cost more than the copy itself.
  ring.reserve(n);
  std::vector<std::function<void()>> tasks;
  AddPrefaultTasks(ring.data(), ring.data() + n, tasks);
  run(tasks);
  tasks.clear();
  ring.resize(n);
  const uint64_t per = std::max<uint64_t>(1, (n + kRanges - 1) / kRanges);
  for (uint64_t first = 0; first < n; first += per) {
    tasks.emplace_back([&polygon, &ring, first, last = std::min(n, first + per)] {
      for (uint64_t i = first; i < last; ++i) ring[i] = polygon.Vertex(i);
    });
  }
  run(tasks);
}

// The most tasks the rows of one cut polygon are spread over, and the
// ranges of edges the rows of a huge one are cut in.
constexpr size_t kCutRowTasks = 64;

// Polygons from this many vertices on have their rows cut by ranges of
// edges on the pool, one polygon at a time.
constexpr uint64_t kHugeCutVertices = uint64_t{1} << 18;

// Grids up to this many blocks give every block a slot.
constexpr uint64_t kDenseGridBlocks = 4096;

// Grids of more blocks than this may run in coarser blocks (see
// ChooseBlockSide): below it the blocks' fixed cost is a few milliseconds.
constexpr uint64_t kCoarseGridBlocks = 4096;

// Any-angle work runs coarser from grids of this many blocks on, when the
// layer holds a block's worth of edges (kBlockEdges) or more: its blocks
// read every crossing shape whole or windowed, with the shapes near the
// sides that reach in (the rounding there moves what lies inside), so a
// shape spanning many blocks costs its work once in each.
constexpr uint64_t kCoarseAnyAngleBlocks = 64;

// The edges a block of the coarse walk is sized for: enough that the fixed
// cost of a block (its query, task, slots and border joins, about two
// microseconds) is lost in the kernel's work, few enough that a layer still
// spreads over the threads.
constexpr uint64_t kBlockEdges = 16384;

uint64_t SaturatingSum(uint64_t a, uint64_t b) { return b > UINT64_MAX - a ? UINT64_MAX : a + b; }
uint64_t SaturatingProduct(uint64_t a, uint64_t b) {
  return a != 0 && b > UINT64_MAX / a ? UINT64_MAX : a * b;
}

// The edges of one cell's own shapes on a layer: 4 per box, every vertex of
// a polygon, about two per path point, each repeated copy counted.
uint64_t OwnEdges(const Shapes& shapes) {
  uint64_t n = 4 * uint64_t{shapes.Raw<Box<int>>().size()};
  for (const Polygon<int>& p : shapes.Raw<Polygon<int>>()) n += p.VertexCount();
  for (const Path<int>& p : shapes.Raw<Path<int>>()) n += 2 * uint64_t{p.count()} + 2;
  for (const auto& r : shapes.Raw<ShapeRepetition<Box<int>>>()) {
    n = SaturatingSum(n, SaturatingProduct(4, r.Size()));
  }
  for (const auto& r : shapes.Raw<ShapeRepetition<Polygon<int>>>()) {
    n = SaturatingSum(n, SaturatingProduct(r.shape.VertexCount(), r.Size()));
  }
  return n;
}

// The edges a layer holds through a cell's hierarchy, every placed copy
// counted (saturated): each cell is read once however often it is placed.
uint64_t MeasureHierarchy(const Cell& top, const Layer& layer) {
  std::unordered_map<const Cell*, uint64_t> known;
  std::function<uint64_t(const Cell&)> measure = [&](const Cell& cell) -> uint64_t {
    const auto it = known.find(&cell);
    if (it != known.end()) return it->second;
    uint64_t edges = OwnEdges(cell.GetShapes(layer));
    for (const Instance& instance : cell.GetInstances()) {
      if (!PlacesCopies(instance)) continue;
      edges = SaturatingSum(edges,
                            SaturatingProduct(measure(*instance.cell), instance.placement->Size()));
    }
    known[&cell] = edges;
    return edges;
  };
  return measure(top);
}

// Whether the layer can hold any-angle sides through a cell's hierarchy: a
// polygon of the any-angle class, or a copy placed by a general
// transformation (which can turn any shape to any angle).
bool MayHoldAnyAngle(const Cell& top, const Layer& layer) {
  // Per cell: 0 no shapes on the layer through its hierarchy, 1 shapes, 2
  // any-angle sides possible.
  std::unordered_map<const Cell*, uint8_t> known;
  std::function<uint8_t(const Cell&)> walk = [&](const Cell& cell) -> uint8_t {
    const auto it = known.find(&cell);
    if (it != known.end()) return it->second;
    const Shapes& shapes = cell.GetShapes(layer);
    uint8_t state = OwnEdges(shapes) != 0 ? 1 : 0;
    for (const Polygon<int>& p : shapes.Raw<Polygon<int>>()) {
      if (p.ManhattanClass() == 3) state = 2;
    }
    for (const auto& r : shapes.Raw<ShapeRepetition<Polygon<int>>>()) {
      if (r.shape.ManhattanClass() == 3) state = 2;
    }
    for (const Instance& instance : cell.GetInstances()) {
      if (state == 2) break;
      if (!PlacesCopies(instance)) continue;
      const uint8_t kind = instance.placement->kind;
      const bool general = kind == Placement::kGeneral || kind == Placement::kGeneralRepeated;
      const uint8_t child = walk(*instance.cell);
      state = std::max<uint8_t>(state, general && child != 0 ? 2 : child);
    }
    known[&cell] = state;
    return state;
  };
  return walk(top) == 2;
}

// The multiple of the requested side (a power of two) whose blocks, were
// the edges spread evenly over a region of w x h, would hold about
// block_edges each; 1 when the requested blocks already hold that many. A
// coarser side can only hold more edges per block with shapes: clustered
// shapes leave blocks empty and crowd the others.
uint64_t EvenSpreadFactor(uint64_t side, uint64_t w, uint64_t h, uint64_t edges,
                          uint64_t block_edges) {
  if (side == 0 || edges == 0 || block_edges == 0) return 1;
  const double even = std::sqrt(static_cast<double>(block_edges) * static_cast<double>(w) *
                                static_cast<double>(h) / static_cast<double>(edges));
  const uint64_t m = std::max(w, h);
  uint64_t k = 1;
  // Past m one block holds the region: no point in doubling further.
  while (k < (uint64_t{1} << 32) && static_cast<double>(2 * k * side) <= even && k * side < m) {
    k *= 2;
  }
  return k;
}

}  // namespace

BooleanProcessor::BooleanProcessor(uint32_t block_size)
    : block_size_(block_size),
      block_side_(block_size),
      max_blocks_(DefaultMaxBlocks()),
      dense_grid_blocks_(kDenseGridBlocks),
      block_edges_(kBlockEdges),
      cut_any_angle_(false),
      cut_vertices_(kCutVertices) {}

BooleanProcessor::~BooleanProcessor() = default;

void BooleanProcessor::InitGrid() {
  region_ = Grown(region_);
  SetGridSide(block_size_);
  requested_blocks_ = block_count_;
  if (block_size_ != 0 && min_block_side_ > block_size_) {
    // The least power-of-two multiple of the requested side that reaches
    // the floor, so the grid lines stay lines of the requested grid.
    uint64_t side = block_size_;
    while (side < min_block_side_ && side < (uint64_t{1} << 32)) side *= 2;
    SetGridSide(side);
  }
}

void BooleanProcessor::SetGridSide(uint64_t side) {
  const uint64_t w = static_cast<uint64_t>(int64_t{region_.high.x} - region_.low.x);
  const uint64_t h = static_cast<uint64_t>(int64_t{region_.high.y} - region_.low.y);
  const uint64_t m = std::max(w, h);
  if (side != 0 && side < m) {
    block_side_ = static_cast<uint32_t>(side);
    rows_ = (h + side - 1) / side;
    columns_ = (w + side - 1) / side;
    block_count_ = rows_ * columns_;
  } else {
    // The larger side fits 32 bits unsigned: the saturated region spans at
    // most 2^32 - 1 units.
    block_side_ = static_cast<uint32_t>(m);
    rows_ = columns_ = block_count_ = 1;
  }
}

void BooleanProcessor::Init() {
  InitGrid();
  if (block_count_ > max_blocks_) throw std::length_error(TooManyBlocks(max_blocks_));
  SetSlots(BlockSlots::Dense(rows_, columns_));
}

void BooleanProcessor::SetSlots(BlockSlots slots) {
  if (slots.size() > max_blocks_) throw std::length_error(TooManyBlocks(max_blocks_));
  slots_ = std::move(slots);
  const uint64_t n = slots_.size();
  blocks_.clear();
  blocks_.resize(n);
  touched_rings_.clear();
  touched_rings_.resize(n);
  touch_infos_.clear();
  touch_infos_.resize(n);
}

BlockInfo BooleanProcessor::Block(uint64_t slot) const {
  const uint64_t index = slots_.blocks[slot];
  const uint64_t row = index / columns_;
  const uint64_t column = index % columns_;
  BlockInfo block;
  block.box = GridBlockBox(row, column);
  block.index = static_cast<uint32_t>(slot);
  return block;
}

Box<int> BooleanProcessor::GridBlockBox(uint64_t row, uint64_t column) const {
  const int64_t left = int64_t{region_.low.x} + static_cast<int64_t>(column * block_side_);
  const int64_t bottom = int64_t{region_.low.y} + static_cast<int64_t>(row * block_side_);
  return Box<int>(ClampToCoord(left), ClampToCoord(bottom),
                  ClampToCoord(std::min<int64_t>(left + block_side_, region_.high.x)),
                  ClampToCoord(std::min<int64_t>(bottom + block_side_, region_.high.y)));
}

void BooleanProcessor::Release() {
  output_ = nullptr;
  region_ = Box<int>();
  slots_ = BlockSlots();
  std::vector<CutPiece>().swap(cut_pieces_);
  cut_polygons_.clear();
  if (Threaded() && touched_rings_.size() >= kParallelReleaseBlocks) {
    // Thousands of blocks free their joined rings on the pool: freed on the
    // calling thread alone they made a good part of the output phase. The
    // cut points point into the rings: they go first.
    const size_t n = touched_rings_.size();
    const size_t group = (n + kReleaseTasks - 1) / kReleaseTasks;
    for (const bool rings : {false, true}) {
      std::vector<std::function<void()>> tasks;
      for (size_t begin = 0; begin < n; begin += group) {
        const size_t end = std::min(n, begin + group);
        tasks.emplace_back([this, rings, begin, end] {
          for (size_t i = begin; i < end; ++i) {
            if (rings) {
              IntRings().swap(touched_rings_[i]);
            } else if (i < touch_infos_.size()) {
              touch_infos_[i] = TouchInfo();
            }
          }
        });
      }
      RunTasks(tasks);
    }
  }
  blocks_.clear();
  blocks_.shrink_to_fit();
  // The cut points point into the touched rings: they go first.
  touch_infos_.clear();
  touch_infos_.shrink_to_fit();
  touched_rings_.clear();
  touched_rings_.shrink_to_fit();
}

SpatialIndexOption BooleanProcessor::InitIndexOption(const Box<int>& box) const {
  SpatialIndexOption option;
  const Box<int> grown = Grown(box);
  if (block_side_ != 0) {
    option.grid_size = block_side_;
    // A grid of millions of blocks over few shapes would give the index
    // millions of empty nodes: past kMaxIndexNodes a node spans several
    // blocks (a whole number of them, so node borders stay block borders).
    const uint64_t w = static_cast<uint64_t>(int64_t{grown.high.x} - grown.low.x);
    const uint64_t h = static_cast<uint64_t>(int64_t{grown.high.y} - grown.low.y);
    const uint64_t nodes =
        ((w + block_side_ - 1) / block_side_) * ((h + block_side_ - 1) / block_side_);
    if (nodes > kMaxIndexNodes) {
      const uint64_t k =
          static_cast<uint64_t>(std::ceil(std::sqrt(static_cast<double>(nodes) / kMaxIndexNodes)));
      option.grid_size = static_cast<uint32_t>(std::min<uint64_t>(k * block_side_, UINT32_MAX));
    }
  } else {
    const uint64_t w = static_cast<uint64_t>(int64_t{grown.high.x} - grown.low.x);
    const uint64_t h = static_cast<uint64_t>(int64_t{grown.high.y} - grown.low.y);
    option.grid_size = static_cast<uint32_t>(std::min<uint64_t>(std::max(w, h), UINT32_MAX));
  }
  option.extent = grown;
  return option;
}

void BooleanProcessor::CreateSpatialIndex(const std::vector<Cell*>& cells,
                                          const std::vector<std::vector<Layer>>& layers) {
  // One job per (cell, layer), so the layers of one cell build in parallel.
  struct Job {
    Cell* cell;
    std::vector<Layer> layers;
    size_t owner;  // the given cell whose option the job builds with
    bool large;
    std::vector<BuiltIndex> built;
  };
  auto clock = std::chrono::steady_clock::now();
  const size_t n = std::min(cells.size(), layers.size());
  // A store is prepared and built once even when it lies below several given
  // cells or its layer is listed twice: two tasks on one store would race on
  // its caches. The last given cell reaching it chooses the option.
  std::vector<Job> jobs;
  std::map<std::pair<const Cell*, Layer>, size_t> job_of;
  for (size_t i = 0; i < n; ++i) {
    if (cells[i] == nullptr) continue;
    std::unordered_set<const Cell*> seen;
    std::vector<Cell*> below;
    CollectCells(cells[i], seen, below);
    for (Cell* c : below) {
      for (const Layer& layer : layers[i]) {
        const auto [at, fresh] = job_of.try_emplace({c, layer}, jobs.size());
        if (!fresh) {
          jobs[at->second].owner = i;
          continue;
        }
        const bool large =
            Threaded() && StoredElementCount(c->GetShapes(layer)) + c->GetInstances().size() >=
                              kLargeIndexElements;
        jobs.push_back(Job{c, {layer}, i, large, {}});
      }
    }
  }
  // The shape caches the builds and the block queries read, filled before
  // any of them runs.
  const TaskRunner runner = [this](std::vector<std::function<void()>>& t) { RunTasks(t); };
  std::vector<const Shapes*> stores;
  stores.reserve(jobs.size());
  for (const Job& job : jobs) {
    // A cell without the layer gives the one shared empty store.
    const Shapes& shapes = job.cell->GetShapes(job.layers[0]);
    if (StoredElementCount(shapes) != 0) stores.push_back(&shapes);
  }
  PrepareIndexShapes(stores, Threaded() ? &runner : nullptr);
  std::vector<std::function<void()>> tasks;
  // Boxes and layer lists on the calling thread; then the builds only read
  // the cells' caches.
  std::vector<SpatialIndexOption> options(n);
  for (size_t i = 0; i < n; ++i) {
    if (cells[i] == nullptr) continue;
    Box<int> box;
    std::vector<Source> measured;
    for (const Layer& layer : layers[i]) {
      FoldBox(box, cells[i]->GetOrCalculateBoundingBox(layer));
      measured.push_back(Source{cells[i], layer});
    }
    options[i] = InitIndexOption(box);
    // Blocks that will run coarser than asked (ChooseBlockSide) query the
    // index over their own boxes: nodes of the requested side would only
    // cost building.
    options[i].grid_size = std::max(options[i].grid_size, IndexSide(box, measured));
  }
  for (Job& job : jobs) job.cell->GetOrCalculateBoundingBox(job.layers[0]);
  for (Job& job : jobs) {
    if (job.large) continue;
    tasks.emplace_back([&job, &options] {
      job.built = BuildSpatialIndexes(*job.cell, options[job.owner], job.layers);
    });
  }
  RunTasks(tasks);
  // A large layer (a big flat cell) is split over the pool by itself: as one
  // task among few it would leave the other workers idle.
  for (Job& job : jobs) {
    if (job.large)
      job.built = BuildSpatialIndexes(*job.cell, options[job.owner], job.layers, &runner);
  }
  for (Job& job : jobs) InstallSpatialIndexes(*job.cell, job.built);
  phase_times_.index = SecondsSince(clock);
}

namespace {
constexpr uint64_t kLargePagesBlocks = 16;
}  // namespace

BlockSlots BooleanProcessor::FindOccupiedBlocks(const std::vector<Source>& sources) const {
  BlockSlots slots;
  slots.rows = rows_;
  slots.columns = columns_;
  // Ranges of blocks [r0, r1) x [c0, c1), halved along the longer side while
  // a shape meets them: the walk costs a few queries per block with shapes,
  // and a range inside one shape's box is taken whole.
  struct Range {
    uint64_t r0, r1, c0, c1;
  };
  std::vector<Range> stack{Range{0, rows_, 0, columns_}};
  const auto reach = [this](const Box<int>& b) {
    if (occupied_reach_ == 0) return b;
    return Box<int>(ClampToCoord(int64_t{b.low.x} - occupied_reach_),
                    ClampToCoord(int64_t{b.low.y} - occupied_reach_),
                    ClampToCoord(int64_t{b.high.x} + occupied_reach_),
                    ClampToCoord(int64_t{b.high.y} + occupied_reach_));
  };
  auto add = [&](const Range& g) {
    const uint64_t n = (g.r1 - g.r0) * (g.c1 - g.c0);
    if (slots.blocks.size() + n > max_blocks_) throw std::length_error(TooManyBlocks(max_blocks_));
    for (uint64_t r = g.r0; r < g.r1; ++r) {
      for (uint64_t c = g.c0; c < g.c1; ++c) slots.blocks.push_back(r * columns_ + c);
    }
  };
  while (!stack.empty()) {
    const Range g = stack.back();
    stack.pop_back();
    const Box<int> low = GridBlockBox(g.r0, g.c0);
    const Box<int> high = GridBlockBox(g.r1 - 1, g.c1 - 1);
    const Box<int> box = reach(Box<int>(low.low, high.high));
    bool met = false;
    bool covered = false;
    for (const Source& source : sources) {
      Box<int> shape_box;
      if (source.cell == nullptr || !FirstShape(*source.cell, source.layer, box, &shape_box)) {
        continue;
      }
      met = true;
      covered = shape_box.IsValid() && shape_box.Contains(box);
      break;
    }
    if (!met) continue;
    if (covered || (g.r1 - g.r0 == 1 && g.c1 - g.c0 == 1)) {
      add(g);
      continue;
    }
    if (g.r1 - g.r0 >= g.c1 - g.c0) {
      const uint64_t mid = g.r0 + (g.r1 - g.r0) / 2;
      stack.push_back(Range{mid, g.r1, g.c0, g.c1});
      stack.push_back(Range{g.r0, mid, g.c0, g.c1});
    } else {
      const uint64_t mid = g.c0 + (g.c1 - g.c0) / 2;
      stack.push_back(Range{g.r0, g.r1, mid, g.c1});
      stack.push_back(Range{g.r0, g.r1, g.c0, mid});
    }
  }
  std::sort(slots.blocks.begin(), slots.blocks.end());
  return slots;
}

uint64_t BooleanProcessor::SourceEdges(const std::vector<Source>& sources) {
  uint64_t edges = 0;
  for (const Source& source : sources) {
    if (source.cell == nullptr) continue;
    edges = SaturatingSum(edges, MeasureHierarchy(*source.cell, source.layer));
  }
  return edges;
}

bool BooleanProcessor::ChooseBlockSide(const std::vector<Source>& measured, BlockSlots& found) {
  // The requested grid decides: a floor on the side (a sizing's reach) may
  // have made the grid smaller already, but not its blocks' work larger.
  if (block_edges_ == 0 || block_size_ == 0 || requested_blocks_ <= kCoarseAnyAngleBlocks) {
    return false;
  }
  if (requested_blocks_ <= kCoarseGridBlocks &&
      std::none_of(measured.begin(), measured.end(), [](const Source& s) {
        return s.cell != nullptr && MayHoldAnyAngle(*s.cell, s.layer);
      })) {
    return false;
  }
  const uint64_t edges = SourceEdges(measured);
  if (requested_blocks_ <= kCoarseGridBlocks && edges < block_edges_) return false;
  const uint64_t w = static_cast<uint64_t>(int64_t{region_.high.x} - region_.low.x);
  const uint64_t h = static_cast<uint64_t>(int64_t{region_.high.y} - region_.low.y);
  // A floor on the side (a sizing's reach) holds whatever the edges say.
  const uint64_t least = std::max<uint64_t>(1, block_side_ / block_size_);
  uint64_t k = EvenSpreadFactor(block_size_, w, h, edges, block_edges_);
  if (k <= least) return false;
  // From the even-spread side down, halving while the blocks with shapes
  // hold more than block_edges_ on average: clustered shapes get smaller
  // blocks, and no side finer than the one asked for is ever tried. Every
  // step costs a few queries per block with shapes, a geometric series
  // bounded by the last step.
  for (;; k /= 2) {
    SetGridSide(k * block_size_);
    BlockSlots slots = FindOccupiedBlocks(measured);
    if (k <= least || edges <= SaturatingProduct(block_edges_, slots.size())) {
      found = std::move(slots);
      return true;
    }
  }
}

uint32_t BooleanProcessor::IndexSide(const Box<int>& box, const std::vector<Source>& measured) {
  const Box<int> grown = Grown(box);
  const uint64_t w = static_cast<uint64_t>(int64_t{grown.high.x} - grown.low.x);
  const uint64_t h = static_cast<uint64_t>(int64_t{grown.high.y} - grown.low.y);
  if (block_edges_ == 0 || block_size_ == 0) return 0;
  const uint64_t blocks =
      ((w + block_size_ - 1) / block_size_) * ((h + block_size_ - 1) / block_size_);
  if (blocks <= kCoarseGridBlocks) return 0;
  // Half the expected block side: a coarsened block's query visits a few
  // nodes, and a block halved over clustered shapes meets few shapes it does
  // not hold. Nodes of the requested side cost more to build than the whole
  // coarsened walk (65,536 nodes per cell of the hierarchy).
  const uint64_t edges = SourceEdges(measured);
  const uint64_t k = EvenSpreadFactor(block_size_, w, h, edges, block_edges_) / 2;
  if (k < 2) return 0;
  return static_cast<uint32_t>(std::min<uint64_t>(k * block_size_, UINT32_MAX));
}

void BooleanProcessor::CutLargePolygons(const std::vector<Source>& sources) {
  cut_pieces_.clear();
  cut_polygons_.assign(sources.size(), {});
  if (slots_.size() < 2) return;
  GridLines grid;
  grid.x0 = region_.low.x;
  grid.y0 = region_.low.y;
  grid.side = block_side_;
  grid.rows = rows_;
  grid.columns = columns_;
  struct Job {
    uint32_t source;
    const Polygon<int>* polygon;
  };
  std::vector<Job> jobs;
  for (uint32_t i = 0; i < sources.size(); ++i) {
    if (sources[i].cell == nullptr) continue;
    for (const Polygon<int>& p : sources[i].cell->GetShapes(sources[i].layer).Raw<Polygon<int>>()) {
      // Any-angle polygons of fewer vertices are read whole: a block runs
      // its operation on whole shapes and clips the result (see
      // CollectAnyAngleBlockShapes), so sides that meet along a seam across
      // a border are snapped together before the border cuts them.
      if (p.VertexCount() < cut_vertices_ && (p.ManhattanClass() != 3 || !cut_any_angle_)) {
        continue;
      }
      // Larger any-angle polygons are not cut either: the cut points on
      // their slanted sides would be rounded, and move those sides. Each
      // block windows them to its reach instead (AddWindowedShapes), short
      // of the huge ones, which every block would walk whole.
      if (p.ManhattanClass() == 3 && !cut_any_angle_ && p.VertexCount() < kHugeCutVertices) {
        continue;
      }
      const Box<int>& b = p.BoundingBox();
      if (!b.IsValid()) continue;
      // Cut only what meets a block border: a polygon inside one block
      // (touching none of its borders) is read whole there anyway.
      const auto column = [&](int64_t x) {
        return (x - grid.x0) / static_cast<int64_t>(grid.side);
      };
      const auto row = [&](int64_t y) { return (y - grid.y0) / static_cast<int64_t>(grid.side); };
      const bool on_line = (b.low.x - grid.x0) % static_cast<int64_t>(grid.side) == 0 ||
                           (b.high.x - grid.x0) % static_cast<int64_t>(grid.side) == 0 ||
                           (b.low.y - grid.y0) % static_cast<int64_t>(grid.side) == 0 ||
                           (b.high.y - grid.y0) % static_cast<int64_t>(grid.side) == 0;
      if (!on_line && column(b.low.x) == column(b.high.x) && row(b.low.y) == row(b.high.y)) {
        continue;
      }
      jobs.push_back(Job{i, &p});
    }
  }
  if (jobs.empty()) return;
  // The rows of every polygon first (a task per polygon), then the rows cut
  // along the columns in runs of rows (tasks of their own, so one large
  // polygon spreads over the pool); pieces are gathered in polygon and row
  // order whatever thread made them.
  std::vector<std::vector<std::pair<uint64_t, IntRing>>> rows(jobs.size());
  std::vector<int> signs(jobs.size(), 0);
  std::vector<std::function<void()>> tasks;
  std::vector<size_t> huge;
  for (size_t j = 0; j < jobs.size(); ++j) {
    if (Threaded() && jobs[j].polygon->VertexCount() >= kHugeCutVertices) {
      huge.push_back(j);
      continue;
    }
    tasks.emplace_back([&jobs, &rows, &signs, &grid, j] {
      IntRing ring;
      jobs[j].polygon->AppendVertices(ring);
      signs[j] = AreaSign(ring);
      rows[j] = CutRingIntoRows(ring, grid);
    });
  }
  RunTasks(tasks);
  // A ring of millions of points (a whole merged layer) would keep one
  // thread walking it while the others wait: its rows are cut by ranges of
  // its edges over the pool, and its area summed likewise.
  const std::function<void(std::vector<std::function<void()>>&)> runner =
      [this](std::vector<std::function<void()>>& t) { RunTasks(t); };
  std::vector<char> is_huge(jobs.size(), 0);
  for (const size_t j : huge) {
    is_huge[j] = 1;
    IntRing ring;
    CopyVertices(*jobs[j].polygon, ring, runner);
    signs[j] = AreaSign(ring, runner);
    rows[j] = CutRingIntoRows(ring, grid, &runner, kCutRowTasks);
  }
  struct Run {
    size_t job, first, last;
    std::vector<CutPiece> pieces;
    // A piece turned against the whole ring (or of no net area): the
    // kernels take every ring as wound so that its inside counts +1, which
    // would turn such a piece over. Only a ring whose loops run against
    // each other gives one; it stays whole.
    bool turned = false;
  };
  std::vector<Run> runs;
  for (size_t j = 0; j < jobs.size(); ++j) {
    if (is_huge[j]) {
      runs.push_back(Run{j, 0, 0, {}});  // filled below, row after row
      continue;
    }
    const size_t n = rows[j].size();
    const size_t per = std::max<size_t>(1, (n + kCutRowTasks - 1) / kCutRowTasks);
    for (size_t first = 0; first < n; first += per) {
      runs.push_back(Run{j, first, std::min(n, first + per), {}});
    }
  }
  tasks.clear();
  for (Run& run : runs) {
    tasks.emplace_back([this, &run, &jobs, &rows, &signs, &grid] {
      const uint32_t source = jobs[run.job].source;
      for (size_t r = run.first; r < run.last; ++r) {
        auto& [row, band] = rows[run.job][r];
        CutRowIntoBlocks(row, band, grid, [&](uint64_t rw, uint64_t column, IntRing& piece) {
          const uint64_t slot = slots_.SlotOf(rw, column);
          if (slot == BlockSlots::kNone) return;
          const int sign = AreaSign(piece);
          Polygon<int> polygon(piece);
          if (polygon.IsEmpty()) return;
          if (sign != signs[run.job]) run.turned = true;
          polygon.BoundingBox();
          run.pieces.push_back(CutPiece{static_cast<uint32_t>(slot), source, std::move(polygon)});
        });
        IntRing().swap(band);
      }
    });
  }
  RunTasks(tasks);
  // A huge polygon's rows one after the other, each cut along the columns by
  // ranges of its edges over the pool; its pieces become polygons on the
  // pool too. The pieces keep the order the tasks above give.
  for (Run& run : runs) {
    if (!is_huge[run.job]) continue;
    struct Raw {
      uint32_t slot;
      IntRing ring;
    };
    std::vector<Raw> raw;
    for (auto& [row, band] : rows[run.job]) {
      CutRowIntoBlocks(
          row, band, grid,
          [&](uint64_t rw, uint64_t column, IntRing& piece) {
            const uint64_t slot = slots_.SlotOf(rw, column);
            if (slot != BlockSlots::kNone) {
              raw.push_back(Raw{static_cast<uint32_t>(slot), std::move(piece)});
            }
          },
          &runner, kCutRowTasks);
      IntRing().swap(band);
    }
    std::vector<Polygon<int>> polygons(raw.size());
    std::vector<char> turned(raw.size(), 0);
    const int sign = signs[run.job];
    tasks.clear();
    for (size_t i = 0; i < raw.size(); ++i) {
      tasks.emplace_back([&raw, &polygons, &turned, sign, i] {
        turned[i] = AreaSign(raw[i].ring) != sign;
        polygons[i] = Polygon<int>(raw[i].ring);
        polygons[i].BoundingBox();
        IntRing().swap(raw[i].ring);
      });
    }
    RunTasks(tasks);
    const uint32_t source = jobs[run.job].source;
    for (size_t i = 0; i < raw.size(); ++i) {
      if (polygons[i].IsEmpty()) continue;
      if (turned[i]) run.turned = true;
      run.pieces.push_back(CutPiece{raw[i].slot, source, std::move(polygons[i])});
    }
  }
  std::vector<char> whole(jobs.size(), 0);
  for (const Run& run : runs) whole[run.job] |= run.turned || signs[run.job] == 0;
  for (Run& run : runs) {
    if (whole[run.job]) continue;
    for (CutPiece& piece : run.pieces) cut_pieces_.push_back(std::move(piece));
  }
  for (auto& list : cut_polygons_) list.clear();
  for (size_t j = 0; j < jobs.size(); ++j) {
    if (!whole[j]) cut_polygons_[jobs[j].source].push_back(jobs[j].polygon);
  }
  std::stable_sort(cut_pieces_.begin(), cut_pieces_.end(),
                   [](const CutPiece& a, const CutPiece& b) { return a.slot < b.slot; });
  for (auto& list : cut_polygons_) std::sort(list.begin(), list.end());
}

uint8_t BooleanProcessor::SubstituteCutPieces(uint32_t source, const BlockInfo& block,
                                              ClassifiedShapeSet& set) const {
  if (source >= cut_polygons_.size() || cut_polygons_[source].empty()) return 0;
  const std::vector<const Polygon<int>*>& cut = cut_polygons_[source];
  auto& crossing = set.crossing_.polygons_;
  const size_t before = crossing.size();
  crossing.erase(std::remove_if(crossing.begin(), crossing.end(),
                                [&cut](const Polygon<int>* p) {
                                  return std::binary_search(cut.begin(), cut.end(), p);
                                }),
                 crossing.end());
  if (crossing.size() == before) return 0;
  auto it =
      std::lower_bound(cut_pieces_.begin(), cut_pieces_.end(), block.index,
                       [](const CutPiece& piece, uint32_t slot) { return piece.slot < slot; });
  for (; it != cut_pieces_.end() && it->slot == block.index; ++it) {
    if (it->source == source) set.cut_.polygons_.push_back(&it->polygon);
  }
  // The removed polygon's class no longer counts: the class of the set is
  // what its polygons now hold.
  uint8_t klass = 1;
  for (const ShapeSet* group : {&set.crossing_, &set.inside_, &set.attached_, &set.cut_}) {
    for (const Polygon<int>* p : group->polygons_) {
      klass = std::max<uint8_t>(klass, p->ManhattanClass() == 0 ? 1 : p->ManhattanClass());
    }
  }
  return klass;
}

void BooleanProcessor::RunEntry(const std::vector<Source>& sources,
                                const std::function<void(const BlockInfo&)>& task) {
  RunEntry(sources, sources, task);
}

void BooleanProcessor::RunEntry(const std::vector<Source>& sources,
                                const std::vector<Source>& measured,
                                const std::function<void(const BlockInfo&)>& task) {
  if (!region_.IsValid()) {
    region_ = Box<int>();
    output_ = nullptr;
    return;
  }
  auto clock = std::chrono::steady_clock::now();
  try {
    InitGrid();
    // Blocks far finer than the shapes run as coarser blocks: every
    // operation of this engine gives the same region whatever the grid (the
    // blocks' borders only decide where results are cut and joined again),
    // so a block of many requested blocks costs one block's overhead
    // instead of thousands.
    BlockSlots occupied;
    const bool coarse = ChooseBlockSide(measured, occupied);
    // A small grid gives every block a slot at once, as the walk that finds
    // the blocks with shapes would cost about what their empty runs cost.
    if (block_count_ <= dense_grid_blocks_) {
      SetSlots(BlockSlots::Dense(rows_, columns_));
    } else if (coarse) {
      SetSlots(std::move(occupied));
    } else {
      SetSlots(FindOccupiedBlocks(measured));
    }
  } catch (...) {
    Release();
    throw;
  }
  // The cut pieces and the blocks' working memory are fresh (corner arrays,
  // sort scratch, scan results): on huge pages, eight threads fault it in
  // for a fraction of the cost. A job of few blocks stays on small pages.
  const LargePagesScope pages(slots_.size() >= kLargePagesBlocks);
  // The blocks free and take back large arrays all the time: handed back to
  // the system, each round trip costs a fault per page plus TLB flushes sent
  // to every thread, which on eight threads cost more than the blocks'
  // own work.
  const KeepFreedMemoryScope keep(slots_.size() >= kLargePagesBlocks);
  try {
    CutLargePolygons(sources);
  } catch (...) {
    Release();
    throw;
  }
  phase_times_.grid = SecondsSince(clock);
  phase_times_.grid_blocks = requested_blocks_;
  phase_times_.block_side = block_side_;
  phase_times_.slots = slots_.size();
  phase_times_.cut_polygons = 0;
  for (const auto& list : cut_polygons_) phase_times_.cut_polygons += list.size();
  RunBlocks(task);
  std::vector<CutPiece>().swap(cut_pieces_);
  phase_times_.blocks = SecondsSince(clock);
  ProcessOutsideVec();
  phase_times_.stitch = SecondsSince(clock);
  OutputOthers();
  Release();
  phase_times_.output = SecondsSince(clock);
}

void BooleanProcessor::Binning(const Cell& cell, const Layer& layer, Shapes& out) {
  region_ = cell.GetBoundingBox(layer);
  boolean_type_ = kBooleanUnion;
  output_ = &out;
  const std::vector<Layer> layers{layer};
  RunEntry({{&cell, layer}}, [&](const BlockInfo& block) { MergeImpl(cell, layers, block); });
}

void BooleanProcessor::Merge(const Cell& cell, const std::vector<Layer>& layers, Shapes& out) {
  for (const Layer& layer : layers) FoldBox(region_, cell.GetBoundingBox(layer));
  boolean_type_ = kBooleanUnion;
  output_ = &out;
  std::vector<Source> sources;
  for (const Layer& layer : layers) sources.push_back(Source{&cell, layer});
  RunEntry(sources, [&](const BlockInfo& block) { MergeImpl(cell, layers, block); });
}

void BooleanProcessor::Boolean(BooleanType type, std::pair<Cell*, Layer>& a,
                               std::pair<Cell*, Layer>& b, Shapes& out) {
  if (a.first == nullptr || b.first == nullptr) return;
  FoldBox(region_, a.first->GetBoundingBox(a.second));
  FoldBox(region_, b.first->GetBoundingBox(b.second));
  boolean_type_ = type;
  output_ = &out;
  const std::vector<const Cell*> cells{a.first, b.first};
  const std::vector<Layer> layers{a.second, b.second};
  RunEntry({{a.first, a.second}, {b.first, b.second}},
           [&](const BlockInfo& block) { FoldImpl(cells, layers, block, true, type); });
}

void BooleanProcessor::Boolean(BooleanType type, const Cell& cell, const Layer& a, const Layer& b,
                               Shapes& out) {
  FoldBox(region_, cell.GetBoundingBox(a));
  FoldBox(region_, cell.GetBoundingBox(b));
  boolean_type_ = type;
  output_ = &out;
  const std::vector<const Cell*> cells{&cell};
  const std::vector<Layer> layers{a, b};
  RunEntry({{&cell, a}, {&cell, b}},
           [&](const BlockInfo& block) { FoldImpl(cells, layers, block, true, type); });
}

void BooleanProcessor::Boolean(BooleanType type, const Cell& cell, const std::vector<Layer>& layers,
                               Shapes& out) {
  if (layers.empty()) return;
  for (const Layer& layer : layers) FoldBox(region_, cell.GetBoundingBox(layer));
  boolean_type_ = type;
  output_ = &out;
  const std::vector<const Cell*> cells{&cell};
  std::vector<Source> sources;
  for (const Layer& layer : layers) sources.push_back(Source{&cell, layer});
  RunEntry(sources, [&](const BlockInfo& block) { FoldImpl(cells, layers, block, false, type); });
}

void BooleanProcessor::Compare(const Cell& a, const Cell& b, const Layer& la, const Layer& lb,
                               Shapes& out) {
  region_ = a.GetBoundingBox(la);
  FoldBox(region_, b.GetBoundingBox(lb));
  output_ = &out;
  // Leaves boolean_type_ alone: nothing the comparison runs reads it.
  RunEntry({{&a, la}, {&b, lb}},
           [&](const BlockInfo& block) { TwoLayersCmpImpl(a, la, b, lb, block); });
}

uint16_t BooleanProcessor::GetClassifiedSet(const Cell& cell, const std::vector<Layer>& layers,
                                            const BlockInfo& block, ClassifiedShapeSet& set) {
  uint8_t klass = 1;
  for (const Layer& layer : layers) {
    klass = std::max(klass, ShapeQuerier::RegionQuery(cell, layer, block.box, set));
  }
  // Each layer is a source of the entry, in order; the set's class is
  // recounted when cut polygons gave way to their pieces.
  for (uint32_t i = 0; i < layers.size(); ++i) {
    const uint8_t recounted = SubstituteCutPieces(i, block, set);
    if (recounted != 0) klass = recounted;
  }
  klass = std::max(klass, ShapeQuerier::ClassifyOwned(set, block.box));
  if (!set.cut_.Empty()) return klass;
  if (PointCount(set) < 40 * ShapeCount(set) && klass != 3) return klass;
  BlockResult& slot = blocks_[block.index];
  ShapeClassifier::ProcessBinning(set, slot.polygons, slot.boxes);
  return static_cast<uint16_t>(klass | 0x100);
}

uint16_t BooleanProcessor::GetClassifiedSet(const std::vector<const Cell*>& cells,
                                            const std::vector<Layer>& layers,
                                            const BlockInfo& block,
                                            std::vector<ClassifiedShapeSet>& sets) {
  uint8_t klass = 1;
  uint64_t points = 0, shapes = 0;
  for (size_t i = 0; i < layers.size(); ++i) {
    const Cell& cell = *(cells.size() == 1 ? cells[0] : cells[i]);
    uint8_t own = ShapeQuerier::RegionQueryAndUpdate(cell, layers[i], block.box, sets[i]);
    const uint8_t recounted = SubstituteCutPieces(static_cast<uint32_t>(i), block, sets[i]);
    if (recounted != 0) own = recounted;
    klass = std::max(klass, own);
    points += PointCount(sets[i]);
    shapes += ShapeCount(sets[i]);
  }
  if (!layers.empty() && points < 40 * shapes && klass != 3) return klass;
  for (const ClassifiedShapeSet& set : sets) {
    if (!set.cut_.Empty()) return klass;
  }
  std::vector<ClassifiedShapeSet*, Allocator<ClassifiedShapeSet*>> pointers;
  for (ClassifiedShapeSet& s : sets) pointers.push_back(&s);
  BlockResult& slot = blocks_[block.index];
  ShapeClassifier::ProcessBoolean(boolean_type_, pointers, slot.polygons, slot.boxes);
  return static_cast<uint16_t>(klass | 0x100);
}

void BooleanProcessor::MergeImpl(const Cell& cell, const std::vector<Layer>& layers,
                                 const BlockInfo& block) {
  ClassifiedShapeSet set;
  const uint16_t r = GetClassifiedSet(cell, layers, block, set);
  const bool classified = (r >> 8) != 0;
  AnyAngleContext context;
  if ((r & 0xFF) == 3) {
    std::vector<std::pair<const Cell*, Layer>> sources;
    for (const Layer& layer : layers) sources.emplace_back(&cell, layer);
    context.Gather(sources, std::vector<ClassifiedShapeSet*>(layers.size(), &set), block.box,
                   block_side_);
  }
  switch (r & 0xFF) {
    case 1:
      MergeTask<ManhattanType>(set, block, classified);
      break;
    case 2:
      MergeTask<HalfManhattanType>(set, block, classified);
      break;
    case 3:
      MergeTask<OrdinaryType>(set, block, classified);
      break;
    default:
      break;
  }
}

void BooleanProcessor::FoldImpl(const std::vector<const Cell*>& cells,
                                const std::vector<Layer>& layers, const BlockInfo& block,
                                bool classify, BooleanType type) {
  std::vector<ClassifiedShapeSet> sets(layers.size());
  uint16_t r = 1;
  if (classify) {
    r = GetClassifiedSet(cells, layers, block, sets);
  } else {
    for (size_t i = 0; i < layers.size(); ++i) {
      const Cell& cell = *(cells.size() == 1 ? cells[0] : cells[i]);
      uint8_t own = ShapeQuerier::RegionQueryAndUpdate(cell, layers[i], block.box, sets[i]);
      const uint8_t recounted = SubstituteCutPieces(static_cast<uint32_t>(i), block, sets[i]);
      if (recounted != 0) own = recounted;
      r = std::max<uint16_t>(r, own);
    }
  }
  const bool classified = (r >> 8) != 0;
  AnyAngleContext context;
  if ((r & 0xFF) == 3) {
    std::vector<std::pair<const Cell*, Layer>> sources;
    std::vector<ClassifiedShapeSet*> targets;
    for (size_t i = 0; i < layers.size(); ++i) {
      sources.emplace_back(cells.size() == 1 ? cells[0] : cells[i], layers[i]);
      targets.push_back(&sets[i]);
    }
    context.Gather(sources, targets, block.box, block_side_);
  }
  switch (r & 0xFF) {
    case 1:
      FoldTask<ManhattanType>(sets, block, classified, type);
      break;
    case 2:
      FoldTask<HalfManhattanType>(sets, block, classified, type);
      break;
    case 3:
      FoldTask<OrdinaryType>(sets, block, classified, type);
      break;
    default:
      break;
  }
}

void BooleanProcessor::OutputOthers() {
  if (output_ == nullptr) return;
  auto& polygons = output_->Mutable<Polygon<int>>();
  auto& boxes = output_->Mutable<Box<int>>();
  // Every block's place in the output is known beforehand, so groups of
  // blocks move their shapes at once; the order stays the block order.
  const size_t n = blocks_.size();
  std::vector<size_t> polygon_at(n), box_at(n);
  size_t np = polygons.size(), nb = boxes.size();
  const size_t first = np + nb;
  for (size_t i = 0; i < n; ++i) {
    polygon_at[i] = np;
    box_at[i] = nb;
    np += blocks_[i].polygons.size();
    nb += blocks_[i].boxes.size();
  }
  if (Threaded() &&
      (np - polygons.size()) * sizeof(Polygon<int>) + (nb - boxes.size()) * sizeof(Box<int>) >=
          kPrefaultBytes) {
    polygons.reserve(np);
    boxes.reserve(nb);
    std::vector<std::function<void()>> prefault;
    AddPrefaultTasks(polygons.data() + polygons.size(), polygons.data() + polygons.capacity(),
                     prefault);
    AddPrefaultTasks(boxes.data() + boxes.size(), boxes.data() + boxes.capacity(), prefault);
    RunTasks(prefault);
  }
  polygons.resize(np);
  boxes.resize(nb);
  const size_t group = std::max<size_t>(kOutputGroupShapes, (np + nb - first) / 64);
  std::vector<std::function<void()>> tasks;
  for (size_t begin = 0; begin < n;) {
    size_t end = begin, shapes = 0;
    while (end < n && shapes < group) {
      shapes += blocks_[end].polygons.size() + blocks_[end].boxes.size();
      ++end;
    }
    tasks.emplace_back([this, begin, end, &polygons, &boxes, &polygon_at, &box_at] {
      for (size_t i = begin; i < end; ++i) {
        BlockResult& b = blocks_[i];
        std::move(b.polygons.begin(), b.polygons.end(), polygons.begin() + polygon_at[i]);
        std::copy(b.boxes.begin(), b.boxes.end(), boxes.begin() + box_at[i]);
        PolygonVec().swap(b.polygons);
        BoxVec().swap(b.boxes);
      }
    });
    begin = end;
  }
  RunTasks(tasks);
}

}  // namespace zoru2
