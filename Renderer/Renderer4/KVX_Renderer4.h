#pragma once
// The quick renderer: draws the objects of one viewport into a render state. In the OpenGL
// kind it draws inline on the calling (GUI) thread; in the software kind the set-up runs on
// the caller's thread, then the render thread walks the objects and spreads each mesh's
// visible octree nodes over node workers, and the caller waits later or is called back.
// The render thread and the node workers are started by the first software render that
// needs them and live as long as the renderer: a stroke's renders start no thread.
//
// The renderer walks the scene; what a node becomes on screen is the draw routine's, chosen
// from one table by renderer kind and display mode.
//
// Threads: the caller's thread prepares everything the render reads (object list, material
// channels, selection and visible lists, octrees), so the render thread and the workers only
// read shared scene data. One render per renderer and per state: a new render, a Reset of
// the state and the destruction of either stop the running render first and wait for it.
//
// Map of this file:
//   for the draw routines
//   presenting and the shared background
//   OpenGL draw routines
//   software draw routines
//   overlays
//   the draw routine table
//   set-up, on the caller's thread
//   the render body
//   the render thread, kept for the renderer's life
//   node workers, kept for the renderer's life
//   the kept OpenGL picture
//   the kept software picture
//   frame
//   errors of the render thread and the workers
#include "Renderer/Renderer4/KVX_KeptGLPicture.h"
#include "Renderer/Renderer4/KVX_RowLockArray.h"
#include "platform/Sync.h"
#include "platform/Thread.h"

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <vector>

struct KVX_RasterSetup;
class KVX_MeshRoot;
class KVX_SoftwareScene;
class KVX_Object;
class KVX_Renderer4State;
template <class T>
class TWEMOctreeNode;

class KVX_Renderer4 {
public:
    using NodeRoutine = void (*)(KVX_Renderer4* renderer, TWEMOctreeNode<int>* node);

    static constexpr int32_t MaxWorkers = 32;

    KVX_Renderer4();
    // Stops a running render and waits for it; an error it met is reported.
    ~KVX_Renderer4();
    KVX_Renderer4(const KVX_Renderer4&) = delete;
    KVX_Renderer4& operator=(const KVX_Renderer4&) = delete;

    // Renders the state as its options say. Returns once the picture is drawn (OpenGL kind)
    // or once the render thread runs (software kind). A software picture that cannot be
    // allocated is refused with a warning: nothing is rendered, Busy stays false.
    void RenderViewport(KVX_Renderer4State* state);
    // Waits for the last software render's thread; at once on the render thread or a worker
    // of this renderer. The first error the render met is reported here, once.
    void WaitForRenderThread();
    // The state's Busy; false without a state.
    bool IsRendering() const;
    // A running software render is cancelled and waited for; otherwise nothing happens.
    void StopRender();

    // ==== for the draw routines ====
    // The software picture's buffers, taken once on the caller's thread after sizing, so
    // the workers need neither the images' locks nor their bookkeeping. Null members
    // outside a software render and for side images not asked for.
    struct SoftwareTarget {
        int32_t Width = 0, Height = 0;
        unsigned char* Pixels = nullptr;  // RenderedPixels, RGBA
        float* Depth = nullptr;           // DepthBuffer
        unsigned char* Unlit = nullptr;   // UnlitRenderedPixels, RGB
        unsigned char* Shading = nullptr; // ShadingPixels
    };
    const SoftwareTarget& GetTarget() const { return Target; }
    KVX_Renderer4State* GetState() const { return State; }
    KVX_RowLockArray& GetRowLocks() { return RowLocks; }
    // What a software render's routines read of materials, layers and images, resolved
    // and pinned at set-up; null outside a software render.
    const KVX_SoftwareScene* GetSoftwareScene() const { return SoftwareSceneReady ? Scene.get() : nullptr; }
    // Node workers of the current or last render; 0 when it drew on one thread.
    int32_t GetWorkerCount() const { return WorkerCount.load(); }

    // ==== the draw routine table ====
    // Mode 0 is the row for every mode without a row of its own in that kind.
    struct DrawRoutineRow {
        int32_t Kind;
        int32_t Mode;
        NodeRoutine Routine; // null: the mode draws nothing yet
        bool LayerImage;     // modes 9 and 10 of the map-channel routine
        const char* Trace;   // tool-text line when the row is chosen, or null
    };
    // The row SelectDrawRoutine takes; null for a kind other than software and OpenGL.
    static DrawRoutineRow* FindDrawRoutineRow(int32_t kind, int32_t mode);
    // Per kind: reference objects (forced colour maps) and the two overlays; null for none.
    struct KindRoutines {
        NodeRoutine ReferenceObject = nullptr;
        NodeRoutine WireframeOverlay = nullptr;
        NodeRoutine VertexOverlay = nullptr;
    };
    // Null for a kind other than software and OpenGL.
    static KindRoutines* FindKindRoutines(int32_t kind);

    // ==== presenting and the shared background (KVX_Renderer4Frame.cpp) ====
    // Software kind only: draws RenderedPixels into the viewport's rectangle. GUI thread.
    void PresentSoftwarePicture();
    // Drops the background texture shared by all viewports; the next background is built
    // from the colours and brightness then in force. GUI thread.
    static void DeleteBackgroundTexture();
    // The shared background: the 8 x 8 RGB checker cell and its texture name (0 for none).
    static const unsigned char* GetBackgroundChecker();
    static uint32_t GetBackgroundTextureName();
    // Drops the preview textures that the frames bind for the maps (KVX_Renderer4DrawGL.cpp):
    // the next frame uploads them from the pixels then, and the node lists that bound the
    // old names are dropped too. GUI thread.
    static void DeleteMapTexture();

    // ==== OpenGL draw routines (KVX_Renderer4DrawGL.cpp), one per display mode ====
    // OpenGL kind, GUI thread; each sends the polygons of the node's range.
    void DrawNodeGroupColors(TWEMOctreeNode<int>* node);
    void DrawNodeMaterialColors(TWEMOctreeNode<int>* node);
    void DrawNodeHotSelection(TWEMOctreeNode<int>* node);
    void DrawNodeBrushTile(TWEMOctreeNode<int>* node);
    void DrawNodeResolutionGL(TWEMOctreeNode<int>* node);
    void DrawNodeColorMaps(TWEMOctreeNode<int>* node);
    void DrawNodeShinyGrey(TWEMOctreeNode<int>* node);
    void DrawNodeReferenceObject(TWEMOctreeNode<int>* node);
    // Mode 8, the quick render view (KVX_Renderer4QuickRenderGL.cpp): the node's polygons
    // split, displaced and shaded into quads; the translucent ones wait for the frame's end.
    void DrawNodeQuickRender(TWEMOctreeNode<int>* node);
    // 256 colours from cold to hot for selection values 0..1.
    static const float (*GetHotSelectionColors())[3];

    // ==== software draw routines (KVX_Renderer4SoftwareDraw.cpp) ====
    // Software kind, on the node workers; each draws the node's polygons as fans of
    // triangles into the picture.
    // Modes 9 and 10: each polygon textured with its material's image in the viewport's
    // channel (the current layer's own image with layerImage), lit, tinted by the
    // selection and darkened on the mirrored side; placeholders or bluish grey without one.
    void DrawMapChannelNode(TWEMOctreeNode<int>* node, bool layerImage);
    // Mode 7: the texel grid of each polygon's map.
    void DrawResolutionGridNode(TWEMOctreeNode<int>* node);
    // Mode 6: the brush tile laid as the tiling lays paint.
    void DrawBrushTileNode(TWEMOctreeNode<int>* node);
    // Meshes with ForceColorTextureDisplay in every software mode: their Color maps.
    void DrawColorTextureNode(TWEMOctreeNode<int>* node);

    // ==== overlays (KVX_Renderer4Overlays.cpp) ====
    // The node's edges and vertices in the viewport manager's wireframe colour, hidden
    // behind the surface. The software forms run on node workers and write each picture
    // row under its row lock.
    void DrawWireframeOverlayGL(TWEMOctreeNode<int>* node);
    void DrawVertexOverlayGL(TWEMOctreeNode<int>* node);
    void DrawWireframeOverlaySoftware(TWEMOctreeNode<int>* node);
    void DrawVertexOverlaySoftware(TWEMOctreeNode<int>* node);

    // Draws one screen triangle without texture: colour from the corner colours, scaled by
    // the corner light factors, depth-tested and written to the float depth buffer; the
    // unlit colour and the light factor go to the side images when they are set.
    // Needs 4 bytes per destination pixel.
    static void RasterizePlainColor(const KVX_RasterSetup& setup);

    // The map shading instances: one screen triangle of a textured polygon, depth-tested,
    // lit and written as the plain one is. The map (SourceImage at SourceBytesPerPixel 1,
    // 3 or 4; grey shows as R = G = B, alpha is not used) is sampled at the texture
    // coordinates of SourceCorners; any other depth or an empty map draws the corner
    // colours. The layer mask (MaskImage, sampled at the same coordinates in its own size)
    // gives the alpha byte.
    // Bilinear between the four texels around the position, clamped to the edges.
    static void RasterizeTexturedBilinear(const KVX_RasterSetup& setup);
    // The nearest texel, clamped to the edges: single texels show.
    static void RasterizeTexturedNearest(const KVX_RasterSetup& setup);
    // A placeholder image repeating over the picture one texel per pixel (SourceCorners at
    // the corners' pixel positions over the image size), sampled bilinear and wrapped; no
    // mask.
    static void RasterizePlaceholder(const KVX_RasterSetup& setup);
    // The texel grid of a map of SourceWidth x SourceHeight: a colour ramp with lines every
    // 64 texels and 8-texel blocks of checkered texels. The map's pixels and the mask are
    // not read.
    static void RasterizeResolutionGrid(const KVX_RasterSetup& setup);

private:
    friend class KVX_Renderer4State;

    // What the node's display list leaves to do for this frame.
    struct NodeListAnswer {
        bool DrawCurrentNode = true;
        bool RecordingDisplayList = false;
    };

    // ==== set-up, on the caller's thread ====
    void PrepareScene();
    bool SizeSoftwarePicture();
    void SelectDrawRoutine();
    void Detach(KVX_Renderer4State* state);

    // ==== the render thread, kept for the renderer's life ====
    // False when no thread could be started.
    bool StartRenderThread();
    void StopRenderThread();
    void RenderThreadLoop(uint32_t seen);
    // A render was handed to the render thread and has not ended yet.
    bool RenderJobPending() const;

    // ==== the render body ====
    void RunRenderThread();
    void RenderObjects();
    void RenderObject(KVX_Object* object);
    void RenderMeshNodes(KVX_MeshRoot* mesh);
    void CollectVisibleNodes(KVX_MeshRoot* mesh);
    void CollectNode(KVX_MeshRoot* mesh, TWEMOctreeNode<int>* node, bool inside = false, bool facing = false);
    void DrawNode(KVX_MeshRoot* mesh, TWEMOctreeNode<int>* node);
    NodeListAnswer PrepareNodeDisplayList(TWEMOctreeNode<int>* node);
    // After the node was drawn into its new list: the list is ended and played, or, when
    // the drawing did not complete or the render was cancelled meanwhile, deleted so that
    // no half-drawn list is replayed.
    void FinishNodeDisplayList(TWEMOctreeNode<int>* node, bool complete);
    // OpenGL kind: every texture the mode may bind is uploaded before a list records.
    void PrepareGLTextures();

    // ==== node workers, kept for the renderer's life ====
    void DrawNodesOnWorkers(KVX_MeshRoot* mesh, int32_t workers);
    void StartWorkers(int32_t workers);
    void StopWorkers();
    void NodeWorker(uint32_t seen);
    void DrawClaimedNodes();

    // ==== the kept OpenGL picture (KVX_Renderer4KeptPicture.cpp) ====
    // An OpenGL render with KeepGLPicture: what it must draw of the state's kept picture,
    // with the rectangles when it draws some.
    void RenderKeptPicture();
    KVX_KeptGLPicture::Pass BeginKeptPicture(std::vector<KVX_PixelRect>& rects);
    // The render drew what BeginKeptPicture chose (completed) or stopped halfway.
    void EndKeptPicture(bool completed);
    // Everything outside the node lists that the picture's pixels depend on.
    std::vector<uint64_t> KeptPictureKey() const;
    // KeptPictureKey but for the node lists' generation and the texture uploads.
    std::vector<uint64_t> ViewAndSceneKey() const;
    // The node's box on the screen, in GL window pixels, with room for its overlays.
    KVX_PixelRect NodeScreenRect(const TWEMOctreeNode<int>* node) const;
    KVX_PixelRect BoxScreenRect(const float* min, const float* max) const;
    // The visible nodes of every object, collected as the render collects them.
    void ForEachVisibleNode(const std::function<void(TWEMOctreeNode<int>*)>& visit);
    // A node outside the rectangle being redrawn is left as it is in the picture.
    bool NodeOutsideKeptRect(const TWEMOctreeNode<int>* node) const;
    // The clean copy of the kept picture: a rectangle of the back buffer into it, and
    // rectangles of it back into the back buffer.
    void KeepUncopied(KVX_KeptGLPicture& kept, const KVX_PixelRect& rect);
    void RestoreKeptRects(const KVX_KeptGLPicture& kept, const std::vector<KVX_PixelRect>& rects);
    // The serial of the node's current list; 0 when it has none (it draws anew).
    static uint64_t NodeListSerial(TWEMOctreeNode<int>* node);
    // The render state's culling for the object's mesh; its mesh, or null.
    KVX_MeshRoot* PrepareObjectCulling(KVX_Object* object);

    // ==== the kept software picture (KVX_Renderer4KeptPicture.cpp) ====
    // A map-channel render for the screen, drawn whole and without overlays or a completion
    // callback, whose key (ViewAndSceneKey, the images resolved, the meshes' arrays:
    // KVX_SoftwarePictureKey.h) is the one the state's picture was drawn from: the picture is
    // what the render would draw, and nothing is drawn. Otherwise the key goes with the
    // render, to the state once the render completes.
    bool SoftwarePictureCurrent();
    std::vector<uint64_t> SoftwarePictureKey();

    // ==== frame (KVX_Renderer4Frame.cpp) ====
    void SetupViewportProjection();
    void DrawBackground();
    void SetupLighting();
    // A specular term can show: shiny grey's highlights, or a reference object's material.
    bool DrawsSpecular() const;
    void BeginMeshState();
    void EndMeshState();
    void FinishFrame();
    // The quick render view's translucent quads, back to front.
    void DrawQuickRenderTranslucentQuads();
    // The viewport manager shows the quick render view.
    static bool InQuickRenderView();

    // ==== errors of the render thread and the workers ====
    void RecordError(std::exception_ptr error);
    void ReportError();

    NodeRoutine DrawRoutine = nullptr;
    platform::ThreadId RenderThreadId = 0;
    bool RenderThreadRunning = false; // the last render was started on a render thread
    KVX_RowLockArray RowLocks;
    KVX_Renderer4State* State = nullptr; // not owned
    bool DrawLayerImage = false;
    SoftwareTarget Target;
    bool DoubleSidedAll = false;      // the render settings' double-sided switch, taken at set-up
    std::vector<KVX_Object*> Objects; // the scene's objects in tree order, taken at set-up
    // A job is one software render: the caller counts it posted, the render thread counts it
    // done when the render body returned.
    platform::Thread RenderThread;
    alignas(64) std::atomic<uint32_t> RenderJobsPosted{0};
    std::atomic<uint32_t> RenderJobsDone{0};
    std::atomic<bool> RenderThreadQuit{false};

    // A job is one mesh: a new generation starts every worker, each claims nodes by the
    // cursor until the list is used up, and the last one to finish wakes the render thread.
    // The cursor, which every claim writes, keeps a cache line of its own. The crew waits
    // between renders and is started again only for another worker count.
    std::vector<platform::Thread> Workers;
    alignas(64) std::atomic<uint32_t> JobGeneration{0};
    std::atomic<int32_t> WorkersBusy{0};
    std::atomic<bool> WorkersQuit{false};
    KVX_MeshRoot* WorkerMesh = nullptr;           // the mesh of the current job, this renderer's own
    alignas(64) std::atomic<int32_t> NextNode{0}; // claim cursor into VisibleNodes
    alignas(64) std::atomic<int32_t> WorkerCount{0};

    bool KeptRectActive = false; // a pass of a kept picture under the scissor of KeptRect
    KVX_PixelRect KeptRect;
    // The visible nodes and their rectangles as BeginKeptPicture found them, for the end of
    // the same render: neither the view nor the octree's boxes change while it draws.
    struct KeptWalkNode {
        TWEMOctreeNode<int>* Node;
        KVX_PixelRect Rect;
    };
    std::vector<KeptWalkNode> KeptWalk;
    const KVX_KeptGLPicture* KeptWalkPicture = nullptr; // whose render KeptWalk is of, if any
    uint32_t KeptWalkRender = 0;

    platform::CriticalSection ErrorLock;
    std::exception_ptr RenderError; // the first one

    std::unique_ptr<KVX_SoftwareScene> Scene;
    bool SoftwareSceneReady = false;
    std::vector<uint64_t> PendingSoftwareKey; // of the software render running, when it may be kept
    void PrepareSoftwareScene();
    void ReleaseSoftwareScene();
};

// The plain functions the draw routine table stores for the software routines.
void BrushTileNodeCB(KVX_Renderer4* renderer, TWEMOctreeNode<int>* node);
void ResolutionGridNodeCB(KVX_Renderer4* renderer, TWEMOctreeNode<int>* node);
void MapChannelLayerNodeCB(KVX_Renderer4* renderer, TWEMOctreeNode<int>* node); // mode 9
void MapChannelNodeCB(KVX_Renderer4* renderer, TWEMOctreeNode<int>* node);      // mode 10
void ColorTextureNodeCB(KVX_Renderer4* renderer, TWEMOctreeNode<int>* node);
