/*
 * Builds a comma-separated statistics report of a layout's shapes: for each cell and layer, the
 * counts of polygons, boxes, paths and repetitions, average and maximum polygon points, and how
 * many copies the repetitions place, plus totals for the file. Measure is the single pass over one
 * shape store that both CountShapes and WriteRow rely on. CountShapes adds up its results in
 * ShapeTotals, which WriteShapeSummary prints as name,value lines. PrintCellInfo writes the header
 * and then one row for every cell and every layer of the layout. Small helpers quote fields,
 * format points and split paths.
 */
#include "tools/layoutstat/layout_report.h"

#include <algorithm>
#include <vector>

#include "model/cell.h"
#include "model/layout.h"
#include "model/shapes.h"

namespace layoutstat {

using zoru2::Box;
using zoru2::Cell;
using zoru2::Layer;
using zoru2::Layout;
using zoru2::Path;
using zoru2::Polygon;
using zoru2::Repetition;
using zoru2::ShapeRepetition;
using zoru2::Shapes;

namespace {

// Points of a polygon as drawn: a compressed Manhattan ring stores every
// other vertex.
uint64_t PointCount(const Polygon<int>& polygon) { return polygon.VertexCount(); }

// Any repetition that is not the array kind counts as the vector type; the array-type columns are
// derived as the remainder.
bool IsVectorRepetition(const Repetition& r) { return r.index() != Repetition::kArray; }

struct Accumulator {
  uint64_t count = 0;
  uint64_t sum = 0;
  uint64_t max = 0;
  // Keeps the count, the running sum and the largest value; max stays 0 when nothing was added.
  void Add(uint64_t v) {
    ++count;
    sum += v;
    max = std::max(max, v);
  }
};

// Everything the report says of one cell's shapes on one layer.
struct LayerStats {
  Accumulator polygons;           // point counts of the polygons
  Accumulator repeated_polygons;  // point counts of each repetition's polygon
  uint64_t boxes = 0;
  uint64_t paths = 0;
  uint64_t repeated_boxes = 0;
  // A subset of the polygon repetitions, so it never exceeds repeated_polygons.count.
  uint64_t vector_polygons = 0;
  uint64_t vector_boxes = 0;
  uint64_t polygon_copies = 0;  // copies placed by the polygon repetitions
  uint64_t box_copies = 0;
};

// Boxes and paths are only counted; each repetition adds its Size(), the number of placements, to
// the copy totals.
LayerStats Measure(const Shapes& shapes) {
  LayerStats s;
  for (const Polygon<int>& p : shapes.Raw<Polygon<int>>()) s.polygons.Add(PointCount(p));
  for (const ShapeRepetition<Polygon<int>>& r : shapes.Raw<ShapeRepetition<Polygon<int>>>()) {
    s.repeated_polygons.Add(PointCount(r.shape));
    if (IsVectorRepetition(r.repetition)) ++s.vector_polygons;
    s.polygon_copies += r.repetition.Size();
  }
  for (const ShapeRepetition<Box<int>>& r : shapes.Raw<ShapeRepetition<Box<int>>>()) {
    ++s.repeated_boxes;
    if (IsVectorRepetition(r.repetition)) ++s.vector_boxes;
    s.box_copies += r.repetition.Size();
  }
  s.boxes = shapes.Raw<Box<int>>().size();
  s.paths = shapes.Raw<Path<int>>().size();
  return s;
}

}  // namespace

std::string FormatPoint(const zoru2::Point<int>& p) {
  return "{" + std::to_string(p.x) + "," + std::to_string(p.y) + "}";
}

std::string CsvField(const std::string& name) {
  // A field is left unchanged unless it holds a comma, quote, CR or LF; otherwise it is wrapped in
  // quotes with inner quotes doubled, so a"b,c becomes "a""b,c".
  if (name.find_first_of(",\"\r\n") == std::string::npos) return name;
  std::string quoted = "\"";
  for (char c : name) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  quoted += '"';
  return quoted;
}

void WriteAverage(std::ostream& out, uint64_t sum, uint64_t count) {
  // The division is on integers before the cast: a sum of 7 over 2 prints 3, not 3.5; a count of 0
  // prints 0.
  out << static_cast<double>(count == 0 ? 0 : sum / count);
}

std::string FileFormatOf(const std::string& path) {
  // Takes the text after the last dot anywhere in the path, so "a.d/file" gives "d/file", and a
  // path without a dot is returned whole.
  size_t dot = path.rfind('.');
  return dot == std::string::npos ? path : path.substr(dot + 1);
}

std::string FileNameOf(const std::string& path) {
  // Only '/' is treated as a separator.
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

ShapeTotals CountShapes(Layout& layout) {
  ShapeTotals t;
  const std::vector<Layer> layers = layout.GetLayers(false);
  // Each cell is measured once, however often it is placed, so the totals count stored shapes, not
  // placed copies.
  for (Cell* cell : layout.GetAllCells()) {
    for (const Layer& layer : layers) {
      const LayerStats s = Measure(cell->GetShapes(layer));
      t.polygons += s.polygons.count;
      t.boxes += s.boxes;
      t.paths += s.paths;
      t.repeated_polygons += s.repeated_polygons.count;
      t.repeated_boxes += s.repeated_boxes;
      t.polygon_points += s.polygons.sum;
      // The maxima are taken over every cell and layer, not summed.
      t.polygon_points_max = std::max(t.polygon_points_max, s.polygons.max);
      t.repeated_polygon_points += s.repeated_polygons.sum;
      t.repeated_polygon_points_max =
          std::max(t.repeated_polygon_points_max, s.repeated_polygons.max);
    }
  }
  return t;
}

void WriteShapeSummary(std::ostream& out, const ShapeTotals& t) {
  out << "Polygon count in file," << t.polygons << "\n";
  out << "Box count in file," << t.boxes << "\n";
  out << "Path count in file," << t.paths << "\n";
  out << "PolygonRepetition count in file," << t.repeated_polygons << "\n";
  out << "BoxRepetition count in file," << t.repeated_boxes << "\n";
  out << "Polygon points average in file,";
  WriteAverage(out, t.polygon_points, t.polygons);
  out << "\n";
  out << "Polygon points max in file," << t.polygon_points_max << "\n";
  out << "PolygonRepetition points average in file,";
  WriteAverage(out, t.repeated_polygon_points, t.repeated_polygons);
  out << "\n";
  out << "PolygonRepetition points max in file," << t.repeated_polygon_points_max << "\n";
}

namespace {

void WriteHeader(std::ostream& out) {
  static const char* const kColumns[] = {"Cell name",
                                         "Layer",
                                         "Shapes Boundingbox",
                                         "Polygon count",
                                         "Polygon points average",
                                         "Polygon points max",
                                         "Box count",
                                         "Path count",
                                         "PolygonRepetition count",
                                         "VectorType PolygonRepetition count",
                                         "ArrayType PolygonRepetition count",
                                         "PolygonRepetition points average",
                                         "PolygonRepetition points max",
                                         "BoxRepetition count",
                                         "VectorType BoxRepetition count",
                                         "ArrayType BoxRepetition count",
                                         "Decompressed PolygonRepetition count",
                                         "Decompressed BoxRepetition count"};
  // Each column name is followed by a comma, so the header ends with a trailing comma that the
  // rows do not have.
  for (const char* column : kColumns) out << column << ",";
  out << "\n";
}

void WriteRow(std::ostream& out, const Cell& cell, const Layer& layer) {
  const Shapes& shapes = cell.GetShapes(layer);
  const Box<int> box = shapes.BoundingBox();
  // The layer is written as 'layer/datatype' in single quotes, and the box is written inside
  // double quotes because it contains commas.
  out << CsvField(cell.GetName()) << ",'" << layer.layer << "/" << layer.datatype << "',\"("
      << FormatPoint(box.low) << "," << FormatPoint(box.high) << ")\",";
  const LayerStats s = Measure(shapes);
  out << s.polygons.count << ",";
  WriteAverage(out, s.polygons.sum, s.polygons.count);
  out << "," << s.polygons.max << "," << s.boxes << "," << s.paths << ","
      << s.repeated_polygons.count << "," << s.vector_polygons << ","
      << s.repeated_polygons.count - s.vector_polygons << ",";
  WriteAverage(out, s.repeated_polygons.sum, s.repeated_polygons.count);
  out << "," << s.repeated_polygons.max << "," << s.repeated_boxes << "," << s.vector_boxes << ","
      << s.repeated_boxes - s.vector_boxes << "," << s.polygon_copies << "," << s.box_copies
      << "\n";
}

}  // namespace

// Writes a row for every cell and layer pair, including layers on which that cell has no shapes.
void PrintCellInfo(Layout* layout, std::ostream& out) {
  WriteHeader(out);
  const std::vector<Layer> layers = layout->GetLayers(false);
  for (Cell* cell : layout->GetAllCells()) {
    for (const Layer& layer : layers) WriteRow(out, *cell, layer);
  }
}

}  // namespace layoutstat
