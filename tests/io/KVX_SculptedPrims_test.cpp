#include "io/KVX_SculptedPrims.h"

#include "core/KVX_WorkerManager.h"
#include "foundation/TWEMSystem.h"
#include "foundation/VirtualMemory.h"
#include "io/KVX_IOManager.h"
#include "materials/TWEMImageMap.h"
#include "scene/KVX_Mesh.h"
#include "scene/KVX_Object.h"
#include "scene/KVX_ObjectManager.h"
#include "tests/support/TestEngine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

namespace sculpted_prims_test {

namespace fs = std::filesystem;

std::vector<std::string>& PrimWarnings()
{
    static std::vector<std::string> warnings;
    return warnings;
}

// A 32 x 32-quad sphere of radius 1 about (3, 0, 0) with spherical texture coordinates:
// grid point (i, j) has u = i / 32, v = j / 32, one texture vertex per grid point.
void MakeSphere(KVX_Mesh& mesh)
{
    constexpr int32_t n = SculptedPrimSide, points = (n + 1) * (n + 1);
    ASSERT_TRUE(mesh.Create(points, points, 0, n * n));
    std::vector<float> positions(size_t(points) * 3), uvs(size_t(points) * 2);
    const double pi = std::acos(-1.0);
    for (int32_t j = 0; j <= n; ++j)
        for (int32_t i = 0; i <= n; ++i) {
            const size_t k = size_t(j * (n + 1) + i);
            const double theta = 2 * pi * i / n, phi = pi * j / n;
            positions[3 * k] = float(3 + std::sin(phi) * std::cos(theta));
            positions[3 * k + 1] = float(-std::cos(phi));
            positions[3 * k + 2] = float(std::sin(phi) * std::sin(theta));
            uvs[2 * k] = float(i) / n;
            uvs[2 * k + 1] = float(j) / n;
        }
    ASSERT_TRUE(mesh.SetBasePositions(positions.data(), points));
    ASSERT_TRUE(mesh.SetTextureVertices(uvs.data(), points));
    for (int32_t j = 0; j < n; ++j)
        for (int32_t i = 0; i < n; ++i) {
            TWEMPolygon& quad = mesh.GetPolygon(j * n + i);
            ASSERT_TRUE(quad.SetCornerCount(4));
            const int32_t corners[4] = {j * (n + 1) + i, j * (n + 1) + i + 1, (j + 1) * (n + 1) + i + 1,
                                        (j + 1) * (n + 1) + i};
            for (int c = 0; c < 4; ++c) quad.Corners[c].Vertex = quad.Corners[c].TVertex = corners[c];
            quad.MaterialIndex = -1;
            quad.GroupIndex = -1;
        }
    mesh.RebuildTopology();
    mesh.ResetWorkingVertices();
}

class SculptedPrimTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        VirtualMemoryInit();
        PrimWarnings().clear();
        WEMSystem().SetWarningCallback([](const char* text) { PrimWarnings().push_back(text); });
        fs::create_directories(Out);
    }
    void TearDown() override
    {
        WEMSystem().SetWarningCallback(nullptr);
        VirtualMemoryShutdown();
    }
    KVX_Object* AddSphere(const char* name)
    {
        auto* object = new KVX_Object();
        object->SetName("%s", name);
        MakeSphere(object->CreateMesh());
        M.ObjectManager->AddObject(object);
        M.ObjectManager->SetCurrentObject(object);
        return object;
    }

    TestEngine Engine;
    KVX_WorkerManager& M = *Engine.Managers;
    const std::string Out = Engine.Root + "out/";
};

TEST(SculptedPrimFill, UnsetPixelsTakeTheirSetNeighboursMeanOneRingPerPass)
{
    // 4 x 3: only the bottom-left pixel and the one right of it are set.
    std::vector<unsigned char> rgb(4 * 3 * 3, 7);
    std::vector<float> weights(12, 0.0f);
    const unsigned char a[3] = {10, 20, 30}, b[3] = {21, 41, 60};
    std::copy(a, a + 3, rgb.begin());
    std::copy(b, b + 3, rgb.begin() + 3);
    weights[0] = 0.5f, weights[1] = 2.0f;
    FillEmptyPixelsFromNeighbours(rgb.data(), 4, 3, weights.data());
    for (float w : weights) EXPECT_EQ(w, 1.0f);
    auto pixel = [&](int x, int y) {
        const size_t i = 3 * size_t(y * 4 + x);
        return std::vector<int>{rgb[i], rgb[i + 1], rgb[i + 2]};
    };
    EXPECT_EQ(pixel(0, 0), (std::vector<int>{10, 20, 30}));
    EXPECT_EQ(pixel(0, 1), (std::vector<int>{15, 30, 45})); // mean of both, truncated
    EXPECT_EQ(pixel(2, 0), (std::vector<int>{21, 41, 60})); // only b is beside it
    // Second pass: (3, 0) sees (2, 0) and (2, 1) set in the first pass.
    EXPECT_EQ(pixel(3, 0), pixel(2, 0));

    // Nothing set: everything turns black and stays unset after one pass.
    std::vector<unsigned char> dark(2 * 2 * 3, 99);
    std::vector<float> none(4, 1e-31f);
    FillEmptyPixelsFromNeighbours(dark.data(), 2, 2, none.data());
    for (unsigned char c : dark) EXPECT_EQ(c, 0);
    for (float w : none) EXPECT_EQ(w, 0.0f);
}

TEST_F(SculptedPrimTest, CornersLandOnTheirTexelsWithPositionsInsideTheBox)
{
    KVX_Object* sphere = AddSphere("ball.obj");
    KVX_Mesh& mesh = *sphere->Mesh;
    std::vector<unsigned char> rgb(32 * 32 * 3);
    std::vector<float> depth(32 * 32);
    ASSERT_EQ(PlotSculptedPrimCorners(mesh, rgb.data(), depth.data()), SculptedPrimPlot::Plotted);
    // Texture coordinate 0 and 1 fall on the first and last pixel: every pixel is hit
    // (33 grid points on 32 pixels), the south pole (row 0) sits at the box's bottom.
    for (float d : depth) EXPECT_GT(d, 0.0f);
    for (int x = 0; x < 32; ++x) EXPECT_EQ(rgb[3 * size_t(x) + 1], 0) << x;
    // The north pole (v = 1) is at the top: y = 1 of the box's 2 units of height.
    for (int x = 0; x < 32; ++x) EXPECT_EQ(rgb[3 * size_t(31 * 32 + x) + 1], 255) << x;

    // A corner whose texture vertex is not a number is skipped: grid point (0, 0) alone
    // lands on pixel (0, 0).
    mesh.GetTextureCoordinates().GetData()[0] = std::numeric_limits<float>::quiet_NaN();
    ASSERT_EQ(PlotSculptedPrimCorners(mesh, rgb.data(), depth.data()), SculptedPrimPlot::Plotted);
    EXPECT_EQ(depth[0], 0.0f);
    EXPECT_GT(depth[1], 0.0f);

    // Flat geometry and missing texture coordinates are told apart.
    KVX_Object* flat = AddSphere("flat.obj");
    std::vector<float> zero(size_t(flat->Mesh->GetVCount()) * 3, 1.0f);
    flat->Mesh->SetBasePositions(zero.data(), flat->Mesh->GetVCount());
    flat->Mesh->UpdateBounds();
    EXPECT_EQ(PlotSculptedPrimCorners(*flat->Mesh, rgb.data(), depth.data()), SculptedPrimPlot::FlatGeometry);
}

TEST_F(SculptedPrimTest, ExportAsksWritesDoubleOrSingleSizeAndStopsOnCancel)
{
    AddSphere("ball.obj");
    // Declined: nothing asked further.
    Engine.Host.QueueBoxAnswer(TWEMBoxAnswer::No);
    EXPECT_FALSE(RunSculptedPrimExportEvent());
    EXPECT_TRUE(Engine.Host.GetLog().FileDialogs.empty());

    for (const bool doubleSize : {true, false}) {
        M.IOManager->SculptedPrimDoubleSize = doubleSize;
        const std::string path = Out + (doubleSize ? "big.png" : "small.png");
        Engine.Host.QueueBoxAnswer(TWEMBoxAnswer::Yes);
        Engine.Host.QueueFileDialogAnswer(path);
        ASSERT_TRUE(RunSculptedPrimExportEvent());
        TWEMImageMap image;
        ASSERT_TRUE(image.LoadFromFile(path));
        EXPECT_EQ(image.GetWidth(), doubleSize ? 64 : 32);
        EXPECT_EQ(image.GetHeight(), doubleSize ? 64 : 32);
    }
    const auto dialogs = Engine.Host.GetLog().FileDialogs;
    ASSERT_EQ(dialogs.size(), 2u);
    EXPECT_EQ(dialogs[0].DefaultName, "ball-Sculpt.PNG");

    Engine.Host.QueueBoxAnswer(TWEMBoxAnswer::Yes);
    Engine.Host.QueueFileDialogCancel();
    EXPECT_FALSE(RunSculptedPrimExportEvent());

    // Two highlighted objects: the second dialog proposes the first one's extension.
    KVX_Object* first = M.ObjectManager->GetCurrentObject();
    KVX_Object* second = AddSphere("other.obj");
    first->SetSelected(true);
    second->SetSelected(true);
    Engine.Host.ClearLog();
    Engine.Host.QueueBoxAnswer(TWEMBoxAnswer::Yes);
    Engine.Host.QueueFileDialogAnswer(Out + "one.bmp");
    Engine.Host.QueueFileDialogAnswer(Out + "two.png");
    ASSERT_TRUE(RunSculptedPrimExportEvent());
    const auto both = Engine.Host.GetLog().FileDialogs;
    ASSERT_EQ(both.size(), 2u);
    EXPECT_EQ(both[0].DefaultName, "ball-Sculpt.PNG");
    EXPECT_EQ(both[1].DefaultName, "other-Sculpt.bmp");
    EXPECT_TRUE(fs::exists(Out + "one.bmp"));
    EXPECT_TRUE(fs::exists(Out + "two.png"));
}

} // namespace sculpted_prims_test
