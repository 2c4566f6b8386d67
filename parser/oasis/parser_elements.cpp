// Element records of the cell-level loop. Each reader decodes its fields in
// file order, updates the modal variables (also for an element the layer filter
// then drops) and fills its record for the callback.

#include <algorithm>
#include <cstdio>

#include "parser/oasis/ctrapezoid_shape.h"
#include "parser/oasis/parser.h"

namespace parser::oasis {

namespace {

uint8_t ReadInfo(Parser& p) {
  char c = 0;
  p.GetByte(c);
  return static_cast<uint8_t>(c);
}

// 32-bit modal arithmetic: a wrap is the intended result, done unsigned.
int32_t Add32(int32_t a, int64_t b) {
  // Adds with a 32-bit wrap: b is cut to its low 32 bits first. For example, a = 0x7FFFFFFF and b
  // = 1 give -2147483648.
  return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

}  // namespace

// Reads one coordinate when the info bit is set. When the bit is clear, read is 0 and modal keeps
// its value. When it is set, the signed value either replaces modal (absolute mode) or is added to
// it. For example, modal 100 and read -30 in relative mode leave modal at 70.
void Parser::ReadX(uint8_t info, uint8_t bit, int32_t& modal, int32_t& read) {
  if ((info & bit) == 0) {
    read = 0;
    return;
  }
  read = GetInt32();
  modal = xy_absolute_ ? read : Add32(modal, read);
}

bool Parser::ReadRepetitionIf(uint8_t info, uint8_t bit) {
  // A clear bit leaves repetition_ as it was; only a set bit decodes a new repetition into it.
  if ((info & bit) == 0) return true;
  return GetRepetition();
}

void Parser::ReadLayerDatatype(uint8_t info) {
  // Bits 0x01 and 0x02 carry layer and datatype. A missing field keeps the modal value, so the
  // layer filter still sees the last layer read.
  if (info & 0x01) layer_ = GetUInt32();
  if (info & 0x02) datatype_ = GetUInt32();
}

// Reads the fields that close every geometry record, in file order: x (0x10), y (0x08), then
// repetition (0x04). Modal x and y change even for an element the filter later drops. Checking
// good_ at the end catches failures in any earlier field read of the record.
template <typename R>
bool Parser::ReadGeometryTail(uint8_t info, R& record) {
  ReadX(info, 0x10, geometry_x_, record.x_read);
  ReadX(info, 0x08, geometry_y_, record.y_read);
  return ReadRepetitionIf(info, 0x04) && good_;
}

// Returns false for a filtered-out element; callers then return true, so the loop goes on without
// a callback. The record points at the shared repetition_, which the next repetition read
// overwrites.
template <typename R>
bool Parser::FillGeometry(R& record) {
  if (!IsLayerSelected(layer_, datatype_)) return false;
  record.layer = layer_;
  record.datatype = datatype_;
  record.x = geometry_x_;
  record.y = geometry_y_;
  record.repetition = &repetition_;
  return true;
}

// Decodes a placement. Bit 0x80 carries a cell: bit 0x40 chooses a reference number resolved
// through the cell-name table, otherwise an inline string. Without 0x80, placement_cell_ keeps the
// previous cell.
bool Parser::ReadPlacement() {
  Placement& p = placement_;
  p.record_id = record_id_;
  p.info = ReadInfo(*this);
  const uint8_t info = p.info;
  p.reference_number = 0;
  if (info & 0x80) {
    if (info & 0x40) {
      p.reference_number = GetUInt64();
      placement_cell_ = ResolveName(kCellName, p.reference_number);
    } else {
      GetString(placement_cell_);
    }
  }
  // Record 17 has no magnification and no real angle: bits 1 and 2 count quarter turns. For
  // example, info 0x04 gives ((0x04 >> 1) & 3) = 2, so 180 degrees.
  if (p.record_id == 17) {
    p.magnification = 1;
    p.angle = 90.0 * ((info >> 1) & 3);
  } else {
    // In the other form, bits 0x04 and 0x02 announce reals. GetReal(0) reads each real's own type
    // unless a byte is pending.
    p.magnification = (info & 0x04) ? GetReal(0) : 1.0;
    p.angle = (info & 0x02) ? GetReal(0) : 0.0;
    if (p.angle < -360 || p.angle > 360) {
      char text[64];
      std::snprintf(text, sizeof(text), "%f", p.angle);
      Error(std::string("Invalid rotation angle ") + text +
            ", which is less than -360 or larger than 360.");
      return false;
    }
  }
  // Placement uses bits 0x20 and 0x10 for x and y, and 0x08 for repetition, not the geometry bits,
  // and keeps its own modal position.
  ReadX(info, 0x20, placement_x_, p.x_read);
  ReadX(info, 0x10, placement_y_, p.y_read);
  if (!ReadRepetitionIf(info, 0x08) || !good_) return false;
  p.cell_name = placement_cell_;
  // Bit 0x01 is the flip flag; nothing else is read for it.
  p.flip = info & 0x01;
  p.x = placement_x_;
  p.y = placement_y_;
  p.repetition = &repetition_;
  return process_->PlacementProc(p);
}

// Decodes a text. Bit 0x40 carries the string, and bit 0x20 chooses a table reference over an
// inline string. Without 0x40 the previous string is reused.
bool Parser::ReadText() {
  Text& t = text_;
  t.info = ReadInfo(*this);
  const uint8_t info = t.info;
  t.reference_number = 0;
  if (info & 0x40) {
    if (info & 0x20) {
      t.reference_number = GetUInt64();
      text_string_ = ResolveName(kTextString, t.reference_number);
    } else {
      GetString(text_string_);
    }
  }
  // Texts keep their own modal layer and type, apart from the geometry layer and datatype.
  if (info & 0x01) textlayer_ = GetUInt32();
  if (info & 0x02) texttype_ = GetUInt32();
  ReadX(info, 0x10, text_x_, t.x_read);
  ReadX(info, 0x08, text_y_, t.y_read);
  if (!ReadRepetitionIf(info, 0x04) || !good_) return false;
  // All fields are consumed and modals updated before this test, so skipping a text leaves the
  // stream at the next record.
  if (!IsLayerSelected(textlayer_, texttype_) || read_option_.skip_texts) return true;
  t.text = text_string_;
  t.text_layer = textlayer_;
  t.text_type = texttype_;
  t.x = text_x_;
  t.y = text_y_;
  t.repetition = &repetition_;
  return process_->TextProc(t);
}

// Decodes a rectangle. Bit 0x40 carries the width and bit 0x20 the height; bit 0x80 marks a
// square.
bool Parser::ReadRectangle() {
  Rectangle& r = rectangle_;
  r.info = ReadInfo(*this);
  const uint8_t info = r.info;
  ReadLayerDatatype(info);
  if (info & 0x40) geometry_w_ = GetUnsignedCoordinate(1);
  if (info & 0x80) {
    // A square: the height is the width; a height given anyway is dropped.
    if (info & 0x20) GetUnsignedCoordinate(1);
    geometry_h_ = geometry_w_;
  } else if (info & 0x20) {
    geometry_h_ = GetUnsignedCoordinate(1);
  }
  if (!ReadGeometryTail(info, r)) return false;
  // The size is read before the filter test, so a dropped rectangle still sets the modal width and
  // height.
  if (!IsLayerSelected(layer_, datatype_)) return true;
  r.layer = layer_;
  r.datatype = datatype_;
  r.x_min = geometry_x_;
  r.y_min = geometry_y_;
  // The corners come from position plus size, wrapped to 32 bits. For example, x = 10 and w = 5
  // give x_max = 15.
  r.x_max = Add32(geometry_x_, geometry_w_);
  r.y_max = Add32(geometry_y_, geometry_h_);
  r.repetition = &repetition_;
  return process_->RectangleProc(r);
}

bool Parser::ReadPolygon() {
  Polygon& p = polygon_;
  p.info = ReadInfo(*this);
  const uint8_t info = p.info;
  ReadLayerDatatype(info);
  // Without bit 0x20 the previous polygon_points_ stay in use. The list is read as a polygon, so
  // Manhattan lists get their closing vertex.
  if ((info & 0x20) && !GetPointList(true)) return false;
  if (!ReadGeometryTail(info, p)) return false;
  if (!FillGeometry(p)) return true;
  p.points = polygon_points_;
  return process_->PolygonProc(p);
}

// Decodes a path. Bit 0x40 carries the half-width. Bit 0x80 carries a scheme byte: bits 2-3 code
// the start extension and bits 0-1 the end extension.
bool Parser::ReadPath() {
  Path& p = path_;
  p.info = ReadInfo(*this);
  const uint8_t info = p.info;
  ReadLayerDatatype(info);
  if (info & 0x40) path_halfwidth_ = GetUInt32();
  p.extension_scheme = 0;
  if (info & 0x80) {
    p.extension_scheme = ReadInfo(*this);
    // Code 0 keeps the modal extension, 1 sets it to zero, 2 sets it to the half-width, and 3
    // reads an explicit signed value. For example, scheme 0x0D gives start code 3 (one integer
    // read) and end code 1 (zero).
    auto extension = [this](uint32_t code, int32_t& modal) {
      if (code == 3) modal = GetInt32();
      if (code == 1) modal = 0;
      if (code == 2) modal = static_cast<int32_t>(path_halfwidth_);
    };
    // The start must be handled before the end, because an explicit start value comes first in the
    // file.
    extension((p.extension_scheme >> 2) & 3, path_start_extension_);
    extension(p.extension_scheme & 3, path_end_extension_);
  }
  if ((info & 0x20) && !GetPointList(false)) return false;
  if (!ReadGeometryTail(info, p)) return false;
  if (!FillGeometry(p)) return true;
  p.half_width = path_halfwidth_;
  p.start_extension = path_start_extension_;
  p.end_extension = path_end_extension_;
  p.points = path_points_;
  return process_->PathProc(p);
}

// Decodes a trapezoid. Record 23 reads two deltas, 24 reads only a, and 25 reads only b; an absent
// delta is 0 and not modal.
bool Parser::ReadTrapezoid() {
  Trapezoid& t = trapezoid_;
  t.record_id = record_id_;
  t.info = ReadInfo(*this);
  const uint8_t info = t.info;
  ReadLayerDatatype(info);
  if (info & 0x40) geometry_w_ = GetUnsignedCoordinate(1);
  if (info & 0x20) geometry_h_ = GetUnsignedCoordinate(1);
  int64_t a = (t.record_id == 23 || t.record_id == 24) ? GetInt32() : 0;
  int64_t b = (t.record_id == 23 || t.record_id == 25) ? GetInt32() : 0;
  if (!ReadGeometryTail(info, t)) return false;
  // The vertices are computed in 64 bits, so h + b and w - b cannot overflow.
  const int64_t w = geometry_w_, h = geometry_h_;
  // Bit 0x80 puts the slanted edges on x = 0 and x = w; otherwise they lie on y = h and y = 0. For
  // example, the horizontal form with w = 10, h = 4, a = 2 and b = -3 gives (2,4), (7,4), (10,0),
  // (0,0).
  if (info & 0x80) {
    t.points = {{0, std::max<int64_t>(a, 0)},
                {0, h + std::min<int64_t>(b, 0)},
                {w, h - std::max<int64_t>(b, 0)},
                {w, -std::min<int64_t>(a, 0)}};
  } else {
    t.points = {{std::max<int64_t>(a, 0), h},
                {w + std::min<int64_t>(b, 0), h},
                {w - std::max<int64_t>(b, 0), 0},
                {-std::min<int64_t>(a, 0), 0}};
  }
  if (!FillGeometry(t)) return true;
  t.width = geometry_w_;
  t.height = geometry_h_;
  return process_->TrapezoidProc(t);
}

// Decodes a compact trapezoid. Bit 0x80 carries a type from 0 to 25, and a type above 25 stops the
// read; without the bit the modal type is used. The vertices come from the type, width and height.
bool Parser::ReadCTrapezoid() {
  CTrapezoid& t = ctrapezoid_;
  t.info = ReadInfo(*this);
  const uint8_t info = t.info;
  ReadLayerDatatype(info);
  if (info & 0x80) {
    uint32_t type = GetUInt32();
    if (type > 25) {
      Error("Invalid CTRAPEZOID type of " + std::to_string(type) + ".");
      return false;
    }
    ctrapezoid_type_ = type;
  }
  if (info & 0x40) geometry_w_ = GetUnsignedCoordinate(1);
  if (info & 0x20) geometry_h_ = GetUnsignedCoordinate(1);
  if (!ReadGeometryTail(info, t)) return false;
  CTrapezoidVertices(ctrapezoid_type_, geometry_w_, geometry_h_, t.points);
  // The extents of the generated shape become the modal width and height.
  int64_t max_x = 0, max_y = 0;
  for (const Point& v : t.points) {
    max_x = std::max(max_x, v.x);
    max_y = std::max(max_y, v.y);
  }
  // The maxima start at 0 and are clamped to 0xFFFFFFFF before narrowing to the unsigned modal
  // fields.
  geometry_w_ = static_cast<uint32_t>(std::min<int64_t>(max_x, 0xFFFFFFFF));
  geometry_h_ = static_cast<uint32_t>(std::min<int64_t>(max_y, 0xFFFFFFFF));
  if (!FillGeometry(t)) return true;
  t.type = ctrapezoid_type_;
  t.width = geometry_w_;
  t.height = geometry_h_;
  return process_->CTrapezoidProc(t);
}

bool Parser::ReadCircle() {
  Circle& c = circle_;
  c.info = ReadInfo(*this);
  const uint8_t info = c.info;
  ReadLayerDatatype(info);
  // Bit 0x20 carries the radius; otherwise the modal radius of an earlier circle stays.
  if (info & 0x20) circle_radius_ = GetUnsignedCoordinate(1);
  if (!ReadGeometryTail(info, c)) return false;
  if (!FillGeometry(c)) return true;
  c.radius = circle_radius_;
  return process_->CircleProc(c);
}

bool Parser::ReadXElement() {
  // Reads an attribute number and a string. It has no info byte and no layer filter. scratch_ is
  // reused on every call.
  uint64_t attribute = GetUInt64();
  GetString(scratch_);
  if (!good_) return false;
  return process_->XElementProc(attribute, scratch_);
}

bool Parser::ReadXGeometry() {
  XGeometry& g = xgeometry_;
  g.info = ReadInfo(*this);
  const uint8_t info = g.info;
  // The attribute is read before layer and datatype, and the data string is always read, whatever
  // the info bits say.
  g.attribute = GetUInt64();
  ReadLayerDatatype(info);
  GetString(g.data);
  if (!ReadGeometryTail(info, g)) return false;
  if (!FillGeometry(g)) return true;
  return process_->XGeometryProc(g);
}

}  // namespace parser::oasis
