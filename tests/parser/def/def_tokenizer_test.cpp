// The DEF word reader: blanks, comments, line and column counting, the end of
// the input, and the lookahead ring.

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

#include "parser/def/file_seeker.h"
#include "parser/def/text_buffer.h"
#include "parser/def/tokenizer.h"
#include "tests/parser/def/def_recording.h"

namespace zoru2::test {
namespace {

using parser::def::TextBuffer;
using parser::def::Tokenizer;

// A tokenizer over a file holding text, with "#" comments.
class TokenizerFixture {
 public:
  explicit TokenizerFixture(const std::string& text) {
    file_ = std::fopen(WriteDefFile("tok.def", text).c_str(), "rb");
    buffer_.SetHandle(file_, false);
    buffer_.Reset();
    buffer_.SetCommentMarker('#', ' ');
  }
  ~TokenizerFixture() { std::fclose(file_); }
  Tokenizer& tokenizer() { return tokenizer_; }
  TextBuffer& buffer() { return buffer_; }

 private:
  std::FILE* file_ = nullptr;
  TextBuffer buffer_;
  Tokenizer tokenizer_{buffer_};
};

std::vector<std::string> AllWords(Tokenizer& t) {
  std::vector<std::string> out;
  std::string w;
  while (t.ReadWord(w) > 0) out.push_back(w);
  return out;
}

struct WordsCase {
  const char* name;
  const char* text;
  std::vector<std::string> words;
};

class DefTokenizerWords : public ::testing::TestWithParam<WordsCase> {};

TEST_P(DefTokenizerWords, SplitsAsExpected) {
  TokenizerFixture f(GetParam().text);
  EXPECT_EQ(AllWords(f.tokenizer()), GetParam().words);
}

INSTANTIATE_TEST_SUITE_P(
    Table, DefTokenizerWords,
    ::testing::Values(
        WordsCase{"blanks", " \t\r\nA\n\tB  C\r\n", {"A", "B", "C"}},
        WordsCase{"glued_semicolon", "WORD; X ;", {"WORD;", "X", ";"}},
        WordsCase{"comment_line", "# VERSION 5.8 ;\nVERSION 5.8 ;", {"VERSION", "5.8", ";"}},
        WordsCase{"hash_inside_word", "a#b c", {"a#b", "c"}},
        WordsCase{"hash_starts_comment", "a #b c\nd", {"a", "d"}},
        WordsCase{"quotes_are_bytes", "\"x y\" z", {"\"x", "y\"", "z"}},
        WordsCase{"ends_in_comment", "a # no line end", {"a"}},
        WordsCase{"blanks_only", " \n\t ", {}},
        WordsCase{"control_and_high_bytes", "a\x01\xff b", {"a\x01\xff", "b"}}),
    [](const ::testing::TestParamInfo<WordsCase>& info) { return std::string(info.param.name); });

TEST(DefTokenizer, LineAndColumnAfterLineFeed) {
  TokenizerFixture f("A\nB");
  std::string w;
  f.tokenizer().ReadWord(w);
  EXPECT_EQ(f.buffer().Line(), 1);
  EXPECT_EQ(f.buffer().Column(), 2);
  f.tokenizer().SkipBlanks();
  EXPECT_EQ(f.buffer().Line(), 2);
  EXPECT_EQ(f.buffer().Column(), 2);
  f.tokenizer().ReadWord(w);
  EXPECT_EQ(f.buffer().Column(), 3);
  EXPECT_EQ(f.buffer().Offset(), 3);
}

TEST(DefTokenizer, WordAtEndOfFile) {
  TokenizerFixture f("ab cd");
  std::string w;
  EXPECT_TRUE(f.tokenizer().NextWord(w));
  EXPECT_EQ(w, "ab");
  EXPECT_FALSE(f.tokenizer().NextWord(w));  // ends at the end of the file, but counts
  EXPECT_EQ(w, "cd");
  EXPECT_FALSE(f.tokenizer().NextWord(w));
  EXPECT_EQ(w, "");
  EXPECT_EQ(f.tokenizer().ReadWord(w), 0u);
}

TEST(DefTokenizer, LookaheadStopsAtEndToken) {
  TokenizerFixture f("( A B ) ; next");
  Tokenizer& t = f.tokenizer();
  t.SetEndToken(";");
  EXPECT_TRUE(t.FillLookahead(4));
  EXPECT_EQ(t.HeldCount(), 4u);
  EXPECT_TRUE(t.EndReached());
  EXPECT_TRUE(t.FillLookahead(5));  // the end was met: true with fewer words
  EXPECT_EQ(t.HeldCount(), 4u);
  EXPECT_EQ(t.Peek(0), "(");
  EXPECT_EQ(t.Peek(3), ")");
  EXPECT_EQ(t.Peek(4), "");  // past the held words
  EXPECT_TRUE(t.Skip(9));    // never drops more than is held
  EXPECT_EQ(t.HeldCount(), 0u);
  std::string w;
  t.ReadWord(w);
  EXPECT_EQ(w, "next");  // the ";" was consumed
}

TEST(DefTokenizer, LookaheadRingHolds128Words) {
  std::string text;
  for (int i = 0; i < 300; ++i) text += "w" + std::to_string(i) + " ";
  text += ";";
  TokenizerFixture f(text);
  Tokenizer& t = f.tokenizer();
  t.SetEndToken(";");
  EXPECT_FALSE(t.FillLookahead(200));
  EXPECT_EQ(t.HeldCount(), 128u);
  // Portions: drop some, refill, the order goes on.
  t.Pop(100);
  EXPECT_TRUE(t.FillLookahead(50));
  EXPECT_EQ(t.Peek(0), "w100");
  EXPECT_EQ(t.Peek(49), "w149");
  size_t seen = 100;
  while (t.FillLookahead(1) && t.HeldCount() > 0) {
    EXPECT_EQ(t.Peek(0), "w" + std::to_string(seen));
    t.Pop(1);
    ++seen;
  }
  EXPECT_EQ(seen, 300u);
}

TEST(DefTokenizer, ClearLookaheadNeedsEndToken) {
  TokenizerFixture f("a b c");
  Tokenizer& t = f.tokenizer();
  EXPECT_TRUE(t.FillLookahead(2));
  testing::internal::CaptureStdout();
  t.ClearLookahead();
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "[WARNING] Set end token first! Use 'SetEndToken()'.\n");
  EXPECT_EQ(t.HeldCount(), 3u);
  t.SetEndToken(";");
  t.ClearLookahead();
  EXPECT_EQ(t.HeldCount(), 0u);
}

// The words of one statement as the lookahead reads them: a quoted text
// holds ';', '#' and '-' as text; a ';' alone or glued to the end of a word
// ends them; with the fence on, the words end at a '-' or at an END that
// closes a section, outside quoted text, and the fence names that word and
// where it begins.
struct StatementWordsCase {
  const char* name;
  const char* text;
  bool fence;
  std::vector<std::string> words;
  const char* fence_word;  // "" when the end token or the input ended them
  int64_t fence_offset;
};

class DefTokenizerStatement : public ::testing::TestWithParam<StatementWordsCase> {};

TEST_P(DefTokenizerStatement, ReadsTheWordsOfOneStatement) {
  const StatementWordsCase& c = GetParam();
  TokenizerFixture f(c.text);
  Tokenizer& t = f.tokenizer();
  t.SetEndToken(";");
  t.SetFence(c.fence, &parser::def::FileSeeker::ClosesSection);
  t.FillLookahead(Tokenizer::kRingSize);
  std::vector<std::string> words;
  for (size_t i = 0; i < t.HeldCount(); ++i) words.push_back(t.Peek(i));
  EXPECT_EQ(words, c.words);
  EXPECT_EQ(t.FenceMet(), *c.fence_word != 0);
  if (t.FenceMet()) {
    EXPECT_EQ(t.FenceWord(), c.fence_word);
    EXPECT_EQ(t.FenceOffset(), c.fence_offset);
  }
  // The word list reader sees the same words.
  TokenizerFixture g(c.text);
  std::vector<std::string> list;
  EXPECT_EQ(parser::def::FileSeeker::ReadStatementWords(g.tokenizer(), list, c.fence),
            *c.fence_word == 0);
  EXPECT_EQ(list, c.words);
}

INSTANTIATE_TEST_SUITE_P(
    Table, DefTokenizerStatement,
    ::testing::Values(
        StatementWordsCase{
            "quoted_semicolon", "a \"x ; y\" b ; c", false, {"a", "\"x", ";", "y\"", "b"}, "", 0},
        StatementWordsCase{
            "quoted_hash", "a \"x # y\" #z\n b ;", false, {"a", "\"x", "#", "y\"", "b"}, "", 0},
        StatementWordsCase{
            "quoted_in_one_word", "a \"x\" #c ;\n b ;", false, {"a", "\"x\"", "b"}, "", 0},
        // A backslash makes the quote after it a character of the text;
        // an escaped backslash leaves the quote after it closing.
        StatementWordsCase{"escaped_quote",
                           "a \"x \\\" ; y\" b ; c",
                           false,
                           {"a", "\"x", "\\\"", ";", "y\"", "b"},
                           "",
                           0},
        StatementWordsCase{
            "escaped_backslash", "a \"x \\\\\" b ; c", false, {"a", "\"x", "\\\\\"", "b"}, "", 0},
        StatementWordsCase{
            "escaped_quote_outside_text", "a\\\" b ; c", false, {"a\\\"", "b"}, "", 0},
        // A quote opens quoted text only where a word begins: inside a word
        // (5" wide, ab"cd) it is a plain byte. Inside quoted text the next
        // quote closes it wherever it stands, and a quote after it in the
        // same word is plain again.
        StatementWordsCase{"quote_inside_word", "a 5\" b ; c", false, {"a", "5\"", "b"}, "", 0},
        StatementWordsCase{"quote_in_the_middle",
                           "cp ab\"cd + x ; y \" ;",
                           false,
                           {"cp", "ab\"cd", "+", "x"},
                           "",
                           0},
        StatementWordsCase{
            "quote_at_the_start", "\"x ; y\" b ; c", false, {"\"x", ";", "y\"", "b"}, "", 0},
        StatementWordsCase{
            "closed_inside_word", "a \"x ;y\"z ; c", false, {"a", "\"x", ";y\"z"}, "", 0},
        StatementWordsCase{
            "quote_after_close", "a \"x\"y\" ; c \" ;", false, {"a", "\"x\"y\""}, "", 0},
        // A ';' glued to the end of a word outside quoted text ends the
        // statement after that word, which is delivered without it, also
        // where the next entry follows; inside a quote left open it is text,
        // and inside a word a byte of it.
        StatementWordsCase{"glued_end", "a b; c ;", false, {"a", "b"}, "", 0},
        StatementWordsCase{
            "glued_before_the_next_entry", "( 1 2 );\n- c ;", true, {"(", "1", "2", ")"}, "", 0},
        StatementWordsCase{
            "glued_after_the_closing_quote", "a \"x y\"; b ;", false, {"a", "\"x", "y\""}, "", 0},
        StatementWordsCase{"glued_inside_an_open_quote",
                           "a \"x; y\" b; c",
                           false,
                           {"a", "\"x;", "y\"", "b"},
                           "",
                           0},
        StatementWordsCase{"glued_after_an_escaped_quote",
                           "a \"x\\\"; y\" b; c",
                           false,
                           {"a", "\"x\\\";", "y\"", "b"},
                           "",
                           0},
        StatementWordsCase{"glued_to_a_dash", "a -; b ;", true, {"a", "-"}, "", 0},
        StatementWordsCase{"semicolon_inside_a_word", "a;b c ; d", false, {"a;b", "c"}, "", 0},
        StatementWordsCase{
            "semicolon_at_a_words_start", "a ;b c ; d", false, {"a", ";b", "c"}, "", 0},
        StatementWordsCase{"quote_never_closed",
                           "a \"x ; b\nEND NETS",
                           true,
                           {"a", "\"x", ";", "b", "END", "NETS"},
                           "",
                           0},
        StatementWordsCase{"fence_at_dash", "a b\n- c ;", true, {"a", "b"}, "-", 4},
        StatementWordsCase{"quoted_dash", "a \"- x\" - c ;", true, {"a", "\"-", "x\""}, "-", 8},
        StatementWordsCase{
            "fence_at_end_of_section", "a b\nEND COMPONENTS\nNETS 1 ;", true, {"a", "b"}, "END", 4},
        StatementWordsCase{"end_of_no_section", "a END b ;", true, {"a", "END", "b"}, "", 0},
        StatementWordsCase{
            "no_fence", "a b\n- c\nEND NETS ;", false, {"a", "b", "-", "c", "END", "NETS"}, "", 0}),
    [](const ::testing::TestParamInfo<StatementWordsCase>& info) {
      return std::string(info.param.name);
    });

// A ';' glued to the last word of a statement leaves the reader right
// behind it, as a spaced one does, also where that word fills the
// lookahead ring and the end is met on the next fill.
TEST(DefTokenizer, GluedEndTokenEndsTheStatementLikeASpacedOne) {
  for (const size_t count : {1u, 127u, 128u, 129u, 256u}) {
    for (const char* end : {" ;", ";"}) {
      std::string text;
      for (size_t i = 0; i < count; ++i) text += (i == 0 ? "w" : " w") + std::to_string(i);
      TokenizerFixture f(text + end + "\nnext");
      Tokenizer& t = f.tokenizer();
      t.SetEndToken(";");
      std::vector<std::string> words;
      for (;;) {
        t.FillLookahead(Tokenizer::kRingSize);
        if (t.HeldCount() == 0) break;
        for (size_t i = 0; i < t.HeldCount(); ++i) words.push_back(t.Peek(i));
        t.Pop(t.HeldCount());
      }
      const std::string at = std::to_string(count) + " words, end '" + end + "'";
      ASSERT_EQ(words.size(), count) << at;
      EXPECT_EQ(words.back(), "w" + std::to_string(count - 1)) << at;
      EXPECT_TRUE(t.EndReached()) << at;
      std::string w;
      t.ReadWord(w);
      EXPECT_EQ(w, "next") << at;
    }
  }
}

TEST(DefTokenizer, SeekForwardCountsLines) {
  TokenizerFixture f("a\nbb\nccc\nd");
  EXPECT_EQ(f.buffer().SeekForward(8), 0);
  EXPECT_EQ(f.buffer().Line(), 3);
  EXPECT_EQ(f.buffer().Column(), 5);
  EXPECT_EQ(f.buffer().SeekForward(2), -1);
  EXPECT_EQ(f.buffer().Offset(), 8);
  EXPECT_EQ(f.buffer().SeekForward(100), 0);  // the end of the input stops it
  EXPECT_EQ(f.buffer().Offset(), 10);
}

}  // namespace
}  // namespace zoru2::test
