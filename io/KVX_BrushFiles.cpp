// Brush shapes and brush textures from image files.
//
// Map of this file:
//   outline rays     the 256 rays, pulled in until they meet the shape, then smoothed
//   outline mask     the fan of ray triangles through the shared rasterizer, plus the shape
//   loaders          LoadBrushShape, LoadBrushTileImage, ImportBrushTileImage
#include "io/KVX_IOManager.h"

#include "Renderer/Renderer4/KVX_ByteCoverTexel.h"
#include "Renderer/Renderer4/KVX_RasterSetup.h"
#include "Renderer/Renderer4/KVX_RowLockArray.h"
#include "Renderer/Renderer4/KVX_TriangleRasterizer.h"
#include "brushes/KVX_BrushShapeManager.h"
#include "brushes/KVX_BrushTileManager.h"
#include "core/EngineEvents.h"
#include "core/KVX_Application.h"
#include "core/KVX_WorkerManager.h"
#include "foundation/BlendTables.h"
#include "foundation/EventQueue.h"
#include "foundation/FileServices.h"
#include "foundation/ImageFiles.h"
#include "foundation/MemoryUtils.h"
#include "foundation/TWEMLanguage.h"
#include "foundation/TWEMSystem.h"
#include "platform/SystemInfo.h"
#include "scene/KVX_ViewportManager.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace {

constexpr int ErrorLoadingImageTextID = 1016;
// A shape keeps its grey picture and its outline mask, a byte a pixel each.
constexpr int64_t ShapeBytesPerPixel = 2;
constexpr int CannotOpenFileTextID = 1021;
constexpr const char* DamagedPicture = "it is damaged, or no picture this program can read";
constexpr int32_t RefreshToolOptionsEvent = 12015;

constexpr int RayCount = 256;
constexpr int MaxSmoothingPasses = 10000;

// ==== outline rays ====

struct OutlineRays {
    int32_t Width, Height;
    const unsigned char* Shape;
    float Cx, Cy;
    float Cos[RayCount], Sin[RayCount];
    float Radius[RayCount];
    unsigned char Finished[RayCount] = {};

    OutlineRays(const unsigned char* shape, int32_t w, int32_t h)
        : Width(w), Height(h), Shape(shape), Cx(static_cast<float>(w / 2)), Cy(static_cast<float>(h / 2))
    {
        const float start = static_cast<float>(std::max(w, h)) * std::sqrt(2.0f);
        for (int j = 0; j < RayCount; ++j) {
            const float angle = static_cast<float>((j * 0.00390625) * 6.283185307179586);
            Cos[j] = std::cos(angle);
            Sin[j] = std::sin(angle);
            Radius[j] = start;
        }
    }

    float X(int j, float r) const { return Cx + Cos[j] * r; }
    float Y(int j, float r) const { return Cy + Sin[j] * r; }
    // The pixel of ray j at radius r (coordinates truncated toward zero); false outside.
    bool Pixel(int j, float r, size_t& index) const
    {
        const float x = std::trunc(X(j, r)), y = std::trunc(Y(j, r));
        if (!(x >= 0.0f) || !(y >= 0.0f) || x >= static_cast<float>(Width) || y >= static_cast<float>(Height))
            return false;
        index = static_cast<size_t>(y) * static_cast<size_t>(Width) + static_cast<size_t>(x);
        return true;
    }

    // Every ray walks inwards in half-pixel steps to the first set pixel, or to radius 1.
    void Shrink()
    {
        for (bool changed = true; changed;) {
            changed = false;
            for (int j = 0; j < RayCount; ++j) {
                if (Finished[j]) continue;
                const float r = Radius[j];
                size_t at = 0;
                if (!Pixel(j, r, at)) {
                    Radius[j] = std::max(0.0f, r - 0.5f);
                    changed = true;
                    continue;
                }
                const float next = std::max(1.0f, r - 0.5f);
                // A step that leaves the picture ends the ray there (in pictures two pixels
                // across, radius 1 can lie outside: reading it would loop for ever).
                if (!Pixel(j, next, at) || Shape[at] != 0) Finished[j] = 1;
                if (std::fabs(r - next) > 0.25f) changed = true;
                Radius[j] = next;
            }
        }
    }

    // Points lying in a dent of the outline take the mean radius of their neighbours.
    void Smooth()
    {
        for (int pass = 0; pass < MaxSmoothingPasses; ++pass) {
            bool changed = false;
            for (int j = 0; j < RayCount; ++j) {
                const int n = (j + 1) % RayCount, q = (j + RayCount - 1) % RayCount;
                const float px = X(j, Radius[j]), py = Y(j, Radius[j]);
                const float nx = X(n, Radius[n]), ny = Y(n, Radius[n]);
                const float qx = X(q, Radius[q]), qy = Y(q, Radius[q]);
                const float dx = (px - nx) + (px - qx), dy = (py - ny) + (py - qy);
                if (!(dx * (px - Cx) + dy * (py - Cy) > 0.0f)) {
                    Radius[j] = (Radius[q] + Radius[n]) * 0.5f;
                    changed = true;
                }
            }
            if (!changed) break;
        }
        for (float& r : Radius) r = std::max(0.0f, r + 1.0f);
    }
};

// ==== outline mask ====

void BuildOutlineMask(TWEMImageMap& outline, const unsigned char* shape, int32_t w, int32_t h)
{
    OutlineRays rays(shape, w, h);
    rays.Shrink();
    rays.Smooth();

    outline.SetSize(w, h, 1);
    outline.Fill(0);
    unsigned char* mask = outline.GetPixels();
    if (!Div255Table) BuildBlendTables();
    if (!GammaTable) BuildGammaTable();
    KVX_RowLockArray locks;
    locks.Resize(h);
    KVX_RasterSetup s;
    s.DestWidth = s.DestRowWidth = w;
    s.DestHeight = h;
    s.DestPixels = s.SnapshotPixels = mask;
    s.DestBytesPerPixel = 1;
    s.RowLocks = locks.Sections();
    s.LockRows = true;
    s.StepPointers = true;
    KVX_ByteCoverTexel fill; // 255 in the mask
    for (int j = 0; j < RayCount; ++j) {
        const int n = (j + 1) % RayCount;
        s.DestCorners[0] = {rays.Cx, rays.Cy, 0.0f};
        s.DestCorners[1] = {rays.X(n, rays.Radius[n]), rays.Y(n, rays.Radius[n]), 0.0f};
        s.DestCorners[2] = {rays.X(j, rays.Radius[j]), rays.Y(j, rays.Radius[j]), 0.0f};
        KVX_TriangleRasterizer::Rasterize(s, fill);
    }
    // Parts of the shape beyond the smoothed outline (a spike no ray met) stay inside.
    const size_t count = static_cast<size_t>(w) * static_cast<size_t>(h);
    for (size_t i = 0; i < count; ++i)
        if (shape[i]) mask[i] = 255;
    outline.MarkChanged();
}

KVX_WorkerManager* Registry()
{
    return GetManagers();
}

int64_t ShapeBytes(int32_t width, int32_t height)
{
    return int64_t(width) * int64_t(height) * ShapeBytesPerPixel;
}

} // namespace

// ==== loaders ====

// Weighed before it is decoded, as the maps of a project are.
std::string KVX_IOManager::BrushPictureProblem(const std::string& path, int64_t (*keptBytes)(int32_t, int32_t))
{
    struct stat st;
    if (path.empty() || ::stat(path.c_str(), &st) != 0) return "it does not exist";
    if (!S_ISREG(st.st_mode)) return "it is not a regular file";
    if (st.st_size == 0) return "it is empty";
    int width = 0, height = 0;
    if (!ReadImageFileSize(path, width, height)) return "it is no picture this program can read, or it is damaged";
    if (width > MaxBrushPictureSide || height > MaxBrushPictureSide)
        return FormatLimited(1000, "it is %d x %d pixels, and a brush picture may be at most %d pixels on a side",
                             width, height, MaxBrushPictureSide);
    const uint64_t needed = uint64_t(width) * uint64_t(height) * 4u + uint64_t(keptBytes(width, height));
    const uint64_t memory = platform::MachineMemoryBytes();
    if (needed <= memory) return {};
    return FormatLimited(1000, "its %d x %d pixels need %llu MB of memory, and this machine has %llu MB", width, height,
                         static_cast<unsigned long long>(needed >> 20), static_cast<unsigned long long>(memory >> 20));
}

bool KVX_IOManager::LoadBrushShape(const std::string& path)
{
    KVX_WorkerManager* managers = Registry();
    KVX_BrushShapeManager* shapes = managers ? managers->BrushShapeManager : nullptr;
    if (!shapes) return false;
    const auto refuse = [&](const std::string& reason) {
        WEMSystem().ShowWarning("%s", (FillTextSlot(ErrorLoadingImageTextID, path) + ": " + reason).c_str());
        return false;
    };
    if (const std::string problem = BrushPictureProblem(path, ShapeBytes); !problem.empty()) return refuse(problem);
    unsigned char* pixels = nullptr;
    int w = 0, h = 0;
    const bool loaded = LoadImageFile(path, pixels, w, h, nullptr, false, false);
    std::unique_ptr<unsigned char, MemFreeDeleter> owned(pixels);
    if (!loaded || w < 2 || h < 2) return refuse(loaded ? "it is smaller than 2 x 2 pixels" : DamagedPicture);
    TWEMImageMap& shape = shapes->ShapeImage;
    shape.ClearScaledCopies();
    shape.SetSize(w, h, 1);
    unsigned char* grey = shape.GetPixels();
    const size_t count = static_cast<size_t>(w) * static_cast<size_t>(h);
    for (size_t i = 0; i < count; ++i) {
        const unsigned char* p = pixels + 4 * i;
        grey[i] = static_cast<unsigned char>((p[0] + p[1] + p[2]) / 3);
    }
    owned.reset();
    shape.MarkChanged();
    shapes->Invalidate();
    PostEventID(RefreshAllEvent);
    BuildOutlineMask(shapes->OutlineImage, grey, w, h);
    return true;
}

bool KVX_IOManager::LoadBrushTileImage(const std::string& path)
{
    KVX_WorkerManager* managers = Registry();
    KVX_BrushTileManager* tiles = managers ? managers->BrushTileManager : nullptr;
    if (!tiles) return false;
    const auto refresh = [&] {
        PostEventID(RefreshAllEvent);
        if (managers->ViewportManager) managers->ViewportManager->RedrawAllViewports();
        if (managers->BrushShapeManager) managers->BrushShapeManager->Invalidate();
    };
    if (path.empty()) {
        // No file: the texture is turned off. Its old pixels stay, unused while no texture
        // counts as loaded.
        BrushTileImageFileName.clear();
        tiles->HasBrushImage = 0;
        tiles->TextureAspect = 1.0f;
        refresh();
        return false;
    }
    // A picture that cannot be used leaves the texture in use as it was.
    const auto refuse = [&](const std::string& reason) {
        WEMSystem().ShowWarning("%s", (FillTextSlot(CannotOpenFileTextID, path) + ": " + reason).c_str());
        return false;
    };
    if (const std::string problem = BrushPictureProblem(path, KVX_BrushTileManager::TextureBytes); !problem.empty())
        return refuse(problem);
    unsigned char* pixels = nullptr;
    int w = 0, h = 0;
    float aspect = 1.0f;
    const bool loaded = LoadImageFile(path, pixels, w, h, &aspect, false, false);
    std::unique_ptr<unsigned char, MemFreeDeleter> owned(pixels);
    if (!loaded) return refuse(DamagedPicture);
    const size_t count = static_cast<size_t>(w) * static_cast<size_t>(h);
    for (size_t i = 0; i < count; ++i) {
        unsigned char* p = pixels + 4 * i;
        if (p[3] == 0) p[0] = p[1] = p[2] = 0;
    }
    if (!tiles->SetBrushTexture(pixels, w, h, 4, nullptr)) return refuse("there is not enough memory for its images");
    tiles->TextureAspect = aspect;
    tiles->SourceImage.Text = path;
    BrushTileImageFileName = path;
    refresh();
    return true;
}

bool KVX_IOManager::ImportBrushTileImage(const std::string& path)
{
    // Only what is not there at all goes without a word; a FIFO or a folder is told.
    struct stat st;
    if (path.empty() || ::stat(path.c_str(), &st) != 0) return false;
    PostEventID(RefreshToolOptionsEvent);
    PostEventID(RefreshToolsEvent);
    return LoadBrushTileImage(path);
}
