// gdsii::Read over the GDSII files of ../shared/data: cells, shape and
// instance counts and per-layer boxes against klayout; the same layout on
// 2, 4 and 8 threads as on one; progress on several threads.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "io/gdsii/gdsii.h"
#include "io/gdsii/gdsii_processor.h"
#include "model/cell.h"
#include "model/layout.h"
#include "tests/io/gdsii/gdsii_read_support.h"
#include "tests/support/layout_dump.h"
#include "tests/support/test_env.h"

namespace zoru2::gdsii::test {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

std::vector<std::string> GdsFiles() {
  std::vector<std::string> files;
  for (const auto& e : fs::recursive_directory_iterator(zoru2::test::SharedDataDir())) {
    const std::string p = e.path().string();
    if (e.is_regular_file() && (p.ends_with(".gds") || p.ends_with(".gds.gz"))) {
      files.push_back(p);
    }
  }
  std::sort(files.begin(), files.end());
  return files;
}

// Per file: the database unit, per cell the number of boxes, polygons and
// paths (texts removed first) and of instances (an array counts once), and
// per cell and layer the box of the sub-hierarchy without texts.
constexpr char kKlayoutScript[] = R"(
import pya
for path in file.split(","):
    ly = pya.Layout()
    try:
        ly.read(path)
    except Exception:
        print("%s\tERROR" % path)
        continue
    print("%s\tLAYOUT\t%.12g" % (path, ly.dbu))
    for c in ly.each_cell():
        for li in ly.layer_indexes():
            s = c.shapes(li)
            for t in [t for t in s.each(pya.Shapes.STexts)]:
                s.erase(t)
    for c in ly.each_cell():
        n = 0
        for li in ly.layer_indexes():
            n += c.shapes(li).size()
        print("%s\tCELL\t%s\t%d\t%d" % (path, c.name, n, c.child_instances()))
        for li in ly.layer_indexes():
            b = c.bbox_per_layer(li)
            if not b.empty():
                info = ly.get_info(li)
                print("%s\tBOX\t%s\t%d/%d\t%d,%d,%d,%d" % (path, c.name, info.layer,
                      info.datatype, b.left, b.bottom, b.right, b.top))
)";

struct PeerLayout {
  bool failed = false;
  double dbu = 0;
  // cell -> "shapes instances"
  std::map<std::string, std::string> cells;
  // "cell layer" -> "l,b,r,t"
  std::map<std::string, std::string> boxes;
};

std::map<std::string, PeerLayout> RunKlayout(const std::vector<std::string>& files) {
  const std::string dir = zoru2::test::MakeTempDir("gdsii_klayout");
  std::ofstream(dir + "/count.py") << kKlayoutScript;
  std::string list;
  for (const auto& f : files) list += (list.empty() ? "" : ",") + f;
  const auto run = zoru2::test::RunCommand("klayout -b -r '" + dir + "/count.py' -rd file='" +
                                           list + "' 2>/dev/null");
  std::map<std::string, PeerLayout> peer;
  if (run.exit_code != 0) return peer;
  std::istringstream lines(run.output);
  for (std::string line; std::getline(lines, line);) {
    std::vector<std::string> f;
    std::istringstream fields(line);
    for (std::string x; std::getline(fields, x, '\t');) f.push_back(x);
    if (f.size() < 2) continue;
    PeerLayout& p = peer[f[0]];
    if (f[1] == "ERROR") {
      p.failed = true;
    } else if (f[1] == "LAYOUT" && f.size() == 3) {
      p.dbu = std::stod(f[2]);
    } else if (f[1] == "CELL" && f.size() == 5) {
      p.cells[f[2]] = f[3] + " " + f[4];
    } else if (f[1] == "BOX" && f.size() == 5) {
      p.boxes[f[2] + " " + f[3]] = f[4];
    }
  }
  return peer;
}

PeerLayout Describe(const Layout& layout) {
  PeerLayout ours;
  ours.dbu = layout.GetDatabaseUnit();
  for (const Cell& cell : layout.GetCellList()) {
    uint64_t shapes = 0;
    for (const auto& entry : cell.GetShapeMap()) shapes += entry.second.Size(false);
    ours.cells[cell.GetName()] =
        std::to_string(shapes) + " " + std::to_string(cell.GetInstances().size());
    for (const Layer& layer : cell.LayersIncludeChildren()) {
      const Box<int> b = cell.GetBoundingBox(layer);
      if (b == Box<int>()) continue;
      ours.boxes[cell.GetName() + " " + std::to_string(layer.layer) + "/" +
                 std::to_string(layer.datatype)] =
          std::to_string(b.low.x) + "," + std::to_string(b.low.y) + "," + std::to_string(b.high.x) +
          "," + std::to_string(b.high.y);
    }
  }
  return ours;
}

template <typename Map>
std::vector<std::string> Differences(const Map& expected, const Map& actual) {
  std::vector<std::string> out;
  for (const auto& [key, value] : expected) {
    const auto it = actual.find(key);
    if (it == actual.end()) {
      out.push_back("missing " + key + " (klayout: " + value + ")");
    } else if (it->second != value) {
      out.push_back(key + ": ours " + it->second + ", klayout " + value);
    }
  }
  for (const auto& [key, value] : actual) {
    if (expected.count(key) == 0) out.push_back("extra " + key + " (ours: " + value + ")");
  }
  return out;
}

template <typename T>
bool SameKind(const Shapes& a, const Shapes& b) {
  return a.Raw<T>() == b.Raw<T>();
}

bool SameInstance(const Instance& a, const Instance& b) {
  if ((a.cell == nullptr) != (b.cell == nullptr)) return false;
  if (a.cell != nullptr && a.cell->GetName() != b.cell->GetName()) return false;
  if (a.placement == nullptr || b.placement == nullptr) return a.placement == b.placement;
  const Repetition* ra = a.placement->GetRepetition();
  const Repetition* rb = b.placement->GetRepetition();
  return a.placement->kind == b.placement->kind && a.placement->Trans(0) == b.placement->Trans(0) &&
         (ra == nullptr ? rb == nullptr : rb != nullptr && *ra == *rb);
}

// Equal content in storage order. The ranges are joined in file order, so a
// threaded read stores every element where one thread stores it.
bool SameStoredContent(const Cell& a, const Cell& b) {
  const auto& ma = a.GetShapeMap();
  const auto& mb = b.GetShapeMap();
  if (ma.size() != mb.size()) return false;
  for (auto ia = ma.begin(), ib = mb.begin(); ia != ma.end(); ++ia, ++ib) {
    if (ia->first != ib->first) return false;
    const Shapes& sa = ia->second;
    const Shapes& sb = ib->second;
    if (!SameKind<Box<int>>(sa, sb) || !SameKind<Polygon<int>>(sa, sb) ||
        !SameKind<Path<int>>(sa, sb) || !SameKind<Text>(sa, sb) ||
        !SameKind<ShapeRepetition<Box<int>>>(sa, sb) ||
        !SameKind<ShapeRepetition<Polygon<int>>>(sa, sb)) {
      return false;
    }
  }
  const auto& xa = a.GetInstances();
  const auto& xb = b.GetInstances();
  if (xa.size() != xb.size()) return false;
  for (size_t i = 0; i < xa.size(); ++i) {
    if (!SameInstance(xa[i], xb[i])) return false;
  }
  return true;
}

// The dump's layout and layer lines, with the unit in full precision.
std::string HeaderText(const Layout& layout) {
  std::ostringstream out;
  out.precision(17);
  out << "layout dbu=" << layout.GetDatabaseUnit()
      << " top=" << (layout.TopCell() != nullptr ? layout.TopCell()->GetName() : "-") << "\n";
  for (const Layer& layer : layout.GetLayers(false)) {
    out << "layer " << layer.layer << "/" << layer.datatype << "\n";
  }
  return out.str();
}

// The layout dumps of a and b agree. Cells stored alike are skipped (the
// full dump of the largest files costs seconds under the sanitizers); the
// others are compared by their order-free dump.
::testing::AssertionResult SameLayout(const Layout& expected, Layout& actual) {
  std::string a = HeaderText(expected);
  std::string b = HeaderText(actual);
  std::map<std::string, const Cell*> cells;
  for (const Cell& cell : expected.GetCellList()) cells[cell.GetName()] = &cell;
  std::set<std::string> seen;
  for (const Cell& cell : actual.GetCellList()) {
    seen.insert(cell.GetName());
    const auto it = cells.find(cell.GetName());
    if (it == cells.end()) {
      b += zoru2::test::DumpCell(cell);
    } else if (!SameStoredContent(*it->second, cell)) {
      a += zoru2::test::DumpCell(*it->second);
      b += zoru2::test::DumpCell(cell);
    }
  }
  for (const auto& [name, cell] : cells) {
    if (seen.count(name) == 0) a += zoru2::test::DumpCell(*cell);
  }
  return zoru2::test::DumpsEqual(a, b);
}

// Compares one reading with klayout's view of the file.
void ExpectSameAsPeer(const std::string& file, const Layout& layout, const PeerLayout& peer) {
  PeerLayout ours = Describe(layout);
  // klayout keeps its meta-data structure out of the layout.
  ours.cells.erase("$$$CONTEXT_INFO$$$");
  std::erase_if(ours.boxes,
                [](const auto& e) { return e.first.starts_with("$$$CONTEXT_INFO$$$ "); });
  EXPECT_NEAR(ours.dbu, peer.dbu, 1e-12 * peer.dbu) << file;
  EXPECT_THAT(Differences(peer.cells, ours.cells), ::testing::IsEmpty()) << file;
  EXPECT_THAT(Differences(peer.boxes, ours.boxes), ::testing::IsEmpty()) << file;
}

// Every file read on one thread matches klayout (cells, counts, per-layer
// boxes); read on 2, 4 and 8 threads it gives the same layout as on one. The
// files of 1 MiB or more are cut into ranges, and every cut that lands inside
// a structure must leave that structure whole.
TEST(GdsiiReadRealFilesTest, MatchesKlayoutAndOneThread) {
  SKIP_WITHOUT_SHARED_DATA();
  const std::vector<std::string> files = GdsFiles();
  ASSERT_FALSE(files.empty());
  std::map<std::string, PeerLayout> peer;
  if (zoru2::test::HaveKlayout()) {
    peer = RunKlayout(files);
    ASSERT_FALSE(peer.empty()) << "klayout printed nothing";
  }
  int compared = 0;
  int split = 0;
  for (const std::string& file : files) {
    // klayout keeps degenerate shapes; so must we to count alike.
    GdsiiReadOption option;
    option.keep_zero_area_shapes = true;
    const Reading one = ReadCaptured(file, option);
    ASSERT_NE(one.layout, nullptr) << file << "\n" << one.log;
    EXPECT_THAT(one.log, Not(HasSubstr("[ERROR]"))) << file;
    const auto it = peer.find(file);
    // klayout refuses files whose context cell names library cells it lacks.
    if (it != peer.end() && !it->second.failed) {
      ExpectSameAsPeer(file, *one.layout, it->second);
      ++compared;
    }
    for (uint32_t threads : {2u, 4u, 8u}) {
      option.thread_count = threads;
      const Reading many = ReadCaptured(file, option);
      ASSERT_NE(many.layout, nullptr) << file << " " << threads << "\n" << many.log;
      EXPECT_EQ(many.layout->GetOrCreateCell(kPlaceHolderCellName, false), nullptr) << file;
      EXPECT_THAT(many.log, Not(HasSubstr("[ERROR]"))) << file << " " << threads;
      EXPECT_TRUE(SameLayout(*one.layout, *many.layout)) << file << " " << threads;
      // Fewer threads than asked on a machine with fewer processors.
      const std::string head = "Start to parser GDS with ";
      const size_t at = many.log.find(head);
      if (at != std::string::npos && std::stoul(many.log.substr(at + head.size())) >= 2) ++split;
    }
  }
  if (!peer.empty()) {
    EXPECT_GT(compared, 50);
  }
  // The five files of 1 MiB or more were read in ranges.
  EXPECT_GE(split, 3 * 5);
}

TEST(GdsiiReadRealFilesTest, ProgressOnSeveralThreads) {
  SKIP_WITHOUT_SHARED_DATA();
  std::string largest;
  for (const std::string& file : GdsFiles()) {
    if (!file.ends_with(".gz") &&
        (largest.empty() || fs::file_size(file) > fs::file_size(largest))) {
      largest = file;
    }
  }
  ASSERT_FALSE(largest.empty());
  for (uint32_t threads : {1u, 4u}) {
    GdsiiReadOption option;
    option.thread_count = threads;
    option.progress_callback = &ProgressLog::Record;
    const Reading r = ReadCaptured(largest, option);
    ASSERT_NE(r.layout, nullptr) << r.log;
    EXPECT_TRUE(IsProgressSequence(ProgressLog::Take())) << threads;
  }
}

}  // namespace
}  // namespace zoru2::gdsii::test
