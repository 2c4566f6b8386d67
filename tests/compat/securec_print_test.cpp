/*
 * Runs sprintf_s and snprintf_s through a table of lambdas, each writing into an 8-byte
 * destination followed by 8 guard bytes. Each case checks the return value, then either the
 * resulting C string or that all 8 bytes still read 'o', then that no guard byte changed. A
 * separate test covers a null destination.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "compat/securec.h"

namespace {

// Guard bytes start at index kRoom; any write reaching them fails the run.
constexpr char kGuard = '#';
constexpr size_t kRoom = 8;  // the real buffer; cases may pass other sizes

// The call receives the start of the buffer and passes its own size, which may differ from kRoom.
struct PrintCase {
  const char* name;
  std::function<int(char*)> call;
  int result;
  const char* text;  // the destination afterwards; nullptr: untouched
};

TEST(SecurecPrint, ResultsAndBounds) {
  // One past the bound, so a size that is too large is tested apart from a zero size; both expect
  // the destination untouched.
  const size_t above_max = size_t{SECUREC_STRING_MAX_LEN} + 1;
  // An 8-byte room holds 7 characters plus the terminator: "12345678" needs 9, so it gets -1 and
  // an emptied string. With count 3, "abc" is written and -1 returned; count
  // static_cast<size_t>(-1) fills 7 characters, "abcdefg", and still returns -1.
  const PrintCase cases[] = {
      {"sprintf_fits", [](char* d) { return sprintf_s(d, kRoom, "%d-%s", 42, "ab"); }, 5, "42-ab"},
      {"sprintf_exactly_full", [](char* d) { return sprintf_s(d, kRoom, "%s", "1234567"); }, 7,
       "1234567"},
      {"sprintf_one_too_long", [](char* d) { return sprintf_s(d, kRoom, "%s", "12345678"); }, -1,
       ""},
      {"sprintf_zero_size", [](char* d) { return sprintf_s(d, 0, "x"); }, -1, nullptr},
      {"sprintf_size_above_bound", [=](char* d) { return sprintf_s(d, above_max, "x"); }, -1,
       nullptr},
      {"sprintf_null_format",
       [](char* d) {
         const char* format = nullptr;
         return sprintf_s(d, kRoom, format);
       },
       -1, ""},
      {"sprintf_refuses_write_back",
       [](char* d) {
         int n = 0;
         const char* format = "ab%n";  // not a literal: the check must happen at run time
         const int r = sprintf_s(d, kRoom, format, &n);
         // n still 0 shows the %n target was never written.
         EXPECT_EQ(n, 0);
         return r;
       },
       -1, ""},
      {"sprintf_percent_then_n_is_text", [](char* d) { return sprintf_s(d, kRoom, "5%%n"); }, 3,
       "5%n"},
      {"snprintf_within_count", [](char* d) { return snprintf_s(d, kRoom, 5, "%d", 123); }, 3,
       "123"},
      {"snprintf_cut_at_count", [](char* d) { return snprintf_s(d, kRoom, 3, "%s", "abcdef"); }, -1,
       "abc"},
      {"snprintf_count_not_below_size_too_long",
       [](char* d) { return snprintf_s(d, kRoom, 100, "%s", "abcdefghij"); }, -1, ""},
      {"snprintf_count_not_below_size_fits",
       [](char* d) { return snprintf_s(d, kRoom, 100, "%s", "abc"); }, 3, "abc"},
      {"snprintf_truncate_mode",
       [](char* d) { return snprintf_s(d, kRoom, static_cast<size_t>(-1), "%s", "abcdefghij"); },
       -1, "abcdefg"},
      {"snprintf_count_above_bound",
       [=](char* d) { return snprintf_s(d, kRoom, above_max, "%s", "a"); }, -1, ""},
      {"snprintf_zero_size", [](char* d) { return snprintf_s(d, 0, 0, "x"); }, -1, nullptr},
  };
  for (const PrintCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<char> buffer(kRoom + 8, kGuard);
    std::fill(buffer.begin(), buffer.begin() + kRoom, 'o');
    EXPECT_EQ(c.call(buffer.data()), c.result);
    if (c.text == nullptr) {
      // No terminator is expected here, so exactly kRoom bytes are compared.
      EXPECT_EQ(std::string(buffer.data(), kRoom), std::string(kRoom, 'o'));
    } else {
      // Reads up to the first zero byte, so the call must have written a terminator inside the
      // room.
      EXPECT_EQ(std::string(buffer.data()), c.text);
    }
    for (size_t i = kRoom; i < buffer.size(); ++i) ASSERT_EQ(buffer[i], kGuard) << "guard " << i;
  }
}

// Both functions give -1 for a null destination.
TEST(SecurecPrint, NullDestinationIsAnError) {
  EXPECT_EQ(sprintf_s(nullptr, 8, "x"), -1);
  EXPECT_EQ(snprintf_s(nullptr, 8, 4, "x"), -1);
}

}  // namespace
