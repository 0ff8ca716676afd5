#pragma once
// Figure files (CR2, compressed CRZ) are keyword lines nested by brace lines. The export
// edits a whole template as a tree of lines; the import streams the file and only follows
// the brace depth and the sections it cares about.
#include "foundation/TWEMTreeNode.h"

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <string_view>
#include <utility>

// One line of a figure file. Owns its children like every tree node. A figure holds
// hundreds of thousands of short lines, so a node is kept small: keyword and value lie
// back to back in the node itself when together they fit in LocalTextBytes, else in one
// block of their own.
class TWEMCR2TreeNode : public TWEMTreeNode {
public:
    static constexpr size_t LocalTextBytes = 14;

    // A keyword and a value longer than 4 GiB together throw std::length_error.
    TWEMCR2TreeNode(std::string_view keyword, std::string_view value);
    ~TWEMCR2TreeNode() override;
    TWEMCR2TreeNode(const TWEMCR2TreeNode&) = delete;
    TWEMCR2TreeNode& operator=(const TWEMCR2TreeNode&) = delete;

    // Valid until the node's text changes or the node goes.
    std::string_view GetKeyword() const { return {Text(), KeywordLength}; }
    std::string_view GetValue() const { return {Text() + KeywordLength, ValueLength}; }
    // Each may be given a view of this node's own text; as the constructor for the length.
    void SetLine(std::string_view keyword, std::string_view value);
    void SetKeyword(std::string_view keyword) { SetLine(keyword, GetValue()); }
    void SetValue(std::string_view value) { SetLine(GetKeyword(), value); }

    TWEMCR2TreeNode* GetFirstChildNode() const { return static_cast<TWEMCR2TreeNode*>(GetFirstChild()); }
    TWEMCR2TreeNode* GetNextSiblingGroup() const { return static_cast<TWEMCR2TreeNode*>(GetNextSibling()); }
    TWEMCR2TreeNode* GetParentNode() const { return static_cast<TWEMCR2TreeNode*>(GetParent()); }

private:
    const char* Text() const;
    void FreeText();

    // In this order the fields fill the node to a multiple of 8 bytes without padding.
    uint32_t KeywordLength = 0;
    uint32_t ValueLength = 0;

public:
    bool HasBlock = false; // a brace block followed the line

private:
    bool OnHeap = false;
    // The text, or (OnHeap) the address of its block.
    char Local[LocalTextBytes];
};
static_assert(TWEMCR2TreeNode::LocalTextBytes >= sizeof(char*), "a node's text area holds its block's address");
static_assert(sizeof(TWEMCR2TreeNode) <= sizeof(TWEMTreeNode) + 24, "a figure line node stays small");

// Far deeper than any real figure nests; deeper files are refused so that deleting and
// writing a tree, which recurse, stay within the stack.
constexpr int32_t MaxCR2TreeDepth = 1000;

// The file (inflated first when its name ends in 'z' or 'Z') as a tree whose root stands
// for the outermost block; the caller owns it. Null when the path is empty, the file does
// not open or inflate, or it holds no opening brace. A closing brace without its opening
// one, or nesting past MaxCR2TreeDepth, throws an error naming the file and line; nothing
// is left open or behind either way.
TWEMCR2TreeNode* ReadCR2Tree(const std::string& path);
// The chain from first along its siblings as one brace block, indented by depth tabs.
// False when a write fails or the tree nests past MaxCR2TreeDepth.
bool WriteCR2Block(std::FILE* file, const TWEMCR2TreeNode* first, int32_t depth);
// The first child of parent (sibling after node) whose keyword matches without regard to
// case when one is given, and whose value does when one is given: both cut to 255
// characters and, with cutAtColon, at their first ':', so hip:1 matches HIP:2.
TWEMCR2TreeNode* FindCR2Child(const TWEMCR2TreeNode* parent, const char* keyword, const char* value,
                              bool cutAtColon);
TWEMCR2TreeNode* FindNextCR2Sibling(const TWEMCR2TreeNode* node, const char* keyword, const char* value,
                                    bool cutAtColon);

// Names equal without regard to case up to the first ':' of each (hip:1 and HIP:2), each
// cut to 255 characters first.
bool NamesMatchUpToColon(std::string_view name, std::string_view other);
// What NamesMatchUpToColon compares, lower-cased as CompareNoCase folds: two names match
// exactly when their keys are equal.
std::string NameKeyUpToColon(std::string_view name);
// A path below a "Runtime" folder (any case, '/' or '\\' around it) as figure files name
// it: ":Runtime:Geometries:a.obj". False, path unchanged, when it has no such folder.
bool MakePoserRuntimePath(std::string& path);

// The figure and root names of the last template exported, name references resolved.
extern std::string CR2FigureName;
extern std::string CR2RootName;

class KVX_Mesh;
class KVX_TreeGroup;
class TJoinFullBodyMorphsNode;

// The working record of one figure import: the brace scanner's fields, then the import's.
struct CR2ReadState {
    int32_t Depth = 0; // 0 outside the outermost block
    bool InActor = false;
    int32_t ActorDepth = 0;
    std::string ActorName; // as written after the keyword, e.g. hip:1
    bool InFigure = false;
    int32_t FigureDepth = 0;
    bool InMaterial = false;
    int32_t MaterialDepth = 0;
    std::string FigureResFile; // value of the last "figureResFile" line

    std::FILE* File = nullptr;
    std::string TempFileName; // the inflated copy; empty when the file is read directly
    KVX_Mesh* Mesh = nullptr; // not owned
    // One entry per BODY dial, under the dial's cleaned name; owns the nodes.
    std::map<std::string, TJoinFullBodyMorphsNode*> JoinMap;
    KVX_TreeGroup* BodyGroup = nullptr; // not owned
    KVX_TreeGroup* TopGroup = nullptr;  // not owned: it hangs in the mesh's morph tree

    CR2ReadState() = default;
    ~CR2ReadState();
    CR2ReadState(const CR2ReadState&) = delete;
    CR2ReadState& operator=(const CR2ReadState&) = delete;
    // Opens the file (a name ending in 'z' or 'Z' through an inflated temporary copy).
    // False, with nothing left open or behind, when it cannot be opened.
    bool Open(const std::string& path);
    // Frees the JoinMap, then CloseFile.
    void Close();
    // Closes the file and deletes the temporary copy.
    void CloseFile();
};

// Follows one trimmed line. A closing brace below depth 0 throws.
void ReadCR2Braces(CR2ReadState& state, std::string_view line);
