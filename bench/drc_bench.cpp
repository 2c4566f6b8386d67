// Spacing checks on the shared stress layout RAM32x16 (RAM32_1RW1R as a 4 x 4
// array, flattened, ~20 million shapes): space < 0.14 um on met1 (68/20) as
// LayerBinning, then the edge-to-edge check, then the corner-to-corner check
// of the merged layer, each step timed; then the edge-to-edge check of raw
// met1 as drawn. At 8 threads and at 1, in ms.
//
// Peer, in the same run: klayout's DRC space(0.14.um) tiled (tiles(200.um),
// threads(8)) and its space_check (Projection, whole edges, not shielded) of
// the merged layer; with --flat-peer also its flat DRC (about three minutes).
//   drc_bench [--no-peer] [--flat-peer] [--threads N]
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "bench/support/klayout_peer.h"
#include "bench/support/stress_layout.h"
#include "drc/drc_option.h"
#include "io/oasis/oasis.h"
#include "model/cell.h"
#include "model/layout.h"

namespace {

using zoru2::Layer;

// Reads the stress layout once from OASIS, then for each thread count merges met1 into the scratch
// layer kMerged with LayerBinning and runs three space checks, printing each timing. The checks
// are edge-to-edge and corner-to-corner on the merged layer, then edge-to-edge on raw met1.
// kMerged is removed at the end of each pass, so every pass bins from scratch. Peak memory is
// printed after all passes, and the klayout peer script runs last unless --no-peer is given.
const Layer kMet1{68, 20};
const Layer kMerged{1000, 0};

// Treats ru_maxrss as kilobytes, as Linux reports it. The value is the peak over the whole
// process, so it covers the OASIS read and every pass.
double PeakMb() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss / 1024.0;
}

// Measures wall time on a steady clock, so work spread over worker threads counts as elapsed time,
// not CPU time.
double TimeMs(const std::function<void()>& job) {
  const auto t0 = std::chrono::steady_clock::now();
  job();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

// The range is the half-open interval [0, 140) in database units. edge_to_edge picks which of the
// two checks the callers label edge to edge (true) or corner to corner (false).
zoru2::DrcOption Space(const Layer& layer, bool edge_to_edge) {
  zoru2::DrcOption o;
  o.first_layer = layer;
  o.lower = 0;
  o.lower_inclusive = true;
  o.upper = 140;  // 0.14 um at 1 nm, excluded: space < 0.14 um
  o.upper_inclusive = false;
  o.edge_to_edge = edge_to_edge;
  return o;
}

double RunCheck(const char* name, zoru2::Layout& layout, unsigned threads,
                const zoru2::DrcOption& option) {
  // The thread count is set again here, so each check runs with the pass's count even when called
  // on its own.
  layout.SetGeometryOperationOption(threads, 500000);
  zoru2::DrcResult out;
  zoru2::ErrorCode status = 0;
  // status is captured by reference and printed rather than checked, so a failing check still
  // reports its time and pair count.
  const double ms = TimeMs([&] { status = layout.Drc(option, out); });
  std::printf("%-26s %10.1f ms  %9zu edge pairs  (%u threads, status %ld)\n", name, ms, out.size(),
              threads, static_cast<long>(status));
  std::fflush(stdout);
  return ms;
}

std::string PeerScript(const std::string& path, bool flat) {
  std::ostringstream s;
  // path and flat are written as Python assignments ahead of the raw script body, which reads them
  // as globals.
  s << "import pya, time\npath = \"" << path << "\"\nflat = " << (flat ? "True" : "False") << "\n";
  s << R"PY(
def drc(tiled):
    script = "source(\"" + path + "\")\n"
    if tiled:
        script += "tiles(200.um)\nthreads(8)\n"
    script += "m1 = input(68, 20)\nr = m1.space(0.14.um)\n"
    macro = pya.Macro()
    macro.interpreter = pya.Macro.DSLInterpreter
    macro.dsl_interpreter = "drc-dsl"
    macro.text = script
    t0 = time.time()
    macro.run()
    return (time.time() - t0) * 1e3

ms = drc(True)
print("klayout DRC space(0.14.um)  %10.1f ms  (tiles(200.um), threads(8))" % ms)
if flat:
    ms = drc(False)
    print("klayout DRC space(0.14.um)  %10.1f ms  (flat, 1 thread)" % ms)
ly = pya.Layout()
ly.read(path)
top = ly.top_cell()
t0 = time.time()
r = pya.Region(top.begin_shapes_rec(ly.layer(68, 20)))
r.merge()
t1 = time.time()
pairs = r.space_check(140, True, pya.Region.Projection, None, None, None, False)
n = pairs.count()
t2 = time.time()
print("klayout merge met1          %10.1f ms  (flat, 1 thread)" % ((t1 - t0) * 1e3))
print("klayout space_check merged  %10.1f ms  %9d edge pairs  (Projection, 1 thread)" % ((t2 - t1) * 1e3, n))
)PY";
  return s.str();
}

}  // namespace

int main(int argc, char** argv) {
  bool peer = true;
  bool flat_peer = false;
  // By default the passes run at 8 threads, then at 1. --threads replaces the list with a single
  // count, and a --threads with no value after it is ignored.
  std::vector<unsigned> threads = {8, 1};
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--no-peer") == 0) {
      peer = false;
    } else if (std::strcmp(argv[i], "--flat-peer") == 0) {
      flat_peer = true;
    } else if (std::strcmp(argv[i], "--threads") == 0 && i + 1 < argc) {
      threads = {static_cast<unsigned>(std::atoi(argv[++i]))};
    }
  }
  const std::string path = zoru2::bench::StressLayoutPath();
  // An empty path means the stress layout could not be provided.
  if (path.empty() || !std::filesystem::exists(path)) {
    std::fprintf(stderr, "RAM32x16 not available (needs klayout and ../shared/data)\n");
    return 1;
  }
  zoru2::oasis::OasisReadOption read_option;
  // The read always uses 8 threads, whatever --threads says, and it is not timed.
  read_option.thread_count = 8;
  std::unique_ptr<zoru2::Layout> layout(zoru2::oasis::Read(path, read_option));
  if (!layout || layout->TopCell() == nullptr) {
    std::fprintf(stderr, "cannot read %s\n", path.c_str());
    return 1;
  }
  for (unsigned n : threads) {
    layout->SetGeometryOperationOption(n, 500000);
    zoru2::ErrorCode status = 0;
    const double bin_ms = TimeMs([&] { status = layout->LayerBinning(kMet1, kMerged); });
    std::printf("%-26s %10.1f ms  %9zu polygons  (%u threads, status %ld)\n", "binning met1",
                bin_ms, layout->TopCell()->GetShapes(kMerged).Raw<zoru2::Polygon<int>>().size(), n,
                static_cast<long>(status));
    const double e2e_ms = RunCheck("edge to edge, merged", *layout, n, Space(kMerged, true));
    const double c2c_ms = RunCheck("corner to corner, merged", *layout, n, Space(kMerged, false));
    std::printf("%-26s %10.1f ms  (%u threads)\n", "space < 0.14 um in all",
                bin_ms + e2e_ms + c2c_ms, n);
    RunCheck("edge to edge, raw met1", *layout, n, Space(kMet1, true));
    // Dropping the merged layer here makes the next pass's LayerBinning build it again instead of
    // reusing this pass's result.
    layout->RemoveLayer(kMerged);
  }
  std::printf("peak resident memory %.0f MB (layout included)\n", PeakMb());
  if (!peer) return 0;
  zoru2::bench::RunKlayoutPeer(PeerScript(path, flat_peer));
  return 0;
}
