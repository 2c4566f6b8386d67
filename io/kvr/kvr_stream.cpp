/*
 * Buffered reading over a file or a memory block, and writing to one of three sinks. position_ is
 * the absolute offset and window_pos_ the offset inside the current window. A memory reader's
 * window is the caller's whole buffer, while a file reader refills buffer_ through RefreshBuffer
 * whenever Read or ReadByte uses the window up. Seek stays inside the window when it can;
 * otherwise it repositions the file and empties the window. Every failure on either side sets the
 * sticky error_ flag.
 */
#include "io/kvr/kvr_stream.h"

#include <cerrno>
#include <cstring>

#include "compat/securec.h"
#include "core/log.h"

namespace zoru2::kvr {

// For memory, the caller's buffer is the single window, so reads never refresh. A null buffer or a
// zero size sets the error flag.
StreamReader::StreamReader(const char* data, unsigned long size) {
  if (data == nullptr || size == 0) {
    if (data == nullptr) {
      LogError("Invalid buffer or size! ", "buffer = nullptr");
    } else {
      LogError("Invalid buffer or size! ", "size = ", size);
    }
    error_ = true;
    return;
  }
  window_ = data;
  window_size_ = size;
  size_ = size;
}

// For a file, the size comes from seeking to the end and back. No window is loaded yet; the first
// read refreshes it. On failure size_ stays 0.
StreamReader::StreamReader(const std::string& path) : path_(path), is_file_(true) {
  file_.open(path, std::ios::binary | std::ios::in);
  if (!file_.is_open()) {
    LogError("Failed to open file ", path, ". ", std::strerror(errno));
    error_ = true;
    return;
  }
  file_.seekg(0, std::ios::end);
  const std::streamoff end = file_.tellg();
  file_.seekg(0, std::ios::beg);
  if (end < 0 || !file_.good()) {
    LogError("Failed to open file ", path, ". ", std::strerror(errno));
    error_ = true;
    return;
  }
  size_ = static_cast<uint64_t>(end);
}

StreamReader::~StreamReader() = default;

bool StreamReader::RefreshBuffer() {
  if (error_) return false;
  if (!is_file_) {
    LogError("Failed to read data from memory!");
    error_ = true;
    return false;
  }
  buffer_.resize(kWindowSize);
  file_.read(buffer_.data(), static_cast<std::streamsize>(kWindowSize));
  uint64_t got = kWindowSize;
  // A short last window sets failbit together with eofbit. gcount then gives the bytes read, and
  // clear() lets later seeks work. Zero bytes at that point means reading past the end.
  if (file_.fail() || file_.bad()) {
    if (file_.eof()) {
      got = static_cast<uint64_t>(file_.gcount());
      file_.clear();
      if (got == 0) {
        LogError("Failed to read file, reached the end of the file!");
        error_ = true;
        return false;
      }
    } else {
      LogError("Failed to read file! ", std::strerror(errno));
      error_ = true;
      return false;
    }
  }
  buffer_.resize(got);
  window_ = buffer_.data();
  window_size_ = got;
  window_pos_ = 0;
  return true;
}

// Each pass copies what the window still holds, refreshing when it is used up. A failed refresh
// returns with only the bytes copied so far.
void StreamReader::Read(unsigned char* out, unsigned long n) {
  unsigned long copied = 0;
  while (copied < n && !error_) {
    if (window_pos_ >= window_size_) {
      if (!RefreshBuffer()) return;
      continue;
    }
    const uint64_t take = std::min<uint64_t>(n - copied, window_size_ - window_pos_);
    memcpy_s(out + copied, n - copied, window_ + window_pos_, take);
    window_pos_ += take;
    position_ += take;
    copied += take;
  }
}

bool StreamReader::Seek(long offset, std::ios_base::seekdir dir) {
  const int dir_value = static_cast<int>(dir);
  int64_t target = 0;
  if (dir == std::ios_base::beg) {
    target = offset;
  } else if (dir == std::ios_base::cur) {
    target = static_cast<int64_t>(position_) + offset;
  } else if (dir == std::ios_base::end) {
    target = static_cast<int64_t>(size_) + offset;
  } else {
    LogError("Invalid seekdir = ", dir_value);
    error_ = true;
    return false;
  }
  if (target < 0 || static_cast<uint64_t>(target) > size_) {
    LogError("Invalid seek offset = ", offset, ", seek dir = ", dir_value,
             ", current_pos = ", position_);
    error_ = true;
    return false;
  }
  const uint64_t t = static_cast<uint64_t>(target);
  // position_ - window_pos_ is where the window starts: position 0x100010 at window offset 0x10
  // means a window from 0x100000. For memory the window is [0, size), so a target equal to size
  // falls through to the memory failure.
  const uint64_t window_start = position_ - window_pos_;
  if (t >= window_start && t < window_start + window_size_) {
    window_pos_ = t - window_start;
    position_ = t;
    return true;
  }
  if (!is_file_) {
    LogError("Memory seek failed, offset = ", offset, ", seekdir = ", dir_value,
             ", memory size = ", size_);
    error_ = true;
    return false;
  }
  if (error_) return false;
  // Flags left by earlier reads would make seekg fail.
  file_.clear();
  file_.seekg(static_cast<std::streamoff>(t), std::ios::beg);
  if (file_.fail() || file_.bad()) {
    LogError("File seekg failed, offset = ", offset, ", seekdir = ", dir_value);
    error_ = true;
    return false;
  }
  // An empty window makes the next read refresh from t.
  window_size_ = 0;
  window_ = nullptr;
  window_pos_ = 0;
  position_ = t;
  return true;
}

// tellp gives -1 on a failed stream, and base_ then counts from 0.
StreamWriter::StreamWriter(std::stringstream& stream) : sstream_(&stream) {
  base_ = stream.tellp();
  if (base_ < 0) base_ = 0;
}

StreamWriter::StreamWriter(ByteVector& bytes) : bytes_(&bytes) {}

StreamWriter::StreamWriter(const std::string& path) : file_(std::make_unique<ReplacingFile>()) {
  // The helper logs why the file cannot be opened.
  if (!file_->Open(path)) error_ = true;
}

StreamWriter::~StreamWriter() = default;

// Each constructor sets exactly one sink; they are tried here in the order vector, string stream,
// file.
void StreamWriter::Write(const void* data, unsigned long n) {
  if (error_) {
    LogError("Failed to Write, IO is currently in an error state!");
    return;
  }
  if (bytes_ != nullptr) {
    const char* p = static_cast<const char*>(data);
    bytes_->insert(bytes_->end(), p, p + n);
  } else if (sstream_ != nullptr) {
    sstream_->write(static_cast<const char*>(data), static_cast<std::streamsize>(n));
    if (!sstream_->good()) {
      LogError("Failed to Write stringstream.");
      error_ = true;
    }
  } else {
    file_->Write(data, n);
    if (file_->WriteFailed()) {
      LogError("Failed to Write file. ", std::strerror(errno));
      error_ = true;
    }
  }
}

long StreamWriter::Tell() const {
  if (error_) return -1;
  if (bytes_ != nullptr) return static_cast<long>(bytes_->size());
  if (sstream_ != nullptr) return static_cast<long>(sstream_->tellp() - base_);
  return static_cast<long>(file_->Tell());
}

// Only the file sink has work to do. After an earlier error it discards the output instead of
// committing it.
void StreamWriter::Close() {
  if (file_ == nullptr) return;
  if (error_) {
    file_->Abort();
    return;
  }
  if (!file_->Commit()) {
    LogError("Failed to Close. ", std::strerror(errno));
    error_ = true;
  }
}

void StreamWriter::Abort() {
  if (file_ != nullptr) file_->Abort();
}

}  // namespace zoru2::kvr
