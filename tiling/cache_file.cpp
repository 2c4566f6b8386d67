// The tile cache file.

#include "tiling/cache_file.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <exception>

#include "core/log.h"
#include "core/replacing_file.h"

namespace zoru2 {

namespace {

// The head is written at the start of every cache file, kHeadSize bytes and no terminator, and
// BeginFile compares it byte for byte, so a file with any other head is rejected.
constexpr char kHead[] = "ZOCAC301";
constexpr size_t kHeadSize = 8;
// Unix nanoseconds at 2174-01-01 00:00:00 UTC.
constexpr int64_t kEpochShift = 6437664000000000000LL;
// This is kEpochShift divided by 10^6. ShowTime adds it to a millisecond count, so a time of 0
// becomes 6437664000000 ms of Unix time, that is 2174-01-01 00:00:00.000 UTC.
constexpr int64_t kEpochShiftMs = 6437664000000LL;
// head, two lengths, two times, extra value, grid, total size
constexpr uint64_t kFixedSize = 8 + 4 + 8 + 4 + 8 + 8 + 32 + 8;
// The sum covers every field except the two paths and the entries, so the total size is kFixedSize
// + L1 + L2 + 8 * tiles.
static_assert(kFixedSize == 80);

// "%F %T:mmm" in local time. The division rounds down: every present-day
// time lies before the 2174 epoch, and truncating toward zero would show
// those one millisecond late.
std::string ShowTime(int64_t t) {
  // An example of the floor division: t = -1500000 ns gives -1 from the division and a remainder
  // of -500000, so ms becomes -2.
  int64_t ms = t / 1000000;
  if (t % 1000000 < 0) --ms;
  ms += kEpochShiftMs;
  // This splits the count into seconds and 0..999 ms for a result before 1970. With ms = -1,
  // seconds is 0 and rest is -1, which the branch turns into 999 and -1.
  time_t seconds = static_cast<time_t>(ms / 1000);
  int64_t rest = ms % 1000;
  if (rest < 0) {
    rest += 1000;
    --seconds;
  }
  struct tm local;
  // The text stays "?" when localtime_r fails, so the log still shows the milliseconds.
  char text[64] = "?";
  if (localtime_r(&seconds, &local) != nullptr) std::strftime(text, sizeof text, "%F %T", &local);
  char millis[8];
  // The number is zero-padded to three digits, so rest 7 prints ":007". The buffer holds ":999"
  // and the terminator.
  std::snprintf(millis, sizeof millis, ":%03d", static_cast<int>(rest));
  return std::string(text) + millis;
}

// The modification time, or the errno of the failed stat.
bool LastWriteTime(const std::string& path, int64_t& time, int& error) {
  struct stat st;
  // On failure only `error` is set, and `time` keeps its value.
  if (::stat(path.c_str(), &st) != 0) {
    error = errno;
    return false;
  }
  // Unsigned, so that a time far from now wraps instead of overflowing.
  const uint64_t ns = static_cast<uint64_t>(static_cast<int64_t>(st.st_mtim.tv_sec)) * 1000000000u +
                      static_cast<uint64_t>(st.st_mtim.tv_nsec);
  // Subtracting the shift in unsigned arithmetic and casting back gives the signed offset from the
  // 2174 epoch. Every present-day modification time comes out negative.
  time = static_cast<int64_t>(ns - static_cast<uint64_t>(kEpochShift));
  return true;
}

// This appends the raw in-memory bytes in host order, unpadded between fields. Integers and the
// whole CacheGridParam are stored the way the reader reads them back.
template <typename T>
void Append(std::string& out, const T& value) {
  out.append(reinterpret_cast<const char*>(&value), sizeof value);
}

// Any of the six fields at zero rejects the grid. Only the writer checks this.
bool GridValid(const CacheGridParam& g) {
  return g.step_x != 0 && g.step_y != 0 && g.width != 0 && g.height != 0 && g.rows != 0 &&
         g.columns != 0;
}

}  // namespace

// `time` is assigned only after a successful stat, so the caller's value survives a failure.
bool CacheFileWriter::GetOasisLastWriteTime(const std::string& path, int64_t& time) {
  int error = 0;
  int64_t t = 0;
  if (!LastWriteTime(path, t, error)) {
    LogError("Failed in getting last write time of ", path,
             " when writing cache file. Error code: system:", error);
    return false;
  }
  time = t;
  LogDebug("Last write time of ", path, " is ", ShowTime(t));
  return true;
}

// Both source times are taken before anything else. The whole file is then built in memory and
// handed to ReplacingFile in one write.
bool CacheFileWriter::WriteCacheFile(const CacheFileOption& option,
                                     const std::vector<uint64_t>& offsets) {
  try {
    LogInfo("Start to write cache file into ", option.cache_path);
    int64_t first_time = 0, second_time = 0;
    if (!GetOasisLastWriteTime(option.first_oas_path, first_time) ||
        !GetOasisLastWriteTime(option.second_oas_path, second_time)) {
      return false;
    }
    const CacheGridParam& g = option.grid;
    if (!GridValid(g)) {
      LogError("Failed in checking CacheGridParam. ", "step_x: ", g.step_x, " step_y: ", g.step_y,
               " width: ", g.width, " height: ", g.height, " rows: ", g.rows,
               " columns: ", g.columns);
      return false;
    }
    // There is one offset per tile. If the count differed, the recorded total size would not match
    // the size the reader derives from the grid, and the file would be rejected.
    if (g.TileCount() != offsets.size()) {
      LogError("Failed in checking cache in_param's size. ", "GridParamSize: ", g.TileCount(),
               " In param offsets size: ", offsets.size());
      return false;
    }
    const uint64_t l1 = option.first_oas_path.size(), l2 = option.second_oas_path.size();
    // The lengths are stored as u32 fields, so a longer path could not be recorded.
    if (l1 > UINT32_MAX || l2 > UINT32_MAX) {
      LogError("Failed in writing cache file ", option.cache_path, ": a source path is too long.");
      return false;
    }
    std::string bytes;
    // This reserves the exact final size, 80 + L1 + L2 + 8 per offset.
    bytes.reserve(kFixedSize + l1 + l2 + 8 * offsets.size());
    // The write order must match BeginFile's read order field for field.
    bytes.append(kHead, kHeadSize);
    Append(bytes, static_cast<uint32_t>(l1));
    bytes += option.first_oas_path;
    Append(bytes, first_time);
    Append(bytes, static_cast<uint32_t>(l2));
    bytes += option.second_oas_path;
    Append(bytes, second_time);
    bytes.append(option.extra_value.data(), option.extra_value.size());
    Append(bytes, g);
    bytes.append(reinterpret_cast<const char*>(offsets.data()), 8 * offsets.size());
    // The + 8 counts this size field itself. Paths of 10 and 12 bytes with 4 offsets give 80 + 22
    // + 32 = 134.
    Append(bytes, static_cast<uint64_t>(bytes.size() + 8));

    ReplacingFile file;
    if (!file.Open(option.cache_path)) {
      LogError("Failed in opening ", option.cache_path);
      return false;
    }
    // The content takes effect only through Commit, and a failure in either Write or Commit
    // returns false.
    if (!file.Write(bytes.data(), bytes.size()) || !file.Commit()) {
      LogError("Failed in writing cache file ", option.cache_path);
      return false;
    }
    LogInfo("Write cache file ", option.cache_path, " successfully");
    return true;
  } catch (const std::exception& e) {
    LogError("Failed in writing cache file ", option.cache_path, ": ", e.what());
    return false;
  }
}

bool CacheFileReader::Fail() {
  // Closing lets a later BeginFile proceed, because BeginFile refuses while the stream is open.
  stream_.close();
  return false;
}

bool CacheFileReader::BeginFile(const std::string& path) {
  try {
    LogInfo("Start to open and check ", path);
    // The reader's state and open file are left untouched.
    if (stream_.is_open()) {
      LogError("Cache file stream is not closed.");
      return false;
    }
    // This drops the error bits left by an earlier file or failed query before the new open.
    stream_.clear();
    stream_.open(path, std::ios::binary);
    if (!stream_.is_open()) {
      LogError("Failed in opening ", path);
      return false;
    }
    path_ = path;
    struct stat st;
    const uint64_t real_size =
        ::stat(path.c_str(), &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
    file_size_ = 0;
    if (real_size >= 8) {
      stream_.seekg(static_cast<std::streamoff>(real_size - 8));
      stream_.read(reinterpret_cast<char*>(&file_size_), 8);
    }
    // The last 8 bytes must equal the real size, which catches truncated or extended files before
    // any field is parsed.
    if (!stream_ || real_size < 8 || file_size_ != real_size) {
      LogError("Failed in checking cache file size. Cache real file size: ", real_size,
               ". File size recorded in cache file: ", file_size_);
      return Fail();
    }
    stream_.seekg(0);
    char head[kHeadSize];
    // The spaces fill the buffer so a short read never compares uninitialised bytes.
    std::memset(head, ' ', kHeadSize);
    stream_.read(head, kHeadSize);
    if (!stream_ || std::memcmp(head, kHead, kHeadSize) != 0) {
      LogError("Failed in checking cache file head.");
      return Fail();
    }
    // The two source records are read in write order. Each one checks that source's modification
    // time against the file system.
    if (!ReadAndCheckOasisFileParam(first_oas_path_) ||
        !ReadAndCheckOasisFileParam(second_oas_path_)) {
      return Fail();
    }
    stream_.read(extra_value_.data(), extra_value_.size());
    stream_.read(reinterpret_cast<char*>(&grid_), sizeof grid_);
    if (!stream_) {
      LogError("Failed in checking cache file size. Cache real file size: ", real_size,
               ". File size recorded in cache file: ", file_size_);
      return Fail();
    }
    // Entries start right after the grid, at 72 + L1 + L2 bytes.
    entries_offset_ = static_cast<uint64_t>(stream_.tellg());
    // The entries and the size field must fill the rest exactly; in 64 bits
    // (rows * columns * 8 < 2^67 cannot wrap past the check below).
    const uint64_t entries = grid_.TileCount();
    // With paths of 10 and 12 bytes, entries start at 94, and 4 tiles need 94 + 32 + 8 = 134 =
    // file_size_. The first test keeps 8 * entries from overflowing in the second.
    if (entries > (file_size_ - entries_offset_) / 8 ||
        entries_offset_ + 8 * entries + 8 != file_size_) {
      LogError("Failed in checking cache file size. The grid of ", grid_.rows, " rows and ",
               grid_.columns, " columns does not fit the file size ", file_size_, ".");
      return Fail();
    }
    LogInfo("Open and check ", path, " successfully");
    return true;
  } catch (const std::exception& e) {
    LogError("Failed in opening ", path, ": ", e.what());
    return Fail();
  }
}

bool CacheFileReader::ReadAndCheckOasisFileParam(std::string& path) {
  if (!stream_.is_open()) {
    LogError("Cache file stream is not opened yet when reading ", path_);
    return false;
  }
  uint32_t length = 0;
  stream_.read(reinterpret_cast<char*>(&length), 4);
  const std::streamoff at = stream_.tellg();
  // The length must leave room for the time and everything after it.
  if (!stream_ || at < 0 || uint64_t{length} + 8 > file_size_ - static_cast<uint64_t>(at)) {
    LogError("Failed in checking cache file size. A source path of ", length,
             " bytes does not fit the file size ", file_size_, ".");
    return false;
  }
  std::string read(length, ' ');
  stream_.read(read.data(), length);
  int64_t recorded = 0;
  stream_.read(reinterpret_cast<char*>(&recorded), 8);
  if (!stream_) {
    LogError("Failed in reading cache file ", path_, ".");
    return false;
  }
  // The path is set before the time check, so on a mismatch the caller still sees which source was
  // recorded.
  path = read;
  int64_t now = 0;
  int error = 0;
  if (!LastWriteTime(path, now, error)) {
    LogError("Failed in getting last write time of ", path,
             " when reading cache file. Error code: system:", error);
    return false;
  }
  // The match is exact to the nanosecond, so any later write to a source invalidates the cache.
  if (now != recorded) {
    LogError(
        "Failed in checking oasis file's last write time when reading cache file. Oasis file "
        "path: ",
        path, " Last write time of oasis file: ", ShowTime(now),
        " Last write time recorded in cache file: ", ShowTime(recorded));
    return false;
  }
  return true;
}

bool CacheFileReader::GetCellsInRegion(const Box<int>& box, std::vector<uint64_t>& out) {
  if (!stream_.is_open()) {
    LogError("Cache file stream is not opened yet when getting cells using cache file.");
    return false;
  }
  out.clear();
  // The box is treated as half-open, so a box of zero width or height covers no window.
  if (box.low.x >= box.high.x || box.low.y >= box.high.y) {
    LogWarning("Region is empty when getting cells using cache file.");
    return true;
  }
  // The span gives the first row and column and the row and column past the last. A span with no
  // rows or columns returns true with `out` empty.
  const CacheGridParam::Span span = grid_.GetRelatedSpan(box);
  const uint64_t r0 = span.first.first, c0 = span.first.second;
  const uint64_t r1 = span.second.first, c1 = span.second.second;
  if (r1 <= r0 || c1 <= c0) return true;
  const uint64_t per_row = c1 - c0;
  try {
    // A huge span can throw while allocating. That is reported as a failure instead of escaping.
    out.resize((r1 - r0) * per_row);
  } catch (const std::exception& e) {
    LogError("Failed in getting cells using cache file ", path_, ": ", e.what());
    return false;
  }
  // This clears end-of-file or failure bits left by an earlier query so the seeks work.
  stream_.clear();
  bool ok = true;
  // Full-width rows lie back to back, so one read from row r0 covers them. With 5 columns and r0 =
  // 2, it starts at entries_offset_ + 80.
  if (per_row == grid_.columns) {
    stream_.seekg(static_cast<std::streamoff>(entries_offset_ + 8 * r0 * grid_.columns));
    stream_.read(reinterpret_cast<char*>(out.data()), static_cast<std::streamsize>(8 * out.size()));
    ok = static_cast<bool>(stream_);
  } else {
    for (uint64_t r = r0; r < r1 && ok; ++r) {
      // Entry (r, c0) lies at entries_offset_ + 8 * (r * columns + c0). For r = 3, c0 = 1 and 5
      // columns, that is + 128.
      stream_.seekg(static_cast<std::streamoff>(entries_offset_ + 8 * (r * grid_.columns + c0)));
      stream_.read(reinterpret_cast<char*>(out.data() + (r - r0) * per_row),
                   static_cast<std::streamsize>(8 * per_row));
      ok = static_cast<bool>(stream_);
    }
  }
  // A partial result is never returned: `out` is emptied and the flags cleared so the next query
  // can still read.
  if (!ok) {
    stream_.clear();
    out.clear();
    LogError("Failed in reading the entries of cache file ", path_, ".");
    return false;
  }
  return true;
}

bool CacheFileReader::EndFile() {
  if (!stream_.is_open()) {
    LogError("Cache file stream is already closed.");
    return false;
  }
  // The result is true only when the stream really reports closed.
  stream_.close();
  return !stream_.is_open();
}

}  // namespace zoru2
