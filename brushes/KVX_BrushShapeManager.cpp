// The brush tip: the default shape, the cache test, the sampling of the tip masks, the
// outline points, the two preview pictures, and the stroke mask's mirror and dilation.
//
// Map of this file:
//   samplers          the tip sampler and the normalised bilinear samplers
//   default shape     LoadDefaultShape
//   cache             ValidateShapeCache
//   sampling          SampleShape: sizes, boost, masks, outline points
//   previews          BuildAdjustPreview, BuildTipPreviewTexture
//   stroke mask       MirrorStrokeMask, DilateStrokeMask
#include "brushes/KVX_BrushShapeManager.h"

#include "brushes/KVX_BrushTileManager.h"
#include "brushes/MaskDilation.h"
#include "core/KVX_Application.h"
#include "core/KVX_WorkerManager.h"
#include "foundation/FileServices.h"
#include "foundation/ErrorReporting.h"
#include "foundation/ImageFiles.h"
#include "foundation/TWEMMatrix4.h"
#include "foundation/TWEMSystem.h"
#include "io/KVX_IOManager.h"
#include "scene/KVX_Viewport.h"
#include "scene/KVX_ViewportManager.h"
#include "tools/KVX_Tool.h"
#include "tools/KVX_ToolManager.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr float ShapeTolerance = 1e-4f;
constexpr int32_t TipPreviewLargestSide = 512;

KVX_Viewport* CurrentViewport()
{
    KVX_WorkerManager* managers = GetManagers();
    return managers && managers->ViewportManager ? managers->ViewportManager->GetCurrentViewport() : nullptr;
}

KVX_Tool* CurrentTool()
{
    KVX_WorkerManager* managers = GetManagers();
    return managers && managers->ToolManager ? managers->ToolManager->GetCurrentTool() : nullptr;
}

// A tip side from a product in pixels: at least 1, at most the largest image side; what is
// not a number counts as the smallest.
int32_t TipSide(float pixels)
{
    if (!(pixels >= 1.0f)) return 1;
    if (pixels >= static_cast<float>(MaxMapSize)) return MaxMapSize;
    return static_cast<int32_t>(pixels);
}

// (int)(value x scale) clamped to 0..limit, in float first so no value reaches an
// undefined conversion.
int32_t ScaledByte(float value, float scale, int32_t limit)
{
    const float v = value * scale;
    if (!(v > 0.0f)) return 0;
    if (v >= static_cast<float>(limit)) return limit;
    return static_cast<int32_t>(v);
}

void SizeMask(TWEMImageMap& image, int32_t width, int32_t height)
{
    if (!image.HasPixels() || image.GetWidth() != width || image.GetHeight() != height ||
        image.GetBytesPerPixel() != 1)
        image.SetSize(width, height, 1);
}

// The tip's edge pixels, row by row: 2 or more, with a neighbour (left, right, above,
// below) outside the tip or below 2. Sixteen pixels are tested at once where SSE2 is; most
// of a tip is inside or empty, so most tests find nothing.
void AppendEdgePixels(const unsigned char* tip, int32_t W, int32_t H,
                      std::vector<KVX_BrushShapeManager::OutlinePoint>& out)
{
    const auto edge = [&](const unsigned char* row, int32_t i, int32_t j) {
        if (row[j] < 2) return false;
        return j == 0 || j + 1 == W || i == 0 || i + 1 == H || row[j - 1] < 2 || row[j + 1] < 2 || row[j - W] < 2 ||
               row[j + W] < 2;
    };
    for (int32_t i = 0; i < H; ++i) {
        const unsigned char* row = tip + static_cast<size_t>(i) * W;
        int32_t j = 0;
#if defined(__SSE2__)
        if (i > 0 && i + 1 < H) {
            // Pixels 1 .. W - 2 of an inner row, sixteen at a time: set is v >= 2.
            const __m128i one = _mm_set1_epi8(1);
            const auto set = [&](const unsigned char* p) {
                const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
                return _mm_andnot_si128(_mm_cmpeq_epi8(v, one), _mm_cmpeq_epi8(_mm_max_epu8(v, one), v));
            };
            if (edge(row, i, 0)) out.push_back({-W / 2, i - H / 2});
            for (j = 1; j + 16 <= W - 1; j += 16) {
                const __m128i here = set(row + j);
                const __m128i all = _mm_and_si128(_mm_and_si128(set(row + j - 1), set(row + j + 1)),
                                                  _mm_and_si128(set(row + j - W), set(row + j + W)));
                int bits = _mm_movemask_epi8(_mm_andnot_si128(all, here));
                while (bits) {
                    const int b = __builtin_ctz(static_cast<unsigned>(bits));
                    out.push_back({j + b - W / 2, i - H / 2});
                    bits &= bits - 1;
                }
            }
        }
#endif
        for (; j < W; ++j)
            if (edge(row, i, j)) out.push_back({j - W / 2, i - H / 2});
    }
}

} // namespace

// ==== samplers ====

unsigned char KVX_BrushShapeManager::SampleShapePixel(const unsigned char* image, int32_t w, int32_t h, float u,
                                                      float v)
{
    const ShapeSampleAxis ax = ShapeSampleAxis::At(u, w), ay = ShapeSampleAxis::At(v, h);
    return image && ax.Inside && ay.Inside ? ax.Sample(image, w, ay) : 0;
}

namespace {

// Column or row, its neighbour and the weight of the neighbour for a normalised position.
struct BilinearAxis {
    int32_t Low, High;
    float Fraction;
};

BilinearAxis NormalisedAxis(float t, int32_t size)
{
    const float x = t * static_cast<float>(size);
    int32_t low = 0;
    if (x >= static_cast<float>(size - 1)) low = size - 1;
    else if (x > 0.0f) low = static_cast<int32_t>(x);
    const int32_t high = std::min(low + 1, size - 1);
    return {low, high, std::clamp(x - static_cast<float>(low), 0.0f, 1.0f)};
}

void SampleNormalised(unsigned char* out, const unsigned char* image, int32_t w, int32_t h, int32_t channels,
                      float u, float v)
{
    if (!image || w <= 0 || h <= 0) {
        std::fill(out, out + channels, static_cast<unsigned char>(0));
        return;
    }
    const BilinearAxis ax = NormalisedAxis(u, w), ay = NormalisedAxis(v, h);
    const size_t stride = static_cast<size_t>(w) * static_cast<size_t>(channels);
    const unsigned char* row0 = image + static_cast<size_t>(ay.Low) * stride;
    const unsigned char* row1 = image + static_cast<size_t>(ay.High) * stride;
    const size_t c0 = static_cast<size_t>(ax.Low) * channels, c1 = static_cast<size_t>(ax.High) * channels;
    for (int32_t c = 0; c < channels; ++c) {
        const float top = row0[c0 + c] + (row0[c1 + c] - row0[c0 + c]) * ax.Fraction;
        const float bottom = row1[c0 + c] + (row1[c1 + c] - row1[c0 + c]) * ax.Fraction;
        out[c] = static_cast<unsigned char>(top + (bottom - top) * ay.Fraction);
    }
}

} // namespace

void KVX_BrushShapeManager::SampleBilinear8(unsigned char* out, const unsigned char* image, int32_t width,
                                            int32_t height, float u, float v)
{
    SampleNormalised(out, image, width, height, 1, u, v);
}

void KVX_BrushShapeManager::SampleBilinear32(unsigned char* out, const unsigned char* image, int32_t width,
                                             int32_t height, float u, float v)
{
    SampleNormalised(out, image, width, height, 4, u, v);
}

// ==== default shape ====

KVX_BrushShapeManager::KVX_BrushShapeManager() = default;
KVX_BrushShapeManager::~KVX_BrushShapeManager() = default;

void KVX_BrushShapeManager::LoadDefaultShape(bool force)
{
    if (ShapeImage.HasPixels() && !force) return;
    TWEMSystem& system = WEMSystem();
    const std::string path = system.DataRoot + DefaultShapePath;
    if (!FileExists(path)) {
        system.ShowError("The file %s cannot be found.\n\nPlease re-install the software or manually replace it.",
                         path.c_str());
        // A broken installation: the end must not read as a success.
        system.QuitProgram(1);
    }
    KVX_WorkerManager* managers = GetManagers();
    if (!managers || !managers->IOManager) ThrowError("%s", "Please revisit build order");
    managers->IOManager->LoadBrushShape(path);
}

// ==== cache ====

bool KVX_BrushShapeManager::ValidateShapeCache()
{
    const KVX_Viewport* viewport = CurrentViewport();
    const KVX_Tool* tool = CurrentTool();
    if (!viewport || !tool) return false;
    if (viewport->Width != StrokeMask.GetWidth() || viewport->Height != StrokeMask.GetHeight()) Valid = 0;
    if (!(std::fabs(CachedSize - tool->GetSize()) <= ShapeTolerance) ||
        !(std::fabs(CachedHardness - tool->GetHardness()) <= ShapeTolerance))
        Valid = 0;
    return Valid != 0;
}

// ==== sampling ====

void KVX_BrushShapeManager::SampleShape(KVX_Viewport* viewport, float size, float hardness)
{
    if (!viewport) return;
    const int32_t viewWidth = std::max(viewport->Width, 1), viewHeight = std::max(viewport->Height, 1);
    SizeMask(StrokeMask, viewWidth, viewHeight);

    // The tip: Size x the viewport's width, keeping the shape's and the brush image's
    // proportions. Every quotient is taken in float and checked before it becomes a side.
    const int32_t sw = ShapeImage.GetBytesPerPixel() == 1 ? ShapeImage.GetWidth() : 0;
    const int32_t sh = ShapeImage.GetBytesPerPixel() == 1 ? ShapeImage.GetHeight() : 0;
    const unsigned char* shape = sw > 0 && sh > 0 ? ShapeImage.GetPixels() : nullptr;
    float aspect = viewport->Aspect;
    if (!(aspect > 0.0f) || !std::isfinite(aspect)) aspect = static_cast<float>(viewHeight) / viewWidth;
    float tipAspect = 1.0f;
    if (KVX_WorkerManager* managers = GetManagers())
        if (managers->BrushTileManager) tipAspect = managers->BrushTileManager->GetTipAspect();
    if (!(tipAspect > 0.0f) || !std::isfinite(tipAspect)) tipAspect = 1.0f;
    const int32_t W = TipSide(static_cast<float>(viewWidth) * size);
    // The height is truncated before the shape's proportion divides it, as the width is.
    const float firstHeight = static_cast<float>(viewHeight) * size / aspect / tipAspect;
    float heightPixels = firstHeight >= 1.0f ? std::trunc(std::min(firstHeight, 1e9f)) : 0.0f;
    if (shape && static_cast<float>(sw) / static_cast<float>(sh) > 1e-30f)
        heightPixels /= static_cast<float>(sw) / static_cast<float>(sh);
    const int32_t H = TipSide(heightPixels);

    SizeMask(TipMask, W, H);
    SizeMask(HardTipMask, W, H);
    SizeMask(TipOutlineMask, W, H);
    StrokeMask.Fill(0);
    OutlinePoints.clear();

    // Hardness 0 keeps the shape, 0.5 multiplies it by 4, 1 makes every non-zero byte 255.
    const float h = std::clamp(std::isfinite(hardness) ? hardness : 0.0f, 0.0f, 1.0f);
    const int32_t boost = ScaledByte(h * h * h * h * h * h, 255.0f, 255) + 1;
    if (shape) {
        SizeMask(BoostedShapeImage, sw, sh);
        unsigned char* boosted = BoostedShapeImage.GetPixels();
        const size_t count = static_cast<size_t>(sw) * static_cast<size_t>(sh);
        for (size_t i = 0; i < count; ++i) boosted[i] = static_cast<unsigned char>(std::min(255, shape[i] * boost));
    } else {
        BoostedShapeImage.SetSize(0, 0, 1);
    }

    // Every tip pixel is written below: the masks need no clearing first.
    unsigned char* tip = TipMask.GetPixels();
    unsigned char* outline = TipOutlineMask.GetPixels();
    unsigned char* hard = HardTipMask.GetPixels();
    if (W == 1) {
        const size_t count = static_cast<size_t>(H);
        std::fill(tip, tip + count, static_cast<unsigned char>(0));
        std::fill(outline, outline + count, static_cast<unsigned char>(0));
        std::fill(hard, hard + count, static_cast<unsigned char>(0));
        tip[0] = outline[0] = hard[0] = 255;
    } else if (!shape) {
        TipMask.Fill(0);
        TipOutlineMask.Fill(0);
        HardTipMask.Fill(0);
    } else {
        const unsigned char* outlineShape =
            OutlineImage.GetWidth() == sw && OutlineImage.GetHeight() == sh && OutlineImage.GetBytesPerPixel() == 1
                ? OutlineImage.GetPixels()
                : nullptr;
        // The columns' sample positions, as j x sW / W, once for every row. They grow with
        // j, so the columns inside the shape are one run: jBegin .. jEnd - 1.
        std::vector<ShapeSampleAxis> columns(static_cast<size_t>(W));
        int32_t jBegin = W, jEnd = 0;
        for (int32_t j = 0; j < W; ++j) {
            columns[j] = ShapeSampleAxis::At(static_cast<float>(j) * static_cast<float>(sw) / static_cast<float>(W), sw);
            if (columns[j].Inside) jBegin = std::min(jBegin, j), jEnd = j + 1;
        }
        if (jEnd < jBegin) jEnd = jBegin;
        for (int32_t i = 0; i < H; ++i) {
            const ShapeSampleAxis row =
                ShapeSampleAxis::At(static_cast<float>(i) * static_cast<float>(sh) / static_cast<float>(H), sh);
            const size_t first = static_cast<size_t>(i) * static_cast<size_t>(W);
            unsigned char* tipRow = tip + first;
            unsigned char* hardRow = hard + first;
            unsigned char* outlineRow = outline + first;
            if (!row.Inside) {
                std::fill(tipRow, tipRow + W, static_cast<unsigned char>(0));
                std::fill(hardRow, hardRow + W, static_cast<unsigned char>(0));
                std::fill(outlineRow, outlineRow + W, static_cast<unsigned char>(0));
                continue;
            }
            std::fill(tipRow, tipRow + jBegin, static_cast<unsigned char>(0));
            std::fill(tipRow + jEnd, tipRow + W, static_cast<unsigned char>(0));
            std::fill(outlineRow, outlineRow + jBegin, static_cast<unsigned char>(0));
            std::fill(outlineRow + jEnd, outlineRow + W, static_cast<unsigned char>(0));
            if (outlineShape) {
                for (int32_t j = jBegin; j < jEnd; ++j) {
                    tipRow[j] = columns[j].Sample(shape, sw, row);
                    outlineRow[j] = columns[j].Sample(outlineShape, sw, row);
                }
            } else {
                for (int32_t j = jBegin; j < jEnd; ++j) tipRow[j] = columns[j].Sample(shape, sw, row);
                std::fill(outlineRow + jBegin, outlineRow + jEnd, static_cast<unsigned char>(0));
            }
            // Below hardness 0.4 the boost is 1: the hard tip is the tip.
            if (boost == 1)
                std::memcpy(hardRow, tipRow, static_cast<size_t>(W));
            else
                for (int32_t j = 0; j < W; ++j) hardRow[j] = static_cast<unsigned char>(std::min(255, tipRow[j] * boost));
        }
    }

    // The fixed cross of the cursor, then every edge pixel of the tip, row by row: a pixel
    // of 2 or more with a neighbour (left, right, above, below) outside the tip or below 2.
    static constexpr OutlinePoint Marker[13] = {{0, 0},  {2, 0},  {-2, 0}, {0, 2},  {0, -2}, {4, 0}, {-4, 0},
                                                {0, 4},  {0, -4}, {6, 0},  {-6, 0}, {0, 6},  {0, -6}};
    OutlinePoints.assign(std::begin(Marker), std::end(Marker));
    AppendEdgePixels(tip, W, H, OutlinePoints);

    BuildTipPreviewTexture();
    Valid = 1;
    CachedSize = size;
    CachedHardness = hardness;
    BuildAdjustPreview();
}

// ==== previews ====

void KVX_BrushShapeManager::BuildAdjustPreview()
{
    const KVX_Tool* tool = CurrentTool();
    if (!tool || HardTipMask.GetBytesPerPixel() != 1) {
        AdjustPreviewImage.CopyPixelsFrom(HardTipMask);
        AdjustPreviewImage.MarkChanged();
        return;
    }
    if (AdjustPreviewImage.GetWidth() != HardTipMask.GetWidth() || AdjustPreviewImage.GetHeight() != HardTipMask.GetHeight() ||
        AdjustPreviewImage.GetBytesPerPixel() != 1)
        AdjustPreviewImage.SetSize(HardTipMask.GetWidth(), HardTipMask.GetHeight(), 1);
    const int32_t threshold = ScaledByte(tool->GetDensity(), 1000.0f, 1000);
    const int32_t strength = ScaledByte(tool->GetStrength(), 255.0f, 255);
    const unsigned char* hard = HardTipMask.GetPixels();
    unsigned char* p = AdjustPreviewImage.GetPixels();
    const size_t count = AdjustPreviewImage.GetByteCount();
    if (threshold >= 1000 && strength == 255) {
        // Every draw would keep every byte as it is: no draw changes the picture.
        std::memcpy(p, hard, count);
    } else if (threshold >= 1000 || threshold <= 0) {
        for (size_t i = 0; i < count; ++i)
            p[i] = threshold > 0 ? static_cast<unsigned char>(hard[i] * strength / 255) : 0;
    } else {
        // A generator of its own: the shared one is not reseeded behind its users' backs.
        PreviewRandom.Seed(PreviewSeed ? PreviewSeed() : static_cast<uint32_t>(std::time(nullptr)));
        for (size_t i = 0; i < count; ++i)
            p[i] = PreviewRandom.Uniform(1000) < threshold ? static_cast<unsigned char>(hard[i] * strength / 255) : 0;
    }
    AdjustPreviewImage.MarkChanged();
}

void KVX_BrushShapeManager::BuildTipPreviewTexture()
{
    KVX_WorkerManager* managers = GetManagers();
    KVX_TextureBrushImage* image = managers && managers->BrushTileManager
                                       ? managers->BrushTileManager->GetCurrentColorizeTextureBrushImage()
                                       : nullptr;
    if (!image || image->GetBytesPerPixel() != 4 || image->GetWidth() <= 0 || image->GetHeight() <= 0) return;
    const int32_t d = static_cast<int32_t>(std::min<int64_t>(RoundToPowerOfTwo(image->GetWidth()), TipPreviewLargestSide));
    const int32_t f = static_cast<int32_t>(std::min<int64_t>(RoundToPowerOfTwo(image->GetHeight()), TipPreviewLargestSide));
    if (TipPreviewImage.GetWidth() != d || TipPreviewImage.GetHeight() != f || TipPreviewImage.GetBytesPerPixel() != 4)
        TipPreviewImage.SetSize(d, f, 4);
    const unsigned char* colours = image->GetPixels();
    const unsigned char* tip = TipMask.GetPixels();
    unsigned char* out = TipPreviewImage.GetPixels();
    for (int32_t i = 0; i < f; ++i) {
        const float v = static_cast<float>(i) / static_cast<float>(f);
        for (int32_t j = 0; j < d; ++j) {
            const float u = static_cast<float>(j) / static_cast<float>(d);
            unsigned char* texel = out + (static_cast<size_t>(i) * d + j) * 4;
            SampleBilinear32(texel, colours, image->GetWidth(), image->GetHeight(), u, v);
            unsigned char inside = 0;
            SampleBilinear8(&inside, tip, TipMask.GetWidth(), TipMask.GetHeight(), u, v);
            texel[3] = inside ? 127 : 0;
        }
    }
    TipPreviewImage.MarkChanged();
}

// ==== stroke mask ====

void KVX_BrushShapeManager::MirrorStrokeMask()
{
    MirrorStrokeMaskRows(0, INT32_MAX);
}

void KVX_BrushShapeManager::MirrorStrokeMaskRows(int32_t top, int32_t bottom)
{
    KVX_WorkerManager* managers = GetManagers();
    const KVX_ToolManager* tools = managers ? managers->ToolManager : nullptr;
    if (!tools) return;
    const bool mirrorX = tools->GetMirrorX(), mirrorY = tools->GetMirrorY();
    unsigned char* p = StrokeMask.GetPixels();
    if ((!mirrorX && !mirrorY) || !p) return;
    const size_t w = static_cast<size_t>(StrokeMask.GetWidth()), h = static_cast<size_t>(StrokeMask.GetHeight());
    const size_t t = size_t(std::max(top, 0)), b = std::min(size_t(std::max(bottom, 0)), h);
    if (t >= b) return;
    const auto inBand = [&](size_t y) { return y >= t && y < b; };
    if (mirrorX) {
        for (size_t y = 0; y < h; ++y) {
            if (!inBand(y) && !(mirrorY && inBand(h - 1 - y))) continue;
            unsigned char* row = p + y * w;
            for (size_t k = 0; k < w / 2; ++k) row[k] = row[w - 1 - k] = std::max(row[k], row[w - 1 - k]);
        }
    }
    if (mirrorY) {
        for (size_t y = 0; y < h / 2; ++y) {
            if (!inBand(y) && !inBand(h - 1 - y)) continue;
            unsigned char* a = p + y * w;
            unsigned char* c = p + (h - 1 - y) * w;
            for (size_t x = 0; x < w; ++x) a[x] = c[x] = std::max(a[x], c[x]);
        }
    }
    StrokeMask.MarkChanged();
}

void KVX_BrushShapeManager::DilateStrokeMask(int32_t radius)
{
    unsigned char* p = StrokeMask.GetPixels();
    if (!p || radius <= 0 || StrokeMask.GetBytesPerPixel() != 1) return;
    DilateMaskSquare(p, StrokeMask.GetWidth(), StrokeMask.GetHeight(), radius);
    StrokeMask.MarkChanged();
}
