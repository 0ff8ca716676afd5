#pragma once
// A digest of written bytes, for tests that hold both builds (64- and 32-bit) to one
// committed file image too long to spell out.
#include <cstdint>
#include <string_view>

// FNV-1a, 64 bits.
inline uint64_t ByteDigest(std::string_view bytes)
{
    uint64_t h = 0xcbf29ce484222325ull;
    for (unsigned char c : bytes) {
        h ^= c;
        h *= 0x100000001b3ull;
    }
    return h;
}
