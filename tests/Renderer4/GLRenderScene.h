#pragma once
// The render scene of the renderer tests on the shared GL context: the canvas height source,
// a counter of the renderer's trace lines, the frame buffer of a viewport read back, and the
// comparison with reference pictures.
#include "RenderTestScene.h"
#include "core/KVX_Application.h"
#include "foundation/TWEMSystem.h"
#include "foundation/TWEMTiledImage.h"
#include "tests/foundation/GLTestContext.h"
#include "tests/tgui/TGuiPictures.h"

#include <GL/gl.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

// Lines the renderer and the viewport drawing trace, counted by their first 22 characters
// ("BBB- Creating glDispla", "FFF- drawing octree no", ...).
struct TraceCounts {
    std::map<std::string, int> Lines;
    int Count(const std::string& start) const
    {
        int n = 0;
        for (const auto& [line, count] : Lines)
            if (line.compare(0, start.size(), start) == 0) n += count;
        return n;
    }
};

inline TraceCounts*& CurrentTraceCounts()
{
    static TraceCounts* counts = nullptr;
    return counts;
}

// Called for every trace line while a TraceCounter lives; the hook runs after counting.
inline void (*&TraceHook())(const char*)
{
    static void (*hook)(const char*) = nullptr;
    return hook;
}

inline void CountTraceLine(const char* text)
{
    if (TraceCounts* counts = CurrentTraceCounts()) ++counts->Lines[std::string(text).substr(0, 22)];
    if (TraceHook()) TraceHook()(text);
}

class TraceCounter {
public:
    TraceCounter()
    {
        CurrentTraceCounts() = &Counts;
        WEMSystem().SetToolTextCallback(&CountTraceLine);
    }
    ~TraceCounter()
    {
        WEMSystem().SetToolTextCallback(nullptr);
        CurrentTraceCounts() = nullptr;
        TraceHook() = nullptr;
    }
    TraceCounter(const TraceCounter&) = delete;
    TraceCounter& operator=(const TraceCounter&) = delete;
    void Clear() { Counts.Lines.clear(); }
    int Count(const std::string& start) const { return Counts.Count(start); }

    TraceCounts Counts;
};

inline int32_t GLRenderCanvasHeight()
{
    return GLTestContext::Height;
}

// RGBA of one pixel of the frame buffer, (x, y) from the viewport's lower-left corner.
struct Pixel {
    int R = 0, G = 0, B = 0, A = 0;
};

class GLRenderTest : public GLTest {
protected:
    void SetUp() override
    {
        GLTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        SetCanvasHeightSource(&GLRenderCanvasHeight);
        Scene = std::make_unique<RenderScene>(64, 48);
        KVX_Renderer4::DeleteBackgroundTexture();
        InterfaceBrightness = 1.0f;
    }
    void TearDown() override
    {
        KVX_Renderer4::DeleteBackgroundTexture();
        InterfaceBrightness = 1.0f;
        Scene.reset();
        SetCanvasHeightSource(nullptr);
    }

    KVX_Viewport& View() { return Scene->View(); }
    KVX_WorkerManager& Managers() { return Scene->Managers(); }

    // The viewport's rectangle of the frame buffer, rows bottom first.
    static TGuiPicture Snap(const KVX_Viewport& v)
    {
        TGuiPicture picture;
        picture.Width = v.Width;
        picture.Height = v.Height;
        picture.RGBA = ReadBackRGBA(v.X, GLTestContext::Height - v.Y - v.Height, v.Width, v.Height);
        return picture;
    }
    static Pixel At(const TGuiPicture& picture, int x, int y)
    {
        const unsigned char* p = &picture.RGBA[(size_t(y) * size_t(picture.Width) + size_t(x)) * 4];
        return {p[0], p[1], p[2], p[3]};
    }
    static ::testing::AssertionResult Near(const Pixel& p, int r, int g, int b, int tolerance = 1)
    {
        if (std::abs(p.R - r) <= tolerance && std::abs(p.G - g) <= tolerance && std::abs(p.B - b) <= tolerance)
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure()
               << "pixel (" << p.R << ", " << p.G << ", " << p.B << ") is not (" << r << ", " << g << ", " << b << ")";
    }
    static ::testing::AssertionResult LooksLike(const TGuiPicture& picture, const std::string& name)
    {
        return MatchesReference(picture, name, VP_RENDERER_REFERENCE_DIR, VP_RENDERER_FAILURE_DIR);
    }

    // The state reset with the current viewport for an OpenGL render of mode, with the
    // background the viewport drawing asks for.
    void PrepareGL(KVX_Renderer4State& state, int32_t mode)
    {
        state.Reset(&View());
        state.RendererKind = KVX_Renderer4State::OpenGLKind;
        state.DisplayMode = mode;
        state.ShowBackground = true;
    }

    std::unique_ptr<RenderScene> Scene;
};
