// Map of this file:
//   registry
#include "foundation/KVX_GL_Texture.h"

#include "foundation/GLHelpers.h"
#include "foundation/KeptGLPictures.h"
#include "foundation/MemoryUtils.h"
#include "foundation/StringUtils.h"
#include "foundation/TWEMMatrix4.h"
#include "foundation/WEMList.h"

#include <GL/gl.h>

#include <cstring>
#include <memory>
#include <vector>

KVX_GL_Texture::KVX_GL_Texture() = default;

KVX_GL_Texture::KVX_GL_Texture(unsigned char* pixels, int32_t width, int32_t height, bool hasAlpha)
    : Width(width), Height(height), Pixels(pixels), HasAlpha(hasAlpha ? 1 : 0)
{
}

KVX_GL_Texture::~KVX_GL_Texture()
{
    DeleteGLTexture();
    FreePixels();
}

void KVX_GL_Texture::FreePixels()
{
    // The flag is read here but not changed, so a caller that switches between owned and borrowed
    // pixels must free first and set the flag afterwards.
    if (!PixelsBorrowed) MemFree(Pixels);
    Pixels = nullptr;
}

void KVX_GL_Texture::SetImage(unsigned char* pixels, int32_t width, int32_t height, bool hasAlpha)
{
    // The previous image and its GL texture would otherwise be lost without being freed.
    DeleteGLTexture();
    // Has to run while PixelsBorrowed still describes the old image; with the flag already set to
    // 1, an owned block would leak.
    FreePixels();
    Pixels = pixels;
    Width = width;
    Height = height;
    HasAlpha = hasAlpha ? 1 : 0;
    PixelsBorrowed = 1;
    Filter = GL_NEAREST;
    BlendAlpha = 1;
    Scale = 1.0f;
}

// The first call creates the GL texture and uploads the pixels; later calls only bind it. Changes
// to Pixels, Filter or PadToPowerOfTwo therefore show only after DeleteGLTexture has cleared
// GLName and Bind runs again.
void KVX_GL_Texture::Bind()
{
    Bound = 1;
    glEnable(GL_TEXTURE_2D);
    if (HasAlpha && BlendAlpha) {
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    }
    if (GLName) {
        glBindTexture(GL_TEXTURE_2D, GLName);
        return;
    }

    GLuint name = 0;
    glGenTextures(1, &name);
    GLName = name;
    glBindTexture(GL_TEXTURE_2D, GLName);

    const int32_t bytesPerPixel = GetBytesPerPixel();
    int64_t uploadWidth = Width > 0 ? Width : 0;
    int64_t uploadHeight = Height > 0 ? Height : 0;
    if (PadToPowerOfTwo) {
        uploadWidth = NextPowerOfTwo(uploadWidth);
        uploadHeight = NextPowerOfTwo(uploadHeight);
    }
    // Points at the image itself or at the padded copy, which lives until the function ends
    // because glTexImage2D reads from it. With null Pixels, GL reserves storage of undefined
    // content.
    const unsigned char* upload = Pixels;
    std::vector<unsigned char> padded;
    if (Pixels && (uploadWidth != Width || uploadHeight != Height)) {
        // Image in the first rows and columns, the rest black and transparent.
        const size_t paddedRow = static_cast<size_t>(uploadWidth) * static_cast<size_t>(bytesPerPixel);
        // For a 100 x 60 RGBA image padded to 128 x 64, imageRow is 400 bytes and paddedRow 512,
        // so each copied row is followed by 112 zero bytes.
        const size_t imageRow = static_cast<size_t>(Width) * static_cast<size_t>(bytesPerPixel);
        padded.assign(paddedRow * static_cast<size_t>(uploadHeight), 0);
        for (int32_t row = 0; row < Height; ++row)
            std::memcpy(padded.data() + static_cast<size_t>(row) * paddedRow,
                        Pixels + static_cast<size_t>(row) * imageRow, imageRow);
        upload = padded.data();
    }

    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, Filter);
    // GL's default minifying filter expects mipmaps. Only level 0 is uploaded, so without this
    // setting the texture would be incomplete and not sampled.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, Filter);
    const GLenum format = HasAlpha ? GL_RGBA : GL_RGB;
    const int64_t rowBytes = uploadWidth * bytesPerPixel;
    // Rows are packed without gaps, but GL by default starts each row on a multiple of 4 bytes: an
    // RGB row of 3 pixels has 9 bytes and would be read as 12, skewing the image.
    TWEMPixelStoreScope store(TWEMPixelStoreScope::Unpack, TightRowAlignment(rowBytes, upload));
    glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(format), static_cast<GLsizei>(uploadWidth),
                 static_cast<GLsizei>(uploadHeight), 0, format, GL_UNSIGNED_BYTE, upload);
    CountGLTextureUpload();
}

void KVX_GL_Texture::Unbind()
{
    glDisable(GL_TEXTURE_2D);
    // Tests the same two flags as Bind, so they must not change between the two calls or blending
    // stays enabled.
    if (HasAlpha && BlendAlpha) glDisable(GL_BLEND);
}

void KVX_GL_Texture::DeleteGLTexture()
{
    if (GLName) {
        const GLuint name = GLName;
        glDeleteTextures(1, &name);
    }
    // Zero makes the next Bind create and upload a fresh texture.
    GLName = 0;
}

// Builds the RGB copy before touching the old block, so a failed allocation changes nothing. An
// image without pixels still loses its alpha flag.
void KVX_GL_Texture::DropAlpha()
{
    if (!HasAlpha || PixelsBorrowed) return;
    unsigned char* rgb = nullptr;
    if (Pixels) {
        const size_t count = static_cast<size_t>(Width > 0 ? Width : 0) * static_cast<size_t>(Height > 0 ? Height : 0);
        if (count > 0) {
            rgb = static_cast<unsigned char*>(MemAlloc(count * 3));
            if (!rgb) return;   // keep the image as it is rather than lose it
            for (size_t i = 0; i < count; ++i) std::memcpy(rgb + 3 * i, Pixels + 4 * i, 3);
        }
    }
    // The uploaded texture is still RGBA, so it goes too and the next Bind uploads the
    // three-channel pixels.
    DeleteGLTexture();
    MemFree(Pixels);
    Pixels = rgb;
    HasAlpha = 0;
    BlendAlpha = 0;
}

// ==== registry ====

namespace {

// Null until CreateTextureRegistry and again after DestroyTextureRegistry. The list holds plain
// pointers, and the textures are deleted one by one on destruction.
std::unique_ptr<WEMList<KVX_GL_Texture*>> Registry;

} // namespace

void CreateTextureRegistry()
{
    if (!Registry) Registry = std::make_unique<WEMList<KVX_GL_Texture*>>();
}

void AddTexture(const char* name, unsigned char* pixels, int32_t width, int32_t height, bool hasAlpha)
{
    if (!Registry) {
        MemFree(pixels);
        return;
    }
    auto* texture = new KVX_GL_Texture(pixels, width, height, hasAlpha);
    texture->BlendAlpha = hasAlpha ? 1 : 0;
    // The name is kept exactly as given (an engine name would have some characters replaced).
    texture->TWEMThingy::SetName("%s", name ? name : "");
    Registry->Add(texture);
}

KVX_GL_Texture* FindTexture(const char* name)
{
    if (!Registry || !name || !*name) return nullptr;
    for (KVX_GL_Texture* texture : *Registry) {
        const char* own = texture->GetName();
        // AddTexture does not look for duplicates, so among equal names list order decides.
        // Textures registered with a null name carry an empty one and are skipped.
        if (*own && CompareNoCase(own, name) == 0) return texture;
    }
    return nullptr;
}

// Pointers handed out by FindTexture dangle after this. Textures that were bound need their GL
// context still current, since their GL names are deleted here.
void DestroyTextureRegistry()
{
    if (!Registry) return;
    for (KVX_GL_Texture* texture : *Registry) {
        texture->DeleteGLTexture();
        delete texture;
    }
    Registry.reset();
}
