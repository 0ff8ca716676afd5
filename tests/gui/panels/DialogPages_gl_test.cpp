// The import and export pages of action panel modes 11 and 12 on a real engine, as the
// shown menu frame builds them: the export header and its "Type" choice, the boxes showing
// the stored options, OK copying them and running the real exports and imports (the save and
// open dialogs answered by the scripted host), Cancel changing nothing, and the paths that
// lead to the import page (the "Import" command and a dropped file).
//
// Map of this file:
//   fixture
//   export pages
//   import pages
//   the ways to the import page
#include "PanelsFixture.h"
#include "core/CommandHandlers.h"
#include "core/HotkeyInfo.h"
#include "core/KVX_HotkeyManager.h"
#include "core/KVX_WorkerManager.h"
#include "foundation/EventQueue.h"
#include "foundation/KVX_TreeGroup.h"
#include "foundation/TWEMSystem.h"
#include "foundation/WEMEvent.h"
#include "gui/EventDispatch.h"
#include "gui/KVX_WX_App.h"
#include "gui/MainWindow.h"
#include "gui/MenuFrame.h"
#include "gui/WindowProperties.h"
#include "gui/controls/KVXwxComboBox.h"
#include "gui/controls/wxFloatSpinCtrl.h"
#include "gui/panels/ExportPanels.h"
#include "gui/panels/ImportPanels.h"
#include "io/KVX_IOManager.h"
#include "materials/KVX_Layer.h"
#include "materials/KVX_LayerManager.h"
#include "materials/KVX_MapManager.h"
#include "materials/TWEMMaterialMapSource.h"
#include "scene/KVX_Mesh.h"
#include "scene/KVX_Morph.h"
#include "scene/KVX_MorphManager.h"
#include "scene/KVX_Object.h"
#include "scene/KVX_ObjectManager.h"
#include "scene/KVX_SelectionManager.h"
#include "scene/KVX_UtilityManager.h"
#include "tests/support/QueuedEvents.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/listbox.h>
#include <wx/menu.h>
#include <wx/textctrl.h>

#include <algorithm>
#include <deque>
#include <fstream>
#include <memory>
#include <sstream>

namespace {

using namespace panels_test;
using namespace KVX::GUI;

const std::string SampleOBJ = std::string(VP_TEST_DATA_DIR) + "/golden/scene.obj";

// ==== fixture ====

// The desktop's dialogs as the scripted host answers them, with the main frame's ticks run
// while a file dialog is open, as a real dialog's loop runs them.
class TickingHost : public TWEMScriptedHost {
public:
    bool FileDialog(const TWEMFileDialogRequest& request, std::string& chosenPath) override
    {
        if (WhileOpen) WhileOpen();
        return TWEMScriptedHost::FileDialog(request, chosenPath);
    }
    std::function<void()> WhileOpen;
};

class DialogPagesTest : public PanelsTest {
protected:
    void TearDown() override
    {
        if (Engine) WEMSystem().SetHost(&Engine->Host);
        PanelsTest::TearDown();
    }

    KVX_IOManager& Files() { return *Managers().IOManager; }
    // The export page of the format at that place of the list, as mode 12 shows it.
    wxWindow* ExportPage(int index)
    {
        Files().ExportFormats.CursorIndex = index;
        Files().ExportFormats.CursorElement = &Files().ExportFormats[size_t(index)];
        return ShowActionPage(12);
    }
    // The import page of the file, as mode 11 shows it.
    wxWindow* ImportPage(const std::string& file)
    {
        Files().SetCurrentFileName(file);
        return ShowActionPage(11);
    }
    std::string PageClass() { return Built ? Located().front().Page : "none"; }
    wxCheckBox* Box(const std::string& label) { return Control<wxCheckBox>(label); }
    // A click on a box: its value turned and its event sent, as the toolkit does.
    void Toggle(const std::string& label)
    {
        wxCheckBox* box = Box(label);
        ASSERT_NE(box, nullptr) << label;
        box->SetValue(!box->GetValue());
        Click(box, wxEVT_CHECKBOX, box->GetValue());
    }
    void Press(const char* button)
    {
        auto* b = Control<wxButton>(button);
        ASSERT_NE(b, nullptr) << button;
        Click(b, wxEVT_BUTTON);
    }
    static void ChooseItem(KVXwxComboBox* box, const std::string& text)
    {
        wxMenu menu;
        box->FillPopupMenu(menu);
        for (const auto& [id, item] : box->GetMenuItems())
            if (item == text) box->OnMenuChoice(id);
    }
    // The rows the message strip holds now (a long line takes several).
    unsigned StripRows()
    {
        Frame->ShowQueuedMessages();
        return Frame->GetStatusList()->GetCount();
    }
    // The rows added since the strip held that many, joined.
    std::string StripSince(unsigned rows)
    {
        const unsigned now = StripRows();
        std::string text;
        for (unsigned i = 0; i + rows < now; ++i) text += WxToCString(Frame->GetStatusList()->GetString(i)) + " ";
        return text;
    }
    wxFloatSpinCtrl* ScaleSpin()
    {
        for (wxWindow* child : Built->GetChildren())
            if (auto* spin = dynamic_cast<wxFloatSpinCtrl*>(child)) return spin;
        return nullptr;
    }
    static size_t Morphs(KVX_Mesh& mesh)
    {
        std::deque<KVX_Morph*> morphs;
        mesh.CollectMorphs(morphs);
        return morphs.size();
    }
    KVX_Object* ImportSample()
    {
        EXPECT_TRUE(Files().ImportObjectFile(SampleOBJ)) << Files().LastReadError.Describe();
        return Managers().ObjectManager->GetCurrentObject();
    }
    static std::string Read(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    static bool HasLineStarting(const std::string& text, const std::string& start)
    {
        std::istringstream lines(text);
        for (std::string line; std::getline(lines, line);)
            if (line.rfind(start, 0) == 0) return true;
        return false;
    }

    TickingHost Ticking;
};

// ==== export pages ====

TEST_F(DialogPagesTest, TheExportHeaderListsTheFormatsAndATypeChangeForgetsUnconfirmedToggles)
{
    ASSERT_NE(ExportPage(1), nullptr);
    EXPECT_EQ(PageClass(), "ExportPanel_OBJ");
    EXPECT_EQ(ControlRows(Located()),
              (std::vector<std::string>{
                  "label Export... enabled", "label Type enabled", "choice Type enabled OBJ File",
                  "check Vertices only (for morph targets) enabled 0", "check Export groups enabled 1",
                  "check Use 'Internal Name' for groups enabled 0", "check Export groups as separate files enabled 0",
                  "check Export changed groups only enabled 1", "button OK enabled", "button Cancel enabled"}));
    auto* type = Control<KVXwxComboBox>("");
    ASSERT_NE(type, nullptr);
    std::vector<std::string> names;
    for (unsigned i = 0; i < type->GetCount(); ++i) names.push_back(WxToCString(type->GetString(i)));
    EXPECT_EQ(names,
              (std::vector<std::string>{"Image Maps", "OBJ File", "Sculpted Prim", "Selection Set", "Morph Set",
                                        "Display Group Set", "CR2 File", "MOR Injection File", "MAT Injection File"}));
    // Each format's page, by the choice.
    const char* pages[] = {"ExportPanel_ImageMaps",    "ExportPanel_OBJ",      "ExportPanel_SculptedPrim",
                           "ExportPanel_SelectionSet", "ExportPanel_MorphSet", "ExportPanel_DisplayGroupSet",
                           "ExportPanel_CR2",          "ExportPanel_MOR",      "ExportPanel_MAT"};
    Toggle("Export groups");
    for (size_t i = 0; i < names.size(); ++i) {
        ChooseItem(Control<KVXwxComboBox>(""), names[i]);
        Built = Menu()->GetActionPage();
        EXPECT_EQ(PageClass(), pages[i]);
        EXPECT_EQ(Files().ExportFormats.CursorIndex, std::ptrdiff_t(i));
    }
    // Back on the OBJ page the box shows the stored option again.
    ChooseItem(Control<KVXwxComboBox>(""), "OBJ File");
    Built = Menu()->GetActionPage();
    EXPECT_TRUE(Box("Export groups")->GetValue());
    EXPECT_TRUE(Files().ExportGroups);

    // A stored place outside the list shows no type.
    Files().ExportFormats.CursorIndex = 99;
    Build<ExportPanel_OBJ>(304);
    EXPECT_EQ(WxToCString(Control<KVXwxComboBox>("")->GetValue()), "[item]");
    EXPECT_EQ(Files().ExportFormats.CursorIndex, -1);
}

// The OBJ page goes blank before its save dialog: the dialog's loop runs the main frame's
// ticks over a discarded page, which must live until the page's handler has returned.
TEST_F(DialogPagesTest, TheObjExportStoresTheBoxesInOrderFromADiscardedPageAndCancelKeepsThem)
{
    ImportSample();
    ASSERT_NE(ExportPage(1), nullptr);
    for (const char* box : {"Vertices only (for morph targets)", "Export groups", "Export groups as separate files"})
        Toggle(box);
    Press("Cancel");
    EXPECT_EQ(MenuFrame::ActionPanelMode, 0);
    EXPECT_FALSE(Files().ExportVerticesOnly);
    EXPECT_TRUE(Files().ExportGroups);
    EXPECT_FALSE(Files().ExportGroupsAsSeparateFiles);

    ASSERT_NE(ExportPage(1), nullptr);
    wxWindow* page = Built;
    bool destroyed = false;
    page->Bind(wxEVT_DESTROY, [&](wxWindowDestroyEvent& e) {
        if (e.GetEventObject() == page) destroyed = true;
        e.Skip();
    });
    Toggle("Export groups");
    const std::string path = Engine->Root + "figure.OBJ";
    WEMSystem().SetHost(&Ticking);
    Ticking.QueueFileDialogAnswer(path);
    int ticks = 0;
    Ticking.WhileOpen = [&] {
        EXPECT_TRUE(App->IsDiscarded(page));
        for (; ticks < 3; ++ticks) {
            Frame->OnIdleTick();
            App->ReleaseDiscarded();
        }
        EXPECT_FALSE(destroyed) << "released inside the dialog's loop";
    };
    Press("OK");
    EXPECT_EQ(ticks, 3);
    EXPECT_EQ(MenuFrame::ActionPanelMode, 0);
    EXPECT_FALSE(Files().ExportGroups);
    EXPECT_TRUE(Files().ExportChangedGroups);
    const std::string obj = Read(path);
    EXPECT_TRUE(HasLineStarting(obj, "v ")) << obj.substr(0, 200);
    EXPECT_FALSE(HasLineStarting(obj, "g "));
    App->ReleaseDiscarded();
    EXPECT_TRUE(destroyed);
}

TEST_F(DialogPagesTest, FullBodyMorphsFollowTheStoredExportMorphsNotItsBox)
{
    Files().ExportMorphs = false;
    ASSERT_NE(ExportPage(6), nullptr);
    EXPECT_EQ(PageClass(), "ExportPanel_CR2");
    EXPECT_FALSE(Box("Setup Full Body Morphs")->IsEnabled());
    Toggle("Export Morphs");
    EXPECT_FALSE(Box("Setup Full Body Morphs")->IsEnabled());
    Toggle("Auto-adjust joint parameters");
    // Without an object the export itself stops; the options are stored first.
    Press("OK");
    EXPECT_TRUE(Files().ExportMorphs);
    EXPECT_TRUE(Files().CR2AutoRig);
    ASSERT_NE(ExportPage(6), nullptr);
    EXPECT_TRUE(Box("Setup Full Body Morphs")->IsEnabled());
}

TEST_F(DialogPagesTest, TheImageMapExportStartsWithHighlightedOnlyWhenAMapIsHighlighted)
{
    ASSERT_NE(ExportPage(0), nullptr);
    EXPECT_FALSE(Box("Export Highlighted Images Only")->GetValue());
    TWEMMaterialMapSource* map = Managers().MapManager->CreateMap();
    ASSERT_NE(map, nullptr);
    map->SetSelected(true);
    ASSERT_NE(ExportPage(0), nullptr);
    EXPECT_TRUE(Box("Export Highlighted Images Only")->GetValue());
}

// The channel is a word of the pose file: a name with a blank is refused before a file is
// asked for, and the page stays.
TEST_F(DialogPagesTest, TheMorphPoseRefusesAChannelItCannotHoldAndWritesTheFirstChannel)
{
    ASSERT_NE(ExportPage(7), nullptr);
    EXPECT_EQ(PageClass(), "ExportPanel_MOR");
    EXPECT_EQ(ControlRows(Located())[3], "label Name: ( None Selected ) enabled");
    auto* channel = Control<wxTextCtrl>("");
    ASSERT_NE(channel, nullptr);
    EXPECT_EQ(WxToCString(channel->GetValue()), "PBMCC_01");

    KVX_Object* object = ImportSample();
    KVX_Mesh& mesh = *object->Mesh;
    KVX_Morph* morph = mesh.CreateMorph(nullptr);
    morph->SetName("%s", "Smile");
    morph->GetPointerToExpandedArray()[0] = 0.5f;
    mesh.SetCurrentMorph(morph);
    KVX_MorphUnion* group = Managers().MorphManager->CreateNewMorph("Smile");
    ASSERT_NE(group, nullptr);
    ASSERT_NE(ExportPage(7), nullptr);
    EXPECT_EQ(ControlRows(Located())[3], "label Name: Smile enabled");
    channel = Control<wxTextCtrl>("");
    EXPECT_EQ(WxToCString(channel->GetValue()), "PBMCC_01") << "the channel of the last page was kept";

    const std::string path = Engine->Root + "smile.pz2";
    channel->SetValue("my dial");
    Engine->Host.ClearLog();
    const unsigned rows = StripRows();
    Press("OK");
    const std::string warned = StripSince(rows);
    EXPECT_EQ(warned.rfind("! ", 0), 0u) << warned;
    EXPECT_NE(warned.find("\"my dial\""), std::string::npos) << warned;
    EXPECT_TRUE(Engine->Host.GetLog().FileDialogs.empty());
    EXPECT_EQ(Menu()->GetActionPage(), Built) << "the page did not stay";
    channel->SetValue("PBMCC_01");
    Engine->Host.QueueFileDialogAnswer(path);
    Press("OK");
    EXPECT_NE(Read(path).find("\t\t\tvalueParm PBMCC_01\n"), std::string::npos);
}

// ==== import pages ====

TEST_F(DialogPagesTest, TheImportPageAndItsTitleFollowTheFormatOfTheCurrentFile)
{
    struct Case {
        const char* File;
        const char* Page;
        const char* Title;
    } cases[] = {
        {"figure.obj", "ImportPanel_OBJ", "Import... OBJ File"},
        {"figure.CRZ", "ImportPanel_CR2", "Import... CRZ File"},
        {"figure.cr2", "ImportPanel_CR2", "Import... CR2 File"},
        {"skin.png", "ImportPanel_ImageMap", "Import... PNG"},
        {"face.SelSet", "ImportPanel_SelSet", "Import... Selection Set"},
        {"smile.MorSet", "ImportPanel_MorSet", "Import... Morph Set"},
        {"notes.txt", "none", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.File);
        ImportPage(Engine->Root + c.File);
        EXPECT_EQ(PageClass(), c.Page);
        if (c.Title) EXPECT_EQ(ControlRows(Located()).front(), std::string("label ") + c.Title + " enabled");
    }
    // The format's page without a known extension still says what it does.
    Files().SetCurrentFileName("figure");
    Build<ImportPanel_OBJ>(304);
    EXPECT_EQ(ControlRows(Located()).front(), "label Import... enabled");
}

TEST_F(DialogPagesTest, AsMorphTargetGreysTheOtherOptionsAndImportsAMorphChangingNoSetting)
{
    KVX_Object* object = ImportSample();
    const size_t morphs = Morphs(*object->Mesh);
    ASSERT_NE(ImportPage(SampleOBJ), nullptr);
    const std::vector<std::string> others = {"Flip Normals",  "Flip UVs Horizontally",          "Flip UVs Vertically",
                                             "Center Object", "Use 'Internal Name' for groups", "Import Textures"};
    const auto enabled = [&] {
        std::vector<bool> out;
        for (const std::string& label : others) out.push_back(Box(label)->IsEnabled());
        out.push_back(ScaleSpin()->IsEnabled());
        return out;
    };
    EXPECT_FALSE(Box("As Morph Target")->GetValue());
    EXPECT_EQ(enabled(), std::vector<bool>(7, true));
    Toggle("As Morph Target");
    EXPECT_EQ(enabled(), std::vector<bool>(7, false));
    Toggle("As Morph Target");
    EXPECT_EQ(enabled(), std::vector<bool>(7, true));
    Toggle("As Morph Target");
    Toggle("Flip Normals");
    TakeQueuedEventIDs();
    Press("OK");
    EXPECT_EQ(Morphs(*object->Mesh), morphs + 1);
    EXPECT_FALSE(Files().FlipNormalsOnImport);
    EXPECT_EQ(Managers().ObjectManager->GetObjectCount(), 1);
    const std::vector<int32_t> posted = TakeQueuedEventIDs();
    for (const int32_t id : {7022, 12016}) EXPECT_EQ(std::count(posted.begin(), posted.end(), id), 0) << id;
    // Every OK ends on the Manager menu with the highlighted item's page.
    EXPECT_EQ(MenuFrame::CurrentSecondaryMenu, MenuFrame::ManagerMenu);
    EXPECT_EQ(MenuFrame::ActionPanelMode, 2);
    // A fresh page starts with the box off again.
    ASSERT_NE(ImportPage(SampleOBJ), nullptr);
    EXPECT_FALSE(Box("As Morph Target")->GetValue());
}

TEST_F(DialogPagesTest, ScaleObjectStoresAFactorThatTurnsScalingOnExceptAtAHundredPercent)
{
    struct Case {
        const char* Percent;
        bool Before;
        float Factor;
        bool Scaling;
    } cases[] = {{"100", true, 1.0f, false}, {"50", false, 0.5f, true}, {"200", false, 2.0f, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Percent);
        Files().ScaleOnImport = c.Before;
        ASSERT_NE(ImportPage(SampleOBJ), nullptr);
        ScaleSpin()->GetTextControl()->SetValue(c.Percent);
        RunPending();
        TakeQueuedEventIDs();
        Press("OK");
        EXPECT_FLOAT_EQ(Files().ScaleFactor, c.Factor);
        EXPECT_EQ(Files().ScaleOnImport, c.Scaling);
        // The new object at that scale; then its views framed and the panels refreshed.
        KVX_Mesh* mesh = Managers().ObjectManager->GetCurrentMesh();
        ASSERT_NE(mesh, nullptr);
        EXPECT_FLOAT_EQ(mesh->BaseBoxMax[0] - mesh->BaseBoxMin[0], 2.5f * c.Factor);
        const std::vector<int32_t> posted = TakeQueuedEventIDs();
        const auto frame = std::find(posted.begin(), posted.end(), 7022);
        ASSERT_NE(frame, posted.end());
        EXPECT_NE(std::find(frame, posted.end(), 12016), posted.end());
        // The Manager menu with the new object's page: it alone is highlighted.
        EXPECT_EQ(MenuFrame::CurrentSecondaryMenu, MenuFrame::ManagerMenu);
        EXPECT_EQ(MenuFrame::ActionPanelMode, 2);
        Built = Menu()->GetActionPage();
        EXPECT_EQ(PageClass(), "ObjectPanel");
        EXPECT_EQ(Managers().UtilityManager->GetHighlightedIDCount(), 1u);
        EXPECT_EQ(Managers().UtilityManager->GetHighlightedID(0), Managers().ObjectManager->GetCurrentObjectID());
    }
    // The next page shows the stored factor in percent.
    ASSERT_NE(ImportPage(SampleOBJ), nullptr);
    EXPECT_EQ(ScaleSpin()->GetValue(), 200.0f);
}

// The display-group and hotkey trees are shown in the manager tree too: a selection left in
// them would be highlighted again beside the new object.
TEST_F(DialogPagesTest, TheImportedObjectIsTheOnlySelectedItemOfEveryTree)
{
    Managers().LayerManager->CreateNewDisplayGroup("head");
    KVX_Layer* head = Managers().LayerManager->GetCurrentDisplayGroup();
    ASSERT_NE(head, nullptr);
    // As the manager tree lists and selects them.
    KVX_TopTreeGroup* groups = Managers().LayerManager->GetDisplayGroupTree();
    groups->AddMember(head);
    // The layer manager owns its groups: the tree only lists them while the test runs.
    const std::unique_ptr<KVX_TopTreeGroup, void (*)(KVX_TopTreeGroup*)> unlist(
        groups, [](KVX_TopTreeGroup* tree) { tree->ClearMembersEverywhere(); });
    groups->Select(head->GetID(), false, false);
    Managers().HotkeyManager->RegisterReservedHotkeys();
    HotkeyInfo* hotkey = Managers().HotkeyManager->GetHotkey('S', HotkeyInfo::Control, false);
    ASSERT_NE(hotkey, nullptr);
    Managers().HotkeyManager->BuildHotkeyTree();
    Managers().HotkeyManager->GetHotkeyTree()->Select(hotkey->GetID(), false, false);
    ASSERT_TRUE(head->IsSelected() && hotkey->IsSelected());

    ASSERT_NE(ImportPage(SampleOBJ), nullptr);
    Press("OK");
    KVX_Object* object = Managers().ObjectManager->GetCurrentObject();
    ASSERT_NE(object, nullptr);
    EXPECT_TRUE(object->IsSelected());
    EXPECT_FALSE(head->IsSelected());
    EXPECT_FALSE(hotkey->IsSelected());
}

// The set pages store "Merge Set" for the next time and open their tree, whatever the
// importer made of the file.
TEST_F(DialogPagesTest, TheSetPagesStoreMergeSetAndOpenTheirTree)
{
    struct Case {
        const char* File;
        bool KVX_IOManager::*Merge;
        KVX_TreeGroup* Tree;
    } cases[] = {{"face.SelSet", &KVX_IOManager::MergeSelectionSet, Managers().SelectionManager->GetSelectionTree()},
                 {"smile.MorSet", &KVX_IOManager::MergeMorphSet, Managers().MorphManager->GetMorphTree()}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.File);
        c.Tree->SetCollapsed(true);
        ASSERT_NE(ImportPage(Engine->Root + c.File), nullptr);
        EXPECT_TRUE(Box("Merge Set")->GetValue());
        Toggle("Merge Set");
        Press("OK");
        EXPECT_FALSE(Files().*c.Merge);
        EXPECT_FALSE(c.Tree->IsCollapsed());
        EXPECT_EQ(MenuFrame::ActionPanelMode, 2);
        ASSERT_NE(ImportPage(Engine->Root + c.File), nullptr);
        EXPECT_FALSE(Box("Merge Set")->GetValue());
    }
}

// The OBJ and CR2 pages share "Import Textures".
TEST_F(DialogPagesTest, ImportTexturesIsOneSettingOfTheObjAndCr2Pages)
{
    ASSERT_TRUE(Files().ImportMaps);
    ASSERT_NE(ImportPage(SampleOBJ), nullptr);
    Toggle("Import Textures");
    Press("OK");
    EXPECT_FALSE(Files().ImportMaps);
    ASSERT_NE(ImportPage(Engine->Root + "figure.cr2"), nullptr);
    EXPECT_FALSE(Box("Import Textures")->GetValue());
    Toggle("Import Textures");
    Toggle("Import Morphs");
    // The figure file is not there: the importer says so, the options are stored first.
    Press("OK");
    EXPECT_TRUE(Files().ImportMaps);
    EXPECT_TRUE(Files().ImportMorphs);
    ASSERT_NE(ImportPage(SampleOBJ), nullptr);
    EXPECT_TRUE(Box("Import Textures")->GetValue());
}

// Coordinates that the scale makes infinite would reach every later step: the file is
// refused with a warning naming the factor, and the scene stays as it was.
TEST_F(DialogPagesTest, AScaleThatMakesACoordinateInfiniteRefusesTheImport)
{
    const std::string far = Engine->Root + "far.obj";
    std::ofstream(far) << "v 0 0 0\nv 1e12 0 0\nv 0 1 0\nf 1 2 3\n";
    ASSERT_NE(ImportPage(far), nullptr);
    // 1e30 percent, the largest the spin takes.
    ScaleSpin()->GetTextControl()->SetValue("1" + std::string(30, '0'));
    RunPending();
    Engine->Host.ClearLog();
    const unsigned rows = StripRows();
    Press("OK");
    EXPECT_EQ(Managers().ObjectManager->GetObjectCount(), 0);
    const std::string warned = StripSince(rows);
    EXPECT_NE(warned.find("1e+28"), std::string::npos) << warned;
    EXPECT_TRUE(Engine->Host.GetLog().Boxes.empty()) << "a box besides the warning";
    EXPECT_EQ(MenuFrame::ActionPanelMode, 2);
}

// ==== the ways to the import page ====

TEST_F(DialogPagesTest, TheImportCommandAndADroppedFileOpenTheImportPage)
{
    ShowMenuFrame();
    Engine->Host.QueueFileDialogAnswer(SampleOBJ);
    ASSERT_TRUE(Dispatch->ExecuteCommand("Import", -1));
    EXPECT_EQ(MenuFrame::ActionPanelMode, 11);
    Built = Menu()->GetActionPage();
    EXPECT_EQ(PageClass(), "ImportPanel_OBJ");
    // A cancelled dialog keeps the page and says so.
    Engine->Host.QueueFileDialogCancel();
    const unsigned rows = StripRows();
    ASSERT_TRUE(Dispatch->ExecuteCommand("Import", -1));
    EXPECT_EQ(MenuFrame::ActionPanelMode, 11);
    EXPECT_EQ(StripSince(rows), "! Cannot import the file  ");

    // A picture dropped on a viewport: the engine posts 15005 with its path.
    Menu()->Hide();
    MenuFrame::ActionPanelMode = 0;
    WEMEvent dropped(15005);
    dropped.AddStringParameter(Engine->Root + "skin.png", 0);
    ASSERT_TRUE(HandleHostCommand(&dropped));
    EXPECT_TRUE(Menu()->IsShown());
    EXPECT_EQ(MenuFrame::CurrentSecondaryMenu, 1001);
    EXPECT_EQ(MenuFrame::ActionPanelMode, 11);
    Built = Menu()->GetActionPage();
    EXPECT_EQ(PageClass(), "ImportPanel_ImageMap");
}

} // namespace
