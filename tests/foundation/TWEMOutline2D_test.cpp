// The prepared outline against the one-point answers it stands in for: inside as the
// winding angle sums it (points near an edge excepted), the least distance to an edge to
// the bit, whatever hint a caller carries from point to point.
#include "foundation/HitTests.h"
#include "foundation/TWEMOutline2D.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace {

// The winding angle sum over every edge, as the lasso tested a point before.
bool WindingAngleInside(const std::vector<float>& outline, const float* p)
{
    const int count = int(outline.size() / 2);
    double winding = 0.0;
    for (int i = 0; i < count; ++i) {
        const float* a = &outline[2 * size_t(i)];
        const float* b = &outline[2 * size_t((i + 1) % count)];
        double angle =
            std::atan2(double(b[1] - p[1]), double(b[0] - p[0])) - std::atan2(double(a[1] - p[1]), double(a[0] - p[0]));
        if (angle > M_PI) angle -= 2 * M_PI;
        if (angle < -M_PI) angle += 2 * M_PI;
        winding += angle;
    }
    return std::fabs(winding) >= M_PI;
}

float BruteDistance(const std::vector<float>& outline, const float* p)
{
    const int count = int(outline.size() / 2);
    float best = 1.0e30f;
    for (int i = 0; i < count; ++i)
        best =
            std::min(best, SegmentSquaredDistance2D(&outline[2 * size_t(i)], &outline[2 * size_t((i + 1) % count)], p));
    return best;
}

// A wobbly star of count points around the origin, its radius between 0.2 and 0.9; with
// loops, every point's angle jittered so that edges cross.
std::vector<float> Star(int count, bool loops, std::mt19937& random)
{
    std::uniform_real_distribution<float> radius(0.2f, 0.9f), jitter(-1.0f, 1.0f);
    std::vector<float> out;
    for (int i = 0; i < count; ++i) {
        float angle = 6.2831853f * float(i) / float(count);
        if (loops) angle += 12.0f * jitter(random) / float(count);
        const float r = radius(random);
        out.push_back(r * std::cos(angle));
        out.push_back(r * std::sin(angle));
    }
    return out;
}

TEST(TWEMOutline2DTest, AnswersAsTheOnePointTestsDo)
{
    std::mt19937 random(7);
    std::uniform_real_distribution<float> at(-1.0f, 1.0f);
    struct Case {
        const char* Name;
        std::vector<float> Points;
    };
    const std::vector<Case> cases = {
        {"triangle", {0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 1.0f}},
        {"box", {-0.5f, -0.25f, 0.5f, -0.25f, 0.5f, 0.25f, -0.5f, 0.25f}},
        {"clockwise box", {-0.5f, 0.25f, 0.5f, 0.25f, 0.5f, -0.25f, -0.5f, -0.25f}},
        {"bow tie", {-0.8f, -0.8f, 0.8f, 0.8f, 0.8f, -0.8f, -0.8f, 0.8f}},
        {"star of 100", Star(100, false, random)},
        {"looping star of 2000", Star(2000, true, random)},
        {"repeated points", {0.0f, 0.0f, 0.0f, 0.0f, 0.6f, 0.0f, 0.6f, 0.0f, 0.0f, 0.6f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TWEMOutline2D outline;
        outline.Build(c.Points.data(), int(c.Points.size() / 2));
        int32_t hint = -1;
        int compared = 0;
        for (int k = 0; k < 2000; ++k) {
            const float p[2] = {at(random), at(random)};
            const float d = BruteDistance(c.Points, p);
            // Carried from point to point, and a stray value now and then.
            if (k % 97 == 0) hint = k;
            ASSERT_EQ(outline.LeastSquaredDistance(p[0], p[1], hint), d) << p[0] << " " << p[1];
            float least = 1.0e30f;
            const bool crossing = PointInPolygon2D(c.Points.data(), int(c.Points.size() / 2), p, least);
            ASSERT_EQ(least, d);
            ASSERT_EQ(outline.Contains(p[0], p[1]), crossing) << p[0] << " " << p[1];
            if (d < 1e-8f) continue;
            ++compared;
            ASSERT_EQ(crossing, WindingAngleInside(c.Points, p)) << p[0] << " " << p[1];
        }
        EXPECT_GT(compared, 1500);
    }
}

TEST(TWEMOutline2DTest, FewPointsEncloseNothing)
{
    const float two[4] = {0.0f, 0.0f, 1.0f, 1.0f};
    TWEMOutline2D outline;
    for (int count : {0, 1, 2}) {
        outline.Build(two, count);
        EXPECT_FALSE(outline.Contains(0.5f, 0.5f)) << count;
    }
    int32_t hint = 5;
    outline.Build(two, 2);
    // Two points: the segment there and back.
    EXPECT_FLOAT_EQ(outline.LeastSquaredDistance(1.0f, 0.0f, hint), 0.5f);
    outline.Clear();
    EXPECT_EQ(outline.LeastSquaredDistance(1.0f, 0.0f, hint), 1.0e30f);
}

} // namespace
