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

void RotateLeft(Node* x, Node* header) {
  Node* y = x->right;
  x->right = y->left;
  if (y->left != nullptr) y->left->parent = x;
  y->parent = x->parent;
  ReplaceChild(x, y, header);
  y->left = x;
  x->parent = y;
}

void RotateRight(Node* x, Node* header) {
  Node* y = x->left;
  x->left = y->right;
  if (y->right != nullptr) y->right->parent = x;
  y->parent = x->parent;
  ReplaceChild(x, y, header);
  y->right = x;
  x->parent = y;
}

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
    Node* q = x->parent;
    Node* g = q->parent;
    if (q == g->left) {
      Node* u = g->right;
      if (IsRed(u)) {
        q->color = kBlack;
        u->color = kBlack;
        g->color = kRed;
        x = g;
        continue;
      }
      if (x == q->right) {
        x = q;
        RotateLeft(x, header);
      }
      x->parent->color = kBlack;
      g->color = kRed;
      RotateRight(g, header);
    } else {
      Node* u = g->left;
      if (IsRed(u)) {
        q->color = kBlack;
        u->color = kBlack;
        g->color = kRed;
        x = g;
        continue;
      }
      if (x == q->left) {
        x = q;
        RotateRight(x, header);
      }
      x->parent->color = kBlack;
      g->color = kRed;
      RotateLeft(g, header);
    }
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
      if (x == x_parent->left) {
        Node* w = x_parent->right;
        if (IsRed(w)) {
          w->color = kBlack;
          x_parent->color = kRed;
          RotateLeft(x_parent, header);
          w = x_parent->right;
        }
        if (IsBlack(w->left) && IsBlack(w->right)) {
          w->color = kRed;
          x = x_parent;
          x_parent = x_parent->parent;
        } else {
          if (IsBlack(w->right)) {
            w->left->color = kBlack;
            w->color = kRed;
            RotateRight(w, header);
            w = x_parent->right;
          }
          w->color = x_parent->color;
          x_parent->color = kBlack;
          if (w->right != nullptr) w->right->color = kBlack;
          RotateLeft(x_parent, header);
          break;
        }
      } else {
        Node* w = x_parent->left;
        if (IsRed(w)) {
          w->color = kBlack;
          x_parent->color = kRed;
          RotateRight(x_parent, header);
          w = x_parent->left;
        }
        if (IsBlack(w->right) && IsBlack(w->left)) {
          w->color = kRed;
          x = x_parent;
          x_parent = x_parent->parent;
        } else {
          if (IsBlack(w->left)) {
            w->right->color = kBlack;
            w->color = kRed;
            RotateLeft(w, header);
            w = x_parent->left;
          }
          w->color = x_parent->color;
          x_parent->color = kBlack;
          if (w->left != nullptr) w->left->color = kBlack;
          RotateRight(x_parent, header);
          break;
        }
      }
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
