#pragma once
// An image shown through OpenGL, and the process-wide registry of named textures (the
// interface's icons and archive images). A texture gets its GL name on first bind, so
// textures can be made and registered before any GL context exists.
#include "foundation/GLHelpers.h"
#include "foundation/KVX_Thingy.h"

#include <cstdint>

class KVX_GL_Texture : public virtual KVX_Thingy {
public:
    KVX_GL_Texture();
    // Owns pixels (a MemAlloc block of width x height x 3 or 4 bytes, bottom row first).
    KVX_GL_Texture(unsigned char* pixels, int32_t width, int32_t height, bool hasAlpha);
    ~KVX_GL_Texture() override;

    // Shows someone else's buffer: never freed here. Forgets the GL name without deleting it.
    void SetImage(unsigned char* pixels, int32_t width, int32_t height, bool hasAlpha);
    // Enables texturing (and blending for alpha); uploads on first use in the context.
    void Bind();
    void Unbind();
    void DeleteGLTexture();
    int32_t GetBytesPerPixel() const { return HasAlpha ? 4 : 3; }
    // Owned RGBA pixels become RGB; borrowed pixels are left alone.
    void DropAlpha();

    int32_t Width = 0, Height = 0;
    uint32_t GLName = 0;
    unsigned char* Pixels = nullptr;
    unsigned char HasAlpha = 0;
    unsigned char PixelsBorrowed = 0;
    unsigned char Bound = 0;
    unsigned char BlendAlpha = 1;
    unsigned char PadToPowerOfTwo = 0;
    int32_t Filter = TWEM_GL_NEAREST;
    float Scale = 1.0f;

private:
    void FreePixels();
};

// Engine start, before the GUI image archive is read.
void CreateTextureRegistry();
// Takes the pixels (a MemAlloc block) in every case; without a registry they are freed.
void AddTexture(const char* name, unsigned char* pixels, int32_t width, int32_t height, bool hasAlpha);
// First texture whose non-empty name equals name ignoring case; null when none or no registry.
KVX_GL_Texture* FindTexture(const char* name);
// Quit: deletes every texture (and its GL texture), then the registry.
void DestroyTextureRegistry();
