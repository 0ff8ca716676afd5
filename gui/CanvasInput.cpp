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
    // The system may fold the drag's last motions into the release: the engine sees the
    // pointer where the button goes up before the release, so a slider, a stroke or a drop
    // ends under the pointer. Before a made-up release after a drag, the motion that found
    // the button up is the best guess of where it went up. A press released without moving
    // (Control+left) gets none.
    if (catchUp || Dragged) SendDrag(x, y);
    Dragged = false;
    SkippingToPolled = false;
    State = Idle;
    if (auto mouse = HostCallbackTable().Mouse) mouse(button, 1, x, y);
}

void CanvasInput::SendDrag(int x, int y)
{
    if (x == SentX && y == SentY) return;
    SentX = x;
    SentY = y;
    FrameLog::DragSent(Polling);
    if (auto motion = HostCallbackTable().Motion) motion(x, y);
}

void CanvasInput::SetToolHold(bool held)
{
    ToolHold = held;
    if (held) Port.TakeCapture();
    else if (State == Idle && Port.HoldsCapture()) Port.DropCapture();
}

void CanvasInput::Motion(int x, int y, bool buttonDown)
{
    if (buttonDown && SkippingToPolled) {
        // Queued before the pointer read that moved the drag on: sending it would take the
        // drag back. The motion at the place read ends the skip.
        if (x == X && y == Y) SkippingToPolled = false;
        return;
    }
    X = x;
    Y = y;
    if (buttonDown) {
        // At once: a brush stamps the motion before the next frame, and the toolkit folds
        // the motions that queue up behind a slow frame into the newest.
        Dragged = true;
        SendDrag(x, y);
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
    SkippingToPolled = false;
    Polling = true;
    Motion(x, y, true);
    Polling = false;
    SkippingToPolled = true;
}

void CanvasInput::DoubleClick(int x, int y)
{
    X = x;
    Y = y;
    if (auto doubleClick = HostCallbackTable().DoubleClick) doubleClick(0, x, y);
}

void CanvasInput::Wheel(int x, int y, int rotation, int delta)
{
    X = x;
    Y = y;
    auto wheel = HostCallbackTable().Wheel;
    if (rotation == 0) {
        if (wheel) wheel(0, x, y);
        return;
    }
    if (delta <= 0) delta = 120;
    // A turn the other way drops what the last direction had begun.
    if ((WheelRest > 0) != (rotation > 0)) WheelRest = 0;
    WheelRest += rotation;
    while (WheelRest >= delta || WheelRest <= -delta) {
        const int step = WheelRest > 0 ? 1 : -1;
        WheelRest -= step * delta;
        if (wheel) wheel(step, x, y);
    }
}

} // namespace KVX::GUI
