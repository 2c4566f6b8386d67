/*
 * Test helpers that build OASIS byte images and read them back. ReadImage runs a CapturingParser
 * over an in-memory buffer with a RecordingProcess attached and returns the success flag, the
 * callback lines and the parser log. ElementLines and Join trim and flatten those lines for
 * comparison. InCell and BuildStrict assemble files with OasisBytes; BuildStrict repeats until the
 * START size it assumed equals the one it produces, so the offsets it records are absolute file
 * positions.
 */
#include <cstdio>

#include "tests/parser/oasis/oasis_read_support.h"
#include "tests/support/test_env.h"

namespace parser::oasis::test {

ReadResult ReadImage(const std::string& bytes, const exchange::oasis::OasisReadOption& option,
                     const std::string& refuse) {
  CapturingParser p;
  RecordingProcess rec;
  // Set before Read, because every callback line is checked against this prefix as it is added.
  rec.refuse = refuse;
  p.SetProcess(&rec);
  p.SetBuffer(bytes.data(), bytes.size());
  p.SetReadOption(option);
  ReadResult r;
  r.ok = p.Read();
  r.lines = rec.lines;
  r.log = p.log;
  return r;
}

std::vector<std::string> ElementLines(const ReadResult& r) {
  std::vector<std::string> out;
  for (const std::string& l : r.lines) {
    // rfind(x, 0) is a prefix test; the space in "CELL " keeps CELLNAME lines, which also begin
    // with CELL.
    if (l == "MAGIC" || l.rfind("START", 0) == 0 || l.rfind("END", 0) == 0 ||
        l.rfind("CELL ", 0) == 0)
      continue;
    out.push_back(l);
  }
  return out;
}

std::string InCell(const std::string& body) {
  OasisBytes b;
  // Record 14 is CELL by name string, so the body lands in a cell called TOP, followed by a padded
  // END.
  b.Header().Byte(14).Str("TOP").Raw(body).End();
  return b.str();
}

std::string Join(const std::vector<std::string>& lines) {
  std::string s;
  for (const std::string& l : lines) s += l + "\n";
  return s;
}

StrictFile BuildStrict(const std::vector<std::pair<std::string, std::string>>& cells,
                       int without_offset, bool offsets_in_start, const std::string& between) {
  // The header length depends on the offsets it holds: try until stable.
  StrictFile f;
  // Offsets are header_guess plus the body position. With offsets in END the START size does not
  // depend on them: round 0 guesses 0, the header measures H, and round 1 with guess H returns.
  // With offsets in START they change the header's own length, so several rounds may be needed; if
  // none settles, bytes stays empty.
  uint64_t header_guess = 0;
  for (int round = 0; round < 4; ++round) {
    OasisBytes body;
    f.offsets.clear();
    for (size_t i = 0; i < cells.size(); ++i) {
      f.offsets.push_back(header_guess + body.size());
      // Record 13 is CELL by reference number; cell i gets reference i.
      body.Byte(13).U(i).Raw(cells[i].second);
    }
    body.Raw(between);
    TableOffset t;
    t.strict[kCellName] = 1;
    // The CELLNAME table begins after any `between` bytes.
    t.offset[kCellName] = header_guess + body.size();
    for (size_t i = 0; i < cells.size(); ++i) {
      // Record 3 gives implicit reference numbers 0, 1, … in order, matching the U(i) of the
      // cells.
      body.Byte(3).Str(cells[i].first);
      if (static_cast<int>(i) != without_offset)
        body.Byte(28).Byte(0x15).Str("S_CELL_OFFSET").U(8).U(f.offsets[i]);  // 1 value, C, S
    }
    OasisBytes head;
    // Header takes offsets_in_end, hence the negation.
    head.Header(1000, !offsets_in_start, t);
    if (head.size() != header_guess) {
      header_guess = head.size();
      continue;
    }
    OasisBytes all;
    all.Raw(head.str()).Raw(body.str()).End(!offsets_in_start, t);
    f.bytes = all.str();
    return f;
  }
  return f;
}

std::string WriteTempFile(const std::string& name, const std::string& bytes) {
  std::string dir = zoru2::test::MakeTempDir("oasis");
  std::string path = dir + "/" + name;
  // If the file cannot be opened nothing is written, but the path is still returned.
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f != nullptr) {
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }
  return path;
}

}  // namespace parser::oasis::test
