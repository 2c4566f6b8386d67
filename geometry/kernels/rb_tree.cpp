#include "geometry/kernels/rb_tree.h"

#include <utility>

namespace zoru2 {

namespace {

using Node = RbTreeNodeBase;

Node*& Root(Node* header) { return header->parent; }

bool IsRed(const Node* x) { return x != nullptr && x->color == Node::kRed; }
bool IsBlack(const Node* x) { return x == nullptr || x->color == Node::kBlack; }

// Re-points the link that led to x (its parent's child link, or the header's
// root link) at y.
void ReplaceChild(Node* x, Node* y, Node* header) {
  if (x == Root(header)) {
    Root(header) = y;
  } else if (x == x->parent->left) {
    x->parent->left = y;
  } else {
    x->parent->right = y;
  }
}

using Link = RbTreeNodeBase* RbTreeNodeBase::*;

// Rotation: x's kFar child takes x's place and x becomes its kNear child.
// Rotate<&left, &right> is the left rotation, the other the right one; the
// fix-ups are written once for one side and run mirrored for the other.
template <Link kNear, Link kFar>
void Rotate(Node* x, Node* header) {
  Node* y = x->*kFar;
  x->*kFar = y->*kNear;
  if (y->*kNear != nullptr) (y->*kNear)->parent = x;
  y->parent = x->parent;
  ReplaceChild(x, y, header);
  y->*kNear = x;
  x->parent = y;
}

// One insertion fix-up step for a red x whose red parent is the kNear child
// of its parent. Returns the node to continue from.
template <Link kNear, Link kFar>
Node* InsertFixup(Node* x, Node* header) {
  Node* q = x->parent;
  Node* g = q->parent;
  Node* u = g->*kFar;
  if (IsRed(u)) {
    q->color = Node::kBlack;
    u->color = Node::kBlack;
    g->color = Node::kRed;
    return g;
  }
  if (x == q->*kFar) {
    x = q;
    Rotate<kNear, kFar>(x, header);
  }
  x->parent->color = Node::kBlack;
  g->color = Node::kRed;
  Rotate<kFar, kNear>(g, header);
  return x;
}

// One deletion fix-up step for a doubly black x (possibly null) that is the
// kNear child of x_parent. Returns true when the tree is balanced again.
template <Link kNear, Link kFar>
bool EraseFixup(Node*& x, Node*& x_parent, Node* header) {
  Node* w = x_parent->*kFar;
  if (IsRed(w)) {
    w->color = Node::kBlack;
    x_parent->color = Node::kRed;
    Rotate<kNear, kFar>(x_parent, header);
    w = x_parent->*kFar;
  }
  if (IsBlack(w->*kNear) && IsBlack(w->*kFar)) {
    w->color = Node::kRed;
    x = x_parent;
    x_parent = x_parent->parent;
    return false;
  }
  if (IsBlack(w->*kFar)) {
    (w->*kNear)->color = Node::kBlack;
    w->color = Node::kRed;
    Rotate<kFar, kNear>(w, header);
    w = x_parent->*kFar;
  }
  w->color = x_parent->color;
  x_parent->color = Node::kBlack;
  if (w->*kFar != nullptr) (w->*kFar)->color = Node::kBlack;
  Rotate<kNear, kFar>(x_parent, header);
  return true;
}

constexpr Link kLeft = &Node::left;
constexpr Link kRight = &Node::right;

}  // namespace

void RbTreeNodeBase::InsertAndRebalance(bool insert_left, Node* x, Node* p, Node* header) {
  x->parent = p;
  x->left = nullptr;
  x->right = nullptr;
  x->color = kRed;

  if (insert_left) {
    p->left = x;
    if (p == header) {
      header->parent = x;
      header->right = x;
      x->color = kBlack;
      return;
    }
    if (p == header->left) header->left = x;
  } else {
    p->right = x;
    if (p == header->right) header->right = x;
  }

  while (x != Root(header) && IsRed(x->parent)) {
    x = x->parent == x->parent->parent->left ? InsertFixup<kLeft, kRight>(x, header)
                                             : InsertFixup<kRight, kLeft>(x, header);
  }
  Root(header)->color = kBlack;
}

void RbTreeNodeBase::InsertBefore(Node* hint, Node* x, Node* header) {
  if (hint == header) {
    // At the end: right child of the rightmost node, or the root of an empty
    // tree (left child of the header).
    if (header->parent == nullptr) {
      InsertAndRebalance(true, x, header, header);
    } else {
      InsertAndRebalance(false, x, header->right, header);
    }
  } else if (hint->left == nullptr) {
    InsertAndRebalance(true, x, hint, header);
  } else {
    InsertAndRebalance(false, x, Maximum(hint->left), header);
  }
}

Node* RbTreeNodeBase::RebalanceForErase(Node* z, Node* header) {
  Node* y = z;
  Node* x = nullptr;
  Node* x_parent = nullptr;

  if (y->left == nullptr) {
    x = y->right;
  } else if (y->right == nullptr) {
    x = y->left;
  } else {
    y = Minimum(y->right);
    x = y->right;
  }

  if (y != z) {
    // y, z's in-order successor, takes z's place.
    z->left->parent = y;
    y->left = z->left;
    if (y != z->right) {
      x_parent = y->parent;
      if (x != nullptr) x->parent = y->parent;
      y->parent->left = x;
      y->right = z->right;
      z->right->parent = y;
    } else {
      x_parent = y;
    }
    ReplaceChild(z, y, header);
    y->parent = z->parent;
    std::swap(y->color, z->color);
    y = z;  // y now names the removed position; its colour decides the fix-up
  } else {
    x_parent = y->parent;
    if (x != nullptr) x->parent = y->parent;
    ReplaceChild(z, x, header);
    if (header->left == z) {
      header->left = z->right == nullptr ? z->parent : Minimum(x);
    }
    if (header->right == z) {
      header->right = z->left == nullptr ? z->parent : Maximum(x);
    }
  }

  if (y->color != kRed) {
    while (x != Root(header) && IsBlack(x)) {
      const bool done = x == x_parent->left ? EraseFixup<kLeft, kRight>(x, x_parent, header)
                                            : EraseFixup<kRight, kLeft>(x, x_parent, header);
      if (done) break;
    }
    if (x != nullptr) x->color = kBlack;
  }
  return z;
}

Node* RbTreeNodeBase::Decrement(Node* x) {
  if (x->color == kRed && x->parent != nullptr && x->parent->parent == x) {
    return x->right;  // the header: its right link is the rightmost node
  }
  if (x->left != nullptr) return Maximum(x->left);
  Node* y = x->parent;
  while (x == y->left) {
    x = y;
    y = y->parent;
  }
  return y;
}

}  // namespace zoru2
