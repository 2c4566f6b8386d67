#ifndef ZORU_GEOMETRY_KERNELS_RB_TREE_H_
#define ZORU_GEOMETRY_KERNELS_RB_TREE_H_

#include <cstdint>

namespace zoru2 {

// Node base of the library's own red-black tree. The scan-line kernels keep
// their ordered state (coverage profiles, open ring ends, active edges) in
// trees of nodes that derive from this base and carry their payload after it.
//
// Every tree embeds one header node that is not an element: its parent is the
// root (null when empty), its left the smallest node and its right the
// largest (the header itself when empty). The header is always red; the
// predecessor step relies on that to recognise it. The root's parent is the
// header.
//
// All operations are static and never compare keys: the callers place nodes
// by position and keep the order themselves. Not thread-safe; a tree belongs
// to one scan.
struct RbTreeNodeBase {
  static constexpr int8_t kRed = 0;
  static constexpr int8_t kBlack = 1;

  RbTreeNodeBase* parent;
  RbTreeNodeBase* left;
  RbTreeNodeBase* right;
  int8_t color;

  // Makes header the header of an empty tree.
  static void InitHeader(RbTreeNodeBase* header) {
    header->parent = nullptr;
    header->left = header;
    header->right = header;
    header->color = kRed;
  }

  // Links x as the left (insert_left) or right child of p and restores the
  // red-black properties; keeps the header's root, leftmost and rightmost
  // links. The chosen child slot of p must be empty; when p is the header
  // (empty tree) insert_left must be true.
  static void InsertAndRebalance(bool insert_left, RbTreeNodeBase* x, RbTreeNodeBase* p,
                                 RbTreeNodeBase* header);

  // Links x immediately before hint in the in-order sequence (hint = header
  // means at the end), without looking at any key.
  static void InsertBefore(RbTreeNodeBase* hint, RbTreeNodeBase* x, RbTreeNodeBase* header);

  // Unlinks z, restores the red-black properties and the header links and
  // returns z; the caller frees it and keeps its own count.
  static RbTreeNodeBase* RebalanceForErase(RbTreeNodeBase* z, RbTreeNodeBase* header);

  // The successor of a node without right child: climbs while the node is its
  // parent's right child. From the rightmost node this lands on the header.
  static RbTreeNodeBase* AscendToSuccessor(RbTreeNodeBase* x) {
    RbTreeNodeBase* y = x->parent;
    while (x == y->right) {
      x = y;
      y = y->parent;
    }
    // Only at the header does the climb end with x's right link equal to y
    // (a one-node tree); x is then the header itself.
    return x->right != y ? y : x;
  }

  // In-order successor; the common case (a right subtree) stays inline at the
  // call sites. The successor of the rightmost node is the header.
  static RbTreeNodeBase* Increment(RbTreeNodeBase* x) {
    if (x->right != nullptr) {
      x = x->right;
      while (x->left != nullptr) x = x->left;
      return x;
    }
    return AscendToSuccessor(x);
  }

  // In-order predecessor; the predecessor of the header is the rightmost
  // node. Must not be called on the header of an empty tree.
  static RbTreeNodeBase* Decrement(RbTreeNodeBase* x);

  static RbTreeNodeBase* Minimum(RbTreeNodeBase* x) {
    while (x->left != nullptr) x = x->left;
    return x;
  }
  static RbTreeNodeBase* Maximum(RbTreeNodeBase* x) {
    while (x->right != nullptr) x = x->right;
    return x;
  }
};

}  // namespace zoru2

#endif  // ZORU_GEOMETRY_KERNELS_RB_TREE_H_
