#pragma once
// Plain file-system queries and folder creation.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace platform {

bool FileExists(const std::string& path);    // a regular file (or a link to one)
// Opens path for reading ("rb") when it is a regular file (or a link to one); null
// otherwise. A FIFO or a device is refused without waiting on it (the open cannot block)
// with errno EINVAL; a missing file keeps the open's errno.
std::FILE* OpenRegularFileForReading(const std::string& path);
// Opens path for writing ("w", or "a" with append) when it is a regular file (or a link to
// one) or does not exist yet, for logs that are written in place; a FIFO, a device or a
// folder is refused without waiting on it or touching it, with errno EINVAL.
std::FILE* OpenRegularFileForWriting(const std::string& path, bool append);
bool FolderExists(const std::string& path);
// Creates the folder (not its parents) with the given mode; true when it exists afterwards.
bool MakeFolder(const std::string& path, unsigned mode = 0755);
// Creates every missing folder of the path.
bool MakeFolders(const std::string& path, unsigned mode = 0755);
// One entry of a folder: its name, whether it is a folder or a regular file (links
// followed), and whether it is a link.
struct FolderEntry {
    std::string Name;
    bool Folder = false;
    bool Regular = false;
    bool Link = false;
};
// Appends the entries of the folder, without "." and "..", in the order the system keeps
// them; the types come with the listing where the file system gives them, so a listing
// costs no lookup per file. False when the folder cannot be read.
bool ReadFolder(const std::string& path, std::vector<FolderEntry>& out);
// The path an open stream reads or writes; empty for a stream without a file (memory).
std::string PathOfOpenFile(std::FILE* stream);
// Bytes an ordinary user may still write on the file system that holds path; -1 when
// it cannot be told.
int64_t FreeBytes(const std::string& path);

} // namespace platform
