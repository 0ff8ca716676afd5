#include "gui/CanvasInput.h"

#include "gui/HostCallbackTable.h"

namespace KVX::GUI {

void CanvasInput::LeftPress(int x, int y, bool controlDown)
{
    if (State != Idle) return; // a second press while one is held
    X = x;
    Y = y;
    State = controlDown ? RightHeld : LeftHeld;
    Port.TakeCapture();
    if (auto mouse = HostCallbackTable().Mouse) mouse(State, 0, x, y);
    Port.RequestRepaint();
}

void CanvasInput::LeftRelease(int x, int y)
{
    // The release of a Control+left press ends here; the resync delivers it as a right one.
    if (State != LeftHeld) return;
    X = x;
    Y = y;
    if (Port.HoldsCapture()) Port.DropCapture();
    State = Idle;
    if (auto mouse = HostCallbackTable().Mouse) mouse(LeftHeld, 1, x, y);
}

void CanvasInput::RightRelease(int x, int y)
{
    if (State != RightHeld) return;
    X = x;
    Y = y;
    State = Idle;
    if (auto mouse = HostCallbackTable().Mouse) mouse(RightHeld, 1, x, y);
}

void CanvasInput::ReleaseResync()
{
    if (State == LeftHeld) {
        LeftRelease(X, Y);
    } else if (State == RightHeld) {
        if (Port.HoldsCapture()) Port.DropCapture();
        RightRelease(X, Y);
    }
}

void CanvasInput::Motion(int x, int y, bool buttonDown)
{
    X = x;
    Y = y;
    if (buttonDown) {
        // At most one drag motion per repaint: a slow frame never builds a backlog.
        if (PaintedSinceDrag)
            if (auto motion = HostCallbackTable().Motion) motion(x, y);
        PaintedSinceDrag = false;
        return;
    }
    if (State != Idle) {
        ReleaseResync();
        return;
    }
    if (auto passive = HostCallbackTable().PassiveMotion) passive(x, y);
}

void CanvasInput::DoubleClick(int x, int y)
{
    X = x;
    Y = y;
    if (auto doubleClick = HostCallbackTable().DoubleClick) doubleClick(0, x, y);
}

void CanvasInput::Wheel(int x, int y, int rotation)
{
    X = x;
    Y = y;
    if (auto wheel = HostCallbackTable().Wheel) wheel(rotation > 0 ? 1 : rotation < 0 ? -1 : 0, x, y);
}

} // namespace KVX::GUI
