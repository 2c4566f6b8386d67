#ifndef ZORU_TESTS_IO_OASIS_OASIS_WRITE_READBACK_H_
#define ZORU_TESTS_IO_OASIS_OASIS_WRITE_READBACK_H_

#include <memory>
#include <string>
#include <vector>

#include "model/layout.h"
#include "tests/support/layout_dump.h"

namespace zoru2::oasis::readback {

// What reading an OASIS image back through the record reader gave.
struct ReadBack {
  std::unique_ptr<Layout> layout;
  bool ok = false;
  // Every log line of the record reader ("E: ", "W: ", "I: " + text).
  std::vector<std::string> log;
  // Records the builder could not turn into layout content (circles,
  // extension records), by kind.
  std::vector<std::string> unsupported;
  // CELL records met, in file order, and the CBLOCKs inflated.
  std::vector<std::string> cells;
  size_t cblocks = 0;
};

// Reads an OASIS image (file bytes) into a new layout with the record reader
// and a builder that keeps repetitions as repetitions. Trapezoids become
// polygons. Names come from the tables, so forward references resolve.
ReadBack ReadOasisImage(const std::string& bytes);
// The same from a file (plain or gzip).
ReadBack ReadOasisFile(const std::string& path);

// Dump options that make layouts storing the same geometry with different
// repetition forms dump alike (no layout header).
::zoru2::test::DumpOptions ExpandedDump();

// The whole file as a string; empty when it cannot be read.
std::string ReadFileBytes(const std::string& path);

}  // namespace zoru2::oasis::readback

#endif  // ZORU_TESTS_IO_OASIS_OASIS_WRITE_READBACK_H_
