#include "core/KVX_Application.h"

#include "tests/support/TestEngine.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using ViewGetter = void (KVX_Application::*)(float out[16]) const;

struct Preset {
    const char* Name;
    ViewGetter Get;
    float WithG[16]; // G x R for the G below, multiplied out by hand
};

// A global matrix with every element distinct, so a wrong row, column or sign shows.
constexpr float G[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};

// R swaps or negates columns of G: Back negates columns 0 and 2; Left puts column 2 into
// column 0 and -column 0 into column 2; Right the reverse; Top puts -column 2 into column 1
// and column 1 into column 2; Bottom the reverse.
const Preset Presets[] = {
    {"Front", &KVX_Application::GetFrontViewMatrix, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}},
    {"Back", &KVX_Application::GetBackViewMatrix, {-1, 2, -3, 4, -5, 6, -7, 8, -9, 10, -11, 12, -13, 14, -15, 16}},
    {"Left", &KVX_Application::GetLeftViewMatrix, {3, 2, -1, 4, 7, 6, -5, 8, 11, 10, -9, 12, 15, 14, -13, 16}},
    {"Right", &KVX_Application::GetRightViewMatrix, {-3, 2, 1, 4, -7, 6, 5, 8, -11, 10, 9, 12, -15, 14, 13, 16}},
    {"Top", &KVX_Application::GetTopViewMatrix, {1, -3, 2, 4, 5, -7, 6, 8, 9, -11, 10, 12, 13, -15, 14, 16}},
    {"Bottom", &KVX_Application::GetBottomViewMatrix, {1, 3, -2, 4, 5, 7, -6, 8, 9, 11, -10, 12, 13, 15, -14, 16}},
};

class ViewMatrices : public ::testing::Test {
protected:
    void SetGlobal(const float m[16]) { std::memcpy(Engine.App->GlobalOrientationMatrix, m, sizeof(float) * 16); }
    TestEngine Engine{false};
};

TEST_F(ViewMatrices, IdentityGlobalGivesThePresetRotations)
{
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    SetGlobal(identity);
    float out[16];
    Engine.App->GetFrontViewMatrix(out);
    for (int n = 0; n < 16; ++n) EXPECT_EQ(out[n], identity[n]) << n;
    const float back[16] = {-1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1};
    Engine.App->GetBackViewMatrix(out);
    for (int n = 0; n < 16; ++n) EXPECT_EQ(out[n], back[n]) << n;
}

TEST_F(ViewMatrices, GlobalTimesEachPreset)
{
    SetGlobal(G);
    for (const Preset& p : Presets) {
        SCOPED_TRACE(p.Name);
        float out[16];
        (Engine.App->*p.Get)(out);
        for (int n = 0; n < 16; ++n) EXPECT_EQ(out[n], p.WithG[n]) << "element " << n;
        // The global matrix is read, never changed.
        EXPECT_EQ(std::memcmp(Engine.App->GlobalOrientationMatrix, G, sizeof G), 0);
    }
}

} // namespace
