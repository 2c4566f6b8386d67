// Damaged KVR images through kvr::Read, on one thread and on four: images of
// real files (each compression) and of a small layout with every record
// kind, truncated at many lengths and with bits flipped. Each copy loads or
// fails with an ERROR; none may crash, hang or allocate by an unchecked count
// (the sanitizer build checks those).

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "io/kvr/kvr.h"
#include "model/cell.h"
#include "model/layout.h"
#include "tests/io/kvr/kvr_test_support.h"
#include "tests/model/layout_builders.h"
#include "tests/support/test_env.h"

namespace zoru2::kvr::test {
namespace {

namespace zt = ::zoru2::test;

// Boxes, a polygon of each class, paths, texts, repeated shapes of several
// kinds and instances with every placement form.
std::unique_ptr<Layout> EveryRecordKind() {
  auto layout = std::make_unique<Layout>();
  layout->SetDatabaseUnit(0.001);
  Cell* top = layout->GetOrCreateCell("TOP", true);
  Cell* a = layout->GetOrCreateCell("A", true);
  zt::AddBox(*a, {1, 0}, zt::B(0, 0, 10, 20));
  zt::AddPolygon(*a, {1, 0}, {{0, 0}, {10, 0}, {10, 10}, {0, 10}});
  zt::AddPolygon(*a, {1, 0}, {{0, 0}, {10, 0}, {0, 10}});
  zt::AddPolygon(*a, {2, 0}, {{0, 0}, {10, 0}, {3, 7}});
  zt::AddPath(*a, {2, 0}, {{0, 0}, {10, 0}, {10, 10}, {20, 20}}, 4);
  zt::AddText(*a, {3, 0}, "a", 1, 2);
  zt::AddRepeatedBox(*a, {1, 0}, zt::B(0, 0, 5, 5), zt::Array(3, 2, {0, -5}, {7, 0}));
  zt::AddRepeatedBox(
      *a, {1, 0}, zt::B(0, 0, 5, 5),
      Repetition(HorizontalVectorInfo(std::vector<int, Allocator<int>>{0, 10, 20, 40})));
  const Point<int> offsets[] = {{0, 0}, {4, 6}, {8, 0}};
  zt::AddRepeatedBox(*a, {2, 0}, zt::B(0, 0, 5, 5), Repetition(OrdinaryVectorInfo(offsets, 3)));
  zt::AddBox(*top, {1, 0}, zt::B(-5, -5, 100, 100));
  zt::AddText(*top, {3, 0}, "top", 5, 5);
  top->InsertInstance(zt::At(a, 10, 10));
  top->InsertInstance(zt::With(a, zt::Trans(50, 50, -2, 3)));
  top->InsertInstance(zt::ArrayAt(a, 0, 0, zt::Array(2, 2, {0, 100}, {100, 0})));
  layout->SetTopCell("TOP");
  layout->LayoutProperties()["P"] = {1};
  return layout;
}

std::string Image(Layout& layout, uint8_t compression) {
  KvrWriteOption w;
  w.compression = compression;
  std::stringstream out;
  ::testing::internal::CaptureStdout();
  EXPECT_TRUE(Write(&layout, out, w));
  ::testing::internal::GetCapturedStdout();
  return out.str();
}

std::vector<std::pair<std::string, std::string>> Inputs() {
  std::vector<std::pair<std::string, std::string>> inputs;
  std::unique_ptr<Layout> fixture = EveryRecordKind();
  for (uint8_t c : {0, 1, 2}) {
    inputs.emplace_back("fixture compression " + std::to_string(c), Image(*fixture, c));
  }
  const std::string data = zt::SharedDataDir();
  if (data.empty()) return inputs;
  const char* files[] = {"klayout/testdata/oasis/t10.1.oas", "klayout/testdata/gds/arefs.gds",
                         "klayout/testdata/oasis/t11.5.oas"};
  uint8_t c = 0;
  for (const char* f : files) {
    std::unique_ptr<Layout> layout = LoadSource(data + "/" + f);
    if (layout != nullptr) inputs.emplace_back(f, Image(*layout, c++ % 3));
  }
  return inputs;
}

void ReadDamaged(const std::string& bytes, uint32_t threads, const std::string& what) {
  KvrReadOption option;
  option.thread_count = threads;
  ReadResult r = ReadImage(bytes, option);
  if (r.layout == nullptr) {
    EXPECT_NE(r.log.find("[ERROR]"), std::string::npos) << what << "\n" << r.log;
  }
}

TEST(KvrReadFuzz, TruncatedCopies) {
  for (const auto& [name, bytes] : Inputs()) {
    ASSERT_FALSE(bytes.empty()) << name;
    const size_t step = std::max<size_t>(1, bytes.size() / 200);
    for (size_t n = 0; n < bytes.size(); n += step) {
      // Cut at the end (the tail is gone) and cut in the middle with the
      // tail kept (the tables point past the end of the data).
      const std::string cut = bytes.substr(0, n);
      const std::string holed = bytes.substr(0, n) + bytes.substr(bytes.size() - 45);
      for (uint32_t threads : {1u, 4u}) {
        ReadDamaged(cut, threads, name + " cut at " + std::to_string(n));
        ReadDamaged(holed, threads, name + " cut at " + std::to_string(n) + " with tail");
      }
    }
  }
}

TEST(KvrReadFuzz, BitFlippedCopies) {
  std::mt19937_64 rng(20261213);
  for (const auto& [name, bytes] : Inputs()) {
    for (int round = 0; round < 150; ++round) {
      std::string copy = bytes;
      std::string what = name + " flips";
      const int flips = 1 + static_cast<int>(rng() % 4);
      for (int f = 0; f < flips; ++f) {
        const size_t at = rng() % copy.size();
        copy[at] = static_cast<char>(copy[at] ^ (1u << (rng() % 8)));
        what += " " + std::to_string(at);
      }
      ReadDamaged(copy, round % 2 == 0 ? 1 : 4, what);
    }
  }
}

TEST(KvrReadFuzz, TruncatedFiles) {
  std::unique_ptr<Layout> fixture = EveryRecordKind();
  const std::string bytes = Image(*fixture, 1);
  const std::string dir = zt::MakeTempDir("kvr_fuzz_files");
  const std::string path = dir + "/cut.kvr";
  for (size_t n : {size_t{0}, size_t{10}, size_t{40}, bytes.size() / 2, bytes.size() - 1}) {
    std::ofstream(path, std::ios::binary) << bytes.substr(0, n);
    for (uint32_t threads : {1u, 4u}) {
      KvrReadOption option;
      option.thread_count = threads;
      ::testing::internal::CaptureStdout();
      std::unique_ptr<Layout> layout(Read(path, option));
      const std::string log = ::testing::internal::GetCapturedStdout();
      EXPECT_EQ(layout, nullptr) << n;
      EXPECT_NE(log.find("[ERROR]"), std::string::npos) << n;
    }
    EXPECT_FALSE(IsKvrFile(path));
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace zoru2::kvr::test
