/*
 * Turns the MEBES parser's callbacks into a layout. Header records set the unit, the stripe
 * height, the chip outline and the text properties. Segment and stripe records open stripe cells,
 * each with an origin and a stripe offset that moves figures into cell coordinates. Boxes and
 * trapezoids go onto the option's layer, as repeated shapes when a repetition record came just
 * before them. A segment must precede its stripes, and a stripe must precede its figures.
 * EndOneCell places each cell once in the top cell.
 */
#include "io/mebes/mebes_processor.h"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <utility>

#include "core/log.h"
#include "model/cell.h"
#include "model/instance.h"
#include "model/layout.h"
#include "model/placement.h"
#include "model/point_array.h"
#include "model/shapes.h"

namespace zoru2::mebes {

namespace {

// Width of a segment in address units.
constexpr int64_t kSegmentWidth = 32768;

bool Fits(int64_t v) {
  return v >= std::numeric_limits<int32_t>::min() && v <= std::numeric_limits<int32_t>::max();
}

std::string StripeCellName(uint32_t segment, uint32_t stripe) {
  char name[48];
  // Numbers are padded to three digits and grow beyond that: segment 2, stripe 15 gives
  // segment002_stripe015.
  std::snprintf(name, sizeof(name), "segment%03u_stripe%03u", segment, stripe);
  return name;
}

}  // namespace

MebesProcessor::MebesProcessor(const MebesReadOption& option, Layout& layout)
    : option_(option), layout_(&layout), scale_(option.scale_by_16 ? 16 : 1) {}

bool MebesProcessor::ModeProc(uint8_t mode) {
  is_mode1_ = mode == 1;
  return PropertyProc(is_mode1_ ? "MODE5" : "Reticle/Extended Address Format");
}

bool MebesProcessor::UnitProc(double unit) {
  // A unit of 1e-9 or below is refused by the layout, which then keeps no
  // unit; the figures are still read as stored.
  layout_->SetDatabaseUnit(unit);
  return true;
}

bool MebesProcessor::StripeHeightProc(uint16_t height) {
  stripe_height_ = height;
  return true;
}

bool MebesProcessor::ChipWidthHeightProc(uint32_t width, uint32_t height) {
  chip_width_ = width;
  chip_height_ = height;
  if (!option_.add_chip_box) return true;
  // The outline stays in address units, the units in which the top cell places its stripe cells.
  const int32_t w = static_cast<int32_t>(width);
  const int32_t h = static_cast<int32_t>(height);
  const Box<int> box(std::min(w, 0), std::min(h, 0), std::max(w, 0), std::max(h, 0));
  if (!box.IsValid()) return true;  // an empty chip has no outline to draw
  Cell* top = layout_->TopCell();
  if (top == nullptr) return true;
  top->GetShapesForWrite(option_.chip_box_layer).Mutable<Box<int>>().push_back(box);
  return true;
}

bool MebesProcessor::MonthDayYearProc(const std::string& month, const std::string& day,
                                      const std::string& year) {
  return PropertyProc(month + "/" + day + "/" + year);
}

bool MebesProcessor::PropertyProc(const std::string& text) {
  // Every text counts, including the ones ModeProc and MonthDayYearProc send. A kept text becomes
  // an empty-valued property keyed like '2:<text>'.
  ++property_count_;
  // Kept: the mode, the date, the pattern name and the description; the
  // segment directory (4th) and further texts are not layout data.
  if (property_count_ <= 3 || property_count_ == 5) {
    layout_->LayoutProperties()[std::to_string(property_count_) + ":" + text] = {};
  }
  return true;
}

bool MebesProcessor::SegmentNumberProc(const uint32_t& number) {
  // Closes the open cell first, so no cell spans two segments, even when the number is then
  // refused.
  EndOneCell();
  if (number == 0) {
    LogError("Segment number 0 is not allowed, segments count from 1.");
    return false;
  }
  segment_ = number;
  return true;
}

bool MebesProcessor::CellIsFull() const {
  const auto& map = cell_->GetShapeMap();
  auto it = map.find(option_.layer);
  // With no shapes on the layer yet, the cell counts as full only for a limit of 0.
  if (it == map.end()) return option_.max_shapes_per_cell == 0;
  return it->second.Size(false) >= option_.max_shapes_per_cell;
}

bool MebesProcessor::StripeNumberProc(const uint32_t& number) {
  if (number == 0) {
    LogError("Stripe number 0 is not allowed, stripes count from 1.");
    return false;
  }
  if (segment_ == 0) {
    LogError("Stripe ", number, " comes before any segment record.");
    return false;
  }
  // stripes_in_cell_ is 1 after a cell's first stripe, so limits 0 and 1 both open a cell per
  // stripe. With a limit of 3, stripes 1 to 3 share segment001_stripe001 and stripe 4 opens
  // segment001_stripe004.
  if (cell_ == nullptr || stripes_in_cell_ >= option_.max_stripes_per_cell || CellIsFull()) {
    EndOneCell();
    if (!StartOneCell(number)) return false;
  }
  ++stripes_in_cell_;
  stripe_ = number;
  // The stripe's offset from the cell origin in address units. Example: with stripe height 1000,
  // stripe 3 in the cell opened at stripe 1 gets offset_y 2000.
  stripe_offset_x_ = (int64_t{segment_} - 1) * kSegmentWidth - cell_x_;
  stripe_offset_y_ = (int64_t{number} - 1) * stripe_height_ - cell_y_;
  return true;
}

bool MebesProcessor::StartOneCell(uint32_t stripe) {
  const int64_t x = (int64_t{segment_} - 1) * kSegmentWidth;
  const int64_t y = (int64_t{stripe} - 1) * stripe_height_;
  if (!Fits(x) || !Fits(y)) {
    LogError("The origin of segment ", segment_, " stripe ", stripe,
             " is outside the 32-bit coordinate range.");
    return false;
  }
  Cell* cell = layout_->GetOrCreateCell(StripeCellName(segment_, stripe), true);
  if (cell == nullptr || cell == layout_->TopCell()) {
    LogError("Cannot use the name ", StripeCellName(segment_, stripe),
             " for a stripe cell: it is the top cell's name.");
    return false;
  }
  cell_ = cell;
  // Cleared so CellShapes fetches the store of the new cell.
  cell_shapes_ = nullptr;
  stripes_in_cell_ = 0;
  cell_x_ = x;
  cell_y_ = y;
  return true;
}

void MebesProcessor::EndOneCell() {
  if (cell_ == nullptr) return;
  // A pending repetition never carries over into another cell.
  repetition_active_ = false;
  // A stripe record met again reopens its cell; the cell is placed once so
  // its figures are not drawn twice.
  if (placed_.insert(cell_).second) {
    Cell* top = layout_->TopCell();
    // cell_x_ and cell_y_ passed Fits in StartOneCell, so these casts keep their values.
    const int32_t x = static_cast<int32_t>(cell_x_);
    const int32_t y = static_cast<int32_t>(cell_y_);
    PlacementPtr placement;
    if (option_.scale_by_16) {
      Transformation t;
      t.dx = x;
      t.dy = y;
      // Undoes the factor 16 of the stored coordinates, so the instance lands on the origin in
      // address units.
      t.magnification = 1.0 / 16;
      placement = MakePlacement<SinglePlacement<Transformation>>(t);
    } else {
      placement = MakePlacement<SinglePlacement<SimpleTransformation>>(SimpleTransformation{x, y});
    }
    // Without a top cell the cell is still marked placed but gets no instance.
    if (top != nullptr) top->InsertInstance(Instance(cell_, std::move(placement)));
  }
  cell_ = nullptr;
  cell_shapes_ = nullptr;
}

// A stripe's end does not close its cell; cells close on a new cell, a new segment or the end of
// the file.
bool MebesProcessor::EndStripeProc() { return true; }

bool MebesProcessor::EndLibProc() {
  // Closes the last cell so it is placed too.
  EndOneCell();
  return true;
}

bool MebesProcessor::RepetitionProc(const parser::mebes::Repetition& repetition) {
  // A record of type 15 keeps the stored parameters and only re-arms them; any other type replaces
  // them. Either count above 1 makes the next figure an array.
  if (repetition.type != 15) repetition_ = repetition;
  repetition_active_ = repetition_.x_count > 1 || repetition_.y_count > 1;
  return true;
}

Shapes& MebesProcessor::CellShapes() {
  // Fetched once per open cell: the fetch marks the cell and its ancestors
  // stale, and nothing reads their caches while the cell is being filled.
  if (cell_shapes_ == nullptr) cell_shapes_ = &cell_->GetShapesForWrite(option_.layer);
  return *cell_shapes_;
}

bool MebesProcessor::NoCell() const {
  if (cell_ != nullptr) return false;
  LogError("The Cell has not been created yet");
  return true;
}

void MebesProcessor::ReportZeroArea(const char* message) {
  if (zero_area_reported_) return;
  zero_area_reported_ = true;
  LogWarning(message);
}

bool MebesProcessor::ActiveArray(int64_t top, int64_t right, ArrayInfo& out) const {
  const int64_t step_x = int64_t{scale_} * repetition_.x_pitch;
  const int64_t step_y = int64_t{scale_} * repetition_.y_pitch;
  // Checks the last copy's corner. Example: right edge 100, x pitch 50 and 4 columns at scale 1
  // reach 250. A count of 0 is checked like 1.
  const int64_t far_x = right + step_x * (repetition_.x_count > 0 ? repetition_.x_count - 1 : 0);
  const int64_t far_y = top + step_y * (repetition_.y_count > 0 ? repetition_.y_count - 1 : 0);
  if (!Fits(far_x) || !Fits(far_y)) {
    LogError("The array of a figure in segment ", segment_, " stripe ", stripe_,
             " reaches outside the 32-bit coordinate range.");
    return false;
  }
  // Direction a steps along y (rows), and direction b steps along x (columns).
  out.count_a = repetition_.y_count;
  out.count_b = repetition_.x_count;
  out.step_a = Point<int>(0, static_cast<int>(step_y));
  out.step_b = Point<int>(static_cast<int>(step_x), 0);
  return true;
}

bool MebesProcessor::BoxProc(const parser::mebes::Box& box) {
  if (NoCell()) return false;
  const int64_t s = scale_;
  const bool repeated = repetition_active_;
  repetition_active_ = false;
  int64_t x = box.x, y = box.y;
  if (repeated && !is_mode1_) {
    // These files give the corner of a repeated box in the array record.
    x = repetition_.base_x;
    y = repetition_.base_y;
  }
  // Offsets are added before scaling: with scale 16, x 10 and offset 0, x0 is 160.
  const int64_t x0 = s * (x + stripe_offset_x_);
  const int64_t y0 = s * (y + stripe_offset_y_);
  const int64_t x1 = x0 + s * box.width;
  const int64_t y1 = y0 + s * box.height;
  if (!Fits(x0) || !Fits(y0) || !Fits(x1) || !Fits(y1)) {
    LogError("A box in segment ", segment_, " stripe ", stripe_,
             " lies outside the 32-bit coordinate range.");
    return false;
  }
  const Box<int> shape(Point<int>(static_cast<int>(x0), static_cast<int>(y0)),
                       Point<int>(static_cast<int>(x1), static_cast<int>(y1)));
  if (!shape.IsValid()) {
    // A zero-area box is dropped with at most one warning per read, and the read goes on.
    ReportZeroArea(repeated ? "Area is zero in box repetition, so it should be filtered out."
                            : "Area is zero of box, so it should be filtered out.");
    return true;
  }
  if (!repeated) {
    CellShapes().Mutable<Box<int>>().push_back(shape);
    return true;
  }
  ArrayInfo array;
  if (!ActiveArray(y1, x1, array)) return false;
  CellShapes().Mutable<ShapeRepetition<Box<int>>>().emplace_back(shape, Repetition(array));
  return true;
}

bool MebesProcessor::TrapezoidProc(const parser::mebes::Trapezoid& t) {
  if (NoCell()) return false;
  int64_t x = t.x, width = t.width, d1 = t.delta_x1, d2 = t.delta_x2;
  // Trapezoid x values come in sixteenths of an address unit. Without scale_by_16 they must be
  // multiples of 16 and are divided, so x 160 becomes 10. With it they stay as they are, and only
  // y and the offsets are multiplied by 16.
  if (!option_.scale_by_16) {
    if (x % 16 != 0 || width % 16 != 0 || d1 % 16 != 0 || d2 % 16 != 0) {
      LogError("A certain value is not an integer multiple of ", 16, ", width = ", t.width,
               ", x = ", t.x, ", delta_x1 = ", t.delta_x1, ", delta_x2 = ", t.delta_x2);
      return false;
    }
    x /= 16;
    width /= 16;
    d1 /= 16;
    d2 /= 16;
  }
  const bool repeated = repetition_active_;
  repetition_active_ = false;
  if (repeated && !is_mode1_) {
    LogError("A repeated trapezoid in segment ", segment_, " stripe ", stripe_,
             " cannot be placed: arrays of trapezoids are read only in mode 1 files.");
    return false;
  }
  const int64_t s = scale_;
  const int64_t x0 = x + s * stripe_offset_x_;
  const int64_t y0 = s * (int64_t{t.y} + stripe_offset_y_);
  const int64_t top = y0 + s * t.height;
  // The vertices run bottom left, top left, top right, bottom right; delta_x1 and delta_x2 shift
  // the top edge's left and right ends.
  const int64_t xs[4] = {x0, x0 + d1, x0 + width + d2, x0 + width};
  const int64_t ys[4] = {y0, top, top, y0};
  for (int i = 0; i < 4; ++i) {
    if (!Fits(xs[i]) || !Fits(ys[i])) {
      LogError("A trapezoid in segment ", segment_, " stripe ", stripe_,
               " lies outside the 32-bit coordinate range.");
      return false;
    }
  }
  PointArray points(AllocatePoints(4));
  for (int i = 0; i < 4; ++i) {
    points[i] = Point<int>(static_cast<int>(xs[i]), static_cast<int>(ys[i]));
  }
  // Cleaning drops the vertices of a side of length 0 (a triangle) and of a
  // degenerate trapezoid; classification and Manhattan compression follow.
  Polygon<int> polygon(std::move(points), 4, PointsFlag(PointsFlag::kCleanPoints));
  if (polygon.IsEmpty()) {
    ReportZeroArea(repeated ? "Area is zero of polygon repetition, so it should be filtered out."
                            : "Area is zero of polygon, so it should be filtered out.");
    return true;
  }
  if (!repeated) {
    CellShapes().Mutable<Polygon<int>>().push_back(std::move(polygon));
    return true;
  }
  ArrayInfo array;
  // The rightmost vertex and the top edge give the corner from which the array is checked.
  const int64_t right = std::max({xs[0], xs[1], xs[2], xs[3]});
  if (!ActiveArray(top, right, array)) return false;
  CellShapes().Mutable<ShapeRepetition<Polygon<int>>>().emplace_back(std::move(polygon),
                                                                     Repetition(array));
  return true;
}

}  // namespace zoru2::mebes
