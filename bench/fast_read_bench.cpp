// The read-ahead reader against plain sequential reads, with a consumer that
// does a fixed amount of work per MiB, so the overlap of reading and
// processing shows: FastRead tops up its 20 MiB buffer on its own thread
// while the consumer works. The input is a 256 MiB file of mixed bytes, plain
// and gzip (level 1), made once in the system's temporary folder and reused.
// The peers are fread and gzread into a buffer of the same size on the
// consumer's thread. No klayout job reads raw files, so there is no peer tool.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "parser/common/fast_read.h"

namespace {

using parser::common::FastRead;

constexpr size_t kFileBytes = size_t{256} << 20;
constexpr unsigned kChunk = 1u << 20;

std::string InputPath(bool gz) {
  const auto dir = std::filesystem::temp_directory_path() / "zoru_fast_read_bench";
  const std::string plain = (dir / "input.bin").string();
  const std::string packed = plain + ".gz";
  if (!std::filesystem::exists(packed)) {
    std::filesystem::create_directories(dir);
    std::vector<char> block(kChunk);
    uint32_t x = 1;
    FILE* f = std::fopen(plain.c_str(), "wb");
    gzFile g = gzopen(packed.c_str(), "wb1");
    for (size_t done = 0; done < kFileBytes; done += kChunk) {
      // Half random, half runs: gzip has work to do on both.
      for (unsigned i = 0; i < kChunk; ++i) {
        x = x * 1664525u + 1013904223u;
        block[i] = static_cast<char>(i & 1024 ? (x >> 24) : (i >> 12));
      }
      std::fwrite(block.data(), 1, kChunk, f);
      gzwrite(g, block.data(), kChunk);
    }
    std::fclose(f);
    gzclose(g);
  }
  return gz ? packed : plain;
}

// A fixed amount of work per chunk (a few passes of a running hash).
uint64_t Consume(const char* data, unsigned n, int passes) {
  uint64_t h = 1469598103934665603ull;
  for (int p = 0; p < passes; ++p) {
    for (unsigned i = 0; i < n; ++i)
      h = (h ^ static_cast<unsigned char>(data[i])) * 1099511628211ull;
  }
  return h;
}

void Report(benchmark::State& state) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(kFileBytes));
}

void BM_FastRead(benchmark::State& state) {
  const bool gz = state.range(0) != 0;
  const int passes = static_cast<int>(state.range(1));
  const std::string path = InputPath(gz);
  std::vector<char> chunk(kChunk);
  for (auto _ : state) {
    FastRead reader;
    reader.Open(path, "rb", gz ? FastRead::kGzip : 0);
    uint64_t h = 0;
    for (unsigned n; (n = reader.Read(chunk.data(), kChunk)) > 0;)
      h ^= Consume(chunk.data(), n, passes);
    reader.Close();
    benchmark::DoNotOptimize(h);
  }
  Report(state);
}

void BM_SequentialRead(benchmark::State& state) {
  const bool gz = state.range(0) != 0;
  const int passes = static_cast<int>(state.range(1));
  const std::string path = InputPath(gz);
  std::vector<char> buffer(FastRead::kCapacity);
  for (auto _ : state) {
    uint64_t h = 0;
    if (gz) {
      gzFile g = gzopen(path.c_str(), "rb");
      for (int n; (n = gzread(g, buffer.data(), FastRead::kCapacity)) > 0;) {
        for (int off = 0; off < n; off += kChunk) {
          h ^= Consume(buffer.data() + off, std::min<unsigned>(kChunk, n - off), passes);
        }
      }
      gzclose(g);
    } else {
      FILE* f = std::fopen(path.c_str(), "rb");
      for (size_t n; (n = std::fread(buffer.data(), 1, FastRead::kCapacity, f)) > 0;) {
        for (size_t off = 0; off < n; off += kChunk) {
          h ^= Consume(buffer.data() + off,
                       static_cast<unsigned>(std::min<size_t>(kChunk, n - off)), passes);
        }
      }
      std::fclose(f);
    }
    benchmark::DoNotOptimize(h);
  }
  Report(state);
}

// Arguments: gzip (0/1), consumer passes per byte (0: reading alone).
BENCHMARK(BM_FastRead)->ArgsProduct({{0, 1}, {0, 1}})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SequentialRead)->ArgsProduct({{0, 1}, {0, 1}})->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
