// Packs files into an archive of records, one after the other: the file's name in 256
// bytes (NUL-terminated, NUL-padded), its length as a signed 32-bit little-endian integer,
// and its bytes. The engine's interface pictures ship in such an archive.
//
//     vp_pack_archive OUTPUT FILE...
//
// A record is named after its file's last path component. Names the engine's reader would
// refuse (empty, ".", "..", with '\', 256 bytes or more) and files of 2 GiB or more are
// errors. The archive is written beside OUTPUT and renamed over it, so a failed run leaves
// OUTPUT as it was. Exit code 0 on success, 1 on any error (with a line on stderr).
#include "platform/AtomicFile.h"

#include <cstdint>
#include <cstdio>
#include <exception>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

constexpr size_t NameBytes = 256;

struct Record {
    std::string Name;
    std::vector<char> Data;
};

std::string LastComponent(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool ValidName(const std::string& name)
{
    return !name.empty() && name != "." && name != ".." && name.size() < NameBytes &&
           name.find('\\') == std::string::npos;
}

bool ReadRecord(const std::string& path, Record& record, std::string& error)
{
    record.Name = LastComponent(path);
    if (!ValidName(record.Name)) {
        error = "not a record name: \"" + record.Name + "\" (from " + path + ")";
        return false;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot read " + path;
        return false;
    }
    record.Data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (in.bad()) {
        error = "cannot read " + path;
        return false;
    }
    if (uint64_t(record.Data.size()) > uint64_t(INT32_MAX)) {
        error = path + " is too large for a record";
        return false;
    }
    return true;
}

void PutRecord(std::string& out, const Record& record)
{
    std::string name(NameBytes, '\0');
    name.replace(0, record.Name.size(), record.Name);
    out += name;
    const uint32_t length = uint32_t(record.Data.size());
    for (int shift = 0; shift < 32; shift += 8) out += char((length >> shift) & 0xFF);
    out.append(record.Data.data(), record.Data.size());
}

bool WriteReplacing(const std::string& path, const std::string& bytes, std::string& error)
{
    platform::AtomicFile out(path);
    if (!out.IsOpen()) {
        error = "cannot create " + path + (out.IsRefused() ? ": " + out.GetRefusal() : std::string());
        return false;
    }
    if (std::fwrite(bytes.data(), 1, bytes.size(), out.GetFile()) != bytes.size() || !out.Commit()) {
        error = "cannot write " + path + (out.IsRefused() ? ": " + out.GetRefusal() : std::string());
        return false;
    }
    return true;
}

} // namespace

static int Pack(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s OUTPUT FILE...\n", argc > 0 ? argv[0] : "vp_pack_archive");
        return 1;
    }
    std::string archive, error;
    for (int i = 2; i < argc; ++i) {
        Record record;
        if (!ReadRecord(argv[i], record, error)) {
            std::fprintf(stderr, "vp_pack_archive: %s\n", error.c_str());
            return 1;
        }
        PutRecord(archive, record);
    }
    if (!WriteReplacing(argv[1], archive, error)) {
        std::fprintf(stderr, "vp_pack_archive: %s\n", error.c_str());
        return 1;
    }
    return 0;
}

int main(int argc, char** argv)
{
    try {
        return Pack(argc, argv);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "vp_pack_archive: %s\n", e.what());
        return 1;
    }
}
