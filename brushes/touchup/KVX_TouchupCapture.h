#pragma once
// What the touch-up stroke's capture, source images and preview share beyond the brush.
#include <cstdint>
#include <vector>

class KVX_DepthBuffer;
class KVX_ToolDrawList;
class KVX_Viewport;
class TWEMImageMap;

// The shared "Low Saturation Cutoff" value the press builds the threshold ramp from (the
// colour adjustment brush's option, defined with it).
extern float LowSaturationCutoff;

// The map sources the current stroke may paint, collected at its press.
const std::vector<uint32_t>& GetStrokeMapSourceIDs();

// Four bytes sampled bilinearly at (x - 0.5, y - 0.5) from an RGBA image, the position
// clamped to the image; the neighbour past the last column or row is the pixel itself.
void SampleBilinearRGBA(unsigned char* out, const unsigned char* pixels, int32_t width, int32_t height, float x,
                        float y);

// The mask drawing's colours: every pixel of a one-byte mask of width x height through the
// alpha ramp and the heat colours into out (RGBA, alpha 0 where nothing is drawn). False,
// with out untouched, unless the mask has both sides of the viewport. Unless whole, only the
// rows [top, bottom) of an out of that size: the rest stays as a whole build left it.
bool BuildMaskColours(TWEMImageMap& mask, int32_t width, int32_t height, TWEMImageMap& out, int32_t top = 0,
                      int32_t bottom = INT32_MAX, bool whole = true);

// Two segments crossing at (x, y), 0.05 long each way (the vertical one divided by the
// viewport's aspect), black 3 pixels wide under white 1 pixel wide; half transparent when
// asked. Into the current tool draw list.
void DrawReferenceCross(KVX_Viewport* viewport, float x, float y, bool translucent);

// The touch-up images' background: each pixel of `to` (RGBA, width x height) whose depth
// is exactly 0 takes in R, G and B the truncated mean of the covered (depth above 0)
// pixels of its 3 x 3 neighbourhood in `from` (the same size, 3 or more bytes a pixel),
// when there is one. A pixel the depth buffer does not hold is neither.
void FillBackgroundFromCoveredNeighbours(const unsigned char* from, int32_t bytes, int32_t width, int32_t height,
                                         KVX_DepthBuffer& depth, unsigned char* to);

// A viewport-sized RGBA image over the whole view, blended by its alpha, into the list: its
// rows [top, bottom) only, where the rest is clear.
void DrawOverView(KVX_ToolDrawList& list, TWEMImageMap& image, int32_t top = 0, int32_t bottom = INT32_MAX);
