#pragma once
// A zip archive read through its central directory, each entry inflated with zlib and
// checked against its size and CRC-32; the ZIP64 form (its end record and locator, sizes and
// offsets in zip64 extra fields) is read alike. Strict at the edge: an archive cut short,
// spread over disks, encrypted, with damaged ZIP64 records or packed by a method other than
// store and deflate is refused with a reason, before any entry is read.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

struct ZipEntry {
    std::string Name; // as stored, '/' between folders
    bool Directory = false;
    // A symbolic link or another special file (device, pipe, socket).
    bool Special = false;
    uint16_t Method = 0;
    uint32_t Crc = 0;
    uint64_t CompressedSize = 0;
    uint64_t Size = 0;
    uint64_t HeaderOffset = 0;
};

class ZipArchive {
public:
    ZipArchive() = default;
    ~ZipArchive();
    ZipArchive(const ZipArchive&) = delete;
    ZipArchive& operator=(const ZipArchive&) = delete;

    // Reads the central directory. False, with Error(), when it is no archive this reader takes.
    bool Open(const std::string& path);
    const std::vector<ZipEntry>& Entries() const { return List; }
    // Writes the entry's bytes to out, checking its local header, size and CRC-32; never
    // more than the size the directory declares.
    bool Extract(const ZipEntry& entry, std::FILE* out);
    const std::string& Error() const { return Message; }
    // The errno of a write to out that failed (the archive is then not to blame); 0 when the
    // last Extract failed for the archive or did not fail.
    int WriteError() const { return WriteErrno; }

private:
    bool Fail(const std::string& message);
    bool ReadAt(uint64_t offset, void* buffer, size_t size);

    std::FILE* File = nullptr;
    uint64_t FileSize = 0;
    uint64_t DirectoryOffset = 0;
    std::vector<ZipEntry> List;
    std::string Message;
    int WriteErrno = 0;
};
