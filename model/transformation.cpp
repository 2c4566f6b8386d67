/*
 * Composes placement transformations, b applied first and then a, for the general kind and for the
 * translation-only kind, and prints the variant. The variant overload sends all four pairings
 * through one visitor. Only two general transformations go through the full Compose; the other
 * pairings shift an offset directly.
 */
#include "model/transformation.h"

namespace zoru2 {

namespace {
// Quarter-turn codes outside 0..3 act as 0 when applied; composition works on
// the codes that act.
int EffectiveRotation(uint8_t r) { return r < 4 ? r : 0; }
}  // namespace

Transformation Compose(const Transformation& a, const Transformation& b) {
  Transformation r;
  const Point<double> off = a.ApplyLinear(b.dx, b.dy);
  r.dx = off.x + a.dx;
  r.dy = off.y + a.dy;
  r.magnification = a.magnification * b.magnification;
  const int ra = EffectiveRotation(a.rotation);
  const int rb = EffectiveRotation(b.rotation);
  // A mirrored a reverses the turn direction of b. For example, a mirrored with rotation 1 and b
  // with rotation 1 give (1 - 1 + 4) % 4 = 0; the +4 keeps the operand of % non-negative.
  if (a.magnification < 0) {
    r.rotation = static_cast<uint8_t>((ra - rb + 4) % 4);
  } else {
    r.rotation = static_cast<uint8_t>((ra + rb) % 4);
  }
  return r;
}

namespace {
struct ComposeVisitor {
  TransformationVariant operator()(const SimpleTransformation& a,
                                   const SimpleTransformation& b) const {
    return SimpleTransformation{SaturatingAdd(a.dx, b.dx), SaturatingAdd(a.dy, b.dy)};
  }
  // A translation applied after b only shifts b's offset, so b's magnification and rotation stay
  // as they are.
  TransformationVariant operator()(const SimpleTransformation& a, const Transformation& b) const {
    Transformation r = b;
    r.dx += static_cast<double>(a.dx);
    r.dy += static_cast<double>(a.dy);
    return r;
  }
  // A translation applied first is mapped by a's linear part. For example, a with rotation 1 and
  // magnification 1 and b = (2, 0) add (0, 2) to a's offset.
  TransformationVariant operator()(const Transformation& a, const SimpleTransformation& b) const {
    Transformation r = a;
    const Point<double> off = a.ApplyLinear(static_cast<double>(b.dx), static_cast<double>(b.dy));
    r.dx = off.x + a.dx;
    r.dy = off.y + a.dy;
    return r;
  }
  TransformationVariant operator()(const Transformation& a, const Transformation& b) const {
    return Compose(a, b);
  }
};
}  // namespace

TransformationVariant Compose(const TransformationVariant& a, const TransformationVariant& b) {
  return std::visit(ComposeVisitor{}, a, b);
}

std::ostream& operator<<(std::ostream& os, const TransformationVariant& t) {
  std::visit([&os](const auto& v) { os << v; }, t);
  return os;
}

}  // namespace zoru2
