/*
 * Forwards each operation to a processor chosen at construction, after building the spatial
 * indexes of the cells and layers that operation reads. Every call keeps the same order:
 * CreateSpatialIndex first, then the processor's matching operation.
 */
#include "boolean/boolean_operator.h"

#include <algorithm>

#include "model/cell.h"

namespace zoru2 {

// A non-null pool gives the multi-thread processor; with null, blocks run on the calling thread.
BooleanOperator::BooleanOperator(unsigned int block_size, ThreadPool* pool) {
  if (pool != nullptr) {
    processor_ = std::make_unique<MultiThreadProcessor>(block_size, pool);
  } else {
    processor_ = std::make_unique<SingleThreadProcessor>(block_size);
  }
}

void BooleanOperator::Boolean(BooleanType type, std::pair<Cell*, Layer>& a,
                              std::pair<Cell*, Layer>& b, Shapes& out) {
  // Each cell is paired with its own layer list, so a's cell indexes only a's layer.
  processor_->CreateSpatialIndex({a.first, b.first}, {{a.second}, {b.second}});
  processor_->Boolean(type, a, b, out);
}

void BooleanOperator::Boolean(BooleanType type, Cell& cell, const Layer& a, const Layer& b,
                              Shapes& out) {
  processor_->CreateSpatialIndex({&cell}, {{a, b}});
  processor_->Boolean(type, cell, a, b, out);
}

void BooleanOperator::Boolean(BooleanType type, Cell& cell, const std::vector<Layer>& layers,
                              Shapes& out) {
  processor_->CreateSpatialIndex({&cell}, {layers});
  processor_->Boolean(type, cell, layers, out);
}

void BooleanOperator::Merge(Cell& cell, const std::vector<Layer>& layers, Shapes& out) {
  processor_->CreateSpatialIndex({&cell}, {layers});
  processor_->Merge(cell, layers, out);
}

void BooleanOperator::Binning(Cell& cell, const Layer& layer, Shapes& out) {
  processor_->CreateSpatialIndex({&cell}, {{layer}});
  processor_->Binning(cell, layer, out);
}

bool BooleanOperator::Resize(Cell& cell, const Layer& layer, int size, Shapes& out) {
  // Binning builds its own index, so none is built here for size 0.
  if (size == 0) {
    Binning(cell, layer, out);
    return true;
  }
  processor_->CreateSpatialIndex({&cell}, {{layer}});
  return processor_->Resize(cell, layer, size, out);
}

void BooleanOperator::Compare(Cell& a, Cell& b, const std::vector<Layer>& layers_a,
                              const std::vector<Layer>& layers_b, std::vector<Shapes*>& out) {
  // Only the first n pairs are compared, e.g. sizes 3, 2 and 5 give n = 2; null out entries are
  // skipped.
  const size_t n = std::min({layers_a.size(), layers_b.size(), out.size()});
  if (n == 0) return;
  processor_->CreateSpatialIndex({&a, &b}, {layers_a, layers_b});
  for (size_t i = 0; i < n; ++i) {
    if (out[i] != nullptr) processor_->Compare(a, b, layers_a[i], layers_b[i], *out[i]);
  }
}

}  // namespace zoru2
