#pragma once
// Base64 with the standard alphabet and "=" padding, for binary data in keyed-text files.
// The returned blocks are not zero-terminated; free them with MemFreeIfSet.
#include <cstdint>

char* Base64Encode(const void* data, int64_t length, int64_t* outTextLength);
bool IsBase64Text(const char* text, int64_t length);
// Reads only the given length. Null with *outDataLength = 0 for empty text and for bad
// text: a length that is not a multiple of 4, a character outside the alphabet, or "="
// in the first two places of a group. A "=" in the last two places ends the data.
uint8_t* Base64Decode(const char* text, int64_t length, int64_t* outDataLength);
void MemFreeIfSet(void* block);
