#pragma once
// What the overlays share with their tests: the scoped capability record of the OpenGL
// overlays and the depth-tested line of the software ones.
#include <cstdint>

class KVX_RowLockArray;

// Puts one OpenGL capability back when its scope ends by a throw: enabled when it was
// enabled before and the overlay wanted it off, disabled when it was off and wanted on.
// The state is read on construction; the normal path restores by hand and releases it.
class GLCapabilityGuard {
public:
    GLCapabilityGuard(uint32_t capability, bool wanted);
    ~GLCapabilityGuard();
    GLCapabilityGuard(const GLCapabilityGuard&) = delete;
    GLCapabilityGuard& operator=(const GLCapabilityGuard&) = delete;
    void Release();

    uint32_t GetCapability() const { return Capability; }
    bool WasEnabledBefore() const { return WasEnabled != 0; }
    bool IsWanted() const { return Wanted != 0; }

private:
    uint32_t Capability;
    unsigned char WasEnabled;
    unsigned char Wanted;
    unsigned char Released = 0;
};

// One segment for DrawDepthTestedLine. From and To are (x, y, depth) in pixels and depth
// units; the picture has BytesPerPixel (at least 4) bytes per pixel, rows of RowWidth
// pixels, and one depth value per pixel (larger is nearer).
struct DepthTestedLine {
    const float* From = nullptr;
    const float* To = nullptr;
    const float* Colour = nullptr; // three floats in 0..1
    int32_t Width = 0, RowWidth = 0, Height = 0;
    unsigned char* Pixels = nullptr;
    int32_t BytesPerPixel = 4;
    const float* Depth = nullptr;
    KVX_RowLockArray* RowLocks = nullptr; // one per row, held while a pixel is written; null for none
};

// Draws the segment inside the picture less a one-pixel border, where it is not behind the
// depth values (which it leaves as they are): colour and alpha 255. Ends that are not
// finite draw nothing; the end with the larger major coordinate is not drawn.
void DrawDepthTestedLine(const DepthTestedLine& line);
