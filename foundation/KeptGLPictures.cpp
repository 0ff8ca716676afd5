#include "foundation/KeptGLPictures.h"

namespace {
bool g_backBufferKept = false;
uint32_t g_textureUploads = 0;
uint32_t g_generation = 0;
} // namespace

void SetBackBufferKeptOverSwaps(bool kept)
{
    g_backBufferKept = kept;
    ForgetKeptGLPictures();
}

bool IsBackBufferKeptOverSwaps()
{
    return g_backBufferKept;
}

void CountGLTextureUpload()
{
    ++g_textureUploads;
}

uint32_t GetGLTextureUploadCount()
{
    return g_textureUploads;
}

void ForgetKeptGLPictures()
{
    ++g_generation;
}

uint32_t GetKeptGLPictureGeneration()
{
    return g_generation;
}
