#include "parser/oasis/input_window.h"

#include <algorithm>
#include <cstring>

namespace parser::oasis {

namespace {
constexpr uint64_t kMinRead = 0x100000;
}

MemoryWindow::MemoryWindow(const void* data, uint64_t size) {
  base_ = static_cast<const uint8_t*>(data);
  read_ = base_;
  end_ = base_ + size;
  size_ = size;
}

MemoryWindow::MemoryWindow(std::vector<uint8_t>&& owned) : owned_(std::move(owned)) {
  base_ = owned_.data();
  read_ = base_;
  end_ = base_ + owned_.size();
  size_ = owned_.size();
}

bool MemoryWindow::Fill(uint64_t n) { return static_cast<uint64_t>(end_ - read_) >= n; }

bool MemoryWindow::Seek(uint64_t offset) {
  if (offset > size_) return false;
  read_ = base_ + offset;
  return true;
}

FileWindow::FileWindow(std::FILE* f) : file_(f) {
  if (std::fseek(file_, 0, SEEK_END) == 0) {
    long s = std::ftell(file_);
    if (s > 0) size_ = static_cast<uint64_t>(s);
  }
  std::fseek(file_, 0, SEEK_SET);
  storage_.resize(kMinRead);
  base_ = read_ = end_ = storage_.data();
}

FileWindow::~FileWindow() {
  if (file_ != nullptr) std::fclose(file_);
}

bool FileWindow::Fill(uint64_t n) {
  uint64_t have = static_cast<uint64_t>(end_ - read_);
  if (have >= n) return true;
  // Never ask for more than the file still holds: a request sized by a
  // damaged field must not enlarge the window beyond the input.
  uint64_t pos = OffsetOf(read_);
  if (n > size_ - std::min(pos, size_)) return false;
  // Keep the unread bytes, moved to the front.
  uint64_t keep_offset = pos;
  if (have > 0 && read_ != storage_.data()) std::memmove(storage_.data(), read_, have);
  uint64_t want = std::max<uint64_t>(n, kMinRead);
  if (storage_.size() < want) storage_.resize(want);
  uint8_t* data = storage_.data();
  size_t got = std::fread(data + have, 1, storage_.size() - have, file_);
  base_ = read_ = data;
  base_offset_ = keep_offset;
  end_ = data + have + got;
  return static_cast<uint64_t>(end_ - read_) >= n;
}

bool FileWindow::Seek(uint64_t offset) {
  if (offset > size_) return false;
  if (std::fseek(file_, static_cast<long>(offset), SEEK_SET) != 0) return false;
  base_ = read_ = end_ = storage_.data();
  base_offset_ = offset;
  return true;
}

}  // namespace parser::oasis
