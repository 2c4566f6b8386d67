#ifndef ZORU_PARSER_COMMON_GZ_FILE_H_
#define ZORU_PARSER_COMMON_GZ_FILE_H_

#include <string>

namespace parser::common {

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
bool DecompressGzFile(const std::string& path, std::string& out);

}  // namespace parser::common

#endif  // ZORU_PARSER_COMMON_GZ_FILE_H_
