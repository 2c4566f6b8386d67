#include "parser/def/tokenizer.h"

#include <cstring>

#include "parser/common/print_log.h"

namespace parser::def {

namespace {

inline bool IsBlank(uint8_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

const std::string kEmptyWord;

}  // namespace

// Called on every word of a statement; the usual one-byte token is compared
// without a library call.
bool Tokenizer::IsEndToken(const std::string& word) const {
  if (word.size() != end_token_.size()) return false;
  if (word.size() == 1) return word[0] == end_token_[0];
  return word == end_token_;
}

bool Tokenizer::IsFenceWord(const std::string& word, bool& quoted) {
  if (quoted) {
    if (word.back() == '"') quoted = false;
    return false;
  }
  if (word[0] == '"') {
    quoted = word.size() == 1 || word.back() != '"';
    return false;
  }
  return word.size() == 1 && word[0] == '-';
}

void Tokenizer::SkipBlanks() {
  const char marker0 = buffer_.CommentMarker(0);
  const char marker1 = buffer_.CommentMarker(1);
  while (buffer_.Fill()) {
    const uint8_t* p = buffer_.Data();
    const uint64_t n = buffer_.Available();
    if (marker0 != ' ' && p[0] == static_cast<uint8_t>(marker0)) {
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
    while (run < n && IsBlank(p[run])) ++run;
    if (run == 0) return;
    buffer_.Take(run);
  }
}

int Tokenizer::PeekByte() { return buffer_.Fill() ? buffer_.Data()[0] : -1; }

bool Tokenizer::ReadWordBytes(std::string& word) {
  while (buffer_.Fill()) {
    const uint8_t* p = buffer_.Data();
    const uint64_t n = buffer_.Available();
    uint64_t run = 0;
    while (run < n && !IsBlank(p[run])) ++run;
    word.append(reinterpret_cast<const char*>(p), run);
    buffer_.TakeInLine(run);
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
  if (end_reached_) return held_ > 0;
  while (held_ < kRingSize) {
    std::string& slot = ring_[tail_];
    if (ReadWord(slot) == 0 || IsEndToken(slot)) {
      end_reached_ = true;
      return held_ >= count;
    }
    if (fence_ && IsFenceWord(slot, quoted_)) {
      end_reached_ = true;
      fence_met_ = true;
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
    common::PrintLog(1, "Set end token first! Use 'SetEndToken()'.");
    return;
  }
  Pop(held_);
}

}  // namespace parser::def
