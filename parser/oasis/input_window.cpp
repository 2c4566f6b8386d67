/*
 * Implements the two window kinds. A memory window already holds every byte, so Fill only checks
 * what is left and Seek just moves the cursor. A file window mirrors a FileBuffer: after each
 * consume, update or seek it re-reads the buffer's data pointer, available count and offset, so
 * pointers taken before Fill or Seek become stale.
 */
#include "parser/oasis/input_window.h"

#include <algorithm>
#include <cstring>

#include "parser/common/file_buffer.h"

namespace parser::oasis {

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

// Nothing more can arrive; this only answers whether n bytes remain after read_.
bool MemoryWindow::Fill(uint64_t n) { return static_cast<uint64_t>(end_ - read_) >= n; }

bool MemoryWindow::Seek(uint64_t offset) {
  if (offset > size_) return false;
  read_ = base_ + offset;
  return true;
}

FileWindow::FileWindow(std::FILE* f)
    : file_(f), buffer_(std::make_unique<parser::common::FileBuffer>()) {
  buffer_->SetHandle(file_, false);
  buffer_->SetKind(parser::common::kFileKindOasis);
  buffer_->Reset();
  int64_t s = buffer_->GetFileSize();
  // A size of zero or less counts as 0, so any Seek past offset 0 then fails.
  size_ = s > 0 ? static_cast<uint64_t>(s) : 0;
  Refresh();
}

FileWindow::~FileWindow() {
  buffer_.reset();
  // The buffer is released before the stream it reads is closed.
  if (file_ != nullptr) std::fclose(file_);
}

void FileWindow::Refresh() {
  base_ = read_ = buffer_->Data();
  end_ = read_ + buffer_->Available();
  base_offset_ = static_cast<uint64_t>(buffer_->Offset());
}

bool FileWindow::Fill(uint64_t n) {
  if (static_cast<uint64_t>(end_ - read_) >= n) return true;
  // Tells the buffer that the bytes before read_ are used, so it can drop them before refilling.
  buffer_->Consume(static_cast<uint64_t>(read_ - buffer_->Data()));
  // Never ask for more than the file still holds: a request sized by a
  // damaged field must not enlarge the window beyond the input.
  uint64_t pos = static_cast<uint64_t>(buffer_->Offset());
  // The min keeps the subtraction from wrapping when pos passes size_. With size 100, pos 90 and n
  // 20, the test is 20 <= 10, which is false, so Update is never called.
  bool ok = n <= size_ - std::min(pos, size_) && buffer_->Update(n);
  // Runs even on failure, so the bytes that did arrive stay visible.
  Refresh();
  return ok && static_cast<uint64_t>(end_ - read_) >= n;
}

bool FileWindow::Seek(uint64_t offset) {
  if (offset > size_) return false;
  bool ok = buffer_->Seek(static_cast<int64_t>(offset), SEEK_SET) == 0;
  Refresh();
  return ok;
}

}  // namespace parser::oasis
