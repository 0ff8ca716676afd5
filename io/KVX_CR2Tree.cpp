#include "io/KVX_CR2Tree.h"

#include "foundation/ErrorReporting.h"
#include "foundation/FileServices.h"
#include "foundation/StringUtils.h"
#include "io/KVX_IOManager.h"
#include "platform/TempFiles.h"

#include <algorithm>
#include <memory>
#include <unistd.h>

namespace {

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

bool CR2ValueMatches(std::string_view wanted, std::string_view have, bool cutAtColon)
{
    auto cut = [cutAtColon](std::string_view text) {
        text = text.substr(0, 255);
        if (cutAtColon) text = text.substr(0, text.find(':'));
        return text;
    };
    return CompareNoCase(cut(wanted), cut(have)) == 0;
}

TWEMCR2TreeNode* FindCR2From(const TWEMTreeNode* node, const char* keyword, const char* value, bool cutAtColon)
{
    for (; node; node = node->GetNextSibling()) {
        auto* line = static_cast<const TWEMCR2TreeNode*>(node);
        if (keyword && CompareNoCase(keyword, line->Keyword) != 0) continue;
        if (value && !CR2ValueMatches(value, line->Value, cutAtColon)) continue;
        return const_cast<TWEMCR2TreeNode*>(line);
    }
    return nullptr;
}

// Lines are gathered and written in large pieces: a call per line would cost more than
// the tree walk itself.
class CR2BlockWriter {
public:
    explicit CR2BlockWriter(std::FILE* file) : File(file) { Buffer.reserve(FlushSize + 4096); }

    bool Block(const TWEMCR2TreeNode* first, int32_t depth)
    {
        if (depth > MaxCR2TreeDepth) return false; // each nested block is one level deeper
        Buffer.append(size_t(depth), '\t');
        Buffer += "{\n";
        for (const TWEMCR2TreeNode* node = first; node; node = node->GetNextSiblingGroup()) {
            Buffer.append(size_t(depth) + 1, '\t');
            Buffer += node->Keyword;
            Buffer += ' ';
            Buffer += node->Value;
            Buffer += '\n';
            if (Buffer.size() >= FlushSize && !Flush()) return false;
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

TWEMCR2TreeNode* ReadCR2Tree(const std::string& path)
{
    if (path.empty()) return nullptr;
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
    std::unique_ptr<std::FILE, CR2FileCloser> file(std::fopen(readPath.c_str(), "rb"));
    if (!file) return nullptr;

    std::unique_ptr<TWEMCR2TreeNode> root;
    TWEMCR2TreeNode* current = nullptr;
    int32_t depth = 0; // of current below the root
    std::string line, keyword, value;
    int64_t lineNumber = 0;
    while (ReadTextLine(file.get(), line)) {
        ++lineNumber;
        SplitKeyValue(line, keyword, value);
        if (keyword.empty()) continue;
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
            if (depth >= MaxCR2TreeDepth)
                ThrowError("Error parsing the file: blocks nest deeper than %d\n%s, line %lld",
                           static_cast<int>(MaxCR2TreeDepth), path.c_str(), static_cast<long long>(lineNumber));
            current->HasBlock = true;
            auto* child = new TWEMCR2TreeNode(std::string(CR2Placeholder), std::string());
            current->AddChild(child);
            current = child;
            ++depth;
        } else if (keyword[0] == '}') {
            if (!current)
                ThrowError("Error parsing the file (CurrentNode == NULL) (2)\n%s, line %lld", path.c_str(),
                           static_cast<long long>(lineNumber));
            TWEMCR2TreeNode* parent = current->GetParentNode();
            if (current->Keyword == CR2Placeholder) delete current; // an empty block
            current = parent;
            --depth;
        } else if (current == root.get()) {
            // After the outermost block closed: not part of any block.
            continue;
        } else if (current) {
            if (current->Keyword == CR2Placeholder) {
                current->Keyword.swap(keyword);
                current->Value.swap(value);
            } else {
                auto* next = new TWEMCR2TreeNode(std::move(keyword), std::move(value));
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
    return node ? FindCR2From(node->GetNextSibling(), keyword, value, cutAtColon) : nullptr;
}

void ReadCR2Braces(CR2ReadState& state, std::string_view line)
{
    std::string keyword, value;
    SplitKeyValue(line, keyword, value);
    if (CompareNoCase(keyword, "actor") == 0) {
        state.InActor = true;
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
        --state.Depth;
        if (state.ActorDepth == state.Depth) state.InActor = false;
        if (state.MaterialDepth == state.Depth) state.InMaterial = false;
        if (state.FigureDepth == state.Depth) state.InFigure = false;
        if (state.Depth < 0) ThrowError("Error reading the CR2 file ( '}' found without a matching '{' ");
    }
}
