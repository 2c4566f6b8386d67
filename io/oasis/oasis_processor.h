#ifndef ZORU_IO_OASIS_OASIS_PROCESSOR_H_
#define ZORU_IO_OASIS_OASIS_PROCESSOR_H_

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "model/box.h"
#include "model/layer.h"
#include "model/placement_builder.h"
#include "model/polygon.h"
#include "parser/oasis/process.h"

namespace zoru2 {

class Cell;
class Layout;
class Shapes;

namespace oasis {

// The cells a multi-threaded read may fill, each with a flag that the first
// worker reading that cell sets. Built on the calling thread before the
// workers start; afterwards only the flags change (atomically), so a cell
// that two workers would fill (a name defined twice, a table offset pointing
// at the wrong cell) is caught instead of being written from two threads.
class CellClaims {
 public:
  CellClaims() = default;
  CellClaims(const CellClaims&) = delete;
  CellClaims& operator=(const CellClaims&) = delete;
  // Adds a cell (of a Layout or a FrameLayout); false when it is listed
  // already.
  bool Add(const void* cell);
  // Sets the cell's flag; false when the cell is not listed or was claimed.
  bool Claim(const void* cell);
  // Every listed cell has been claimed.
  bool AllClaimed() const;

 private:
  std::unordered_map<const void*, size_t> index_;
  std::unique_ptr<std::atomic<uint8_t>[]> flags_;
  size_t capacity_ = 0;
};

template <typename L>
class OasisProcessor;

// Turns the records of one OASIS reader into the cells, shapes, instances,
// layer names and properties of a Layout (database units as stored).
//
// Shapes go to the cell of the last CELL record; the reader has already
// applied the layer filter, resolved modal variables and made coordinates
// absolute. Instances are appended without linking the children's parent
// sets, so the driver rebuilds them (UpdateLayout with the parent flag),
// which also finds placements forming a cycle. Degenerate shapes are dropped
// with one warning per processor unless zero-area shapes are kept; angles
// that are no multiple of 90 degrees become 0 with one warning.
//
// Names given by reference number before their name record carry the
// placeholder "#\t<number>"; when the CELLNAME, TEXTSTRING or PROPNAME
// record arrives, cells, texts and file-level properties under the
// placeholder take the real name (a cell merges into an existing cell of
// that name).
//
// In multi-thread mode (one processor per reader thread, all filling one
// layout) the processor creates nothing shared: it only looks up cells that
// the driver created and claimed for the read, and answers false (so that the
// driver reads again on one thread) for a cell it does not find, a cell
// claimed twice, or a text whose string is still a placeholder.
template <>
class OasisProcessor<Layout> : public parser::oasis::Process {
 public:
  OasisProcessor() = default;
  ~OasisProcessor() override;
  OasisProcessor(const OasisProcessor&) = delete;
  OasisProcessor& operator=(const OasisProcessor&) = delete;

  // Processors made on the heap by the driver come from the library
  // allocator.
  static void* operator new(size_t size);
  static void* operator new[](size_t size);
  static void* operator new(size_t size, void* where) noexcept;
  static void operator delete(void* p) noexcept;
  static void operator delete[](void* p) noexcept;

  // The target layout; borrowed, it must outlive the processor. Forgets the
  // current cell and everything remembered about the previous target.
  void SetLayoutPtr(Layout* layout);
  Layout* LayoutPtr() const { return layout_; }
  // Only some cells are read: a placement of a cell that does not exist is
  // skipped instead of creating that cell.
  void SetReadCellsByCellOffsets(bool on) { read_cells_by_cell_offsets_ = on; }
  void SetIsPathToPolygon(bool on) { path_to_polygon_ = on; }
  void SetIsReadZeroAreaShape(bool on) { read_zero_area_shapes_ = on; }
  // claims: the cells of a threaded read (borrowed); null outside one.
  void SetMultiThreadMode(bool on, CellClaims* claims = nullptr) {
    multi_thread_mode_ = on;
    claims_ = on ? claims : nullptr;
  }

  // |angle / 90 - n| <= 1e-9 for the integer n nearest to angle / 90.
  static bool IsValidRotation(double angle);
  // That n modulo 4 (0 to 3); 0 for an angle that is not finite.
  static uint8_t AngleToRotationType(double angle);

  bool StartProc(double unit, bool offset_flag, const parser::oasis::TableOffset&) override;
  // Resolves the texts named by a TEXTSTRING record met after them.
  bool EndProc(bool offset_flag, const parser::oasis::TableOffset&) override;
  // Gives every text still carrying a placeholder whose TEXTSTRING record
  // has arrived its string, in one pass over the texts. The driver calls it
  // when a read ends; EndProc does too.
  void ResolveTextStrings();
  bool CellNameProc(uint8_t record_id, uint64_t ref, const std::string& name) override;
  bool TextStringProc(uint8_t record_id, uint64_t ref, const std::string& text) override;
  bool PropNameProc(uint8_t record_id, uint64_t ref, const std::string& name) override;
  bool LayerNameProc(uint8_t record_id, const std::string& name,
                     const parser::oasis::Interval& layers,
                     const parser::oasis::Interval& types) override;
  bool CellProc(uint8_t record_id, uint64_t ref, const std::string& name) override;
  bool PlacementProc(const parser::oasis::Placement& p) override;
  bool TextProc(const parser::oasis::Text& t) override;
  bool RectangleProc(const parser::oasis::Rectangle& r) override;
  bool PolygonProc(const parser::oasis::Polygon& p) override;
  bool PathProc(const parser::oasis::Path& p) override;
  bool TrapezoidProc(const parser::oasis::Trapezoid& t) override;
  bool CTrapezoidProc(const parser::oasis::CTrapezoid& t) override;
  // Stored as a polygon of kCirclePoints vertices (one on each axis through
  // the centre), so the circle keeps its extent.
  bool CircleProc(const parser::oasis::Circle& c) override;
  bool PropertyProc(const parser::oasis::Property& p) override;

  // Stores the shape at every position of the repetition on `layer` of the
  // current cell: boxes and polygons as one repeated shape, texts and paths as
  // one copy per position (copies first for lists of offsets, the element
  // itself last). False, with an ERROR, only when the copies of a text or
  // path would pass what is left of the read's expansion budget.
  template <typename T>
  bool ReadRepetition(const parser::oasis::Repetition& rep, T& shape, const Layer& layer);

  static constexpr uint32_t kCirclePoints = 64;
  // The copies texts and paths of the whole read may be expanded into: the
  // counter (shared by the processors of one read, borrowed) and the budget
  // it started from, for the message. Without a counter nothing is limited.
  void SetExpansionBudget(std::atomic<uint64_t>* left, uint64_t budget) {
    expansion_left_ = left;
    expansion_budget_ = budget;
  }
  // Takes n copies from the budget; false, with an ERROR, when fewer are
  // left (nothing is taken then).
  bool TakeExpandedCopies(uint64_t n, const char* what);

 private:
  // The store of the layer in the current cell (remembered for runs).
  Shapes& TargetShapes(const Layer& layer);
  // Writes the warning the first time; answers whether the shape is kept.
  bool KeepZeroArea(const char* warning);
  // Adds a box with the rectangle rules (area test, repetition).
  bool AddBox(const Box<int>& box, uint8_t info, uint8_t rep_bit,
              const parser::oasis::Repetition* rep, const Layer& layer, const char* warning);
  // Adds a polygon made of the vertices (x, y) + points[i] in 32-bit
  // wrapping arithmetic, cleaned and classified.
  bool AddPolygon(int64_t x, int64_t y, const std::vector<parser::oasis::Point>& points,
                  uint8_t info, uint8_t rep_bit, const parser::oasis::Repetition* rep,
                  const Layer& layer, const char* warning);
  bool AddPolygon(Polygon<int>& polygon, uint8_t info, uint8_t rep_bit,
                  const parser::oasis::Repetition* rep, const Layer& layer, const char* warning);
  // Sets the builder's transformation from the record; kind 1 or 2.
  void SetTransformation(const parser::oasis::Placement& p);
  // The cell of a placement; null when the record is to be skipped. ok is
  // false when the read must stop.
  Cell* PlacedCell(const std::string& name, bool& ok);
  bool CellFailed(const std::string& name);
  bool DefinedTwice(const std::string& name);
  // Points every instance of `from` at `to` (instances are not linked
  // during a read, so the parent sets cannot tell where they are).
  void RedirectInstances(const Cell* from, Cell* to);

  Layout* layout_ = nullptr;
  Cell* current_cell_ = nullptr;
  PlacementBuilder builder_;
  bool read_cells_by_cell_offsets_ = false;
  bool path_to_polygon_ = false;
  bool read_zero_area_shapes_ = false;
  bool angle_warning_given_ = false;
  bool zero_area_warning_given_ = false;
  bool multi_thread_mode_ = false;
  CellClaims* claims_ = nullptr;
  // Cells still under a placeholder name, and texts and properties stored
  // under one, so that name records look only when something waits.
  size_t placeholder_cells_ = 0;
  std::atomic<uint64_t>* expansion_left_ = nullptr;
  uint64_t expansion_budget_ = 0;
  std::unordered_set<std::string> placeholder_texts_;
  // Names of the cells whose CELL record was read (a placeholder until its
  // CELLNAME arrives), outside threaded reads.
  std::unordered_set<std::string> defined_cells_;
  // Placeholder -> string of TEXTSTRING records met after their texts.
  std::unordered_map<std::string, std::string> resolved_texts_;
  // The last store handed out, with its cell and layer.
  Cell* shapes_cell_ = nullptr;
  Layer shapes_layer_;
  Shapes* shapes_ = nullptr;
};

}  // namespace oasis
}  // namespace zoru2

#endif  // ZORU_IO_OASIS_OASIS_PROCESSOR_H_
