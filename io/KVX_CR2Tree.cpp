// Map of this file:
//   the node's text
//   reading and writing
#include "io/KVX_CR2Tree.h"

#include "foundation/ErrorReporting.h"
#include "foundation/FileServices.h"
#include "foundation/StringUtils.h"
#include "io/KVX_IOManager.h"
#include "platform/FileSystem.h"
#include "platform/TempFiles.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <stdexcept>
#include <unistd.h>

namespace {

// ReadCR2Tree hangs a child with this keyword below a line as soon as the '{' is read. The block's
// first line replaces it through SetLine; a '}' that still finds it takes the block as empty and
// deletes the node.
constexpr std::string_view CR2Placeholder = "<AVAILABLE>";

struct CR2FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

// The inflated copy of a CRZ file, gone however the read ends.
struct CR2InflatedCopy {
    std::string Path;
    ~CR2InflatedCopy()
    {
        if (!Path.empty()) DeleteFileOrRecycle(Path, false);
    }
};

// What of a value a search compares: its first 255 characters, up to a ':' with cutAtColon.
std::string_view CutCR2Value(std::string_view text, bool cutAtColon)
{
    // The length cut comes first, so a ':' after the 255th character is not seen. Without a ':'
    // find gives npos and substr keeps the whole text.
    text = text.substr(0, 255);
    if (cutAtColon) text = text.substr(0, text.find(':'));
    return text;
}

bool CR2ValueMatches(std::string_view wanted, std::string_view have, bool cutAtColon)
{
    return CompareNoCase(CutCR2Value(wanted, cutAtColon), CutCR2Value(have, cutAtColon)) == 0;
}

// Stays on one level: node itself is the first candidate, then its siblings, and no child is
// entered. A null keyword or value leaves that test out, so with both null the first node matches.
TWEMCR2TreeNode* FindCR2From(const TWEMTreeNode* node, const char* keyword, const char* value, bool cutAtColon)
{
    for (; node; node = node->GetNextSibling()) {
        auto* line = static_cast<const TWEMCR2TreeNode*>(node);
        if (keyword && CompareNoCase(keyword, line->GetKeyword()) != 0) continue;
        if (value && !CR2ValueMatches(value, line->GetValue(), cutAtColon)) continue;
        return const_cast<TWEMCR2TreeNode*>(line);
    }
    return nullptr;
}

// Lines are gathered and written in large pieces: a call per line would cost more than
// the tree walk itself.
class CR2BlockWriter {
public:
    explicit CR2BlockWriter(std::FILE* file) : File(file) { Buffer.reserve(FlushSize + 4096); }

    // Writes the braces and the sibling chain between them, and calls itself for a node's own
    // block. It returns with text still in Buffer, so one more Flush must follow the outermost
    // call.
    bool Block(const TWEMCR2TreeNode* first, int32_t depth)
    {
        if (depth > MaxCR2TreeDepth) return false; // each nested block is one level deeper
        Buffer.append(size_t(depth), '\t');
        Buffer += "{\n";
        for (const TWEMCR2TreeNode* node = first; node; node = node->GetNextSiblingGroup()) {
            Buffer.append(size_t(depth) + 1, '\t');
            Buffer += node->GetKeyword();
            Buffer += ' ';
            Buffer += node->GetValue();
            Buffer += '\n';
            if (Buffer.size() >= FlushSize && !Flush()) return false;
            // HasBlock keeps a block without lines: its node has no child, yet a pair of braces is
            // written with nothing between them.
            if ((node->HasBlock || node->GetFirstChild()) && !Block(node->GetFirstChildNode(), depth + 1))
                return false;
        }
        Buffer.append(size_t(depth), '\t');
        Buffer += "}\n";
        return true;
    }
    bool Flush()
    {
        const bool written = std::fwrite(Buffer.data(), 1, Buffer.size(), File) == Buffer.size();
        Buffer.clear();
        return written;
    }

private:
    static constexpr size_t FlushSize = size_t(1) << 20;
    std::FILE* File;
    std::string Buffer;
};

} // namespace

// ==== the node's text ====

TWEMCR2TreeNode::TWEMCR2TreeNode(std::string_view keyword, std::string_view value)
{
    SetLine(keyword, value);
}

TWEMCR2TreeNode::~TWEMCR2TreeNode()
{
    FreeText();
}

const char* TWEMCR2TreeNode::Text() const
{
    if (!OnHeap) return Local;
    const char* block;
    // Local is a char array without the alignment of a pointer, so the address is copied out
    // instead of being read through a cast.
    std::memcpy(&block, Local, sizeof block);
    return block;
}

void TWEMCR2TreeNode::FreeText()
{
    if (OnHeap) delete[] Text();
    OnHeap = false;
}

void TWEMCR2TreeNode::SetLine(std::string_view keyword, std::string_view value)
{
    constexpr size_t MaxText = std::numeric_limits<uint32_t>::max();
    // The first test keeps the subtraction in the second from wrapping. Both lengths then fit
    // their 32-bit fields.
    if (keyword.size() > MaxText || value.size() > MaxText - keyword.size())
        throw std::length_error("A line of the figure file is longer than 4 GiB");
    const size_t total = keyword.size() + value.size();
    // Either view may lie in the text being replaced: both are copied before it goes.
    char local[LocalTextBytes];
    std::unique_ptr<char[]> block;
    char* to = local;
    // Example: "actor" with "hip:1" makes 10 characters and stays in the node; "figureResFile"
    // with a value of 2 makes 15 and gets a block. A failed allocation throws while the node still
    // has its old text.
    if (total > LocalTextBytes) {
        block.reset(new char[total]);
        to = block.get();
    }
    if (!keyword.empty()) std::memcpy(to, keyword.data(), keyword.size());
    if (!value.empty()) std::memcpy(to + keyword.size(), value.data(), value.size());
    FreeText();
    if (block) {
        char* kept = block.release();
        std::memcpy(Local, &kept, sizeof kept);
        OnHeap = true;
    } else {
        std::memcpy(Local, local, total);
    }
    KeywordLength = uint32_t(keyword.size());
    ValueLength = uint32_t(value.size());
}

// ==== reading and writing ====

TWEMCR2TreeNode* ReadCR2Tree(const std::string& path)
{
    if (path.empty()) return nullptr;
    // Declared before the file so that it is destroyed after it: the stream is closed first, then
    // the copy is deleted.
    CR2InflatedCopy inflated;
    std::string readPath = path;
    if (path.back() == 'z' || path.back() == 'Z') {
        const int fd = platform::CreateTempFile("cr2", "tmp", inflated.Path);
        if (fd < 0) {
            inflated.Path.clear();
            return nullptr;
        }
        ::close(fd);
        if (!KVX_IOManager::UnzipFileToFile(path, inflated.Path)) return nullptr;
        readPath = inflated.Path;
    }
    // Regular files only: opening a FIFO would wait for a writer for ever.
    std::unique_ptr<std::FILE, CR2FileCloser> file(platform::OpenRegularFileForReading(readPath));
    if (!file) return nullptr;

    // New nodes are hung into this tree as soon as they are made, so an error on the way frees
    // what was read.
    std::unique_ptr<TWEMCR2TreeNode> root;
    TWEMCR2TreeNode* current = nullptr;
    int32_t depth = 0; // of current below the root
    std::string line, keyword, value;
    int64_t lineNumber = 0;
    while (ReadTextLine(file.get(), line)) {
        ++lineNumber;
        SplitKeyValue(line, keyword, value);
        if (keyword.empty()) continue;
        // Example: the lines {, version, {, number 4, }, }. The first brace makes the root and a
        // placeholder, which becomes version; the second hangs a placeholder below version, which
        // becomes number with the value 4; the closing braces lead back to version and then to the
        // root.
        if (keyword[0] == '{') {
            if (!root) {
                root = std::make_unique<TWEMCR2TreeNode>("", "");
                root->HasBlock = true;
                current = root.get();
                depth = 0;
            }
            if (!current)
                ThrowError("Error parsing the file (CurrentNode == NULL) (1)\n%s, line %lld", path.c_str(),
                           static_cast<long long>(lineNumber));
            // Tested before the child is made: current may stand at depth 1000 but gets no block
            // there, so the 1001st nested brace throws.
            if (depth >= MaxCR2TreeDepth)
                ThrowError("Error parsing the file: blocks nest deeper than %d\n%s, line %lld",
                           static_cast<int>(MaxCR2TreeDepth), path.c_str(), static_cast<long long>(lineNumber));
            current->HasBlock = true;
            auto* child = new TWEMCR2TreeNode(CR2Placeholder, std::string_view());
            current->AddChild(child);
            current = child;
            ++depth;
        } else if (keyword[0] == '}') {
            if (!current)
                ThrowError("Error parsing the file (CurrentNode == NULL) (2)\n%s, line %lld", path.c_str(),
                           static_cast<long long>(lineNumber));
            // Read before the delete, which takes current away. The parent keeps HasBlock, so
            // WriteCR2Block still writes the empty pair of braces.
            TWEMCR2TreeNode* parent = current->GetParentNode();
            if (current->GetKeyword() == CR2Placeholder) delete current; // an empty block
            // Back on the line that opened the block, so the next plain line is inserted after it
            // as a sibling.
            current = parent;
            --depth;
        } else if (current == root.get()) {
            // After the outermost block closed: not part of any block.
            continue;
        } else if (current) {
            if (current->GetKeyword() == CR2Placeholder) {
                current->SetLine(keyword, value);
            } else {
                auto* next = new TWEMCR2TreeNode(keyword, value);
                current->InsertAfter(next);
                current = next;
            }
        }
    }
    return root.release();
}

bool WriteCR2Block(std::FILE* file, const TWEMCR2TreeNode* first, int32_t depth)
{
    if (!file || depth < 0) return false;
    CR2BlockWriter writer(file);
    // The end of the text is still in the writer's buffer, hence the last Flush. A null first
    // gives an empty pair of braces. The file stays open for the caller.
    return writer.Block(first, depth) && writer.Flush();
}

TWEMCR2TreeNode* FindCR2Child(const TWEMCR2TreeNode* parent, const char* keyword, const char* value,
                              bool cutAtColon)
{
    return parent ? FindCR2From(parent->GetFirstChild(), keyword, value, cutAtColon) : nullptr;
}

TWEMCR2TreeNode* FindNextCR2Sibling(const TWEMCR2TreeNode* node, const char* keyword, const char* value,
                                    bool cutAtColon)
{
    // Starting behind node lets a caller feed each result back in and visit the further matches
    // after FindCR2Child without meeting one twice.
    return node ? FindCR2From(node->GetNextSibling(), keyword, value, cutAtColon) : nullptr;
}

bool NamesMatchUpToColon(std::string_view name, std::string_view other)
{
    return CR2ValueMatches(name, other, true);
}

std::string NameKeyUpToColon(std::string_view name)
{
    std::string key(CutCR2Value(name, true));
    for (char& c : key) c = CharToLower(c);
    return key;
}

bool MakePoserRuntimePath(std::string& path)
{
    auto separator = [](char c) { return c == '\\' || c == '/'; };
    constexpr std::string_view folder = "Runtime";
    // A match needs nine characters: a separator, the seven letters and a second separator. Adding
    // on the left, instead of subtracting from size, keeps a shorter path from wrapping.
    for (size_t at = 0; at + folder.size() + 2 <= path.size(); ++at) {
        if (!separator(path[at]) || !separator(path[at + folder.size() + 1])) continue;
        if (CompareNoCase(std::string_view(path).substr(at + 1, folder.size()), folder) != 0) continue;
        // Example: in D:\Files\Runtime\Geometries\a.obj the match is at 8, and the rest becomes
        // :Runtime:Geometries:a.obj. Of several such folders the leftmost counts.
        path.erase(0, at);
        for (char& c : path)
            if (separator(c)) c = ':';
        return true;
    }
    return false;
}

void ReadCR2Braces(CR2ReadState& state, std::string_view line)
{
    std::string keyword, value;
    SplitKeyValue(line, keyword, value);
    if (CompareNoCase(keyword, "actor") == 0) {
        state.InActor = true;
        // The name is what follows "actor" and one more character, so blanks inside it are kept. A
        // bare "actor" has 5 characters: min keeps substr from throwing, and the name is empty.
        state.ActorName.assign(line.substr(std::min<size_t>(6, line.size())));
        TrimString(state.ActorName);
        state.ActorDepth = state.Depth;
    } else if (CompareNoCase(keyword, "figureResFile") == 0) {
        state.FigureResFile = value;
    } else if (CompareNoCase(keyword, "figure") == 0) {
        state.InFigure = true;
        state.FigureDepth = state.Depth;
    } else if (CompareNoCase(keyword, "material") == 0) {
        state.InMaterial = true;
        state.MaterialDepth = state.Depth;
    } else if (line == "{") {
        ++state.Depth;
    } else if (line == "}") {
        // Example: an actor line at depth 1 sets ActorDepth to 1 and its '{' makes Depth 2. An
        // inner block goes to 3 and back to 2, which is no match; the actor's own '}' gives 1 and
        // clears InActor.
        --state.Depth;
        if (state.ActorDepth == state.Depth) state.InActor = false;
        if (state.MaterialDepth == state.Depth) state.InMaterial = false;
        if (state.FigureDepth == state.Depth) state.InFigure = false;
        if (state.Depth < 0) ThrowError("Error reading the CR2 file ( '}' found without a matching '{' ");
    }
}
