#include "ZipWriter.h"

#include <zlib.h>

namespace launcher_test {

namespace {

void Put16(std::string& out, uint32_t v)
{
    out += char(v & 0xff);
    out += char((v >> 8) & 0xff);
}

void Put32(std::string& out, uint32_t v)
{
    Put16(out, v & 0xffff);
    Put16(out, v >> 16);
}

std::string Deflated(const std::string& data)
{
    z_stream z{};
    deflateInit2(&z, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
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

std::string MakeZip(const std::vector<ZipItem>& items)
{
    std::string archive, directory;
    for (const ZipItem& item : items) {
        const bool folder = !item.Name.empty() && item.Name.back() == '/';
        const bool deflate = item.Deflate && !folder;
        const std::string packed = deflate ? Deflated(item.Data) : item.Data;
        uint32_t crc = uint32_t(crc32(0, reinterpret_cast<const Bytef*>(item.Data.data()), uInt(item.Data.size())));
        if (item.WrongCrc) crc ^= 0x5a5a5a5a;
        const uint32_t offset = uint32_t(archive.size());
        auto common = [&](std::string& out) {
            Put16(out, 20);              // version needed
            Put16(out, 0);               // flags
            Put16(out, deflate ? 8 : 0); // method
            Put16(out, 0);               // time
            Put16(out, 0x21);            // date
            Put32(out, crc);
            Put32(out, uint32_t(packed.size()));
            Put32(out, uint32_t(item.Data.size()));
            Put16(out, uint32_t(item.Name.size()));
            Put16(out, 0); // extra
        };
        Put32(archive, 0x04034b50);
        common(archive);
        archive += item.Name + packed;

        Put32(directory, 0x02014b50);
        Put16(directory, 3 << 8 | 20); // made on Unix
        common(directory);
        Put16(directory, 0); // comment
        Put16(directory, 0); // disk
        Put16(directory, 0); // internal attributes
        Put32(directory, (item.UnixMode << 16) | (folder ? 0x10 : 0));
        Put32(directory, offset);
        directory += item.Name;
    }
    const uint32_t directoryOffset = uint32_t(archive.size());
    archive += directory;
    Put32(archive, 0x06054b50);
    Put16(archive, 0);
    Put16(archive, 0);
    Put16(archive, uint32_t(items.size()));
    Put16(archive, uint32_t(items.size()));
    Put32(archive, uint32_t(directory.size()));
    Put32(archive, directoryOffset);
    Put16(archive, 0);
    return archive;
}

} // namespace launcher_test
