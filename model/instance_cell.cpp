// The box queries of Instance, which read the referenced cell's caches.

#include "model/cell.h"
#include "model/instance.h"

namespace zoru2 {

Box<int> Instance::GetBoundingBox(const Layer& layer) const {
  if (!PlacesCopies(*this)) return Box<int>();
  return placement->BoundingBox(cell->GetBoundingBox(layer));
}

Box<int> Instance::GetBoundingBox() const {
  if (!PlacesCopies(*this)) return Box<int>();
  return placement->BoundingBox(cell->GetBoundingBox());
}

}  // namespace zoru2
