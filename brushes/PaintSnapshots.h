#pragma once
// The application's pre-stroke snapshots of the image a stroke paints: its RGB, and its
// mask when it has one at its size. The stroke's kernels read the pre-stroke pixels from
// them while they write, and its undo blocks are copied out of them. They outlive the
// stroke, so whoever reads them first checks that they are its image's.
class TWEMMaterialMapSource;

// Copies the image in (the buffers grow when they are smaller) and notes it as their
// origin. False, with the snapshots noted as holding nothing, when there is no
// application or the image is not RGB.
bool TakePaintSnapshots(TWEMMaterialMapSource& image);
// Whether the snapshots hold this image's pixels at its present size; withAlpha: its
// mask as well.
bool PaintSnapshotsHold(TWEMMaterialMapSource& image, bool withAlpha);
// Whether the image has a mask of its own size to paint into.
bool HasPaintAlphaPlane(TWEMMaterialMapSource& image);
