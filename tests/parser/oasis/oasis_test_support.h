#ifndef ZORU_TESTS_PARSER_OASIS_OASIS_TEST_SUPPORT_H_
#define ZORU_TESTS_PARSER_OASIS_OASIS_TEST_SUPPORT_H_

#include <cstdint>
#include <string>
#include <vector>

#include "parser/oasis/parser.h"
#include "parser/oasis/process.h"

namespace parser::oasis::test {

// Builds OASIS bytes for fixtures: every call appends one primitive.
class OasisBytes {
 public:
  OasisBytes& Byte(uint8_t b);
  OasisBytes& Bytes(std::initializer_list<uint8_t> bytes);
  OasisBytes& U(uint64_t v);  // unsigned-integer
  OasisBytes& S(int64_t v);   // signed-integer
  OasisBytes& Str(const std::string& s);
  OasisBytes& Raw(const std::string& s);
  // Magic, START "1.0" with unit (real type 0) and table offsets in START
  // (offset_flag 0, offsets given) or in END (offset_flag 1).
  OasisBytes& Header(uint64_t unit = 1000, bool offsets_in_end = false,
                     const TableOffset& offsets = TableOffset{});
  // END padded to exactly 256 bytes (table offsets included when in END).
  OasisBytes& End(bool offsets_in_end = false, const TableOffset& offsets = TableOffset{});
  // A CBLOCK holding `payload` compressed with raw DEFLATE.
  OasisBytes& CBlock(const std::string& payload);

  size_t size() const { return data_.size(); }
  const std::string& str() const { return data_; }

 private:
  std::string data_;
};

std::string EncodeU(uint64_t v);

// A Process that writes one text line per callback.
class RecordingProcess : public Process {
 public:
  std::vector<std::string> lines;
  // Callback (by line prefix) that answers false, to test early stops.
  std::string refuse;

  bool MagicBytesProc() override;
  bool PadProc() override;
  bool StartProc(double unit, bool offset_flag, const TableOffset& offsets) override;
  bool EndProc(bool offset_flag, const TableOffset& offsets) override;
  bool CellNameProc(uint8_t id, uint64_t ref, const std::string& name) override;
  bool TextStringProc(uint8_t id, uint64_t ref, const std::string& name) override;
  bool PropNameProc(uint8_t id, uint64_t ref, const std::string& name) override;
  bool PropStringProc(uint8_t id, uint64_t ref, const std::string& name) override;
  bool LayerNameProc(uint8_t id, const std::string& name, const Interval& layers,
                     const Interval& types) override;
  bool CellProc(uint8_t id, uint64_t ref, const std::string& name) override;
  bool XYAbsoluteProc() override;
  bool XYRelativeProc() override;
  bool PlacementProc(const Placement& p) override;
  bool TextProc(const Text& t) override;
  bool RectangleProc(const Rectangle& r) override;
  bool PolygonProc(const Polygon& p) override;
  bool PathProc(const Path& p) override;
  bool TrapezoidProc(const Trapezoid& t) override;
  bool CTrapezoidProc(const CTrapezoid& t) override;
  bool CircleProc(const Circle& c) override;
  bool PropertyProc(const Property& p) override;
  bool XNameProc(uint8_t id, uint64_t attribute, uint64_t ref, const std::string& name) override;
  bool XElementProc(uint64_t attribute, const std::string& data) override;
  bool XGeometryProc(const XGeometry& g) override;
  bool CBlockProc(uint32_t type, uint64_t uncompressed, uint64_t compressed) override;

 private:
  bool Add(const std::string& line);
};

// A Parser that keeps its log lines ("E: ...", "W: ...", "I: ...").
class CapturingParser : public Parser {
 public:
  using Parser::Parser;
  std::vector<std::string> log;
  void WriteLog(const LogLevel& level, const std::string& message) override;
  bool HasError() const;
};

std::string FormatPoints(const std::vector<Point>& points);
std::string FormatRepetition(const Repetition& r);

}  // namespace parser::oasis::test

#endif  // ZORU_TESTS_PARSER_OASIS_OASIS_TEST_SUPPORT_H_
