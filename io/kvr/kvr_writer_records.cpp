// The KVR writer's records: cells, instances and shapes, each record carrying
// only the fields that differ from the modal values of its set.

#include <cmath>
#include <cstdlib>
#include <numeric>

#include "core/log.h"
#include "io/kvr/kvr_writer.h"
#include "model/cell.h"
#include "model/instance.h"
#include "model/path.h"
#include "model/placement.h"
#include "model/polygon.h"
#include "model/repetition.h"
#include "model/shape_repetition.h"
#include "model/shapes.h"
#include "model/text.h"

namespace zoru2::kvr {

namespace {

// The capacity WriteCell reserves for cache_ (50 × 1024 × 1024 bytes), so that buffered instance
// and shape sets of that size grow inside it instead of reallocating as they are appended.
constexpr size_t kCacheCapacity = 52428800;

// Clamps to the int32 range and truncates toward zero within it: 3.9 gives 3, -3.9 gives -3, 3e9
// gives INT32_MAX. NaN fails the first comparison and gives INT32_MIN.
int32_t TruncateToInt32(double v) {
  if (!(v > -2147483648.0)) return INT32_MIN;
  if (v >= 2147483647.0) return INT32_MAX;
  return static_cast<int32_t>(v);
}

// Each corner is shifted with SaturatingAdd, so a coordinate near the int limits clamps instead of
// wrapping; the result is normalized before it is returned.
Box<int> MovedBox(const Box<int>& box, const Point<int>& offset) {
  Box<int> moved(
      Point<int>(SaturatingAdd(box.low.x, offset.x), SaturatingAdd(box.low.y, offset.y)),
      Point<int>(SaturatingAdd(box.high.x, offset.x), SaturatingAdd(box.high.y, offset.y)));
  moved.Normalize();
  return moved;
}

}  // namespace

// ---------------------------------------------------------------------------
// Cells and instances

bool KvrWriter::WriteCell(const Cell& cell, const Box<int>& box) {
  // The old bytes are copied into the reserved vector before the swap, so nothing buffered is
  // lost. Once cache_ holds that capacity, later cells skip this step.
  if (cache_.capacity() < kCacheCapacity) {
    ByteVector bigger;
    bigger.reserve(kCacheCapacity);
    bigger.insert(bigger.end(), cache_.begin(), cache_.end());
    cache_.swap(bigger);
  }
  // With no layer option every layer of the cell is written; otherwise only the listed ones, in
  // the shape map's iteration order. The pointers refer into the cell's map.
  std::vector<const std::pair<const Layer, Shapes>*> layers;
  for (const auto& entry : cell.GetShapeMap()) {
    if (option_->layers.empty() || option_->layers.count(entry.first) != 0) {
      layers.push_back(&entry);
    }
  }
  bool has_instances = false;
  // An instance of no cell is not passed over as one of a cell left out: it
  // fails the write below.
  for (const Instance& instance : cell.GetInstances()) {
    // An instance of a cell that is missing from cell_numbers_ is not counted, so a cell whose
    // only instances are such ones writes no instance set.
    if (instance.cell == nullptr || cell_numbers_->count(instance.cell) != 0) {
      has_instances = true;
      break;
    }
  }
  // 0x10 means an instance set follows. 0x04 means exactly one shape set, with no count written;
  // 0x08 means a VUInt count of sets follows. For example, instances on three layers give 0x58.
  // With no layers neither bit is set.
  unsigned char header = 0x40;
  if (has_instances) header |= 0x10;
  if (layers.size() == 1) header |= 0x04;
  if (layers.size() > 1) header |= 0x08;
  PutByte(header);
  if (!WriteCellBoundingBox(box)) return false;
  if (has_instances && !WriteInstanceSet(cell.GetInstances())) return false;
  if (layers.size() > 1) PutVUInt(layers.size());
  for (const auto* entry : layers) {
    PutVUInt(entry->first.layer);
    PutVUInt(entry->first.datatype);
    if (!WriteShapeSet(entry->second)) return false;
  }
  return !failed();
}

// The low corner is written signed and the extents as uint32 differences, so a box from INT32_MIN
// to INT32_MAX still gets its full width of 4294967295.
bool KvrWriter::WriteCellBoundingBox(const Box<int>& box) {
  PutVInt(box.low.x);
  PutVInt(box.low.y);
  PutVUInt(static_cast<uint32_t>(box.high.x) - static_cast<uint32_t>(box.low.x));
  PutVUInt(static_cast<uint32_t>(box.high.y) - static_cast<uint32_t>(box.low.y));
  return !stream_->error();
}

// The modal values are cleared so the first record writes its fields in full. All records go to
// cache_ and leave as one block with a VUInt length. On failure the buffer is dropped, so none of
// the set reaches the stream. The skip test matches the one WriteCell uses for has_instances.
bool KvrWriter::WriteInstanceSet(const Cell::InstanceVector& instances) {
  previous_values_.Clear();
  buffering_ = true;
  for (const Instance& instance : instances) {
    if (instance.cell != nullptr && cell_numbers_->count(instance.cell) == 0) continue;
    if (!WriteInstance(instance)) {
      buffering_ = false;
      cache_.clear();
      return false;
    }
  }
  buffering_ = false;
  return ProcessCBlock<false>();
}

bool KvrWriter::WriteInstance(const Instance& instance) {
  const Placement* p = instance.placement.get();
  if (instance.cell == nullptr || p == nullptr || p->kind == Placement::kNone) {
    LogError("Invalid Instance.");
    return false;
  }
  // at() finds the number because WriteInstanceSet passes only instances whose cell is in the map,
  // and null cells were rejected above.
  const unsigned long n = cell_numbers_->at(instance.cell);
  switch (p->kind) {
    case Placement::kSimple:
      return WriteInstance(n, p->AsSingle<SimpleTransformation>().trans, nullptr);
    case Placement::kGeneral:
      return WriteInstance(n, p->AsSingle<Transformation>().trans, nullptr);
    case Placement::kSimpleRepeated: {
      const auto& r = p->AsRepeated<SimpleTransformation>();
      return WriteInstance(n, r.trans, &r.repetition);
    }
    case Placement::kGeneralRepeated: {
      const auto& r = p->AsRepeated<Transformation>();
      return WriteInstance(n, r.trans, &r.repetition);
    }
    // A placement kind not listed here is written at the origin with the identity transformation
    // and no repetition.
    default:
      return WriteInstance(n, SimpleTransformation(), nullptr);
  }
}

// A simple transformation gives only the offset. A general one gives its offset rounded to
// coordinates, the low two bits of its rotation, and mirroring from a negative magnification,
// whose absolute value is kept: magnification -2 is written as mirror with 2.
bool KvrWriter::WriteInstance(unsigned long cell_number,
                              const std::variant<SimpleTransformation, Transformation>& t,
                              const Repetition* repetition) {
  int32_t x = 0, y = 0;
  uint8_t rotation = 0;
  double magnification = 1.0;
  bool mirror = false;
  if (const auto* s = std::get_if<SimpleTransformation>(&t)) {
    x = s->dx;
    y = s->dy;
  } else {
    const Transformation& g = std::get<Transformation>(t);
    x = RoundToCoord(g.dx);
    y = RoundToCoord(g.dy);
    rotation = g.rotation & 3;
    mirror = g.magnification < 0;
    magnification = std::fabs(g.magnification);
  }
  KvrRepetition& r = scratch_repetition_;
  r.Reset();
  // A repetition of one copy leaves r at its reset value with base 0. For two or more copies the
  // conversion picks base, and the instance is written at that copy: with base 3, Offset(3) =
  // (100, 0) and x = 10, the record gets x = 110.
  if (repetition != nullptr) {
    const unsigned long size = repetition->Size();
    // A repetition without copies places nothing; one of a single copy is
    // the plain instance at that copy.
    if (size == 0) return !stream_->error();
    unsigned long base = 0;
    if (size >= 2 && !ConvertZoruRepetitionToKvr(*repetition, r, base)) {
      LogError("ConvertZoruRepetitionToKvr failed, invalid ZoruRepetition.");
      return false;
    }
    const Point<int> offset = repetition->Offset(base);
    x = SaturatingAdd(x, offset.x);
    y = SaturatingAdd(y, offset.y);
  }
  // Each field is compared with the modal value of the set and updated to it; only the changed
  // ones set their bit and carry a payload. An unset modal cell number always counts as changed.
  PreviousValues& pv = previous_values_;
  unsigned char tips = 0;
  if (!pv.cell_number_ || *pv.cell_number_ != cell_number) {
    pv.cell_number_ = cell_number;
    tips |= 0x80;
  }
  TipsSet(tips, x != pv.x_, 0x40);
  pv.x_ = x;
  TipsSet(tips, y != pv.y_, 0x20);
  pv.y_ = y;
  // The modal magnification is replaced only when it differs by more than 1e-9, and the payload is
  // that modal value, so a magnification within the tolerance is written as the held one.
  if (std::fabs(magnification - pv.magnification_) > 1e-9) {
    pv.magnification_ = magnification;
    tips |= 0x10;
  }
  TipsSet(tips, rotation != pv.rotation_, 0x04);
  pv.rotation_ = rotation;
  // Mirroring has no modal value: the bit is set on each mirrored record and carries no payload.
  TipsSet(tips, mirror, 0x02);
  // After the swap the new repetition is the modal one, and scratch_repetition_ holds the old one
  // until the next Reset.
  if (r != pv.repetition_) {
    std::swap(pv.repetition_, r);
    tips |= 0x01;
  }
  // The payloads follow in the order of the tips bits from high to low, and the repetition goes
  // last.
  PutByte(tips);
  if (tips & 0x80) PutVUInt(cell_number);
  if (tips & 0x40) PutVInt(x);
  if (tips & 0x20) PutVInt(y);
  if (tips & 0x10) PutDouble(pv.magnification_);
  if (tips & 0x04) PutByte(rotation);
  if (tips & 0x01) WriteRepetition();
  return !failed();
}

// ---------------------------------------------------------------------------
// Shapes

bool KvrWriter::WriteShapeSet(const Shapes& shapes) {
  // Plain shapes are written in the order boxes, polygons, texts, paths, and then the repeated
  // boxes and polygons, all into one buffered block. The kind bytes are 0x00 box, 0x04 polygon,
  // 0x14 text and 0x08 path.
  previous_values_.Clear();
  buffering_ = true;
  PreviousValues& pv = previous_values_;
  // Plain shapes end a repetition still in force.
  auto plain_header = [&](unsigned char kind) {
    unsigned char header = kind;
    // A nonzero modal repetition is reset and written as the record's repetition, so the reader's
    // modal repetition becomes zero before a plain shape.
    if (!pv.repetition_.IsZero()) {
      pv.repetition_.Reset();
      header |= 0x02;
    }
    PutByte(header);
    return (header & 0x02) != 0;
  };
  for (const Box<int>& box : shapes.Raw<Box<int>>()) {
    const bool rep = plain_header(0x00);
    Write(box);
    if (rep) WriteRepetition();
  }
  for (const Polygon<int>& polygon : shapes.Raw<Polygon<int>>()) {
    // A polygon of zero or one point is skipped, so the points[0] read in Write(Polygon) always
    // exists. Paths with no points are skipped in the same way.
    if (polygon.count() <= 1) continue;
    const bool rep = plain_header(0x04);
    Write(polygon);
    if (rep) WriteRepetition();
  }
  for (const Text& text : shapes.Raw<Text>()) {
    const bool rep = plain_header(0x14);
    Write(text);
    if (rep) WriteRepetition();
  }
  for (const Path<int>& path : shapes.Raw<Path<int>>()) {
    if (path.count() < 1) continue;
    const bool rep = plain_header(0x08);
    Write(path);
    if (rep) WriteRepetition();
  }
  // failed_ covers an encoding that cannot be written, such as a list that cannot be held as
  // octangular. Any failure drops the whole buffered set.
  bool ok = WriteRepeatedShapes(shapes.Raw<ShapeRepetition<Box<int>>>()) &&
            WriteRepeatedShapes(shapes.Raw<ShapeRepetition<Polygon<int>>>()) && !failed_;
  buffering_ = false;
  if (!ok) {
    cache_.clear();
    return false;
  }
  return ProcessCBlock<false>();
}

bool KvrWriter::WriteRepeatedShapes(const ShapeVector<ShapeRepetition<Box<int>>>& shapes) {
  PreviousValues& pv = previous_values_;
  for (const ShapeRepetition<Box<int>>& s : shapes) {
    // A repetition of no copies writes nothing. For one copy r stays reset. Otherwise the shape is
    // moved to the copy at base, and the repetition is written only when it differs from the modal
    // one, so a run of shapes sharing it writes it once.
    const unsigned long size = s.repetition.Size();
    if (size == 0) continue;
    KvrRepetition& r = scratch_repetition_;
    r.Reset();
    unsigned long base = 0;
    if (size >= 2 && !ConvertZoruRepetitionToKvr(s.repetition, r, base)) {
      LogError("Invalid ZoruRepetition.");
      return false;
    }
    const Box<int> box = MovedBox(s.shape, s.repetition.Offset(base));
    unsigned char header = 0x00;
    if (r != pv.repetition_) {
      std::swap(pv.repetition_, r);
      header |= 0x02;
    }
    PutByte(header);
    Write(box);
    if (header & 0x02) WriteRepetition();
  }
  return !failed();
}

bool KvrWriter::WriteRepeatedShapes(const ShapeVector<ShapeRepetition<Polygon<int>>>& shapes) {
  PreviousValues& pv = previous_values_;
  for (const ShapeRepetition<Polygon<int>>& s : shapes) {
    const unsigned long size = s.repetition.Size();
    if (size == 0 || s.shape.count() <= 1) continue;
    KvrRepetition& r = scratch_repetition_;
    r.Reset();
    unsigned long base = 0;
    if (size >= 2 && !ConvertZoruRepetitionToKvr(s.repetition, r, base)) {
      LogError("Invalid ZoruRepetition.");
      return false;
    }
    const Point<int> offset = s.repetition.Offset(base);
    unsigned char header = 0x04;
    if (r != pv.repetition_) {
      std::swap(pv.repetition_, r);
      header |= 0x02;
    }
    PutByte(header);
    // A zero offset writes the shape as it is, without copying it.
    if (offset.x == 0 && offset.y == 0) {
      Write(s.shape);
    } else {
      Polygon<int> moved(s.shape);
      moved.Transform(SimpleTransformation{offset.x, offset.y});
      Write(moved);
    }
    if (header & 0x02) WriteRepetition();
  }
  return !failed();
}

void KvrWriter::StartPointTips(unsigned char& tips, const Point<int>& p, unsigned char x_bit,
                               unsigned char y_bit) {
  PreviousValues& pv = previous_values_;
  TipsSet(tips, p.x != pv.x_, x_bit);
  pv.x_ = p.x;
  TipsSet(tips, p.y != pv.y_, y_bit);
  pv.y_ = p.y;
}

void KvrWriter::Write(const Box<int>& b) {
  PreviousValues& pv = previous_values_;
  const int32_t x = b.low.x, y = b.low.y;
  // As in WriteCellBoundingBox, the extents are uint32 differences. An unset modal width always
  // counts as changed.
  const uint32_t w = static_cast<uint32_t>(b.high.x) - static_cast<uint32_t>(b.low.x);
  const uint32_t h = static_cast<uint32_t>(b.high.y) - static_cast<uint32_t>(b.low.y);
  unsigned char tips = 0;
  StartPointTips(tips, b.low, 0x10, 0x08);
  if (!pv.width_ || *pv.width_ != w) {
    pv.width_ = w;
    tips |= 0x04;
  }
  // A square sets 0x01 and writes no height, but the modal height still takes its value. After a
  // 10×10 box, a 10×20 box sets 0x02 and writes 20.
  if (h == w) {
    tips |= 0x01;
    pv.height_ = h;
  } else if (!pv.height_ || *pv.height_ != h) {
    pv.height_ = h;
    tips |= 0x02;
  }
  PutByte(tips);
  if (tips & 0x10) PutVInt(x);
  if (tips & 0x08) PutVInt(y);
  if (tips & 0x04) PutVUInt(w);
  if (tips & 0x02) PutVUInt(h);
}

void KvrWriter::Write(const Text& t) {
  PreviousValues& pv = previous_values_;
  // The position is truncated toward zero and clamped to int32.
  const int32_t x = TruncateToInt32(t.transformation.dx);
  const int32_t y = TruncateToInt32(t.transformation.dy);
  unsigned char tips = 0;
  StartPointTips(tips, Point<int>(x, y), 0x08, 0x04);
  // A string in the string table is referred to by its number (0x01); any other is written inline
  // (0x02). The modal string holds either a number or the text, so moving between the two forms
  // always writes. found is dereferenced only when 0x01 is set, and that happens only when the
  // string was found.
  auto found = string_numbers_->find(t.string);
  if (found != string_numbers_->end()) {
    const uint64_t* held = std::get_if<uint64_t>(&pv.text_string_);
    if (held == nullptr || *held != found->second) {
      pv.text_string_ = found->second;
      tips |= 0x01;
    }
  } else {
    const std::string* held = std::get_if<std::string>(&pv.text_string_);
    if (held == nullptr || *held != t.string) {
      pv.text_string_ = t.string;
      tips |= 0x02;
    }
  }
  PutByte(tips);
  if (tips & 0x08) PutVInt(x);
  if (tips & 0x04) PutVInt(y);
  if (tips & 0x02) PutString(t.string);
  if (tips & 0x01) PutVUInt(found->second);
}

void KvrWriter::Write(const Polygon<int>& p) {
  const Point<int>* points = p.points();
  const uint32_t c = p.count();
  FirstOrderDeltas(points, c);
  // Only Manhattan classes 1 and 2 can take a compact type. Any other class keeps the general
  // second-order form.
  PointListType type = kAnyAngleSecondOrder;
  const uint8_t klass = p.ManhattanClass();
  if (klass == 1 || klass == 2) {
    switch (p.CompressType()) {
      case 1:
        type = kManhattanH;
        break;
      case 2:
        type = kManhattanV;
        break;
      default:
        // A class that does not match the points would give steps an
        // octangular list cannot hold; such a ring goes in the general form.
        type = ScratchIsOctangular() ? kOctangular : kAnyAngleSecondOrder;
        break;
    }
  }
  if (type == kAnyAngleSecondOrder) ToSecondOrder();
  PreviousValues& pv = previous_values_;
  unsigned char tips = 0;
  StartPointTips(tips, points[0], 0x08, 0x04);
  // When the type bit is set, the list is written with its type. When only the list bit is set,
  // the type is left out. When neither is set, the modal list stands and nothing is written.
  PointListTipsSet(tips, type, 0x01, 0x02);
  PutByte(tips);
  if (tips & 0x08) PutVInt(pv.x_);
  if (tips & 0x04) PutVInt(pv.y_);
  if (tips & 0x03) WritePointList((tips & 0x01) == 0);
}

void KvrWriter::Write(const Path<int>& p) {
  const Point<int>* points = p.points();
  FirstOrderDeltas(points, p.count());
  PointListType type = kManhattanH;
  bool diagonal = false;
  bool any_angle = false;
  // Any step with unequal nonzero magnitudes makes the list any-angle and stops the scan; equal
  // magnitudes make it octangular; axis steps only keep it Manhattan. For example, (3,1) gives
  // any-angle, (2,2) octangular, and (0,3),(5,0) vertical because the first step is vertical. A
  // path of one point has no deltas and stays horizontal.
  for (const Point<long>& d : scratch_) {
    if (d.x != 0 && d.y != 0) {
      if (std::labs(d.x) != std::labs(d.y)) {
        any_angle = true;
        break;
      }
      diagonal = true;
    }
  }
  if (any_angle) {
    type = kAnyAngleSecondOrder;
    ToSecondOrder();
  } else if (diagonal) {
    type = kOctangular;
  } else if (!scratch_.empty() && scratch_[0].y != 0) {
    type = kManhattanV;
  }
  PreviousValues& pv = previous_values_;
  unsigned char tips = 0;
  StartPointTips(tips, points[0], 0x40, 0x20);
  PointListTipsSet(tips, type, 0x08, 0x10);
  // The width is halved by integer division, so widths 6 and 7 both give 3.
  const uint32_t half = static_cast<uint32_t>(p.width_ / 2);
  if (!pv.half_width_ || *pv.half_width_ != half) {
    pv.half_width_ = half;
    tips |= 0x04;
  }
  if (!pv.begin_extension_ || *pv.begin_extension_ != p.begin_extension_) {
    pv.begin_extension_ = p.begin_extension_;
    tips |= 0x02;
  }
  if (!pv.end_extension_ || *pv.end_extension_ != p.end_extension_) {
    pv.end_extension_ = p.end_extension_;
    tips |= 0x01;
  }
  // The payloads are written as start x and y, the point list, the half width, and then the begin
  // and end extensions, the extensions as signed VInts.
  PutByte(tips);
  if (tips & 0x40) PutVInt(pv.x_);
  if (tips & 0x20) PutVInt(pv.y_);
  if (tips & 0x18) WritePointList((tips & 0x08) == 0);
  if (tips & 0x04) PutVUInt(half);
  if (tips & 0x02) PutVInt(p.begin_extension_);
  if (tips & 0x01) PutVInt(p.end_extension_);
}

}  // namespace zoru2::kvr
