/*
 * Converts bytes to Base64 text and back by passing them through a 24-bit group: three bytes on
 * one side, four 6-bit alphabet indices on the other. Both directions allocate the result with
 * malloc and hand it to the caller, who releases it with MemFreeIfSet. The optional length output
 * is zeroed first and set only on success, so it stays 0 whenever null is returned.
 */
#include "foundation/Base64.h"

#include <cstdlib>
#include <new>

namespace {

const char Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Stand-in for the shared heap wrappers until they exist in this tree.
void* CodecAlloc(size_t bytes)
{
    if (bytes == 0) return nullptr;
    void* block = std::malloc(bytes);
    if (!block) throw std::bad_alloc();
    return block;
}

// -1 outside the alphabet, -2 for the pad character.
int DecodeChar(unsigned char c)
{
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    if (c == '=') return -2;
    return -1;
}

} // namespace

void MemFreeIfSet(void* block)
{
    if (block) std::free(block);
}

char* Base64Encode(const void* data, int64_t length, int64_t* outTextLength)
{
    if (outTextLength) *outTextLength = 0;
    if (length <= 0 || !data) return nullptr;
    // Keeps the text length computed below within int64_t.
    if (length > (INT64_MAX / 4) * 3 - 3) throw std::bad_alloc();
    const int64_t textLength = (length + 2) / 3 * 4;
    char* text = static_cast<char*>(CodecAlloc(static_cast<size_t>(textLength)));
    const uint8_t* in = static_cast<const uint8_t*>(data);
    int64_t o = 0;
    for (int64_t i = 0; i < length; i += 3) {
        const int64_t left = length - i;
        const uint32_t b0 = in[i];
        const uint32_t b1 = left > 1 ? in[i + 1] : 0;
        const uint32_t b2 = left > 2 ? in[i + 2] : 0;
        // Absent bytes count as zero bits. The single byte 77 gives the indices 19 and 16, then
        // two pads: "TQ==".
        const uint32_t group = (b0 << 16) | (b1 << 8) | b2;
        text[o++] = Alphabet[(group >> 18) & 63];
        text[o++] = Alphabet[(group >> 12) & 63];
        text[o++] = left > 1 ? Alphabet[(group >> 6) & 63] : '=';
        text[o++] = left > 2 ? Alphabet[group & 63] : '=';
    }
    if (outTextLength) *outTextLength = textLength;
    return text;
}

bool IsBase64Text(const char* text, int64_t length)
{
    // Checks characters only: "=" passes in any position, and an empty text gives true.
    for (int64_t i = 0; i < length; ++i)
        if (DecodeChar(static_cast<unsigned char>(text[i])) == -1) return false;
    return true;
}

uint8_t* Base64Decode(const char* text, int64_t length, int64_t* outDataLength)
{
    if (outDataLength) *outDataLength = 0;
    if (length <= 0 || !text || length % 4 != 0) return nullptr;
    // Three bytes per group is the upper limit; padding leaves the tail of the block unused, and o
    // counts the real bytes.
    uint8_t* data = static_cast<uint8_t*>(CodecAlloc(static_cast<size_t>(length / 4 * 3)));
    int64_t o = 0;
    for (int64_t i = 0; i < length; i += 4) {
        int v[4];
        for (int k = 0; k < 4; ++k) v[k] = DecodeChar(static_cast<unsigned char>(text[i + k]));
        // A pad in the third place ends the data before the fourth is looked at.
        const bool bad = v[0] < 0 || v[1] < 0 || v[2] == -1 || (v[2] != -2 && v[3] == -1);
        if (bad) {
            std::free(data);
            return nullptr;
        }
        const uint32_t group = (uint32_t(v[0]) << 18) | (uint32_t(v[1]) << 12) |
                               (uint32_t(v[2] < 0 ? 0 : v[2]) << 6) | uint32_t(v[3] < 0 ? 0 : v[3]);
        data[o++] = static_cast<uint8_t>(group >> 16);
        // A pad ends the decoding here, so later groups are not examined. "TQ==" stores the byte
        // 77 and stops with o = 1.
        if (v[2] == -2) break;
        data[o++] = static_cast<uint8_t>(group >> 8);
        if (v[3] == -2) break;
        data[o++] = static_cast<uint8_t>(group);
    }
    if (outDataLength) *outDataLength = o;
    return data;
}
