#pragma once
// Pixel bytes for the map tests: a pattern that differs by seed, and an image's content.
#include "materials/TWEMImageMap.h"

#include <cstddef>
#include <vector>

namespace map_test {

using Bytes = std::vector<unsigned char>;

inline Bytes Pattern(size_t count, unsigned seed)
{
    Bytes bytes(count);
    for (size_t i = 0; i < count; ++i) bytes[i] = static_cast<unsigned char>((i * 37 + seed * 11) % 251);
    return bytes;
}

inline Bytes Contents(TWEMImageMap& image)
{
    const unsigned char* p = image.GetPixels();
    return p ? Bytes(p, p + image.GetByteCount()) : Bytes();
}

} // namespace map_test
