#pragma once
// The dotted outlines of tools: a line of single points, alternately black and white, so
// that it shows on any picture.
#include <cstdint>

// a and b hold viewport pixels in x and y (z is ignored); width and height are the
// viewport's size. The caller has set a projection over the viewport's pixels and opened a
// point list in the current draw list; this only adds coloured vertices. The line keeps a
// one-pixel margin to every edge; a segment outside it, a point that is not finite or a
// viewport narrower than three pixels draws nothing.
void DrawDottedPixelLine(const float* a, const float* b, int32_t width, int32_t height, unsigned char alpha);

// A dotted polyline through count points given in viewport coordinates ((x, y) pairs in
// -1..1), closed back to the first when asked, drawn in a projection over the viewport's
// pixels that it sets up itself in the current draw list (and puts back).
void DrawDottedViewportPath(const float* points, int count, bool closed, int32_t width, int32_t height);
