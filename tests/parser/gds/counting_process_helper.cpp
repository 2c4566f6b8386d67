/*
 * Implements CountingProcess. Each callback folds a one-letter kind and the call's fields into a
 * 64-bit FNV-1a hash, and appends that hash to digests, so the vector records both the order and
 * the content of the calls. Element callbacks also increment one counter in the StructureCounts of
 * the structure named by the latest STRNAME. StrNameProc sets that name and EndStrProc clears it,
 * so the counters always follow the structure that is open at the time.
 */
#include <cstring>

#include "tests/parser/gds/counting_process.h"

namespace parser::gds::test {

namespace {

// FNV-1a over the fields of one call.
class Digest {
 public:
  // Seeding with the kind letter keeps calls apart when their fields hash alike. EndEl, EndStr and
  // EndLib carry no fields, so the letter is their only difference.
  explicit Digest(char kind) { Add(&kind, 1); }
  // Each byte is XORed in and then multiplied by the 64-bit FNV prime. Because h_ is unsigned, the
  // product wraps modulo 2^64. The method returns *this so that fields can be chained.
  Digest& Add(const void* data, size_t n) {
    const auto* p = static_cast<const unsigned char*>(data);
    for (size_t i = 0; i < n; ++i) h_ = (h_ ^ p[i]) * 1099511628211ull;
    return *this;
  }
  // Hashes the raw object bytes of v in native width and byte order. The digest therefore depends
  // on field types, and for floating-point fields on the exact bit pattern.
  template <typename T>
  Digest& Value(const T& v) {
    return Add(&v, sizeof(v));
  }
  // The length goes in before the bytes. Without it, consecutive strings such as "ab","c" and
  // "a","bc" would hash alike.
  Digest& Str(const std::string& s) { return Value(s.size()).Add(s.data(), s.size()); }
  // The count goes first, then x and y of each point, so point lists of different lengths cannot
  // run together.
  Digest& Points(const std::vector<Point>& pts) {
    Value(pts.size());
    for (const Point& p : pts) Value(p.x).Value(p.y);
    return *this;
  }
  // Hashes the property count, then each attribute and its length-prefixed value, in list order.
  Digest& Props(const std::vector<Prop>& props) {
    Value(props.size());
    for (const Prop& p : props) Value(p.attribute).Str(p.value);
    return *this;
  }
  // Hashing present, elflags and plex makes two elements differ when only their optional records
  // differ.
  Digest& Head(const ElementHeader& h) { return Value(h.present).Value(h.elflags).Value(h.plex); }
  uint64_t get() const { return h_; }

 private:
  // This is the standard 64-bit FNV-1a offset basis, and every Digest starts from it.
  uint64_t h_ = 1469598103934665603ull;
};

}  // namespace

// Only the year and second of the modification time are hashed. The access time and the other time
// fields leave no trace.
bool CountingProcess::BgnStrProc(const Time& m, const Time&) {
  digests.push_back(Digest('B').Value(m.year).Value(m.second).get());
  return true;
}
// counts[current_] default-inserts, so a structure with no elements still shows up with all
// counters at zero. A repeated name reuses its entry, and the counts add up.
bool CountingProcess::StrNameProc(const std::string& name) {
  current_ = name;
  counts[current_];
  digests.push_back(Digest('N').Str(name).get());
  return true;
}
bool CountingProcess::StrClassProc(short v) {
  digests.push_back(Digest('C').Value(v).get());
  return true;
}
// Boundaries and boxes both add to shapes, so the two kinds cannot be told apart by count, only by
// digest.
bool CountingProcess::BoundaryProc(const Boundary& b) {
  ++Current().shapes;
  digests.push_back(Digest('b')
                        .Head(b)
                        .Value(b.layer)
                        .Value(b.data_type)
                        .Points(b.points)
                        .Props(b.properties)
                        .get());
  return true;
}
bool CountingProcess::PathProc(const Path& p) {
  ++Current().paths;
  digests.push_back(Digest('p')
                        .Head(p)
                        .Value(p.layer)
                        .Value(p.data_type)
                        .Value(p.path_type)
                        .Value(p.width)
                        .Value(p.begin_extension)
                        .Value(p.end_extension)
                        .Points(p.points)
                        .Props(p.properties)
                        .get());
  return true;
}
// SRefs and ARefs share instances. A split AREF calls ARefProc once per piece, so one AREF can add
// several.
bool CountingProcess::SRefProc(const SRef& s) {
  ++Current().instances;
  digests.push_back(Digest('s')
                        .Head(s)
                        .Str(s.structure_name)
                        .Value(s.reflection)
                        .Value(s.magnification)
                        .Value(s.angle)
                        .Value(s.position.x)
                        .Value(s.position.y)
                        .Props(s.properties)
                        .get());
  return true;
}
// Origin, column step and row step are hashed as one three-point list with its count prefix.
bool CountingProcess::ARefProc(const ARef& a) {
  ++Current().instances;
  digests.push_back(Digest('a')
                        .Head(a)
                        .Str(a.structure_name)
                        .Value(a.reflection)
                        .Value(a.magnification)
                        .Value(a.angle)
                        .Value(a.columns)
                        .Value(a.rows)
                        .Points({a.origin, a.column_step, a.row_step})
                        .Props(a.properties)
                        .get());
  return true;
}
bool CountingProcess::TextProc(const Text& t) {
  ++Current().texts;
  digests.push_back(Digest('t')
                        .Head(t)
                        .Value(t.layer)
                        .Value(t.text_type)
                        .Value(t.horizontal_justification)
                        .Value(t.vertical_justification)
                        .Value(t.font)
                        .Value(t.path_type)
                        .Value(t.width)
                        .Value(t.reflection)
                        .Value(t.magnification)
                        .Value(t.angle)
                        .Value(t.position.x)
                        .Value(t.position.y)
                        .Str(t.string)
                        .Props(t.properties)
                        .get());
  return true;
}
bool CountingProcess::NodeProc(const Node& n) {
  ++Current().nodes;
  digests.push_back(Digest('n')
                        .Head(n)
                        .Value(n.layer)
                        .Value(n.node_type)
                        .Points(n.points)
                        .Props(n.properties)
                        .get());
  return true;
}
bool CountingProcess::BoxProc(const Box& b) {
  ++Current().shapes;
  digests.push_back(Digest('x')
                        .Head(b)
                        .Value(b.layer)
                        .Value(b.box_type)
                        .Value(b.left)
                        .Value(b.bottom)
                        .Value(b.right)
                        .Value(b.top)
                        .Props(b.properties)
                        .get());
  return true;
}
// EndEl has no data, so every EndEl yields the same digest. Only its position in digests carries
// information.
bool CountingProcess::EndElProc() {
  digests.push_back(Digest('e').get());
  return true;
}
// Clearing current_ files any elements before the next STRNAME under the empty name "".
bool CountingProcess::EndStrProc() {
  digests.push_back(Digest('E').get());
  current_.clear();
  return true;
}
bool CountingProcess::EndLibProc() {
  digests.push_back(Digest('L').get());
  return true;
}
// Properties passed through PropProc are hashed but not counted under any structure.
bool CountingProcess::PropProc(const Prop& p) {
  digests.push_back(Digest('P').Value(p.attribute).Str(p.value).get());
  return true;
}

}  // namespace parser::gds::test
