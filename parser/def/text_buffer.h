#ifndef ZORU_PARSER_DEF_TEXT_BUFFER_H_
#define ZORU_PARSER_DEF_TEXT_BUFFER_H_

#include <cstdint>

#include "parser/common/file_buffer.h"

namespace parser::def {

// The read window of one DEF reader: a text FileBuffer whose bytes are taken
// with line and column counting done in bulk (memchr over the run), so a
// worker passing over a large section costs one scan of its bytes, not a
// branch per byte. The counting rule is the buffer's own: a line feed adds
// one line and sets the column to 2, any other byte adds one column.
class TextBuffer : public common::FileBuffer {
 public:
  TextBuffer();

  // Window size of a buffer not yet allocated (Reset allocates it); a larger
  // statement still grows the window.
  void SetInitialCapacity(uint64_t capacity) {
    if (block_ == nullptr) capacity_ = capacity;
  }
  // Whether at least one unread byte is available, refilling once if not.
  // False is the end of the input (plain: end of file; gzip: a failed read).
  bool Fill() { return Available() > 0 || Update(1); }
  // Consumes n unread bytes (at most Available()) counting their line feeds.
  void Take(uint64_t n);
  // Consumes n unread bytes known to hold no line feed.
  void TakeInLine(uint64_t n) {
    Consume(n);
    column_ += static_cast<int64_t>(n);
  }
  // Moves forward to the absolute file offset, consuming the bytes between.
  // 0 when the buffer stands there (also when the input ends first), -1
  // without moving when the offset lies behind the current one.
  int SeekForward(int64_t offset);
  // Moves forward to offset where the caller knows the line and column
  // (another reader passed there): bytes still in the window are dropped,
  // farther ones are skipped by seeking the plain file, so nothing in
  // between is read. Compressed input reads through. 0, or -1 without
  // moving when offset lies behind or the seek fails.
  int JumpTo(int64_t offset, int64_t line, int64_t column);
  // Consumes bytes up to and including the next line feed (or to the end).
  void SkipLine();
};

}  // namespace parser::def

#endif  // ZORU_PARSER_DEF_TEXT_BUFFER_H_
