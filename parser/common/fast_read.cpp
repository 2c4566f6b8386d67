#include "parser/common/fast_read.h"

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <utility>

#include "compat/securec.h"
#include "parser/common/print_log.h"

namespace parser::common {

namespace {

constexpr int kError = 2;

}  // namespace

FastRead::FastRead() : buffer_(new char[kCapacity + 1]) {}

FastRead::~FastRead() {
  Close();
  delete[] buffer_;
}

void FastRead::RequestFill() {
  {
    std::lock_guard<std::mutex> lock(fill_mutex_);
    idle_ = false;
  }
  fill_condition_.notify_one();
}

void FastRead::SetReady(bool failed) {
  {
    std::lock_guard<std::mutex> lock(ready_mutex_);
    ready_ = true;
    failed_ = failed;
  }
  ready_condition_.notify_one();
}

bool FastRead::WaitReady() {
  std::unique_lock<std::mutex> lock(ready_mutex_);
  ready_condition_.wait(lock, [this] { return ready_; });
  // A failure stays signalled, so every later wait returns at once.
  if (failed_) return false;
  ready_ = false;
  return true;
}

void FastRead::Start() {
  if (!running_) {
    {
      std::lock_guard<std::mutex> lock(fill_mutex_);
      stop_ = false;
    }
    thread_ = std::thread(&FastRead::ReaderLoop, this);
    running_ = true;
  }
  RequestFill();
}

void FastRead::Stop() {
  if (!running_) return;
  {
    std::lock_guard<std::mutex> lock(fill_mutex_);
    stop_ = true;
    idle_ = false;
  }
  fill_condition_.notify_one();
  thread_.join();
  running_ = false;
}

void FastRead::ResetState() {
  {
    std::lock_guard<std::mutex> lock(fill_mutex_);
    count_ = 0;
    position_ = 0;
    idle_ = true;
    end_of_file_ = false;
    stop_ = false;
  }
  std::lock_guard<std::mutex> lock(ready_mutex_);
  ready_ = false;
  failed_ = false;
}

bool FastRead::AtEndOfFile() {
  std::lock_guard<std::mutex> lock(fill_mutex_);
  return end_of_file_;
}

long FastRead::ReadFile(char* dst, uint32_t n) {
  if (n == 0) return 0;
  if (kind_ == kGzip) return gzread(static_cast<gzFile>(handle_), dst, n);
  FILE* file = static_cast<FILE*>(handle_);
  const size_t got = std::fread(dst, 1, n, file);
  return std::ferror(file) ? -1 : static_cast<long>(got);
}

bool FastRead::Fill() {
  // The free part of the ring: from the end of the unread bytes up to the
  // buffer's end, then from its start up to the unread bytes.
  uint32_t tail = position_ + count_;
  if (tail >= kCapacity) tail -= kCapacity;
  const uint32_t free = kCapacity - count_;
  const uint32_t first = std::min(free, kCapacity - tail);
  uint32_t got_total = 0;
  for (const auto& [at, n] : {std::pair{tail, first}, std::pair{0u, free - first}}) {
    const long got = ReadFile(buffer_ + at, n);
    if (got < 0) {
      PrintLog(kError, "A file operation error has occurred, maybe file pointer is invalid.");
      return false;
    }
    got_total += static_cast<uint32_t>(got);
    if (static_cast<uint32_t>(got) < n) break;
  }
  count_ += got_total;
  if (got_total < free) end_of_file_ = true;
  return true;
}

void FastRead::ReaderLoop() {
  for (;;) {
    std::unique_lock<std::mutex> lock(fill_mutex_);
    fill_condition_.wait(lock, [this] { return !idle_; });
    if (stop_ || end_of_file_) {
      lock.unlock();
      SetReady(false);
      return;
    }
    if (handle_ == nullptr) {
      lock.unlock();
      SetReady(true);
      PrintLog(kError, "Invalid file pointer 'fp' is null.");
      return;
    }
    if (!Fill()) {
      lock.unlock();
      SetReady(true);
      return;
    }
    idle_ = true;
    lock.unlock();
    SetReady(false);
  }
}

bool FastRead::Open(const std::string& path, const char* mode, uint8_t kind) {
  if (handle_ != nullptr) {
    // A second Open used to be ignored and reported success: the caller would
    // then read the first file believing it was the second.
    PrintLog(kError,
             "Failed to open file: \"" + path + "\", the file \"" + path_ + "\" is still open.");
    return false;
  }
  void* handle = kind == kGzip ? static_cast<void*>(gzopen(path.c_str(), mode))
                               : static_cast<void*>(std::fopen(path.c_str(), mode));
  if (handle == nullptr) {
    PrintLog(kError, "Failed to open file: \"" + path + "\".");
    return false;
  }
  if (kind == kGzip) gzbuffer(static_cast<gzFile>(handle), 1 << 17);
  ResetState();
  handle_ = handle;
  kind_ = kind;
  path_ = path;
  Start();
  return true;
}

unsigned FastRead::Read(char* dst, unsigned len) {
  if (dst == nullptr) {
    Stop();
    PrintLog(kError, "Invalid dest buffer pointer 'buffer' is null.");
    return 0;
  }
  if (handle_ == nullptr || len == 0) return 0;
  // After a stop (a null destination) no top-up will come: hand out what is
  // buffered and no more, rather than waiting forever.
  const bool more_coming = running_ && !AtEndOfFile();
  if (more_coming && !WaitReady()) return 0;
  unsigned copied = 0;
  for (;;) {
    // Up to two pieces: to the end of the ring, then from its start.
    while (copied < len && count_ > 0) {
      const uint32_t take = std::min({len - copied, count_, kCapacity - position_});
      const errno_t code = memcpy_s(dst + copied, len - copied, buffer_ + position_, take);
      if (code != 0) {
        PrintLog(kError, "The memmove_s error, error code is '" + std::to_string(code) + "'.");
        return 0;
      }
      position_ = position_ + take == kCapacity ? 0 : position_ + take;
      count_ -= take;
      copied += take;
    }
    const bool end = !running_ || AtEndOfFile();
    if (copied == len) {
      if (!end) RequestFill();
      return copied;
    }
    if (end) return copied;
    RequestFill();
    if (!WaitReady() || count_ == 0) return copied;
  }
}

int FastRead::Seek(long offset, int whence) {
  if (handle_ == nullptr) return -1;
  // The reader thread is stopped before the handle moves, so no top-up of
  // the old position can land after the reset.
  Stop();
  bool ok = false;
  {
    std::lock_guard<std::mutex> lock(fill_mutex_);
    ok = kind_ == kGzip ? gzseek(static_cast<gzFile>(handle_), offset, whence) != -1
                        : std::fseek(static_cast<FILE*>(handle_), offset, whence) == 0;
  }
  if (ok) {
    ResetState();
  } else {
    // The handle did not move: keep what is buffered and read on after it.
    std::lock_guard<std::mutex> lock(ready_mutex_);
    ready_ = false;
  }
  Start();
  return ok ? 0 : -1;
}

int FastRead::Close() {
  Stop();
  if (handle_ == nullptr) return 0;
  const int result = kind_ == kGzip ? gzclose(static_cast<gzFile>(handle_))
                                    : std::fclose(static_cast<FILE*>(handle_));
  handle_ = nullptr;
  path_.clear();
  ResetState();
  return result;
}

int FastRead::Error() {
  if (handle_ == nullptr) return 0;
  if (kind_ == kGzip) {
    std::lock_guard<std::mutex> lock(fill_mutex_);
    int number = 0;
    gzerror(static_cast<gzFile>(handle_), &number);
    return number;
  }
  std::lock_guard<std::mutex> lock(fill_mutex_);
  return std::ferror(static_cast<FILE*>(handle_));
}

}  // namespace parser::common
