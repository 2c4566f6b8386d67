// Support for the writer tests: reads OASIS images back into a Layout through
// the record reader, so round trips do not depend on the OASIS front end.

#include <cmath>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>

#include "model/cell.h"
#include "model/path.h"
#include "model/placement.h"
#include "model/polygon.h"
#include "model/repetition.h"
#include "model/shape_repetition.h"
#include "model/shapes.h"
#include "model/text.h"
#include "parser/oasis/parser.h"
#include "parser/oasis/process.h"
#include "tests/io/oasis/oasis_write_readback.h"

namespace zoru2::oasis::readback {
namespace {

namespace po = parser::oasis;

// Collects every reader message into log, tagged E:, W: or I: by level. log is dereferenced
// without a check, so it must be set before parsing, as Read does.
class CapturingParser : public po::Parser {
 public:
  std::vector<std::string>* log = nullptr;
  void WriteLog(const po::LogLevel& level, const std::string& message) override {
    const char* tag = level == po::kLogError ? "E: " : level == po::kLogWarning ? "W: " : "I: ";
    log->push_back(tag + message);
  }
};

// Narrows the reader's 64-bit coordinates to the model's int with a plain cast.
Point<int> ToPoint(int64_t x, int64_t y) {
  return Point<int>(static_cast<int>(x), static_cast<int>(y));
}

// The model form of a repetition as the reader gives it.
Repetition ToRepetition(const po::Repetition& r) {
  // Types 1, 2, 3, 8 and 9 become a two-way array. Direction a takes the second count and
  // displacement, while b takes the first count and the first displacement, or zero when there is
  // none. Types 4 and 5 keep the x of each displacement, 6 and 7 the y, and every other type keeps
  // whole points. Every list form gets a leading 0 for the base position, so displacements {2, 7}
  // give offsets {0, 2, 7}.
  switch (r.type) {
    case 1:
    case 2:
    case 3:
    case 8:
    case 9: {
      ArrayInfo a;
      a.count_a = r.second_count;
      a.count_b = r.first_count;
      a.step_a = ToPoint(r.second_displacement.x, r.second_displacement.y);
      a.step_b = r.displacements.empty() ? Point<int>()
                                         : ToPoint(r.displacements[0].x, r.displacements[0].y);
      return Repetition(a);
    }
    case 4:
    case 5: {
      std::vector<int, Allocator<int>> v{0};
      for (const po::Point& p : r.displacements) v.push_back(static_cast<int>(p.x));
      return Repetition(HorizontalVectorInfo(std::move(v)));
    }
    case 6:
    case 7: {
      std::vector<int, Allocator<int>> v{0};
      for (const po::Point& p : r.displacements) v.push_back(static_cast<int>(p.y));
      return Repetition(VerticalVectorInfo(std::move(v)));
    }
    default: {
      std::vector<Point<int>> pts{Point<int>()};
      for (const po::Point& p : r.displacements) pts.push_back(ToPoint(p.x, p.y));
      return Repetition(OrdinaryVectorInfo(pts.data(), static_cast<uint32_t>(pts.size())));
    }
  }
}

// Receives the parser's callbacks and builds out_.layout. CellProc opens the current cell in
// cell_, and every placement and shape callback stores into it. Unsupported content is recorded,
// not rejected.
class Builder : public po::Process {
 public:
  explicit Builder(ReadBack& out) : out_(out) {}

  // unit is the number of grid steps per micron, so 1000 gives a database unit of 0.001; zero or
  // negative leaves the layout's default.
  bool StartProc(double unit, bool, const po::TableOffset&) override {
    if (unit > 0) out_.layout->SetDatabaseUnit(1.0 / unit);
    return true;
  }
  bool EndProc(bool, const po::TableOffset&) override { return true; }
  // Only records the name per reference number; ResolveForwardNames applies these names after the
  // whole file is read.
  bool CellNameProc(uint8_t, uint64_t ref, const std::string& name) override {
    cell_names_[ref] = name;
    return true;
  }
  // Cells met before their CELLNAME record carry "#\t<number>" until the
  // name is known: rename them once the whole file is read.
  void ResolveForwardNames() {
    for (const auto& [ref, name] : cell_names_) {
      const std::string placeholder = "#\t" + std::to_string(ref);
      // Renames each placeholder that the lookup with false returns, e.g. "#\t3" takes the name
      // stored for 3.
      if (out_.layout->GetOrCreateCell(placeholder, false) != nullptr) {
        out_.layout->RenameCell(placeholder, name);
      }
    }
  }
  bool TextStringProc(uint8_t, uint64_t, const std::string&) override { return true; }
  bool PropNameProc(uint8_t, uint64_t, const std::string&) override { return true; }
  bool PropStringProc(uint8_t, uint64_t, const std::string&) override { return true; }
  bool LayerNameProc(uint8_t id, const std::string& name, const po::Interval& layers,
                     const po::Interval& types) override {
    // A layer is named only by LAYERNAME records with id 11 whose layer and datatype intervals are
    // single values (type 3). Other records and ranges are dropped.
    if (id == 11 && layers.type == 3 && types.type == 3) {
      out_.layout->SetLayerName(
          Layer{static_cast<uint32_t>(layers.first), static_cast<uint32_t>(types.first)}, name);
    }
    return true;
  }
  // Creates the cell on first sight, so a placement that named it earlier and its CELL record
  // share one Cell. Returning false stops the read when no cell is given.
  bool CellProc(uint8_t, uint64_t, const std::string& name) override {
    cell_ = out_.layout->GetOrCreateCell(name, true);
    out_.cells.push_back(name);
    return cell_ != nullptr;
  }
  bool PlacementProc(const po::Placement& p) override {
    Cell* child = out_.layout->GetOrCreateCell(p.cell_name, true);
    // Bit 0x08 of the placement info byte flags a repetition; a set bit with no repetition object
    // is treated as none.
    const bool repeated = (p.info & 0x08) != 0 && p.repetition != nullptr;
    // Folds any angle into [0, 360) and counts quarter turns: -90 becomes 270 and so 3. An angle
    // such as 45 becomes 0.5, which is recorded as unsupported, though the placement is still
    // built.
    const double rotation = std::fmod(std::fmod(p.angle, 360.0) + 360.0, 360.0) / 90.0;
    // The model places cells in quarter turns only.
    if (rotation != std::floor(rotation)) Unsupported("any-angle placement");
    // Unrotated, unflipped, unmagnified placements take the integer SimpleTransformation. All
    // others take the general Transformation, where a flip is stored as a negative magnification.
    const bool simple = p.magnification == 1 && p.flip == 0 && rotation == 0;
    PlacementPtr placement;
    if (simple) {
      SimpleTransformation t{static_cast<int32_t>(p.x), static_cast<int32_t>(p.y)};
      placement = repeated ? MakePlacement<RepPlacement<SimpleTransformation>>(
                                 t, ToRepetition(*p.repetition))
                           : MakePlacement<SinglePlacement<SimpleTransformation>>(t);
    } else {
      Transformation t;
      t.dx = static_cast<double>(p.x);
      t.dy = static_cast<double>(p.y);
      t.magnification = p.flip ? -p.magnification : p.magnification;
      // Masking with 3 keeps the quarter-turn count in 0..3.
      t.rotation = static_cast<uint8_t>(std::lround(rotation) & 3);
      placement = repeated
                      ? MakePlacement<RepPlacement<Transformation>>(t, ToRepetition(*p.repetition))
                      : MakePlacement<SinglePlacement<Transformation>>(t);
    }
    cell_->AppendInstanceUnlinked(Instance(child, std::move(placement)));
    return true;
  }
  bool TextProc(const po::Text& t) override {
    Text text;
    text.string = t.text;
    text.transformation.dx = static_cast<double>(t.x);
    text.transformation.dy = static_cast<double>(t.y);
    Shapes& s = Store(t.text_layer, t.text_type);
    const bool repeated = (t.info & 0x04) != 0 && t.repetition != nullptr;
    if (!repeated) {
      s.Mutable<Text>().push_back(text);
      return true;
    }
    // Texts are kept without a repeated form: a repetition is expanded into one Text per offset.
    ToRepetition(*t.repetition).ForEachOffset([&](const Point<int>& o) {
      Text copy = text;
      copy.transformation.dx += o.x;
      copy.transformation.dy += o.y;
      s.Mutable<Text>().push_back(copy);
    });
    return true;
  }
  bool RectangleProc(const po::Rectangle& r) override {
    Box<int> box(r.x_min, r.y_min, r.x_max, r.y_max);
    Shapes& s = Store(r.layer, r.datatype);
    // Rectangles keep their repetition as a ShapeRepetition; bit 0x04 of the info byte flags it.
    if ((r.info & 0x04) != 0 && r.repetition != nullptr) {
      s.Mutable<ShapeRepetition<Box<int>>>().emplace_back(box, ToRepetition(*r.repetition));
    } else {
      s.Mutable<Box<int>>().push_back(box);
    }
    return true;
  }
  bool PolygonProc(const po::Polygon& p) override {
    return AddPolygon(p.layer, p.datatype, p.x, p.y, p.points, p.info, p.repetition);
  }
  // Trapezoids arrive as corner points and are stored as plain polygons through AddPolygon.
  bool TrapezoidProc(const po::Trapezoid& t) override {
    return AddPolygon(t.layer, t.datatype, t.x, t.y, t.points, t.info, t.repetition);
  }
  bool CTrapezoidProc(const po::CTrapezoid& t) override {
    return AddPolygon(t.layer, t.datatype, t.x, t.y, t.points, t.info, t.repetition);
  }
  bool PathProc(const po::Path& p) override {
    std::vector<Point<int>> pts;
    // Path points are offsets from the record's x and y. The model's width is twice the
    // half-width.
    for (const po::Point& q : p.points) pts.push_back(ToPoint(p.x + q.x, p.y + q.y));
    Path<int> path(pts.data(), static_cast<uint32_t>(pts.size()),
                   static_cast<int32_t>(p.half_width * 2), p.start_extension, p.end_extension);
    Shapes& s = Store(p.layer, p.datatype);
    if ((p.info & 0x04) != 0 && p.repetition != nullptr) {
      // Repeated paths are expanded like texts, with each copy moved by one offset.
      ToRepetition(*p.repetition).ForEachOffset([&](const Point<int>& o) {
        Path<int> copy = path;
        for (uint32_t k = 0; k < copy.count_; ++k) copy.points_[k] += o;
        s.Mutable<Path<int>>().push_back(std::move(copy));
      });
    } else {
      s.Mutable<Path<int>>().push_back(std::move(path));
    }
    return true;
  }
  // Circles and extension records are listed by kind in unsupported but return true, so the rest
  // of the file is still read.
  bool CircleProc(const po::Circle&) override { return Unsupported("circle"); }
  bool XNameProc(uint8_t, uint64_t, uint64_t, const std::string&) override { return true; }
  bool XElementProc(uint64_t, const std::string&) override { return Unsupported("xelement"); }
  bool XGeometryProc(const po::XGeometry&) override { return Unsupported("xgeometry"); }
  // Only counts the blocks the parser inflated.
  bool CBlockProc(uint32_t, uint64_t, uint64_t) override {
    ++out_.cblocks;
    return true;
  }

 private:
  Shapes& Store(uint32_t layer, uint32_t datatype) {
    return cell_->GetShapesForWrite(Layer{layer, datatype});
  }
  bool Unsupported(const char* kind) {
    out_.unsupported.push_back(kind);
    return true;
  }
  bool AddPolygon(uint32_t layer, uint32_t datatype, int64_t x, int64_t y,
                  const std::vector<po::Point>& points, uint8_t info, const po::Repetition* rep) {
    std::vector<Point<int>> pts;
    // Polygon points are offsets from x and y and are made absolute before the polygon is built.
    for (const po::Point& q : points) pts.push_back(ToPoint(x + q.x, y + q.y));
    Polygon<int> polygon(pts, PointsFlag(0));
    Shapes& s = Store(layer, datatype);
    if ((info & 0x04) != 0 && rep != nullptr) {
      s.Mutable<ShapeRepetition<Polygon<int>>>().emplace_back(std::move(polygon),
                                                              ToRepetition(*rep));
    } else {
      s.Mutable<Polygon<int>>().push_back(std::move(polygon));
    }
    return true;
  }

  ReadBack& out_;
  Cell* cell_ = nullptr;
  std::map<uint64_t, std::string> cell_names_;
};

// The layout exists before the Builder sees out, and the log is linked before setup picks the
// source. Forward names are resolved after Read even when it fails, so ok is the only sign of
// failure.
ReadBack Read(const std::function<void(CapturingParser&)>& setup) {
  ReadBack out;
  out.layout = std::make_unique<Layout>();
  Builder builder(out);
  CapturingParser parser;
  parser.log = &out.log;
  setup(parser);
  parser.SetProcess(&builder);
  out.ok = parser.Read();
  builder.ResolveForwardNames();
  return out;
}

}  // namespace

ReadBack ReadOasisImage(const std::string& bytes) {
  return Read([&](CapturingParser& p) { p.SetBuffer(bytes.data(), bytes.size()); });
}

ReadBack ReadOasisFile(const std::string& path) {
  return Read([&](CapturingParser& p) { p.SetFileName(path); });
}

::zoru2::test::DumpOptions ExpandedDump() {
  ::zoru2::test::DumpOptions o;
  // Expanding repetitions makes an array of boxes and the same boxes placed one by one dump alike.
  o.expand_repetitions = true;
  o.layout_header = false;
  return o;
}

// Reads in binary mode so the bytes come back unchanged.
std::string ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream os;
  os << in.rdbuf();
  return os.str();
}

}  // namespace zoru2::oasis::readback
