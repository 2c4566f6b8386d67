/*
 * Checks sscanf_s against the C library's sscanf wherever sscanf is defined, comparing the result,
 * the value stored and the characters consumed. Where sscanf is undefined, the tests pin
 * sscanf_s's own rules: out-of-range numbers are matching failures that leave the destination
 * untouched, and %s, %c and %[ take an unsigned size after each pointer. Further tests cover
 * several fields, the end of input, the %n forms, and malformed formats or null arguments, which
 * all return -1.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "compat/securec.h"

namespace {

// ---------------------------------------------------------------------------
// Numbers: where the C library's sscanf is defined (values in range), ours
// must agree with it on the result, the value and the characters consumed.

template <typename T>
bool SameValue(T a, T b) {
  // "-nan" parses to NaN in both, and NaN never compares equal, so two NaNs count as the same.
  if constexpr (std::is_floating_point_v<T>) {
    if (std::isnan(a) && std::isnan(b)) return true;
  }
  return a == b;
}

template <typename T>
void CompareWithLibc(const char* input, const char* format) {
  // %n is only reached when the conversion succeeds; on failure both counts stay -1. For "12345"
  // with %3d, the result is 1, the value 123 and the count 3.
  const std::string with_count = std::string(format) + "%n";
  T ours{}, theirs{};
  int ours_n = -1, theirs_n = -1;
  const int r_theirs = sscanf(input, with_count.c_str(), &theirs, &theirs_n);
  const int r_ours = sscanf_s(input, with_count.c_str(), &ours, &ours_n);
  EXPECT_EQ(r_ours, r_theirs);
  EXPECT_EQ(ours_n, theirs_n) << "characters consumed";
  // Values are compared only when the C library assigned one; otherwise both would still hold T{}.
  if (r_theirs == 1) {
    // Unary plus promotes char types so they print as numbers, not characters.
    EXPECT_TRUE(SameValue(ours, theirs)) << +ours << " vs " << +theirs;
  }
}

// Picks the destination type for each case; it must match the format's length modifier, as kSChar
// does for %hhd.
enum class Type {
  kInt,
  kUInt,
  kSChar,
  kUChar,
  kShort,
  kUShort,
  kLong,
  kLLong,
  kULLong,
  kSize,
  kFloat,
  kDouble,
  kLDouble
};

struct NumberCase {
  const char* input;
  const char* format;
  Type type;
};

TEST(SecurecScan, NumbersAgreeWithTheCLibrary) {
  // Covers widths, for example "fff" with %2x reads ff (255) and consumes 2, and literal text,
  // where "x   =7" against "x=%d" fails because '=' in the format meets a blank.
  const NumberCase cases[] = {
      {"42", "%d", Type::kInt},
      {"  -17", "%d", Type::kInt},
      {"+5", "%d", Type::kInt},
      {"12abc", "%d", Type::kInt},
      {"abc", "%d", Type::kInt},
      {"", "%d", Type::kInt},
      {"   ", "%d", Type::kInt},
      {"-", "%d", Type::kInt},
      {"2147483647", "%d", Type::kInt},
      {"-2147483648", "%d", Type::kInt},
      {"12345", "%3d", Type::kInt},
      {"-12345", "%3d", Type::kInt},
      {"0x1A", "%i", Type::kInt},
      {"017", "%i", Type::kInt},
      {"-0x10", "%i", Type::kInt},
      {"09", "%i", Type::kInt},
      {"ff", "%x", Type::kUInt},
      {"0XFFg", "%X", Type::kUInt},
      {"fff", "%2x", Type::kUInt},
      {"777", "%o", Type::kUInt},
      {"8", "%o", Type::kUInt},
      {"4294967295", "%u", Type::kUInt},
      {"-1", "%u", Type::kUInt},
      {"127", "%hhd", Type::kSChar},
      {"-128", "%hhd", Type::kSChar},
      {"255", "%hhu", Type::kUChar},
      {"-32768", "%hd", Type::kShort},
      {"65535", "%hu", Type::kUShort},
      {"-9", "%hu", Type::kUShort},
      {"-2147483649", "%ld", Type::kLong},
      {"-9223372036854775808", "%lld", Type::kLLong},
      {"18446744073709551615", "%llu", Type::kULLong},
      {"123456789012", "%zu", Type::kSize},
      {"3.25", "%f", Type::kFloat},
      {"-1e-3", "%lf", Type::kDouble},
      {"  .5x", "%lf", Type::kDouble},
      {"1e10", "%g", Type::kFloat},
      {"6.02214076e23", "%le", Type::kDouble},
      {"inf", "%lf", Type::kDouble},
      {"-nan", "%lf", Type::kDouble},
      {"0x1p-2", "%la", Type::kDouble},
      {"1.2345", "%3lf", Type::kDouble},
      {"1e-400", "%lf", Type::kDouble},
      {"abc", "%lf", Type::kDouble},
      {"", "%lf", Type::kDouble},
      {"2.5", "%Lf", Type::kLDouble},
      {"0.1", "%lg", Type::kDouble},
      {"x = 7", "x = %d", Type::kInt},
      {"x   =7", "x=%d", Type::kInt},
      {"y = 7", "x = %d", Type::kInt},
      {"", "x%d", Type::kInt},
      {"50 %", "%d%%", Type::kInt},
  };
  // Each branch instantiates CompareWithLibc for the type named by the case.
  for (const NumberCase& c : cases) {
    SCOPED_TRACE(std::string("input \"") + c.input + "\" format \"" + c.format + "\"");
    switch (c.type) {
      case Type::kInt:
        CompareWithLibc<int>(c.input, c.format);
        break;
      case Type::kUInt:
        CompareWithLibc<unsigned>(c.input, c.format);
        break;
      case Type::kSChar:
        CompareWithLibc<signed char>(c.input, c.format);
        break;
      case Type::kUChar:
        CompareWithLibc<unsigned char>(c.input, c.format);
        break;
      case Type::kShort:
        CompareWithLibc<short>(c.input, c.format);
        break;
      case Type::kUShort:
        CompareWithLibc<unsigned short>(c.input, c.format);
        break;
      case Type::kLong:
        CompareWithLibc<long>(c.input, c.format);
        break;
      case Type::kLLong:
        CompareWithLibc<long long>(c.input, c.format);
        break;
      case Type::kULLong:
        CompareWithLibc<unsigned long long>(c.input, c.format);
        break;
      case Type::kSize:
        CompareWithLibc<size_t>(c.input, c.format);
        break;
      case Type::kFloat:
        CompareWithLibc<float>(c.input, c.format);
        break;
      case Type::kDouble:
        CompareWithLibc<double>(c.input, c.format);
        break;
      case Type::kLDouble:
        CompareWithLibc<long double>(c.input, c.format);
        break;
    }
  }
}

// Reals longer than any usual field still parse whole, and a long run of
// letters is refused, both as the C library does.
TEST(SecurecScan, LongRealFields) {
  // digits has 400 zeros after the point. exponent_late has 200 leading zeros, then 2.5, then 100
  // zeros, then e2, giving 250. letters is 100000 'a's, which no real conversion accepts.
  const std::string digits = "1." + std::string(400, '0') + "1e-3";
  const std::string exponent_late = std::string(200, '0') + "2.5" + std::string(100, '0') + "e2";
  const std::string letters(100000, 'a');
  for (const std::string* input : {&digits, &exponent_late, &letters}) {
    SCOPED_TRACE(input->substr(0, 20));
    CompareWithLibc<double>(input->c_str(), "%lf");
  }
  double d = 0;
  // Checks the value directly as well: 2.5e2 is 250.
  EXPECT_EQ(sscanf_s(exponent_late.c_str(), "%lf", &d), 1);
  EXPECT_EQ(d, 250.0);
}

TEST(SecurecScan, SeveralFieldsAndTheEndOfInput) {
  int a = -1, b = -1;
  EXPECT_EQ(sscanf_s("3,4", "%d,%d", &a, &b), 2);
  EXPECT_EQ(a, 3);
  EXPECT_EQ(b, 4);
  a = b = -1;
  // A blank in the format matches any run of newlines, tabs and spaces in the input.
  EXPECT_EQ(sscanf_s("1\n\t 2", "%d %d", &a, &b), 2);
  EXPECT_EQ(b, 2);
  b = -1;
  EXPECT_EQ(sscanf_s("5", "%d %d", &a, &b), 1) << "input ends after a conversion";
  EXPECT_EQ(b, -1);
  EXPECT_EQ(sscanf_s("5 x", "%d %d", &a, &b), 1) << "matching failure";
  EXPECT_EQ(sscanf_s("1 2", "%*d %d", &a), 1) << "a skipped field is not counted";
  EXPECT_EQ(a, 2);
  double x = 0;
  long long big = 0;
  // The literal POINT is matched first; -7000000000 needs more than 32 bits and goes into a long
  // long.
  EXPECT_EQ(sscanf_s("POINT 1.5 -7000000000", "POINT %lf %lld", &x, &big), 2);
  EXPECT_EQ(x, 1.5);
  EXPECT_EQ(big, -7000000000LL);
}

// ---------------------------------------------------------------------------
// Where the C library leaves the result undefined, ours refuses.

TEST(SecurecScan, OutOfRangeNumbersAreMatchingFailures) {
  struct Case {
    const char* name;
    const char* input;
    const char* format;
  };
  const Case cases[] = {
      {"int_above", "2147483648", "%d"},
      {"int_below", "-2147483649", "%d"},
      {"uint_above", "4294967296", "%u"},
      {"schar_above", "128", "%hhd"},
      {"uchar_above", "256", "%hhu"},
      {"short_below", "-32769", "%hd"},
      {"u64_above", "18446744073709551616", "%llu"},
      {"i64_below", "-9223372036854775809", "%lld"},
      {"hex_above", "0x100000000", "%x"},
      {"float_overflow", "1e39", "%f"},
      {"double_overflow", "1e400", "%lf"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A zeroed 16-byte slot serves every destination type; it must stay zero.
    alignas(16) unsigned char slot[16] = {};
    int n = -1;
    // The appended %n staying -1 shows the scan stopped at the out-of-range field.
    const std::string format = std::string(c.format) + "%n";
    // The result is 0, not -1: input was present but did not convert.
    EXPECT_EQ(sscanf_s(c.input, format.c_str(), slot, &n), 0);
    EXPECT_EQ(n, -1);
    for (unsigned char byte : slot) ASSERT_EQ(byte, 0);
  }
  // In range at the edges, and the float that only fits a double.
  unsigned char uc = 0;
  EXPECT_EQ(sscanf_s("255", "%hhu", &uc), 1);
  EXPECT_EQ(uc, 255);
  double d = 0;
  // 1e39 is beyond the largest float but within double range, so %lf accepts it.
  EXPECT_EQ(sscanf_s("1e39", "%lf", &d), 1);
  EXPECT_EQ(d, 1e39);
}

// ---------------------------------------------------------------------------
// Text conversions carry the destination size after each pointer.

TEST(SecurecScan, StringsFitTheirBuffersOrFail) {
  // guard sits right after buf, so a write past the 8 bytes changes it.
  struct Guarded {
    char buf[8];
    char guard[8];
  };
  // size is unsigned, the same type as the 8u and the unsigned casts passed in the direct calls
  // below.
  struct Case {
    const char* name;
    const char* input;
    const char* format;
    unsigned size;
    int result;
    const char* text;  // nullptr: buffer untouched
    int consumed;      // %n after the field, -1 when not reached
  };
  // The claimed size rules, not the real 8 bytes: with size 4, "abcd" needs 5 and fails with an
  // emptied string. No input at all gives -1, while a set that matches nothing gives 0 and leaves
  // the buffer alone.
  const Case cases[] = {
      {"word", "hello world", "%s%n", 8, 1, "hello", 5},
      {"leading_space_skipped", "   abc", "%s%n", 8, 1, "abc", 6},
      {"exactly_full", "abcdefg", "%s%n", 8, 1, "abcdefg", 7},
      {"one_too_long", "abcdefgh", "%s%n", 8, 0, "", -1},
      {"claimed_size_smaller", "abcd", "%s%n", 4, 0, "", -1},
      {"zero_size", "abc", "%s%n", 0, 0, nullptr, -1},
      {"width_cuts", "abcdefgh", "%5s%n", 8, 1, "abcde", 5},
      {"set", "abc123", "%[a-z]%n", 8, 1, "abc", 3},
      {"negated_set", "name,5", "%[^,]%n", 8, 1, "name", 4},
      {"bracket_member", "]a]b", "%[]a]%n", 8, 1, "]a]", 3},
      {"dash_member", "a-b c", "%[-ab]%n", 8, 1, "a-b", 3},
      {"set_no_match", "123", "%[a-z]%n", 8, 0, nullptr, -1},
      {"set_too_long", "abcdefghij", "%[a-z]%n", 8, 0, "", -1},
      {"empty_input", "", "%s%n", 8, -1, nullptr, -1},
      {"spaces_only", "  ", "%s%n", 8, -1, nullptr, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Guarded g;
    memset(&g, 'o', sizeof(g));
    int n = -1;
    // The size follows the buffer pointer, and &n comes after both.
    EXPECT_EQ(sscanf_s(c.input, c.format, g.buf, c.size, &n), c.result);
    if (c.text == nullptr) {
      EXPECT_EQ(std::string(g.buf, 8), std::string(8, 'o'));
    } else {
      EXPECT_STREQ(g.buf, c.text);
    }
    EXPECT_EQ(n, c.consumed);
    EXPECT_EQ(std::string(g.guard, 8), std::string(8, 'o')) << "written past the buffer";
  }
  char line[16];
  // %[^\n] stops at the newline, so the line keeps its inner blank.
  EXPECT_EQ(sscanf_s("two words\nnext", "%[^\n]", line, (unsigned)sizeof(line)), 1);
  EXPECT_STREQ(line, "two words");
  char name[8];
  int value = 0;
  EXPECT_EQ(sscanf_s("VIA12 5", "%s %d", name, (unsigned)sizeof(name), &value), 2);
  EXPECT_STREQ(name, "VIA12");
  EXPECT_EQ(value, 5);
  char first[4], rest[8];
  // %3s stops after three characters and the next %s resumes at "def"; each pointer carries its
  // own size.
  EXPECT_EQ(sscanf_s("abcdef", "%3s%s", first, 4u, rest, 8u), 2);
  EXPECT_STREQ(first, "abc");
  EXPECT_STREQ(rest, "def");
  EXPECT_EQ(sscanf_s("skip keep", "%*s %s", rest, 8u), 1) << "a skipped %s takes no size";
  EXPECT_STREQ(rest, "keep");
}

TEST(SecurecScan, CharactersNeedRoomForTheirWidth) {
  char c[4] = {'o', 'o', 'o', 'o'};
  EXPECT_EQ(sscanf_s(" x", "%c", c, 1u), 1) << "%c does not skip blanks";
  EXPECT_EQ(c[0], ' ');
  memset(c, 'o', 4);
  // %c stores exactly the width, here 3 characters, and needs a size of at least 3.
  EXPECT_EQ(sscanf_s("xyz", "%3c", c, 3u), 1);
  EXPECT_EQ(std::string(c, 4), "xyzo") << "no terminating zero, nothing past the width";
  memset(c, 'o', 4);
  // A size of 2 below the width 3 fails with 0 before anything is stored.
  EXPECT_EQ(sscanf_s("xyz", "%3c", c, 2u), 0);
  EXPECT_EQ(c[1], 'o');
  EXPECT_EQ(sscanf_s("xy", "%3c", c, 4u), -1) << "input ends inside the field";
  int n = -1;
  // The skipped character is consumed but not assigned, so the result is 0 and n is 1.
  EXPECT_EQ(sscanf_s("ab", "%*c%n", &n), 0);
  EXPECT_EQ(n, 1);
}

TEST(SecurecScan, CountOfCharactersConsumed) {
  int n = -1;
  short hn = -1;
  long long lln = -1;
  char word[8];
  // After "ab", n is 2; the format blank consumes the space, so %hn and %lln both record 3. Only
  // the %s counts in the result of 1.
  EXPECT_EQ(sscanf_s("ab cd", "%s%n %hn%lln", word, 8u, &n, &hn, &lln), 1);
  EXPECT_EQ(n, 2);
  EXPECT_EQ(hn, 3);
  EXPECT_EQ(lln, 3);
  n = -1;
  // %n needs no input, so empty input gives 0 rather than -1 and stores 0.
  EXPECT_EQ(sscanf_s("", "%n", &n), 0);
  EXPECT_EQ(n, 0);
}

TEST(SecurecScan, BadCallsAndFormatsReturnEof) {
  int v = 0;
  char buf[8];
  struct Case {
    const char* name;
    const char* format;
  };
  const Case cases[] = {
      {"unknown_conversion", "%y"},
      {"trailing_percent", "%"},
      {"wide_string", "%ls"},
      {"long_double_int", "%Ld"},
      {"unclosed_set", "%[abc"},
      {"short_float", "%hf"},
      {"pointer", "%p"},
  };
  for (const Case& c : cases) {
    // The extra arguments give every format something to write to; each one still gets -1.
    EXPECT_EQ(sscanf_s("5", c.format, &v, buf, 8u), -1) << c.name;
  }
  // A null input, a null format or a null target each give -1.
  EXPECT_EQ(sscanf_s(nullptr, "%d", &v), -1);
  EXPECT_EQ(sscanf_s("5", nullptr), -1);
  int* null_target = nullptr;
  EXPECT_EQ(sscanf_s("5", "%d", null_target), -1);
}

}  // namespace
