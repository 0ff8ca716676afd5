// The frame of a render against a real context: the viewport background and its capture
// for the software picture, the lighting by display mode and the mesh state around the
// objects, and the software picture shown in its viewport.
#include "GLRenderScene.h"

#include "core/KVX_Application.h"
#include "scene/KVX_ObjectManager.h"

#include <cmath>
#include <limits>
#include <set>

namespace {

constexpr int32_t Soft = KVX_Renderer4State::SoftwareKind;
constexpr int32_t GL = KVX_Renderer4State::OpenGLKind;

// The two default colours at brightness b, as the checker holds them.
void DefaultCheckerBytes(float b, unsigned char first[3], unsigned char second[3])
{
    // Brightness only moves the upper quarter of the range: 1.0 gives f = 1.0, 0.5 gives 0.875 and
    // 0 would still give 0.75. The casts below truncate instead of rounding, so 0.9 * 255 = 229.5
    // becomes 229, and at half brightness 200.8 becomes 200.
    const float f = b * 0.25f + 0.75f;
    for (int c = 0; c < 3; ++c) {
        first[c] = static_cast<unsigned char>(KVX_Application::DefaultBackgroundColor1[c] * 255.0f * f);
        second[c] = static_cast<unsigned char>(KVX_Application::DefaultBackgroundColor2[c] * 255.0f * f);
    }
}

// Gathers the distinct RGB triples of a picture and ignores alpha. The size of the set tells a
// plain fill (1) from a checker (2), and one blended or stray pixel is enough to add a further
// entry.
std::set<std::vector<int>> ColoursOf(const TGuiPicture& picture)
{
    std::set<std::vector<int>> colours;
    for (size_t i = 0; i < picture.RGBA.size(); i += 4)
        colours.insert({picture.RGBA[i], picture.RGBA[i + 1], picture.RGBA[i + 2]});
    return colours;
}

} // namespace

class RendererFrameGLTest : public GLRenderTest {
protected:
    // An empty scene's background in the given viewport, at zoom and scene scale.
    TGuiPicture RenderBackground(int viewport, float zoom, float scale)
    {
        KVX_Viewport& v = *Managers().ViewportManager->GetViewport(viewport);
        v.SetViewportRect(0, 0, 80, 80);
        v.ForceZoom(zoom);
        // Zoom and scene scale are both set on every call, so a case never inherits the values an
        // earlier case left in the managers.
        Managers().ObjectManager->SceneSize = scale;
        KVX_Renderer4 renderer;
        KVX_Renderer4State state;
        state.Reset(&v);
        state.ShowBackground = true;
        renderer.RenderViewport(&state);
        return Snap(v);
    }
};

TEST_F(RendererFrameGLTest, TheCheckerHoldsBothColoursAtTheBrightness)
{
    for (const float brightness : {1.0f, 0.5f}) {
        SCOPED_TRACE(brightness);
        InterfaceBrightness = brightness;
        const TGuiPicture picture = RenderBackground(0, 1.0f, 1.0f);
        unsigned char first[3], second[3];
        DefaultCheckerBytes(brightness, first, second);
        if (brightness == 1.0f) {
            // The telling bytes of the defaults.
            EXPECT_EQ(std::vector<int>(first, first + 3), (std::vector<int>{229, 229, 247}));
            EXPECT_EQ(std::vector<int>(second, second + 3), (std::vector<int>{247, 247, 255}));
        }
        const unsigned char* cells = KVX_Renderer4::GetBackgroundChecker();
        EXPECT_EQ(std::vector<int>(cells, cells + 3), std::vector<int>(second, second + 3)); // row 0, column 0
        EXPECT_EQ(std::vector<int>(cells + 3, cells + 6), std::vector<int>(first, first + 3));
        // Comparing the whole set, not single pixels, also proves that no cell border is blended:
        // a filtered texture would add colours between the two.
        EXPECT_EQ(ColoursOf(picture),
                  (std::set<std::vector<int>>{{first[0], first[1], first[2]}, {second[0], second[1], second[2]}}));
        // Cells of 20 pixels at this zoom meet at the centre: neighbours differ, diagonals agree.
        EXPECT_FALSE(Near(At(picture, 35, 35), At(picture, 45, 35).R, At(picture, 45, 35).G, At(picture, 45, 35).B, 0));
        // The viewport is 80 pixels wide, so its centre is at 40: 35 and 45 lie on opposite sides
        // of it on both axes. The last pair, 31 and 39, stays on one side and must show a single
        // cell.
        EXPECT_TRUE(Near(At(picture, 35, 35), At(picture, 45, 45).R, At(picture, 45, 45).G, At(picture, 45, 45).B, 0));
        EXPECT_TRUE(Near(At(picture, 31, 31), At(picture, 39, 39).R, At(picture, 39, 39).G, At(picture, 39, 39).B, 0));
    }
}

// Past the zoom limit the grid would alias; a zero or broken scene scale gives no grid
// either. The fill is the default second colour, dimmed off the current viewport.
TEST_F(RendererFrameGLTest, ThePlainFillTakesOverPastTheZoomLimitAndForABrokenScale)
{
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    // The limit holds for zoom relative to scene scale: 8 / 1 and 16 / 2 both come to 8 and keep
    // the grid, while 8.01 / 1 is past it. The zero, NaN and infinite scales use zoom 1, so only
    // the scale can cause the plain fill. The last row repeats the fill in viewport 1 to show the
    // dimming.
    struct Case {
        float Zoom, Scale;
        int Viewport;
        bool Plain;
    } cases[] = {
        {8.0f, 1.0f, 0, false}, {8.01f, 1.0f, 0, true}, {16.0f, 2.0f, 0, false}, {1.0f, 0.0f, 0, true},
        {1.0f, nan, 0, true},   {1.0f, inf, 0, true},   {9.0f, 1.0f, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "zoom " << c.Zoom << ", scale " << c.Scale << ", viewport " << c.Viewport);
        const TGuiPicture picture = RenderBackground(c.Viewport, c.Zoom, c.Scale);
        const std::set<std::vector<int>> colours = ColoursOf(picture);
        if (!c.Plain) {
            EXPECT_EQ(colours.size(), 2u);
            continue;
        }
        // One colour in the whole picture makes the single pixel read below stand for all of them.
        // The assertion ends the test on failure, since that pixel would then mean nothing.
        ASSERT_EQ(colours.size(), 1u);
        // Off the current viewport the fill is scaled by 0.9: 0.97 * 255 = 247.35 becomes about
        // 222.6, so 223 is expected for red and green.
        const float d = c.Viewport == 0 ? 1.0f : 0.9f;
        EXPECT_TRUE(Near(At(picture, 40, 40), int(std::lround(0.97f * 255 * d)), int(std::lround(0.97f * 255 * d)),
                         int(std::lround(255 * d))));
    }
}

TEST_F(RendererFrameGLTest, ViewportsOtherThanTheCurrentOneShowTheCheckerAtNinetyPercent)
{
    const TGuiPicture current = RenderBackground(0, 1.0f, 1.0f);
    const TGuiPicture other = RenderBackground(2, 1.0f, 1.0f);
    for (const auto& [x, y] : {std::pair{5, 5}, std::pair{15, 5}}) {
        // The expected value comes from the pixel at the same place in the current viewport, so
        // the check needs no knowledge of which cell colour falls there. A byte of 229, for
        // example, must become 206.
        const Pixel full = At(current, x, y);
        EXPECT_TRUE(Near(At(other, x, y), int(std::lround(full.R * 0.9f)), int(std::lround(full.G * 0.9f)),
                         int(std::lround(full.B * 0.9f))));
    }
}

// The colour commands and a change of the current viewport drop the texture; a brightness
// change larger than 0.0001 rebuilds it at the next frame.
TEST_F(RendererFrameGLTest, TheCheckerIsBuiltAgainAfterAColourBrightnessOrViewportChange)
{
    KVX_Application& app = *Scene->Engine->App;
    RenderBackground(0, 1.0f, 1.0f);
    // Without a texture at this point, the zero name expected after the release would prove
    // nothing.
    ASSERT_NE(KVX_Renderer4::GetBackgroundTextureName(), 0u);
    // The colour is written straight into the application, so the test drops the texture itself on
    // the next line; the render after that builds the checker from the new colour.
    app.BackgroundColor1b[0] = 0.0f;
    Managers().ViewportManager->ReleaseRendererTextures();
    EXPECT_EQ(KVX_Renderer4::GetBackgroundTextureName(), 0u);
    TGuiPicture picture = RenderBackground(0, 1.0f, 1.0f);
    EXPECT_EQ(KVX_Renderer4::GetBackgroundChecker()[3], 0); // colour 1 in row 0, column 1
    EXPECT_EQ(ColoursOf(picture).count({0, 229, 247}), 1u);

    // A frame is drawn first so that a texture exists for the viewport switch to drop.
    RenderBackground(0, 1.0f, 1.0f);
    Managers().ViewportManager->SetCurrentViewportIndex(1);
    EXPECT_EQ(KVX_Renderer4::GetBackgroundTextureName(), 0u);
    // Viewport 0 has to be current again, or the frames below would be dimmed to 90 percent and
    // miss the exact colours.
    Managers().ViewportManager->SetCurrentViewportIndex(0);

    RenderBackground(0, 1.0f, 1.0f);
    const uint32_t name = KVX_Renderer4::GetBackgroundTextureName();
    // A step of 0.00005 is under the 0.0001 threshold, so the texture must keep its name.
    InterfaceBrightness = 1.0f - 0.00005f;
    RenderBackground(0, 1.0f, 1.0f);
    EXPECT_EQ(KVX_Renderer4::GetBackgroundTextureName(), name);
    EXPECT_EQ(KVX_Renderer4::GetBackgroundChecker()[4], 229);
    InterfaceBrightness = 0.5f;
    picture = RenderBackground(0, 1.0f, 1.0f);
    // Byte 4 is the green of row 0, column 1. The red beside it was set to 0 above and would stay
    // 0 at any brightness. Here 0.9 * 255 * 0.875 = 200.8 truncates to 200, and the blue becomes
    // 216 in the same way.
    EXPECT_EQ(KVX_Renderer4::GetBackgroundChecker()[4], static_cast<unsigned char>(0.9f * 255.0f * 0.875f));
    EXPECT_EQ(ColoursOf(picture).count({0, 200, 216}), 1u);
}

// RGB rows of odd widths are no multiple of the default alignment of 4: read with it they
// would shear the picture and overrun the buffer.
TEST_F(RendererFrameGLTest, TheSoftwarePictureStartsAsTheCapturedBackgroundAtAnyWidth)
{
    // Five widths in a row cover every remainder modulo 4. At 61 an RGB row has 183 bytes, which
    // an alignment of 4 would pad to 184; at 64 it has 192 and needs no padding.
    for (const int32_t width : {61, 62, 63, 64, 65}) {
        SCOPED_TRACE(width);
        // The origin is off zero on both axes, so a capture that read from the window's corner
        // instead of the viewport's would take the wrong pixels.
        View().SetViewportRect(3, 5, width, 37);
        View().ForceZoom(0.7f);
        KVX_Renderer4 renderer;
        KVX_Renderer4State state;
        Scene->PrepareSoftware(state, 4, 2);
        state.ShowBackground = true;
        state.MakeUnlitCopy = true;
        renderer.RenderViewport(&state);
        // The pixel buffers may be read only after the render thread has finished with them.
        renderer.WaitForRenderThread();
        ASSERT_TRUE(state.BackgroundCaptured);
        const TGuiPicture screen = Snap(View());
        const unsigned char* picture = state.RenderedPixels.GetPixels();
        const unsigned char* unlit = state.UnlitRenderedPixels.GetPixels();
        int wrong = 0;
        // The picture has 4 bytes per pixel and the unlit copy 3, both without row padding, hence
        // the two strides. Mismatches are counted so that a sheared picture gives one failure and
        // not thousands.
        for (size_t i = 0; i < size_t(width) * 37; ++i) {
            for (int c = 0; c < 3; ++c)
                wrong += picture[i * 4 + c] != screen.RGBA[i * 4 + c] || unlit[i * 3 + c] != screen.RGBA[i * 4 + c];
            // Captured background keeps alpha 0, unlike the pixels the software overlays draw,
            // which get 255.
            wrong += picture[i * 4 + 3] != 0;
        }
        EXPECT_EQ(wrong, 0);
    }
}

// An off-screen render without background must not take what the frame buffer held.
TEST_F(RendererFrameGLTest, WithoutBackgroundNothingIsCapturedAndThePictureStaysClear)
{
    // Magenta is neither of the checker's colours, so it is recognisable both when it leaks into
    // the picture and when it is left untouched on the screen.
    glClearColor(1.0f, 0.0f, 1.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    KVX_Renderer4 renderer;
    KVX_Renderer4State state;
    Scene->RenderSoftware(renderer, state, 4, 2);
    EXPECT_FALSE(state.BackgroundCaptured);
    const unsigned char* picture = state.RenderedPixels.GetPixels();
    EXPECT_TRUE(
        std::all_of(picture, picture + state.RenderedPixels.GetByteCount(), [](unsigned char b) { return b == 0; }));
    EXPECT_TRUE(Near(At(Snap(View()), 10, 10), 255, 0, 255, 0));
}

TEST_F(RendererFrameGLTest, AViewportWithoutPixelsDrawsAndCapturesNothing)
{
    glClearColor(1.0f, 0.0f, 1.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    for (const int32_t kind : {Soft, GL}) {
        KVX_Renderer4 renderer;
        KVX_Renderer4State state;
        state.Reset(&View());
        state.RendererKind = kind;
        state.ShowBackground = true;
        // The width is cleared in the state's own viewport, after Reset has filled it. View()
        // keeps its real size, so the snapshot at the end still has pixels to check.
        state.Viewport.Width = 0;
        renderer.RenderViewport(&state);
        renderer.WaitForRenderThread();
        EXPECT_FALSE(state.BackgroundCaptured);
    }
    // With the background switched on for both renderer kinds, an all-magenta screen shows that
    // the zero width alone stopped the drawing.
    EXPECT_EQ(ColoursOf(Snap(View())), (std::set<std::vector<int>>{{255, 0, 255}}));
}

TEST_F(RendererFrameGLTest, ASoftwarePictureIsShownInItsViewport)
{
    View().SetViewportRect(10, 20, 33, 17);
    KVX_Renderer4 renderer;
    KVX_Renderer4State state;
    Scene->RenderSoftware(renderer, state, 4, 1);
    // The rendered picture is overwritten with a gradient in which red follows x and green follows
    // y, so a flip, shear or channel swap changes the pixels checked below. The largest values, 32
    // * 7 = 224 and 16 * 13 = 208, fit a byte without wrapping.
    unsigned char* pixels = state.RenderedPixels.GetPixels();
    for (int32_t y = 0; y < 17; ++y)
        for (int32_t x = 0; x < 33; ++x) {
            unsigned char* p = pixels + (size_t(y) * 33 + size_t(x)) * 4;
            p[0] = static_cast<unsigned char>(x * 7);
            p[1] = static_cast<unsigned char>(y * 13);
            p[2] = 99;
            p[3] = 255;
        }
    renderer.PresentSoftwarePicture();
    const TGuiPicture screen = Snap(View());
    EXPECT_TRUE(Near(At(screen, 0, 0), 0, 0, 99, 0));
    EXPECT_TRUE(Near(At(screen, 32, 16), 32 * 7, 16 * 13, 99, 0));
    EXPECT_TRUE(Near(At(screen, 5, 11), 35, 143, 99, 0));
}

// What the draw routine finds in force, by display mode and the lighting switch.
namespace {

struct LightingSeen {
    bool Lighting = false;
    // Real shininess lies in 0 to 128, so -1 marks a value that was never read.
    float Shininess = -1.0f;
    float Specular = -1.0f;
    GLint ColourControl = 0;
    float LightPosition[4] = {};
    bool CullFace = false, DepthTest = false, ColourMaterial = false, OffsetFill = false;
    int Calls = 0;
};
// The record is a global because a draw routine is a plain function pointer and cannot carry a
// reference to the test's data.
LightingSeen Seen;

// Takes the place of a mode's draw routine and draws nothing; it only queries the state in force.
// Each call overwrites the last, so after a frame the record holds what the last node saw, with
// Calls counting the nodes.
void RecordLighting(KVX_Renderer4*, TWEMOctreeNode<int>*)
{
    ++Seen.Calls;
    Seen.Lighting = glIsEnabled(GL_LIGHTING);
    // GL writes four floats for a specular colour, so the array must have room for all of them
    // although only red is kept.
    GLfloat specular[4] = {};
    glGetMaterialfv(GL_FRONT, GL_SHININESS, &Seen.Shininess);
    glGetMaterialfv(GL_FRONT, GL_SPECULAR, specular);
    Seen.Specular = specular[0];
    glGetIntegerv(0x81F8 /* GL_LIGHT_MODEL_COLOR_CONTROL */, &Seen.ColourControl);
    glGetLightfv(GL_LIGHT0, GL_POSITION, Seen.LightPosition);
    Seen.CullFace = glIsEnabled(GL_CULL_FACE);
    Seen.DepthTest = glIsEnabled(GL_DEPTH_TEST);
    Seen.ColourMaterial = glIsEnabled(GL_COLOR_MATERIAL);
    Seen.OffsetFill = glIsEnabled(GL_POLYGON_OFFSET_FILL);
}

} // namespace

TEST_F(RendererFrameGLTest, LightingFollowsTheModeAndTheMeshStateIsResetAfterTheFrame)
{
    // The routine is called for the nodes of a mesh, so without this grid nothing would be
    // recorded.
    Scene->AddGrid(4, -0.5f, -0.5f, 1.0f);
    const char* extensions = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
    const bool separate = extensions && std::strstr(extensions, "EXT_separate_specular_color");
    // Mode 4 is lit with a specular term, modes 2 and 1 are lit without one, and mode 8 stays
    // unlit even with the switch on. The last row turns the switch off for mode 4. The -1 values
    // of the unlit rows are not compared.
    struct Case {
        int32_t Mode;
        bool UseLighting;
        bool Lit;
        float Shininess, Specular;
    } cases[] = {
        {4, true, true, 128.0f, 1.0f},  {2, true, true, 0.0f, 0.0f},     {1, true, true, 0.0f, 0.0f},
        {8, true, false, -1.0f, -1.0f}, {4, false, false, -1.0f, -1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.Mode << ", lighting " << c.UseLighting);
        KVX_Renderer4::DrawRoutineRow* row = KVX_Renderer4::FindDrawRoutineRow(GL, c.Mode);
        const KVX_Renderer4::NodeRoutine saved = row->Routine;
        row->Routine = &RecordLighting;
        Seen = {};
        // The value that must not be found is set beforehand, so the check cannot pass on state
        // left over from an earlier case.
        glLightModeli(0x81F8, c.Specular > 0.0f ? 0x81F9 : 0x81FA); // the other colour control
        KVX_Renderer4 renderer;
        KVX_Renderer4State state;
        PrepareGL(state, c.Mode);
        state.UseLighting = c.UseLighting;
        // While a display list is being compiled, GL queries run at once but state commands may
        // only be stored, so the recorder could miss them.
        state.UseDisplayLists = false;
        renderer.RenderViewport(&state);
        // The table row outlives the test, so the routine is put back before the first assertion
        // that can return early.
        row->Routine = saved;
        ASSERT_GT(Seen.Calls, 0);
        EXPECT_EQ(Seen.Lighting, c.Lit);
        if (c.Lit) {
            EXPECT_EQ(Seen.Shininess, c.Shininess);
            EXPECT_EQ(Seen.Specular, c.Specular);
            // The separate specular colour only where a specular term can show.
            if (separate) {
                EXPECT_EQ(Seen.ColourControl, c.Specular > 0.0f ? 0x81FA : 0x81F9);
            }
            // A headlight: directional, from the eye's side.
            EXPECT_EQ(Seen.LightPosition[3], 0.0f);
        }
        // These four must be on in the unlit cases too, which is why the check stands outside the
        // block above.
        EXPECT_TRUE(Seen.CullFace && Seen.DepthTest && Seen.ColourMaterial && Seen.OffsetFill);
        for (const GLenum cap : {GL_LIGHTING, GL_CULL_FACE, GL_DEPTH_TEST, GL_COLOR_MATERIAL, GL_POLYGON_OFFSET_FILL})
            EXPECT_FALSE(glIsEnabled(cap)) << "capability " << cap;
        GLint shade = 0;
        glGetIntegerv(GL_SHADE_MODEL, &shade);
        EXPECT_EQ(shade, GL_FLAT);
        EXPECT_EQ(state.LastDisplayMode, c.Mode);
    }
}
