#include "boolean/shape_merger.h"

#include <algorithm>
#include <exception>
#include <functional>
#include <future>
#include <unordered_set>

#include "boolean/any_angle_clip.h"
#include "core/log.h"
#include "core/thread_pool.h"
#include "geometry/kernels/any_angle_hole_bridges.h"
#include "model/point_array.h"
#include "model/polygon_convert.h"

namespace zoru2 {
namespace {

bool SamePosition(const CutPoint& a, const CutPoint& b) { return a.Position() == b.Position(); }

// The points the way from p to its link adds to the ring.
uint64_t Contribution(const CutPoint& p) {
  const CutPoint& n = *p.link_;
  if (p.along_ring_ == 0) return SamePosition(p, n) ? 0 : 1;
  if (n.index_ >= p.index_) return n.index_ - p.index_;
  return uint64_t{n.index_} + p.ring_point_count_ - p.index_;
}

// True when c lies on the line through a and b (also when a equals b, or
// the ring turns back at one of them). Products in 128 bits: differences of
// 32-bit coordinates take 33 bits.
bool OnLine(const Point<int>& a, const Point<int>& b, const Point<int>& c) {
  const __int128 cross = static_cast<__int128>(int64_t{b.x} - a.x) * (int64_t{c.y} - a.y) -
                         static_cast<__int128>(int64_t{b.y} - a.y) * (int64_t{c.x} - a.x);
  return cross == 0;
}

// The points of one ring written in order, dropping points that continue a
// straight line, into an array of a fixed size that no write passes.
class RingWriter {
 public:
  RingWriter(Point<int>* out, uint64_t capacity) : out_(out), capacity_(capacity) {}

  uint64_t size() const { return m_; }
  Point<int>* data() { return out_; }

  // A run of ring points [from, to).
  void Run(const Point<int>* points, uint32_t from, uint32_t to) {
    if (from >= to) return;
    if (m_ > 0 && to - from > 1 && OnLine(out_[m_ - 1], points[from + 1], points[from])) ++from;
    if (m_ > 1 && OnLine(out_[m_ - 2], points[from], out_[m_ - 1])) --m_;
    for (uint32_t k = from; k < to; ++k) Put(points[k]);
  }

  // One position of a straight link.
  void Link(const Point<int>& p) {
    if (m_ > 1 && OnLine(out_[m_ - 2], out_[m_ - 1], p)) {
      out_[m_ - 1] = p;
      return;
    }
    Put(p);
  }

  // The closing clean-up; false when fewer than 3 points are left.
  bool Close() {
    if (m_ <= 2) return false;
    const Point<int> f = out_[0];
    if (out_[m_ - 1] == f || OnLine(out_[m_ - 2], f, out_[m_ - 1])) --m_;
    if (m_ >= 3 && OnLine(out_[m_ - 1], out_[1], f)) {
      out_[0] = out_[m_ - 1];
      --m_;
    }
    return m_ >= 3;
  }

 private:
  void Put(const Point<int>& p) {
    if (m_ < capacity_) out_[m_++] = p;
  }

  Point<int>* out_;
  uint64_t capacity_;
  uint64_t m_ = 0;
};

// Where a rounded crossing that the joined ring keeps as a vertex is
// written (the two blocks beside the border cut the side at different
// places, as where a sizing windows a large polygon): a run along the
// border goes on from it to `along` (the cut point next to it on the border
// line), and a side of the result goes off the border from it. Rounded to
// the nearest grid point, the vertex can land across that side from the
// run, and the ring would cross itself there. So it goes to the grid point
// on the run's side of its exact place, where the run holds it.
Point<int> KeptCrossing(const CutPoint& c, const Point<int>& along) {
  Point<int> p = c.Position();
  int* coordinate = nullptr;
  int to = 0;
  if (along.y == p.y && along.x != p.x) {
    coordinate = &p.x;
    to = along.x;
  } else if (along.x == p.x && along.y != p.y) {
    coordinate = &p.y;
    to = along.y;
  }
  if (coordinate == nullptr) return p;
  const int64_t step = to > *coordinate ? 1 : -1;
  const bool exact_that_way =
      step > 0 ? c.crossing_ == CutPoint::kCrossingAbove : c.crossing_ == CutPoint::kCrossingBelow;
  // The run keeps a length: the vertex never reaches the point it runs to.
  if (exact_that_way && (int64_t{to} - *coordinate) * step >= 2) {
    *coordinate = static_cast<int>(*coordinate + step);
  }
  return p;
}

bool IsAxisParallelQuad(const Point<int>* p) {
  for (int i = 0; i < 4; ++i) {
    const Point<int>& a = p[i];
    const Point<int>& b = p[(i + 1) % 4];
    if (a.x != b.x && a.y != b.y) return false;
  }
  return true;
}

// The ring at the end of the links `up` from r (r itself without one);
// every ring on the way is then linked straight to it.
CutPointRing* Top(CutPointRing* r, CutPointRing* CutPointRing::*up) {
  if (r == nullptr) return nullptr;
  CutPointRing* top = r;
  while (top->*up != nullptr) top = top->*up;
  while (r->*up != nullptr && r->*up != top) {
    CutPointRing* next = r->*up;
    r->*up = top;
    r = next;
  }
  return top;
}

// The ring a ring mark stands for now: rings joined into others lead to the
// ring they ended in.
CutPointRing* Root(CutPointRing* r) { return Top(r, &CutPointRing::joined_into_); }

// The group of a ring: the rings of one polygon that are written together,
// its holes bridged into its outline (see Unite).
CutPointRing* Group(CutPointRing* r) { return Top(Root(r), &CutPointRing::group_); }

// Puts the rings of a and b in one group. Any-angle rings are joined so,
// not through a slit along the border: a slit from a crossing off the grid
// keeps it as a vertex, rounded, and the side is bent there. The group's
// rings are bridged as a whole once written (AppendGroup), where no border
// is in the way.
void Unite(CutPointRing* a, CutPointRing* b) {
  a = Group(a);
  b = Group(b);
  if (a == nullptr || b == nullptr || a == b) return;
  b->group_ = a;
  a->any_angle_ |= b->any_angle_;
}

// A cut point waiting along a border line for the crossing that closes it,
// with its ring mark.
struct Pending {
  CutPoint* point = nullptr;
  CutPointRing* ring = nullptr;
};

// Joins ring r2 (of s) into ring r1 (of p) through a slit along the border:
// the two cycles exchange their successors at p and s.
void JoinRings(const Pending& p, CutPointRing* r1, CutPoint& s, CutPointRing* r2,
               uint64_t max_points) {
  const uint64_t count = uint64_t{r1->point_count_} + r2->point_count_ +
                         (SamePosition(*p.point, *p.point->link_) ? 1 : 0) +
                         (SamePosition(s, *s.link_) ? 1 : 0);
  r2->joined_into_ = r1;
  r2->point_count_ = 0;
  if (count > max_points) {
    LogError("Point size overflow when connecting holes.");
    // The joined ring cannot be written; both parts go, the hole never
    // without its outline.
    r1->point_count_ = 0;
    return;
  }
  r1->point_count_ = static_cast<uint32_t>(count);
  r1->crossing_ |= r2->crossing_;
  std::swap(p.point->link_, s.link_);
}

// The straight link between x and y has its source here.
CutPoint& LinkSource(CutPoint& x, CutPoint& y) {
  return (&*y.link_ == &x && y.along_ring_ == 0) ? y : x;
}

bool StraightLinked(const CutPoint& a, const CutPoint& b) {
  return (&*a.link_ == &b && a.along_ring_ == 0) || (&*b.link_ == &a && b.along_ring_ == 0);
}

// One pair of cut points met along a border line: x (with its ring mark),
// the source s of the straight link between x and its partner (with its
// ring mark), and whether the two came from different sides of the line.
struct HoleStep {
  CutPointRing* x_ring;
  CutPoint* s;
  CutPointRing* s_ring;
  bool crossing;
  // x_ring was missing or dropped when the step was taken.
  bool x_dropped;
};

// The steps along one pair of sides of a border line, handed to visit in
// order. Reads the cut points only: the joins that follow exchange links of
// cut points already passed on their own line, so the steps do not depend
// on them, and ring marks are kept as they were before any join.
template <typename Visit>
void HoleStepsAlong(const TouchInfo& own_info, const CutPointSide& own, const TouchInfo& other_info,
                    const CutPointSide& other, bool vertical, Visit& visit) {
  size_t i = 0, j = 0;
  while (i < own.size() || j < other.size()) {
    const bool from_own =
        j >= other.size() ||
        (i < own.size() && CutPointBefore(*own[i], own_info, *other[j], other_info, vertical));
    CutPoint& x = from_own ? *own[i++] : *other[j++];
    CutPoint* y = nullptr;
    bool y_own = false;
    if (i >= own.size()) {
      if (j < other.size()) y = &*other[j++];
    } else if (j >= other.size()) {
      y = &*own[i++];
      y_own = true;
    } else if (StraightLinked(*own[i], x)) {
      y = &*own[i++];
      y_own = true;
    } else {
      y = &*other[j++];
    }
    if (y == nullptr) continue;
    CutPoint& s = LinkSource(x, *y);
    const bool dropped = x.ring_ == nullptr || x.ring_->point_count_ == 0;
    visit(HoleStep{x.ring_, &s, s.ring_, from_own != y_own, dropped});
  }
}

// A border line of the grid and the slots along it: horizontal line r lies
// between block rows r and r + 1, vertical line c between block columns c
// and c + 1. low and high are the runs of slots on either side (row r and
// row r + 1, or column c and column c + 1) in the order the line is walked,
// as ranges of a slot list.
struct BorderLine {
  bool horizontal = true;
  uint64_t low_begin = 0, low_end = 0;
  uint64_t high_begin = 0, high_end = 0;
};

// The border lines that have a block with a slot on at least one side, in
// the order they are joined: horizontal lines from the bottom, then vertical
// lines from the left. by_column lists the slots by (column, row).
std::vector<BorderLine> BorderLines(const BlockSlots& slots,
                                    const std::vector<uint64_t>& by_column) {
  std::vector<BorderLine> lines;
  const uint64_t n = slots.size();
  // Runs of one row (one column): [begin, end) of the slot list.
  struct Run {
    uint64_t key, begin, end;
  };
  auto runs = [n](auto key_of) {
    std::vector<Run> out;
    for (uint64_t i = 0; i < n;) {
      uint64_t j = i;
      const uint64_t key = key_of(i);
      while (j < n && key_of(j) == key) ++j;
      out.push_back(Run{key, i, j});
      i = j;
    }
    return out;
  };
  auto add = [&lines](bool horizontal, const std::vector<Run>& r, uint64_t count) {
    for (size_t k = 0; k < r.size(); ++k) {
      // The line below this run (when the run below did not add it), then
      // the line above it.
      const uint64_t key = r[k].key;
      if (key > 0 && (k == 0 || r[k - 1].key + 1 != key)) {
        lines.push_back(BorderLine{horizontal, 0, 0, r[k].begin, r[k].end});
      }
      if (key + 1 < count) {
        BorderLine line{horizontal, r[k].begin, r[k].end, 0, 0};
        if (k + 1 < r.size() && r[k + 1].key == key + 1) {
          line.high_begin = r[k + 1].begin;
          line.high_end = r[k + 1].end;
        }
        lines.push_back(line);
      }
    }
  };
  add(true, runs([&slots](uint64_t i) { return slots.Row(i); }), slots.rows);
  add(false, runs([&slots, &by_column](uint64_t i) { return slots.Column(by_column[i]); }),
      slots.columns);
  return lines;
}

const TouchInfo& EmptyInfo() {
  static const TouchInfo empty;
  return empty;
}

// Walks the steps of one border line from its low end, handing each to
// visit: the block pairs across the line in order along it, a block without
// a slot giving an empty side.
template <typename Visit>
void WalkLine(const TouchInfoVec& infos, const BlockSlots& slots,
              const std::vector<uint64_t>& by_column, const BorderLine& line, Visit& visit) {
  uint64_t i = line.low_begin, j = line.high_begin;
  const int low_side = line.horizontal ? TouchInfo::kTop : TouchInfo::kRight;
  const int high_side = line.horizontal ? TouchInfo::kBottom : TouchInfo::kLeft;
  // The slot at position k of a run and its place along the line.
  auto slot = [&](uint64_t k) { return line.horizontal ? k : by_column[k]; };
  auto along = [&](uint64_t k) {
    return line.horizontal ? slots.Column(slot(k)) : slots.Row(slot(k));
  };
  while (i < line.low_end || j < line.high_end) {
    const uint64_t a = i < line.low_end ? along(i) : UINT64_MAX;
    const uint64_t b = j < line.high_end ? along(j) : UINT64_MAX;
    const uint64_t at = std::min(a, b);
    const TouchInfo& own = a == at ? infos[slot(i++)] : EmptyInfo();
    const TouchInfo& other = b == at ? infos[slot(j++)] : EmptyInfo();
    HoleStepsAlong(own, own.sides_[low_side], other, other.sides_[high_side], !line.horizontal,
                   visit);
  }
}

// Hangs every hole that a border cut open on its outline: between two
// consecutive crossings of a border line the region lies on both sides, so
// the rings met there are one polygon and are joined. Takes the steps of
// one line in order; the pending cut point carries over along the line.
class LineJoiner {
 public:
  explicit LineJoiner(uint64_t max_points) : max_points_(max_points) {}

  void operator()(const HoleStep& step) {
    const bool dropped = Involved(step.x_ring)
                             ? Root(step.x_ring) == nullptr || Root(step.x_ring)->point_count_ == 0
                             : step.x_dropped;
    if (dropped) return;
    CutPointRing* s_ring = Current(step.s_ring);
    if (pending_.point != nullptr) {
      CutPointRing* p_ring = Current(pending_.ring);
      if (p_ring != s_ring) {
        // Rings of any-angle blocks go together as a group; the others
        // (never grouped, so each is its cycle's own ring) join through a
        // slit.
        if (p_ring->any_angle_ != 0 || s_ring->any_angle_ != 0) {
          Unite(p_ring, s_ring);
        } else {
          JoinRings(pending_, p_ring, *step.s, s_ring, max_points_);
        }
        involved_.insert(p_ring);
        involved_.insert(s_ring);
        joined_ = true;
      }
    }
    if (step.crossing) {
      pending_ = pending_.point == nullptr ? Pending{step.s, step.s_ring} : Pending{};
    } else if (pending_.point != nullptr) {
      pending_ = Pending{step.s, step.s_ring};
    }
  }

  // A new line: nothing pending.
  void Restart() { pending_ = Pending{}; }
  bool joined() const { return joined_; }

 private:
  // Only rings that took part in a join may have changed since the steps
  // were taken; the others are read from the step, without touching them.
  bool Involved(CutPointRing* r) const { return !involved_.empty() && involved_.count(r) != 0; }
  CutPointRing* Current(CutPointRing* r) const { return Involved(r) ? Group(r) : r; }

  uint64_t max_points_;
  Pending pending_;
  bool joined_ = false;
  std::unordered_set<CutPointRing*> involved_;
};

// Batches of rings holding about a thousand points: a batch closes with the
// ring that takes its running sum past 999.
constexpr uint64_t kBatchPoints = 999;

// Fewer cut points than this are traced on the calling thread: the pool's
// two rounds of tasks would cost more than they spare.
constexpr uint64_t kParallelTracePoints = 16384;

// The most pool tasks the batches are spread over.
constexpr size_t kMaxTasks = 64;

// Calls f(first, last) for consecutive ranges of [0, n) as pool tasks, at
// most kMaxTasks of them.
template <typename F>
void ForRanges(ThreadPool* pool, size_t n, const F& f) {
  std::vector<std::function<void()>> tasks;
  const size_t per_task = std::max<size_t>(1, (n + kMaxTasks - 1) / kMaxTasks);
  for (size_t first = 0; first < n; first += per_task) {
    const size_t last = std::min(n, first + per_task);
    tasks.emplace_back([&f, first, last] { f(first, last); });
  }
  RunAll(pool, tasks);
}

// Joins the rings of holes cut open by block borders into the rings of their
// outlines, horizontal lines first. With a pool the steps of all lines are
// gathered on it first, then joined here; without, each line is joined as
// it is walked.
void ConnectHoles(const TouchInfoVec& infos, const BlockSlots& slots, uint64_t max_points,
                  ThreadPool* pool, CutPointRingList& rings) {
  std::vector<uint64_t> by_column(slots.size());
  for (uint64_t i = 0; i < by_column.size(); ++i) by_column[i] = i;
  std::stable_sort(by_column.begin(), by_column.end(),
                   [&slots](uint64_t a, uint64_t b) { return slots.Column(a) < slots.Column(b); });
  const std::vector<BorderLine> lines = BorderLines(slots, by_column);
  LineJoiner joiner(max_points);
  if (pool == nullptr) {
    for (const BorderLine& line : lines) {
      joiner.Restart();
      WalkLine(infos, slots, by_column, line, joiner);
    }
  } else {
    std::vector<std::vector<HoleStep>> steps(lines.size());
    ForRanges(pool, lines.size(), [&](size_t first, size_t last) {
      for (size_t k = first; k < last; ++k) {
        auto keep = [&steps, k](const HoleStep& step) { steps[k].push_back(step); };
        WalkLine(infos, slots, by_column, lines[k], keep);
      }
    });
    for (const std::vector<HoleStep>& line : steps) {
      joiner.Restart();
      for (const HoleStep& step : line) joiner(step);
    }
  }
  if (!joiner.joined()) return;
  // The cut points of joined rings take the ring they ended in: each ring
  // that took others in is walked once along its (now joined) cycle.
  std::vector<CutPointRing*> roots;
  for (CutPointRing& ring : rings) {
    if (ring.joined_into_ != nullptr) roots.push_back(Root(&ring));
  }
  std::sort(roots.begin(), roots.end());
  roots.erase(std::unique(roots.begin(), roots.end()), roots.end());
  for (CutPointRing* root : roots) {
    CutPoint* p = &*root->first_;
    do {
      p->ring_ = root;
      p = &*p->link_;
    } while (p != &*root->first_);
  }
}

// The ring's point count, or 0 (after the message) when it cannot be held.
uint32_t CheckedCount(uint64_t sum, uint64_t max_points) {
  if (sum <= max_points) return static_cast<uint32_t>(sum);
  LogError("Point size overflow when generating rings.");
  return 0;
}

// Every ring starts at the first cut point no earlier ring reached, in block
// order; walked points are skipped by their ring mark.
void TraceRings(TouchInfoVec& infos, uint64_t max_points, CutPointRingList& rings) {
  for (TouchInfo& info : infos) {
    for (CutPointIter start = info.cut_points_.begin(); start != info.cut_points_.end(); ++start) {
      if (start->ring_ != nullptr) continue;
      CutPointRing& ring = rings.emplace_back(CutPointRing{start, 0});
      uint64_t sum = 0;
      CutPointIter p = start;
      while (p->ring_ == nullptr) {
        p->ring_ = &ring;
        sum += Contribution(*p);
        ring.crossing_ |= p->crossing_;
        ring.any_angle_ |= p->any_angle_;
        p = p->link_;
      }
      if (p != start) {
        // Linking gives every cut point one successor and one predecessor;
        // a walk that ends elsewhere than its start would never close.
        LogError("Cut points of a stitched ring do not close; ring dropped.");
        continue;
      }
      ring.point_count_ = CheckedCount(sum, max_points);
    }
  }
}

// A run of consecutive blocks traced by one task, and the rings it found.
struct TraceRange {
  uint64_t first = 0;
  uint64_t last = 0;
  CutPointRingList rings;
  bool broken = false;
};

// The rings whose cycles start in the range, in the order TraceRings makes
// them. A cycle belongs to the range holding its first cut point in block
// order: the range walks the cycle of each of its cut points not yet seen,
// and keeps it only when no cut point of the cycle lies in an earlier block.
// The walk of a cut point not on a cycle never returns: after `limit` steps
// the range gives up and reports it as broken. Writes only the seen marks of
// its own cut points and the ring marks of the cycles it keeps.
void TraceRingRange(TouchInfoVec& infos, uint64_t limit, uint64_t max_points, TraceRange& range) {
  for (uint64_t b = range.first; b < range.last; ++b) {
    CutPointList& list = infos[b].cut_points_;
    for (CutPointIter start = list.begin(); start != list.end(); ++start) {
      if (start->seen_ != 0) continue;
      bool first = true;
      uint64_t sum = 0, steps = 0;
      uint8_t crossing = 0, any_angle = 0;
      CutPoint* p = &*start;
      do {
        if (p->block_ < range.first) {
          first = false;
        } else if (p->block_ < range.last) {
          p->seen_ = 1;
        }
        sum += Contribution(*p);
        crossing |= p->crossing_;
        any_angle |= p->any_angle_;
        p = &*p->link_;
        if (++steps > limit) {
          range.broken = true;
          return;
        }
      } while (p != &*start);
      if (!first) continue;
      CutPointRing& ring = range.rings.emplace_back(CutPointRing{start, 0});
      ring.crossing_ = crossing;
      ring.any_angle_ = any_angle;
      do {
        p->ring_ = &ring;
        p = &*p->link_;
      } while (p != &*start);
      ring.point_count_ = CheckedCount(sum, max_points);
    }
  }
}

// TraceRings spread over the pool, with the same rings in the same order.
// False, with every mark reset, when some cut point is not on a cycle (or
// nothing was done, for few cut points).
bool TraceRingsOnPool(TouchInfoVec& infos, ThreadPool& pool, uint64_t max_points,
                      CutPointRingList& rings) {
  uint64_t total = 0;
  for (const TouchInfo& info : infos) total += info.cut_points_.size();
  if (total < kParallelTracePoints) return false;
  const uint64_t per_range = std::max<uint64_t>(1, total / kMaxTasks);
  std::vector<TraceRange> ranges;
  for (uint64_t b = 0, points = 0; b < infos.size(); ++b) {
    if (ranges.empty() || points >= per_range) {
      ranges.emplace_back().first = b;
      points = 0;
    }
    ranges.back().last = b + 1;
    points += infos[b].cut_points_.size();
  }
  std::vector<std::function<void()>> tasks;
  for (TraceRange& range : ranges) {
    tasks.emplace_back([&infos, &range] {
      for (uint64_t b = range.first; b < range.last; ++b) {
        for (CutPoint& p : infos[b].cut_points_) {
          p.block_ = static_cast<uint32_t>(b);
          p.seen_ = 0;
        }
      }
    });
  }
  RunAll(&pool, tasks);
  tasks.clear();
  for (TraceRange& range : ranges) {
    tasks.emplace_back(
        [&infos, &range, total, max_points] { TraceRingRange(infos, total, max_points, range); });
  }
  RunAll(&pool, tasks);
  bool broken = false;
  for (const TraceRange& range : ranges) broken = broken || range.broken;
  if (broken) {
    for (TouchInfo& info : infos) {
      for (CutPoint& p : info.cut_points_) p.ring_ = nullptr;
    }
    return false;
  }
  for (TraceRange& range : ranges) rings.splice(rings.end(), range.rings);
  return true;
}

// Marks the crossings that pass a border straight: a straight link joins
// two rounded crossings at one position, the parts of one side that a
// border cut, which the joined ring passes without a vertex. Done before
// the rings are written, on every cut point.
void MarkStraightLinks(TouchInfoVec& infos) {
  for (TouchInfo& info : infos) {
    // Only rings clipped at rounded crossings have any (Manhattan and
    // 45-degree blocks none).
    if (info.along_.empty()) continue;
    for (CutPoint& p : info.cut_points_) {
      if (p.along_ring_ != 0 || p.crossing_ == 0) continue;
      CutPoint& n = *p.link_;
      if (n.crossing_ == 0 || !SamePosition(p, n)) continue;
      p.straight_ = 1;
      n.straight_ = 1;
    }
  }
}

// Groups the rings of every polygon that an any-angle block clipped: a
// clipped ring is one connected part of a polygon, so the rings its cut
// points end up in (its outline, its holes, and the rings of no length
// where the corners of blocks within it meet) are rings of one polygon;
// through those, the parts in neighbouring blocks join the group. Then puts
// the loose rings of every block (TouchInfo::loose_) in the group of the
// clipped rings of their polygon. Returns each loose ring with its group's
// own ring.
std::vector<std::pair<CutPointRing*, const IntRing*>> GroupClippedRings(TouchInfoVec& infos) {
  for (TouchInfo& info : infos) {
    if (!info.clipped_) continue;
    // The cut points of one clipped ring are made one after the other, all
    // with the ring's point array.
    const CutPoint* first = nullptr;
    for (const CutPoint& p : info.cut_points_) {
      if (p.any_angle_ == 0) {
        first = nullptr;
        continue;
      }
      if (first == nullptr || first->points_ != p.points_) {
        first = &p;
        continue;
      }
      Unite(first->ring_, p.ring_);
    }
  }
  std::vector<std::pair<CutPointRing*, const IntRing*>> loose;
  for (TouchInfo& info : infos) {
    for (const TouchInfo::LooseGroup& group : info.loose_) {
      CutPointRing* first = group.members.front()->ring_;
      for (const CutPoint* member : group.members) Unite(first, member->ring_);
      for (const IntRing& ring : group.rings) loose.emplace_back(first, &ring);
    }
  }
  for (auto& entry : loose) entry.first = Group(entry.first);
  return loose;
}

// The rings written together as one polygon: the cycles of a group and its
// loose rings.
struct RingGroup {
  std::vector<const CutPointRing*> cycles;
  std::vector<const IntRing*> loose;
  uint64_t points = 0;
};

// One output unit: a ring written on its own, or a group (index).
struct OutputUnit {
  const CutPointRing* ring = nullptr;
  uint32_t group = 0;
};

// Writes the cycle of one ring through the writer: the points of its runs
// and of its straight links, passing straight through crossings that join
// the parts of one side.
void WriteCycle(const CutPointRing& ring, RingWriter& writer) {
  // With rounded crossings, the walk starts at a straight link, so that
  // it knows how it came to every run: a run that starts at a rounded
  // crossing reached from the same crossing across the border (a side of
  // the result that a block border cut) leaves the crossing out, and the
  // side is whole again.
  CutPoint* start = &*ring.first_;
  for (CutPoint* q = start; ring.crossing_ != 0 && q->along_ring_ != 0;) {
    q = &*q->link_;
    if (q == &*ring.first_ || q->ring_ != &ring) break;
    if (q->along_ring_ == 0) start = q;
  }
  CutPoint* p = start;
  bool passed = false;
  // The position the last straight link wrote (it ran to p).
  Point<int> linked_from = p->Position();
  do {
    const CutPoint& n = *p->link_;
    if (p->along_ring_ != 0) {
      uint32_t from = p->index_;
      if (passed && from != n.index_) from = from + 1 == p->ring_point_count_ ? 0 : from + 1;
      if (!passed && p->crossing_ != 0 && from != n.index_) {
        // A crossing kept as the first point of the run: the link ran
        // along the border to it.
        writer.Link(KeptCrossing(*p, linked_from));
        from = from + 1 == p->ring_point_count_ ? 0 : from + 1;
      }
      if (from == n.index_) {
      } else if (n.index_ > from) {
        writer.Run(p->points_, from, n.index_);
      } else {
        writer.Run(p->points_, from, p->ring_point_count_);
        writer.Run(p->points_, 0, n.index_);
      }
      passed = false;
    } else {
      const bool same = SamePosition(*p, n);
      if (!same) writer.Link(p->crossing_ != 0 ? KeptCrossing(*p, n.Position()) : p->Position());
      passed = same && p->crossing_ != 0 && n.crossing_ != 0 && p->straight_ != 0;
      linked_from = p->Position();
    }
    p = &*p->link_;
  } while (p != start && p->ring_ == &ring);
}

// Appends the polygon or box of one ring written on its own.
void AppendRing(const CutPointRing& ring, MergedShapes& out) {
  if (ring.point_count_ == 0) return;
  PointArray array(AllocatePoints(ring.point_count_));
  RingWriter writer(array.get(), ring.point_count_);
  WriteCycle(ring, writer);
  if (!writer.Close()) return;
  const uint32_t m = static_cast<uint32_t>(writer.size());
  if (m == 4 && IsAxisParallelQuad(writer.data())) {
    const Point<int>* q = writer.data();
    out.second.emplace_back(Point<int>(std::min(q[0].x, q[2].x), std::min(q[0].y, q[2].y)),
                            Point<int>(std::max(q[0].x, q[2].x), std::max(q[0].y, q[2].y)));
    return;
  }
  out.first.emplace_back(std::move(array), m, PointsFlag(0));
}

// Appends the polygons of a group: each cycle written on its own, then the
// holes (hole cycles and loose rings) bridged into their outlines, where no
// border is in the way any more. Where a hole finds no vertex in sight
// (which the rings of a region never give), the group is merged by the
// kernel instead, which bridges each hole as it builds the rings.
void AppendGroup(const RingGroup& group, MergedShapes& out) {
  IntRings written(group.cycles.size());
  std::vector<const IntRing*> all;
  for (size_t i = 0; i < group.cycles.size(); ++i) {
    const CutPointRing& ring = *group.cycles[i];
    IntRing& points = written[i];
    points.resize(ring.point_count_);
    RingWriter writer(points.data(), points.size());
    WriteCycle(ring, writer);
    if (!writer.Close()) continue;
    points.resize(writer.size());
    all.push_back(&points);
  }
  all.insert(all.end(), group.loose.begin(), group.loose.end());
  IntRings rings;
  if (!BridgeHolesIntoOutlines(all, rings)) BridgeRings(all, rings);
  std::erase_if(rings, [](const IntRing& r) { return r.size() < 3; });
  const size_t before = out.first.size();
  ToZoruPolygonVec<OrdinaryType, int>(rings, kNoCompress, out.first, out.second);
  out.first.erase(std::remove_if(out.first.begin() + static_cast<ptrdiff_t>(before),
                                 out.first.end(), [](const Polygon<int>& p) { return p.IsEmpty(); }),
                  out.first.end());
}

}  // namespace

MergedShapes ShapeMerger::ConvertToPolygonAndBox(CutPointRingList::const_iterator first,
                                                 CutPointRingList::const_iterator last) {
  MergedShapes result;
  for (auto it = first; it != last; ++it) AppendRing(*it, result);
  return result;
}

MergedShapesVec ShapeMerger::ConvertToZoruShapeVec(TouchInfoVec& infos, uint64_t rows,
                                                   uint64_t columns, ThreadPool* pool,
                                                   uint64_t max_points) {
  return ConvertToZoruShapeVec(infos, BlockSlots::Dense(rows, columns), pool, max_points);
}

MergedShapesVec ShapeMerger::ConvertToZoruShapeVec(TouchInfoVec& infos, const BlockSlots& slots,
                                                   ThreadPool* pool, uint64_t max_points) {
  CutPointRingList rings;
  if (pool == nullptr || infos.size() < 2 || !TraceRingsOnPool(infos, *pool, max_points, rings)) {
    TraceRings(infos, max_points, rings);
  }
  ConnectHoles(infos, slots, max_points, pool, rings);
  MarkStraightLinks(infos);
  const auto loose = GroupClippedRings(infos);
  // The units written, in the order of their first rings: a ring alone, or
  // the group of several rings (or of one with loose rings) it begins.
  std::vector<RingGroup> groups;
  std::vector<OutputUnit> units;
  units.reserve(rings.size());
  const auto unit_of = [&units, &groups](CutPointRing* group) -> OutputUnit& {
    OutputUnit& unit = units[group->unit_];
    if (unit.ring != nullptr) {
      unit.group = static_cast<uint32_t>(groups.size());
      RingGroup& g = groups.emplace_back();
      g.cycles.push_back(unit.ring);
      g.points = unit.ring->point_count_;
      unit.ring = nullptr;
    }
    return unit;
  };
  for (CutPointRing& ring : rings) {
    if (ring.point_count_ == 0) continue;
    CutPointRing* group = Group(&ring);
    if (group->unit_ == CutPointRing::kNoUnit) {
      group->unit_ = static_cast<uint32_t>(units.size());
      units.push_back(OutputUnit{&ring, 0});
      continue;
    }
    RingGroup& g = groups[unit_of(group).group];
    g.cycles.push_back(&ring);
    g.points += ring.point_count_;
  }
  for (const auto& [group, ring] : loose) {
    // A group whose rings were all dropped (or of no length) has nothing to
    // hang its loose rings on.
    if (group == nullptr || group->unit_ == CutPointRing::kNoUnit) continue;
    RingGroup& g = groups[unit_of(group).group];
    g.loose.push_back(ring);
    g.points += ring->size();
  }
  const auto convert = [&units, &groups](size_t first, size_t last) {
    MergedShapes shapes;
    for (size_t u = first; u < last; ++u) {
      if (units[u].ring != nullptr) {
        AppendRing(*units[u].ring, shapes);
      } else {
        AppendGroup(groups[units[u].group], shapes);
      }
    }
    return shapes;
  };
  MergedShapesVec result;
  if (pool == nullptr) {
    result.push_back(convert(0, units.size()));
    for (TouchInfo& info : infos) {
      info.cut_points_.clear();
      info.loose_.clear();
    }
    return result;
  }
  std::vector<std::pair<size_t, size_t>> batches;
  size_t begin = 0;
  uint64_t sum = 0;
  for (size_t u = 0; u < units.size();) {
    sum += units[u].ring != nullptr ? units[u].ring->point_count_ : groups[units[u].group].points;
    ++u;
    if (sum > kBatchPoints || u == units.size()) {
      batches.emplace_back(begin, u);
      begin = u;
      sum = 0;
    }
  }
  // One pair per batch, but consecutive batches share a pool task: a task
  // per batch spent more time queueing than converting.
  result.resize(batches.size());
  ForRanges(pool, batches.size(), [&result, &batches, &convert](size_t first, size_t last) {
    for (size_t i = first; i < last; ++i) result[i] = convert(batches[i].first, batches[i].second);
  });
  // The cut points go in parallel too: freeing them one by one was a good
  // part of the joining's serial time.
  ForRanges(pool, infos.size(), [&infos](size_t first, size_t last) {
    for (size_t i = first; i < last; ++i) {
      infos[i].cut_points_.clear();
      infos[i].loose_.clear();
    }
  });
  return result;
}

}  // namespace zoru2
