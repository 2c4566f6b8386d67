// The KVR reader's records: cells, instances and shapes, each record taking
// the fields it leaves out from the modal values of its set.

#include <cmath>
#include <limits>

#include "core/log.h"
#include "io/kvr/kvr_reader.h"
#include "model/cell.h"
#include "model/instance.h"
#include "model/path.h"
#include "model/placement_builder.h"
#include "model/point_array.h"
#include "model/polygon.h"
#include "model/repetition.h"
#include "model/ring_clean.h"
#include "model/shape_repetition.h"
#include "model/shapes.h"
#include "model/text.h"

namespace zoru2::kvr {

namespace {

// Keeps the low 32 bits of a 64-bit value as a signed int, so coordinates wrap instead of failing:
// 0xFFFFFFFF becomes -1, and 0x100000005 becomes 5.
int32_t Low32(uint64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(v)); }

}  // namespace

// ---------------------------------------------------------------------------
// Modal values

void KvrReader::MissingValue(ReuseValueType t) {
  // Only logs and clears ok_; the caller carries on, and the next good() check ends the read.
  LogError("There's no previous value for ", static_cast<int>(t));
  ok_ = false;
}

// A nonzero bit reads a new cell number. A zero bit reuses the one kept since the last Clear of
// the modal values, and fails when there is none.
template <>
void KvrReader::ProcessReuseValue<kCellNumber>(unsigned char bits) {
  PreviousValues& pv = previous_values_;
  if (bits != 0) {
    pv.cell_number_ = GetVUInt64();
  } else if (!pv.cell_number_) {
    MissingValue(kCellNumber);
  }
}

// `bits` is the instance's 0x0C field. 0x08 and 0x0C are refused. 0x04 reads a code 0 to 3. With 0
// the previous rotation stays, and no missing-value failure is raised.
template <>
void KvrReader::ProcessReuseValue<kRotation>(unsigned char bits) {
  if (bits & 0x08) {
    LogError("Unsupported rotation angle type:", static_cast<int>(bits));
    ok_ = false;
  } else if (bits == 0x04) {
    const unsigned char r = GetByte();
    // On a stream error the byte means nothing and the sticky flag already ends the read, so only
    // a real out-of-range code is reported.
    if (r > 3 && !stream_->error()) {
      LogError("Invalid rotation code: ", static_cast<int>(r));
      ok_ = false;
      return;
    }
    previous_values_.rotation_ = r;
  }
}

template <>
void KvrReader::ProcessReuseValue<kWidth>(unsigned char bits) {
  PreviousValues& pv = previous_values_;
  if (bits != 0) {
    pv.width_ = static_cast<uint32_t>(GetVUInt64());
  } else if (!pv.width_) {
    MissingValue(kWidth);
  }
}

// The type byte is stored even when out of range. Clearing ok_ keeps it from being used, because
// every later step checks good().
template <>
void KvrReader::ProcessReuseValue<kPointListType>(unsigned char bits) {
  PreviousValues& pv = previous_values_;
  if (bits != 0) {
    const unsigned char type = GetByte();
    if (type > kAnyAngleSecondOrder && !stream_->error()) {
      LogError("Invalid point list type: ", static_cast<int>(type));
      ok_ = false;
    }
    pv.point_list_type_ = static_cast<PointListType>(type);
  } else if (!pv.point_list_type_) {
    MissingValue(kPointListType);
  }
}

// `bits` is a two-bit field (0x03 of a polygon, 0x18 of a path) that ReadPointList decodes. Reuse
// needs both a stored list and a stored type.
template <>
void KvrReader::ProcessReuseValue<kPointList>(unsigned char bits) {
  PreviousValues& pv = previous_values_;
  if (bits != 0) {
    ReadPointList(bits, pv.point_list_);
    pv.has_point_list_ = true;
  } else if (!pv.has_point_list_ || !pv.point_list_type_) {
    MissingValue(kPointList);
  }
}

template <>
void KvrReader::ProcessReuseValue<kHalfWidth>(unsigned char bits) {
  PreviousValues& pv = previous_values_;
  if (bits != 0) {
    pv.half_width_ = static_cast<uint32_t>(GetVUInt64());
  } else if (!pv.half_width_) {
    MissingValue(kHalfWidth);
  }
}

// The signed value is cut to 32 bits, so an extension beyond the int32 range wraps.
template <>
void KvrReader::ProcessReuseValue<kBeginExtension>(unsigned char bits) {
  PreviousValues& pv = previous_values_;
  if (bits != 0) {
    pv.begin_extension_ = Low32(static_cast<uint64_t>(GetVInt64()));
  } else if (!pv.begin_extension_) {
    MissingValue(kBeginExtension);
  }
}

template <>
void KvrReader::ProcessReuseValue<kEndExtension>(unsigned char bits) {
  PreviousValues& pv = previous_values_;
  if (bits != 0) {
    pv.end_extension_ = Low32(static_cast<uint64_t>(GetVInt64()));
  } else if (!pv.end_extension_) {
    MissingValue(kEndExtension);
  }
}

// ---------------------------------------------------------------------------
// Cells and instances

bool KvrReader::ReadCell(int cell_number) {
  const auto& entry = (*cell_records_)[static_cast<size_t>(cell_number)];
  Cell* cell = entry.second;
  if (cell == nullptr) return true;
  if (!SeekTo(entry.first)) return false;
  const unsigned char header = GetByte();
  if ((header & 0x40) && !ReadCellBoundingBox()) return false;
  int64_t sets = 0;
  if ((header & 0x30) == 0x20) {
    // The count is taken as a signed 32-bit value. CheckCount asks for at least one byte per set
    // before the loop runs.
    sets = static_cast<int32_t>(GetVUInt64());
    if (!good() ||
        (sets > 0 && !CheckCount(static_cast<uint64_t>(sets), 1, "instance set count"))) {
      return false;
    }
  } else if ((header & 0x30) == 0x10) {
    sets = 1;
  }
  for (int64_t i = 0; i < sets; ++i) {
    if (!ReadInstanceSet(*cell)) return false;
  }
  int64_t layers = 0;
  if ((header & 0x0C) == 0x08) {
    layers = static_cast<int32_t>(GetVUInt64());
    // Each layer entry needs at least three bytes: layer, datatype, and then a kind or length,
    // each a varint of one byte or more.
    if (!good() || (layers > 0 && !CheckCount(static_cast<uint64_t>(layers), 3, "layer count"))) {
      return false;
    }
  } else if ((header & 0x0C) == 0x04) {
    layers = 1;
  }
  for (int64_t i = 0; i < layers && good(); ++i) {
    Layer layer;
    layer.layer = static_cast<uint32_t>(GetVUInt64());
    layer.datatype = static_cast<uint32_t>(GetVUInt64());
    if (!good()) return false;
    bool ok = true;
    if (header & 0x02) {
      const unsigned long kind = GetVUInt64();
      if (!good()) return false;
      if (kind == 0) {
        ok = ReadShapeSet(*cell, layer);
      } else if (kind == 1) {
        ok = ReuseShapeSet(*cell, layer);
      }
    } else {
      ok = ReadShapeSet(*cell, layer);
    }
    if (!ok) return false;
  }
  return good();
}

// The box is not kept. It is read (two signed and two unsigned varints) only to move past it.
bool KvrReader::ReadCellBoundingBox() {
  GetVInt64();
  GetVInt64();
  GetVUInt64();
  GetVUInt64();
  return good();
}

// The modal values are cleared per set, so no instance inherits a field from another set. A zero
// length is an empty set. StartCBlock may switch stream_ to a decompressed block, so `end` is a
// position in that stream. BackToSource is called on both exits to restore the source and release
// a large block.
bool KvrReader::ReadInstanceSet(Cell& cell) {
  previous_values_.Clear();
  const unsigned long length = GetVUInt64();
  if (!good() || length == 0) return good();
  const unsigned long end = StartCBlock(length);
  while (good() && stream_->position() < end) {
    if (!ReadInstance(cell)) {
      BackToSource();
      return false;
    }
  }
  BackToSource();
  return good();
}

// Tips bits: 0x80 cell number, 0x40 x, 0x20 y, 0x10 magnification, 0x0C rotation, 0x02 mirror,
// 0x01 repetition. Absent x and y keep their modal values.
bool KvrReader::ReadInstance(Cell& cell) {
  PreviousValues& pv = previous_values_;
  const unsigned char tips = GetByte();
  ProcessReuseValue<kCellNumber>(tips & 0x80);
  if (tips & 0x40) pv.x_ = Low32(static_cast<uint64_t>(GetVInt64()));
  if (tips & 0x20) pv.y_ = Low32(static_cast<uint64_t>(GetVInt64()));
  if (tips & 0x10) {
    const double m = GetDouble();
    // A magnification must be finite and above 1e-9. A value within 1e-9 of the modal one leaves
    // it unchanged.
    if (good() && !(std::isfinite(m) && m > 1e-9)) {
      LogError("Invalid magnification of instance: ", m);
      ok_ = false;
    }
    if (good() && std::fabs(m - pv.magnification_) > 1e-9) pv.magnification_ = m;
  }
  ProcessReuseValue<kRotation>(tips & 0x0C);
  const bool mirror = (tips & 0x02) != 0;
  if (tips & 0x01) ReadRepetition(pv.repetition_);
  if (!good()) return false;
  const CellRecords& records = *cell_records_;
  // The cell number holds a value here: had it been missing, MissingValue would have cleared ok_
  // and the check above would have returned.
  if (*pv.cell_number_ >= records.size()) {
    LogError("Invalid cell number of instance! cell_number = ", *pv.cell_number_,
             ", cell count = ", records.size());
    ok_ = false;
    return false;
  }
  Cell* child = records[*pv.cell_number_].second;
  // An instance of a cell this read does not keep is dropped without error.
  if (child == nullptr) return true;
  PlacementBuilder builder;
  // A pure translation takes the simple form when rotation is 0, magnification is within 1e-9 of 1
  // and there is no mirror. Otherwise mirroring is carried as a negative magnification, so a
  // mirrored magnification of 2 is stored as -2.
  if (pv.rotation_ == 0 && std::fabs(pv.magnification_ - 1.0) <= 1e-9 && !mirror) {
    builder.SetSimpleTransformation(SimpleTransformation{pv.x_, pv.y_});
  } else {
    Transformation t;
    t.dx = pv.x_;
    t.dy = pv.y_;
    t.magnification = mirror ? -pv.magnification_ : pv.magnification_;
    t.rotation = pv.rotation_;
    builder.SetTransformation(t);
  }
  Repetition repetition;
  if (ConvertKvrRepetitionToZoru(pv.repetition_, repetition)) {
    builder.SetRepetition(std::move(repetition));
  }
  cell.ClearMaxLevel();
  cell.AppendInstanceUnlinked(Instance(child, builder.GetPlacement()));
  return good();
}

// An empty filter keeps every layer. With a filter of {5: {0}}, layer 5/0 is kept, while 5/1 and
// 6/0 are skipped.
bool KvrReader::SkipLayer(const Layer& layer) const {
  const auto& layers = option_->layers;
  if (layers.empty()) return false;
  auto found = layers.find(layer.layer);
  return found == layers.end() || found->second.count(layer.datatype) == 0;
}

// The set number is checked before the layer filter, so a bad number fails even on a skipped
// layer. A nonempty global set replaces the layer's whole Shapes by assignment. An empty one
// leaves the layer untouched.
bool KvrReader::ReuseShapeSet(Cell& cell, const Layer& layer) {
  const unsigned long k = GetVUInt64();
  if (!good()) return false;
  if (k >= global_shape_sets_->size()) {
    LogError("Invalid shape_set_number value! shape_set_number:", k);
    ok_ = false;
    return false;
  }
  if (SkipLayer(layer)) return good();
  const Shapes& global = (*global_shape_sets_)[k];
  if (global.Size(true) != 0) cell.GetShapesForWrite(layer) = global;
  return good();
}

// ---------------------------------------------------------------------------
// Shape sets and records

bool KvrReader::ReadShapeSet(Cell& cell, const Layer& layer) {
  previous_values_.Clear();
  const unsigned long length = GetVUInt64();
  if (!good()) return false;
  if (length == 0) {
    LogError("shape-set-size cannot be 0! cell:", cell.GetName());
    ok_ = false;
    return false;
  }
  if (SkipLayer(layer)) {
    SkipForward(length);
    return good();
  }
  const unsigned long end = StartCBlock(length);
  Shapes& shapes = cell.GetShapesForWrite(layer);
  while (good() && stream_->position() < end) {
    if (!ReadShape(shapes)) {
      BackToSource();
      return false;
    }
  }
  BackToSource();
  if (shapes.Size(true) == 0) cell.RemoveLayer(layer);
  return good();
}

// Header bits: 0x02 means a repetition follows, 0x01 means properties follow, and 0x1C is the
// shape type. Types 0x18 and 0x1C are refused.
bool KvrReader::ReadShape(Shapes& shapes) {
  const unsigned char header = GetByte();
  if (stream_->error()) return false;
  const bool no_repetition = (header & 0x02) == 0;
  const bool has_property = (header & 0x01) != 0;
  switch (header & 0x1C) {
    case 0x00:
      ReadBox(no_repetition, has_property, shapes);
      break;
    case 0x04:
      ReadPolygon(no_repetition, has_property, shapes);
      break;
    case 0x08:
      ReadPath(no_repetition, has_property, shapes);
      break;
    case 0x0C:
      ReadCircle(no_repetition, has_property, shapes);
      break;
    case 0x10:
      ReadControlPointCurve(no_repetition, has_property, shapes);
      break;
    case 0x14:
      ReadText(no_repetition, has_property, shapes);
      break;
    default:
      LogError("Invalid shape type: ", static_cast<int>(header & 0x1C));
      ok_ = false;
      return false;
  }
  return good();
}

// Tips bits: 0x10 x, 0x08 y, 0x04 width. For height, 0x02 reads one, 0x01 or 0x03 copies the
// width, and 0 reuses the modal height. When the width is missing, its own MissingValue has
// already failed the read.
void KvrReader::ReadBox(bool no_repetition, bool has_property, Shapes& shapes) {
  PreviousValues& pv = previous_values_;
  const unsigned char tips = GetByte();
  if (tips & 0x10) pv.x_ = Low32(static_cast<uint64_t>(GetVInt64()));
  if (tips & 0x08) pv.y_ = Low32(static_cast<uint64_t>(GetVInt64()));
  ProcessReuseValue<kWidth>(tips & 0x04);
  if ((tips & 0x03) == 0x02) {
    pv.height_ = static_cast<uint32_t>(GetVUInt64());
  } else if (tips & 0x01) {
    if (pv.width_) pv.height_ = *pv.width_;
  } else if (!pv.height_) {
    MissingValue(kHeight);
  }
  ReadShapeTail(no_repetition, has_property);
  if (!good()) return;
  const int32_t x = pv.x_, y = pv.y_;
  // Width and height are cast to int32 and added with wrapping, and min/max then orders the
  // corners. For example, x=10 with width 0xFFFFFFF6 (that is, -10) gives x2=0, so the box spans 0
  // to 10.
  const int32_t x2 = WrappingAdd(x, static_cast<int32_t>(*pv.width_));
  const int32_t y2 = WrappingAdd(y, static_cast<int32_t>(*pv.height_));
  InsertShape(Box<int>(Point<int>(std::min(x, x2), std::min(y, y2)),
                       Point<int>(std::max(x, x2), std::max(y, y2))),
              shapes);
}

// Tips bits: 0x08 x, 0x04 y, 0x03 point list.
void KvrReader::ReadPolygon(bool no_repetition, bool has_property, Shapes& shapes) {
  PreviousValues& pv = previous_values_;
  const unsigned char tips = GetByte();
  if (tips & 0x08) pv.x_ = Low32(static_cast<uint64_t>(GetVInt64()));
  if (tips & 0x04) pv.y_ = Low32(static_cast<uint64_t>(GetVInt64()));
  ProcessReuseValue<kPointList>(tips & 0x03);
  ReadShapeTail(no_repetition, has_property);
  if (good()) InsertShape(BuildPolygon(), shapes);
}

// Tips bits: 0x40 x, 0x20 y, 0x18 point list, 0x04 half width, 0x02 begin extension, 0x01 end
// extension.
void KvrReader::ReadPath(bool no_repetition, bool has_property, Shapes& shapes) {
  PreviousValues& pv = previous_values_;
  const unsigned char tips = GetByte();
  if (tips & 0x40) pv.x_ = Low32(static_cast<uint64_t>(GetVInt64()));
  if (tips & 0x20) pv.y_ = Low32(static_cast<uint64_t>(GetVInt64()));
  ProcessReuseValue<kPointList>((tips >> 3) & 0x03);
  ProcessReuseValue<kHalfWidth>(tips & 0x04);
  ProcessReuseValue<kBeginExtension>(tips & 0x02);
  ProcessReuseValue<kEndExtension>(tips & 0x01);
  ReadShapeTail(no_repetition, has_property);
  if (!good()) return;
  Path<int> path = BuildPath();
  if (!good()) return;
  // With path_to_polygon set, the path's outline polygon is stored through the const overload,
  // which copies it.
  if (option_->path_to_polygon) {
    path.UpdatePolygon();
    InsertShape(static_cast<const Polygon<int>&>(path.polygon_), shapes);
  } else {
    InsertShape(std::move(path), shapes);
  }
}

// Tips bits: 0x08 x and 0x04 y. In the 0x03 field, 0x02 is an inline string, 0x01 or 0x03 is a
// string-table index, and 0 reuses the modal string. A reused index is checked again against the
// table.
void KvrReader::ReadText(bool no_repetition, bool has_property, Shapes& shapes) {
  PreviousValues& pv = previous_values_;
  const unsigned char tips = GetByte();
  if (tips & 0x08) pv.x_ = Low32(static_cast<uint64_t>(GetVInt64()));
  if (tips & 0x04) pv.y_ = Low32(static_cast<uint64_t>(GetVInt64()));
  if ((tips & 0x03) == 0x02) {
    pv.text_string_ = GetString();
  } else if (tips & 0x03) {
    pv.text_string_ = static_cast<uint64_t>(GetVUInt64());
  } else if (std::holds_alternative<std::monostate>(pv.text_string_)) {
    MissingValue(kTextString);
    return;
  }
  if (!good()) return;
  const std::string* string = std::get_if<std::string>(&pv.text_string_);
  if (const uint64_t* n = std::get_if<uint64_t>(&pv.text_string_)) {
    if (*n >= string_table_->size()) {
      LogError("Invalid text index! index = ", *n,
               ", string table count = ", string_table_->size());
      ok_ = false;
      return;
    }
    string = &(*string_table_)[*n];
  }
  ReadShapeTail(no_repetition, has_property);
  // With skip_text set, the whole record is still parsed so the stream advances, and only the text
  // is dropped.
  if (!good() || option_->skip_text) return;
  Text text;
  text.string = *string;
  text.transformation.dx = pv.x_;
  text.transformation.dy = pv.y_;
  InsertShape(std::move(text), shapes);
}

// A circle record fails the whole read, and so does a control-point curve below.
void KvrReader::ReadCircle(bool, bool, Shapes&) {
  LogError("Currently, support for circular shapes is not implemented!");
  ok_ = false;
}

void KvrReader::ReadControlPointCurve(bool, bool, Shapes&) {
  LogError("Currently, support for control point curve shapes is not implemented!");
  ok_ = false;
}

// The repetition is read before the properties. Properties are parsed and discarded, with the
// warning given once per reader.
void KvrReader::ReadShapeTail(bool no_repetition, bool has_property) {
  if (!no_repetition) ReadRepetition(previous_values_.repetition_);
  if (has_property && good()) {
    Properties dropped;
    if (!ReadPropertyRecords(dropped)) return;
    if (!shape_property_warned_) {
      LogWarning("The 'property' of 'shape' is not yet supported, so it has been discarded.");
      shape_property_warned_ = true;
    }
  }
}

Polygon<int> KvrReader::BuildPolygon() {
  const PreviousValues& pv = previous_values_;
  if (!pv.point_list_type_) {
    LogError("There's no point list type to build Polygon!");
    ok_ = false;
    return Polygon<int>();
  }
  if (!pv.has_point_list_) {
    LogError("There's no point list to build Polygon!");
    ok_ = false;
    return Polygon<int>();
  }
  const DeltaVector& deltas = pv.point_list_;
  const Point<int> start(pv.x_, pv.y_);
  uint8_t flag = 0;
  std::vector<Point<int>> points;
  // Each point-list type chooses the flag passed to Init. Only the octangular case works its flag
  // out from the geometry.
  switch (*pv.point_list_type_) {
    case kManhattanH:
      flag = 0x05;
      points = GetPointsFromFirstOrderDelta(deltas, start);
      break;
    case kManhattanV:
      flag = 0x06;
      points = GetPointsFromFirstOrderDelta(deltas, start);
      break;
    case kOctangular: {
      points = GetPointsFromFirstOrderDelta(deltas, start);
      // The steps of the list are octangular by their code; the closing
      // edge is not coded, so it decides between the classes.
      const int64_t cx = int64_t{points.front().x} - points.back().x;
      const int64_t cy = int64_t{points.front().y} - points.back().y;
      // A list is Manhattan only if every step and the closing edge are axis-parallel (flag 0x04).
      // Otherwise a closing edge that is axis-parallel or diagonal gives 0x08: a closing edge of
      // (-10,-10) gives 0x08, while (-10,-20) leaves the flag at 0.
      bool manhattan = cx == 0 || cy == 0;
      for (const Point<long>& d : deltas) manhattan = manhattan && (d.x == 0 || d.y == 0);
      if (manhattan) {
        flag = 0x04;
      } else if (cx == 0 || cy == 0 || cx == cy || cx == -cy) {
        flag = 0x08;
      }
      break;
    }
    case kAnyAngle:
      flag = 0x0C;
      points = GetPointsFromFirstOrderDelta(deltas, start);
      break;
    case kAnyAngleSecondOrder:
      flag = 0x0C;
      points = GetPointsFromSecondOrderDelta(deltas, start);
      break;
    default:
      return Polygon<int>();
  }
  // When bit 0x40 of the head flags is clear, kCleanPoints is added to the chosen flag.
  if ((head_flags_ & 0x40) == 0) flag |= PointsFlag::kCleanPoints;
  Polygon<int> polygon;
  const uint32_t n = static_cast<uint32_t>(points.size());
  polygon.Init(CopyPoints(points.data(), n), n, PointsFlag(flag));
  return polygon;
}

Path<int> KvrReader::BuildPath() {
  const PreviousValues& pv = previous_values_;
  if (!pv.point_list_type_) {
    LogError("There's no point list type to build path!");
    ok_ = false;
    return Path<int>();
  }
  if (!pv.has_point_list_) {
    LogError("There's no point list to build path!");
    ok_ = false;
    return Path<int>();
  }
  const DeltaVector& deltas = pv.point_list_;
  const Point<int> start(pv.x_, pv.y_);
  std::vector<Point<int>> points;
  // A Manhattan path step becomes two points, the corner first. From (0,0), a step of (5,3) gives
  // (5,0) then (5,3) for type H, and (0,3) then (5,3) for type V.
  switch (*pv.point_list_type_) {
    case kManhattanH:
    case kManhattanV: {
      const bool horizontal_first = *pv.point_list_type_ == kManhattanH;
      points.reserve(2 * deltas.size() + 1);
      points.push_back(start);
      for (const Point<long>& d : deltas) {
        const Point<int> last = points.back();
        const int32_t x = WrappingAdd(last.x, static_cast<int32_t>(d.x));
        const int32_t y = WrappingAdd(last.y, static_cast<int32_t>(d.y));
        points.push_back(horizontal_first ? Point<int>(x, last.y) : Point<int>(last.x, y));
        points.emplace_back(x, y);
      }
      break;
    }
    case kOctangular:
    case kAnyAngle:
      points = GetPointsFromFirstOrderDelta(deltas, start);
      break;
    case kAnyAngleSecondOrder:
      points = GetPointsFromSecondOrderDelta(deltas, start);
      break;
    default:
      return Path<int>();
  }
  // FilterPath may shrink `count` through its reference, so Init gets the filtered length. The
  // width is twice the half width, computed in uint32, and missing values count as 0.
  unsigned count = static_cast<unsigned>(points.size());
  Point<int>* array = CopyPoints(points.data(), count);
  FilterPath(array, count);
  const int32_t width =
      static_cast<int32_t>(static_cast<uint32_t>(pv.half_width_.value_or(0)) * 2u);
  Path<int> path;
  path.Init(array, count, width, pv.begin_extension_.value_or(0), pv.end_extension_.value_or(0));
  return path;
}

// ---------------------------------------------------------------------------
// Storing

namespace {

// Mutable picks the vector of the decayed shape type, so a ShapeRepetition and a plain shape go
// into different lists.
template <typename T>
void Append(Shapes& shapes, T&& shape) {
  shapes.Mutable<std::decay_t<T>>().push_back(std::forward<T>(shape));
}

}  // namespace

// An invalid box is dropped unless keep_zero_area is set. zero_area_count_ is shared by every
// shape type, so only the first drop of this reader is logged. A repetition that converts wraps
// the box.
void KvrReader::InsertShape(Box<int>&& box, Shapes& shapes) {
  if (!box.IsValid() && !option_->keep_zero_area) {
    if (zero_area_count_++ == 0) {
      LogWarning("Area is zero in ", "box", ", so it should be filtered out.");
    }
    return;
  }
  Repetition r;
  if (ConvertKvrRepetitionToZoru(previous_values_.repetition_, r)) {
    Append(shapes, ShapeRepetition<Box<int>>(box, std::move(r)));
  } else {
    Append(shapes, std::move(box));
  }
}

// A polygon with no points counts as zero area.
void KvrReader::InsertShape(Polygon<int>&& polygon, Shapes& shapes) {
  if (polygon.count() == 0 && !option_->keep_zero_area) {
    if (zero_area_count_++ == 0) {
      LogWarning("Area is zero in ", "polygon", ", so it should be filtered out.");
    }
    return;
  }
  Repetition r;
  if (ConvertKvrRepetitionToZoru(previous_values_.repetition_, r)) {
    Append(shapes, ShapeRepetition<Polygon<int>>(std::move(polygon), std::move(r)));
  } else {
    Append(shapes, std::move(polygon));
  }
}

// Copies the polygon and passes the copy to the move overload.
void KvrReader::InsertShape(const Polygon<int>& polygon, Shapes& shapes) {
  InsertShape(Polygon<int>(polygon), shapes);
}

// A path is kept with a width above 1 and at least two points, or with one point and a nonzero
// extension. For example, one point with width 4 and begin extension 2 is kept, while any path of
// width 1 is dropped.
void KvrReader::InsertShape(Path<int>&& path, Shapes& shapes) {
  const bool extended = path.begin_extension_ != 0 || path.end_extension_ != 0;
  const bool kept = option_->keep_zero_area ||
                    (path.width_ > 1 && (path.count() >= 2 || (path.count() == 1 && extended)));
  if (!kept) {
    if (zero_area_count_++ == 0) {
      LogWarning("Area is zero in ", "path", ", so it should be filtered out.");
    }
    return;
  }
  // A path carrying a repetition fails the read instead of being stored.
  if (previous_values_.repetition_.kind != 0) {
    LogError("The ", "path", " is currently not supported for repetition!");
    ok_ = false;
    return;
  }
  Append(shapes, std::move(path));
}

// Text has no repeated form, so any repetition fails the read.
void KvrReader::InsertShape(Text&& text, Shapes& shapes) {
  if (previous_values_.repetition_.kind != 0) {
    LogError("The ", "text", " is currently not supported for repetition!");
    ok_ = false;
    return;
  }
  Append(shapes, std::move(text));
}

}  // namespace zoru2::kvr
