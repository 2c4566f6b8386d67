#ifndef ZORU_TESTS_PARSER_OASIS_OASIS_READ_SUPPORT_H_
#define ZORU_TESTS_PARSER_OASIS_OASIS_READ_SUPPORT_H_

#include <string>
#include <vector>

#include "tests/parser/oasis/oasis_test_support.h"

namespace parser::oasis::test {

struct ReadResult {
  bool ok = false;
  std::vector<std::string> lines;  // RecordingProcess lines
  std::vector<std::string> log;    // "E: ...", "W: ...", "I: ..."
};

// Reads a memory image with a RecordingProcess; `refuse` makes the callback
// whose line starts with it answer false.
ReadResult ReadImage(const std::string& bytes, const exchange::oasis::OasisReadOption& option = {},
                     const std::string& refuse = "");
// The lines without MAGIC, START, END and CELL.
std::vector<std::string> ElementLines(const ReadResult& r);
// A file with one cell "TOP" holding `body`.
std::string InCell(const std::string& body);
std::string Join(const std::vector<std::string>& lines);

// A strict file: cells by reference number, the CELLNAME table after them
// with one S_CELL_OFFSET per cell (unless listed in `without_offset`), the
// table offsets in END (or in START).
struct StrictFile {
  std::string bytes;
  std::vector<uint64_t> offsets;
};

StrictFile BuildStrict(const std::vector<std::pair<std::string, std::string>>& cells,
                       int without_offset = -1, bool offsets_in_start = false,
                       const std::string& between = "");
// Writes bytes to a new file in a fresh temporary directory; returns its path.
std::string WriteTempFile(const std::string& name, const std::string& bytes);

}  // namespace parser::oasis::test

#endif  // ZORU_TESTS_PARSER_OASIS_OASIS_READ_SUPPORT_H_
