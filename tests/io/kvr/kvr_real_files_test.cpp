// Every GDSII and OASIS file of ../shared/data that our readers load goes
// Layout -> KVR -> Layout: written with every compression, on one and eight
// threads, to a file and to a string stream, and read back on one and eight
// threads from the file and from memory. The canonical dump with expanded
// repetitions must equal the source's after the losses KVR states (texts by
// string and truncated anchor, odd path widths less one). The dump sorts its
// lines, so texts compare as multisets: every coincident copy counts.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "io/kvr/kvr.h"
#include "model/cell.h"
#include "model/layout.h"
#include "tests/io/kvr/kvr_test_support.h"
#include "tests/support/layout_dump.h"
#include "tests/support/test_env.h"

namespace zoru2::kvr::test {
namespace {

namespace zt = ::zoru2::test;

struct Config {
  uint8_t compression;
  uint32_t write_threads;
  bool to_file;
  uint32_t read_threads;
  bool from_file;
};

std::string Describe(const Config& c) {
  return "compression " + std::to_string(c.compression) + ", " + std::to_string(c.write_threads) +
         " writer threads to " + (c.to_file ? "file" : "stream") + ", " +
         std::to_string(c.read_threads) + " reader threads from " +
         (c.from_file ? "file" : "memory");
}

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer tree skips the largest sources (over 1.5 MB: each takes
// minutes there) unless ZORU_KVR_ALL_FILES is set in the environment.
constexpr uintmax_t kMaxSourceBytes = 1500000;
#else
constexpr uintmax_t kMaxSourceBytes = UINTMAX_MAX;
#endif

// The content size of a gzip file: its last four bytes (little endian),
// the size modulo 2^32; 0 when unreadable.
uintmax_t GzipContentSize(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  unsigned char b[4] = {};
  if (!in.seekg(-4, std::ios::end) || !in.read(reinterpret_cast<char*>(b), 4)) return 0;
  return uintmax_t{b[0]} | uintmax_t{b[1]} << 8 | uintmax_t{b[2]} << 16 | uintmax_t{b[3]} << 24;
}

bool TooLarge(const std::string& path) {
  static const bool all = std::getenv("ZORU_KVR_ALL_FILES") != nullptr;
  if (all) return false;
  // OASIS is dense (a compressed one holds texts and shapes by the hundred
  // thousand): its content size is what the round trip costs.
  if (path.ends_with(".oas.gz")) return GzipContentSize(path) > kMaxSourceBytes;
  return std::filesystem::file_size(path) > kMaxSourceBytes;
}

// Writes and reads back one source under every configuration; returns the
// number of round trips done.
int RoundTrip(const std::string& path, const std::vector<Config>& configs, const std::string& dir) {
  if (TooLarge(path)) return 0;
  std::unique_ptr<Layout> source = LoadSource(path);
  if (source == nullptr) return 0;
  ApplyKvrLosses(*source);
  const std::string expected = zt::DumpLayout(*source, ExpandedDump());
  const std::string top = source->TopCell() != nullptr ? source->TopCell()->GetName() : "";
  const std::string file = dir + "/" + std::filesystem::path(path).filename().string() + ".kvr";
  int done = 0;
  for (const Config& c : configs) {
    SCOPED_TRACE(path + ": " + Describe(c));
    KvrWriteOption w;
    w.compression = c.compression;
    w.thread_count = c.write_threads;
    std::string bytes;
    ::testing::internal::CaptureStdout();
    bool written = false;
    if (c.to_file) {
      written = Write(source.get(), file, w);
    } else {
      std::stringstream image;
      written = Write(source.get(), image, w);
      bytes = image.str();
    }
    std::string log = ::testing::internal::GetCapturedStdout();
    EXPECT_TRUE(written) << log;
    if (!written) continue;
    if (c.to_file && !c.from_file) {
      std::ifstream in(file, std::ios::binary);
      bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    if (!c.to_file && c.from_file) {
      std::ofstream(file, std::ios::binary) << bytes;
    }
    KvrReadOption r;
    r.thread_count = c.read_threads;
    r.keep_zero_area = true;
    ::testing::internal::CaptureStdout();
    std::unique_ptr<Layout> back(c.from_file ? Read(file, r) : Read(bytes.data(), bytes.size(), r));
    log = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(back, nullptr) << log;
    if (back == nullptr) continue;
    EXPECT_DOUBLE_EQ(back->GetDatabaseUnit(), source->GetDatabaseUnit());
    EXPECT_EQ(back->TopCell() != nullptr ? back->TopCell()->GetName() : "", top);
    EXPECT_TRUE(zt::DumpsEqual(expected, zt::DumpLayout(*back, ExpandedDump())));
    // The layer table holds the layers the written cells use, with their
    // names.
    for (const auto& entry : back->GetLayerTable()) {
      EXPECT_EQ(entry.second, source->GetLayerName(entry.first));
    }
    ++done;
  }
  return done;
}

constexpr int kShards = 8;

// Shard k takes every kShards-th file; each file gets two configurations,
// rotated over the files so that every combination is met.
void RunShard(int shard) {
  SKIP_WITHOUT_SHARED_DATA();
  const std::vector<std::string> files = RealLayoutFiles();
  ASSERT_FALSE(files.empty());
  const std::string dir = zt::MakeTempDir("kvr_real_" + std::to_string(shard));
  int done = 0;
  for (size_t i = static_cast<size_t>(shard); i < files.size(); i += kShards) {
    const uint8_t c = static_cast<uint8_t>(i % 3);
    const std::vector<Config> configs = {
        {c, 1, (i / 3) % 2 == 0, 1, (i / 6) % 2 == 0},
        {static_cast<uint8_t>((c + 1) % 3), 8, (i / 3) % 2 != 0, 8, (i / 6) % 2 != 0},
    };
    done += RoundTrip(files[i], configs, dir);
  }
  EXPECT_GT(done, 0);
  std::filesystem::remove_all(dir);
}

TEST(KvrRealFiles, RoundTripShard0) { RunShard(0); }
TEST(KvrRealFiles, RoundTripShard1) { RunShard(1); }
TEST(KvrRealFiles, RoundTripShard2) { RunShard(2); }
TEST(KvrRealFiles, RoundTripShard3) { RunShard(3); }
TEST(KvrRealFiles, RoundTripShard4) { RunShard(4); }
TEST(KvrRealFiles, RoundTripShard5) { RunShard(5); }
TEST(KvrRealFiles, RoundTripShard6) { RunShard(6); }
TEST(KvrRealFiles, RoundTripShard7) { RunShard(7); }

// A few real designs under every combination of compression, writer threads
// and sink, each read back on one and eight threads from file and memory.
TEST(KvrRealFiles, EveryCombinationOnRealDesigns) {
  SKIP_WITHOUT_SHARED_DATA();
  const std::string data = zt::SharedDataDir();
  const std::string dir = zt::MakeTempDir("kvr_real_all");
  std::vector<Config> configs;
  for (uint8_t c : {0, 1, 2}) {
    for (uint32_t wt : {1u, 8u}) {
      for (bool to_file : {false, true}) {
        for (uint32_t rt : {1u, 8u}) {
          configs.push_back({c, wt, to_file, rt, rt == 8 ? !to_file : to_file});
        }
      }
    }
  }
  for (const char* f : {"converted/sky130_fd_sc_hd_strict.oas", "klayout/testdata/oasis/t10.1.oas",
                        "klayout/testdata/gds/arefs.gds"}) {
    if (std::filesystem::exists(data + "/" + f)) {
      EXPECT_EQ(RoundTrip(data + "/" + f, configs, dir), static_cast<int>(configs.size())) << f;
    }
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace zoru2::kvr::test
