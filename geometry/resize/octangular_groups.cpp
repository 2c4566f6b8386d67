#include "geometry/resize/octangular_groups.h"

#include <algorithm>
#include <numeric>

namespace zoru2 {

namespace {

// A box grown by the reach, in 64 bits.
struct GrownBox {
  int64_t lx, ly, hx, hy;
};

uint32_t Root(std::vector<uint32_t>& parent, uint32_t i) {
  while (parent[i] != i) {
    parent[i] = parent[parent[i]];
    i = parent[i];
  }
  return i;
}

}  // namespace

std::vector<uint8_t> MarkOctangularGroups(const std::vector<Box<int>>& boxes,
                                          const std::vector<uint8_t>& classes, int64_t reach) {
  const size_t n = boxes.size();
  std::vector<uint8_t> marks(n, 0);
  if (n == 0 || n >= UINT32_MAX || classes.size() != n) return marks;
  if (std::none_of(classes.begin(), classes.end(), [](uint8_t c) { return c == 2; })) {
    return marks;
  }
  std::vector<GrownBox> grown(n);
  std::vector<uint32_t> order;
  order.reserve(n);
  for (uint32_t i = 0; i < n; ++i) {
    const Box<int>& b = boxes[i];
    grown[i] = {int64_t{b.low.x} - reach, int64_t{b.low.y} - reach, int64_t{b.high.x} + reach,
                int64_t{b.high.y} + reach};
    // A shape without a box meets nothing: a group of its own.
    if (b.IsValid()) order.push_back(i);
  }
  std::sort(order.begin(), order.end(), [&grown](uint32_t a, uint32_t b) {
    return grown[a].lx < grown[b].lx || (grown[a].lx == grown[b].lx && a < b);
  });
  std::vector<uint32_t> parent(n);
  std::iota(parent.begin(), parent.end(), 0u);
  // A sweep in x over the boxes by their left sides. The active boxes are
  // those whose right side the sweep has not passed. One that another box
  // has joined and covers (in y, and up to at least its right side) is
  // dropped: every later box that meets it meets the covering one too, so
  // stacks of boxes cost no more than a row of them. Only staircases of
  // boxes, each overlapping many but covering none, run into the budget.
  std::vector<uint32_t> active;
  int64_t budget = 64 * static_cast<int64_t>(n) + 4096;
  for (const uint32_t i : order) {
    const GrownBox& g = grown[i];
    size_t keep = 0;
    for (const uint32_t a : active) {
      if (--budget < 0) return std::vector<uint8_t>(n, 0);
      const GrownBox& h = grown[a];
      if (h.hx < g.lx) continue;  // passed: no later box meets it
      if (h.ly <= g.hy && h.hy >= g.ly) {
        const uint32_t ra = Root(parent, a), ri = Root(parent, i);
        if (ra != ri) parent[ra] = ri;
        if (g.ly <= h.ly && h.hy <= g.hy && h.hx <= g.hx) continue;  // covered
      }
      active[keep++] = a;
    }
    active.resize(keep);
    active.push_back(i);
  }
  // Per group: bit 1 a 45-degree shape, bit 2 an any-angle one.
  std::vector<uint8_t> held(n, 0);
  for (uint32_t i = 0; i < n; ++i) {
    held[Root(parent, i)] |= classes[i] == 2 ? 1 : classes[i] >= 3 ? 2 : 0;
  }
  for (uint32_t i = 0; i < n; ++i) marks[i] = held[Root(parent, i)] == 1 ? 1 : 0;
  return marks;
}

}  // namespace zoru2
