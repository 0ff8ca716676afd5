/*
 * Checks the 4x4 matrix and the quaternion, box, float array and power-of-two helpers against
 * results worked out by hand. Matrices are stored row by row and points are row vectors, so a
 * translation sits in elements 12 to 14 and a product applies its left operand first. Exact
 * comparisons use a tolerance of 0; wider ones appear where rounding or an approximate square root
 * enters.
 */
#include "foundation/TWEMMatrix4.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Values go in row by row. The index is not checked against the matrix size, so pass sixteen.
TWEMMatrix4 Make(std::initializer_list<float> values)
{
    TWEMMatrix4 m;
    int i = 0;
    for (float v : values) m.m[i++] = v;
    return m;
}

// Row vector (x, y, z, 1) times the matrix, through the box helper with a point-sized box.
void TransformPoint(const TWEMMatrix4& m, const float* p, float* out)
{
    // With equal corners the box has no extent, so its upper bound repeats the point in out and
    // can be dropped.
    float hi[3];
    TransformBoxBounds(out, hi, m, false, p, p);
}

} // namespace

TEST(TWEMMatrix4Test, MultiplyIsRowTimesColumnAndMayWriteOverAnOperand)
{
    const TWEMMatrix4 a = Make({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16});
    const TWEMMatrix4 b = Make({2, 0, 1, 0, 0, 1, 0, 3, 1, 0, 0, 0, 0, 2, 0, 1});
    // The first entry is row 0 of a times column 0 of b: 1*2 + 2*0 + 3*1 + 4*0 = 5.
    const TWEMMatrix4 expected =
        Make({5, 10, 1, 10, 17, 22, 5, 26, 29, 34, 9, 42, 41, 46, 13, 58});
    TWEMMatrix4 c;
    a.Multiply(c, b);
    EXPECT_TRUE(c.Equals(expected, 0.0f));

    // The result is written over the left operand, then over the right one. A product that stored
    // entries while still reading its operands would go wrong in one of these.
    TWEMMatrix4 left = a, right = b;
    left.Multiply(left, b);
    a.Multiply(right, right);
    EXPECT_TRUE(left.Equals(expected, 0.0f));
    EXPECT_TRUE(right.Equals(expected, 0.0f));
}

TEST(TWEMMatrix4Test, ProductAppliesTheFirstTransformFirst)
{
    TWEMMatrix4 move, scale, both;
    move.SetTranslation(1, 2, 3);
    scale.SetScale(2, 3, 4);
    move.Multiply(both, scale);   // move, then scale
    const float p[3] = {1, 1, 1};
    float out[3];
    TransformPoint(both, p, out);
    // Moving first gives (1 + 1) * 2 = 4 in x. The opposite order would give 1 * 2 + 1 = 3.
    EXPECT_FLOAT_EQ(out[0], 4);
    EXPECT_FLOAT_EQ(out[1], 9);
    EXPECT_FLOAT_EQ(out[2], 16);
}

TEST(TWEMMatrix4Test, TranslateMovesAfterTheHeldTransform)
{
    TWEMMatrix4 m, t;
    m.SetIdentity();
    m.Translate(1, 2, 3);
    const float point[3] = {1, 2, 3};
    t.SetTranslation(point);
    EXPECT_TRUE(m.Equals(t, 0.0f));

    m.SetScale(2, 2, 2);
    m.Translate(1, 2, 3);
    const float p[3] = {1, 1, 1};
    float out[3];
    TransformPoint(m, p, out);
    // The move is not scaled: 1 * 2 + 1 = 3, where moving first would give 4.
    EXPECT_FLOAT_EQ(out[0], 3);
    EXPECT_FLOAT_EQ(out[1], 4);
    EXPECT_FLOAT_EQ(out[2], 5);
}

TEST(TWEMMatrix4Test, TransposeBothForms)
{
    const TWEMMatrix4 a = Make({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16});
    TWEMMatrix4 t;
    TWEMMatrix4::Transpose(t, a);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) EXPECT_EQ(t.m[4 * c + r], a.m[4 * r + c]);
    TWEMMatrix4 inPlace = a;
    inPlace.Transpose();
    EXPECT_TRUE(inPlace.Equals(t, 0.0f));
}

TEST(TWEMMatrix4Test, ToleranceComparisonsIncludeTheTolerance)
{
    TWEMMatrix4 m;
    m.SetIdentity();
    EXPECT_TRUE(m.IsIdentity(0.0f));
    m.m[7] = 0.5f;
    // A deviation equal to the tolerance still passes. The values 0.5 and 0.25 are exact in
    // binary, so rounding cannot blur the limit.
    EXPECT_TRUE(m.IsIdentity(0.5f));
    EXPECT_FALSE(m.IsIdentity(0.25f));
    m.m[7] = std::nanf("");
    // Comparisons with NaN are false, so a check that only looks for differences above the
    // tolerance would let it through.
    EXPECT_FALSE(m.IsIdentity(1.0f));

    EXPECT_TRUE(NearlyEqual(1.0f, 1.25f, 0.5f));
    EXPECT_FALSE(NearlyEqual(1.0f, 1.5f, 0.5f));   // strictly less
}

TEST(TWEMMatrix4Test, FromQuaternionOfQuarterTurnAboutZTurnsXIntoY)
{
    const float h = std::sqrt(0.5f);
    // The order is x, y, z, w, with the sine and cosine of half the angle: both are sqrt(0.5) for
    // 90 degrees.
    const float q[4] = {0, 0, h, h};
    TWEMMatrix4 m;
    m.FromQuaternion(q);
    const TWEMMatrix4 expected = Make({0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
    EXPECT_TRUE(m.Equals(expected, 1e-6f));
}

TEST(TWEMMatrix4Test, QuaternionFromAxisAngleNormalisesTheAxis)
{
    float axis[3] = {0, 0, 2};
    float q[4];
    QuaternionFromAxisAngle(q, axis, 90.0f);
    // The approximate reciprocal square root is good to about 12 bits.
    EXPECT_NEAR(axis[0], 0.0f, 1e-6f);
    // The axis is normalised in place, from length 2 to about 1, so the caller's array changes.
    EXPECT_NEAR(axis[2], 1.0f, 1e-3f);
    EXPECT_NEAR(q[2], 0.7071f, 1e-3f);
    // The w part is the cosine of the half angle and does not depend on the axis length, hence the
    // tighter tolerance.
    EXPECT_NEAR(q[3], 0.7071f, 1e-4f);
    EXPECT_EQ(q[0], 0.0f);
}

TEST(TWEMMatrix4Test, QuaternionFromZeroAxisIsTheIdentity)
{
    for (float degrees : {0.0f, 45.0f, 180.0f, -720.0f}) {
        float axis[3] = {0, 0, 0};
        // Starting from 9 exposes any component that is left unwritten. At 180 degrees the plain
        // formula would give w = 0, so the zero axis needs its own answer.
        float q[4] = {9, 9, 9, 9};
        QuaternionFromAxisAngle(q, axis, degrees);
        EXPECT_EQ(q[0], 0.0f);
        EXPECT_EQ(q[1], 0.0f);
        EXPECT_EQ(q[2], 0.0f);
        EXPECT_EQ(q[3], 1.0f);
        EXPECT_EQ(axis[2], 0.0f);
    }
}

TEST(TWEMMatrix4Test, TransformBoxBoundsCoversTheTransformedCorners)
{
    TWEMMatrix4 m;
    m.SetScale(-1, 2, 1);
    m.m[12] = 10;
    const float inMin[3] = {0, 0, 0}, inMax[3] = {1, 1, 1};
    float lo[3], hi[3];
    TransformBoxBounds(lo, hi, m, false, inMin, inMax);
    // x runs from 10 down to 9 because of the negative scale, so the input's maximum yields the
    // output's minimum.
    EXPECT_FLOAT_EQ(lo[0], 9);
    EXPECT_FLOAT_EQ(hi[0], 10);
    EXPECT_FLOAT_EQ(hi[1], 2);
    EXPECT_FLOAT_EQ(lo[2], 0);

    // Without an input box the out box is the input.
    TransformBoxBounds(lo, hi, m, false);
    // The box from the first call goes through the matrix again: x from 9 to 10 becomes 1 to 0,
    // and y up to 2 becomes 4.
    EXPECT_FLOAT_EQ(lo[0], 0);
    EXPECT_FLOAT_EQ(hi[0], 1);
    EXPECT_FLOAT_EQ(hi[1], 4);
}

TEST(TWEMMatrix4Test, TransformBoxBoundsDividesByWAndTakesZeroForVanishingW)
{
    // w = 1 + x: the corners with x = -1 have w = 0 and land on the origin.
    TWEMMatrix4 m;
    m.SetIdentity();
    m.m[3] = 1;
    const float inMin[3] = {-1, 2, 2}, inMax[3] = {1, 4, 4};
    float lo[3], hi[3];
    TransformBoxBounds(lo, hi, m, true, inMin, inMax);
    EXPECT_FLOAT_EQ(lo[0], 0);
    EXPECT_FLOAT_EQ(lo[1], 0);
    EXPECT_FLOAT_EQ(lo[2], 0);
    // Corners with x = 1 have w = 2, giving x = 0.5 and y and z between 1 and 2. The origin from
    // the other corners pulls the lower bounds to 0.
    EXPECT_FLOAT_EQ(hi[0], 0.5f);
    EXPECT_FLOAT_EQ(hi[1], 2);
    EXPECT_FLOAT_EQ(hi[2], 2);
}

TEST(TWEMMatrix4Test, FloatArrayHelpers)
{
    const float a[4] = {3, 4, 12, 5}, b[4] = {1, 1, 1, 1};
    EXPECT_FLOAT_EQ(VectorLength(a, 2), 5);
    EXPECT_FLOAT_EQ(VectorLength(a, 3), 13);
    float d[4];
    SubtractFloats(d, a, b, 4);
    ScaleFloats(d, 3, 2);
    EXPECT_EQ(d[0], 4);
    EXPECT_EQ(d[2], 22);
    EXPECT_EQ(d[3], 4);   // beyond n: untouched by the scale
}

TEST(TWEMMatrix4Test, PowerOfTwoHelpers)
{
    struct Case {
        int64_t n, nearest, next, round;
    };
    // Nearest takes the upper power on a tie, as 3, 6 and 12 show. Next is the smallest power not
    // below n, and round, despite its name, the largest not above it: 7 gives 4. Zero and negative
    // input give 0, and the last row needs 64 bits to stay positive.
    const Case cases[] = {
        {-5, 0, 0, 0}, {0, 0, 0, 0},  {1, 1, 1, 1},    {2, 2, 2, 2},     {3, 4, 4, 2},
        {4, 4, 4, 4},  {5, 4, 8, 4},  {6, 8, 8, 4},    {7, 8, 8, 4},     {12, 16, 16, 8},
        {11, 8, 16, 8}, {1000, 1024, 1024, 512}, {1025, 1024, 2048, 1024},
        {int64_t{1} << 31, int64_t{1} << 31, int64_t{1} << 31, int64_t{1} << 31},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(NearestPowerOfTwo(c.n), c.nearest) << c.n;
        EXPECT_EQ(NextPowerOfTwo(c.n), c.next) << c.n;
        EXPECT_EQ(RoundToPowerOfTwo(c.n), c.round) << c.n;
    }
}
