#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "compat/securec.h"

namespace {

constexpr unsigned char kOld = 0xCD;    // destination bytes before the call
constexpr unsigned char kGuard = 0xAB;  // bytes just past the destination
constexpr size_t kGuardBytes = 16;

// What the destination holds after the call.
enum class Dest { kUntouched, kCleared, kCopied, kFilled };

struct MemCase {
  const char* name;
  size_t dest_max;  // the size passed; the real buffer is `room` bytes
  size_t room;
  size_t count;
  bool null_dest;
  bool null_src;
  errno_t expected;
  Dest dest;
};

// Runs `call` on a buffer of case.room bytes followed by guard bytes and
// checks the code, the destination and that nothing past it was written.
void Check(const MemCase& c, const std::function<errno_t(void*, size_t, const void*, size_t)>& call,
           unsigned char fill) {
  SCOPED_TRACE(c.name);
  std::vector<unsigned char> buffer(c.room + kGuardBytes, kGuard);
  std::fill(buffer.begin(), buffer.begin() + c.room, kOld);
  std::vector<unsigned char> src(64);
  for (size_t i = 0; i < src.size(); ++i) src[i] = static_cast<unsigned char>(i + 1);
  const errno_t code = call(c.null_dest ? nullptr : buffer.data(), c.dest_max,
                            c.null_src ? nullptr : src.data(), c.count);
  EXPECT_EQ(code, c.expected);
  for (size_t i = 0; i < c.room; ++i) {
    unsigned char want = kOld;
    if (c.dest == Dest::kCleared) want = 0;
    if (c.dest == Dest::kFilled) want = fill;
    if (c.dest == Dest::kCopied && i < c.count) want = src[i];
    ASSERT_EQ(buffer[i], want) << "byte " << i;
  }
  for (size_t i = c.room; i < buffer.size(); ++i) ASSERT_EQ(buffer[i], kGuard) << "guard " << i;
}

const size_t kAboveMax = size_t{SECUREC_MEM_MAX_LEN} + 1;

// Failures shared by the copy and the move.
const MemCase kCopyCases[] = {
    {"copies_part", 8, 8, 5, false, false, EOK, Dest::kCopied},
    {"copies_all", 8, 8, 8, false, false, EOK, Dest::kCopied},
    {"zero_count", 8, 8, 0, false, false, EOK, Dest::kUntouched},
    {"count_above_dest_clears", 8, 8, 9, false, false, ERANGE_AND_RESET, Dest::kCleared},
    {"zero_dest_max", 0, 8, 1, false, false, ERANGE, Dest::kUntouched},
    {"dest_max_above_bound", kAboveMax, 8, 4, false, false, ERANGE, Dest::kUntouched},
    {"null_dest", 8, 8, 4, true, false, EINVAL, Dest::kUntouched},
    {"null_src_clears", 8, 8, 4, false, true, EINVAL_AND_RESET, Dest::kCleared},
};

TEST(SecurecMemory, CopyAndMoveBounds) {
  for (const MemCase& c : kCopyCases) {
    Check(c, memcpy_s, 0);
    Check(c, memmove_s, 0);
  }
}

TEST(SecurecMemory, SetBounds) {
  const MemCase cases[] = {
      {"fills_part", 8, 8, 5, false, false, EOK, Dest::kFilled},
      {"count_above_dest_fills_all", 8, 8, 9, false, false, ERANGE_AND_RESET, Dest::kFilled},
      {"zero_dest_max", 0, 8, 1, false, false, ERANGE, Dest::kUntouched},
      {"dest_max_above_bound", kAboveMax, 8, 4, false, false, ERANGE, Dest::kUntouched},
      {"null_dest", 8, 8, 4, true, false, EINVAL, Dest::kUntouched},
  };
  for (const MemCase& c : cases) {
    const bool partial = c.expected == EOK && c.count < c.room;
    std::vector<unsigned char> buffer(c.room + kGuardBytes, kGuard);
    std::fill(buffer.begin(), buffer.begin() + c.room, kOld);
    SCOPED_TRACE(c.name);
    EXPECT_EQ(memset_s(c.null_dest ? nullptr : buffer.data(), c.dest_max, 0x5A, c.count),
              c.expected);
    for (size_t i = 0; i < c.room; ++i) {
      const unsigned char want = c.dest == Dest::kFilled && (!partial || i < c.count) ? 0x5A : kOld;
      ASSERT_EQ(buffer[i], want) << "byte " << i;
    }
    for (size_t i = c.room; i < buffer.size(); ++i) ASSERT_EQ(buffer[i], kGuard) << "guard " << i;
  }
}

TEST(SecurecMemory, OverlapIsRefusedByCopyAndHandledByMove) {
  unsigned char bytes[16];
  for (int i = 0; i < 16; ++i) bytes[i] = static_cast<unsigned char>(i);
  EXPECT_EQ(memcpy_s(bytes + 2, 8, bytes, 8), EOVERLAP_AND_RESET);
  for (int i = 2; i < 10; ++i) EXPECT_EQ(bytes[i], 0) << i;
  // The same buffer as source and destination is a no-op, not an overlap.
  for (int i = 0; i < 16; ++i) bytes[i] = static_cast<unsigned char>(i);
  EXPECT_EQ(memcpy_s(bytes, 16, bytes, 16), EOK);
  EXPECT_EQ(bytes[15], 15);

  // Forward and backward moves give what a copy through a temporary gives.
  for (int shift : {-3, 3}) {
    SCOPED_TRACE("shift " + std::to_string(shift));
    unsigned char data[16];
    for (int i = 0; i < 16; ++i) data[i] = static_cast<unsigned char>(i);
    unsigned char* src = data + 4;
    unsigned char* dst = data + 4 + shift;
    std::vector<unsigned char> expected(src, src + 8);
    ASSERT_EQ(memmove_s(dst, 8, src, 8), EOK);
    EXPECT_EQ(std::vector<unsigned char>(dst, dst + 8), expected);
  }
}

}  // namespace
