// The OpenGL side of an image map: the preview texture, the reduced texture and the
// texture object. GUI thread, with the program's context current.
#include "materials/TWEMImageMap.h"

#include "foundation/GLHelpers.h"
#include "foundation/ImageFiles.h"
#include "foundation/KVX_GL_Texture.h"
#include "foundation/KeptGLPictures.h"
#include "foundation/MemoryUtils.h"
#include "foundation/TWEMMatrix4.h"

#include <GL/gl.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace {

using OwnedBuffer = std::unique_ptr<unsigned char, MemFreeDeleter>;

// Binds name (made when 0) and uploads a tightly packed buffer with the parameters every
// image texture shares: modulate, clamped edges, nearest filtering, one level.
void UploadTexture(uint32_t& name, GLenum format, int32_t width, int32_t height, const unsigned char* texels)
{
    // name refers to the caller's member, so the name made by the first upload is kept and later
    // uploads respecify that same texture.
    if (!name) GenTextures(1, &name);
    BindTexture(GL_TEXTURE_2D, name);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    // OpenGL's default minifying filter expects mipmaps; as only level 0 is supplied, the texture
    // would be incomplete without this line.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    // Rows have no padding, while OpenGL assumes 4-byte row alignment by default: an RGB row of 2
    // texels is 6 bytes, and the default would step 8 and skew the picture.
    TWEMPixelStoreScope store(TWEMPixelStoreScope::Unpack,
                              TightRowAlignment(GLPixelRowBytes(width, format, GL_UNSIGNED_BYTE), texels));
    glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(format), width, height, 0, format, GL_UNSIGNED_BYTE, texels);
    CountGLTextureUpload();
}

int32_t ReducedSide(int32_t side, int32_t largest)
{
    // With largest 256 a side of 300 goes to 512 and is cut to 256; with largest 1024 it stays
    // 512. A largest of 0 or less comes through as it is, and both builders then return early.
    return static_cast<int32_t>(std::min<int64_t>(NextPowerOfTwo(side), largest));
}

} // namespace

void TWEMImageMap::UploadPreviewTexture()
{
    // Held until the upload has finished, as UploadPreviewTextureFrom requires of its caller.
    TWEMRecursiveLockScope scope(Lock);
    if (!Changed.load()) return;
    const unsigned char* p = GetPixels();
    // Changed is still set here, so an image without pixels is tried again on the next call.
    if (!p) return;
    UploadPreviewTextureFrom(p, BytesPerPixel);
}

void TWEMImageMap::UploadPreviewTextureFrom(const unsigned char* pixels, int32_t bytesPerPixel)
{
    // The sides follow the image's own size, so pixels must cover Width x Height whatever its
    // depth. For example 100 gives 128, 300 gives 256 and 384, a tie, gives 512.
    const int32_t pw = PreviewTextureSide(Width), ph = PreviewTextureSide(Height);
    if (pw <= 0 || ph <= 0) return;
    // Cleared first: a mark made while the texels are built asks for the next rebuild.
    Changed.store(0);
    PreviewTextureWidth = pw;
    PreviewTextureHeight = ph;
    // Three bytes a texel for every source depth, since BuildPreviewTexels writes RGB.
    // glTexImage2D copies the data, so the buffer may go when this method returns.
    OwnedBuffer texels(MemAllocBytes(size_t(pw) * size_t(ph) * 3));
    unsigned char first[3], second[3];
    GetBackgroundColorBytes(first, second);
    BuildPreviewTexels(texels.get(), pw, ph, pixels, Width, Height, bytesPerPixel, first, second);
    UploadTexture(PreviewTextureName, GL_RGB, pw, ph, texels.get());
}

void TWEMImageMap::BuildPreview(int32_t largestWidth, int32_t largestHeight)
{
    TWEMRecursiveLockScope scope(Lock);
    const int32_t depth = BytesPerPixel;
    if (depth != 1 && depth != 3 && depth != 4) return;
    const unsigned char* p = GetPixels();
    const int32_t rw = ReducedSide(Width, largestWidth), rh = ReducedSide(Height, largestHeight);
    if (!p || rw <= 0 || rh <= 0) return;

    // From here the earlier reduced picture is gone; the checks above come first so that a refused
    // call leaves it in place.
    MemFree(ReducedPixels);
    ReducedPixels = nullptr;
    const size_t count = size_t(rw) * size_t(rh);
    OwnedBuffer resized(MemAllocBytes(count * size_t(depth)));
    ResizeImage(resized.get(), rw, rh, p, Width, Height, depth);
    // Grey is widened after resizing, so only the reduced pixels are tripled: 90 becomes 90, 90,
    // 90. ReducedPixels therefore holds 4 bytes a pixel for RGBA images and 3 otherwise.
    if (depth == 1) {
        unsigned char* rgb = MemAllocBytes(count * 3);
        for (size_t i = 0; i < count; ++i) rgb[3 * i] = rgb[3 * i + 1] = rgb[3 * i + 2] = resized.get()[i];
        resized.reset(rgb);
    }
    // Ownership passes to the member, which keeps the pixels after the upload for
    // GetReducedPixels; the next build frees them.
    ReducedPixels = resized.release();
    ReducedWidth = rw;
    ReducedHeight = rh;
    // The earlier name is reused, so a rebuild does not leave a texture behind.
    UploadTexture(ReducedTextureName, depth == 4 ? GL_RGBA : GL_RGB, rw, rh, ReducedPixels);
    BindTexture(GL_TEXTURE_2D, 0);
}

// Shares ReducedPixels, the reduced size and ReducedTextureName with BuildPreview, so whichever
// ran last decides what they hold.
void TWEMImageMap::BuildAlphaPreview(int32_t largestWidth, int32_t largestHeight)
{
    TWEMRecursiveLockScope scope(Lock);
    if (BytesPerPixel != 1) return;
    const unsigned char* p = GetPixels();
    const int32_t rw = ReducedSide(Width, largestWidth), rh = ReducedSide(Height, largestHeight);
    if (!p || rw <= 0 || rh <= 0) return;

    MemFree(ReducedPixels);
    ReducedPixels = nullptr;
    const size_t count = size_t(rw) * size_t(rh);
    OwnedBuffer grey(MemAllocBytes(count));
    ResizeImage(grey.get(), rw, rh, p, Width, Height, 1);
    unsigned char* rgba = MemAllocBytes(count * 4);
    for (size_t i = 0; i < count; ++i) {
        // Under GL_MODULATE white texels leave the drawing colour unchanged and the grey value
        // scales its alpha: 0 is invisible, 255 keeps it whole.
        rgba[4 * i] = rgba[4 * i + 1] = rgba[4 * i + 2] = 255;
        rgba[4 * i + 3] = grey.get()[i];
    }
    ReducedPixels = rgba;
    ReducedWidth = rw;
    ReducedHeight = rh;
    UploadTexture(ReducedTextureName, GL_RGBA, rw, rh, ReducedPixels);
    BindTexture(GL_TEXTURE_2D, 0);
}

// Only the texture goes; ReducedPixels and the reduced size stay. The zeroed name makes the next
// build generate a new one.
void TWEMImageMap::DeleteReducedTexture()
{
    if (ReducedTextureName) DeleteTextures(1, &ReducedTextureName);
    ReducedTextureName = 0;
}

bool TWEMImageMap::DeletePreviewTexture()
{
    TWEMRecursiveLockScope scope(Lock);
    if (!PreviewTextureName) return false;
    DeleteTextures(1, &PreviewTextureName);
    PreviewTextureName = 0;
    // Without this the next UploadPreviewTexture would return early and no texture would exist.
    // The change count stays, as the pixels are the same.
    Changed.store(1);
    return true;
}

KVX_GL_Texture* TWEMImageMap::GetTextureObject()
{
    TWEMRecursiveLockScope scope(Lock);
    // Fetched before the stale test, because bringing pixels back can put them in a new buffer.
    unsigned char* p = GetPixels();
    if (!TextureObject) {
        TextureObject = new KVX_GL_Texture();
        // A new object has no image yet, so it takes the same path as one whose buffer moved.
        TextureObjectStale = true;
    }
    if (!TextureObjectStale) return TextureObject;
    TextureObjectStale = false;
    const int32_t depth = BytesPerPixel;
    if (p && (depth == 3 || depth == 4)) {
        TextureObject->SetImage(p, Width, Height, depth == 4);
    } else if (p && depth == 1) {
        // The texture reads three bytes a pixel: a grey image shows through an RGB copy
        // that the object owns.
        const size_t count = ByteCount(Width, Height, 1);
        unsigned char* rgb = MemAllocBytes(count * 3);
        for (size_t i = 0; i < count; ++i) rgb[3 * i] = rgb[3 * i + 1] = rgb[3 * i + 2] = p[i];
        TextureObject->SetImage(rgb, Width, Height, false);
        // Marks the RGB copy as the object's to free; no other pointer to it is kept here.
        TextureObject->PixelsBorrowed = 0;
    } else {
        // With no pixels, or an unsupported depth, the object is emptied so that it does not go on
        // pointing at an earlier buffer.
        TextureObject->SetImage(nullptr, 0, 0, false);
    }
    return TextureObject;
}

// Names and pointer are reset, so a second call does nothing.
void TWEMImageMap::FreeTextures()
{
    if (PreviewTextureName) DeleteTextures(1, &PreviewTextureName);
    PreviewTextureName = 0;
    DeleteReducedTexture();
    delete TextureObject;
    TextureObject = nullptr;
}
