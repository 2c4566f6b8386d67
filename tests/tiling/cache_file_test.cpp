// The tile cache file: exact bytes, every refusal, region queries, and the
// offsets of a real merged tiling used to read back a region.

#include "tiling/cache_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <fstream>
#include <random>

#include "io/oasis/oasis.h"
#include "io/oasis/oasis_merger.h"
#include "io/oasis/oasis_write.h"
#include "model/layout.h"
#include "tests/support/test_env.h"
#include "tests/tiling/tiling_support.h"
#include "tiling/oasis_dde_preprocess.h"

namespace zoru2 {
namespace {

// Reads the whole file as bytes; a file that can't be opened yields an empty string.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The temporary stream is closed at the end of the statement, so the bytes are on disk before the
// next call.
void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

bool Exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

// Appends the raw bytes of v in the machine's own byte order, as the expected images below assume
// the writer uses.
template <typename T>
void Put(std::string& out, T v) {
  out.append(reinterpret_cast<const char*>(&v), sizeof v);
}

// Windows 12 by 22 stepped 10 and 20 overlap their neighbours by 2 in each direction; 2 rows by 3
// columns give six tiles, one per entry of offsets_.
CacheGridParam Grid2x3() {
  CacheGridParam g;
  g.origin_x = -100;
  g.origin_y = 50;
  g.step_x = 10;
  g.step_y = 20;
  g.width = 12;
  g.height = 22;
  g.rows = 2;
  g.columns = 3;
  return g;
}

class CacheFileTest : public testing::Test {
 protected:
  // Both sources are real files because the writer records their last write times; extra_value
  // holds 8 bytes including a zero and 0xff, so it is copied as bytes, not as a C string.
  void SetUp() override {
    dir_ = test::MakeTempDir("cache_file");
    option_.cache_path = dir_ + "/tiles.cache";
    option_.first_oas_path = dir_ + "/a.oas";
    option_.second_oas_path = dir_ + "/second.oas";
    WriteFile(option_.first_oas_path, "first");
    WriteFile(option_.second_oas_path, "second");
    option_.extra_value = {'x', 0, 1, 2, 3, 4, 5, char(0xff)};
    option_.grid = Grid2x3();
  }
  std::string dir_;
  CacheFileOption option_;
  // Row-major, row 0 then row 1; the last exceeds 32 bits, so the offset fields must be 64-bit.
  const std::vector<uint64_t> offsets_ = {11, 12, 13, 21, 22, 0xFFFFFFFFFFull};
};

// The image is the 8-byte head, for each source a uint32 length, the path and an int64 time, 8
// extra bytes, the origin as two int32, step_x, step_y, width, height, rows and columns as uint32,
// the offsets as uint64 and the total size as uint64; the fixed part is 8 + 24 + 8 + 8 + 24 + 8 =
// 80 bytes plus 6 offsets of 8.
TEST_F(CacheFileTest, WritesTheFormatByteForByte) {
  ASSERT_TRUE(CacheFileWriter::WriteCacheFile(option_, offsets_));
  int64_t t1 = 0, t2 = 0;
  ASSERT_TRUE(CacheFileWriter::GetOasisLastWriteTime(option_.first_oas_path, t1));
  ASSERT_TRUE(CacheFileWriter::GetOasisLastWriteTime(option_.second_oas_path, t2));
  struct stat st;
  ASSERT_EQ(::stat(option_.first_oas_path.c_str(), &st), 0);
  // The recorded time is the file's modification time in nanoseconds since the Unix epoch, minus
  // the fixed shift written here.
  EXPECT_EQ(t1,
            int64_t{st.st_mtim.tv_sec} * 1000000000 + st.st_mtim.tv_nsec - 6437664000000000000LL);
  std::string expected = "ZOCAC301";
  Put<uint32_t>(expected, option_.first_oas_path.size());
  expected += option_.first_oas_path;
  Put<int64_t>(expected, t1);
  Put<uint32_t>(expected, option_.second_oas_path.size());
  expected += option_.second_oas_path;
  Put<int64_t>(expected, t2);
  expected.append(option_.extra_value.data(), 8);
  for (int32_t v : {-100, 50}) Put(expected, v);
  for (uint32_t v : {10u, 20u, 12u, 22u, 2u, 3u}) Put(expected, v);
  for (uint64_t v : offsets_) Put(expected, v);
  const uint64_t size = 80 + option_.first_oas_path.size() + option_.second_oas_path.size() + 48;
  Put<uint64_t>(expected, size);
  const std::string got = ReadFile(option_.cache_path);
  EXPECT_EQ(got.size(), size);
  EXPECT_EQ(got, expected);

  CacheFileReader reader;
  ASSERT_TRUE(reader.BeginFile(option_.cache_path));
  EXPECT_EQ(reader.first_oas_path(), option_.first_oas_path);
  EXPECT_EQ(reader.second_oas_path(), option_.second_oas_path);
  EXPECT_EQ(reader.extra_value(), option_.extra_value);
  // Compared byte for byte, so every field of the grid must come back unchanged.
  EXPECT_EQ(std::memcmp(&reader.grid(), &option_.grid, sizeof(CacheGridParam)), 0);
  EXPECT_TRUE(reader.EndFile());
}

// Each query returns the offsets of the windows its box overlaps, in row-major order, and replaces
// whatever out held (it starts as {99}).
TEST_F(CacheFileTest, RegionQueriesFollowTheGrid) {
  ASSERT_TRUE(CacheFileWriter::WriteCacheFile(option_, offsets_));
  CacheFileReader reader;
  ASSERT_TRUE(reader.BeginFile(option_.cache_path));
  // Windows: columns at x -100, -90, -80 (12 wide), rows at y 50, 70 (22 high).
  struct Case {
    const char* name;
    Box<int> box;
    std::vector<uint64_t> expected;
  };
  // E.g. x -85..-83 lies only in [-90, -78], the middle column, giving 12 and 22; a box starting
  // at -68 only touches [-80, -68], so the last column is not hit; y 71..72 lies in both rows'
  // overlap [70, 72], giving 13 and the large offset.
  const std::vector<Case> cases = {
      {"whole grid", Box<int>(-1000, -1000, 1000, 1000), offsets_},
      {"one column", Box<int>(-85, 0, -83, 1000), {12, 22}},
      {"one window", Box<int>(-99, 51, -98, 52), {11}},
      {"outside", Box<int>(500, 500, 600, 600), {}},
      {"touching the right edge of the last column", Box<int>(-68, 0, -60, 1000), {}},
      {"the band two rows share", Box<int>(-75, 71, -74, 72), {13, 0xFFFFFFFFFFull}},
  };
  for (const Case& c : cases) {
    std::vector<uint64_t> out = {99};
    EXPECT_TRUE(reader.GetCellsInRegion(c.box, out)) << c.name;
    EXPECT_EQ(out, c.expected) << c.name;
  }
  // A zero-width box is not an error: the query succeeds, clears out and logs the empty region.
  std::vector<uint64_t> out = {1};
  const std::string log =
      test::Captured([&] { EXPECT_TRUE(reader.GetCellsInRegion(Box<int>(5, 5, 5, 9), out)); });
  EXPECT_TRUE(out.empty());
  EXPECT_NE(log.find("Region is empty when getting cells using cache file."), std::string::npos);
  EXPECT_TRUE(reader.EndFile());
}

// Each case changes a copy of the good input; every refusal must log its message and leave no
// cache file behind.
TEST_F(CacheFileTest, WriterRefusals) {
  struct Case {
    const char* name;
    std::function<void(CacheFileOption&, std::vector<uint64_t>&)> change;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"step_x 0", [](CacheFileOption& o, auto&) { o.grid.step_x = 0; },
       "Failed in checking CacheGridParam. step_x: 0 step_y: 20 width: 12 height: 22 rows: 2 "
       "columns: 3"},
      {"five offsets", [](CacheFileOption&, auto& v) { v.pop_back(); },
       "Failed in checking cache in_param's size. GridParamSize: 6 In param offsets size: 5"},
      {"missing source", [](CacheFileOption& o, auto&) { o.second_oas_path += ".none"; },
       "when writing cache file. Error code: "},
      {"cache in a missing folder",
       [](CacheFileOption& o, auto&) { o.cache_path = o.cache_path + ".d/x/tiles.cache"; },
       "Failed in opening "},
  };
  for (const Case& c : cases) {
    CacheFileOption option = option_;
    std::vector<uint64_t> offsets = offsets_;
    c.change(option, offsets);
    const std::string log =
        test::Captured([&] { EXPECT_FALSE(CacheFileWriter::WriteCacheFile(option, offsets)); });
    EXPECT_NE(log.find(c.message), std::string::npos) << c.name << "\n" << log;
    EXPECT_FALSE(Exists(option.cache_path)) << c.name;
  }
}

// /dev/full opens but refuses every write, so only the write error path can fail here.
TEST_F(CacheFileTest, WriteErrorsAreReported) {
  if (!Exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  option_.cache_path = "/dev/full";
  const std::string log =
      test::Captured([&] { EXPECT_FALSE(CacheFileWriter::WriteCacheFile(option_, offsets_)); });
  EXPECT_NE(log.find("[ERROR]"), std::string::npos) << log;
}

// A reader that never opened a file refuses queries, the parameter read and EndFile, and a missing
// cache fails to open.
TEST_F(CacheFileTest, ReaderRefusals) {
  ASSERT_TRUE(CacheFileWriter::WriteCacheFile(option_, offsets_));
  const std::string good = ReadFile(option_.cache_path);
  CacheFileReader reader;
  std::vector<uint64_t> out;
  std::string path;
  std::string log = test::Captured([&] {
    EXPECT_FALSE(reader.GetCellsInRegion(Box<int>(0, 0, 1, 1), out));
    EXPECT_FALSE(reader.ReadAndCheckOasisFileParam(path));
    EXPECT_FALSE(reader.EndFile());
    EXPECT_FALSE(reader.BeginFile(dir_ + "/none.cache"));
  });
  for (const char* m : {"Cache file stream is not opened yet when getting cells using cache file.",
                        "Cache file stream is not opened yet when reading ",
                        "Cache file stream is already closed.", "Failed in opening "}) {
    EXPECT_NE(log.find(m), std::string::npos) << m;
  }
  ASSERT_TRUE(reader.BeginFile(option_.cache_path));
  // A second BeginFile while open is refused without closing the stream already open.
  log = test::Captured([&] { EXPECT_FALSE(reader.BeginFile(option_.cache_path)); });
  EXPECT_NE(log.find("Cache file stream is not closed."), std::string::npos);
  EXPECT_TRUE(reader.GetCellsInRegion(Box<int>(-1000, -1000, 1000, 1000), out));  // still open
  ASSERT_TRUE(reader.EndFile());

  // Crafted files: the size field always matches, so only the named check
  // can refuse them.
  const size_t l1 = option_.first_oas_path.size();
  // Offset of the origin in the image: 8-byte head plus two length, path and time groups (24 bytes
  // plus both paths) plus 8 extra bytes; rows sit 24 bytes further, columns 28.
  const size_t grid_at = 40 + l1 + option_.second_oas_path.size();
  // Rewrites the trailing size field to the new length so the size check passes and a later check
  // must refuse.
  auto with_size = [](std::string bytes) {
    bytes.resize(bytes.size() - 8);
    Put<uint64_t>(bytes, bytes.size() + 8);
    return bytes;
  };
  auto patch32 = [](std::string bytes, size_t at, uint32_t v) {
    std::memcpy(bytes.data() + at, &v, 4);
    return bytes;
  };
  struct Case {
    const char* name;
    std::string bytes;
    std::string message;
  };
  std::string bad_head = good;
  // Changes the last byte of the head.
  bad_head[7] = '2';
  const std::vector<Case> cases = {
      {"appended byte", good + "x", "Failed in checking cache file size. Cache real file size: "},
      {"cut", good.substr(0, good.size() - 3), "Failed in checking cache file size."},
      {"tiny", "ZOC", "Failed in checking cache file size."},
      {"head", bad_head, "Failed in checking cache file head."},
      {"huge L1", patch32(good, 8, 0xFFFFFFF0u), "does not fit the file size"},
      {"huge rows", patch32(good, grid_at + 24, 0xFFFFFFFFu), "does not fit the file size"},
      {"huge columns", patch32(good, grid_at + 28, 0x80000000u), "does not fit the file size"},
      {"one row more", with_size(patch32(good, grid_at + 24, 3)), "does not fit the file size"},
  };
  for (const Case& c : cases) {
    const std::string file = dir_ + "/crafted.cache";
    WriteFile(file, c.bytes);
    log = test::Captured([&] { EXPECT_FALSE(reader.BeginFile(file)) << c.name; });
    EXPECT_NE(log.find(c.message), std::string::npos) << c.name << "\n" << log;
    // Closed again: the good file opens.
    ASSERT_TRUE(reader.BeginFile(option_.cache_path)) << c.name;
    ASSERT_TRUE(reader.EndFile());
  }

  // A touched source: the time check names both times.
  struct timespec times[2] = {{0, UTIME_OMIT}, {1234567890, 123456789}};
  ASSERT_EQ(::utimensat(AT_FDCWD, option_.second_oas_path.c_str(), times, 0), 0);
  log = test::Captured([&] { EXPECT_FALSE(reader.BeginFile(option_.cache_path)); });
  EXPECT_NE(log.find("Failed in checking oasis file's last write time when reading cache file. "
                     "Oasis file path: " +
                     option_.second_oas_path + " Last write time of oasis file: "),
            std::string::npos)
      << log;
  // The logged actual time carries the millisecond part of the 123456789 nanoseconds just set.
  EXPECT_NE(log.find(":123 Last write time recorded in cache file: "), std::string::npos) << log;
  // The failed BeginFile already closed the stream, so EndFile reports it closed.
  log = test::Captured([&] { EXPECT_FALSE(reader.EndFile()); });  // closed by the failure
  ::unlink(option_.second_oas_path.c_str());
  // With the source gone its time can't be read; the refusal carries an error code.
  log = test::Captured([&] { EXPECT_FALSE(reader.BeginFile(option_.cache_path)); });
  EXPECT_NE(log.find("when reading cache file. Error code: "), std::string::npos) << log;
}

// ---- The cache over a real merged tiling ----

std::string Ram32() { return test::SharedDataDir() + "/converted/RAM32_1RW1R_strict_cblock.oas"; }

// Splits a real layout into 24 tiles, merges them into one file, caches each tile's cell offset on
// the derived grid, reads random regions back by those offsets and, when klayout is present,
// checks each region against the source.
TEST(CacheFileRam32Test, RegionReadsByCachedOffsetsMatchTheSource) {
  SKIP_WITHOUT_SHARED_DATA();
  test::TileSink sink;
  DdeOption dde;
  dde.inputs.push_back(DdeInput{Ram32(), {}, ""});
  dde.impl = sink.Option(100, 1, 4);
  ASSERT_EQ(oasis::DdePreprocess(dde), kDdeSuccess);
  ASSERT_EQ(sink.tiles.size(), 24u);
  const std::string dir = test::MakeTempDir("cache_ram32");

  // The grid from the windows, and each tile's cell name.
  CacheGridParam grid;
  std::set<int> xs, ys;
  for (const auto& [window, images] : sink.tiles) {
    xs.insert(window.low.x);
    ys.insert(window.low.y);
  }
  const Box<int> first = sink.tiles.begin()->first;
  // The grid comes from the distinct lower-left corners: the smallest give the origin, the gap to
  // the next the step, and the first window in map order the size; this needs at least two
  // distinct x and y.
  grid.origin_x = *xs.begin();
  grid.origin_y = *ys.begin();
  grid.step_x = static_cast<uint32_t>(*std::next(xs.begin()) - *xs.begin());
  grid.step_y = static_cast<uint32_t>(*std::next(ys.begin()) - *ys.begin());
  grid.width = static_cast<uint32_t>(first.high.x - first.low.x);
  grid.height = static_cast<uint32_t>(first.high.y - first.low.y);
  grid.columns = static_cast<uint32_t>(xs.size());
  grid.rows = static_cast<uint32_t>(ys.size());
  ASSERT_EQ(grid.TileCount(), 24u);

  const std::string merged = dir + "/merged.oas";
  oasis::OasisMerger merger;
  oasis::StartMergeOption start;
  start.output_path = merged;
  start.parent_cell_name = "ALL_TILES";
  ASSERT_TRUE(merger.StartMergeFiles(start));
  std::map<Box<int>, std::string> names;
  // The tile's top cell name keys it in the merged file, whose offset table later maps names to
  // offsets.
  for (const auto& [window, images] : sink.tiles) {
    ASSERT_EQ(images.size(), 1u);
    ASSERT_TRUE(merger.AddMergeFile(images[0].data(), images[0].size()));
    std::unique_ptr<Layout> tile(
        oasis::Read(images[0].data(), images[0].size(), oasis::OasisReadOption()));
    ASSERT_NE(tile, nullptr);
    names[window] = tile->TopCell()->GetName();
  }
  ASSERT_TRUE(merger.EndMergeFiles(oasis::EndMergeOption()));
  std::vector<std::pair<std::string, unsigned long>> table;
  ASSERT_TRUE(oasis::GetCellNameCellOffset(merged, table));
  std::map<std::string, uint64_t> offset_of(table.begin(), table.end());
  std::vector<uint64_t> offsets(grid.TileCount());
  for (uint32_t r = 0; r < grid.rows; ++r) {
    for (uint32_t c = 0; c < grid.columns; ++c) {
      ASSERT_EQ(names.count(grid.Window(r, c)), 1u);
      // Row-major index r * columns + c, the order the cache keeps its offsets.
      offsets[r * grid.columns + c] = offset_of.at(names[grid.Window(r, c)]);
    }
  }
  CacheFileOption option;
  option.cache_path = dir + "/tiles.cache";
  option.first_oas_path = Ram32();
  option.second_oas_path = merged;
  option.grid = grid;
  ASSERT_TRUE(CacheFileWriter::WriteCacheFile(option, offsets));

  // The source without texts (tiles carry none), cut by klayout.
  oasis::OasisReadOption plain;
  plain.skip_text = true;
  std::unique_ptr<Layout> source(oasis::Read(Ram32(), plain));
  ASSERT_NE(source, nullptr);
  const std::string source_path = dir + "/source.oas";
  ASSERT_TRUE(oasis::Write(source.get(), source_path, oasis::OasisWriteOption()));

  CacheFileReader reader;
  ASSERT_TRUE(reader.BeginFile(option.cache_path));
  // Fixed seed: the same six boxes every run.
  std::mt19937 random(7);
  const Box<int> all(grid.origin_x, grid.origin_y,
                     grid.origin_x + int(grid.columns * grid.step_x + grid.width),
                     grid.origin_y + int(grid.rows * grid.step_y + grid.height));
  std::ofstream list(dir + "/boxes.txt");
  for (int k = 0; k < 6; ++k) {
    std::uniform_int_distribution<int> x(all.low.x, all.high.x), y(all.low.y, all.high.y);
    int x0 = x(random), x1 = x(random), y0 = y(random), y1 = y(random);
    // Corners sorted and the high side extended by 1, so no box is empty.
    const Box<int> box(std::min(x0, x1), std::min(y0, y1), std::max(x0, x1) + 1,
                       std::max(y0, y1) + 1);
    std::vector<uint64_t> found;
    ASSERT_TRUE(reader.GetCellsInRegion(box, found));
    const auto span = grid.GetRelatedSpan(box);
    // One offset for every window in the row and column ranges from GetRelatedSpan.
    ASSERT_EQ(found.size(), uint64_t{span.second.first - span.first.first} *
                                (span.second.second - span.first.second));
    ASSERT_FALSE(found.empty());
    oasis::OasisReadOption by_offsets;
    by_offsets.cell_offsets = found;
    // Reading the merged file by these offsets must yield exactly one cell per offset.
    std::unique_ptr<Layout> part(oasis::Read(merged, by_offsets));
    ASSERT_NE(part, nullptr);
    EXPECT_EQ(part->GetAllCells().size(), found.size());
    const std::string part_path = dir + "/part" + std::to_string(k) + ".oas";
    ASSERT_TRUE(oasis::Write(part.get(), part_path, oasis::OasisWriteOption()));
    // Each line names the source, the region's part file and the box, for the klayout script to
    // compare; it must report all six as OK.
    list << source_path << '\t' << part_path << '\t' << box.low.x << ',' << box.low.y << ','
         << box.high.x << ',' << box.high.y << '\n';
  }
  list.close();
  ASSERT_TRUE(reader.EndFile());
  if (!test::HaveKlayout()) GTEST_SKIP() << "klayout not installed";
  const test::CommandResult r =
      test::RunCommand("klayout -b -r '" + test::SourceDir() +
                       "/tests/tiling/cache_region_xor.py' -rd boxes='" + dir + "/boxes.txt' 2>&1");
  EXPECT_NE(r.output.find("OK 6"), std::string::npos) << r.output;
}

}  // namespace
}  // namespace zoru2
