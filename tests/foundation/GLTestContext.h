#pragma once
// A GL context for tests: a hidden (never mapped) double-buffered window on the X display,
// made current on construction. Tests draw into its back buffer and read pixels back.
#include <gtest/gtest.h>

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

// Base of GL tests: fails (never skips) when the context cannot be made.
class GLTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        GLTestContext& context = SharedGLContext();
        ASSERT_TRUE(context.IsReady()) << "no OpenGL context for the gl tests: " << context.Error();
    }
};
