#ifndef ZORU_MODEL_ELEMENT_ITERATOR_H_
#define ZORU_MODEL_ELEMENT_ITERATOR_H_

#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

#include "core/allocator.h"
#include "model/box.h"
#include "model/cell_element_iterator.h"
#include "model/element.h"
#include "model/layer.h"
#include "model/polygon.h"
#include "model/shape_repetition.h"
#include "model/transformation.h"

namespace zoru2 {

class Cell;
struct Placement;

struct ElementIteratorOption {
  // The start cell; a null cell gives an empty walk.
  const Cell* cell = nullptr;
  Layer layer;
  // In the start cell's coordinates; invalid (the zero box) for no region.
  Box<int> region;
  // Levels entered below the start cell: 0 yields the start cell's own
  // elements only; 0xFFFFFFFF is unlimited.
  uint32_t max_level = 0xFFFFFFFFu;
  QueryElementType query = kQueryShapes;
  SpatialQueryMode mode = kQueryExact;
  // With query kQueryShapes, a repeated shape is yielded once per copy that
  // meets the region instead of once as a whole.
  bool expand_repetitions = false;
};

using RepetitionShape = std::variant<ShapeRepetition<Box<int>>, ShapeRepetition<Polygon<int>>>;

// Walks the placement hierarchy below a start cell depth first, in pre-order,
// and yields the elements of every cell reached (read through a
// CellElementIterator with the region mapped into that cell), each with the
// transformation mapping its cell into the start cell. Only instance copies
// whose child box meets the region are entered.
//
// Elements point into the cells; the walk is valid only while the model is not
// written. It fills lazily computed caches, so several walks may share cells
// across threads only while those caches are current (after
// Layout::Update(1) or (2)). One thread per iterator.
class ElementIterator {
 public:
  struct StackNode {
    StackNode(const Cell* node_cell, const TransformationVariant& t, const Layer& layer,
              const Box<int>& region);
    const Cell* cell;
    // From this cell's coordinates into the start cell's.
    TransformationVariant transformation;
    // This cell's instances that meet the mapped region, begun on creation.
    CellElementIterator iterator;
    // The next copy of the current instance's repetition to enter.
    uint64_t copy = 0;
  };

  explicit ElementIterator(const ElementIteratorOption& option);
  ~ElementIterator();
  ElementIterator(const ElementIterator&) = delete;
  ElementIterator& operator=(const ElementIterator&) = delete;

  // Restarts at the start cell and positions on the first element.
  void Begin();
  // Moves to the next element, or to the next copy when expanding.
  void Next();
  bool IsEnd() const { return stack_.empty(); }

  // The current element; it lies in the cell of the top stack node. These
  // accessors are valid only while !IsEnd().
  Element GetElement() const { return cell_iterator_->current(); }
  const Cell* GetCell() const { return stack_.back().cell; }
  // Maps the element's geometry into the start cell's coordinates.
  const TransformationVariant& GetTransformation() const { return stack_.back().transformation; }
  // Depth of the current cell below the start cell (0 for the start cell).
  uint32_t GetLevel() const { return static_cast<uint32_t>(stack_.size() - 1); }

  // Whether the current element is a repeated shape being expanded copy by
  // copy; then GetRepetitionShape() is that shape already in start-cell
  // coordinates, and the current copy is it moved by
  // repetition.Offset(GetCopyIndex()).
  bool IsExpandedCopy() const;
  const RepetitionShape& GetRepetitionShape() const { return *repetition_; }
  uint64_t GetCopyIndex() const { return copy_index_; }

  // The region mapped into the coordinates of a cell whose accumulated
  // transformation is t (inverse of t on both corners, rounded, saturated,
  // normalised). Without a region (none given, or dropped because the start
  // cell's layer lies within it) the whole 32-bit range.
  Box<int> GetInvertedRegion(const TransformationVariant& t) const;

 private:
  bool BeginElement();
  bool AcceptCurrent();
  bool AddNextCell(StackNode& node);
  bool TranslatedCopyRange(const StackNode& node, const Placement& placement,
                           const Box<int>& child_box, Box<int>& out) const;
  void NextCell();
  template <typename S>
  bool BeginRepetitionShape(const ShapeRepetition<S>& repetition);
  uint64_t NextRepetitionShape() const;

  const Cell* cell_;
  Layer layer_;
  Box<int> region_;
  uint32_t max_level_;
  QueryElementType query_;
  SpatialQueryMode mode_;
  bool expand_repetitions_;
  std::optional<CellElementIterator> cell_iterator_;
  std::vector<StackNode, Allocator<StackNode>> stack_;
  std::optional<RepetitionShape> repetition_;
  uint64_t copy_count_ = 0;
  uint64_t copy_index_ = 0;
};

}  // namespace zoru2

#endif  // ZORU_MODEL_ELEMENT_ITERATOR_H_
