// OASIS merge throughput and tile cache queries. Merges the tile images of
// the RAM32 macro (from memory) and by-name copies of RAM32x16 and vexriscv
// (from files), each next to a plain copy of the same bytes into a file (the
// floor a byte-copying merge can reach); then GetCellsInRegion queries per
// second on a 1000 x 1000 grid. klayout has no byte-copying merge: its way
// to join files is a full read and write, timed for the by-name inputs.

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "bench/support/klayout_peer.h"
#include "bench/support/stress_layout.h"
#include "io/oasis/oasis.h"
#include "io/oasis/oasis_merger.h"
#include "io/oasis/oasis_write.h"
#include "model/layout.h"
#include "tiling/cache_file.h"
#include "tiling/dde_option.h"
#include "tiling/oasis_dde_preprocess.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Merges and plain copies all write this one path, so each run overwrites the last. main deletes
// it at the end.
const std::string kOut = "/tmp/zoru_oasis_merge_bench.oas";

// Best of three runs of f, in seconds.
template <typename F>
double Best(F&& f) {
  // The starting value exceeds any real time, so the first run always sets best.
  double best = 1e30;
  for (int i = 0; i < 3; ++i) {
    const auto start = Clock::now();
    // Any failed run ends the timing with -1, which Print reports as failed.
    if (!f()) return -1;
    best = std::min(best, Seconds(start));
  }
  return best;
}

bool PlainCopy(const std::vector<std::string>& images) {
  std::FILE* f = std::fopen(kOut.c_str(), "wb");
  if (f == nullptr) return false;
  for (const std::string& s : images) std::fwrite(s.data(), 1, s.size(), f);
  return std::fclose(f) == 0;
}

// The input files are read into memory inside the timed call, so the floor includes reading the
// inputs as well as writing them.
bool PlainCopyFiles(const std::vector<std::string>& paths) {
  std::vector<std::string> bytes;
  for (const std::string& p : paths) {
    std::ifstream in(p, std::ios::binary);
    bytes.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  return PlainCopy(bytes);
}

// One merge into kOut; add(merger) adds the inputs.
template <typename Add>
bool Merge(Add&& add) {
  // The && chain gives the order start, add, end. If starting or adding fails, EndMergeFiles is
  // never called.
  zoru2::oasis::OasisMerger merger;
  zoru2::oasis::StartMergeOption option;
  option.output_path = kOut;
  option.parent_cell_name = "TOP";
  return merger.StartMergeFiles(option) && add(merger) &&
         merger.EndMergeFiles(zoru2::oasis::EndMergeOption());
}

bool MergeImages(const std::vector<std::string>& images) {
  return Merge([&](zoru2::oasis::OasisMerger& merger) {
    for (const std::string& s : images) {
      // This overload takes an in-memory image, while MergeFiles passes a path.
      if (!merger.AddMergeFile(s.data(), s.size())) return false;
    }
    return true;
  });
}

bool MergeFiles(const std::vector<std::string>& paths) {
  return Merge([&](zoru2::oasis::OasisMerger& merger) {
    for (const std::string& p : paths) {
      if (!merger.AddMergeFile(p)) return false;
    }
    return true;
  });
}

// Rates are megabytes divided by the best seconds. For example, 100 MB with a 0.5 s merge and a
// 0.25 s copy prints 200 MB/s, 400 MB/s and a ratio of 2.00x. A ratio above 1 means the merge is
// slower than copying.
void Print(const char* job, uint64_t bytes, double merge, double copy) {
  if (merge < 0 || copy < 0) {
    std::printf("%-40s failed\n", job);
    return;
  }
  std::printf("%-40s %8.2f MB  merge %8.1f MB/s  plain copy %8.1f MB/s  ratio %.2fx\n", job,
              bytes / 1e6, bytes / 1e6 / merge, bytes / 1e6 / copy, merge / copy);
}

// The callback can run on any of the tiling threads, so the mutex serialises appends to images.
struct Tiles {
  std::mutex mutex;
  std::vector<std::string> images;
  static void Callback(void* user, zoru2::TileOasData* tile) {
    auto* self = static_cast<Tiles*>(user);
    std::lock_guard<std::mutex> lock(self->mutex);
    // Null buffers are skipped. Each non-null one is copied into a string of its own, so images
    // holds its own bytes.
    for (const auto& [data, size] : tile->oas_buffers) {
      if (data != nullptr) self->images.emplace_back(data, size);
    }
  }
};

void BenchTiles(const std::string& data) {
  Tiles tiles;
  zoru2::DdeOption option;
  option.inputs.push_back(
      zoru2::DdeInput{data + "/converted/RAM32_1RW1R_strict_cblock.oas", {}, ""});
  option.impl.tile_width = option.impl.tile_height = 20;
  option.impl.halo = 1;
  option.impl.thread_count = 8;
  option.impl.tile_callback = &Tiles::Callback;
  option.impl.user_data = &tiles;
  // If tiling fails, nothing is merged and no figures are printed.
  if (zoru2::oasis::DdePreprocess(option) != zoru2::kDdeSuccess) {
    std::printf("tiling failed\n");
    return;
  }
  uint64_t bytes = 0;
  for (const std::string& s : tiles.images) bytes += s.size();
  char job[64];
  // snprintf cuts the label off at 63 characters if the tile count is very long.
  std::snprintf(job, sizeof job, "RAM32 tile images (%zu, memory)", tiles.images.size());
  Print(job, bytes, Best([&] { return MergeImages(tiles.images); }),
        Best([&] { return PlainCopy(tiles.images); }));
}

// A by-name copy of the design, written by our writer.
std::string ByNameCopy(const std::string& path, const std::string& out) {
  // Reads with 8 threads and writes cells by name. An empty string means the read or write failed,
  // which BenchByName checks.
  zoru2::oasis::OasisReadOption read;
  read.thread_count = 8;
  std::unique_ptr<zoru2::Layout> layout(zoru2::oasis::Read(path, read));
  if (layout == nullptr) return "";
  zoru2::oasis::OasisWriteOption write;
  write.write_cell_by_name = true;
  write.thread_count = 8;
  return zoru2::oasis::Write(layout.get(), out, write) ? out : "";
}

void BenchByName(const std::string& name, const std::string& path) {
  const std::string copy = ByNameCopy(path, "/tmp/zoru_oasis_merge_bench_" + name + ".oas");
  if (copy.empty()) {
    std::printf("%s: no by-name copy\n", name.c_str());
    return;
  }
  const std::vector<std::string> paths = {copy};
  // The copy's file size is the byte count for both rates.
  Print((name + " by name (file)").c_str(), fs::file_size(copy),
        Best([&] { return MergeFiles(paths); }), Best([&] { return PlainCopyFiles(paths); }));
  // klayout's timed read and write of the same by-name file prints in the same column layout. The
  // script deletes its own output.
  zoru2::bench::RunKlayoutPeer(
      "import pya, time\n"
      "t = time.time()\n"
      "ly = pya.Layout()\n"
      "ly.read('" +
      copy +
      "')\n"
      "opt = pya.SaveLayoutOptions()\n"
      "opt.oasis_write_cblocks = True\n"
      "opt.oasis_strict_mode = True\n"
      "ly.write('/tmp/zoru_oasis_merge_bench_klayout.oas', opt)\n"
      "s = time.time() - t\n"
      "import os\n"
      "n = os.path.getsize('" +
      copy +
      "')\n"
      "print('%-40s %8.2f MB  read+write %8.1f MB/s' % ('klayout " +
      name +
      "', n / 1e6, n / 1e6 / s))\n"
      "os.remove('/tmp/zoru_oasis_merge_bench_klayout.oas')\n");
  fs::remove(copy);
}

void BenchQueries() {
  const std::string src = "/tmp/zoru_oasis_merge_bench_src.oas";
  std::ofstream(src) << "x";
  zoru2::CacheFileOption option;
  option.cache_path = "/tmp/zoru_oasis_merge_bench.cache";
  option.first_oas_path = option.second_oas_path = src;
  // The tile offsets written below hold one entry per tile of this grid.
  option.grid = {0, 0, 1000, 1000, 1010, 1010, 1000, 1000};
  std::vector<uint64_t> offsets(option.grid.TileCount());
  // Offset i for tile i gives every tile a distinct entry.
  for (size_t i = 0; i < offsets.size(); ++i) offsets[i] = i;
  if (!zoru2::CacheFileWriter::WriteCacheFile(option, offsets)) return;
  zoru2::CacheFileReader reader;
  if (!reader.BeginFile(option.cache_path)) return;
  std::mt19937 random(1);
  // Corners fall anywhere in 0 to 999000 and sides run from 1 to 20000, so windows range from a
  // single tile to many.
  std::uniform_int_distribution<int> pos(0, 999000), size(1, 20000);
  std::vector<uint64_t> out;
  const int n = 200000;
  uint64_t found = 0;
  const auto start = Clock::now();
  for (int i = 0; i < n; ++i) {
    const int x = pos(random), y = pos(random);
    // The out vector is reused across queries, and its size after each call is summed to give
    // windows per query.
    reader.GetCellsInRegion(zoru2::Box<int>(x, y, x + size(random), y + size(random)), out);
    found += out.size();
  }
  const double s = Seconds(start);
  std::printf("GetCellsInRegion 1000x1000 grid: %.0f queries/s (%.1f windows per query)\n", n / s,
              double(found) / n);
  reader.EndFile();
  fs::remove(option.cache_path);
  fs::remove(src);
}

}  // namespace

int main() {
  const std::string data = std::string(ZORU_SOURCE_DIR) + "/../shared/data";
  // Without the data folder the program prints a notice and exits with status 0, running nothing.
  if (!fs::exists(data)) {
    std::printf("no ../shared/data\n");
    return 0;
  }
  BenchTiles(data);
  // An empty path skips the RAM32x16 job, while the other jobs still run.
  const std::string ram32x16 = zoru2::bench::StressLayoutPath();
  if (!ram32x16.empty()) BenchByName("RAM32x16", ram32x16);
  BenchByName("vexriscv", data + "/converted/vexriscv_strict_cblock.oas");
  BenchQueries();
  fs::remove(kOut);
  return 0;
}
