#ifndef ZORU_MODEL_SPATIAL_INDEX_H_
#define ZORU_MODEL_SPATIAL_INDEX_H_

namespace zoru2 {

// The grid index over one cell layer. Cells hold it per layer in their cache
// entries through std::unique_ptr<SpatialIndex>; until the index builder
// exists no index is ever created, so the type has no members yet.
class SpatialIndex {};

}  // namespace zoru2

#endif  // ZORU_MODEL_SPATIAL_INDEX_H_
