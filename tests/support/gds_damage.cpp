/*
 * Locates GDSII records by their two-byte big-endian length headers and makes damaged copies of a
 * stream for reader tests. GdsRecordsOf yields the spans that DamageGdsRecord and
 * SampleWithDamagedEndEl index into, so each damage lands on a record boundary.
 */
#include "tests/support/gds_damage.h"

#include <fstream>
#include <iterator>

#include "tests/support/test_env.h"

namespace zoru2::test {

std::vector<GdsRecordSpan> GdsRecordsOf(const std::string& bytes) {
  std::vector<GdsRecordSpan> out;
  size_t at = 0;
  while (at + 4 <= bytes.size()) {
    const size_t length =
        (static_cast<uint8_t>(bytes[at]) << 8) | static_cast<uint8_t>(bytes[at + 1]);
    // A length below 4 would not step past its own header (0 would loop forever), so the walk
    // stops there, as it does at a truncated tail.
    if (length < 4 || at + length > bytes.size()) break;
    out.push_back({at, length, static_cast<uint8_t>(bytes[at + 2])});
    at += length;
  }
  return out;
}

std::string DamageGdsRecord(const std::string& bytes, const GdsRecordSpan& record, GdsDamage how) {
  std::string copy = bytes;
  switch (how) {
    case GdsDamage::kType:
      copy[record.offset + 2] = static_cast<char>(record.type + 1);
      break;
    case GdsDamage::kLength: {
      const size_t length = record.length + 2;
      copy[record.offset] = static_cast<char>(length >> 8);
      copy[record.offset + 1] = static_cast<char>(length & 0xFF);
      break;
    }
    case GdsDamage::kData:
      // A record of length 4 is header only, so there is no data byte to flip and the empty string
      // reports that.
      if (record.length <= 4) return "";
      copy[record.offset + 4] = static_cast<char>(copy[record.offset + 4] ^ 0x80);
      break;
  }
  return copy;
}

std::string SampleWithDamagedEndEl() {
  std::ifstream in(SourceDir() + "/examples/sample.gds", std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  for (const GdsRecordSpan& r : GdsRecordsOf(bytes)) {
    if (r.type != 0x11) continue;
    // Only the type byte changes; the length bytes stay, so every later record is still framed
    // correctly.
    bytes[r.offset + 2] = 0x0D;  // LAYER
    return bytes;
  }
  return "";
}

}  // namespace zoru2::test
