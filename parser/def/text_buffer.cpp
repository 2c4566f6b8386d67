/*
 * Moves a TextBuffer's cursor forward while keeping its line and column in step. Take counts line
 * feeds with memchr over the bytes it consumes; SeekForward and SkipLine consume through Take;
 * JumpTo takes a line and column from the caller instead of counting.
 */
#include "parser/def/text_buffer.h"

#include <cstdio>
#include <cstring>

namespace parser::def {

TextBuffer::TextBuffer() { SetKind(common::kFileKindText); }

void TextBuffer::Take(uint64_t n) {
  if (n == 0) return;
  const uint8_t* p = Data();
  const uint8_t* end = p + n;
  const uint8_t* last = nullptr;
  int64_t lines = 0;
  for (const uint8_t* q = p; q < end;) {
    const void* hit = std::memchr(q, '\n', static_cast<size_t>(end - q));
    if (hit == nullptr) break;
    last = static_cast<const uint8_t*>(hit);
    ++lines;
    q = last + 1;
  }
  Consume(n);
  if (lines == 0) {
    column_ += static_cast<int64_t>(n);
  } else {
    line_ += lines;
    // The column restarts at 2 after the last line feed, plus the bytes after it: with n = 10 and
    // the last '\n' at index 6, three bytes follow, so the column is 5.
    column_ = 2 + (end - last - 1);
  }
}

int TextBuffer::SeekForward(int64_t offset) {
  if (offset < Offset()) return -1;
  // Fill returning false stops the loop short of offset, which is why an input that ends early
  // still yields 0.
  while (Offset() < offset && Fill()) {
    const uint64_t want = static_cast<uint64_t>(offset - Offset());
    Take(want < Available() ? want : Available());
  }
  return 0;
}

int TextBuffer::JumpTo(int64_t offset, int64_t line, int64_t column) {
  if (offset < Offset()) return -1;
  const int64_t window_end = Offset() + static_cast<int64_t>(Available());
  if (offset <= window_end) {
    // The target is still in the window, so the bytes up to it are dropped without counting; line
    // and column come from the caller below.
    Consume(static_cast<uint64_t>(offset - Offset()));
  } else if (Compressed() || Handle() == nullptr) {
    return SeekForward(offset);
  } else {
    if (fseeko(static_cast<FILE*>(Handle()), offset, SEEK_SET) != 0) return -1;
    // After the seek the buffered bytes belong to the old position, so the window is emptied and
    // offset_ and eof_ are set to match the file.
    DropWindow();
    offset_ = offset;
    eof_ = false;
  }
  line_ = line;
  column_ = column;
  return 0;
}

void TextBuffer::SkipLine() {
  while (Fill()) {
    const void* hit = std::memchr(Data(), '\n', Available());
    if (hit != nullptr) {
      Take(static_cast<uint64_t>(static_cast<const uint8_t*>(hit) - Data()) + 1);
      return;
    }
    Take(Available());
  }
}

}  // namespace parser::def
