// The item pages of maps, layers and materials and the new and resized map page, on a real
// engine: what they show, which commands they enable, and what their own controls do.
//
// Map of this file:
//   fixture
//   image map page
//   map layer page
//   new and resized maps
//   material pages
#include "PanelsFixture.h"
#include "core/KVX_WorkerManager.h"
#include "foundation/KVX_TreeGroup.h"
#include "foundation/TWEMLanguage.h"
#include "foundation/VirtualMemory.h"
#include "gui/KVX_WX_App.h"
#include "gui/MenuFrame.h"
#include "gui/controls/KVXwxComboBox.h"
#include "gui/controls/wxFloatSpinCtrl.h"
#include "gui/panels/MapPanels.h"
#include "gui/panels/MaterialPanels.h"
#include "materials/KVX_LayerGroup.h"
#include "materials/KVX_LayerManager.h"
#include "materials/KVX_MapLayer.h"
#include "materials/KVX_MapManager.h"
#include "materials/KVX_MaterialManager.h"
#include "materials/TWEMMaterial.h"
#include "materials/TWEMMaterialChannel.h"
#include "materials/TWEMMaterialMapSource.h"
#include "scene/KVX_Mesh.h"
#include "scene/KVX_Object.h"
#include "scene/KVX_ObjectManager.h"
#include "scene/KVX_UtilityManager.h"

#include <wx/button.h>
#include <wx/textctrl.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace panels_test;
using namespace KVX::GUI;

// ==== fixture ====

class ScenePagesTest : public PanelsTest {
protected:
    // Runs on top of the base set-up and leaves Paging true only once paging has started, which is
    // what TearDown goes by.
    void SetUp() override
    {
        PanelsTest::SetUp();
        // A skip or fatal failure in the base set-up ends only that function, so it has to be
        // asked for here; going on would start paging for a test that will not run.
        if (IsSkipped() || HasFatalFailure()) return;
        // The map commands page images out as the program does.
        VirtualMemoryInit();
        Paging = true;
        // The mode is a static of the frame and outlives a test, so each test starts from 0 rather
        // than from what the last one left.
        MenuFrame::ActionPanelMode = 0;
    }
    void TearDown() override
    {
        // The base goes first, so paging is still up while the engine and its windows are taken
        // down. GoogleTest calls TearDown after a skipped or failed SetUp too, hence the check of
        // Paging.
        PanelsTest::TearDown();
        if (Paging) VirtualMemoryShutdown();
    }
    bool Paging = false;

    // Makes an evenly grey map through the engine's map manager. The pointer is for looking at and
    // changing the map; the tests never delete it themselves.
    TWEMMaterialMapSource* AddMap(const char* name, int width, int height)
    {
        TWEMMaterialMapSource* map = Managers().MapManager->CreateMap();
        const float grey[3] = {0.5f, 0.5f, 0.5f};
        map->CreateFilled(width, height, grey);
        // The name goes in as an argument, not as the format, so a percent sign in it would stay a
        // plain character.
        map->SetName("%s", name);
        return map;
    }
    // The page made as the menu frame makes it for the item and count.
    template <class Page>
    Page* BuildFor(KVX_Thingy* item, int count, const std::function<void(Page&)>& prepare = {})
    {
        // Replaces the panel of the build before, so page and control pointers taken from an
        // earlier build must not be used after this call.
        MakePanel(304, 700);
        auto* page = new Page(Panel);
        // Runs before any control is added: a page with modes needs its mode by then, as the new
        // and resized map page shows with its name field, made for one mode and not for the other.
        if (prepare) prepare(*page);
        page->ItemID = item ? item->GetID() : 0;
        page->AddItemControls(item, count);
        page->AddActionControls();
        page->AddMoreActionControls();
        // Located, StateOf, ValueOf and Controls all read Built, so from here on they speak of
        // this page.
        Built = page;
        return page;
    }
    // Lists the controls afresh on each call, so it sees the state of the moment. The text
    // "missing" equals no real state, so a control that is not there fails a comparison readably
    // instead of crashing it.
    std::string StateOf(const std::string& label)
    {
        const std::vector<LocatedControl> controls = Located();
        const LocatedControl* c = Find(controls, label);
        return c ? c->State : "missing";
    }
    // The kind is asked for because a caption and the control beside it can bear the same label,
    // and only the control holds the value.
    std::string ValueOf(const std::string& label, const std::string& kind)
    {
        const std::vector<LocatedControl> controls = Located();
        const LocatedControl* c = Find(controls, label, kind);
        return c ? c->Value : "missing";
    }
    // The page's direct children of that class in the order they were added, so index 0 is the one
    // made first; tests that index the result depend on the page's order of building.
    template <class T>
    std::vector<T*> Controls()
    {
        std::vector<T*> out;
        for (wxWindow* child : Built->GetChildren())
            if (auto* t = dynamic_cast<T*>(child)) out.push_back(t);
        return out;
    }
    // The result follows the order of the names: for {"A", "B"}, index 0 is A.
    std::vector<KVX_MapLayer*> MakeLayers(std::initializer_list<const char*> names)
    {
        KVX_WorkerManager& m = Managers();
        // Set before the first layer is created, so that the new layers are aimed at the stack
        // whose pages are tested.
        m.LayerManager->TargetLayerGroupID = m.MapManager->GetLayerStack()->GetID();
        std::vector<KVX_MapLayer*> layers;
        for (const char* name : names)
            layers.push_back(dynamic_cast<KVX_MapLayer*>(m.LayerManager->CreateImageLayer(name)));
        return layers;
    }
};

// ==== image map page ====

TEST_F(ScenePagesTest, TheImageMapPageShowsASquareThumbnailAndTheSize)
{
    // Twice as wide as high, so a thumbnail that kept the map's ratio could not pass the square
    // check below.
    TWEMMaterialMapSource* map = AddMap("wide.png", 2048, 1024);
    BuildFor<ImageMapPanel>(map, 1);
    const std::vector<LocatedControl> controls = Located();
    ASSERT_FALSE(controls.empty());
    EXPECT_EQ(controls[0].Label, "wide.png");
    // Points into the controls vector, which therefore has to stay alive and unchanged until the
    // last check of the image.
    const LocatedControl* image = nullptr;
    for (const LocatedControl& c : controls)
        if (c.Kind == "image") image = &c;
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->Width, ImageMapPanel::ThumbnailSide);
    EXPECT_EQ(image->Height, ImageMapPanel::ThumbnailSide);
    ASSERT_NE(Find(controls, "Size: 2048x1024", "label"), nullptr);
    // The map tree itself: the header and the commands only.
    BuildFor<ImageMapPanel>(Managers().MapManager->GetMapTree(), 1);
    for (const LocatedControl& c : Located()) {
        EXPECT_NE(c.Kind, "image");
        // Searching backwards from position 0 can only match at the very start, so npos means the
        // label does not begin with "Size:".
        EXPECT_EQ(c.Label.rfind("Size:", 0), std::string::npos);
    }
}

TEST_F(ScenePagesTest, TheMapCommandsThatNeedAHighlightedMapWaitForOne)
{
    TWEMMaterialMapSource* map = AddMap("skin.PNG", 64, 64);
    // Each row is a number in the language table and whether that command needs a highlighted map.
    // With none highlighted, 732 must be disabled and 688 enabled; with one highlighted, all rows
    // must be enabled.
    struct Row {
        int Text;
        bool Needs;
    } rows[] = {{688, false}, {730, false}, {732, true}, {1634, false}, {1636, true}, {736, true}, {740, true},
                {742, true},  {744, true},  {746, true}, {316, false},  {763, true},  {260, true}, {233, true}};
    for (const bool highlighted : {false, true}) {
        SCOPED_TRACE(highlighted);
        // Set before the build, as the test reads the states from a page made after the change.
        // This is the test's only map, so its flag alone decides what AnyImageMapHighlighted
        // returns.
        map->SetSelected(highlighted);
        EXPECT_EQ(ImageMapPanel::AnyImageMapHighlighted(), highlighted);
        BuildFor<ImageMapPanel>(map, 1);
        for (const Row& row : rows)
            EXPECT_EQ(StateOf(UIText(row.Text)), !row.Needs || highlighted ? "enabled" : "disabled")
                << UIText(row.Text);
    }
}

// ==== map layer page ====

TEST_F(ScenePagesTest, TheLayerPageShowsStateBlendAndStrengthAndSetsTheHighlightedLayers)
{
    AddMap("skin.PNG", 64, 64);
    std::vector<KVX_MapLayer*> layers = MakeLayers({"A", "B"});
    // Strength is kept as a fraction and shown times 100: 0.35 reads as 35 in the spin.
    layers[0]->SetStrength(0.35f);
    layers[0]->SetBlendType(3);
    // Only B is hidden although both layers are highlighted, so the two builds below prove that
    // the state box shows the page's own item and not the whole highlighted set.
    layers[1]->Hide();
    for (KVX_MapLayer* layer : layers) layer->SetSelected(true);
    BuildFor<ImageMapLayerPanel>(layers[1], 2);
    EXPECT_EQ(ValueOf(UIText(1749), "choice"), "Hidden");
    BuildFor<ImageMapLayerPanel>(layers[0], 2);
    EXPECT_EQ(ValueOf(UIText(1749), "choice"), "Visible");
    EXPECT_EQ(ValueOf("Strength", "spin"), "35");
    std::string third;
    // The expected text comes from the layer itself, so the check holds whatever the name of type
    // 3 is.
    layers[0]->GetBlendTypeName(3, third);
    EXPECT_EQ(ValueOf("Blend Type", "choice"), third);
    // Taken after the second build, so these are the boxes of A's page: the state box comes first,
    // the blend box second.
    const std::vector<KVXwxComboBox*> boxes = Controls<KVXwxComboBox>();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[1]->GetCount(), 30u);
    EXPECT_EQ(boxes[0]->GetCount(), 3u);
    // "Locked" for one of the two highlighted layers locks both.
    Click(boxes[0], wxEVT_COMBOBOX, 1);
    EXPECT_TRUE(layers[0]->IsLocked());
    EXPECT_TRUE(layers[1]->IsLocked());
    // A layer gone meanwhile: nothing.
    auto* page = static_cast<ImageMapLayerPanel*>(Built);
    // An ID that stands for no layer here. The handler is called directly with another choice, and
    // A must still be locked afterwards, which shows that the layer is looked up by ID at the time
    // of the event.
    page->ItemID = 1;
    wxCommandEvent stale(wxEVT_COMBOBOX);
    stale.SetInt(2);
    page->OnStateChanged(stale);
    EXPECT_TRUE(layers[0]->IsLocked());
}

// Layers are shared by every map: the stack's page names the maps its layers belong to, a
// layer's page the maps it holds paint for.
TEST_F(ScenePagesTest, TheLayerPagesNameTheMapsTheLayersBelongTo)
{
    TWEMMaterialMapSource* skin = AddMap("skin.PNG", 64, 64);
    AddMap("eyes.PNG", 32, 32);
    std::vector<KVX_MapLayer*> layers = MakeLayers({"A", "B"});
    BuildFor<ImageMapLayerPanel>(Managers().MapManager->GetLayerStack(), 1);
    EXPECT_EQ(StateOf("Layers of every map: skin.PNG, eyes.PNG"), "enabled");
    BuildFor<ImageMapLayerPanel>(layers[0], 1);
    EXPECT_EQ(StateOf("In: skin.PNG, eyes.PNG"), "enabled") << "the first layer took over what the maps show";
    BuildFor<ImageMapLayerPanel>(layers[1], 1);
    EXPECT_EQ(StateOf("In no image map yet"), "enabled");
    // Passing true makes the map's image for B, which had none; the next build then lists this
    // map, and only this one, for the layer.
    ASSERT_NE(skin->GetLayerImage(layers[1], true), nullptr);
    BuildFor<ImageMapLayerPanel>(layers[1], 1);
    EXPECT_EQ(StateOf("In: skin.PNG"), "enabled");
    EXPECT_EQ(ValueOf("Strength", "spin"), "100") << "the layer's controls follow";
}

TEST_F(ScenePagesTest, LayerCommandsWaitForAHighlightedLayerAndAVisibleOne)
{
    AddMap("skin.PNG", 64, 64);
    std::vector<KVX_MapLayer*> layers = MakeLayers({"A", "B"});
    // Clears whatever highlighting the creation of the layers left, so the first page is built
    // with no layer highlighted.
    Managers().DeselectOtherTrees(nullptr);
    BuildFor<ImageMapLayerPanel>(Managers().MapManager->GetLayerStack(), 1);
    EXPECT_EQ(StateOf(UIText(1744)), "enabled");
    EXPECT_EQ(StateOf(UIText(1746)), "disabled");
    EXPECT_EQ(StateOf(UIText(1638)), "enabled");
    // Hides every layer and then highlights one, which separates the two conditions: 1746 needs
    // only a highlighted layer, even a hidden one, while 1638 needs a visible one.
    for (KVX_MapLayer* layer : layers) layer->Hide();
    layers[0]->SetSelected(true);
    BuildFor<ImageMapLayerPanel>(layers[0], 1);
    EXPECT_EQ(StateOf(UIText(1746)), "enabled");
    EXPECT_EQ(StateOf(UIText(1638)), "disabled");
}

// ==== new and resized maps ====

TEST_F(ScenePagesTest, TheNewMapPageOffersAUniqueNameAndMakesTheTypedSize)
{
    // Each call makes a whole new page and so drops the one before; a page pointer is good only
    // until the next call.
    const auto build = [&] {
        return BuildFor<ResizeImageMapPanel>(nullptr, 0,
                                             [](ResizeImageMapPanel& p) { p.SetMode(ResizeImageMapPanel::NewMap); });
    };
    EXPECT_EQ(WxToCString(build()->GetNameField()->GetValue()), "New Map.PNG");
    // Built a second time with no map made in between: the same name is offered again, so an offer
    // alone does not use a name up.
    ResizeImageMapPanel* page = build();
    EXPECT_EQ(WxToCString(page->GetNameField()->GetValue()), "New Map.PNG");
    EXPECT_EQ(page->GetWidthSpin()->GetValue(), 2048.0f);
    EXPECT_EQ(page->GetHeightSpin()->GetMax(), 20000.0f);
    EXPECT_EQ(page->GetHeightSpin()->GetMin(), 2.0f);
    // A refused name keeps the page and what was typed.
    MenuFrame::ActionPanelMode = 3;
    page->GetNameField()->SetValue("bad.xyz");
    // Typed with a fraction to settle the rounding: the map made below is 1000 wide, so the
    // fraction is cut off; rounding would give 1001.
    page->GetWidthSpin()->GetTextControl()->SetValue("1000.9");
    wxButton* ok = Control<wxButton>("OK");
    ASSERT_NE(ok, nullptr);
    Click(ok, wxEVT_BUTTON);
    EXPECT_EQ(MenuFrame::ActionPanelMode, 3);
    EXPECT_TRUE(Managers().MapManager->GetMaps().empty());
    EXPECT_EQ(WxToCString(page->GetNameField()->GetValue()), "bad.xyz");
    EXPECT_FALSE(Engine->Host.GetLog().Boxes.empty());
    page->GetNameField()->SetValue("second.png");
    // The same button again, which is possible only because the refusal kept the page. The width
    // typed before it still counts, and the untouched height stays at the offered 2048.
    Click(ok, wxEVT_BUTTON);
    const std::vector<TWEMMaterialMapSource*> maps = Managers().MapManager->GetMaps();
    ASSERT_EQ(maps.size(), 1u);
    EXPECT_STREQ(maps[0]->GetName(), "second.png");
    EXPECT_EQ(maps[0]->GetWidth(), 1000);
    EXPECT_EQ(maps[0]->GetHeight(), 2048);
    EXPECT_EQ(MenuFrame::ActionPanelMode, 2);
    // Once a map bears the name, the next offer is another.
    maps[0]->SetName("%s", "New Map.PNG");
    EXPECT_NE(WxToCString(build()->GetNameField()->GetValue()), "New Map.PNG");
}

TEST_F(ScenePagesTest, TheResizePageStartsAtTheMapsSizeAndCancelChangesNothing)
{
    // Width and height differ, so a page that swapped them would fail.
    TWEMMaterialMapSource* map = AddMap("big.png", 4096, 2048);
    map->SetSelected(true);
    ResizeImageMapPanel* page = BuildFor<ResizeImageMapPanel>(
        map, 1, [](ResizeImageMapPanel& p) { p.SetMode(ResizeImageMapPanel::ResizeMaps); });
    EXPECT_EQ(page->GetNameField(), nullptr);
    EXPECT_EQ(page->GetWidthSpin()->GetValue(), 4096.0f);
    EXPECT_EQ(page->GetHeightSpin()->GetValue(), 2048.0f);
    page->GetWidthSpin()->GetTextControl()->SetValue("100");
    // Starts from a mode other than 2, so the check after Cancel proves that the click changed it.
    MenuFrame::ActionPanelMode = 4;
    Click(Control<wxButton>("Cancel"), wxEVT_BUTTON);
    EXPECT_EQ(MenuFrame::ActionPanelMode, 2);
    EXPECT_EQ(map->GetWidth(), 4096);
    // Not a map: the header alone.
    page = BuildFor<ResizeImageMapPanel>(Managers().MapManager->GetMapTree(), 1,
                                         [](ResizeImageMapPanel& p) { p.SetMode(ResizeImageMapPanel::ResizeMaps); });
    EXPECT_EQ(page->GetWidthSpin(), nullptr);
    EXPECT_EQ(Located().size(), 1u);
}

// ==== material pages ====

TEST_F(ScenePagesTest, AChannelShowsItsMapOrNoneAndItsStrengthWithinItsLimits)
{
    ASSERT_TRUE(ImportTwoMaterialObject());
    KVX_WorkerManager& m = Managers();
    // Left unassigned: with a second map in the list, showing "second.png" proves that the
    // channel's own map is chosen and not just the first entry. The box then holds three entries,
    // the one for no map and the two maps.
    AddMap("first.png", 16, 16);
    TWEMMaterialMapSource* second = AddMap("second.png", 16, 16);
    std::deque<KVX_Object*> objects;
    m.ObjectManager->GetObjects(objects, 0);
    ASSERT_EQ(objects.size(), 1u);
    TWEMMaterial* skin = FindMaterial("skin");
    ASSERT_NE(skin, nullptr);
    m.MapManager->AssignMapToMaterialChannel(objects[0]->Mesh.get(), second, skin, "Color");
    TWEMMaterialChannel* color = skin->GetChannel("Color");
    // Limits and strength are set before the page is built, since the spin takes them over then,
    // times 100: 0 to 2 becomes 0 to 200, and 1.5 becomes 150.
    color->UseStrength = true;
    color->StrengthMin = 0.0f;
    color->StrengthMax = 2.0f;
    color->Strength = 1.5f;
    BuildFor<MaterialChannelPanel>(color, 1);
    EXPECT_EQ(ValueOf("Map", "choice"), "second.png");
    const std::vector<KVXwxComboBox*> boxes = Controls<KVXwxComboBox>();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0]->GetCount(), 3u);
    EXPECT_EQ(WxToCString(boxes[0]->GetString(0)), UIText(611));
    EXPECT_EQ(boxes[0]->GetSize().GetWidth(), 150);
    const std::vector<wxFloatSpinCtrl*> spins = Controls<wxFloatSpinCtrl>();
    ASSERT_FALSE(spins.empty());
    EXPECT_EQ(spins[0]->GetMin(), 0.0f);
    EXPECT_EQ(spins[0]->GetMax(), 200.0f);
    EXPECT_EQ(spins[0]->GetValue(), 150.0f);
    // A value typed into the spin is the highlighted channel's strength, past its limit the limit.
    color->SetSelected(true);
    // 120 is within the range and gives 1.2; 500 is cut to the spin's 200 and gives 2.0.
    for (const auto& [typed, strength] : {std::pair{"120", 1.2f}, std::pair{"500", 2.0f}}) {
        spins[0]->GetTextControl()->SetValue(typed);
        // Setting the text is not enough here: Enter is sent to the spin's inner text field as a
        // key press would send it, and the value event that follows is queued, so RunPending must
        // come before the check.
        wxCommandEvent enter(wxEVT_TEXT_ENTER, spins[0]->GetTextControl()->GetId());
        enter.SetEventObject(spins[0]->GetTextControl());
        spins[0]->GetTextControl()->GetEventHandler()->ProcessEvent(enter);
        RunPending();
        EXPECT_FLOAT_EQ(color->Strength, strength) << typed;
    }
    color->SetSelected(false);
    // The map gone: "<NONE>".
    second->SetSelected(true);
    // Deletes by highlight, so only the map selected just above goes. The pointer to it is not
    // used after this line.
    m.MapManager->DeleteHighlightedMaps();
    BuildFor<MaterialChannelPanel>(color, 1);
    EXPECT_EQ(ValueOf("Map", "choice"), UIText(611));
    // Not a channel: the header alone; a material: its header and commands.
    BuildFor<MaterialChannelPanel>(skin, 1);
    EXPECT_EQ(Located().size(), 1u);
    BuildFor<MaterialPanel>(skin, 2);
    const std::vector<LocatedControl> controls = Located();
    // The count of 2 passed to the build adds the suffix to the header, though the page was given
    // a single material.
    EXPECT_EQ(controls[0].Label, "skin ( Multiple Selected )");
    for (const int text : {220, 1367, 224, 300, 302}) EXPECT_EQ(StateOf(UIText(text)), "enabled") << text;
}

} // namespace
