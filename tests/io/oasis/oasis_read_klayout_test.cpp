// Every OASIS file of the shared data read into a Layout and compared with
// what klayout reads from the same file: the cells, per cell the shape, text
// and instance counts and the per-layer boxes of its own shapes, and the
// per-layer boxes of every root cell over its hierarchy (texts excluded on
// both sides). Files klayout refuses must fail with an ERROR or load.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "model/cell.h"
#include "model/shapes.h"
#include "tests/io/oasis/oasis_read_support.h"
#include "tests/parser/oasis/oasis_real_files_support.h"
#include "tests/support/test_env.h"

namespace zoru2::oasis::test {
namespace {

// Run as: klayout -b -r script -rd data=<dir> -rd list=<file> -rd out=<file>
const char* const kKlayoutScript = R"PY(
import pya

def box_text(b):
    return "%d\t%d\t%d\t%d" % (b.left, b.bottom, b.right, b.top)

with open(out, "w") as o, open(list) as names:
    for rel in [l.strip() for l in names if l.strip()]:
        layout = pya.Layout()
        try:
            layout.read(data + "/" + rel)
        except Exception as e:
            o.write("R\t%s\n" % rel)
            continue
        o.write("F\t%s\n" % rel)
        own = {}
        for cell in layout.each_cell():
            for li in layout.layer_indexes():
                own[(cell.cell_index(), li)] = pya.Box()
        for cell in layout.each_cell():
            # Cells only placed, never defined: this reader leaves them out.
            if cell.is_ghost_cell():
                continue
            shapes = texts = insts = 0
            for li in layout.layer_indexes():
                info = layout.get_info(li)
                box = pya.Box()
                for s in cell.shapes(li).each():
                    if s.is_text():
                        texts += 1
                        t = s.text
                        o.write("T\t%s\t%d\t%d\t%s\t%d\t%d\n" % (cell.name, info.layer,
                                info.datatype, t.string.encode("utf-8").hex(), t.x, t.y))
                    else:
                        shapes += 1
                        box += s.bbox()
                own[(cell.cell_index(), li)] = box
                if not box.empty():
                    o.write("B\t%s\t%d\t%d\t%s\n" % (cell.name, info.layer, info.datatype,
                                                   box_text(box)))
            for inst in cell.each_inst():
                if not layout.cell(inst.cell_index).is_ghost_cell():
                    insts += inst.cell_inst.size()
            o.write("C\t%s\t%d\t%d\t%d\n" % (cell.name, shapes, texts, insts))
        hier = {}
        for ci in layout.each_cell_bottom_up():
            cell = layout.cell(ci)
            for li in layout.layer_indexes():
                box = pya.Box(own[(ci, li)])
                for inst in cell.each_inst():
                    child = hier[(inst.cell_index, li)]
                    if child.empty():
                        continue
                    for t in inst.cell_inst.each_cplx_trans():
                        box += child.transformed(t)
                hier[(ci, li)] = box
        for ci in layout.each_top_cell():
            cell = layout.cell(ci)
            for li in layout.layer_indexes():
                info = layout.get_info(li)
                box = hier[(ci, li)]
                if not box.empty():
                    o.write("H\t%s\t%d\t%d\t%s\n" % (cell.name, info.layer, info.datatype,
                                                   box_text(box)))
)PY";

// klayout keeps coincident copies of one repeated element once (and separate
// identical records twice): texts and paths, which this reader expands,
// are compared as a range.
struct CellView {
  // The first three counts are filled for both sides; the two distinct counts only for ours. A
  // cell matches when distinct ≤ klayout's count ≤ ours, for shapes and for texts, while instances
  // must be equal.
  uint64_t shapes = 0, texts = 0, instances = 0;
  uint64_t distinct_shapes = 0;  // ours: identical paths of a layer once
  uint64_t distinct_texts = 0;   // ours: coincident copies of one text once
};

// Only klayout's view sets refused. B lines hold one cell's own shapes per layer and H lines a
// root cell over its hierarchy, both in one text form, so the two sides compare as plain strings.
struct FileView {
  bool refused = false;
  std::map<std::string, CellView> cells;
  std::set<std::string> boxes;  // "B|H cell layer/type box"
  // "cell layer/type hex(string) x y" with its number of copies.
  std::map<std::string, uint64_t> texts;
};

// Lower-case digits, two per byte, high nibble first, the same form as Python's bytes.hex() in the
// script, so text keys from both sides coincide: "A" (0x41) gives "41". An empty string gives an
// empty key part.
std::string Hex(const std::string& bytes) {
  static const char* const kDigits = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  return out;
}

// Both sides build text keys here. klayout's layer and datatype arrive as strings from its output,
// and ours go through std::to_string, so both read as "1/0".
std::string TextKey(const std::string& cell, const std::string& layer, const std::string& datatype,
                    const std::string& hex, long long x, long long y) {
  return cell + " " + layer + "/" + datatype + " " + hex + " " + std::to_string(x) + " " +
         std::to_string(y);
}

// The script separates fields with tabs and writes text strings as hex, so a text cannot add a
// field.
std::vector<std::string> Split(const std::string& line) {
  std::vector<std::string> f;
  std::istringstream s(line);
  for (std::string field; std::getline(s, field, '\t');) f.push_back(field);
  return f;
}

// Corners go low then high, the same order as the script's box_text (left bottom right top).
// klayout's B and H lines are rebuilt through this function too, so Python and C++ number
// formatting never differ.
std::string BoxLine(const char* kind, const std::string& cell, const Layer& l, const Box<int>& b) {
  return std::string(kind) + " " + cell + " " + std::to_string(l.layer) + "/" +
         std::to_string(l.datatype) + " " + std::to_string(b.low.x) + " " +
         std::to_string(b.low.y) + " " + std::to_string(b.high.x) + " " + std::to_string(b.high.y);
}

// Writes the script and the file list into a temporary directory, runs klayout once over all
// files, then parses its output. Each F or R line opens the view of one file, and the C, T, B and
// H lines after it belong to that file until the next one. Lines before the first F or R are
// dropped.
std::map<std::string, FileView> RunKlayout(const std::vector<std::string>& files) {
  const std::string dir = zoru2::test::MakeTempDir("oasis_klayout");
  const std::string script = dir + "/view.py", list = dir + "/files.txt", out = dir + "/out.txt";
  std::ofstream(script) << kKlayoutScript;
  {
    std::ofstream l(list);
    for (const std::string& f : files) l << f << "\n";
  }
  // The script takes data, list and out from these -rd variables. The listed paths are relative to
  // the shared data directory.
  zoru2::test::RunCommand("klayout -b -r " + script + " -rd data=" + zoru2::test::SharedDataDir() +
                          " -rd list=" + list + " -rd out=" + out);
  std::map<std::string, FileView> views;
  std::ifstream in(out);
  FileView* current = nullptr;
  for (std::string line; std::getline(in, line);) {
    std::vector<std::string> f = Split(line);
    // views[f[1]] creates the entry, so a refused file is still in the map. The test's size check
    // relies on this.
    if (f.size() == 2 && (f[0] == "F" || f[0] == "R")) {
      current = &views[f[1]];
      current->refused = f[0] == "R";
    } else if (current != nullptr && f.size() == 5 && f[0] == "C") {
      CellView& c = current->cells[f[1]];
      c.shapes = std::stoull(f[2]);
      c.texts = std::stoull(f[3]);
      c.instances = std::stoull(f[4]);
    } else if (current != nullptr && f.size() == 7 && f[0] == "T") {
      ++current->texts[TextKey(f[1], f[2], f[3], f[4], std::stoll(f[5]), std::stoll(f[6]))];
    } else if (current != nullptr && f.size() == 8) {
      current->boxes.insert(
          BoxLine(f[0].c_str(), f[1], Layer{uint32_t(std::stoul(f[2])), uint32_t(std::stoul(f[3]))},
                  Box<int>(std::stoi(f[4]), std::stoi(f[5]), std::stoi(f[6]), std::stoi(f[7]))));
    }
  }
  return views;
}

// Counts each position of a repetition once, as klayout keeps coincident copies once. For example,
// offsets (0,0), (0,0) and (5,0) count 2.
uint64_t DistinctOffsets(const Repetition& r) {
  std::set<std::pair<int, int>> at;
  r.ForEachOffset([&](const Point<int>& p) { at.insert({p.x, p.y}); });
  return at.size();
}

// Builds our side in the same form as klayout's. Each box or polygon counts one, and repeated ones
// count by distinct offset. Paths count in full, and for the distinct count once per printed form.
// Texts count in full, and for the distinct count once per string and position. Each layer's own
// bounding box gives a B line, and each root cell's layers over its children give H lines.
FileView OurView(const Layout& layout) {
  FileView v;
  for (const Cell& cell : layout.GetCellList()) {
    CellView& c = v.cells[cell.GetName()];
    for (const auto& [layer, shapes] : cell.GetShapeMap()) {
      // These counts are exact on both sides, so they go into both the full and the distinct
      // totals.
      uint64_t fixed = shapes.Raw<Box<int>>().size() + shapes.Raw<Polygon<int>>().size();
      for (const auto& r : shapes.Raw<ShapeRepetition<Box<int>>>())
        fixed += DistinctOffsets(r.repetition);
      for (const auto& r : shapes.Raw<ShapeRepetition<Polygon<int>>>())
        fixed += DistinctOffsets(r.repetition);
      // Paths are told apart by their stream output, so two paths equal in every printed field
      // count once.
      std::set<std::string> paths;
      for (const Path<int>& p : shapes.Raw<Path<int>>()) {
        std::ostringstream text;
        text << p;
        paths.insert(text.str());
      }
      c.shapes += fixed + shapes.Raw<Path<int>>().size();
      c.distinct_shapes += fixed + paths.size();
      // Distinct texts use the exact double offsets. The multiset key rounds them with llround to
      // match the integer x and y that klayout writes.
      std::set<std::tuple<std::string, double, double>> texts;
      for (const Text& t : shapes.Raw<Text>()) {
        texts.insert({t.string, t.transformation.dx, t.transformation.dy});
        ++v.texts[TextKey(cell.GetName(), std::to_string(layer.layer),
                          std::to_string(layer.datatype), Hex(t.string),
                          std::llround(t.transformation.dx), std::llround(t.transformation.dy))];
      }
      c.texts += shapes.Raw<Text>().size();
      c.distinct_texts += texts.size();
      // A layer whose bounding box IsZero gets no B line, just as the script writes none for an
      // empty box.
      const Box<int>& box = shapes.BoundingBox();
      if (!box.IsZero()) v.boxes.insert(BoxLine("B", cell.GetName(), layer, box));
    }
    // The script counts only placements of non-ghost cells, and this reader leaves undefined cells
    // out, so both counts cover the same placements.
    for (const Instance& i : cell.GetInstances()) c.instances += i.placement->Size();
  }
  for (const Cell* root : layout.GetRootCells()) {
    for (const Layer& layer : root->LayersIncludeChildren()) {
      const Box<int> box = root->GetBoundingBox(layer);
      if (!box.IsZero()) v.boxes.insert(BoxLine("H", root->GetName(), layer, box));
    }
  }
  return v;
}

// One klayout run gives the reference for every file. Each file is then read here with zero-area
// shapes kept and compared cell by cell, as a text multiset, and as a set of box lines.
TEST(OasisReadKlayout, EveryFileMatchesKlayout) {
  SKIP_WITHOUT_SHARED_DATA();
  if (!zoru2::test::HaveKlayout()) GTEST_SKIP() << "klayout is not installed";
  const std::vector<std::string> files =
      parser::oasis::test::OasisFilesUnder(zoru2::test::SharedDataDir());
  // More than 100 files must be present; otherwise the shared data is taken to be incomplete.
  ASSERT_GT(files.size(), 100u);
  const std::map<std::string, FileView> theirs = RunKlayout(files);
  // The script writes exactly one F or R line per listed file.
  ASSERT_EQ(theirs.size(), files.size());
  int compared = 0;
  for (const std::string& rel : files) {
    OasisReadOption option;
    option.read_zero_area_shapes = true;  // klayout keeps degenerate shapes
    ReadOutcome r = ReadPath(zoru2::test::SharedDataDir() + "/" + rel, option);
    const FileView& kl = theirs.at(rel);
    // When klayout refuses a file, either outcome passes here, but a failed read must log an
    // ERROR.
    if (kl.refused) {
      if (r.layout == nullptr) {
        EXPECT_NE(r.log.find("[ERROR]"), std::string::npos) << rel;
      }
      continue;
    }
    // klayout loaded this file, so this reader must load it too.
    ASSERT_NE(r.layout, nullptr) << rel << "\n" << r.log;
    ++compared;
    FileView ours = OurView(*r.layout);
    std::set<std::string> names;
    // The union of names makes a cell found on only one side fail, naming which side lacks it.
    for (const auto& [n, c] : ours.cells) names.insert(n);
    for (const auto& [n, c] : kl.cells) names.insert(n);
    for (const std::string& n : names) {
      auto a = ours.cells.find(n);
      auto b = kl.cells.find(n);
      ASSERT_TRUE(a != ours.cells.end() && b != kl.cells.end())
          << rel << ": cell " << n << (a == ours.cells.end() ? " missing here" : " not in klayout");
      const CellView& x = a->second;
      const CellView& y = b->second;
      // For example, our shapes 5 with distinct 3 pass against klayout's 4 but fail against 6.
      // Instances must match exactly.
      EXPECT_TRUE(x.distinct_shapes <= y.shapes && y.shapes <= x.shapes &&
                  x.instances == y.instances && x.distinct_texts <= y.texts && y.texts <= x.texts)
          << rel << " cell " << n << ": shapes " << x.distinct_shapes << ".." << x.shapes << "/"
          << y.shapes << ", texts " << x.distinct_texts << ".." << x.texts << "/" << y.texts
          << ", instances " << x.instances << "/" << y.instances;
    }
    // Texts as multisets: every text klayout holds is here as often or more
    // (coincident copies of one repetition klayout holds once), and nothing
    // else is.
    std::vector<std::string> text_faults;
    // Each of our texts must exist in klayout with a count no higher than ours. With our 3 copies,
    // klayout's 1 passes, while klayout's 4 is reported as "3/4".
    for (const auto& [key, n] : ours.texts) {
      auto found = kl.texts.find(key);
      const uint64_t theirs_n = found == kl.texts.end() ? 0 : found->second;
      if (theirs_n == 0 || theirs_n > n)
        text_faults.push_back(key + " " + std::to_string(n) + "/" + std::to_string(theirs_n));
    }
    // Texts that only klayout holds are reported as 0/n.
    for (const auto& [key, n] : kl.texts) {
      if (ours.texts.count(key) == 0) text_faults.push_back(key + " 0/" + std::to_string(n));
    }
    // Only the first ten faults are printed, which keeps the message short.
    if (text_faults.size() > 10) text_faults.resize(10);
    EXPECT_TRUE(text_faults.empty())
        << rel << ": texts (ours/klayout) " << ::testing::PrintToString(text_faults);
    // A placement angle that is no multiple of 90 degrees is read as 0
    // (with a warning): the boxes over such placements differ by design.
    FileView kept_boxes = kl;
    // This log line is the reader's warning for such angles. kl stays const, so a copy drops the H
    // lines on both sides, while the B lines are still compared.
    if (r.log.find("Only multiples of 90 degrees is valid.") != std::string::npos) {
      // rfind at position 0 tests for the "H " prefix.
      auto hierarchical = [](const std::string& b) { return b.rfind("H ", 0) == 0; };
      std::erase_if(kept_boxes.boxes, hierarchical);
      std::erase_if(ours.boxes, hierarchical);
    }
    std::vector<std::string> only_ours, only_theirs;
    // Both sets are sorted std::sets, so set_difference in each direction lists the lines found on
    // only one side.
    std::set_difference(ours.boxes.begin(), ours.boxes.end(), kept_boxes.boxes.begin(),
                        kept_boxes.boxes.end(), std::back_inserter(only_ours));
    std::set_difference(kept_boxes.boxes.begin(), kept_boxes.boxes.end(), ours.boxes.begin(),
                        ours.boxes.end(), std::back_inserter(only_theirs));
    EXPECT_TRUE(only_ours.empty() && only_theirs.empty())
        << rel << ": boxes only here: " << ::testing::PrintToString(only_ours)
        << "; only in klayout: " << ::testing::PrintToString(only_theirs);
  }
  // compared counts only files klayout accepted, so more than 100 of them must actually have been
  // checked.
  EXPECT_GT(compared, 100);
}

}  // namespace
}  // namespace zoru2::oasis::test
