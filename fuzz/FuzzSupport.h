#pragma once
// Shared pieces of the fuzz targets: the input as a read-only stream, and a scratch folder.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

struct FuzzFileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using FuzzFile = std::unique_ptr<std::FILE, FuzzFileCloser>;

// The bytes as a stream; an empty input is read from a one-byte buffer with nothing in it.
inline FuzzFile FuzzStream(const uint8_t* data, size_t size)
{
    static char empty[1];
    if (size == 0) return FuzzFile(fmemopen(empty, 1, "r"));
    return FuzzFile(fmemopen(const_cast<uint8_t*>(data), size, "r"));
}

// A private folder for files a target must write, made once per process.
inline const std::string& FuzzScratchFolder()
{
    static const std::string folder = [] {
        char pattern[] = "/tmp/vp-fuzz-XXXXXX";
        if (!mkdtemp(pattern)) std::abort();
        return std::string(pattern);
    }();
    return folder;
}
