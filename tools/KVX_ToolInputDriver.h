#pragma once
// Pointer and key input for the current tool, handed over as a viewport panel hands it:
// the same order of calls (BeginStroke, OnMouse, ConstrainPoint before every drag and
// release, OnMotion, EndStroke), the mirror copies for the tools that allow them, the
// behaviour flags that let a tool refuse input, and the modifier keys as the message
// centre stores them with each event. Until the engine windows are built the tests drive
// the real tools through it; the viewport panel then does the same from real input.
#include "platform/KeyStates.h"

#include <cstdint>

class KVX_Mesh;
class KVX_Tool;
class KVX_ToolDrawList;
class KVX_Viewport;

class KVX_ToolInputDriver {
public:
    // Input for the viewport; the driver's key states are the live keys while it lives.
    explicit KVX_ToolInputDriver(KVX_Viewport* viewport);
    ~KVX_ToolInputDriver();
    KVX_ToolInputDriver(const KVX_ToolInputDriver&) = delete;
    KVX_ToolInputDriver& operator=(const KVX_ToolInputDriver&) = delete;

    // Viewport coordinates of a panel pixel (x right, y down), as the panel converts them.
    static void PixelToViewport(const KVX_Viewport& viewport, float px, float py, float& x, float& y);

    // Points in viewport coordinates; button 0 left, 1 middle, 2 right. Each answers
    // whether the tool took the event (false also when the panel kept it from the tool).
    // A press on a viewport that is not the current one only makes it current, and the
    // drags and release that follow are dropped.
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

    // The modifiers held from now on (also what the message centre reports with events).
    platform::ScriptedKeyStates Keys;
    // Whether this panel is the widget under the pointer (drags of tools without flag
    // 0x800 reach them only then).
    bool PointerOverPanel = true;

private:
    KVX_Tool* Tool() const;
    KVX_Mesh* Mesh() const;
    // The modifier states of the event, into the message centre.
    void StampModifiers();
    // The view-lock test of every button and drag event.
    bool LockedAgainst(const KVX_Tool* tool) const;
    bool WantsMirrorCopies(const KVX_Tool& tool) const;
    // Calls call(x, y) once per mirror direction in force, with the tool's kept press point
    // and stroke start negated to match, and puts both back.
    template <class Call>
    void ForEachMirrorCopy(KVX_Tool& tool, float x, float y, Call call);

    KVX_Viewport* Viewport;
    bool PressSwallowed = false;
};
