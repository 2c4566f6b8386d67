/*
 * Tests the zoru2 allocators and the Element handle. The allocators must throw std::bad_alloc when
 * a byte count overflows, keep working afterwards, and compare equal across value types.
 * NoDefaultInitAllocator must leave resized slots for the caller to construct. zoru_delete must
 * destroy and free memory from zoru_malloc. Element's type sets and its packed type and pointer
 * must read back as stored.
 */
#include "core/allocator.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "model/element.h"

namespace zoru2 {
namespace {

TEST(Allocator, ThrowsOnOverflowAndStaysUsable) {
  Allocator<uint64_t> a;
  // max / 4 elements of 8 bytes need about twice SIZE_MAX bytes, so the byte count cannot be
  // formed and allocate must throw rather than wrap to a small block.
  EXPECT_THROW(a.allocate(std::numeric_limits<size_t>::max() / 4), std::bad_alloc);
  std::vector<std::string, Allocator<std::string>> v;
  for (int i = 0; i < 1000; ++i) v.push_back(std::string(40, static_cast<char>('a' + i % 26)));
  EXPECT_EQ(v[999], std::string(40, 'a' + 999 % 26));
  // Equality across value types means storage from one allocator may be released through a rebound
  // copy, as std::vector requires.
  EXPECT_TRUE(Allocator<int>() == Allocator<double>());
}

TEST(NoDefaultInitAllocator, ResizeLeavesSlotsForCallerToConstruct) {
  using Vec = std::vector<std::string, NoDefaultInitAllocator<std::string>>;
  Vec v;
  v.reserve(8);
  v.resize(4);  // trivially "constructs": slots hold garbage until filled
  // Placement new builds each string in the raw slot; assigning instead would run operator= on an
  // object that was never constructed.
  for (size_t i = 0; i < v.size(); ++i) new (&v[i]) std::string("slot" + std::to_string(i));
  v.emplace_back("tail");
  v.reserve(64);  // moves element by element into a new block
  EXPECT_EQ(v[0], "slot0");
  EXPECT_EQ(v[3], "slot3");
  EXPECT_EQ(v[4], "tail");
  // max / 2 elements of 8 bytes overflow as well, about four times SIZE_MAX bytes.
  EXPECT_THROW(NoDefaultInitAllocator<uint64_t>().allocate(std::numeric_limits<size_t>::max() / 2),
               std::bad_alloc);
}

TEST(ZoruDelete, RunsDestructorAndFrees) {
  void* mem = zoru_malloc(sizeof(std::vector<int>));
  auto* v = new (mem) std::vector<int>(100, 7);
  zoru_delete(v);  // the leak checker of the sanitizer tree verifies both steps
  zoru_malloc_trim();
}

TEST(Element, TypeSetsAndPacking) {
  EXPECT_EQ(Element::kAllTypes.size(), 7u);
  EXPECT_EQ(Element::kElementWithAreaTypes.size(), 5u);
  EXPECT_EQ(Element::kElementWithAreaTypes.count(kTextElement), 0u);
  EXPECT_EQ(Element::kElementWithAreaTypes.count(kInstanceElement), 0u);
  int x = 5;
  Element e(kRepeatedPolygonElement, &x);
  EXPECT_EQ(e.type(), kRepeatedPolygonElement);
  EXPECT_EQ(e.As<int>(), &x);
  EXPECT_TRUE(Element().IsNone());
  EXPECT_EQ(Element().value(), 0xE000000000000000ull);
}

}  // namespace
}  // namespace zoru2
