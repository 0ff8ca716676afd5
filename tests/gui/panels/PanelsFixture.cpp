/*
 * Prepares a running shell, an engine and a spare page frame for each panels test, and takes them
 * down again afterwards. SetUp fills the shared pointers (App, Engine, Frame, Dispatch, PageFrame)
 * that the helpers then use without checks, so the helpers belong between SetUp and TearDown. Some
 * helpers send events straight to a control's handler, others fill the engine with objects,
 * materials and highlighted items. Handlers that queue their work need RunPending before a test
 * can see the result.
 */
#include "PanelsFixture.h"

#include "core/KVX_WorkerManager.h"
#include "foundation/EventQueue.h"
#include "foundation/KVX_TreeGroup.h"
#include "gui/EventDispatch.h"
#include "gui/KVX_WX_App.h"
#include "gui/MainWindow.h"
#include "gui/MenuFrame.h"
#include "io/KVX_IOManager.h"
#include "materials/KVX_MaterialManager.h"
#include "materials/TWEMMaterial.h"
#include "scene/KVX_Mesh.h"
#include "scene/KVX_Object.h"
#include "scene/KVX_ObjectManager.h"
#include "scene/KVX_UtilityManager.h"
#include "tests/support/QueuedEvents.h"
#include "tools/KVX_ToolManager.h"

#include <wx/frame.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>

namespace panels_test {

using namespace KVX::GUI;

// GoogleTest runs TearDown even when a skip or a failed ASSERT leaves this early, so each pointer
// set here may still be null there.
void PanelsTest::SetUp()
{
    if (const std::string skip = e2e::SkipReason(); !skip.empty()) GTEST_SKIP() << skip;
    App = StartTestShell();
    ASSERT_NE(App, nullptr) << "the toolkit did not start";
    Engine = std::make_unique<TestEngine>();
    Frame = App->GetMainWindow();
    ASSERT_NE(Frame, nullptr);
    Frame->ReadyToDraw = [] { return true; };
    Frame->Move(0, 0);
    Frame->Show();
    Dispatch = App->GetCommandDispatcher();
    ASSERT_NE(Dispatch, nullptr);
    // A popup closes without a choice unless a test picks one.
    Dispatch->ShowContextMenu = [](wxWindow*, wxMenu&) {};
    App->rescaleMenuFrame = false;
    App->doPromptforHotkeyAssignment = true;
    // An opaque menu frame: the pixels read back are its own colours.
    if (App->semiTransparentMenu) {
        App->semiTransparentMenu = false;
        App->CreateMenuFrame();
        App->ReleaseDiscarded();
    }
    // These two are static and outlive a test, so a page left open by one test would otherwise
    // show in the next.
    MenuFrame::CurrentSecondaryMenu = MenuFrame::NoSecondaryMenu;
    MenuFrame::ActionPanelMode = 0;
    PageFrame = new wxFrame(nullptr, wxID_ANY, "page frame", wxPoint(900, 20), wxSize(340, 700));
    PageFrame->Show();
    ASSERT_TRUE(PumpUntilPlaced(*PageFrame)) << "the page frame does not show";
    // Drops what the set-up itself queued, so that a test sees just its own events.
    ClearEventQueues();
}

void PanelsTest::TearDown()
{
    // The picture has to be taken before the frames below are destroyed.
    if (HasFailure()) {
        const std::string dir = VP_GUI_ARTEFACT_DIR;
        std::filesystem::create_directories(dir);
        const std::string shot = dir + "/" + ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".png";
        e2e::Display().SaveScreenshot(shot);
        std::cerr << "The panels test failed: the screenshot is " << shot << "\n";
    }
    if (PageFrame) PageFrame->Destroy();
    PageFrame = nullptr;
    // A frame goes at the next idle time: now, while the handlers' test still lives.
    if (wxTheApp) wxTheApp->ProcessIdle();
    // The panel is a child of PageFrame and went with it, so the pointer is just cleared.
    Panel = nullptr;
    Built = nullptr;
    if (App) {
        if (Dispatch) Dispatch->ShowContextMenu = nullptr;
        if (MenuFrame* menu = Menu()) {
            menu->Hide();
            for (wxWindow* column : menu->GetChildren()) App->DiscardChildren(column);
        }
        App->ThawWindows();
        App->ReleaseDiscarded();
        RunPending();
    }
    // Tools() reaches through Engine, so the tool pointers are cleared before the engine goes. The
    // engine itself goes after the windows and pending events, whose handlers may still use its
    // managers.
    if (Engine) {
        KVX_ToolManager& tools = Tools();
        tools.CurrentTool = tools.PreviousTool = tools.LastNonNavigatorTool = nullptr;
    }
    Engine.reset();
    ClearEventQueues();
}

void PanelsTest::RunPending()
{
    if (wxTheApp) wxTheApp->ProcessPendingEvents();
}

BaseWindowUtilitiesPanel* PanelsTest::MakePanel(int width, int height)
{
    // One panel exists at a time: a second call destroys the first with its controls, and pointers
    // to them dangle.
    if (Panel) Panel->Destroy();
    Panel = new BaseWindowUtilitiesPanel(PageFrame, wxPoint(0, 0), wxSize(width, height));
    Panel->Show();
    return Panel;
}

const LocatedControl* PanelsTest::Find(const std::vector<LocatedControl>& controls, const std::string& label,
                                       const std::string& kind)
{
    // An empty kind matches any kind, and the first match wins. The result points into the
    // caller's vector, which must outlive it.
    for (const LocatedControl& c : controls)
        if (c.Label == label && (kind.empty() || c.Kind == kind)) return &c;
    return nullptr;
}

void PanelsTest::Click(wxWindow* control, int type, int checked)
{
    // The handlers run before this returns. The control's own state is not changed: checked
    // travels only in the event.
    wxCommandEvent event(type, control->GetId());
    event.SetEventObject(control);
    event.SetInt(checked);
    control->GetEventHandler()->ProcessEvent(event);
}

void PanelsTest::Press(wxWindow* window)
{
    wxMouseEvent press(wxEVT_LEFT_DOWN);
    press.SetEventObject(window);
    window->GetEventHandler()->ProcessEvent(press);
}

void PanelsTest::ReleaseDiscarded()
{
    App->ReleaseDiscarded();
}

bool PanelsTest::ImportTwoMaterialObject()
{
    const std::string obj = Engine->Root + "scene.obj";
    // Each stream is a temporary that closes at the end of its statement, so both files are
    // complete before the import. The two quads share the edge between vertices 2 and 3; skin
    // takes u from 0 to 0.5, scalp from 0.5 to 1.
    std::ofstream(Engine->Root + "scene.mtl") << "newmtl skin\nKd 1 0.5 0.2\nnewmtl scalp\nKd 0.2 0.4 0.9\n";
    std::ofstream(obj) << "mtllib scene.mtl\nv 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nv 2 0 0\nv 2 1 0\n"
                          "vt 0 0\nvt 0.5 0\nvt 0.5 1\nvt 0 1\nvt 1 0\nvt 1 1\n"
                          "usemtl skin\nf 1/1 2/2 3/3 4/4\nusemtl scalp\nf 2/2 5/5 6/6 3/3\n";
    KVX_IOManager& io = *Managers().IOManager;
    if (io.ImportObjectFile(obj)) return true;
    ADD_FAILURE() << io.LastReadError.Describe();
    return false;
}

TWEMMaterial* PanelsTest::FindMaterial(const char* name)
{
    WEMList<KVX_Thingy*> all;
    KVX_TreeGroup::CollectAllMembers(Managers().MaterialManager->GetMaterialTree(), all);
    // The first member of that name decides: if it is not a TWEMMaterial the result is null, even
    // if a later one would fit.
    for (KVX_Thingy* member : all)
        if (std::strcmp(member->GetName(), name) == 0) return dynamic_cast<TWEMMaterial*>(member);
    return nullptr;
}

KVX_WorkerManager& PanelsTest::Managers()
{
    return *Engine->Managers;
}

KVX_ToolManager& PanelsTest::Tools()
{
    return *Engine->Managers->ToolManager;
}

MenuFrame* PanelsTest::Menu()
{
    return App ? App->GetMenuFrame() : nullptr;
}

// ==== the action panel's pages ====

void PanelsTest::ShowMenuFrame()
{
    App->ShowMenuFrame();
    RunPending();
}

void PanelsTest::Highlight(std::initializer_list<KVX_Thingy*> items)
{
    KVX_UtilityManager& utility = *Managers().UtilityManager;
    // The old items are found through their IDs, so they are deselected before the list is
    // cleared. An ID that no longer resolves is passed over.
    for (size_t i = 0; i < utility.GetHighlightedIDCount(); ++i)
        if (auto* old = GetThingyAs<KVX_Thingy>(utility.GetHighlightedID(i))) old->SetSelected(false);
    utility.ClearHighlightedIDs();
    for (KVX_Thingy* item : items) {
        item->SetSelected(true);
        utility.AddHighlightedID(item->GetID());
    }
}

wxWindow* PanelsTest::ShowActionPage(int mode)
{
    if (!Menu()->IsShown()) ShowMenuFrame();
    Menu()->SetActionPanelMode(mode);
    Built = Menu()->GetActionPage();
    return Built;
}

std::vector<std::string> PanelsTest::ControlRows(const std::vector<LocatedControl>& controls)
{
    std::vector<std::string> rows;
    for (const LocatedControl& c : controls) {
        // An empty Value adds nothing, but an empty Label still leaves its two spaces in the row.
        std::string row = c.Kind + " " + c.Label + " " + c.State;
        if (!c.Value.empty()) row += " " + c.Value;
        rows.push_back(row);
    }
    return rows;
}

KVX_Object* PanelsTest::NewObject(const char* name)
{
    auto* object = new KVX_Object();
    object->CreateMesh();
    // SetName takes a format, so passing the name through "%s" keeps a percent sign in it literal.
    object->SetName("%s", name);
    Managers().ObjectManager->AddObject(object);
    Managers().ObjectManager->SetCurrentObject(object);
    return object;
}

} // namespace panels_test
