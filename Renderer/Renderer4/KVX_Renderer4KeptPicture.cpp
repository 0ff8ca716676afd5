// The OpenGL picture a viewport keeps in the back buffer while the user drags: what the next
// render must draw of it, and what it was drawn from; and the software picture a state keeps,
// which a render drawing the same again leaves as it is.
//
// Map of this file:
//   rectangles
//   the picture's record
//   the render
//   what the picture depends on
//   the kept software picture
#include "Renderer/Renderer4/KVX_KeptGLPicture.h"
#include "Renderer/Renderer4/KVX_Renderer4.h"
#include "Renderer/Renderer4/KVX_Renderer4State.h"
#include "Renderer/Renderer4/KVX_SoftwarePictureKey.h"
#include "Renderer/Renderer4/KVX_SoftwareScene.h"
#include "core/KVX_Application.h"
#include "core/KVX_WorkerManager.h"
#include "foundation/DisplayListCounter.h"
#include "foundation/KeptGLPictures.h"
#include "foundation/LatencyTrace.h"
#include "foundation/TWEMTiledImage.h"
#include "mesh/TWEMOctreeNode.h"
#include "scene/KVX_Mesh.h"
#include "scene/KVX_Object.h"
#include "scene/KVX_ObjectManager.h"
#include "scene/KVX_ViewportManager.h"

#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>

namespace {

// Room around a node's box for its overlays' points (3 pixels wide) and lines, and for the
// rounding of the rasterizer.
constexpr int32_t NodeRectMargin = 4;
// Passes of a render that draws rectangles: each costs the background, a depth clear and a
// walk of the visible nodes. Rectangles covering more than this share of the viewport are
// drawn as one whole picture.
constexpr size_t MaxPasses = 4;
constexpr double WholeShare = 0.5;
// What is drawn over a picture between its renders is kept in a few more rectangles.
constexpr size_t MaxDrawnOverRects = 16;
// What the clean copy lacks: few rectangles, as each copy into it waits for the rasterizer.
constexpr size_t MaxUncopiedRects = 4;

// The viewport's rectangle in GL window pixels.
KVX_PixelRect ViewportRect(const KVX_Viewport& v)
{
    const int32_t lower = GetCanvasHeightFromSource() - v.Y - v.Height;
    return {v.X, lower, v.X + v.Width, lower + v.Height};
}

} // namespace

// ==== rectangles ====

void KVX_PixelRect::Unite(const KVX_PixelRect& other)
{
    if (other.Empty()) return;
    if (Empty()) {
        *this = other;
        return;
    }
    X0 = std::min(X0, other.X0);
    Y0 = std::min(Y0, other.Y0);
    X1 = std::max(X1, other.X1);
    Y1 = std::max(Y1, other.Y1);
}

KVX_PixelRect KVX_PixelRect::Intersection(const KVX_PixelRect& other) const
{
    KVX_PixelRect r{std::max(X0, other.X0), std::max(Y0, other.Y0), std::min(X1, other.X1), std::min(Y1, other.Y1)};
    if (r.Empty()) return {};
    return r;
}

void AddPixelRect(std::vector<KVX_PixelRect>& rects, const KVX_PixelRect& rect)
{
    if (rect.Empty()) return;
    for (const KVX_PixelRect& r : rects)
        if (r.Contains(rect)) return;
    std::erase_if(rects, [&](const KVX_PixelRect& r) { return rect.Contains(r); });
    rects.push_back(rect);
}

// Two rectangles whose union is no larger than both together are joined however many there
// are: a pass draws every node that reaches its rectangle, and overlapping ones would draw
// the same nodes twice.
void LimitPixelRects(std::vector<KVX_PixelRect>& rects, size_t count)
{
    for (;;) {
        size_t bestA = 0, bestB = 0;
        int64_t bestGrowth = 0;
        bool found = false;
        for (size_t a = 0; a < rects.size(); ++a)
            for (size_t b = a + 1; b < rects.size(); ++b) {
                KVX_PixelRect joined = rects[a];
                joined.Unite(rects[b]);
                const int64_t growth = joined.Area() - rects[a].Area() - rects[b].Area();
                if (!found || growth < bestGrowth) bestGrowth = growth, bestA = a, bestB = b, found = true;
            }
        if (!found || (bestGrowth > 0 && rects.size() <= std::max<size_t>(count, 1))) return;
        KVX_PixelRect joined = rects[bestA];
        joined.Unite(rects[bestB]);
        rects.erase(rects.begin() + std::ptrdiff_t(bestB));
        rects.erase(rects.begin() + std::ptrdiff_t(bestA));
        AddPixelRect(rects, joined);
    }
}

// ==== the picture's record ====

KVX_KeptGLPicture::~KVX_KeptGLPicture()
{
    if (CleanTexture) glDeleteTextures(1, &CleanTexture);
}

void KVX_KeptGLPicture::Forget()
{
    Valid = false;
    Nodes.clear();
    DrawnOverRects.clear();
    WholeDrawnOver = false;
    UncopiedRects.clear();
    UncopiedLost = false;
}

void KVX_KeptGLPicture::DrawnOver(int32_t x, int32_t y, int32_t width, int32_t height, int32_t canvasHeight)
{
    // Nothing is kept yet, or it is forgotten: the next render draws everything anyway.
    if (!Valid || width <= 0 || height <= 0) return;
    const int32_t lower = canvasHeight - y - height;
    const KVX_PixelRect rect{x, lower, x + width, lower + height};
    CopyUncopied(rect);
    AddPixelRect(DrawnOverRects, rect);
    LimitPixelRects(DrawnOverRects, MaxDrawnOverRects);
}

void KVX_KeptGLPicture::DrawnOverWhole()
{
    WholeDrawnOver = Valid;
    if (Valid) CopyUncopied({});
}

void KVX_KeptGLPicture::CopyUncopied(const KVX_PixelRect& over)
{
    if (UncopiedRects.empty() || UncopiedLost) return;
    // Later than the frame after the render, the viewport may have been covered unannounced.
    const KVX_Application* app = GetApplication();
    const uint32_t frame = app ? uint32_t(app->RepaintCount) : 0;
    if (!CleanTexture || frame - Frame > 1) {
        UncopiedLost = true;
        return;
    }
    const KVX_PixelRect texture{CleanX, CleanY, CleanX + CleanWidth, CleanY + CleanHeight};
    bool copied = false;
    std::erase_if(UncopiedRects, [&](const KVX_PixelRect& rect) {
        // Copied whole: a part left uncopied would be met again by the next frame's drawing.
        if (!over.Empty() && !rect.Overlaps(over)) return false;
        const KVX_PixelRect r = rect.Intersection(texture);
        if (r.Empty()) return true;
        if (!copied) {
            glPushAttrib(GL_TEXTURE_BIT | GL_PIXEL_MODE_BIT);
            glBindTexture(GL_TEXTURE_2D, CleanTexture);
            glReadBuffer(GL_BACK);
            copied = true;
        }
        glCopyTexSubImage2D(GL_TEXTURE_2D, 0, r.X0 - CleanX, r.Y0 - CleanY, r.X0, r.Y0, r.X1 - r.X0, r.Y1 - r.Y0);
        return true;
    });
    if (!copied) return;
    glPopAttrib();
    TraceFrameStage('c');
}

// ==== the render ====

// As the OpenGL part of RenderViewport, with the scene set-up first: the choice of what to
// draw reads the display lists' generation and the textures' uploads. What was drawn over
// the picture is put back from its clean copy; each rectangle of changed nodes is a pass of
// its own under the scissor, and goes into the clean copy before something covers it.
void KVX_Renderer4::RenderKeptPicture()
{
    KVX_Renderer4State& s = *State;
    if (s.UseDisplayLists && s.LastRendererKind == KVX_Renderer4State::OpenGLKind && s.LastDisplayMode != s.DisplayMode)
        InvalidateDisplayLists();
    SelectDrawRoutine();
    RenderThreadRunning = false;
    PrepareGLTextures();
    std::vector<KVX_PixelRect> rects;
    const KVX_KeptGLPicture::Pass pass = BeginKeptPicture(rects);
    TraceFrameStage('n');
    KVX_KeptGLPicture& kept = s.GetKeptGLPicture();
    if (pass != KVX_KeptGLPicture::Pass::Whole) {
        RestoreKeptRects(kept, kept.LastRestored);
        TraceFrameStage('b');
    }
    if (pass == KVX_KeptGLPicture::Pass::Nothing) {
        // No node changed: the picture stays as it is.
        s.Busy.store(false);
        return;
    }
    if (pass == KVX_KeptGLPicture::Pass::Whole) rects.assign(1, KVX_PixelRect{});
    bool cancelled = false;
    for (const KVX_PixelRect& rect : rects) {
        KeptRectActive = !rect.Empty();
        KeptRect = rect;
        if (KeptRectActive) {
            glPushAttrib(GL_SCISSOR_BIT);
            glEnable(GL_SCISSOR_TEST);
            glScissor(rect.X0, rect.Y0, rect.X1 - rect.X0, rect.Y1 - rect.Y0);
        }
        s.Busy.store(true);
        TraceFrameStage('p');
        if (!(s.RenderFlags & KVX_Renderer4State::PartialRedraw)) DrawBackground();
        SetupViewportProjection();
        SetupLighting();
        BeginMeshState();
        RunRenderThread(); // inline: the OpenGL kind draws on this thread
        TraceFrameStage('q');
        cancelled = s.CancelRender.load();
        if (cancelled) EndMeshState();
        if (KeptRectActive) glPopAttrib();
        KeptRectActive = false;
        if (cancelled) break;
        KeepUncopied(kept, rect);
    }
    // The whole viewport holds the picture now: joined rectangles cover only clean pixels.
    LimitPixelRects(kept.UncopiedRects, MaxUncopiedRects);
    EndKeptPicture(!cancelled);
    ReportError();
}

// ==== the clean copy ====

// The rectangle drawn (the whole viewport for an empty one) is left for the clean copy to
// take, made anew at the viewport's size when it has another.
void KVX_Renderer4::KeepUncopied(KVX_KeptGLPicture& kept, const KVX_PixelRect& rect)
{
    const KVX_PixelRect view = ViewportRect(State->Viewport);
    if (!rect.Empty()) {
        AddPixelRect(kept.UncopiedRects, rect.Intersection(view));
        return;
    }
    kept.UncopiedRects.assign(1, view);
    kept.UncopiedLost = false;
    kept.CleanX = view.X0;
    kept.CleanY = view.Y0;
    if (!kept.CleanTexture || kept.CleanWidth != view.X1 - view.X0 || kept.CleanHeight != view.Y1 - view.Y0) {
        glPushAttrib(GL_TEXTURE_BIT);
        if (!kept.CleanTexture) glGenTextures(1, &kept.CleanTexture);
        kept.CleanWidth = view.X1 - view.X0;
        kept.CleanHeight = view.Y1 - view.Y0;
        glBindTexture(GL_TEXTURE_2D, kept.CleanTexture);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kept.CleanWidth, kept.CleanHeight, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                     nullptr);
        glPopAttrib();
    }
}

// Each rectangle of the clean copy back into the back buffer, texel for pixel.
void KVX_Renderer4::RestoreKeptRects(const KVX_KeptGLPicture& kept, const std::vector<KVX_PixelRect>& rects)
{
    if (rects.empty() || !kept.CleanTexture) return;
    const KVX_PixelRect view = ViewportRect(State->Viewport);
    const float w = float(kept.CleanWidth), h = float(kept.CleanHeight);
    glPushAttrib(GL_ENABLE_BIT | GL_TEXTURE_BIT | GL_TRANSFORM_BIT | GL_VIEWPORT_BIT | GL_COLOR_BUFFER_BIT |
                 GL_DEPTH_BUFFER_BIT | GL_CURRENT_BIT);
    glViewport(view.X0, view.Y0, kept.CleanWidth, kept.CleanHeight);
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glOrtho(0.0, w, 0.0, h, -1.0, 1.0);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_LIGHTING);
    glDisable(GL_BLEND);
    glDisable(GL_ALPHA_TEST);
    glDisable(GL_CULL_FACE);
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_POLYGON_OFFSET_FILL);
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, kept.CleanTexture);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    glBegin(GL_QUADS);
    for (const KVX_PixelRect& rect : rects) {
        const KVX_PixelRect r = rect.Intersection(view);
        if (r.Empty()) continue;
        const float x0 = float(r.X0 - view.X0), y0 = float(r.Y0 - view.Y0);
        const float x1 = float(r.X1 - view.X0), y1 = float(r.Y1 - view.Y0);
        glTexCoord2f(x0 / w, y0 / h), glVertex2f(x0, y0);
        glTexCoord2f(x1 / w, y0 / h), glVertex2f(x1, y0);
        glTexCoord2f(x1 / w, y1 / h), glVertex2f(x1, y1);
        glTexCoord2f(x0 / w, y1 / h), glVertex2f(x0, y1);
    }
    glEnd();
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glPopAttrib();
}

KVX_KeptGLPicture::Pass KVX_Renderer4::BeginKeptPicture(std::vector<KVX_PixelRect>& rects)
{
    using Pass = KVX_KeptGLPicture::Pass;
    KVX_Renderer4State& s = *State;
    KVX_KeptGLPicture& kept = s.GetKeptGLPicture();
    std::vector<uint64_t> key = KeptPictureKey();
    const KVX_Application* app = GetApplication();
    const uint32_t frame = app ? uint32_t(app->RepaintCount) : 0;
    // The picture goes on while nothing it depends on changed since (the key is taken after
    // each render: a render may upload a texture it binds). A completion callback would be
    // called after each pass.
    const bool continues = app && IsBackBufferKeptOverSwaps() && kept.Valid && kept.Key == key &&
                           !s.CompletionCallback && kept.CleanTexture;
    const KVX_PixelRect view = ViewportRect(s.Viewport);
    const uint32_t render = ++kept.Renders;
    rects.clear();
    kept.LastRestored.clear();
    KeptWalk.clear();
    KeptWalkPicture = nullptr;
    if (continues) {
        // The back buffer still holds it only when this viewport was drawn so in the frame
        // before; else its cached or software picture may be there: all of it comes back
        // from the clean copy.
        if (frame != kept.Frame + 1 || kept.WholeDrawnOver) kept.DrawnOverRects.assign(1, view);
        kept.LastRestored = kept.DrawnOverRects;
        // What the clean copy lacks and the back buffer may no longer hold is drawn again.
        if (frame != kept.Frame + 1 || kept.UncopiedLost) {
            for (const KVX_PixelRect& rect : kept.UncopiedRects) AddPixelRect(rects, rect);
            kept.UncopiedRects.clear();
            kept.UncopiedLost = false;
        }
        // Each node whose list is not the one drawn, or that moved, appeared or went: where
        // it was and where it is now; or, for a list dropped for noted changes, their boxes.
        std::vector<KeptGLPictureDamage> damage;
        const bool damageNoted = KeptGLPictureDamageSince(kept.DamageMark, damage);
        bool damaged = false;
        ForEachVisibleNode([&](TWEMOctreeNode<int>* node) {
            const KVX_PixelRect rect = NodeScreenRect(node);
            KeptWalk.push_back({node, rect});
            const uint64_t serial = NodeListSerial(node);
            auto found = kept.Nodes.find(node);
            if (found == kept.Nodes.end()) {
                AddPixelRect(rects, rect);
                return;
            }
            KVX_KeptGLPicture::NodeEntry& entry = found->second;
            if (damageNoted && entry.Serial != 0 && entry.Serial != serial) {
                damaged = true;
            } else if (serial == 0 || entry.Serial != serial || !(entry.Rect == rect)) {
                AddPixelRect(rects, rect);
                AddPixelRect(rects, entry.Rect);
            }
            entry.Seen = render;
        });
        if (damaged)
            for (const KeptGLPictureDamage& box : damage) AddPixelRect(rects, BoxScreenRect(box.Min, box.Max));
        for (const auto& [node, entry] : kept.Nodes)
            if (entry.Seen != render) AddPixelRect(rects, entry.Rect);
        for (KVX_PixelRect& rect : rects) rect = rect.Intersection(view);
        std::erase_if(rects, [](const KVX_PixelRect& rect) { return rect.Empty(); });
        LimitPixelRects(rects, MaxPasses);
        KeptWalkPicture = &kept;
        KeptWalkRender = render;
    }
    kept.Valid = false;
    kept.Frame = frame;
    kept.DrawnOverRects.clear();
    kept.WholeDrawnOver = false;
    int64_t area = 0;
    for (const KVX_PixelRect& rect : rects) area += rect.Area();
    if (!continues || double(area) > WholeShare * double(view.Area())) {
        rects.clear();
        kept.LastRestored.clear();
        kept.LastPass = Pass::Whole;
    } else if (rects.empty()) {
        kept.LastPass = Pass::Nothing;
        kept.Key = std::move(key);
        kept.DamageMark = GetKeptGLPictureDamageMark();
        kept.Valid = true;
    } else {
        kept.LastPass = Pass::Rectangles;
    }
    kept.LastRects = rects;
    return kept.LastPass;
}

void KVX_Renderer4::EndKeptPicture(bool completed)
{
    KVX_Renderer4State& s = *State;
    KVX_KeptGLPicture& kept = s.GetKeptGLPicture();
    if (!completed) {
        kept.Forget();
        return;
    }
    // Every node shown now, with the list it shows; the entries of the others go (kept in
    // place: a frame makes no allocation for the nodes that stay).
    const uint32_t render = kept.Renders;
    if (KeptWalkPicture == &kept && KeptWalkRender == render) {
        // The lists are read again: the render made those it drew anew.
        for (const KeptWalkNode& walked : KeptWalk)
            kept.Nodes[walked.Node] = {NodeListSerial(walked.Node), walked.Rect, render};
    } else {
        ForEachVisibleNode([&](TWEMOctreeNode<int>* node) {
            kept.Nodes[node] = {NodeListSerial(node), NodeScreenRect(node), render};
        });
    }
    KeptWalkPicture = nullptr;
    std::erase_if(kept.Nodes, [render](const auto& entry) { return entry.second.Seen != render; });
    kept.Key = KeptPictureKey();
    kept.DamageMark = GetKeptGLPictureDamageMark();
    kept.Valid = true;
}

KVX_PixelRect KVX_Renderer4::NodeScreenRect(const TWEMOctreeNode<int>* node) const
{
    return BoxScreenRect(node->TightMin, node->TightMax);
}

KVX_PixelRect KVX_Renderer4::BoxScreenRect(const float* min, const float* max) const
{
    const KVX_Viewport& v = State->Viewport;
    const KVX_PixelRect view = ViewportRect(v);
    TWEMMatrix4 combined;
    v.ModelViewMatrix.Multiply(combined, v.ProjectionMatrix);
    float low[3], high[3];
    TransformBoxBounds(low, high, combined, true, min, max);
    for (int a = 0; a < 2; ++a)
        if (!std::isfinite(low[a]) || !std::isfinite(high[a])) return view;
    // From normalised device coordinates to pixels, as glViewport maps them.
    const auto pixel = [](float ndc, int32_t origin, int32_t size) {
        return double(origin) + (double(ndc) + 1.0) * 0.5 * double(size);
    };
    const double x0 = pixel(low[0], view.X0, v.Width), x1 = pixel(high[0], view.X0, v.Width);
    const double y0 = pixel(low[1], view.Y0, v.Height), y1 = pixel(high[1], view.Y0, v.Height);
    // Far outside the viewport is as good as at its edge.
    const auto clamp = [](double value, int32_t low, int32_t high) {
        return int32_t(std::clamp(value, double(low), double(high)));
    };
    KVX_PixelRect rect{clamp(std::floor(x0) - NodeRectMargin, view.X0 - NodeRectMargin, view.X1 + NodeRectMargin),
                       clamp(std::floor(y0) - NodeRectMargin, view.Y0 - NodeRectMargin, view.Y1 + NodeRectMargin),
                       clamp(std::ceil(x1) + NodeRectMargin, view.X0 - NodeRectMargin, view.X1 + NodeRectMargin),
                       clamp(std::ceil(y1) + NodeRectMargin, view.Y0 - NodeRectMargin, view.Y1 + NodeRectMargin)};
    return rect;
}

// As the render collects them: each object's culling, then its mesh's visible nodes.
void KVX_Renderer4::ForEachVisibleNode(const std::function<void(TWEMOctreeNode<int>*)>& visit)
{
    for (KVX_Object* object : Objects) {
        KVX_MeshRoot* mesh = PrepareObjectCulling(object);
        if (!mesh || !mesh->HasOctree() || !DrawRoutine) continue;
        CollectVisibleNodes(mesh);
        for (TWEMOctreeNode<int>* node : State->VisibleNodes) visit(node);
    }
}

bool KVX_Renderer4::NodeOutsideKeptRect(const TWEMOctreeNode<int>* node) const
{
    return !NodeScreenRect(node).Overlaps(KeptRect);
}

// ==== what the picture depends on ====

std::vector<uint64_t> KVX_Renderer4::KeptPictureKey() const
{
    std::vector<uint64_t> key = ViewAndSceneKey();
    // The node lists and the textures the frames bind.
    key.push_back(uint32_t(DisplayListGeneration));
    key.push_back(GetGLTextureUploadCount());
    return key;
}

std::vector<uint64_t> KVX_Renderer4::ViewAndSceneKey() const
{
    const KVX_Renderer4State& s = *State;
    const KVX_Viewport& v = s.Viewport;
    std::vector<uint64_t> key;
    key.reserve(96);
    const auto add = [&](uint64_t value) { key.push_back(value); };
    const auto addFloat = [&](float value) {
        uint32_t bits = 0;
        std::memcpy(&bits, &value, sizeof bits);
        add(bits);
    };
    const auto addPointer = [&](const void* p) { add(uint64_t(reinterpret_cast<uintptr_t>(p))); };
    add(uint64_t(uint32_t(GetCanvasHeightFromSource())));
    for (const int32_t value : {v.X, v.Y, v.Width, v.Height}) add(uint64_t(uint32_t(value)));
    for (const float value : v.ProjectionMatrix.m) addFloat(value);
    for (const float value : v.ModelViewMatrix.m) addFloat(value);
    for (const float value : v.EyeDirection) addFloat(value);
    for (const float value : {v.LookAtShiftX, v.LookAtShiftY, v.GetEffectiveZoom(), v.Aspect}) addFloat(value);
    add(std::hash<std::string>{}(v.MaterialChannelName));
    add(uint64_t(uint32_t(s.RendererKind)) << 32 | uint32_t(s.DisplayMode));
    add(s.RenderFlags);
    uint64_t switches = 0;
    for (const bool on : {s.UseLighting, s.FlatShading, s.Filter, s.WireFrameOverlay, s.VertexOverlay, s.ShowBackground,
                          s.ShowPlaceholders, s.ViewportRender, s.UseDisplayLists, s.ReuseDisplayLists,
                          s.CreateDisplayLists, DoubleSidedAll, DrawLayerImage})
        switches = switches << 1 | (on ? 1u : 0u);
    add(switches);
    add(GetKeptGLPictureGeneration());
    addPointer(reinterpret_cast<const void*>(DrawRoutine));
    // The background: its colours, brightness, texture and grid, and the dimming of a
    // viewport that is not the current one.
    addFloat(InterfaceBrightness);
    add(GetBackgroundTextureName());
    if (const KVX_Application* app = GetApplication())
        for (int c = 0; c < 3; ++c) {
            addFloat(app->BackgroundColor1b[c]);
            addFloat(app->BackgroundColor2b[c]);
        }
    const KVX_WorkerManager* managers = GetManagers();
    if (managers && managers->ObjectManager) addFloat(managers->ObjectManager->SceneSize);
    const KVX_ViewportManager* views = managers ? managers->ViewportManager : nullptr;
    const KVX_Viewport* current = views ? views->GetCurrentViewport() : nullptr;
    add(current ? uint64_t(uint32_t(current->ViewportIndex)) : ~uint64_t(0));
    add(views ? uint64_t(uint32_t(views->GetSpecialViewMode())) : 0);
    for (const KVX_Object* object : Objects) {
        const KVX_Mesh* mesh = object->Mesh.get();
        addPointer(object);
        addPointer(mesh);
        if (!mesh) continue;
        const KVX_Mesh* base = mesh->GetBaseMesh();
        add(uint64_t(mesh->IsRenderDoubleSided()) << 1 | uint64_t(base && base->ForceColorTextureDisplay));
        addPointer(mesh->GetOctree());
        add(mesh->GetLeaves().size());
    }
    return key;
}

// ==== the kept software picture ====

bool KVX_Renderer4::SoftwarePictureCurrent()
{
    KVX_Renderer4State& s = *State;
    PendingSoftwareKey.clear();
    SelectDrawRoutine();
    // Overlays and partial redraws read more than the key holds; a callback wants its call.
    const bool mapChannels = DrawRoutine == &MapChannelNodeCB || DrawRoutine == &MapChannelLayerNodeCB;
    // Polygons changed since the last render: the meshes moved, and while a drag goes on they
    // move again before the next, so the key would not match and is not worth its hash. The
    // first render after they came to rest takes it.
    const uint64_t notes = GetKeptGLPictureDamageMark().Notes;
    const bool moving = s.SoftwareDamageNotesSeen != UINT64_MAX && s.SoftwareDamageNotesSeen != notes;
    s.SoftwareDamageNotesSeen = notes;
    if (mapChannels && s.ViewportRender && !s.CompletionCallback && !s.WireFrameOverlay && !s.VertexOverlay &&
        !(s.RenderFlags & KVX_Renderer4State::PartialRedraw) && !moving)
        PendingSoftwareKey = SoftwarePictureKey();
    const bool current = !PendingSoftwareKey.empty() && PendingSoftwareKey == s.SoftwarePictureKey;
    if (current) {
        ++s.UnchangedSoftwareRenders;
        return true;
    }
    // The render that follows writes the picture: until it completes, it shows no key.
    s.SoftwarePictureKey.clear();
    return false;
}

std::vector<uint64_t> KVX_Renderer4::SoftwarePictureKey()
{
    const KVX_Renderer4State& s = *State;
    // The mesh arrays stand in for the node lists, which a software render does not draw.
    std::vector<uint64_t> key = ViewAndSceneKey();
    key.push_back(uint64_t(s.MakeUnlitCopy) << 1 | uint64_t(s.SplitAlpha));
    Scene->Prepare(Objects, *State, DrawLayerImage);
    Scene->AddKey(key);
    for (const KVX_Object* object : Objects)
        if (KVX_Mesh* mesh = object->Mesh.get()) {
            const KVX_SoftwareScene::MeshData* data = Scene->Find(mesh->GetBaseMesh());
            AddMeshDrawingKey(key, *mesh, Scene->TintByPolygon, Scene->TintByVertex, data && data->Symmetry);
        }
    Scene->Release();
    return key;
}
