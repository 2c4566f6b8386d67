#ifndef ZORU_PARSER_DEF_TOKENIZER_H_
#define ZORU_PARSER_DEF_TOKENIZER_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "parser/def/text_buffer.h"

namespace parser::def {

// Splits DEF text into words: maximal runs of bytes other than space, tab,
// line feed and carriage return. There is no quoting (a double quote is an
// ordinary byte) and ";" glued to a word stays in it. A comment starts where
// a word could start with the buffer's comment marker and runs to the end of
// the line; a marker inside a word is part of the word.
//
// Besides single words it offers a ring of up to 128 words read ahead up to
// an end token (";" for statements), which the end token itself never enters.
// Peek, Pop and Skip are bounds-checked: Peek past the held words gives an
// empty word, Pop and Skip never drop more than is held.
//
// A tokenizer belongs to one thread, bound for life to its buffer.
class Tokenizer {
 public:
  static constexpr size_t kRingSize = 128;

  explicit Tokenizer(TextBuffer& buffer) : buffer_(buffer) {}
  Tokenizer(const Tokenizer&) = delete;
  Tokenizer& operator=(const Tokenizer&) = delete;

  TextBuffer& Buffer() { return buffer_; }
  const TextBuffer& Buffer() const { return buffer_; }

  // Skips blanks and comments, then reads one word into word. Returns its
  // length; 0 when the input ended before a word began.
  size_t ReadWord(std::string& word);
  // As ReadWord; true when the word ended at a blank, false when the input
  // ended (before the word, or inside it: word then holds what was read).
  bool NextWord(std::string& word);
  // Consumes blanks and comments up to the next word byte or the end.
  void SkipBlanks();
  // The next byte without consuming it; -1 at the end of the input.
  int PeekByte();

  void SetEndToken(const std::string& token) {
    end_token_ = token;
    end_reached_ = false;
    fence_met_ = false;
    quoted_ = false;
  }
  // With the fence on, the lookahead also ends at a word "-" outside double
  // quotes (a word beginning with '"' opens a quoted text, one ending with
  // it closes it) and notes it: in a section entry that word begins the
  // next entry, so the current one misses its end token. Off by default.
  void SetFence(bool on) { fence_ = on; }
  bool FenceMet() const { return fence_met_; }
  // The fence test on the next non-empty word of a statement; quoted carries
  // whether a quoted text is open from word to word.
  static bool IsFenceWord(const std::string& word, bool& quoted);
  // Reads ahead until count words are held, the ring is full, the end token
  // is read or the input ends. True when count words are held; once the end
  // has been met, true as long as any word is held (compare HeldCount).
  bool FillLookahead(size_t count);
  size_t HeldCount() const { return held_; }
  bool EndReached() const { return end_reached_; }
  // The held word i places after the head; an empty word when i >= held.
  const std::string& Peek(size_t i) const;
  // Drops min(k, held) words from the head.
  void Pop(size_t k);
  // Reads ahead for k words when fewer are held (false when that fails),
  // then drops at most k held words.
  bool Skip(size_t k);
  // Drops every held word; refused with a warning without an end token.
  void ClearLookahead();
  // Words dropped from the ring so far: lets a caller see whether a step
  // consumed anything.
  uint64_t PoppedCount() const { return popped_; }

 private:
  bool IsEndToken(const std::string& word) const;
  // Appends word bytes at the cursor to word; true when a blank ended it.
  bool ReadWordBytes(std::string& word);

  TextBuffer& buffer_;
  std::array<std::string, kRingSize> ring_;
  size_t head_ = 0;
  size_t tail_ = 0;
  size_t held_ = 0;
  std::string end_token_;
  bool end_reached_ = false;
  bool fence_ = false;
  bool fence_met_ = false;
  bool quoted_ = false;
  uint64_t popped_ = 0;
};

}  // namespace parser::def

#endif  // ZORU_PARSER_DEF_TOKENIZER_H_
