#ifndef ZORU_IO_KVR_KVR_STREAM_H_
#define ZORU_IO_KVR_KVR_STREAM_H_

#include <cstdint>
#include <fstream>
#include <ios>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/allocator.h"
#include "core/replacing_file.h"

namespace zoru2::kvr {

using ByteVector = std::vector<char, Allocator<char>>;

// A buffered byte source over a file (read in windows of 1 MiB through one
// reused buffer) or over a caller's memory buffer (read in place; the bytes
// must outlive the reader). Positions are absolute from the start of the
// source.
//
// Failures (open, seek, read past the end) log an ERROR and set a sticky
// error flag; once it is set no further window is loaded, and ReadByte gives
// 0xFF for every byte it cannot have. Not safe for concurrent use: every
// reading thread has its own reader.
class StreamReader {
 public:
  static constexpr uint64_t kWindowSize = 0x100000;

  StreamReader(const char* data, unsigned long size);
  explicit StreamReader(const std::string& path);
  // An empty memory source without error: the content of a block whose raw
  // size is 0.
  struct Empty {};
  explicit StreamReader(Empty) {}
  ~StreamReader();
  StreamReader(const StreamReader&) = delete;
  StreamReader& operator=(const StreamReader&) = delete;

  // dir: beginning, current position or end. The target must lie within
  // [0, size]; a memory source cannot stand at its very end.
  bool Seek(long offset, std::ios_base::seekdir dir);
  // Loads the next window of a file; for memory (one window) only reports
  // exhaustion.
  bool RefreshBuffer();
  // Copies n bytes; stops early (the rest of out unchanged) on a failure.
  void Read(unsigned char* out, unsigned long n);
  unsigned char ReadByte() {
    if (window_pos_ >= window_size_ && !RefreshBuffer()) return 0xFF;
    ++position_;
    return static_cast<unsigned char>(window_[window_pos_++]);
  }

  uint64_t position() const { return position_; }
  uint64_t size() const { return size_; }
  // Bytes between the position and the end of the source.
  uint64_t Remaining() const { return position_ < size_ ? size_ - position_ : 0; }
  bool error() const { return error_; }
  void SetError() { error_ = true; }
  bool is_file() const { return is_file_; }
  const std::string& path() const { return path_; }
  // The memory source's bytes (null for a file).
  const char* data() const { return is_file_ ? nullptr : window_; }

 private:
  std::string path_;
  std::ifstream file_;
  ByteVector buffer_;
  uint64_t window_size_ = 0;
  const char* window_ = nullptr;
  uint64_t window_pos_ = 0;
  bool is_file_ = false;
  bool error_ = false;
  uint64_t position_ = 0;
  uint64_t size_ = 0;
};

// A byte sink: the caller's string stream (positions count from its put
// position at construction), a byte vector (a writer thread's private
// output) or a file that replaces its target only on Commit. Once a write
// fails the sticky error flag refuses every later write.
class StreamWriter {
 public:
  explicit StreamWriter(std::stringstream& stream);
  explicit StreamWriter(ByteVector& bytes);
  // Opens the output for `path` through the shared replacing-file helper; on
  // failure logs an ERROR and sets the error flag.
  explicit StreamWriter(const std::string& path);
  ~StreamWriter();
  StreamWriter(const StreamWriter&) = delete;
  StreamWriter& operator=(const StreamWriter&) = delete;

  void Write(const void* data, unsigned long n);
  // The position of the next byte; -1 after an error.
  long Tell() const;
  // File: puts the written image in place of the target (nothing is left
  // behind on failure). Nothing to do for the other sinks.
  void Close();
  // File: drops what was written and keeps the old target.
  void Abort();
  bool error() const { return error_; }
  void SetError() { error_ = true; }

 private:
  std::stringstream* sstream_ = nullptr;
  ByteVector* bytes_ = nullptr;
  std::unique_ptr<ReplacingFile> file_;
  std::streamoff base_ = 0;
  bool error_ = false;
};

}  // namespace zoru2::kvr

#endif  // ZORU_IO_KVR_KVR_STREAM_H_
