#pragma once
// Image files in and out of plain pixel buffers (8 bits per channel, 1, 3 or 4 channels,
// bottom row first, no padding, MemAlloc'ed), and bilinear / nearest resampling.
#include <string>

constexpr int MaxMapSize = 20000;

// Width and height from the file's header without decoding it; false for formats we
// cannot read that way or for a broken header.
bool ReadImageFileSize(const std::string& path, int& width, int& height);

bool LoadImageFile(const std::string& path, unsigned char*& pixels, int& width, int& height,
                   float* aspect, bool rgbOnly, bool powerOfTwo);
bool SaveImageFile(const std::string& path, const unsigned char* pixels, int width, int height,
                   bool alpha);

bool ResizeImage(unsigned char* dst, int dw, int dh, const unsigned char* src, int sw, int sh,
                 int channels);
bool ResizeImageNearest(unsigned char* dst, int dw, int dh, const unsigned char* src, int sw,
                        int sh, int channels);
