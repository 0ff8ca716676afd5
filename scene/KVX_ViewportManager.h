#pragma once
// The four viewports as a set: which one is current, the layout of the viewport area,
// their names and numbers, redraw requests, the scene box every projection is fitted to,
// the special views and the short flash displays, display modes and channels, the
// wireframe and background colours, the view-projection matrix the culler reads, and the
// camera commands that follow the main viewport or focus on the selection.
//
// Map of this file:
//   current viewport
//   redraws
//   viewport drawing
//   camera
//   camera commands
//   picking
//   display modes and special views
//   flashes
//   colours
#include "foundation/KVX_Manager.h"
#include "foundation/TWEMStopwatch.h"

#include <cstdint>
#include <memory>
#include <vector>

class KVX_Mesh;
class KVX_MeshRoot;
class KVX_Renderer4;
class KVX_Renderer4State;
class KVX_Viewport;
class TWEMMaterialChannel;
template <class T>
class TWEMOctreeNode;

class KVX_ViewportManager : public KVX_Manager, public KVX_ToolManager_Aware {
public:
    static constexpr int ViewportCount = 4;

    // Events posted.
    static constexpr int32_t EventPanelsChanged = 15007;
    static constexpr int32_t EventLayoutChanged = 7018;
    static constexpr int32_t EventCurrentViewportChanged = 7033;

    KVX_ViewportManager();
    ~KVX_ViewportManager() override;

    // Null for an index outside 0..3 (indices also come from project files).
    KVX_Viewport* GetViewport(int index) const;
    KVX_Viewport* GetCurrentViewport() const { return GetViewport(CurrentIndex); }
    int32_t GetCurrentViewportIndex() const { return CurrentIndex; }

    // The layout number of the viewport area (5: the main viewport beside a column of the
    // three others). Storing it does no layout work (projects and presets); a number
    // outside 0..5 is refused: false, and the layout stays.
    static constexpr uint32_t LayoutCount = 6;
    uint32_t GetViewportConfiguration() const { return Configuration; }
    bool StoreViewportConfiguration(uint32_t configuration)
    {
        if (configuration >= LayoutCount) return false;
        Configuration = configuration;
        return true;
    }

    // "Bump" or "Displacement", without regard to case.
    static bool IsHeightMapChannel(const TWEMMaterialChannel* channel);

    // Names ("Main", "Aux 1".."Aux 3"), numbers, cull masks, display settings and preset
    // views of the four viewports; layout 5.
    void ResetViewports();
    // Prepares the viewport drawing at the start: each viewport's picture cache in tiles and
    // the GL smoothing hints the drawing relies on. The shell's canvas has no context until
    // it is shown, so without one the hints wait for the first viewport drawn.
    void InitializeGL();
    bool AreGLHintsPending() const { return GLHintsPending; }

    // ==== current viewport ====
    // An index outside 0..3 keeps the current viewport but still tells the tool.
    void SetCurrentViewportIndex(int index);
    // A pointer that is none of the four counts as viewport 0.
    void SetCurrentViewport(KVX_Viewport* viewport);

    // ==== redraws ====
    // A full redraw of one viewport; null does nothing.
    void RedrawViewport(KVX_Viewport* viewport);
    // A new picture of every shown viewport.
    void RedrawAllViewports();
    // The level on all four viewports, shown or not.
    void RequestRedrawAll(int32_t level);
    // Every viewport's render state captures its background again.
    void ReleaseRendererTextures();
    // A render of any viewport's state is stopped and waited for.
    void StopRenders();

    // ==== viewport drawing ====
    // Draws v into the frame buffer now: its cached picture when the view is idle and
    // unchanged, else a quick render chosen by its display mode, the special view and
    // whether the user is busy (OpenGL while dragging, the software picture when idle),
    // which is cached once the view is idle. GUI thread, the GL context current.
    void DrawViewport(KVX_Viewport* v);
    // Whether DrawViewport(v) would draw v's cached picture and nothing else now.
    bool DrawsCachedPicture(const KVX_Viewport* v) const;
    // A rectangle of the canvas (pixels from the top left) is about to be drawn over v after
    // DrawViewport: a picture v keeps for the next frame is drawn again there.
    void NoteDrawnOver(KVX_Viewport* v, int32_t x, int32_t y, int32_t width, int32_t height);
    // Before a frame draws, unless the user drags: the pictures the viewports keep complete
    // their clean copies while waiting costs nothing, the last frame's drawing done.
    void CompleteKeptPictures();

    // ==== camera ====
    // The world box of every object's mesh box, (-1,-1,-1)..(1,1,1) without objects; a box
    // shrunk to a point grows to edge 1.
    void GetSceneBounds(KVX_Viewport* viewport, float* min, float* max);
    // Refits the current viewport to the scene (and focuses on the selection).
    void UpdateCurrentViewport(unsigned char autoFocus);
    // A layout number outside 0..LayoutCount-1 is refused: false, and nothing changes.
    bool ChangeViewportSetup(int configuration);
    // Brings every shown aux viewport with AutoView in line with the viewport it follows.
    void UpdateLinkedViewports();
    // Moves the current look-at point to the weighted depth of the selected vertices.
    void AutoFocusDepth();
    void RunAutoFocus(unsigned char autoFocus)
    {
        if (autoFocus) AutoFocusDepth();
    }

    // ==== camera commands (KVX_ViewportCameraCommands.cpp) ====
    // Each records the cameras it moves in the navigation history first; a held camera
    // stays where it is. Axis 0-2 is x, y, z; any other axis does nothing.
    // Moves v's look-at on the axis to the centre of all meshes' boxes (0 without objects).
    void CentreViewport(KVX_Viewport* v, int axis);
    void ZeroViewport(KVX_Viewport* v, int axis);
    // Pans the current viewport by an offset in normalised device coordinates, inside the
    // scene cube.
    void MoveViewport(float dx, float dy);
    // "Frame Viewport": around the selection, or all objects while Shift is down or
    // nothing is selected. A locked view refuses with a warning.
    void ResetCurrentViewport();
    // "Frame All Viewports": every shown viewport whose camera is not held.
    void ResetAllViewports();
    static constexpr int32_t EventViewportLocked = 7016;

    // ==== picking (KVX_ViewportPicking.cpp) ====
    // The nearest front-facing polygon under (px, py) in v's normalised device coordinates,
    // over every object in tree order; on a tie of depth the first met wins. hit, when
    // given, receives its point (x, y, depth). pickOnBaseMesh 0 picks what is displayed;
    // reportBaseMesh 1 reports the base mesh and its polygon. False, with mesh null and
    // polygon -1, when nothing is hit.
    bool FindClosestPolygon(KVX_Viewport* v, KVX_MeshRoot*& mesh, int32_t& polygon, float px, float py,
                            unsigned char pickOnBaseMesh, unsigned char reportBaseMesh, float* hit);
    // The octree nodes under node that the mesh's node test keeps (the options go to it
    // unchanged), depth-first: split nodes are opened, other nodes with polygons or
    // vertices are taken. out is emptied first; a null mesh or viewport gives none.
    static std::vector<TWEMOctreeNode<int>*>& CollectOctreeNodes(std::vector<TWEMOctreeNode<int>*>& out,
                                                                KVX_Mesh* mesh, KVX_Viewport* v,
                                                                TWEMOctreeNode<int>* node, bool view, bool facing,
                                                                bool rect, const float* rmin = nullptr,
                                                                const float* rmax = nullptr, bool mirror = false);

    // ==== display modes and special views ====
    // Display modes a viewport can be set to: 1 display-group colours, 2 material colours,
    // 3 the shown channel, 4 shiny grey.
    static bool IsViewportDisplayMode(int32_t mode) { return mode >= 1 && mode <= 4; }
    // Another mode, or a null viewport, is refused: false, and nothing changes.
    bool SetViewportDisplayMode(KVX_Viewport* viewport, int32_t mode);
    void SetViewportDisplayTextureChannel(KVX_Viewport* viewport, const char* channelName);
    // 1 while the selection is being edited or flashed, else SpecialViewMode.
    int32_t GetSpecialViewMode() const;
    void SetSpecialViewMode(int32_t mode);
    void ToggleSpecialViewMode(int32_t mode);

    // ==== flashes ====
    bool StartFlashSelection();
    bool IsFlashSelection() const { return FlashSelection != 0; }
    void StopFlashSelection();
    void FlashDisplayGroups();
    // Called by the window after a frame was drawn.
    void FinishFlashes();

    // ==== colours ====
    void ChangeBackgroundColor1();
    void ChangeBackgroundColor2();
    void ChangeBothBackgroundColors();
    void RevertBackgroundColors();
    void ChangeWireframeColor();

    // Every LiveRefreshSeconds a shown viewport with live refresh waits for a redraw; asks
    // the window for a repaint while a shown viewport waits for one; ends a flash after
    // 0.5 s.
    void OnIdle() override;
    static constexpr double LiveRefreshSeconds = 0.25;
    // Scene reset: no special view, black wireframe, then ResetViewports.
    void ResetToDefaults() override;

    unsigned char FlashSelection = 0;
    unsigned char FlashDisplayGroupsPending = 0; // "FlashDisplayGroups"
    // 0 none, 1 Hot Selection View, 2 Brush Tile View, 3 Quick Render View,
    // 4 Resolution Visualizer.
    int32_t SpecialViewMode = 0;
    // Viewport indices read by the tools' viewport test.
    int32_t ToolViewportIndex = -1;
    int32_t ToolViewportIndex2 = -1;
    // Project key "ViewportConfiguration" was read and must be applied after the load.
    unsigned char ConfigurationLoaded = 0;
    float WireframeColor[3] = {0.0f, 0.0f, 0.0f};
    TWEMStopwatch FlashStopwatch;
    TWEMStopwatch LiveRefreshStopwatch;
    // The view is being changed interactively. The application's idle tick clears it 0.5 s
    // after the last input and then refreshes the viewports.
    unsigned char ViewChanging = 0;
    // Last pointer position over a viewport, normalised device coordinates.
    float PointerNDC[2] = {0.0f, 0.0f};
    // Drawing at reduced quality while the brush tile is set up or a viewport moves; a
    // selection command ends it.
    unsigned char RealTimeDrawing = 0;

private:
    void SetPendingGLHints();

    bool GLHintsPending = false;
    int32_t CurrentIndex = 0;
    uint32_t Configuration = 5;
    std::unique_ptr<KVX_Viewport> Viewports[ViewportCount];
    // Each viewport's r4s; a render of one is stopped when it goes.
    std::unique_ptr<KVX_Renderer4State> States[ViewportCount];
    // Draws the viewports one after another; its render thread and node workers live as
    // long as the manager, so that a stroke's frames start no thread. It goes before the
    // states it renders.
    std::unique_ptr<KVX_Renderer4> Renderer;
};
