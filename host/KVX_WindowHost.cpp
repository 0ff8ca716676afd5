/*
 * Holds the window host and the engine window that other code reaches through free functions. Each
 * setter swaps a pointer and its getter follows it, falling back to a built-in object while the
 * pointer is null, so callers get a usable reference in either case. The functions at the end look
 * up the host at each call, so a newly installed host takes over at once.
 */
#include "host/KVX_WindowHost.h"

namespace {

KVX_NullWindowHost g_nullHost;
KVX_WindowHost* g_host = nullptr;
KVX_EngineWindow g_noEngineWindow;
KVX_EngineWindow* g_engineWindow = nullptr;

} // namespace

KVX_WindowHost::~KVX_WindowHost() = default;

void KVX_NullWindowHost::PlaceWindow(int x, int y, int width, int height, const char* title)
{
    WindowX = x;
    WindowY = y;
    WindowWidth = width;
    WindowHeight = height;
    // A null title is stored as an empty one.
    WindowTitle = title ? title : "";
}

void KVX_NullWindowHost::InstallCallbacks(const KVX_HostCallbacks& callbacks)
{
    Callbacks = callbacks;
}

void SetWindowHost(KVX_WindowHost* host)
{
    g_host = host;
}

KVX_WindowHost& GetWindowHost()
{
    return g_host ? *g_host : g_nullHost;
}

KVX_EngineWindow::~KVX_EngineWindow() = default;

void SetEngineWindow(KVX_EngineWindow* window)
{
    // Keeps the pointer alone, so the window must live until another one or null is set.
    g_engineWindow = window;
}

KVX_EngineWindow& GetEngineWindow()
{
    return g_engineWindow ? *g_engineWindow : g_noEngineWindow;
}

int GetScreenWidth() { return GetWindowHost().GetScreenWidth(); }
int GetScreenHeight() { return GetWindowHost().GetScreenHeight(); }
void SetIdleCB(KVX_IdleFn idle) { GetWindowHost().SetIdleCB(idle); }
KVX_IdleFn GetIdleCB() { return GetWindowHost().GetIdleCB(); }
void ShowArrowCursor() { GetWindowHost().ShowArrowCursor(); }
void RequestRedraw() { GetWindowHost().RequestRedraw(); }
void ForgetMaximizedPanel() { GetWindowHost().ForgetMaximizedPanel(); }
void ShowMainFrame(bool show) { GetWindowHost().ShowMainFrame(show); }
void SetMainFrameTitle(const char* title) { GetWindowHost().SetMainFrameTitle(title); }
int GetCanvasWidth() { return GetWindowHost().GetCanvasWidth(); }
int GetCanvasHeight() { return GetWindowHost().GetCanvasHeight(); }
void SwapCanvasBuffers() { GetWindowHost().SwapCanvasBuffers(); }
bool GetPointerPosition(int& x, int& y) { return GetWindowHost().GetPointerPosition(x, y); }
