#ifndef ZORU_TILING_CACHE_FILE_H_
#define ZORU_TILING_CACHE_FILE_H_

#include <array>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "model/box.h"
#include "model/cache_grid_param.h"

namespace zoru2 {

// The tile cache file: one 64-bit offset per window of a tile grid, with the
// paths and last-write times of the two source OASIS files it was made from.
// Binary, host byte order, no padding:
//   "ZOCAC301", L1 (u32), first path, first time (i64), L2 (u32), second path,
//   second time (i64), extra value (8 bytes), the grid (32 bytes), one u64 per
//   window row by row (index row * columns + column), and the total file size
//   (u64, this field included: 80 + L1 + L2 + 8 * rows * columns).
// Times are file modification times in nanoseconds since 2174-01-01 00:00:00
// UTC (Unix nanoseconds - 6437664000000000000) and must match exactly.
//
// The source paths are stored as given, byte for byte, not made absolute:
// the reader checks them as it finds them, so a relative path resolves
// against the reader's working directory, which may name another file or
// none. A cache meant to be opened from another directory is written with
// absolute source paths.
struct CacheFileOption {
  // The cache file; replaced only when it was written completely.
  std::string cache_path;
  // The two sources, stored as given (see above).
  std::string first_oas_path;
  std::string second_oas_path;
  // Stored and read back byte for byte; nothing interprets it.
  std::array<char, 8> extra_value{};
  CacheGridParam grid;
};

class CacheFileWriter {
 public:
  // Writes the file for `offsets` (rows * columns of them, in file order).
  // False with an ERROR for a source whose time cannot be read, a grid field
  // of 0 (steps, sizes, rows, columns), a wrong offset count, or a file that
  // cannot be written completely (an existing file then keeps its content).
  static bool WriteCacheFile(const CacheFileOption& option, const std::vector<uint64_t>& offsets);
  // The file's last-write time in the format above; `time` is unchanged on
  // failure (ERROR).
  static bool GetOasisLastWriteTime(const std::string& path, int64_t& time);
};

// Opens a cache file, checks it against its sources and answers region
// queries. The file is untrusted: every length is checked against the bytes
// it has before anything is read or allocated. One reader serves one thread.
class CacheFileReader {
 public:
  // Opens and checks the file: size recorded = real size = the size its
  // lengths and grid give, the head, both sources unchanged. False (ERROR,
  // closed) otherwise; false and unchanged when a file is open already.
  bool BeginFile(const std::string& path);
  // Reads one source record at the stream position into `path` and checks
  // its time against the file system.
  bool ReadAndCheckOasisFileParam(std::string& path);
  // Replaces `out` with the offsets of the windows the box strictly overlaps,
  // row by row. An empty box gives a WARNING, true and no entry. False with
  // an ERROR when no file is open or an entry cannot be read.
  bool GetCellsInRegion(const Box<int>& box, std::vector<uint64_t>& out);
  // Closes the file; false (ERROR) when none is open.
  bool EndFile();

  const std::string& first_oas_path() const { return first_oas_path_; }
  const std::string& second_oas_path() const { return second_oas_path_; }
  const std::array<char, 8>& extra_value() const { return extra_value_; }
  const CacheGridParam& grid() const { return grid_; }

 private:
  // Closes the stream after a failed check.
  bool Fail();

  std::ifstream stream_;
  uint64_t entries_offset_ = 0;
  uint64_t file_size_ = 0;
  std::string path_;
  std::string first_oas_path_;
  std::string second_oas_path_;
  std::array<char, 8> extra_value_{};
  CacheGridParam grid_;
};

}  // namespace zoru2

#endif  // ZORU_TILING_CACHE_FILE_H_
