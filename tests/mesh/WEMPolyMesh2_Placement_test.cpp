#include "mesh/WEMPolyMesh2.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

void SetPositions(TWEMPolyMesh& mesh, const std::vector<float>& xyz)
{
    const auto n = static_cast<int32_t>(xyz.size() / 3);
    ASSERT_TRUE(mesh.Create(n, 0, n, 0));
    ASSERT_TRUE(mesh.SetBasePositions(xyz.data(), n));
    mesh.ResetWorkingVertices();
}

void Apply(const TWEMMatrix4& m, const float* p, float* out)
{
    for (int c = 0; c < 3; ++c) out[c] = p[0] * m.m[c] + p[1] * m.m[4 + c] + p[2] * m.m[8 + c] + m.m[12 + c];
}

TWEMMatrix4 RotationZ(float degrees)
{
    TWEMMatrix4 r;
    r.SetIdentity();
    const float a = degrees * 3.14159265358979f / 180.0f;
    r.m[0] = std::cos(a);
    r.m[1] = std::sin(a);
    r.m[4] = -std::sin(a);
    r.m[5] = std::cos(a);
    return r;
}

void ExpectMatrixNear(const TWEMMatrix4& a, const TWEMMatrix4& b, float tolerance)
{
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(a.m[i], b.m[i], tolerance) << "element " << i;
}

void ExpectAllFinite(const TWEMPolyMesh& mesh)
{
    for (const TWEMMatrix4* m : {&mesh.Forward, &mesh.Direction, &mesh.Inverse, &mesh.RotationTranspose,
                                 &mesh.DirectionInverse})
        for (float x : m->m) EXPECT_TRUE(std::isfinite(x));
}

// Makes the view matrix of a test current and restores none afterwards.
struct ViewMatrixScope {
    explicit ViewMatrixScope(const TWEMMatrix4& m) { SetCurrentViewMatrix(m.m); }
    ~ViewMatrixScope() { SetCurrentViewMatrix(nullptr); }
};

} // namespace

TEST(Placement, MatricesAndTheirInversesRoundTrip)
{
    TWEMMatrix4 identity;
    identity.SetIdentity();
    TWEMPolyMesh mesh;
    SetPositions(mesh, {0, 0, 0, 2, 4, 6});   // box centre (1, 2, 3)
    mesh.UpdateBounds();
    EXPECT_TRUE(mesh.ForwardIsIdentity);
    EXPECT_TRUE(mesh.DirectionIsIdentity);
    ExpectMatrixNear(mesh.Forward, identity, 0);
    ExpectMatrixNear(mesh.Inverse, identity, 0);

    // Scaled about the frame's origin, then moved: the centre c goes to 2c + (1, 0, 0).
    mesh.Scale[0] = mesh.Scale[1] = mesh.Scale[2] = 2;
    mesh.Position[0] = 1;
    mesh.UpdateTransform();
    EXPECT_FALSE(mesh.ForwardIsIdentity);
    const float c[3] = {1, 2, 3};
    float out[3], back[3];
    Apply(mesh.Forward, c, out);
    EXPECT_FLOAT_EQ(out[0], 3);
    EXPECT_FLOAT_EQ(out[1], 4);
    EXPECT_FLOAT_EQ(out[2], 6);
    Apply(mesh.Inverse, out, back);
    for (int a = 0; a < 3; ++a) EXPECT_FLOAT_EQ(back[a], c[a]);

    // Rotation with a non-uniform scale: the inverse undoes the forward matrix, and the
    // direction inverse is transpose(R) x inverse scale, not the direction's inverse.
    mesh.Rotation = RotationZ(30);
    mesh.Scale[0] = 2, mesh.Scale[1] = 0.5f, mesh.Scale[2] = 3;
    mesh.UpdateTransform();
    TWEMMatrix4 product, expected, inverseScale, transpose;
    mesh.Forward.Multiply(product, mesh.Inverse);
    ExpectMatrixNear(product, identity, 1e-5f);
    TWEMMatrix4::Transpose(transpose, mesh.Rotation);
    inverseScale.SetScale(0.5f, 2, 1.0f / 3);
    transpose.Multiply(expected, inverseScale);
    ExpectMatrixNear(mesh.DirectionInverse, expected, 1e-6f);
    ExpectMatrixNear(mesh.RotationTranspose, transpose, 0);

    // A quarter turn about the box centre leaves the centre where it was.
    mesh.Rotation = RotationZ(90);
    mesh.Scale[0] = mesh.Scale[1] = mesh.Scale[2] = 1;
    mesh.Position[0] = 0;
    mesh.UpdateTransform();
    Apply(mesh.Forward, c, out);
    for (int a = 0; a < 3; ++a) EXPECT_NEAR(out[a], c[a], 1e-5f);
    const float corner[3] = {0, 0, 0};
    Apply(mesh.Forward, corner, out);
    EXPECT_NEAR(out[0], 3, 1e-5f);   // (-1, -2) about the centre turns to (2, -1)
    EXPECT_NEAR(out[1], 1, 1e-5f);

    // A zero scale collapses its axis both ways instead of giving infinities.
    mesh.Rotation.SetIdentity();
    mesh.Scale[1] = 0;
    mesh.UpdateTransform();
    EXPECT_EQ(mesh.DirectionInverse.m[5], 0.0f);
    ExpectAllFinite(mesh);
}

TEST(Placement, BoundsOfEmptyFlatAndPlacedMeshes)
{
    TWEMPolyMesh mesh;
    mesh.BaseBoxMax[0] = mesh.Size = 5;   // stale values from before
    mesh.UpdateBounds();
    for (int a = 0; a < 3; ++a) {
        EXPECT_EQ(mesh.BaseBoxMin[a], 0);
        EXPECT_EQ(mesh.BaseBoxMax[a], 0);
        EXPECT_EQ(mesh.SceneBoxMax[a], 0);
        EXPECT_EQ(mesh.DeformedBoxMax[a], 0);
    }
    EXPECT_EQ(mesh.Size, 0);

    // One vertex: a box of size 0 must still give finite matrices.
    SetPositions(mesh, {1, 2, 3});
    mesh.UpdateBounds();
    EXPECT_EQ(mesh.Size, 0);
    EXPECT_EQ(mesh.BaseBoxMin[1], 2);
    ExpectAllFinite(mesh);

    // Many vertices over several runs, moved by the placement.
    std::vector<float> xyz;
    for (int i = 0; i < 10000; ++i) xyz.insert(xyz.end(), {float(i % 100), float(-i), 0.5f});
    SetPositions(mesh, xyz);
    mesh.Position[2] = 10;
    mesh.UpdateBounds();
    EXPECT_EQ(mesh.BaseBoxMax[0], 99);
    EXPECT_EQ(mesh.BaseBoxMin[1], -9999);
    EXPECT_FLOAT_EQ(mesh.Size, std::sqrt(99.0f * 99 + 9999.0f * 9999));
    EXPECT_EQ(mesh.DeformedBoxMin[1], -9999);
    EXPECT_FLOAT_EQ(mesh.SceneBoxMin[2], 10.5f);
    EXPECT_FLOAT_EQ(mesh.SceneBoxMax[0], 99);
}

TEST(Placement, ClampToSymmetrySide)
{
    struct Case {
        int32_t Side;
        float X, Expected;
    };
    const Case cases[] = {{1, -2, 2}, {1, 3, 3}, {2, -2, -2}, {2, 3, -3}, {0, -2, -2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "side " << c.Side << " x " << c.X);
        TWEMPolyMesh mesh;
        SetPositions(mesh, {c.X, 1, 1});
        mesh.SymmetryAxis = 0;
        mesh.SymmetryOffset = 0;
        mesh.SetSymmetrySide(false, true);
        // The side is kept by the mirror-map code: flip gives side 1, no flip side 2.
        if (c.Side == 1) mesh.SetSymmetrySide(true, false);
        if (c.Side == 2) mesh.SetSymmetrySide(false, false);
        ASSERT_EQ(mesh.GetSymmetrySide(), c.Side);
        float out[3];
        mesh.ClampToSymmetrySide(0, out);
        EXPECT_FLOAT_EQ(out[0], c.Expected);
        EXPECT_FLOAT_EQ(out[1], 1);
        EXPECT_FLOAT_EQ(out[2], 1);
    }

    // A placed mesh is clamped in its own frame: moved by (5, 0, 0), the point (-2, 1, 1)
    // is 7 units left of the plane there and comes back 7 units right of it.
    TWEMPolyMesh placed;
    SetPositions(placed, {-2, 1, 1});
    placed.Position[0] = 5;
    placed.UpdateBounds();
    placed.SetSymmetrySide(true, false);
    float out[3];
    placed.ClampToSymmetrySide(0, out);
    EXPECT_FLOAT_EQ(out[0], 12);
    placed.ClampToSymmetrySide(1, out);   // outside the mesh
    EXPECT_EQ(out[0], 0);
}

TEST(Placement, ViewTestsUseTheirOwnMargins)
{
    TWEMMatrix4 view;
    view.SetIdentity();
    ViewMatrixScope scope(view);
    TWEMPolyMesh mesh;
    SetPositions(mesh, {0.5f, 0, 0, 1.5f, 0, 0, 1.02f, 0.5f, 0, 1.005f, 0, 0, 1.005f, 0.2f, 0});
    ASSERT_TRUE(mesh.SetPolygonCount(3));
    auto corners = [&](int32_t p, std::vector<int32_t> vs) {
        ASSERT_TRUE(mesh.GetPolygon(p).SetCornerCount(static_cast<int32_t>(vs.size())));
        for (size_t c = 0; c < vs.size(); ++c) mesh.GetPolygon(p).Corners[c] = {vs[c], -1};
    };
    corners(0, {0, 1, 2});   // x from 0.5 to 1.5
    corners(1, {2, 1, 2});   // x from 1.02 to 1.5
    corners(2, {3, 4, 3});   // all at x = 1.005
    const float* none = nullptr;
    EXPECT_FALSE(mesh.IsPolygonCulled(0, 0, true, false, none, none, 0, false));
    EXPECT_TRUE(mesh.IsPolygonCulled(1, 0, true, false, none, none, 0, false));
    EXPECT_FALSE(mesh.IsPolygonCulled(2, 0, true, false, none, none, 0, false));
    EXPECT_TRUE(mesh.IsVertexCulled(3, 0, true, false, none, none, 0, false));
    EXPECT_FALSE(mesh.IsVertexCulled(0, 0, true, false, none, none, 0, false));
    // Skip wins over everything; without the view check only the mask counts.
    EXPECT_FALSE(mesh.IsPolygonCulled(1, 0, true, false, none, none, 0, true));
    EXPECT_FALSE(mesh.IsVertexCulled(3, 0, false, false, none, none, 0, false));
    mesh.GetPolygonFlags()[0] |= PolygonLocked;
    mesh.GetVertexRecords()[0].Flags |= VertexLocked;
    EXPECT_TRUE(mesh.IsPolygonCulled(0, PolygonHiddenOrLocked, false, true, none, none, 0, false));
    EXPECT_FALSE(mesh.IsPolygonCulled(0, PolygonHiddenOrLocked, false, false, none, none, 0, false));
    EXPECT_TRUE(mesh.IsVertexCulled(0, VertexHiddenOrLocked, false, true, none, none, 0, false));
    // A polygon without corners is never outside the view.
    ASSERT_TRUE(mesh.SetPolygonCount(4));
    EXPECT_FALSE(mesh.IsPolygonCulled(3, 0, true, false, none, none, 0, false));
}

TEST(Placement, TheCullersViewMatrixIsReadAsACopy)
{
    float out[16];
    std::fill(out, out + 16, 7.0f);
    SetCurrentViewMatrix(nullptr);
    EXPECT_FALSE(CopyCurrentViewMatrix(out));
    EXPECT_EQ(out[0], 7.0f);

    TWEMMatrix4 view, other;
    view.SetScale(2, 3, 4);
    other.SetIdentity();
    SetCurrentViewMatrix(view.m);
    ASSERT_TRUE(CopyCurrentViewMatrix(out));
    EXPECT_EQ(out[5], 3.0f);
    // A rewrite reaches a thread that copied before it.
    TWEMMatrix4 rewritten;
    rewritten.SetTranslation(5, 6, 7);
    StoreViewMatrix(view.m, rewritten.m);
    ASSERT_TRUE(CopyCurrentViewMatrix(out));
    ExpectMatrixNear(view, rewritten, 0);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(out[i], rewritten.m[i]);

    // Only the owner of the current matrix clears it.
    ForgetCurrentViewMatrix(other.m);
    EXPECT_TRUE(CopyCurrentViewMatrix(out));
    ForgetCurrentViewMatrix(view.m);
    EXPECT_FALSE(CopyCurrentViewMatrix(out));
}

TEST(Placement, FitTextureVerticesToUnitSquare)
{
    TWEMPolyMesh mesh;
    ASSERT_TRUE(mesh.Create(3, 4, 3, 2));
    const float uv[] = {0.3f, 0.3f, 0.3f, 0.3f, 2, 5, 4, 9};
    ASSERT_TRUE(mesh.SetTextureVertices(uv, 4));
    for (int32_t p = 0; p < 2; ++p) {
        ASSERT_TRUE(mesh.GetPolygon(p).SetCornerCount(3));
        for (int32_t c = 0; c < 3; ++c) mesh.GetPolygon(p).Corners[c] = {c, p == 0 ? c % 2 : 2 + c % 2};
    }
    const float* out = mesh.GetTextureCoordinates().GetData();

    // Only polygon 0 is tagged: its texture vertices share one point, a box of size 0.
    mesh.TagPolygon(0);
    mesh.FitTextureVerticesToUnitSquare(0, 0, true);
    EXPECT_EQ(std::vector<float>(out, out + 8), (std::vector<float>{0, 0, 0, 0, 2, 5, 4, 9}));

    // All of them, with margins: the box (0, 0)..(4, 9) plus 0.5 and 1 on each side.
    mesh.FitTextureVerticesToUnitSquare(0.5f, 1, false);
    EXPECT_FLOAT_EQ(out[0], 0.5f / 5);
    EXPECT_FLOAT_EQ(out[1], 1.0f / 11);
    EXPECT_FLOAT_EQ(out[6], 4.5f / 5);
    EXPECT_FLOAT_EQ(out[7], 10.0f / 11);

    TWEMPolyMesh empty;
    empty.FitTextureVerticesToUnitSquare(0, 0, false);
    EXPECT_EQ(empty.GetTVCount(), 0);
}
