#ifndef ZORU_MODEL_PLACEMENT_BUILDER_H_
#define ZORU_MODEL_PLACEMENT_BUILDER_H_

#include <cstdint>

#include "model/placement.h"
#include "model/repetition.h"
#include "model/transformation.h"

namespace zoru2 {

// Assembles a placement before its kind is known. A plain record: the format
// readers fill the fields and the kind directly and keep one builder between
// records. kind is 0 while nothing usable is set, else 1 to 4 as in
// Placement.
struct PlacementBuilder {
  SimpleTransformation simple_transformation;
  Transformation transformation;  // identity (0, 0, 1.0, 0) until set
  Repetition repetition;          // an empty ArrayInfo until set
  uint8_t kind = Placement::kNone;

  PlacementBuilder() = default;
  // Kind 1 with that translation.
  explicit PlacementBuilder(const SimpleTransformation& t)
      : simple_transformation(t), kind(Placement::kSimple) {}
  // Kind 2 with that transformation.
  explicit PlacementBuilder(const Transformation& t)
      : transformation(t), kind(Placement::kGeneral) {}

  // Sets the translation; kind 2 becomes 1, 4 becomes 3, an unset builder
  // becomes 1.
  void SetSimpleTransformation(const SimpleTransformation& t);
  // Sets the general transformation; kind 1 becomes 2, 3 becomes 4, an unset
  // builder becomes 2.
  void SetTransformation(const Transformation& t);
  // Sets the repetition; kind 1 becomes 3, 2 becomes 4.
  void SetRepetition(Repetition r);
  // Assigns a copy of info (one of the four repetition forms) and raises the
  // kind as SetRepetition does.
  template <typename Info>
  void BuildRepetition(const Info& info) {
    repetition.info_ = info;
    RaiseToRepeated();
  }

  // A new placement of the builder's kind (a copy of the repetition for
  // kinds 3 and 4); null for kind 0 or above 4. The builder is unchanged.
  PlacementPtr GetPlacement() const;

 private:
  void RaiseToRepeated();
};

}  // namespace zoru2

#endif  // ZORU_MODEL_PLACEMENT_BUILDER_H_
