#pragma once
// The small OpenGL layer the program shares: display lists that go stale together, the
// reset to the default state, pixel drawing and reading with a row alignment that matches
// the buffer, raster placement and thin texture wrappers. GUI thread, with the canvas's
// context current. This header does not include the GL headers; the few constants callers
// need are below under our own names, with GL's values.
#include "foundation/DisplayListCounter.h"

#include <cstdint>

constexpr uint32_t TWEM_GL_UNSIGNED_BYTE = 0x1401;
constexpr uint32_t TWEM_GL_FLOAT = 0x1406;
constexpr uint32_t TWEM_GL_ALPHA = 0x1906;
constexpr uint32_t TWEM_GL_RGB = 0x1907;
constexpr uint32_t TWEM_GL_RGBA = 0x1908;
constexpr uint32_t TWEM_GL_LUMINANCE = 0x1909;
constexpr uint32_t TWEM_GL_LUMINANCE_ALPHA = 0x190A;
constexpr uint32_t TWEM_GL_NEAREST = 0x2600;
constexpr uint32_t TWEM_GL_LINEAR = 0x2601;
constexpr uint32_t TWEM_GL_TEXTURE_2D = 0x0DE1;

// A cached display list, valid while its stamp equals DisplayListGeneration.
struct TWEMDisplayList {
    int32_t Stamp = DisplayListGeneration;
    uint32_t List = 0;   // GL list name, 0 for none

    // Deletes an old list, then starts compiling a new one.
    void Begin();
    void End();
    // Plays a current list and answers true; a stale list is deleted and the answer is
    // false, so that the caller records a new one.
    bool Call();
    // As Call without playing (a stale list is deleted here too).
    bool IsValid();
    void Delete();
};

void ResetGLState();
// Waits until the GL has carried out every command given so far (for timing).
void FinishGL();

// Draws at the current raster position. The buffer's rows are tightly packed (no padding):
// the unpack state is set to match it for the call and restored afterwards. Where the width
// is a multiple of 8 and the address 8-aligned only RGB and RGBA are accepted; anything else
// there draws nothing and shows a warning.
void WEMglDrawPixels(int32_t width, int32_t height, uint32_t format, uint32_t type, const void* pixels);

// Raster position at the origin, then moved by (-x, -y) so it may lie outside the viewport.
void SetRasterPosOffset(float x, float y);
void SetRasterPosOffset(int32_t x, int32_t y);

// Reads into a tightly packed buffer of height rows of width pixels; the pack state is set
// to match it for the call and restored afterwards.
void ReadPixels(int32_t x, int32_t y, int32_t width, int32_t height, uint32_t format, uint32_t type,
                void* pixels);
void BindTexture(uint32_t target, uint32_t texture);
void GenTextures(int32_t count, uint32_t* textures);
void DeleteTextures(int32_t count, const uint32_t* textures);

// Bytes in one row of width pixels of the format and type; 0 for a pair not known here.
int64_t GLPixelRowBytes(int32_t width, uint32_t format, uint32_t type);
// The largest of 8, 4, 2 and 1 that divides both the row length and the address; rows of
// unknown length give 1, which is right for any tightly packed buffer.
int32_t TightRowAlignment(int64_t rowBytes, const void* pixels);

// Sets the pack or unpack state for a tightly packed buffer (alignment as given, no row
// length, no skipped rows or pixels) and puts the previous state back on leaving.
class TWEMPixelStoreScope {
public:
    enum Direction { Unpack, Pack };
    TWEMPixelStoreScope(Direction direction, int32_t alignment);
    ~TWEMPixelStoreScope();
    TWEMPixelStoreScope(const TWEMPixelStoreScope&) = delete;
    TWEMPixelStoreScope& operator=(const TWEMPixelStoreScope&) = delete;

private:
    Direction Which;
    int32_t Saved[4];   // alignment, row length, skip rows, skip pixels
};

// Drains the GL error queue.
void ClearGLErrors();
