#include "model/path.h"

#include <cmath>
#include <cstring>
#include <utility>

#include "core/log.h"
#include "model/point_array.h"

namespace zoru2 {

Path<int>::Path(const Point<int>* points, uint32_t count, int32_t width, int32_t begin_extension,
                int32_t end_extension)
    : points_(CopyPoints(points, count)),
      count_(count),
      width_(width),
      begin_extension_(begin_extension),
      end_extension_(end_extension) {}

Path<int>::Path(const Path& other)
    : points_(CopyPoints(other.points_, other.count_)),
      count_(other.count_),
      width_(other.width_),
      begin_extension_(other.begin_extension_),
      end_extension_(other.end_extension_) {}

Path<int>& Path<int>::operator=(const Path& other) {
  if (this == &other) return *this;
  Point<int>* copy = CopyPoints(other.points_, other.count_);
  Release();
  points_ = copy;
  count_ = other.count_;
  width_ = other.width_;
  begin_extension_ = other.begin_extension_;
  end_extension_ = other.end_extension_;
  return *this;
}

Path<int>::Path(Path&& other) noexcept { TakeFrom(other); }

Path<int>& Path<int>::operator=(Path&& other) noexcept {
  if (this == &other) return *this;
  Release();
  TakeFrom(other);
  return *this;
}

// Takes the points, count, width and extensions; other keeps none of them
// and loses its outline. This path's own outline cache stays empty.
void Path<int>::TakeFrom(Path& other) noexcept {
  points_ = std::exchange(other.points_, nullptr);
  count_ = std::exchange(other.count_, 0);
  width_ = std::exchange(other.width_, 0);
  begin_extension_ = std::exchange(other.begin_extension_, 0);
  end_extension_ = std::exchange(other.end_extension_, 0);
  other.ResetOutline();
}

Path<int>::~Path() {
  Release();
  width_ = 0;
  begin_extension_ = 0;
  end_extension_ = 0;
}

void Path<int>::Release() {
  if (points_ != nullptr) zoru_free(points_);
  points_ = nullptr;
  count_ = 0;
  ResetOutline();
}

void Path<int>::Init(Point<int>* points, uint32_t count, int32_t width, int32_t begin_extension,
                     int32_t end_extension) {
  Release();
  points_ = points;
  count_ = count;
  width_ = width;
  begin_extension_ = begin_extension;
  end_extension_ = end_extension;
}

namespace {

using PointD = Point<double>;
using OutlinePoints = std::vector<Point<int>, Allocator<Point<int>>>;

PointD ToD(const Point<int>& p) { return PointD(p.x, p.y); }
PointD Scale(const PointD& v, double s) { return PointD(v.x * s, v.y * s); }
double Dot(const PointD& a, const PointD& b) { return a.x * b.x + a.y * b.y; }
PointD LeftNormal(const PointD& d) { return PointD(-d.y, d.x); }
Point<int> Round(const PointD& p) { return Point<int>(p); }  // unsaturated rounding

// The left normal divided by its length, unless that length is below 1e-9.
PointD UnitLeftNormal(const PointD& d) {
  const PointD g = LeftNormal(d);
  const double len = std::sqrt(Dot(g, g));
  return len < 1e-9 ? g : Scale(g, 1.0 / len);
}

bool Near(const PointD& a, const PointD& b) {
  return std::fabs(a.x - b.x) <= 1e-9 && std::fabs(a.y - b.y) <= 1e-9;
}

// Where the two offset lines of a vertex p meet, for offset vectors v and w
// of equal length: p + v when they agree; p itself when the path doubles
// back; the mitre point p + m |v|^2 / |m|^2 (m the mean of v and w) when they
// are not perpendicular; p + v + w when they are.
Point<int> Join(const PointD& p, const PointD& v, const PointD& w) {
  if (Near(v, w)) return Round(p + v);
  if (Near(v, -w)) return Round(p);
  if (std::fabs(Dot(v, w)) > 1e-9) {
    const PointD m = Scale(v + w, 0.5);
    return Round(p + Scale(m, Dot(v, v) / Dot(m, m)));
  }
  return Round(p + v + w);
}

// The points of one side (left or right) at an interior vertex p. a and b
// are that side's unit normals of the incoming and outgoing segment; outer
// tells whether this side is the outside of a turn sharper than 90 degrees,
// where a single mitre point would shoot far out: the corner is then cut by
// up to three points.
void AppendJoin(const PointD& p, double h, const PointD& a, const PointD& b, const PointD& u1,
                const PointD& u2, bool outer, OutlinePoints& out) {
  if (!outer) {
    out.push_back(Join(p, Scale(a, h), Scale(b, h)));
    return;
  }
  const PointD ha = Scale(a, h);
  const Point<int> pa = Join(p, ha, Scale(u2, -h));
  const Point<int> pb = Join(p, Scale(u2, -h), Scale(u1, h));
  const Point<int> pc = Join(p, Scale(u1, h), Scale(b, h));
  if (std::fabs(Dot(ToD(pa) - ToD(pb), ha)) >= 1e-9) out.push_back(pa);
  out.push_back(pb);
  if (std::fabs(Dot(ToD(pc) - ToD(pb), ha)) >= 1e-9) out.push_back(pc);
}

}  // namespace

void Path<int>::ConvertSinglePoint(OutlinePoints& out) const {
  const double h = static_cast<double>(width_ / 2);
  const double b = begin_extension_;
  const double e = end_extension_;
  const double x = points_[0].x;
  const double y = points_[0].y;
  if (begin_extension_ == 0 && end_extension_ == 0) {
    out.push_back(Round(PointD(x, y + h)));
    out.push_back(Round(PointD(x, y - h)));
    return;
  }
  out.push_back(Round(PointD(x - b, y + h)));
  out.push_back(Round(PointD(x + e, y + h)));
  out.push_back(Round(PointD(x + e, y - h)));
  out.push_back(Round(PointD(x - b, y - h)));
}

void Path<int>::UpdatePolygon() const {
  if (polygon_.count_ != 0 || count_ == 0) return;
  OutlinePoints outline;
  if (count_ == 1) {
    ConvertSinglePoint(outline);
  } else {
    const double h = static_cast<double>(width_ / 2);
    OutlinePoints left, right;
    left.reserve(uint64_t{count_} * 3);
    right.reserve(uint64_t{count_} * 3);
    {
      const PointD p0 = ToD(points_[0]);
      const PointD d = ToD(points_[1]) - p0;
      const PointD u = Unit(d);
      const PointD t = Unit(LeftNormal(d));
      const PointD back = Scale(u, begin_extension_);
      left.push_back(Round(p0 + Scale(t, h) - back));
      right.push_back(Round(p0 - Scale(t, h) - back));
    }
    for (uint32_t i = 1; i + 1 < count_; ++i) {
      const PointD p = ToD(points_[i]);
      const PointD d1 = p - ToD(points_[i - 1]);
      const PointD d2 = ToD(points_[i + 1]) - p;
      const PointD g1 = UnitLeftNormal(d1);
      const PointD g2 = UnitLeftNormal(d2);
      const PointD u1 = Unit(d1);
      const PointD u2 = Unit(d2);
      const bool sharp = Dot(g1, g2) < -1e-9;
      const double cross = g1.x * g2.y - g1.y * g2.x;
      // A path that turns straight back has no inner side: both sides go
      // around the turning point, so the outline covers the full length.
      const bool reverses = sharp && std::fabs(cross) <= 1e-9;
      const bool left_outer = sharp && (cross < -1e-9 || reverses);    // clockwise turn
      const bool right_outer = sharp && (-cross < -1e-9 || reverses);  // counter-clockwise
      AppendJoin(p, h, g1, g2, u1, u2, left_outer, left);
      AppendJoin(p, h, -g1, -g2, u1, u2, right_outer, right);
    }
    {
      const PointD pn = ToD(points_[count_ - 1]);
      const PointD d = pn - ToD(points_[count_ - 2]);
      const PointD u = Unit(d);
      const PointD t = Unit(LeftNormal(d));
      const PointD on = Scale(u, end_extension_);
      left.push_back(Round(pn + Scale(t, h) + on));
      right.push_back(Round(pn - Scale(t, h) + on));
    }
    outline = std::move(left);
    outline.insert(outline.end(), right.rbegin(), right.rend());
  }
  if (outline.empty()) return;
  if (outline.size() > UINT32_MAX) {
    LogError("Path outline has too many points. count is ", outline.size());
    return;
  }
  // The cache is only written when the outline has area: an outline that
  // cleans down to nothing leaves the (already empty) cache untouched, so
  // repeated queries of a degenerate path from several threads write nothing.
  const uint32_t n = static_cast<uint32_t>(outline.size());
  Polygon<int> built;
  built.Init(CopyPoints(outline.data(), n), n, PointsFlag(PointsFlag::kCleanPoints));
  if (built.count() != 0) polygon_ = std::move(built);
}

bool operator==(const Path<int>& a, const Path<int>& b) {
  if (a.count_ != b.count_ || a.width_ != b.width_ || a.begin_extension_ != b.begin_extension_ ||
      a.end_extension_ != b.end_extension_) {
    return false;
  }
  return a.count_ == 0 ||
         std::memcmp(a.points_, b.points_, sizeof(Point<int>) * static_cast<size_t>(a.count_)) == 0;
}

std::ostream& operator<<(std::ostream& os, const Path<int>& p) {
  os << "path[w" << p.width_ << 'b' << p.begin_extension_ << 'e' << p.end_extension_ << ']';
  for (uint32_t i = 0; i < p.count_; ++i) os << p.points_[i];
  return os;
}

}  // namespace zoru2
