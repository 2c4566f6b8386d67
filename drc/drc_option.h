#ifndef ZORU_DRC_DRC_OPTION_H_
#define ZORU_DRC_DRC_OPTION_H_

#include <cstdint>
#include <utility>
#include <vector>

#include "model/edge.h"
#include "model/layer.h"

namespace zoru2 {

// The results of a spacing check: pairs of whole edges, appended.
using DrcResult = std::vector<std::pair<Edge<int>, Edge<int>>>;

// The band of a spacing check in integer distances. A valid option always
// gives an interval open below and closed above, so d lies in it when
// lower < d <= upper.
struct DrcIntegerInterval {
  uint32_t lower = 0;
  uint32_t upper = 0;
  bool lower_closed = false;
  bool upper_closed = false;

  bool Contains(int64_t d) const {
    return (lower_closed ? d >= int64_t{lower} : d > int64_t{lower}) &&
           (upper_closed ? d <= int64_t{upper} : d < int64_t{upper});
  }
  friend bool operator==(const DrcIntegerInterval&, const DrcIntegerInterval&) = default;
};

// What a spacing check measures. Distances are in database units; bounds are
// compared with a tolerance of 1e-9.
struct DrcOption {
  // The layer always checked.
  Layer first_layer;
  // The other layer of a two-layer check (read only with second_layer_flag).
  Layer second_layer;
  // false: one-layer check of first_layer; true: first_layer against
  // second_layer.
  bool second_layer_flag = false;
  double lower = 0.0;
  double upper = 0.0;
  bool lower_inclusive = false;
  bool upper_inclusive = false;
  // true: edge-to-edge check; false: corner-to-corner check.
  bool edge_to_edge = false;
  // Corner check: concave corners instead of convex ones (boxes give none).
  // Edge check: distances across the inside of the shapes (width) instead of
  // the outside (spacing).
  bool concave = false;

  // Bounds in order (a single-value band closed at both ends), lower not
  // negative, upper within the unsigned 32-bit range; NaN fails.
  bool IsValid() const;
  // The band as integer distances; {0, 0, open, open} (empty) for an invalid
  // option.
  DrcIntegerInterval IntegerInterval() const;
  // A two-layer check of a layer against itself: the layer is read once and
  // every pair of it is reported once, whatever shapes the two edges or
  // corners come from.
  bool SameLayerTwice() const { return second_layer_flag && second_layer == first_layer; }
  // Whether two records with these tags (2 x shape index + layer bit) may be
  // paired: of different layers in a two-layer check, of one shape in a
  // one-layer check across the inside, else any two.
  bool TagsPair(uint32_t a, uint32_t b) const {
    if (SameLayerTwice()) return true;
    if (second_layer_flag) return ((a ^ b) & 1u) != 0;
    return !concave || a == b;
  }
  // Whether a real distance lies in the band, with the tolerance at both ends.
  // Distances come in long double: beyond about 1e7 units the rounding of a
  // double exceeds the tolerance, and a distance exactly on a band end would
  // fall either way.
  bool InBand(long double d) const {
    const long double lo = lower;
    const long double hi = upper;
    const bool above = lower_inclusive ? d >= lo - 1e-9L : d > lo + 1e-9L;
    const bool below = upper_inclusive ? d <= hi + 1e-9L : d < hi - 1e-9L;
    return above && below;
  }
};

}  // namespace zoru2

#endif  // ZORU_DRC_DRC_OPTION_H_
