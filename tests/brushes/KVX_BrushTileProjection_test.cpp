/*
 * Checks how a tile-space point becomes a texture position under the planar (0), box (1), cylinder
 * (2) and sphere (3) styles. UseStyle stores the settings and then runs the stroke-start update,
 * and Map sends a point through MapPoint with the transform that update left behind. The round
 * styles also take a reference point, which picks the turn an angle belongs to so that a triangle
 * stays whole across the seam. The last tests go from points to triangles and to mesh vertices,
 * where symmetry can swap a vertex for its mirror partner.
 */
#include "brushes/KVX_BrushTileManager.h"

#include "scene/KVX_SymmetryManager.h"
#include "tests/brushes/PaintTestScene.h"

#include <cmath>
#include <vector>

namespace {

constexpr float ProjectionPi = 3.14159265358979f;

// A tile-space point at angle a about the y axis (0 toward -z, growing toward -x).
std::vector<float> TileAtAngle(float a, float y = 0.0f)
{
    // Angle 0 gives (0, y, -1) and a quarter turn gives (-1, y, 0).
    return {-std::sin(a), y, -std::cos(a)};
}

} // namespace

class TileProjectionTest : public PaintSceneTest {
protected:
    KVX_BrushTileManager& Tiles() { return *Managers().BrushTileManager; }
    // Style, sizes and repeat, then the stroke start's transform (identity rotation,
    // centre 0).
    void UseStyle(int style, float width, float height, float repeat)
    {
        Tiles().BrushTilingStyle = style;
        Tiles().SetTileWidth(width);
        Tiles().SetTileHeight(height);
        Tiles().TileRepeat = repeat;
        // Comes last, so that the update sees the new style and sizes. It also ends a custom
        // mapping.
        Tiles().UpdateTileTransform(&Main());
    }
    // The default reference is the origin. It lies on the axis and has no direction, so angles
    // mapped against it are not shifted by a turn.
    std::vector<float> Map(std::vector<float> in, std::vector<float> reference = {0.0f, 0.0f, 0.0f})
    {
        // No mapping tested here yields -7, so values left at -7 show that nothing was written.
        std::vector<float> out = {-7.0f, -7.0f, -7.0f};
        Tiles().MapPoint(&Main(), out.data(), in.data(), reference.data());
        return out;
    }
};

TEST_F(TileProjectionTest, TheBoxStyleSpansOneTileAndAZeroSizeMapsEverythingToTheMiddle)
{
    UseStyle(1, 2.0f, 1.0f, 1.0f);
    // The tile is centred on the origin: 1 / 2 + 0.5 = 1 and -1 / 2 + 0.5 = 0. The third value is
    // 0.
    EXPECT_EQ(Map({1.0f, 0.0f, 0.0f}), (std::vector<float>{1.0f, 0.5f, 0.0f}));
    EXPECT_EQ(Map({-1.0f, 0.0f, 0.0f}), (std::vector<float>{0.0f, 0.5f, 0.0f}));
    EXPECT_EQ(Map({0.0f, 0.0f, 0.0f}), (std::vector<float>{0.5f, 0.5f, 0.0f}));
    UseStyle(1, 0.0f, 1.0f, 3.0f);
    // A zero width drops x and leaves the middle, 0.5, times the repeat of 3.
    for (const float x : {-5.0f, 0.0f, 0.25f, 1e6f}) EXPECT_EQ(Map({x, 0.0f, 0.0f})[0], 1.5f) << x;
}

TEST_F(TileProjectionTest, ThePlanarStyleLiesOnTheScreenCentredOnTheViewport)
{
    for (const float repeat : {1.0f, 4.0f}) {
        UseStyle(0, 1.0f, 1.0f, repeat);
        // Here the repeat scales about the middle, so the centre stays at 0.5 whatever its value,
        // unlike the box style. The depth of 0.3 has no effect.
        EXPECT_EQ(Map({0.0f, 0.0f, 0.3f}), (std::vector<float>{0.5f, 0.5f, 0.5f})) << repeat;
    }
    UseStyle(0, 1.0f, 1.0f, 1.0f);
    // The view's -1..1 becomes 0..1: 0.5 / 2 + 0.5 = 0.75, and -1 gives 0.
    EXPECT_EQ(Map({0.5f, -1.0f, 0.0f}), (std::vector<float>{0.75f, 0.0f, 0.5f}));
    // No viewport to project through: the caller's values stay.
    std::vector<float> out = {-7.0f, -7.0f, -7.0f};
    const float in[3] = {0.5f, 0.5f, 0.0f};
    Tiles().MapPoint(nullptr, out.data(), in, in);
    EXPECT_EQ(out, (std::vector<float>{-7.0f, -7.0f, -7.0f}));
}

TEST_F(TileProjectionTest, TheCylinderRunsRoundTheYAxisAndUnwrapsTowardTheReference)
{
    UseStyle(2, 1.0f, 1.0f, 1.0f);
    // The first value is the angle as a share of a full turn, running from -z through -x, +z and
    // +x.
    EXPECT_EQ(Map({0.0f, 0.0f, -1.0f})[0], 0.0f);
    EXPECT_EQ(Map({-1.0f, 0.0f, 0.0f})[0], 0.25f);
    EXPECT_EQ(Map({1.0f, 0.0f, 0.0f})[0], 0.75f);
    // The height is shifted by half a tile: 1 - 0.5 = 0.5.
    EXPECT_EQ(Map({0.0f, 1.0f, -1.0f})[1], 0.5f);
    EXPECT_EQ(Map({0.0f, 1.0f, 0.0f}), (std::vector<float>{0.0f, 0.5f, 0.0f})); // on the axis

    // A corner at 6.2 next to a reference at 0.1 is taken at 6.2 - 2 pi.
    const std::vector<float> corner = TileAtAngle(6.2f), reference = TileAtAngle(0.1f);
    EXPECT_NEAR(Map(corner)[0], 6.2f / (2.0f * ProjectionPi), 1e-5f);
    // The angles lie 6.1 apart, more than half a turn, so the corner drops by a full one: about
    // -0.013 beside the reference's 0.016. Left at 0.987, the triangle would stretch over nearly
    // the whole texture.
    EXPECT_NEAR(Map(corner, reference)[0], (6.2f - 2.0f * ProjectionPi) / (2.0f * ProjectionPi), 1e-5f);
    // The same in the other direction: 0.1 goes up a turn to about 1.016, next to 0.987.
    EXPECT_NEAR(Map(TileAtAngle(0.1f), TileAtAngle(6.2f))[0], (0.1f + 2.0f * ProjectionPi) / (2.0f * ProjectionPi),
                1e-5f);
    float out[3], distance = -1.0f;
    const float q[3] = {3.0f, 0.0f, 4.0f};
    Tiles().ProjectCylindrical(out, q, q, &distance);
    // The distance from the axis: the square root of 9 + 16.
    EXPECT_EQ(distance, 5.0f);

    // The height goes by the reciprocal: a tile of no height gives 0, never infinity.
    UseStyle(2, 1.0f, 0.0f, 1.0f);
    EXPECT_EQ(Map({-1.0f, 3.0f, 0.0f}), (std::vector<float>{0.25f, 0.0f, 0.0f}));
}

TEST_F(TileProjectionTest, TheSphereGoesFromTheBottomPoleToTheTopAndTheCentreMapsToTheOrigin)
{
    UseStyle(3, 1.0f, 1.0f, 2.0f);
    EXPECT_EQ(Map({0.0f, -1.0f, 0.0f}), (std::vector<float>{0.0f, 0.0f, 0.0f}));
    // The second value runs from 0 at the bottom to 1 at the top, times the repeat of 2.
    EXPECT_EQ(Map({0.0f, 1.0f, 0.0f})[1], 2.0f);
    EXPECT_EQ(Map({0.0f, 0.0f, 0.0f}), (std::vector<float>{0.0f, 0.0f, 0.0f}));
    // A quarter turn times the repeat: 0.25 * 2. The equator is halfway up, so the next value is
    // 0.5 * 2.
    EXPECT_NEAR(Map({-1.0f, 0.0f, 0.0f})[0], 0.5f, 1e-6f);
    EXPECT_NEAR(Map({-1.0f, 0.0f, 0.0f})[1], 1.0f, 1e-6f);
    // The turn is taken off before the repeat multiplies, giving about -0.026.
    EXPECT_NEAR(Map(TileAtAngle(6.2f), TileAtAngle(0.1f))[0],
                2.0f * (6.2f - 2.0f * ProjectionPi) / (2.0f * ProjectionPi), 1e-5f);
    float azimuth = -1.0f, polar = -1.0f, radius = -1.0f;
    const float centre[3] = {0.0f, 0.0f, 0.0f};
    // The centre has no direction. False reports that, and both angles are still set to 0 for
    // callers to use.
    EXPECT_FALSE(KVX_BrushTileManager::SphericalAngles(azimuth, polar, radius, centre));
    EXPECT_EQ(azimuth, 0.0f);
    EXPECT_EQ(polar, 0.0f);
}

TEST_F(TileProjectionTest, QuotientsThatRoundPastOneStillGiveAngles)
{
    // Squares in the subnormal range make the distance a little short of the coordinate:
    // an unclamped arc cosine would be NaN and the triangle would drop out.
    UseStyle(2, 1.0f, 1.0f, 1.0f);
    // 1e-22 squared is about 1e-44, which a float can hold only as 7 steps of its smallest value.
    // The root is then near 9.9e-23, and the quotient about 1.01.
    EXPECT_EQ(Map({0.0f, 0.5f, -1e-22f}), (std::vector<float>{0.0f, 0.0f, 0.0f}));
    EXPECT_EQ(Map({0.0f, 0.5f, 1e-22f})[0], 0.5f);
    UseStyle(3, 1.0f, 1.0f, 1.0f);
    EXPECT_EQ(Map({0.0f, -1e-22f, 0.0f}), (std::vector<float>{0.0f, 0.0f, 0.0f}));
    // Clamping lands on the exact pole: 1 here, and 0 for the point below the centre.
    EXPECT_EQ(Map({0.0f, 1e-22f, 0.0f})[1], 1.0f);
}

TEST_F(TileProjectionTest, ACustomMappingHoldsUntilTheNextStrokeStartAndUnknownStylesWriteNothing)
{
    UseStyle(1, 2.0f, 1.0f, 1.0f);
    Tiles().CustomMapping = 1;
    Tiles().CustomMappingMatrix.SetScale(2.0f, 3.0f, 4.0f);
    Tiles().CustomMappingMatrix.m[12] = 1.0f;
    // The matrix replaces the box style entirely: (1 * 2 + 1, 1 * 3, 1 * 4), with element 12 as
    // the x translation.
    EXPECT_EQ(Map({1.0f, 1.0f, 1.0f}), (std::vector<float>{3.0f, 3.0f, 4.0f}));
    Tiles().UpdateTileTransform(&Main());
    // The update cleared the flag, so the box style is back: 1 / 2 + 0.5 = 1 and 1 / 1 + 0.5 =
    // 1.5.
    EXPECT_EQ(Map({1.0f, 1.0f, 1.0f}), (std::vector<float>{1.0f, 1.5f, 0.0f}));

    Tiles().BrushTilingStyle = 4;
    EXPECT_EQ(Map({1.0f, 1.0f, 1.0f}), (std::vector<float>{-7.0f, -7.0f, -7.0f}));
}

TEST_F(TileProjectionTest, ATriangleMapsItsCornersAsThreePoints)
{
    UseStyle(2, 1.0f, 1.0f, 1.0f);
    // Corners a and b lie on either side of the seam, so the shared reference matters. The results
    // must equal the single-point ones exactly, not just nearly.
    const std::vector<float> a = TileAtAngle(6.2f), b = TileAtAngle(0.05f, 1.0f), c = TileAtAngle(3.0f),
                             r = TileAtAngle(0.1f);
    float outA[3], outB[3], outC[3];
    Tiles().MapTriangle(&Main(), outA, outB, outC, a.data(), b.data(), c.data(), r.data());
    EXPECT_EQ(std::vector<float>(outA, outA + 3), Map(a, r));
    EXPECT_EQ(std::vector<float>(outB, outB + 3), Map(b, r));
    EXPECT_EQ(std::vector<float>(outC, outC + 3), Map(c, r));
}

TEST_F(TileProjectionTest, WithBrushImageSymmetryTheMirrorSideTakesTheMasterSidesPositions)
{
    UseStyle(1, 2.0f, 2.0f, 1.0f);
    KVX_Mesh& mesh = Mesh();
    // Corners of the grid: 0 at (-1, -1), 8 at (1, -1), 80 at (1, 1).
    const float reference[3] = {0.0f, 0.0f, 0.0f};
    float a[3], b[3], c[3];
    // Returns the first mapped value of each corner. With a width of 2, x = -1 gives 0 and x = 1
    // gives 1.
    const auto mapped = [&](int32_t va, int32_t vb, int32_t vc) {
        EXPECT_TRUE(Tiles().MapMeshTriangle(&mesh, &Main(), va, vb, vc, a, b, c, reference));
        return std::vector<float>{a[0], b[0], c[0]};
    };
    EXPECT_EQ(mapped(0, 8, 80), (std::vector<float>{0.0f, 1.0f, 1.0f}));

    KVX_SymmetryManager& symmetry = *Managers().SymmetryManager;
    symmetry.UseSymmetry = true;
    // Builds the mirror map that the lookups below depend on.
    symmetry.UpdateMeshSymmetry(&mesh);
    ASSERT_NE(mesh.GetActiveVertexMirrorMap1(), nullptr);
    Engine.App->BrushImageSymmetry = 0;
    // Mesh symmetry alone does not mirror the brush image; the application's own switch must be on
    // too.
    EXPECT_EQ(mapped(0, 8, 80), (std::vector<float>{0.0f, 1.0f, 1.0f}));
    // The negative side is the master side: 8 and 80 take the places of 0 and 72.
    Engine.App->BrushImageSymmetry = 1;
    EXPECT_EQ(mapped(0, 8, 80), (std::vector<float>{0.0f, 0.0f, 0.0f}));
    // A vertex whose mirror entry is none keeps its own position.
    ASSERT_EQ(mesh.GetActiveVertexMirrorMap1(), mesh.GetVertexMirrorMapA());
    mesh.GetVertexMirrorMapA()[8] = -1;
    // Corner 8 is back at its own 1, while 80 still takes the place of 72 and gives 0.
    EXPECT_EQ(mapped(0, 8, 80), (std::vector<float>{0.0f, 1.0f, 0.0f}));

    // Symmetry off for the mesh: its own vertices.
    Object->SymmetryEnabled = 0;
    // The object's switch overrides the application's, which is still on. Vertex 1 is one grid
    // step of 0.25 in from the edge: -0.75 / 2 + 0.5 = 0.125.
    EXPECT_EQ(mapped(1, 8, 80), (std::vector<float>{0.125f, 1.0f, 1.0f}));
    // The vertex count is one past the last valid index; it is refused, as is a negative one.
    EXPECT_FALSE(Tiles().MapMeshTriangle(&mesh, &Main(), 0, 8, mesh.GetVCount(), a, b, c, reference));
    EXPECT_FALSE(Tiles().MapMeshTriangle(&mesh, &Main(), -1, 8, 80, a, b, c, reference));
    symmetry.UseSymmetry = false;
}
