#pragma once
// Zip archives the tests write: stored or deflated entries, folders, entries marked as
// links, a CRC made wrong on purpose.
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
};

// The archive's bytes.
std::string MakeZip(const std::vector<ZipItem>& items);

} // namespace launcher_test
