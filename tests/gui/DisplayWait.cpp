// The wait for a display, apart from the other helpers: the in-process shell's start needs it
// in programs that have no test framework of their own to link.
#include "DisplayHelpers.h"

#include <X11/Xlib.h>

#include <cstdlib>
#include <iostream>
#include <thread>

namespace e2e {

bool DisplayOpens(std::chrono::milliseconds timeout)
{
    const auto end = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (::Display* x = XOpenDisplay(nullptr)) {
            XCloseDisplay(x);
            return true;
        }
        const char* name = std::getenv("DISPLAY");
        std::cerr << "the display " << (name ? name : "(none)") << " refused a connection\n";
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
}

} // namespace e2e
