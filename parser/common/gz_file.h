#ifndef ZORU_PARSER_COMMON_GZ_FILE_H_
#define ZORU_PARSER_COMMON_GZ_FILE_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace parser::common {

// Free space (bytes) a decompression leaves on the disk at least: 1 GiB.
inline constexpr uint64_t kGzFreeSpaceMargin = uint64_t{1} << 30;

// True when path can be opened and starts with the gzip magic 0x1F 0x8B.
bool IsGzFile(const std::string& path);

// Decompresses a gzip file in-process into a new temporary file in the
// working directory, named "./.tmp_id<number>.<name>" where <name> is the
// base name of path without its last three characters ("a.gds.gz" gives
// "a.gds"). The file is created exclusively (never through an existing name
// or a symbolic link, mode 0600); a clash takes a fresh number. The caller
// reads the file and removes it.
//
// Returns true with the temporary name in out; false with out == path when
// the input is not gzip (read it as it is); false with out empty when the
// decompression failed (damaged or truncated data, no space): no temporary
// file is left then. Prints its progress through PrintLog. Safe on several
// threads (each call gets its own file).
//
// The copy never fills the disk: it stops, with an ERROR, as soon as a chunk
// would leave less than free_space_margin bytes free on the temporary's file
// system, and the temporary is removed. head_ok, when given, sees the first
// bytes inflated (up to 1 MiB) before anything is written; false stops at
// once, so a file of the wrong kind is not inflated whole first (the caller
// logs why).
bool DecompressGzFile(const std::string& path, std::string& out,
                      const std::function<bool(const char* data, size_t size)>& head_ok = nullptr,
                      uint64_t free_space_margin = kGzFreeSpaceMargin);

}  // namespace parser::common

#endif  // ZORU_PARSER_COMMON_GZ_FILE_H_
