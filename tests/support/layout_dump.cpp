/*
 * Turns a layout or a cell into sorted, line-based text for golden-file tests, and compares two
 * such texts with a line diff. DumpLayout and DumpCell both go through DumpCellInto, which formats
 * each layer's shapes via DumpShapes and each instance via DumpInstance. It then sorts the lines
 * within every layer and the instance list, so storage order does not change the output.
 * DumpOptions decide whether repetitions are expanded, polygon orientation is normalised, empty
 * layers are kept and a layout header is written. DumpsEqual and MatchesGoldenDump report
 * mismatches through LineDiff.
 */
#include "tests/support/layout_dump.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <fstream>
#include <limits>
#include <sstream>
#include <variant>
#include <vector>

#include "model/cell.h"
#include "model/layout.h"
#include "model/placement.h"
#include "model/repetition.h"
#include "model/shapes.h"
#include "tests/support/test_env.h"

namespace zoru2::test {

namespace {

using Lines = std::vector<std::string>;

std::string Num(double v) {
  char buffer[64];
  // to_chars without a format gives the shortest text that reads back to the same double, so 0.001
  // prints as "0.001" with no padding or rounding.
  auto result = std::to_chars(buffer, buffer + sizeof(buffer), v);
  return std::string(buffer, result.ptr);
}

std::string Pt(const Point<int>& p) {
  return "(" + std::to_string(p.x) + "," + std::to_string(p.y) + ")";
}

std::string BoxText(const Box<int>& b) {
  return "(" + std::to_string(b.low.x) + "," + std::to_string(b.low.y) + ";" +
         std::to_string(b.high.x) + "," + std::to_string(b.high.y) + ")";
}

std::string Quoted(const std::string& s) {
  // Escapes quotes and backslashes, and writes bytes below 0x20 or from 0x7f up as \xNN, so every
  // name stays on one dump line; a newline becomes \x0a.
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7f) {
      char hex[8];
      std::snprintf(hex, sizeof(hex), "\\x%02x", static_cast<unsigned char>(c));
      out += hex;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

bool IsIntegral(double v) {
  // Whole numbers within int32 range only, because the caller casts them to int; NaN and
  // infinities fail isfinite first.
  return std::isfinite(v) && v == std::trunc(v) && v >= std::numeric_limits<int32_t>::min() &&
         v <= std::numeric_limits<int32_t>::max();
}

std::string TransText(const TransformationVariant& t) {
  if (const auto* s = std::get_if<SimpleTransformation>(&t)) {
    return Pt(Point<int>(s->dx, s->dy));
  }
  const Transformation& g = std::get<Transformation>(t);
  // Rotation codes above 3 print as no rotation.
  const int rotation = g.rotation <= 3 ? g.rotation : 0;
  // An unrotated, unscaled transformation with whole offsets prints exactly like a simple one, so
  // equal placements read the same whichever variant holds them.
  if (g.magnification == 1.0 && rotation == 0 && IsIntegral(g.dx) && IsIntegral(g.dy)) {
    return Pt(Point<int>(static_cast<int>(g.dx), static_cast<int>(g.dy)));
  }
  std::string out = "(" + Num(g.dx) + "," + Num(g.dy) + ")";
  if (rotation != 0) out += " r" + std::to_string(rotation * 90);
  // Only the magnitude is printed; mirroring is reported separately, from IsMirror, as its own
  // word.
  const double scale = std::fabs(g.magnification);
  if (scale != 1.0) out += " m" + Num(scale);
  if (g.IsMirror()) out += " mirror";
  return out;
}

std::string RepetitionText(const Repetition& r) {
  std::string out;
  // Each kind prints its own parameters; an index outside the four handled kinds prints as
  // invalid-repetition instead of failing.
  switch (r.index()) {
    case Repetition::kArray: {
      const ArrayInfo& a = std::get<ArrayInfo>(r.info_);
      out = "array na=" + std::to_string(a.count_a) + " nb=" + std::to_string(a.count_b) +
            " a=" + Pt(a.step_a) + " b=" + Pt(a.step_b);
      break;
    }
    case Repetition::kOrdinaryVector: {
      const OrdinaryVectorInfo& v = std::get<OrdinaryVectorInfo>(r.info_);
      out = "offsets";
      for (uint32_t k = 0; k < v.count; ++k) out += " " + Pt(v.offsets[k]);
      break;
    }
    case Repetition::kHorizontalVector:
      out = "xoffsets";
      for (int x : std::get<HorizontalVectorInfo>(r.info_).x_offsets)
        out += " " + std::to_string(x);
      break;
    case Repetition::kVerticalVector:
      out = "yoffsets";
      for (int y : std::get<VerticalVectorInfo>(r.info_).y_offsets) out += " " + std::to_string(y);
      break;
    default:
      out = "invalid-repetition";
  }
  return out;
}

// The full ring, counter-clockwise when asked, starting at its lowest vertex.
std::vector<Point<int>> Ring(const Polygon<int>& polygon, const DumpOptions& options) {
  std::vector<Point<int>> ring;
  ring.reserve(polygon.VertexCount());
  for (uint64_t i = 0; i < polygon.VertexCount(); ++i) ring.push_back(polygon.Vertex(i));
  if (ring.empty()) return ring;
  if (options.normalize_orientation) {
    // Twice the signed area by the shoelace sum, in long double so products of int coordinates
    // cannot overflow; a negative sum means clockwise, e.g. (0,0),(0,1),(1,1),(1,0) sums to -2 and
    // is reversed.
    long double area = 0;
    for (size_t i = 0; i < ring.size(); ++i) {
      const Point<int>& a = ring[i];
      const Point<int>& b = ring[(i + 1) % ring.size()];
      area += static_cast<long double>(a.x) * b.y - static_cast<long double>(b.x) * a.y;
    }
    if (area < 0) std::reverse(ring.begin(), ring.end());
  }
  // Starting at the smallest vertex under Point's ordering makes the same ring print identically,
  // whichever vertex it was stored from.
  std::rotate(ring.begin(), std::min_element(ring.begin(), ring.end()), ring.end());
  return ring;
}

std::string PolygonText(const Polygon<int>& polygon, const DumpOptions& options) {
  std::string out;
  for (const Point<int>& p : Ring(polygon, options)) out += " " + Pt(p);
  // A polygon with no vertices still gets a marker after "polygon".
  return out.empty() ? " ()" : out;
}

std::string PathText(const Path<int>& path) {
  std::string out = "path w=" + std::to_string(path.width_) + " ext=(" +
                    std::to_string(path.begin_extension_) + "," +
                    std::to_string(path.end_extension_) + ")";
  for (uint32_t i = 0; i < path.count_; ++i) out += " " + Pt(path.points_[i]);
  return out;
}

std::string TextText(const Text& text) {
  const Transformation& t = text.transformation;
  return "text " + Quoted(text.string) + " (" + Num(t.dx) + "," + Num(t.dy) +
         ") m=" + Num(t.magnification) + " r=" + std::to_string(t.rotation) +
         " font=" + std::to_string(text.font) + " align=(" + std::to_string(text.horizontal_align) +
         "," + std::to_string(text.vertical_align) + ")";
}

void DumpShapes(const Shapes& shapes, const DumpOptions& options, Lines& out) {
  // Lines come out grouped by shape kind, but the caller sorts them, so this order does not reach
  // the output.
  for (const Box<int>& box : shapes.Raw<Box<int>>()) out.push_back("box " + BoxText(box));
  for (const Polygon<int>& p : shapes.Raw<Polygon<int>>()) {
    out.push_back("polygon" + PolygonText(p, options));
  }
  for (const Path<int>& path : shapes.Raw<Path<int>>()) out.push_back(PathText(path));
  for (const Text& text : shapes.Raw<Text>()) out.push_back(TextText(text));
  for (const auto& rep : shapes.Raw<ShapeRepetition<Box<int>>>()) {
    if (options.expand_repetitions) {
      // Expanded, each offset becomes an ordinary box line, so a repeated box and the same boxes
      // stored one by one dump alike.
      rep.repetition.ForEachOffset([&](const Point<int>& o) {
        out.push_back("box " + BoxText(rep.shape.Transformed(SimpleTransformation{o.x, o.y})));
      });
    } else {
      out.push_back("repeated_box " + BoxText(rep.shape) + " " + RepetitionText(rep.repetition));
    }
  }
  for (const auto& rep : shapes.Raw<ShapeRepetition<Polygon<int>>>()) {
    if (options.expand_repetitions) {
      rep.repetition.ForEachOffset([&](const Point<int>& o) {
        Polygon<int> copy(rep.shape);
        copy.Transform(SimpleTransformation{o.x, o.y});
        out.push_back("polygon" + PolygonText(copy, options));
      });
    } else {
      out.push_back("repeated_polygon" + PolygonText(rep.shape, options) + " " +
                    RepetitionText(rep.repetition));
    }
  }
}

// The transformation of a repeated placement before its offsets.
TransformationVariant RepeatedBase(const Placement& placement) {
  // Only kSimpleRepeated holds a SimpleTransformation; every other repeated kind is read as
  // Transformation.
  if (placement.kind == Placement::kSimpleRepeated) {
    return placement.AsRepeated<SimpleTransformation>().trans;
  }
  return placement.AsRepeated<Transformation>().trans;
}

void DumpInstance(const Instance& instance, const DumpOptions& options, Lines& out) {
  const std::string head =
      "instance " + (instance.cell != nullptr ? instance.cell->GetName() : std::string("<null>"));
  const Placement* placement = instance.placement.get();
  // A null or empty placement is reported instead of reaching Trans(0).
  if (placement == nullptr || placement->Size() == 0) {
    out.push_back(head + " <no placement>");
    return;
  }
  const Repetition* repetition = placement->GetRepetition();
  if (repetition == nullptr) {
    out.push_back(head + " " + TransText(placement->Trans(0)));
  } else if (options.expand_repetitions) {
    // Expanded, one line per placement index, each with its full transformation.
    for (unsigned long i = 0; i < placement->Size(); ++i) {
      out.push_back(head + " " + TransText(placement->Trans(i)));
    }
  } else {
    out.push_back(head + " " + TransText(RepeatedBase(*placement)) + " " +
                  RepetitionText(*repetition));
  }
}

void AppendSorted(Lines lines, const std::string& indent, std::string& out) {
  // Takes the lines by value and sorts them, so shapes, instances and properties print in text
  // order whatever order they were inserted in.
  std::sort(lines.begin(), lines.end());
  for (const std::string& line : lines) out += indent + line + "\n";
}

void DumpCellInto(const Cell& cell, const DumpOptions& options, std::string& out) {
  out += "cell " + cell.GetName() + "\n";
  for (const auto& [layer, shapes] : cell.GetShapeMap()) {
    Lines lines;
    DumpShapes(shapes, options, lines);
    // Layers whose shapes give no lines are skipped unless keep_empty_layers is set; the layer
    // heading is written only once this is known.
    if (lines.empty() && !options.keep_empty_layers) continue;
    out += "  layer " + std::to_string(layer.layer) + "/" + std::to_string(layer.datatype) + "\n";
    AppendSorted(std::move(lines), "    ", out);
  }
  Lines instances;
  for (const Instance& instance : cell.GetInstances()) DumpInstance(instance, options, instances);
  AppendSorted(std::move(instances), "  ", out);
}

Lines SplitLines(const std::string& text) {
  Lines lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// A longest-common-subsequence diff; dumps in tests are small.
std::string LineDiff(const Lines& a, const Lines& b) {
  const size_t n = a.size(), m = b.size();
  // The table holds (n+1)(m+1) counters; beyond four million cells, e.g. two dumps of 2001 lines
  // each, a note is returned instead.
  if (n * m > 4000000) return "(dumps too long for a diff)\n";
  std::vector<std::vector<uint32_t>> lcs(n + 1, std::vector<uint32_t>(m + 1, 0));
  // Filled from the ends backwards: lcs[i][j] is the longest common subsequence of a[i..] and
  // b[j..], so lcs[0][0] covers both whole dumps.
  for (size_t i = n; i-- > 0;) {
    for (size_t j = m; j-- > 0;) {
      lcs[i][j] = a[i] == b[j] ? lcs[i + 1][j + 1] + 1 : std::max(lcs[i + 1][j], lcs[i][j + 1]);
    }
  }
  std::string out;
  size_t i = 0, j = 0;
  while (i < n || j < m) {
    if (i < n && j < m && a[i] == b[j]) {
      out += "  " + a[i] + "\n";
      ++i, ++j;
    } else if (j < m && (i == n || lcs[i][j + 1] >= lcs[i + 1][j])) {
      out += "+ " + b[j++] + "\n";
    } else {
      out += "- " + a[i++] + "\n";
    }
  }
  return out;
}

}  // namespace

std::string DumpCell(const Cell& cell, const DumpOptions& options) {
  std::string out;
  DumpCellInto(cell, options, out);
  return out;
}

std::string DumpLayout(const Layout& layout, const DumpOptions& options) {
  std::string out;
  // The header gives the database unit, the top cell name or "-" when TopCell is null, each layer
  // with its name in GetLayers order, and then the properties sorted.
  if (options.layout_header) {
    const Cell* top = layout.TopCell();
    out += "layout dbu=" + Num(layout.GetDatabaseUnit()) +
           " top=" + (top != nullptr ? top->GetName() : std::string("-")) + "\n";
    for (const Layer& layer : layout.GetLayers(false)) {
      out += "layer " + std::to_string(layer.layer) + "/" + std::to_string(layer.datatype) + " " +
             Quoted(layout.GetLayerName(layer)) + "\n";
    }
    Lines properties;
    for (const auto& [name, values] : layout.LayoutProperties()) {
      std::string line = "property " + Quoted(name);
      for (long v : values) line += " " + std::to_string(v);
      properties.push_back(line);
    }
    AppendSorted(std::move(properties), "", out);
  }
  std::vector<const Cell*> cells;
  for (const Cell& cell : layout.GetCellList()) cells.push_back(&cell);
  // Cells print sorted by name, so the dump does not depend on the order of the layout's cell
  // list.
  std::sort(cells.begin(), cells.end(),
            [](const Cell* a, const Cell* b) { return a->GetName() < b->GetName(); });
  for (const Cell* cell : cells) DumpCellInto(*cell, options, out);
  return out;
}

::testing::AssertionResult DumpsEqual(const std::string& expected, const std::string& actual) {
  // Equal texts succeed without building a diff.
  if (expected == actual) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "layout dumps differ (- expected, + actual):\n"
                                       << LineDiff(SplitLines(expected), SplitLines(actual));
}

::testing::AssertionResult MatchesGoldenDump(const Layout& layout, const std::string& golden_path,
                                             const DumpOptions& options) {
  const std::string actual = DumpLayout(layout, options);
  std::ifstream in(golden_path, std::ios::binary);
  std::string expected;
  bool have_golden = false;
  // A missing or unreadable golden file leaves have_golden false and is reported as missing, not
  // diffed against an empty text.
  if (in) {
    std::ostringstream buffer;
    buffer << in.rdbuf();
    expected = buffer.str();
    have_golden = true;
  }
  if (have_golden && expected == actual) return ::testing::AssertionSuccess();
  // On any mismatch the actual dump is written to a fresh temporary directory, so the printed cp
  // command can accept it.
  const std::string dir = MakeTempDir("layout_dump");
  // With no '/' in the path, find_last_of gives npos and npos + 1 wraps to 0, so the whole path
  // becomes the name.
  std::string name = golden_path.substr(golden_path.find_last_of('/') + 1);
  const std::string actual_path = dir + "/" + name + ".actual";
  std::ofstream(actual_path, std::ios::binary) << actual;
  auto failure = ::testing::AssertionFailure();
  if (have_golden) {
    failure << "layout dump differs from " << golden_path << " (- expected, + actual):\n"
            << LineDiff(SplitLines(expected), SplitLines(actual));
  } else {
    failure << "golden dump " << golden_path << " is missing\n";
  }
  return failure << "to accept the actual dump: cp " << actual_path << " " << golden_path;
}

}  // namespace zoru2::test
