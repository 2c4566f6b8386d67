#ifndef ZORU_CORE_REPLACING_FILE_H_
#define ZORU_CORE_REPLACING_FILE_H_

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace zoru2 {

// Replaces a file with new content so that the target only ever shows either
// its old content or the complete new one. Every writer of the library goes
// through it.
//
// Open resolves the target through symbolic links (the link stays, the file
// it names gets the content) and creates a temporary beside the resolved
// file, named ".tmp_id<number>.<file name>", exclusively and never through a
// link. The temporary takes the permission bits of the file it replaces (a
// new file: 0666 less the umask, as fopen gives) and, where allowed, its
// owner and group. Commit closes it and renames it over the resolved target;
// Abort, a failed Commit and the destructor of an uncommitted file remove it.
//
// Where no temporary can be created beside an existing writable file (a
// read-only directory), the file is written in place and a WARNING says so:
// a failure then leaves it partly written. A device or pipe (/dev/null, a
// FIFO) is written in place without a word. An existing file this process may
// not write is refused, as fopen would refuse it. Hard links to the target
// are not followed: after Commit the other names keep the old content.
//
// Write is not thread-safe; WriteFailed may be read from any thread while
// another writes.
class ReplacingFile {
 public:
  enum class Compression {
    kNone,
    kGzip,  // the bytes handed to Write are gzip-compressed on the way out
  };

  ReplacingFile() = default;
  ReplacingFile(const ReplacingFile&) = delete;
  ReplacingFile& operator=(const ReplacingFile&) = delete;
  // Aborts a file that was opened but not committed.
  ~ReplacingFile();

  // ERROR lines: "Failed to open file, path is empty." and "Failed to open
  // file <path>.". False leaves nothing on disk.
  bool Open(const std::string& path, Compression compression = Compression::kNone);
  // Appends size bytes; false (and WriteFailed) when the file takes fewer.
  bool Write(const void* data, size_t size);
  // Set by any failed write, close or rename; never cleared.
  bool WriteFailed() const { return write_failed_.load(std::memory_order_relaxed); }
  // Bytes handed to Write so far (before compression).
  uint64_t Tell() const { return written_; }

  // Closes the file and renames it over the target. False on any failure,
  // with its ERROR ("Close file failed, the disk may have no space." for a
  // failed close); the temporary is then removed and the old file is
  // untouched. Also false after a failed Write and when nothing is open.
  bool Commit();
  // Closes and removes the temporary; the target is not touched.
  void Abort();

  bool IsOpen() const { return file_ != nullptr || gz_ != nullptr; }
  // The file the content goes to: the target resolved through its links.
  const std::string& ResolvedPath() const { return resolved_path_; }
  // True when the file is written in place (no temporary).
  bool InPlace() const { return in_place_; }

 private:
  // Turns the open descriptor into the buffered or compressing handle.
  bool AttachHandle(int fd, Compression compression);
  // Closes the handle; false when the close reports an error.
  bool CloseHandle();
  void RemoveTemporary();

  std::string resolved_path_;
  std::string temp_path_;
  std::FILE* file_ = nullptr;
  void* gz_ = nullptr;  // gzFile, kept opaque so zlib stays out of the header
  uint64_t written_ = 0;
  bool in_place_ = false;
  std::atomic<bool> write_failed_{false};
};

}  // namespace zoru2

#endif  // ZORU_CORE_REPLACING_FILE_H_
