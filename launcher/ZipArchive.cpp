/*
 * Open searches the file's tail for the end record, lets a ZIP64 end record override it, then
 * loads the central directory in one read and turns its records into the entry list. Extract goes
 * back to the file for one entry, compares the local header with the listed values and streams the
 * data, inflated or as stored, to the caller's file. Extract uses the file handle and directory
 * offset that Open leaves behind, so it needs an Open that succeeded and an entry from that same
 * archive.
 */
#include "launcher/ZipArchive.h"

#include <zlib.h>

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <memory>

namespace {

constexpr uint32_t LocalSignature = 0x04034b50, CentralSignature = 0x02014b50, EndSignature = 0x06054b50;
constexpr uint32_t Zip64EndSignature = 0x06064b50, Zip64LocatorSignature = 0x07064b50;
constexpr size_t LocalHeaderSize = 30, CentralHeaderSize = 46, EndSize = 22;
constexpr size_t Zip64EndSize = 56, Zip64LocatorSize = 20;
constexpr uint16_t Stored = 0, Deflated = 8;
constexpr uint16_t MadeOnUnix = 3;
constexpr uint16_t Zip64ExtraId = 0x0001;
constexpr uint16_t Marker16 = 0xffff;
constexpr uint32_t Marker32 = 0xffffffff;

uint16_t U16(const unsigned char* p)
{
    return uint16_t(p[0] | p[1] << 8);
}

uint32_t U32(const unsigned char* p)
{
    // Each byte is widened before its shift: a plain byte promotes to int, where 0x80 << 24 would
    // not fit. Building the value byte by byte also makes host byte order and alignment
    // irrelevant: 2c 01 00 00 gives 300.
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

uint64_t U64(const unsigned char* p)
{
    return uint64_t(U32(p)) | uint64_t(U32(p + 4)) << 32;
}

// A header field whose fixed-size slot holds the marker and whose value stands in the zip64
// extra field instead; the values there keep the order of the header's fields.
struct Zip64Value {
    bool Marked;
    uint64_t* Value;
    size_t Width; // 8, or 4 for a disk number
};

// False when the extra fields run past their length or the zip64 field lacks a marked value.
bool TakeZip64Values(const unsigned char* extra, size_t length, std::initializer_list<Zip64Value> values)
{
    if (std::none_of(values.begin(), values.end(), [](const Zip64Value& v) { return v.Marked; })) return true;
    const unsigned char* field = nullptr;
    size_t fieldSize = 0;
    for (size_t at = 0; at < length;) {
        if (length - at < 4 || length - at - 4 < U16(extra + at + 2)) return false;
        const size_t size = U16(extra + at + 2);
        if (U16(extra + at) == Zip64ExtraId && !field) {
            field = extra + at + 4;
            fieldSize = size;
        }
        at += 4 + size;
    }
    size_t used = 0;
    // Unmarked values take no room in the field. With Size and HeaderOffset marked, Size is read
    // at byte 0 and HeaderOffset at byte 8.
    for (const Zip64Value& v : values) {
        if (!v.Marked) continue;
        if (!field || fieldSize - used < v.Width) return false;
        *v.Value = v.Width == 8 ? U64(field + used) : U32(field + used);
        used += v.Width;
    }
    return true;
}

} // namespace

ZipArchive::~ZipArchive()
{
    if (File) std::fclose(File);
}

bool ZipArchive::Fail(const std::string& message)
{
    Message = message;
    return false;
}

// Subtracting instead of adding keeps offset plus size from wrapping: in a 100-byte file, 11 bytes
// at offset 90 fail because 11 > 10. A short read counts as a failure too.
bool ZipArchive::ReadAt(uint64_t offset, void* buffer, size_t size)
{
    if (offset > FileSize || size > FileSize - offset) return false;
    return fseeko(File, off_t(offset), SEEK_SET) == 0 && std::fread(buffer, 1, size, File) == size;
}

// May be called again: the former list and file are dropped first. A failure halfway leaves the
// entries parsed so far in List, so the list means something only after true.
bool ZipArchive::Open(const std::string& path)
{
    List.clear();
    if (File) std::fclose(File);
    File = std::fopen(path.c_str(), "rb");
    if (!File) return Fail("cannot open " + path);
    if (fseeko(File, 0, SEEK_END) != 0) return Fail("cannot read " + path);
    FileSize = uint64_t(ftello(File));

    // The end record sits in the last 22 bytes and the comment after it (at most 65535 bytes):
    // the last signature whose comment length reaches exactly to the end of the file.
    const uint64_t tail = std::min<uint64_t>(FileSize, EndSize + 0xffff);
    std::vector<unsigned char> end(tail);
    if (tail < EndSize || !ReadAt(FileSize - tail, end.data(), end.size()))
        return Fail("not a zip archive, or cut short: no end record");
    const unsigned char* record = nullptr;
    for (size_t at = tail - EndSize + 1; at-- > 0;) {
        const unsigned char* p = end.data() + at;
        // The length match passes over signature bytes in a comment whose following length does
        // not fit: with a tail of 122 bytes and a 10-byte comment, the record is at 90, and 90 +
        // 22 + 10 = 122.
        if (U32(p) == EndSignature && at + EndSize + U16(p + 20) == tail) {
            record = p;
            break;
        }
    }
    if (!record) return Fail("not a zip archive, or cut short: no end record");
    const uint64_t endOffset = FileSize - tail + uint64_t(record - end.data());
    uint64_t disk = U16(record + 4), directoryDisk = U16(record + 6);
    uint64_t onDisk = U16(record + 8), count = U16(record + 10);
    uint64_t directorySize = U32(record + 12), directoryOffset = U32(record + 16);
    // Where the zip64 end record is, its values replace the end record's, whose fields may
    // hold the markers or the low bits.
    uint64_t directoryLimit = endOffset;
    unsigned char locator[Zip64LocatorSize];
    // The locator, directly before the end record, decides for ZIP64, not the markers. The first
    // test stops the offset from wrapping when the end record starts within the first 20 bytes.
    const bool zip64 = endOffset >= Zip64LocatorSize && ReadAt(endOffset - Zip64LocatorSize, locator, sizeof locator) &&
                       U32(locator) == Zip64LocatorSignature;
    if (zip64) {
        const uint64_t locatorOffset = endOffset - Zip64LocatorSize;
        const uint64_t zip64End = U64(locator + 8);
        if (U32(locator + 4) != 0 || U32(locator + 16) > 1) return Fail("an archive spread over several disks");
        unsigned char z[Zip64EndSize];
        // The size field at byte 4 leaves out the first 12 bytes, hence at least 56 - 12 = 44.
        // With this record at 1000 and the locator at 1056, 44 is also the largest value that
        // fits. The offsets have to be compared before they are subtracted.
        if (zip64End > locatorOffset || locatorOffset - zip64End < Zip64EndSize || !ReadAt(zip64End, z, sizeof z) ||
            U32(z) != Zip64EndSignature || U64(z + 4) < Zip64EndSize - 12 || U64(z + 4) > locatorOffset - zip64End - 12)
            return Fail("a ZIP64 archive whose ZIP64 end record is damaged");
        disk = U32(z + 16);
        directoryDisk = U32(z + 20);
        onDisk = U64(z + 24);
        count = U64(z + 32);
        directorySize = U64(z + 40);
        directoryOffset = U64(z + 48);
        directoryLimit = zip64End;
    } else if (count == Marker16 || directorySize == Marker32 || directoryOffset == Marker32) {
        return Fail("a ZIP64 archive without its ZIP64 end record");
    }
    if (disk != 0 || directoryDisk != 0 || onDisk != count) return Fail("an archive spread over several disks");
    if (directoryOffset > directoryLimit || directorySize > directoryLimit - directoryOffset)
        return Fail("the central directory lies outside the archive");
    if (directorySize > SIZE_MAX) return Fail("a central directory too large to read");
    DirectoryOffset = directoryOffset;

    std::vector<unsigned char> directory(static_cast<size_t>(directorySize));
    if (!ReadAt(directoryOffset, directory.data(), directory.size())) return Fail("cannot read the central directory");
    // A count the directory cannot hold reserves no more than it could.
    List.reserve(size_t(std::min<uint64_t>(count, directory.size() / CentralHeaderSize)));
    size_t at = 0;
    for (uint64_t i = 0; i < count; ++i) {
        // The length check below precedes each advance, so at stays within the directory's size
        // and the subtraction cannot wrap; the signature is read only with 46 bytes at hand.
        if (directory.size() - at < CentralHeaderSize || U32(&directory[at]) != CentralSignature)
            return Fail("a damaged central directory");
        const unsigned char* h = &directory[at];
        const size_t nameLength = U16(h + 28), extraLength = U16(h + 30), commentLength = U16(h + 32);
        if (directory.size() - at - CentralHeaderSize < nameLength + extraLength + commentLength)
            return Fail("a damaged central directory");
        ZipEntry entry;
        entry.Name.assign(reinterpret_cast<const char*>(h + CentralHeaderSize), nameLength);
        const uint16_t flags = U16(h + 8);
        entry.Method = U16(h + 10);
        entry.Crc = U32(h + 16);
        entry.CompressedSize = U32(h + 20);
        entry.Size = U32(h + 24);
        entry.HeaderOffset = U32(h + 42);
        uint64_t startDisk = U16(h + 34);
        // Size comes before CompressedSize although the record has them the other way round, since
        // a zip64 field holds the uncompressed size first. The offset and disk checks below need
        // the real values, so this has to precede them.
        if (!TakeZip64Values(h + CentralHeaderSize + nameLength, extraLength,
                             {{entry.Size == Marker32, &entry.Size, 8},
                              {entry.CompressedSize == Marker32, &entry.CompressedSize, 8},
                              {entry.HeaderOffset == Marker32, &entry.HeaderOffset, 8},
                              {startDisk == Marker16, &startDisk, 4}}))
            return Fail("a damaged ZIP64 extra field: " + entry.Name);
        const uint32_t external = U32(h + 38);
        // The upper half of the external attributes is read as a Unix mode only when the host byte
        // says so: 0xA1FF0000 gives 0xA1FF, a symbolic link. Entries from other hosts get type 0
        // and so are not marked Special.
        const unsigned mode = (U16(h + 4) >> 8) == MadeOnUnix ? external >> 16 : 0;
        const unsigned type = mode & S_IFMT;
        entry.Directory = (!entry.Name.empty() && entry.Name.back() == '/') || type == S_IFDIR || (external & 0x10);
        entry.Special = type != 0 && type != S_IFREG && type != S_IFDIR;
        if (flags & 1) return Fail("an encrypted entry: " + entry.Name);
        if (entry.Method != Stored && entry.Method != Deflated)
            return Fail("an entry packed by method " + std::to_string(entry.Method) + ": " + entry.Name);
        if (startDisk != 0) return Fail("an archive spread over several disks");
        // A whole local header has to fit before the directory: with the directory at 100, the
        // largest HeaderOffset is 70. An empty archive with its directory at 0 does not get here.
        if (DirectoryOffset < LocalHeaderSize || entry.HeaderOffset > DirectoryOffset - LocalHeaderSize)
            return Fail("an entry outside the archive: " + entry.Name);
        List.push_back(std::move(entry));
        at += CentralHeaderSize + nameLength + extraLength + commentLength;
    }
    return true;
}

// Size and CRC-32 are judged after the last write, so a false result can leave partial or wrong
// bytes in out, which the caller has to discard.
bool ZipArchive::Extract(const ZipEntry& entry, std::FILE* out)
{
    WriteErrno = 0;
    unsigned char local[LocalHeaderSize];
    if (!ReadAt(entry.HeaderOffset, local, sizeof local) || U32(local) != LocalSignature)
        return Fail("a damaged local header: " + entry.Name);
    const size_t nameLength = U16(local + 26), extraLength = U16(local + 28);
    std::string name(nameLength, '\0');
    if (!ReadAt(entry.HeaderOffset + LocalHeaderSize, name.data(), nameLength) || name != entry.Name)
        return Fail("a local header that names another file: " + entry.Name);
    // Sizes a zip64 local header carries must be the directory's, unless a data descriptor
    // after the data holds them.
    uint64_t localCompressed = U32(local + 18), localSize = U32(local + 22);
    if (localCompressed == Marker32 || localSize == Marker32) {
        std::vector<unsigned char> extra(extraLength);
        const bool described = U16(local + 6) & 8;
        if (!ReadAt(entry.HeaderOffset + LocalHeaderSize + nameLength, extra.data(), extra.size()) ||
            !TakeZip64Values(
                extra.data(), extra.size(),
                {{localSize == Marker32, &localSize, 8}, {localCompressed == Marker32, &localCompressed, 8}}))
            return Fail("a damaged ZIP64 extra field: " + entry.Name);
        if (!described && (localSize != entry.Size || localCompressed != entry.CompressedSize))
            return Fail("a local header whose sizes differ from the directory's: " + entry.Name);
    }
    // Open kept HeaderOffset below DirectoryOffset, and at most 30 + 2 * 65535 is added here, so
    // the sum cannot wrap.
    uint64_t offset = entry.HeaderOffset + LocalHeaderSize + nameLength + extraLength;
    if (offset > DirectoryOffset || entry.CompressedSize > DirectoryOffset - offset)
        return Fail("an entry cut short: " + entry.Name);
    if (entry.Method == Stored && entry.CompressedSize != entry.Size)
        return Fail("a stored entry whose sizes differ: " + entry.Name);

    z_stream z{};
    // Negative window bits select raw deflate data, without zlib's header and checksum, which is
    // how zip stores it; the CRC-32 is computed separately.
    if (entry.Method == Deflated && inflateInit2(&z, -MAX_WBITS) != Z_OK)
        return Fail("an entry that zlib cannot unpack: " + entry.Name);
    // Created after a successful init, so inflateEnd runs on each return from here on; the null
    // pointer of a stored entry keeps it from being called.
    const std::unique_ptr<z_stream, int (*)(z_stream*)> guard(entry.Method == Deflated ? &z : nullptr, inflateEnd);
    std::vector<unsigned char> in(1 << 16), outBuffer(1 << 16);
    uint64_t left = entry.CompressedSize, written = 0;
    uLong crc = crc32(0, nullptr, 0);
    bool streamEnded = entry.Method == Stored;
    // The check comes before the write, which keeps written at or below entry.Size and the
    // subtraction from wrapping. A call with size 0 happens when inflate produces nothing, and
    // changes nothing.
    auto put = [&](const unsigned char* data, size_t size) {
        if (size > entry.Size - written) return Fail("an entry larger than it says: " + entry.Name);
        crc = crc32(crc, data, uInt(size));
        written += size;
        if (std::fwrite(data, 1, size, out) != size) {
            // errno is taken before the message is built, and EIO stands in when it is 0, so that
            // WriteError still tells a write failure.
            WriteErrno = errno ? errno : EIO;
            return Fail("an entry that cannot be written: " + entry.Name);
        }
        return true;
    };
    while (left > 0) {
        const size_t chunk = size_t(std::min<uint64_t>(left, in.size()));
        if (!ReadAt(offset, in.data(), chunk)) return Fail("an entry that cannot be read: " + entry.Name);
        offset += chunk;
        left -= chunk;
        if (entry.Method == Stored) {
            if (!put(in.data(), chunk)) return false;
            continue;
        }
        z.next_in = in.data();
        z.avail_in = uInt(chunk);
        while (z.avail_in > 0 && !streamEnded) {
            z.next_out = outBuffer.data();
            z.avail_out = uInt(outBuffer.size());
            const int rc = inflate(&z, Z_NO_FLUSH);
            if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) return Fail("damaged data: " + entry.Name);
            if (!put(outBuffer.data(), outBuffer.size() - z.avail_out)) return false;
            streamEnded = rc == Z_STREAM_END;
            // Z_BUF_ERROR means no progress; with output room left and input still waiting,
            // another turn would change nothing.
            if (rc == Z_BUF_ERROR && z.avail_out != 0) return Fail("damaged data: " + entry.Name);
        }
        if (streamEnded && (z.avail_in > 0 || left > 0)) return Fail("data after the end of an entry: " + entry.Name);
    }
    // The last output may still sit in zlib's window.
    while (!streamEnded) {
        // No input is left, so inflate can just empty its window. Z_BUF_ERROR, or a buffer left
        // unfilled before the end of the stream, means it waits for bytes the entry does not have;
        // a deflated entry of compressed size 0 fails here.
        z.next_in = nullptr;
        z.avail_in = 0;
        z.next_out = outBuffer.data();
        z.avail_out = uInt(outBuffer.size());
        const int rc = inflate(&z, Z_NO_FLUSH);
        if (rc != Z_OK && rc != Z_STREAM_END) return Fail("an entry cut short: " + entry.Name);
        if (!put(outBuffer.data(), outBuffer.size() - z.avail_out)) return false;
        streamEnded = rc == Z_STREAM_END;
        if (rc == Z_OK && z.avail_out != 0) return Fail("an entry cut short: " + entry.Name);
    }
    if (written != entry.Size) return Fail("an entry shorter than it says: " + entry.Name);
    if (crc != entry.Crc) return Fail("a CRC-32 that does not match: " + entry.Name);
    return true;
}
