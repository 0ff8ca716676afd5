/*
 * Keeps nettle's context behind a pointer, so the header needs no nettle include; Update calls add
 * up until HexDigest turns the result into text.
 */
#include "launcher/Sha256.h"

#include <nettle/sha2.h>

struct Sha256::State {
    sha256_ctx Ctx;
};

Sha256::Sha256() : Ctx(std::make_unique<State>())
{
    sha256_init(&Ctx->Ctx);
}

Sha256::~Sha256() = default;

void Sha256::Update(const void* data, size_t size)
{
    sha256_update(&Ctx->Ctx, size, static_cast<const uint8_t*>(data));
}

std::string Sha256::HexDigest()
{
    uint8_t digest[SHA256_DIGEST_SIZE];
    sha256_digest(&Ctx->Ctx, sizeof digest, digest);
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (uint8_t byte : digest) {
        // High half first: byte 0xA7 gives "a7".
        hex += digits[byte >> 4];
        hex += digits[byte & 15];
    }
    return hex;
}
