#pragma once
// What the engine asks of the window it lives in: the screen size, the window's place
// and title, the table of input callbacks with its idle slot, the cursor and repaint
// requests. The windowing shell installs its host at start-up; the null host (the
// default) has no screen and no window and only remembers what it was given, so the
// engine runs headless; tests install a scripted host.
#include <string>
#include <vector>

class KVX_Gui;

using KVX_IdleFn = void (*)();

// The engine window's callbacks, called by the shell's canvas on the GUI thread.
// button: 0 left, 1 middle, 2 right; state: 0 pressed, 1 released.
struct KVX_HostCallbacks {
    void (*Display)() = nullptr;
    void (*Reshape)(int width, int height) = nullptr;
    void (*Mouse)(int button, int state, int x, int y) = nullptr;
    void (*DoubleClick)(int button, int x, int y) = nullptr;
    void (*Motion)(int x, int y) = nullptr;
    void (*PassiveMotion)(int x, int y) = nullptr;
    KVX_IdleFn Idle = nullptr;
    void (*Keyboard)(int key, int x, int y) = nullptr;
    void (*Special)(int key, int x, int y) = nullptr;
    void (*Wheel)(int delta, int x, int y) = nullptr;
    void (*Close)() = nullptr;
    void (*DroppedFile)(const char* path) = nullptr;
};

class KVX_WindowHost {
public:
    virtual ~KVX_WindowHost();
    // Pixels; 0 x 0 when there is no screen.
    virtual int GetScreenWidth() = 0;
    virtual int GetScreenHeight() = 0;
    virtual void PlaceWindow(int x, int y, int width, int height, const char* title) = 0;
    virtual void InstallCallbacks(const KVX_HostCallbacks& callbacks) = 0;
    virtual void SetIdleCB(KVX_IdleFn idle) = 0;
    virtual KVX_IdleFn GetIdleCB() = 0;
    virtual void ShowArrowCursor() = 0;
    // Repaint at the next repaint tick; requests in between are one repaint.
    virtual void RequestRedraw() = 0;
    // A new viewport layout: no viewport panel fills the viewport area any more.
    virtual void ForgetMaximizedPanel() = 0;
    virtual void ShowMainFrame(bool show) = 0;
    virtual void SetMainFrameTitle(const char* title) = 0;
};

// No screen, no window: remembers the callbacks, the idle slot and counts the requests.
class KVX_NullWindowHost : public KVX_WindowHost {
public:
    int GetScreenWidth() override { return ScreenWidth; }
    int GetScreenHeight() override { return ScreenHeight; }
    void PlaceWindow(int x, int y, int width, int height, const char* title) override;
    void InstallCallbacks(const KVX_HostCallbacks& callbacks) override;
    void SetIdleCB(KVX_IdleFn idle) override { Callbacks.Idle = idle; }
    KVX_IdleFn GetIdleCB() override { return Callbacks.Idle; }
    void ShowArrowCursor() override { ++ArrowCursorRequests; }
    void RequestRedraw() override { ++RedrawRequests; }
    void ForgetMaximizedPanel() override { ++MaximizedPanelResets; }
    void ShowMainFrame(bool show) override { MainFrameShown = show; }
    void SetMainFrameTitle(const char* title) override { MainFrameTitle = title ? title : ""; }

    int ScreenWidth = 0;
    int ScreenHeight = 0;
    KVX_HostCallbacks Callbacks;
    int WindowX = 0, WindowY = 0, WindowWidth = 0, WindowHeight = 0;
    std::string WindowTitle;
    int ArrowCursorRequests = 0;
    int RedrawRequests = 0;
    int MaximizedPanelResets = 0;
    bool MainFrameShown = false;
    std::string MainFrameTitle;
};

// Not owned; null restores the built-in null host.
void SetWindowHost(KVX_WindowHost* host);
KVX_WindowHost& GetWindowHost();

// The engine's calls, through the installed host.
int GetScreenWidth();
int GetScreenHeight();
void SetIdleCB(KVX_IdleFn idle);
KVX_IdleFn GetIdleCB();
void ShowArrowCursor();
// The engine window hides no cursor yet, so there is no hidden state to clear.
inline void ClearCursorHiddenFlag() {}
void RequestRedraw();
void ForgetMaximizedPanel();
void ShowMainFrame(bool show);
void SetMainFrameTitle(const char* title);

// Set by the screen check of the engine start, read by PlaceEngineWindow.
extern int EngineWindowWidth;
extern int EngineWindowHeight;
// Centres the EngineWindowWidth x EngineWindowHeight window on the screen, left and top
// edges clamped to 0.
void PlaceEngineWindow(KVX_Gui* gui, const char* title);
