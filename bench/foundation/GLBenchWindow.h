#pragma once
// A GL context for benchmarks that draw: a double-buffered window of the given size on the
// X display (never mapped), made current on construction. Without a display or GLX, Ready
// stays false and the benchmarks skip.
#include <GL/gl.h>
#include <GL/glx.h>
#include <X11/Xlib.h>

struct GLBenchWindow {
    Display* Dpy = nullptr;
    Window Win = 0;
    GLXContext Context = nullptr;
    bool Ready = false;

    GLBenchWindow(int width, int height)
    {
        Dpy = XOpenDisplay(nullptr);
        if (!Dpy) return;
        int attributes[] = {GLX_RGBA, GLX_DOUBLEBUFFER, GLX_RED_SIZE, 8,   GLX_GREEN_SIZE, 8, GLX_BLUE_SIZE,
                            8,        GLX_DEPTH_SIZE,   16,           None};
        XVisualInfo* visual = glXChooseVisual(Dpy, DefaultScreen(Dpy), attributes);
        if (!visual) return;
        XSetWindowAttributes set = {};
        set.colormap = XCreateColormap(Dpy, RootWindow(Dpy, visual->screen), visual->visual, AllocNone);
        Win = XCreateWindow(Dpy, RootWindow(Dpy, visual->screen), 0, 0, width, height, 0, visual->depth, InputOutput,
                            visual->visual, CWColormap, &set);
        Context = glXCreateContext(Dpy, visual, nullptr, True);
        XFree(visual);
        Ready = Context && glXMakeCurrent(Dpy, Win, Context);
    }
    GLBenchWindow(const GLBenchWindow&) = delete;
    GLBenchWindow& operator=(const GLBenchWindow&) = delete;
};
