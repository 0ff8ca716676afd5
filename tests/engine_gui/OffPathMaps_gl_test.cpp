// End to end, in this process: maps and layers through the engine's own windows, with the
// engine window laid out as it is without the shell's pages and driven with real X input.
// A map is created in the new-map window, shown on the Maps page, dragged onto the figure and
// painted; paint layers are made, renamed, locked, hidden and shown in the layer window over a
// red band on white; saved projects are opened again in the same engine and compared.
#include "OffPathWindow.h"

#include "core/KVX_WorkerManager.h"
#include "engine_gui/KVX_MainWindow.h"
#include "engine_gui/KVX_MapsNode.h"
#include "engine_gui/KVX_ToolButton.h"
#include "engine_gui/KVX_ViewportPanel.h"
#include "engine_gui/dialogs/KVX_LayerWindow.h"
#include "engine_gui/dialogs/KVX_NewMapWindow.h"
#include "engine_gui/dialogs/KVX_RenameWindow.h"
#include "foundation/TWEMLanguage.h"
#include "io/KVX_IOManager.h"
#include "materials/KVX_Layer.h"
#include "materials/KVX_LayerDefinition.h"
#include "materials/KVX_LayerGroup.h"
#include "materials/KVX_LayerManager.h"
#include "materials/KVX_MapManager.h"
#include "materials/TWEMMaterialMapSource.h"
#include "scene/KVX_Object.h"
#include "scene/KVX_Viewport.h"
#include "scene/KVX_ViewportManager.h"
#include "tgui/TGui_EditField.h"
#include "tgui/TGui_Gauge.h"
#include "tgui/TGui_ListBox.h"
#include "tgui/TGui_Menu.h"
#include "tools/KVX_Tool.h"
#include "tools/KVX_ToolManager.h"

#include <cstring>
#include <utility>

namespace {

using namespace std::chrono_literals;

class OffPathMaps : public OffPathWindowTest {
protected:
    std::pair<int, int> Away() { return OnNode(*Window().GetMessageWindow(), 40, 40); }
    static TGui_Node* Entry(TGui_Node* parent, const std::string& text)
    {
        for (TGui_Node* child = parent ? parent->FirstChild : nullptr; child; child = child->NextSibling)
            if (text == child->GetName()) return child;
        return nullptr;
    }
    // A right click as the canvas passes it: Control and the left button; the motion after
    // the release delivers it.
    void RightClick(std::pair<int, int> p)
    {
        MoveTo(p);
        ASSERT_TRUE(e2e::Xdo({"keydown", "ctrl"}));
        ASSERT_TRUE(e2e::Xdo({"click", "1"}));
        ASSERT_TRUE(e2e::Xdo({"keyup", "ctrl"}));
        MoveTo({p.first + 1, p.second});
        Settle();
    }
    // Opens a menu entry's menu or runs it, then waits for what it opens.
    void ChooseEntry(TGui_Node* menu, const std::string& text)
    {
        Settle(); // placed by its first frame
        TGui_Node* entry = Entry(menu, text);
        ASSERT_NE(entry, nullptr) << "no entry " << text;
        ClickNode(*entry);
    }
    // Alt+E, Maps..., then the Maps menu's entry.
    void FromMapsMenu(const std::string& text)
    {
        KVX_MainWindow& w = Window();
        Keys("alt+e");
        ASSERT_TRUE(PumpUntil(5s, [&] { return w.EditMenu->Visible; })) << "Alt+E opened no Edit menu";
        ChooseEntry(w.EditMenu, "Maps...");
        ASSERT_TRUE(PumpUntil(5s, [&] { return w.MapsMenu->Visible && w.MapsMenu->FirstChild; }));
        ChooseEntry(w.MapsMenu, text);
    }
    // A gauge's value typed into its field.
    void TypeIntoGauge(TGui_TextAndGauge& gauge, const std::string& value)
    {
        Settle(); // the window placed by its first frame
        MoveTo(CentreOf(*gauge.Gauge->EditField));
        ASSERT_TRUE(e2e::Xdo({"click", "--repeat", "2", "--delay", "80", "1"}));
        Settle();
        // The field shows "2,048": what a double click selects is one part of it.
        Keys("End BackSpace BackSpace BackSpace BackSpace BackSpace BackSpace BackSpace");
        Type(value);
        Keys("Return");
    }
    std::vector<KVX_MapNode*> Thumbnails()
    {
        std::vector<KVX_MapNode*> nodes;
        for (TGui_Node* child = Window().MapsPanel->FirstChild; child; child = child->NextSibling)
            if (auto* node = dynamic_cast<KVX_MapNode*>(child)) nodes.push_back(node);
        return nodes;
    }
    void PickPaintBrush()
    {
        KVX_Tool* brush = (*Tools().PaintTools)[0];
        for (TGui_Node* child = Window().ToolStrip->FirstChild; child; child = child->NextSibling)
            if (auto* button = dynamic_cast<KVX_ToolButton*>(child); button && button->ToolID == brush->GetID())
                ClickNode(*button);
        ASSERT_TRUE(PumpUntil(5s, [&] { return Tools().GetCurrentTool() == brush; }));
    }
    void Stroke() { Drag(OnPanel(0, 0.42f, 0.5f), OnPanel(0, 0.58f, 0.5f), 12); }
    // Samples of the main viewport (a 16 x 12 grid) in the fixture's red.
    int RedOnPanel()
    {
        const e2e::Screenshot shot = Grab();
        int red = 0;
        for (int y = 0; y < 12; ++y)
            for (int x = 0; x < 16; ++x) {
                const e2e::Colour c = At(shot, OnPanel(0, (x + 0.5f) / 16, (y + 0.5f) / 12));
                red += c[0] > 150 && c[1] < 80 && c[2] < 80;
            }
        return red;
    }
    std::vector<unsigned char> AfterStroke(TWEMMaterialMapSource* map, const std::vector<unsigned char>& before,
                                           const std::string& name)
    {
        std::vector<unsigned char> after;
        PumpUntil(10s, [&] {
            after = SavedMapOf(map, name);
            return Changed(before, after) > 0;
        });
        return after;
    }
    TWEMMaterialMapSource* MapNamed(const std::string& name)
    {
        for (TWEMMaterialMapSource* map : Managers().MapManager->GetMaps())
            if (name == map->GetName()) return map;
        return nullptr;
    }
    // The project saved under name in the engine's folder: its path, "" when it failed.
    std::string SavedProject(const std::string& name)
    {
        const std::string path = Engine->Root + name + ".velvoraPrism";
        return Managers().IOManager->SaveProjectFile(path, false) ? path : "";
    }
    // The project opened in this engine, as File > Open does: what the file kept replaces
    // every map and layer (the pointers held before name nothing).
    bool Opened(const std::string& path)
    {
        const std::string figure = FigureMap ? FigureMap->GetName() : "";
        if (path.empty() || !Managers().IOManager->LoadProjectFile(path)) return false;
        FigureMap = MapNamed(figure);
        Settle();
        return true;
    }
    bool SavedAndOpened() { return Opened(SavedProject("maps")); }
};

TEST_F(OffPathMaps, ANewMapIsSizedInItsWindowDraggedOntoTheFigureAndPainted)
{
    KVX_MainWindow& w = Window();
    KVX_NewMapWindow& window = *w.NewMapWindow;
    FromMapsMenu("Create New Map...");
    ASSERT_TRUE(PumpUntil(5s, [&] { return window.IsOpen(); })) << "the new-map window did not open";
    EXPECT_TRUE(window.Modal);
    EXPECT_EQ(std::string(window.NameField->Field->GetText()), "New Map.PNG");
    TypeIntoGauge(*window.WidthGauge, "512");
    TypeIntoGauge(*window.HeightGauge, "256");
    // Asserted: a map of a wrong size could be the largest there is.
    ASSERT_EQ(window.GetFields().Width, 512.0);
    ASSERT_EQ(window.GetFields().Height, 256.0);
    ClickNode(*window.ButtonRow->FirstChild);
    ASSERT_TRUE(PumpUntil(5s, [&] { return !window.IsOpen(); })) << "OK left the window open";
    TWEMMaterialMapSource* made = MapNamed("New Map.PNG");
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->GetWidth(), 512);
    EXPECT_EQ(made->GetHeight(), 256);

    // The Maps page shows both maps; a second open offers the next unique name.
    ClickNode(*w.TabButtons[KVX_MainWindow::MapsPage]);
    ASSERT_TRUE(PumpUntil(5s, [&] { return w.MapsPanel->Visible && Thumbnails().size() == 2; }))
        << Thumbnails().size() << " thumbnails";
    // The new map is the highlighted one: its thumbnail alone carries the yellow outline.
    MoveTo(Away());
    Settle();
    {
        const e2e::Screenshot shot = Grab();
        for (KVX_MapNode* node : Thumbnails()) {
            const e2e::Colour edge = At(shot, OnNode(*node, node->Width / 2, 1));
            const bool yellow = edge[0] > 200 && edge[1] > 200 && edge[2] < 80;
            EXPECT_EQ(yellow, node->MapID == made->GetID()) << "thumbnail of map " << node->MapID;
        }
    }
    FromMapsMenu("Create New Map...");
    ASSERT_TRUE(PumpUntil(5s, [&] { return window.IsOpen(); }));
    EXPECT_EQ(std::string(window.NameField->Field->GetText()), "New Map (1).PNG");
    Keys("Escape");
    ASSERT_TRUE(PumpUntil(5s, [&] { return !window.IsOpen(); }));

    // The new thumbnail dropped on the figure, which the main viewport shows by its colour
    // channel: the stroke paints the new map and leaves the first one.
    ASSERT_EQ(Views().GetViewport(0)->DisplayMode, 3) << "the main viewport shows no texture channel";
    KVX_MapNode* thumbnail = nullptr;
    for (KVX_MapNode* node : Thumbnails())
        if (node->MapID == made->GetID()) thumbnail = node;
    ASSERT_NE(thumbnail, nullptr);
    Drag(CentreOf(*thumbnail), OnPanel(0, 0.5f, 0.5f), 16);
    ASSERT_TRUE(PumpUntil(5s, [&] { return Logged("Applied the map \"New Map.PNG\""); }) || PumpUntil(
                                                                                                1s,
                                                                                                [&] {
        for (const std::string& line : Log())
            if (line.find("New Map.PNG") != std::string::npos) return true;
        return false;
                                                                                                }))
        << "the drop did not apply the map";
    PickPaintBrush();
    const std::vector<unsigned char> first = SavedMap("first_before");
    int width = 0, height = 0;
    const std::vector<unsigned char> before = SavedMapOf(made, "new_before", &width, &height);
    MoveTo(Away());
    Stroke();
    const std::vector<unsigned char> after = AfterStroke(made, before, "new_after");
    EXPECT_GT(Changed(before, after), 0) << "the stroke did not reach the new map";
    const std::vector<unsigned char> painted = SavedMapOf(made, "new_saved", &width, &height);
    EXPECT_EQ(width, 512);
    EXPECT_EQ(height, 256);
    EXPECT_EQ(Changed(first, SavedMap("first_after")), 0) << "the first map was painted too";

    const std::string firstName = FigureMap->GetName();
    ASSERT_TRUE(SavedAndOpened());
    TWEMMaterialMapSource* saved = MapNamed("New Map.PNG");
    ASSERT_NE(saved, nullptr) << "the saved project lost the new map";
    EXPECT_EQ(Changed(painted, SavedMapOf(saved, "new_reopened", &width, &height)), 0);
    EXPECT_EQ(width, 512);
    EXPECT_EQ(height, 256);
    EXPECT_EQ(Changed(first, SavedMapOf(MapNamed(firstName), "first_reopened")), 0);
}

TEST_F(OffPathMaps, LayersAreMadeRenamedAndLockedInTheLayerWindow)
{
    KVX_LayerWindow& layers = *Window().LayerWindow;
    KVX_RenameWindow& rename = *Window().RenameWindow;
    KVX_LayerGroup& stack = *Managers().MapManager->GetLayerStack();
    ClickNode(*layers.MapLayerPanel->ToggleButton);
    ASSERT_TRUE(PumpUntil(5s, [&] { return !layers.MapLayerPanel->Collapsed; }));
    Settle();

    // Two layers through the panel's menu and the text-entry window.
    const auto makeLayer = [&](TGui_Node& at, const std::string& name) {
        RightClick(CentreOf(at));
        ASSERT_TRUE(PumpUntil(5s, [&] { return layers.MapLayerMenu->Visible; })) << "no layer menu";
        ChooseEntry(layers.MapLayerMenu, UIText(1332));
        ASSERT_TRUE(PumpUntil(5s, [&] { return rename.IsOpen(); })) << "no text-entry window";
        EXPECT_EQ(rename.GetText(), "New Layer");
        Type(name);
        Keys("Return");
        ASSERT_TRUE(PumpUntil(5s, [&] { return !rename.IsOpen(); }));
        Settle();
    };
    makeLayer(*layers.MapLayerPanel->FirstChild, "Base");
    ASSERT_EQ(stack.GetMembers().Count(), 1u);
    makeLayer(*layers.MapLayerPanel->FirstChild, "Top");
    ASSERT_EQ(stack.GetMembers().Count(), 2u);
    auto row = [&](const std::string& name) -> TGui_Node* {
        for (TGui_Node* r = layers.MapLayerPanel->FirstChild; r; r = r->NextSibling)
            for (TGui_Node* c = r->FirstChild; c; c = c->NextSibling)
                if (dynamic_cast<TGui_Text*>(c) && name == c->GetName()) return r;
        return nullptr;
    };
    ASSERT_NE(row("Top"), nullptr);
    EXPECT_LT(row("Top")->Y, row("Base")->Y) << "the top layer is not listed first";

    // Rename: the other layer's name is refused and the window stays; "Base Coat" is taken.
    RightClick(CentreOf(*row("Top")));
    ASSERT_TRUE(PumpUntil(5s, [&] { return layers.MapLayerMenu->Visible; }));
    ChooseEntry(layers.MapLayerMenu, UIText(222));
    ASSERT_TRUE(PumpUntil(5s, [&] { return rename.IsOpen(); }));
    EXPECT_EQ(rename.GetText(), "Top");
    Engine->Host.ClearLog();
    Type("Base");
    Keys("Return");
    EXPECT_TRUE(rename.IsOpen()) << "a name in use was taken";
    ASSERT_EQ(Engine->Host.GetLog().Boxes.size(), 1u);
    EXPECT_EQ(Engine->Host.GetLog().Boxes[0].Text, FillTextSlot(1215, "Base"));
    Type("Base Coat");
    Keys("Return");
    ASSERT_TRUE(PumpUntil(5s, [&] { return !rename.IsOpen(); }));
    Settle();
    KVX_LayerDefinition* top = stack.GetCurrentLayer();
    ASSERT_NE(top, nullptr);
    EXPECT_EQ(std::string(top->GetName()), "Base Coat");
    ASSERT_NE(row("Base Coat"), nullptr);

    // The fixture's picture: the bottom layer white, the top one a red band across the
    // middle half of the map, transparent elsewhere.
    {
        KVX_LayerDefinition* base = nullptr;
        for (KVX_Thingy* member : stack.GetMembers())
            if (std::string(member->GetName()) == "Base") base = dynamic_cast<KVX_LayerDefinition*>(member);
        ASSERT_NE(base, nullptr);
        TWEMMaterialMapSource* white = FigureMap->GetLayerImage(base, true);
        TWEMMaterialMapSource* red = FigureMap->GetLayerImage(top, true);
        ASSERT_TRUE(white && red && white->GetMaskPixels() && red->GetMaskPixels());
        white->FillWithColor(1.0f, 1.0f, 1.0f);
        std::memset(white->GetMaskPixels(), 255, size_t(white->GetWidth()) * size_t(white->GetHeight()));
        red->FillWithColor(1.0f, 0.0f, 0.0f);
        const size_t w = size_t(red->GetWidth()), h = size_t(red->GetHeight());
        std::memset(red->GetMaskPixels(), 0, w * h);
        std::memset(red->GetMaskPixels() + w * (h / 4), 255, w * (h / 2));
        FigureMap->MarkAllTilesChanged();
        Managers().ViewportManager->RedrawAllViewports();
    }
    MoveTo(Away());
    Settle();
    const int redShown = RedOnPanel();
    ASSERT_GT(redShown, 0) << "the red band does not show";

    // The state button: locked, the stroke leaves the layer; hidden, the band leaves the
    // viewport; shown, it is back and the stroke paints. The saved project agrees each time.
    PickPaintBrush();
    const auto stateButton = [&] {
        TGui_Node* r = row("Base Coat");
        for (TGui_Node* c = r ? r->FirstChild : nullptr; c; c = c->NextSibling)
            if (c->X == 4 && c->Width == 20) return c;
        return static_cast<TGui_Node*>(nullptr);
    };
    // Successive clicks land apart: the toolkit would take two at one spot for a double click.
    int clicks = 0;
    // Under load a click may go untaken, the state left as it was: a user clicks again, and
    // so does this while the layer's state has not moved.
    const auto stateOf = [&] { return std::pair<bool, bool>{top->IsLocked(), top->IsHidden()}; };
    const auto clickState = [&] {
        const std::pair<bool, bool> before = stateOf();
        for (int attempt = 0; attempt < 3; ++attempt) {
            const int at = clicks++ % 2 ? 15 : 4;
            Click(OnNode(*stateButton(), at, at));
            if (PumpUntil(2s, [&] { return stateOf() != before; })) return;
        }
    };
    // The layer of that name in the stack the engine holds now.
    const auto layerNamed = [&](const std::string& name) -> KVX_LayerDefinition* {
        for (KVX_Thingy* member : Managers().MapManager->GetLayerStack()->GetMembers())
            if (name == member->GetName()) return dynamic_cast<KVX_LayerDefinition*>(member);
        return nullptr;
    };
    const auto topImage = [&](const std::string& name) {
        KVX_LayerDefinition* layer = layerNamed("Base Coat");
        return SavedMapOf(layer ? FigureMap->GetLayerImage(layer, false) : nullptr, name);
    };
    clickState();
    ASSERT_TRUE(PumpUntil(5s, [&] { return top->IsLocked(); }));
    const std::vector<unsigned char> layerBefore = topImage("layer_locked_before");
    const std::vector<unsigned char> before = SavedMap("locked_before");
    MoveTo(Away());
    Stroke();
    Settle();
    EXPECT_EQ(Changed(before, SavedMap("locked_after")), 0) << "a locked layer was painted";
    const std::string locked = SavedProject("locked");
    clickState();
    ASSERT_TRUE(PumpUntil(5s, [&] { return top->IsHidden() && !top->IsLocked(); }));
    MoveTo(Away());
    EXPECT_TRUE(PumpUntil(5s, [&] { return RedOnPanel() == 0; })) << "the hidden band still shows";
    const std::string hidden = SavedProject("hidden");
    clickState();
    ASSERT_TRUE(PumpUntil(5s, [&] { return !top->IsHidden() && !top->IsLocked(); }));
    MoveTo(Away());
    EXPECT_TRUE(PumpUntil(5s, [&] { return RedOnPanel() >= redShown; })) << "the shown band is not back";
    const std::string shown = SavedProject("shown");
    MoveTo(Away());
    Stroke();
    EXPECT_GT(Changed(before, AfterStroke(FigureMap, before, "shown_after")), 0) << "the shown layer took no paint";

    // Each saved project holds the state of its step and the locked layer's pixels.
    ASSERT_TRUE(Opened(locked));
    ASSERT_NE(layerNamed("Base Coat"), nullptr);
    EXPECT_TRUE(layerNamed("Base Coat")->IsLocked());
    EXPECT_EQ(Changed(layerBefore, topImage("layer_locked_reopened")), 0) << "the saved layer was painted";
    ASSERT_TRUE(Opened(hidden));
    EXPECT_TRUE(layerNamed("Base Coat")->IsHidden() && !layerNamed("Base Coat")->IsLocked());
    ASSERT_TRUE(Opened(shown));
    EXPECT_FALSE(layerNamed("Base Coat")->IsHidden() || layerNamed("Base Coat")->IsLocked());
    EXPECT_EQ(Changed(layerBefore, topImage("layer_shown_reopened")), 0);
}

TEST_F(OffPathMaps, ADisplayGroupsStateButtonLocksHidesAndShowsItsPolygons)
{
    KVX_LayerWindow& layers = *Window().LayerWindow;
    KVX_LayerManager& groups = *Managers().LayerManager;
    ClickNode(*layers.DisplayGroupPanel->ToggleButton);
    ASSERT_TRUE(PumpUntil(5s, [&] { return !layers.DisplayGroupPanel->Collapsed; }));
    Settle();
    auto row = [&](const std::string& name) -> TGui_Node* {
        for (TGui_Node* r = layers.DisplayGroupPanel->FirstChild; r; r = r->NextSibling)
            for (TGui_Node* c = r->FirstChild; c; c = c->NextSibling)
                if (dynamic_cast<TGui_Text*>(c) && name == c->GetName()) return r;
        return nullptr;
    };
    // A group of the selected polygons (the whole figure, Edit > Select... > Select All) from
    // the rows' menu.
    Keys("alt+e");
    ASSERT_TRUE(PumpUntil(5s, [&] { return Window().EditMenu->Visible; }));
    ChooseEntry(Window().EditMenu, UIText(167));
    ASSERT_TRUE(PumpUntil(5s, [&] { return Window().SelectMenu->Visible; }));
    ChooseEntry(Window().SelectMenu, UIText(17));
    ASSERT_TRUE(PumpUntil(5s, [&] { return Logged("Select All"); }));
    TGui_Node* all = row(groups.GetDisplayGroup(0)->GetName());
    ASSERT_NE(all, nullptr);
    RightClick(CentreOf(*all));
    ASSERT_TRUE(PumpUntil(5s, [&] { return Window().DisplayGroupsMenu->Visible; })) << "no display-group menu";
    ChooseEntry(Window().DisplayGroupsMenu, UIText(1332));
    KVX_RenameWindow& rename = *Window().RenameWindow;
    ASSERT_TRUE(PumpUntil(5s, [&] { return rename.IsOpen(); }));
    Type("Patch");
    Keys("Return");
    ASSERT_TRUE(PumpUntil(5s, [&] { return !rename.IsOpen() && row("Patch"); })) << "no row for the new group";
    KVX_Layer* patch = groups.GetDisplayGroup(1);
    ASSERT_EQ(std::string(patch->GetName()), "Patch");

    PickPaintBrush();
    const auto figure = OnPanel(0, 0.5f, 0.5f);
    MoveTo(Away());
    Settle();
    const e2e::Colour shown = At(Grab(), figure);
    int clicks = 0;
    const auto clickState = [&] {
        const int at = clicks++ % 2 ? 15 : 4;
        TGui_Node* r = row("Patch");
        TGui_Node* state = nullptr;
        for (TGui_Node* c = r ? r->FirstChild : nullptr; c; c = c->NextSibling)
            if (c->X == 4 && c->Width == 20) state = c;
        ASSERT_NE(state, nullptr);
        Click(OnNode(*state, at, at)); // the rows are built anew
        MoveTo(Away());
        Settle();
    };
    clickState();
    ASSERT_TRUE(PumpUntil(5s, [&] { return KVX_LayerManager::GetDisplayGroupStateIndex(patch) == 1; }));
    EXPECT_EQ(KVX_LayerManager::GetDisplayGroupStateIndex(groups.GetDisplayGroup(0)), 0);
    const std::vector<unsigned char> before = SavedMap("group_locked_before");
    Stroke();
    Settle();
    EXPECT_EQ(Changed(before, SavedMap("group_locked_after")), 0) << "the locked group's texels were painted";
    clickState();
    ASSERT_TRUE(PumpUntil(5s, [&] { return KVX_LayerManager::GetDisplayGroupStateIndex(patch) == 2; }));
    EXPECT_TRUE(PumpUntil(5s, [&] { return At(Grab(), figure) != shown; })) << "the hidden polygons still show";
    const e2e::Colour hidden = At(Grab(), figure);
    clickState();
    ASSERT_TRUE(PumpUntil(5s, [&] { return KVX_LayerManager::GetDisplayGroupStateIndex(patch) == 0; }));
    // Back, though no longer tinted as selected: hiding dropped the selection.
    EXPECT_TRUE(PumpUntil(5s, [&] { return At(Grab(), figure) != hidden; })) << "the shown polygons are not back";
}

} // namespace
