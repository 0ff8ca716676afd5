#pragma once
// The canvas' input rules, free of the toolkit: every press the engine sees is followed by
// exactly one release, Control+left counts as a right press, a lost capture or a release
// that never arrived is made up at the last position, a held button forwards each motion as
// it arrives (the release brings the last position along), and the wheel reports one step
// of its sign for each whole notch it turned, however the toolkit bundled them into events
// (so that as many notches back undo them). The calls go to the host callback table; the
// canvas supplies the mouse capture and the repaint request.
namespace KVX::GUI {

class CanvasPort {
public:
    virtual ~CanvasPort() = default;
    virtual void TakeCapture() = 0;
    virtual void DropCapture() = 0;
    virtual bool HoldsCapture() const = 0;
    virtual void RequestRepaint() = 0;
};

class CanvasInput {
public:
    static constexpr int Idle = 3, LeftHeld = 0, RightHeld = 2;

    explicit CanvasInput(CanvasPort& port) : Port(port) {}

    void LeftPress(int x, int y, bool controlDown);
    void LeftRelease(int x, int y);
    void RightRelease(int x, int y);
    // The capture was lost (or a release was missed): the engine gets the release now.
    void ReleaseResync();
    // buttonDown: the left or right button was held when the pointer moved (the event's own
    // state): a drag motion, sent at once.
    void Motion(int x, int y, bool buttonDown);
    void DoubleClick(int x, int y);
    // rotation in units of which delta make one notch; a part of a notch waits for the rest
    // of it, in the same direction. An event of no rotation is passed on as a 0 step.
    void Wheel(int x, int y, int rotation, int delta = 120);
    // The pointer as the system has it now, read by the repaint tick while the button is
    // still down: the toolkit may hold a held drag's motions back for frames the canvas never
    // runs, so a place other than the last one counts as the newest drag motion; the held
    // motions that follow are dropped up to the one at that place.
    void HeldPointer(int x, int y);
    // A tool stroke holds the button (from its press until it ends, which for a stroke
    // applied with Enter is after the release): the canvas keeps the pointer's events
    // meanwhile, also outside it.
    void SetToolHold(bool held);

    // A held motion at the place the last pointer read already sent (HeldPointer): the
    // motion that the read found done.
    bool PlaceSentByRead(int x, int y) const { return SkippingToPolled && x == X && y == Y; }

    int ButtonState() const { return State; }
    int LastX() const { return X; }
    int LastY() const { return Y; }

private:
    void Release(int x, int y, bool catchUp);
    void SendDrag(int x, int y);

    CanvasPort& Port;
    int State = Idle;
    bool ToolHold = false;
    bool Dragged = false;       // a drag motion came since the press
    bool SkippingToPolled = false; // drag motions wait for the one at the place last read
    bool Polling = false;          // the drag motion being sent is the pointer read now
    int SentX = -1, SentY = -1; // the pointer as the engine last saw it during a drag
    int X = -1, Y = -1;
    int WheelRest = 0; // the rotation of a notch begun
};

} // namespace KVX::GUI
