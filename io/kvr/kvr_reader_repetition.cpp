// The KVR reader's delta codes, point lists and repetitions.

#include <limits>

#include "core/log.h"
#include "io/kvr/kvr_reader.h"
#include "model/repetition.h"

namespace zoru2::kvr {

namespace {

// Keeps the low 32 bits and reads them as signed, so 0x100000005 gives 5 and 0xFFFFFFFF gives -1.
int32_t Low32(int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(v)); }

}  // namespace

// A varint whose bit 0 is the sign and whose other bits are the magnitude, so 7 gives -3 and 6
// gives 3. The negation runs unsigned, so a magnitude of 2^63 wraps instead of overflowing.
long KvrReader::GetDelta1() {
  const unsigned long v = GetVUInt64();
  const unsigned long m = v >> 1;
  return static_cast<long>((v & 1) ? 0ul - m : m);
}

// Bits 0-2 choose one of eight directions 45 degrees apart, from (m, 0) through (0, m), (-m, 0)
// and (0, -m) to (m, -m), and the rest is m. For example, 27 gives m = 3 and direction 3, which is
// (-3, 3).
Point<long> KvrReader::GetDelta2FromU64(unsigned long v) const {
  const long m = static_cast<long>(v >> 3);
  switch (v & 7) {
    case 0:
      return Point<long>(m, 0);
    case 1:
      return Point<long>(m, m);
    case 2:
      return Point<long>(0, m);
    case 3:
      return Point<long>(-m, m);
    case 4:
      return Point<long>(-m, 0);
    case 5:
      return Point<long>(-m, -m);
    case 6:
      return Point<long>(0, -m);
    default:
      return Point<long>(m, -m);
  }
}

// An even varint is an octangular delta. An odd one holds dx, with bit 1 as the sign and bits 2
// and up as the magnitude, and is followed by dy in the GetDelta1 form. For example, 11 gives dx =
// -2.
Point<long> KvrReader::GetDelta3() {
  const unsigned long v = GetVUInt64();
  if ((v & 1) == 0) return GetDelta2FromU64(v);
  const unsigned long m = v >> 2;
  const long dx = static_cast<long>((v & 2) ? 0ul - m : m);
  return Point<long>(dx, GetDelta1());
}

// The low bit of bits goes to ProcessReuseValue for the point-list type, which is then read from
// previous_values_. out is cleared first and again on any failure, so a caller gets the whole list
// or nothing.
void KvrReader::ReadPointList(unsigned char bits, DeltaVector& out) {
  out.clear();
  ProcessReuseValue<kPointListType>(bits & 1);
  if (!good()) return;
  const unsigned long n = GetVUInt64();
  // Every item takes at least one byte; a ring or path keeps its point
  // count in 32 bits.
  if (!good() || !CheckCount(n, 1, "point count")) return;
  // Counts of 2147483647 (half of UINT32_MAX) and above are refused.
  if (n >= std::numeric_limits<uint32_t>::max() / 2) {
    LogError("Invalid point count = ", n);
    ok_ = false;
    return;
  }
  const PointListType type = *previous_values_.point_list_type_;
  switch (type) {
    case kOctangular:
      out.reserve(n);
      for (unsigned long i = 0; i < n && good(); ++i) out.push_back(GetDelta2FromU64(GetVUInt64()));
      break;
    case kManhattanH:
    case kManhattanV:
      // Manhattan lists hold n one-dimensional deltas, two per point: (dx, dy) for kManhattanH and
      // (dy, dx) for kManhattanV. n = 6 gives three points, and an odd n is refused.
      if (n % 2 != 0) {
        LogError(type == kManhattanH ? "Invalid point count for kManhattanH! count = "
                                     : "Invalid point count for kManhattanV! count = ",
                 n);
        ok_ = false;
        return;
      }
      out.reserve(n / 2);
      for (unsigned long i = 0; i < n / 2 && good(); ++i) {
        const long a = GetDelta1();
        const long b = GetDelta1();
        out.push_back(type == kManhattanH ? Point<long>(a, b) : Point<long>(b, a));
      }
      break;
    default:
      out.reserve(n);
      for (unsigned long i = 0; i < n && good(); ++i) out.push_back(GetDelta3());
      break;
  }
  if (!good()) out.clear();
}

// Each delta moves on from the previous point, so the result has deltas.size() + 1 points. For
// example, (10, 0) with deltas (5, 0), (0, -3) gives (10, 0), (15, 0), (15, -3). The sums wrap in
// unsigned 64 bits, and only their low 32 bits are kept.
std::vector<Point<int>> KvrReader::GetPointsFromFirstOrderDelta(const DeltaVector& deltas,
                                                                const Point<int>& start) const {
  std::vector<Point<int>> points;
  points.reserve(deltas.size() + 1);
  points.push_back(start);
  int64_t x = start.x, y = start.y;
  for (const Point<long>& d : deltas) {
    x = static_cast<int64_t>(static_cast<uint64_t>(x) + static_cast<uint64_t>(d.x));
    y = static_cast<int64_t>(static_cast<uint64_t>(y) + static_cast<uint64_t>(d.y));
    points.emplace_back(Low32(x), Low32(y));
  }
  return points;
}

// Each delta changes a running step, and each point is the previous point plus that step. From (0,
// 0) with deltas (1, 0), (1, 0), the steps are (1, 0) then (2, 0), giving the points (0, 0), (1,
// 0), (3, 0).
std::vector<Point<int>> KvrReader::GetPointsFromSecondOrderDelta(const DeltaVector& deltas,
                                                                 const Point<int>& start) const {
  std::vector<Point<int>> points;
  points.reserve(deltas.size() + 1);
  points.push_back(start);
  int32_t dx = 0, dy = 0;
  for (const Point<long>& d : deltas) {
    dx = WrappingAdd(dx, Low32(d.x));
    dy = WrappingAdd(dy, Low32(d.y));
    const Point<int>& last = points.back();
    points.emplace_back(WrappingAdd(last.x, dx), WrappingAdd(last.y, dy));
  }
  return points;
}

// The first byte is the kind. kind is assigned only at the end, after every read succeeded; any
// failure resets out again.
void KvrReader::ReadRepetition(KvrRepetition& out) {
  out.Reset();
  const unsigned char kind = GetByte();
  if (stream_->error()) return;
  // A count beyond 32 bits clears ok_ and is still returned truncated; the check after the switch
  // then discards the whole repetition.
  auto count = [this](const char* what) -> uint32_t {
    const unsigned long n = GetVUInt64();
    if (good() && n > std::numeric_limits<uint32_t>::max()) {
      LogError("Invalid repetition ", what, " = ", n);
      ok_ = false;
    }
    return static_cast<uint32_t>(n);
  };
  switch (kind) {
    case 0:
      return;
    // A grid whose two steps are read unsigned: the x step goes to points[0] and the y step to
    // second_y.
    case 1: {
      out.first_count = count("x count");
      out.second_count = count("y count");
      const long xs = static_cast<long>(GetVUInt64());
      out.second_y = static_cast<long>(GetVUInt64());
      out.points.emplace_back(xs, 0);
      break;
    }
    case 2:
      out.first_count = count("count");
      out.second_count = 1;
      out.points.emplace_back(static_cast<long>(GetVUInt64()), 0);
      break;
    case 3:
      out.first_count = 1;
      out.second_count = count("count");
      out.points.emplace_back(0, 0);
      out.second_y = static_cast<long>(GetVUInt64());
      break;
    case 8: {
      out.first_count = count("first count");
      out.second_count = count("second count");
      out.points.push_back(GetDelta3());
      const Point<long> second = GetDelta3();
      out.second_x = second.x;
      out.second_y = second.y;
      break;
    }
    case 9:
      out.first_count = count("count");
      out.second_count = 1;
      out.points.push_back(GetDelta3());
      break;
    // These kinds are explicit lists of n - 1 offsets from the first instance, each read as a gap
    // added to a running sum. Kinds 5, 7 and 11 multiply every gap by one grid value. Kinds 4 and
    // 5 run along x, 6 and 7 along y, and 10 and 11 in two dimensions. For example, kind 5 with n
    // = 3, grid 10 and gaps 2, 3 gives (20, 0), (50, 0).
    case 4:
    case 5:
    case 6:
    case 7:
    case 10:
    case 11: {
      const uint32_t n = count("count");
      const bool grid_form = kind == 5 || kind == 7 || kind == 11;
      const uint64_t grid = grid_form ? GetVUInt64() : 1;
      // Every offset takes at least one byte, so n - 1 is checked against the stream before
      // anything is reserved. An n of 0 or 1 reads no offsets.
      if (!good() || (n > 1 && !CheckCount(n - 1, 1, "repetition count"))) break;
      out.first_count = n;
      if (n > 1) out.points.reserve(n - 1);
      uint64_t sx = 0, sy = 0;
      for (uint32_t i = 1; i < n && good(); ++i) {
        if (kind <= 7) {
          sx += grid * GetVUInt64();
          out.points.push_back(kind <= 5 ? Point<long>(static_cast<long>(sx), 0)
                                         : Point<long>(0, static_cast<long>(sx)));
        } else {
          const Point<long> d = GetDelta3();
          sx += grid * static_cast<uint64_t>(d.x);
          sy += grid * static_cast<uint64_t>(d.y);
          out.points.emplace_back(static_cast<long>(sx), static_cast<long>(sy));
        }
      }
      break;
    }
    default:
      LogError("Readed a invalid repetition type: ", static_cast<int>(kind));
      ok_ = false;
      return;
  }
  if (!good()) {
    out.Reset();
    return;
  }
  out.kind = kind;
}

// Kind 0 means no repetition and gives false. Steps and offsets are narrowed with Low32.
bool KvrReader::ConvertKvrRepetitionToZoru(const KvrRepetition& in, Repetition& out) const {
  switch (in.kind) {
    case 0:
      return false;
    case 1:
    case 2:
    case 3:
    case 8:
    case 9: {
      ArrayInfo a;
      a.count_a = in.first_count;
      a.count_b = in.second_count;
      if (!in.points.empty()) a.step_a = Point<int>(Low32(in.points[0].x), Low32(in.points[0].y));
      a.step_b = Point<int>(Low32(in.second_x), Low32(in.second_y));
      out.info_ = a;
      return true;
    }
    // The leading 0 stands for the first instance, so offsets (20, 0), (50, 0) of kind 5 become
    // {0, 20, 50}. Kinds 6 and 7 take the y coordinates.
    case 4:
    case 5:
    case 6:
    case 7: {
      const bool vertical = in.kind >= 6;
      std::vector<int, Allocator<int>> values;
      values.reserve(in.points.size() + 1);
      values.push_back(0);
      for (const Point<long>& p : in.points) values.push_back(Low32(vertical ? p.y : p.x));
      if (vertical) {
        out.info_ = VerticalVectorInfo(std::move(values));
      } else {
        out.info_ = HorizontalVectorInfo(std::move(values));
      }
      return true;
    }
    case 10:
    case 11: {
      std::vector<Point<int>> offsets;
      offsets.reserve(in.points.size() + 1);
      offsets.emplace_back(0, 0);
      for (const Point<long>& p : in.points) offsets.emplace_back(Low32(p.x), Low32(p.y));
      out.info_ = OrdinaryVectorInfo(offsets.data(), static_cast<uint32_t>(offsets.size()));
      return true;
    }
    default:
      LogError("Invalid repetition type: ", static_cast<int>(in.kind));
      return false;
  }
}

}  // namespace zoru2::kvr
