// KVR write and read throughput (MB/s of the KVR image) and image size at 1
// and 8 threads, compression 0 (none), 1 (Zstandard) and 2 (LZ4), on the
// flat RAM32x16 stress layout and on vexriscv, beside our GDSII and OASIS
// writes and reads of the same layout and klayout loading and saving the
// same GDSII and OASIS files (timed inside klayout, one thread).
//
//   kvr_bench            both layouts (best of 2 runs each)
//   kvr_bench small      vexriscv only (best of 3)

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bench/support/klayout_peer.h"
#include "bench/support/stress_layout.h"
#include "core/option.h"
#include "io/gdsii/gdsii.h"
#include "io/gdsii/gdsii_write.h"
#include "io/kvr/kvr.h"
#include "io/oasis/oasis.h"
#include "io/oasis/oasis_write.h"
#include "model/layout.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Runs a job g_repeat times and gives the best time: the first run of a
// process pays for faulting in fresh memory, which later runs reuse.
int g_repeat = 3;

// The job runs g_repeat times and the fastest run wins; the first run seeds best because best
// starts at 0. A failed run stops the loop at once and returns 0 with ok false, so callers print a
// row only when ok is true.
double Ms(const std::function<bool()>& job, bool& ok) {
  double best = 0;
  for (int i = 0; i < g_repeat; ++i) {
    const auto start = Clock::now();
    ok = job();
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    if (!ok) return 0;
    if (i == 0 || ms < best) best = ms;
  }
  return best;
}

// MB/s is bytes / 1e3 / ms: for example, 50,000,000 bytes in 100 ms gives 500 MB/s. A time of 0
// prints 0 MB/s instead of dividing by zero.
void Row(const char* what, uint32_t threads, double ms, uint64_t bytes) {
  std::printf("  %-34s %2u thr  %9.1f ms  %8.1f MB/s  %8.2f MB\n", what, threads, ms,
              ms > 0 ? bytes / 1e3 / ms : 0.0, bytes / 1e6);
}

// The error_code form of file_size turns a missing or unreadable file into size 0 instead of an
// exception.
uint64_t Size(const std::string& path) {
  std::error_code ec;
  const auto s = fs::file_size(path, ec);
  return ec ? 0 : s;
}

// Peer holds the GDSII and OASIS paths that RunOne writes for one layout, so that RunKlayout can
// later load and save those same files.
struct Peer {
  std::string gds, oas;
};

// The source is read once at 8 threads, as OASIS when the name ends in .oas and as GDSII
// otherwise. The layout from that read then feeds every write below. Each write is followed by a
// read-back of the file it just made, so read rows measure our own output.
void RunOne(const std::string& name, const std::string& source, const std::string& dir,
            Peer& peer) {
  std::printf("\n== %s (%s)\n", name.c_str(), source.c_str());
  bool ok = false;
  std::unique_ptr<zoru2::Layout> layout;
  {
    // Each repeat replaces layout, so the layout from the last read is the one kept.
    const double ms = Ms(
        [&] {
          if (source.ends_with(".oas")) {
            zoru2::oasis::OasisReadOption o;
            o.thread_count = 8;
            layout.reset(zoru2::oasis::Read(source, o));
          } else {
            zoru2::gdsii::GdsiiReadOption g;
            g.thread_count = 8;
            layout.reset(zoru2::gdsii::Read(source, g));
          }
          return layout != nullptr;
        },
        ok);
    if (!ok) {
      std::printf("  cannot read the source\n");
      return;
    }
    Row("source read", 8, ms, Size(source));
  }
  const std::string gds = dir + "/" + name + ".gds";
  const std::string oas = dir + "/" + name + ".oas";
  // The paths are recorded before any write. If a write fails, the file may be absent, and the
  // klayout script skips paths that do not exist.
  peer.gds = gds;
  peer.oas = oas;
  // The 8-thread pass runs last, so its GDSII and OASIS files are the ones left in dir for
  // klayout.
  for (uint32_t t : {1u, 8u}) {
    zoru2::gdsii::GdsiiWriteOption g;
    g.thread_count = t;
    double ms = Ms([&] { return zoru2::gdsii::Write(layout.get(), gds, g); }, ok);
    if (ok) Row("our GDSII write", t, ms, Size(gds));
    zoru2::gdsii::GdsiiReadOption gr;
    gr.thread_count = t;
    ms = Ms(
        [&] {
          std::unique_ptr<zoru2::Layout> back(zoru2::gdsii::Read(gds, gr));
          return back != nullptr;
        },
        ok);
    if (ok) Row("our GDSII read", t, ms, Size(gds));
    zoru2::oasis::OasisWriteOption o;
    o.thread_count = t;
    ms = Ms([&] { return zoru2::oasis::Write(layout.get(), oas, o); }, ok);
    if (ok) Row("our OASIS write (CBLOCK)", t, ms, Size(oas));
    zoru2::oasis::OasisReadOption orr;
    orr.thread_count = t;
    ms = Ms(
        [&] {
          std::unique_ptr<zoru2::Layout> back(zoru2::oasis::Read(oas, orr));
          return back != nullptr;
        },
        ok);
    if (ok) Row("our OASIS read", t, ms, Size(oas));
  }
  // The names are indexed by the compression code, so the order must match codes 0, 1 and 2.
  static const char* kCompression[] = {"none", "Zstandard", "LZ4"};
  for (uint8_t c : {0, 1, 2}) {
    // Each compression gets its own file, so the reads below load the image written with that
    // compression. The 8-thread write is the last to overwrite it.
    const std::string kvr = dir + "/" + name + "_" + std::to_string(c) + ".kvr";
    for (uint32_t t : {1u, 8u}) {
      zoru2::kvr::KvrWriteOption w;
      w.compression = c;
      w.thread_count = t;
      const double ms = Ms([&] { return zoru2::kvr::Write(layout.get(), kvr, w); }, ok);
      const std::string what = std::string("KVR write, ") + kCompression[c];
      if (ok) Row(what.c_str(), t, ms, Size(kvr));
    }
    for (uint32_t t : {1u, 8u}) {
      zoru2::kvr::KvrReadOption r;
      r.thread_count = t;
      const double ms = Ms(
          [&] {
            std::unique_ptr<zoru2::Layout> back(zoru2::kvr::Read(kvr, r));
            return back != nullptr;
          },
          ok);
      const std::string what = std::string("KVR read, ") + kCompression[c];
      if (ok) Row(what.c_str(), t, ms, Size(kvr));
    }
  }
}

// All layouts go into one Python script run once. For each file it keeps the best of repeat loads,
// then saves the loaded layout as both GDSII and OASIS, taking the best of repeat saves. It
// deletes each saved file after sizing it.
void RunKlayout(const std::vector<std::pair<std::string, Peer>>& peers, const std::string& dir) {
  std::string script = "import pya, os, time\nfiles = [\n";
  for (const auto& [name, peer] : peers) {
    script += "  ('" + name + "', '" + peer.gds + "', '" + peer.oas + "'),\n";
  }
  script += "]\nout = '" + dir + "/klayout_out'\nrepeat = " + std::to_string(g_repeat) + "\n";
  script += R"PY(
def row(what, ms, size):
    print("  %-34s  1 thr  %9.1f ms  %8.1f MB/s  %8.2f MB" % (what, ms, size / 1e3 / ms if ms > 0 else 0, size / 1e6))
for name, gds, oas in files:
    print("\n== klayout on %s" % name)
    for kind, path in (("GDSII", gds), ("OASIS", oas)):
        if not os.path.exists(path):
            continue
        best = None
        for i in range(repeat):
            ly = None
            t = time.time(); ly = pya.Layout(); ly.read(path); dt = (time.time() - t) * 1e3
            best = dt if best is None else min(best, dt)
        row("klayout %s load" % kind, best, os.path.getsize(path))
        for skind, ext in (("GDSII", ".gds"), ("OASIS", ".oas")):
            target = out + ext
            best = None
            for i in range(repeat):
                t = time.time(); ly.write(target); dt = (time.time() - t) * 1e3
                best = dt if best is None else min(best, dt)
            row("klayout %s save (from %s)" % (skind, kind), best, os.path.getsize(target))
            os.remove(target)
        ly = None
)PY";
  zoru2::bench::RunKlayoutPeer(script);
}

}  // namespace

// The plain run measures both layouts at best of 2. The small run measures vexriscv at best of 3.
// An input whose file is missing is skipped and gets no klayout rows.
int main(int argc, char** argv) {
  zoru2::SetOption(zoru2::kLogLevel, 3);
  const bool small = argc > 1 && std::string(argv[1]) == "small";
  const std::string data = std::string(ZORU_SOURCE_DIR) + "/../shared/data/converted";
  const std::string dir = zoru2::bench::BenchBuildDir() + "/kvr_bench_out";
  fs::create_directories(dir);
  std::vector<std::pair<std::string, std::string>> inputs;
  inputs.emplace_back("vexriscv", data + "/vexriscv.gds.gz");
  if (!small) {
    g_repeat = 2;
    const std::string ram = zoru2::bench::StressLayoutPath();
    // StressLayoutPath can return an empty string, and in that case only vexriscv is measured.
    if (!ram.empty()) inputs.emplace_back("RAM32x16_flat", ram);
  }
  std::printf("MB/s count the bytes of the file written or read (KVR: the KVR image).\n");
  std::vector<std::pair<std::string, Peer>> peers;
  for (const auto& [name, path] : inputs) {
    if (!fs::exists(path)) {
      std::printf("\n== %s: %s missing, skipped\n", name.c_str(), path.c_str());
      continue;
    }
    Peer peer;
    RunOne(name, path, dir, peer);
    peers.emplace_back(name, peer);
  }
  RunKlayout(peers, dir);
  // Every file written by RunOne and klayout lives under dir, so removing dir cleans up all
  // outputs.
  fs::remove_all(dir);
  return 0;
}
