// The software overlays: the depth-tested line on its own, and the wireframe and vertex
// squares a software render draws over its nodes.
//
// Map of this file:
//   the line
//   software overlays over a real render
#include "RenderTestScene.h"
#include "Renderer/Renderer4/KVX_Renderer4Overlays.h"
#include "Renderer/Renderer4/KVX_RowLockArray.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace {

constexpr int32_t OverlaySoft = KVX_Renderer4State::SoftwareKind;
constexpr int32_t OverlayMode = 9; // a software mode whose routine is not built yet

// A W x H RGBA picture, cleared, with a depth value everywhere.
struct LinePicture {
    int32_t W, H;
    std::vector<unsigned char> Pixels;
    std::vector<float> Depth;
    KVX_RowLockArray Locks;
    LinePicture(int32_t w, int32_t h, float depth)
        : W(w), H(h), Pixels(size_t(w) * h * 4, 0), Depth(size_t(w) * h, depth)
    {
        Locks.Resize(h);
    }
    void Draw(const float* from, const float* to)
    {
        static const float colour[3] = {1.0f, 0.5f, 0.0f};
        DepthTestedLine line;
        line.From = from;
        line.To = to;
        line.Colour = colour;
        line.Width = line.RowWidth = W;
        line.Height = H;
        line.Pixels = Pixels.data();
        line.Depth = Depth.data();
        line.RowLocks = &Locks;
        DrawDepthTestedLine(line);
    }
    bool Set(int32_t x, int32_t y) const { return Pixels[(size_t(y) * W + x) * 4 + 3] == 255; }
    std::vector<std::pair<int, int>> SetPixels() const
    {
        std::vector<std::pair<int, int>> set;
        for (int32_t y = 0; y < H; ++y)
            for (int32_t x = 0; x < W; ++x)
                if (Set(x, y)) set.push_back({x, y});
        return set;
    }
};

struct LineCase {
    const char* What;
    float From[3], To[3];
    float StoredDepth;
    std::vector<std::pair<int, int>> Expected;
};

std::vector<std::pair<int, int>> Row(int y, int x0, int x1)
{
    std::vector<std::pair<int, int>> row;
    for (int x = x0; x <= x1; ++x) row.push_back({x, y});
    return row;
}

} // namespace

// ==== the line ====

TEST(DepthTestedLine, DrawsInsideTheBorderWhereNothingNearerIs)
{
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    const LineCase cases[] = {
        {"horizontal over an empty depth buffer", {10, 5, 0.5f}, {20, 5, 0.5f}, 0.0f, Row(5, 10, 19)},
        {"the same walked from its other end", {20, 5, 0.5f}, {10, 5, 0.5f}, 0.0f, Row(5, 10, 19)},
        {"behind what is stored", {10, 5, 0.5f}, {20, 5, 0.5f}, 0.6f, {}},
        {"level with what is stored", {10, 5, 0.5f}, {20, 5, 0.5f}, 0.5f, Row(5, 10, 19)},
        {"depth outside 0..1", {10, 5, 1.5f}, {20, 5, 1.5f}, 0.0f, {}},
        {"wholly left of the border", {-5, 5, 0.5f}, {0.5f, 9, 0.5f}, 0.0f, {}},
        {"wholly right of the border", {30.5f, 5, 0.5f}, {40, 9, 0.5f}, 0.0f, {}},
        {"on one pixel", {10.2f, 5.1f, 0.5f}, {10.7f, 5.6f, 0.5f}, 0.0f, {}},
        {"clipped to the left border", {-10, 5, 0.5f}, {4, 5, 0.5f}, 0.0f, Row(5, 1, 3)},
        {"clipped to the right border", {25, 7, 0.5f}, {40, 7, 0.5f}, 0.0f, Row(7, 25, 29)},
        {"vertical", {6, 2, 0.5f}, {6, 6, 0.5f}, 0.0f, {{6, 2}, {6, 3}, {6, 4}, {6, 5}}},
        {"a NaN end", {nan, 5, 0.5f}, {20, 5, 0.5f}, 0.0f, {}},
        {"an infinite end", {10, 5, 0.5f}, {inf, 5, 0.5f}, 0.0f, {}},
    };
    for (const LineCase& c : cases) {
        SCOPED_TRACE(c.What);
        LinePicture picture(32, 12, c.StoredDepth);
        picture.Draw(c.From, c.To);
        EXPECT_EQ(picture.SetPixels(), c.Expected);
    }
}

TEST(DepthTestedLine, WritesTheColourBytesAndLeavesTheDepth)
{
    LinePicture picture(32, 12, 0.25f);
    const float from[3] = {3, 3, 0.5f}, to[3] = {8, 8, 0.9f};
    picture.Draw(from, to);
    const unsigned char* p = &picture.Pixels[(size_t(4) * 32 + 4) * 4];
    EXPECT_EQ(std::vector<int>(p, p + 4), (std::vector<int>{255, 127, 0, 255}));
    for (float d : picture.Depth) ASSERT_EQ(d, 0.25f);
}

// ==== software overlays over a real render ====

namespace {

// Stands in for the software draw routines, which are not built: fills the node's part of
// nothing, but leaves every depth at a chosen value before the overlays run.
float FillDepth = 0.0f;
void FillDepthRoutine(KVX_Renderer4* renderer, TWEMOctreeNode<int>*)
{
    const KVX_Renderer4::SoftwareTarget& t = renderer->GetTarget();
    for (int32_t y = 0; y < t.Height; ++y) {
        platform::CriticalSectionLock row(renderer->GetRowLocks().Sections()[y]);
        for (int32_t x = 0; x < t.Width; ++x) t.Depth[size_t(y) * t.Width + x] = FillDepth;
    }
}

class FilledRow {
public:
    FilledRow() : Row(KVX_Renderer4::FindDrawRoutineRow(OverlaySoft, OverlayMode)), Saved(Row->Routine)
    {
        Row->Routine = &FillDepthRoutine;
    }
    ~FilledRow() { Row->Routine = Saved; }
    FilledRow(const FilledRow&) = delete;
    FilledRow& operator=(const FilledRow&) = delete;

private:
    KVX_Renderer4::DrawRoutineRow* Row;
    KVX_Renderer4::NodeRoutine Saved;
};

// The picture position and depth of a vertex, as the overlays place it.
void PictureOf(const KVX_Renderer4State& s, const float* p, float& x, float& y, float& z)
{
    const float* m = s.Viewport.ModelViewProjection.m;
    x = ((p[0] * m[0] + p[1] * m[4] + p[2] * m[8] + m[12]) + 1.0f) * 0.5f * float(s.RenderedPixels.GetWidth());
    y = ((p[0] * m[1] + p[1] * m[5] + p[2] * m[9] + m[13]) + 1.0f) * 0.5f * float(s.RenderedPixels.GetHeight());
    z = (1.0f - (p[0] * m[2] + p[1] * m[6] + p[2] * m[10] + m[14])) * 0.5f;
}

// Which pixels the overlays set (their alpha full), in the picture's order.
std::vector<bool> SetPixels(KVX_Renderer4State& s)
{
    std::vector<bool> set;
    const unsigned char* p = s.RenderedPixels.GetPixels();
    for (size_t i = 3; i < s.RenderedPixels.GetByteCount(); i += 4) set.push_back(p[i] == 255);
    return set;
}

int SetPixelCount(KVX_Renderer4State& s)
{
    const std::vector<bool> set = SetPixels(s);
    return int(std::count(set.begin(), set.end(), true));
}

} // namespace

// A vertex just below the stored depth keeps its square; one further below does not.
TEST(KVX_Renderer4Overlays, AVertexSquareShowsUnlessTheSurfaceIsNearer)
{
    RenderScene scene(64, 48);
    KVX_Mesh& mesh = scene.AddGrid(1, -0.3f, -0.2f, 0.4f); // four vertices well inside
    scene.Managers().ViewportManager->WireframeColor[0] = 1.0f;
    FilledRow row;
    KVX_Renderer4 renderer;
    KVX_Renderer4State state;
    scene.PrepareSoftware(state, OverlayMode, 2);
    renderer.RenderViewport(&state);
    renderer.WaitForRenderThread();
    float x, y, z;
    PictureOf(state, mesh.GetWorkingPositions().GetData(), x, y, z);
    for (const auto& [below, shown] : {std::pair{0.0005f, true}, std::pair{0.002f, false}}) {
        SCOPED_TRACE(below);
        FillDepth = z + below;
        scene.PrepareSoftware(state, OverlayMode, 2);
        state.VertexOverlay = true;
        renderer.RenderViewport(&state);
        renderer.WaitForRenderThread();
        const unsigned char* p = state.RenderedPixels.GetPixels() + (size_t(y) * 64 + size_t(x)) * 4;
        EXPECT_EQ(p[3] == 255, shown);
        if (shown) {
            EXPECT_EQ(p[0], 255);
            EXPECT_EQ(SetPixelCount(state), 4 * 9); // a 3 x 3 square per vertex
        }
    }
}

TEST(KVX_Renderer4Overlays, VerticesOnTheLastColumnOrOutsideAreSkipped)
{
    RenderScene scene(64, 48);
    // A grid far wider than the view: only the vertices inside the border get squares.
    scene.AddGrid(2, -40.0f, -0.2f, 80.0f);
    FilledRow row;
    FillDepth = 0.0f;
    KVX_Renderer4 renderer;
    KVX_Renderer4State state;
    scene.PrepareSoftware(state, OverlayMode, 2);
    state.VertexOverlay = true;
    renderer.RenderViewport(&state);
    renderer.WaitForRenderThread();
    const unsigned char* p = state.RenderedPixels.GetPixels();
    for (int32_t y = 0; y < 48; ++y) {
        EXPECT_NE(p[(size_t(y) * 64 + 0) * 4 + 3], 255) << "row " << y;
        EXPECT_NE(p[(size_t(y) * 64 + 63) * 4 + 3], 255) << "row " << y;
    }
}

// A quad draws its four edges, each from its lower end to before its upper one.
TEST(KVX_Renderer4Overlays, TheWireframeDrawsEveryEdgeOfThePolygons)
{
    RenderScene scene(64, 48);
    KVX_Mesh& mesh = scene.AddGrid(1, -0.3f, -0.2f, 0.4f);
    FilledRow row;
    FillDepth = 0.0f;
    KVX_Renderer4 renderer;
    KVX_Renderer4State state;
    scene.PrepareSoftware(state, OverlayMode, 2);
    state.WireFrameOverlay = true;
    renderer.RenderViewport(&state);
    renderer.WaitForRenderThread();
    float x[4], y[4], z[4];
    for (int v = 0; v < 4; ++v) PictureOf(state, mesh.GetWorkingPositions().GetData() + 3 * v, x[v], y[v], z[v]);
    const unsigned char* p = state.RenderedPixels.GetPixels();
    auto set = [&](float fx, float fy) { return p[(size_t(fy) * 64 + size_t(fx)) * 4 + 3] == 255; };
    // Midpoints of the four edges (vertex order of the grid: 0 1 / 2 3, corners 0 1 3 2).
    EXPECT_TRUE(set((x[0] + x[1]) / 2, (y[0] + y[1]) / 2));
    EXPECT_TRUE(set((x[1] + x[3]) / 2, (y[1] + y[3]) / 2));
    EXPECT_TRUE(set((x[3] + x[2]) / 2, (y[3] + y[2]) / 2));
    EXPECT_TRUE(set((x[2] + x[0]) / 2, (y[2] + y[0]) / 2));
    EXPECT_FALSE(set((x[0] + x[3]) / 2, (y[0] + y[3]) / 2)) << "the inside stays clear";
}

// Workers draw far-apart nodes at once; each row of the overlay is written under its row
// lock, which ThreadSanitizer checks against the other writers of the same rows. The pixels
// they set are those one worker sets (their colours may differ where a line meets a
// vertex's square: which comes last depends on the workers' order).
TEST(KVX_Renderer4Overlays, WorkersDrawTheOverlaysOfManyNodesTogether)
{
    RenderScene scene(96, 96);
    scene.AddGrid(40, -0.9f, -0.9f, 1.8f, true, 4);
    FilledRow row;
    FillDepth = 0.0f;
    std::vector<bool> alone;
    for (const int32_t threads : {1, 8}) {
        KVX_Renderer4 renderer;
        KVX_Renderer4State state;
        scene.PrepareSoftware(state, OverlayMode, threads);
        state.WireFrameOverlay = true;
        state.VertexOverlay = true;
        renderer.RenderViewport(&state);
        renderer.WaitForRenderThread();
        const std::vector<bool> set = SetPixels(state);
        if (threads == 1) {
            EXPECT_GT(SetPixelCount(state), 96 * 96 / 2);
            alone = set;
            continue;
        }
        EXPECT_GT(renderer.GetWorkerCount(), 1);
        ASSERT_EQ(set.size(), alone.size());
        size_t unlike = 0;
        for (size_t i = 0; i < set.size(); ++i) unlike += set[i] != alone[i];
        EXPECT_EQ(unlike, 0u) << "pixels set by eight workers and not by one, or by one and not by eight";
    }
}
