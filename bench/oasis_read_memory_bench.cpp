// Peak memory of OASIS reads on 1 and 8 threads, next to klayout loading the
// same files: the flat strict CBLOCK RAM32x16 stress layout, its gzip form,
// and two generated files that stress the reader's buffers:
//   blocks.oas      8 cells, each one CBLOCK of 256 MiB (a rectangle and PAD
//                   records): every thread needs a large block buffer; also
//                   read with max_block_memory at 512 MiB;
//   padded.oas.gz   8 small cells and 256 MiB of PAD records before the
//                   CELLNAME table, gzip: a large image from a 256 KiB file.
// Each read runs in a child process of its own; its peak RSS is that of the
// whole child (ru_maxrss), its wall time that of the read call alone.
// klayout's figures are its load time measured inside klayout and the peak
// RSS of the whole klayout process.
//
//   oasis_read_memory_bench [flat.oas]   (default: RAM32x16 from the shared
//                                         stress-layout script)

#include <unistd.h>
#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "bench/support/child_run.h"
#include "bench/support/stress_layout.h"
#include "core/option.h"
#include "io/oasis/oasis.h"
#include "model/layout.h"

namespace {

namespace fs = std::filesystem;

constexpr uint64_t kMib = uint64_t{1} << 20;
constexpr uint64_t kPad = 256 * kMib;

// --- OASIS bytes for the generated files ---------------------------------

void U(std::string& out, uint64_t v) {
  do {
    const uint8_t b = v & 0x7F;
    v >>= 7;
    out.push_back(static_cast<char>(v != 0 ? b | 0x80 : b));
  } while (v != 0);
}

void Str(std::string& out, const std::string& s) {
  U(out, s.size());
  out += s;
}

// A rectangle on 1/0, 5 x 5 at (x, 0).
std::string Rect(uint64_t x) {
  std::string r = "\x14\x7B";
  U(r, 1);
  U(r, 0);
  U(r, 5);
  U(r, 5);
  U(r, x << 1);
  U(r, 0);
  return r;
}

// A CBLOCK of the rectangle and `pad` PAD records, deflated piece by piece.
std::string RectAndPadBlock(uint64_t x, uint64_t pad) {
  const std::string rect = Rect(x);
  z_stream z{};
  deflateInit2(&z, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
  std::string packed;
  std::vector<char> zeros(kMib, 0), buf(kMib);
  auto feed = [&](const char* data, uint64_t n, int flush) {
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
    z.avail_in = static_cast<uInt>(n);
    do {
      z.next_out = reinterpret_cast<Bytef*>(buf.data());
      z.avail_out = static_cast<uInt>(buf.size());
      deflate(&z, flush);
      packed.append(buf.data(), buf.size() - z.avail_out);
    } while (z.avail_out == 0);
  };
  feed(rect.data(), rect.size(), Z_NO_FLUSH);
  for (uint64_t left = pad; left > 0;) {
    const uint64_t n = std::min<uint64_t>(left, zeros.size());
    left -= n;
    feed(zeros.data(), n, left == 0 ? Z_FINISH : Z_NO_FLUSH);
  }
  deflateEnd(&z);
  std::string block = "\x22";
  U(block, 0);
  U(block, rect.size() + pad);
  U(block, packed.size());
  return block + packed;
}

// Writes a strict file: magic, START (table offsets in END), the cells, then
// `between` bytes of PAD records, the CELLNAME table with one S_CELL_OFFSET
// per cell, and END. Gzip when the path ends in ".gz".
bool WriteStrict(const std::string& path, const std::vector<std::string>& cell_bodies,
                 uint64_t between) {
  std::string head = std::string("%SEMI-OASIS\r\n") + '\x01';
  Str(head, "1.0");
  head.push_back('\0');
  U(head, 1000);
  U(head, 1);
  std::string cells;
  std::vector<uint64_t> offsets;
  for (size_t i = 0; i < cell_bodies.size(); ++i) {
    offsets.push_back(head.size() + cells.size());
    cells.push_back('\x0D');
    U(cells, i);
    cells += cell_bodies[i];
  }
  const uint64_t table = head.size() + cells.size() + between;
  std::string tail;
  for (size_t i = 0; i < cell_bodies.size(); ++i) {
    tail.push_back('\x03');
    Str(tail, std::string(1, 'C').append(std::to_string(i)));
    tail += "\x1C\x15";
    Str(tail, "S_CELL_OFFSET");
    U(tail, 8);
    U(tail, offsets[i]);
  }
  // END: table offsets (the CELLNAME table strict, the others absent), a
  // padding string to 256 bytes and no validation.
  std::string end = "\x02";
  for (int t = 0; t < 6; ++t) {
    U(end, 1);
    U(end, t == 0 ? table : 0);
  }
  const size_t padding = 256 - end.size() - 2 - 1;
  U(end, padding);
  end += std::string(padding, '\0');
  U(end, 0);
  const bool gz = path.ends_with(".gz");
  gzFile g = gz ? gzopen(path.c_str(), "wb6") : nullptr;
  std::ofstream plain;
  if (!gz) plain.open(path, std::ios::binary);
  auto put = [&](const char* data, uint64_t n) {
    if (gz) return gzwrite(g, data, static_cast<unsigned>(n)) == static_cast<int>(n);
    return static_cast<bool>(plain.write(data, static_cast<std::streamsize>(n)));
  };
  bool ok = put(head.data(), head.size()) && put(cells.data(), cells.size());
  const std::vector<char> zeros(kMib, 0);
  for (uint64_t left = between; ok && left > 0;) {
    const uint64_t n = std::min<uint64_t>(left, zeros.size());
    ok = put(zeros.data(), n);
    left -= n;
  }
  ok = ok && put(tail.data(), tail.size()) && put(end.data(), end.size());
  if (gz) return gzclose(g) == Z_OK && ok;
  return ok;
}

// --- Figures from a child process ----------------------------------------

struct Figures {
  double seconds = -1;  // of the job, as the child reports it
  double rss_mb = 0;    // peak resident set of the whole child
};

// Runs job in a child of its own; the job prints the seconds of its timed
// part first.
Figures InChild(const std::function<void()>& job) {
  const zoru2::bench::ChildRun run = zoru2::bench::RunInChild(job);
  Figures f;
  if (run.ok) {
    f.seconds = std::atof(run.output.c_str());
    f.rss_mb = run.rss_mb;
  }
  return f;
}

Figures ZoruRead(const std::string& path, uint32_t threads, uint64_t block_budget) {
  return InChild([&] {
    zoru2::SetOption(zoru2::kLogLevel, 3);
    zoru2::oasis::OasisReadOption option;
    option.thread_count = threads;
    if (block_budget != 0) option.max_block_memory = block_budget;
    const auto start = std::chrono::steady_clock::now();
    std::unique_ptr<zoru2::Layout> layout(zoru2::oasis::Read(path, option));
    const double s =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (layout == nullptr) _exit(1);
    std::printf("%.6f\n", s);
    std::fflush(stdout);
    // Releasing the layout is not part of the job.
    layout.release();
    _exit(0);
  });
}

Figures KlayoutLoad(const std::string& path, const std::string& script) {
  return InChild([&] {
    const std::string file = "file=" + path;
    execlp("klayout", "klayout", "-b", "-r", script.c_str(), "-rd", file.c_str(),
           static_cast<char*>(nullptr));
  });
}

void Row(const std::string& job, const std::string& threads, const Figures& f) {
  if (f.seconds < 0) {
    std::printf("%-44s %8s %10s %10s\n", job.c_str(), threads.c_str(), "failed", "-");
    return;
  }
  std::printf("%-44s %8s %10.3f %10.0f\n", job.c_str(), threads.c_str(), f.seconds, f.rss_mb);
}

}  // namespace

int main(int argc, char** argv) {
  // Options of the benchmark runner ("--...") are not paths.
  std::string flat;
  for (int i = 1; i < argc; ++i) {
    if (!std::string(argv[i]).starts_with("--")) flat = argv[i];
  }
  if (flat.empty()) flat = zoru2::bench::StressLayoutPath();
  // A fresh private folder for the generated files.
  std::string dir = fs::temp_directory_path().string() + "/zoru_read_memory_XXXXXX";
  if (mkdtemp(dir.data()) == nullptr) {
    std::cout << "no temporary folder: nothing to measure\n";
    return 0;
  }
  struct Input {
    std::string name, path, what;
    bool with_budget;  // also read with a 512 MiB block budget
  };
  std::vector<Input> inputs;
  if (!flat.empty() && fs::exists(flat)) {
    const std::string gz = dir + "/" + fs::path(flat).filename().string() + ".gz";
    std::ifstream in(flat, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    gzFile g = gzopen(gz.c_str(), "wb6");
    const bool ok = g != nullptr &&
                    gzwrite(g, bytes.data(), static_cast<unsigned>(bytes.size())) ==
                        static_cast<int>(bytes.size()) &&
                    gzclose(g) == Z_OK;
    inputs.push_back({fs::path(flat).filename().string(), flat, "flat strict CBLOCK OASIS", false});
    if (ok) inputs.push_back({fs::path(gz).filename().string(), gz, "the same, gzip", false});
  } else {
    std::cout << "no flat stress layout: its rows are left out\n";
  }
  std::vector<std::string> blocks, small;
  for (uint64_t i = 0; i < 8; ++i) {
    blocks.push_back(RectAndPadBlock(i * 10, kPad));
    small.push_back(Rect(i * 10));
  }
  if (WriteStrict(dir + "/blocks.oas", blocks, 0)) {
    inputs.push_back({"blocks.oas", dir + "/blocks.oas", "8 cells of one 256 MiB CBLOCK", true});
  }
  if (WriteStrict(dir + "/padded.oas.gz", small, kPad)) {
    inputs.push_back(
        {"padded.oas.gz", dir + "/padded.oas.gz", "8 cells, gzip of a 256 MiB image", false});
  }
  const std::string script = dir + "/load.py";
  std::ofstream(script) << "import pya, time\n"
                           "t = time.time()\n"
                           "ly = pya.Layout()\n"
                           "ly.read(file)\n"
                           "print('%.6f' % (time.time() - t))\n";
  const bool klayout = std::system("command -v klayout >/dev/null 2>&1") == 0;
  double load[3];
  if (getloadavg(load, 3) == 3) std::printf("load average: %.2f\n", load[0]);
  std::printf("%-44s %8s %10s %10s\n", "job", "threads", "wall(s)", "peakRSS(MB)");
  for (const Input& in : inputs) {
    std::printf("%s: %.2f MB, %s\n", in.path.c_str(), fs::file_size(in.path) / 1e6,
                in.what.c_str());
    for (uint32_t threads : {1u, 8u}) {
      Row("oasis::Read " + in.name, std::to_string(threads), ZoruRead(in.path, threads, 0));
    }
    if (in.with_budget) {
      Row("oasis::Read " + in.name + ", budget 512 MiB", "8", ZoruRead(in.path, 8, 512 * kMib));
    }
    if (klayout) Row("klayout load " + in.name, "1", KlayoutLoad(in.path, script));
  }
  if (!klayout) std::cout << "klayout not found: no peer figures\n";
  fs::remove_all(dir);
  return 0;
}
