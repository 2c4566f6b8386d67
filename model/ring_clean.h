#ifndef ZORU_MODEL_RING_CLEAN_H_
#define ZORU_MODEL_RING_CLEAN_H_

#include "model/point.h"

namespace zoru2 {

// Cleans a closed ring in place: removes consecutive duplicates (keeping the
// first of each run), a last point equal to the first, and then, pass after
// pass, every vertex collinear with its two neighbours, the wrap-around
// included. Collinearity ignores direction, so zero-length edges and spikes
// (the ring doubling back along a line) go too. count becomes 0 when 2 points
// or fewer remain; rings of 2 points or fewer on entry are left untouched.
// Exact: cross products are formed in 128 bits.
template <typename T>
void RemoveDuplicateAndCollinearPoint(Point<T>* points, unsigned& count);

// Cleans an open path (a centre line) in place: removes consecutive
// duplicates, then in one pass every interior point that continues straight
// on between its neighbours. The first and last points are always kept;
// counts 0 and 1 are left as they are. A point where the path turns back on
// itself (a 180-degree turn) is kept: dropping it would shorten the drawn
// path. Exact: differences in 64 bits, products in 128 bits.
template <typename T>
void FilterPath(Point<T>* points, unsigned& count);

}  // namespace zoru2

#endif  // ZORU_MODEL_RING_CLEAN_H_
