#include "foundation/PackedArchive.h"

#include "platform/FileSystem.h"
#include "platform/TempFiles.h"

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <sys/types.h>

namespace {

constexpr size_t kNameBytes = 256;

// Record names come from the file: only a plain name may become part of an output path.
bool IsPlainFileName(const std::string& name)
{
    if (name.empty() || name == "." || name == "..") return false;
    return name.find_first_of("/\\") == std::string::npos;
}

// Bytes between the read position and the end of the file; -1 when the stream cannot tell
// (a pipe), in which case the copy itself finds a short archive.
int64_t RemainingBytes(std::FILE* file)
{
    const off_t here = ftello(file);
    if (here < 0) {
        std::clearerr(file);
        return -1;
    }
    if (fseeko(file, 0, SEEK_END) != 0) {
        std::clearerr(file);
        return -1;
    }
    const off_t end = ftello(file);
    if (fseeko(file, here, SEEK_SET) != 0 || end < 0) {
        std::clearerr(file);
        return -1;
    }
    return end >= here ? int64_t(end - here) : 0;
}

// Copies length bytes; false when the archive ends early or the output cannot be written.
bool CopyBytes(std::FILE* from, std::FILE* to, int64_t length)
{
    char buffer[64 * 1024];
    while (length > 0) {
        const size_t want = length < int64_t(sizeof buffer) ? size_t(length) : sizeof buffer;
        const size_t got = std::fread(buffer, 1, want, from);
        if (got > 0 && std::fwrite(buffer, 1, got, to) != got) return false;
        if (got < want) return false;
        length -= int64_t(got);
    }
    return true;
}

// After a refused record the read position lies inside it, where the next call would
// take data bytes for a record: the rest of the archive is skipped so that every later
// call finds the end.
void FinishArchive(std::FILE* file)
{
    if (fseeko(file, 0, SEEK_END) == 0) return;
    std::clearerr(file);
    char buffer[64 * 1024];
    while (std::fread(buffer, 1, sizeof buffer, file) == sizeof buffer) {
    }
}

bool ExtractRecord(std::FILE* file, const std::string& prefix, std::string& nameOut, std::string& pathOut)
{
    char nameBytes[kNameBytes];
    if (std::fread(nameBytes, 1, kNameBytes, file) != kNameBytes) return false;
    const void* terminator = std::memchr(nameBytes, 0, kNameBytes);
    if (!terminator) return false;
    const std::string name(nameBytes, size_t(static_cast<const char*>(terminator) - nameBytes));
    nameOut = name;
    if (!IsPlainFileName(name)) return false;

    unsigned char lengthBytes[4];
    if (std::fread(lengthBytes, 1, 4, file) != 4) return false;
    const uint32_t raw = uint32_t(lengthBytes[0]) | uint32_t(lengthBytes[1]) << 8 |
                         uint32_t(lengthBytes[2]) << 16 | uint32_t(lengthBytes[3]) << 24;
    const int64_t length = int32_t(raw);
    if (length < 0) return false;
    const int64_t remaining = RemainingBytes(file);
    if (remaining >= 0 && length > remaining) return false;

    // "x": never write through something at the path. Another process unpacking into the
    // same folder may take a name between the look and the open: the next counter serves.
    std::string path;
    std::FILE* out = nullptr;
    // The unpacked file carries its maker's mark, so that one a killed run left is found.
    const size_t dot = name.rfind('.');
    const std::string stem = name.substr(0, dot), extension = dot == std::string::npos ? "" : name.substr(dot);
    for (int counter = 0;; ++counter) {
        path = prefix + std::to_string(counter) + stem + platform::TempFileOwnerMark() + extension;
        if (!platform::FileExists(path)) {
            errno = 0;
            out = std::fopen(path.c_str(), "wbx");
            if (out) break;
            if (errno != EEXIST) return false;
        }
        if (counter == INT_MAX) return false;
    }
    const bool copied = CopyBytes(file, out, length);
    const bool closed = std::fclose(out) == 0;
    if (!copied || !closed) {
        std::remove(path.c_str());
        return false;
    }
    pathOut = path;
    return true;
}

} // namespace

bool OpenFileForReading(std::FILE*& file, const std::string& path)
{
    // Regular files only: a FIFO would hold the start for ever, a device never end.
    file = platform::OpenRegularFileForReading(path);
    return file != nullptr;
}

void CloseFile(std::FILE*& file)
{
    if (file) std::fclose(file);
    file = nullptr;
}

bool ExtractPackedFile(std::FILE* file, const std::string& prefix, std::string& nameOut,
                       std::string& pathOut)
{
    nameOut.clear();
    pathOut.clear();
    if (!file) return false;
    if (ExtractRecord(file, prefix, nameOut, pathOut)) return true;
    FinishArchive(file);
    return false;
}
