#ifndef ZORU_IO_MEBES_MEBES_FILE_H_
#define ZORU_IO_MEBES_MEBES_FILE_H_

#include <cstddef>
#include <cstdint>
#include <string>

namespace zoru2::mebes {

// Replaces the file at path (through symbolic links) by the given bytes: they
// go to a new file beside it, which takes the old file's mode (a new file:
// 0666 less the umask) and is renamed over the target only when everything
// was written and closed. On failure an ERROR line is logged, the temporary
// is removed and the old file stays as it was.
bool ReplaceFileContent(const std::string& path, const uint8_t* data, size_t size);

}  // namespace zoru2::mebes

#endif  // ZORU_IO_MEBES_MEBES_FILE_H_
