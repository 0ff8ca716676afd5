// Map of this file:
//   splash window
//   the window
#include "engine_gui/KVX_MainWindow.h"

#include "core/EventPump.h"
#include "engine_gui/KVX_Gui.h"
#include "foundation/ErrorReporting.h"
#include "foundation/EventQueue.h"
#include "foundation/GLHelpers.h"
#include "foundation/KVX_GL_Texture.h"
#include "foundation/TWEMSystem.h"
#include "foundation/WEMEvent.h"
#include "host/KVX_WindowHost.h"

#include <algorithm>

namespace {

constexpr int32_t HideSplashEvent = 12024;
constexpr const char* SplashTextureName = "SplashScreen-VelvoraPrism";

KVX_MainWindow* g_active = nullptr;
// Set while an engine callback runs: a box it opens runs a nested loop whose paints and
// clicks must not walk into the same tree.
bool g_inCallback = false;

int ModifierBits()
{
    const TWEMSystem& system = WEMSystem();
    return (system.IsShiftDown() ? TGuiShiftBit : 0) | (system.IsControlDown() ? TGuiControlBit : 0) |
           (system.IsAltDown() ? TGuiAltBit : 0);
}

// One engine callback: at most one at a time, exceptions reported under the callback's name.
template <class F>
void GuardedCallback(const char* functionName, F&& body)
{
    if (g_inCallback || !g_active) return;
    g_inCallback = true;
    try {
        body(*g_active);
    } catch (...) {
        ReportCaughtException(functionName);
    }
    g_inCallback = false;
}

// Input may have posted events: they run now, and the result is drawn.
void RunPostedEvents()
{
    if (!PeekEvent()) return;
    RequestRedraw();
    KVX_ProcessEvents();
}

void DisplayCB()
{
    GuardedCallback("KVX_MainWindow::DisplayCB()", [](KVX_MainWindow& w) { w.Refresh(true); });
}

void ReshapeCB(int width, int height)
{
    GuardedCallback("KVX_MainWindow::ReshapeCB()", [&](KVX_MainWindow& w) { w.Reshape(width, height); });
}

void MouseCB(int button, int state, int x, int y)
{
    GuardedCallback("KVX_MainWindow::MouseCB()", [&](KVX_MainWindow& w) {
        w.ProcessMouseButton(button, state, x, y, ModifierBits());
        RunPostedEvents();
    });
}

void DoubleClickCB(int, int x, int y)
{
    GuardedCallback("KVX_MainWindow::DoubleClickCB()", [&](KVX_MainWindow& w) {
        w.ProcessDoubleClick(x, y, ModifierBits());
        RunPostedEvents();
    });
}

void MotionCB(int x, int y)
{
    GuardedCallback("KVX_MainWindow::MotionCB()", [&](KVX_MainWindow& w) {
        w.ProcessMouseMotion(x, y);
        RunPostedEvents();
    });
}

// Passive motion runs no events and asks for no repaint: hovering must stay cheap.
void PassiveCB(int x, int y)
{
    GuardedCallback("KVX_MainWindow::PassiveCB()", [&](KVX_MainWindow& w) { w.ProcessPassiveMouseMotion(x, y); });
}

// Not guarded against a running callback: a wheel turned during a long frame still counts.
void WheelCB(int delta, int x, int y)
{
    if (!g_active) return;
    try {
        g_active->ProcessPassiveMouseMotion(x, y);
        g_active->ProcessMouseWheel(delta);
        RequestRedraw();
        RunPostedEvents();
    } catch (...) {
        ReportCaughtException("KVX_MainWindow::WheelCB()");
    }
}

void KeyboardCB(int key, int x, int y)
{
    GuardedCallback("KVX_MainWindow::KeyboardCB()", [&](KVX_MainWindow& w) {
        w.ProcessKey(key, x, y, ModifierBits());
        RunPostedEvents();
    });
}

void SpecialCB(int key, int x, int y)
{
    GuardedCallback("KVX_MainWindow::SpecialCB()", [&](KVX_MainWindow& w) {
        w.ProcessSpecialKey(key, x, y, ModifierBits());
        RunPostedEvents();
    });
}

} // namespace

// ==== splash window ====

void KVX_SplashScreenWindow::UpdateLayout()
{
    TGui_Window::UpdateLayout();
    if (!Parent) return;
    const int maxX = Parent->Width - Width;
    const int maxY = Parent->Height - Height;
    if (X < 0 || X >= maxX || Y < 0 || Y >= maxY)
        SetPosition(std::max(0, std::min(X, maxX)), std::max(0, std::min(Y, maxY)));
}

void KVX_SplashScreenWindow::Hide()
{
    TGui_Window::Hide();
    if (KVX_GL_Texture* picture = GetIcon()) picture->DeleteGLTexture();
}

// ==== the window ====

KVX_MainWindow::KVX_MainWindow(KVX_WindowHost* host) : TGui_BlankApp(host) {}

KVX_MainWindow::~KVX_MainWindow()
{
    if (g_active == this) g_active = nullptr;
}

void KVX_MainWindow::InstallCallbacks()
{
    g_active = this;
    KVX_HostCallbacks callbacks;
    callbacks.Display = DisplayCB;
    callbacks.Reshape = ReshapeCB;
    callbacks.Mouse = MouseCB;
    callbacks.DoubleClick = DoubleClickCB;
    callbacks.Motion = MotionCB;
    callbacks.PassiveMotion = PassiveCB;
    callbacks.Wheel = WheelCB;
    callbacks.Keyboard = KeyboardCB;
    callbacks.Special = SpecialCB;
    callbacks.Idle = EngineIdleCB;
    callbacks.Close = EngineCloseCB;
    (Host ? *Host : GetWindowHost()).InstallCallbacks(callbacks);
}

void KVX_MainWindow::BuildSplashWindow()
{
    KVX_GL_Texture* picture = FindTexture(SplashTextureName);
    if (picture) {
        picture->Filter = TWEM_GL_LINEAR;
        picture->DeleteGLTexture(); // uploaded again with the new filter
    }
    SplashWindow = new KVX_SplashScreenWindow(this);
    SplashWindow->SetIcon(picture);
    SplashWindow->KeepOnTop = true;
    SplashWindow->Clickable = true;
    SplashWindow->DoubleClickTemplate = std::make_unique<WEMEvent>(HideSplashEvent);
    SplashWindow->Hide();
    SplashWindow->SetText(FormatLimited(999, "%s, version %d.%d.%d.%d", "velvoraPrism", 1, 0, 2, 5).c_str(), false);
    if (picture) SplashWindow->SetSize(picture->Width, picture->Height);
}

void KVX_MainWindow::ShowSplashWindow()
{
    if (!SplashWindow) return;
    SplashWindow->SetPosition((Width - SplashWindow->Width) / 2, (Height - SplashWindow->Height) / 2);
    SplashWindow->Show();
    Redraw();
}

void KVX_MainWindow::HideSplashWindow()
{
    if (!SplashWindow || !SplashWindow->Visible) return;
    SplashWindow->Hide();
    Redraw();
}

KVX_MainWindow* GetActiveMainWindow()
{
    return g_active;
}
