// The bleed brush's options and its "Bleed Highlighted Maps" button through the real map
// manager and undo manager: the refusal with both switches off, maps whose overdraw map
// or layer image is not laid out as the map, and a bled map reported with its undo entry.
#include "brushes/KVX_BleedBrush.h"
#include "core/KVX_UndoManager.h"
#include "foundation/TWEMLanguage.h"
#include "foundation/VirtualMemory.h"
#include "foundation/WEMEvent.h"
#include "tests/brushes/PaintTestScene.h"
#include "tools/KVX_Parameter.h"

#include <gtest/gtest.h>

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
