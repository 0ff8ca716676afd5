// The flood fill brush: the fill over the viewport's picture, the brush around it.
//
// Map of this file:
//   the fill          ColoursMatch, FloodFillRegion
//   construction and options
//   the shape step    ApplyShapeStroke, the view's picture, GetShapeBounds
#include "brushes/shapes/KVX_FloodFillBrush.h"

#include "Renderer/Renderer4/KVX_Renderer4State.h"
#include "brushes/KVX_BrushShapeManager.h"
#include "core/KVX_Application.h"
#include "core/KVX_WorkerManager.h"
#include "foundation/KVX_DepthBuffer.h"
#include "foundation/KVX_GL_Texture.h"
#include "foundation/TWEMLanguage.h"
#include "foundation/TWEMSystem.h"
#include "scene/KVX_CullingManager.h"
#include "scene/KVX_Viewport.h"
#include "tools/KVX_Parameter.h"
#include "tools/ToolImages.h"

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <vector>

// ==== the fill ====

bool ColoursMatch(const unsigned char* a, const unsigned char* b, int32_t t)
{
    // The limit is inclusive and applies to each channel by itself. With t = 12, (100, 100, 100)
    // matches (112, 88, 100) but not (113, 100, 100). A fourth byte is not read.
    return std::abs(int32_t(a[0]) - int32_t(b[0])) <= t && std::abs(int32_t(a[1]) - int32_t(b[1])) <= t &&
           std::abs(int32_t(a[2]) - int32_t(b[2])) <= t;
}

namespace {

// Each pixel is marked as it is pushed, so it enters the stack once: the stack never holds
// more than the picture's pixels, and the region is whole however large it is.
template <int Bytes>
int64_t FillFromSeed(const KVX_FloodFillInput& in)
{
    const int32_t W = in.Width, H = in.Height;
    // Widened before multiplying, so the product is formed in 64 bits.
    const int64_t seed = int64_t(in.SeedY) * W + in.SeedX;
    const unsigned char* picture = in.Picture;
    const float* depth = in.Depth;
    unsigned char* mask = in.Mask;
    unsigned char colour[3];
    std::copy_n(picture + seed * Bytes, 3, colour);
    const int32_t t = in.Tolerance;
    const auto matches = [&](int64_t i) { return ColoursMatch(colour, picture + i * Bytes, t); };
    std::vector<int32_t> stack(size_t(W) * size_t(H));
    size_t count = 0;
    int64_t marked = 0;
    // The seed is marked without a depth test, so a click beside a surface still marks its own
    // pixel and can spread to matching surface pixels next to it. It is counted only if it was not
    // marked before.
    if (!mask[seed]) ++marked;
    mask[seed] = 255;
    stack[count++] = int32_t(seed);
    const auto visit = [&](int64_t i) {
        // The mask test comes first: it keeps a pixel from being pushed twice, and marks left by
        // an earlier fill act as walls. The negated depth test also turns away a depth that is not
        // a number.
        if (mask[i] || !(depth[i] > 0.0f) || !matches(i)) return;
        mask[i] = 255;
        ++marked;
        stack[count++] = int32_t(i);
    };
    while (count > 0) {
        const int64_t i = stack[--count];
        // Recovers column and row from the index: with W = 640, 1283 is row 2, column 3.
        const int32_t y = int32_t(i / W), x = int32_t(i - int64_t(y) * W);
        // The edge tests matter because indices run on from row to row: without them, i + 1 at the
        // end of a row would be the first pixel of the next.
        if (x + 1 < W) visit(i + 1);
        if (x > 0) visit(i - 1);
        if (y + 1 < H) visit(i + W);
        if (y > 0) visit(i - W);
    }
    return marked;
}

} // namespace

bool FloodFillRegion(const KVX_FloodFillInput& in, int64_t* marked)
{
    // Zeroed before the checks, so a caller that ignores the result still reads 0 after a refusal.
    if (marked) *marked = 0;
    if (!in.Mask || !in.Picture || !in.Depth || in.Width <= 0 || in.Height <= 0) return false;
    if (in.SeedX < 0 || in.SeedX >= in.Width || in.SeedY < 0 || in.SeedY >= in.Height) return false;
    // The stack holds pixel indices as ints.
    if (int64_t(in.Width) * in.Height > int64_t(std::numeric_limits<int32_t>::max())) return false;
    int64_t count = 0;
    // The pixel size becomes a compile-time constant of the loop; sizes other than 3 and 4 are
    // refused.
    if (in.PictureBytes == 4) count = FillFromSeed<4>(in);
    else if (in.PictureBytes == 3) count = FillFromSeed<3>(in);
    else return false;
    if (marked) *marked = count;
    return true;
}

// ==== construction and options ====

namespace {

constexpr int FloodFillTextID = 1000, FloodFillHelpTextID = 1001;
constexpr int ToleranceTextID = 931, ToleranceHelpTextID = 932;
constexpr int32_t FillCullPerPolygon = 4;

KVX_WorkerManager* FillManagers()
{
    return GetManagers();
}

} // namespace

KVX_FloodFillBrush::KVX_FloodFillBrush()
{
    SetName("%s", UIText(FloodFillTextID));
    SetDescription("%s", UIText(FloodFillHelpTextID));
    IconTexture = FindTexture("PaintFloodFill");
    CursorImage = FindCursorImage("PaintFloodFill2");
    CursorHotspot.x = 4;
    CursorHotspot.y = 15;
    DeferredApply = 0;
    ClearPointsAtPress = 1;
    UsesPointerSampler = 0;
    ShapeMaskStroke = 1;
    // Restores the bit that the KVX_GeometryBrush constructor, which has already run, cleared.
    // ApplyShapeStroke does the mirroring on the finished mask.
    BehaviourFlags |= MirrorPaintingAllowed;
}

void KVX_FloodFillBrush::CreateParameters()
{
    KVX_GeometryBrush::CreateParameters();
    // Options are found by the address of their field, so the base has to add this one before it
    // can be taken out.
    RemoveParameter(&Thickness);
    AddPercentParameter(UIText(ToleranceTextID), UIText(ToleranceHelpTextID), &Tolerance, 0.0f, 1.0f);
}

void KVX_FloodFillBrush::DrawOverlay(KVX_Mesh* mesh, KVX_Viewport* viewport, float x, float y)
{
    KVX_Tool::DrawOverlay(mesh, viewport, x, y);
}

bool KVX_FloodFillBrush::CullsPerVertex() const
{
    KVX_WorkerManager* managers = FillManagers();
    const KVX_CullingManager* culling = managers ? managers->CullingManager : nullptr;
    // Methods 0 to 3 cull by vertex and 4 upwards do not; without a culling manager the answer is
    // false.
    return culling && culling->GetCullingMethod() < FillCullPerPolygon;
}

// ==== the shape step ====

void KVX_FloodFillBrush::ApplyShapeStroke(KVX_Mesh*, KVX_Viewport* viewport)
{
    KVX_WorkerManager* managers = FillManagers();
    KVX_BrushShapeManager* shapes = managers ? managers->BrushShapeManager : nullptr;
    if (!shapes || !viewport) return;
    TWEMImageMap& mask = shapes->StrokeMask;
    // Cleared ahead of the remaining checks, so a fill that is refused leaves an empty mask and
    // not the previous shape.
    mask.Fill(0);
    const int32_t W = mask.GetWidth(), H = mask.GetHeight();
    if (mask.GetBytesPerPixel() != 1 || !mask.GetPixels() || W <= 0 || H <= 0) return;
    // The pointer's pixel, rows counted from the bottom as in the mask.
    const auto pixel = [](float v) -> int64_t {
        // The cast cuts towards zero, so values between -1 and 0, such as -0.4, land on pixel 0.
        // Anything lower, not a number or too large for an int becomes -1, which the range check
        // below rejects.
        if (!(v > -1.0f) || v >= 2147483647.0f) return -1;
        return static_cast<int64_t>(v);
    };
    const int64_t sx = pixel(viewport->NDCToScreenX(LastPoint.x));
    // Screen rows count from the top, so they are flipped: at height 600, row 0 becomes 599 and
    // row 599 becomes 0.
    const int64_t sy = pixel(float(viewport->Height - 1) - viewport->NDCToScreenY(LastPoint.y));
    if (sx < 0 || sx >= W || sy < 0 || sy >= H) return;

    // The picture as the viewport last rendered it, its RGB copy when that is all there is.
    KVX_Renderer4State* render = viewport->r4s;
    TWEMImageMap* picture = nullptr;
    if (render)
        for (TWEMImageMap* candidate : {&render->RenderedPixels, &render->RenderedRGB})
            if (candidate->GetPixels() && candidate->GetBytesPerPixel() >= 3 && candidate->GetBytesPerPixel() <= 4) {
                picture = candidate;
                break;
            }
    KVX_DepthBuffer* depth = viewport->GetDepthBuffer();
    // Depth of any other type is treated as missing and leads to the warning below.
    const float* z = depth && depth->GetType() == KVX_DepthBuffer::TypeFloat ? depth->GetDataFloat() : nullptr;
    // The fill reads both at the mask's pixels: another size would read the wrong pixels,
    // or past their ends.
    if (!picture || !z || picture->GetWidth() != W || picture->GetHeight() != H || depth->GetWidth() != size_t(W) ||
        depth->GetHeight() != size_t(H)) {
        WEMSystem().ShowWarningIfNew("%s", "The flood fill needs the viewport's picture at the viewport's size: "
                                           "nothing was filled");
        return;
    }
    // The region can reach any pixel, so the stroke bounds cover the whole viewport, not the box
    // of what gets marked.
    StrokeBoundsMin = {-1.0f, -1.0f};
    StrokeBoundsMax = {1.0f, 1.0f};
    KVX_FloodFillInput fill;
    fill.Mask = mask.GetPixels();
    fill.Width = W;
    fill.Height = H;
    fill.Picture = picture->GetPixels();
    fill.PictureBytes = picture->GetBytesPerPixel();
    fill.Depth = z;
    fill.SeedX = int32_t(sx);
    fill.SeedY = int32_t(sy);
    // The fraction is cut, not rounded: the default 0.05 gives 12.75 and so 12. At 1 the limit is
    // 255 and every colour matches.
    fill.Tolerance = static_cast<int32_t>(std::clamp(Tolerance, 0.0f, 1.0f) * 255.0f);
    FloodFillRegion(fill);
    // Growing comes before mirroring so that the mirrored region carries the extra pixel too.
    shapes->DilateStrokeMask(1);
    shapes->MirrorStrokeMask();
    mask.MarkChanged();
}

void KVX_FloodFillBrush::GetShapeBounds(float& minX, float& minY, float& maxX, float& maxY, float, float)
{
    // Every early return leaves this empty rectangle, which BuildCustomMapping widens to a pixel
    // before dividing by its sides.
    minX = minY = maxX = maxY = 0.0f;
    KVX_WorkerManager* managers = FillManagers();
    KVX_BrushShapeManager* shapes = managers ? managers->BrushShapeManager : nullptr;
    if (!shapes) return;
    TWEMImageMap& mask = shapes->StrokeMask;
    const int32_t W = mask.GetWidth(), H = mask.GetHeight();
    const unsigned char* p = mask.GetBytesPerPixel() == 1 ? mask.GetPixels() : nullptr;
    if (!p || W <= 0 || H <= 0) return;
    // Each limit starts beyond the opposite edge, so the first marked row replaces all four; right
    // stays -1 when nothing is marked.
    int32_t left = W, right = -1, bottom = H, top = -1;
    for (int32_t i = 0; i < H; ++i) {
        const unsigned char* row = p + size_t(i) * size_t(W);
        const unsigned char* first = std::find_if(row, row + W, [](unsigned char b) { return b != 0; });
        // Skipping empty rows also guarantees that the backward search below finds a byte.
        if (first == row + W) continue;
        // base() of a reverse iterator points one past the byte found, hence the step back. For
        // the row 0, 0, 255, 255, 0, first is index 2, base() is 4 and last is 3.
        const unsigned char* last = std::find_if(std::make_reverse_iterator(row + W), std::make_reverse_iterator(row),
                                                 [](unsigned char b) { return b != 0; })
                                        .base() -
                                    1;
        left = std::min(left, int32_t(first - row));
        right = std::max(right, int32_t(last - row));
        bottom = std::min(bottom, i);
        top = std::max(top, i);
    }
    if (right < 0) return;
    // Uses the pixel's index, not its far edge: with W = 200, columns 50 to 149 give -0.5 to 0.49.
    // A single marked column therefore has no width until BuildCustomMapping widens it.
    minX = float(left) / float(W) * 2.0f - 1.0f;
    maxX = float(right) / float(W) * 2.0f - 1.0f;
    minY = float(bottom) / float(H) * 2.0f - 1.0f;
    maxY = float(top) / float(H) * 2.0f - 1.0f;
}
