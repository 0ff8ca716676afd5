#pragma once
// Streams for keyed-text tests: capture what a writer produces, read from a given text.
#include <cstdio>
#include <functional>
#include <memory>
#include <string>

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// A seekable stream holding text, positioned at its start.
inline FilePtr StreamWith(const std::string& text)
{
    FilePtr file(std::tmpfile());
    std::fwrite(text.data(), 1, text.size(), file.get());
    std::rewind(file.get());
    return file;
}

inline std::string RestOf(std::FILE* file)
{
    std::string text;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, n);
    return text;
}

inline std::string Written(const std::function<void(std::FILE*)>& write)
{
    FilePtr file(std::tmpfile());
    write(file.get());
    std::rewind(file.get());
    return RestOf(file.get());
}

// A block without its "ID" lines, at any depth: every object has an id of its own in this
// process.
inline std::string WithoutIDLines(const std::string& text)
{
    std::string out;
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = text.find('\n', start);
        const size_t next = end == std::string::npos ? text.size() : end + 1;
        const size_t key = text.find_first_not_of('\t', start);
        if (key == start || key >= next || text.compare(key, 3, "ID\t") != 0) out.append(text, start, next - start);
        start = next;
    }
    return out;
}
