/*
 * ReadBackGds creates an empty Layout and reads a GDSII file by handing the record parser a
 * LayoutBuildingProcess whose callbacks fill one GdsReadBack in record order. StrNameProc sets the
 * current cell that every shape and reference callback writes into, and EndStrProc clears it, so
 * those records must arrive between the two. A GDSII transformation is reduced to a signed
 * magnification and a count of quarter turns. A reference with no reflection, rotation or scaling
 * gets the displacement-only placement. After the read, parent links are updated; if the read or
 * that update fails, the layout is dropped but the counts and log stay.
 */
#ifndef ZORU_TESTS_IO_GDSII_GDSII_WRITE_TEST_READBACK_H_
#define ZORU_TESTS_IO_GDSII_GDSII_WRITE_TEST_READBACK_H_

// Reading GDSII files back into a Layout for the writer's tests, through the
// record reader (parser::gds) and a small builder process. It maps every
// element the writer emits onto the model the way a GDSII reader must:
// BOUNDARY -> polygon, BOX -> box, PATH -> path, TEXT -> text, SREF -> one
// instance, AREF -> an array instance. Properties and nodes are dropped.

#include <cmath>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "model/cell.h"
#include "model/layout.h"
#include "model/layout_update.h"
#include "model/path.h"
#include "model/placement.h"
#include "model/polygon.h"
#include "model/text.h"
#include "parser/gds/parser.h"
#include "parser/gds/process.h"

namespace zoru2::test {

// The record-level view of a file: units and every record callback counted.
struct GdsReadBack {
  std::unique_ptr<Layout> layout;
  double user_units = 0;  // database unit in user units (UNITS, first real)
  // Database unit in micrometres (UNITS, second real); UnitsProc also sets it as the layout's
  // database unit.
  double micrometres = 0;
  std::string library_name;
  // One per STRNAME record, so a name that appears twice is counted twice.
  size_t structures = 0;
  // Counted before the reference is checked, so a reference that fails the read is still counted.
  size_t srefs = 0;
  size_t arefs = 0;
  std::vector<std::string> log;  // ERROR and WARNING lines of the reader
};

class LayoutBuildingProcess : public parser::gds::Process {
 public:
  // Only a reference to out is kept, so the GdsReadBack must outlive the process.
  explicit LayoutBuildingProcess(GdsReadBack& out) : out_(out) {}

  // Keeps messages of every level, while QuietParser below drops the parser's info messages.
  void WriteLog(const parser::gds::LogLevel&, const std::string& m) override {
    out_.log.push_back(m);
  }
  bool UnitsProc(double user_units, double micrometres) override {
    out_.user_units = user_units;
    out_.micrometres = micrometres;
    out_.layout->SetDatabaseUnit(micrometres);
    return true;
  }
  bool LibNameProc(const std::string& name) override {
    out_.library_name = name;
    return true;
  }
  bool StrNameProc(const std::string& name) override {
    // A null cell makes this callback report failure; otherwise it becomes the target of every
    // shape and reference until ENDSTR.
    cell_ = out_.layout->GetOrCreateCell(name, true);
    ++out_.structures;
    return cell_ != nullptr;
  }
  bool EndStrProc() override {
    // Once cleared, an SREF or AREF outside a structure fails at its null check instead of landing
    // in the previous cell.
    cell_ = nullptr;
    return true;
  }
  bool BoundaryProc(const parser::gds::Boundary& b) override {
    std::vector<Point<int>> points;
    for (const auto& p : b.points) points.emplace_back(p.x, p.y);
    Polygon<int> polygon(points.data(), static_cast<uint32_t>(points.size()),
                         PointsFlag(PointsFlag::kCleanPoints));
    // A polygon that is empty after construction is dropped without a message, and the read goes
    // on.
    if (!polygon.IsEmpty()) Add(LayerOf(b.layer, b.data_type)).push_back(std::move(polygon));
    return true;
  }
  bool BoxProc(const parser::gds::Box& b) override {
    // The GDSII box type takes the place of the datatype in the layer key.
    Store(LayerOf(b.layer, b.box_type))
        .Mutable<Box<int>>()
        .push_back(Box<int>(b.left, b.bottom, b.right, b.top));
    return true;
  }
  bool PathProc(const parser::gds::Path& p) override {
    std::vector<Point<int>> points;
    for (const auto& q : p.points) points.emplace_back(q.x, q.y);
    // Width and both extensions are copied unchanged, whatever path type the record had.
    Store(LayerOf(p.layer, p.data_type))
        .Mutable<Path<int>>()
        .push_back(Path<int>(points.data(), static_cast<uint32_t>(points.size()), p.width,
                             p.begin_extension, p.end_extension));
    return true;
  }
  bool TextProc(const parser::gds::Text& t) override {
    Text text;
    text.string = t.string;
    // Texts always keep the full transformation, even when it is plain.
    text.transformation = Trans(t.reflection, t.magnification, t.angle, t.position);
    text.font = t.font;
    text.horizontal_align = t.horizontal_justification;
    text.vertical_align = t.vertical_justification;
    Store(LayerOf(t.layer, t.text_type)).Mutable<Text>().push_back(std::move(text));
    return true;
  }
  bool SRefProc(const parser::gds::SRef& r) override {
    ++out_.srefs;
    Cell* child = out_.layout->GetOrCreateCell(r.structure_name, true);
    if (child == nullptr || cell_ == nullptr) return false;
    PlacementPtr placement;
    // Plain means no reflection, magnification 1 and angle 0, each within 1e-9.
    if (IsPlain(r.reflection, r.magnification, r.angle)) {
      placement = MakePlacement<SinglePlacement<SimpleTransformation>>(
          SimpleTransformation{r.position.x, r.position.y});
    } else {
      placement = MakePlacement<SinglePlacement<Transformation>>(
          Trans(r.reflection, r.magnification, r.angle, r.position));
    }
    // Parent links are left unset here; UpdateLayout with kUpdateParents sets them once the whole
    // file is read.
    cell_->AppendInstanceUnlinked(Instance(child, std::move(placement)));
    return true;
  }
  bool ARefProc(const parser::gds::ARef& r) override {
    ++out_.arefs;
    Cell* child = out_.layout->GetOrCreateCell(r.structure_name, true);
    if (child == nullptr || cell_ == nullptr) return false;
    ArrayInfo array;
    // Rows map to the a direction with row_step and columns to the b direction with column_step.
    array.count_a = static_cast<uint32_t>(r.rows);
    array.count_b = static_cast<uint32_t>(r.columns);
    array.step_a = Point<int>(r.row_step.x, r.row_step.y);
    array.step_b = Point<int>(r.column_step.x, r.column_step.y);
    PlacementPtr placement;
    if (IsPlain(r.reflection, r.magnification, r.angle)) {
      placement = MakePlacement<RepPlacement<SimpleTransformation>>(
          SimpleTransformation{r.origin.x, r.origin.y}, Repetition(array));
    } else {
      placement = MakePlacement<RepPlacement<Transformation>>(
          Trans(r.reflection, r.magnification, r.angle, r.origin), Repetition(array));
    }
    cell_->AppendInstanceUnlinked(Instance(child, std::move(placement)));
    return true;
  }

 private:
  static Layer LayerOf(int16_t layer, int16_t type) {
    return Layer{static_cast<uint16_t>(layer), static_cast<uint16_t>(type)};
  }
  static bool IsPlain(bool reflection, double mag, double angle) {
    return !reflection && std::fabs(mag - 1) <= 1e-9 && std::fabs(angle) <= 1e-9;
  }
  static Transformation Trans(bool reflection, double mag, double angle,
                              const parser::gds::Point& p) {
    Transformation t;
    t.dx = p.x;
    t.dy = p.y;
    // Reflection is carried as the sign of the magnification: a reflected reference at
    // magnification 2 gets -2.
    t.magnification = reflection ? -mag : mag;
    // Rounded to whole quarter turns and folded into 0 to 3: -90 degrees gives lround(-1) = -1,
    // then (-1 % 4 + 4) % 4 = 3.
    const long quarter = std::lround(angle / 90.0);
    t.rotation = static_cast<uint8_t>(((quarter % 4) + 4) % 4);
    return t;
  }
  // Needs cell_ to be set, which only holds between STRNAME and ENDSTR.
  Shapes& Store(const Layer& layer) { return cell_->GetShapesForWrite(layer); }
  ShapeVector<Polygon<int>>& Add(const Layer& layer) {
    return Store(layer).Mutable<Polygon<int>>();
  }

  GdsReadBack& out_;
  Cell* cell_ = nullptr;
};

// Reads the file on one thread; layout is null when the reader failed.
inline GdsReadBack ReadBackGds(const std::string& path) {
  GdsReadBack out;
  out.layout = std::make_unique<Layout>();
  LayoutBuildingProcess process(out);
  // Parser messages other than info join the same log as the process's messages.
  class QuietParser : public parser::gds::Parser {
   public:
    QuietParser(parser::gds::Process* p, GdsReadBack& o) : Parser(p), out_(o) {}
    void WriteLog(const parser::gds::LogLevel& level, const std::string& m) override {
      if (level != parser::gds::kLogInfo) out_.log.push_back(m);
    }

   private:
    GdsReadBack& out_;
  } parser(&process, out);
  parser.SetPath(path);
  // UpdateLayout runs only when the read succeeded; failure of either leaves layout null.
  if (!parser.Read() || UpdateLayout(*out.layout, kUpdateParents) != kSuccess) {
    out.layout.reset();
  }
  return out;
}

}  // namespace zoru2::test

#endif  // ZORU_TESTS_IO_GDSII_GDSII_WRITE_TEST_READBACK_H_
