#ifndef ZORU_GEOMETRY_KERNELS_OCTANGULAR_EDGE_TREE_H_
#define ZORU_GEOMETRY_KERNELS_OCTANGULAR_EDGE_TREE_H_

#include <cstddef>
#include <cstdint>
#include <new>
#include <utility>

#include "core/allocator.h"
#include "geometry/kernels/rb_tree.h"

namespace zoru2 {

// The y at x of a line through (x0, y0) of slope rise (-1, 0, +1), in 64
// bits: the 32-bit kernels sweep up to x = 2^31 - 1 without overflow.
inline int64_t LineYAt(int64_t x0, int64_t y0, int32_t rise, int64_t x) {
  return y0 + rise * (x - x0);
}

// The active edges of a 45-degree sweep: an ordered set of Node (derived
// from RbTreeNodeBase) on the library's own red-black tree. The tree never
// compares on its own: the sweeps find positions with LowerBound, whose
// predicate reads the sweep's current x at the time of the call (edge order
// changes from one stop to the next, so no key is cached in the nodes).
// Nodes come from the library allocator and are freed by Erase or by the
// destructor. Single-threaded.
template <typename Node>
class EdgeTree {
 public:
  EdgeTree() { RbTreeNodeBase::InitHeader(&header_); }
  ~EdgeTree() { Clear(); }
  EdgeTree(const EdgeTree&) = delete;
  EdgeTree& operator=(const EdgeTree&) = delete;

  RbTreeNodeBase* End() { return &header_; }
  RbTreeNodeBase* Begin() { return header_.left; }
  bool Empty() const { return header_.parent == nullptr; }
  size_t Size() const { return size_; }
  static Node* Get(RbTreeNodeBase* n) { return static_cast<Node*>(n); }

  // The first node for which before(node) is false (End() when none);
  // before must be monotone over the in-order sequence.
  template <typename Before>
  RbTreeNodeBase* LowerBound(Before before) {
    RbTreeNodeBase* y = &header_;
    RbTreeNodeBase* x = header_.parent;
    while (x != nullptr) {
      if (!before(*Get(x))) {
        y = x;
        x = x->left;
      } else {
        x = x->right;
      }
    }
    return y;
  }

  // A new node, linked directly before pos (End(): at the end).
  template <typename... Args>
  Node* InsertBefore(RbTreeNodeBase* pos, Args&&... args) {
    Node* n = alloc_.allocate(1);
    new (n) Node{};
    n->Set(std::forward<Args>(args)...);
    RbTreeNodeBase::InsertBefore(pos, n, &header_);
    ++size_;
    return n;
  }

  // Unlinks and frees n; returns its successor.
  RbTreeNodeBase* Erase(RbTreeNodeBase* n) {
    RbTreeNodeBase* next = RbTreeNodeBase::Increment(n);
    RbTreeNodeBase::RebalanceForErase(n, &header_);
    Get(n)->~Node();
    alloc_.deallocate(Get(n), 1);
    --size_;
    return next;
  }

  bool IsFirst(RbTreeNodeBase* n) const { return n == header_.left; }
  bool IsLast(RbTreeNodeBase* n) const { return n == header_.right; }
  static RbTreeNodeBase* Next(RbTreeNodeBase* n) { return RbTreeNodeBase::Increment(n); }
  static RbTreeNodeBase* Prev(RbTreeNodeBase* n) { return RbTreeNodeBase::Decrement(n); }

  void Clear() {
    FreeSubtree(header_.parent);
    RbTreeNodeBase::InitHeader(&header_);
    size_ = 0;
  }

 private:
  void FreeSubtree(RbTreeNodeBase* x) {
    while (x != nullptr) {
      FreeSubtree(x->right);
      RbTreeNodeBase* left = x->left;
      Get(x)->~Node();
      alloc_.deallocate(Get(x), 1);
      x = left;
    }
  }

  RbTreeNodeBase header_;
  size_t size_ = 0;
  Allocator<Node> alloc_;
};

}  // namespace zoru2

#endif  // ZORU_GEOMETRY_KERNELS_OCTANGULAR_EDGE_TREE_H_
