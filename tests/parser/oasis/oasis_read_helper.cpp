#include "tests/parser/oasis/oasis_read_support.h"

namespace parser::oasis::test {

ReadResult ReadImage(const std::string& bytes, const exchange::oasis::OasisReadOption& option,
                     const std::string& refuse) {
  CapturingParser p;
  RecordingProcess rec;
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
    if (l == "MAGIC" || l.rfind("START", 0) == 0 || l.rfind("END", 0) == 0 ||
        l.rfind("CELL ", 0) == 0)
      continue;
    out.push_back(l);
  }
  return out;
}

std::string InCell(const std::string& body) {
  OasisBytes b;
  b.Header().Byte(14).Str("TOP").Raw(body).End();
  return b.str();
}

std::string Join(const std::vector<std::string>& lines) {
  std::string s;
  for (const std::string& l : lines) s += l + "\n";
  return s;
}

}  // namespace parser::oasis::test
