/*
 * Counts, per cell, the elements an OASIS read reports, for comparison with klayout's counts.
 * CountingProcess receives parser callbacks: each CELL record opens a new counter slot, element
 * callbacks add the Multiplicity of their repetition to the latest slot, and CELLNAME callbacks
 * fill a reference-to-name map. Names are resolved only in Counts, after the read, so a cell named
 * by number before its CELLNAME record still gets its name. OasisFilesUnder lists the files to
 * feed it.
 */
#include <algorithm>
#include <filesystem>
#include <set>

#include "tests/parser/oasis/oasis_real_files_support.h"

namespace parser::oasis::test {

uint64_t Multiplicity(uint8_t info, uint8_t bit, const Repetition* r, bool distinct) {
  // An undefined repetition (type 0 before any other) stands for one copy.
  if ((info & bit) == 0 || r == nullptr || r->type == 0) return 1;
  // Without collapsing, the types treated as grids give first_count times second_count (3 by 4
  // gives 12); the rest give first_count.
  if (!distinct) {
    bool regular = r->type == 1 || r->type == 2 || r->type == 3 || r->type == 8 || r->type == 9;
    return regular ? uint64_t{r->first_count} * r->second_count : r->first_count;
  }
  // Distinct positions: klayout keeps coincident copies of one repeated
  // shape once (separate identical records, and repeated texts, it keeps).
  std::set<std::pair<int64_t, int64_t>> at = {{0, 0}};
  switch (r->type) {
    case 1:
    case 2:
    case 3:
    case 8:
    case 9: {
      uint64_t n = r->first_count, m = r->second_count;
      // Above a million positions the grid is not enumerated, and n*m is returned uncollapsed.
      if (n * m > 1000000) return n * m;
      const Point& d = r->displacements[0];
      const Point& e = r->second_displacement;
      for (uint64_t i = 0; i < n; ++i)
        for (uint64_t j = 0; j < m; ++j)
          at.insert({int64_t(i) * d.x + int64_t(j) * e.x, int64_t(i) * d.y + int64_t(j) * e.y});
      return at.size();
    }
    default:
      for (const Point& p : r->displacements) at.insert({p.x, p.y});
      return at.size();
  }
}

bool CountingProcess::CellNameProc(uint8_t, uint64_t ref, const std::string& name) {
  // A later CELLNAME with the same reference overwrites the earlier name.
  names_[ref] = name;
  return true;
}

bool CountingProcess::CellProc(uint8_t id, uint64_t ref, const std::string& name) {
  // A cell given by reference (record 13) stores an empty name, which Counts replaces from names_.
  // counts_ grows in step with cells_, so counts_[i] belongs to cells_[i].
  cells_.emplace_back(id == 13 ? std::string() : name, ref);
  counts_.emplace_back();
  return true;
}

bool CountingProcess::Shape(uint8_t info, uint8_t bit, const Repetition* r) {
  ++records;
  // Elements before any CELL raise records but belong to no cell.
  if (!counts_.empty()) counts_.back().shapes += Multiplicity(info, bit, r, true);
  return true;
}

bool CountingProcess::PlacementProc(const Placement& p) {
  ++records;
  // 0x08 is the repetition bit of the placement info byte; copies of an instance are never
  // collapsed.
  if (!counts_.empty()) counts_.back().instances += Multiplicity(p.info, 0x08, p.repetition, false);
  return true;
}
bool CountingProcess::TextProc(const Text& t) {
  ++records;
  if (!counts_.empty()) {
    counts_.back().texts += Multiplicity(t.info, 0x04, t.repetition, false);
    // The two text counts bracket klayout's figure, as CellCounts::Matches expects.
    counts_.back().distinct_texts += Multiplicity(t.info, 0x04, t.repetition, true);
  }
  return true;
}
bool CountingProcess::RectangleProc(const Rectangle& r) {
  return Shape(r.info, 0x04, r.repetition);
}
bool CountingProcess::PolygonProc(const Polygon& p) { return Shape(p.info, 0x04, p.repetition); }
bool CountingProcess::PathProc(const Path& p) { return Shape(p.info, 0x04, p.repetition); }
bool CountingProcess::TrapezoidProc(const Trapezoid& t) {
  return Shape(t.info, 0x04, t.repetition);
}
bool CountingProcess::CTrapezoidProc(const CTrapezoid& t) {
  return Shape(t.info, 0x04, t.repetition);
}
bool CountingProcess::CircleProc(const Circle& c) {
  // klayout drops circles of radius 0.
  return c.radius == 0 ? true : Shape(c.info, 0x04, c.repetition);
}

std::map<std::string, CellCounts> CountingProcess::Counts() const {
  std::map<std::string, CellCounts> out;
  for (size_t i = 0; i < cells_.size(); ++i) {
    const CellCounts& c = counts_[i];
    // Cells with no shapes, texts or instances are left out.
    if (c.shapes == 0 && c.texts == 0 && c.instances == 0) continue;
    std::string name = cells_[i].first;
    if (name.empty()) {
      auto it = names_.find(cells_[i].second);
      // A reference with no CELLNAME becomes "#" followed by the number, e.g. "#7".
      name = it == names_.end() ? "#" + std::to_string(cells_[i].second) : it->second;
    }
    // Several CELL records with one name add into one entry.
    CellCounts& o = out[name];
    o.shapes += c.shapes;
    o.texts += c.texts;
    o.distinct_texts += c.distinct_texts;
    o.instances += c.instances;
  }
  return out;
}

std::vector<std::string> OasisFilesUnder(const std::string& dir) {
  std::vector<std::string> out;
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir)) {
    if (!e.is_regular_file()) continue;
    std::string p = e.path().string();
    auto ends = [&](const std::string& s) {
      return p.size() >= s.size() && p.compare(p.size() - s.size(), s.size(), s) == 0;
    };
    // Drops dir and the following separator, giving paths relative to dir.
    if (ends(".oas") || ends(".oas.gz")) out.push_back(p.substr(dir.size() + 1));
  }
  // Sorted so the file order does not depend on directory iteration order.
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace parser::oasis::test
