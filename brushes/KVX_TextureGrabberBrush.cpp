// The texture picker: its options, the path it collects while dragging, the pick on release
// and the dashed outline of the region.
//
// Map of this file:
//   helpers     pixel positions, the pictures' common size
//   the tool    construction, options, mouse and motion
//   the pick    region, pixels, freehand mask, brush texture, feather
//   overlay     the dashed outline
#include "brushes/KVX_TextureGrabberBrush.h"

#include "Renderer/Renderer4/KVX_Renderer4State.h"
#include "brushes/KVX_BrushTileManager.h"
#include "core/KVX_Application.h"
#include "core/KVX_WorkerManager.h"
#include "foundation/EventQueue.h"
#include "foundation/KVX_GL_Texture.h"
#include "foundation/TWEMLanguage.h"
#include "foundation/TWEMOutline2D.h"
#include "foundation/TWEMSystem.h"
#include "scene/KVX_Viewport.h"
#include "tools/KVX_ToolDrawList.h"
#include "tools/ToolImages.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace {

// ==== helpers ====

constexpr int GrabberTextID = 898, GrabberHelpTextID = 899;
constexpr int GrabberFeatherTextID = 1466, GrabberFeatherHelpTextID = 1467;
constexpr int GrabberFreehandTextID = 1468, GrabberFreehandHelpTextID = 1469;
constexpr int GrabberUnlitTextID = 998, GrabberUnlitHelpTextID = 999;
constexpr int GrabberChannelTextID = 1075;
// OnMouse refuses a viewport in another display mode, so Pick is reached from there only in this
// one.
constexpr int32_t GrabberDisplayMode = 3;
constexpr int32_t GrabbedTextureEvent = 12016;

// A pixel position truncated toward zero, as a cast would, but defined for any float.
int32_t GrabberPixel(float v)
{
    // A NaN differs from itself and ends here as 0; std::clamp would let it through, and casting
    // it to an integer is undefined.
    if (!(v == v)) return 0;
    constexpr float limit = 1.0e9f;
    // The limit of 1e9 fits into int32_t, so even an infinite value casts to a defined number.
    // Pick later clamps the result to the pictures.
    return int32_t(std::clamp(v, -limit, limit));
}

// A pixel column and row (from the bottom) of a point in viewport coordinates.
struct GrabberPoint {
    float X, Y;
};
GrabberPoint GrabberPixels(const KVX_Viewport& viewport, float x, float y)
{
    // Negating y turns the vertical axis over, so that rows count upwards from the bottom, the
    // order in which Pick indexes the picture rows.
    return {viewport.NDCToScreenX(x), viewport.NDCToScreenY(-y)};
}

// minBytes is the number of bytes per pixel the caller is going to read: 3 for colours alone, 4
// when the alpha at byte 3 is needed too.
bool GrabberReadable(TWEMImageMap& image, int32_t minBytes)
{
    return image.GetBytesPerPixel() >= minBytes && image.GetWidth() > 0 && image.GetHeight() > 0 &&
           image.GetPixels() != nullptr;
}

} // namespace

// ==== the tool ====

KVX_TextureGrabberBrush::KVX_TextureGrabberBrush()
{
    // The text goes through "%s" so that a percent sign in a translation is not read as a format.
    SetName("%s", UIText(GrabberTextID));
    SetDescription("%s", UIText(GrabberHelpTextID));
    IconTexture = FindTexture("GrabTexture");
    CursorImage = FindCursorImage("GrabTexture");
    if (CursorImage) CursorHotspot = {5, 2};
    // Clears just these two bits; the other flags set by the base classes stay.
    BehaviourFlags &= ~(MirrorPaintingAllowed | SymmetryAware);
}

void KVX_TextureGrabberBrush::CreateParameters()
{
    // The controls get the addresses of the fields that Pick and DrawOverlay read. The base
    // class's version is not called, which keeps its options out.
    AddPercentParameter(UIText(GrabberFeatherTextID), UIText(GrabberFeatherHelpTextID), &Feather, 0.0f, 1.0f);
    AddCheckBoxParameter(UIText(GrabberFreehandTextID), UIText(GrabberFreehandHelpTextID), &Freehand);
    AddCheckBoxParameter(UIText(GrabberUnlitTextID), UIText(GrabberUnlitHelpTextID), &PickUnlitColors);
}

bool KVX_TextureGrabberBrush::OnMouse(KVX_Mesh* mesh, KVX_Viewport* viewport, int32_t button, int32_t state, float x,
                                      float y)
{
    if (!KVX_Brush::OnMouse(mesh, viewport, button, state, x, y)) return false;
    // Tested for each state, not just the press, so a viewport switched to another mode during the
    // drag gets no pick at the release.
    if (!viewport || viewport->DisplayMode != GrabberDisplayMode) {
        if (state == 0) WEMSystem().ShowWarningIfNew("%s", UIText(GrabberChannelTextID));
        return false;
    }
    // State 0 is the press and 1 the release. The path is emptied here rather than after the pick,
    // so a refused press leaves the old points in place.
    if (state == 0) {
        Points.clear();
        return true;
    }
    if (state == 1) return Pick(viewport, x, y);
    return true;
}

bool KVX_TextureGrabberBrush::OnMotion(KVX_Mesh*, KVX_Viewport*, float x, float y)
{
    // Pick looks at Freehand only at the release, so the path has to be complete whatever the
    // option was during the drag.
    AppendPoint(x, y);
    return true;
}

// ==== the pick ====

int32_t KVX_TextureGrabberBrush::FeatherPasses(int32_t width, int32_t height, float feather)
{
    // The squares are summed in 64 bits, since those of large sides would overflow 32. For 301 x
    // 401 pixels, dx is 300, dy is 400 and the diagonal is 500; a feather of 0.1 then gives 50
    // passes.
    const int64_t dx = std::max(width - 1, 0), dy = std::max(height - 1, 0);
    // From integers, in single precision.
    const float diagonal = std::trunc(std::sqrt(float(dx * dx + dy * dy)));
    // Written as a negated comparison so that a NaN feather also gives 0 passes.
    if (!(feather > 0.0f)) return 0;
    return int32_t(std::min(diagonal * feather, diagonal));
}

// Finds the region, copies its pixels into a local RGBA buffer, cuts out the freehand loop there
// and hands the buffer to the tile manager. The checks of region, pictures and managers come
// before that hand-over, so failing one of them changes nothing.
bool KVX_TextureGrabberBrush::Pick(KVX_Viewport* viewport, float x, float y)
{
    if (!viewport || !viewport->r4s) return false;
    KVX_Renderer4State& render = *viewport->r4s;
    // With Freehand on but no points collected, the rectangle from the stroke start to the release
    // is used instead.
    const bool freehand = Freehand && !Points.empty();

    // Corners in pixels, rows from the bottom.
    int32_t x0, x1, y0, y1;
    if (freehand) {
        // Inverted extremes, which the first point replaces; freehand guarantees that there is
        // one.
        x0 = y0 = std::numeric_limits<int32_t>::max();
        x1 = y1 = std::numeric_limits<int32_t>::min();
        for (const auto& point : Points) {
            const GrabberPoint p = GrabberPixels(*viewport, point->X, point->Y);
            const int32_t px = GrabberPixel(p.X), py = GrabberPixel(p.Y);
            x0 = std::min(x0, px);
            x1 = std::max(x1, px);
            y0 = std::min(y0, py);
            y1 = std::max(y1, py);
        }
    } else {
        const GrabberPoint s = GrabberPixels(*viewport, StrokeStart.x, StrokeStart.y),
                           e = GrabberPixels(*viewport, x, y);
        const int32_t xs = GrabberPixel(s.X), xe = GrabberPixel(e.X), ys = GrabberPixel(s.Y), ye = GrabberPixel(e.Y);
        // Sorted per axis, so the drag may run in any direction.
        x0 = std::min(xs, xe);
        x1 = std::max(xs, xe);
        y0 = std::min(ys, ye);
        y1 = std::max(ys, ye);
    }

    // The pictures may be of another size than the viewport (a render before a resize):
    // each is read only where it has pixels.
    TWEMImageMap& lit = render.RenderedPixels;
    // Exactly four bytes are needed even when the colours come from the unlit picture, because the
    // alpha is read from the lit one.
    if (lit.GetBytesPerPixel() != 4 || !GrabberReadable(lit, 4)) return false;
    TWEMImageMap* colours = &lit;
    // An unlit picture that cannot be read is no failure: the lit colours are used.
    if (PickUnlitColors && GrabberReadable(render.UnlitRenderedPixels, 3)) colours = &render.UnlitRenderedPixels;
    // The part common to all three sizes: with a viewport 800 wide, a lit picture of 640 and an
    // unlit one of 800, W is 640.
    const int32_t W = std::min({viewport->Width, lit.GetWidth(), colours->GetWidth()});
    const int32_t H = std::min({viewport->Height, lit.GetHeight(), colours->GetHeight()});
    if (W <= 0 || H <= 0) return false;
    // A region wholly outside collapses onto the border: with W 800, columns 900 to 950 both
    // become 799, the width is 1 and the size test below refuses it.
    x0 = std::clamp(x0, 0, W - 1);
    x1 = std::clamp(x1, 0, W - 1);
    y0 = std::clamp(y0, 0, H - 1);
    y1 = std::clamp(y1, 0, H - 1);
    // Both corners belong to the region, hence the + 1.
    const int32_t width = x1 - x0 + 1, height = y1 - y0 + 1;
    if (width < 2 || height < 2) return false;

    KVX_WorkerManager* managers = GetManagers();
    KVX_BrushTileManager* tiles = managers ? managers->BrushTileManager : nullptr;
    if (!tiles) return false;

    std::vector<unsigned char> image(size_t(width) * size_t(height) * 4u);
    const unsigned char* litPixels = lit.GetPixels();
    const unsigned char* colourPixels = colours->GetPixels();
    // Each picture is stepped by its own width, as the two may differ in size; the colour picture
    // may also have 3 bytes per pixel where the lit one has 4.
    const size_t litRow = size_t(lit.GetWidth()), colourRow = size_t(colours->GetWidth());
    const size_t colourBytes = size_t(colours->GetBytesPerPixel());
    for (int32_t r = 0; r < height; ++r)
        for (int32_t c = 0; c < width; ++c) {
            // Row 0 of the copy is the region's lowest row. With x0 = 10 and y0 = 20, the output
            // pixel c = 2, r = 1 comes from column 12, row 21.
            const size_t sx = size_t(x0 + c), sy = size_t(y0 + r);
            const unsigned char* rgb = colourPixels + (sy * colourRow + sx) * colourBytes;
            unsigned char* out = image.data() + (size_t(r) * size_t(width) + size_t(c)) * 4u;
            out[0] = rgb[0];
            out[1] = rgb[1];
            out[2] = rgb[2];
            out[3] = litPixels[(sy * litRow + sx) * 4u + 3u];
        }

    if (freehand) {
        // The outline keeps the unclamped, fractional positions, so points beyond the picture's
        // edge still shape the loop. Its coordinates are those of x0 + c and y0 + r, not relative
        // to the region.
        std::vector<float> outline;
        outline.reserve(Points.size() * 2);
        for (const auto& point : Points) {
            const GrabberPoint p = GrabberPixels(*viewport, point->X, point->Y);
            outline.push_back(p.X);
            outline.push_back(p.Y);
        }
        TWEMOutline2D path;
        path.Build(outline.data(), int(Points.size()));
        for (int32_t r = 0; r < height; ++r)
            for (int32_t c = 0; c < width; ++c) {
                unsigned char& alpha = image[(size_t(r) * size_t(width) + size_t(c)) * 4u + 3u];
                // Pixels that are already transparent skip the outline test. Only the alpha is
                // cleared; the colours outside the loop stay in the buffer.
                if (alpha && !path.Contains(float(x0 + c), float(y0 + r))) alpha = 0;
            }
    }

    // The feather below works on the manager's SourceImage, not on this buffer, so the hand-over
    // has to come first.
    if (!tiles->SetBrushTexture(image.data(), width, height, 4, nullptr)) return false;

    const int32_t passes = FeatherPasses(width, height, Feather);
    tiles->SourceImage.BleedColours(passes);
    tiles->SourceImage.BlurAlpha(passes);
    // The feather has altered SourceImage after the hand-over, so the images made from it are
    // built again; without passes this is skipped.
    if (passes > 0) {
        tiles->PrepareTileImage();
        tiles->BuildCheckerImage();
    }
    // Posted only after a successful pick, once the feather and the rebuilt images are done.
    PostEventID(GrabbedTextureEvent);
    return true;
}

// ==== overlay ====

void KVX_TextureGrabberBrush::DrawOverlay(KVX_Mesh* mesh, KVX_Viewport* viewport, float x, float y)
{
    // Names KVX_Tool's version directly, which bypasses any override in the brush classes between.
    KVX_Tool::DrawOverlay(mesh, viewport, x, y);
    KVX_ToolDrawList* list = KVX_ToolDrawList::Target();
    if (!list || ButtonState.State != 0) return;
    list->LineWidth(1.0f);
    // Black dashes, then white ones in their gaps.
    for (int pass = 0; pass < 2; ++pass) {
        const float grey = float(pass);
        // The two masks share no bit and together fill all 16, so the white pass covers just the
        // gaps of the black one and the line shows on dark and light pictures.
        list->LineStipple(true, 1, pass == 0 ? 0xAAAA : 0x5555);
        list->Colour(grey, grey, grey);
        if (Freehand) {
            // A strip, not a loop: the edge from the last point back to the first is not drawn
            // during the drag.
            list->Begin(KVX_DrawPrimitive::LineStrip);
            for (const auto& point : Points) list->Vertex(point->X, point->Y);
        } else {
            list->Begin(KVX_DrawPrimitive::LineLoop);
            // The corners follow the rectangle's edge, as the loop joins them in this order. They
            // stay in viewport coordinates; only Pick converts to pixels.
            list->Vertex(StrokeStart.x, StrokeStart.y);
            list->Vertex(x, StrokeStart.y);
            list->Vertex(x, y);
            list->Vertex(StrokeStart.x, y);
        }
        list->End();
    }
    // Switched off again so that later drawing into the same list is not dashed.
    list->LineStipple(false);
}
