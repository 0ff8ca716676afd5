#include "gui/CanvasInput.h"

#include "gui/FrameLog.h"
#include "gui/HostCallbackTable.h"

namespace KVX::GUI {

void CanvasInput::LeftPress(int x, int y, bool controlDown)
{
    if (State != Idle) return; // a second press while one is held
    X = x;
    Y = y;
    State = controlDown ? RightHeld : LeftHeld;
    SentX = x;
    SentY = y;
    Port.TakeCapture();
    if (auto mouse = HostCallbackTable().Mouse) mouse(State, 0, x, y);
    Port.RequestRepaint();
}

void CanvasInput::LeftRelease(int x, int y)
{
    // The release of a Control+left press ends here; the resync delivers it as a right one.
    if (State == LeftHeld) Release(x, y, true);
}

void CanvasInput::RightRelease(int x, int y)
{
    if (State == RightHeld) Release(x, y, true);
}

// A made-up release comes at the pointer's last place, where a motion found the button up.
void CanvasInput::ReleaseResync()
{
    if (State != Idle) Release(X, Y, false);
}

void CanvasInput::Release(int x, int y, bool catchUp)
{
    const int button = State;
    X = x;
    Y = y;
    if (!ToolHold && Port.HoldsCapture()) Port.DropCapture();
    // The drag's last motions may have waited for a repaint, or been folded into the
    // release by the system: the engine sees the pointer where the button goes up before
    // the release, so a slider, a stroke or a drop ends under the pointer.
    const auto send = [this](int sx, int sy) {
        if (sx == SentX && sy == SentY) return;
        SentX = sx;
        SentY = sy;
        FrameLog::DragSent();
        if (auto motion = HostCallbackTable().Motion) motion(sx, sy);
    };
    // A drag that waited for the tick still reaches the engine, also before a made-up
    // release: the motion that found the button up is the best guess of where it went up,
    // so a drop lands there. A press released without moving (Control+left) gets none.
    if (catchUp || DragPending) send(x, y);
    DragPending = false;
    State = Idle;
    if (auto mouse = HostCallbackTable().Mouse) mouse(button, 1, x, y);
}

void CanvasInput::SetToolHold(bool held)
{
    ToolHold = held;
    if (held) Port.TakeCapture();
    else if (State == Idle && Port.HoldsCapture()) Port.DropCapture();
}

void CanvasInput::Motion(int x, int y, bool buttonDown)
{
    X = x;
    Y = y;
    if (buttonDown) {
        // Kept for the next repaint tick: the newest place wins.
        DragPending = true;
        DragX = x;
        DragY = y;
        return;
    }
    if (State != Idle) {
        ReleaseResync();
        return;
    }
    if (auto passive = HostCallbackTable().PassiveMotion) passive(x, y);
}

void CanvasInput::HeldPointer(int x, int y)
{
    if (State == Idle || (x == X && y == Y)) return;
    Motion(x, y, true);
}

void CanvasInput::FlushDrag()
{
    // At most one drag motion per repaint: a slow frame never builds a backlog.
    if (!DragPending || !PaintedSinceDrag) return;
    DragPending = false;
    PaintedSinceDrag = false;
    SentX = DragX;
    SentY = DragY;
    FrameLog::DragSent();
    if (auto motion = HostCallbackTable().Motion) motion(DragX, DragY);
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
