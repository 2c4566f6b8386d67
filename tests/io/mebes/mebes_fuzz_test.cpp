#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "io/mebes/mebes.h"
#include "io/mebes/mebes_write.h"
#include "model/layout.h"
#include "model/polygon.h"
#include "model/shapes.h"
#include "tests/io/mebes/mebes_test_support.h"
#include "tests/support/test_env.h"

namespace zoru2::test {
namespace {

// A small file with every record kind: two segments, stripes with boxes,
// trapezoids of all types, arrays, a tall figure and an empty stripe.
std::string SampleFile(const std::string& dir) {
  Shapes a, b;
  for (int i = 0; i < 6; ++i) {
    a.Mutable<Box<int>>().push_back(Box<int>(10 * i, 5 * i, 10 * i + 7, 5 * i + 3));
    a.Mutable<Polygon<int>>().push_back(
        Polygon<int>(std::vector<Point<int>>{{i, 0}, {i + 10, 0}, {i + 12 + i, 5}, {i - 2, 5}}));
  }
  a.Mutable<Box<int>>().push_back(Box<int>(0, 1000, 30, 1100));
  b.Mutable<ShapeRepetition<Box<int>>>().emplace_back(
      Box<int>(1, 2, 3, 4), Repetition(ArrayInfo{2, 3, Point<int>(0, 40), Point<int>(20, 0)}));
  b.Mutable<ShapeRepetition<Polygon<int>>>().emplace_back(
      Polygon<int>(std::vector<Point<int>>{{0, 0}, {10, 0}, {5, 5}}),
      Repetition(ArrayInfo{3, 1, Point<int>(30, 0), Point<int>()}));
  const std::string path = dir + "/sample.mb";
  mebes::MebesWriteOption option = WriteOption();
  option.properties = {"first extra", "second"};
  EXPECT_TRUE(mebes::Write({{&a, nullptr, &b}, {&b}}, path, option));
  return ReadBytes(path);
}

struct Attempt {
  bool ok = false;
  std::string log;
};

Attempt ReadAttempt(const std::string& path, const std::string& bytes) {
  WriteBytes(path, bytes);
  mebes::MebesReadOption option;
  option.layer = Layer{1, 0};
  // Log lines go to std::cout; collect them for the check (cheaper than
  // capturing the process's standard output thousands of times).
  std::ostringstream log;
  std::streambuf* old = std::cout.rdbuf(log.rdbuf());
  LayoutPtr layout(mebes::Read(path, option));
  std::cout.rdbuf(old);
  Attempt a;
  a.log = log.str();
  a.ok = layout != nullptr;
  return a;
}

// The length of the file up to and including its end-of-data record: the
// last non-zero word is the skip record after it, or the record itself.
size_t DataEnd(const std::string& bytes) {
  size_t i = bytes.size();
  while (i > 0 && bytes[i - 1] == '\0') --i;
  if (bytes[i - 1] == 9) return i - 2;
  return i;
}

// Whether the bytes from just before length up to the next block boundary
// are all zero (the padding after a skip record).
bool InPadding(const std::string& bytes, size_t length) {
  if (length < 4) return false;
  const size_t next = std::min(bytes.size(), (length / 2048 + 1) * 2048);
  for (size_t i = length - 4; i < next; ++i) {
    if (bytes[i] != '\0') return false;
  }
  return true;
}

class MebesFuzz : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = MakeTempDir("mebes_fuzz"); }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string dir_;
};

TEST_F(MebesFuzz, EveryTruncationFailsWithAnError) {
  const std::string bytes = SampleFile(dir_);
  ASSERT_GT(bytes.size(), 4096u);
  const size_t end = DataEnd(bytes);
  ASSERT_EQ(bytes.substr(end - 2, 2), std::string("\0\4", 2));
  const std::string path = dir_ + "/cut.mb";
  for (size_t length = 0; length < bytes.size(); ++length) {
    // Cuts inside the zero padding of a block fail alike: sample them.
    if (InPadding(bytes, length) && length % 97 != 0) continue;
    const Attempt a = ReadAttempt(path, bytes.substr(0, length));
    if (length < end) {
      EXPECT_FALSE(a.ok) << "cut at " << length;
      EXPECT_NE(a.log.find("[ERROR]"), std::string::npos) << "cut at " << length;
    } else {
      // Only padding after the end-of-data record is missing.
      EXPECT_TRUE(a.ok) << "cut at " << length << "\n" << a.log;
    }
  }
}

TEST_F(MebesFuzz, BitFlipsNeverCrash) {
  const std::string bytes = SampleFile(dir_);
  const std::string path = dir_ + "/flipped.mb";
  std::mt19937 random(20261212);
  // Flips land in the records more often than in the header padding.
  const size_t end = DataEnd(bytes);
  size_t failures = 0;
  for (int round = 0; round < 600; ++round) {
    std::string damaged = bytes;
    const int flips = 1 + static_cast<int>(random() % 3);
    for (int k = 0; k < flips; ++k) {
      size_t at = random() % end;
      if (at > 300 && at < 2048) at = 2048 + random() % (end - 2048);
      damaged[at] = static_cast<char>(damaged[at] ^ (1 << (random() % 8)));
    }
    const Attempt a = ReadAttempt(path, damaged);
    if (!a.ok) {
      ++failures;
      EXPECT_NE(a.log.find("[ERROR]"), std::string::npos) << "round " << round;
    }
  }
  // Some damage is detected; most flips only move or resize a figure.
  EXPECT_GT(failures, 10u);
}

}  // namespace
}  // namespace zoru2::test
