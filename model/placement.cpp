/*
 * Implements the placement queries, each of which switches on the kind byte and casts to the
 * single or repeated record with the matching transformation type. Repeated placements are never
 * expanded: Trans(i) adds repetition offset i to the base transformation, and BoundingBox
 * transforms the child box once and then widens it by the repetition's own box. Transformed visits
 * the outer transformation, calls the record's TransformedImpl, merges base and outer through the
 * Under overloads, and rebuilds a fresh record through PlacementBuilder. Records come from
 * zoru_malloc through MakePlacement and are released by Deleter.
 */
#include "model/placement.h"

#include "model/placement_builder.h"

namespace zoru2 {

namespace {

using SimpleSingle = SinglePlacement<SimpleTransformation>;
using GeneralSingle = SinglePlacement<Transformation>;
using SimpleRep = RepPlacement<SimpleTransformation>;
using GeneralRep = RepPlacement<Transformation>;

// The translation as a general transformation (magnification 1, no turn).
Transformation AsGeneral(const SimpleTransformation& t) {
  // Every 32-bit integer offset converts to double exactly, so the widened translation loses
  // nothing.
  return Transformation{static_cast<double>(t.dx), static_cast<double>(t.dy), 1.0, 0};
}

// Widens a placed box by the repetition's extreme offsets, saturating.
Box<int> WidenByRepetition(const Box<int>& placed, const Repetition& r) {
  // Each copy is the placed box shifted by one offset, so adding the offsets' extreme corners
  // covers every copy: a placed box (0,0)-(10,10) with offsets spanning (0,0)-(100,50) gives
  // (0,0)-(110,60). Sums clamp at the 32-bit limits instead of wrapping, so a far corner never
  // jumps to the opposite side.
  const Box<int> rb = r.BoundingBox();
  const Point<int> lo(SaturatingAdd(placed.low.x, rb.low.x), SaturatingAdd(placed.low.y, rb.low.y));
  const Point<int> hi(SaturatingAdd(placed.high.x, rb.high.x),
                      SaturatingAdd(placed.high.y, rb.high.y));
  return Box<int>(lo, hi);
}

}  // namespace

// Kind is read before anything is destroyed. Only the repeated records hold a Repetition whose
// destructor must run; the block itself came from zoru_malloc in MakePlacement, so it goes back
// through zoru_free, not delete.
void Placement::Deleter::operator()(Placement* p) const noexcept {
  if (p == nullptr) return;
  switch (p->kind) {
    case kSimpleRepeated:
      static_cast<SimpleRep*>(p)->~SimpleRep();
      break;
    case kGeneralRepeated:
      static_cast<GeneralRep*>(p)->~GeneralRep();
      break;
    default:
      break;  // the other records hold nothing to destroy
  }
  zoru_free(p);
}

// Single kinds answer only index 0. Repeated kinds shift the base by the offset after its own turn
// and magnification, so the offsets are never rotated or scaled by the base.
TransformationVariant Placement::Trans(unsigned long i) const {
  switch (kind) {
    case kSimple:
      return i == 0 ? AsSingle<SimpleTransformation>().trans : SimpleTransformation{};
    case kGeneral:
      return i == 0 ? AsSingle<Transformation>().trans : Transformation{};
    case kSimpleRepeated: {
      const SimpleRep& r = static_cast<const SimpleRep&>(*this);
      if (i >= r.repetition.Size()) return SimpleTransformation{};
      const Point<int> o = r.repetition.Offset(i);
      // Example: base dx 10, dy 0 and offset (5,-3) give a translation of (15,-3); unlike Under,
      // overflow here wraps.
      return SimpleTransformation{WrappingAdd(r.trans.dx, o.x), WrappingAdd(r.trans.dy, o.y)};
    }
    case kGeneralRepeated: {
      const GeneralRep& r = static_cast<const GeneralRep&>(*this);
      if (i >= r.repetition.Size()) return Transformation{};
      const Point<int> o = r.repetition.Offset(i);
      Transformation t = r.trans;
      t.dx += static_cast<double>(o.x);
      t.dy += static_cast<double>(o.y);
      return t;
    }
    default:
      return SimpleTransformation{};
  }
}

unsigned long Placement::Size() const {
  switch (kind) {
    case kSimple:
    case kGeneral:
      return 1;
    case kSimpleRepeated:
    case kGeneralRepeated:
      // GetRepetition is non-null for exactly these two kinds.
      return GetRepetition()->Size();
    default:
      return 0;
  }
}

const Repetition* Placement::GetRepetition() const {
  switch (kind) {
    case kSimpleRepeated:
      return &static_cast<const SimpleRep&>(*this).repetition;
    case kGeneralRepeated:
      return &static_cast<const GeneralRep&>(*this).repetition;
    default:
      return nullptr;
  }
}

Box<int> Placement::BoundingBox(const Box<int>& child_box) const {
  switch (kind) {
    case kSimple:
      return child_box.Transformed(AsSingle<SimpleTransformation>().trans);
    case kGeneral:
      return child_box.Transformed(AsSingle<Transformation>().trans);
    case kSimpleRepeated: {
      const SimpleRep& r = static_cast<const SimpleRep&>(*this);
      if (!child_box.IsValid() || r.repetition.Size() == 0) return Box<int>();
      // The child box is transformed once and then widened, so the cost does not grow with the
      // number of copies.
      return WidenByRepetition(child_box.Transformed(r.trans), r.repetition);
    }
    case kGeneralRepeated: {
      const GeneralRep& r = static_cast<const GeneralRep&>(*this);
      if (!child_box.IsValid() || r.repetition.Size() == 0) return Box<int>();
      return WidenByRepetition(child_box.Transformed(r.trans), r.repetition);
    }
    default:
      return Box<int>();
  }
}

// Each case copy-constructs the record of its own type into a new zoru_malloc block, so a repeated
// record gets its own Repetition copy. Kind 0 is never allocated and falls to the default.
PlacementPtr Placement::CopyPlacement(const Placement* p) {
  if (p == nullptr) return nullptr;
  switch (p->kind) {
    case kSimple:
      return MakePlacement<SimpleSingle>(static_cast<const SimpleSingle&>(*p));
    case kGeneral:
      return MakePlacement<GeneralSingle>(static_cast<const GeneralSingle&>(*p));
    case kSimpleRepeated:
      return MakePlacement<SimpleRep>(static_cast<const SimpleRep&>(*p));
    case kGeneralRepeated:
      return MakePlacement<GeneralRep>(static_cast<const GeneralRep&>(*p));
    default:
      return nullptr;
  }
}

// std::visit instantiates the lambda once for each transformation type in the variant, and each
// instance switches on kind, so every call lands on one of the TransformedImpl instantiations
// listed below.
PlacementPtr Placement::Transformed(const TransformationVariant& outer) const {
  return std::visit(
      [this](const auto& t) -> PlacementPtr {
        switch (kind) {
          case kSimple:
            return AsSingle<SimpleTransformation>().TransformedImpl(t);
          case kGeneral:
            return AsSingle<Transformation>().TransformedImpl(t);
          case kSimpleRepeated:
            return AsRepeated<SimpleTransformation>().TransformedImpl(t);
          case kGeneralRepeated:
            return AsRepeated<Transformation>().TransformedImpl(t);
          default:
            return nullptr;
        }
      },
      outer);
}

namespace {

// The base transformation of a placement seen through an outer one:
// translations add with saturation; a translation under a general
// transformation becomes general (its offset mapped, kept in doubles); a
// general transformation under a translation is shifted; two general ones
// compose.
SimpleTransformation Under(const SimpleTransformation& base, const SimpleTransformation& outer) {
  // Example: base dx 2147483600 under outer dx 100 clamps to 2147483647 instead of wrapping
  // negative.
  return SimpleTransformation{SaturatingAdd(base.dx, outer.dx), SaturatingAdd(base.dy, outer.dy)};
}
Transformation Under(const SimpleTransformation& base, const Transformation& outer) {
  // Widening the translation to a general transformation lets Compose map its offset through the
  // outer turn and magnification.
  return Compose(outer, AsGeneral(base));
}
Transformation Under(Transformation base, const SimpleTransformation& outer) {
  // An outer translation only shifts; the base's turn and magnification stay as they are.
  base.dx += static_cast<double>(outer.dx);
  base.dy += static_cast<double>(outer.dy);
  return base;
}
Transformation Under(const Transformation& base, const Transformation& outer) {
  return Compose(outer, base);
}

// A new placement with that base and, when given, a copy of the repetition.
// An outer translation leaves the offsets alone; an outer general
// transformation turns, mirrors and scales them too.
template <typename T, typename Outer>
PlacementPtr BuildUnder(const T& base, const Outer& outer, const Repetition* repetition) {
  // The builder starts at kind 1 or 2 according to Under's result type, and SetRepetition raises
  // it to 3 or 4.
  PlacementBuilder b(Under(base, outer));
  if (repetition != nullptr) {
    b.SetRepetition(*repetition);
    // The builder's copy is the one transformed, so the source record's repetition stays
    // unchanged.
    b.repetition.TransformWithoutTranslation(outer);
  }
  return b.GetPlacement();
}

}  // namespace

template <typename T>
template <typename Outer>
PlacementPtr SinglePlacement<T>::TransformedImpl(const Outer& outer) const {
  return BuildUnder(trans, outer, nullptr);
}

template <typename T>
template <typename Outer>
PlacementPtr RepPlacement<T>::TransformedImpl(const Outer& outer) const {
  return BuildUnder(trans, outer, &repetition);
}

// The member templates are defined only in this file, so all eight combinations (two records, two
// base types, two outer types) are instantiated here for callers elsewhere.
template PlacementPtr SinglePlacement<SimpleTransformation>::TransformedImpl(
    const SimpleTransformation&) const;
template PlacementPtr SinglePlacement<SimpleTransformation>::TransformedImpl(
    const Transformation&) const;
template PlacementPtr SinglePlacement<Transformation>::TransformedImpl(
    const SimpleTransformation&) const;
template PlacementPtr SinglePlacement<Transformation>::TransformedImpl(const Transformation&) const;
template PlacementPtr RepPlacement<SimpleTransformation>::TransformedImpl(
    const SimpleTransformation&) const;
template PlacementPtr RepPlacement<SimpleTransformation>::TransformedImpl(
    const Transformation&) const;
template PlacementPtr RepPlacement<Transformation>::TransformedImpl(
    const SimpleTransformation&) const;
template PlacementPtr RepPlacement<Transformation>::TransformedImpl(const Transformation&) const;

// Repeated kinds print the base transformation, " x ", then the repetition.
std::ostream& operator<<(std::ostream& os, const Placement& p) {
  switch (p.kind) {
    case Placement::kSimple:
      return os << p.AsSingle<SimpleTransformation>().trans;
    case Placement::kGeneral:
      return os << p.AsSingle<Transformation>().trans;
    case Placement::kSimpleRepeated:
      return os << p.AsRepeated<SimpleTransformation>().trans << " x "
                << p.AsRepeated<SimpleTransformation>().repetition;
    case Placement::kGeneralRepeated:
      return os << p.AsRepeated<Transformation>().trans << " x "
                << p.AsRepeated<Transformation>().repetition;
    default:
      return os << "no placement";
  }
}

}  // namespace zoru2
