#ifndef ZORU_IO_KVR_KVR_PREVIOUS_VALUES_H_
#define ZORU_IO_KVR_KVR_PREVIOUS_VALUES_H_

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/allocator.h"
#include "model/point.h"

namespace zoru2::kvr {

using DeltaVector = std::vector<Point<long>, Allocator<Point<long>>>;

// How a point list stores its deltas (the byte in the file).
enum PointListType : uint8_t {
  kManhattanH = 0,           // per delta: horizontal move, then vertical
  kManhattanV = 1,           // per delta: vertical move, then horizontal
  kOctangular = 2,           // one octangular step per delta
  kAnyAngle = 3,             // any step, first-order
  kAnyAngleSecondOrder = 4,  // any step, differences of consecutive deltas
};

// The modal values a record may leave out; the numbers appear in the
// reader's missing-value message.
enum ReuseValueType : uint8_t {
  kCellNumber = 0,
  kRotation = 4,
  kWidth = 6,
  kHeight = 7,
  kPointListType = 8,
  kPointList = 9,
  kHalfWidth = 10,
  kBeginExtension = 11,
  kEndExtension = 12,
  kTextString = 14,
};

// A repetition as the file holds it (kinds 0 to 11). Array kinds keep their
// first step in points[0]; list kinds keep the offsets of the elements after
// the base element, relative to it. Kinds 5, 7 and 11 (grid forms) are only
// produced while writing and never held.
struct KvrRepetition {
  uint8_t kind = 0;
  uint32_t first_count = 0;
  uint32_t second_count = 0;
  int64_t second_x = 0;
  int64_t second_y = 0;
  DeltaVector points;

  void Reset() {
    kind = 0;
    first_count = second_count = 0;
    second_x = second_y = 0;
    points.clear();
  }
  bool IsZero() const {
    return kind == 0 && first_count == 0 && second_count == 0 && second_x == 0 && second_y == 0 &&
           points.empty();
  }
  friend bool operator==(const KvrRepetition& a, const KvrRepetition& b) {
    return a.kind == b.kind && a.first_count == b.first_count && a.second_count == b.second_count &&
           a.second_x == b.second_x && a.second_y == b.second_y && a.points == b.points;
  }
  friend bool operator!=(const KvrRepetition& a, const KvrRepetition& b) { return !(a == b); }
};

// The values of the last record of an instance set or shape set, on both
// sides of the coder. Cleared at the start of every set, so the bytes of a
// set depend on that set alone and sets can be coded in any order and on
// any thread.
struct PreviousValues {
  std::optional<uint64_t> cell_number_;
  int32_t x_ = 0;
  int32_t y_ = 0;
  double magnification_ = 1.0;
  uint8_t rotation_ = 0;
  KvrRepetition repetition_;
  std::optional<uint32_t> width_;
  std::optional<uint32_t> height_;
  std::optional<PointListType> point_list_type_;
  // The deltas of the last point list; present when has_point_list_.
  DeltaVector point_list_;
  bool has_point_list_ = false;
  std::optional<uint32_t> half_width_;
  std::optional<int32_t> begin_extension_;
  std::optional<int32_t> end_extension_;
  std::variant<std::monostate, uint64_t, std::string> text_string_;

  void Clear() {
    cell_number_.reset();
    x_ = y_ = 0;
    magnification_ = 1.0;
    rotation_ = 0;
    repetition_.Reset();
    width_.reset();
    height_.reset();
    point_list_type_.reset();
    // The capacity stays: it serves the next set.
    point_list_.clear();
    has_point_list_ = false;
    half_width_.reset();
    begin_extension_.reset();
    end_extension_.reset();
    text_string_ = std::monostate();
  }
};

}  // namespace zoru2::kvr

#endif  // ZORU_IO_KVR_KVR_PREVIOUS_VALUES_H_
