#pragma once
// Intrusive tree node: a node owns its children, and a destroyed node takes itself out of
// its parent's and siblings' links, so a tree never holds a dangling link.

class TWEMTreeNode {
public:
    TWEMTreeNode() = default;
    TWEMTreeNode(const TWEMTreeNode&) = delete;
    TWEMTreeNode& operator=(const TWEMTreeNode&) = delete;
    // Deletes the whole subtree, then unlinks the node.
    virtual ~TWEMTreeNode();

    // Each of these first detaches node from wherever it was. A node cannot be linked below or
    // beside itself or its own descendants; such a call changes nothing.
    void AddChild(TWEMTreeNode* node);     // as the last child
    void InsertAfter(TWEMTreeNode* node);  // as this node's next sibling
    void InsertBefore(TWEMTreeNode* node); // as this node's previous sibling
    // Unlinks the node from parent and siblings; it keeps its children.
    void Detach();
    // Makes the node its parent's last child; a root node is left alone.
    void MoveToEnd();
    void DeleteChildren();
    // Gives up the children without deleting them: they become parentless, still linked as
    // siblings from the former first child on, which the caller must now own.
    void ForgetChildren();

    // True when target lies below node at any depth (never for node itself or a null node).
    static bool Contains(const TWEMTreeNode* node, const TWEMTreeNode* target);

    TWEMTreeNode* GetFirstChild() const { return FirstChild; }
    TWEMTreeNode* GetNextSibling() const { return NextSibling; }
    TWEMTreeNode* GetPreviousSibling() const { return PreviousSibling; }
    TWEMTreeNode* GetParent() const { return Parent; }
    TWEMTreeNode* GetLastChild() const { return LastChild; }

private:
    bool CanLink(const TWEMTreeNode* node) const;

    TWEMTreeNode* NextSibling = nullptr;
    TWEMTreeNode* PreviousSibling = nullptr;
    TWEMTreeNode* FirstChild = nullptr;
    TWEMTreeNode* Parent = nullptr;
    TWEMTreeNode* LastChild = nullptr; // kept so appending stays cheap in long rows
};
