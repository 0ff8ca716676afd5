#pragma once
// The shell's frames in a test program: the toolkit started once for the program with the
// shell's hosts and frames (no engine start), and the pumping of its events.
#include "gui/HostCallbackTable.h"
#include "gui/KVX_WX_App.h"
#include "gui/KVX_WX_GL_Canvas.h"
#include "gui/MainWindow.h"

#include <wx/evtloop.h>
#include <wx/log.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <thread>

class TestShellApp : public KVX::GUI::KVX_WX_App {
public:
    bool OnInit() override
    {
        InstallHosts();
        CreateFrames();
        return true;
    }
    void MakeFrames() { CreateFrames(); }
};

// Starts the toolkit on the first call; the application, or null when it did not start.
inline TestShellApp* StartTestShell()
{
    static TestShellApp* app = []() -> TestShellApp* {
        static int argc = 1;
        static char name[] = "shell_test";
        static char* argv[] = {name, nullptr};
        auto* made = new TestShellApp;
        wxApp::SetInstance(made);
        // The toolkit says why it did not start only to a log target.
        wxLog* const before = wxLog::SetActiveTarget(new wxLogStderr);
        if (!wxEntryStart(argc, argv) || !made->CallOnInit()) {
            wxLog::FlushActive();
            const char* display = std::getenv("DISPLAY");
            std::cerr << "the toolkit did not start on the display " << (display ? display : "(none)") << "\n";
            return nullptr;
        }
        delete wxLog::SetActiveTarget(before);
        wxEventLoopBase::SetActive(new wxGUIEventLoop);
        return made;
    }();
    return app;
}

// Runs the toolkit's events (timers, X input, paints) for a while.
inline void Pump(std::chrono::milliseconds time)
{
    const auto end = std::chrono::steady_clock::now() + time;
    wxEventLoopBase* loop = wxEventLoopBase::GetActive();
    // A toolkit that never started has nothing to pump: a failed start must not hang the run.
    if (!loop || !wxTheApp) {
        std::this_thread::sleep_for(time);
        return;
    }
    do {
        while (loop->Pending()) loop->Dispatch();
        wxTheApp->ProcessPendingEvents();
        wxTheApp->ProcessIdle();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    } while (std::chrono::steady_clock::now() < end);
}

inline bool PumpUntil(std::chrono::milliseconds timeout, const std::function<bool()>& done)
{
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= end) return false;
        Pump(std::chrono::milliseconds(10));
    }
    return true;
}

// A shown top-level window once the window manager has framed and placed it: its client area's
// place and size on the screen held for a quarter of a second. Until then the screen
// positions of its controls change under the test.
inline bool PumpUntilPlaced(wxWindow& window, std::chrono::milliseconds timeout = std::chrono::seconds(10))
{
    wxRect last;
    int held = 0;
    return PumpUntil(timeout, [&] {
        if (!window.IsShownOnScreen()) return false;
        const wxRect now(window.ClientToScreen(wxPoint(0, 0)), window.GetClientSize());
        held = now == last ? held + 1 : 0;
        last = now;
        if (held < 5) {
            Pump(std::chrono::milliseconds(40));
            return false;
        }
        return true;
    });
}

// The frame shown at the screen's corner and raised; once its canvas is on the screen the
// engine's reshape callback gets the canvas' size (a frame shown again keeps that size, so
// no size event tells a new window). False when the canvas does not show.
inline bool ShowFrameToEngine(KVX::GUI::MainWindow& frame)
{
    frame.Move(0, 0);
    frame.Show();
    frame.Raise();
    if (!PumpUntil(std::chrono::seconds(10), [&] { return frame.GetGLCanvas()->IsShownOnScreen(); })) return false;
    const wxSize size = frame.GetGLCanvas()->GetClientSize();
    if (auto reshape = KVX::GUI::HostCallbackTable().Reshape) reshape(size.x, size.y);
    return true;
}
