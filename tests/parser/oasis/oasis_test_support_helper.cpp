/*
 * Implements the fixture toolkit for the OASIS parser tests. OasisBytes appends OASIS primitives
 * to one growing string: unsigned and signed integers, length-prefixed strings, START, a 256-byte
 * END and CBLOCK. Each call returns the builder so calls chain, and EncodeU underlies every
 * integer. RecordingProcess turns each parser callback into one text line through Add, which also
 * answers whether the parse goes on. CapturingParser keeps the log messages tagged by level so
 * tests can check them.
 */
#include <sstream>
#include <vector>

#include "tests/parser/oasis/oasis_test_support.h"

namespace parser::oasis::test {

std::string EncodeU(uint64_t v) {
  std::string out;
  // Seven bits per byte, low bits first, with the high bit marking that more follow. The do-while
  // still emits one byte 0x00 for zero. Example: 300 gives 0xAC, then 0x02.
  do {
    uint8_t b = v & 0x7F;
    v >>= 7;
    if (v != 0) b |= 0x80;
    out.push_back(static_cast<char>(b));
  } while (v != 0);
  return out;
}

OasisBytes& OasisBytes::Byte(uint8_t b) {
  data_.push_back(static_cast<char>(b));
  return *this;
}
OasisBytes& OasisBytes::Bytes(std::initializer_list<uint8_t> bytes) {
  for (uint8_t b : bytes) Byte(b);
  return *this;
}
OasisBytes& OasisBytes::U(uint64_t v) {
  data_ += EncodeU(v);
  return *this;
}
OasisBytes& OasisBytes::S(int64_t v) {
  // Negating v+1 and adding 1 avoids overflow at the most negative int64. The sign goes into the
  // low bit, so -3 gives 7 and 5 gives 10.
  uint64_t m = v < 0 ? (static_cast<uint64_t>(-(v + 1)) + 1) : static_cast<uint64_t>(v);
  return U((m << 1) | (v < 0 ? 1 : 0));
}
OasisBytes& OasisBytes::Str(const std::string& s) {
  // Length first, as an unsigned integer, then the raw bytes.
  U(s.size());
  data_ += s;
  return *this;
}
OasisBytes& OasisBytes::Raw(const std::string& s) {
  data_ += s;
  return *this;
}

OasisBytes& OasisBytes::Header(uint64_t unit, bool offsets_in_end, const TableOffset& offsets) {
  data_ += kMagicBytes;
  // START is record 1: version string, real type 0 (a positive whole number) with the unit, then
  // the offset flag.
  Byte(1).Str("1.0").U(0).U(unit).U(offsets_in_end ? 1 : 0);
  if (!offsets_in_end) {
    // In START mode every table gets its strict flag followed by its offset.
    for (int k = 0; k < kNameKindCount; ++k) U(offsets.strict[k]).U(offsets.offset[k]);
  }
  return *this;
}

OasisBytes& OasisBytes::End(bool offsets_in_end, const TableOffset& offsets) {
  // END is record 2.
  std::string body(1, '\x02');
  if (offsets_in_end) {
    for (int k = 0; k < kNameKindCount; ++k)
      body += EncodeU(offsets.strict[k]) + EncodeU(offsets.offset[k]);
  }
  // id + offsets + padding string (length + bytes) + validation scheme 0.
  size_t left = 256 - body.size() - 1;
  // Pick pad so that its own length prefix plus the pad bytes fill `left`. With a 1-byte body,
  // left is 254; 253 needs a 2-byte prefix (255 > 254), so pad becomes 252, for 1+2+252+1 = 256.
  size_t pad = left - 1;
  while (EncodeU(pad).size() + pad > left) --pad;
  while (EncodeU(pad).size() + pad < left) ++pad;
  body += EncodeU(pad) + std::string(pad, '\0') + std::string(1, '\0');
  data_ += body;
  return *this;
}

OasisBytes& OasisBytes::CBlock(const std::string& payload) {
  CapturingParser p;
  std::vector<char> packed;
  p.CompressData(payload.data(), payload.size(), packed);
  // CBLOCK is record 34 with compression type 0, then the uncompressed and compressed sizes. The
  // payload is packed by the parser's own CompressData.
  Byte(34).U(0).U(payload.size()).U(packed.size());
  data_.append(packed.data(), packed.size());
  return *this;
}

std::string FormatPoints(const std::vector<Point>& points) {
  std::ostringstream s;
  for (size_t i = 0; i < points.size(); ++i)
    s << (i ? " " : "") << "(" << points[i].x << "," << points[i].y << ")";
  return s.str();
}

std::string FormatRepetition(const Repetition& r) {
  std::ostringstream s;
  s << "rep" << r.type << " n=" << r.first_count;
  bool regular = r.type == 1 || r.type == 2 || r.type == 3 || r.type == 8 || r.type == 9;
  // Only the types treated as grids print the second count and displacement.
  if (regular) s << " m=" << r.second_count << " d2=" << FormatPoints({r.second_displacement});
  s << " d=" << FormatPoints(r.displacements);
  return s.str();
}

namespace {
std::string Rep(uint8_t info, uint8_t bit, const Repetition* r) {
  // Empty unless the repetition bit is set in info and a repetition pointer is present.
  return (info & bit) && r ? " " + FormatRepetition(*r) : std::string();
}
std::string Name(const std::string& n) {
  std::string out;
  // Tabs are written as \t, so a name never holds a raw tab character in the line.
  for (char c : n) out += c == '\t' ? std::string("\\t") : std::string(1, c);
  return out;
}
}  // namespace

bool RecordingProcess::Add(const std::string& line) {
  lines.push_back(line);
  // The line is stored before the answer, so a refused callback still shows as the last line. An
  // empty refuse never refuses; otherwise any line starting with it returns false.
  return refuse.empty() || line.compare(0, refuse.size(), refuse) != 0;
}

bool RecordingProcess::MagicBytesProc() { return Add("MAGIC"); }
bool RecordingProcess::PadProc() { return Add("PAD"); }
bool RecordingProcess::StartProc(double unit, bool flag, const TableOffset& t) {
  std::ostringstream s;
  s << "START " << unit << " flag=" << flag << " strict=";
  // Only the strict flags are printed, as adjacent digits; table offsets are left out.
  for (int k = 0; k < kNameKindCount; ++k) s << t.strict[k];
  return Add(s.str());
}
bool RecordingProcess::EndProc(bool flag, const TableOffset& t) {
  std::ostringstream s;
  s << "END flag=" << flag << " strict=";
  for (int k = 0; k < kNameKindCount; ++k) s << t.strict[k];
  return Add(s.str());
}
bool RecordingProcess::CellNameProc(uint8_t id, uint64_t ref, const std::string& n) {
  return Add("CELLNAME " + std::to_string(id) + " " + std::to_string(ref) + " " + Name(n));
}
bool RecordingProcess::TextStringProc(uint8_t id, uint64_t ref, const std::string& n) {
  return Add("TEXTSTRING " + std::to_string(id) + " " + std::to_string(ref) + " " + Name(n));
}
bool RecordingProcess::PropNameProc(uint8_t id, uint64_t ref, const std::string& n) {
  return Add("PROPNAME " + std::to_string(id) + " " + std::to_string(ref) + " " + Name(n));
}
bool RecordingProcess::PropStringProc(uint8_t id, uint64_t ref, const std::string& n) {
  return Add("PROPSTRING " + std::to_string(id) + " " + std::to_string(ref) + " " + Name(n));
}
bool RecordingProcess::LayerNameProc(uint8_t id, const std::string& n, const Interval& l,
                                     const Interval& t) {
  std::ostringstream s;
  // int(id) prints the record number as a number rather than a character. The layer name is not
  // tab-escaped.
  s << "LAYERNAME " << int(id) << " " << n << " L" << l.type << ":" << l.first << ":" << l.second
    << " T" << t.type << ":" << t.first << ":" << t.second;
  return Add(s.str());
}
bool RecordingProcess::CellProc(uint8_t id, uint64_t ref, const std::string& n) {
  return Add("CELL " + std::to_string(id) + " " + std::to_string(ref) + " " + Name(n));
}
bool RecordingProcess::XYAbsoluteProc() { return Add("XYABSOLUTE"); }
bool RecordingProcess::XYRelativeProc() { return Add("XYRELATIVE"); }
bool RecordingProcess::PlacementProc(const Placement& p) {
  std::ostringstream s;
  // For placements the repetition bit is 0x08, not 0x04.
  s << "PLACEMENT " << int(p.record_id) << " ref=" << p.reference_number << " " << Name(p.cell_name)
    << " at=" << p.x << "," << p.y << " read=" << p.x_read << "," << p.y_read
    << " mag=" << p.magnification << " angle=" << p.angle << " flip=" << int(p.flip)
    << Rep(p.info, 0x08, p.repetition);
  return Add(s.str());
}
bool RecordingProcess::TextProc(const Text& t) {
  std::ostringstream s;
  s << "TEXT ref=" << t.reference_number << " " << Name(t.text) << " " << t.text_layer << "/"
    << t.text_type << " at=" << t.x << "," << t.y << Rep(t.info, 0x04, t.repetition);
  return Add(s.str());
}
bool RecordingProcess::RectangleProc(const Rectangle& r) {
  std::ostringstream s;
  s << "RECTANGLE " << r.layer << "/" << r.datatype << " " << r.x_min << "," << r.y_min << ";"
    << r.x_max << "," << r.y_max << Rep(r.info, 0x04, r.repetition);
  return Add(s.str());
}
bool RecordingProcess::PolygonProc(const Polygon& p) {
  std::ostringstream s;
  s << "POLYGON " << p.layer << "/" << p.datatype << " at=" << p.x << "," << p.y << " "
    << FormatPoints(p.points) << Rep(p.info, 0x04, p.repetition);
  return Add(s.str());
}
bool RecordingProcess::PathProc(const Path& p) {
  std::ostringstream s;
  s << "PATH " << p.layer << "/" << p.datatype << " hw=" << p.half_width
    << " ext=" << int(p.extension_scheme) << ":" << p.start_extension << ":" << p.end_extension
    << " at=" << p.x << "," << p.y << " " << FormatPoints(p.points)
    << Rep(p.info, 0x04, p.repetition);
  return Add(s.str());
}
bool RecordingProcess::TrapezoidProc(const Trapezoid& t) {
  std::ostringstream s;
  s << "TRAPEZOID " << int(t.record_id) << " " << t.layer << "/" << t.datatype << " w=" << t.width
    << " h=" << t.height << " at=" << t.x << "," << t.y << " " << FormatPoints(t.points)
    << Rep(t.info, 0x04, t.repetition);
  return Add(s.str());
}
bool RecordingProcess::CTrapezoidProc(const CTrapezoid& t) {
  std::ostringstream s;
  s << "CTRAPEZOID " << t.type << " " << t.layer << "/" << t.datatype << " w=" << t.width
    << " h=" << t.height << " at=" << t.x << "," << t.y << " " << FormatPoints(t.points)
    << Rep(t.info, 0x04, t.repetition);
  return Add(s.str());
}
bool RecordingProcess::CircleProc(const Circle& c) {
  std::ostringstream s;
  s << "CIRCLE " << c.layer << "/" << c.datatype << " r=" << c.radius << " at=" << c.x << "," << c.y
    << Rep(c.info, 0x04, c.repetition);
  return Add(s.str());
}
bool RecordingProcess::PropertyProc(const Property& p) {
  std::ostringstream s;
  s << "PROPERTY " << int(p.record_id) << " ref=" << p.reference_number << " " << Name(p.name);
  for (const PropertyValue& v : p.values) {
    s << " [" << v.type << ":";
    // Types up to 7 are reals, 9 signed, 10 to 12 strings; 8 and anything above 12 print the
    // unsigned value.
    if (v.type <= 7) {
      s << v.real;
    } else if (v.type == 9) {
      s << v.signed_value;
    } else if (v.type >= 10 && v.type <= 12) {
      s << v.text;
    } else {
      s << v.unsigned_value;
    }
    s << "]";
  }
  return Add(s.str());
}
bool RecordingProcess::XNameProc(uint8_t id, uint64_t a, uint64_t ref, const std::string& n) {
  return Add("XNAME " + std::to_string(id) + " attr=" + std::to_string(a) + " " +
             std::to_string(ref) + " " + n);
}
bool RecordingProcess::XElementProc(uint64_t a, const std::string& data) {
  return Add("XELEMENT attr=" + std::to_string(a) + " " + data);
}
bool RecordingProcess::XGeometryProc(const XGeometry& g) {
  std::ostringstream s;
  s << "XGEOMETRY attr=" << g.attribute << " " << g.layer << "/" << g.datatype << " " << g.data
    << " at=" << g.x << "," << g.y << Rep(g.info, 0x04, g.repetition);
  return Add(s.str());
}
bool RecordingProcess::CBlockProc(uint32_t type, uint64_t u, uint64_t c) {
  return Add("CBLOCK " + std::to_string(type) + " " + std::to_string(u) + " " + std::to_string(c));
}

void CapturingParser::WriteLog(const LogLevel& level, const std::string& message) {
  // Anything that is not an error or a warning is tagged "I: ".
  const char* tag = level == kLogError ? "E: " : level == kLogWarning ? "W: " : "I: ";
  log.push_back(tag + message);
}

bool CapturingParser::HasError() const {
  // Only lines tagged "E: " count as errors.
  for (const std::string& l : log)
    if (l.compare(0, 3, "E: ") == 0) return true;
  return false;
}

}  // namespace parser::oasis::test
