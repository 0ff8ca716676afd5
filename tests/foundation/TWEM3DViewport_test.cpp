/*
 * Checks a 3D viewport's camera state, its mapping between screen and normalised coordinates, its
 * frustum test and its depth fitting. The ordinary camera setters obey the hold, lock and
 * auto-view flags, while the forced forms pass them by. SetViewportRect supplies the size that the
 * mapping reads, and UpdateFrustumPlanes derives from the matrices the planes that BoxInFrustum
 * reads, so each has to come first.
 */
#include "foundation/TWEM3DViewport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

TEST(TWEM3DViewportTest, StartsWithTheDocumentedCamera)
{
    TWEM3DViewport v;
    EXPECT_EQ(v.Zoom, 1.0f);
    EXPECT_EQ(v.ViewportIndex, -1);
    EXPECT_EQ(v.Width, 640);
    EXPECT_EQ(v.Height, 480);
    EXPECT_EQ(v.Near, 0.01f);
    EXPECT_EQ(v.Far, 10.0f);
    EXPECT_EQ(v.EyeDirection[2], 1.0f);
    EXPECT_TRUE(v.RotationMatrix.IsIdentity(0.0f));
    EXPECT_EQ(v.Changed, 1);
    EXPECT_FALSE(v.IsCameraHeld());
}

// One row of the decision table: the camera is held when Hold is set and the view is either not
// locked or on auto view.
struct HoldCase {
    unsigned char Hold, Locked, Auto;
    bool Held;
};

TEST(TWEM3DViewportTest, HoldLockAndAutoViewDecideWhetherCameraSettersApply)
{
    const HoldCase cases[] = {
        {0, 0, 0, false},
        {1, 0, 0, true},
        {1, 1, 0, false},   // a locked view is the user's: the tool's hold does not apply
        {1, 1, 1, true},
        {0, 1, 0, false},
    };
    // A quarter turn about z. Element 1 is 1 where the identity has 0, so that element alone tells
    // whether the matrix was taken; in the transposed matrix the same 1 sits at element 4.
    const float rotation[16] = {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    const float point[3] = {1, 2, 3};
    for (const HoldCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "hold " << int(c.Hold) << " locked " << int(c.Locked) << " auto "
                                        << int(c.Auto));
        TWEM3DViewport v;
        v.Hold = c.Hold;
        v.ViewLocked = c.Locked;
        v.AutoView = c.Auto;
        EXPECT_EQ(v.IsCameraHeld(), c.Held);
        v.SetZoom(5.0f);
        v.SetViewMatrix(rotation);
        v.SetLookAt(point, nullptr, 0.0f, false);
        EXPECT_EQ(v.Zoom, c.Held ? 1.0f : 5.0f);
        EXPECT_EQ(v.RotationMatrix.m[1], c.Held ? 0.0f : 1.0f);
        EXPECT_EQ(v.LookAt[2], c.Held ? 0.0f : 3.0f);

        // The forced forms (project loading) apply in every case and leave no force behind.
        v.ForceViewMatrix(rotation);
        v.ForceLookAt(point);
        v.ForceZoom(7.0f);
        EXPECT_EQ(v.RotationMatrix.m[1], 1.0f);
        EXPECT_EQ(v.RotationTransposed.m[4], 1.0f);
        EXPECT_EQ(v.LookAt[2], 3.0f);
        EXPECT_EQ(v.Zoom, 7.0f);
        EXPECT_EQ(v.ForceUpdate, 0);
        EXPECT_EQ(v.IsCameraHeld(), c.Held);
    }
}

TEST(TWEM3DViewportTest, ForceUpdateOverridesLockAndHold)
{
    TWEM3DViewport v;
    v.HoldCamera();
    v.LockView();
    v.AutoView = 1;
    EXPECT_TRUE(v.IsViewLocked());
    // With hold, lock and auto view set the camera would be held, as in the table above; the force
    // flag outranks them in both queries.
    v.ForceUpdate = 1;
    EXPECT_FALSE(v.IsViewLocked());
    EXPECT_FALSE(v.IsCameraHeld());
}

TEST(TWEM3DViewportTest, ScreenAndNDCMapBothWays)
{
    TWEM3DViewport v;
    // Screen positions count from the viewport's own corner, so x = 0 maps to -1 although the
    // rectangle starts at 10. The y axis is flipped: the top edge is +1. Aspect is height over
    // width, 100 / 200.
    v.SetViewportRect(10, 20, 200, 100);
    EXPECT_FLOAT_EQ(v.Aspect, 0.5f);
    EXPECT_FLOAT_EQ(v.ScreenToNDCX(0), -1.0f);
    EXPECT_FLOAT_EQ(v.ScreenToNDCX(200), 1.0f);
    EXPECT_FLOAT_EQ(v.ScreenToNDCY(0), 1.0f);
    EXPECT_FLOAT_EQ(v.ScreenToNDCY(100), -1.0f);
    EXPECT_FLOAT_EQ(v.NDCToScreenX(v.ScreenToNDCX(37)), 37.0f);
    EXPECT_FLOAT_EQ(v.NDCToScreenY(v.ScreenToNDCY(81)), 81.0f);
}

TEST(TWEM3DViewportTest, UnrealisedCanvasOfZeroSizeGivesFiniteGeometry)
{
    TWEM3DViewport v;
    v.Changed = 0;
    // A side of zero or less is raised to 1, so the divisions by width and height stay finite. A
    // size of -3 by 40 therefore has the aspect 40 / 1.
    v.SetViewportRect(0, 0, 0, 0);
    EXPECT_EQ(v.Width, 1);
    EXPECT_EQ(v.Height, 1);
    EXPECT_EQ(v.Changed, 1);
    EXPECT_TRUE(std::isfinite(v.Aspect));
    EXPECT_TRUE(std::isfinite(v.ScreenToNDCX(5)));
    EXPECT_TRUE(std::isfinite(v.ScreenToNDCY(5)));
    v.SetViewportRect(0, 0, -3, 40);
    EXPECT_EQ(v.Width, 1);
    EXPECT_FLOAT_EQ(v.Aspect, 40.0f);
}

TEST(TWEM3DViewportTest, ZoomNeverReachesZero)
{
    TWEM3DViewport v;
    v.Zoom = 0.0f;
    EXPECT_EQ(v.GetZoom(), 1e-30f);
    v.SceneScale = 2.0f;
    // A zoom of zero is lifted to a small floor before the scale of 2 is applied. A scale of 0
    // counts as no scaling, as the last check shows, where a zoom of 3 comes back as 3.
    EXPECT_FLOAT_EQ(v.GetEffectiveZoom(), 2e-6f);
    v.SceneScale = 0.0f;
    EXPECT_FLOAT_EQ(v.GetEffectiveZoom(), 1e-10f);
    v.Zoom = -4.0f;
    // Only values near zero are replaced; a negative zoom passes through unchanged.
    EXPECT_EQ(v.GetZoom(), -4.0f);
    v.Zoom = 3.0f;
    EXPECT_EQ(v.GetEffectiveZoom(), 3.0f);
}

TEST(TWEM3DViewportTest, BoxTestIsConservativeAgainstSinglePlanes)
{
    // Identity matrices: the frustum is the cube -1..1.
    TWEM3DViewport v;
    v.UpdateFrustumPlanes();
    // A point is inside where the plane equation is not negative; here that is 1 - x >= 0, the
    // right face of the cube.
    const float right[4] = {-1, 0, 0, 1};
    for (int k = 0; k < 4; ++k) EXPECT_EQ(v.FrustumPlanes[0][k], right[k]);

    // The sign of the margin is ignored: -1.5 grows the box from -3..-2 to -4.5..-0.5 in x, which
    // reaches past the left plane at -1.
    struct BoxCase {
        float Min[3], Max[3], Margin;
        bool Visible;
    };
    const BoxCase cases[] = {
        {{-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f}, 0.0f, true},
        {{0.5f, 0.0f, 0.0f}, {3.0f, 0.2f, 0.2f}, 0.0f, true},     // straddles the right plane
        {{-3.0f, 0.0f, 0.0f}, {-2.0f, 0.2f, 0.2f}, 0.0f, false},  // wholly behind the left plane
        {{-3.0f, 0.0f, 0.0f}, {-2.0f, 0.2f, 0.2f}, -1.5f, true},  // grown by |margin|
        {{0.0f, 0.0f, 2.0f}, {0.1f, 0.1f, 3.0f}, 0.0f, false},    // beyond the far plane
        {{1.5f, 1.5f, 0.0f}, {2.0f, 2.0f, 0.1f}, 0.0f, false},
    };
    for (const BoxCase& c : cases)
        EXPECT_EQ(v.BoxInFrustum(c.Min, c.Max, c.Margin), c.Visible) << c.Min[0] << " " << c.Min[2];
}

// The test looks at one corner per plane; it must answer as testing all eight corners
// does, rounding included, for any planes and boxes.
TEST(TWEM3DViewportTest, BoxInFrustumAnswersAsTheEightCornerTest)
{
    std::mt19937 random(7);
    // The standard fixes the engine's numbers but not those of the distributions, so the boxes may
    // differ between libraries. The expected answer is therefore worked out for each run.
    std::uniform_real_distribution<float> any(-3.0f, 3.0f), side(0.0f, 1.5f);
    TWEM3DViewport v;
    int outside = 0;
    for (int run = 0; run < 20000; ++run) {
        for (auto& plane : v.FrustumPlanes)
            for (float& k : plane) k = (run % 7 == 0 && &k != &plane[3]) ? 0.0f : any(random);
        const float lo[3] = {any(random), any(random), any(random)};
        const float hi[3] = {lo[0] + side(random), lo[1] + side(random), lo[2] + side(random)};
        // One run in three uses a margin so small that rounding swallows it when it is added to
        // coordinates of ordinary size.
        const float margin = run % 3 == 0 ? 1e-30f : any(random) * 0.1f;
        const float grow = std::fabs(margin);
        bool expected = true;
        for (const float* p : v.FrustumPlanes) {
            int below = 0;
            for (int corner = 0; corner < 8; ++corner) {
                // The three bits of the corner number pick the high or the low side on each axis.
                const float x = (corner & 1) ? hi[0] + grow : lo[0] - grow;
                const float y = (corner & 2) ? hi[1] + grow : lo[1] - grow;
                const float z = (corner & 4) ? hi[2] + grow : lo[2] - grow;
                if (p[0] * x + p[1] * y + p[2] * z + p[3] < 0.0f) ++below;
            }
            // One plane with the whole box behind it is enough to reject. A box outside the
            // frustum but not wholly behind a single plane still counts as visible.
            if (below == 8) expected = false;
        }
        outside += expected ? 0 : 1;
        ASSERT_EQ(v.BoxInFrustum(lo, hi, margin), expected) << run;
    }
    EXPECT_GT(outside, 1000); // both answers were met
}

TEST(TWEM3DViewportTest, FitNearFarLeavesOneBoxDepthOnEitherSide)
{
    TWEM3DViewport v;
    v.ModelViewMatrix.SetTranslation(0.0f, 0.0f, -6.0f);
    const float lo[3] = {-1, -1, -1}, hi[3] = {1, 1, 1};   // view depth 5..7
    // The box is 2 deep in view, so the planes land at 5 - 2 and 7 + 2. The radius is half the
    // diagonal of a box with sides of 2.
    v.FitNearFar(lo, hi);
    EXPECT_FLOAT_EQ(v.Near, 3.0f);
    EXPECT_FLOAT_EQ(v.Far, 9.0f);
    EXPECT_FLOAT_EQ(v.Radius, std::sqrt(12.0f) * 0.5f);
}

TEST(TWEM3DViewportTest, LookAtTracksScreenShiftAndClampsIntoTheBox)
{
    TWEM3DViewport v;
    v.RotationMatrix.SetTranslation(5.0f, 5.0f, 5.0f);   // translation does not change the shift
    const float point[3] = {1.0f, 2.0f, 3.0f};
    // The rotation part is still the identity, so the shift is the point's own x and y; the fives
    // of the translation must not be added.
    v.SetLookAt(point, nullptr, 0.0f, true);
    EXPECT_FLOAT_EQ(v.LookAtShiftX, 1.0f);
    EXPECT_FLOAT_EQ(v.LookAtShiftY, 2.0f);

    TWEM3DViewport c;
    const float centre[3] = {0, 0, 0};
    const float outside[3] = {3.0f, 3.0f, 0.0f};
    // The old look-at is the origin and the box reaches 1 from its centre. The point (3, 3, 0) is
    // scaled by 1/3 along that line and lands on (1, 1, 0).
    c.SetLookAt(outside, centre, 1.0f, true);
    // Slides back along the line from the old look-at until it lies inside every face.
    EXPECT_FLOAT_EQ(c.LookAt[0], 1.0f);
    EXPECT_FLOAT_EQ(c.LookAt[1], 1.0f);
    EXPECT_FLOAT_EQ(c.LookAt[2], 0.0f);

    float inside[3] = {0.5f, -0.5f, 0.25f};
    c.ClampToBox(inside, centre, 1.0f);
    EXPECT_FLOAT_EQ(inside[0], 0.5f);
    EXPECT_FLOAT_EQ(inside[1], -0.5f);

    // Without clamping (or without a box) the point is taken as it is.
    c.SetLookAt(outside, nullptr, 1.0f, true);
    EXPECT_FLOAT_EQ(c.LookAt[0], 3.0f);
}
