#ifndef ZORU_TESTS_IO_GDSII_GDSII_READ_SUPPORT_H_
#define ZORU_TESTS_IO_GDSII_GDSII_READ_SUPPORT_H_

// What the GDSII read tests share: a read with its log captured, and a
// progress callback that records what it is given.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "io/gdsii/gdsii.h"
#include "model/layout.h"

namespace zoru2::gdsii::test {

struct Reading {
  std::unique_ptr<Layout> layout;  // null when the read failed
  std::string log;                 // everything the read wrote to stdout
};

inline Reading ReadCaptured(const std::string& path, const GdsiiReadOption& option = {}) {
  ::testing::internal::CaptureStdout();
  Reading r;
  r.layout.reset(Read(path, option));
  r.log = ::testing::internal::GetCapturedStdout();
  return r;
}

// The percents passed to Record since the last Take. Record is a plain
// function, as the reader wants; one recording at a time.
class ProgressLog {
 public:
  static void Record(int percent) {
    std::lock_guard<std::mutex> lock(mutex_);
    percents_.push_back(percent);
  }
  static std::vector<int> Take() {
    std::lock_guard<std::mutex> lock(mutex_);
    return std::exchange(percents_, {});
  }

 private:
  static inline std::mutex mutex_;
  static inline std::vector<int> percents_;
};

// 0 first, strictly increasing, 100 last.
inline ::testing::AssertionResult IsProgressSequence(const std::vector<int>& p) {
  const bool increasing =
      std::adjacent_find(p.begin(), p.end(), [](int a, int b) { return b <= a; }) == p.end();
  if (!p.empty() && p.front() == 0 && p.back() == 100 && increasing) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << "progress " << ::testing::PrintToString(p);
}

}  // namespace zoru2::gdsii::test

#endif  // ZORU_TESTS_IO_GDSII_GDSII_READ_SUPPORT_H_
