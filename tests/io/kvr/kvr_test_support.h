#ifndef ZORU_TESTS_IO_KVR_KVR_TEST_SUPPORT_H_
#define ZORU_TESTS_IO_KVR_KVR_TEST_SUPPORT_H_

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "io/kvr/kvr.h"
#include "model/layout.h"
#include "tests/support/layout_dump.h"

namespace zoru2::kvr::test {

// Builds byte images by hand: fixed-width little-endian integers and the
// variable-length forms, written here independently of the writer so that
// byte tests compare two encodings.
class Bytes {
 public:
  Bytes& Byte(unsigned v) {
    s_.push_back(static_cast<char>(v));
    return *this;
  }
  Bytes& Raw(std::initializer_list<unsigned> v) {
    for (unsigned b : v) Byte(b);
    return *this;
  }
  Bytes& U16(uint16_t v) { return Fixed(v, 2); }
  Bytes& U32(uint32_t v) { return Fixed(v, 4); }
  Bytes& U64(uint64_t v) { return Fixed(v, 8); }
  Bytes& U(uint64_t v);
  Bytes& S(int64_t v);
  Bytes& Str(const std::string& v) {
    U(v.size());
    s_ += v;
    return *this;
  }
  Bytes& Real(double v);
  Bytes& Append(const std::string& v) {
    s_ += v;
    return *this;
  }
  const std::string& str() const { return s_; }
  size_t size() const { return s_.size(); }

 private:
  Bytes& Fixed(uint64_t v, int n) {
    for (int i = 0; i < n; ++i) Byte(static_cast<unsigned>((v >> (8 * i)) & 0xFF));
    return *this;
  }
  std::string s_;
};

// A KVR image put together from its parts: the head, `records` (cell records
// from offset 19), then the tables in the given raw forms (each table string
// starts with its length field) and the tail with their offsets. `records`
// may refer to its own offsets: they start at kRecordsStart.
struct ImageParts {
  std::string records;
  std::string shape_set_table = std::string(8, '\0');
  std::string cell_table = std::string(8, '\0');
  std::string layer_table = std::string(8, '\0');
  std::string string_table = std::string(8, '\0');
  std::string property_table = std::string(1, '\0');
  uint16_t major = 1, minor = 0;
  uint8_t head_flags = 0x40;
  double resolution = 1000;
  // When not empty, the resolution in another real form (the records then
  // start at 10 + its size).
  std::string resolution_bytes;
};
inline constexpr uint64_t kRecordsStart = 19;
std::string BuildImage(const ImageParts& parts);
// A table as an uncompressed block with a uint64 length.
std::string RawTable(const std::string& content);
// A cell table of uncompressed content.
std::string CellTable(uint64_t top, const std::vector<uint64_t>& offsets,
                      const std::vector<std::string>& names);

// Reading with the log captured.
struct ReadResult {
  std::unique_ptr<Layout> layout;
  std::string log;
};
ReadResult ReadImage(const std::string& bytes, const KvrReadOption& option = {});

// The layout of a real GDSII or OASIS file, read on one thread; null when
// our readers refuse it.
std::unique_ptr<Layout> LoadSource(const std::string& path);
// Every GDSII and OASIS file of the shared data, sorted.
std::vector<std::string> RealLayoutFiles();
// Applies the losses KVR states: texts keep string and truncated anchor
// only, odd path widths lose 1.
void ApplyKvrLosses(Layout& layout);
// Dump options that compare geometry with repetitions expanded.
::zoru2::test::DumpOptions ExpandedDump();

}  // namespace zoru2::kvr::test

#endif  // ZORU_TESTS_IO_KVR_KVR_TEST_SUPPORT_H_
