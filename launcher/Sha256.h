#pragma once
// SHA-256 of a byte stream, fed as it arrives (the library's, through nettle).
#include <cstddef>
#include <memory>
#include <string>

class Sha256 {
public:
    Sha256();
    ~Sha256();
    void Update(const void* data, size_t size);
    // The digest as 64 lower-case hex digits; the state starts again.
    std::string HexDigest();

private:
    struct State;
    std::unique_ptr<State> Ctx;
};
