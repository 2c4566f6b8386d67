/*
 * Turns each GDSII reader callback into one readable line in RecordingProcess::calls, using the
 * formatting helpers of the anonymous namespace for times, points, properties, element headers and
 * transforms. Most callbacks return true. StrName, SRef, ARef and Boundary return the configurable
 * result fields, so a test can make the reader see a refusal. RecordingParser prefixes each log
 * message by level. ReadGdsBytes ties these together: it writes bytes to a fixture file, sets the
 * filter and text skipping, reads on one thread and copies out the calls and logs.
 */
#include <fstream>
#include <sstream>

#include "tests/parser/gds/recording_process.h"
#include "tests/support/test_env.h"

namespace parser::gds::test {

namespace {

// Fields are written without zero padding, so month 3, day 7, 10:05:00 appears as "…-3-7 10:5:0".
std::string Str(const Time& t) {
  std::ostringstream s;
  s << t.year << "-" << t.month << "-" << t.day << " " << t.hour << ":" << t.minute << ":"
    << t.second;
  return s.str();
}

// Points are concatenated with no separator: {(0,0),(10,5)} gives "(0,0)(10,5)", and an empty list
// gives "".
std::string Str(const std::vector<Point>& points) {
  std::string s;
  for (const Point& p : points) s += "(" + std::to_string(p.x) + "," + std::to_string(p.y) + ")";
  return s;
}

std::string Str(const Point& p) { return Str(std::vector<Point>{p}); }

// An empty list gives ""; otherwise a leading space is added so callers can append it directly,
// e.g. " props 1=a 2=b".
std::string Str(const std::vector<Prop>& props) {
  if (props.empty()) return "";
  std::string s = " props";
  for (const Prop& p : props) s += " " + std::to_string(p.attribute) + "=" + p.value;
  return s;
}

// int{} makes the presence mask print as a number in hex, and std::dec restores decimal for the
// optional fields. elflags and plex appear only when their presence bits are set.
std::string Head(const ElementHeader& h) {
  std::ostringstream s;
  s << " present=0x" << std::hex << int{h.present} << std::dec;
  if (h.present & kHasElFlags) s << " elflags=" << h.elflags;
  if (h.present & kHasPlex) s << " plex=" << h.plex;
  return s.str();
}

// Unlike std::to_string's fixed six decimals, ostream output keeps small values visible: 1e-9
// prints as "1e-09", not "0.000000".
template <typename T>
std::string Num(T v) {
  std::ostringstream s;
  s << v;
  return s.str();
}

// The reflection prints as 0 or 1; magnification and angle go through Num.
std::string Trans(bool reflection, double magnification, double angle) {
  return " refl=" + std::to_string(reflection) + " mag=" + Num(magnification) +
         " angle=" + Num(angle);
}

}  // namespace

bool RecordingProcess::HeaderProc(short v) {
  calls.push_back("Header " + std::to_string(v));
  return true;
}
bool RecordingProcess::BgnLibProc(const Time& m, const Time& a) {
  calls.push_back("BgnLib " + Str(m) + " / " + Str(a));
  return true;
}
bool RecordingProcess::LibDirSizeProc(short v) {
  calls.push_back("LibDirSize " + std::to_string(v));
  return true;
}
bool RecordingProcess::SrfNameProc(const std::string& n) {
  calls.push_back("SrfName " + n);
  return true;
}
// Each entry prints as group/user/rights; an empty list leaves just "LibSecur".
bool RecordingProcess::LibSecurProc(const std::vector<AccessControlList>& entries) {
  std::string s = "LibSecur";
  for (const auto& e : entries) {
    s += " " + std::to_string(e.group) + "/" + std::to_string(e.user) + "/" +
         std::to_string(e.rights);
  }
  calls.push_back(s);
  return true;
}
bool RecordingProcess::LibNameProc(const std::string& n) {
  calls.push_back("LibName " + n);
  return true;
}
bool RecordingProcess::RefLibsProc(const std::string& n) {
  calls.push_back("RefLibs " + n);
  return true;
}
// Brackets keep empty or space-padded font names visible, e.g. "Fonts [a] []".
bool RecordingProcess::FontsProc(const std::vector<std::string>& fonts) {
  std::string s = "Fonts";
  for (const auto& f : fonts) s += " [" + f + "]";
  calls.push_back(s);
  return true;
}
bool RecordingProcess::AttrTableProc(const std::string& n) {
  calls.push_back("AttrTable " + n);
  return true;
}
bool RecordingProcess::GenerationsProc(short v) {
  calls.push_back("Generations " + std::to_string(v));
  return true;
}
bool RecordingProcess::FormatProc(short v) {
  calls.push_back("Format " + std::to_string(v));
  return true;
}
bool RecordingProcess::MaskProc(const std::string& m) {
  calls.push_back("Mask " + m);
  return true;
}
bool RecordingProcess::EndMasksProc(bool v) {
  calls.push_back("EndMasks " + std::to_string(v));
  return true;
}
// Num keeps database units such as 1e-09 readable in the line.
bool RecordingProcess::UnitsProc(double u, double m) {
  calls.push_back("Units " + Num(u) + " " + Num(m));
  return true;
}
bool RecordingProcess::PropProc(const Prop& p) {
  calls.push_back("Prop " + std::to_string(p.attribute) + "=" + p.value);
  return true;
}
bool RecordingProcess::BgnStrProc(const Time& m, const Time& a) {
  calls.push_back("BgnStr " + Str(m) + " / " + Str(a));
  return true;
}
// Returns str_name_result, so a test can refuse a structure name and watch how the reader reacts.
bool RecordingProcess::StrNameProc(const std::string& n) {
  calls.push_back("StrName " + n);
  return str_name_result;
}
bool RecordingProcess::StrClassProc(short v) {
  calls.push_back("StrClass " + std::to_string(v));
  return true;
}
// Returns boundary_result, one of the four configurable answers.
bool RecordingProcess::BoundaryProc(const Boundary& b) {
  calls.push_back("Boundary " + std::to_string(b.layer) + "/" + std::to_string(b.data_type) +
                  Head(b) + " " + Str(b.points) + Str(b.properties));
  return boundary_result;
}
bool RecordingProcess::PathProc(const Path& p) {
  calls.push_back("Path " + std::to_string(p.layer) + "/" + std::to_string(p.data_type) + Head(p) +
                  " type=" + std::to_string(p.path_type) + " width=" + std::to_string(p.width) +
                  " ext=" + std::to_string(p.begin_extension) + "," +
                  std::to_string(p.end_extension) + " " + Str(p.points) + Str(p.properties));
  return true;
}
bool RecordingProcess::SRefProc(const SRef& s) {
  calls.push_back("SRef " + s.structure_name + Head(s) +
                  Trans(s.reflection, s.magnification, s.angle) + " at " + Str(s.position) +
                  Str(s.properties));
  return sref_result;
}
// The column and row steps print back to back, e.g. "3x2 at (0,0) step (10,0)(0,20)".
bool RecordingProcess::ARefProc(const ARef& a) {
  calls.push_back("ARef " + a.structure_name + Head(a) +
                  Trans(a.reflection, a.magnification, a.angle) + " " + std::to_string(a.columns) +
                  "x" + std::to_string(a.rows) + " at " + Str(a.origin) + " step " +
                  Str(a.column_step) + Str(a.row_step) + Str(a.properties));
  return aref_result;
}
// The string is quoted so leading and trailing spaces stay visible in the line.
bool RecordingProcess::TextProc(const Text& t) {
  calls.push_back("Text " + std::to_string(t.layer) + "/" + std::to_string(t.text_type) + Head(t) +
                  " just=" + std::to_string(t.horizontal_justification) + "," +
                  std::to_string(t.vertical_justification) + " font=" + std::to_string(t.font) +
                  " type=" + std::to_string(t.path_type) + " width=" + std::to_string(t.width) +
                  Trans(t.reflection, t.magnification, t.angle) + " at " + Str(t.position) + " '" +
                  t.string + "'" + Str(t.properties));
  return true;
}
bool RecordingProcess::NodeProc(const Node& n) {
  calls.push_back("Node " + std::to_string(n.layer) + "/" + std::to_string(n.node_type) + Head(n) +
                  " " + Str(n.points) + Str(n.properties));
  return true;
}
bool RecordingProcess::BoxProc(const Box& b) {
  calls.push_back("Box " + std::to_string(b.layer) + "/" + std::to_string(b.box_type) + Head(b) +
                  " " + std::to_string(b.left) + "," + std::to_string(b.bottom) + "," +
                  std::to_string(b.right) + "," + std::to_string(b.top) + Str(b.properties));
  return true;
}
bool RecordingProcess::EndElProc() {
  calls.push_back("EndEl");
  return true;
}
bool RecordingProcess::EndStrProc() {
  calls.push_back("EndStr");
  return true;
}
bool RecordingProcess::EndLibProc() {
  calls.push_back("EndLib");
  return true;
}

// The level indexes the name table directly, which relies on INFO, WARNING and ERROR being 0, 1
// and 2. Any other value gets "?: " instead of reading past the table.
void RecordingParser::WriteLog(const LogLevel& level, const std::string& message) {
  static const char* const kNames[] = {"INFO: ", "WARNING: ", "ERROR: "};
  logs.push_back(std::string(level >= 0 && level <= 2 ? kNames[level] : "?: ") + message);
}

// The folder is created once and shared by all calls. Writing the same name again overwrites the
// earlier file, so a returned path keeps its content only until the next call with that name.
std::string WriteTempFile(const std::string& name, const std::string& bytes) {
  static const std::string dir = zoru2::test::MakeTempDir("gds_fixtures");
  const std::string path = dir + "/" + name;
  std::ofstream(path, std::ios::binary) << bytes;
  return path;
}

// A caller-supplied process lets a test set the result fields first. Its calls are never cleared,
// so r.calls also holds lines from earlier reads with that process. The calls are copied out
// before the local fallback process is destroyed.
ReadResult ReadGdsBytes(const std::string& bytes, const ReadOptions& options,
                        RecordingProcess* process) {
  RecordingProcess own;
  if (process == nullptr) process = &own;
  RecordingParser parser(process);
  parser.SetPath(WriteTempFile("fixture.gds", bytes));
  parser.SetLayerFilter(options.filter);
  parser.SetSkipText(options.skip_text);
  ReadResult r;
  r.ok = parser.Read();
  r.calls = process->calls;
  r.logs = parser.logs;
  return r;
}

// Drops everything up to and including a line starting with "Units", and any later "Units" line
// too. A recording with no Units line gives an empty result.
std::vector<std::string> StructurePart(const std::vector<std::string>& calls) {
  std::vector<std::string> out;
  bool in = false;
  for (const auto& c : calls) {
    if (c.rfind("Units", 0) == 0) {
      in = true;
      continue;
    }
    if (in) out.push_back(c);
  }
  return out;
}

}  // namespace parser::gds::test
