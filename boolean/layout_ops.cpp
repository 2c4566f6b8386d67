// Layer operations of a Layout that run the block boolean engine: booleans
// within a cell and between two layouts, sizing, binning, comparison and
// density.
//
// Every operation computes its result into a scratch store first and appends
// it to the output layer only after the engine has finished, so an output
// layer that is also an input is read whole before anything is added to it.

#include <algorithm>
#include <cmath>
#include <exception>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "boolean/boolean_operator.h"
#include "core/log.h"
#include "core/thread_pool.h"
#include "model/layer_operation.h"
#include "model/layout.h"

namespace zoru2 {
namespace {

// Holds the pool and the operator of one call; the operator is declared last
// and so destroyed first.
class OperationFrame {
 public:
  OperationFrame(uint32_t thread_count, uint32_t block_size)
      : pool_(thread_count > 1 ? std::make_unique<ThreadPool>(thread_count) : nullptr),
        operator_(std::make_unique<BooleanOperator>(block_size, pool_.get())) {}
  ~OperationFrame() {
    operator_.reset();
    pool_.reset();
  }
  OperationFrame(const OperationFrame&) = delete;
  OperationFrame& operator=(const OperationFrame&) = delete;

  BooleanOperator& op() { return *operator_; }
  ThreadPool* pool() { return pool_.get(); }

 private:
  std::unique_ptr<ThreadPool> pool_;
  std::unique_ptr<BooleanOperator> operator_;
};

// Marks the output layer of the cell stale (here and up the ancestors) and
// returns its store, created empty when absent.
Shapes& OutputShapes(Cell& cell, const Layer& layer) {
  cell.SetDirty(kAllDirty, &layer, 1);
  return cell.GetShapesForWrite(layer);
}

// After the result was appended: a non-empty output marks its box and index
// stale; an empty one is erased from the cell (true then).
bool TidyOutput(Cell& cell, const Layer& layer) {
  const auto& map = cell.GetShapeMap();
  auto it = map.find(layer);
  if (it != map.end() && it->second.Size(false) != 0) {
    cell.SetDirty(kBoundingBoxSpatialIndexDirty, &layer, 1);
    return false;
  }
  cell.RemoveLayer(layer);  // marks kAllDirty when the entry was there
  return true;
}

bool HasRepeat(const std::vector<Layer>& layers) {
  std::set<Layer> seen;
  for (const Layer& l : layers) {
    if (!seen.insert(l).second) return true;
  }
  return false;
}

}  // namespace

bool RunLayerOperation(const char* what, uint32_t thread_count, uint32_t block_size,
                       const std::function<void(BooleanOperator&, ThreadPool*)>& body) {
  try {
    OperationFrame frame(thread_count, block_size);
    body(frame.op(), frame.pool());
    return true;
  } catch (const std::exception& e) {
    LogError(what, " failed: ", e.what());
  } catch (...) {
    LogError(what, " failed: unknown exception");
  }
  return false;
}

ErrorCode Layout::DoBoolean(BooleanType type, const std::vector<Layer>& inputs,
                            const Layer& output) {
  if (top_cell_ == nullptr) return kNoTopCell;
  return DoBooleanCell(top_cell_->GetName(), type, inputs, output);
}

ErrorCode Layout::DoBooleanCell(const std::string& name, BooleanType type,
                                const std::vector<Layer>& inputs, const Layer& output) {
  try {
    Cell* cell = GetOrCreateCell(name, false);
    if (cell == nullptr) return kFailure;
    if (inputs.size() < 2) return kSuccess;
    Shapes& out = OutputShapes(*cell, output);
    Shapes result;
    const bool ok =
        RunLayerOperation("Boolean operation", option_.thread_count, option_.block_size,
                          [&](BooleanOperator& op, ThreadPool*) {
                            if (inputs.size() == 2) {
                              op.Boolean(type, *cell, inputs[0], inputs[1], result);
                            } else if (type != kBooleanUnion) {
                              op.Boolean(type, *cell, inputs, result);
                            } else {
                              // A union does not depend on order or repeats: merge each layer
                              // once.
                              std::vector<Layer> layers(inputs);
                              std::sort(layers.begin(), layers.end());
                              layers.erase(std::unique(layers.begin(), layers.end()), layers.end());
                              op.Merge(*cell, layers, result);
                            }
                          });
    if (!ok) return kFailure;
    out.Merge(std::move(result));
    TidyOutput(*cell, output);
    layer_table_.emplace(output, std::string());
    return kSuccess;
  } catch (const std::exception& e) {
    LogError("Boolean operation in cell ", name, " failed: ", e.what());
    return kFailure;
  }
}

ErrorCode Layout::DoBoolean(BooleanType type, const std::pair<const Layout*, Layer>& a,
                            const std::pair<const Layout*, Layer>& b,
                            std::pair<Layout*, Layer>& out) {
  try {
    if (a.first == nullptr || b.first == nullptr || out.first == nullptr) return kFailure;
    Cell* top_a = a.first->TopCell();
    Cell* top_b = b.first->TopCell();
    Cell* top_out = out.first->TopCell();
    if (top_a == nullptr || top_b == nullptr || top_out == nullptr) return kNoTopCell;
    if (!a.first->HasLayer(a.second, true) || !b.first->HasLayer(b.second, true)) {
      return kLayerNotFound;
    }
    if (out.first->HasLayer(out.second, true)) return kLayerAlreadyExists;
    Shapes& target = OutputShapes(*top_out, out.second);
    Shapes result;
    const GeometryOperationOption& option = a.first->GetGeometryOperationOption();
    const bool ok = RunLayerOperation("Boolean operation between layouts", option.thread_count,
                                      option.block_size, [&](BooleanOperator& op, ThreadPool*) {
                                        std::pair<Cell*, Layer> pa(top_a, a.second);
                                        std::pair<Cell*, Layer> pb(top_b, b.second);
                                        op.Boolean(type, pa, pb, result);
                                      });
    if (!ok) return kFailure;
    target.Merge(std::move(result));
    return kSuccess;
  } catch (const std::exception& e) {
    LogError("Boolean operation between layouts failed: ", e.what());
    return kFailure;
  }
}

ErrorCode Layout::DoResize(const Layer& input, const Layer& output, int size) {
  bool created = false;
  try {
    if (top_cell_ == nullptr) return kNoTopCell;
    if (!HasLayer(input, true)) return kLayerNotFound;
    if (top_cell_->GetShapeMap().count(output) != 0) return kInvalidArgument;
    Shapes& out = OutputShapes(*top_cell_, output);
    created = true;
    Shapes result;
    bool sized = false;
    const bool ok = RunLayerOperation("Resize", option_.thread_count, option_.block_size,
                                      [&](BooleanOperator& op, ThreadPool*) {
                                        sized = op.Resize(*top_cell_, input, size, result);
                                      });
    if (!ok || !sized) {
      // Never a partial result: the layer this call created goes again.
      top_cell_->RemoveLayer(output);
      return kFailure;
    }
    out.Merge(std::move(result));
    // An empty result takes back only the entry this call made in the top
    // cell: other cells may hold shapes on the output layer already.
    TidyOutput(*top_cell_, output);
    layer_table_.emplace(output, std::string());
    return kSuccess;
  } catch (const std::exception& e) {
    LogError("Resize of layer ", input, " failed: ", e.what());
    if (created && top_cell_ != nullptr) top_cell_->RemoveLayer(output);
    return kFailure;
  }
}

ErrorCode Layout::LayerBinning(const Layer& input, const Layer& output) {
  try {
    if (top_cell_ == nullptr) return kNoTopCell;
    if (!HasLayer(input, true)) return kLayerNotFound;
    // Binning a layer onto itself goes through a scratch layer, re-keyed to
    // the input once the input has been read.
    Layer work = output;
    if (output == input && !GetTempLayer(work)) return kFailure;
    Cell& top = *top_cell_;
    Shapes& target = OutputShapes(top, work);
    target.Clear();
    Shapes result;
    const bool ok = RunLayerOperation(
        "Layer binning", option_.thread_count, option_.block_size,
        [&](BooleanOperator& op, ThreadPool*) { op.Binning(top, input, result); });
    if (!ok) {
      if (work != output) top.RemoveLayer(work);
      return kFailure;
    }
    target.Merge(std::move(result));
    if (work == output) {
      top.SetDirty(kBoundingBoxSpatialIndexDirty, &output, 1);
    } else {
      top.RemoveLayer(input);
      top.MoveLayer(work, input);
      top.SetDirty(kAllDirty, &input, 1);
    }
    const auto& map = top.GetShapeMap();
    auto held = map.find(output);
    if (held != map.end() && held->second.Size(false) == 0) top.RemoveLayer(output);
    layer_table_.emplace(output, std::string());
    return kSuccess;
  } catch (const std::exception& e) {
    LogError("Binning of layer ", input, " failed: ", e.what());
    return kFailure;
  }
}

ErrorCode Layout::Compare(Layout* other, const std::vector<Layer>& a, const std::vector<Layer>& b,
                          Layout& result) {
  try {
    if (HasRepeat(a) || HasRepeat(b) || a.size() != b.size()) return kInvalidArgument;
    if (top_cell_ == nullptr) return kNoTopCell;
    if (other == nullptr) other = this;
    Cell* other_top = other->TopCell();
    if (other_top == nullptr) return kNoTopCell;
    Cell* result_top = result.GetOrCreateCell(top_cell_->GetName(), true);
    if (result_top == nullptr) return kFailure;
    result.SetDatabaseUnit(database_unit_);
    result.SetTopCell(result_top->GetName());
    for (size_t i = 0; i < a.size(); ++i) {
      if (!HasLayer(a[i], true) || !other->HasLayer(b[i], true)) return kLayerNotFound;
    }

    // Another unit: compare against a copy of the other top cell scaled to
    // this layout's unit. The copy's instances still refer to the other
    // layout's cells, which stay untouched.
    std::unique_ptr<Cell> scaled;
    Cell* compared = other_top;
    const double other_unit = other->GetDatabaseUnit();
    if (std::abs(other_unit - database_unit_) > 1e-9) {
      scaled = std::make_unique<Cell>(*other_top);
      Transformation t;
      t.magnification = other_unit / database_unit_;
      scaled->Transform(t);
      compared = scaled.get();
    }
    struct CopyUnlinker {
      std::unique_ptr<Cell>& cell;
      // The copy stands outside the hierarchy: it must not touch the other
      // layout's cells (their instances or dirty bits) when it goes.
      ~CopyUnlinker() {
        if (cell != nullptr) cell->GetParentsForWrite().clear();
      }
    } unlinker{scaled};

    std::vector<Shapes> differences(a.size());
    std::vector<Shapes*> pointers;
    for (Shapes& s : differences) pointers.push_back(&s);
    const bool ok = RunLayerOperation("Layout comparison", option_.thread_count, option_.block_size,
                                      [&](BooleanOperator& op, ThreadPool*) {
                                        op.Compare(*top_cell_, *compared, a, b, pointers);
                                      });
    if (!ok) return kFailure;
    bool equal = true;
    for (size_t i = 0; i < a.size(); ++i) {
      if (differences[i].Size(false) != 0) equal = false;
      OutputShapes(*result_top, a[i]).Merge(std::move(differences[i]));
    }
    return equal ? kSuccess : kFailure;
  } catch (const std::exception& e) {
    LogError("Layout comparison failed: ", e.what());
    return kFailure;
  }
}

ErrorCode Layout::Density(const DensityOption& option, std::vector<double>& out) const {
  try {
    if (option.layers.empty()) return kInvalidArgument;
    if (option.mode == 0) {
      if (!option.region.IsValid() || option.window_width <= 0 || option.window_height <= 0) {
        return kInvalidArgument;
      }
    } else if (option.mode == 1) {
      if (option.polygons.empty()) return kInvalidArgument;
    } else {
      return kInvalidArgument;
    }
    if (top_cell_ == nullptr) return kNoTopCell;
    out.clear();
    // Windows are measured one by one, so blocks of the smaller window side
    // give the spatial index a grid that matches them.
    const uint32_t block_size =
        option.mode == 0
            ? static_cast<uint32_t>(std::min(option.window_width, option.window_height))
            : option_.block_size;
    const bool ok = RunLayerOperation(
        "Density", option_.thread_count, block_size, [&](BooleanOperator& op, ThreadPool*) {
          if (option.mode == 0) {
            op.Density(*top_cell_, option.layers, option.region,
                       {option.window_width, option.window_height}, out);
          } else {
            op.Density(*top_cell_, option.layers, option.polygons, out);
          }
        });
    if (!ok) {
      out.clear();
      return kFailure;
    }
    return kSuccess;
  } catch (const std::exception& e) {
    LogError("Density failed: ", e.what());
    out.clear();
    return kFailure;
  }
}

}  // namespace zoru2
