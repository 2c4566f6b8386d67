/*
 * Maps DEF keywords to small codes kept in uint8_t fields, classifies words as integers, numbers
 * or orientations, and resets a RoutingWire to its empty state. A conversion leaves the field
 * untouched when the word is not in its table, so callers preset the field (for example to
 * kNoStatus) to tell an unknown word from a known one.
 */
#include "parser/def/records.h"

#include <cstring>

namespace parser::def {

namespace {

// Index of word in the table, or -1. Tables are short: a linear compare of
// whole words is cheaper than hashing here.
template <size_t N>
int Lookup(const char* const (&table)[N], const std::string& word) {
  // Exact, case-sensitive compare; the first match gives the index.
  for (size_t i = 0; i < N; ++i) {
    if (word == table[i]) return static_cast<int>(i);
  }
  return -1;
}

template <size_t N>
void Convert(const char* const (&table)[N], const std::string& word, uint8_t& field) {
  const int i = Lookup(table, word);
  // For example, "FW" stores 6, while "fw" or "XY" leave the field as it was.
  if (i >= 0) field = static_cast<uint8_t>(i);
}

// A word's position in its table is the code stored, so reordering a table changes the meaning of
// every stored field.
constexpr const char* kOrients[] = {"N", "S", "W", "E", "FN", "FS", "FW", "FE"};
constexpr const char* kStatuses[] = {"ROUTED", "COVER", "FIXED", "NOSHIELD", "SHIELD"};
constexpr const char* kShapes[] = {"RING",         "PADRING",  "BLOCKRING",   "STRIPE",
                                   "FOLLOWPIN",    "IOWIRE",   "COREWIRE",    "BLOCKWIRE",
                                   "BLOCKAGEWIRE", "FILLWIRE", "FILLWIREOPC", "DRCFILL"};
constexpr const char* kSources[] = {"NETLIST", "DIST", "USER", "TIMING", "TEST"};
constexpr const char* kUses[] = {"SIGNAL", "POWER", "GROUND", "CLOCK",
                                 "ANALOG", "RESET", "SCAN",   "TIEOFF"};
constexpr const char* kPatterns[] = {"STEINER", "BALANCED", "TRUNK", "WIREDLOGIC"};

}  // namespace

// Accepts exactly the eight words of kOrients: one side letter, or F followed by one.
bool IsOrientWord(const std::string& word) {
  // Runs on every word of the routing: decided by the bytes, not by a table.
  const auto is_side = [](char c) { return c == 'N' || c == 'S' || c == 'E' || c == 'W'; };
  if (word.size() == 1) return is_side(word[0]);
  return word.size() == 2 && word[0] == 'F' && is_side(word[1]);
}
void ToOrient(const std::string& word, uint8_t& field) { Convert(kOrients, word, field); }
void ToWireStatus(const std::string& word, uint8_t& field) { Convert(kStatuses, word, field); }
void ToWireShape(const std::string& word, uint8_t& field) { Convert(kShapes, word, field); }
void ToNetSource(const std::string& word, uint8_t& field) { Convert(kSources, word, field); }
void ToNetUse(const std::string& word, uint8_t& field) { Convert(kUses, word, field); }
void ToNetPattern(const std::string& word, uint8_t& field) { Convert(kPatterns, word, field); }

bool IsIntegerWord(const std::string& word) {
  size_t i = 0;
  // One optional sign, then at least one digit: "-12" passes, while "+", "" and "1.0" fail.
  if (!word.empty() && (word[0] == '+' || word[0] == '-')) i = 1;
  if (i >= word.size()) return false;
  for (; i < word.size(); ++i) {
    if (word[i] < '0' || word[i] > '9') return false;
  }
  return true;
}

// Accepts an optional sign, digits with an optional fraction and an optional exponent, over the
// whole word. For example, ".5", "5." and "1e+3" pass, while ".", "-" and "1e" fail.
bool IsNumberWord(const std::string& word) {
  const char* p = word.data();
  const char* const end = p + word.size();
  if (p < end && (*p == '+' || *p == '-')) ++p;
  const char* const digits = p;
  while (p < end && *p >= '0' && *p <= '9') ++p;
  bool any = p > digits;
  if (p < end && *p == '.') {
    const char* const fraction = ++p;
    while (p < end && *p >= '0' && *p <= '9') ++p;
    any = any || p > fraction;
  }
  // A lone sign or dot has no digit on either side of the point.
  if (!any) return false;
  if (p < end && (*p == 'e' || *p == 'E')) {
    ++p;
    if (p < end && (*p == '+' || *p == '-')) ++p;
    const char* const exponent = p;
    while (p < end && *p >= '0' && *p <= '9') ++p;
    // An exponent mark needs at least one digit after its sign.
    if (p == exponent) return false;
  }
  return p == end;
}

void ResetRoutingWire(RoutingWire& wire) {
  wire.layer_.clear();
  wire.taper_rule_.clear();
  wire.shield_net_.clear();
  wire.points_.clear();
  wire.routing_points_.clear();
  // clear keeps the capacity; reserve makes room for at least eight points when there was less.
  wire.routing_points_.reserve(8);
  wire.mask_ = 0;
  wire.width_ = 0;
  // A style of -1 stays when no STYLE option is read for the wire.
  wire.style_ = -1;
  wire.status_ = kNoStatus;
  wire.shape_ = kNoShape;
  wire.via_orient_ = kNoOrient;
  wire.is_taper_ = false;
  wire.is_via_ = false;
  wire.is_rect_ = false;
  wire.is_polygon_ = false;
  wire.is_new_ = false;
}

}  // namespace parser::def
