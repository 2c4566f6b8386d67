// Tile preprocessing throughput: tiles/s, image MB/s and peak RSS of
// oasis::TryDdePreprocess through the frame path (cells loaded on demand) and
// the full path (whole layout read first), at 1, 2 and 8 workers, on the
// RAM32x16 stress layout flat and hierarchical (tiles 100 um, halo 1 um).
// Each configuration runs in its own child process, so that its peak RSS is
// its own. Beside them, klayout selects the same tiles
// (begin_shapes_rec_overlapping of every window and layer, texts left out)
// and writes each as OASIS, timed inside klayout.

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "bench/support/klayout_peer.h"
#include "bench/support/stress_layout.h"
#include "core/option.h"
#include "io/oasis/frame_layout.h"
#include "model/layout.h"
#include "tiling/oasis_dde_preprocess.h"

namespace {

// These are the tile side and halo in micrometres. They are passed to the preprocessing options,
// and the peer script divides them by the layout's dbu.
constexpr double kTile = 100;
constexpr double kHalo = 1;

// Only a forked child runs the preprocessing, so each child starts from the parent's zero counts,
// and its totals return through the pipe.
std::atomic<uint64_t> g_bytes{0};
std::atomic<uint64_t> g_tiles{0};

// Sums the byte sizes of a tile's OASIS buffers and counts the tile; the first argument is
// ignored.
void CountTile(void*, zoru2::TileOasData* tile) {
  for (const auto& [data, size] : tile->oas_buffers) g_bytes += size;
  ++g_tiles;
}

// The child writes this struct as raw bytes and the parent reads it back the same way, so it must
// stay trivially copyable. A nonzero status is printed as failed.
struct Result {
  double seconds = 0;
  uint64_t tiles = 0;
  uint64_t bytes = 0;
  long peak_kb = 0;
  unsigned long status = 0;
};

// When pipe or fork fails, or the child writes short, the parent returns a zeroed Result, which
// prints zero tiles and zero rates.
Result RunChild(const std::string& path, bool frame, int workers) {
  int fds[2];
  Result r;
  if (pipe(fds) != 0) return r;
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    zoru2::DdeOption option;
    option.inputs.push_back(zoru2::DdeInput{path, {}, ""});
    option.impl.tile_width = option.impl.tile_height = kTile;
    option.impl.halo = kHalo;
    option.impl.thread_count = workers;
    option.impl.tile_callback = &CountTile;
    const auto start = std::chrono::steady_clock::now();
    Result out;
    out.status = frame ? zoru2::oasis::TryDdePreprocess<zoru2::FrameLayout>(option)
                       : zoru2::oasis::TryDdePreprocess<zoru2::Layout>(option);
    out.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    out.tiles = g_tiles;
    out.bytes = g_bytes;
    rusage usage{};
    // Taken in the child, so the peak covers only this configuration; peak_kb is divided by 1024
    // for the megabytes printed.
    getrusage(RUSAGE_SELF, &usage);
    out.peak_kb = usage.ru_maxrss;
    const ssize_t written = write(fds[1], &out, sizeof out);
    // _exit ends the child without running destructors or flushing stdio. The parent never reads
    // this exit code.
    _exit(written == static_cast<ssize_t>(sizeof out) ? 0 : 1);
  }
  // The parent closes its write end so that, if the child dies without writing, read returns early
  // instead of blocking.
  close(fds[1]);
  if (pid > 0) {
    if (read(fds[0], &r, sizeof r) != static_cast<ssize_t>(sizeof r)) r = Result();
    waitpid(pid, nullptr, 0);
  }
  close(fds[0]);
  return r;
}

// Builds a Python script by pasting in the path, tile and halo. The script reads the whole layout,
// then splits its top cell's bounding box into ceiling-sized tile counts. For example, a width of
// 250000 units with step 100000 gives (250000 + 99999) // 100000 = 3 columns. Each window starts
// at its tile's low corner and spans step + 2h. Every tile overwrites the same temporary file, and
// the file sizes are summed.
void KlayoutPeer(const std::string& path) {
  std::string script = R"(import pya, time, os, tempfile
path = ")" + path + R"("
tile = )" + std::to_string(kTile) +
                       R"(
halo = )" + std::to_string(kHalo) +
                       R"(
start = time.time()
src = pya.Layout()
src.read(path)
top = src.top_cell()
bb = top.bbox()
step = int(round(tile / src.dbu))
h = int(round(halo / src.dbu))
cols = (bb.width() + step - 1) // step
rows = (bb.height() + step - 1) // step
layers = list(src.layer_indexes())
flags = pya.Shapes.SBoxes | pya.Shapes.SPolygons | pya.Shapes.SPaths
out_dir = tempfile.mkdtemp()
nbytes = 0
for r in range(rows):
    for c in range(cols):
        x0 = bb.left + c * step
        y0 = bb.bottom + r * step
        w = pya.Box(x0, y0, x0 + step + 2 * h, y0 + step + 2 * h)
        t = pya.Layout()
        t.dbu = src.dbu
        cell = t.create_cell("_r%dc%d" % (r, c))
        for li in layers:
            info = src.get_info(li)
            tl = t.layer(info)
            it = top.begin_shapes_rec_overlapping(li, w)
            it.shape_flags = flags
            shapes = cell.shapes(tl)
            while not it.at_end():
                shapes.insert(it.shape(), it.trans())
                it.next()
        name = os.path.join(out_dir, "t.oas")
        opt = pya.SaveLayoutOptions()
        opt.format = "OASIS"
        opt.oasis_compression_level = 2
        t.write(name, opt)
        nbytes += os.path.getsize(name)
secs = time.time() - start
print("klayout    %-5s workers  1  %4d tiles  %8.2f s  %8.1f tiles/s  %8.2f MB/s" % ("-", rows * cols, secs, rows * cols / secs, nbytes / 1e6 / secs))
)";
  zoru2::bench::RunKlayoutPeer(script);
}

}  // namespace

int main() {
  zoru2::SetOption(zoru2::kLogLevel, 3);
  const zoru2::bench::StressLayoutFiles files = zoru2::bench::StressLayouts();
  // If either stress layout is missing, the bench prints no figures and still exits with 0.
  if (files.flat_oasis.empty() || files.hier_oasis.empty()) {
    std::cout << "RAM32x16 not available: no figures\n";
    return 0;
  }
  // Flat OASIS and hierarchical OASIS (the GDSII form is for other benches).
  for (const std::string& path : {files.flat_oasis, files.hier_oasis}) {
    std::cout << "\n" << path << " (tiles " << kTile << " um, halo " << kHalo << " um)\n";
    for (bool frame : {true, false}) {
      for (int workers : {1, 2, 8}) {
        // Each path runs six children in turn, frame and full at 1, 2 and 8 workers, so no two
        // configurations share a process or run at once.
        const Result r = RunChild(path, frame, workers);
        std::printf(
            "libzoru    %-5s workers %2d  %4llu tiles  %8.2f s  %8.1f tiles/s  %8.2f MB/s"
            "  peak RSS %7.1f MB%s\n",
            frame ? "frame" : "full", workers, static_cast<unsigned long long>(r.tiles), r.seconds,
            r.seconds > 0 ? r.tiles / r.seconds : 0, r.seconds > 0 ? r.bytes / 1e6 / r.seconds : 0,
            r.peak_kb / 1024.0, r.status == 0 ? "" : "  (failed)");
        // Flushed so each line appears before the next child runs and before the peer script
        // prints.
        std::fflush(stdout);
      }
    }
    KlayoutPeer(path);
  }
  return 0;
}
