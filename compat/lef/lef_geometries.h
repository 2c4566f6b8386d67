#ifndef ZORU_COMPAT_LEF_LEF_GEOMETRIES_H_
#define ZORU_COMPAT_LEF_LEF_GEOMETRIES_H_

// The geometry list of a macro pin port or obstruction, with the item
// structs of the LEF reader API. Values are in microns as written in the file.
//
// Objects handed to callbacks are valid during the call only; the reader
// reuses their storage for the next statement. Every index accessor returns a
// neutral value (0, null struct pointer, "") for an index out of range or an
// item of another kind, so no accessor reads outside the list.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zoru2::lef {

// Item kinds, numbered as the importer expects them. The three LAYER forms
// (EXCEPTPGNET, SPACING, DESIGNRULEWIDTH) each follow the LAYER item they
// qualify as an item of their own.
enum lefiGeomEnum {
  lefiGeomUnknown = 0,
  lefiGeomLayerE = 1,
  lefiGeomLayerExceptPgNetE = 2,
  lefiGeomLayerMinSpacingE = 3,
  lefiGeomLayerRuleWidthE = 4,
  lefiGeomWidthE = 5,
  lefiGeomPathE = 6,
  lefiGeomPathIterE = 7,
  lefiGeomRectE = 8,
  lefiGeomRectIterE = 9,
  lefiGeomPolygonE = 10,
  lefiGeomPolygonIterE = 11,
  lefiGeomViaE = 12,
  lefiGeomViaIterE = 13,
  lefiGeomClassE = 14,
  lefiGeomEnd = 15,
};

// In the iterated forms, DO numX BY numY STEP spaceX spaceY is held as
// xStart = numX, yStart = numY, xStep = spaceX, yStep = spaceY.
struct lefiGeomRect {
  double xl, yl, xh, yh;
  int colorMask;
};
struct lefiGeomRectIter {
  double xl, yl, xh, yh;
  double xStart, yStart, xStep, yStep;
  int colorMask;
};
struct lefiGeomPath {
  int numPoints;
  double* x;
  double* y;
  int colorMask;
};
struct lefiGeomPathIter {
  int numPoints;
  double* x;
  double* y;
  double xStart, yStart, xStep, yStep;
  int colorMask;
};
struct lefiGeomPolygon {
  int numPoints;
  double* x;
  double* y;
  int colorMask;
};
struct lefiGeomPolygonIter {
  int numPoints;
  double* x;
  double* y;
  double xStart, yStart, xStep, yStep;
  int colorMask;
};
// The via mask digits of MASK topcutbottom (e.g. 103: top 1, cut 0, bottom 3).
struct lefiGeomVia {
  char* name;
  double x, y;
  int topMaskNum, cutMaskNum, bottomMaskNum;
};
struct lefiGeomViaIter {
  char* name;
  double x, y;
  double xStart, yStart, xStep, yStep;
  int topMaskNum, cutMaskNum, bottomMaskNum;
};

class lefiGeometries {
 public:
  int numItems() const { return static_cast<int>(items_.size()); }
  lefiGeomEnum itemType(int index) const;

  lefiGeomRect* getRect(int index) const;
  lefiGeomRectIter* getRectIter(int index) const;
  lefiGeomPath* getPath(int index) const;
  lefiGeomPathIter* getPathIter(int index) const;
  lefiGeomPolygon* getPolygon(int index) const;
  lefiGeomPolygonIter* getPolygonIter(int index) const;
  lefiGeomVia* getVia(int index) const;
  lefiGeomViaIter* getViaIter(int index) const;

  // The layer name of a LAYER item; the class name of a CLASS item.
  const char* getLayer(int index) const;
  const char* getClass(int index) const;
  // 1 for an EXCEPTPGNET item.
  int hasLayerExceptPgNet(int index) const;
  double getLayerMinSpacing(int index) const;
  double getLayerRuleWidth(int index) const;
  double getWidth(int index) const;
  // The line of the LEF file where the item's statement begins (0 for an
  // index out of range); messages about one item can then point at it.
  int itemLine(int index) const;

  // Building, used by the reader. Point lists go through BeginPoints /
  // AddPoint and are attached to the next Add*Points call; Finalize() must
  // run before the object is handed out (it fixes the struct pointers).
  void Clear();
  // The line given to the items added from now on.
  void SetLine(int line) { line_ = line; }
  void AddName(lefiGeomEnum kind, std::string_view name);
  void AddValue(lefiGeomEnum kind, double value);
  void AddRect(const lefiGeomRectIter& rect, bool iterated);
  void BeginPoints();
  void AddPoint(double x, double y);
  // kind is one of PATH, PATH ITERATE, POLYGON, POLYGON ITERATE.
  void AddPoints(lefiGeomEnum kind, const lefiGeomPathIter& step, int mask);
  void AddVia(std::string_view name, const lefiGeomViaIter& via, bool iterated);
  void Finalize();

 private:
  struct Item {
    lefiGeomEnum kind;
    uint32_t slot;   // index into the vector of its kind
    double value;    // WIDTH, SPACING, DESIGNRULEWIDTH
    uint32_t name;   // offset into names_ (LAYER, CLASS, VIA items)
    uint32_t first;  // first point in xs_/ys_ (point-list items)
    uint32_t count;  // number of points
    int line = 0;    // where the statement begins in the file
  };

  void Push(Item item);

  std::vector<Item> items_;
  std::vector<double> xs_, ys_;
  std::string names_;  // names, each followed by '\0'
  uint32_t points_begin_ = 0;
  int line_ = 0;
  std::vector<lefiGeomRect> rects_;
  std::vector<lefiGeomRectIter> rect_iters_;
  std::vector<lefiGeomPath> paths_;
  std::vector<lefiGeomPathIter> path_iters_;
  std::vector<lefiGeomPolygon> polygons_;
  std::vector<lefiGeomPolygonIter> polygon_iters_;
  std::vector<lefiGeomVia> vias_;
  std::vector<lefiGeomViaIter> via_iters_;

  uint32_t StoreName(std::string_view name);
  const Item* ItemOf(int index, lefiGeomEnum kind) const;
};

}  // namespace zoru2::lef

#endif  // ZORU_COMPAT_LEF_LEF_GEOMETRIES_H_
