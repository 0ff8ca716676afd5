#pragma once
// Cutting a segment at an axis-aligned plane, for line drawers that keep a segment inside a
// picture: x and y in pixels, z a depth carried along.
#include <cstdint>

// Where the part of A-B on the kept side of the plane coordinate[axis] = plane lies, as
// the range (tA, tB) along A (t = 0) to B (t = 1). keepAbove keeps coordinates at least
// the plane, else at most; an end on the plane counts as kept. False when nothing remains,
// or when A and B meet in x and y (the length is measured in x and y only).
bool ClipSegmentToPlane(int32_t axis, const float* a, const float* b, float& tA, float& tB, float plane,
                        unsigned char keepAbove);

// As above, moving A and B (all three coordinates) onto what remains; false leaves them.
bool ClipSegment(int32_t axis, float* a, float* b, float plane, unsigned char keepAbove);
