#include "boolean/shape_merger.h"

#include <algorithm>
#include <exception>
#include <future>

#include "core/log.h"
#include "core/thread_pool.h"
#include "model/point_array.h"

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

bool IsAxisParallelQuad(const Point<int>* p) {
  for (int i = 0; i < 4; ++i) {
    const Point<int>& a = p[i];
    const Point<int>& b = p[(i + 1) % 4];
    if (a.x != b.x && a.y != b.y) return false;
  }
  return true;
}

// Joins ring r2 (of s) into ring r1 (of p) through a slit along the border:
// the two cycles exchange their successors at p and s.
void JoinRings(CutPoint& p, CutPoint& s, uint64_t max_points) {
  CutPointRing* r1 = p.ring_;
  CutPointRing* r2 = s.ring_;
  const uint64_t count = uint64_t{r1->point_count_} + r2->point_count_ +
                         (SamePosition(p, *p.link_) ? 1 : 0) + (SamePosition(s, *s.link_) ? 1 : 0);
  CutPoint* c = &s;
  do {
    c->ring_ = r1;
    c = &*c->link_;
  } while (c != &s && c->ring_ != r1);
  r2->point_count_ = 0;
  if (count > max_points) {
    LogError("Point size overflow when connecting holes.");
    // The joined ring cannot be written; both parts go, the hole never
    // without its outline.
    r1->point_count_ = 0;
    return;
  }
  r1->point_count_ = static_cast<uint32_t>(count);
  std::swap(p.link_, s.link_);
}

// The straight link between x and y has its source here.
CutPoint& LinkSource(CutPoint& x, CutPoint& y) {
  return (&*y.link_ == &x && y.along_ring_ == 0) ? y : x;
}

bool StraightLinked(const CutPoint& a, const CutPoint& b) {
  return (&*a.link_ == &b && a.along_ring_ == 0) || (&*b.link_ == &a && b.along_ring_ == 0);
}

bool Before(const CutPoint& a, const CutPoint& b) {
  const Point<int>& p = a.Position();
  const Point<int>& q = b.Position();
  return p.x < q.x || (p.x == q.x && p.y < q.y);
}

// One pair of sides of a border line; pending carries over along the line.
void ConnectHolesAlong(const CutPointSide& own, const CutPointSide& other, CutPoint*& pending,
                       uint64_t max_points) {
  size_t i = 0, j = 0;
  while (i < own.size() || j < other.size()) {
    const bool from_own = j >= other.size() || (i < own.size() && Before(*own[i], *other[j]));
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
    if (y == nullptr || x.ring_ == nullptr || x.ring_->point_count_ == 0) continue;
    CutPoint& s = LinkSource(x, *y);
    if (from_own != y_own) {
      if (pending != nullptr && pending->ring_ != s.ring_) JoinRings(*pending, s, max_points);
      pending = pending == nullptr ? &s : nullptr;
    } else if (pending != nullptr) {
      if (pending->ring_ != s.ring_) JoinRings(*pending, s, max_points);
      pending = &s;
    }
  }
}

void ConnectHoles(TouchInfoVec& infos, uint64_t rows, uint64_t columns, uint64_t max_points) {
  for (uint64_t r = 0; r + 1 < rows; ++r) {
    CutPoint* pending = nullptr;
    for (uint64_t c = 0; c < columns; ++c) {
      ConnectHolesAlong(infos[r * columns + c].sides_[TouchInfo::kTop],
                        infos[(r + 1) * columns + c].sides_[TouchInfo::kBottom], pending,
                        max_points);
    }
  }
  for (uint64_t c = 0; c + 1 < columns; ++c) {
    CutPoint* pending = nullptr;
    for (uint64_t r = 0; r < rows; ++r) {
      ConnectHolesAlong(infos[r * columns + c].sides_[TouchInfo::kRight],
                        infos[r * columns + c + 1].sides_[TouchInfo::kLeft], pending, max_points);
    }
  }
}

// Batches of rings holding about a thousand points: a batch closes with the
// ring that takes its running sum past 999.
constexpr uint64_t kBatchPoints = 999;

// The most pool tasks the batches are spread over.
constexpr size_t kMaxTasks = 64;

}  // namespace

MergedShapes ShapeMerger::ConvertToPolygonAndBox(CutPointRingList::const_iterator first,
                                                 CutPointRingList::const_iterator last) {
  MergedShapes result;
  for (auto it = first; it != last; ++it) {
    const CutPointRing& ring = *it;
    if (ring.point_count_ == 0) continue;
    PointArray array(AllocatePoints(ring.point_count_));
    RingWriter writer(array.get(), ring.point_count_);
    CutPoint* p = &*ring.first_;
    do {
      const CutPoint& n = *p->link_;
      if (p->along_ring_ != 0) {
        if (n.index_ >= p->index_) {
          writer.Run(p->points_, p->index_, n.index_);
        } else {
          writer.Run(p->points_, p->index_, p->ring_point_count_);
          writer.Run(p->points_, 0, n.index_);
        }
      } else if (!SamePosition(*p, n)) {
        writer.Link(p->Position());
      }
      p = &*p->link_;
    } while (p != &*ring.first_ && p->ring_ == &ring);
    if (!writer.Close()) continue;
    const uint32_t m = static_cast<uint32_t>(writer.size());
    if (m == 4 && IsAxisParallelQuad(writer.data())) {
      const Point<int>* q = writer.data();
      result.second.emplace_back(Point<int>(std::min(q[0].x, q[2].x), std::min(q[0].y, q[2].y)),
                                 Point<int>(std::max(q[0].x, q[2].x), std::max(q[0].y, q[2].y)));
      continue;
    }
    result.first.emplace_back(std::move(array), m, PointsFlag(0));
  }
  return result;
}

MergedShapesVec ShapeMerger::ConvertToZoruShapeVec(TouchInfoVec& infos, uint64_t rows,
                                                   uint64_t columns, ThreadPool* pool,
                                                   uint64_t max_points) {
  // Every ring starts at the first cut point no earlier ring reached, in
  // block order; walked points are skipped by their ring mark, so no point
  // moves between lists while the rings are traced.
  CutPointList all;
  CutPointRingList rings;
  for (TouchInfo& info : infos) {
    for (CutPointIter start = info.cut_points_.begin(); start != info.cut_points_.end(); ++start) {
      if (start->ring_ != nullptr) continue;
      CutPointRing& ring = rings.emplace_back(CutPointRing{start, 0});
      uint64_t sum = 0;
      CutPointIter p = start;
      while (p->ring_ == nullptr) {
        p->ring_ = &ring;
        sum += Contribution(*p);
        p = p->link_;
      }
      if (p != start) {
        // Linking gives every cut point one successor and one predecessor;
        // a walk that ends elsewhere than its start would never close.
        LogError("Cut points of a stitched ring do not close; ring dropped.");
        continue;
      }
      if (sum > max_points) {
        LogError("Point size overflow when generating rings.");
        continue;  // dropped: point_count_ stays 0
      }
      ring.point_count_ = static_cast<uint32_t>(sum);
    }
  }
  // The cut points stay alive here until the rings are written.
  for (TouchInfo& info : infos) all.splice(all.end(), info.cut_points_);
  ConnectHoles(infos, rows, columns, max_points);

  MergedShapesVec result;
  if (pool == nullptr) {
    result.push_back(ConvertToPolygonAndBox(rings.cbegin(), rings.cend()));
    return result;
  }
  using Range = std::pair<CutPointRingList::const_iterator, CutPointRingList::const_iterator>;
  std::vector<Range> batches;
  auto begin = rings.cbegin();
  uint64_t sum = 0;
  for (auto it = rings.cbegin(); it != rings.cend();) {
    sum += it->point_count_;
    ++it;
    if (sum > kBatchPoints || it == rings.cend()) {
      batches.emplace_back(begin, it);
      begin = it;
      sum = 0;
    }
  }
  // One pair per batch, but consecutive batches share a pool task: a task
  // per batch spent more time queueing than converting.
  result.resize(batches.size());
  const size_t per_task = (batches.size() + kMaxTasks - 1) / kMaxTasks;
  std::vector<std::future<void>> futures;
  for (size_t first = 0; first < batches.size(); first += per_task) {
    const size_t last = std::min(batches.size(), first + per_task);
    futures.push_back(pool->Enqueue([&result, &batches, first, last] {
      for (size_t i = first; i < last; ++i) {
        result[i] = ConvertToPolygonAndBox(batches[i].first, batches[i].second);
      }
    }));
  }
  std::exception_ptr failure;
  for (auto& f : futures) {
    try {
      f.get();
    } catch (...) {
      if (!failure) failure = std::current_exception();
    }
  }
  if (failure) std::rethrow_exception(failure);
  return result;
}

}  // namespace zoru2
