#pragma once
// Zip archives the tests write: stored or deflated entries, folders, entries marked as
// links, a CRC made wrong on purpose, a size that is not the data's; in ZIP64 form on
// request.
#include <cstdint>
#include <string>
#include <vector>

namespace launcher_test {

struct ZipItem {
    std::string Name;
    std::string Data;
    bool Deflate = true;
    // Unix mode bits in the entry's external attributes (0: none, a plain file).
    uint32_t UnixMode = 0;
    bool WrongCrc = false;
    // The size the headers declare; -1: the data's.
    int64_t DeclaredSize = -1;
};

// The archive's bytes. In ZIP64 form every size and offset stands in zip64 extra fields and
// the zip64 end record and its locator come before the end record, which holds the markers.
std::string MakeZip(const std::vector<ZipItem>& items, bool zip64 = false);

} // namespace launcher_test
