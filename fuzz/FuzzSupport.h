#pragma once
// Shared pieces of the fuzz targets: the input as a read-only stream, and a scratch folder.
#include "foundation/KeyedText.h"
#include "platform/TempFiles.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>

struct FuzzFileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using FuzzFile = std::unique_ptr<std::FILE, FuzzFileCloser>;

// The bytes as a stream; an empty input is read from a one-byte buffer with nothing in it.
inline FuzzFile FuzzStream(const uint8_t* data, size_t size)
{
    static char empty[1];
    if (size == 0) return FuzzFile(fmemopen(empty, 1, "r"));
    return FuzzFile(fmemopen(const_cast<uint8_t*>(data), size, "r"));
}

// A private folder for files a target must write, made once per process in the system's
// temporary folder and removed with everything in it when the process exits. The name is
// never freed: the exit handler may run after the static destructors.
inline const std::string& FuzzScratchFolder()
{
    static const std::string* const folder = [] {
        std::string pattern = platform::SystemTempFolder() + "vp-fuzz-XXXXXX";
        if (!mkdtemp(pattern.data())) std::abort();
        return new std::string(pattern);
    }();
    static const bool removedAtExit = std::atexit([] {
        std::error_code ignored;
        std::filesystem::remove_all(*folder, ignored);
    }) == 0;
    (void)removedAtExit;
    return *folder;
}

// What write puts into a stream, without the "ID" lines at any depth (every object has an
// id of its own, so a copy never writes the same one).
template <class Write>
std::string WrittenWithoutIDs(Write&& write)
{
    char* buffer = nullptr;
    size_t size = 0;
    std::FILE* stream = open_memstream(&buffer, &size);
    if (!stream) std::abort();
    std::forward<Write>(write)(stream);
    std::fclose(stream);
    const std::string text(buffer, size);
    std::free(buffer);
    std::string out;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        end = end == std::string::npos ? text.size() : end + 1;
        const size_t key = text.find_first_not_of('\t', start);
        if (key == start || key >= end || text.compare(key, 3, "ID\t") != 0) out.append(text, start, end - start);
        start = end;
    }
    return out;
}

// A thing's own block, written from depth 0, without its "ID" lines.
template <class Thing>
std::string SavedBlockWithoutIDs(Thing& thing)
{
    return WrittenWithoutIDs([&](std::FILE* stream) {
        SetTextBlockDepth(0);
        thing.SaveToStream_Text(stream, true);
    });
}

// Every member of every group of the tree, from group and its later siblings down, passes
// check (Group is KVX_TreeGroup; a template so that this header needs no tree).
template <class Group, class Check>
bool AllTreeMembers(Group* group, Check check)
{
    for (; group; group = group->GetNextSiblingGroup()) {
        for (auto* member : group->GetMembers())
            if (!check(member)) return false;
        if (!AllTreeMembers(group->GetFirstChildGroup(), check)) return false;
    }
    return true;
}
