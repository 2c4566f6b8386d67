// OASIS records into a FrameLayout, through the Layout processor's decisions.

#include "io/oasis/oasis_frame_processor.h"

#include <new>
#include <utility>

#include "core/allocator.h"
#include "core/log.h"
#include "io/oasis/frame_layout.h"
#include "model/cell.h"
#include "model/layout.h"
#include "model/shapes.h"

namespace zoru2::oasis {

namespace {

// The name under which the scratch cell collects one record's shapes; the
// scratch layout is private, so no file name can clash with it.
const char* const kScratchCell = "frame";

// An interval of type 0 is keyed as 0; any other type is keyed by its first bound alone. So a
// LAYERNAME over layers 5 to 9 is stored only under layer 5.
uint32_t FirstBound(const parser::oasis::Interval& i) {
  return i.type == 0 ? 0 : static_cast<uint32_t>(i.first);
}

}  // namespace

// Allocation goes through the library allocator. A null result is turned into std::bad_alloc, so a
// new-expression never yields null.
void* OasisProcessor<FrameLayout>::operator new(size_t size) {
  void* p = zoru_malloc(size);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}
void OasisProcessor<FrameLayout>::operator delete(void* p) noexcept { zoru_free(p); }

// The scratch layout exists before shapes_ is pointed at it. Opening the scratch cell through
// shapes_ gives it a current cell for every later record. The cached Cell pointer is what Fold and
// PlacementProc read and empty.
OasisProcessor<FrameLayout>::OasisProcessor() : scratch_(std::make_unique<Layout>()) {
  shapes_.SetLayoutPtr(scratch_.get());
  shapes_.CellProc(0, 0, kScratchCell);
  scratch_cell_ = scratch_->GetOrCreateCell(kScratchCell, false);
}

OasisProcessor<FrameLayout>::~OasisProcessor() = default;

// Dropping the current cell keeps later shape and placement records from landing in a cell of the
// previous target.
void OasisProcessor<FrameLayout>::SetLayoutPtr(FrameLayout* layout) {
  layout_ = layout;
  current_cell_ = nullptr;
}

// Each collected property name replaces the target's entry of the same name. Without a target this
// does nothing.
void OasisProcessor<FrameLayout>::FlushProperties() {
  if (layout_ == nullptr) return;
  for (auto& [name, values] : scratch_->LayoutProperties()) layout_->Properties()[name] = values;
}

// The database unit is the reciprocal of the file's unit, so 1000 becomes 0.001. A unit of zero or
// less leaves the target's unit unchanged.
bool OasisProcessor<FrameLayout>::StartProc(double unit, bool, const parser::oasis::TableOffset&) {
  if (layout_ != nullptr && unit > 0) layout_->SetDatabaseUnit(1.0 / unit);
  return true;
}

bool OasisProcessor<FrameLayout>::PropNameProc(uint8_t record_id, uint64_t ref,
                                               const std::string& name) {
  return shapes_.PropNameProc(record_id, ref, name);
}

// The values are collected in the scratch layout; only FlushProperties hands them to the frame
// layout.
bool OasisProcessor<FrameLayout>::PropertyProc(const parser::oasis::Property& p) {
  if (layout_ == nullptr) return false;
  return shapes_.PropertyProc(p);
}

bool OasisProcessor<FrameLayout>::LayerNameProc(uint8_t, const std::string& name,
                                                const parser::oasis::Interval& layers,
                                                const parser::oasis::Interval& types) {
  if (layout_ == nullptr) return false;
  // A later LAYERNAME with the same first bounds overwrites the earlier name.
  layout_->LayerNames()[Layer{FirstBound(layers), FirstBound(types)}] = name;
  return true;
}

FrameCell* OasisProcessor<FrameLayout>::KnownCell(const std::string& name, bool create) {
  if (layout_ == nullptr || layout_->GetCellShapesLoader() == nullptr) {
    LogError("Cannot get or create cell named ", name, ".");
    return nullptr;
  }
  // Cells live at fixed places reserved for the table's names; a name the
  // table does not list (a cell known only by reference number) has none.
  if (layout_->GetCellShapesLoader()->Find(name) == nullptr) {
    LogError("The cell ", name, " is not in the CELLNAME table of the file.");
    return nullptr;
  }
  // In multi-thread mode creation is switched off, so only cells already made are found.
  FrameCell* cell = layout_->GetOrCreateCell(name, create && !multi_thread_mode_);
  if (cell == nullptr) LogError("Cannot get or create cell named ", name, ".");
  return cell;
}

bool OasisProcessor<FrameLayout>::CellProc(uint8_t, uint64_t, const std::string& name) {
  FrameCell* cell = KnownCell(name, true);
  if (cell == nullptr) return false;
  // A cell another thread has claimed, or no claims object at all, fails the record and leaves the
  // current cell as it was.
  if (multi_thread_mode_ && (claims_ == nullptr || !claims_->Claim(cell))) {
    LogInfo("The cell ", name, " is not one cell of the CELLNAME table for this thread.");
    return false;
  }
  current_cell_ = cell;
  return true;
}

bool OasisProcessor<FrameLayout>::PlacementProc(const parser::oasis::Placement& p) {
  if (current_cell_ == nullptr) {
    LogError("Cannot get or create cell named ", p.cell_name, ".");
    return false;
  }
  FrameCell* child = KnownCell(p.cell_name, true);
  if (child == nullptr) return false;
  // The Layout processor builds the placement (angles, magnification,
  // repetition) into the scratch cell; it is moved out at once.
  Cell::InstanceVector& scratch = scratch_cell_->GetInstancesForWrite();
  // If shapes_ succeeds but adds no instance, the placement was dropped there and nothing is
  // recorded.
  const size_t before = scratch.size();
  if (!shapes_.PlacementProc(p)) return false;
  if (scratch.size() == before) return true;
  // Only the newest instance is moved out. Clearing the scratch list keeps it at zero between
  // records, so the size test stays valid for the next placement.
  PlacementPtr placement = std::move(scratch.back().placement);
  scratch.clear();
  current_cell_->instances.emplace_back(child, std::move(placement));
  return true;
}

bool OasisProcessor<FrameLayout>::NoCell() {
  LogError("Cannot get or create cell named .");
  return false;
}

// The box is folded in even when the record failed, so whatever shapes_ stored still counts.
// Clearing the layer afterwards makes the next record's box cover only its own shapes.
bool OasisProcessor<FrameLayout>::Fold(bool ok, const Layer& layer) {
  Shapes& shapes = scratch_cell_->GetShapesForWrite(layer);
  if (current_cell_ != nullptr) BoxUnion(current_cell_->bounding_box, shapes.BoundingBox());
  shapes.Clear();
  return ok;
}

// Every shape handler fails the read when no CELL record came first.
bool OasisProcessor<FrameLayout>::RectangleProc(const parser::oasis::Rectangle& r) {
  if (current_cell_ == nullptr) return NoCell();
  return Fold(shapes_.RectangleProc(r), Layer{r.layer, r.datatype});
}

bool OasisProcessor<FrameLayout>::PolygonProc(const parser::oasis::Polygon& p) {
  if (current_cell_ == nullptr) return NoCell();
  return Fold(shapes_.PolygonProc(p), Layer{p.layer, p.datatype});
}

bool OasisProcessor<FrameLayout>::PathProc(const parser::oasis::Path& p) {
  if (current_cell_ == nullptr) return NoCell();
  return Fold(shapes_.PathProc(p), Layer{p.layer, p.datatype});
}

bool OasisProcessor<FrameLayout>::TrapezoidProc(const parser::oasis::Trapezoid& t) {
  if (current_cell_ == nullptr) return NoCell();
  return Fold(shapes_.TrapezoidProc(t), Layer{t.layer, t.datatype});
}

bool OasisProcessor<FrameLayout>::CTrapezoidProc(const parser::oasis::CTrapezoid& t) {
  if (current_cell_ == nullptr) return NoCell();
  return Fold(shapes_.CTrapezoidProc(t), Layer{t.layer, t.datatype});
}

bool OasisProcessor<FrameLayout>::CircleProc(const parser::oasis::Circle& c) {
  if (current_cell_ == nullptr) return NoCell();
  return Fold(shapes_.CircleProc(c), Layer{c.layer, c.datatype});
}

}  // namespace zoru2::oasis
