#pragma once
// A window host for tests: a screen of the size the test chooses, and everything the null
// host records (placement, callbacks and idle slot, cursor and redraw requests). Installed
// for its lifetime; the built-in null host comes back afterwards.
#include "host/KVX_WindowHost.h"

#include <functional>

class ScriptedWindowHost : public KVX_NullWindowHost {
public:
    ScriptedWindowHost(int screenWidth, int screenHeight)
    {
        ScreenWidth = screenWidth;
        ScreenHeight = screenHeight;
        SetWindowHost(this);
    }
    ~ScriptedWindowHost() override { SetWindowHost(nullptr); }
    ScriptedWindowHost(const ScriptedWindowHost&) = delete;
    ScriptedWindowHost& operator=(const ScriptedWindowHost&) = delete;

    void PlaceWindow(int x, int y, int width, int height, const char* title) override
    {
        KVX_NullWindowHost::PlaceWindow(x, y, width, height, title);
        if (OnPlaceWindow) OnPlaceWindow();
    }

    // Runs after the window was placed (e.g. to throw as a failing window system would).
    std::function<void()> OnPlaceWindow;
};
