// Packed archives: every record is extracted into a scratch folder, which must hold
// exactly the files reported.
#include "foundation/PackedArchive.h"
#include "fuzz/FuzzSupport.h"

#include <filesystem>

// Drains the input through ExtractPackedFile, traps on a reported path outside the scratch folder
// or in a subfolder of it, then counts and deletes the entries so that the next input starts from
// an empty folder.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzFile stream = FuzzStream(data, size);
    if (!stream) return 0;
    const std::string& folder = FuzzScratchFolder();
    std::string name, path;
    int extracted = 0;
    while (ExtractPackedFile(stream.get(), folder + "/out", name, path)) {
        // The search starts just past the folder's own slash, so a slash found there means a
        // subfolder.
        if (path.rfind(folder + "/out", 0) != 0 || path.find('/', folder.size() + 1) != std::string::npos)
            __builtin_trap();
        ++extracted;
    }
    if (!path.empty()) __builtin_trap();

    int found = 0;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
        ++found;
        std::filesystem::remove_all(entry.path(), ec);
    }
    if (found != extracted) __builtin_trap();
    return 0;
}
