// The Manager page, the map pages and the brush tip strip end to end on the real program, one
// start for all steps, on the first hour's figure whose map "skin.PNG" has two layers, "Base"
// and a blue "Top" (locked) over it: the strip's primary swatch takes red from the colour
// dialog; the top layer's eye hides and shows it in the viewport, and a drag puts it below
// the other; "Create New Map..." makes "second.png", which the "skin" material's colour
// channel takes and a stroke paints; F2 renames the object, and a name in use or one that
// a figure file could not hold is refused with its box. Controls and tree items are found through the program's control
// log (tests/gui/LocatedControls.h); saved projects are read back with the engine.
//
// Map of this file:
//   the project
//   fixture
//   the steps
#include "MenuFramePages.h"
#include "core/KVX_WorkerManager.h"
#include "foundation/KVX_TreeGroup.h"
#include "gui/FrameLayout.h"
#include "io/KVX_IOManager.h"
#include "materials/KVX_LayerGroup.h"
#include "materials/KVX_LayerManager.h"
#include "materials/KVX_MapLayer.h"
#include "materials/KVX_MapManager.h"
#include "materials/KVX_MaterialManager.h"
#include "materials/TWEMMaterialMapSource.h"
#include "scene/KVX_Object.h"
#include "scene/KVX_ObjectManager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

namespace {

using namespace first_hour;
namespace fs = std::filesystem;

constexpr const char* SkinMap = "skin.PNG";
constexpr int ColourMapsKey = 'T';

// ==== the project ====

// What the test reads back from a saved project.
struct Saved {
    std::string Object;
    std::vector<std::string> Layers;    // the stack's list, bottom first
    std::vector<std::string> Materials; // every material of the tree
    std::vector<unsigned char> Skin;    // skin.PNG's bytes
    int SecondWidth = 0, SecondHeight = 0, SecondRed = 0;
    bool Loaded = false;
};

Saved ReadSaved(const std::string& path)
{
    Saved s;
    HeadlessEngine engine;
    if (!engine.LoadProject(path)) return s;
    KVX_WorkerManager& m = engine.Managers();
    s.Loaded = true;
    if (KVX_Object* object = m.ObjectManager->GetCurrentObject()) s.Object = object->GetName();
    for (const KVX_Thingy* member : m.MapManager->GetLayerStack()->GetMembers()) s.Layers.push_back(member->GetName());
    WEMList<KVX_Thingy*> materials;
    KVX_TreeGroup::CollectAllMembers(m.MaterialManager->GetMaterialTree(), materials);
    for (const KVX_Thingy* material : materials) s.Materials.push_back(material->GetName());
    for (TWEMMaterialMapSource* map : m.MapManager->GetMaps()) {
        const unsigned char* pixels = map->GetPixels();
        if (!pixels) continue;
        const size_t bytes = size_t(map->GetWidth()) * size_t(map->GetHeight()) * 3;
        if (std::string(map->GetName()) == SkinMap) s.Skin.assign(pixels, pixels + bytes);
        if (std::string(map->GetName()) != "second.png") continue;
        s.SecondWidth = map->GetWidth();
        s.SecondHeight = map->GetHeight();
        for (size_t i = 0; i < bytes; i += 3) s.SecondRed += IsRed(pixels + i);
    }
    return s;
}

// The fixture project again with its map named "skin.PNG" and two layers over it: "" on
// success.
std::string LayerTheProject(const std::string& path)
{
    HeadlessEngine engine;
    if (!engine.LoadProject(path)) return "the first hour's project does not load";
    KVX_WorkerManager& m = engine.Managers();
    const std::vector<TWEMMaterialMapSource*> maps = m.MapManager->GetMaps();
    if (maps.size() != 1) return "the project has no single map";
    TWEMMaterialMapSource* map = maps[0];
    map->SetName("%s", SkinMap);
    KVX_MapLayerGroup* stack = m.MapManager->GetLayerStack();
    m.LayerManager->TargetLayerGroupID = stack->GetID();
    auto* base = dynamic_cast<KVX_MapLayer*>(m.LayerManager->CreateImageLayer("Base"));
    auto* top = dynamic_cast<KVX_MapLayer*>(m.LayerManager->CreateImageLayer("Top"));
    TWEMMaterialMapSource* blue = map->GetLayerImage(top, true);
    if (!base || !top || !blue) return "the layers were not made";
    blue->FillWithColor(0.1f, 0.2f, 1.0f);
    if (unsigned char* mask = blue->GetMaskPixels())
        std::memset(mask, 255, size_t(blue->GetWidth()) * size_t(blue->GetHeight()));
    top->Lock();
    stack->SetCurrentLayer(base);
    map->MarkAllTilesChanged();
    m.DeselectOtherTrees(nullptr);
    return m.IOManager->SaveProjectFile(path, true) ? "" : "the layered project was not saved";
}

// ==== fixture ====

class ManagerPage : public MenuFrameTest {
protected:
    void SetUp() override
    {
        FirstHourTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        ASSERT_EQ(LayerTheProject(ProjectPath), "");
        ASSERT_TRUE(WriteUserHotkeys(UserFolder(), {{ColourMapsKey, 0, "SetViewportDisplayTextureChannel", "Color"}}));
        std::ofstream(SettingsPath(), std::ios::app) << "semiTransparentMenu\t0\n";
    }

    // Space in the menu frame, which runs its hotkey there: the frame goes (from any
    // control, not only a float field).
    bool HideMenu()
    {
        return Focus(Menu()) && Keys("space") && e2e::WaitUntil(ShowBudget, [&] { return !Menu().Viewable; });
    }
    // A press on the item's picture (the eye or the padlock).
    bool ClickPicture(const e2e::Control& item) { return e2e::ClickAt(item.X + 8, item.CentreY()); }
    // The item selected and renamed by F2, the text typed and Return.
    bool Rename(const std::string& label, const std::string& text)
    {
        if (!Select(label) || !Keys("F2")) return false;
        std::this_thread::sleep_for(300ms);
        return Keys("ctrl+a") && e2e::Xdo({"type", "--delay", "40", text}) && Keys("Return");
    }
    // The start project has no name yet: the first Ctrl+S asks one, the later ones save there.
    Saved SaveAndRead(const e2e::WindowInfo& frame)
    {
        EXPECT_TRUE(Focus(frame));
        if (!fs::exists(SavedPath())) {
            EXPECT_TRUE(Keys("ctrl+s"));
            EXPECT_TRUE(TypeIntoDialog("Save", fs::path(SavedPath()).filename().string())) << "no save dialog";
            EXPECT_TRUE(e2e::WaitUntil(20s, [&] { return fs::exists(SavedPath()); })) << "Ctrl+S saved nothing";
        } else {
            SaveWith("", SavedPath());
        }
        return ReadSaved(SavedPath());
    }
    std::string SavedPath() const { return Home + "/project/managed.velvoraPrism"; }
    // The primary swatch of the strip at the left of the bottom bar, on the screen.
    static e2e::Colour PrimarySwatch(e2e::Display& display, const e2e::WindowInfo& frame, int& x, int& y)
    {
        const KVX::GUI::FrameLayout l =
            KVX::GUI::ComputeFrameLayout(frame.Width, frame.Height, KVX::GUI::CollapsedMessageHeight);
        x = frame.X + 4 + 16;
        y = frame.Y + l.BottomBar.Y + 2 + 61 + 16;
        return display.ColourAt(x, y);
    }
};

// ==== the steps ====

TEST_F(ManagerPage, TheManagerPageAndTheStripWorkTheSceneAsAUserDoes)
{
    const e2e::WindowInfo frame = StartAndShow(ProjectPath);
    ASSERT_TRUE(frame.Viewable) << "no frame";
    const Rect main = MainViewport(frame);
    ASSERT_GE(FigureSamples(FigureSettled(main, ShowBudget)), 12);
    // The viewports show the colour maps.
    ASSERT_TRUE(Focus(frame));
    ASSERT_TRUE(e2e::Xdo({"mousemove", "--sync", std::to_string(main.CentreX()), std::to_string(main.Y + 5)}));
    ASSERT_TRUE(Keys("t"));

    // 1. The strip's primary swatch, red from the colour dialog.
    int sx = 0, sy = 0;
    PrimarySwatch(X, frame, sx, sy);
    ASSERT_TRUE(e2e::ClickAt(sx, sy));
    ASSERT_TRUE(ChooseColour("#FF0000")) << "the swatch opened no colour dialog that took red";
    EXPECT_TRUE(e2e::WaitUntil(10s, [&] {
        return program_fixture::Near(PrimarySwatch(X, frame, sx, sy), {255, 0, 0});
    })) << "the swatch did not turn red";

    // 4. The top layer's eye: hidden, the map below shows; again, it shows once more.
    const std::vector<e2e::Colour> layered = SettledSamples(main, 20s);
    ASSERT_TRUE(ShowMenu(frame));
    ClickAndWait(Newest("MenuFrame", "Manager", "entry"), "ManagerTreePanel", "Image Map Layers", "item");
    e2e::Control top = Open("Image Map Layers", "Top");
    EXPECT_EQ(top.Value, "9") << "the top layer is not shown locked";
    const size_t blocks = Log().Blocks();
    ASSERT_TRUE(ClickPicture(top));
    ASSERT_TRUE(HideMenu());
    const std::vector<e2e::Colour> hidden = SettledSamples(main, 20s);
    EXPECT_GE(Differing(hidden, layered), 4) << "hiding the top layer changed nothing";
    ASSERT_TRUE(ShowMenu(frame));
    EXPECT_GT(Log().Blocks(), blocks);
    top = Item("Top");
    EXPECT_EQ(top.Value, "10") << "the top layer is not shown hidden";
    ASSERT_TRUE(ClickPicture(top));
    ASSERT_TRUE(HideMenu());
    const std::vector<e2e::Colour> shown = SettledSamples(main, 20s);
    EXPECT_LE(Differing(shown, layered), 1) << DifferingSamples(shown, layered);

    // Dragged onto the bottom layer, the top one goes below it.
    ASSERT_TRUE(ShowMenu(frame));
    top = Item("Top");
    const e2e::Control base = Item("Base");
    const size_t dropped = Log().Blocks();
    ASSERT_TRUE(e2e::Xdo({"mousemove", "--sync", std::to_string(top.CentreX()), std::to_string(top.CentreY())}));
    ASSERT_TRUE(e2e::Xdo({"mousedown", "1"}));
    std::this_thread::sleep_for(300ms);
    for (int i = 1; i <= 8; ++i) {
        const int y = top.CentreY() + (base.CentreY() - top.CentreY()) * i / 8;
        e2e::Xdo({"mousemove", "--sync", std::to_string(top.CentreX()), std::to_string(y)});
        std::this_thread::sleep_for(60ms);
    }
    std::this_thread::sleep_for(300ms);
    ASSERT_TRUE(e2e::Xdo({"mouseup", "1"}));
    e2e::Control moved;
    EXPECT_TRUE(Log().WaitFor("ManagerTreePanel", "Top", moved, ShowBudget, dropped, "item",
                              [&](const e2e::Control& c) {
        return c.Y > Item("Base").Y;
    })) << "the drop did not move the top layer below the other";
    ASSERT_TRUE(HideMenu());
    const Saved reordered = SaveAndRead(frame);
    ASSERT_TRUE(reordered.Loaded);
    EXPECT_EQ(reordered.Layers, (std::vector<std::string>{"Top", "Base"}));
    ASSERT_FALSE(reordered.Skin.empty());

    // 2. "Create New Map...": "second.png" of 512 x 256, on the "skin" material's colour
    // channel, painted by a stroke.
    ASSERT_TRUE(ShowMenu(frame));
    e2e::Control create = ClickAndWait(Item("Image Maps"), "ImageMapPanel", "Create New Map...", "link");
    const e2e::Control name = ClickAndWait(create, "ResizeImageMapPanel", "Name", "field");
    ASSERT_TRUE(TypeText(name, "second.png"));
    ASSERT_TRUE(TypeText(Newest("ResizeImageMapPanel", "Width", "spin"), "512"));
    ASSERT_TRUE(TypeText(Newest("ResizeImageMapPanel", "Height", "spin"), "256"));
    ClickAndWait(Newest("ResizeImageMapPanel", "OK", "button"), "ManagerTreePanel", "Image Maps", "item");
    Open("Image Maps", "second.png");
    Open("Materials", "skin");
    const e2e::Control color = Open("skin", "Color");
    const e2e::Control map = ClickAndWait(color, "MaterialChannelPanel", "Map", "choice");
    EXPECT_EQ(map.Value, SkinMap);
    // The choice's list opens as a popup menu: "<NONE>", then the maps in tree order.
    ASSERT_TRUE(e2e::ClickAt(map.CentreX(), map.CentreY()));
    std::this_thread::sleep_for(500ms);
    ASSERT_TRUE(Keys("Down Down Down Return"));
    EXPECT_TRUE(e2e::WaitUntil(ShowBudget, [&] { return LogHas("Applied the map \"second.png\" to the \"Color\""); }))
        << "the channel did not take second.png";
    WaitUntilStill(Menu(), 10s);
    ClickAndWait(Newest("MenuFrame", "Paint Tools", "entry"), "ToolListPanel", "Paint Brush");
    const e2e::Control size = ClickAndWait(Newest("ToolListPanel", "Paint Brush"), "ToolPanel", "Size", "spin");
    ASSERT_TRUE(HideMenu());
    ASSERT_TRUE(
        Drag(main.CentreX() - main.Width / 10, main.CentreY(), main.CentreX() + main.Width / 10, main.CentreY(), 24));
    const Saved painted = SaveAndRead(frame);
    EXPECT_EQ(painted.SecondWidth, 512);
    EXPECT_EQ(painted.SecondHeight, 256);
    EXPECT_GT(painted.SecondRed, 0) << "the stroke did not reach second.png";
    EXPECT_TRUE(painted.Skin == reordered.Skin) << "the stroke changed skin.PNG";

    // 3. F2 renames the object; a material's name in use is refused with its box.
    ASSERT_TRUE(ShowMenu(frame));
    const std::string object = painted.Object;
    ASSERT_FALSE(object.empty());
    ClickAndWait(Newest("MenuFrame", "Manager", "entry"), "ManagerTreePanel", object, "item");
    ASSERT_TRUE(Rename(object, "torso"));
    e2e::Control renamed;
    EXPECT_TRUE(Log().WaitFor("ManagerTreePanel", "torso", renamed, ShowBudget, 0, "item"));
    WaitUntilStill(Menu(), 10s);
    ASSERT_TRUE(Rename("scalp", "SKIN"));
    EXPECT_TRUE(AnswerBox("Message...", Program.Pid(), "Return")) << "no box refused the name";
    EXPECT_TRUE(LogHas("box: Message... The name \"SKIN\" is already in use.")) << "the box did not name SKIN";
    // So is a name the figure and pose files could not hold, with a box that says why.
    WaitUntilStill(Menu(), 10s);
    ASSERT_TRUE(Rename("scalp", "x } y"));
    EXPECT_TRUE(AnswerBox("Message...", Program.Pid(), "Return")) << "no box refused the name";
    EXPECT_TRUE(LogHas("box: Message... The name \"x } y\" cannot be taken: braces and double quotes"))
        << "the box did not say why";
    ASSERT_TRUE(HideMenu());
    const Saved named = SaveAndRead(frame);
    EXPECT_EQ(named.Object, "torso");
    EXPECT_NE(std::find(named.Materials.begin(), named.Materials.end(), "scalp"), named.Materials.end());
    EXPECT_EQ(std::find(named.Materials.begin(), named.Materials.end(), "SKIN"), named.Materials.end());
    EXPECT_EQ(std::find(named.Materials.begin(), named.Materials.end(), "x } y"), named.Materials.end());

    int status = -1;
    ASSERT_TRUE(CloseAnswering(frame, "alt+y", status));
    EXPECT_EQ(status, 0);
}

} // namespace
