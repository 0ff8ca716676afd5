#pragma once
// One of the four views of the scene: the orthographic camera of TWEM3DViewport plus what
// the engine keeps around a view: its display mode and shown material channel, its own
// display settings, whether its panel is shown or fills the viewport area, the redraw it
// waits for, and the "viewport" project block.
//
// Map of this file:
//   camera matrices
//   the render state's pictures
//   "viewport" block
#include "foundation/KVX_Thingy.h"
#include "foundation/TWEM3DViewport.h"
#include "foundation/TWEMMatrix4.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

class KVX_Application;
class KVX_DepthBuffer;
class KVX_Layer;
class KVX_Object;
class KVX_Renderer4State;
class TWEMTiledImage;

class KVX_Viewport : public TWEM3DViewport, public virtual KVX_Thingy {
public:
    static constexpr size_t MaxChannelNameLength = 259;

    KVX_Viewport();
    ~KVX_Viewport() override;
    KVX_Viewport(const KVX_Viewport&) = delete;
    KVX_Viewport& operator=(const KVX_Viewport&) = delete;

    // Levels: 0 none, 1 partial, 2 full. A request never lowers a pending level.
    void RequestRedraw(int32_t level)
    {
        if (level > PendingRedraw) PendingRedraw = level;
    }
    void ClearRedrawRequest() { PendingRedraw = 0; }
    // Read by the polygon culler from its own thread.
    uint32_t GetViewChangeCount() const { return ViewChangeCount.load(std::memory_order_acquire); }

    // Keeps at most MaxChannelNameLength characters; null gives an empty name.
    void SetMaterialChannelName(const char* name);

    // Never null.
    KVX_Layer& GetDisplaySettings() { return *DisplaySettings; }
    const KVX_Layer& GetDisplaySettings() const { return *DisplaySettings; }

    // ==== camera matrices (points are row vectors; A x B applies A first) ====

    // ModelViewMatrix = Translate(-LookAt) x Rotation x Scale(1/zoom) x Translate(0, 0, -CameraDistance).
    void BuildModelView();
    // The inverse model-view, projection and view-projection matrices.
    void BuildInverseMatrices();
    // The matrix glOrtho(-1, 1, -Height/Width, Height/Width, Near, Far) multiplies by.
    void BuildOrthoProjection(TWEMMatrix4& out) const;
    // Fits Near, Far and CameraDistance to a world box (its nearest point 1 from the eye) and
    // rebuilds every matrix and EyeDirection. Needs no graphics context. The view-projection
    // matrix is written under the culler's lock, as it may be the one the culler reads.
    void SetupProjection(const float* boxMin, const float* boxMax);

    // Centres the camera on a world box of vertices and zooms so that the box's half
    // diagonal spans the half height of the view; a held camera keeps its place. Modes:
    // 1 the selected vertices of every unlocked object with a selection, 2 every object
    // (the origin when there is none), 3 the given object. Hidden vertices never count.
    // Modes 1 and 3 without a vertex warn and stop; an object without vertices in mode 3,
    // and any other mode, do nothing. Posts EventFramed with the viewport's id.
    void FrameView(KVX_Object* object, int mode);
    static constexpr int32_t EventFramed = 7032;

    // Preset views: AutoView as given, no linked viewport, the application's matrix of that
    // name as the view (unless the camera is held) and always as the default rotation.
    // Without an application only AutoView and the link change.
    void SetFrontView(bool autoView);
    void SetBackView(bool autoView);
    void SetLeftView(bool autoView);
    void SetRightView(bool autoView);
    void SetTopView(bool autoView);
    void SetBottomView(bool autoView);
    // Links to other's camera (rotation, look-at, zoom; a held camera keeps its own);
    // null unlinks.
    void FollowViewport(const KVX_Viewport* other, bool autoView);

    // A world point to viewport coordinates (x, y in -1..1 and depth) through the
    // view-projection matrix, and back through its inverse, as the last SetupProjection left
    // them; a point at infinity keeps its undivided coordinates.
    void WorldToViewport(const float* world, float* out) const;
    void ViewportToWorld(const float* point, float* out) const;

    // Lengths in normalised device coordinates of a world segment of length |s| along the
    // world directions that the rotation turns into the screen's x and y axes; returns vertical.
    float GetProjectedAxisLengths(float* horizontal, float* vertical, float s) const;

    // The last rendered picture: valid from a capture to the next invalidation. Capturing
    // and drawing need the GL context current.
    bool HasCachedPicture() const;
    void CapturePicture();
    void DrawCachedPicture();
    void InvalidateCachedPicture();
    // Counts the captures: a picture drawn before differs from the cached one when it changed.
    uint32_t GetPictureCaptureCount() const;
    // How the cache keeps a picture (TWEMTiledImage's modes); a change drops the one it has.
    void SetPictureDrawMode(int32_t mode);
    int32_t GetPictureDrawMode() const;

    // ==== the render state's pictures (read after its render has ended) ====
    // The depth buffer of r4s; null without one.
    KVX_DepthBuffer* GetDepthBuffer() const;
    // The size of r4s's RenderedPixels (0 x 0 without a state) and, for each pointer given,
    // the pixels of its RGB copy, its unlit picture and its light factors (null when none).
    void GetRenderBuffers(int32_t* width, int32_t* height, unsigned char** rgb, unsigned char** unlit,
                          unsigned char** shading) const;

    // Camera and display state, always applied (a held camera does not stop it). The
    // projection, model-view, near/far and camera distance stay this viewport's own.
    void CopyFrom(const KVX_Viewport& other);

    // ==== "viewport" block ====

    // The block's header value is ViewportIndex; DisplaySettings follow as a nested "layer".
    bool SaveToStream_Text(std::FILE* stream, bool withBlock) override;
    // False when a value does not parse (or is out of range); that key's values stay as they
    // were. Unknown keys go to DisplaySettings, and so does a nested "layer" block.
    bool LoadFromStream_Text_ConsiderCommand(std::FILE* stream, const char* key, const char* value) override;

    int32_t PendingRedraw = 2;
    int32_t LastDrawnFrame = 0;
    KVX_Renderer4State* r4s = nullptr; // owned by the viewport manager
    // The viewport (0-3) whose camera this one follows when linked; -1 for none.
    int32_t CopyViewportIndex = -1;
    float CameraDistance = 0.0f;
    TWEMMatrix4 InverseModelViewMatrix;
    TWEMMatrix4 InverseProjectionMatrix;
    TWEMMatrix4 InverseViewProjectionMatrix;
    // The bit that marks a polygon or vertex as culled in this viewport: 1 << (20 + index).
    int32_t PolygonCullMask = 0;
    int32_t VertexCullMask = 0;
    unsigned char LoadedFromProject = 0; // set by any key of the block; the project reader clears it
    unsigned char Shown = 0;     // the engine window shows this viewport's panel
    unsigned char Current = 0;   // "Current" of the project block
    unsigned char Maximized = 0; // the panel fills the viewport area
    // 1 display-group colours, 2 material colours, 3 the channel MaterialChannelName,
    // 4 shiny grey.
    int32_t DisplayMode = 3;
    std::string MaterialChannelName = "Color";

private:
    void SetPresetView(void (KVX_Application::*getMatrix)(float*) const, bool autoView);
    // A "layer" header line read as a key: the nested block when "{" follows, else false
    // with the stream where it was.
    bool ReadNestedDisplaySettings(std::FILE* stream);

    std::atomic<uint32_t> ViewChangeCount{0};
    std::unique_ptr<KVX_Layer> DisplaySettings;
    std::unique_ptr<TWEMTiledImage> PictureCache;
};
