#ifndef ZORU_COMPAT_LEF_LEF_TOKENIZER_H_
#define ZORU_COMPAT_LEF_LEF_TOKENIZER_H_

// Splits LEF text into words. Words are separated by blanks; '#' at the start
// of a word comments out the rest of the line; ';' is a word of its own even
// when glued to another word; a double-quoted string is one word without its
// quotes and may hold blanks, ';', '#' and line ends (a backslash keeps the
// next character in the string). Nothing is copied: words are views into the
// text, which must outlive the tokenizer.

#include <string_view>

namespace zoru2::lef {

struct LefToken {
  std::string_view text;
  int line = 0;
  bool quoted = false;

  bool IsSemicolon() const { return !quoted && text.size() == 1 && text[0] == ';'; }
};

// Keyword comparison: ASCII letters match regardless of case; a quoted word
// is never a keyword.
bool IsKeyword(const LefToken& token, std::string_view keyword);
bool EqualsNoCase(std::string_view a, std::string_view b);

class LefTokenizer {
 public:
  explicit LefTokenizer(std::string_view text) : text_(text) {}

  // The next word; false at the end of the text.
  bool Next(LefToken& token);
  // The next word without consuming it.
  bool Peek(LefToken& token);
  // The line of the last word read.
  int line() const { return line_; }
  // True when the text ended inside a quoted string (the string is returned
  // as the last word, up to the end of the text).
  bool unterminated_string() const { return unterminated_; }

 private:
  bool Scan(LefToken& token);

  std::string_view text_;
  size_t pos_ = 0;
  int line_ = 1;
  int scan_line_ = 1;
  bool unterminated_ = false;
  bool has_peek_ = false;
  LefToken peek_;
};

}  // namespace zoru2::lef

#endif  // ZORU_COMPAT_LEF_LEF_TOKENIZER_H_
