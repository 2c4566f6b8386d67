// Element assembly of the GDSII record reader: each element is read in its
// fixed record order, checked, filtered by layer and handed to the Process.

#include <climits>
#include <cmath>
#include <cstdlib>

#include "parser/gds/parser.h"

namespace parser::gds {

namespace {

// Rounds half away from zero by shifting half a unit toward the sign and truncating. For example,
// 2.5 gives 3, -2.5 gives -3, 2.4 gives 2 and 0 gives 0.
int64_t RoundHalfAway(double x) {
  return static_cast<int64_t>(x > 0 ? std::trunc(x + 0.5) : std::trunc(x - 0.5));
}

// Coordinates wrap like the 32-bit values they are; the wrap goes through
// unsigned arithmetic so that it is defined.
int32_t Wrap32(int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(v)); }

// Subtracts in 64 bits and then wraps to 32, so a difference outside the int32 range wraps instead
// of overflowing. INT32_MAX minus -1 gives INT32_MIN.
Point Difference(const Point& a, const Point& b) {
  return {Wrap32(int64_t{a.x} - b.x), Wrap32(int64_t{a.y} - b.y)};
}

// Back to a default record, keeping the capacity of its lists: the records
// of a read are reused element after element, so their points and strings
// are not allocated anew for each.
template <typename Record>
Record& Recycle(Record& record) {
  std::vector<Point> points;
  std::vector<Prop> properties;
  // The requires checks let one template serve records with or without points or a string, while
  // properties are moved for every record type. The lists are moved out before the reset so that
  // assigning Record{} does not free their storage.
  if constexpr (requires { record.points; }) points.swap(record.points);
  properties.swap(record.properties);
  std::string text;
  if constexpr (requires { record.string; }) text.swap(record.string);
  record = Record{};
  if constexpr (requires { record.points; }) {
    points.clear();
    record.points.swap(points);
  }
  properties.clear();
  record.properties.swap(properties);
  if constexpr (requires { record.string; }) {
    text.clear();
    record.string.swap(text);
  }
  return record;
}

}  // namespace

// With no active filter every element is delivered. Otherwise the layer must be a key of
// layer_filter_ and its set must hold the type. With a filter {5: {0}}, layer 5 type 0 is
// delivered, but layer 5 type 1 and layer 6 are not.
bool Parser::Delivers(int16_t layer, int16_t type) const {
  if (!filter_active_) return true;
  const auto it = layer_filter_.find(layer);
  return it != layer_filter_.end() && it->second.count(type) != 0;
}

// ELFLAGS and PLEX are both optional and are taken only in this order. Each one read steps to the
// next header, so on return record_word_ is the first record after them. A PLEX before an ELFLAGS
// leaves the ELFLAGS as the current record.
bool Parser::ReadElFlagsPlex(uint8_t& present, int16_t& elflags, int32_t& plex) {
  if (record_word_ == kWordElFlags) {
    if (!ReadInt16Record(kElFlagsSpec, elflags)) return false;
    present |= kHasElFlags;
    ReadRecordHeader();
  }
  if (record_word_ == kWordPlex) {
    if (!CheckRecord(kPlexSpec)) return false;
    plex = GetPlex();
    present |= kHasPlex;
    ReadRecordHeader();
  }
  return true;
}

// Checks the element's opening record against spec and steps past it before the optional ELFLAGS
// and PLEX, whose bits go into header.present.
bool Parser::ReadElementStart(const RecordSpec& spec, ElementHeader& header) {
  if (!CheckRecord(spec)) return false;
  ReadRecordHeader();
  return ReadElFlagsPlex(header.present, header.elflags, header.plex);
}

// STRANS, MAG and ANGLE are each optional, come in this order, and each sets its bit in present.
// Reflection is the sign of the 16-bit STRANS word, that is its top bit: 0x8000 reads as negative
// and sets reflection.
bool Parser::ReadTransformation(uint8_t& present, bool& reflection, double& magnification,
                                double& angle) {
  if (record_word_ == kWordStrans) {
    int16_t strans = 0;
    if (!ReadInt16Record(kStransSpec, strans)) return false;
    present |= kHasStrans;
    reflection = strans < 0;
    ReadRecordHeader();
  }
  if (record_word_ == kWordMag) {
    if (!ReadReal8Record(kMagSpec, magnification)) return false;
    present |= kHasMag;
    ReadRecordHeader();
  }
  if (record_word_ == kWordAngle) {
    if (!ReadReal8Record(kAngleSpec, angle)) return false;
    present |= kHasAngle;
    ReadRecordHeader();
  }
  return true;
}

bool Parser::ReadXy(std::vector<Point>& points) {
  if (!CheckRecord(kXySpec)) return false;
  // At most 8191 points: the count comes from a checked 16-bit length.
  const uint64_t bytes = record_length_ - 4u;
  // The record length includes its 4-byte header. A length of 44 leaves 40 data bytes, which is
  // five points of two big-endian 32-bit values each.
  points.resize(bytes / 8);
  // When the buffer window can hold the whole record, the points are decoded straight from it and
  // the data is consumed at once. Otherwise each point is read on its own.
  if (ok_ && buffer_->Update(bytes)) {
    const uint8_t* p = buffer_->Data();
    for (Point& point : points) {
      point.x = static_cast<int32_t>((uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) |
                                     (uint32_t{p[2]} << 8) | p[3]);
      point.y = static_cast<int32_t>((uint32_t{p[4]} << 24) | (uint32_t{p[5]} << 16) |
                                     (uint32_t{p[6]} << 8) | p[7]);
      p += 8;
    }
    buffer_->Consume(bytes);
    return true;
  }
  // This path also returns true; a failed point read shows only in ok_, which the callers test
  // once the element is done.
  for (Point& point : points) point = GetPoint();
  return true;
}

bool Parser::ReadProps(std::vector<Prop>& properties) {
  // Reads each PROPATTR group through ReadProp and steps to the next header after it. The first
  // record that is not PROPATTR ends the loop and stays current, and the callers then check it as
  // ENDEL.
  while (record_word_ == kWordPropAttr) {
    Prop prop;
    if (!ReadProp(prop)) return false;
    properties.push_back(std::move(prop));
    ReadRecordHeader();
  }
  return true;
}

// A wrong record in place of ENDEL ends the read: what follows cannot be
// placed (an ENDSTR there would be lost, and the element after it filed
// under the wrong structure).
bool Parser::ReadEndEl(bool delivered) {
  if (!CheckRecord(kEndElSpec)) return false;
  // Only a delivered element gets its end callback, so a filtered element produces no callback at
  // all.
  if (delivered) process_->EndElProc();
  return true;
}

// Shared tail of the shape elements: properties, delivery, ENDEL. The
// element is delivered with the properties read so far even when the list
// is broken; the read then stops, as it does at a wrong ENDEL.
template <typename Record, typename Deliver>
bool Parser::FinishElement(Record& record, bool delivered, Deliver deliver) {
  // Steps past the XY record the caller has just read. Delivery comes before the props_ok test, so
  // a broken property list still delivers the element. ok_ is tested last, so a failed read in XY
  // or the properties ends the read after delivery.
  ReadRecordHeader();
  const bool props_ok = ReadProps(record.properties);
  if (delivered) deliver(record);
  if (!props_ok) return false;
  return ReadEndEl(delivered) && ok_;
}

// Reads LAYER and then the type record given by type_spec, stepping past each. Each element reader
// passes its own type spec.
bool Parser::ReadLayerAndType(const RecordSpec& type_spec, int16_t& layer, int16_t& type) {
  if (!ReadInt16Record(kLayerSpec, layer)) return false;
  ReadRecordHeader();
  if (!ReadInt16Record(type_spec, type)) return false;
  ReadRecordHeader();
  return true;
}

bool Parser::ReadBoundary() {
  Boundary& b = Recycle(boundary_record_);
  if (!ReadElementStart(kBoundarySpec, b)) return false;
  if (!ReadLayerAndType(kDataTypeSpec, b.layer, b.data_type)) return false;
  // The filter is settled as soon as layer and type are known, but the rest of the element is read
  // either way so that the stream stays at record boundaries.
  const bool delivered = Delivers(b.layer, b.data_type);
  if (!ReadXy(b.points)) return false;
  // A closing point equal to the first is dropped: five points that end where they began leave
  // four.
  if (b.points.back() == b.points.front()) b.points.pop_back();  // XY holds >= 1 point
  // After the drop, two points or fewer draw a warning, but the element is still read and
  // delivered.
  if (b.points.size() <= 2) {
    WriteLog(kLogWarning,
             "Boundary elements at least four pairs of coordinates while current coordinates "
             "are " +
                 std::to_string(b.points.size()) + ".");
  }
  return FinishElement(b, delivered, [this](const Boundary& r) { process_->BoundaryProc(r); });
}

bool Parser::ReadPath() {
  Path& p = Recycle(path_record_);
  if (!ReadElementStart(kPathSpec, p)) return false;
  if (!ReadLayerAndType(kDataTypeSpec, p.layer, p.data_type)) return false;
  const bool delivered = Delivers(p.layer, p.data_type);
  if (record_word_ == kWordPathType) {
    if (!ReadPathType(p.path_type)) return false;
    p.present |= kHasPathType;
    ReadRecordHeader();
  }
  struct Optional32 {
    const RecordSpec& spec;
    uint8_t flag;
    int32_t& value;
  };
  // WIDTH, BGNEXTN and ENDEXTN are taken only in this order. Each is read only if it is the
  // current record when the loop reaches it, so one out of order stays current and meets the XY
  // check.
  for (const Optional32& o : {Optional32{kWidthSpec, kHasWidth, p.width},
                              Optional32{kBgnExtnSpec, kHasBgnExtn, p.begin_extension},
                              Optional32{kEndExtnSpec, kHasEndExtn, p.end_extension}}) {
    if (record_word_ != o.spec.word) continue;
    if (!ReadInt32Record(o.spec, o.value)) return false;
    p.present |= o.flag;
    ReadRecordHeader();
  }
  // With no extension given, path types 1 and 2 get half the width at each end: a width of 10 or
  // -10 gives 5. Any nonzero extension with a path type other than 4 is an ERROR that ends the
  // read.
  if (p.begin_extension == 0 && p.end_extension == 0) {
    if (p.path_type == 1 || p.path_type == 2) {
      // A negative width is an absolute width: the half width is positive
      // all the same.
      p.begin_extension = p.end_extension = static_cast<int32_t>(std::llabs(p.width) / 2);
    }
  } else if (p.path_type != 4) {
    LogError("BgnExtn or EndExtn exists only when PathType is 4. PathType is " +
             std::to_string(p.path_type) + ". BgnExtn is " + std::to_string(p.begin_extension) +
             ". EndExtn is " + std::to_string(p.end_extension) + ".");
    return false;
  }
  if (!ReadXy(p.points)) return false;
  return FinishElement(p, delivered, [this](const Path& r) { process_->PathProc(r); });
}

bool Parser::ReadOnePoint(const char* element, Point& point) {
  // SREF and TEXT share one scratch vector, so reading their single point does not allocate anew
  // each time.
  std::vector<Point>& points = scratch_points_;
  if (!ReadXy(points)) return false;
  if (points.size() != 1) {
    LogError(std::string("Expect 1 point in XY for ") + element + ", but got " +
             std::to_string(points.size()) + ".");
    return false;
  }
  point = points[0];
  return true;
}

bool Parser::ReadSRef() {
  SRef s;
  if (!ReadElementStart(kSRefSpec, s)) return false;
  if (!ReadAsciiRecord(kSNameSpec, s.structure_name)) return false;
  ReadRecordHeader();
  if (!ReadTransformation(s.present, s.reflection, s.magnification, s.angle)) return false;
  if (!ReadOnePoint("SREF", s.position)) return false;
  ReadRecordHeader();
  const bool props_ok = ReadProps(s.properties);
  // SREF has no layer and is never filtered. It always goes to SRefProc, whose false ends the
  // read, and its ENDEL is checked as delivered.
  if (!process_->SRefProc(s)) return false;
  if (!props_ok) return false;
  return ReadEndEl(true) && ok_;
}

bool Parser::ReadText() {
  Text& t = Recycle(text_record_);
  if (!ReadElementStart(kTextSpec, t)) return false;
  if (!ReadLayerAndType(kTextTypeSpec, t.layer, t.text_type)) return false;
  // skip_text_ keeps the text out of delivery while it is still read in full.
  const bool delivered = Delivers(t.layer, t.text_type) && !skip_text_;
  if (record_word_ == kWordPresentation) {
    int16_t presentation = 0;
    if (!ReadInt16Record(kPresentationSpec, presentation)) return false;
    // Bits 0-1 of PRESENTATION hold the horizontal justification, bits 2-3 the vertical
    // justification and bits 4-5 the font. For example, 22 (binary 10110) gives 2, 1 and 1.
    t.horizontal_justification = static_cast<int8_t>(presentation & 3);
    t.vertical_justification = static_cast<int8_t>((presentation >> 2) & 3);
    t.font = static_cast<int8_t>((presentation >> 4) & 3);
    ReadRecordHeader();
  }
  if (record_word_ == kWordPathType) {
    if (!ReadPathType(t.path_type)) return false;
    t.present |= kHasPathType;
    ReadRecordHeader();
  }
  if (record_word_ == kWordWidth) {
    int32_t width = 0;
    if (!ReadInt32Record(kWidthSpec, width)) return false;
    // Only the low 16 bits of the 32-bit WIDTH are kept, read as signed: 0x12345 gives 0x2345 and
    // 0xFFFF gives -1.
    t.width = static_cast<int16_t>(static_cast<uint32_t>(width) & 0xFFFF);
    t.present |= kHasWidth;
    ReadRecordHeader();
  }
  if (!ReadTransformation(t.present, t.reflection, t.magnification, t.angle)) return false;
  if (!ReadOnePoint("TEXT", t.position)) return false;
  // TEXT does not use FinishElement because STRING sits between XY and the properties. The steps
  // are otherwise the same, with delivery before the props_ok test.
  ReadRecordHeader();
  if (!ReadAsciiRecord(kStringSpec, t.string)) return false;
  ReadRecordHeader();
  const bool props_ok = ReadProps(t.properties);
  if (delivered) process_->TextProc(t);
  if (!props_ok) return false;
  return ReadEndEl(delivered) && ok_;
}

bool Parser::ReadNode() {
  Node n;
  if (!ReadElementStart(kNodeSpec, n)) return false;
  if (!ReadLayerAndType(kNodeTypeSpec, n.layer, n.node_type)) return false;
  const bool delivered = Delivers(n.layer, n.node_type);
  if (!ReadXy(n.points)) return false;
  return FinishElement(n, delivered, [this](const Node& r) { process_->NodeProc(r); });
}

bool Parser::ReadBox() {
  Box b;
  if (!ReadElementStart(kBoxSpec, b)) return false;
  if (!ReadLayerAndType(kBoxTypeSpec, b.layer, b.box_type)) return false;
  const bool delivered = Delivers(b.layer, b.box_type);
  std::vector<Point> points;
  if (!ReadXy(points)) return false;
  // The box is the extent of the points whatever their number, as other
  // readers take it: worth a WARNING, not the read.
  if (points.size() != 5) {
    WriteLog(kLogWarning,
             "Expect 5 points in XY for BOX, but got " + std::to_string(points.size()) + ".");
  }
  // The extent starts inverted so that the first point sets all four sides. The corners (0,0),
  // (10,0), (10,5), (0,5), (0,0) give left 0, bottom 0, right 10 and top 5.
  b.left = b.bottom = INT32_MAX;
  b.right = b.top = INT32_MIN;
  for (const Point& p : points) {
    b.left = std::min(b.left, p.x);
    b.bottom = std::min(b.bottom, p.y);
    b.right = std::max(b.right, p.x);
    b.top = std::max(b.top, p.y);
  }
  return FinishElement(b, delivered, [this](const Box& r) { process_->BoxProc(r); });
}

bool Parser::ReadARef() {
  ARef a;
  if (!ReadElementStart(kARefSpec, a)) return false;
  if (!ReadAsciiRecord(kSNameSpec, a.structure_name)) return false;
  ReadRecordHeader();
  if (!ReadTransformation(a.present, a.reflection, a.magnification, a.angle)) return false;
  int16_t columns = 0;
  int16_t rows = 0;
  if (!ReadColRow(columns, rows)) return false;
  ReadRecordHeader();
  std::vector<Point> points;
  if (!ReadXy(points)) return false;
  if (points.size() != 3) {
    LogError("Expect 3 points in XY for AREF, but got " + std::to_string(points.size()) + ".");
    return false;
  }
  // XY holds the origin, the corner after all columns and the corner after all rows, so these
  // differences are the whole column and row spans.
  const Point column = Difference(points[1], points[0]);
  const Point row = Difference(points[2], points[0]);
  // A negative count places nothing; the element is read to its end and
  // left out (columns 0), with the reason.
  const bool negative = columns < 0 || rows < 0;
  if (negative) {
    WriteLog(kLogWarning, "AREF \"" + a.structure_name + "\" has a negative column or row count (" +
                              std::to_string(columns) + " columns, " + std::to_string(rows) +
                              " rows), it is left out.");
    columns = rows = 1;
  }
  // A zero span counts as a single column or row, whatever the record says.
  if (column == Point{}) columns = 1;
  if (row == Point{}) rows = 1;
  // In 64 bits: INT32_MIN % -1 would overflow.
  const bool uneven_columns = int64_t{column.x} % columns != 0 || int64_t{column.y} % columns != 0;
  const bool uneven_rows = int64_t{row.x} % rows != 0 || int64_t{row.y} % rows != 0;
  if (uneven_columns) {
    WriteLog(kLogWarning, "Uneven column spacing for AREF \"" + a.structure_name + "\".");
  }
  if (uneven_rows) {
    WriteLog(kLogWarning, "Uneven row spacing for AREF \"" + a.structure_name + "\".");
  }
  ReadRecordHeader();
  const bool props_ok = ReadProps(a.properties);
  // In the negative case the counts were set to 1 only for the arithmetic; columns 0 here makes
  // DeliverARef deliver nothing.
  a.columns = negative ? 0 : columns;
  a.rows = rows;
  ArrayGeometry g;
  g.p0 = points[0];
  g.column_x = static_cast<double>(column.x) / columns;
  g.column_y = static_cast<double>(column.y) / columns;
  g.row_x = static_cast<double>(row.x) / rows;
  g.row_y = static_cast<double>(row.y) / rows;
  g.split_columns = uneven_columns;
  g.split_rows = uneven_rows;
  // DeliverARef also checks ENDEL, unless the property list is broken. In that case the pieces are
  // still delivered and the read then stops.
  if (!DeliverARef(a, g, props_ok)) return false;
  if (!props_ok) return false;
  return ok_;
}

bool Parser::DeliverARef(const ARef& base, const ArrayGeometry& g, bool check_end) {
  const int64_t columns = base.columns;
  const int64_t rows = base.rows;
  // With no columns nothing is delivered. ENDEL is still checked, without an end callback, when
  // check_end is set.
  if (columns <= 0) return !check_end || ReadEndEl(false);
  // The integer steps are the exact steps rounded. Every piece carries them, and the array is cut
  // only where they drift half a unit or more from the exact positions.
  const int64_t column_ix = RoundHalfAway(g.column_x);
  const int64_t column_iy = RoundHalfAway(g.column_y);
  const int64_t row_ix = RoundHalfAway(g.row_x);
  const int64_t row_iy = RoundHalfAway(g.row_y);
  ARef a = base;
  a.column_step = {Wrap32(column_ix), Wrap32(column_iy)};
  a.row_step = {Wrap32(row_ix), Wrap32(row_iy)};
  // Walks the column runs and, inside each, the row runs, and each pair becomes one ARef. With a
  // span of 10 over 3 columns and a step of 3, columns 0 and 1 form one piece at p0 (6.667 is
  // 0.667 off 6), and column 2 forms another at p0.x plus 7.
  for (int64_t c0 = 0; c0 < columns;) {
    const int64_t c1 =
        FindRegularRun(c0, columns, g.column_x, g.column_y, column_ix, column_iy, g.split_columns);
    for (int64_t r0 = 0; r0 < rows;) {
      const int64_t r1 = FindRegularRun(r0, rows, g.row_x, g.row_y, row_ix, row_iy, g.split_rows);
      const double dx = std::fma(g.column_x, static_cast<double>(c0), g.row_x * r0);
      const double dy = std::fma(g.column_y, static_cast<double>(c0), g.row_y * r0);
      // A piece's origin is the exact offset of its first cell, rounded, added to p0 in 64 bits
      // and wrapped to 32.
      a.origin = {Wrap32(g.p0.x + RoundHalfAway(dx)), Wrap32(g.p0.y + RoundHalfAway(dy))};
      // Each run lies within the record's 16-bit counts, so the casts keep their values.
      a.columns = static_cast<int16_t>(c1 - c0);
      a.rows = static_cast<int16_t>(r1 - r0);
      if (!process_->ARefProc(a)) return false;
      // Each delivered piece is followed by an ENDEL check with delivered set, so EndElProc is
      // called once per piece.
      if (check_end && !ReadEndEl(true)) return false;
      r0 = r1;
    }
    c0 = c1;
  }
  return true;
}

int64_t Parser::FindRegularRun(int64_t start, int64_t count, double exact_x, double exact_y,
                               int64_t step_x, int64_t step_y, bool split) {
  // Without uneven spacing, the whole remaining range is one run.
  if (!split) return count;
  double x = exact_x * static_cast<double>(start);
  double y = exact_y * static_cast<double>(start);
  int64_t px = RoundHalfAway(x);
  int64_t py = RoundHalfAway(y);
  // From start, the exact position and the integer-step position are advanced together. The run
  // ends at the first index whose exact position is half a unit or more from the stepped one, or
  // at count.
  for (int64_t k = start + 1;; ++k) {
    x += exact_x;
    y += exact_y;
    px += step_x;
    py += step_y;
    if (k >= count) return count;
    if (std::fabs(x - static_cast<double>(px)) >= 0.5 ||
        std::fabs(y - static_cast<double>(py)) >= 0.5) {
      return k;
    }
  }
}

}  // namespace parser::gds
