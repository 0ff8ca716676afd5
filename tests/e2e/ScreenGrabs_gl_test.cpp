// The partial grabs the walks wait on read what a grab of the whole screen reads at every
// point they hold, and the engine's text is found in them where it is found in the whole.
#include "DisplayHelpers.h"
#include "EngineText.h"

// Before Xlib: its None and Bool macros break GoogleTest's headers.
#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <string>
#include <utility>
#include <vector>

namespace {

// Windows of this test's own connection, shown over the top-left corner of the screen.
class Painted {
public:
    Painted() : X(XOpenDisplay(nullptr)) {}
    ~Painted()
    {
        if (X) XCloseDisplay(X);
    }
    Painted(const Painted&) = delete;
    Painted& operator=(const Painted&) = delete;
    bool IsOpen() const { return X != nullptr; }

    Window Show(int x, int y, int width, int height, unsigned long pixel)
    {
        XSetWindowAttributes a{};
        a.override_redirect = True;
        a.background_pixel = pixel;
        const Window w =
            XCreateWindow(X, DefaultRootWindow(X), x, y, unsigned(width), unsigned(height), 0, CopyFromParent,
                          InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixel, &a);
        XMapRaised(X, w);
        XSync(X, False);
        return w;
    }
    // The text's glyph pixels in black, from the window's (left, top) on.
    void Write(Window w, int left, int top, const std::string& text)
    {
        GC gc = XCreateGC(X, w, 0, nullptr);
        XSetForeground(X, gc, 0);
        int width = 0;
        for (const auto& [x, y] : first_hour::EngineTextInk(text, width)) XDrawPoint(X, w, gc, left + x, top + y);
        XFreeGC(X, gc);
        XSync(X, False);
    }

private:
    ::Display* X;
};

class ScreenGrabs : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (const std::string skip = e2e::SkipReason(); !skip.empty()) GTEST_SKIP() << skip;
        ASSERT_TRUE(D.IsOpen() && P.IsOpen());
    }
    e2e::Display D;
    Painted P;
};

TEST_F(ScreenGrabs, AreasAndPointsReadWhatTheWholeScreenShowsThereAndNothingElse)
{
    // A patch of differing pixels at the corner, so that a row or column read one off shows.
    for (int j = 0; j < 6; ++j)
        for (int i = 0; i < 6; ++i)
            P.Show(i * 7, j * 5, 7, 5, (unsigned long)(0x102030 + i * 0x2a0000 + j * 0x002a11 + (i ^ j) * 0x17));
    const e2e::Screenshot whole = D.Grab();
    ASSERT_EQ(whole.At(0, 0), (e2e::Colour{0x10, 0x20, 0x30}));

    struct Area {
        int X, Y, Width, Height;
    };
    // Inside, over the screen's top-left edge, one pixel, and off the screen.
    for (const Area& a : {Area{3, 2, 30, 20}, Area{-5, -3, 20, 12}, Area{9, 9, 1, 1}, Area{-40, 4, 30, 5}}) {
        SCOPED_TRACE(std::to_string(a.X) + "," + std::to_string(a.Y) + " " + std::to_string(a.Width) + "x" +
                     std::to_string(a.Height));
        const e2e::Screenshot area = D.GrabArea(a.X, a.Y, a.Width, a.Height);
        for (int y = a.Y - 2; y < a.Y + a.Height + 2; ++y)
            for (int x = a.X - 2; x < a.X + a.Width + 2; ++x) {
                const bool held = x >= a.X && x < a.X + a.Width && y >= a.Y && y < a.Y + a.Height;
                const e2e::Colour want = held ? whole.At(x, y) : e2e::Colour{-1, -1, -1};
                ASSERT_EQ(area.At(x, y), want) << x << "," << y;
            }
    }
    // The older grab of a rectangle counts from its own corner.
    const e2e::Screenshot local = D.Grab(4, 3, 10, 8);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 10; ++x) ASSERT_EQ(local.At(x, y), whole.At(4 + x, 3 + y)) << x << "," << y;

    // Rows next to each other (one request), rows apart, a repeated point, points off the screen.
    const std::vector<std::pair<int, int>> points = {{2, 1},  {30, 1},  {5, 2}, {5, 3},   {17, 9},
                                                     {17, 9}, {40, 28}, {0, 0}, {-3, 12}, {12, 100000}};
    const e2e::Screenshot some = D.GrabPoints(points);
    for (const auto& [x, y] : points) EXPECT_EQ(some.At(x, y), whole.At(x, y)) << x << "," << y;
    // A row between the points' rows was not read.
    EXPECT_EQ(some.At(5, 5), (e2e::Colour{-1, -1, -1}));
    EXPECT_EQ(D.ColourAt(22, 13), whole.At(22, 13));
}

TEST_F(ScreenGrabs, EngineTextIsFoundInAnAreaWhereTheWholeScreenShowsIt)
{
    const Window w = P.Show(60, 40, 200, 60, 0xffffff);
    P.Write(w, 37, 21, "Undo");
    const first_hour::ScreenText whole = first_hour::FindEngineText(D.Grab(), 50, 30, 220, 80, "Undo");
    ASSERT_TRUE(whole.Found);
    EXPECT_EQ(whole.X, 97);
    EXPECT_EQ(whole.Y, 61);
    EXPECT_EQ(whole.Ink, (e2e::Colour{0, 0, 0}));
    // The same area grabbed alone; a grab smaller than the searched area (the rest reads as
    // off the screen) still holds the text.
    for (const e2e::Screenshot& shot : {D.GrabArea(50, 30, 220, 80), D.GrabArea(90, 55, 60, 25)}) {
        const first_hour::ScreenText found = first_hour::FindEngineText(shot, 50, 30, 220, 80, "Undo");
        EXPECT_TRUE(found.Found);
        EXPECT_EQ(found.X, whole.X);
        EXPECT_EQ(found.Y, whole.Y);
        EXPECT_EQ(found.Width, whole.Width);
        EXPECT_EQ(found.Ink, whole.Ink);
    }
    EXPECT_EQ(first_hour::FindEngineText(D, 50, 30, 220, 80, "Undo").X, whole.X);
    // Text that is not there is not found in either.
    EXPECT_FALSE(first_hour::FindEngineText(D, 50, 30, 220, 80, "Redo").Found);
}

} // namespace
