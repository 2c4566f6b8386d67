#ifndef ZORU_GEOMETRY_KERNELS_BOOLEAN_MAP_H_
#define ZORU_GEOMETRY_KERNELS_BOOLEAN_MAP_H_

#include <cstdint>
#include <functional>
#include <new>
#include <utility>

#include "core/allocator.h"
#include "geometry/kernels/rb_tree.h"

namespace zoru2 {

// An ordered map on the library's red-black tree, used as a step function
// over a key: in the Manhattan scans the key is a y coordinate and the value
// (a coverage count, a pair of counts, or a count with an open ring end)
// holds from that key up to the next one; below the first key the base value
// holds.
//
// The interface is positional. EmplaceBefore places a node before a given
// iterator without comparing keys, so the caller keeps the keys strictly
// increasing by choosing the hint. Lookups (LowerBoundFromCursor) run forward
// from a cursor that the scan keeps inside the map and resets at each scan
// stop; between two resets the keys asked for must not decrease.
//
// Nodes come from zoru_malloc; the destructor frees every node that is left.
// Not copyable; one map belongs to one scan on one thread.
template <typename Key, typename Value, typename Compare = std::less<Key>>
class BooleanMap {
 public:
  struct Node : RbTreeNodeBase {
    Key key;
    Value value;
  };

  class Iterator {
   public:
    Iterator() = default;
    explicit Iterator(RbTreeNodeBase* node) : node_(node) {}

    Node& operator*() const { return *static_cast<Node*>(node_); }
    Node* operator->() const { return static_cast<Node*>(node_); }
    Iterator& operator++() {
      node_ = RbTreeNodeBase::Increment(node_);
      return *this;
    }
    Iterator& operator--() {
      node_ = RbTreeNodeBase::Decrement(node_);
      return *this;
    }
    friend bool operator==(const Iterator& a, const Iterator& b) { return a.node_ == b.node_; }
    friend bool operator!=(const Iterator& a, const Iterator& b) { return a.node_ != b.node_; }
    RbTreeNodeBase* node() const { return node_; }

   private:
    RbTreeNodeBase* node_ = nullptr;
  };

  BooleanMap() : base_value_() { RbTreeNodeBase::InitHeader(&header_); }
  ~BooleanMap() { Clear(); }
  BooleanMap(const BooleanMap&) = delete;
  BooleanMap& operator=(const BooleanMap&) = delete;

  Iterator Begin() { return Iterator(header_.left); }
  Iterator End() { return Iterator(&header_); }
  int64_t Size() const { return count_; }
  bool Empty() const { return count_ == 0; }

  // Creates a node from args (the key, then the value) immediately before
  // hint; the cursor does not move.
  template <typename... Args>
  Iterator EmplaceBefore(Iterator hint, Args&&... args) {
    void* mem = zoru_malloc(sizeof(Node));
    if (mem == nullptr) throw std::bad_alloc();
    Node* node;
    try {
      node = ::new (mem)
          Node{{nullptr, nullptr, nullptr, RbTreeNodeBase::kRed}, std::forward<Args>(args)...};
    } catch (...) {
      zoru_free(mem);
      throw;
    }
    RbTreeNodeBase::InsertBefore(hint.node(), node, &header_);
    ++count_;
    return Iterator(node);
  }

  // Removes the node at it (which must not be End()) and returns its
  // successor. An erased cursor must be replaced by the caller.
  Iterator Erase(Iterator it) {
    Iterator next = it;
    ++next;
    Node* node = static_cast<Node*>(RbTreeNodeBase::RebalanceForErase(it.node(), &header_));
    zoru_delete(node);
    --count_;
    return next;
  }

  void Clear() {
    FreeSubtree(header_.parent);
    RbTreeNodeBase::InitHeader(&header_);
    count_ = 0;
    cursor_ = End();
  }

  // The first node whose key is not less than k, searched forward from the
  // cursor; the result becomes the cursor. End() when the cursor is End().
  Iterator LowerBoundFromCursor(const Key& k);

  Iterator Cursor() const { return cursor_; }
  void SetCursor(Iterator it) { cursor_ = it; }
  void ResetCursor() { cursor_ = Begin(); }

  // The value of the step just below it: the base value at Begin(), else the
  // predecessor's value.
  const Value& ValueBefore(Iterator it) {
    if (it == Begin()) return base_value_;
    --it;
    return it->value;
  }
  const Value& BaseValue() const { return base_value_; }

  // For tests and checks: the header, to walk the tree's links.
  const RbTreeNodeBase& Header() const { return header_; }

 private:
  static void FreeSubtree(RbTreeNodeBase* x) {
    // Right subtrees recursively, left spines iteratively: the depth of the
    // recursion stays within the tree's height.
    while (x != nullptr) {
      FreeSubtree(x->right);
      RbTreeNodeBase* left = x->left;
      zoru_delete(static_cast<Node*>(x));
      x = left;
    }
  }

  RbTreeNodeBase header_;
  int64_t count_ = 0;
  Iterator cursor_{&header_};
  Value base_value_;
  [[no_unique_address]] Compare less_;
};

template <typename Key, typename Value, typename Compare>
typename BooleanMap<Key, Value, Compare>::Iterator
BooleanMap<Key, Value, Compare>::LowerBoundFromCursor(const Key& k) {
  RbTreeNodeBase* end = &header_;
  RbTreeNodeBase* c = cursor_.node();
  if (c == end) return cursor_;
  if (!less_(static_cast<Node*>(c)->key, k)) return cursor_;

  // Climb while the keys on the way stay below k. A parent reached from its
  // left child lies after c in order: its key decides whether the answer is
  // up there or in c's right subtree.
  RbTreeNodeBase* fallback = end;
  RbTreeNodeBase* x = c;
  for (;;) {
    RbTreeNodeBase* p = x->parent;
    if (p == end) break;  // climbed past the root
    if (x == p->left) {
      const Key& pk = static_cast<Node*>(p)->key;
      if (less_(pk, k)) {
        c = p;
      } else if (less_(k, pk)) {
        fallback = p;
        break;
      } else {
        cursor_ = Iterator(p);
        return cursor_;
      }
    }
    x = p;
  }

  RbTreeNodeBase* result = fallback;
  RbTreeNodeBase* n = c->right;
  while (n != nullptr) {
    if (less_(static_cast<Node*>(n)->key, k)) {
      n = n->right;
    } else {
      result = n;
      n = n->left;
    }
  }
  cursor_ = Iterator(result);
  return cursor_;
}

}  // namespace zoru2

#endif  // ZORU_GEOMETRY_KERNELS_BOOLEAN_MAP_H_
