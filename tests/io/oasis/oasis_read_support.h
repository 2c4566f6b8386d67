#ifndef ZORU_TESTS_IO_OASIS_OASIS_READ_SUPPORT_H_
#define ZORU_TESTS_IO_OASIS_OASIS_READ_SUPPORT_H_

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "io/oasis/oasis.h"
#include "io/oasis/oasis_processor.h"
#include "model/layout.h"
#include "tests/parser/oasis/oasis_read_support.h"
#include "tests/support/layout_dump.h"

namespace zoru2::oasis::test {

using parser::oasis::test::OasisBytes;
using zoru2::test::DumpCell;
using zoru2::test::DumpLayout;
using zoru2::test::DumpsEqual;

// OASIS element encodings for fixtures.
inline OasisBytes& GDelta(OasisBytes& b, int64_t dx, int64_t dy) {
  // The general form: |dx| with its sign in the first integer, then dy.
  const uint64_t mag = static_cast<uint64_t>(dx < 0 ? -dx : dx);
  return b.U((mag << 2) | (dx < 0 ? 2u : 0u) | 1u).S(dy);
}

// A point list of type 4 (general deltas) from the first point (0, 0).
inline OasisBytes& PointList(OasisBytes& b,
                             std::initializer_list<std::pair<int64_t, int64_t>> deltas) {
  b.U(4).U(deltas.size());
  for (const auto& [dx, dy] : deltas) GDelta(b, dx, dy);
  return b;
}

struct ReadOutcome {
  std::unique_ptr<Layout> layout;
  std::string log;  // everything the read printed
};

// Reads a memory image with oasis::Read, keeping what it printed.
inline ReadOutcome ReadBytes(const std::string& bytes, const OasisReadOption& option = {}) {
  ReadOutcome r;
  ::testing::internal::CaptureStdout();
  r.layout.reset(Read(bytes.data(), bytes.size(), option));
  r.log = ::testing::internal::GetCapturedStdout();
  return r;
}

inline ReadOutcome ReadPath(const std::string& path, const OasisReadOption& option = {}) {
  ReadOutcome r;
  ::testing::internal::CaptureStdout();
  r.layout.reset(Read(path, option));
  r.log = ::testing::internal::GetCapturedStdout();
  return r;
}

inline int CountOf(const std::string& text, const std::string& what) {
  int n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

}  // namespace zoru2::oasis::test

#endif  // ZORU_TESTS_IO_OASIS_OASIS_READ_SUPPORT_H_
