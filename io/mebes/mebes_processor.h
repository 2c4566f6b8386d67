#ifndef ZORU_IO_MEBES_MEBES_PROCESSOR_H_
#define ZORU_IO_MEBES_MEBES_PROCESSOR_H_

#include <cstdint>
#include <string>
#include <unordered_set>

#include "io/mebes/mebes.h"
#include "model/repetition.h"
#include "parser/mebes/process.h"

namespace zoru2 {

class Cell;
class Layout;
class Shapes;

namespace mebes {

// Builds a layout from the records of one MEBES file. Stripes are gathered
// into stripe cells (see MebesReadOption), each placed once in the top cell
// at its origin; figures are stored in cell coordinates on the option's
// layer. Origins are computed in 64 bits; a value that does not fit the
// model's 32-bit coordinates fails the read with an ERROR.
//
// One processor serves one read on one thread. Messages are library log
// lines.
class MebesProcessor : public parser::mebes::Process {
 public:
  MebesProcessor(const MebesReadOption& option, Layout& layout);

  bool ModeProc(uint8_t mode) override;
  bool UnitProc(double unit) override;
  bool StripeHeightProc(uint16_t height) override;
  bool ChipWidthHeightProc(uint32_t width, uint32_t height) override;
  bool MonthDayYearProc(const std::string& month, const std::string& day,
                        const std::string& year) override;
  bool PropertyProc(const std::string& text) override;
  bool StripeNumberProc(const uint32_t& number) override;
  bool EndStripeProc() override;
  bool SegmentNumberProc(const uint32_t& number) override;
  bool BoxProc(const parser::mebes::Box& box) override;
  bool TrapezoidProc(const parser::mebes::Trapezoid& trapezoid) override;
  bool RepetitionProc(const parser::mebes::Repetition& repetition) override;
  bool EndLibProc() override;

  // Opens (or reopens) the cell named for the current segment and stripe;
  // false after an ERROR when its origin leaves the 32-bit range or its name
  // is the top cell's.
  bool StartOneCell(uint32_t stripe);
  // Places the open cell in the top cell (once per cell) and closes it.
  // Nothing happens when no cell is open.
  void EndOneCell();

 private:
  // Whether the open cell has reached max_shapes_per_cell on the layer.
  bool CellIsFull() const;
  // The store of the open cell on the option's layer.
  Shapes& CellShapes();
  // The array of the active repetition, in cell units; false after an ERROR
  // when its copies would leave the 32-bit range from the given corner.
  bool ActiveArray(int64_t top, int64_t right, ArrayInfo& out) const;
  // Reports a dropped zero-area figure once per read.
  void ReportZeroArea(const char* message);
  bool NoCell() const;

  MebesReadOption option_;
  Layout* layout_;
  Cell* cell_ = nullptr;
  Shapes* cell_shapes_ = nullptr;
  bool is_mode1_ = false;
  uint32_t segment_ = 0;
  uint32_t stripe_ = 0;
  uint32_t stripes_in_cell_ = 0;
  uint32_t stripe_height_ = 0;
  uint32_t chip_width_ = 0;
  uint32_t chip_height_ = 0;
  int32_t scale_ = 1;
  int64_t stripe_offset_x_ = 0;
  int64_t stripe_offset_y_ = 0;
  int64_t cell_x_ = 0;
  int64_t cell_y_ = 0;
  parser::mebes::Repetition repetition_;
  bool repetition_active_ = false;
  bool zero_area_reported_ = false;
  uint32_t property_count_ = 0;
  std::unordered_set<const Cell*> placed_;
};

}  // namespace mebes
}  // namespace zoru2

#endif  // ZORU_IO_MEBES_MEBES_PROCESSOR_H_
