#ifndef ZORU_IO_GDSII_GDSII_WRITE_OUTPUT_H_
#define ZORU_IO_GDSII_GDSII_WRITE_OUTPUT_H_

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace zoru2::gdsii {

// The file a GDSII write goes to. The bytes go to a fresh file beside the
// target, named ".tmp_id<number>.<file name>" and created exclusively (never
// through a symbolic link); Commit closes it and renames it onto the target,
// Abort closes and removes it. So the target path only ever shows a complete
// file, and an existing file there survives a failed write untouched. An
// existing target that is neither a regular file nor a directory (a device,
// a pipe) is written in place.
//
// A path longer than two characters ending in ".gz" is written through zlib.
// Any failed write, flush, close or rename sets WriteFailed(), which is never
// cleared. Appends are not thread-safe: the writer serialises them under its
// mutex.
class GdsiiWriteOutput {
 public:
  GdsiiWriteOutput() = default;
  GdsiiWriteOutput(const GdsiiWriteOutput&) = delete;
  GdsiiWriteOutput& operator=(const GdsiiWriteOutput&) = delete;
  // Aborts an output that was neither committed nor aborted.
  ~GdsiiWriteOutput();

  // Creates the temporary file. ERROR lines: "Failed to open file, path is
  // empty." and "Failed to open file <path>.".
  bool Open(const std::string& path);
  // Appends size bytes; false (and WriteFailed) when the file takes fewer.
  bool Write(const char* data, size_t size);
  // Bytes handed to Write so far (before compression).
  uint64_t Tell() const { return written_; }
  // Closes and renames onto the target. A failed close writes "Close file
  // failed, the disk may have no space."; the temporary is then removed.
  bool Commit();
  // Closes and removes the temporary file; the target is not touched.
  void Abort();

  // May be read from any thread while another appends.
  bool WriteFailed() const { return write_failed_.load(std::memory_order_relaxed); }
  bool Compressed() const { return gz_ != nullptr; }

 private:
  // Closes the handle; false when the close reports an error.
  bool CloseHandle();

  std::string path_;
  std::string temp_path_;
  std::FILE* file_ = nullptr;
  void* gz_ = nullptr;  // gzFile, kept opaque so zlib stays out of the header
  uint64_t written_ = 0;
  bool in_place_ = false;  // a device or pipe, written without a temporary
  std::atomic<bool> write_failed_{false};
};

}  // namespace zoru2::gdsii

#endif  // ZORU_IO_GDSII_GDSII_WRITE_OUTPUT_H_
