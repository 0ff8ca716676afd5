// The bleed brush's options and its "Bleed Highlighted Maps" button through the real map
// manager and undo manager: the refusal with both switches off, maps whose overdraw map
// or layer image is not laid out as the map, and a bled map reported with its undo entry.
#include "brushes/KVX_BleedBrush.h"
#include "brushes/KVX_BrushShapeManager.h"
#include "core/KVX_UndoManager.h"
#include "foundation/BlendTables.h"
#include "foundation/TWEMLanguage.h"
#include "foundation/VirtualMemory.h"
#include "foundation/WEMEvent.h"
#include "tests/brushes/PaintTestScene.h"
#include "tools/KVX_Parameter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace bleed_brush_test {

class BleedBrushTest : public PaintSceneTest {
protected:
    BleedBrushTest()
    {
        Bleed.CreateParameters();
        Button = Bleed.FindParameterByName(UIText(1570));
        Map->SetSelected(true);
        // Columns 0..31 covered.
        TWEMImageMap& overdraw = Map->GetOverdrawMap();
        overdraw.SetSize(64, 64, 1);
        uint8_t* o = overdraw.GetPixels();
        for (int i = 0; i < 64 * 64; ++i) o[i] = (i % 64) < 32 ? 255 : 0;
        uint8_t* p = Map->GetPixels();
        for (int i = 0; i < 64 * 64 * 3; ++i) p[i] = uint8_t(i);
        WEMSystem().SetStatusCallback([](const char* text) { Status() = text; });
        Status().clear();
    }
    void SetUp() override { VirtualMemoryInit(); }
    void TearDown() override
    {
        WEMSystem().SetStatusCallback(nullptr);
        Managers().UndoManager->ClearUndoList();
        Managers().UndoManager->ClearRedoList();
        VirtualMemoryShutdown();
    }

    static std::string& Status()
    {
        static std::string line;
        return line;
    }
    bool Press()
    {
        WEMEvent event(Button->GetID(), 0);
        return KVX_BleedBrush::BleedHighlightedMaps(&event);
    }
    std::vector<uint8_t> Pixels() { return std::vector<uint8_t>(Map->GetPixels(), Map->GetPixels() + 64 * 64 * 3); }

    KVX_BleedBrush Bleed;
    KVX_Parameter* Button = nullptr;
};

} // namespace bleed_brush_test
using namespace bleed_brush_test;

TEST_F(BleedBrushTest, OptionsLeaveOutTypeAndDensityAndTheDensityIsOne)
{
    EXPECT_EQ(Bleed.FindParameterByName(UIText(837)), nullptr);
    EXPECT_EQ(Bleed.GetDensityParameter(), nullptr);
    EXPECT_NE(Bleed.GetSpacingParameter(), nullptr);
    ASSERT_NE(Button, nullptr);
    for (const int text : {1572, 1574, 1576, 1578}) EXPECT_NE(Bleed.FindParameterByName(UIText(text)), nullptr) << text;
    *Bleed.GetDensityPtr() = 0.2f;
    EXPECT_EQ(Bleed.GetDensity(), 1.0f);
    EXPECT_STREQ(Bleed.GetName(), "Bleed UV Seams Brush");
}

TEST_F(BleedBrushTest, TheButtonBleedsHighlightedMapsWithUndoAndStatus)
{
    const std::vector<uint8_t> before = Pixels();
    ASSERT_TRUE(Press());
    EXPECT_EQ(Status(), "Bled the texture seams for 1 maps");
    EXPECT_TRUE(Managers().UndoManager->CanUndo());
    const std::vector<uint8_t> after = Pixels();
    // Column 32 takes column 31's colour; column 31 (covered) keeps its own.
    for (int y = 0; y < 64; ++y) {
        const size_t row = size_t(y) * 64 * 3;
        for (int k = 0; k < 3; ++k) {
            EXPECT_EQ(after[row + 32 * 3 + k], before[row + 31 * 3 + k]);
            EXPECT_EQ(after[row + 31 * 3 + k], before[row + 31 * 3 + k]);
        }
    }
}

TEST_F(BleedBrushTest, WhatCannotBeBledIsRefusedBeforeAnyUndoEntry)
{
    const std::vector<uint8_t> before = Pixels();
    // Both switches off: nothing could change.
    Bleed.BleedRGBChannels = Bleed.BleedAlphaMask = 0;
    ASSERT_TRUE(Press());
    EXPECT_FALSE(Warnings().empty());
    EXPECT_TRUE(Status().empty());
    EXPECT_FALSE(Managers().UndoManager->CanUndo());
    EXPECT_EQ(Pixels(), before);

    // An overdraw map of another size than the map: skipped with a warning naming it.
    Bleed.BleedRGBChannels = Bleed.BleedAlphaMask = 1;
    Warnings().clear();
    Map->GetOverdrawMap().SetSize(32, 64, 1);
    Map->GetOverdrawMap().Fill(255);
    ASSERT_TRUE(Press());
    ASSERT_FALSE(Warnings().empty());
    EXPECT_NE(Warnings().front().find("Skin.PNG"), std::string::npos) << Warnings().front();
    EXPECT_FALSE(Managers().UndoManager->CanUndo());
    EXPECT_EQ(Pixels(), before);

    // An event that leads to no bleed brush.
    WEMEvent stray;
    EXPECT_FALSE(KVX_BleedBrush::BleedHighlightedMaps(&stray));
    EXPECT_FALSE(KVX_BleedBrush::BleedHighlightedMaps(nullptr));
}

namespace bleed_brush_test {

// The bleed brush as a shape brush drives it: the stroke mask is a rectangle, no overlay
// painter.
class RectangleBleedBrush : public KVX_BleedBrush {
public:
    RectangleBleedBrush() { ShapeMaskStroke = 1; }
    bool UsesOverlayPainter() const override { return false; }
    void ApplyShapeStroke(KVX_Mesh*, KVX_Viewport* viewport) override
    {
        TWEMImageMap& mask = GetManagers()->BrushShapeManager->StrokeMask;
        const int32_t w = viewport->Width, h = viewport->Height;
        mask.SetSize(w, h, 1);
        std::fill(mask.GetPixels(), mask.GetPixels() + size_t(w) * size_t(h), uint8_t(0));
        for (int32_t y = h / 4; y < 3 * h / 4; ++y)
            for (int32_t x = w / 4; x < 3 * w / 4; ++x) mask.GetPixels()[size_t(y) * size_t(w) + size_t(x)] = 255;
        StrokeBoundsMin = {-0.5f, -0.5f};
        StrokeBoundsMax = {0.5f, 0.5f};
    }
};

class BleedStrokeTest : public PaintSceneTest {
protected:
    void SetUp() override
    {
        VirtualMemoryInit();
        BuildBlendTables();
        BuildGammaTable();
        Tools().CurrentTool = &Stroke;
        Stroke.SetStrength(0.3f); // never weakens a bleed
        uint8_t* p = Map->GetPixels();
        for (int i = 0; i < 64 * 64 * 3; ++i) p[i] = uint8_t(i * 7);
        Before = Pixels();
    }
    void TearDown() override
    {
        Managers().UndoManager->ClearUndoList();
        Managers().UndoManager->ClearRedoList();
        Tools().CurrentTool = nullptr;
        VirtualMemoryShutdown();
    }
    // Columns below 24 covered.
    void CoverLeft(int32_t width)
    {
        TWEMImageMap& overdraw = Map->GetOverdrawMap();
        overdraw.SetSize(width, 64, 1);
        for (int i = 0; i < width * 64; ++i) overdraw.GetPixels()[i] = (i % width) < 24 ? 255 : 0;
    }
    void Release()
    {
        Tools().BeforePaint("Paint");
        Stroke.FinishStroke(&Mesh(), &Main());
    }
    std::vector<uint8_t> Pixels() { return std::vector<uint8_t>(Map->GetPixels(), Map->GetPixels() + 64 * 64 * 3); }
    const uint8_t* At(const std::vector<uint8_t>& p, int x, int y) { return &p[(size_t(y) * 64 + size_t(x)) * 3]; }

    RectangleBleedBrush Stroke;
    std::vector<uint8_t> Before;
};

} // namespace bleed_brush_test

TEST_F(BleedStrokeTest, AStrokeFillsTheFirstUncoveredColumnFromTheIslandAtFullStrength)
{
    CoverLeft(64);
    Release();
    const std::vector<uint8_t> after = Pixels();
    int filled = 0;
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            // Column 24 is one texel from the island; 25 lies at d^2 = 4, not below 2^2.
            const bool bleeds = x == 24 && std::memcmp(At(after, x, y), At(Before, x, y), 3) != 0;
            if (bleeds) {
                ++filled;
                EXPECT_EQ(0, std::memcmp(At(after, x, y), At(Before, 23, y), 3)) << y;
            } else {
                ASSERT_EQ(0, std::memcmp(At(after, x, y), At(Before, x, y), 3)) << x << "," << y;
            }
        }
    EXPECT_GT(filled, 20);
}

// A map whose overdraw map is of another size is left alone and named in a warning; one
// whose overdraw map was never rendered is left alone without a word, as the button does.
TEST_F(BleedStrokeTest, AStrokeLeavesAMapWhoseOverdrawMapIsNotItsSizeAloneAndSaysSo)
{
    WEMSystem().ShowWarning("%s", "an earlier warning");
    const struct {
        int32_t Width, Height;
        bool Warns;
    } cases[] = {{32, 64, true}, {0, 0, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Width);
        Warnings().clear();
        if (c.Width > 0) CoverLeft(c.Width);
        else Map->GetOverdrawMap().SetSize(0, 0, 1);
        ASSERT_EQ(Map->GetOverdrawMap().GetWidth(), c.Width);
        ASSERT_EQ(Map->GetOverdrawMap().GetHeight(), c.Height);
        Release();
        EXPECT_EQ(Pixels(), Before);
        ASSERT_EQ(Warnings().size(), c.Warns ? 1u : 0u);
        if (c.Warns)
            EXPECT_EQ(Warnings().front(),
                      "The overdraw map of the map 'Skin.PNG' is not the map's size: its seams were not bled");
    }
}
