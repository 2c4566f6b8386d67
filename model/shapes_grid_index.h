#ifndef ZORU_MODEL_SHAPES_GRID_INDEX_H_
#define ZORU_MODEL_SHAPES_GRID_INDEX_H_

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "core/allocator.h"
#include "model/box.h"
#include "model/transformation.h"

namespace zoru2 {

class Shapes;

// A bucket grid over one large shape store, so that a tile looks only at the
// shapes near its window instead of scanning the whole store. Holds every
// box, polygon, path (by its outline) and repeated shape (by its whole box);
// texts are left out. Built on one thread (it fills the lazily cached
// polygon boxes and path outlines of the store), then read by any number of
// threads; the store must not change while the index is used.
class ShapesGridIndex {
 public:
  // Stores with fewer shapes are scanned whole.
  static constexpr uint64_t kMinShapes = 4096;

  // An element: its kind (0 boxes, 1 polygons, 3 paths, 4 repeated boxes, 5
  // repeated polygons) and its position in that kind's vector.
  struct Entry {
    uint32_t kind;
    uint32_t index;
  };

  explicit ShapesGridIndex(const Shapes& shapes);

  // Whether the store is large enough to index and small enough to number
  // its elements in 29 bits.
  static bool Worthwhile(const Shapes& shapes);

  // The elements whose boxes may meet `window` (top-cell coordinates) once
  // the store is placed by `t`: a superset of those that do, each once, in
  // no particular order.
  void Candidates(const Box<int>& window, const TransformationVariant& t,
                  std::vector<Entry>& out) const;

 private:
  static constexpr uint32_t kIndexBits = 29;

  Box<int> extent_;
  uint32_t columns_ = 0;
  uint32_t rows_ = 0;
  int64_t pitch_x_ = 1;
  int64_t pitch_y_ = 1;
  // Bucket b holds entries_[starts_[b] .. starts_[b + 1]), each kind << 29 | index.
  std::vector<uint32_t, Allocator<uint32_t>> starts_;
  std::vector<uint32_t, Allocator<uint32_t>> entries_;
  // Per kind and element, its first bucket (column << 16 | row): an element
  // met in several buckets of a query is reported from one of them only.
  std::vector<uint32_t, Allocator<uint32_t>> first_bucket_[6];
};

// The indexes of the large stores of some cells, by store.
using ShapesIndexMap = std::unordered_map<const Shapes*, std::unique_ptr<ShapesGridIndex>>;

}  // namespace zoru2

#endif  // ZORU_MODEL_SHAPES_GRID_INDEX_H_
