#ifndef ZORU_IO_KVR_KVR_OUTPUT_FILE_H_
#define ZORU_IO_KVR_KVR_OUTPUT_FILE_H_

#include <cstdint>
#include <cstdio>
#include <string>

namespace zoru2::kvr {

// The file output of kvr::Write: a temporary beside the target (resolved
// through symbolic links), created exclusively, with the mode of the file it
// replaces (a new file: 0666 less the umask), renamed over the target on
// Commit. Abort, and the destructor without Commit, remove the temporary and
// leave the target untouched. Mirrors the shared replacing-file helper so
// that the writer can move to it without other changes.
class OutputFile {
 public:
  OutputFile() = default;
  ~OutputFile() { Abort(); }
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // False (errno set) when no temporary can be created.
  bool Open(const std::string& path);
  void Write(const void* data, size_t size);
  bool WriteFailed() const { return failed_; }
  int64_t Tell() const { return written_; }
  // Flushes, closes and renames; false (errno set) on any failure, after
  // which the temporary is gone.
  bool Commit();
  void Abort();

 private:
  std::FILE* file_ = nullptr;
  std::string target_;
  std::string temporary_;
  int64_t written_ = 0;
  bool failed_ = false;
};

}  // namespace zoru2::kvr

#endif  // ZORU_IO_KVR_KVR_OUTPUT_FILE_H_
