#ifndef ZORU_TOOLS_LAYOUTSTAT_LAYOUT_REPORT_H_
#define ZORU_TOOLS_LAYOUTSTAT_LAYOUT_REPORT_H_

#include <cstdint>
#include <ostream>
#include <string>

#include "model/point.h"

namespace zoru2 {
class Layout;
}

namespace layoutstat {

// Counters over every cell and layer of a layout (texts are not counted).
struct ShapeTotals {
  uint64_t polygons = 0;
  uint64_t boxes = 0;
  uint64_t paths = 0;
  uint64_t repeated_polygons = 0;
  uint64_t repeated_boxes = 0;
  uint64_t polygon_points = 0;
  uint64_t polygon_points_max = 0;
  // Points of each repeated polygon's polygon, once per repetition.
  uint64_t repeated_polygon_points = 0;
  uint64_t repeated_polygon_points_max = 0;
};

// "{x,y}" in signed decimal.
std::string FormatPoint(const zoru2::Point<int>& p);

// A cell name as a CSV field: unchanged unless it holds a comma, a double
// quote or a line break, which would split the row; such a name is quoted
// with its quotes doubled.
std::string CsvField(const std::string& name);

// The unsigned integer quotient as a double (0 for a zero divisor), written
// with the stream's default format: 4 gives "4", 1234567 gives "1.23457e+06".
void WriteAverage(std::ostream& out, uint64_t sum, uint64_t count);

// The part of the path after its last "." (the whole path without one).
std::string FileFormatOf(const std::string& path);
// The part of the path after its last "/" (the whole path without one).
std::string FileNameOf(const std::string& path);

// Walks every cell against every layer of the layer table; refreshes stale
// shape-store boxes on the way (not thread-safe on one layout).
ShapeTotals CountShapes(zoru2::Layout& layout);

// The nine shape summary rows, "name,value" each.
void WriteShapeSummary(std::ostream& out, const ShapeTotals& totals);

// The per-cell table: the header line (each name followed by a comma), then
// one row per cell x layer pair, cells in list order, layers in table order.
void PrintCellInfo(zoru2::Layout* layout, std::ostream& out);

}  // namespace layoutstat

#endif  // ZORU_TOOLS_LAYOUTSTAT_LAYOUT_REPORT_H_
