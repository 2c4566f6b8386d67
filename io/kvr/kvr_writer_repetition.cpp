// The KVR writer's delta codes, point lists and repetitions.

#include <numeric>

#include "core/log.h"
#include "io/kvr/kvr_writer.h"
#include "model/repetition.h"

namespace zoru2::kvr {

namespace {

// The magnitude of v as an unsigned value. Subtracting in unsigned arithmetic also gives 2^63 for
// the most negative int64_t, where signed negation would overflow.
uint64_t Magnitude(int64_t v) {
  return v < 0 ? 0ull - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
}

// Element counts of the file form: the counts of a repetition of the model
// are 32-bit, so they always fit.
uint32_t Count(uint64_t n) { return static_cast<uint32_t>(n); }

}  // namespace

// Fills scratch_ with the n - 1 differences between consecutive points. Each coordinate is widened
// to long before subtracting. Fewer than two points leave scratch_ empty. Example: (0,0), (3,0),
// (3,4) give (3,0), (0,4).
void KvrWriter::FirstOrderDeltas(const Point<int>* points, uint32_t n) {
  scratch_.clear();
  if (n < 2) return;
  scratch_.reserve(n - 1);
  for (uint32_t i = 1; i < n; ++i) {
    scratch_.emplace_back(static_cast<long>(points[i].x) - points[i - 1].x,
                          static_cast<long>(points[i].y) - points[i - 1].y);
  }
}

// Replaces every delta after the first by its difference from the delta before it; the first stays
// as it is. Example: (3,0), (0,4) become (3,0), (-3,4).
void KvrWriter::ToSecondOrder() {
  // Backwards, so that each difference still sees the first-order delta
  // before it.
  for (size_t i = scratch_.size(); i-- > 1;) {
    scratch_[i].x -= scratch_[i - 1].x;
    scratch_[i].y -= scratch_[i - 1].y;
  }
}

// True when every delta is horizontal, vertical or on a 45-degree diagonal, which are the only
// forms PutDelta2 can encode. An empty scratch_ also gives true.
bool KvrWriter::ScratchIsOctangular() const {
  for (const Point<long>& d : scratch_) {
    if (d.x != 0 && d.y != 0 && d.x != d.y && d.x != -d.y) return false;
  }
  return true;
}

// Moves scratch_ into the remembered point list and sets at most one bit of tips. The same type
// with an equal list sets nothing and leaves scratch_ untouched. The same type with another list
// sets list_bit. A new type sets type_bit. After a swap, scratch_ holds the list that was
// remembered before.
void KvrWriter::PointListTipsSet(unsigned char& tips, PointListType type, unsigned char type_bit,
                                 unsigned char list_bit) {
  PreviousValues& pv = previous_values_;
  if (pv.point_list_type_ && *pv.point_list_type_ == type) {
    if (pv.has_point_list_ && pv.point_list_ == scratch_) return;
    pv.point_list_.swap(scratch_);
    pv.has_point_list_ = true;
    tips |= list_bit;
    return;
  }
  pv.point_list_type_ = type;
  pv.point_list_.swap(scratch_);
  pv.has_point_list_ = true;
  tips |= type_bit;
}

// The sign goes in the lowest bit and the magnitude above it: 3 is written as 6, and -3 as 7.
void KvrWriter::PutDelta1(long d) {
  const uint64_t m = Magnitude(d);
  PutVUInt(d < 0 ? 2 * m + 1 : 2 * m);
}

// The low three bits give the direction, counterclockwise from +x: 0 +x, 1 +x+y, 2 +y, 3 -x+y, 4
// -x, 5 -x-y, 6 -y, 7 +x-y. The magnitude sits above them. Example: (-2,2) gives 19, and (2,-2)
// gives 23. (0,0) falls in the first branch and gives 0.
void KvrWriter::PutDelta2(long dx, long dy) {
  if (dy == 0) {
    PutVUInt(dx < 0 ? 8 * Magnitude(dx) + 4 : 8 * Magnitude(dx));
  } else if (dx == 0) {
    PutVUInt(dy < 0 ? 8 * Magnitude(dy) + 6 : 8 * Magnitude(dy) + 2);
  } else if (dx == dy) {
    PutVUInt(dy < 0 ? 8 * Magnitude(dy) + 5 : 8 * Magnitude(dy) + 1);
  } else if (dx == -dy) {
    PutVUInt(dy > 0 ? 8 * Magnitude(dy) + 3 : 8 * Magnitude(dx) + 7);
  } else {
    // A delta that is not octangular writes nothing and marks the whole write as failed.
    LogError("Not delta2 data, an internal BUG occurred while exporting delta2 data!");
    failed_ = true;
  }
}

// Axis-aligned deltas, including zero, take the PutDelta2 form, whose first number is even on
// those branches. A general delta has an odd first number: the magnitude of dx with its sign in
// bit 1, followed by dy as a delta1. Example: (3,-2) writes 13, then 5.
void KvrWriter::PutDelta3(long dx, long dy) {
  if (dx == 0 || dy == 0) {
    PutDelta2(dx, dy);
    return;
  }
  PutVUInt(dx > 0 ? 4 * Magnitude(dx) + 1 : 4 * Magnitude(dx) + 3);
  PutDelta1(dy);
}

// Writes the remembered list, so point_list_type_ must already be set. Both Manhattan forms write
// twice as many values as there are deltas, and each delta gives two delta1 values. The horizontal
// form puts x first and the vertical form puts y first.
void KvrWriter::WritePointList(bool without_type) {
  const PreviousValues& pv = previous_values_;
  const PointListType type = *pv.point_list_type_;
  const DeltaVector& list = pv.point_list_;
  if (!without_type) PutByte(type);
  switch (type) {
    case kManhattanH:
      PutVUInt(2 * list.size());
      for (const Point<long>& d : list) {
        PutDelta1(d.x);
        PutDelta1(d.y);
      }
      break;
    case kManhattanV:
      PutVUInt(2 * list.size());
      for (const Point<long>& d : list) {
        PutDelta1(d.y);
        PutDelta1(d.x);
      }
      break;
    case kOctangular:
      PutVUInt(list.size());
      for (const Point<long>& d : list) PutDelta2(d.x, d.y);
      break;
    default:
      PutVUInt(list.size());
      for (const Point<long>& d : list) PutDelta3(d.x, d.y);
      break;
  }
}

// Turns an a-by-b array into a file repetition with non-negative steps on the axis-aligned kinds.
// base receives the index of the element that becomes the origin, so that stepping forward covers
// the same positions. Example: a=1, b=4, step (0,-10) gives kind 3, step 10 and base 3, so the
// walk starts at the last copy.
void KvrWriter::GetArrayRepetition(const ArrayInfo& in, KvrRepetition& out,
                                   unsigned long& base) const {
  const uint32_t a = in.count_a, b = in.count_b;
  const Point<int>& sa = in.step_a;
  const Point<int>& sb = in.step_b;
  out.points.clear();
  if (a == 1 || b == 1) {
    const uint32_t n = a == 1 ? b : a;
    const Point<int>& s = a == 1 ? sb : sa;
    const Point<int>& other = a == 1 ? sa : sb;
    out.first_count = 1;
    out.second_count = n;
    out.points.emplace_back(other.x, other.y);
    if (s.x == 0) {
      out.kind = 3;
      out.second_x = 0;
      out.second_y = static_cast<int64_t>(Magnitude(s.y));
      base = s.y < 0 ? n - 1 : 0;
    } else if (s.y != 0) {
      out.kind = 9;
      out.second_x = s.x;
      out.second_y = s.y;
      base = 0;
    } else {
      out.kind = 2;
      out.second_x = static_cast<int64_t>(Magnitude(s.x));
      out.second_y = 0;
      base = s.x < 0 ? n - 1 : 0;
    }
    return;
  }
  // g is the index of the first element of the last a-row when elements are counted as i_a * b +
  // i_b.
  const unsigned long g = static_cast<unsigned long>(b) * (a - 1);
  // sa vertical and sb horizontal: b copies run along x and a copies along y.
  if (sa.x == 0 && sb.y == 0) {
    out.kind = 1;
    out.first_count = b;
    out.second_count = a;
    out.points.emplace_back(static_cast<long>(Magnitude(sb.x)), 0);
    out.second_x = 0;
    out.second_y = static_cast<int64_t>(Magnitude(sa.y));
    // Example: a=3, b=4, sa=(0,-5), sb=(-2,0) give g=8 and base 8+3=11. That is the far corner,
    // from which both positive steps start.
    base = (sa.y < 0 ? g : 0) + (sb.x < 0 ? b - 1 : 0);
  } else if (sa.y == 0 && sb.x == 0) {
    out.kind = 1;
    out.first_count = a;
    out.second_count = b;
    out.points.emplace_back(static_cast<long>(Magnitude(sa.x)), 0);
    out.second_x = 0;
    out.second_y = static_cast<int64_t>(Magnitude(sb.y));
    base = (sa.x < 0 ? g : 0) + (sb.y < 0 ? b - 1 : 0);
  } else {
    out.kind = 8;
    out.first_count = b;
    out.second_count = a;
    out.points.emplace_back(sb.x, sb.y);
    out.second_x = sa.x;
    out.second_y = sa.y;
    base = 0;
  }
}

// Fewer than two elements return false before out is reset, so out keeps its old contents. Kinds
// that are not handled return false after the reset.
bool KvrWriter::ConvertZoruRepetitionToKvr(const Repetition& in, KvrRepetition& out,
                                           unsigned long& base) const {
  if (in.Size() < 2) return false;
  out.Reset();
  switch (in.index()) {
    case Repetition::kArray:
      GetArrayRepetition(std::get<ArrayInfo>(in.info_), out, base);
      return true;
    case Repetition::kOrdinaryVector: {
      const OrdinaryVectorInfo& v = std::get<OrdinaryVectorInfo>(in.info_);
      // The points are the offsets after the first, relative to the first offset. WrappingSub is
      // used so the difference does not overflow int.
      out.kind = 10;
      out.first_count = v.count;
      out.points.reserve(v.count - 1);
      for (uint32_t k = 1; k < v.count; ++k) {
        out.points.emplace_back(WrappingSub(v.offsets[k].x, v.offsets[0].x),
                                WrappingSub(v.offsets[k].y, v.offsets[0].y));
      }
      base = 0;
      return true;
    }
    case Repetition::kHorizontalVector:
    case Repetition::kVerticalVector: {
      const bool vertical = in.index() == Repetition::kVerticalVector;
      const auto& v = vertical ? std::get<VerticalVectorInfo>(in.info_).y_offsets
                               : std::get<HorizontalVectorInfo>(in.info_).x_offsets;
      const size_t n = v.size();
      out.kind = vertical ? 6 : 4;
      out.first_count = Count(n);
      // The origin is the first offset when the list rises from end to end, and the last one
      // otherwise. Example: x offsets 30, 20, 0 give base 2 and origin 0, and the walk from j=1
      // down to 0 yields the points 20, 30.
      base = v[n - 1] > v[0] ? 0 : n - 1;
      const int64_t origin = v[base];
      out.points.reserve(n - 1);
      auto add = [&](size_t j) {
        // The value is widened to int64_t before subtracting, so the difference cannot overflow.
        const int64_t d = int64_t{v[j]} - origin;
        if (vertical) {
          out.points.emplace_back(0, d);
        } else {
          out.points.emplace_back(d, 0);
        }
      };
      if (base == 0) {
        for (size_t j = 1; j < n; ++j) add(j);
      } else {
        for (size_t j = n - 1; j-- > 0;) add(j);
      }
      return true;
    }
    default:
      return false;
  }
}

// Writes the remembered repetition as its kind byte followed by its fields. Kind 0 is the byte
// alone, and an unknown kind writes nothing.
void KvrWriter::WriteRepetition() {
  const KvrRepetition& r = previous_values_.repetition_;
  switch (r.kind) {
    case 0:
      PutByte(0);
      return;
    case 1:
      PutByte(1);
      PutVUInt(r.first_count);
      PutVUInt(r.second_count);
      // Kind 1 stores magnitudes, so both casts see non-negative values.
      PutVUInt(static_cast<uint64_t>(r.points[0].x));
      PutVUInt(static_cast<uint64_t>(r.second_y));
      return;
    case 2:
      PutByte(2);
      PutVUInt(r.second_count);
      PutVUInt(static_cast<uint64_t>(r.second_x));
      return;
    case 3:
      PutByte(3);
      PutVUInt(r.second_count);
      PutVUInt(static_cast<uint64_t>(r.second_y));
      return;
    case 4:
    case 6: {
      const bool vertical = r.kind == 6;
      // Gaps wrap modulo 2^64 when the offsets decrease; the reader's 64-bit
      // running sum undoes the wrap, also after division by the grid.
      std::vector<uint64_t> gaps;
      gaps.reserve(r.points.size());
      uint64_t previous = 0;
      uint64_t grid = 0;
      // Each gap is the difference from the previous point, starting at 0, and grid is their
      // running gcd. Example: 6, 12, 24 give gaps 6, 6, 12 and grid 6. The writer then emits kind
      // 5 (or 7 when vertical), the count, 6, and then 1, 1, 2. A single gap is always written as
      // it is.
      for (const Point<long>& p : r.points) {
        const uint64_t value = static_cast<uint64_t>(vertical ? p.y : p.x);
        gaps.push_back(value - previous);
        previous = value;
        grid = std::gcd(grid, gaps.back());
      }
      const bool on_grid = gaps.size() >= 2 && grid >= 2;
      PutByte(static_cast<unsigned char>(r.kind + (on_grid ? 1 : 0)));
      PutVUInt(r.first_count);
      if (on_grid) PutVUInt(grid);
      for (uint64_t gap : gaps) PutVUInt(on_grid ? gap / grid : gap);
      return;
    }
    case 8:
      PutByte(8);
      PutVUInt(r.first_count);
      PutVUInt(r.second_count);
      PutDelta3(r.points[0].x, r.points[0].y);
      PutDelta3(r.second_x, r.second_y);
      return;
    case 9:
      PutByte(9);
      PutVUInt(r.second_count);
      PutDelta3(r.second_x, r.second_y);
      return;
    case 10: {
      // grid is the gcd of both coordinates of every consecutive difference, starting from the
      // origin. Example: (4,0), (4,6) give differences (4,0) and (0,6), so grid is 2 and the
      // writer emits kind 11 with deltas (2,0) and (0,3). When every difference is zero, grid
      // stays 0 and no grid is used.
      uint64_t grid = 0;
      long px = 0, py = 0;
      for (const Point<long>& p : r.points) {
        grid = std::gcd(grid, Magnitude(p.x - px));
        grid = std::gcd(grid, Magnitude(p.y - py));
        px = p.x;
        py = p.y;
      }
      const bool on_grid = grid >= 2;
      // The divisions below are exact because grid divides every difference.
      const long g = on_grid ? static_cast<long>(grid) : 1;
      PutByte(on_grid ? 11 : 10);
      PutVUInt(r.first_count);
      if (on_grid) PutVUInt(grid);
      px = py = 0;
      for (const Point<long>& p : r.points) {
        PutDelta3((p.x - px) / g, (p.y - py) / g);
        px = p.x;
        py = p.y;
      }
      return;
    }
    default:
      return;
  }
}

}  // namespace zoru2::kvr
