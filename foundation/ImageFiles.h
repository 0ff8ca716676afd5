#pragma once
// Image files in and out of plain pixel buffers (8 bits per channel, 1, 3 or 4 channels,
// bottom row first, no padding, MemAlloc'ed), and bilinear / nearest resampling.
//
// Map of this file:
//   images kept inside other files
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

constexpr int MaxMapSize = 20000;

// Width and height from the file's header without decoding it; false for formats we
// cannot read that way or for a broken header.
bool ReadImageFileSize(const std::string& path, int& width, int& height);

bool LoadImageFile(const std::string& path, unsigned char*& pixels, int& width, int& height,
                   float* aspect, bool rgbOnly, bool powerOfTwo);
bool SaveImageFile(const std::string& path, const unsigned char* pixels, int width, int height,
                   bool alpha);

// ==== images kept inside other files ====

// The bytes a PNG file of the bottom-up RGB (or, with alpha, RGBA) buffer holds, appended to
// out; the same coding as SaveImageFile. False for an empty image or when memory runs out.
bool EncodePngInMemory(std::vector<unsigned char>& out, const unsigned char* pixels, int width,
                       int height, bool alpha);
// An image file's bytes (any format LoadImageFile reads) decoded without a file, at the
// image's own size: 3 or 4 channels, bottom row first, as LoadImageFile gives them, but no
// side rounded or clamped. A side beyond maxSide is refused before decoding, damaged or
// truncated data after it; a refusal leaves pixels, width and height as they were.
bool DecodeImageInMemory(const unsigned char* data, size_t size, unsigned char*& pixels, int& width,
                         int& height, bool rgbOnly, int maxSide);

// PNG only, in two steps, so that the pixels can be decoded elsewhere and later: the probe
// is true when the bytes are a PNG whose header passes every check DecodeImageInMemory makes
// before it allocates (then width and height are its size); the pixels may still be damaged.
bool ProbePngInMemory(const unsigned char* data, size_t size, int& width, int& height, int maxSide);
// Decodes a PNG of exactly width x height into the caller's RGB buffer (bottom row first), as
// DecodeImageInMemory does with rgbOnly. False for another size or format or damaged data;
// the buffer may then be partly written.
bool DecodePngInMemoryInto(const unsigned char* data, size_t size, unsigned char* pixels, int width,
                           int height, int maxSide);

bool ResizeImage(unsigned char* dst, int dw, int dh, const unsigned char* src, int sw, int sh,
                 int channels);
bool ResizeImageNearest(unsigned char* dst, int dw, int dh, const unsigned char* src, int sw,
                        int sh, int channels);
// Bilinear colour of a 3-byte-per-pixel image at (x, y) in pixels, pixel centres at half
// units, clamped to the image and truncated to bytes.
void SampleRGBBilinear(uint8_t* out, const uint8_t* image, int width, int height, float x, float y);
