// The first hour with the windows over and around the viewports, end to end: the boxes over
// each viewport's corner turn and shade it, the maximize button fills the canvas, the menu
// frame's Viewports pages set the layout and the shading, a viewport preset made on its
// page in the Manager tree turns the view back, a preference is kept; on a project with two
// paint layers the layer box picks the one a stroke paints and the tool menu of a right
// press picks a navigator or, with Shift, a brush and its options. Two program starts; the
// controls are found through the program's log (LocatedControls.h). A failing test leaves
// its screenshot and the program's log in tests/e2e/e2e/<test>/.
#include "FirstHourFixture.h"
#include "LocatedControls.h"

#include "core/KVX_WorkerManager.h"
#include "io/KVX_IOManager.h"
#include "materials/KVX_LayerDefinition.h"
#include "materials/KVX_LayerGroup.h"
#include "materials/KVX_MapManager.h"
#include "materials/TWEMMaterialMapSource.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <thread>

namespace {

using namespace first_hour;
namespace fs = std::filesystem;

// The viewports of configuration 5 as the engine window lays them out: on the canvas
// rounded to rows and columns of 16 (the fixture's helpers are near enough for samples,
// not for the overlays' pixels).
Rect EngineViewport(const e2e::WindowInfo& frame, int index)
{
    const Rect c = {frame.X, frame.Y + 30, frame.Width / 16 * 16, (frame.Height - 130) / 16 * 16};
    const int third = c.Height / 3, s = std::min(c.Width / 4, third) / 8 * 8;
    if (index == 0) return {c.X + s, c.Y, (c.Width - s) / 8 * 8, c.Height};
    return {c.X, c.Y + (index - 1) * third, s, index == 3 ? c.Height - 2 * third : third};
}

// ==== a project with two paint layers ====

constexpr const char* BottomLayer = "Bottom";
constexpr const char* TopLayer = "Top";

// The fixture project with the layers "Bottom" and "Top" over its map (the bottom one holds
// the map's pixels, the top one a clear image), saved at to: "" on success.
std::string WriteTwoLayerProject(const std::string& from, const std::string& to)
{
    HeadlessEngine engine;
    if (!engine.LoadProject(from)) return "the fixture project does not load";
    KVX_WorkerManager& m = engine.Managers();
    KVX_MapLayerGroup* stack = m.MapManager->GetLayerStack();
    KVX_LayerDefinition* bottom = stack->CreateLayer();
    KVX_LayerDefinition* top = stack->CreateLayer();
    if (!bottom || !top) return "no layers were made";
    bottom->SetName("%s", BottomLayer);
    top->SetName("%s", TopLayer);
    for (TWEMMaterialMapSource* map : m.MapManager->GetMaps())
        if (!map->GetLayerImage(top, true)) return "the top layer has no image";
    return m.IOManager->SaveProjectFile(to, true) ? "" : "the project was not saved at " + to;
}

// Each layer's image of the fixture's map in the saved project (pixels, then mask), by the
// layer's name; empty when the project does not load.
std::map<std::string, std::vector<unsigned char>> ReadLayerBytes(const std::string& path)
{
    std::map<std::string, std::vector<unsigned char>> layers;
    HeadlessEngine engine;
    if (!engine.LoadProject(path)) return layers;
    KVX_WorkerManager& m = engine.Managers();
    for (TWEMMaterialMapSource* map : m.MapManager->GetMaps()) {
        if (std::string(map->GetName()) != MapName) continue;
        for (KVX_Thingy* member : m.MapManager->GetLayerStack()->GetMembers()) {
            auto* layer = dynamic_cast<KVX_LayerDefinition*>(member);
            TWEMMaterialMapSource* image = layer ? map->GetLayerImage(layer, false) : nullptr;
            if (!image || !image->GetPixels()) continue;
            std::vector<unsigned char>& bytes = layers[layer->GetName()];
            bytes.assign(image->GetPixels(), image->GetPixels() + image->GetByteCount());
            const unsigned char* mask = image->GetMask().GetPixels();
            if (mask) bytes.insert(bytes.end(), mask, mask + image->GetMask().GetByteCount());
        }
    }
    return layers;
}

class FirstHourOverlays : public FirstHourTest {
protected:
    std::vector<e2e::Control> Logged(const std::string& kind) { return e2e::ControlLog(LogPath(), kind).Newest(); }
    // Waits until the newest block of that kind has the control and the condition holds for
    // it; the control (Page empty when it never did).
    e2e::Control WaitForLogged(const std::string& kind, const std::string& page, const std::string& label,
                               const std::function<bool(const e2e::Control&)>& holds = {},
                               std::chrono::milliseconds timeout = 20s)
    {
        e2e::Control found;
        if (!e2e::ControlLog(LogPath(), kind).WaitFor(page, label, found, timeout, 0, "", holds)) return {};
        return found;
    }
    e2e::Control WaitForValue(const std::string& page, const std::string& label, const std::string& value)
    {
        return WaitForLogged("overlay", page, label, [&](const e2e::Control& c) { return c.Value == value; });
    }
    // The pointer there, once it is: xdotool's waiting move waits long for a pointer
    // already where it is sent, so it comes from the pixel beside.
    bool PointAt(int x, int y)
    {
        return e2e::Xdo({"mousemove", std::to_string(x - 1), std::to_string(y)}) &&
               e2e::Xdo({"mousemove", "--sync", std::to_string(x), std::to_string(y)});
    }
    bool Click(int x, int y, const char* button = "1") { return PointAt(x, y) && e2e::Xdo({"click", button}); }
    // A popup of the program mapped on top of its windows after the click or press.
    bool OpenPopup(int x, int y, const char* button = "1")
    {
        const size_t before = X.Windows(Program.Pid()).size();
        if (!Click(x, y, button)) return false;
        const bool mapped = e2e::WaitUntil(5s, [&] { return X.Windows(Program.Pid()).size() > before; });
        // The menu takes the keyboard once it is mapped.
        std::this_thread::sleep_for(200ms);
        return mapped;
    }
    // The box's popup opened and its nth choosable entry (1: the first) taken with the keys.
    bool Choose(const e2e::Control& box, int n)
    {
        if (box.Page.empty() || !OpenPopup(box.CentreX(), box.CentreY())) return false;
        std::string keys;
        for (int k = 0; k < n; ++k) keys += "Down ";
        return Keys(keys + "Return");
    }
    // The pointer over the viewport's top edge, away from its boxes, then the keys.
    bool KeysOver(const Rect& view, const std::string& keys)
    {
        return PointAt(view.CentreX(), view.Y + 40) && Keys(keys);
    }
    bool MenuShown() { return X.Find("velvoraPrism Menu", Program.Pid()).Viewable; }
    // Space over the viewport until the menu frame is (or is not) shown; shown, where it
    // stays, with its controls logged there.
    bool ShowMenu(const Rect& view, bool shown)
    {
        if (MenuShown() == shown) return true;
        const e2e::ControlLog log(LogPath());
        const size_t blocks = log.Blocks();
        if (!KeysOver(view, "space")) return false;
        if (shown) return e2e::WaitForPlacedMenu(X, log, Program.Pid(), blocks, ShowBudget).Viewable;
        return e2e::WaitUntil(10s, [&] { return !MenuShown(); });
    }
    // The menu frame's control of that page and label, clicked once the frame lists it.
    bool ClickMenuControl(const std::string& page, const std::string& label)
    {
        const e2e::Control c = WaitForLogged("control", page, label);
        return !c.Page.empty() && Click(c.CentreX(), c.CentreY());
    }
};

// Step 1 and 2, the viewport pages, a preset page and the preferences: one start.
TEST_F(FirstHourOverlays, TheBoxesTurnAndShadeTheViewportsTheMenuPagesSetLayoutAndShadingAndAPreferenceIsKept)
{
    const e2e::WindowInfo frame = StartAndShow(ProjectPath);
    ASSERT_TRUE(frame.Viewable) << "no frame";
    const Rect main = EngineViewport(frame, 0), side = EngineViewport(frame, 2);
    const std::vector<e2e::Colour> first = FigureSettled(main, ShowBudget);
    ASSERT_GE(FigureSamples(first), 12);
    const std::vector<e2e::Colour> firstSide = SettledSamples(side, 10s);

    // Four overlay windows of the program over the four viewports' top left corners, each as
    // wide as its two boxes.
    const e2e::Control orientation = WaitForValue("Viewport0", "Orientation", "Front");
    ASSERT_FALSE(orientation.Page.empty()) << "the main viewport's orientation box does not show Front";
    const std::vector<e2e::WindowInfo> windows = X.Windows(Program.Pid());
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        const Rect view = EngineViewport(frame, i);
        const int width = 86 + std::min(150, view.X - frame.X + view.Width - 86) + 1;
        const bool over = std::any_of(windows.begin(), windows.end(), [&](const e2e::WindowInfo& w) {
            return w.X == view.X + 2 && w.Y == view.Y + 2 && w.Width == width && w.Height == 27;
        });
        EXPECT_TRUE(over) << "no window of " << width << " x 27 at " << view.X + 2 << ", " << view.Y + 2;
    }

    // The orientation box: from above, then from the front again.
    const auto main0 = [&](const char* label) { return WaitForLogged("overlay", "Viewport0", label); };
    ASSERT_TRUE(Choose(main0("Orientation"), 7)); // Orientation, Lock, Front, Back, Left, Right, Top
    ASSERT_FALSE(WaitForValue("Viewport0", "Orientation", "Top").Page.empty()) << "Top was not chosen";
    const std::vector<e2e::Colour> top = SettledSamples(main, 10s);
    EXPECT_GE(Differing(top, first), 12) << "the view from the top looks as the front";
    ASSERT_TRUE(Choose(main0("Orientation"), 3));
    ASSERT_FALSE(WaitForValue("Viewport0", "Orientation", "Front").Page.empty()) << "Front was not chosen";
    EXPECT_LE(Differing(SettledSamples(main, 10s), first), 4) << "Front does not give the start picture back";

    // The display box: shiny grey has none of the material colours; they come back.
    ASSERT_TRUE(Choose(main0("Display"), 13));
    ASSERT_FALSE(WaitForValue("Viewport0", "Display", "Shiny Grey").Page.empty());
    const std::vector<e2e::Colour> grey = SettledSamples(main, 10s);
    EXPECT_EQ(FigureSamples(grey), 0);
    EXPECT_GE(Differing(grey, first), 4);
    ASSERT_TRUE(Choose(main0("Display"), 12));
    ASSERT_FALSE(WaitForValue("Viewport0", "Display", "Material Colors").Page.empty());
    EXPECT_LE(Differing(SettledSamples(main, 10s), first), 4);

    // Max: the main viewport over the whole canvas, its overlay at the canvas' corner and the
    // others gone; Res: the four again.
    const e2e::Control max = WaitForValue("Maximize", "Max", "");
    ASSERT_FALSE(max.Page.empty()) << "no Max button";
    EXPECT_EQ(max.X, main.X + main.Width - 42);
    EXPECT_EQ(max.Y, main.Y + 2);
    ASSERT_TRUE(Click(max.CentreX(), max.CentreY()));
    const e2e::Control res = WaitForLogged("overlay", "Maximize", "Res");
    ASSERT_FALSE(res.Page.empty()) << "Max did not maximise";
    EXPECT_EQ(WaitForLogged("overlay", "Viewport0", "Orientation").X, frame.X + 3);
    EXPECT_EQ(e2e::FindControl(Logged("overlay"), "Viewport1", "Orientation"), nullptr);
    EXPECT_GE(Differing(SettledSamples(side, 10s), firstSide), 4) << "the side viewport still shows";
    ASSERT_TRUE(Click(res.CentreX(), res.CentreY()));
    ASSERT_FALSE(WaitForLogged("overlay", "Maximize", "Max").Page.empty()) << "Res did not restore";
    // The pointer off the button: its tooltip lies over the main viewport.
    ASSERT_TRUE(PointAt(frame.X + frame.Width / 4, frame.Y + 5));
    EXPECT_NE(e2e::FindControl(Logged("overlay"), "Viewport1", "Orientation"), nullptr);
    EXPECT_LE(Differing(SettledSamples(side, 10s), firstSide), 4) << "the side viewport did not come back";
    EXPECT_LE(Differing(SettledSamples(main, 10s), first), 4);

    // Viewports > Configuration... > One Viewport: only the main viewport shows.
    ASSERT_TRUE(ShowMenu(main, true)) << "Space did not show the menu frame";
    ASSERT_TRUE(ClickMenuControl("MenuFrame", "Viewports"));
    ASSERT_TRUE(ClickMenuControl("ViewportMenuPanel", "Configuration..."));
    ASSERT_TRUE(ClickMenuControl("ViewportConfigurationMenuPanel", "One Viewport"));
    EXPECT_TRUE(e2e::WaitUntil(10s, [&] {
        const std::vector<e2e::Control> block = Logged("overlay");
        const e2e::Control* v0 = e2e::FindControl(block, "Viewport0", "Orientation");
        return v0 && v0->X == frame.X + 3 && !e2e::FindControl(block, "Viewport1", "Orientation");
    })) << "One Viewport left the others";
    ASSERT_TRUE(ClickMenuControl("ViewportConfigurationMenuPanel", "Four Viewports (One Large)"));
    ASSERT_TRUE(e2e::WaitUntil(10s, [&] { return e2e::FindControl(Logged("overlay"), "Viewport3", "Orientation"); }));

    // Shading Options... > Wireframe Overlay: the picture changes; unticked, it comes back.
    ASSERT_TRUE(ClickMenuControl("ViewportMenuPanel", "Shading Options..."));
    ASSERT_TRUE(ClickMenuControl("ViewportShadingMenuPanel", "Wireframe Overlay"));
    ASSERT_FALSE(WaitForLogged("control", "ViewportShadingMenuPanel", "Wireframe Overlay", [](const e2e::Control& c) {
                     return c.Value == "1";
                 }).Page.empty());
    ASSERT_TRUE(ShowMenu(main, false));
    EXPECT_GE(Differing(SettledSamples(main, 10s), first), 4) << "the wireframe overlay does not show";
    ASSERT_TRUE(ShowMenu(main, true));
    ASSERT_TRUE(ClickMenuControl("ViewportShadingMenuPanel", "Wireframe Overlay"));
    ASSERT_FALSE(WaitForLogged("control", "ViewportShadingMenuPanel", "Wireframe Overlay", [](const e2e::Control& c) {
                     return c.Value == "0";
                 }).Page.empty());
    ASSERT_TRUE(ShowMenu(main, false));
    EXPECT_LE(Differing(SettledSamples(main, 10s), first), 4) << "unticked, the wireframe stays";

    // The preset pages through the Manager page's tree: a viewport preset made of the front
    // view turns it back after the box turned it.
    ASSERT_TRUE(ShowMenu(main, true));
    ASSERT_TRUE(ClickMenuControl("MenuFrame", "Manager"));
    ASSERT_TRUE(ClickMenuControl("ManagerTreePanel", "Viewport Presets")) << "no Viewport Presets in the tree";
    const e2e::Control create = WaitForLogged("control", "ViewportPresetPanel", "Create");
    ASSERT_FALSE(create.Page.empty()) << "Viewport Presets show no preset page";
    EXPECT_TRUE(create.Enabled());
    const std::vector<e2e::Control> presetTop = Logged("control");
    const e2e::Control* applyFirst = e2e::FindControl(presetTop, "ViewportPresetPanel", "Apply");
    EXPECT_TRUE(applyFirst && !applyFirst->Enabled()) << "Apply is offered without a preset";
    ASSERT_TRUE(Click(create.CentreX(), create.CentreY()));
    ASSERT_TRUE(ClickMenuControl("ManagerTreePanel", "New Viewport Preset")) << "Create listed no preset";
    const e2e::Control apply =
        WaitForLogged("control", "ViewportPresetPanel", "Apply", [](const e2e::Control& c) { return c.Enabled(); });
    ASSERT_FALSE(apply.Page.empty()) << "the new preset's page offers no Apply";
    ASSERT_TRUE(ShowMenu(main, false));
    ASSERT_TRUE(Choose(main0("Orientation"), 7));
    ASSERT_FALSE(WaitForValue("Viewport0", "Orientation", "Top").Page.empty()) << "Top was not chosen";
    EXPECT_GE(Differing(SettledSamples(main, 10s), first), 12);
    ASSERT_TRUE(ShowMenu(main, true));
    ASSERT_TRUE(ClickMenuControl("ViewportPresetPanel", "Apply"));
    EXPECT_FALSE(WaitForValue("Viewport0", "Orientation", "Front").Page.empty()) << "Apply did not turn the view";
    ASSERT_TRUE(ShowMenu(main, false));
    EXPECT_LE(Differing(SettledSamples(main, 10s), first), 4) << "Apply does not give the front view back";

    // Preferences: the menu drawn opaque from now on, and so on the next start.
    ASSERT_TRUE(ShowMenu(main, true));
    ASSERT_TRUE(ClickMenuControl("MenuFrame", "Preferences"));
    ASSERT_TRUE(ClickMenuControl("PreferencesPanel", "Semi-Transparent Menu"));
    EXPECT_FALSE(WaitForLogged("control", "PreferencesPanel", "Semi-Transparent Menu", [](const e2e::Control& c) {
                     return c.Value == "0";
                 }).Page.empty());
    int status = -1;
    ASSERT_TRUE(CloseAnswering(frame, "alt+y", status));
    EXPECT_EQ(status, 0);
    const std::string settings = e2e::ReadFile(SettingsPath());
    EXPECT_NE(settings.find("semiTransparentMenu\t0\n"), std::string::npos) << settings;
}

// Steps 3 and 4: a navigator chosen in the tool menu turns the view and paints nothing; the
// layer box picks the layer a brush chosen with Shift in the tool menu paints.
TEST_F(FirstHourOverlays, TheToolMenuPicksANavigatorOrABrushWithItsOptionsAndTheLayerBoxTheLayerItPaints)
{
    const std::string layered = Home + "/project/layers.velvoraPrism";
    ASSERT_EQ(WriteTwoLayerProject(ProjectPath, layered), "");
    const std::map<std::string, std::vector<unsigned char>> original = ReadLayerBytes(layered);
    ASSERT_EQ(original.size(), 2u);
    std::ofstream(SettingsPath(), std::ios::app) << "ProjectsPath\t" << Home << "/project/\n";

    const e2e::WindowInfo frame = StartAndShow(layered);
    ASSERT_TRUE(frame.Viewable) << "no frame";
    const Rect main = EngineViewport(frame, 0);
    const std::vector<e2e::Colour> first = FigureSettled(main, ShowBudget);
    ASSERT_GE(FigureSamples(first), 12);
    // The layers top first; the stack's first layer is current after a load.
    ASSERT_FALSE(WaitForValue("BottomBar", "Layers", BottomLayer).Page.empty()) << "the layer box shows no layer";

    // A right press: the tool menu; its third navigator turns the view and paints nothing.
    const int x = main.X + main.Width * 3 / 4, y = main.Y + main.Height / 4;
    ASSERT_TRUE(OpenPopup(x, y, "3")) << "no tool menu";
    ASSERT_TRUE(Keys("Down Down Down Down Return")); // the heading, pan, zoom, rotate
    const int cx = main.CentreX(), cy = main.CentreY();
    ASSERT_TRUE(Drag(cx - 100, cy - 60, cx + 60, cy + 40));
    EXPECT_GE(Differing(SettledSamples(main, 10s), first), 8) << "the drag did not turn the view";
    const std::string saved = Home + "/project/layers-saved.velvoraPrism";
    ASSERT_TRUE(Keys("ctrl+s"));
    ASSERT_TRUE(TypeIntoDialog("Save", "layers-saved.velvoraPrism")) << "no save dialog took the name";
    ASSERT_TRUE(e2e::WaitUntil(20s, [&] { return fs::exists(saved); })) << "Ctrl+S saved nothing";
    EXPECT_TRUE(ReadLayerBytes(saved) == original) << "the navigator painted";

    // The front view again, the colour map shown, and the layer box: the top layer, then the
    // bottom one.
    const auto main0 = [&](const char* label) { return WaitForLogged("overlay", "Viewport0", label); };
    ASSERT_TRUE(Choose(main0("Orientation"), 3));
    ASSERT_FALSE(WaitForValue("Viewport0", "Orientation", "Front").Page.empty());
    ASSERT_TRUE(Choose(main0("Display"), 5));
    ASSERT_FALSE(WaitForValue("Viewport0", "Display", "Color Maps").Page.empty());
    const auto layers = [&] { return WaitForLogged("overlay", "BottomBar", "Layers"); };
    ASSERT_TRUE(Choose(layers(), 1));
    ASSERT_FALSE(WaitForValue("BottomBar", "Layers", TopLayer).Page.empty()) << "the top layer was not chosen";
    ASSERT_TRUE(Choose(layers(), 2));
    ASSERT_FALSE(WaitForValue("BottomBar", "Layers", BottomLayer).Page.empty()) << "the bottom layer was not chosen";

    // Paint Tools > Paint Brush with Shift held: the brush and its options in the menu frame.
    // (The toolkit's menus take no Return while Shift is held: Shift and a click.)
    ASSERT_TRUE(OpenPopup(x, y, "3")) << "no tool menu";
    const size_t before = X.Windows(Program.Pid()).size();
    // The heading, three navigators, the recent tools' heading and rotate, the lists' heading,
    // then the lists: the third is Paint Tools.
    ASSERT_TRUE(Keys("Down Down Down Down Down Down Down Down Down Down Right"));
    ASSERT_TRUE(e2e::WaitUntil(5s, [&] { return X.Windows(Program.Pid()).size() > before; })) << "no submenu";
    const e2e::WindowInfo submenu = X.Windows(Program.Pid()).back();
    ASSERT_TRUE(e2e::Xdo({"keydown", "shift"}));
    const bool clicked = Click(submenu.X + submenu.Width / 2, submenu.Y + 16);
    const bool shown = e2e::WaitUntil(10s, [&] { return MenuShown(); });
    e2e::Xdo({"keyup", "shift"});
    ASSERT_TRUE(clicked && shown) << "Shift and Paint Brush did not show the menu frame";
    EXPECT_FALSE(WaitForLogged("control", "ToolPanel", "Paint Brush").Page.empty()) << "no options of the brush";
    ASSERT_TRUE(ShowMenu(main, false));

    // A stroke across the torso: it lands in the bottom layer only.
    const int reach = main.Height * 8 / 100;
    ASSERT_TRUE(Drag(cx - reach, cy, cx + reach, cy, 24));
    std::this_thread::sleep_for(500ms);
    const auto written = fs::last_write_time(saved);
    std::this_thread::sleep_for(20ms);
    ASSERT_TRUE(KeysOver(main, "ctrl+s"));
    ASSERT_TRUE(e2e::WaitUntil(20s, [&] { return fs::last_write_time(saved) != written; })) << "Ctrl+S saved nothing";
    int status = -1;
    ASSERT_TRUE(CloseAnswering(frame, "alt+y", status));
    EXPECT_EQ(status, 0);
    std::map<std::string, std::vector<unsigned char>> painted = ReadLayerBytes(saved);
    ASSERT_EQ(painted.size(), 2u);
    EXPECT_FALSE(painted[BottomLayer] == original.at(BottomLayer)) << "the stroke did not reach the bottom layer";
    EXPECT_TRUE(painted[TopLayer] == original.at(TopLayer)) << "the stroke reached the top layer";
}

} // namespace
