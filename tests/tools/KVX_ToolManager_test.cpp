/*
 * Checks how the tool manager builds its lists, changes the current tool and keeps the state that
 * follows from a change. Tests make a tool current directly, by a list button or through the
 * previous tool, then look at activation counts, recent tools, status lines and queued events.
 * Events pile up in one queue, so tests drain it before a step whose events they compare. Many
 * tools here are locals that the manager only points to, so they have to outlive their use. The
 * last test walks the paint list to show that the touch-up modes can be reached.
 */
#include "tools/KVX_ToolManager.h"

#include "ToolTestScene.h"
#include "brushes/KVX_BrushShapeManager.h"
#include "brushes/KVX_BrushTileManager.h"
#include "brushes/touchup/KVX_TouchupBrush.h"
#include "tools/KVX_Brush.h"
#include "tools/KVX_Navigator.h"
#include "tools/KVX_Parameter.h"
#include "tools/KVX_Tool.h"

#include <algorithm>
#include <set>
#include <string>
#include <vector>

namespace {

// A null entry is a separator and becomes "-", so a list can be compared with a plain table of
// names.
std::vector<std::string> Entries(const KVX_ToolList& list)
{
    std::vector<std::string> names;
    for (const KVX_Tool* tool : list) names.push_back(tool ? tool->GetName() : "-");
    return names;
}

// Returns a copy with the newest tool first, so a test can hold on to it and compare after the
// manager's own list has changed.
std::vector<const KVX_Tool*> Recent(const KVX_ToolManager& tools)
{
    return std::vector<const KVX_Tool*>(tools.RecentTools.begin(), tools.RecentTools.end());
}

// Records the activation calls the manager makes.
class CountingBrush : public KVX_Brush {
public:
    // Counts first and then lets the base do its work, so the brush really becomes usable.
    void Activate() override
    {
        ++Activations;
        KVX_Brush::Activate();
    }
    // Only counts; the base is not called.
    void Deactivate() override { ++Deactivations; }
    int Activations = 0;
    int Deactivations = 0;
};

// A tool the manager must never make current.
class DisabledTool : public KVX_Tool {
public:
    DisabledTool()
    {
        // The name goes through a format string, so "%s" keeps any percent sign in it from being
        // read as a directive.
        SetName("%s", "Disabled Tool");
        Disable();
    }
};

} // namespace

class ToolManagerTest : public ToolTestScene {};

TEST_F(ToolManagerTest, EveryListHoldsItsBuiltToolsInOrder)
{
    const KVX_ToolManager& tools = Tools();
    struct Expected {
        const KVX_ToolList* List;
        const char* Title;
        std::vector<std::string> Names;
    };
    const Expected lists[] = {
        {tools.SelectionTools,
         "Selection Tools",
         {"Picker", "Box Select", "Lasso Select", "Selection Brush", "Selection Touch-up", "Selection Eraser"}},
        {tools.DeformationTools,
         "Deformation Tools",
         {"Bulge Chisel", "Resurface Chisel", "Countour Chisel", "Touchup Chisel", "-", "Move Hammer", "Rotate Hammer",
          "Scale Hammer", "Bulge  Dent Hammer", "Geometric Hammer", "Touch-up Hammer"}},
        {tools.UtilityTools,
         "Utility Tools",
         {"Weld Vertices", "Subdivide Object", "Tileable Texture Maker", "Paint Setup Wizard", "Brush Tile Setup"}},
        {tools.PaintTools,
         "Paint Tools",
         {"Paint Brush", "Clone Brush", "Retouch Brush", "Color Adjustment Brush", "Light Adjustment Brush",
          "Touch-up Etc. Brush", "Shape Brush", "Line", "Flood Fill", "Bleed UV Seams Brush", "Paint Eraser", "-",
          "Color Picker", "Texture Picker", "-", "Projection Brush"}},
        {tools.NavigateTransformTools,
         "Navigate & Transform Tools",
         {"Pan View", "Zoom View", "Rotate View", "-", "Move Object", "Rotate Object", "Scale Object"}},
        {tools.TransformationTools, "Transformation Tools", {}},
    };
    // Counts real tools only, leaving out separators, for the comparison with the owned tools
    // below.
    size_t filed = 0;
    for (const Expected& e : lists) {
        ASSERT_NE(e.List, nullptr) << e.Title;
        EXPECT_STREQ(e.List->GetName(), e.Title);
        EXPECT_EQ(Entries(*e.List), e.Names) << e.Title;
        for (const KVX_Tool* tool : *e.List) {
            if (!tool) continue;
            ++filed;
            EXPECT_EQ(tool->OwnerList, e.List);
            // The lookup must return this very tool, so two tools sharing a name would fail here.
            EXPECT_EQ(tools.FindToolByName(tool->GetName()), tool);
            EXPECT_TRUE(tool->IsEnabled()) << tool->GetName();
        }
    }
    // Equal totals mean that no built tool was left out of the lists.
    EXPECT_EQ(tools.GetOwnedTools().size(), filed);
    // The lookup respects case: "Picker" exists, "picker" does not.
    EXPECT_EQ(tools.FindToolByName("picker"), nullptr);

    // The views are made move, rotate, zoom although the list shows move, zoom, rotate.
    EXPECT_LT(tools.MoveView->GetID(), tools.RotateView->GetID());
    EXPECT_LT(tools.RotateView->GetID(), tools.ZoomView->GetID());
    EXPECT_STREQ(tools.TileSetupTool->GetName(), "Brush Tile Setup");
    EXPECT_STREQ(tools.ColorGrabber->GetName(), "Color Picker");
    EXPECT_STREQ(tools.TextureGrabber->GetName(), "Texture Picker");

    // After the start the picker is current, not yet activated, and the only recent tool.
    EXPECT_EQ(tools.GetCurrentTool(), (*tools.SelectionTools)[0]);
    // Parameters appear when a tool is activated, so a tool set at the start has none yet.
    EXPECT_EQ(tools.GetCurrentTool()->GetParameterCount(), 0u);
    EXPECT_EQ(Recent(tools), std::vector<const KVX_Tool*>{tools.GetCurrentTool()});
    EXPECT_EQ(tools.PreviousTool, nullptr);
}

TEST_F(ToolManagerTest, DisabledToolsAreRefusedAndAChangeActivatesRebuildsAndTellsThePanels)
{
    KVX_ToolManager& tools = Tools();
    KVX_Tool* picker = tools.GetCurrentTool();
    DisabledTool disabled;
    // A refused tool changes neither the current tool nor the list's selection, and queues no
    // event.
    tools.SetCurrentTool(Mesh(), tools.PaintTools, &disabled);
    EXPECT_EQ(tools.GetCurrentTool(), picker);
    EXPECT_EQ(tools.PaintTools->GetSelectedIndex(), -1);
    EXPECT_TRUE(TakeQueuedEventIDs().empty());

    CountingBrush brush;
    // Invalid on purpose, so that a valid tip after the change shows the manager had it sampled.
    Managers().BrushShapeManager->Invalidate();
    tools.SetCurrentTool(Mesh(), tools.PaintTools, &brush);
    EXPECT_EQ(tools.GetCurrentTool(), &brush);
    EXPECT_EQ(tools.PreviousTool, picker);
    // The picker is no navigator, so leaving it sets this pointer as well as the previous tool.
    EXPECT_EQ(tools.LastNonNavigatorTool, picker);
    EXPECT_EQ(brush.Activations, 1);
    EXPECT_EQ(brush.GetParameterCount(), 3u);
    EXPECT_EQ(tools.PaintTools->GetSelectedIndex(), -1); // not one of the list's tools
    // A brush gets its tip sampled for the current viewport.
    EXPECT_TRUE(Managers().BrushShapeManager->IsValid());
    // Compared as a whole, so the order of the events counts as well as their presence.
    EXPECT_EQ(TakeQueuedEventIDs(), (std::vector<int32_t>{1008, 12014, 12015}));

    // The same tool again changes nothing but still tells the panels.
    tools.SetCurrentTool(Mesh(), nullptr, &brush);
    EXPECT_EQ(brush.Activations, 1);
    EXPECT_EQ(brush.Deactivations, 0);
    TakeQueuedEventIDs();

    // Null leaves no tool current.
    tools.SetCurrentTool(Mesh(), nullptr, nullptr);
    // Choosing the same brush again did not deactivate it; only leaving it for null does. The
    // brush is still remembered as the previous tool.
    EXPECT_EQ(brush.Deactivations, 1);
    EXPECT_EQ(tools.GetCurrentTool(), nullptr);
    EXPECT_EQ(tools.PreviousTool, &brush);
    EXPECT_FALSE(tools.IsToolKeyCaptured());
}

TEST_F(ToolManagerTest, RecentToolsKeepTheSixNewestWithoutNavigatorsOrRepeats)
{
    KVX_ToolManager& tools = Tools();
    KVX_Tool* picker = tools.GetCurrentTool();
    // The recent list stores plain pointers, so the brushes are owned here and stay alive for the
    // whole test.
    std::vector<std::unique_ptr<KVX_Brush>> brushes;
    for (int i = 0; i < 7; ++i) {
        brushes.push_back(std::make_unique<KVX_Brush>());
        UseTool(*brushes.back());
    }
    std::vector<const KVX_Tool*> expected;
    // Seven brushes after the picker make eight tools for six places. The oldest two, the picker
    // and brush 0, fall out, which leaves brushes 6 down to 1.
    for (int i = 6; i >= 1; --i) expected.push_back(brushes[i].get());
    EXPECT_EQ(Recent(tools), expected);
    EXPECT_EQ(std::count(expected.begin(), expected.end(), picker), 0);

    UseTool(*brushes[3]);
    EXPECT_EQ(Recent(tools).front(), brushes[3].get());
    // Brush 3 was already in the list, so it moves to the front instead of being added again: 3,
    // 6, 5, 4, 2, 1.
    EXPECT_EQ(std::count(tools.RecentTools.begin(), tools.RecentTools.end(), brushes[3].get()), 1);
    EXPECT_EQ(tools.RecentTools.Count(), 6u);

    // A navigator joins no list of recent tools, and leaving one keeps the last other tool.
    const std::vector<const KVX_Tool*> before = Recent(tools);
    KVX_Navigator navigator;
    UseTool(navigator);
    EXPECT_EQ(Recent(tools), before);
    EXPECT_EQ(tools.LastNonNavigatorTool, brushes[3].get());
    UseTool(*brushes[0]);
    EXPECT_EQ(tools.PreviousTool, &navigator);
    // Going from the navigator to brush 0 updates the previous tool but not this pointer, which
    // still names brush 3.
    EXPECT_EQ(tools.LastNonNavigatorTool, brushes[3].get());

    // Takes the previous tool even when it is a navigator, unlike the recent list.
    tools.UsePreviousTool();
    EXPECT_EQ(tools.GetCurrentTool(), &navigator);
    EXPECT_EQ(Lines().back(), "> Using the previous tool \"Navigator\".");
}

TEST_F(ToolManagerTest, ToolButtonsCountToolsOnlyAndRefuseDisabledTools)
{
    KVX_ToolManager& tools = Tools();
    EXPECT_TRUE(tools.SetCurrentToolFromButton(Mesh(), tools.DeformationTools, 4));
    // Buttons 0 to 3 are the four chisels and the separator sits at index 4. Button 4 is therefore
    // the entry at index 5, the first hammer.
    EXPECT_EQ(tools.DeformationTools->GetSelectedIndex(), 5); // the separator is not counted
    EXPECT_STREQ(tools.GetCurrentTool()->GetName(), "Move Hammer");
    DisabledTool disabled;
    tools.AddTool(&disabled, tools.UtilityTools);
    // The built tools have buttons 0 to 4, so the added one gets 5.
    const int disabledButton = 5; // after the five utility tools
    EXPECT_FALSE(tools.SetCurrentToolFromButton(Mesh(), tools.UtilityTools, disabledButton));
    EXPECT_STREQ(tools.GetCurrentTool()->GetName(), "Move Hammer");
    // Four chisels and six hammers make buttons 0 to 9, so 10 names no tool. The call fails and
    // the list ends up with no entry selected.
    EXPECT_FALSE(tools.SetCurrentToolFromButton(Mesh(), tools.DeformationTools, 10));
    EXPECT_EQ(tools.DeformationTools->GetSelectedIndex(), -1);

    // A built tool in a list: shown in the status line, only the panels are told.
    KVX_ToolList& list = *tools.TransformationTools;
    KVX_Navigator navigator;
    navigator.SetName("%s", "Pan");
    CountingBrush brush;
    brush.SetName("%s", "Soft Brush");
    tools.AddTool(&navigator, &list);
    tools.AddTool(nullptr, &list);
    tools.AddTool(&brush, &list);
    // Drops what the earlier changes queued, so the list below belongs to the button alone.
    TakeQueuedEventIDs();
    EXPECT_TRUE(tools.SetCurrentToolFromButton(Mesh(), &list, 1));
    EXPECT_EQ(tools.GetCurrentTool(), &brush);
    EXPECT_EQ(list.GetSelectedIndex(), 2);
    EXPECT_EQ(brush.Activations, 1);
    EXPECT_EQ(Lines().back(), "> Using the \"Soft Brush\" tool.");
    // The culling method follows the tool first (the hammer culls nothing, the brush does).
    EXPECT_EQ(TakeQueuedEventIDs(), (std::vector<int32_t>{12015, 12014, 12015}));
    // Tools added by hand are found by name just like the built ones.
    EXPECT_EQ(tools.FindToolByName("Soft Brush"), &brush);
    // The list points to locals of this test, so it must let go of them before they are destroyed.
    list.Clear();
}

TEST_F(ToolManagerTest, MirrorPaintingAnswersOnlyForToolsThatAllowIt)
{
    KVX_ToolManager& tools = Tools();
    tools.MirrorX = tools.MirrorY = 1;
    KVX_Navigator navigator;
    KVX_Brush brush;
    UseTool(navigator);
    // Both switches are on, so the refusal comes from the navigator itself.
    EXPECT_FALSE(tools.GetMirrorX());
    EXPECT_FALSE(tools.GetMirrorY());
    UseTool(brush);
    EXPECT_TRUE(tools.GetMirrorX());
    EXPECT_TRUE(tools.GetMirrorY());
    tools.MirrorY = 0;
    EXPECT_FALSE(tools.GetMirrorY());
    // Set directly, without the usual tool change, to check that the getters cope with no current
    // tool.
    tools.CurrentTool = nullptr;
    EXPECT_FALSE(tools.GetMirrorX());
}

TEST_F(ToolManagerTest, ReleasingTheKeyboardClearsTheBrushPoints)
{
    KVX_ToolManager& tools = Tools();
    KVX_Brush brush;
    UseTool(brush);
    brush.AppendPoint(0.1f, 0.2f);
    brush.AppendPoint(0.3f, 0.4f);
    EXPECT_EQ(brush.GetPoints()[1]->Index, 1);
    EXPECT_EQ(brush.GetPoints()[1]->Weight, 0.0f);
    tools.SetToolKeyCapture(1);
    EXPECT_TRUE(tools.IsToolKeyCaptured());
    // Taking the keyboard keeps the points; only giving it back clears them.
    EXPECT_EQ(brush.GetPoints().size(), 2u);
    tools.SetToolKeyCapture(0);
    EXPECT_FALSE(tools.IsToolKeyCaptured());
    EXPECT_TRUE(brush.GetPoints().empty());
    brush.ClearBrushPoints(); // twice is harmless
}

TEST_F(ToolManagerTest, SwappingColoursIsRefusedDuringAStrokeAndRetintsTheBrushImage)
{
    KVX_ToolManager& tools = Tools();
    KVX_Application& app = *Engine.App;
    const float red[3] = {1.0f, 0.0f, 0.0f}, blue[3] = {0.0f, 0.0f, 1.0f};
    std::copy(red, red + 3, app.PrimaryColor);
    std::copy(blue, blue + 3, app.SecondaryColor);
    KVX_BrushTileManager& tiles = *Managers().BrushTileManager;
    // With mixing on, the brush image is tinted by the primary colour, which is what makes the
    // swap visible in its pixels.
    tiles.MixColorAndTexture = 1;
    // One white pixel takes on the tint unchanged, so red gives 255 in the first channel and blue
    // gives 0 there and 255 in the third.
    const unsigned char white[4] = {255, 255, 255, 255};
    ASSERT_TRUE(tiles.SetBrushTexture(white, 1, 1, 4, nullptr));
    EXPECT_EQ(tiles.ColourisedImage.GetPixels()[0], 255);

    tools.SetStrokeActive(1);
    EXPECT_FALSE(tools.SwapColours());
    EXPECT_EQ(app.PrimaryColor[0], 1.0f);
    tools.SetStrokeActive(0);
    // Makes the tip valid so that the check after the swap can show it was invalidated.
    Managers().BrushShapeManager->SampleShape(&Main(), 0.1f, 0.1f);
    EXPECT_TRUE(tools.SwapColours());
    EXPECT_EQ(app.PrimaryColor[2], 1.0f);
    EXPECT_EQ(app.SecondaryColor[0], 1.0f);
    // Fetched again after the swap, because the image may have been rebuilt in other memory.
    const unsigned char* tinted = tiles.ColourisedImage.GetPixels();
    EXPECT_EQ(tinted[0], 0);
    EXPECT_EQ(tinted[2], 255);
    EXPECT_FALSE(Managers().BrushShapeManager->IsValid());
    EXPECT_EQ(Lines().back(), "> Swap primary and secondary colors");
}

TEST_F(ToolManagerTest, TheTileSetupNeedsABrushImageTurnsTilingOnAndASecondCallGoesBack)
{
    KVX_ToolManager& tools = Tools();
    KVX_Tool* before = tools.GetCurrentTool();
    tools.OpenBrushTileSetup();
    EXPECT_EQ(Lines().back(), "! Please specify a brush image before using this feature (Brush Tile Setup)");
    // Without a brush image the call only warns and leaves the current tool alone.
    EXPECT_EQ(tools.GetCurrentTool(), before);
    const unsigned char grey[3] = {90, 90, 90};
    Managers().BrushTileManager->SetBrushTexture(grey, 1, 1, 3, nullptr);
    // Switched off beforehand, so finding it on afterwards shows that opening the setup did it.
    Managers().BrushTileManager->TileBrushTexture = 0;
    TakeQueuedEventIDs();
    tools.OpenBrushTileSetup();
    EXPECT_EQ(tools.GetCurrentTool(), tools.TileSetupTool);
    EXPECT_EQ(Managers().BrushTileManager->TileBrushTexture, 1);
    EXPECT_EQ(Lines().back().rfind("> Using the Brush Tile Setup tool.", 0), 0u) << Lines().back();
    TakeQueuedEventIDs();
    tools.OpenBrushTileSetup();
    // The setup tool is already current, so this call queues one event of its own. A tool change
    // would have queued the panel events too.
    EXPECT_EQ(TakeQueuedEventIDs(), std::vector<int32_t>{1031});
}

TEST_F(ToolManagerTest, OnlyPaintBrushesCountAsPaintBrushes)
{
    KVX_ToolManager& tools = Tools();
    KVX_TouchupBrush paint;
    KVX_Brush selection;
    EXPECT_FALSE(tools.IsPaintBrushCurrent());
    UseTool(selection);
    EXPECT_FALSE(tools.IsPaintBrushCurrent());
    UseTool(paint);
    EXPECT_TRUE(tools.IsPaintBrushCurrent());
    EXPECT_TRUE(KVX_ToolManager::IsPaintBrush(&paint));
    // The static form takes any tool and answers false for null, so callers need no check of their
    // own.
    EXPECT_FALSE(KVX_ToolManager::IsPaintBrush(nullptr));
}

// The plain touch-up brush is filed in no list: every mode its Type list offers, and every
// other mode with a kernel, is reached through a brush of the "Paint Tools" list, by its
// Type list (or the one mode of a brush without one), Alt at the press, or Alt+Shift.
TEST_F(ToolManagerTest, EveryTouchupModeWithAKernelIsReachedThroughAPaintToolsBrush)
{
    std::set<int32_t> reached;
    for (KVX_Tool* tool : *Tools().PaintTools) {
        // Casting a null separator gives null, so separators are skipped together with the tools
        // that are not touch-up brushes.
        auto* brush = dynamic_cast<KVX_TouchupBrush*>(tool);
        if (!brush) continue;
        // These brushes were never activated here, so their options must be built before the
        // search for a Type list.
        brush->RebuildParameters();
        bool typeList = false;
        for (size_t i = 0; i < brush->GetParameterCount(); ++i) {
            const KVX_Parameter* option = brush->GetParameter(i);
            // The Type list is recognised by the function that names its entries, not by its
            // label, so a changed label does not matter.
            typeList |= option->Kind == KVX_Parameter::Choice && option->Handler == &KVX_TouchupBrush::GetBlendModeName;
        }
        const int32_t kept = brush->GetTypeIndex();
        // Starts with the current type, so a brush without a Type list still contributes its one
        // mode.
        std::vector<int32_t> types{kept};
        if (typeList)
            for (int32_t t = brush->GetFirstType(); t <= brush->GetLastType(); ++t) types.push_back(t);
        for (const int32_t type : types) {
            brush->SetTypeIndex(type);
            // Each type is tried without and with Alt, since Alt can turn the same type into
            // another mode.
            for (const unsigned char alt : {0, 1}) {
                brush->PressModifiers.Alt = alt;
                reached.insert(brush->GetBlendMode());
            }
        }
        brush->PressModifiers.Alt = 0;
        // Tried once per brush, with the last type from the loop still set and Alt cleared, so
        // that only this flag can alter the mode.
        brush->AltShiftAtStrokeStart = 1;
        reached.insert(brush->GetBlendMode());
        brush->AltShiftAtStrokeStart = 0;
        // The brushes belong to the manager, so the type and the key flags are put back as they
        // were.
        brush->SetTypeIndex(kept);
    }
    const KVX_TouchupBrush plain;
    EXPECT_EQ(plain.GetFirstType(), 2);
    EXPECT_EQ(plain.GetLastType(), 37);
    for (int32_t mode = 0; mode < BlendModeCount; ++mode) {
        const KVX_BlendModeEntry* entry = FindBlendMode(mode);
        // Stops the test here because the entry is read on the next line. A missing mode below
        // only adds a failure, so one run lists them all.
        ASSERT_NE(entry, nullptr) << mode;
        if (entry->Kernel) EXPECT_TRUE(reached.count(mode)) << mode << " " << entry->Name;
    }
}
