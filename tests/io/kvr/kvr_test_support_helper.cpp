/*
 * Implements the hand encoders and image assembly used by the byte tests, plus reading and corpus
 * helpers. BuildImage lays out the head, the records, the five tables, their offsets and the
 * closing magic in that order; RawTable and CellTable wrap table bodies. ReadImage and LoadSource
 * capture stdout around the readers, and ApplyKvrLosses rewrites a reference layout so it compares
 * with one read back from KVR.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>

#include "io/gdsii/gdsii.h"
#include "io/oasis/oasis.h"
#include "model/cell.h"
#include "model/path.h"
#include "model/text.h"
#include "tests/io/kvr/kvr_test_support.h"
#include "tests/support/test_env.h"

namespace zoru2::kvr::test {

// Seven bits per byte, lowest group first, 0x80 marking that more follow; 300 gives AC 02, and 0
// still gives one byte 00 because the loop body runs once.
Bytes& Bytes::U(uint64_t v) {
  do {
    unsigned b = v & 0x7F;
    v >>= 7;
    if (v != 0) b |= 0x80;
    Byte(b);
  } while (v != 0);
  return *this;
}

Bytes& Bytes::S(int64_t v) {
  // The magnitude is taken in unsigned arithmetic so the most negative int64 does not overflow;
  // the first byte keeps 6 bits and 0x40 for the sign, so -5 gives 45 and 100 gives A4 01.
  uint64_t m = v < 0 ? 0ull - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
  unsigned b = (m & 0x3F) | (v < 0 ? 0x40 : 0);
  m >>= 6;
  if (m != 0) b |= 0x80;
  Byte(b);
  while (m != 0) {
    b = m & 0x7F;
    m >>= 7;
    if (m != 0) b |= 0x80;
    Byte(b);
  }
  return *this;
}

Bytes& Bytes::Real(double v) {
  uint64_t bits;
  std::memcpy(&bits, &v, 8);
  // A type byte 2 and the eight bytes of the double, little-endian: nine bytes, which with the 10
  // before them put the records at 19.
  return Byte(2).U64(bits);
}

std::string RawTable(const std::string& content) {
  // The length counts the marker byte 0 as well as the content.
  return Bytes().U64(content.size() + 1).Byte(0).Append(content).str();
}

std::string CellTable(uint64_t top, const std::vector<uint64_t>& offsets,
                      const std::vector<std::string>& names) {
  Bytes b;
  b.U64(offsets.size()).U64(top);
  for (uint64_t o : offsets) b.U64(o);
  for (const std::string& n : names) b.Str(n);
  return RawTable(b.str());
}

std::string BuildImage(const ImageParts& p) {
  Bytes b;
  b.Append(".KVR]").U16(p.major).U16(p.minor).Byte(p.head_flags);
  if (p.resolution_bytes.empty()) {
    b.Real(p.resolution);
  } else {
    b.Append(p.resolution_bytes);
  }
  b.Append(p.records);
  uint64_t offsets[5];
  const std::string* tables[5] = {&p.shape_set_table, &p.cell_table, &p.layer_table,
                                  &p.string_table, &p.property_table};
  for (int i = 0; i < 5; ++i) {
    // Each offset is the table's start within the image, so the tables always sit in this order.
    offsets[i] = b.size();
    b.Append(*tables[i]);
  }
  // With default parts the image is 97 bytes: 19 head, four 8-byte tables, the 1-byte property
  // table, 40 bytes of offsets and the 5-byte magic.
  for (uint64_t o : offsets) b.U64(o);
  b.Append(".KVR]");
  return b.str();
}

ReadResult ReadImage(const std::string& bytes, const KvrReadOption& option) {
  ReadResult r;
  ::testing::internal::CaptureStdout();
  r.layout.reset(Read(bytes.data(), bytes.size(), option));
  r.log = ::testing::internal::GetCapturedStdout();
  return r;
}

std::unique_ptr<Layout> LoadSource(const std::string& path) {
  ::testing::internal::CaptureStdout();
  std::unique_ptr<Layout> layout;
  // Any name not ending in .oas or .oas.gz goes to the GDSII reader.
  if (path.ends_with(".oas") || path.ends_with(".oas.gz")) {
    oasis::OasisReadOption option;
    layout.reset(oasis::Read(path, option));
  } else {
    gdsii::GdsiiReadOption option;
    layout.reset(gdsii::Read(path, option));
  }
  ::testing::internal::GetCapturedStdout();
  return layout;
}

std::vector<std::string> RealLayoutFiles() {
  namespace fs = std::filesystem;
  std::vector<std::string> files;
  const std::string data = ::zoru2::test::SharedDataDir();
  if (data.empty()) return files;
  for (const auto& e : fs::recursive_directory_iterator(data)) {
    const std::string p = e.path().string();
    if (e.is_regular_file() && (p.ends_with(".gds") || p.ends_with(".gds.gz") ||
                                p.ends_with(".oas") || p.ends_with(".oas.gz"))) {
      files.push_back(p);
    }
  }
  // Sorting keeps the file order the same whatever order the directory walk returns.
  std::sort(files.begin(), files.end());
  return files;
}

void ApplyKvrLosses(Layout& layout) {
  for (Cell& cell : layout.GetCellList()) {
    for (const auto& entry : cell.GetShapeMap()) {
      Shapes& shapes = cell.GetShapesForWrite(entry.first);
      if (shapes.texts_ != nullptr) {
        for (Text& t : *shapes.texts_) {
          Text plain;
          plain.string = t.string;
          // std::trunc rounds towards zero, so 5.7 becomes 5 and -3.5 becomes -3; every other text
          // field goes back to its default.
          plain.transformation.dx = std::trunc(t.transformation.dx);
          plain.transformation.dy = std::trunc(t.transformation.dy);
          t = plain;
        }
      }
      if (shapes.paths_ != nullptr) {
        for (Path<int>& p : *shapes.paths_) {
          // Integer division drops an odd unit: 11 becomes 10 and 10 stays 10; the outline is
          // reset after each width change.
          p.width_ = p.width_ / 2 * 2;
          p.ResetOutline();
        }
      }
    }
  }
}

::zoru2::test::DumpOptions ExpandedDump() {
  ::zoru2::test::DumpOptions o;
  o.expand_repetitions = true;
  o.layout_header = false;
  return o;
}

}  // namespace zoru2::kvr::test
