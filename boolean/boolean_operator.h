#ifndef ZORU_BOOLEAN_BOOLEAN_OPERATOR_H_
#define ZORU_BOOLEAN_BOOLEAN_OPERATOR_H_

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "boolean/boolean_processor.h"
#include "model/boolean_type.h"
#include "model/layer.h"

namespace zoru2 {

class Cell;
class Shapes;
class ThreadPool;

// Entry point of the block boolean engine for one layer operation. Cells are
// the top cells of the operation; every cell below them takes part. Results
// are appended to the given Shapes (out keeps what it held, in front); an
// operation over empty layers leaves out untouched. With a pool the blocks run
// on its workers (the pool is not owned and must outlive the operator),
// without one on the calling thread; both give the same shapes in the same
// order. Block size in database units; 0 runs one block.
class BooleanOperator {
 public:
  BooleanOperator(unsigned int block_size, ThreadPool* pool);

  void Boolean(BooleanType type, std::pair<Cell*, Layer>& a, std::pair<Cell*, Layer>& b,
               Shapes& out);
  void Boolean(BooleanType type, Cell& cell, const Layer& a, const Layer& b, Shapes& out);
  // The left fold of the layer list with type.
  void Boolean(BooleanType type, Cell& cell, const std::vector<Layer>& layers, Shapes& out);
  void Merge(Cell& cell, const std::vector<Layer>& layers, Shapes& out);
  void Binning(Cell& cell, const Layer& layer, Shapes& out);
  // The layer grown (size > 0) or shrunk (size < 0) by size; size 0 is the
  // binning of the layer. False when the size was refused ("calculate
  // overflow. " logged, out untouched); throws when a block holds any-angle
  // shapes (not available yet), leaving out untouched.
  bool Resize(Cell& cell, const Layer& layer, int size, Shapes& out);
  // For every i, where layers_a[i] of a and layers_b[i] of b differ, into
  // *out[i]. Returns nothing; extra entries of layers_b and out are ignored.
  void Compare(Cell& a, Cell& b, const std::vector<Layer>& layers_a,
               const std::vector<Layer>& layers_b, std::vector<Shapes*>& out);

  // Density of every layer per window of a grid over region (window width,
  // height; database units), or inside every polygon; out is replaced, layer
  // by layer (boolean/density.cpp).
  void Density(Cell& cell, const std::vector<Layer>& layers, const Box<int>& region,
               std::pair<int, int> window, std::vector<double>& out);
  void Density(Cell& cell, const std::vector<Layer>& layers,
               const std::vector<Polygon<int>>& polygons, std::vector<double>& out);

  BooleanProcessor& processor() { return *processor_; }

 private:
  std::unique_ptr<BooleanProcessor> processor_;
};

}  // namespace zoru2

#endif  // ZORU_BOOLEAN_BOOLEAN_OPERATOR_H_
