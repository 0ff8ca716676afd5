// The tile presets and their hotkeys without a display, through the window's own key
// callback: the exact modifiers, the question before a store, the undo step of a recall,
// and when the brush image is loaded again. Also the side panel's tab commands and the
// brush controls' commands.
#include "EngineWindowScene.h"

#include "brushes/KVX_BrushTileManager.h"
#include "core/KVX_UndoManager.h"
#include "engine_gui/KVX_ColorSelectionNode.h"
#include "engine_gui/KVX_MapsNode.h"
#include "engine_gui/KVX_TilePreset.h"
#include "engine_gui/KVX_ToolWindow.h"
#include "foundation/ImageFiles.h"
#include "io/KVX_IOManager.h"

#include <filesystem>

namespace {

namespace fs = std::filesystem;

std::string& LastStatus()
{
    static std::string line;
    return line;
}

class TilePresetTest : public EngineWindowScene {
protected:
    TilePresetTest()
    {
        for (KVX_TilePreset& preset : TilePresets()) preset.Clear();
        LastStatus().clear();
        WEMSystem().SetStatusCallback([](const char* text) { LastStatus() = text; });
    }
    ~TilePresetTest() override
    {
        WEMSystem().SetStatusCallback(nullptr);
        for (KVX_TilePreset& preset : TilePresets()) preset.Clear();
    }
    KVX_BrushTileManager& Tiles() { return *Engine.Managers->BrushTileManager; }
    KVX_UndoManager& Undo() { return *Engine.Managers->UndoManager; }
    KVX_IOManager& IO() { return *Engine.Managers->IOManager; }
    // A key as the shell hands it on, with the modifiers the message centre holds.
    void Key(char key, bool shift, bool control, bool alt)
    {
        WEMSystem().SetShiftDown(shift);
        WEMSystem().SetControlDown(control);
        WEMSystem().SetAltDown(alt);
        Host.Callbacks.Keyboard(key, 10, 10);
        WEMSystem().SetShiftDown(0);
        WEMSystem().SetControlDown(0);
        WEMSystem().SetAltDown(0);
    }
    void SetTiling(int style, float width, float repeat)
    {
        Tiles().SetTilingStyle(style);
        Tiles().SetTileWidth(width);
        Tiles().TileRepeat = repeat;
        Tiles().TileCentre[1] = width;
    }
    // A small picture for a brush image.
    std::string WritePicture(const std::string& name)
    {
        const std::string path = Engine.Root + name;
        const unsigned char rgba[4 * 4] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
        EXPECT_TRUE(SaveImageFile(path, rgba, 2, 2, true));
        return path;
    }
};

TEST_F(TilePresetTest, ShiftCtrlAltDigitAsksBeforeStoringAndShiftCtrlDigitRecallsAsOneUndoStep)
{
    SetTiling(2, 3.0f, 4.0f);
    // No: nothing stored, and the key is reported as not handled.
    Engine.Host.QueueBoxAnswer(TWEMBoxAnswer::No);
    Key('3', true, true, true);
    EXPECT_EQ(Engine.Host.GetLog().Boxes.size(), 1u);
    EXPECT_EQ(Engine.Host.GetLog().Boxes[0].Text,
              "Are you sure that you want to save the tiling settings to preset 3?");
    EXPECT_FALSE(TilePresets()[3].Valid);
    WEMEvent no(KVX_MainWindow::OnTilePresetHotkey, Window().GetID(), 2);
    no.IntParameters[0] = 3;
    Engine.Host.QueueBoxAnswer(TWEMBoxAnswer::No);
    EXPECT_FALSE(KVX_MainWindow::OnTilePresetHotkey(&no));

    Engine.Host.QueueBoxAnswer(TWEMBoxAnswer::Yes);
    Key('3', true, true, true);
    EXPECT_TRUE(TilePresets()[3].Valid);
    EXPECT_EQ(LastStatus(), "Set Tile Preset 3");

    SetTiling(0, 1.0f, 1.0f);
    ASSERT_FALSE(Undo().CanUndo());
    ClearEventQueues();
    Key('3', true, true, false);
    EXPECT_EQ(LastStatus(), "Get Tile Preset 3");
    EXPECT_EQ(Tiles().BrushTilingStyle, 2);
    EXPECT_FLOAT_EQ(Tiles().TileWidth, 3.0f);
    EXPECT_FLOAT_EQ(Tiles().GetTileWidthReciprocal(), 1.0f / 3.0f);
    EXPECT_FLOAT_EQ(Tiles().TileRepeat, 4.0f);
    EXPECT_FLOAT_EQ(Tiles().TileCentre[1], 3.0f);
    EXPECT_TRUE(Undo().CanUndo());
    Undo().Undo();
    EXPECT_EQ(Tiles().BrushTilingStyle, 0) << "the recall is one tiling undo step";
    EXPECT_FLOAT_EQ(Tiles().TileWidth, 1.0f);
}

TEST_F(TilePresetTest, TheKeysNeedExactlyTheirModifiersAndRecallingAnEmptyPresetChangesNothing)
{
    SetTiling(1, 2.0f, 2.0f);
    const struct {
        bool Shift, Control, Alt;
    } others[] = {{false, true, true}, {false, true, false}, {true, false, true}, {true, false, false}};
    for (const auto& m : others) {
        Key('5', m.Shift, m.Control, m.Alt);
        EXPECT_TRUE(Engine.Host.GetLog().Boxes.empty());
        EXPECT_FALSE(Undo().CanUndo());
    }
    // An empty preset: the undo step and the two refreshes, the tiling as it was.
    ClearEventQueues();
    Key('5', true, true, false);
    const std::vector<int32_t> queued = TakeQueuedEventIDs();
    EXPECT_NE(std::find(queued.begin(), queued.end(), 12015), queued.end());
    EXPECT_NE(std::find(queued.begin(), queued.end(), 7033), queued.end());
    EXPECT_TRUE(Undo().CanUndo());
    EXPECT_EQ(Tiles().BrushTilingStyle, 1);
    EXPECT_FLOAT_EQ(Tiles().TileWidth, 2.0f);

    // Numbers outside the ten.
    for (const int32_t id : {2, 3}) {
        WEMEvent event(KVX_MainWindow::OnTilePresetHotkey, Window().GetID(), id);
        event.IntParameters[0] = 10;
        EXPECT_FALSE(KVX_MainWindow::OnTilePresetHotkey(&event));
        EXPECT_EQ(LastStatus(), id == 2 ? "Invalid preset number (10)" : "Invalid preset number");
    }
}

// On this file system two names that differ in case are two files: such a preset loads
// its own image again; one naming the same file another way keeps the loaded image.
TEST_F(TilePresetTest, ThePresetsBrushImageIsLoadedAgainUnlessBothNamesNameOneFile)
{
    const std::string lower = WritePicture("tile.png");
    const std::string upper = WritePicture("TILE.png");
    const std::string other = WritePicture("other.png");
    fs::create_symlink(lower, Engine.Root + "link.png");
    const struct {
        std::string Stored, Current;
        bool Reloaded;
    } cases[] = {
        {lower, lower, false},
        {lower, Engine.Root + "link.png", false},
        {lower, Engine.Root + "./tile.png", false},
        {lower, upper, true},
        {lower, other, true},
        {lower, "", true},
    };
    for (const auto& c : cases) {
        KVX_TilePreset preset;
        ASSERT_TRUE(IO().LoadBrushTileImage(c.Stored));
        preset.Capture();
        if (c.Current.empty()) {
            IO().BrushTileImageFileName.clear();
        } else {
            ASSERT_TRUE(IO().LoadBrushTileImage(c.Current)) << c.Current;
        }
        preset.Apply();
        EXPECT_EQ(IO().BrushTileImageFileName, c.Reloaded ? c.Stored : c.Current) << c.Current;
    }
    EXPECT_TRUE(IsSameBrushImageFile("", ""));
    EXPECT_FALSE(IsSameBrushImageFile(lower, upper));
}

// ==== the side panel's tabs and the brush controls' commands ====

TEST_F(TilePresetTest, TheTabCommandsSwitchTheSidePageTheLayoutShows)
{
    const struct {
        int32_t Command;
        int Parameter;
        int Tab;
    } cases[] = {{1006, 2, 2}, {1008, 0, 0}, {1006, 1, 1}, {1009, 0, 2}, {1007, 0, 1}, {1006, 0, 0}};
    for (const auto& c : cases) {
        auto event = std::make_unique<WEMEvent>(c.Command);
        event->IntParameters[0] = c.Parameter;
        PostEvent(std::move(event));
        KVX_ProcessEvents();
        EXPECT_EQ(Window().CurrentTab, c.Tab) << c.Command;
        TGui_Node* pages[3] = {Window().ToolWindow, Window().ObjectManagerPanel, Window().MapsPanel};
        for (int t = 0; t < 3; ++t) EXPECT_EQ(pages[t]->Visible, t == c.Tab) << c.Command << " page " << t;
    }
}

// 12016 rebuilds the strip and the tabs in both layouts, the tool window only when the
// engine shows its own panels (12015 keeps it current behind the shell's pages).
TEST_F(TilePresetTest, TheInterfaceRefreshRebuildsTheToolWindowOnlyOffTheShell)
{
    UseTool(*Tools().RotateView);
    Window().RefreshToolWindow();
    ClearEventQueues();
    for (const bool embedded : {true, false}) {
        EmbeddedInShell = embedded;
        const uint32_t strip = Window().ToolStrip->FirstChild->GetID();
        const uint32_t tabs = Window().WorkModeStrip->FirstChild->GetID();
        const uint32_t options = Window().ToolWindow->FirstChild->GetID();
        PostEventID(12016);
        KVX_ProcessEvents();
        EXPECT_EQ(GetThingyByID(strip), nullptr) << embedded;
        EXPECT_EQ(GetThingyByID(tabs), nullptr) << embedded;
        EXPECT_EQ(GetThingyByID(options) == nullptr, !embedded) << embedded;
        PostEventID(12015);
        KVX_ProcessEvents();
        EXPECT_NE(Window().ToolWindow->FirstChild->GetID(), options) << embedded;
    }
    EmbeddedInShell = true;
}

TEST_F(TilePresetTest, TheColourControlsPickSwapAndResetTheBrushColours)
{
    KVX_Application& app = *Engine.App;
    KVX_ColorSelectionNode& colours = *Window().ColorSelection;
    auto click = [&](TGui_Button* button) {
        button->OnClick(1, 1);
        KVX_ProcessEvents();
    };
    Engine.Host.QueueColourAnswer({255, 0, 0});
    click(colours.PrimarySwatch);
    EXPECT_FLOAT_EQ(app.PrimaryColor[0], 1.0f);
    EXPECT_FLOAT_EQ(app.PrimaryColor[1], 0.0f);
    Engine.Host.QueueColourCancel();
    click(colours.SecondarySwatch);
    EXPECT_FLOAT_EQ(app.SecondaryColor[1], 1.0f) << "a cancelled dialog changes nothing";
    click(colours.SwapButton);
    EXPECT_FLOAT_EQ(app.SecondaryColor[0], 1.0f);
    EXPECT_FLOAT_EQ(app.SecondaryColor[1], 0.0f);
    EXPECT_FLOAT_EQ(app.PrimaryColor[1], 1.0f);
    click(colours.ResetButton);
    for (int i = 0; i < 3; ++i) {
        EXPECT_FLOAT_EQ(app.PrimaryColor[i], 0.0f);
        EXPECT_FLOAT_EQ(app.SecondaryColor[i], 1.0f);
    }
    // 14011: the close buttons' pop-ups go.
    for (TGui_Node* popup : Window().CloseButtonPopups) popup->Show();
    PostEventID(14011);
    KVX_ProcessEvents();
    for (TGui_Node* popup : Window().CloseButtonPopups) EXPECT_FALSE(popup->Visible);
}

} // namespace
