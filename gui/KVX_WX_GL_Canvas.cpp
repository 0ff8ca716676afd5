#include "gui/KVX_WX_GL_Canvas.h"

#include "foundation/KeptGLPictures.h"
#include "gui/FrameLog.h"
#include "gui/HostCallbackTable.h"
#include "gui/KeyboardFunctions.h"
#include "gui/MainWindow.h"
#include "gui/ShellHosts.h"
#include "host/KVX_WindowHost.h"

#include <wx/dcclient.h>

#include <GL/gl.h>
// Last: the X headers' macros must not meet the toolkit's headers.
#include <GL/glx.h>
#include <GL/glxext.h>

#include <cstring>

namespace KVX::GUI {

namespace {

const int PixelFormat[] = {WX_GL_RGBA, WX_GL_DOUBLEBUFFER, WX_GL_DEPTH_SIZE, 16, 0};

// Whether the current surface's back buffer keeps its pixels over a swap: its configuration
// says the swap copies it to the front, or it belongs to one of Mesa's software rasterizers,
// which copy the back buffer into the window and leave it as it was.
bool BackBufferKeptOverSwaps()
{
    Display* display = glXGetCurrentDisplay();
    GLXContext context = glXGetCurrentContext();
    if (!display || !context) return false;
    int id = 0, count = 0, method = 0;
    if (glXQueryContext(display, context, GLX_FBCONFIG_ID, &id) == Success) {
        const int wanted[] = {GLX_FBCONFIG_ID, id, None};
        if (GLXFBConfig* configs = glXChooseFBConfig(display, DefaultScreen(display), wanted, &count)) {
            if (count > 0 && glXGetFBConfigAttrib(display, configs[0], GLX_SWAP_METHOD_OML, &method) != Success)
                method = 0;
            XFree(configs);
        }
    }
    if (method == GLX_SWAP_COPY_OML) return true;
    const char* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    return renderer && (std::strstr(renderer, "llvmpipe") || std::strstr(renderer, "softpipe"));
}

} // namespace

// clang-format off
wxBEGIN_EVENT_TABLE(KVX_WX_GL_Canvas, wxGLCanvas)
    EVT_PAINT(KVX_WX_GL_Canvas::OnPaint)
    EVT_MOTION(KVX_WX_GL_Canvas::OnMotion)
    EVT_SIZE(KVX_WX_GL_Canvas::OnSize)
    EVT_ERASE_BACKGROUND(KVX_WX_GL_Canvas::OnEraseBackground)
    EVT_KEY_UP(KVX_WX_GL_Canvas::OnKeyUp)
    EVT_ENTER_WINDOW(KVX_WX_GL_Canvas::OnEnter)
    EVT_LEFT_DOWN(KVX_WX_GL_Canvas::OnLeftDown)
    EVT_LEFT_UP(KVX_WX_GL_Canvas::OnLeftUp)
    EVT_RIGHT_DOWN(KVX_WX_GL_Canvas::OnRightDown)
    EVT_RIGHT_UP(KVX_WX_GL_Canvas::OnRightUp)
    EVT_MOUSE_CAPTURE_LOST(KVX_WX_GL_Canvas::OnCaptureLost)
    EVT_LEFT_DCLICK(KVX_WX_GL_Canvas::OnDoubleClick)
    EVT_MOUSEWHEEL(KVX_WX_GL_Canvas::OnWheel)
wxEND_EVENT_TABLE()
// clang-format on

KVX_WX_GL_Canvas::KVX_WX_GL_Canvas(wxWindow* parent, const wxPoint& position, const wxSize& size)
    : wxGLCanvas(parent, wxID_ANY, PixelFormat, position, size, wxFULL_REPAINT_ON_RESIZE, "KVX_WX_GL_Canvas"),
      Context(std::make_unique<wxGLContext>(this)), Buttons(*this)
{
    if (!Context->IsOK()) Context.reset();
}

KVX_WX_GL_Canvas::~KVX_WX_GL_Canvas() = default;

bool KVX_WX_GL_Canvas::MakeCurrent()
{
    if (!Context || !SetCurrent(*Context)) return false;
    if (!SwapKeepingLooked) {
        SwapKeepingLooked = true;
        SetBackBufferKeptOverSwaps(BackBufferKeptOverSwaps());
    }
    return true;
}

bool KVX_WX_GL_Canvas::Ignored() const
{
    const MainWindow* frame = GetMainFrame();
    return !frame || frame->IsIconized();
}

void KVX_WX_GL_Canvas::OnPaint(wxPaintEvent&)
{
    // The engine draws the whole client area and swaps the buffers, whatever part the system
    // asked for. (Invalidating here as well would queue the next paint at once, for ever.)
    wxPaintDC dc(this);
    if (Ignored() || !MakeCurrent()) return;
    // The engine draws nothing while a dialog is open: the kept picture, when the system
    // asks (a window passed over the canvas).
    if (DialogDepth > 0) {
        DrawKeptPicture();
        return;
    }
    Display();
}

void KVX_WX_GL_Canvas::PaintNow()
{
    if (Ignored() || DialogDepth > 0) return;
    if (!IsShownOnScreen() || !MakeCurrent()) {
        Refresh(false);
        return;
    }
    Display();
}

void KVX_WX_GL_Canvas::Display()
{
    if (ReshapeDue) Reshape();
    FrameLog::FrameBegun();
    if (auto display = HostCallbackTable().Display) display();
}

// ==== the picture kept during a dialog ====

void KVX_WX_GL_Canvas::KeepPictureForDialog()
{
    if (DialogDepth++ > 0) return;
    // What the canvas shows while the dialog is open is not the engine's frame.
    ForgetKeptGLPictures();
    KeptPicture.clear();
    KeptWidth = KeptHeight = 0;
    const wxSize size = GetClientSize();
    if (size.GetWidth() <= 0 || size.GetHeight() <= 0 || !IsShownOnScreen() || !MakeCurrent()) return;
    // What the user sees now, before the dialog covers any of it: the frame last swapped,
    // which the back buffer still holds under Mesa (the front buffer of a double-buffered
    // window reads back black there).
    KeptPicture.resize(size_t(size.GetWidth()) * size_t(size.GetHeight()) * 4);
    glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadBuffer(GL_BACK);
    glReadPixels(0, 0, size.GetWidth(), size.GetHeight(), GL_RGBA, GL_UNSIGNED_BYTE, KeptPicture.data());
    glPopClientAttrib();
    KeptWidth = size.GetWidth();
    KeptHeight = size.GetHeight();
}

void KVX_WX_GL_Canvas::ReleasePictureAfterDialog()
{
    if (DialogDepth == 0 || --DialogDepth > 0) return;
    ForgetKeptGLPictures();
    KeptPicture.clear();
    KeptPicture.shrink_to_fit();
    KeptWidth = KeptHeight = 0;
    ::RequestRedraw();
}

void KVX_WX_GL_Canvas::DrawKeptPicture()
{
    const wxSize size = GetClientSize();
    glPushAttrib(GL_ALL_ATTRIB_BITS);
    glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    glViewport(0, 0, size.GetWidth(), size.GetHeight());
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_BLEND);
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_LIGHTING);
    glDisable(GL_ALPHA_TEST);
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    if (!KeptPicture.empty()) {
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glPixelZoom(1.0f, 1.0f);
        glRasterPos2f(-1.0f, -1.0f);
        glDrawPixels(KeptWidth, KeptHeight, GL_RGBA, GL_UNSIGNED_BYTE, KeptPicture.data());
    }
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glPopClientAttrib();
    glPopAttrib();
    SwapBuffers();
}

void KVX_WX_GL_Canvas::OnSize(wxSizeEvent&)
{
    if (Ignored()) return;
    // A canvas not on the screen yet has no GL surface: the first paint reshapes.
    ReshapeDue = true;
    if (IsShownOnScreen() && MakeCurrent()) Reshape();
    ::RequestRedraw();
}

void KVX_WX_GL_Canvas::Reshape()
{
    ReshapeDue = false;
    const wxSize size = GetClientSize();
    if (auto reshape = HostCallbackTable().Reshape) reshape(size.GetWidth(), size.GetHeight());
}

void KVX_WX_GL_Canvas::OnLeftDown(wxMouseEvent& event)
{
    if (Ignored()) return;
    // The keys as they were at the press: a busy program handles it late, maybe while the
    // user already holds Control for a shortcut, and a plain press must not turn into a
    // Control press (the engine's right button).
    SetModifierKeys(event.GetModifiers());
    SetFocus();
    Buttons.LeftPress(event.GetX(), event.GetY(), event.ControlDown());
}

void KVX_WX_GL_Canvas::OnLeftUp(wxMouseEvent& event)
{
    if (Ignored()) return;
    Buttons.LeftRelease(event.GetX(), event.GetY());
}

// The main frame's own handler opens the tool menu before this one could run; a right press
// reaches the engine only as Control+left.
void KVX_WX_GL_Canvas::OnRightDown(wxMouseEvent&) {}

void KVX_WX_GL_Canvas::OnRightUp(wxMouseEvent& event)
{
    if (Ignored()) return;
    Buttons.RightRelease(event.GetX(), event.GetY());
}

void KVX_WX_GL_Canvas::OnDoubleClick(wxMouseEvent& event)
{
    if (Ignored()) return;
    Buttons.DoubleClick(event.GetX(), event.GetY());
}

void KVX_WX_GL_Canvas::OnMotion(wxMouseEvent& event)
{
    if (Ignored()) return;
    // The buttons as they were when the pointer moved, not as they are now: a motion that
    // waited in the queue behind a press or before a release must not read the button's
    // later state, or a drag starts before its press, or ends at a made-up release in the
    // middle while the real one is dropped.
    const bool held = event.LeftIsDown() || event.RightIsDown();
    FrameLog::Motion(static_cast<unsigned long>(event.GetTimestamp()),
                     held && Buttons.PlaceSentByRead(event.GetX(), event.GetY()));
    SetModifierKeys(event.GetModifiers());
    StorePointerPosition(event.GetX(), event.GetY());
    Buttons.Motion(event.GetX(), event.GetY(), held);
    if (held && Buttons.ButtonState() != CanvasInput::Idle)
        if (MainWindow* frame = GetMainFrame()) frame->PaintWhenDue();
}

void KVX_WX_GL_Canvas::PollHeldPointer()
{
    if (Ignored() || Buttons.ButtonState() == CanvasInput::Idle) return;
    // Only while the button is still down: a release waiting in the queue brings its own place.
    const wxMouseState mouse = wxGetMouseState();
    if (!mouse.LeftIsDown() && !mouse.RightIsDown()) return;
    const wxPoint at = ScreenToClient(mouse.GetPosition());
    if (at.x == Buttons.LastX() && at.y == Buttons.LastY()) return;
    StorePointerPosition(at.x, at.y);
    Buttons.HeldPointer(at.x, at.y);
}

void KVX_WX_GL_Canvas::OnWheel(wxMouseEvent& event)
{
    if (Ignored()) return;
    SetModifierKeys(event.GetModifiers());
    Buttons.Wheel(event.GetX(), event.GetY(), event.GetWheelRotation(), event.GetWheelDelta());
}

void KVX_WX_GL_Canvas::OnCaptureLost(wxMouseCaptureLostEvent&)
{
    if (Ignored()) return;
    Buttons.ReleaseResync();
}

void KVX_WX_GL_Canvas::TakeCapture()
{
    if (!wxWindow::HasCapture()) wxWindow::CaptureMouse();
}

void KVX_WX_GL_Canvas::DropCapture()
{
    if (wxWindow::HasCapture()) wxWindow::ReleaseMouse();
}

bool KVX_WX_GL_Canvas::HoldsCapture() const
{
    return wxWindow::HasCapture();
}

void KVX_WX_GL_Canvas::RequestRepaint()
{
    ::RequestRedraw();
}

} // namespace KVX::GUI
