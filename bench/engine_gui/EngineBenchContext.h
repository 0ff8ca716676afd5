#pragma once
// The one GL context of the engine window benchmarks: a canvas of CI's screen (1600 x 1200 at
// 80 %, less the shell's bars) on the X display, drawn into its back buffer. Include last:
// the X headers' macros (None, Bool, ...) must not meet the engine's headers.
#include "bench/foundation/GLBenchWindow.h"

inline constexpr int EngineBenchCanvasWidth = 1280, EngineBenchCanvasHeight = 830;

// Null without a display or GLX.
inline GLBenchWindow* EngineBenchContext()
{
    static GLBenchWindow* context = [] {
        auto* window = new GLBenchWindow(EngineBenchCanvasWidth, EngineBenchCanvasHeight);
        if (window->Ready) glDrawBuffer(GL_BACK);
        return window;
    }();
    return context->Ready ? context : nullptr;
}
