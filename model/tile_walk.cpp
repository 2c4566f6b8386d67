// Transformations of the tile walk.

#include "model/tile_walk.h"

namespace zoru2::tile_walk {

// Walk calls this only for placements with fewer than two copies. A kind outside the four gives
// the identity translation (0, 0), so the cell is visited under outer alone.
TransformationVariant BaseTransformation(const Placement& p) {
  switch (p.kind) {
    case Placement::kSimple:
      return p.AsSingle<SimpleTransformation>().trans;
    case Placement::kGeneral:
      return p.AsSingle<Transformation>().trans;
    case Placement::kSimpleRepeated:
      return p.AsRepeated<SimpleTransformation>().trans;
    case Placement::kGeneralRepeated:
      return p.AsRepeated<Transformation>().trans;
    default:
      return SimpleTransformation();
  }
}

// The kind the variant holds picks the single placement type, so a translation stays a
// SimpleTransformation and later composes by saturating addition.
PlacementPtr SingleCopy(const TransformationVariant& t) {
  if (const auto* s = std::get_if<SimpleTransformation>(&t))
    return MakePlacement<SinglePlacement<SimpleTransformation>>(*s);
  return MakePlacement<SinglePlacement<Transformation>>(std::get<Transformation>(t));
}

}  // namespace zoru2::tile_walk
