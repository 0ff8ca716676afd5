#pragma once
// Pointer and key input of one viewport for the current tool, in the order a viewport
// panel hands it on: BeginStroke, OnMouse, ConstrainPoint before every drag and release,
// OnMotion, EndStroke; the mirror copies for the tools that allow them; the behaviour
// flags that let a tool refuse input; a locked view that refuses it. The engine window's
// viewport panels feed it real input; tests drive the tools through KVX_ToolInputDriver.
#include <cstdint>

class KVX_Mesh;
class KVX_Tool;
class KVX_ToolDrawList;
class KVX_Viewport;

class KVX_ViewportInput {
public:
    explicit KVX_ViewportInput(KVX_Viewport* viewport = nullptr) : Viewport(viewport) {}
    virtual ~KVX_ViewportInput() = default;
    KVX_ViewportInput(const KVX_ViewportInput&) = delete;
    KVX_ViewportInput& operator=(const KVX_ViewportInput&) = delete;

    // Viewport coordinates of a pixel (x right, y down) of a width x height panel: -1 at
    // the left and bottom edges, 1 at the right and top. False (nothing written) for a
    // panel under one pixel, which takes no tool input.
    static bool PixelToViewport(int width, int height, float px, float py, float& x, float& y);

    // Points in viewport coordinates; button 0 left, 1 middle, 2 right. Each answers
    // whether the tool took the event (false also when the viewport kept it from the tool).
    // A left press on a viewport that is not the current one only makes it current, and the
    // drag and release that follow are dropped.
    bool Press(int32_t button, float x, float y);
    // overPressedPanel false: the release happens over another panel than the pressed one.
    bool Release(int32_t button, float x, float y, bool overPressedPanel = true);
    bool Drag(float x, float y);
    bool DoubleClick(float x, float y);
    // A typed key, for the tool while the tool manager captures the keyboard.
    bool Type(int32_t key);
    // The tool's overlay at (x, y) into list, when the tool accepts the viewport; the tip
    // masks of a brush are resampled first when stale. False when nothing was asked to draw.
    bool DrawOverlay(KVX_ToolDrawList& list, float x, float y);

    void SetViewport(KVX_Viewport* viewport) { Viewport = viewport; }
    KVX_Viewport* GetViewport() const { return Viewport; }
    bool IsPressSwallowed() const { return PressSwallowed; }

    // Whether this viewport's panel is the widget under the pointer (drags of tools without
    // flag 0x800 reach them only then).
    bool PointerOverPanel = true;

protected:
    // Run first by every entry.
    virtual void BeforeInput() {}
    // A left press on a viewport that is not current: makes it current.
    virtual void MakeCurrent();
    // A left press (or a double click) that goes on towards the tool.
    virtual void OnAcceptedPress() {}

    static KVX_Tool* CurrentTool();
    static KVX_Mesh* CurrentMesh();

private:
    bool LockedAgainst(const KVX_Tool* tool) const;
    bool WantsMirrorCopies(const KVX_Tool& tool) const;
    // Calls call(x, y) once per mirror direction in force, with the tool's kept press point
    // and stroke start negated to match, and puts both back.
    template <class Call>
    void ForEachMirrorCopy(KVX_Tool& tool, float x, float y, Call call);

    KVX_Viewport* Viewport;
    bool PressSwallowed = false;
};

// The polygon and mesh id that a viewport panel's details text last described under the
// pointer (-1 and 0 when none): the brush's outline lies on that polygon while it hovers.
extern int32_t DescribedPolygon;
extern uint32_t DescribedMeshID;
