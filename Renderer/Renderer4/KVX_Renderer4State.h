#pragma once
// Everything one render of the quick renderer reads and produces: a private copy of the
// viewport, the caller's options, the software picture with its side images and depth
// buffer, and the two flags the render thread and the caller exchange. The renderer keeps
// nothing between renders, so a picture outlives the renderer that drew it.
//
// Owners: each viewport's state (the viewport manager), the touch-up render manager's, the
// brush tile preview's. A state belongs to one render at a time.
//
// Map of this file:
//   per render, filled by the renderer
//   shared with the render thread
//   options
//   pictures
#include "foundation/KVX_DepthBuffer.h"
#include "materials/TWEMImageMap.h"
#include "scene/KVX_Viewport.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

class KVX_KeptGLPicture;
class KVX_Renderer4;
template <class T>
class TWEMOctreeNode;

class KVX_Renderer4State {
public:
    // RenderFlags bits.
    static constexpr uint32_t PartialRedraw = 1u;    // draw only nodes marked changed, over the old picture
    static constexpr uint32_t ClearChangeMarks = 2u; // a drawn node loses its changed mark

    // RendererKind values.
    static constexpr int32_t SoftwareKind = 0;
    static constexpr int32_t OpenGLKind = 1;

    using CompletionFn = void (*)(void* argument);

    // Empty images, a float depth buffer, a default viewport copy and the options' initial
    // values; LastRendererKind 1 and LastDisplayMode 4.
    KVX_Renderer4State();
    // A render of this state is stopped and waited for first.
    ~KVX_Renderer4State();
    KVX_Renderer4State(const KVX_Renderer4State&) = delete;
    KVX_Renderer4State& operator=(const KVX_Renderer4State&) = delete;

    // Stops a render of this state and waits for it, then copies the viewport (when given)
    // and gives every option its initial value, ThreadCount the configured thread count.
    // The pictures, the depth buffer, the scene bounds and the last kind and mode stay, so
    // a partial redraw can draw over the previous picture.
    void Reset(KVX_Viewport* viewport);
    // The background must be captured again; nothing else changes.
    void Invalidate() { BackgroundCaptured = false; }

    // The renderer whose render last used this state; null when none or it is gone.
    KVX_Renderer4* GetRenderer() const { return Renderer; }

    // The OpenGL picture a render with KeepGLPicture left in the back buffer; created on
    // first use and kept by Reset.
    KVX_KeptGLPicture& GetKeptGLPicture();
    // The next render with KeepGLPicture draws everything.
    void ForgetKeptGLPicture();
    // A rectangle of the canvas (pixels from the top left) is about to be drawn over the
    // kept picture after its render: the next render draws the scene there again.
    void NoteDrawnOver(int32_t x, int32_t y, int32_t width, int32_t height);
    // The viewport is about to be drawn otherwise over the kept picture: the next render
    // puts all of it back, when nothing else changed.
    void NoteDrawnOverWhole();
    // Before a frame draws anything: the kept picture's clean copy takes what it lacks, the
    // last frame's drawing done.
    void CompleteKeptGLPicture();

    // ==== per render, filled by the renderer ====
    std::vector<TWEMOctreeNode<int>*> VisibleNodes; // nodes of the mesh being drawn that passed the tests
    float SceneBoundsMin[3] = {};
    float SceneBoundsMax[3] = {};
    bool DrawCurrentNode = false;      // OpenGL kind: the node is drawn now, no list replaced it
    bool RecordingDisplayList = false; // OpenGL kind: a list is being compiled for the node

    // ==== shared with the render thread: written by one thread, polled by others ====
    std::atomic<bool> Busy{false};

    // ==== options (initial values restored by Reset) ====
    bool UseLighting = false;
    bool WireFrameOverlay = false;
    bool VertexOverlay = false;
    bool FlatShading = false;    // one light value per polygon
    bool Filter = true;          // bilinear texture samples
    bool ViewportRender = false; // the viewport manager's render for the screen
    int32_t ThreadCount = 1;     // node workers wanted; clamped to 1..32 when started
    bool ShowPlaceholders = false;
    bool MakeUnlitCopy = false;      // software: also UnlitRenderedPixels and ShadingPixels
    bool CullBackFaces = true;       // set per object
    bool CullBackFacingNodes = true; // set per object

    // ==== pictures (kept by Reset) ====
    TWEMImageMap RenderedPixels;      // RGBA, row 0 at the bottom
    TWEMImageMap UnlitRenderedPixels; // RGB, with MakeUnlitCopy
    TWEMImageMap ShadingPixels;       // light factor 0..255, with MakeUnlitCopy
    bool SplitAlpha = false;          // the finished picture is split into the two below
    TWEMImageMap RenderedRGB;         // RGB of RenderedPixels
    TWEMImageMap RenderedAlpha;       // 3 bytes per pixel; the first width x height hold the alphas
    KVX_DepthBuffer DepthBuffer;      // float, larger is nearer, 0 where nothing was drawn
    TWEMImageMap BackgroundPixels;    // the captured background, RGB
    bool BackgroundCaptured = false;
    // What the software pictures were drawn from, when a map-channel render for the screen
    // drew them whole (KVX_Renderer4.h); empty otherwise. A render with the same key draws
    // nothing, and counts in UnchangedSoftwareRenders.
    std::vector<uint64_t> SoftwarePictureKey;
    uint32_t UnchangedSoftwareRenders = 0;
    // The polygon changes noted (foundation/KeptGLPictures.h) at the last render for the
    // screen; the largest value before the first.
    uint64_t SoftwareDamageNotesSeen = UINT64_MAX;

    int32_t RendererKind = OpenGLKind;
    int32_t DisplayMode = 4;               // 1..10
    int32_t LastRendererKind = OpenGLKind; // of the last render that finished
    int32_t LastDisplayMode = 4;
    uint32_t RenderFlags = 0;
    KVX_Viewport Viewport; // the render's own copy: later changes of the real one do not reach it
    bool UseDisplayLists = true;
    bool ReuseDisplayLists = true;
    bool CreateDisplayLists = true;
    // OpenGL kind: the picture stays in the back buffer for the next render, which redraws
    // only what changed (KVX_KeptGLPicture.h).
    bool KeepGLPicture = false;
    std::atomic<bool> CancelRender{false};
    bool ShowBackground = false;
    CompletionFn CompletionCallback = nullptr; // once, at the end of a render not cancelled
    void* CompletionArgument = nullptr;        // not owned

private:
    friend class KVX_Renderer4;
    void RestoreOptions();

    // Set and cleared on the thread that starts and stops renders, never by the render.
    KVX_Renderer4* Renderer = nullptr;
    std::unique_ptr<KVX_KeptGLPicture> KeptGL;
};
