/*
 * Builds a zip archive in memory, byte by byte, so that tests can also ask for headers that
 * contradict the data. MakeZip goes through the items once, appending each local header and its
 * data to the archive while the central directory grows in a second string. The directory and the
 * end records follow when all offsets are known. In ZIP64 form the short size, offset and count
 * slots hold all-ones markers, and the real values go into extra fields and the zip64 end record.
 */
#include "ZipWriter.h"

#include <zlib.h>

namespace launcher_test {

namespace {

// A header gathered whole before it is appended: archives of many entries are written in
// Debug builds too.
struct Record {
    // Nothing checks this limit. The fullest record is the ZIP64 ending, 56 + 20 + 22 = 98 bytes;
    // names and data go straight to the archive because their length is open.
    char Bytes[128];
    size_t Size = 0;
};

// Appends the low width bytes of v, lowest first, and drops the rest: 0x0314 at width 2 becomes 14
// 03.
void PutLE(Record& out, uint64_t v, int width)
{
    for (int i = 0; i < width; ++i, v >>= 8) out.Bytes[out.Size++] = char(v & 0xff);
}

void Put16(Record& out, uint32_t v)
{
    PutLE(out, v, 2);
}

void Put32(Record& out, uint32_t v)
{
    PutLE(out, v, 4);
}

void Put64(Record& out, uint64_t v)
{
    PutLE(out, v, 8);
}

std::string Deflated(const std::string& data)
{
    z_stream z{};
    // Negative window bits ask zlib for raw deflate data without its own header and checksum,
    // which is the form a zip entry holds.
    deflateInit2(&z, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    // Room for the worst case, so the single deflate call with Z_FINISH can complete; total_out
    // then gives the real length.
    std::string out(deflateBound(&z, uLong(data.size())) + 16, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = uInt(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = uInt(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

} // namespace

std::string MakeZip(const std::vector<ZipItem>& items, bool zip64)
{
    std::string archive, directory;
    for (const ZipItem& item : items) {
        const bool folder = !item.Name.empty() && item.Name.back() == '/';
        const bool deflate = item.Deflate && !folder;
        const std::string packed = deflate ? Deflated(item.Data) : item.Data;
        uint32_t crc = uint32_t(crc32(0, reinterpret_cast<const Bytef*>(item.Data.data()), uInt(item.Data.size())));
        // The CRC covers the unpacked data, and XOR with a nonzero constant is sure to change it.
        if (item.WrongCrc) crc ^= 0x5a5a5a5a;
        const uint64_t size = item.DeclaredSize >= 0 ? uint64_t(item.DeclaredSize) : item.Data.size();
        // Taken before the local header is appended, so it is the position where that header
        // starts.
        const uint64_t offset = archive.size();
        auto common = [&](Record& out, uint32_t extraLength) {
            Put16(out, zip64 ? 45 : 20); // version needed
            Put16(out, 0);               // flags
            Put16(out, deflate ? 8 : 0); // method
            Put16(out, 0);               // time
            Put16(out, 0x21);            // date
            Put32(out, crc);
            Put32(out, zip64 ? 0xffffffff : uint32_t(packed.size()));
            Put32(out, zip64 ? 0xffffffff : uint32_t(size));
            Put16(out, uint32_t(item.Name.size()));
            Put16(out, extraLength);
        };
        // The zip64 extra field: the sizes, and in the directory the header's offset.
        auto extra = [&](Record& out, bool withOffset) {
            Put16(out, 1);
            // Counts the 8-byte values only. With the 4 bytes of id and length the field takes 28
            // or 20 bytes, the lengths passed to common.
            Put16(out, withOffset ? 24 : 16);
            Put64(out, size);
            Put64(out, packed.size());
            if (withOffset) Put64(out, offset);
        };
        Record local;
        Put32(local, 0x04034b50);
        common(local, zip64 ? 20 : 0);
        archive.append(local.Bytes, local.Size);
        archive += item.Name;
        // Empties the record for reuse, as the name must stand between the fixed fields and the
        // extra field.
        local.Size = 0;
        if (zip64) extra(local, false);
        archive.append(local.Bytes, local.Size);
        archive += packed;

        Record central;
        Put32(central, 0x02014b50);
        Put16(central, 3 << 8 | 20); // made on Unix
        common(central, zip64 ? 28 : 0);
        Put16(central, 0); // comment
        Put16(central, 0); // disk
        Put16(central, 0); // internal attributes
        Put32(central, (item.UnixMode << 16) | (folder ? 0x10 : 0));
        Put32(central, zip64 ? 0xffffffff : uint32_t(offset));
        directory.append(central.Bytes, central.Size);
        directory += item.Name;
        central.Size = 0;
        if (zip64) extra(central, true);
        directory.append(central.Bytes, central.Size);
    }
    const uint64_t directoryOffset = archive.size();
    archive += directory;
    Record end;
    if (zip64) {
        // Nothing is appended to the archive between here and the final append, so this is where
        // the zip64 end record will start, as the locator states.
        const uint64_t zip64End = archive.size();
        Put32(end, 0x06064b50);
        Put64(end, 44); // the record's size after this field
        Put16(end, 3 << 8 | 45);
        Put16(end, 45);
        Put32(end, 0); // this disk
        Put32(end, 0); // the directory's disk
        Put64(end, items.size());
        Put64(end, items.size());
        Put64(end, directory.size());
        Put64(end, directoryOffset);
        Put32(end, 0x07064b50);
        Put32(end, 0);
        Put64(end, zip64End);
        Put32(end, 1); // disks
    }
    Put32(end, 0x06054b50);
    Put16(end, 0);
    Put16(end, 0);
    // The plain form keeps only 16 bits of the count, so more than 65535 items need zip64.
    Put16(end, zip64 ? 0xffff : uint32_t(items.size()));
    Put16(end, zip64 ? 0xffff : uint32_t(items.size()));
    Put32(end, zip64 ? 0xffffffff : uint32_t(directory.size()));
    Put32(end, zip64 ? 0xffffffff : uint32_t(directoryOffset));
    Put16(end, 0);
    archive.append(end.Bytes, end.Size);
    return archive;
}

} // namespace launcher_test
