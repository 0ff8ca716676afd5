/*
 * Checks the two background colours as bytes. The test puts a brightness in the global
 * InterfaceBrightness and two float colours in the application, then compares the bytes
 * GetBackgroundColorBytes writes with a table of expected ones.
 */
#include "core/KVX_Application.h"
#include "tests/support/TestEngine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

struct BackgroundCase {
    float Brightness;
    float Colour1[3];
    float Colour2[3];
    unsigned char Bytes1[3];
    unsigned char Bytes2[3];
};

// The table uses NaN as a colour and as a brightness: either counts as 0, so white at brightness
// NaN gives 172, as it does at 0.
constexpr float NaN = std::numeric_limits<float>::quiet_NaN();
constexpr float Inf = std::numeric_limits<float>::infinity();

// Colours come from project files: anything outside 0..1 is clamped before the scaling.
const BackgroundCase BackgroundCases[] = {
    {1.0f, {0.9f, 0.9f, 0.97f}, {0.97f, 0.97f, 1.0f}, {206, 206, 222}, {222, 222, 229}},
    {0.0f, {0.9f, 0.9f, 0.97f}, {0.97f, 0.97f, 1.0f}, {154, 154, 166}, {166, 166, 172}},
    {1.0f, {NaN, -1.0f, 2.0f}, {Inf, -Inf, 0.0f}, {0, 0, 229}, {229, 0, 0}},
    {NaN, {1.0f, 1.0f, 1.0f}, {0.0f, 0.0f, 0.0f}, {172, 172, 172}, {0, 0, 0}},
    {2.0f, {1.0f, 1.0f, 1.0f}, {0.0f, 0.0f, 0.0f}, {229, 229, 229}, {0, 0, 0}},
};

TEST(KVX_ApplicationTest, BackgroundColourBytesScaleByBrightnessAndClampBadColours)
{
    TestEngine engine(false);
    // InterfaceBrightness outlives the test, so it is put back at the end. The EXPECT checks do
    // not leave the function early, so a mismatch still reaches that line.
    const float savedBrightness = InterfaceBrightness;
    for (const BackgroundCase& c : BackgroundCases) {
        InterfaceBrightness = c.Brightness;
        for (int i = 0; i < 3; ++i) {
            engine.App->BackgroundColor1b[i] = c.Colour1[i];
            engine.App->BackgroundColor2b[i] = c.Colour2[i];
        }
        unsigned char bytes1[3] = {1, 1, 1};
        unsigned char bytes2[3] = {1, 1, 1};
        engine.App->GetBackgroundColorBytes(bytes1, bytes2);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(bytes1[i], c.Bytes1[i]) << "brightness " << c.Brightness << " colour 1 channel " << i;
            EXPECT_EQ(bytes2[i], c.Bytes2[i]) << "brightness " << c.Brightness << " colour 2 channel " << i;
        }
    }
    InterfaceBrightness = savedBrightness;
}

} // namespace
