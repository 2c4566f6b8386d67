/*
 * Reads LEF text on demand. Next and Peek both draw words from Scan, which skips blanks and '#'
 * comments and cuts one word at pos_. Peek keeps one scanned word in peek_, so the following Next
 * returns it without scanning again. scan_line_ counts line ends as Scan passes them, but line_
 * moves only when Next hands out a word, so peeking leaves line() unchanged.
 */
#include "compat/lef/lef_tokenizer.h"

namespace zoru2::lef {

namespace {

inline bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// Only ASCII a-z are raised, so other bytes must match exactly.
inline char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }

}  // namespace

bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (Upper(a[i]) != Upper(b[i])) return false;
  return true;
}

bool IsKeyword(const LefToken& token, std::string_view keyword) {
  return !token.quoted && EqualsNoCase(token.text, keyword);
}

bool LefTokenizer::Next(LefToken& token) {
  if (has_peek_) {
    has_peek_ = false;
    token = peek_;
    line_ = token.line;
    return true;
  }
  if (!Scan(token)) return false;  // line() stays at the last word
  line_ = token.line;
  return true;
}

bool LefTokenizer::Peek(LefToken& token) {
  if (!has_peek_) {
    if (!Scan(peek_)) return false;
    has_peek_ = true;
  }
  token = peek_;
  return true;
}

bool LefTokenizer::Scan(LefToken& token) {
  const size_t n = text_.size();
  for (;;) {
    while (pos_ < n && IsBlank(text_[pos_])) {
      if (text_[pos_] == '\n') ++scan_line_;
      ++pos_;
    }
    if (pos_ >= n) return false;
    // A '#' starts a comment only here, at a word's start. Inside an unquoted word it stays part
    // of the text.
    if (text_[pos_] != '#') break;
    while (pos_ < n && text_[pos_] != '\n') ++pos_;
  }
  token.line = scan_line_;
  const char c = text_[pos_];
  if (c == '"') {
    const size_t start = ++pos_;
    while (pos_ < n && text_[pos_] != '"') {
      // A backslash skips the next character, so \" does not close the string. The backslash stays
      // in the view.
      if (text_[pos_] == '\\' && pos_ + 1 < n) ++pos_;
      if (text_[pos_] == '\n') ++scan_line_;
      ++pos_;
    }
    token.text = text_.substr(start, pos_ - start);
    token.quoted = true;
    if (pos_ < n) {
      ++pos_;  // closing quote
    } else {
      unterminated_ = true;
    }
    return true;
  }
  token.quoted = false;
  if (c == ';') {
    // Unquoted words also stop at ';', so "END;" yields "END" and then ";".
    token.text = text_.substr(pos_++, 1);
    return true;
  }
  const size_t start = pos_;
  while (pos_ < n && !IsBlank(text_[pos_]) && text_[pos_] != ';') ++pos_;
  token.text = text_.substr(start, pos_ - start);
  return true;
}

}  // namespace zoru2::lef
