// End to end, in this process: the scene tree on the engine window laid out without the
// shell's pages, driven with real X input. The figure's row expands to its properties and
// the "Materials" row to its materials; double clicks select a material's and a group's
// polygons; a material editor opens from its row, assigns a map and takes a strength; a
// morph is dialled in and undone; a brush image is picked from the library pop-up and
// painted, then "No Texture" brings plain paint back; the figure is dragged into a folder.
// One window for all steps; the project saved at the end is opened again and checked.
#include "OffPathWindow.h"

#include "brushes/KVX_BrushTileManager.h"
#include "core/EventPump.h"
#include "core/KVX_Application.h"
#include "core/KVX_BrushImageLibrary.h"
#include "core/KVX_UndoManager.h"
#include "core/KVX_WorkerManager.h"
#include "engine_gui/KVX_BrushTextureManagerNode.h"
#include "engine_gui/KVX_MainWindow.h"
#include "engine_gui/KVX_ObjectManagerNode.h"
#include "engine_gui/KVX_ToolButton.h"
#include "engine_gui/KVX_ViewportPanel.h"
#include "engine_gui/dialogs/KVX_SingleMaterialEditorWindow.h"
#include "foundation/EventQueue.h"
#include "foundation/KVX_TreeGroup.h"
#include "io/KVX_IOManager.h"
#include "materials/KVX_MapManager.h"
#include "materials/TWEMMaterial.h"
#include "materials/TWEMMaterialChannel.h"
#include "materials/TWEMMaterialMapSource.h"
#include "mesh/TWEMGroup2.h"
#include "mesh/TWEMMaterialList.h"
#include "scene/KVX_ManagerTreeServices.h"
#include "scene/KVX_Mesh.h"
#include "scene/KVX_MeshTreeGroups.h"
#include "scene/KVX_Morph.h"
#include "scene/KVX_MorphManager.h"
#include "scene/KVX_Object.h"
#include "scene/KVX_ObjectManager.h"
#include "scene/KVX_Union.h"
#include "tgui/TGui_Button.h"
#include "tgui/TGui_EditField.h"
#include "tgui/TGui_Gauge.h"
#include "tgui/TGui_Menu.h"
#include "tools/KVX_Tool.h"
#include "tools/KVX_ToolManager.h"

#include <filesystem>

namespace {

using namespace std::chrono_literals;

// Works the tree the way a user does: a helper finds a row or widget, the pointer acts on its
// screen position, and PumpUntil waits for the effect on the scene. The tree rebuilds its rows as
// it changes, so the test asks for a row again at each step instead of keeping a pointer to it.
class OffPathSceneTree : public OffPathWindowTest {
protected:
    KVX_ObjectManagerNode& TreePanel() { return *Window().ObjectManagerPanel; }
    // The whole text has to match, counts included, as in "Vertices - 63". The first match in list
    // order wins, rows without a Text node are passed over, and null means that no such row is
    // listed now, which the waits poll for.
    KVX_ManagerListItem* Row(const std::string& text)
    {
        for (KVX_ManagerListItem* row : TreePanel().Rows())
            if (row->Text && text == row->Text->GetName()) return row;
        return nullptr;
    }
    // Looks a row up by the ID of the object it stands for, so the shown text plays no part. Used
    // for the figure, the folder and the morph.
    KVX_ManagerListItem* RowOf(uint32_t id)
    {
        for (KVX_ManagerListItem* row : TreePanel().Rows())
            if (row->ItemID == id) return row;
        return nullptr;
    }
    bool HasRow(const std::string& text) { return Row(text) != nullptr; }
    // The pointer has to be in place first, because xdotool clicks wherever it stands. The two
    // clicks come 80 ms apart from one xdotool call, so that they count as a pair.
    void DoubleClick(std::pair<int, int> p)
    {
        MoveTo(p);
        ASSERT_TRUE(e2e::Xdo({"click", "--repeat", "2", "--delay", "80", "1"}));
        Settle();
    }
    // Main-viewport samples (16 x 12) as one colour each.
    std::vector<e2e::Colour> Samples()
    {
        const e2e::Screenshot shot = Grab();
        std::vector<e2e::Colour> out;
        // Samples lie at cell centres: x = 0 gives 0.5 / 16, about 3 % of the width, and x = 15
        // gives about 97 %, so none falls on the panel's edge. The order is fixed, row by row, so
        // equal indices in two results are the same place.
        for (int y = 0; y < 12; ++y)
            for (int x = 0; x < 16; ++x) out.push_back(At(shot, OnPanel(0, (x + 0.5f) / 16, (y + 0.5f) / 12)));
        return out;
    }
    // Counts the samples whose three channel differences add up to more than 30. Differences of
    // 10, 10 and 10 still pass as equal, while 11, 10 and 10 count as one changed sample.
    static int Differ(const std::vector<e2e::Colour>& a, const std::vector<e2e::Colour>& b)
    {
        int n = 0;
        for (size_t i = 0; i < a.size() && i < b.size(); ++i)
            n += std::abs(a[i][0] - b[i][0]) + std::abs(a[i][1] - b[i][1]) + std::abs(a[i][2] - b[i][2]) > 30;
        return n;
    }
    // A gauge's value typed into its field.
    void TypeIntoGauge(TGui_Gauge& gauge, const std::string& value)
    {
        // The gauge may belong to a window that was just rebuilt; its centre is only right once it
        // has been placed.
        Settle();
        DoubleClick(CentreOf(gauge));
        // Deletes from the end, which empties a field of up to six characters. A longer value
        // would keep its head in front of the typed text.
        Keys("End BackSpace BackSpace BackSpace BackSpace BackSpace BackSpace");
        Type(value);
        Keys("Return");
        Settle();
    }
    void PickPaintBrush()
    {
        // The morph's press left the Morph work mode: the Paint tab first.
        ClickNode(*Window().WorkModeStrip->FirstChild);
        Settle();
        // The button is matched by the tool's ID and not by its place in the strip. The wait then
        // asks the tool manager, so a click that picked nothing fails here and not later as a
        // stroke without paint.
        KVX_Tool* brush = (*Tools().PaintTools)[0];
        for (TGui_Node* child = Window().ToolStrip->FirstChild; child; child = child->NextSibling)
            if (auto* button = dynamic_cast<KVX_ToolButton*>(child); button && button->ToolID == brush->GetID())
                ClickNode(*button);
        ASSERT_TRUE(PumpUntil(5s, [&] { return Tools().GetCurrentTool() == brush; }));
    }
    // Drags across the middle fifth of the main viewport at height y and returns the map once it
    // differs from before. After 10 s without a change it returns the last map read and reports
    // nothing, so callers must check the texels themselves.
    std::vector<unsigned char> Stroke(const std::vector<unsigned char>& before, const std::string& name, float y)
    {
        Drag(OnPanel(0, 0.4f, y), OnPanel(0, 0.6f, y), 12);
        std::vector<unsigned char> after;
        PumpUntil(10s, [&] {
            // Each poll saves the map and reads it back. If that fails the result is empty,
            // Changed gives -1 for the unequal sizes, and the wait goes on instead of taking the
            // failure for paint.
            after = SavedMap(name);
            return Changed(before, after) > 0;
        });
        return after;
    }
    // The thumbnail whose click names the library entry of that name.
    TGui_Button* LibraryCell(KVX_BrushTextureManagerNode& library, const std::string& name)
    {
        for (KVX_ManagerListItem* row : library.List->Rows())
            for (TGui_Node* child = row->FirstChild; child; child = child->NextSibling) {
                auto* cell = dynamic_cast<TGui_Button*>(child);
                // A cell is tied to its entry only by the target ID in its click template.
                // Children that are no buttons, buttons without a template and targets of another
                // type all end as null and are skipped.
                auto* entry = cell && cell->ClickTemplate
                                  ? GetThingyAs<TBrushImageLibraryEntry>(cell->ClickTemplate->GetTargetObjectID())
                                  : nullptr;
                if (entry && name == entry->GetName()) return cell;
            }
        return nullptr;
    }
    // Returns a copy of the row, or an empty one if the editor lists no such channel. Callers
    // resolve the widget from the row's ID and assert that it exists.
    static KVX_SingleMaterialEditorWindow::ChannelRow EditorRow(KVX_SingleMaterialEditorWindow& editor,
                                                                const std::string& channel)
    {
        for (const KVX_SingleMaterialEditorWindow::ChannelRow& r : editor.Rows)
            if (r.Channel == channel) return r;
        return {};
    }

    // The figure's top half becomes a second material "cloth" and its bottom half the group
    // "legs"; a morph "Wide" stretches it; an object folder "Props"; the library of the
    // build's brush images.
    void AddScene()
    {
        KVX_Mesh& mesh = *Figure->Mesh;
        auto* cloth = new TWEMMaterial();
        cloth->SetName("%s", "cloth");
        mesh.GetMaterialList().AddMember(cloth);
        auto* legs = new TWEMGroup2();
        legs->SetName("%s", "legs");
        mesh.GetGroupList().AddMember(legs);
        // The material was added last, so its index is the count minus one; the group's index is
        // looked up by name.
        const int16_t clothIndex = int16_t(mesh.GetMaterialList().GetCount() - 1);
        const int16_t legsIndex = int16_t(mesh.GetGroupList().FindIndexByName("legs", false));
        // With the figure's 48 polygons, 0 to 23 join "legs" and keep their material, and 24 to 47
        // get "cloth". The test relies on this when it checks polygon 0 for the group and polygon
        // 47 for the material.
        for (int32_t p = 0; p < mesh.GetPCount(); ++p) {
            if (p >= mesh.GetPCount() / 2) mesh.GetPolygon(p).MaterialIndex = clothIndex;
            else mesh.GetPolygon(p).GroupIndex = legsIndex;
        }
        // The indices were written straight into the polygons, so the display lists made from the
        // old ones have to be dropped by hand.
        mesh.InvalidateDisplayLists();

        KVX_Morph* morph = mesh.CreateMorph(mesh.GetMorphTree());
        morph->SetName("%s", "Wide");
        std::vector<KVX_MorphDelta> deltas;
        // Every vertex gets a delta of 0.8 times its x: one at x = 0.5 moves by 0.4 to 0.9 at full
        // strength, and one at x = 0 stays. The figure widens to both sides and keeps its height.
        for (int32_t v = 0; v < mesh.GetVCount(); ++v) {
            const float x = mesh.GetBasePositions().GetElement(size_t(v))[0];
            deltas.push_back({v, {x * 0.8f, 0.0f, 0.0f}});
        }
        morph->SetDeltas(mesh.GetVCount(), deltas.data(), int(deltas.size()));
        // The union is what the tree shows and the gauge changes; it refers to the mesh's morph by
        // ID. It starts at 0 in a range of 0 to 1, so the test can dial it from rest up to its
        // limit.
        Wide = new KVX_MorphUnion();
        Wide->SetName("%s", "Wide");
        Wide->Strength = 0.0f;
        Wide->MinStrength = 0.0f;
        Wide->MaxStrength = 1.0f;
        Wide->MemberIDs.Add(morph->GetID());
        Managers().MorphManager->GetMorphTree()->AddMember(Wide);
        Managers().MorphManager->GetMorphTree()->SetCollapsed(false);

        Props = new KVX_TreeGroup();
        Props->SetName("%s", "Props");
        KVX_ManagerTreeServices::AddNewFolder(Managers().ObjectManager->GetObjectTree(), Props);

        // The pictures must be in the data folder before UpdateBrushImageLibrary runs, as the
        // library is filled from there. Its folders are then opened, because LibraryCell looks
        // only through listed rows.
        std::filesystem::copy(std::string(VP_BUILD_DIR) + "/Images", Engine->DataRoot + "Images",
                              std::filesystem::copy_options::recursive);
        Engine->App->UpdateBrushImageLibrary();
        for (KVX_TreeGroup* g = Engine->App->BrushImageTree->GetFirstChildGroup(); g; g = g->GetNextSiblingGroup())
            g->SetCollapsed(false);
        // "Materials" starts closed because the test opens it with a click, while "Groups" starts
        // open so that the "legs" row is there without one.
        Gui->MaterialsFolderState->SetCollapsed(true);
        Gui->GroupsFolderState->SetCollapsed(false);
        PostEventID(12022);
        KVX_ProcessEvents();
        Settle();
    }

    // Both are set by AddScene and handed to the manager trees; the fixture deletes neither.
    KVX_MorphUnion* Wide = nullptr;
    KVX_TreeGroup* Props = nullptr;
};

// The steps build on each other and cannot be reordered freely. The strokes of step 4 need the
// "legs" selection from step 1, and the check after loading expects the Bump strength from step 2,
// the limit from step 3 and the folder from step 5.
TEST_F(OffPathSceneTree, TheUserWorksFromTheSceneTreeAndTheBrushLibrary)
{
    KVX_MainWindow& w = Window();
    AddScene();
    ASSERT_FALSE(HasFatalFailure());
    // The pointer waits in the viewport's corner while pictures are taken, so that what it draws
    // around itself stays off the middle of the view.
    MoveTo(OnPanel(0, 0.02f, 0.02f));
    Settle();
    const std::vector<e2e::Colour> plain = Samples();

    // ---- 1: the Manager tab, the figure's properties and the "Materials" folder
    ClickNode(*w.TabButtons[KVX_MainWindow::ManagerTreesPage]);
    ASSERT_TRUE(PumpUntil(5s, [&] { return TreePanel().IsShown() && RowOf(Figure->GetID()); }));
    Settle(); // rows are placed by the frame after their rebuild
    Click(OnNode(*RowOf(Figure->GetID())->CollapseButton, 2, 2));
    ASSERT_TRUE(PumpUntil(5s, [&] { return HasRow("Vertices - 63") && HasRow("Polygons - 48"); }))
        << "the figure's row did not expand";
    Settle(); // the new rows are placed and drawn by the frames after the rebuild
    EXPECT_LE(OffReference("scene_tree_figure.png", 32, 24), 2) << "the tree differs from its reference picture";
    // Folded again, so that the sections below fit the panel (apart from the first click: the
    // shell takes two clicks at one spot for a double click).
    Click(OnNode(*RowOf(Figure->GetID())->CollapseButton, 10, 10));
    ASSERT_TRUE(PumpUntil(5s, [&] { return !HasRow("Vertices - 63"); }));
    Settle();
    ClickNode(*Row("Materials")->CollapseButton);
    ASSERT_TRUE(PumpUntil(5s, [&] { return HasRow("skin") && HasRow("cloth"); })) << "no material rows";
    Settle();

    DoubleClick(CentreOf(*Row("cloth")->Text));
    // Polygon 47 is in "cloth" and polygon 0 is not. Checking both tells a selection by material
    // from one that took the whole figure.
    ASSERT_TRUE(PumpUntil(5s, [&] { return Figure->Mesh->GetPolygon(47).Selection > 0.5f; }))
        << "the double click selected no polygon of the material";
    EXPECT_EQ(Figure->Mesh->GetPolygon(0).Selection, 0.0f);
    Settle();
    MoveTo(OnPanel(0, 0.02f, 0.02f));
    Settle();
    EXPECT_GT(Differ(plain, Samples()), 0) << "the selection does not show";
    DoubleClick(CentreOf(*Row("legs")->Text));
    ASSERT_TRUE(PumpUntil(5s, [&] { return Figure->Mesh->GetPolygon(0).Selection > 0.5f; }))
        << "the double click selected no polygon of the group";
    Settle();

    // ---- 2: the material editor
    TWEMMaterial* cloth = nullptr;
    // AddScene keeps no pointer to the material, so it is found again by name in the mesh's list.
    for (KVX_Thingy* m : Figure->Mesh->GetMaterialList().GetMembers())
        if (std::string(m->GetName()) == "cloth") cloth = dynamic_cast<TWEMMaterial*>(m);
    ASSERT_NE(cloth, nullptr);
    Click(OnNode(*Row("cloth")->CollapseButton, 2, 2));
    ASSERT_TRUE(PumpUntil(5s, [&] { return w.FindMaterialEditor(cloth->GetID()) != nullptr; }))
        << "the triangle opened no editor";
    KVX_SingleMaterialEditorWindow& editor = *w.FindMaterialEditor(cloth->GetID());
    Settle();
    // Opened at a random offset: moved by its title bar off the tree, as a user would.
    Drag(CentreOf(*editor.TitleBar), OnPanel(0, 0.3f, 0.85f), 6);
    // The editor's right edge has to end up left of the tree. Otherwise the later clicks on the
    // tree's rows and gauges could land on the editor.
    ASSERT_TRUE(PumpUntil(5s, [&] { return editor.ScreenX + editor.Width < TreePanel().ScreenX; }))
        << "the editor was not moved off the tree";
    // Taken after the editor was moved, so that the move itself does not count as a change when
    // the map appears.
    const std::vector<e2e::Colour> beforeMap = Samples();
    auto* colourMap = GetThingyAs<TGui_DropDownBox>(EditorRow(editor, "Color").MapBoxID);
    ASSERT_NE(colourMap, nullptr);
    ClickNode(*colourMap->ValueButton);
    ASSERT_TRUE(PumpUntil(5s, [&] { return colourMap->GetMenu()->Visible; })) << "the map list did not open";
    Settle();
    TGui_Node* entry = nullptr;
    for (TGui_Node* item = colourMap->GetMenu()->FirstChild; item; item = item->NextSibling)
        if (std::string(item->GetName()) == FigureMap->GetName()) entry = item;
    ASSERT_NE(entry, nullptr);
    ClickNode(*entry);
    ASSERT_TRUE(PumpUntil(5s, [&] { return cloth->GetChannel("Color")->GetMapID() != 0; })) << "no map assigned";
    MoveTo(OnPanel(0, 0.02f, 0.02f));
    Settle();
    EXPECT_GT(Differ(beforeMap, Samples()), 0) << "the map does not show on the figure";
    // The editor and its row are looked up afresh after the map was assigned, so this does not
    // depend on the widgets having outlived that change.
    auto* bump = GetThingyAs<TGui_Gauge>(EditorRow(*w.FindMaterialEditor(cloth->GetID()), "Bump").StrengthID);
    ASSERT_NE(bump, nullptr);
    // The field holds hundredths: 50 typed here becomes a strength of 0.5.
    TypeIntoGauge(*bump, "50");
    ASSERT_TRUE(PumpUntil(5s, [&] { return std::abs(cloth->GetChannel("Bump")->Strength - 0.5f) < 1e-6f; }))
        << "Bump strength " << cloth->GetChannel("Bump")->Strength;
    Click(OnNode(*Row("cloth")->CollapseButton, 10, 10));
    ASSERT_TRUE(PumpUntil(5s, [&] { return w.FindMaterialEditor(cloth->GetID()) == nullptr; }))
        << "the triangle left the editor open";

    // ---- 3: the morph dialled to 100, undone in one step; its Max Strength typed
    MoveTo(OnPanel(0, 0.02f, 0.02f));
    Settle();
    const std::vector<e2e::Colour> beforeMorph = Samples();
    TGui_Gauge* strength = TreePanel().MorphGauge(Wide->GetID());
    ASSERT_NE(strength, nullptr);
    // The value is dragged from the gauge's arrow: over its field, then past its right end.
    MoveTo(CentreOf(*strength->HideEditButton));
    ASSERT_TRUE(e2e::Xdo({"mousedown", "1"}));
    Settle();
    // For a gauge 90 wide the stops are 45, 30, 45, 100 and 120: back and forth over the field,
    // then beyond the right end, where the value has to reach its maximum of 1. Settling at each
    // stop has the gauge handle several changes within one press.
    for (int x :
         {strength->Width / 2, strength->Width / 3, strength->Width / 2, strength->Width + 10, strength->Width + 30}) {
        MoveTo(OnNode(*strength, x, strength->Height / 2));
        Settle();
    }
    ASSERT_TRUE(e2e::Xdo({"mouseup", "1"}));
    Settle();
    ASSERT_TRUE(PumpUntil(5s, [&] { return Wide->Strength > 0.99f; })) << "strength " << Wide->Strength;
    MoveTo(OnPanel(0, 0.02f, 0.02f));
    Settle();
    EXPECT_GT(Differ(beforeMorph, Samples()), 4) << "the morph does not change the figure";
    Keys("ctrl+z");
    ASSERT_TRUE(PumpUntil(5s, [&] { return Wide->Strength < 0.01f; })) << "Ctrl+Z left strength " << Wide->Strength;
    // One key press took the strength all the way back, and one line was logged for it. Together
    // they show that all stops of the drag were recorded as a single step.
    int undone = 0;
    for (const std::string& line : Log()) undone += line.find("Undoing... Morph Strength(s)") != std::string::npos;
    EXPECT_EQ(undone, 1) << "the drag is not one \"Morph Strength(s)\" step";
    Settle();
    // The pointer has not moved since the changed picture and stood at the same spot for the
    // first, so no sample has a reason to differ.
    EXPECT_EQ(Differ(beforeMorph, Samples()), 0) << "the first picture did not come back";
    ClickNode(*RowOf(Wide->GetID())->CollapseButton);
    TGui_EditText* maxField = nullptr;
    ASSERT_TRUE(PumpUntil(5s, [&] {
        // The field is recognised by the ID in its change template, not by a text. Children may be
        // no edit fields or carry no template, hence the tests in front. The search runs again at
        // each poll until the row has been built.
        for (KVX_ManagerListItem* row : TreePanel().Rows())
            for (TGui_Node* child = row->FirstChild; child; child = child->NextSibling)
                if (auto* field = dynamic_cast<TGui_EditText*>(child);
                    field && field->Field->ChangeTemplate && field->Field->ChangeTemplate->ID == 5012)
                    maxField = field;
        return maxField != nullptr;
    })) << "no Max Strength row";
    Settle();
    DoubleClick(CentreOf(*maxField->Field));
    Keys("End BackSpace BackSpace BackSpace BackSpace");
    // In hundredths as well: 200 raises the limit from 1 to 2, a value the saved project must
    // bring back.
    Type("200");
    Keys("Return");
    ASSERT_TRUE(PumpUntil(5s, [&] { return std::abs(Wide->MaxStrength - 2.0f) < 1e-6f; }))
        << "Max Strength " << Wide->MaxStrength;

    // ---- 4: a brush image from the library, then plain paint again
    KVX_BrushTextureManagerNode& library = *w.BrushImageLibrary;
    ClickNode(*w.BrushImageButton);
    ASSERT_TRUE(PumpUntil(5s, [&] { return library.IsShown() && LibraryCell(library, "Stripes"); }))
        << "the library did not open with the drawn pictures";
    ClickNode(*LibraryCell(library, "Stripes"));
    // A pick closes the library by itself and sets HasBrushImage; picking "No Texture" below also
    // closes it but clears the flag.
    ASSERT_TRUE(PumpUntil(5s, [&] { return !library.Visible && Managers().BrushTileManager->HasBrushImage; }));
    PickPaintBrush();
    const std::vector<unsigned char> grey = SavedMap("before");
    // In the legs, which the group's double click left selected.
    const std::vector<unsigned char> striped = Stroke(grey, "striped", 0.75f);
    int red = 0, blue = 0;
    // The map is packed RGB, three bytes a texel. The untouched grey cannot count for either
    // colour, since its equal channels cannot be above 170 and below 90 at once. Writing t + 2 <
    // size() also holds for an empty map, where size() - 2 would wrap around.
    for (size_t t = 0; t + 2 < striped.size(); t += 3) {
        red += striped[t] > 170 && striped[t + 2] < 90;
        blue += striped[t + 2] > 170 && striped[t] < 90;
    }
    EXPECT_GT(red, 0) << "the stroke painted none of the picture's red";
    EXPECT_GT(blue, 0) << "the stroke painted none of the picture's blue";
    ClickNode(*w.BrushImageButton);
    ASSERT_TRUE(PumpUntil(5s, [&] { return library.IsShown(); }));
    Settle();
    ClickNode(*LibraryCell(library, TBrushImageLibraryEntry::NoTextureName));
    ASSERT_TRUE(PumpUntil(5s, [&] { return !library.Visible && !Managers().BrushTileManager->HasBrushImage; }));
    const std::vector<unsigned char> plainPaint = Stroke(striped, "plain", 0.9f);
    int coloured = 0, painted = 0;
    // The first stroke's red and blue are still in the map, so only texels that this stroke
    // changed are judged. A gap of more than 40 between red and blue marks the picture: 180
    // against 80 counts, a grey never does.
    for (size_t t = 0; t + 2 < plainPaint.size() && t + 2 < striped.size(); t += 3) {
        if (plainPaint[t] == striped[t] && plainPaint[t + 1] == striped[t + 1] && plainPaint[t + 2] == striped[t + 2])
            continue;
        ++painted;
        coloured += std::abs(plainPaint[t] - plainPaint[t + 2]) > 40;
    }
    EXPECT_GT(painted, 0);
    EXPECT_EQ(coloured, 0) << "the stroke after No Texture still painted the picture";

    // ---- 5: the figure's row dragged onto the folder (the brush showed its tool page)
    ClickNode(*w.TabButtons[KVX_MainWindow::ManagerTreesPage]);
    ASSERT_TRUE(PumpUntil(5s, [&] { return TreePanel().IsShown() && RowOf(Props->GetID()); }));
    Settle();
    KVX_TopTreeGroup* tree = Managers().ObjectManager->GetObjectTree();
    Drag(CentreOf(*RowOf(Figure->GetID())->Text), CentreOf(*RowOf(Props->GetID())->Text), 10);
    ASSERT_TRUE(PumpUntil(5s, [&] { return KVX_TreeGroup::FindGroupOfMember(tree, Figure) == Props; }))
        << "the figure was not moved into the folder";

    // The saved project keeps the folder, the strength and the limit.
    const std::string path = Engine->Root + "tree.velvoraPrism";
    ASSERT_TRUE(Managers().IOManager->SaveProjectFile(path, false));
    ASSERT_TRUE(Managers().IOManager->LoadProjectFile(path));
    // Nothing from before the load is used from here on: the object, folder, material and morph
    // are all looked up again, the last three by name or by membership.
    KVX_Object* figure = Managers().ObjectManager->GetCurrentObject();
    ASSERT_TRUE(figure && figure->Mesh);
    KVX_TreeGroup* folder = KVX_TreeGroup::FindGroupOfMember(Managers().ObjectManager->GetObjectTree(), figure);
    ASSERT_NE(folder, nullptr);
    EXPECT_EQ(std::string(folder->GetName()), "Props");
    // Without this flag a project that lost the material would pass, because the check inside the
    // loop would never run.
    bool found = false;
    for (KVX_Thingy* m : figure->Mesh->GetMaterialList().GetMembers())
        if (auto* material = dynamic_cast<TWEMMaterial*>(m); material && std::string(material->GetName()) == "cloth") {
            found = true;
            EXPECT_FLOAT_EQ(material->GetChannel("Bump")->Strength, 0.5f);
        }
    EXPECT_TRUE(found);
    KVX_MorphUnion* wide = nullptr;
    for (KVX_Thingy* m : Managers().MorphManager->GetMorphTree()->GetMembers())
        if (std::string(m->GetName()) == "Wide") wide = dynamic_cast<KVX_MorphUnion*>(m);
    ASSERT_NE(wide, nullptr);
    EXPECT_FLOAT_EQ(wide->MaxStrength, 2.0f);
}

} // namespace
