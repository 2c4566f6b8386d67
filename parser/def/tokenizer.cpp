/*
 * Reads words from a TextBuffer: blank and comment skipping, a word scan driven by a byte-class
 * table, the quote helpers, the fence test and a 128-slot lookahead ring. FillLookahead pulls
 * words through NextStatementWord until the end token, the fence or the end of the input. Peek,
 * Pop and Skip then work on the held words. popped_ counts every word dropped, so the ring place
 * of a fenced "END" can be matched later.
 */
#include "parser/def/tokenizer.h"

#include <array>
#include <cstring>

#include "parser/common/print_log.h"

namespace parser::def {

namespace {

// Byte classes of the word scan: the four blanks end a word; a '"' is noted
// on the way, so that quoted text is followed at no cost for other words.
constexpr uint8_t kBlank = 1;
constexpr uint8_t kQuote = 2;
// Every byte other than the four blanks and '"' has class 0, so OR-ing the classes of a word's
// bytes shows whether any quote was among them.
constexpr std::array<uint8_t, 256> MakeByteClass() {
  std::array<uint8_t, 256> table{};
  for (const char c : {' ', '\t', '\n', '\r'}) table[static_cast<uint8_t>(c)] = kBlank;
  table[static_cast<uint8_t>('"')] = kQuote;
  return table;
}
constexpr std::array<uint8_t, 256> kByteClass = MakeByteClass();

inline bool Is3(const std::string& w, char a, char b, char c) {
  return w.size() == 3 && w[0] == a && w[1] == b && w[2] == c;
}

const std::string kEmptyWord;

}  // namespace

// When quoted is false, only a leading '"' opens quoted text. The first unescaped '"' after that
// closes it, and the result is false. For example, "a\"b stays open and gives true.
bool QuotedAfter(const std::string& word, bool quoted) {
  size_t i = 0;
  if (!quoted) {
    if (word.empty() || word[0] != '"') return false;
    i = 1;
  }
  for (; i < word.size(); ++i) {
    if (word[i] == '\\') {
      ++i;
    } else if (word[i] == '"') {
      return false;
    }
  }
  return true;
}

bool TakeGluedSemicolon(std::string& word) {
  if (word.size() < 2 || word.back() != ';') return false;
  // The ';' stays when the word without it leaves a quote open, as in "a; where it is quoted text.
  if (QuotedAfter(word.substr(0, word.size() - 1), false)) return false;
  word.pop_back();
  return true;
}

void Tokenizer::SkipBlanks() { SkipBlanksIn(false); }

void Tokenizer::SkipBlanksIn(bool quoted) {
  const char marker0 = buffer_.CommentMarker(0);
  const char marker1 = buffer_.CommentMarker(1);
  while (buffer_.Fill()) {
    const uint8_t* p = buffer_.Data();
    const uint64_t n = buffer_.Available();
    // A space as marker0 means no comment marker. A space as marker1 means a one-byte marker;
    // otherwise the second byte is fetched with Update(2) and compared.
    if (!quoted && marker0 != ' ' && p[0] == static_cast<uint8_t>(marker0)) {
      bool comment = marker1 == ' ';
      if (!comment && buffer_.Update(2)) {
        comment = buffer_.Data()[1] == static_cast<uint8_t>(marker1);
      }
      if (comment) {
        buffer_.SkipLine();
        continue;
      }
      return;
    }
    uint64_t run = 0;
    while (run < n && IsBlankByte(p[run])) ++run;
    // A run of zero means a word byte stands at the cursor. Longer runs are taken whole, and the
    // loop refills for blanks that span windows.
    if (run == 0) return;
    buffer_.Take(run);
  }
}

bool Tokenizer::PassesFence(const std::string& word) {
  const size_t size = word.size();
  if (size == 1 && word[0] == '-') {
    fence_word_ = word;
    // The word was read whole: it begins its size before the cursor.
    fence_offset_ = buffer_.Offset() - 1;
  } else if (after_end_ && closes_ != nullptr && closes_(word)) {
    fence_word_ = "END";
    fence_offset_ = end_offset_;
  } else {
    // Marks an "END" so that the next word is tested with closes_. end_offset_ is where that "END"
    // starts, three bytes before the cursor.
    after_end_ = Is3(word, 'E', 'N', 'D');
    if (after_end_) {
      end_offset_ = buffer_.Offset() - 3;
      // Where the word lands when the lookahead holds it.
      end_index_ = popped_ + held_;
    }
    return true;
  }
  after_end_ = false;
  fence_met_ = true;
  return false;
}

int Tokenizer::PeekByte() { return buffer_.Fill() ? buffer_.Data()[0] : -1; }

bool Tokenizer::ReadWordBytes(std::string& word, bool* has_quote) {
  while (buffer_.Fill()) {
    const uint8_t* p = buffer_.Data();
    const uint64_t n = buffer_.Available();
    uint64_t run = 0;
    uint8_t seen = 0;
    for (uint8_t c; run < n && ((c = kByteClass[p[run]]) & kBlank) == 0; ++run) seen |= c;
    word.append(reinterpret_cast<const char*>(p), run);
    buffer_.TakeInLine(run);
    if (has_quote != nullptr && (seen & kQuote) != 0) *has_quote = true;
    // Stopping before n means a blank ended the word. Otherwise the window ran out, and the loop
    // refills and keeps appending, so a word may span refills.
    if (run < n) return true;
  }
  return false;
}

size_t Tokenizer::ReadWord(std::string& word) {
  word.clear();
  SkipBlanks();
  ReadWordBytes(word);
  return word.size();
}

bool Tokenizer::NextWord(std::string& word) {
  word.clear();
  SkipBlanks();
  if (!buffer_.Fill()) return false;
  return ReadWordBytes(word);
}

bool Tokenizer::FillLookahead(size_t count) {
  if (held_ >= count) return true;
  // Once the end token or the fence has been met, nothing more is read until SetEndToken clears
  // end_reached_.
  if (end_reached_) return held_ > 0;
  while (held_ < kRingSize) {
    if (!NextStatementWord(ring_[tail_])) {
      // An "END" that closes the section was held as a word of this
      // statement (unless the caller has dropped it already): it is the
      // next statement's.
      if (fence_met_ && fence_word_.size() == 3 && held_ > 0 && end_index_ == popped_ + held_ - 1) {
        // Steps tail_ back one slot with wrap-around (0 becomes 127), so that the "END" is no
        // longer held.
        tail_ = (tail_ + kRingSize - 1) % kRingSize;
        --held_;
      }
      end_reached_ = true;
      return held_ >= count;
    }
    tail_ = (tail_ + 1) % kRingSize;
    ++held_;
  }
  return held_ >= count;
}

const std::string& Tokenizer::Peek(size_t i) const {
  if (i >= held_) return kEmptyWord;
  return ring_[(head_ + i) % kRingSize];
}

void Tokenizer::Pop(size_t k) {
  // Clamping k to held_ keeps head_ and popped_ consistent when the caller asks for more than is
  // held.
  if (k > held_) k = held_;
  head_ = (head_ + k) % kRingSize;
  held_ -= k;
  popped_ += k;
}

bool Tokenizer::Skip(size_t k) {
  if (held_ < k && !FillLookahead(k)) return false;
  Pop(k);
  return true;
}

void Tokenizer::ClearLookahead() {
  if (end_token_.empty()) {
    // Without an end token the ring was never filled for a statement, so clearing it is refused.
    common::PrintLog(1, "Set end token first! Use 'SetEndToken()'.");
    return;
  }
  Pop(held_);
}

}  // namespace parser::def
