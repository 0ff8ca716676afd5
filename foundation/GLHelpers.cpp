// Map of this file:
//   display lists
//   state
//   pixel store
//   pixels
#include "foundation/GLHelpers.h"

#include "foundation/TWEMSystem.h"

#include <GL/gl.h>

#include <cmath>
#include <cstdint>

// The header repeats these values so that its users need no GL headers; a value that differed from
// GL's own would stop the build here.
static_assert(TWEM_GL_UNSIGNED_BYTE == GL_UNSIGNED_BYTE && TWEM_GL_FLOAT == GL_FLOAT);
static_assert(TWEM_GL_ALPHA == GL_ALPHA && TWEM_GL_RGB == GL_RGB && TWEM_GL_RGBA == GL_RGBA);
static_assert(TWEM_GL_LUMINANCE == GL_LUMINANCE && TWEM_GL_LUMINANCE_ALPHA == GL_LUMINANCE_ALPHA);
static_assert(TWEM_GL_NEAREST == GL_NEAREST && TWEM_GL_LINEAR == GL_LINEAR);
static_assert(TWEM_GL_TEXTURE_2D == GL_TEXTURE_2D);

// ==== display lists ====

void TWEMDisplayList::Begin()
{
    Delete();
    // glGenLists answers 0 when it cannot supply a name. No recording is opened then, so the
    // caller's drawing commands run at once instead of being stored, and End has nothing to close.
    List = glGenLists(1);
    // GL_COMPILE records without drawing, so the caller still has to use Call after End to see the
    // result.
    if (List) glNewList(List, GL_COMPILE);
}

void TWEMDisplayList::End()
{
    if (List) glEndList();
    // The stamp is taken when recording ends. Once DisplayListGeneration changes, every list
    // stamped before differs from it and counts as stale, without a register of lists being kept.
    Stamp = DisplayListGeneration;
}

bool TWEMDisplayList::Call()
{
    if (!IsValid()) return false;
    glCallList(List);
    return true;
}

bool TWEMDisplayList::IsValid()
{
    // Both tests are needed: a failed Begin leaves List at 0 although End still stores a current
    // stamp.
    if (List && Stamp == DisplayListGeneration) return true;
    Delete();
    return false;
}

void TWEMDisplayList::Delete()
{
    if (List) glDeleteLists(List, 1);
    // Zeroing the name makes a second Delete harmless and keeps a name that GL may hand out again
    // from being deleted through this object.
    List = 0;
}

// ==== state ====

void FinishGL()
{
    glFinish();
}

void ResetGLState()
{
    // While colour material is on, glColor also writes the material properties it tracks. White
    // therefore reaches the material here and stays there after the loop below turns
    // GL_COLOR_MATERIAL off, so this must come before the loop.
    glEnable(GL_COLOR_MATERIAL);
    glColor3f(1.0f, 1.0f, 1.0f);
    const GLfloat ambient[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    glLightModelfv(GL_LIGHT_MODEL_AMBIENT, ambient);

    static const GLenum off[] = {
        GL_TEXTURE_2D,   GL_TEXTURE_1D,    GL_COLOR_MATERIAL, GL_LINE_SMOOTH, GL_POLYGON_SMOOTH,
        GL_LINE_STIPPLE, GL_POLYGON_STIPPLE, GL_CULL_FACE,   GL_POLYGON_OFFSET_FILL,
        GL_ALPHA_TEST,   GL_BLEND,         GL_DEPTH_TEST,     GL_DITHER,      GL_FOG,
        GL_LIGHTING,     GL_COLOR_LOGIC_OP, GL_STENCIL_TEST,
    };
    for (GLenum cap : off) glDisable(cap);

    // Scale 1, bias 0 and no colour mapping let pixel transfers pass component values through
    // unchanged.
    glPixelTransferi(GL_MAP_COLOR, GL_FALSE);
    glPixelTransferf(GL_RED_SCALE, 1.0f);
    glPixelTransferf(GL_GREEN_SCALE, 1.0f);
    glPixelTransferf(GL_BLUE_SCALE, 1.0f);
    glPixelTransferf(GL_ALPHA_SCALE, 1.0f);
    glPixelTransferf(GL_RED_BIAS, 0.0f);
    glPixelTransferf(GL_GREEN_BIAS, 0.0f);
    glPixelTransferf(GL_BLUE_BIAS, 0.0f);
    glPixelTransferf(GL_ALPHA_BIAS, 0.0f);

    glMatrixMode(GL_TEXTURE);
    glLoadIdentity();
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // Modelview comes last because the matrix mode stays selected, so later matrix calls act on
    // it.
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glLineWidth(1.0f);
    glPointSize(1.0f);
}

void ClearGLErrors()
{
    // Bounded: a lost context may keep answering an error.
    for (int i = 0; i < 64 && glGetError() != GL_NO_ERROR; ++i) {
    }
}

// ==== pixel store ====

int64_t GLPixelRowBytes(int32_t width, uint32_t format, uint32_t type)
{
    // Counts the components of the format first, then the bytes they take in the type. Five RGB
    // pixels of unsigned bytes give 5 * 3 = 15 bytes, five RGBA floats 5 * 16 = 80.
    int64_t components;
    switch (format) {
    case GL_RED: case GL_GREEN: case GL_BLUE: case GL_ALPHA: case GL_LUMINANCE:
    case GL_COLOR_INDEX: case GL_STENCIL_INDEX: case GL_DEPTH_COMPONENT:
        components = 1;
        break;
    case GL_LUMINANCE_ALPHA: components = 2; break;
    case GL_RGB: case GL_BGR: components = 3; break;
    case GL_RGBA: case GL_BGRA: components = 4; break;
    default: return 0;
    }
    int64_t bytesPerPixel;
    switch (type) {
    case GL_UNSIGNED_BYTE: case GL_BYTE: bytesPerPixel = components; break;
    case GL_UNSIGNED_SHORT: case GL_SHORT: bytesPerPixel = components * 2; break;
    case GL_UNSIGNED_INT: case GL_INT: case GL_FLOAT: bytesPerPixel = components * 4; break;
    // Packed types hold a whole pixel in one value, so the component count plays no part from here
    // on.
    case GL_UNSIGNED_BYTE_3_3_2: case GL_UNSIGNED_BYTE_2_3_3_REV: bytesPerPixel = 1; break;
    case GL_UNSIGNED_SHORT_5_6_5: case GL_UNSIGNED_SHORT_5_6_5_REV:
    case GL_UNSIGNED_SHORT_4_4_4_4: case GL_UNSIGNED_SHORT_4_4_4_4_REV:
    case GL_UNSIGNED_SHORT_5_5_5_1: case GL_UNSIGNED_SHORT_1_5_5_5_REV:
        bytesPerPixel = 2;
        break;
    case GL_UNSIGNED_INT_8_8_8_8: case GL_UNSIGNED_INT_8_8_8_8_REV:
    case GL_UNSIGNED_INT_10_10_10_2: case GL_UNSIGNED_INT_2_10_10_10_REV:
        bytesPerPixel = 4;
        break;
    default: return 0;
    }
    // The product is formed in 64 bits so that a large width cannot overflow.
    return width > 0 ? static_cast<int64_t>(width) * bytesPerPixel : 0;
}

// GL rounds the start of each row up to the alignment, so one that does not divide the row length
// would make it step over bytes that a tight buffer does not have. A 15-byte row gives 1, where
// alignment 4 would step 16 bytes; a 20-byte row at an 8-aligned address gives 4.
int32_t TightRowAlignment(int64_t rowBytes, const void* pixels)
{
    if (rowBytes <= 0) return 1;
    const auto address = reinterpret_cast<std::uintptr_t>(pixels);
    for (int32_t a = 8; a > 1; a /= 2)
        if (rowBytes % a == 0 && address % static_cast<std::uintptr_t>(a) == 0) return a;
    return 1;
}

namespace {

// The order matches Saved in TWEMPixelStoreScope: the alignment at index 0, then the three values
// that a tight buffer needs at 0.
struct PixelStoreNames {
    GLenum Names[4];
};

const PixelStoreNames& StoreNames(TWEMPixelStoreScope::Direction direction)
{
    static const PixelStoreNames unpack = {
        {GL_UNPACK_ALIGNMENT, GL_UNPACK_ROW_LENGTH, GL_UNPACK_SKIP_ROWS, GL_UNPACK_SKIP_PIXELS}};
    static const PixelStoreNames pack = {
        {GL_PACK_ALIGNMENT, GL_PACK_ROW_LENGTH, GL_PACK_SKIP_ROWS, GL_PACK_SKIP_PIXELS}};
    return direction == TWEMPixelStoreScope::Unpack ? unpack : pack;
}

} // namespace

TWEMPixelStoreScope::TWEMPixelStoreScope(Direction direction, int32_t alignment) : Which(direction)
{
    const PixelStoreNames& names = StoreNames(direction);
    for (int i = 0; i < 4; ++i) {
        // These are GL's initial values, kept as the ones to restore should the query fail and
        // write nothing.
        GLint value = i == 0 ? 4 : 0;
        glGetIntegerv(names.Names[i], &value);
        Saved[i] = value;
    }
    glPixelStorei(names.Names[0], alignment);
    // A row length of 0 makes GL take the width of the transfer as the row length.
    for (int i = 1; i < 4; ++i) glPixelStorei(names.Names[i], 0);
}

TWEMPixelStoreScope::~TWEMPixelStoreScope()
{
    const PixelStoreNames& names = StoreNames(Which);
    for (int i = 0; i < 4; ++i) glPixelStorei(names.Names[i], Saved[i]);
}

// ==== pixels ====

void WEMglDrawPixels(int32_t width, int32_t height, uint32_t format, uint32_t type, const void* pixels)
{
    if (!pixels || width <= 0 || height <= 0) return;
    const bool alignedPath = width % 8 == 0 && reinterpret_cast<std::uintptr_t>(pixels) % 8 == 0;
    if (alignedPath && format != GL_RGB && format != GL_RGBA) {
        WEMSystem().ShowWarning("Only RGB and RGBA are supported by WEMglDrawPixels");
        return;
    }
    // Errors already queued are dropped here and those of the draw below, so the caller cannot
    // learn of either through glGetError.
    ClearGLErrors();
    {
        // The inner block ends the scope before the last ClearGLErrors, so errors from restoring
        // the state are drained too.
        TWEMPixelStoreScope store(TWEMPixelStoreScope::Unpack,
                                  TightRowAlignment(GLPixelRowBytes(width, format, type), pixels));
        glDrawPixels(width, height, format, type, pixels);
    }
    ClearGLErrors();
}

void SetRasterPosOffset(float x, float y)
{
    // The origin passes through the current matrices. If it is clipped, the raster position
    // becomes invalid and the glBitmap move has no effect, so the origin itself must lie in view.
    glRasterPos2f(0.0f, 0.0f);
    // An empty bitmap moves the position without the viewport clipping it.
    if (std::abs(x) > 1e-30f || std::abs(y) > 1e-30f) glBitmap(0, 0, 0.0f, 0.0f, -x, -y, nullptr);
}

void SetRasterPosOffset(int32_t x, int32_t y)
{
    // The casts select the float overload; without them this would call itself.
    SetRasterPosOffset(static_cast<float>(x), static_cast<float>(y));
}

void ReadPixels(int32_t x, int32_t y, int32_t width, int32_t height, uint32_t format, uint32_t type,
                void* pixels)
{
    if (!pixels || width <= 0 || height <= 0) return;
    // The scope lasts until the function returns, so the old pack state comes back after the read.
    // GL errors stay queued here, unlike in WEMglDrawPixels.
    TWEMPixelStoreScope store(TWEMPixelStoreScope::Pack,
                              TightRowAlignment(GLPixelRowBytes(width, format, type), pixels));
    glReadPixels(x, y, width, height, format, type, pixels);
}

void BindTexture(uint32_t target, uint32_t texture)
{
    glBindTexture(target, texture);
}

void GenTextures(int32_t count, uint32_t* textures)
{
    glGenTextures(count, textures);
}

void DeleteTextures(int32_t count, const uint32_t* textures)
{
    glDeleteTextures(count, textures);
}
