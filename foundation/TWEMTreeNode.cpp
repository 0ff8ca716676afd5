/*
 * Keeps a tree as parent, first and last child, and doubly linked sibling pointers. The linking
 * methods first check with CanLink, then Detach the node from its old place and splice it in, so a
 * node has one position at a time. A parent owns its children: destroying it deletes them unless
 * ForgetChildren released them.
 */
#include "foundation/TWEMTreeNode.h"

TWEMTreeNode::~TWEMTreeNode()
{
    DeleteChildren();
    Detach();
}

// Refuses null, the node itself and its ancestors; an ancestor linked below itself would close a
// loop that the upward walk in Contains never leaves.
bool TWEMTreeNode::CanLink(const TWEMTreeNode* node) const
{
    return node && node != this && !Contains(node, this);
}

void TWEMTreeNode::AddChild(TWEMTreeNode* node)
{
    if (!CanLink(node)) return;
    node->Detach();
    // Read after Detach, because node may itself have been the last child and would otherwise
    // become its own sibling.
    TWEMTreeNode* last = LastChild;
    node->Parent = this;
    node->PreviousSibling = last;
    node->NextSibling = nullptr;
    if (last) last->NextSibling = node;
    else FirstChild = node;
    LastChild = node;
}

void TWEMTreeNode::InsertAfter(TWEMTreeNode* node)
{
    if (!CanLink(node)) return;
    node->Detach();
    node->Parent = Parent;
    node->PreviousSibling = this;
    // Detach has already updated this link if node was the next sibling: in A, B, C,
    // A.InsertAfter(B) reads C here, not B.
    node->NextSibling = NextSibling;
    if (NextSibling) NextSibling->PreviousSibling = node;
    else if (Parent) Parent->LastChild = node;
    NextSibling = node;
}

void TWEMTreeNode::InsertBefore(TWEMTreeNode* node)
{
    if (!CanLink(node)) return;
    node->Detach();
    node->Parent = Parent;
    node->NextSibling = this;
    node->PreviousSibling = PreviousSibling;
    if (PreviousSibling) PreviousSibling->NextSibling = node;
    else if (Parent) Parent->FirstChild = node;
    PreviousSibling = node;
}

void TWEMTreeNode::Detach()
{
    if (Parent && Parent->FirstChild == this) Parent->FirstChild = NextSibling;
    if (Parent && Parent->LastChild == this) Parent->LastChild = PreviousSibling;
    if (PreviousSibling) PreviousSibling->NextSibling = NextSibling;
    if (NextSibling) NextSibling->PreviousSibling = PreviousSibling;
    Parent = nullptr;
    NextSibling = nullptr;
    PreviousSibling = nullptr;
}

void TWEMTreeNode::MoveToEnd()
{
    if (!Parent) return;
    // Saved because Detach clears Parent.
    TWEMTreeNode* parent = Parent;
    Detach();
    parent->AddChild(this);
}

void TWEMTreeNode::DeleteChildren()
{
    // Each child unlinks itself as it goes, so FirstChild moves on.
    while (FirstChild) delete FirstChild;
}

// Deletes nothing and leaves the sibling links intact, so the released nodes stay chained to each
// other without a parent.
void TWEMTreeNode::ForgetChildren()
{
    for (TWEMTreeNode* child = FirstChild; child; child = child->NextSibling) child->Parent = nullptr;
    FirstChild = nullptr;
    LastChild = nullptr;
}

// Starts at target's parent, so a node does not contain itself.
bool TWEMTreeNode::Contains(const TWEMTreeNode* node, const TWEMTreeNode* target)
{
    if (!node || !target) return false;
    for (const TWEMTreeNode* up = target->Parent; up; up = up->Parent)
        if (up == node) return true;
    return false;
}
