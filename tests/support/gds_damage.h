#ifndef ZORU_TESTS_SUPPORT_GDS_DAMAGE_H_
#define ZORU_TESTS_SUPPORT_GDS_DAMAGE_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zoru2::test {

// One record of a GDSII stream: where it starts, its length and type byte.
struct GdsRecordSpan {
  size_t offset = 0;
  size_t length = 0;
  uint8_t type = 0;
};

// The records of a GDSII stream in file order, up to the first record
// whose length cannot be one (below 4 or past the end).
std::vector<GdsRecordSpan> GdsRecordsOf(const std::string& bytes);

// What one damaged record looks like.
enum class GdsDamage {
  kType,    // the type byte of the next record kind: the wrong record there
  kLength,  // two bytes longer: every record after it is framed wrong
  kData,    // the top bit of the first data byte flipped (a record with data)
};

// A copy of `bytes` with `record` damaged; "" for kData on a record
// without data.
std::string DamageGdsRecord(const std::string& bytes, const GdsRecordSpan& record, GdsDamage how);

// examples/sample.gds with its first ENDEL record replaced by a LAYER
// record of the same length: the damage every GDSII reader must refuse.
std::string SampleWithDamagedEndEl();

}  // namespace zoru2::test

#endif  // ZORU_TESTS_SUPPORT_GDS_DAMAGE_H_
