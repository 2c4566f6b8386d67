#ifndef ZORU_GEOMETRY_KERNELS_COORD_DEQUE_H_
#define ZORU_GEOMETRY_KERNELS_COORD_DEQUE_H_

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <new>

#include "core/allocator.h"

namespace zoru2 {

// The coordinate list of a Manhattan chain: a contiguous run of int32
// values that grows at both ends, with room kept at each end.
//
// A ring builder touches a chain at its two ends only, and joins whole
// chains. A linked list did both in constant time but paid one allocation
// and one scattered node per coordinate; here a short chain (most rings of a
// layout have a handful of vertices) lives in the object itself, a longer
// one in one buffer from the library allocator, and iteration is a walk
// over an array. AppendAll copies the shorter of the two runs (the longer
// one's buffer is kept, the shorter one's values go in front of or after
// it), so a value is copied at most log2(n) times over any sequence of joins
// of n values.
//
// Not copyable; single-threaded like the tails that own it. Allocation
// failure throws std::bad_alloc with the list unchanged.
class CoordDeque {
 public:
  using value_type = int32_t;
  using iterator = int32_t*;
  using const_iterator = const int32_t*;

  CoordDeque() { Reset(); }
  ~CoordDeque() { FreeHeap(); }
  CoordDeque(const CoordDeque&) = delete;
  CoordDeque& operator=(const CoordDeque&) = delete;

  bool empty() const { return begin_ == end_; }
  size_t size() const { return static_cast<size_t>(end_ - begin_); }
  int32_t front() const { return *begin_; }
  int32_t back() const { return end_[-1]; }
  iterator begin() { return begin_; }
  iterator end() { return end_; }
  const_iterator begin() const { return begin_; }
  const_iterator end() const { return end_; }

  void push_back(int32_t v) {
    if (end_ == cap_end_) Grow(0, 1);
    *end_++ = v;
  }
  void push_front(int32_t v) {
    if (begin_ == buf_) Grow(1, 0);
    *--begin_ = v;
  }

  void clear() {
    FreeHeap();
    Reset();
  }
  void assign(std::initializer_list<int32_t> values) {
    clear();
    for (int32_t v : values) push_back(v);
  }

  // Moves every value of other to the back of this list, in order; other is
  // left empty. Appending a list to itself changes nothing.
  void AppendAll(CoordDeque& other);

 private:
  // Room for a rectangle's four coordinates with space to grow at either
  // end; the object stays within one cache line.
  static constexpr size_t kInline = 8;

  bool OnHeap() const { return buf_ != inline_; }
  void Reset() {
    buf_ = inline_;
    cap_end_ = inline_ + kInline;
    begin_ = end_ = inline_ + kInline / 2;
  }
  void FreeHeap() {
    if (OnHeap()) zoru_free(buf_);
  }
  // Moves the values into a larger buffer with at least front values of
  // room before them and back values after them.
  void Grow(size_t front, size_t back);

  int32_t* buf_;
  int32_t* begin_;
  int32_t* end_;
  int32_t* cap_end_;
  int32_t inline_[kInline];
};

inline void CoordDeque::Grow(size_t front, size_t back) {
  const size_t n = size();
  const size_t need = n + front + back;
  size_t cap = static_cast<size_t>(cap_end_ - buf_) * 2;
  if (cap < need * 2) cap = need * 2;
  if (cap < 16) cap = 16;
  void* mem = zoru_malloc(static_cast<uint64_t>(cap) * sizeof(int32_t));
  if (mem == nullptr) throw std::bad_alloc();
  int32_t* fresh = static_cast<int32_t*>(mem);
  // The spare room is shared between the ends, so growth at either end
  // stays amortised constant.
  const size_t spare = cap - need;
  int32_t* first = fresh + front + spare / 2;
  if (n != 0) std::memcpy(first, begin_, n * sizeof(int32_t));
  FreeHeap();
  buf_ = fresh;
  cap_end_ = fresh + cap;
  begin_ = first;
  end_ = first + n;
}

inline void CoordDeque::AppendAll(CoordDeque& other) {
  if (&other == this || other.empty()) return;
  const size_t n = size();
  const size_t m = other.size();
  if (n < m && other.OnHeap()) {
    // This run is the shorter: it goes in front of other's values, and this
    // list takes over other's buffer.
    if (static_cast<size_t>(other.begin_ - other.buf_) < n) other.Grow(n, 0);
    other.begin_ -= n;
    if (n != 0) std::memcpy(other.begin_, begin_, n * sizeof(int32_t));
    FreeHeap();
    buf_ = other.buf_;
    begin_ = other.begin_;
    end_ = other.end_;
    cap_end_ = other.cap_end_;
    other.Reset();
    return;
  }
  if (static_cast<size_t>(cap_end_ - end_) < m) Grow(0, m);
  std::memcpy(end_, other.begin_, m * sizeof(int32_t));
  end_ += m;
  other.clear();
}

}  // namespace zoru2

#endif  // ZORU_GEOMETRY_KERNELS_COORD_DEQUE_H_
