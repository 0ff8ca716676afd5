/*
 * Copies an image's RGB and mask into buffers owned by the application, and later tells whether
 * they still belong to a given image. The buffers are reused between strokes, so their stored size
 * is a capacity, while PaintSnapshotTaken records the image and size last copied.
 */
#include "brushes/PaintSnapshots.h"

#include "core/KVX_Application.h"
#include "foundation/MemoryUtils.h"
#include "foundation/TWEMThreadCruncher.h"
#include "materials/TWEMMaterialMapSource.h"

bool HasPaintAlphaPlane(TWEMMaterialMapSource& image)
{
    TWEMImageMap& mask = image.GetMask();
    return image.IsMaskSizeValid() && mask.GetBytesPerPixel() == 1 && image.GetMaskPixels() != nullptr;
}

bool TakePaintSnapshots(TWEMMaterialMapSource& image)
{
    KVX_Application* app = GetApplication();
    if (!app) return false;
    // Cleared before any check, so an early return cannot leave the previous image noted as the
    // origin.
    app->PaintSnapshotTaken = {};
    // Held to the end, so that size, pixels and mask are read under one lock.
    TWEMRecursiveLockScope scope(image.GetLock());
    const int32_t w = image.GetWidth(), h = image.GetHeight();
    const unsigned char* rgb = image.GetBytesPerPixel() == 3 ? image.GetPixels() : nullptr;
    if (!rgb || w <= 0 || h <= 0) return false;
    const size_t pixels = TWEMImageMap::ByteCount(w, h, 1);
    const size_t rgbBytes = TWEMImageMap::ByteCount(w, h, 3);
    const size_t held = TWEMImageMap::ByteCount(app->PaintSnapshotWidth, app->PaintSnapshotHeight, 1);
    // Capacity counts pixels, not sides: buffers made for 80 x 80 (6400) are kept for a 100 x 50
    // image (5000).
    if (!app->PaintSnapshotRGB || !app->PaintSnapshotAlpha || held < pixels) {
        MemFree(app->PaintSnapshotRGB);
        MemFree(app->PaintSnapshotAlpha);
        app->PaintSnapshotRGB = app->PaintSnapshotAlpha = nullptr;
        app->PaintSnapshotWidth = app->PaintSnapshotHeight = 0;
        app->PaintSnapshotRGB = MemAllocBytes(rgbBytes);
        app->PaintSnapshotAlpha = MemAllocBytes(pixels);
        app->PaintSnapshotWidth = w;
        app->PaintSnapshotHeight = h;
    }
    ParallelMemCopy(app->PaintSnapshotRGB, rgb, rgbBytes);
    const bool alpha = HasPaintAlphaPlane(image);
    if (alpha) ParallelMemCopy(app->PaintSnapshotAlpha, image.GetMaskPixels(), pixels);
    // Noted only after the copies, with the image's own size rather than the buffers'.
    app->PaintSnapshotTaken = {image.GetID(), w, h, alpha};
    return true;
}

bool PaintSnapshotsHold(TWEMMaterialMapSource& image, bool withAlpha)
{
    const KVX_Application* app = GetApplication();
    if (!app || !app->PaintSnapshotRGB) return false;
    const KVX_Application::PaintSnapshotOrigin& taken = app->PaintSnapshotTaken;
    // ID 0 means no origin is noted.
    if (taken.ImageID == 0 || taken.ImageID != image.GetID() || taken.Width != image.GetWidth() ||
        taken.Height != image.GetHeight())
        return false;
    return !withAlpha || (taken.HasAlpha && app->PaintSnapshotAlpha);
}
