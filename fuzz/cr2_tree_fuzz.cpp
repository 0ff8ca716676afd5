// Figure files: the line tree read from a file (with its error for unbalanced or too deep
// braces), written back and read again, and the import's brace scanner over every line.
#include "foundation/FileServices.h"
#include "foundation/StringUtils.h"
#include "fuzz/FuzzSupport.h"
#include "io/KVX_CR2Tree.h"

#include <memory>
#include <stdexcept>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string input = FuzzScratchFolder() + "/in.cr2";
    const std::string output = FuzzScratchFolder() + "/out.cr2";
    {
        FuzzFile file(std::fopen(input.c_str(), "wb"));
        if (!file) return 0;
        if (size > 0 && std::fwrite(data, 1, size, file.get()) != size) return 0;
    }
    std::unique_ptr<TWEMCR2TreeNode> root;
    try {
        root.reset(ReadCR2Tree(input));
    } catch (const std::logic_error&) {
        // Unbalanced or too deeply nested: the documented refusal.
    }
    if (root) {
        {
            FuzzFile file(std::fopen(output.c_str(), "wb"));
            if (!file || !WriteCR2Block(file.get(), root->GetFirstChildNode(), 0)) __builtin_trap();
        }
        // What was written is balanced: it reads again without an error.
        std::unique_ptr<TWEMCR2TreeNode> again(ReadCR2Tree(output));
        if (!again) __builtin_trap();
    }

    FuzzFile stream = FuzzStream(data, size);
    if (!stream) return 0;
    CR2ReadState state;
    std::string line;
    try {
        while (ReadTextLine(stream.get(), line)) {
            TrimString(line);
            ReadCR2Braces(state, line);
        }
    } catch (const std::logic_error&) {
    }
    return 0;
}
