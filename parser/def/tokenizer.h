#ifndef ZORU_PARSER_DEF_TOKENIZER_H_
#define ZORU_PARSER_DEF_TOKENIZER_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "parser/def/text_buffer.h"

namespace parser::def {

// The four blanks that end a word: space, tab, line feed, carriage return.
inline bool IsBlankByte(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Quoted text in DEF, as the readers of DEF text all follow it (the
// tokenizer, the scanner's skip to a statement's ';', the readers of quoted
// values): a '"' byte that begins a word (after a blank, or at the start of
// the input) opens quoted text, which may hold blanks, ";" and "#"; inside
// it the next '"' closes it, wherever it stands in its word. A '"' inside a
// word outside quoted text is a plain byte (5" wide, ab"cd), and so is one
// after the closing quote in the same word. A backslash makes the byte
// after it plain, so "\"" is a quote character inside quoted text and "\\"
// a backslash. A quote left open runs to the end of the input.
//
// QuotedAfter tells whether quoted text is open after word, a whole word
// read from its first byte, when quoted tells whether it was open before.
bool QuotedAfter(const std::string& word, bool quoted);
// Whether the byte p[k] is made plain by the backslashes right before it
// (an odd run). odd_before tells the same of the bytes before p, for a run
// that began in text already passed.
inline bool EscapedAt(const uint8_t* p, uint64_t k, bool odd_before) {
  uint64_t run = 0;
  while (run < k && p[k - 1 - run] == '\\') ++run;
  const bool odd = (run & 1) != 0;
  return run == k ? odd != odd_before : odd;
}

// Takes a ';' off the end of word (read whole from its first byte, outside
// quoted text) when it stands outside quoted text, and tells whether it
// did: such a glued ';' (5.8;, N;, );, "a b";) ends the statement as a
// spaced one does, where the scanner's skip ends it too. Inside a quote
// left open ("a;) the ';' is text.
bool TakeGluedSemicolon(std::string& word);

// Splits DEF text into words: maximal runs of bytes other than space, tab,
// line feed and carriage return. ReadWord and NextWord keep a ";" glued to
// a word in it; the words of a statement end there (below). A comment
// starts where a word could start with the buffer's comment marker and runs
// to the end of the line; a marker inside a word is part of the word.
//
// The words of quoted text (the rule above) are delivered one by one, but
// inside it a comment marker starts no comment and neither the end token
// nor the fence ends anything. Outside it, a one-byte end token glued to
// the end of a word (N; for ";") ends the statement after that word, which
// is delivered without it, as if the token stood apart. The tokenizer
// follows quotes only while it reads the words of one statement
// (FillLookahead, NextStatementWord); SetEndToken and StartStatement forget
// any quote left open.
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
  // Reads the word bytes at the cursor, skipping nothing before them: the
  // rest of a word whose first part was read apart (behind the quote that
  // closed quoted text inside it), in which a comment marker is a byte of
  // the word. Returns its length; 0 at a blank or the end of the input.
  size_t ReadRestOfWord(std::string& word) {
    word.clear();
    ReadWordBytes(word);
    return word.size();
  }
  // Consumes blanks and comments up to the next word byte or the end.
  void SkipBlanks();
  // The same inside quoted text (quoted true), where "#" starts no comment.
  void SkipBlanksIn(bool quoted);
  // The next byte without consuming it; -1 at the end of the input.
  int PeekByte();

  void SetEndToken(const std::string& token) {
    end_token_ = token;
    end_reached_ = false;
    StartStatement();
  }
  // Forgets the quote and fence state of the previous statement.
  void StartStatement() {
    fence_met_ = false;
    quoted_ = false;
    after_end_ = false;
    glued_end_ = false;
  }
  // With the fence on, the words of a statement also end where the next
  // statement begins although this one misses its end token: at a word "-"
  // (the next entry of a section) or at "END" followed by a word for which
  // closes() holds (the end of the section). Both count outside quoted text
  // only. Off by default.
  void SetFence(bool on, bool (*closes)(const std::string&) = nullptr) {
    fence_ = on;
    closes_ = closes;
  }
  bool FenceMet() const { return fence_met_; }
  // The word where the fence was met ("-" or "END") and the file offset
  // where it begins; an "END" met this way has been delivered as a word
  // already, and its caller drops it.
  const std::string& FenceWord() const { return fence_word_; }
  int64_t FenceOffset() const { return fence_offset_; }
  // Reads the next word of a statement as FillLookahead does: false at the
  // end token (consumed, not delivered) or the end of the input, and at the
  // fence (FenceMet then tells). Inline: it runs on every word of a
  // statement, and only "-", "END" and the word after an "END" need more
  // than a glance.
  bool NextStatementWord(std::string& word) {
    if (glued_end_) {
      // The end token glued to the word delivered last, as if read apart.
      glued_end_ = false;
      word = end_token_;
      return false;
    }
    const bool was_quoted = quoted_;
    word.clear();
    SkipBlanksIn(was_quoted);
    bool has_quote = false;
    ReadWordBytes(word, &has_quote);
    if (word.empty() || (!was_quoted && IsEndToken(word))) return false;
    if (has_quote) quoted_ = QuotedAfter(word, was_quoted);
    if (!quoted_ && word.size() > 1 && end_token_.size() == 1 && word.back() == end_token_[0]) {
      // The word is the statement's last; it begins no next statement, so
      // it meets no fence.
      word.pop_back();
      glued_end_ = true;
      after_end_ = false;
      return true;
    }
    if (!fence_) return true;
    if (was_quoted) {
      after_end_ = false;
      return true;
    }
    const size_t size = word.size();
    if (!after_end_ && !(size == 1 && word[0] == '-') && !(size == 3 && word[0] == 'E')) {
      return true;
    }
    return PassesFence(word);
  }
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
  // Called on every word of a statement; the usual one-byte token is
  // compared without a library call.
  bool IsEndToken(const std::string& word) const {
    if (word.size() != end_token_.size()) return false;
    if (word.size() == 1) return word[0] == end_token_[0];
    return word == end_token_;
  }
  // The fence test on a word of a statement begun outside quoted text:
  // false when the fence is met.
  bool PassesFence(const std::string& word);
  // Appends word bytes at the cursor to word; true when a blank ended it.
  // has_quote, when given, is set when a '"' was among them.
  bool ReadWordBytes(std::string& word, bool* has_quote = nullptr);

  TextBuffer& buffer_;
  std::array<std::string, kRingSize> ring_;
  size_t head_ = 0;
  size_t tail_ = 0;
  size_t held_ = 0;
  std::string end_token_;
  bool end_reached_ = false;
  bool fence_ = false;
  bool (*closes_)(const std::string&) = nullptr;
  bool fence_met_ = false;
  bool quoted_ = false;
  bool after_end_ = false;  // the last word was "END" outside quoted text
  bool glued_end_ = false;  // the end token was glued to the last word
  int64_t end_offset_ = 0;  // where that "END" begins
  uint64_t end_index_ = 0;  // its place in the lookahead, counted as popped_
  std::string fence_word_;
  int64_t fence_offset_ = 0;
  uint64_t popped_ = 0;
};

}  // namespace parser::def

#endif  // ZORU_PARSER_DEF_TOKENIZER_H_
