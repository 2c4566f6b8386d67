/*
 * Implements the read window that the format readers share, where the pointers always keep begin_
 * <= read_ <= data_end_ <= end_ inside block_. Update first calls Compact to move the unread bytes
 * to the window's start, then Grow to enlarge the block when a request does not fit, then ReadMore
 * to fill the free space with one read. Binary seeks drop the window, while a text seek consumes
 * bytes forward one at a time. Each plain read passes its byte count to AddProgress, which turns
 * whole steps into percent in this buffer's slot and reports a rising total under one process-wide
 * mutex.
 */
#include "parser/common/file_buffer.h"

#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace parser::common {

namespace {

// Guards the last reported percent of every read and the progress callbacks:
// one mutex for the whole process, so no callback is ever entered twice.
std::mutex& ProgressMutex() {
  static std::mutex mutex;
  return mutex;
}

}  // namespace

FileBuffer::~FileBuffer() { std::free(block_); }

bool FileBuffer::Reset() {
  if (block_ == nullptr) {
    // The block is allocated only once. A block that Resize enlarged is kept across later Resets,
    // so capacity_ stays at its largest value.
    block_ = static_cast<uint8_t*>(std::malloc(capacity_ + 1));
    if (block_ == nullptr) return false;
  }
  begin_ = read_ = data_end_ = block_;
  end_ = block_ + capacity_;
  available_ = 0;
  offset_ = 0;
  line_ = 1;
  column_ = 1;
  eof_ = false;
  return true;
}

void FileBuffer::SetHandle(void* handle, bool compressed) {
  handle_ = handle;
  compressed_ = compressed;
}

void FileBuffer::DropWindow() {
  available_ = 0;
  read_ = data_end_ = begin_;
}

// Moves the unread bytes to the start of the window so that one read can
// fill all the free space behind them.
bool FileBuffer::Compact() {
  if (read_ == data_end_) {
    read_ = data_end_ = begin_;
    return true;
  }
  // When read_ already equals begin_, the unread bytes are at the start and nothing is moved.
  if (begin_ < read_ && read_ < data_end_) {
    const uint64_t count = static_cast<uint64_t>(data_end_ - read_);
    std::memmove(begin_, read_, count);
    read_ = begin_;
    data_end_ = begin_ + count;
  }
  return true;
}

// Doubles the window until n bytes fit behind the unread ones. Refuses what
// the rest of a plain file cannot supply and anything beyond kMaxCapacity, so
// a damaged length never causes a huge allocation or an endless loop.
bool FileBuffer::Grow(uint64_t n) {
  if (static_cast<uint64_t>(end_ - data_end_) >= n) return true;
  if (!compressed_ && handle_ != nullptr) {
    const int64_t size = GetFileSize();
    // The sum is the file offset of data_end_, so left counts the file bytes not yet in the
    // window. For example, a 1000-byte file with offset_ 600 and 100 available leaves 300, and any
    // n above 400 is refused.
    const int64_t in_file = offset_ + available_;
    const uint64_t left = size > in_file ? static_cast<uint64_t>(size - in_file) : 0;
    if (n > static_cast<uint64_t>(available_) + left) return false;
  }
  uint64_t capacity = capacity_;
  // Update runs Compact first, so data_end_ - begin_ is the unread count here. For example, with a
  // 1 MiB capacity, 300 KiB unread and n = 2 MiB, the loop doubles to 2 MiB, which is still short,
  // and then to 4 MiB.
  while (capacity - static_cast<uint64_t>(data_end_ - begin_) < n) {
    if (capacity > kMaxCapacity / 2) return false;
    capacity *= 2;
  }
  return Resize(capacity);
}

// One read of all the free space of the window.
bool FileBuffer::ReadMore() {
  const uint64_t free = static_cast<uint64_t>(end_ - data_end_);
  if (compressed_) {
    const int r = gzread(static_cast<gzFile>(handle_), data_end_,
                         static_cast<unsigned>(free > 0x40000000u ? 0x40000000u : free));
    // For compressed input the end of data gives false: eof_ stays unset and no NUL is written.
    if (r <= 0) return false;
    data_end_ += r;
    available_ += r;
    return true;
  }
  FILE* file = static_cast<FILE*>(handle_);
  const size_t r = std::fread(data_end_, 1, free, file);
  if (r > 0) {
    AddProgress(r);
    data_end_ += r;
    available_ += static_cast<int64_t>(r);
    return true;
  }
  if (std::ferror(file)) return false;
  AddProgress(0);
  eof_ = true;
  // A NUL after the last byte lets text scanners stop without a bounds test.
  *data_end_++ = 0;
  // available_ does not count the NUL, so Available() never offers it as input.
  return true;
}

bool FileBuffer::Update(uint64_t n) {
  // A read that brings some bytes but fewer than n still returns false at the end of Update.
  if (static_cast<uint64_t>(available_) >= n) return true;
  if (eof_ || handle_ == nullptr || block_ == nullptr) return false;
  if (!Compact()) return false;
  if (!Grow(n)) return false;
  if (!ReadMore()) return false;
  return static_cast<uint64_t>(available_) >= n;
}

bool FileBuffer::Resize(uint64_t capacity) {
  if (capacity <= capacity_) return true;
  if (capacity > kMaxCapacity) return false;
  uint8_t* block = static_cast<uint8_t*>(std::malloc(capacity + 1));
  if (block == nullptr) return false;
  // Only the bytes from read_ onward are copied, so the consumed bytes are dropped and Data()
  // moves to the new block.
  const uint64_t count = static_cast<uint64_t>(data_end_ - read_);
  if (count > 0) std::memcpy(block, read_, count);
  std::free(block_);
  block_ = begin_ = read_ = block;
  end_ = block + capacity;
  data_end_ = block + count;
  capacity_ = capacity;
  return true;
}

int64_t FileBuffer::HandleTell() const {
  if (compressed_) return gztell(static_cast<gzFile>(handle_));
  return ftello(static_cast<FILE*>(handle_));
}

int FileBuffer::Seek(int64_t offset, int whence) {
  if (kind_ == kFileKindText) return SeekText(offset);
  if (kind_ < kFileKindGdsii || kind_ > kFileKindBinary || handle_ == nullptr) return -1;
  const int64_t r = compressed_ ? gzseek(static_cast<gzFile>(handle_), offset, whence)
                                : fseeko(static_cast<FILE*>(handle_), offset, whence);
  // offset_ is taken from the handle even when the seek fails, so Offset() reports wherever the
  // handle now stands.
  DropWindow();
  offset_ = HandleTell();
  if (r < 0) return -1;
  // The input is readable again after a seek back from its end.
  eof_ = false;
  return 0;
}

int FileBuffer::SeekText(int64_t target) {
  // For example, with column 5 and the bytes "a\nb" ahead, 'a' gives column 6, the newline gives
  // the next line at column 2, and 'b' gives column 3.
  int64_t distance = target - offset_;
  if (distance < 0) return -1;
  while (distance > 0) {
    // A target past the end of the input stops at the end and still returns 0.
    if (available_ <= 0 && !Update(1)) break;
    const uint8_t c = *read_;
    Consume(1);
    --distance;
    if (c == '\n') {
      ++line_;
      column_ = 2;
    } else {
      ++column_;
    }
  }
  return 0;
}

void FileBuffer::Skip(uint64_t n) {
  if (static_cast<uint64_t>(available_) < n) {
    // The handle stands at data_end_, so the seek covers only the bytes beyond it. For example,
    // with 100 available and n = 250, the seek moves 150 forward.
    const int64_t rest = static_cast<int64_t>(n) - available_;
    if (compressed_) {
      gzseek(static_cast<gzFile>(handle_), rest, SEEK_CUR);
    } else {
      fseeko(static_cast<FILE*>(handle_), rest, SEEK_CUR);
    }
    DropWindow();
    offset_ += static_cast<int64_t>(n);
    return;
  }
  Consume(n);
}

int64_t FileBuffer::GetFileSize() const {
  if (handle_ == nullptr || compressed_) return 0;
  FILE* file = static_cast<FILE*>(handle_);
  // The position is restored afterwards, so reading continues where it stood.
  const off_t here = ftello(file);
  if (here < 0 || fseeko(file, 0, SEEK_END) != 0) return 0;
  const off_t size = ftello(file);
  fseeko(file, here, SEEK_SET);
  return size < 0 ? 0 : size;
}

bool FileBuffer::CheckFileType(uint8_t kind) const {
  if (kind != kFileKindText) return true;
  static constexpr char kDesign[] = "DESIGN";
  const uint64_t n = std::min<uint64_t>(512, static_cast<uint64_t>(available_));
  if (n < 6) return false;
  // Every start position is tried: with n = 512, that is positions 0 to 506.
  for (uint64_t i = 0; i + 6 <= n; ++i) {
    if (std::memcmp(read_ + i, kDesign, 6) == 0) return true;
  }
  return false;
}

void FileBuffer::StartProgress(uint32_t threads) {
  if (progress_callback_ == nullptr) return;
  {
    std::lock_guard<std::mutex> lock(ProgressMutex());
    progress_callback_(0);
  }
  if (compressed_) return;
  if (threads == 0) threads = 1;
  share_ = 1.0 / threads;
  const uint64_t size = static_cast<uint64_t>(GetFileSize());
  const uint64_t steps = static_cast<uint64_t>(static_cast<uint32_t>(threads * 100u));
  // step_ is the number of bytes per hundredth of one thread's share. For example, 4 threads and a
  // 1,000,000-byte file give 400 steps of 2500 bytes, and each step adds 0.25 percent.
  step_ = steps <= size ? size / steps : size;
  consumed_ = 0;
}

void FileBuffer::AddProgress(uint64_t bytes) {
  if (progress_callback_ == nullptr || shared_progress_ == nullptr || shared_progress_->empty()) {
    return;
  }
  consumed_ += bytes;
  // Only a total above one step reports anything. For example, with step_ 2500 and consumed_ 6000,
  // k is 2, the slot gains 0.5, and 1000 bytes carry over at the end.
  if (consumed_ <= step_) return;
  const uint64_t k = step_ == 0 ? 0 : consumed_ / step_;
  ProgressSlots& slots = *shared_progress_;
  const size_t last = slots.size() - 1;
  // The last slot holds the reported percent, not a thread's share, so a buffer whose slot is last
  // or beyond adds nothing.
  if (slot_ < last) {
    slots[slot_].store(slots[slot_].load(std::memory_order_relaxed) + k * share_,
                       std::memory_order_relaxed);
  }
  double sum = 0;
  for (size_t i = 0; i < last; ++i) sum += slots[i].load(std::memory_order_relaxed);
  const int percent = sum >= 100 ? 100 : static_cast<int>(sum);
  if (percent > static_cast<int>(slots[last].load(std::memory_order_relaxed))) {
    std::lock_guard<std::mutex> lock(ProgressMutex());
    // The test is repeated under the mutex, so two threads crossing the same percent cannot both
    // report it, and the values stay strictly increasing.
    if (percent > static_cast<int>(slots[last].load(std::memory_order_relaxed))) {
      progress_callback_(percent);
      slots[last].store(percent, std::memory_order_relaxed);
    }
  }
  consumed_ -= k * step_;
}

void FileBuffer::EndProgress() {
  if (progress_callback_ == nullptr || shared_progress_ == nullptr || shared_progress_->empty()) {
    return;
  }
  std::lock_guard<std::mutex> lock(ProgressMutex());
  std::atomic<double>& last = shared_progress_->back();
  if (static_cast<int>(last.load(std::memory_order_relaxed)) <= 99) {
    progress_callback_(100);
    // Recorded so that a second EndProgress (a reader falling back to one
    // thread after a partial threaded read) cannot report 100 twice.
    last.store(100, std::memory_order_relaxed);
  }
}

void FileBuffer::ShareProgress(const FileBuffer* from, uint32_t slot, ProgressSlots* shared,
                               ProgressCallback callback) {
  // With a null from, this buffer keeps its own step and weight.
  if (from != nullptr) {
    step_ = from->step_;
    share_ = from->share_;
  }
  progress_callback_ = callback;
  shared_progress_ = shared;
  slot_ = slot;
}

}  // namespace parser::common
