/*
 * Moves the builder's kind among the placement kinds as fields are set, then builds a record from
 * it. Setting a transformation switches between simple and general while keeping whether the kind
 * is repeated; setting a repetition raises a single kind to its repeated form.
 */
#include "model/placement_builder.h"

namespace zoru2 {

void PlacementBuilder::SetSimpleTransformation(const SimpleTransformation& t) {
  simple_transformation = t;
  // Kinds 1 and 3 keep their kind; only the stored translation changes.
  if (kind == Placement::kGeneral || kind == Placement::kNone) {
    kind = Placement::kSimple;
  } else if (kind == Placement::kGeneralRepeated) {
    kind = Placement::kSimpleRepeated;
  }
}

void PlacementBuilder::SetTransformation(const Transformation& t) {
  transformation = t;
  if (kind == Placement::kSimple || kind == Placement::kNone) {
    kind = Placement::kGeneral;
  } else if (kind == Placement::kSimpleRepeated) {
    kind = Placement::kGeneralRepeated;
  }
}

void PlacementBuilder::SetRepetition(Repetition r) {
  repetition = std::move(r);
  RaiseToRepeated();
}

// On an unset builder the kind stays 0, so a repetition set before any transformation is dropped
// by the later SetSimpleTransformation or SetTransformation (they give kind 1 or 2): set the
// transformation first.
void PlacementBuilder::RaiseToRepeated() {
  if (kind == Placement::kSimple) {
    kind = Placement::kSimpleRepeated;
  } else if (kind == Placement::kGeneral) {
    kind = Placement::kGeneralRepeated;
  }
}

// Only the fields named by the kind are read; a transformation left over from an earlier record is
// ignored when the kind is simple.
PlacementPtr PlacementBuilder::GetPlacement() const {
  switch (kind) {
    case Placement::kSimple:
      return MakePlacement<SinglePlacement<SimpleTransformation>>(simple_transformation);
    case Placement::kGeneral:
      return MakePlacement<SinglePlacement<Transformation>>(transformation);
    case Placement::kSimpleRepeated:
      return MakePlacement<RepPlacement<SimpleTransformation>>(simple_transformation, repetition);
    case Placement::kGeneralRepeated:
      return MakePlacement<RepPlacement<Transformation>>(transformation, repetition);
    default:
      return nullptr;
  }
}

}  // namespace zoru2
