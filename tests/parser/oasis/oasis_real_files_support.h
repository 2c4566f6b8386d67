#ifndef ZORU_TESTS_PARSER_OASIS_OASIS_REAL_FILES_SUPPORT_H_
#define ZORU_TESTS_PARSER_OASIS_OASIS_REAL_FILES_SUPPORT_H_

#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "tests/parser/oasis/oasis_read_support.h"

namespace parser::oasis::test {

struct CellCounts {
  uint64_t shapes = 0;          // every geometry record times its repetition
  uint64_t texts = 0;           // every position of a repeated text
  uint64_t distinct_texts = 0;  // coincident positions of one text once
  uint64_t instances = 0;
  // klayout collapses coincident copies of some repeated texts and not of
  // others: its text count lies between the two of ours.
  bool Matches(const CellCounts& klayout) const {
    return shapes == klayout.shapes && instances == klayout.instances &&
           distinct_texts <= klayout.texts && klayout.texts <= texts;
  }
};

inline std::ostream& operator<<(std::ostream& o, const CellCounts& c) {
  return o << "{shapes " << c.shapes << ", texts " << c.distinct_texts << ".." << c.texts
           << ", instances " << c.instances << "}";
}

// Counts elements per cell, expanding repetitions, and resolves cells named
// by number once the whole file (and so the CELLNAME table) has been read.
class CountingProcess : public Process {
 public:
  bool CellNameProc(uint8_t, uint64_t ref, const std::string& name) override;
  bool CellProc(uint8_t, uint64_t ref, const std::string& name) override;
  bool PlacementProc(const Placement& p) override;
  bool TextProc(const Text& t) override;
  bool RectangleProc(const Rectangle& r) override;
  bool PolygonProc(const Polygon& p) override;
  bool PathProc(const Path& p) override;
  bool TrapezoidProc(const Trapezoid& t) override;
  bool CTrapezoidProc(const CTrapezoid& t) override;
  bool CircleProc(const Circle& c) override;
  // Cells with any content, by resolved name.
  std::map<std::string, CellCounts> Counts() const;
  // Number of CELL records read.
  size_t cells() const { return cells_.size(); }
  uint64_t records = 0;

 private:
  bool Shape(uint8_t info, uint8_t bit, const Repetition* r);
  std::unordered_map<uint64_t, std::string> names_;
  std::vector<std::pair<std::string, uint64_t>> cells_;  // name or placeholder, ref
  std::vector<CellCounts> counts_;
};

// How many positions a repeated element stands at (distinct: coincident
// positions once).
uint64_t Multiplicity(uint8_t info, uint8_t bit, const Repetition* r, bool distinct);

// Relative paths of the .oas and .oas.gz files under dir, sorted.
std::vector<std::string> OasisFilesUnder(const std::string& dir);

}  // namespace parser::oasis::test

#endif  // ZORU_TESTS_PARSER_OASIS_OASIS_REAL_FILES_SUPPORT_H_
