// The scene tree on the engine window without a display: rows and guides, the objects,
// materials, groups, presets and morphs sections with their handlers, the material editor,
// and the brush library pop-ups, all on the real managers and trees.
#include "EngineWindowScene.h"

#include "brushes/KVX_BrushTileManager.h"
#include "core/KVX_BrushImageLibrary.h"
#include "engine_gui/dialogs/KVX_RenameWindow.h"
#include "engine_gui/dialogs/KVX_SingleMaterialEditorWindow.h"
#include "foundation/ImageFiles.h"
#include "foundation/KVX_GL_Texture.h"
#include "foundation/TWEMThreadCruncher.h"
#include "io/KVX_IOManager.h"
#include "materials/KVX_MapManager.h"
#include "materials/TWEMImageMap.h"
#include "materials/TWEMMaterial.h"
#include "materials/TWEMMaterialChannel.h"
#include "mesh/TWEMGroup2.h"
#include "mesh/TWEMMaterialList.h"
#include "scene/KVX_Mesh.h"
#include "scene/KVX_MorphManager.h"
#include "scene/KVX_SelectionManager.h"
#include "scene/KVX_Union.h"
#include "scene/KVX_UnionGroup.h"
#include "tgui/TGui_Button.h"
#include "tgui/TGui_EditField.h"
#include "tgui/TGui_Gauge.h"
#include "tgui/TGui_ListBox.h"
#include "tgui/TGui_Menu.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>

namespace {

// Fixture for the scene tree tests. It starts with one collapsed object, "Figure", that has two
// materials and three groups, with both of their sections open. Tests change the model, call
// Rebuilt() and read the rows it made. Clicks go two ways: Run() calls a template's handler and
// reports the events it queued without running them, while Send(), RightClick() and Choose()
// process the queue, which may rebuild the tree. Row pointers must therefore be looked up again
// after a rebuild or after those three.
class SceneTreeTest : public OffPathScene {
protected:
    SceneTreeTest()
    {
        // Materials and groups are added through Mesh() but Material() searches Object->Mesh, so
        // the fixture relies on the current object being the one that owns Mesh().
        Object = Engine.Managers->ObjectManager->GetCurrentObject();
        Object->SetName("%s", "Figure");
        // Collapsed, the object adds a single row; the expected row lists count on that, and tests
        // that need its vertex, UV or symmetry rows expand it themselves.
        Object->SetCollapsed(true);
        // Added out of alphabetical order on purpose: the rows read Eyes, Skin while item 0 of the
        // list stays Skin, so a sort that also moved the stored list would show.
        for (const char* name : {"Skin", "Eyes"}) {
            auto* material = new TWEMMaterial();
            material->SetName("%s", name);
            Mesh()->GetMaterialList().AddMember(material);
        }
        // Reverse alphabetical order for the same reason: the rows read Arms, Body, Head, and item
        // 0 of the list must still be Head.
        for (const char* name : {"Head", "Body", "Arms"}) {
            auto* group = new TWEMGroup2();
            group->SetName("%s", name);
            Mesh()->GetGroupList().AddMember(group);
        }
        // Both sections have to be open, because a collapsed one has no rows under it and
        // Row("Skin") or Row("Head") would return null.
        Gui->MaterialsFolderState->SetCollapsed(false);
        Gui->GroupsFolderState->SetCollapsed(false);
    }
    KVX_ObjectManagerNode& Panel() { return *Window().ObjectManagerPanel; }
    std::vector<KVX_ManagerListItem*> Rebuilt()
    {
        // Changes to the model do not reach the rows by themselves in these tests, so a rebuild
        // comes before each fresh look. Rows taken from an earlier call should not be used after
        // this one.
        Panel().Rebuild();
        return Panel().Rows();
    }
    std::vector<std::string> Texts()
    {
        // Rebuilds, then writes one leading space for each level of depth, so a vertex row at
        // depth 2 reads "  Vertices - 0" and a comparison checks nesting together with order.
        std::vector<std::string> texts;
        for (KVX_ManagerListItem* row : Rebuilt()) texts.push_back(std::string(row->Depth, ' ') + row->Text->GetName());
        return texts;
    }
    KVX_ManagerListItem* Row(const std::string& text)
    {
        // Searches the rows of the last rebuild without making a new one, and gives the first
        // match or null. With two objects a name can occur more than once ("Figure" has three rows
        // then), so such a row needs a further test such as its OwnerID.
        for (KVX_ManagerListItem* row : Panel().Rows())
            if (text == row->Text->GetName()) return row;
        return nullptr;
    }
    // The 8 x 8 red square left of the toggle.
    static bool HasMarker(const KVX_ManagerListItem& row)
    {
        // Size and the red and green parts are enough to tell the marker from the row's other
        // children; the blue part is not looked at.
        for (TGui_Node* child = row.FirstChild; child; child = child->NextSibling)
            if (child->Width == 8 && child->Height == 8 && child->FaceColour[0] == 1.0f && child->FaceColour[1] == 0.0f)
                return true;
        return false;
    }
    // Runs a row template as the toolkit posts it, and the events it posted.
    std::vector<int32_t> Run(const std::unique_ptr<WEMEvent>& templ, uint8_t button = 0, uint8_t state = 0)
    {
        // The queue is emptied first so that the returned IDs come from this handler alone. The
        // event is a copy, so setting the mouse button and state leaves the row's own template as
        // it was. Nothing queued is processed here: a rebuild the handler asks for does not
        // happen, and the caller's row pointers stay usable for another Run().
        ClearEventQueues();
        WEMEvent event(*templ);
        event.SetMouseButton(button);
        event.SetMouseState(state);
        event.GetHandler()(&event);
        return TakeQueuedEventIDs();
    }
    static bool Posts(const std::vector<int32_t>& ids, int32_t id)
    {
        return std::find(ids.begin(), ids.end(), id) != ids.end();
    }
    static void Send(uint32_t target, int32_t id)
    {
        // Unlike Run(), this goes through the queue: the event finds its receiver by ID, and its
        // effects have taken place when the call returns.
        PostEvent(std::make_unique<WEMEvent>(target, id));
        KVX_ProcessEvents();
    }
    TWEMMaterial* Material(const char* name)
    {
        // Members are held as KVX_Thingy, hence the cast before the name is compared. Null means
        // that no such material is left, which is how the delete test sees its result.
        for (KVX_Thingy* member : Object->Mesh->GetMaterialList().GetMembers())
            if (auto* material = dynamic_cast<TWEMMaterial*>(member);
                material && name == std::string(material->GetName()))
                return material;
        return nullptr;
    }
    // The morph tree, with the preset tree, shown expanded.
    KVX_TopTreeGroup* Morphs()
    {
        // The preset tree is opened as well, so that a preset added by AddPreset() has a row after
        // the next rebuild.
        Engine.Managers->SelectionManager->GetSelectionTree()->SetCollapsed(false);
        KVX_TopTreeGroup* morphs = Engine.Managers->MorphManager->GetMorphTree();
        morphs->SetCollapsed(false);
        return morphs;
    }
    KVX_SelectionUnion* AddPreset(const char* name)
    {
        // The preset goes straight into the tree with no event and no rebuild; call Rebuilt()
        // before looking for its row.
        auto* preset = new KVX_SelectionUnion();
        preset->SetName("%s", name);
        Engine.Managers->SelectionManager->GetSelectionTree()->AddMember(preset);
        return preset;
    }
    KVX_MorphUnion* AddMorph(const char* name, KVX_TreeGroup* folder)
    {
        // The folder may be the morph tree itself or a group inside it. As with AddPreset(), the
        // row appears only after a rebuild.
        auto* morph = new KVX_MorphUnion();
        morph->SetName("%s", name);
        folder->AddMember(morph);
        return morph;
    }

    static void WriteBrokenPicture(const std::string& path)
    {
        // The file is plain text whatever its extension, so a library scan lists it by name while
        // reading it as a picture fails. The folder has to exist already, since fopen creates
        // none.
        std::FILE* broken = std::fopen(path.c_str(), "wb");
        std::fputs("not a picture", broken);
        std::fclose(broken);
    }
    // A library read again from this engine's own folder.
    template <class Update>
    void ScanLibrary(Update update)
    {
        // The scan reads below the global DataRoot, so the root is pointed at the engine's folder
        // for the one call and then put back. The argument is a member function of
        // KVX_Application, which lets the image and the shape library share this helper.
        const std::string dataRoot = WEMSystem().DataRoot;
        WEMSystem().DataRoot = Engine.Root;
        (Engine.App->*update)();
        WEMSystem().DataRoot = dataRoot;
    }
    // The first node of a type under root (depth first) whose name is the text.
    template <class Node>
    static Node* Find(TGui_Node* root, const std::string& name)
    {
        // A child is tested before its own descendants, so an outer node wins over a nested one of
        // the same name. A null root skips the loop and gives null. Floating children are not
        // searched.
        for (TGui_Node* child = root ? root->FirstChild : nullptr; child; child = child->NextSibling) {
            if (auto* node = dynamic_cast<Node*>(child); node && name == child->GetName()) return node;
            if (Node* below = Find<Node>(child, name)) return below;
        }
        return nullptr;
    }
    // A row's right click as the toolkit posts it, after what earlier steps left queued:
    // the menu, emptied first, as it pops up ("text=event", " (off)" on a greyed entry, "-"
    // for a separator).
    std::vector<std::string> RightClick(KVX_ManagerListItem* row, TGui_Menu* menu)
    {
        std::vector<std::string> entries;
        // A missing row or menu is recorded as a failure and gives an empty list, so the caller's
        // comparison fails too and no null pointer is followed.
        if (!row || !menu) {
            ADD_FAILURE() << "no row or menu";
            return entries;
        }
        // Copied into a string now, because processing the events below may destroy the row and
        // its text while the failure message still needs the name.
        const std::string name = row->Text->GetName();
        ClearEventQueues();
        // Without this, entries left by an earlier pop-up could satisfy the test even if the right
        // click filled in nothing.
        menu->DeleteChildren();
        row->OnRightClick(3, 4);
        KVX_ProcessEvents(); // may rebuild the tree: the row is gone
        EXPECT_TRUE(menu->Visible) << name;
        for (TGui_Node* child = menu->FirstChild; child; child = child->NextSibling) {
            // Children that are not menu texts are passed over, so the list holds entries and
            // separators only.
            auto* item = dynamic_cast<TGui_MenuText*>(child);
            if (!item) continue;
            if (item->IsDivider()) {
                entries.emplace_back("-");
                continue;
            }
            std::string entry = std::string(item->GetName()) + "=" +
                                (item->ClickTemplate ? std::to_string(item->ClickTemplate->ID) : "none");
            if (!item->IsEnabled()) entry += " (off)";
            entries.push_back(entry);
        }
        return entries;
    }
    // An entry chosen as a click on it does: the menu closes, and its event and those it
    // posts run, as the idle ticks after the click run them.
    void Choose(TGui_Menu* menu, const std::string& text)
    {
        auto* entry = Find<TGui_MenuText>(menu, text);
        // An ASSERT leaves only this helper, not the test that called it: after a missing entry
        // the test goes on and its later expectations fail as well.
        ASSERT_NE(entry, nullptr) << text;
        entry->OnClick(1, 1);
        EXPECT_FALSE(menu->Visible) << text;
        // An event's handler can post further events, which need another pass. The limit of eight
        // passes keeps a chain that keeps posting from hanging the test.
        for (int tick = 0; tick < 8 && PeekEvent(); ++tick) KVX_ProcessEvents();
    }
    static std::vector<std::string> MemberNames(const KVX_TreeGroup& folder)
    {
        std::vector<std::string> names;
        for (KVX_Thingy* member : folder.GetMembers()) names.emplace_back(member->GetName());
        return names;
    }
    // Remains the fixture's first object even after a test makes another object current, so checks
    // on its mesh do not depend on the selection.
    KVX_Object* Object = nullptr;
};

// ==== rows and guides ====

TEST_F(SceneTreeTest, RowsIndentAlternateTheirShadeAndDrawTheGuidesOfTheirAncestors)
{
    // The qualified call below runs the base class's rebuild and bypasses the object panel's own,
    // which would fill in the scene's rows. The panel is left empty, so the four rows added here
    // are the only ones.
    KVX_ManagerNode& panel = Panel();
    panel.KVX_ManagerNode::Rebuild();
    // Each level indents by 12, and a collapsible row's text moves 12 more to make room for its
    // toggle: depth 3 gives 36, or 48 with a toggle. Guides stand at 12 x (level - 1) for the
    // row's own level and each one above it, so depth 3 has 24, 12 and 0. Depth 0 would have none
    // but for the open folder's line down.
    struct Case {
        int Depth;
        bool Collapsible, Collapsed;
        int TextX;
        std::vector<int> GuideXs; // elbow first
    };
    const Case cases[] = {
        {0, true, false, 12, {0}}, // the expanded folder's line down
        {1, false, false, 12, {0}},
        {3, true, true, 48, {24, 12, 0}},
        {3, false, false, 36, {24, 12, 0}},
    };
    for (const Case& c : cases) {
        KVX_ManagerRow spec;
        spec.Text = "row";
        spec.Depth = c.Depth;
        spec.Collapsible = c.Collapsible;
        spec.Collapsed = c.Collapsed;
        spec.Handler = &KVX_ManagerNode::ToggleCollapsed;
        panel.AddItem(spec);
    }
    const std::vector<KVX_ManagerListItem*> rows = panel.Rows();
    ASSERT_EQ(rows.size(), 4u);
    for (size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(i);
        // Even rows have the full grey of 0.882 and odd rows nine tenths of it, about 0.794.
        const float shade = i % 2 ? 0.9f : 1.0f;
        EXPECT_FLOAT_EQ(rows[i]->FaceColour[0], 0.882f * shade);
        EXPECT_EQ(rows[i]->Text->X, cases[i].TextX);
        std::vector<int> guides;
        for (TGui_Node* child = rows[i]->FirstChild; child; child = child->NextSibling)
            if (auto* guide = dynamic_cast<TGui_TreeGuideNode*>(child)) guides.push_back(guide->X);
        std::vector<int> expected = cases[i].GuideXs;
        // Both lists are sorted because the order in which a row holds its guides is not under
        // test, only their positions.
        std::sort(guides.begin(), guides.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(guides, expected);
    }
    // The elbow of row 2 continues (row 3 is as deep); the last row's stops at y = 6; a
    // collapsed folder gets no line down.
    auto elbow = [](KVX_ManagerListItem* row) {
        for (TGui_Node* child = row->FirstChild; child; child = child->NextSibling)
            if (auto* guide = dynamic_cast<TGui_TreeGuideNode*>(child); guide && guide->Elbow) return guide;
        // The cast gives this return the same type as the one in the loop; a lambda without a
        // declared return type cannot deduce one from a pointer and a bare nullptr.
        return static_cast<TGui_TreeGuideNode*>(nullptr);
    };
    EXPECT_TRUE(elbow(rows[2])->Continues());
    EXPECT_FALSE(elbow(rows[3])->Continues());
    EXPECT_TRUE(rows[2]->CollapseButton->Collapsed);
}

// ==== objects, materials and groups ====

TEST_F(SceneTreeTest, OneObjectListsItsMaterialsAndGroupsWithoutTitleRowsAndTwoWithThem)
{
    // The trees' top folders are rows of their own; one object's materials and groups come
    // straight under the section rows.
    EXPECT_EQ(Texts(), (std::vector<std::string>{"Objects", " Figure", "Selection Presets", "Morphs", "Materials",
                                                 " Eyes", " Skin", "Groups", " Arms", " Body", " Head"}));
    // The rows are sorted; the lists a polygon indexes into keep their order.
    EXPECT_EQ(std::string(Object->Mesh->GetMaterialList().GetItem(0)->GetName()), "Skin");
    // Groups follow the same rule as materials: a polygon's stored index would name another group
    // if showing the tree reordered this list.
    EXPECT_EQ(std::string(Object->Mesh->GetGroupList().GetItem(0)->GetName()), "Head");
    EXPECT_TRUE(HasMarker(*Row("Figure")));
    Object->SetCollapsed(false);
    const std::vector<std::string> expanded = Texts();
    ASSERT_GE(expanded.size(), 8u);
    // Index 2 is the first row below "Objects" and "Figure". The mesh has no geometry, so the
    // counts are 0, and "Display" has three spaces because it lies one level below the UVs row.
    EXPECT_EQ(expanded[2], "  Vertices - 0");
    EXPECT_EQ(expanded[4], "  UVs - 0");
    EXPECT_EQ(expanded[5], "   Display");
    Object->SetCollapsed(true);

    // With a second object the material and group sections need to say whose entries they list, so
    // title rows appear. Adding the object does not make it current, which is why its row has no
    // marker below.
    auto* second = new KVX_Object();
    second->SetName("%s", "Prop");
    second->CreateMesh();
    Engine.Managers->ObjectManager->AddObject(second);
    const std::vector<std::string> texts = Texts();
    EXPECT_EQ(std::count(texts.begin(), texts.end(), " Figure"), 3) << "the object and the two sections' title rows";
    EXPECT_FALSE(HasMarker(*Row("Prop")));
    // A collapsed section lists nothing under it.
    Gui->MaterialsFolderState->SetCollapsed(true);
    // The flag alone leaves the old rows in place, and Row() would still find "Skin" among them.
    Rebuilt();
    EXPECT_EQ(Row("Skin"), nullptr);
}

// A refresh of a panel nobody sees (another tab, or inside the shell behind the viewport
// panels) sorts its trees as a rebuild does and leaves the rows: the panel, once shown,
// holds the rows a rebuild at once makes.
TEST_F(SceneTreeTest, APanelNobodySeesBuildsItsRowsWhenItIsShown)
{
    KVX_TopTreeGroup* morphs = Engine.Managers->MorphManager->GetMorphTree();
    morphs->SetCollapsed(false);
    // Reads the rows as they are. Texts() would rebuild the panel first and hide whether the
    // refresh had left the rows alone.
    const auto shown = [&] {
        std::vector<std::string> texts;
        for (KVX_ManagerListItem* row : Panel().Rows()) texts.push_back(row->Text->GetName());
        return texts;
    };
    // Reads the tree's own member order, which shows the sort even while the rows are out of date.
    const auto names = [&] {
        std::vector<std::string> out;
        for (KVX_Thingy* member : morphs->GetMembers()) out.push_back(member->GetName());
        return out;
    };
    // Counts over both rounds so that no two morphs share a name. The first round adds "Zeta 0"
    // and "Alpha 1", the second "Zeta 2" and "Alpha 3"; sorted, the four are Alpha 1, Alpha 3,
    // Zeta 0, Zeta 2.
    int added = 0;
    for (const bool shell : {false, true}) {
        SCOPED_TRACE(shell ? "inside the shell" : "on another tab");
        // Each round hides the panel in one way only. In the shell round the tree's own tab stays
        // chosen, so the panel can be hidden by nothing but EmbeddedInShell, which is set further
        // down.
        Window().CurrentTab = shell ? KVX_MainWindow::ManagerTreesPage : KVX_MainWindow::ToolWindowPage;
        Window().PrepareFrame();
        // A direct rebuild works on a hidden panel too and gives the rows that the postponed
        // refresh must leave untouched.
        Panel().Rebuild();
        const std::vector<std::string> before = shown();
        for (const char* name : {"Zeta", "Alpha"}) {
            auto* morph = new KVX_MorphUnion();
            morph->SetName("%s %d", name, added++);
            morphs->AddMember(morph);
        }
        EmbeddedInShell = shell;
        // The members were added as Zeta then Alpha, so the sorted order checked below can only
        // come from this call, while the rows stay as they were and are marked stale.
        Window().RebuildSceneTree(true);
        EXPECT_TRUE(Panel().HasStaleRows());
        EXPECT_EQ(shown(), before);
        std::vector<std::string> sorted = names();
        std::sort(sorted.begin(), sorted.end());
        EXPECT_EQ(names(), sorted);
        // Preparing a frame builds stale rows only for a panel that can be seen; here it is still
        // hidden, so the mark must survive.
        Window().PrepareFrame();
        EXPECT_EQ(Panel().HasStaleRows(), true) << "nobody sees it yet";

        EmbeddedInShell = false;
        Window().CurrentTab = KVX_MainWindow::ManagerTreesPage;
        // Now that the panel is visible, this frame makes up for the skipped rebuild. The count
        // grows because the morph tree was opened at the start and the two new morphs have rows.
        Window().PrepareFrame();
        EXPECT_FALSE(Panel().HasStaleRows());
        const std::vector<std::string> afterShowing = shown();
        EXPECT_GT(afterShowing.size(), before.size());
        Panel().Rebuild();
        EXPECT_EQ(afterShowing, shown());
    }
}

// Uses Run() throughout, so event 12022, the request for a rebuild, is seen in the queue but not
// carried out. That keeps the prop row valid over several clicks, and it shows a click that
// changes no flag by the absence of the event.
TEST_F(SceneTreeTest, RowClicksSelectInTheirTreeAndAskARebuildOnlyWhenAFlagChanged)
{
    Rebuilt();
    auto* second = new KVX_Object();
    second->SetName("%s", "Prop");
    second->CreateMesh();
    Engine.Managers->ObjectManager->AddObject(second);
    Rebuilt();
    KVX_ManagerListItem* prop = Row("Prop");
    ASSERT_NE(prop, nullptr);
    // Shift or Alt never changes the current object, only the selection.
    for (bool shift : {true, false}) {
        // The first round holds Shift alone and the second Alt alone. Both must change a selection
        // flag, since the rebuild is expected each time, yet leave the current object as it is.
        WEMSystem().SetShiftDown(shift);
        WEMSystem().SetAltDown(!shift);
        EXPECT_TRUE(Posts(Run(prop->ClickTemplate), 12022));
        EXPECT_EQ(Engine.Managers->ObjectManager->GetCurrentObject(), Object);
    }
    // The modifier state is global, so it is cleared before the plain click, which is the one
    // expected to change the current object.
    WEMSystem().SetShiftDown(false);
    WEMSystem().SetAltDown(false);
    EXPECT_TRUE(Posts(Run(prop->ClickTemplate), 12022));
    EXPECT_EQ(Engine.Managers->ObjectManager->GetCurrentObject(), second);
    // The only selected row clicked again: nothing changed, no rebuild.
    EXPECT_FALSE(Posts(Run(prop->ClickTemplate), 12022));

    // A material row selects in the mesh's list, and its double click asks "Select Material(s)"
    // and deselects the object tree.
    Rebuilt();
    // The row is chosen by its owner's ID as well as by name. The second object is current at this
    // point, so the click must select in the mesh of the row's owner and not in that of the
    // current object.
    KVX_ManagerListItem* skin = nullptr;
    for (KVX_ManagerListItem* row : Panel().Rows())
        if (std::string(row->Text->GetName()) == "Skin" && row->OwnerID == Object->GetID()) skin = row;
    ASSERT_NE(skin, nullptr);
    EXPECT_TRUE(Posts(Run(skin->ClickTemplate), 12022));
    EXPECT_TRUE(Material("Skin")->IsSelected());
    EXPECT_FALSE(Material("Eyes")->IsSelected());
    // Already true after the single click on the material row, before its double click runs.
    EXPECT_FALSE(second->IsSelected());
    EXPECT_TRUE(Posts(Run(skin->DoubleClickTemplate), 6023));
    KVX_ManagerListItem* head = Row("Head");
    ASSERT_NE(head, nullptr);
    const std::vector<int32_t> ids = Run(head->DoubleClickTemplate);
    EXPECT_TRUE(Posts(ids, 6024));
    TWEMGroup2List& groups = Object->Mesh->GetGroupList();
    EXPECT_TRUE(groups.GetItem(groups.FindIndexByName("Head", false))->IsSelected());
    // The section toggles flip the folder state; an unknown id is an error box.
    KVX_ManagerListItem* materials = Row("Materials");
    EXPECT_TRUE(Posts(Run(materials->CollapseButton->ClickTemplate), 12022));
    EXPECT_TRUE(Gui->MaterialsFolderState->IsCollapsed());
    // The handler is called directly with a source ID that belongs to no folder state, so its
    // return value can be checked: it reports false.
    WEMEvent unknown(&KVX_MainWindow::ToggleFolderState, 0xFFFFFFF0u, -1);
    EXPECT_FALSE(KVX_MainWindow::ToggleFolderState(&unknown));
}

// ==== presets and morphs ====

TEST_F(SceneTreeTest, PresetsAndMorphsShowTheirTypesGaugesLimitsAndEmptyFolderLines)
{
    KVX_TopTreeGroup* morphs = Morphs();
    AddPreset("Face")->SetCollapsed(false);
    KVX_MorphUnion* smile = AddMorph("Smile", morphs);
    // The gauge shows strengths as percentages, 100 times the stored value: -0.5 becomes -50, 2.0
    // becomes 200 and 0.25 becomes 25.
    smile->MinStrength = -0.5f;
    smile->MaxStrength = 2.0f;
    smile->Strength = 0.25f;
    auto* empty = new KVX_MorphUnionGroup();
    empty->SetName("%s", "Empty");
    empty->SetCollapsed(false);
    morphs->AddChild(empty);
    RegisterThingy(empty);

    Rebuilt();
    ASSERT_NE(Row("Type: Vertex"), nullptr) << "a preset whose members are all gone reports type 0";
    // Gauges are looked up by the morph's ID, which stays the same over rebuilds while the gauge
    // itself is made anew with its row.
    TGui_Gauge* gauge = Panel().MorphGauge(smile->GetID());
    ASSERT_NE(gauge, nullptr);
    EXPECT_EQ(gauge->X, 180);
    EXPECT_FLOAT_EQ(gauge->Minimum, -50.0f);
    EXPECT_FLOAT_EQ(gauge->Maximum, 200.0f);
    EXPECT_FLOAT_EQ(gauge->Value, 25.0f);
    ASSERT_TRUE(gauge->FloatBinding && gauge->ButtonTemplate);
    EXPECT_EQ(gauge->FloatBinding->ID, 2040);
    EXPECT_EQ(gauge->ButtonTemplate->ID, 2041);
    EXPECT_EQ(Row("Min Strength"), nullptr) << "a collapsed morph shows only its row";
    KVX_ManagerListItem* line = Row("(No morphs in this folder)");
    ASSERT_NE(line, nullptr);
    ASSERT_TRUE(line->DropTemplate);
    EXPECT_EQ(line->DropTemplate->ID, 1001);
    // The line stands in for the missing members: its drop event names the folder in parameter 0,
    // so an empty folder still has a place to drop onto.
    EXPECT_EQ(line->DropTemplate->IDParameters[0], empty->GetID());

    // The press makes the morph current (the red marker); expanded, its two limit fields.
    EXPECT_TRUE(Posts(Run(Row("Smile")->ButtonTemplate), 12022));
    EXPECT_EQ(Engine.Managers->MorphManager->GetCurrentMorphUnionID(), smile->GetID());
    smile->SetCollapsed(false);
    Rebuilt();
    EXPECT_TRUE(HasMarker(*Row("Smile")));
    // Gathers the edit fields of the whole panel in row order. Asserting exactly two makes sure
    // that they are this morph's minimum and maximum, in that order, before they are indexed.
    std::vector<TGui_EditText*> fields;
    for (KVX_ManagerListItem* row : Panel().Rows())
        for (TGui_Node* child = row->FirstChild; child; child = child->NextSibling)
            if (auto* field = dynamic_cast<TGui_EditText*>(child)) fields.push_back(field);
    ASSERT_EQ(fields.size(), 2u);
    EXPECT_FLOAT_EQ(fields[0]->Field->Value, -50.0f);
    EXPECT_FLOAT_EQ(fields[1]->Field->Value, 200.0f);
    EXPECT_EQ(fields[1]->Field->ChangeTemplate->ID, 5012);
    // The limit field's change event carries the ID of the morph's gauge. The gauge is looked up
    // afresh because the rebuild after expanding has replaced the one held above.
    EXPECT_EQ(fields[1]->Field->ChangeTemplate->IDParameters[0], Panel().MorphGauge(smile->GetID())->GetID());
}

// ==== the material editor ====

TEST_F(SceneTreeTest, TheMaterialEditorShowsTheShownChannelsAndOneEditorPerMaterial)
{
    Rebuilt();
    TWEMMaterial* skin = Material("Skin");
    KVX_ManagerListItem* row = Row("Skin");
    ASSERT_TRUE(row && row->CollapseButton);
    Run(row->CollapseButton->ClickTemplate);
    // The editor is found by the material's ID; Run() called the toggle's handler directly, so the
    // window exists at once without processing the queue.
    KVX_SingleMaterialEditorWindow* editor = Window().FindMaterialEditor(skin->GetID());
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(std::string(editor->GetName()), "Skin (Figure)");
    // One row per shown channel after the header; Glossy is not shown.
    std::vector<std::string> channels;
    for (const KVX_SingleMaterialEditorWindow::ChannelRow& r : editor->Rows) channels.push_back(r.Channel);
    EXPECT_EQ(channels,
              (std::vector<std::string>{"Color", "Transparency", "Bump", "Displacement", "Specular", "Ambient"}));
    // One header and the six channel rows listed above.
    EXPECT_EQ(editor->CountChildren(), 7);
    // Returns a copy of the row's record. Its fields are IDs and not pointers, so the callers
    // resolve them with GetThingyAs when they need the widget; a channel that has no row gives a
    // default record.
    auto channelRow = [&](const std::string& channel) {
        for (const KVX_SingleMaterialEditorWindow::ChannelRow& r : editor->Rows)
            if (r.Channel == channel) return r;
        return KVX_SingleMaterialEditorWindow::ChannelRow();
    };
    // The colour button is told from the row's other buttons by its place and width: x = 75 and 20
    // wide.
    auto colourButtons = [&](const std::string& channel) {
        int n = 0;
        for (TGui_Node* c = GetThingyAs<TGui_Node>(channelRow(channel).RowID)->FirstChild; c; c = c->NextSibling)
            n += dynamic_cast<TGui_Button*>(c) && c->Width == 20 && c->X == 75;
        return n;
    };
    EXPECT_EQ(colourButtons("Color"), 1);
    EXPECT_EQ(colourButtons("Transparency"), 0) << "a colour only with HasColor";
    EXPECT_EQ(GetThingyAs<TGui_DropDownBox>(channelRow("Transparency").MapBoxID)->ValueButton->GetName(),
              std::string("<NONE>"));
    EXPECT_NE(channelRow("Bump").OffsetID, 0u) << "Bump has its offset";
    EXPECT_NE(channelRow("Displacement").OffsetID, 0u);
    EXPECT_EQ(channelRow("Color").OffsetID, 0u);
    // "<NONE>" chooses map source 0.
    TGui_DropDownBox* box = GetThingyAs<TGui_DropDownBox>(channelRow("Color").MapBoxID);
    ASSERT_NE(box, nullptr);
    // "<NONE>" is the first entry of the map menu, and parameter 3 of its event carries the chosen
    // map source.
    auto* none = dynamic_cast<TGui_MenuText*>(box->GetMenu()->FirstChild);
    ASSERT_TRUE(none && none->ClickTemplate);
    EXPECT_EQ(none->ClickTemplate->ID, 13007);
    EXPECT_EQ(none->ClickTemplate->IDParameters[3], 0u);

    // A strength gauge's change stores its value x 0.01 (1041 reads the sending gauge).
    auto* bump = GetThingyAs<TGui_Gauge>(channelRow("Bump").StrengthID);
    ASSERT_NE(bump, nullptr);
    EXPECT_FLOAT_EQ(bump->Minimum, -100.0f);
    // Setting the value and announcing it are separate steps here. NotifyChange sends the gauge's
    // event, and processing the queue stores 50 x 0.01 = 0.5 in the channel.
    bump->SetValue(50.0f, false);
    bump->NotifyChange();
    KVX_ProcessEvents();
    EXPECT_FLOAT_EQ(skin->GetChannel("Bump")->Strength, 0.5f);

    // A second open toggle brings the same editor; the expanded toggle closes it.
    Rebuilt();
    EXPECT_FALSE(Row("Skin")->CollapseButton->Collapsed);
    // The handler reads the Collapsed flag of the button that sent the event, so the test sets
    // that flag and the source by hand. True asks to open an editor that is already open; false,
    // further down, asks to close it.
    WEMEvent again(*Row("Skin")->CollapseButton->ClickTemplate);
    Row("Skin")->CollapseButton->Collapsed = true;
    again.SetSourceObject(Row("Skin")->CollapseButton);
    KVX_ObjectManagerNode::ToggleMaterialEditor(&again);
    EXPECT_EQ(Window().FindMaterialEditor(skin->GetID()), editor);
    int editors = 0;
    // An editor may sit in either of the window's two child lists, so both are walked before
    // saying that there is only one.
    for (TGui_Node* list : {Window().FirstChild, Window().FirstFloatingChild})
        for (TGui_Node* c = list; c; c = c->NextSibling)
            editors += dynamic_cast<KVX_SingleMaterialEditorWindow*>(c) != nullptr;
    EXPECT_EQ(editors, 1);
    Row("Skin")->CollapseButton->Collapsed = false;
    KVX_ObjectManagerNode::ToggleMaterialEditor(&again);
    EXPECT_EQ(Window().FindMaterialEditor(skin->GetID()), nullptr);

    // An editor whose material is gone marks itself for deletion at its next refresh.
    Run(Row("Eyes")->CollapseButton->ClickTemplate);
    TWEMMaterial* eyes = Material("Eyes");
    KVX_SingleMaterialEditorWindow* other = Window().FindMaterialEditor(eyes->GetID());
    ASSERT_NE(other, nullptr);
    // The material is taken out of the list before it is deleted, so the list does not keep a
    // dangling pointer. The editor had to be looked up earlier, because the search needs the
    // material's ID.
    Mesh()->GetMaterialList().GetMembers().Remove(eyes);
    delete eyes;
    // Drops what the toggle left queued, so the 12022 found below must come from the refresh.
    ClearEventQueues();
    Window().RefreshMaterialEditors();
    // The window is marked and not destroyed during the refresh, so the pointer can still be read
    // here.
    EXPECT_TRUE(other->DeletePending);
    EXPECT_TRUE(Posts(TakeQueuedEventIDs(), 12022));
}

// The slider reaches the scene box's farther face on the mesh's axis, and the axis the
// user picks in the row's drop-down.
TEST_F(SceneTreeTest, TheSymmetryOffsetSliderSpansTheManagersRangeOnTheMeshsAxis)
{
    KVX_ObjectManager& objects = *Engine.Managers->ObjectManager;
    Object->SetCollapsed(false);
    Mesh()->SymmetryAxis = 0;
    Mesh()->SymmetryOffset = 0.125f;
    // The range on an axis is the larger distance of the two faces from zero: on X max(2.5, 4) =
    // 4, on Y max(7, 1) = 7 and on Z 0. Y has its farther face on the negative side, so a range
    // taken from the maximum alone would fail.
    const float low[3] = {-2.5f, -7.0f, 0.0f}, high[3] = {4.0f, 1.0f, 0.0f};
    for (int a = 0; a < 3; ++a) {
        objects.SceneMin[a] = low[a];
        objects.SceneMax[a] = high[a];
    }
    Rebuilt();
    // The offset row exists only because the object was expanded above.
    auto* offset = Find<TGui_TextAndGauge>(&Panel(), "Offset");
    ASSERT_NE(offset, nullptr);
    EXPECT_EQ(offset->Gauge->Minimum, -4.0f);
    EXPECT_EQ(offset->Gauge->Maximum, 4.0f);
    EXPECT_FLOAT_EQ(offset->Gauge->GetValue(), 0.125f);

    // X comes last so that the range has to return from 0 to its first value of 4.
    const struct {
        const char* Axis;
        float Range;
    } axes[] = {{"Y", 7.0f}, {"Z", 0.0f}, {"X", 4.0f}};
    for (const auto& a : axes) {
        // Looked up in each round, since the rebuild at the end of the previous one replaced the
        // row and its drop-down.
        auto* box = Find<TGui_DropDownBox>(&Panel(), "Axis");
        ASSERT_NE(box, nullptr);
        auto* entry = Find<TGui_MenuText>(box->GetMenu(), a.Axis);
        ASSERT_NE(entry, nullptr) << a.Axis;
        entry->OnClick(1, 1);
        KVX_ProcessEvents();
        // The pick does not rebuild the tree; its next rebuild shows the new axis.
        Rebuilt();
        offset = Find<TGui_TextAndGauge>(&Panel(), "Offset");
        ASSERT_NE(offset, nullptr) << a.Axis;
        EXPECT_EQ(offset->Gauge->Minimum, -a.Range) << a.Axis;
        EXPECT_EQ(offset->Gauge->Maximum, a.Range) << a.Axis;
        EXPECT_FALSE(offset->Gauge->HasMinimum || offset->Gauge->HasMaximum) << "typed values go past it";
    }
}

// The channel's name carries its help text (its title line bold, as every hint's); a
// channel the renderer ignores says so.
TEST_F(SceneTreeTest, AMaterialEditorsChannelNamesCarryTheirHelpTexts)
{
    Rebuilt();
    TWEMMaterial* skin = Material("Skin");
    // Glossy is not shown by default and the editor makes rows for shown channels only, so the
    // flag is set before the editor opens.
    skin->GetChannel("Glossy")->Shown = true;
    Run(Row("Skin")->CollapseButton->ClickTemplate);
    KVX_SingleMaterialEditorWindow* editor = Window().FindMaterialEditor(skin->GetID());
    ASSERT_NE(editor, nullptr);
    const struct {
        const char* Channel;
        const char* Hint;
    } cases[] = {
        {"Color", "[b]Color[/b]\n- The color channel of the material."},
        {"Transparency", "[b]Transparency[/b]\n- The transparency channel of the material."},
        {"Bump", "[b]Bump[/b]\n- The bump channel of the material."},
        {"Displacement", "[b]Displacement[/b]\n- The displacement channel of the material."},
        {"Specular", "[b]Specular[/b]\n- The specular channel of the material."},
        {"Ambient", "[b]Ambient[/b]\n- The ambient channel of the material."},
        {"Glossy", "[b]Glossy[/b]\nYou may paint on this channel, however it's effects will not show up in "
                   "velvoraPrism's renderer."},
    };
    for (const auto& c : cases) {
        // Points into the editor's own rows, which is sound while nothing in the loop refreshes
        // the editor.
        const KVX_SingleMaterialEditorWindow::ChannelRow* shown = nullptr;
        for (const auto& r : editor->Rows)
            if (r.Channel == c.Channel) shown = &r;
        ASSERT_NE(shown, nullptr) << c.Channel;
        // The name text is searched for inside the channel's own row, so an equal word elsewhere
        // in the editor cannot be taken for it.
        auto* name = Find<TGui_Text>(GetThingyAs<TGui_Node>(shown->RowID), c.Channel);
        ASSERT_NE(name, nullptr) << c.Channel;
        EXPECT_STREQ(name->GetDescription(), c.Hint);
    }
}

// ==== the rows' menus ====

TEST_F(SceneTreeTest, AnObjectRowsRightClickRefillsTheObjectsMenuAndItsEntriesWork)
{
    Rebuilt();
    // Deselected first, so that the selection checked after the right click can only come from
    // that click.
    Object->SetSelected(false);
    EXPECT_EQ(RightClick(Row("Figure"), Window().ObjectsMenu),
              (std::vector<std::string>{"Create Object Folder...=4001", "Rename=4002", "Delete=4004"}));
    EXPECT_TRUE(Object->IsSelected()) << "the row under the pointer is the one the menu acts on";
    Choose(Window().ObjectsMenu, "Create Object Folder...");
    // The scene had no object folder before, so the first child group is the new one.
    KVX_TreeGroup* folder = Engine.Managers->ObjectManager->GetObjectTree()->GetFirstChildGroup();
    ASSERT_NE(folder, nullptr);
    KVX_RenameWindow& rename = *Window().RenameWindow;
    ASSERT_TRUE(rename.IsOpen()) << "the new folder is named in the rename window";
    EXPECT_EQ(rename.GetText(), "New Folder");
    // The carriage return confirms the window; the name reaches the folder only by way of the
    // rename window's text.
    Type("Props\r");
    EXPECT_STREQ(folder->GetName(), "Props");

    // Rename on the object row renames the object.
    Rebuilt();
    // The menu works on the selection, so the object's row is right-clicked again to make it the
    // target and not the folder just made.
    RightClick(Row("Figure"), Window().ObjectsMenu);
    Choose(Window().ObjectsMenu, "Rename");
    ASSERT_TRUE(rename.IsOpen());
    EXPECT_EQ(rename.GetText(), "Figure");
    Type("Body\r");
    EXPECT_STREQ(Object->GetName(), "Body");
}

// The right click must select the row's own union before the menu is filled in, because entries
// such as Rename and Delete would otherwise be greyed and read " (off)". The chosen entries then
// run on the real trees, and the results are read from the tree members, so no rebuild is needed
// to see them.
TEST_F(SceneTreeTest, PresetAndMorphRowsRefillTheirMenusForTheRowUnderThePointer)
{
    KVX_TopTreeGroup* morphs = Morphs();
    KVX_TopTreeGroup* presets = Engine.Managers->SelectionManager->GetSelectionTree();
    KVX_SelectionUnion* preset = AddPreset("Face");
    AddMorph("Smile", morphs);
    Rebuilt();

    // The row's own union becomes the selected one, so the entries that need one are on;
    // the menu of a row holds no selection edit items.
    EXPECT_EQ(RightClick(Row("Face"), Window().SelectMenu),
              (std::vector<std::string>{"Create Selection Preset...=6002", "Create Selection Folder...=6003", "-",
                                        "Apply Selection(s)=6022", "Rename=6005", "Replace Selection=6021",
                                        "Delete=6007", "Duplicate=6020"}));
    EXPECT_TRUE(preset->IsSelected());
    Choose(Window().SelectMenu, "Rename");
    KVX_RenameWindow& rename = *Window().RenameWindow;
    ASSERT_TRUE(rename.IsOpen());
    EXPECT_EQ(rename.GetText(), "Face");
    Type("Jaw\r");
    EXPECT_EQ(MemberNames(*presets), std::vector<std::string>{"Jaw"});

    Rebuilt();
    EXPECT_EQ(RightClick(Row("Smile"), Window().MorphsMenu),
              (std::vector<std::string>{"Create New Morph...=5001", "Create Morph Folder...=5002", "-", "Rename=5005",
                                        "Delete=5007", "Duplicate=5008", "Spawn=5009", "Bake=5010"}));
    Choose(Window().MorphsMenu, "Duplicate");
    EXPECT_EQ(MemberNames(*morphs), (std::vector<std::string>{"Smile", "Smile Copy"}));
}

// Delete works on the highlighted entry, so each half first clicks the row with Run(). That leaves
// the requested rebuild unprocessed, hence the explicit Rebuilt() before the row is looked up
// again for its right click.
TEST_F(SceneTreeTest, MaterialAndGroupRowsRefillTheirMenusAndDeleteTheHighlightedEntry)
{
    Rebuilt();
    EXPECT_EQ(
        RightClick(Row("Skin"), Window().MaterialsMenu),
        (std::vector<std::string>{"Create New Material...=9001", "-", "Assign Selection Polygons To Material=9003",
                                  "Rename=9005", "Delete=9004", "-", "Copy Material=9006", "Paste Material=9007"}));
    // The first right click only served to read the entries. Hiding the menu makes RightClick()'s
    // check that it is visible mean something the second time.
    Window().MaterialsMenu->Hide();
    Run(Row("Skin")->ClickTemplate);
    Rebuilt();
    RightClick(Row("Skin"), Window().MaterialsMenu);
    Choose(Window().MaterialsMenu, "Delete");
    EXPECT_EQ(Material("Skin"), nullptr);
    // Only the highlighted material goes; its neighbour stays in the list.
    EXPECT_NE(Material("Eyes"), nullptr);

    Rebuilt();
    Run(Row("Body")->ClickTemplate);
    Rebuilt();
    EXPECT_EQ(RightClick(Row("Body"), Window().GroupsMenu),
              (std::vector<std::string>{"Create New Group...=10001", "-", "Assign Selected Polygons To Group=10003",
                                        "Rename=10005", "Delete=10004"}));
    Choose(Window().GroupsMenu, "Delete");
    const TWEMGroup2List& groups = Mesh()->GetGroupList();
    // A negative index means that no group has the name.
    EXPECT_LT(groups.FindIndexByName("Body", false), 0);
    EXPECT_GE(groups.FindIndexByName("Head", false), 0);
    EXPECT_GE(groups.FindIndexByName("Arms", false), 0);
}

// ==== the brush libraries ====

TEST(BrushLibraryNames, StripSortPrefixDropsALeadingNumberAndOneSeparator)
{
    // The prefix is a run of digits and at most one separator, here an underscore, a hyphen or a
    // dot. "99Clouds" shows that the separator is optional. Where nothing would be left, as with
    // "12" and "5_", the name stays whole so that the folder keeps a label.
    const std::pair<const char*, const char*> cases[] = {
        {"01_Brushes", "Brushes"}, {"12", "12"},       {"3-Stars", "Stars"}, {"7.Rocks", "Rocks"},
        {"99Clouds", "Clouds"},    {"Plain", "Plain"}, {"5_", "5_"},         {"", ""}};
    for (const auto& [name, shown] : cases)
        EXPECT_EQ(KVX_BrushTextureManagerNode::StripSortPrefix(name), shown) << name;
}

// Scans real files from a temporary folder and follows them through the pop-up: grid layout,
// thumbnails, and the pick event's effect on the brush. It then compares the image library with
// the shape library, the same class set up without options and with inverted pictures.
TEST_F(SceneTreeTest, TheLibrariesShowGridsOfThumbnailsAndAnUnreadableFileWhiteOnce)
{
    namespace fs = std::filesystem;
    const std::string folder = Engine.Root + "Images/02_Test/";
    fs::create_directories(folder);
    std::vector<unsigned char> red(16 * 16 * 3, 0);
    // Three bytes to a pixel, so a step of 3 sets the red part alone.
    for (size_t i = 0; i < red.size(); i += 3) red[i] = 250;
    for (int i = 0; i < 9; ++i)
        ASSERT_TRUE(SaveImageFile(folder + "Red" + std::to_string(i) + ".png", red.data(), 16, 16, false));
    WriteBrokenPicture(folder + "Broken.png");
    ScanLibrary(&KVX_Application::UpdateBrushImageLibrary);
    KVX_TopTreeGroup& tree = *Engine.App->BrushImageTree;
    KVX_TreeGroup* test = tree.GetFirstChildGroup();
    ASSERT_NE(test, nullptr);
    // Only an open folder has its files laid out, so this has to come before the rebuild.
    test->SetCollapsed(false);

    KVX_BrushTextureManagerNode& library = *Window().BrushImageLibrary;
    library.Width = 160; // four cells a grid row after the indent
    library.Rebuild();
    std::vector<int> cellsPerRow;
    KVX_ManagerListItem* folderRow = nullptr;
    for (KVX_ManagerListItem* row : library.List->Rows()) {
        if (std::string(row->Text->GetName()) == "Test") folderRow = row;
        int cells = 0;
        // Every button in a row is a cell except the folder's collapse toggle. Rows without cells,
        // such as folder labels, are left out of the counts.
        for (TGui_Node* c = row->FirstChild; c; c = c->NextSibling)
            cells += dynamic_cast<TGui_Button*>(c) && c != row->CollapseButton;
        if (cells) cellsPerRow.push_back(cells);
    }
    ASSERT_NE(folderRow, nullptr) << "the folder's label loses its sort prefix";
    // The top folder's two special entries, then the ten files in rows that fit the width.
    // Cells at x = 24, 56, 88, 120: the next would end past 160 with the padding of 4.
    const int perRow = 4;
    // The first grid row belongs to the top folder and holds its two special entries, so the count
    // of files below starts at index 1.
    EXPECT_EQ(cellsPerRow.front(), 2);
    int files = 0;
    for (size_t i = 1; i < cellsPerRow.size(); ++i) {
        EXPECT_LE(cellsPerRow[i], perRow);
        files += cellsPerRow[i];
    }
    EXPECT_EQ(files, 10);

    TBrushImageLibraryEntry* broken = nullptr;
    for (KVX_Thingy* member : test->GetMembers())
        if (std::string(member->GetName()) == "Broken") broken = dynamic_cast<TBrushImageLibraryEntry*>(member);
    ASSERT_TRUE(broken && broken->Thumbnail);
    // An unreadable file still gets a thumbnail of the usual width of 32, filled with white.
    EXPECT_EQ(broken->Thumbnail->GetWidth(), 32);
    EXPECT_EQ(broken->Thumbnail->GetPixels()[0], 255);
    // Keeps the address only. The same pointer after another rebuild shows that the failed file
    // was not tried again.
    TWEMImageMap* kept = broken->Thumbnail.get();
    library.Rebuild();
    EXPECT_EQ(broken->Thumbnail.get(), kept) << "the file is not read again";

    // A click posts the pick event with the entry; the load entry posts the file dialog's.
    TBrushImageLibraryEntry* first = dynamic_cast<TBrushImageLibraryEntry*>(test->GetMembers()[1]);
    // Member 0 is "Broken" when the files are in name order, so member 1 is one of the red
    // pictures and can be picked.
    ASSERT_NE(first, nullptr);
    // Shown first so that the pick can be seen to close it.
    library.Show();
    Send(first->GetID(), 14006);
    EXPECT_TRUE(Engine.Managers->BrushTileManager->HasBrushImage);
    EXPECT_FALSE(library.Visible);
    // The top folder's first member is the entry for no texture; picking it takes the brush image
    // away again.
    TBrushImageLibraryEntry* none = dynamic_cast<TBrushImageLibraryEntry*>(tree.GetMembers()[0]);
    ASSERT_TRUE(none && std::string(none->GetName()) == TBrushImageLibraryEntry::NoTextureName);
    Send(none->GetID(), 14006);
    EXPECT_FALSE(Engine.Managers->BrushTileManager->HasBrushImage);

    // The shape panel has no options, takes the whole height less 2 and shows its pictures
    // inverted (a white shape's thumbnail is black).
    fs::create_directories(Engine.Root + "BrushShapes/01_Round/");
    const std::vector<unsigned char> white(16 * 16 * 3, 255);
    ASSERT_TRUE(SaveImageFile(Engine.Root + "BrushShapes/01_Round/White.png", white.data(), 16, 16, false));
    ScanLibrary(&KVX_Application::UpdateBrushShapeLibrary);
    KVX_TreeGroup* round = Engine.App->BrushShapeTree->GetFirstChildGroup();
    ASSERT_TRUE(round && round->GetMembers().Count() == 1);
    round->SetCollapsed(false);
    KVX_BrushTextureManagerNode& shapes = *Window().BrushShapeLibrary;
    // The pop-up finds its tree through this ID, so it is set to the tree just scanned before the
    // rebuild.
    shapes.LibraryID = Engine.App->BrushShapeTree->GetID();
    shapes.Rebuild();
    auto* shape = dynamic_cast<TBrushImageLibraryEntry*>(round->GetMembers()[0]);
    ASSERT_TRUE(shape && shape->Thumbnail && shape->Thumbnail->HasPixels());
    // White is stored as 255 and shown inverted as 255 - 255 = 0.
    EXPECT_EQ(shape->Thumbnail->GetPixels()[0], 0);
    EXPECT_FALSE(shapes.Options->Visible);
    EXPECT_EQ(shapes.Frame->Height, shapes.Height - 2);
    EXPECT_TRUE(library.Options->Visible);
    // The options take 90 of the height on top of the 2 that both panels leave free.
    EXPECT_EQ(library.Frame->Height, library.Height - 92);
    // 14004 shows the image pop-up above its strip button.
    Send(0, 14004);
    EXPECT_TRUE(library.Visible);
}

// A library picture that no brush can use shows white without being decoded, and
// picking it (or one that cannot be read) keeps the texture in use, with a warning.
TEST_F(SceneTreeTest, ALibraryPictureABrushCannotUseShowsWhiteAndKeepsTheTextureWhenPicked)
{
    namespace fs = std::filesystem;
    // Static because the callback below captures nothing and can reach only a variable of static
    // duration. It is cleared at the start, since such a vector outlives a single run of the test.
    static std::vector<std::string> warnings;
    warnings.clear();
    WEMSystem().SetWarningCallback([](const char* text) { warnings.push_back(text); });
    // The prefixes A, B and C fix the order of the members, so that entry(0) is the usable
    // picture, entry(1) the unreadable one and entry(2) the one that is too wide.
    const std::string folder = Engine.Root + "Images/04_Odd/";
    fs::create_directories(folder);
    const std::vector<unsigned char> red(16 * 16 * 3, 250);
    ASSERT_TRUE(SaveImageFile(folder + "A-Red.png", red.data(), 16, 16, false));
    WriteBrokenPicture(folder + "B-Broken.png");
    fs::copy_file(std::string(VP_TEST_DATA_DIR) + "/bad/png_4097x16_rgba_no_data.png", folder + "C-Wide.png");
    ScanLibrary(&KVX_Application::UpdateBrushImageLibrary);
    KVX_TreeGroup* odd = Engine.App->BrushImageTree->GetFirstChildGroup();
    ASSERT_TRUE(odd && odd->GetMembers().Count() == 3);
    odd->SetCollapsed(false);
    KVX_BrushTextureManagerNode& library = *Window().BrushImageLibrary;
    library.Rebuild();
    const auto entry = [&](int i) { return dynamic_cast<TBrushImageLibraryEntry*>(odd->GetMembers()[size_t(i)]); };
    ASSERT_TRUE(entry(2) && entry(2)->Thumbnail);
    EXPECT_EQ(entry(2)->Thumbnail->GetWidth(), 32);
    EXPECT_EQ(entry(2)->Thumbnail->GetPixels()[0], 255);

    KVX_BrushTileManager& tiles = *Engine.Managers->BrushTileManager;
    // A good texture is put in use first, so that the refused picks have something to keep.
    Send(entry(0)->GetID(), 14006);
    ASSERT_TRUE(tiles.HasBrushImage);
    const std::string red16 = folder + "A-Red.png";
    EXPECT_EQ(Engine.Managers->IOManager->BrushTileImageFileName, red16);
    for (int i : {1, 2}) {
        warnings.clear();
        Send(entry(i)->GetID(), 14006);
        EXPECT_TRUE(tiles.HasBrushImage);
        // 16 is the width of A-Red.png, so the pixels as well as the file name are still those of
        // the first pick.
        EXPECT_EQ(tiles.SourceImage.GetWidth(), 16);
        EXPECT_EQ(Engine.Managers->IOManager->BrushTileImageFileName, red16);
        ASSERT_EQ(warnings.size(), 1u);
        // rfind with position 0 tests whether the warning starts with this text; the reason after
        // the colon is left open.
        EXPECT_EQ(warnings[0].rfind("Cannot open the file " + entry(i)->GetFilePath() + ": ", 0), 0u) << warnings[0];
    }
    // Takes the callback out so that warnings from later tests do not end up in this list.
    WEMSystem().SetWarningCallback(nullptr);
}

// Lets a rebuild fill the thumbnails with a pool of four, moves them aside, makes each again with
// a direct MakeThumbnail() call and compares the bytes. The pooled pictures are then put back, and
// the files are deleted to prove that a later rebuild uses what is kept.
TEST_F(SceneTreeTest, AFoldersThumbnailsMadeOnTheWorkersEqualThoseMadeOneByOneAndAreNotRemade)
{
    namespace fs = std::filesystem;
    const std::string folder = Engine.Root + "Images/03_Many/";
    fs::create_directories(folder);
    // Pictures of several sizes and patterns, so a thumbnail given to the wrong entry or
    // resampled from a half-decoded picture differs.
    const int count = 24;
    for (int i = 0; i < count; ++i) {
        // Widths run from 40 to 201 and heights from 30 to 55, so pictures handled at the same
        // time differ in size and take unequal time to decode.
        const int w = 40 + 7 * i, h = 30 + 5 * (i % 6);
        std::vector<unsigned char> pixels(size_t(w) * h * 3);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                unsigned char* p = &pixels[(size_t(y) * w + x) * 3];
                // Red rises from left to right, green changes with the row and the picture's
                // number, and blue makes a pattern whose stripe width depends on the number, so
                // two pictures do not shrink to the same thumbnail.
                p[0] = static_cast<unsigned char>(x * 255 / w);
                p[1] = static_cast<unsigned char>((y * 37 + i * 11) & 255);
                p[2] = static_cast<unsigned char>(((x / (1 + i % 5)) + y) % 2 ? 230 : 20 + i);
            }
        char name[32];
        // The number has two digits so that name order equals number order, and P99 below comes
        // last, where entries.back() expects the broken file.
        std::snprintf(name, sizeof name, "P%02d.png", i);
        ASSERT_TRUE(SaveImageFile(folder + name, pixels.data(), w, h, false));
    }
    WriteBrokenPicture(folder + "P99.png");
    ScanLibrary(&KVX_Application::UpdateBrushImageLibrary);
    KVX_TreeGroup* many = Engine.App->BrushImageTree->GetFirstChildGroup();
    ASSERT_TRUE(many && many->GetMembers().Count() == count + 1);
    many->SetCollapsed(false);

    // Resets the pool in its destructor, so the four workers are also given up when an ASSERT
    // leaves the test early.
    struct PoolSize {
        explicit PoolSize(int32_t n) { ResetThreadCruncher(n); }
        ~PoolSize() { ResetThreadCruncher(0); }
    } pool(4);
    KVX_BrushTextureManagerNode& library = *Window().BrushImageLibrary;
    library.Width = 200;
    library.Rebuild();

    std::vector<TBrushImageLibraryEntry*> entries;
    for (KVX_Thingy* member : many->GetMembers()) entries.push_back(dynamic_cast<TBrushImageLibraryEntry*>(member));
    std::vector<std::unique_ptr<TWEMImageMap>> made;
    for (TBrushImageLibraryEntry* entry : entries) {
        ASSERT_TRUE(entry && entry->Thumbnail && entry->Thumbnail->HasPixels()) << (entry ? entry->GetName() : "?");
        // Moving the picture out leaves the entry without a thumbnail, so the direct call below
        // has to make a new one.
        made.push_back(std::move(entry->Thumbnail));
    }
    for (size_t i = 0; i < entries.size(); ++i) {
        library.MakeThumbnail(*entries[i]);
        TWEMImageMap& one = *entries[i]->Thumbnail;
        TWEMImageMap& pooled = *made[i];
        // Size and pixel format are asserted before the bytes are compared, because memcmp reads
        // 32 x 32 x 3 = 3072 bytes from both pictures.
        ASSERT_EQ(pooled.GetWidth(), 32);
        ASSERT_EQ(pooled.GetHeight(), 32);
        ASSERT_EQ(pooled.GetBytesPerPixel(), 3);
        ASSERT_EQ(one.GetBytesPerPixel(), 3);
        EXPECT_EQ(std::memcmp(one.GetPixels(), pooled.GetPixels(), 32 * 32 * 3), 0) << entries[i]->GetName();
        // The pooled thumbnail goes back to its entry, so the check after the files are deleted is
        // about the pictures the rebuild itself made.
        entries[i]->Thumbnail = std::move(made[i]);
    }
    EXPECT_EQ(entries.back()->Thumbnail->GetPixels()[0], 255) << "the broken file is white";

    // A second display reads no file: with the files gone, every thumbnail is the one kept
    // and still shows on its cell.
    std::vector<TWEMImageMap*> kept;
    // Addresses are compared and not pixels: an equal picture made again would pass a pixel check,
    // but a new object has another address while the old one is alive.
    for (TBrushImageLibraryEntry* entry : entries) kept.push_back(entry->Thumbnail.get());
    fs::remove_all(folder);
    library.Rebuild();
    int icons = 0;
    for (KVX_ManagerListItem* row : library.List->Rows())
        for (TGui_Node* c = row->FirstChild; c; c = c->NextSibling)
            if (auto* cell = dynamic_cast<TGui_Button*>(c); cell && c != row->CollapseButton)
                icons += cell->GetIcon() != nullptr;
    for (size_t i = 0; i < entries.size(); ++i) EXPECT_EQ(entries[i]->Thumbnail.get(), kept[i]) << i;
    // All 24 pictures and the broken one need an icon; the comparison is "at least" because the
    // top folder's special entries may have icons too.
    EXPECT_GE(icons, count + 1);
}

// The first rebuild fails to find the tree, shows the box and sets the ID to 0. The second finds
// the ID at 0 and stays quiet, so a panel that is rebuilt often does not repeat the message.
TEST_F(SceneTreeTest, ALibraryWhoseIdNoLongerResolvesShowsItsBoxOnceAndThenNothing)
{
    KVX_BrushTextureManagerNode& library = *Window().BrushShapeLibrary;
    library.LibraryID = 0xFFFFFF00u;
    // Empties the log so that the count below covers these two rebuilds only.
    Engine.Host.ClearLog();
    library.Rebuild();
    library.Rebuild();
    EXPECT_EQ(library.LibraryID, 0u);
    EXPECT_TRUE(library.List->Rows().empty());
    int boxes = 0;
    for (const TWEMBoxRequest& box : Engine.Host.GetLog().Boxes)
        boxes += box.Text.find("Please update the Image library ID in UpdateBrushLibrary()") != std::string::npos;
    EXPECT_EQ(boxes, 1);
}

} // namespace
