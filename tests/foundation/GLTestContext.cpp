/*
 * Builds the GLX context that the GL tests share, and gives them a known canvas and a way to read
 * it back. The constructor goes from display to visual, window, context and make-current, and
 * returns at the first failure with the reason in ErrorText. Ready is set last, so Release and
 * MakeCurrent do nothing on a half-built object, while the destructor still frees whatever Parts
 * holds.
 */
#include "GLTestContext.h"

#include <GL/gl.h>
#include <GL/glx.h>
#include <X11/Xlib.h>

#include <cstdlib>
#include <vector>

// Zero or null means the handle was never obtained; the destructor relies on this after a partial
// construction.
struct GLTestContext::Impl {
    Display* Dpy = nullptr;
    Window Win = 0;
    Colormap Map = 0;
    GLXContext Context = nullptr;
};

GLTestContext::GLTestContext() : Parts(new Impl)
{
    const char* name = std::getenv("DISPLAY");
    Parts->Dpy = XOpenDisplay(name);
    if (!Parts->Dpy) {
        ErrorText = std::string("cannot open the X display \"") + (name ? name : "") +
                    "\"; run under Xvfb (./test.sh, or source scripts/xvfb.sh first)";
        return;
    }
    int errorBase = 0, eventBase = 0;
    if (!glXQueryExtension(Parts->Dpy, &errorBase, &eventBase)) {
        ErrorText = "the X display has no GLX extension";
        return;
    }
    // GLX_RGBA and GLX_DOUBLEBUFFER are flags without a value, the sizes are minimums, and None
    // ends the list.
    int attributes[] = {GLX_RGBA, GLX_DOUBLEBUFFER, GLX_RED_SIZE, 8, GLX_GREEN_SIZE, 8, GLX_BLUE_SIZE, 8,
                        GLX_ALPHA_SIZE, 8, GLX_DEPTH_SIZE, 16, None};
    XVisualInfo* visual = glXChooseVisual(Parts->Dpy, DefaultScreen(Parts->Dpy), attributes);
    if (!visual) {
        ErrorText = "no RGBA double-buffered GLX visual with 8 bits per channel";
        return;
    }
    const Window root = RootWindow(Parts->Dpy, visual->screen);
    Parts->Map = XCreateColormap(Parts->Dpy, root, visual->visual, AllocNone);
    XSetWindowAttributes set = {};
    set.colormap = Parts->Map;
    // Needed with the colormap: when the visual differs from the root window's, the inherited
    // defaults make XCreateWindow fail with BadMatch.
    set.border_pixel = 0;
    Parts->Win = XCreateWindow(Parts->Dpy, root, 0, 0, Width, Height, 0, visual->depth, InputOutput,
                               visual->visual, CWColormap | CWBorderPixel, &set);
    Parts->Context = glXCreateContext(Parts->Dpy, visual, nullptr, True);
    XFree(visual);
    if (!Parts->Context) {
        ErrorText = "glXCreateContext failed";
        return;
    }
    if (!glXMakeCurrent(Parts->Dpy, Parts->Win, Parts->Context)) {
        ErrorText = "glXMakeCurrent failed";
        return;
    }
    glDrawBuffer(GL_BACK);
    glReadBuffer(GL_BACK);
    glViewport(0, 0, Width, Height);
    Ready = true;
}

GLTestContext::~GLTestContext()
{
    if (Parts->Dpy) {
        if (Parts->Context) {
            // Detached first, since glXDestroyContext puts off destroying a context that is still
            // current. The display must go last because the other calls use it.
            glXMakeCurrent(Parts->Dpy, None, nullptr);
            glXDestroyContext(Parts->Dpy, Parts->Context);
        }
        if (Parts->Win) XDestroyWindow(Parts->Dpy, Parts->Win);
        if (Parts->Map) XFreeColormap(Parts->Dpy, Parts->Map);
        XCloseDisplay(Parts->Dpy);
    }
    delete Parts;
}

void GLTestContext::Release()
{
    if (Ready) glXMakeCurrent(Parts->Dpy, None, nullptr);
}

bool GLTestContext::MakeCurrent()
{
    return Ready && glXMakeCurrent(Parts->Dpy, Parts->Win, Parts->Context);
}

GLTestContext& SharedGLContext()
{
    // Never destroyed: closing the display unloads the GL driver, and the leak checker would
    // then report the driver's own blocks with no way to tell them apart.
    static GLTestContext* context = new GLTestContext;
    return *context;
}

void ResetTestCanvas()
{
    glDisable(GL_BLEND);
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_DEPTH_TEST);
    // Dithering could alter colour values, and the tests compare bytes exactly.
    glDisable(GL_DITHER);
    glDisable(GL_LIGHTING);
    glViewport(0, 0, GLTestContext::Width, GLTestContext::Height);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0.0, GLTestContext::Width, 0.0, GLTestContext::Height, -1.0, 1.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    // Alpha is cleared to 0 as well, so an undrawn pixel reads back as four zero bytes.
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
}

std::vector<unsigned char> ReadBackRGBA(int x, int y, int width, int height)
{
    std::vector<unsigned char> out(static_cast<size_t>(width) * static_cast<size_t>(height) * 4u);
    GLint saved = 4;
    glGetIntegerv(GL_PACK_ALIGNMENT, &saved);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);   // RGBA rows are always a multiple of 4 bytes
    glReadPixels(x, y, width, height, GL_RGBA, GL_UNSIGNED_BYTE, out.data());
    // Put back so that reading pixels does not disturb a pack alignment the test has set.
    glPixelStorei(GL_PACK_ALIGNMENT, saved);
    return out;
}
