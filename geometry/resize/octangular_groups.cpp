#include "geometry/resize/octangular_groups.h"

#include <algorithm>
#include <numeric>

namespace zoru2 {

namespace {

constexpr uint32_t kNone = UINT32_MAX;

// A box grown by the reach, in 64 bits; y as ranks among the boxes' y
// values, so that closed ranges meet exactly when their ranks do.
struct GrownBox {
  int64_t lx, hx;
  uint32_t ly, hy;
};

// The groups of boxes that meet, found in one sweep in x over the boxes'
// left sides. Every box entered is kept in a segment tree over the y ranks,
// in the nodes whose ranges its own y range covers; one whose right side the
// sweep has passed is dead there, and dropped where it is met. A box
// entering unites with every live box kept in a node its range reaches; it
// then stands for all boxes of its group there:
//  - the boxes kept in one node all cover that node's range, so once united
//    only the one leaving last is kept (whatever a later box meets there, it
//    meets that one too, in the same group);
//  - a node all of whose live boxes (its own and its descendants') are of
//    one group is marked so, with one member: a later box covering its range
//    unites with that member without visiting the boxes below.
// Each node also knows the rightmost side kept in and below it: that box is
// never dropped while live, so a node whose rightmost side the sweep has
// passed holds no live box, and one that still reaches the sweep holds a
// live box in the group of its mark. Each entering box splits the mark only
// of the nodes its range cuts, so the work stays close to n log n even where
// many long boxes pass many others (rails and straps of a power grid).
class BoxGroups {
 public:
  BoxGroups(const std::vector<GrownBox>& boxes, uint32_t ranks) : boxes_(boxes), ranks_(ranks) {
    parent_.resize(boxes.size());
    std::iota(parent_.begin(), parent_.end(), 0u);
    tree_.resize(4 * static_cast<size_t>(std::max<uint32_t>(ranks, 1)));
  }

  void Enter(uint32_t i) {
    const GrownBox& b = boxes_[i];
    x_ = b.lx;
    Meet(1, 0, ranks_ - 1, b.ly, b.hy, i);
    Insert(1, 0, ranks_ - 1, b.ly, b.hy, i, Root(i));
  }
  uint32_t Root(uint32_t i) {
    while (parent_[i] != i) {
      parent_[i] = parent_[parent_[i]];
      i = parent_[i];
    }
    return i;
  }

 private:
  struct Node {
    int64_t right = INT64_MIN;  // the rightmost side kept here and below
    uint32_t head = kNone;      // the node's own boxes, a list in pool_
    uint32_t member = kNone;
    bool one_group = true;  // all live boxes here and below in member's group
  };
  struct Entry {
    uint32_t box;
    uint32_t next;
  };

  void Unite(uint32_t a, uint32_t b) {
    const uint32_t ra = Root(a), rb = Root(b);
    if (ra != rb) parent_[ra] = rb;
  }
  void Free(uint32_t e) {
    pool_[e].next = free_;
    free_ = e;
  }

  // Unites i with every live box of the node's own list and keeps only the
  // one leaving last.
  void MeetList(Node& n, uint32_t i) {
    uint32_t keep = kNone;
    for (uint32_t e = n.head; e != kNone;) {
      const uint32_t next = pool_[e].next;
      const int64_t right = boxes_[pool_[e].box].hx;
      if (right < x_) {
        Free(e);
      } else {
        Unite(pool_[e].box, i);
        if (keep == kNone) {
          keep = e;
        } else {
          if (right > boxes_[pool_[keep].box].hx) std::swap(e, keep);
          Free(e);
        }
      }
      e = next;
    }
    if (keep != kNone) pool_[keep].next = kNone;
    n.head = keep;
  }

  // Unites i with every live box kept where [l, r] reaches.
  void Meet(size_t node, uint32_t lo, uint32_t hi, uint32_t l, uint32_t r, uint32_t i) {
    Node& n = tree_[node];
    if (n.right < x_ || r < lo || hi < l) return;
    MeetList(n, i);
    const bool covered = l <= lo && hi <= r;
    if (covered && n.one_group) {
      Unite(n.member, i);
    } else if (lo < hi) {
      const uint32_t mid = lo + (hi - lo) / 2;
      Meet(2 * node, lo, mid, l, r, i);
      Meet(2 * node + 1, mid + 1, hi, l, r, i);
    }
    if (covered) {
      n.one_group = true;
      n.member = i;
    }
  }

  // Keeps i (of the group with root group) in the nodes [l, r] covers.
  void Insert(size_t node, uint32_t lo, uint32_t hi, uint32_t l, uint32_t r, uint32_t i,
              uint32_t group) {
    if (r < lo || hi < l) return;
    Node& n = tree_[node];
    if (n.right < x_) {
      n.one_group = true;
      n.member = i;
    } else if (n.one_group && Root(n.member) != group) {
      n.one_group = false;
    }
    n.right = std::max(n.right, boxes_[i].hx);
    if (l <= lo && hi <= r) {
      uint32_t e;
      if (free_ != kNone) {
        e = free_;
        free_ = pool_[e].next;
        pool_[e] = {i, n.head};
      } else {
        e = static_cast<uint32_t>(pool_.size());
        pool_.push_back({i, n.head});
      }
      n.head = e;
      return;
    }
    const uint32_t mid = lo + (hi - lo) / 2;
    Insert(2 * node, lo, mid, l, r, i, group);
    Insert(2 * node + 1, mid + 1, hi, l, r, i, group);
  }

  const std::vector<GrownBox>& boxes_;
  const uint32_t ranks_;
  int64_t x_ = INT64_MIN;  // the sweep
  std::vector<uint32_t> parent_;
  std::vector<Node> tree_;
  std::vector<Entry> pool_;
  uint32_t free_ = kNone;
};

}  // namespace

std::vector<uint8_t> MarkOctangularGroups(const std::vector<Box<int>>& boxes,
                                          const std::vector<uint8_t>& classes, int64_t reach) {
  const size_t n = boxes.size();
  std::vector<uint8_t> marks(n, 0);
  if (n == 0 || n >= UINT32_MAX / 4 || classes.size() != n) return marks;
  if (std::none_of(classes.begin(), classes.end(), [](uint8_t c) { return c == 2; })) {
    return marks;
  }
  // A shape without a box meets nothing: a group of its own.
  std::vector<uint32_t> valid;
  std::vector<int64_t> ys;
  for (uint32_t i = 0; i < n; ++i) {
    if (!boxes[i].IsValid()) continue;
    valid.push_back(i);
    ys.push_back(int64_t{boxes[i].low.y} - reach);
    ys.push_back(int64_t{boxes[i].high.y} + reach);
  }
  std::sort(ys.begin(), ys.end());
  ys.erase(std::unique(ys.begin(), ys.end()), ys.end());
  const auto rank = [&ys](int64_t y) {
    return static_cast<uint32_t>(std::lower_bound(ys.begin(), ys.end(), y) - ys.begin());
  };
  std::vector<GrownBox> grown(n);
  for (const uint32_t i : valid) {
    const Box<int>& b = boxes[i];
    grown[i] = {int64_t{b.low.x} - reach, int64_t{b.high.x} + reach, rank(int64_t{b.low.y} - reach),
                rank(int64_t{b.high.y} + reach)};
  }
  // Boxes enter at their left sides. Closed boxes that touch meet: a box
  // stays live while the sweep has not passed its right side.
  std::sort(valid.begin(), valid.end(),
            [&grown](uint32_t a, uint32_t b) { return grown[a].lx < grown[b].lx; });
  BoxGroups groups(grown, static_cast<uint32_t>(ys.size()));
  for (const uint32_t i : valid) groups.Enter(i);
  // Per group: bit 1 a 45-degree shape, bit 2 an any-angle one.
  std::vector<uint8_t> held(n, 0);
  for (uint32_t i = 0; i < n; ++i) {
    held[groups.Root(i)] |= classes[i] == 2 ? 1 : classes[i] >= 3 ? 2 : 0;
  }
  for (uint32_t i = 0; i < n; ++i) marks[i] = held[groups.Root(i)] == 1 ? 1 : 0;
  return marks;
}

}  // namespace zoru2
