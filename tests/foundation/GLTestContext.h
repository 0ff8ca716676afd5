#pragma once
// A GL context for tests: a hidden (never mapped) double-buffered window on the X display,
// made current on construction. Tests draw into its back buffer and read pixels back.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

class GLTestContext {
public:
    static constexpr int Width = 256;
    static constexpr int Height = 256;

    GLTestContext();
    ~GLTestContext();
    GLTestContext(const GLTestContext&) = delete;
    GLTestContext& operator=(const GLTestContext&) = delete;

    // False, with the reason in Error(), when there is no display or no GLX.
    bool IsReady() const { return Ready; }
    const std::string& Error() const { return ErrorText; }
    // No context current until MakeCurrent: what code made before the window is shown sees.
    void Release();
    bool MakeCurrent();

private:
    struct Impl;
    Impl* Parts = nullptr;
    bool Ready = false;
    std::string ErrorText;
};

// The one context of the test program, made on first use.
GLTestContext& SharedGLContext();

// Default state, viewport and orthographic projection over the whole window (one unit per
// pixel, origin lower-left), cleared to black.
void ResetTestCanvas();
// RGBA bytes of a window region, rows bottom first, read independently of the code under test.
std::vector<unsigned char> ReadBackRGBA(int x, int y, int width, int height);

// Base of GL tests, with the canvas reset. Without an X display the tests skip, unless
// VP_REQUIRE_GL is set (CI sets it, so a lost Xvfb fails instead of skipping); a display
// that gives no context always fails.
class GLTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char* display = std::getenv("DISPLAY");
        const char* required = std::getenv("VP_REQUIRE_GL");
        if ((!display || !*display) && !(required && *required))
            GTEST_SKIP() << "no X display (DISPLAY is unset): the OpenGL tests are skipped; "
                            "run ./test.sh, or source scripts/xvfb.sh first";
        GLTestContext& context = SharedGLContext();
        ASSERT_TRUE(context.IsReady()) << "no OpenGL context for the gl tests: " << context.Error();
        ResetTestCanvas();
    }
};
