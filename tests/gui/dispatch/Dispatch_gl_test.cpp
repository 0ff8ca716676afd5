// The dispatcher in the real shell: its frames, canvas and menu frame on the display, the
// engine's managers headless in this process with a scene of one object. Every row of the
// table runs by name (a hotkey's way) and through a bound control (a click's way).
//
// Map of this file:
//   fixture
//   table walk
//   conventions and mended faults
//   context menu and help search
#include "DisplayHelpers.h"
#include "Renderer/Renderer4/KVX_RenderManager.h"
#include "brushes/KVX_BrushTileManager.h"
#include "core/CommandHandlers.h"
#include "core/EventPump.h"
#include "core/KVX_Application.h"
#include "core/KVX_HotkeyManager.h"
#include "core/KVX_PresetManager.h"
#include "core/KVX_ShellOptions.h"
#include "core/KVX_WorkerManager.h"
#include "engine_gui/KVX_Gui.h"
#include "foundation/ErrorReporting.h"
#include "foundation/EventQueue.h"
#include "foundation/KVX_TreeGroup.h"
#include "foundation/TWEMSystem.h"
#include "foundation/VirtualMemory.h"
#include "foundation/WEMEvent.h"
#include "foundation/WEMList.h"
#include "gui/CommandOps.h"
#include "gui/EventDispatch.h"
#include "gui/KVX_WX_App.h"
#include "gui/MainWindow.h"
#include "gui/MenuFrame.h"
#include "gui/ShellHosts.h"
#include "gui/WindowProperties.h"
#include "gui/controls/wxFloatSpinCtrl.h"
#include "gui/panels/MapPanels.h"
#include "gui/panels/PreferencesPanels.h"
#include "gui/panels/ViewportPanels.h"
#include "host/KVX_WindowHost.h"
#include "materials/KVX_Layer.h"
#include "materials/KVX_MapManager.h"
#include "materials/TWEMMaterialMapSource.h"
#include "platform/Process.h"
#include "scene/KVX_CullingManager.h"
#include "scene/KVX_Mesh.h"
#include "scene/KVX_Morph.h"
#include "scene/KVX_MorphManager.h"
#include "scene/KVX_Object.h"
#include "scene/KVX_ObjectManager.h"
#include "scene/KVX_SymmetryManager.h"
#include "scene/KVX_Union.h"
#include "scene/KVX_UtilityManager.h"
#include "scene/KVX_Viewport.h"
#include "scene/KVX_ViewportManager.h"
#include "tests/support/QueuedEvents.h"
#include "tests/support/TestEngine.h"
#include "tgui/TGui_Window.h"
#include "tools/KVX_Parameter.h"
#include "tools/KVX_Tool.h"
#include "tools/KVX_ToolManager.h"

#include <gtest/gtest.h>

#include <wx/button.h>
#include <wx/evtloop.h>
#include <wx/listbox.h>
#include <wx/menu.h>
#include <wx/panel.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <thread>

namespace {

using namespace KVX::GUI;
using namespace std::chrono_literals;

// ==== fixture ====

class DispatchTestApp : public KVX_WX_App {
public:
    bool OnInit() override
    {
        InstallHosts();
        CreateFrames();
        return true;
    }
};

DispatchTestApp* g_app = nullptr;

bool StartToolkit()
{
    static const bool started = [] {
        static int argc = 1;
        static char name[] = "dispatch_gl_tests";
        static char* argv[] = {name, nullptr};
        g_app = new DispatchTestApp;
        wxApp::SetInstance(g_app);
        if (!wxEntryStart(argc, argv) || !g_app->CallOnInit()) return false;
        wxEventLoopBase::SetActive(new wxGUIEventLoop);
        return true;
    }();
    return started;
}

class DispatchTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (const std::string skip = e2e::SkipReason(); !skip.empty()) GTEST_SKIP() << skip;
        ASSERT_TRUE(StartToolkit());
        Engine = std::make_unique<TestEngine>();
        Frame = g_app->GetMainWindow();
        ASSERT_NE(Frame, nullptr);
        Frame->ReadyToDraw = [] { return true; };
        Frame->Show();
        Dispatch = g_app->GetCommandDispatcher();
        ASSERT_NE(Dispatch, nullptr);
        // A context menu closes without a choice unless a test picks one.
        Dispatch->ShowContextMenu = [](wxWindow*, wxMenu&) {};
        Views().GetViewport(0)->SetViewportRect(0, 0, 800, 600);
        for (int i = 0; i < 4; ++i) Views().GetViewport(i)->Shown = 1;
        Views().SetCurrentViewportIndex(0);
        Object = new KVX_Object();
        Object->CreateMesh();
        Managers().ObjectManager->AddObject(Object);
        Managers().ObjectManager->SetCurrentObject(Object);
        Panel = new wxPanel(Menu(), wxID_ANY);
        g_app->rescaleMenuFrame = false;
        g_app->doPromptforHotkeyAssignment = true;
        ClearEventQueues();
    }

    void TearDown() override
    {
        if (HasFailure() && Frame) {
            const std::string dir = VP_GUI_ARTEFACT_DIR;
            std::filesystem::create_directories(dir);
            e2e::Display().SaveScreenshot(dir + "/" + ::testing::UnitTest::GetInstance()->current_test_info()->name() +
                                          ".png");
        }
        if (Panel) Panel->Destroy();
        Panel = nullptr;
        if (Menu()) Menu()->Hide();
        if (Dispatch) Dispatch->ShowContextMenu = nullptr;
        if (Managers_()) {
            KVX_ToolManager& tools = *Managers_()->ToolManager;
            tools.CurrentTool = tools.PreviousTool = tools.LastNonNavigatorTool = nullptr;
        }
        Engine.reset();
        ClearEventQueues();
    }

    KVX_WorkerManager* Managers_() { return Engine ? Engine->Managers : nullptr; }
    KVX_WorkerManager& Managers() { return *Engine->Managers; }
    KVX_ViewportManager& Views() { return *Engine->Managers->ViewportManager; }
    KVX_ToolManager& Tools() { return *Engine->Managers->ToolManager; }
    MenuFrame* Menu() { return g_app->GetMenuFrame(); }
    bool Run(const std::string& name, int value = -1) { return Dispatch->ExecuteCommand(name, value); }

    // A button of the menu frame bound to the command, clicked: the toolkit calls the
    // record's handler as a real click does. checked is the event's integer.
    wxButton* BoundButton(const std::string& name, int id = -1)
    {
        auto* button =
            new wxButton(Panel, wxID_ANY, "Label", wxPoint(0, 0), wxDefaultSize, 0, wxDefaultValidator, "button");
        BindCommand(button, wxEVT_BUTTON, CommandFor(name.c_str(), id));
        return button;
    }
    void Click(wxWindow* control, int checked = 0)
    {
        wxCommandEvent click(wxEVT_BUTTON, control->GetId());
        click.SetEventObject(control);
        click.SetInt(checked);
        control->GetEventHandler()->ProcessEvent(click);
    }

    // The newest line of the status list, once the queued lines are shown.
    std::string LastStatus()
    {
        Frame->ShowQueuedMessages();
        wxListBox* list = Frame->GetStatusList();
        return list->GetCount() ? WxToCString(list->GetString(0)) : std::string();
    }

    std::unique_ptr<TestEngine> Engine;
    MainWindow* Frame = nullptr;
    EventDispatch* Dispatch = nullptr;
    KVX_Object* Object = nullptr;
    wxPanel* Panel = nullptr;
};

// What a guarded command could change, as one comparable value.
struct Snapshot {
    std::vector<int> Values;
    bool operator==(const Snapshot&) const = default;
};

Snapshot Take(KVX_WorkerManager& m, KVX_WX_App& app)
{
    Snapshot s;
    KVX_ToolManager& t = *m.ToolManager;
    for (unsigned char b :
         {t.MirrorX, t.MirrorY, t.ExtraSoftBrushStrokes, t.AntiAlias, t.LockAlphaMask, t.UseBrushImageAsStencil,
          t.LockX, t.LockY, t.LockZ, t.PaintChannelCurrent, t.PaintChannelColor, t.PaintChannelBump,
          t.PaintChannelTransparency, t.PaintChannelDisplacement, t.PaintChannelAmbient, t.PaintChannelSpecular})
        s.Values.push_back(b);
    KVX_Application& a = *GetApplication();
    for (unsigned char b : {a.SnapToClosestVertex, a.BrushImageSymmetry, a.MouseWheelNavZoom, a.MouseWheelVarySize,
                            a.TabletPressureVariesPseudoSize, a.TabletPressureVariesHardness})
        s.Values.push_back(b);
    KVX_RenderManager& r = *m.RenderManager;
    for (bool b : {r.RenderDoubleSided, r.RenderMixColors, r.RenderColorMaps, r.RenderSpecularMaps})
        s.Values.push_back(b);
    s.Values.push_back(m.CullingManager->GetRequestedCullingMethod());
    s.Values.push_back(m.ViewportManager->GetSpecialViewMode());
    s.Values.push_back(int(m.ViewportManager->GetViewportConfiguration()));
    s.Values.push_back(m.ViewportManager->GetCurrentViewport()->GetDisplaySettings().DisplayFlags);
    s.Values.push_back(MenuFrame::ActionPanelMode);
    s.Values.push_back(MenuFrame::CurrentSecondaryMenu);
    for (int rebuilds : app.GetMenuFrame()->Rebuilds) s.Values.push_back(rebuilds);
    s.Values.push_back(app.GetMenuFrame()->HasColumnsToRebuild());
    s.Values.push_back(app.rescaleMenuFrame);
    s.Values.push_back(app.doPromptforHotkeyAssignment);
    s.Values.push_back(m.PresetManager->StoreAngleFade);
    s.Values.push_back(NavShowOrigin);
    for (int32_t id : TakeQueuedEventIDs()) s.Values.push_back(id);
    return s;
}

} // namespace

// ==== table walk ====

TEST_F(DispatchTest, EveryRowRunsByNameAndThroughABoundControl)
{
    // Boxes and dialogs are declined, so the rows that ask change nothing on the disk.
    ASSERT_EQ(GetCommandMap().size(), CommandTableSize());
    for (size_t i = 0; i < CommandTableSize(); ++i) {
        const CommandRow& row = CommandTable()[i];
        SCOPED_TRACE(row.Name);
        ASSERT_EQ(GetCommandMap().count(row.Name), 1u);
        EXPECT_TRUE(Run(row.Name));
        ClearEventQueues();
        wxButton* button = BoundButton(row.Name);
        EXPECT_EQ(GetStringWindowProperty(button, "CALLBACK_NAME"), row.Name);
        Click(button, 1);
        ClearEventQueues();
        button->Destroy();
        Menu()->Hide();
    }
}

// The rows whose effect is the menu frame's mode or secondary menu, or a posted number.
TEST_F(DispatchTest, ModeMenuAndPostingRowsLeaveTheirValue)
{
    for (size_t i = 0; i < CommandTableSize(); ++i) {
        const CommandRow& row = CommandTable()[i];
        SCOPED_TRACE(row.Name);
        MenuFrame::ActionPanelMode = -5;
        MenuFrame::CurrentSecondaryMenu = -5;
        ClearEventQueues();
        ASSERT_TRUE(Run(row.Name));
        const std::vector<int32_t> posted = TakeQueuedEventIDs();
        if (row.Handler == &EventDispatch::SetActionPanelMode ||
            row.Handler == &EventDispatch::SetActionPanelModeAndRefresh) {
            EXPECT_EQ(MenuFrame::ActionPanelMode, row.Value);
        } else if (row.Handler == &EventDispatch::OnSelectSecondaryMenu) {
            EXPECT_EQ(MenuFrame::CurrentSecondaryMenu, row.Value);
        } else if (row.Handler == &EventDispatch::PostViewportEvent) {
            EXPECT_EQ(posted, std::vector<int32_t>{row.Value});
        }
        // A shown frame would rebuild at every later row; the values are what is checked.
        Menu()->Hide();
    }
}

// Each painting, quick render and shading toggle by name inverts its setting and asks
// the panels to show it (15001 once); a control's check state sets it.
TEST_F(DispatchTest, ToggleRowsFollowTheToggleRule)
{
    KVX_ToolManager& t = Tools();
    KVX_Application& a = *GetApplication();
    KVX_RenderManager& r = *Managers().RenderManager;
    struct Case {
        const char* Name;
        std::function<bool()> Value;
    } cases[] = {
        {"SetMirrorX", [&] { return t.MirrorX != 0; }},
        {"SetMirrorY", [&] { return t.MirrorY != 0; }},
        {"SetAntiAlias", [&] { return t.AntiAlias != 0; }},
        {"SetLockAlphaMask", [&] { return t.LockAlphaMask != 0; }},
        {"SetExtraSoftBrushStrokes", [&] { return t.ExtraSoftBrushStrokes != 0; }},
        {"SetPaintChannelBump", [&] { return t.PaintChannelBump != 0; }},
        {"SetPaintChannelTransparent", [&] { return t.PaintChannelTransparency != 0; }},
        {"SetSnapToClosestVertex", [&] { return a.SnapToClosestVertex != 0; }},
        {"SetTabletVaryDensity", [&] { return a.TabletPressureVariesDensity != 0; }},
        {"SetMouseWheelVaryHardness", [&] { return a.MouseWheelVaryHardness != 0; }},
        {"SetUseSymmetry", [&] { return Managers().SymmetryManager->UseSymmetry; }},
        {"SetFlipBrushTextureY", [&] { return Managers().BrushTileManager->FlipBrushTextureY != 0; }},
        {"QuickRenderRenderBumpMapsChanged", [&] { return r.RenderBumpMaps; }},
        {"QuickRenderRenderDoubleSidedChanged", [&] { return r.RenderDoubleSided; }},
        {"SetShowOrigin", [&] { return NavShowOrigin; }},
        {"SetViewportShadingOption_Filter",
         [&] { return (Views().GetCurrentViewport()->GetDisplaySettings().DisplayFlags & 128) != 0; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const bool before = c.Value();
        ClearEventQueues();
        ASSERT_TRUE(Run(c.Name));
        EXPECT_EQ(c.Value(), !before);
        const std::vector<int32_t> posted = TakeQueuedEventIDs();
        EXPECT_EQ(std::count(posted.begin(), posted.end(), RefreshAllPanelsEvent), 1);
        wxButton* box = BoundButton(c.Name);
        Click(box, 1);
        EXPECT_TRUE(c.Value());
        Click(box, 0);
        EXPECT_FALSE(c.Value());
        const std::vector<int32_t> clicked = TakeQueuedEventIDs();
        EXPECT_EQ(std::count(clicked.begin(), clicked.end(), RefreshAllPanelsEvent), 0);
        box->Destroy();
    }
    // The filter bit alone of the current viewport's word.
    const int32_t flags = Views().GetCurrentViewport()->GetDisplaySettings().DisplayFlags;
    ASSERT_TRUE(Run("SetViewportShadingOption_Filter"));
    EXPECT_EQ(Views().GetCurrentViewport()->GetDisplaySettings().DisplayFlags, flags ^ 128);
    EXPECT_EQ(Views().GetViewport(1)->GetDisplaySettings().DisplayFlags & 128,
              Views().GetViewport(2)->GetDisplaySettings().DisplayFlags & 128);
}

TEST_F(DispatchTest, GuardedRowsIdleUnderASuspender)
{
    for (size_t i = 0; i < CommandTableSize(); ++i) {
        const CommandRow& row = CommandTable()[i];
        if (row.Guarded != Guard::Yes) continue;
        SCOPED_TRACE(row.Name);
        CommandSuspender suspended(*Dispatch);
        const Snapshot before = Take(Managers(), *g_app);
        EXPECT_TRUE(Run(row.Name));
        wxButton* button = BoundButton(row.Name);
        Click(button, 1);
        button->Destroy();
        EXPECT_TRUE(Take(Managers(), *g_app) == before);
    }
    EXPECT_TRUE(Dispatch->commandsEnabled);
    // The Edit submenus act while suspended; the "partly" rows do their first step.
    {
        CommandSuspender suspended(*Dispatch);
        ASSERT_TRUE(Run("EditSubmenuMorphs"));
        EXPECT_EQ(MenuFrame::ActionPanelMode, 20);
        MenuFrame::ActionPanelMode = 0;
        ASSERT_TRUE(Run("UseToolPreset"));
        EXPECT_EQ(MenuFrame::ActionPanelMode, 0);
    }
}

// ==== conventions and mended faults ====

TEST_F(DispatchTest, VariantsSetTheirNumberUnlessTheControlCarriesAnId)
{
    ASSERT_TRUE(Run("SetCullingMethod_Backface"));
    EXPECT_EQ(Managers().CullingManager->GetRequestedCullingMethod(), 1);
    wxButton* button = BoundButton("SetCullingMethod_Backface");
    SetIntWindowProperty(button, "KVX_ID", 3);
    Click(button);
    EXPECT_EQ(Managers().CullingManager->GetRequestedCullingMethod(), 3);
    // A value given to a hotkey is the command integer; -1 is the record's own id.
    ASSERT_TRUE(Run("ChangeViewportSetup", 2));
    EXPECT_EQ(Views().GetViewportConfiguration(), 2u);
    ASSERT_TRUE(Run("ChangeViewportSetup_FourViewportsB"));
    EXPECT_EQ(Views().GetViewportConfiguration(), 5u);
}

// A hotkey without a value passes -1: every ranged command refuses it with a status line
// and changes nothing.
TEST_F(DispatchTest, CommandIntegersOutOfRangeAreRefused)
{
    Tools().SetBrushAdjustmentMode(2);
    ASSERT_TRUE(Run("ChangeViewportSetup_ThreeViewports"));
    struct Case {
        const char* Name;
        int Value;
    } cases[] = {
        {"SetViewportShadingOption", -1}, {"SetViewportShadingOption", 96}, {"ChangeViewportSetup", -1},
        {"ChangeViewportSetup", 6},       {"SetCullingMethod", -1},         {"SetCullingMethod", 5},
        {"SetBrushAdjustmentMode", -1},   {"SetBrushAdjustmentMode", 5},    {"FrameViewport", -1},
        {"FrameViewport_All", 3},         {"CentreViewport", -1},           {"ZeroViewport_All", 3},
    };
    ClearEventQueues();
    const Snapshot before = Take(Managers(), *g_app);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        ASSERT_TRUE(Run(c.Name, c.Value));
        EXPECT_NE(LastStatus().find(std::string(c.Name) + ": " + std::to_string(c.Value)), std::string::npos);
    }
    EXPECT_EQ(Take(Managers(), *g_app).Values, before.Values);
    EXPECT_EQ(Tools().GetBrushAdjustmentMode(), 2);
    EXPECT_EQ(Views().GetViewportConfiguration(), 3u);
}

TEST_F(DispatchTest, PerObjectRuleTakesTheFirstObjectsInverseForAll)
{
    KVX_Object* objects[3] = {Object, new KVX_Object(), new KVX_Object()};
    for (int i = 1; i < 3; ++i) {
        objects[i]->CreateMesh();
        Managers().ObjectManager->AddObject(objects[i]);
    }
    objects[0]->RenderDoubleSided = 1;
    objects[1]->RenderDoubleSided = 0;
    objects[2]->RenderDoubleSided = 1;
    for (KVX_Object* o : objects) o->SetSelected(true);
    ClearEventQueues();
    ASSERT_TRUE(Run("DrawDoubleSidedChecked"));
    for (KVX_Object* o : objects) EXPECT_EQ(o->RenderDoubleSided, 0);
    const std::vector<int32_t> posted = TakeQueuedEventIDs();
    EXPECT_EQ(std::count(posted.begin(), posted.end(), RefreshAllPanelsEvent), 1);
    EXPECT_EQ(std::count(posted.begin(), posted.end(), RedrawAllViewportsEvent), 1);
    wxButton* box = BoundButton("DrawDoubleSidedChecked");
    Click(box, 1);
    for (KVX_Object* o : objects) EXPECT_EQ(o->RenderDoubleSided, 1);

    // The reference-object rule works on each mesh's own flag and leaves double-sided alone.
    objects[0]->Mesh->ForceColorTextureDisplay = false;
    objects[1]->Mesh->ForceColorTextureDisplay = true;
    ASSERT_TRUE(Run("ReferenceObjectChecked"));
    for (KVX_Object* o : objects) {
        EXPECT_TRUE(o->Mesh->ForceColorTextureDisplay);
        EXPECT_EQ(o->RenderDoubleSided, 1);
    }
}

TEST_F(DispatchTest, DeformerLocksNeverHoldAllThree)
{
    KVX_ToolManager& t = Tools();
    struct Case {
        const char* Name;
        unsigned char X, Y, Z; // before
        unsigned char WantX, WantY, WantZ;
    } cases[] = {
        {"SetDeformerLockZ", 1, 1, 0, 0, 1, 1},
        {"SetDeformerLockX", 0, 1, 1, 1, 1, 0},
        {"SetDeformerLockY", 1, 0, 1, 1, 1, 0},
        {"SetDeformerLockY", 0, 0, 0, 0, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        t.LockX = c.X, t.LockY = c.Y, t.LockZ = c.Z;
        ASSERT_TRUE(Run(c.Name));
        EXPECT_EQ(t.LockX, c.WantX);
        EXPECT_EQ(t.LockY, c.WantY);
        EXPECT_EQ(t.LockZ, c.WantZ);
    }
}

TEST_F(DispatchTest, ToolRowsChooseTheToolThenShowItsPageAndNavigatorsToggleBack)
{
    KVX_ToolList* list = Tools().NavigateTransformTools;
    ASSERT_NE(list, nullptr);
    KVX_Tool* zoom = (*list)[1];
    ASSERT_NE(zoom, nullptr);
    ASSERT_TRUE(Run("SetCurrentTool", int(zoom->GetID())));
    EXPECT_EQ(Tools().GetCurrentTool(), zoom);
    EXPECT_EQ(MenuFrame::ActionPanelMode, CurrentToolPanelMode);
    EXPECT_EQ(MenuFrame::CurrentSecondaryMenu, 1005);
    ClearEventQueues();
    ASSERT_TRUE(Run("ToggleZoomView"));
    EXPECT_EQ(TakeQueuedEventIDs(), std::vector<int32_t>{1032});
    // A tool id that names no tool does nothing.
    MenuFrame::ActionPanelMode = 0;
    ASSERT_TRUE(Run("SetCurrentTool", -1));
    EXPECT_EQ(MenuFrame::ActionPanelMode, 0);
}

TEST_F(DispatchTest, CancelEverythingHidesPostsAndResetsInOrder)
{
    g_app->ShowMenuFrame();
    Tools().SetBrushAdjustmentMode(3);
    Views().SetSpecialViewMode(4);
    ClearEventQueues();

    ASSERT_TRUE(Run("CancelEverything"));
    EXPECT_FALSE(Menu()->IsShown());
    EXPECT_EQ(Tools().GetBrushAdjustmentMode(), 0);
    EXPECT_EQ(Views().GetSpecialViewMode(), 0);
    std::vector<int32_t> posted = TakeQueuedEventIDs();
    // Hiding the frame may ask for a relayout; the command's own posts come in order.
    std::erase(posted, 15007);
    EXPECT_EQ(posted, (std::vector<int32_t>{12024, 7020, 7020}));
    // Everything refreshed: the hidden frame rebuilds its columns when it shows next.
    EXPECT_TRUE(Menu()->HasColumnsToRebuild());
}

// A slider asks for the viewports' redraw and the objects' update its flags name, the
// redraw first, and for neither when the value it stores is the one it held.
TEST_F(DispatchTest, ASliderPostsTheRedrawsItsFlagsNameOnlyForAChangedValue)
{
    float bound = 0.0f;
    KVX_Parameter slider(nullptr, "Size", KVX_Parameter::Slider, &bound, 0);
    slider.Min = 0.0f, slider.Max = 1.0f, slider.ShowAsPercent = 1;
    struct Case {
        unsigned char RedrawAll, Redraw;
        float Held, Typed;
        std::vector<int32_t> Posted;
    } cases[] = {
        {0, 0, 0.5f, 20.0f, {}},
        {1, 0, 0.5f, 20.0f, {RedrawAllViewportsEvent}},
        {0, 1, 0.5f, 20.0f, {UpdateAllObjectsEvent}},
        {1, 1, 0.5f, 20.0f, {RedrawAllViewportsEvent, UpdateAllObjectsEvent}},
        {1, 1, 0.5f, 50.0f, {}},  // Return or leaving the field sends the shown value again
        {1, 1, 1.0f, 250.0f, {}}, // clamped to the value it held
        {1, 1, 0.5f, std::nanf(""), {}},
    };
    for (const Case& c : cases) {
        slider.RedrawAllOnChange = c.RedrawAll, slider.RedrawOnChange = c.Redraw;
        bound = c.Held;
        ClearEventQueues();
        KVXwxFloatEvent event(c.Typed, int(slider.GetID()));
        Dispatch->ToolFloatValueChanged(event);
        EXPECT_EQ(TakeQueuedEventIDs(), c.Posted) << int(c.RedrawAll) << int(c.Redraw) << " " << c.Typed;
    }
}

// Non-finite spin values, choices outside the list and crossed morph limits.
TEST_F(DispatchTest, ValueHandlersRefuseWhatTheSettingCannotHold)
{
    float bound = 0.5f;
    KVX_Parameter slider(nullptr, "Size", KVX_Parameter::Slider, &bound, 0);
    slider.Min = 0.0f, slider.Max = 1.0f, slider.ShowAsPercent = 1;
    for (float bad : {std::nanf(""), INFINITY, -INFINITY}) {
        KVXwxFloatEvent event(bad, int(slider.GetID()));
        Dispatch->ToolFloatValueChanged(event);
        EXPECT_EQ(bound, 0.5f);
    }
    KVXwxFloatEvent good(250.0f, int(slider.GetID()));
    Dispatch->ToolFloatValueChanged(good);
    EXPECT_EQ(bound, 1.0f);

    static int chosen = -1;
    KVX_Parameter choice(nullptr, "Mode", KVX_Parameter::Choice, nullptr, 0);
    choice.Handler = [](WEMEvent* event) {
        if (event->ID == KVX_Parameter::RequestCount) event->IntParameters[0] = 3;
        if (event->ID == KVX_Parameter::RequestChoose) chosen = event->IntParameter;
        return true;
    };
    wxButton* combo = BoundButton("ToolComboBoxSelected", int(choice.GetID()));
    for (int index : {-1, 3, 40}) Click(combo, index);
    EXPECT_EQ(chosen, -1);
    Click(combo, 2);
    EXPECT_EQ(chosen, 2);

    // The percent handlers: x 0.01, and nothing for a value that is not finite.
    KVX_Application& app = *GetApplication();
    KVX_RenderManager& render = *Managers().RenderManager;
    EventDispatch& d = *Dispatch;
    struct Percent {
        std::function<void(wxCommandEvent&)> Handler;
        float* Setting;
    } percents[] = {
        {[&d](wxCommandEvent& e) { d.TabletSensitivityChanged(e); }, &app.TabletSensitivity},
        {[&d](wxCommandEvent& e) { d.MouseWheelSensitivityChanged(e); }, &app.MouseWheelSensitivity},
        {[&d](wxCommandEvent& e) { d.QuickRenderQualityChanged(e); }, &render.RenderQuality},
        {[&d](wxCommandEvent& e) { d.QuickRenderGlobalBumpStrengthChanged(e); }, &render.GlobalBumpStrength},
    };
    for (const Percent& percent : percents) {
        KVXwxFloatEvent fifty(50.0f), notANumber(std::nanf(""));
        percent.Handler(fifty);
        EXPECT_FLOAT_EQ(*percent.Setting, 0.5f);
        percent.Handler(notANumber);
        EXPECT_FLOAT_EQ(*percent.Setting, 0.5f);
    }

    auto* group = new KVX_MorphUnion();
    Managers().MorphManager->GetMorphTree()->AddMember(group);
    group->SetSelected(true);
    group->MinStrength = 0.0f, group->MaxStrength = 1.0f;
    KVXwxFloatEvent min(150.0f);
    Dispatch->MorphMinStrengthChanged(min);
    EXPECT_FLOAT_EQ(group->MinStrength, 1.5f);
    EXPECT_FLOAT_EQ(group->MaxStrength, 1.5f);
    KVXwxFloatEvent max(-20.0f);
    Dispatch->MorphMaxStrengthChanged(max);
    EXPECT_FLOAT_EQ(group->MaxStrength, -0.2f);
    EXPECT_FLOAT_EQ(group->MinStrength, -0.2f);
    // Limits crossed as a project may hold them: the minimum.
    group->MinStrength = 0.8f, group->MaxStrength = 0.3f;
    KVXwxFloatEvent strength(50.0f);
    Dispatch->MorphStrengthChanged(strength);
    EXPECT_FLOAT_EQ(group->Strength, 0.8f);
    group->MinStrength = 0.0f, group->MaxStrength = 1.0f;
    KVXwxFloatEvent nan(std::nanf(""));
    Dispatch->MorphStrengthChanged(nan);
    EXPECT_FLOAT_EQ(group->Strength, 0.8f);
}

// A handler that throws under a click is reported; the toolkit's loop never sees it.
TEST_F(DispatchTest, AnExceptionFromABoundControlIsReportedNotThrown)
{
    KVX_Parameter choice(nullptr, "Broken", KVX_Parameter::Choice, nullptr, 0);
    choice.Handler = [](WEMEvent* event) -> bool {
        if (event->ID == KVX_Parameter::RequestCount) {
            event->IntParameters[0] = 2;
            return true;
        }
        throw std::runtime_error("the tool broke");
    };
    wxButton* combo = BoundButton("ToolComboBoxSelected", int(choice.GetID()));
    EXPECT_NO_THROW(Click(combo, 1));
    const TWEMHostLog log = Engine->Host.GetLog();
    ASSERT_FALSE(log.Boxes.empty());
    EXPECT_NE(log.Boxes.back().Text.find("the tool broke"), std::string::npos);
    // By name the exception reaches the caller: for hotkeys that is the pump's guard.
    wxCommandEvent event(wxEVT_NULL, int(choice.GetID()));
    event.SetInt(1);
    EXPECT_THROW(Dispatch->ToolComboBoxSelected(event), std::runtime_error);
}

// A key read after Control went up (a quick Ctrl+Space) still runs Ctrl+Space's command, not
// Space's: the hotkey takes the modifiers its key event carried.
TEST_F(DispatchTest, AHotkeyTakesTheModifiersItsKeyCameWith)
{
    ASSERT_FALSE(wxGetKeyState(WXK_CONTROL)) << "the test needs Control up on the keyboard";
    RegisterCommandHandlers(); // 15006, by which a hotkey runs its command
    Managers().HotkeyManager->RegisterReservedHotkeys();
    for (const bool control : {true, false}) {
        wxKeyEvent key(wxEVT_KEY_DOWN);
        key.m_keyCode = WXK_SPACE;
        key.SetControlDown(control);
        EXPECT_EQ(g_app->FilterEvent(key), int(wxApp::Event_Processed));
        EXPECT_EQ(Menu()->IsShown(), !control) << (control ? "Ctrl+Space ran Space's ToggleMenuFrame" : "Space");
        Menu()->Hide();
    }
}

// ==== context menu and help search ====

TEST_F(DispatchTest, ContextMenuArmsWithTheLabelOrThisItemAndClearsItsState)
{
    KVX_HotkeyManager& hotkeys = *Managers().HotkeyManager;
    std::string shownLabel;
    int item = 1;
    Dispatch->ShowContextMenu = [&](wxWindow* control, wxMenu& menu) {
        EXPECT_EQ(Dispatch->ContextControl, control);
        EXPECT_EQ(menu.GetMenuItemCount(), 3u);
        wxCommandEvent pick(wxEVT_MENU, item);
        menu.ProcessEvent(pick);
    };
    wxButton* button = BoundButton("ToggleMenuFrame");
    button->SetLabel("Menu");

    // Prompt on, OK: armed, the short text as a status line.
    Engine->Host.QueueBoxAnswer(TWEMBoxAnswer::Ok);
    wxMouseEvent right(wxEVT_RIGHT_DOWN);
    right.SetEventObject(button);
    button->GetEventHandler()->ProcessEvent(right);
    EXPECT_TRUE(hotkeys.AssignmentArmed());
    EXPECT_EQ(hotkeys.GetPendingCommand(), "ToggleMenuFrame");
    EXPECT_EQ(LastStatus(), "> \"Menu\" is armed for hotkey assignment.");
    EXPECT_EQ(Dispatch->ContextControl, nullptr);
    EXPECT_EQ(Dispatch->ContextValue, -1);
    const TWEMHostLog log = Engine->Host.GetLog();
    ASSERT_FALSE(log.Boxes.empty());
    EXPECT_EQ(log.Boxes.back().Caption, "Confirm...");
    EXPECT_EQ(log.Boxes.back().Text.rfind("\"Menu\" is armed for hotkey assignment. After pressing 'OK'", 0), 0u);

    // Cancel: the earlier assignment is forgotten, nothing armed.
    Engine->Host.QueueBoxAnswer(TWEMBoxAnswer::Cancel);
    button->GetEventHandler()->ProcessEvent(right);
    EXPECT_FALSE(hotkeys.AssignmentArmed());

    // No label, prompt off: "This item", a warning line, armed at once.
    button->SetLabel("");
    g_app->doPromptforHotkeyAssignment = false;
    const size_t boxes = Engine->Host.GetLog().Boxes.size();
    button->GetEventHandler()->ProcessEvent(right);
    EXPECT_TRUE(hotkeys.AssignmentArmed());
    EXPECT_EQ(Engine->Host.GetLog().Boxes.size(), boxes);
    EXPECT_EQ(LastStatus(), "! This item is armed for hotkey assignment.");
    hotkeys.DisarmAssignment();

    // Run by name (a hotkey) the menu's handler finds no control.
    ASSERT_TRUE(Run("OnMainContextItemMenuSelected", 1));
    EXPECT_FALSE(hotkeys.AssignmentArmed());
}

// The real desktop host and a recording browser command: the address it is handed.
TEST_F(DispatchTest, HelpSearchHandsTheBrowserThePercentEncodedAddress)
{
    const std::string record = Engine->Root + "browser.txt";
    platform::SetBrowserCommand({"/bin/sh", "-c", "printf '%s' \"$1\" > \"$0\"", record});
    WxDesktopHost desktop;
    WEMSystem().SetHost(&desktop);
    Dispatch->ShowContextMenu = [&](wxWindow*, wxMenu& menu) {
        wxCommandEvent pick(wxEVT_MENU, 2);
        menu.ProcessEvent(pick);
    };
    wxButton* button = BoundButton("SetMirrorX");
    button->SetLabel("Mirror X & Y");
    wxMouseEvent right(wxEVT_RIGHT_DOWN);
    right.SetEventObject(button);
    button->GetEventHandler()->ProcessEvent(right);
    const bool written = e2e::WaitUntil(10s, [&] { return !e2e::ReadFile(record).empty(); });
    WEMSystem().SetHost(&Engine->Host);
    platform::SetBrowserCommand({});
    ASSERT_TRUE(written);
    EXPECT_EQ(e2e::ReadFile(record), "https://example.com/main/?s=Mirror+X+%26+Y+SetMirrorX");
}

// Inside the shell the engine's text-entry window lies behind the viewports: a name the
// engine asks for is typed into the shell's text box, under the window's title and checks.
TEST_F(DispatchTest, ANameTheEngineAsksForIsTypedIntoTheShellsTextBox)
{
    ASSERT_TRUE(EmbeddedInShell);
    auto unionNames = [&] {
        std::unique_ptr<WEMList<KVX_MorphUnion*>> unions(Managers().MorphManager->CollectMorphUnions());
        std::vector<std::string> names;
        for (KVX_MorphUnion* u : *unions) names.push_back(u->GetName());
        return names;
    };
    // The morph commands as the pump runs them: 5001 asks, its OK posts 5003.
    auto createMorph = [] {
        WEMEvent start(5001);
        HandleMorphCommand(&start);
        for (const int32_t id : TakeQueuedEventIDs()) {
            WEMEvent next(id);
            HandleMorphCommand(&next);
        }
    };
    Engine->Host.ClearLog();
    Engine->Host.QueueTextAnswer("Smile");
    createMorph();
    EXPECT_EQ(unionNames(), std::vector<std::string>{"Smile"});
    ASSERT_EQ(Engine->Host.GetLog().TextRequests.size(), 1u);
    EXPECT_EQ(Engine->Host.GetLog().TextRequests[0].Title, "Create New Morph...");
    EXPECT_EQ(Engine->Host.GetLog().TextRequests[0].Preset, "New Morph");

    // A name in use, in any case, is refused with a box and asked again, as typed.
    Engine->Host.QueueTextAnswer("SMILE");
    Engine->Host.QueueTextAnswer("Frown");
    createMorph();
    EXPECT_EQ(unionNames(), (std::vector<std::string>{"Smile", "Frown"}));
    ASSERT_EQ(Engine->Host.GetLog().TextRequests.size(), 3u);
    EXPECT_EQ(Engine->Host.GetLog().TextRequests[2].Preset, "SMILE");
    ASSERT_FALSE(Engine->Host.GetLog().Boxes.empty());
    EXPECT_NE(Engine->Host.GetLog().Boxes.back().Text.find("SMILE"), std::string::npos);

    // A name the figure and pose files cannot hold is refused with a box that says so, and
    // asked again as typed.
    Engine->Host.ClearLog();
    Engine->Host.QueueTextAnswer("x } y");
    Engine->Host.QueueTextAnswer("Grin");
    createMorph();
    EXPECT_EQ(unionNames(), (std::vector<std::string>{"Smile", "Frown", "Grin"}));
    ASSERT_EQ(Engine->Host.GetLog().TextRequests.size(), 2u);
    EXPECT_EQ(Engine->Host.GetLog().TextRequests[1].Preset, "x } y");
    ASSERT_EQ(Engine->Host.GetLog().Boxes.size(), 1u);
    EXPECT_EQ(Engine->Host.GetLog().Boxes[0].Text, "The name \"x } y\" cannot be taken: braces and double quotes have "
                                                   "a meaning of their own in the files names are written into");

    // Cancel creates nothing; a rename of a row that went meanwhile asks nothing.
    Engine->Host.ClearLog();
    Engine->Host.QueueTextCancel();
    createMorph();
    EXPECT_EQ(unionNames().size(), 3u);
    {
        KVX_RenameRequest gone;
        gone.TargetID = 0xFFFFFF;
        gone.OkEvent = 12022;
        GetWindowHost().OpenRenameWindow(gone);
    }
    EXPECT_EQ(Engine->Host.GetLog().TextRequests.size(), 1u);
    EXPECT_EQ(Engine->Host.PendingAnswers(), 0u);
    EXPECT_TRUE(TakeQueuedEventIDs().empty());
}

template <class Page>
static bool IsPage(wxWindow* page)
{
    return dynamic_cast<Page*>(page) != nullptr;
}

// Inside the shell the engine's export, options, new-map and resize windows lie behind the
// viewports: their engine menu entries show the menu frame's pages that do the work, the
// resize page for the map highlighted on the Manager page, a rename of that map asks with
// the shell's text box and the entries acting on it run the shell's commands.
TEST_F(DispatchTest, EngineWindowsInsideTheShellShowTheMenuFramesPages)
{
    ASSERT_TRUE(EmbeddedInShell);
    // The map commands page images out as the program does.
    struct Paging {
        Paging() { VirtualMemoryInit(); }
        ~Paging() { VirtualMemoryShutdown(); }
    } paging;
    KVX_MapManager& maps = *Managers().MapManager;
    ASSERT_TRUE(maps.CreateImageMap("Skin.png", 8, 16));
    TWEMMaterialMapSource* map = maps.GetMaps().back();
    // Highlighted as the Manager page's tree does it.
    map->SetSelected(true);
    maps.GetMapTree()->SetAnchorID(map->GetID());
    Managers().UtilityManager->ClearHighlightedIDs();
    Managers().UtilityManager->AddHighlightedID(map->GetID());
    ClearEventQueues();

    struct Case {
        int32_t Event;
        bool (*Handler)(WEMEvent*);
        int Menu, Mode;
        bool (*Page)(wxWindow*);
    };
    const Case cases[] = {
        {11033, HandleFileCommand, 1001, 12, &IsPage<BaseWindowUtilitiesPanel>},
        {12026, HandleWindowCommand, 1003, 10, &IsPage<ViewportRenderMenuPanel>},
        {12027, HandleWindowCommand, 1001, 26, &IsPage<GeneralOptionsPanel>},
        {13011, HandleMapCommand, 1011, 3, &IsPage<ResizeImageMapPanel>},
        {13006, HandleMapCommand, 1011, 4, &IsPage<ResizeImageMapPanel>},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Event);
        Menu()->Hide();
        g_app->SelectSecondaryMenu(1000);
        g_app->SetActionPanelMode(0);
        WEMEvent event(c.Event);
        EXPECT_TRUE(c.Handler(&event));
        EXPECT_TRUE(Menu()->IsShown());
        EXPECT_EQ(MenuFrame::CurrentSecondaryMenu, c.Menu);
        EXPECT_EQ(MenuFrame::ActionPanelMode, c.Mode);
        EXPECT_TRUE(c.Page(Menu()->GetActionPage()));
        ClearEventQueues();
    }
    // The resize page holds the highlighted map's size.
    std::vector<std::string> spins;
    for (wxWindow* child : Menu()->GetActionPage()->GetChildren())
        if (auto* spin = dynamic_cast<wxFloatSpinCtrl*>(child)) spins.push_back(std::to_string(int(spin->GetValue())));
    EXPECT_EQ(spins, (std::vector<std::string>{"8", "16"}));

    Engine->Host.ClearLog();
    Engine->Host.QueueTextAnswer("Freckles.png");
    WEMEvent rename(13012);
    rename.IntParameters[0] = 12017;
    EXPECT_TRUE(HandleMapCommand(&rename));
    EXPECT_EQ(std::string(map->GetName()), "Freckles.png");
    ASSERT_EQ(Engine->Host.GetLog().TextRequests.size(), 1u);
    EXPECT_EQ(Engine->Host.GetLog().TextRequests[0].Preset, "Skin.png");

    // The Maps menu's other entries run the shell's command on the highlighted map, and the
    // shown page is made anew from the changed map.
    const unsigned char before = map->GetPixels()[0];
    const int rebuilds = Menu()->Rebuilds[2];
    WEMEvent invert(15006);
    invert.AddStringParameter("InvertImageMaps", 0);
    invert.IntParameters[0] = -1;
    EXPECT_TRUE(HandleHostCommand(&invert));
    EXPECT_EQ(map->GetPixels()[0], 255 - before);
    EXPECT_GT(Menu()->Rebuilds[2], rebuilds);
    Menu()->Hide();
    ClearEventQueues();
}
