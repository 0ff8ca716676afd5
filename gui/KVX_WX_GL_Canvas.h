#pragma once
// The one OpenGL surface of the program. It draws nothing and handles no input itself: its
// paint, size, mouse and wheel events become calls of the host callback table, through the
// button rules of CanvasInput. Keys reach the engine through the application's event filter.
#include "gui/CanvasInput.h"

#include <wx/glcanvas.h>

#include <memory>
#include <vector>

namespace KVX::GUI {

class KVX_WX_GL_Canvas : public wxGLCanvas, private CanvasPort {
public:
    KVX_WX_GL_Canvas(wxWindow* parent, const wxPoint& position, const wxSize& size);
    ~KVX_WX_GL_Canvas() override;

    // Makes the canvas' context current: false when it has none.
    bool MakeCurrent();
    CanvasInput& Input() { return Buttons; }
    // The display callback now, with the canvas' context current, outside the toolkit's paint
    // cycle: a repaint asked of the toolkit would run at its next frame, and while frames are
    // running it holds pointer motion back to frame boundaries, a frame's delay for a drag.
    // Before the canvas is on the screen, a toolkit repaint instead.
    void PaintNow();
    // While a button is held: where the pointer is now, for the drag (CanvasInput::HeldPointer).
    void PollHeldPointer();
    // While a modal dialog is open the engine draws nothing: the canvas keeps the picture it
    // showed when the first dialog opened and draws that when it must draw itself. Nested
    // dialogs count; the picture goes when the last one closes.
    void KeepPictureForDialog();
    void ReleasePictureAfterDialog();

private:
    void OnPaint(wxPaintEvent& event);
    void OnSize(wxSizeEvent& event);
    void OnLeftDown(wxMouseEvent& event);
    void OnLeftUp(wxMouseEvent& event);
    void OnRightDown(wxMouseEvent& event);
    void OnRightUp(wxMouseEvent& event);
    void OnDoubleClick(wxMouseEvent& event);
    void OnMotion(wxMouseEvent& event);
    void OnWheel(wxMouseEvent& event);
    void OnCaptureLost(wxMouseCaptureLostEvent& event);
    // Never erased: the engine paints every pixel.
    void OnEraseBackground(wxEraseEvent&) {}
    void OnEnter(wxMouseEvent&) {}
    // Nothing reaches the engine on a key release.
    void OnKeyUp(wxKeyEvent& event) { event.Skip(); }
    void TakeCapture() override;
    void DropCapture() override;
    bool HoldsCapture() const override;
    void RequestRepaint() override;
    // No main frame, or it is iconized: events do nothing.
    bool Ignored() const;
    // The reshape callback with the client size; the context is current.
    void Reshape();
    // The display callback; the context is current.
    void Display();

    // The kept picture, RGBA rows bottom first; drawn over a black canvas.
    void DrawKeptPicture();

    std::unique_ptr<wxGLContext> Context;
    CanvasInput Buttons;
    bool ReshapeDue = true;
    bool SwapKeepingLooked = false; // the engine knows whether the back buffer outlives a swap
    int DialogDepth = 0;
    std::vector<unsigned char> KeptPicture;
    int KeptWidth = 0, KeptHeight = 0;

    wxDECLARE_EVENT_TABLE();
};

} // namespace KVX::GUI
