// The tool pages on a real engine: the current tool's options as controls (one row per
// option kind, bound to the tool-parameter handlers), the "adjust" links of a brush, the
// selection-mode and hidden-surface sections, a tool group's list, and the "Tool Control"
// menu with its four pages.
//
// Map of this file:
//   a tool with every kind of option
//   tool options page
//   tool list and tool control menu
//   tool control pages
#include "PanelsFixture.h"
#include "core/HotkeyInfo.h"
#include "core/KVX_Application.h"
#include "core/KVX_HotkeyManager.h"
#include "core/KVX_StateVariableManager.h"
#include "core/KVX_WorkerManager.h"
#include "foundation/TWEMLanguage.h"
#include "foundation/WEMEvent.h"
#include "gui/ControlHints.h"
#include "gui/ControlLocator.h"
#include "gui/KVX_WX_App.h"
#include "gui/MainWindow.h"
#include "gui/MenuFrame.h"
#include "gui/WindowProperties.h"
#include "gui/controls/KVXwxComboBox.h"
#include "gui/controls/wxFloatSpinCtrl.h"
#include "gui/panels/ToolControlPanels.h"
#include "gui/panels/ToolPanels.h"
#include "scene/KVX_CullingManager.h"
#include "scene/KVX_SymmetryManager.h"
#include "tests/support/QueuedEvents.h"
#include "tools/KVX_Parameter.h"
#include "tools/KVX_Tool.h"
#include "tools/KVX_ToolManager.h"
#include "tools/deformers/MorphSideCopy.h"
#include "tools/selection/KVX_SelectionBrush.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/menu.h>
#include <wx/statline.h>
#include <wx/textctrl.h>

#include <algorithm>

namespace {

using namespace panels_test;
using namespace KVX::GUI;

// ==== a tool with every kind of option ====

class OptionsTool : public KVX_Tool {
public:
    OptionsTool() { SetName("%s", "Options Tool"); }
    bool IsSelectionTool() const override { return Selecting; }
    bool ShowsBrushOptions() const override { return Selecting; }
    bool AllowsCullingNone() const override { return true; }
    bool AllowsSmartCulling() const override { return true; }
    int32_t GetCullingMethod() const override { return Method; }

    static bool Modes(WEMEvent* event)
    {
        static const char* const names[] = {"Soft", "Medium", "Hard"};
        switch (event->ID) {
        case KVX_Parameter::RequestCount: event->IntParameters[0] = 3; return true;
        case KVX_Parameter::RequestSelected: event->IntParameter = 1; return true;
        case KVX_Parameter::RequestItemName: event->AddStringParameter(names[event->IntParameter], 0); return true;
        default: return false;
        }
    }
    static bool Press(WEMEvent*) { return true; }

    void CreateParameters() override
    {
        AddHeading("Shape", nullptr);
        AddPercentParameter("Opacity", "how opaque", &Opacity, 0.0f, 1.0f);
        AddSliderParameter("Steps", "how many", &Steps, 1.0f, 10.0f);
        AddCheckBoxParameter("Smooth", "smooths", &Smooth);
        AddButtonParameter("Reset", "resets", Press, 2042);
        AddButtonRow("Align", "aligns", {{"Left", "left", Press, 1}, {}, {"Right", "right", Press, 3}});
        AddCheckBoxGroup(nullptr, nullptr, {{"X", "x", &LockX}, {"Y", "y", &LockY}, {"Z", "z", &LockZ}});
        AddChoiceParameter("Mode", "the mode", Modes, false);
        AddHeading(nullptr, nullptr);
        AddHeading(nullptr, nullptr);
        AddHeading("Named", nullptr);
        AddHeading(nullptr, nullptr);
        Parameters.push_back(std::make_unique<KVX_Parameter>(this, "Odd", 99, nullptr, 0));
        AddCheckBoxParameter("Last", "the last", &Last);
        if (Extra) AddCheckBoxParameter("Extra", "one more", &Last);
    }

    bool Selecting = false;
    bool Extra = false;
    int32_t Method = 0;
    float Opacity = 0.25f, Steps = 3.0f;
    unsigned char Smooth = 0, LockX = 1, LockY = 0, LockZ = 1, Last = 0;
};

class ToolPagesTest : public PanelsTest {
protected:
    void SetUp() override
    {
        PanelsTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        Tool.BehaviourFlags &= ~(KVX_Tool::UsesCullingSettings | KVX_Tool::HonoursAngleFade);
    }
    // The spin after the label of that text.
    wxFloatSpinCtrl* Spin(const std::string& label)
    {
        bool next = false;
        for (wxWindow* child : Built->GetChildren()) {
            if (next)
                if (auto* spin = dynamic_cast<wxFloatSpinCtrl*>(child)) return spin;
            next = next || WxToCString(child->GetLabel()) == label;
        }
        return nullptr;
    }
    int Lines()
    {
        int n = 0;
        for (wxWindow* child : Built->GetChildren()) n += dynamic_cast<wxStaticLine*>(child) != nullptr;
        return n;
    }
    KVX_Tool* PaintBrush()
    {
        KVX_Tool* brush = Tools().FindToolByName("Paint Brush");
        if (brush) Tools().SetCurrentTool(nullptr, brush);
        return brush;
    }
    // The paint brush's page shown from the paint tools' list, then the test tool's in its
    // place: the brush's page is kept, hidden.
    struct KeptBrushPage {
        KVX_Tool* Brush = nullptr;
        wxWindow* Page = nullptr;
        wxFloatSpinCtrl* Size = nullptr;
        int KeptPagesThen = 0; // the frame's count of kept pages shown, before the test tool's
    };
    KeptBrushPage KeepBrushPage()
    {
        KeptBrushPage kept;
        kept.Brush = PaintBrush();
        if (!kept.Brush) return kept;
        Menu()->SelectSecondaryMenu(1007);
        kept.Page = ShowActionPage(1);
        kept.Size = kept.Page ? Spin("Size") : nullptr;
        kept.KeptPagesThen = Menu()->KeptPages[2];
        Tools().SetCurrentTool(nullptr, &Tool);
        App->RefreshAll();
        return kept;
    }

    OptionsTool Tool;
};

// ==== tool options page ====

TEST_F(ToolPagesTest, EachOptionKindGetsItsRowBoundToTheParameterHandlers)
{
    Tools().CurrentTool = &Tool;
    std::vector<LocatedControl> c = Build<ToolPanel>();
    const auto kinds = [&] {
        std::vector<std::string> out;
        for (const LocatedControl& x : c) out.push_back(x.Kind + " " + x.Label);
        return out;
    }();
    EXPECT_EQ(kinds, (std::vector<std::string>{"label Options Tool", "label Shape", "label Opacity", "spin Opacity",
                                               "label Steps", "spin Steps", "check Smooth", "button Reset",
                                               "label Align", "button Left", "button Right", "check X", "check Y",
                                               "check Z", "label Mode", "choice Mode", "label Named", "check Last"}));
    // A percent slider shows x 100; its range too.
    wxFloatSpinCtrl* opacity = Spin("Opacity");
    ASSERT_NE(opacity, nullptr);
    EXPECT_EQ(WxToCString(opacity->GetTextControl()->GetValue()), "25");
    EXPECT_FLOAT_EQ(opacity->GetMax(), 100.0f);
    EXPECT_FLOAT_EQ(Spin("Steps")->GetMin(), 1.0f);
    // Typing 50 stores 0.5 through ToolFloatValueChanged.
    opacity->GetTextControl()->SetValue("50");
    RunPending();
    EXPECT_FLOAT_EQ(Tool.Opacity, 0.5f);
    // Widths: a row of two present buttons beside its 100-pixel name; three boxes alone.
    EXPECT_EQ(Find(c, "Left")->Width, (300 - 20 - 100) / 2);
    EXPECT_EQ(Find(c, "Right")->X - Find(c, "Left")->X, 90);
    EXPECT_EQ(Find(c, "X", "check")->Width, (300 - 20) / 3);
    EXPECT_EQ(Find(c, "Reset")->Width, 280);
    // The choice: its items from the callback, the current one shown.
    EXPECT_EQ(Find(c, "Mode", "choice")->Value, "Medium");
    KVXwxComboBox* modes = nullptr;
    for (wxWindow* child : Built->GetChildren())
        if (auto* box = dynamic_cast<KVXwxComboBox*>(child)) modes = box;
    ASSERT_NE(modes, nullptr);
    EXPECT_EQ(modes->GetCount(), 3u);
    EXPECT_EQ(Find(c, "X", "check")->Value, "1");
    EXPECT_EQ(Find(c, "Y", "check")->Value, "0");

    // A check box and a group box toggle their bytes; the button posts its option's event.
    Click(Control<wxCheckBox>("Smooth"), wxEVT_CHECKBOX, 1);
    EXPECT_EQ(Tool.Smooth, 1);
    Click(Control<wxCheckBox>("Y"), wxEVT_CHECKBOX, 1);
    EXPECT_EQ(Tool.LockY, 1);
    ClearEventQueues();
    Click(Control<wxButton>("Reset"), wxEVT_BUTTON);
    EXPECT_EQ(TakeQueuedEventIDs(), std::vector<int32_t>{2042});

    // Headings: one line under the title, two for "Shape", one for the two unnamed ones,
    // two for "Named"; the unnamed heading after it finds a line already ending the row.
    EXPECT_EQ(Lines(), 1 + 2 + 1 + 2);
}

// A rebuild makes new options: a control of the old page names an option that is gone, and
// its click asks for the action panel to be rebuilt.
TEST_F(ToolPagesTest, AControlOfAnOlderPagePostsTheRebuild)
{
    Tools().CurrentTool = &Tool;
    Build<ToolPanel>();
    wxCheckBox* old = Control<wxCheckBox>("Smooth");
    auto* stale = new ToolPanel(Panel);
    stale->AddItemControls(nullptr, 0);
    ClearEventQueues();
    Click(old, wxEVT_CHECKBOX, 1);
    EXPECT_EQ(Tool.Smooth, 0);
    const std::vector<int32_t> posted = TakeQueuedEventIDs();
    EXPECT_NE(std::find(posted.begin(), posted.end(), 15002), posted.end());
}

TEST_F(ToolPagesTest, OnlyABrushsSizeStrengthHardnessAndDensityGetAnAdjustLink)
{
    KVX_Tool* brush = PaintBrush();
    ASSERT_NE(brush, nullptr);
    std::vector<LocatedControl> c = Build<ToolPanel>();
    for (const char* value : {"Size", "Strength", "Hardness"}) {
        SCOPED_TRACE(value);
        const LocatedControl* spin = Find(c, value, "spin");
        ASSERT_NE(spin, nullptr);
        const auto link = std::find_if(c.begin(), c.end(), [&](const LocatedControl& x) {
            return x.Label == "adjust" && std::abs(x.Y - spin->Y) < 12 && x.X > spin->X;
        });
        EXPECT_NE(link, c.end()) << "no adjust link beside it";
        EXPECT_EQ(Spin(value)->AdjustCommand.name, std::string("SetBrushAdjustmentMode_") + value);
    }
    // The first link, Size's, runs its command.
    wxWindow* link = nullptr;
    for (wxWindow* child : Built->GetChildren())
        if (!link && WxToCString(child->GetLabel()) == "adjust") link = child;
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(link->GetFont().GetPixelSize().GetHeight(), 10);
    wxMouseEvent press(wxEVT_LEFT_DOWN);
    press.SetEventObject(link);
    link->GetEventHandler()->ProcessEvent(press);
    EXPECT_EQ(Tools().GetBrushAdjustmentMode(), 1);
    // The same slider of a tool that is no brush: none.
    Tools().CurrentTool = &Tool;
    c = Build<ToolPanel>();
    EXPECT_EQ(Find(c, "adjust"), nullptr);
    EXPECT_TRUE(Spin("Opacity")->AdjustCommand.name.empty());
}

// The hidden-surface section only for a tool with 0x400; its boxes ticked by the culling
// method and enabled by the tool's answers; the fade spins only while angle fade is on.
TEST_F(ToolPagesTest, TheCullingSectionFollowsTheToolsFlagsAndAnswers)
{
    Tools().CurrentTool = &Tool;
    std::vector<LocatedControl> c = Build<ToolPanel>();
    for (const char* absent : {"Hidden Surface Removal", "Fade By Angle", "Falloff", "Cutoff", "Select"})
        EXPECT_EQ(Find(c, absent), nullptr) << absent;

    Tool.BehaviourFlags |= KVX_Tool::UsesCullingSettings;
    Tool.Method = 2;
    Managers().CullingManager->SetCullingMethod(2);
    AngleFade = false;
    c = Build<ToolPanel>();
    ASSERT_NE(Find(c, "Hidden Surface Removal"), nullptr);
    struct Box {
        const char* Label;
        const char* Value;
        const char* State;
    } boxes[] = {
        {"Smart Culling", "1", "enabled"}, {"Per Vertex", "0", "disabled"}, {"None", "0", "enabled"},
        {"Per Polygon", "0", "disabled"},  {"Backface", "0", "disabled"},   {"Fade By Angle", "0", "disabled"},
    };
    for (const Box& b : boxes) {
        SCOPED_TRACE(b.Label);
        const LocatedControl* box = Find(c, b.Label, "check");
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->Value, b.Value);
        EXPECT_EQ(box->State, b.State);
    }
    EXPECT_EQ(Find(c, "Smart Culling")->Y, Find(c, "Per Vertex")->Y) << "two to a row";
    EXPECT_EQ(Find(c, "Lock Alpha Mask"), nullptr) << "no paint brush";
    const auto spin = [&](const char* label) {
        for (const LocatedControl& x : c)
            if (x.Kind == "spin" && x.Label.find(label) != std::string::npos) return &x;
        return static_cast<const LocatedControl*>(nullptr);
    };
    ASSERT_NE(spin("Falloff"), nullptr);
    EXPECT_EQ(spin("Falloff")->State, "disabled");
    EXPECT_EQ(spin("Cutoff")->State, "disabled");
    // Angle fade on for a tool that fades: the spins take their values.
    Tool.BehaviourFlags |= KVX_Tool::HonoursAngleFade;
    AngleFade = true;
    c = Build<ToolPanel>();
    EXPECT_EQ(spin("Falloff")->State, "enabled");
    EXPECT_EQ(spin("Falloff")->Value, "80");
    EXPECT_EQ(Find(c, "Fade By Angle")->Value, "1");
    AngleFade = false;
}

TEST_F(ToolPagesTest, ASelectionBrushGetsTheSelectionModeRowAndExtraSoft)
{
    for (KVX_Tool* tool : {Tools().FindToolByName("Paint Brush"), Tools().GetCurrentTool()})
        EXPECT_FALSE(KVX_ToolManager::IsSelectionBrush(tool));
    Tool.Selecting = true;
    Tool.BehaviourFlags |= KVX_Tool::UsesCullingSettings;
    GetApplication()->SelectionMode = 1;
    Tools().CurrentTool = &Tool;
    std::vector<LocatedControl> c = Build<ToolPanel>();
    ASSERT_NE(Find(c, "Select"), nullptr);
    EXPECT_EQ(Find(c, "Vertices")->Value, "0");
    EXPECT_EQ(Find(c, "Polygons")->Value, "1");
    EXPECT_EQ(Find(c, "Vertices")->Width, (300 - 144) / 2);
    EXPECT_EQ(Find(c, "Vertices")->Y, Find(c, "Polygons")->Y);
    ASSERT_NE(Find(c, "Extra Soft"), nullptr);
    Click(Control<wxCheckBox>("Vertices"), wxEVT_CHECKBOX, 1);
    EXPECT_EQ(GetApplication()->SelectionMode, 0);
    // Without a current tool the page stays empty.
    Tools().CurrentTool = nullptr;
    EXPECT_TRUE(Build<ToolPanel>().empty());
}

// ==== kept pages ====

// A tool change hides the tool's page and shows the next tool's; when the tool comes back
// its page shows again, the same controls with the values the tool has now (changed
// meanwhile away from the page), bound to its new options.
TEST_F(ToolPagesTest, AToolsPageIsKeptWhileAnotherShowsAndShowsTheToolsValuesWhenItComesBack)
{
    const KeptBrushPage made = KeepBrushPage();
    const int kept = made.KeptPagesThen;
    KVX_Tool* brush = made.Brush;
    wxWindow* brushPage = made.Page;
    wxFloatSpinCtrl* size = made.Size;
    ASSERT_NE(size, nullptr);
    wxWindow* list = Menu()->GetSecondaryPage();
    wxWindow* optionsPage = Menu()->GetActionPage();
    ASSERT_NE(optionsPage, brushPage);
    EXPECT_FALSE(brushPage->IsShown());
    EXPECT_EQ(Menu()->GetSecondaryPage(), list) << "the tool list's page stays";
    int entries = 0;
    for (const LocatedControl& c : LocateMenuFrameControls(*Menu())) {
        if (c.Page != "ToolListPanel" || c.Kind != "entry") continue;
        ++entries;
        EXPECT_EQ(c.State, "enabled") << c.Label << ": no paint tool is current";
    }
    EXPECT_GT(entries, 1);

    // Changed away from the page, as a hotkey, the wheel or a preset changes them.
    brush->SetSize(0.37f);
    const bool fade = AngleFade.load();
    Managers().StateVariableManager->SetAngleFade(!fade);
    Tools().SetCurrentTool(nullptr, brush);
    App->RefreshAll();
    // The main loop's next tick releases what the rebuild discarded: not the page.
    ReleaseDiscarded();
    ASSERT_EQ(Menu()->GetActionPage(), brushPage);
    ASSERT_EQ(Menu()->GetActionPanel()->GetChildren().IndexOf(brushPage) != wxNOT_FOUND, true);
    EXPECT_EQ(Menu()->KeptPages[2], kept + 1);
    EXPECT_TRUE(brushPage->IsShown());
    EXPECT_FALSE(optionsPage->IsShown());
    Built = brushPage;
    ASSERT_EQ(Spin("Size"), size);
    EXPECT_EQ(WxToCString(size->GetTextControl()->GetValue()), "37");
    KVX_Parameter* option = brush->GetSizeParameter();
    ASSERT_NE(option, nullptr);
    EXPECT_EQ(GetWindowIDProperty(size), int(option->GetID()));
    const std::vector<LocatedControl> c = Located();
    const LocatedControl* fades = Find(c, UIText(272), "check");
    ASSERT_NE(fades, nullptr);
    EXPECT_EQ(fades->Value, fade ? "0" : "1");
    // Its controls reach the tool's options as they are now.
    size->GetTextControl()->SetValue("52");
    RunPending();
    EXPECT_FLOAT_EQ(brush->GetSize(), 0.52f);
    // The page reads as a page made now would (which makes the options anew once more).
    const std::vector<std::string> shown = ControlRows(Located());
    EXPECT_EQ(shown, ControlRows(Build<ToolPanel>()));
    Managers().StateVariableManager->SetAngleFade(fade);
    std::vector<std::string> lit;
    for (const LocatedControl& entry : LocateMenuFrameControls(*Menu()))
        if (entry.State == "enabled highlighted" && entry.Page == "ToolListPanel") lit.push_back(entry.Label);
    EXPECT_EQ(lit, std::vector<std::string>{brush->GetName()});
}

// A page whose options the tool now lays out otherwise is made anew.
TEST_F(ToolPagesTest, AKeptPageWhoseLayoutChangedIsMadeAnew)
{
    Tools().SetCurrentTool(nullptr, &Tool);
    wxWindow* first = ShowActionPage(1);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(PaintBrush(), nullptr);
    App->RefreshAll();
    Tool.Extra = true;
    Tools().SetCurrentTool(nullptr, &Tool);
    const int kept = Menu()->KeptPages[2];
    App->RefreshAll();
    Built = Menu()->GetActionPage();
    EXPECT_NE(Built, first);
    EXPECT_EQ(Menu()->KeptPages[2], kept);
    EXPECT_NE(Find(Located(), "Extra", "check"), nullptr);
    ReleaseDiscarded();
    // At most so many pages are kept, however many tools were shown.
    EXPECT_LE(Menu()->GetKeptToolPageCount(), MenuFrame::KeptToolPageLimit);
    for (KVX_ToolList* tools : {Tools().PaintTools, Tools().DeformationTools, Tools().SelectionTools})
        for (KVX_Tool* tool : *tools)
            if (tool) {
                Tools().SetCurrentTool(nullptr, tool);
                App->RefreshAll();
            }
    EXPECT_EQ(Menu()->GetKeptToolPageCount(), MenuFrame::KeptToolPageLimit);
    int shownPages = 0;
    for (wxWindow* child : Menu()->GetActionPanel()->GetChildren()) shownPages += child->IsShown() && !App->IsDiscarded(child);
    EXPECT_EQ(shownPages, 1);
}

// Shown after a tool change, the frame applies the scale once, after its columns; a kept page
// takes no scale while hidden and shows at the scale of its showing.
TEST_F(ToolPagesTest, AShowingRescalesOnceAndAKeptPageShowsAtTheScaleOfItsShowing)
{
    const KeptBrushPage made = KeepBrushPage();
    KVX_Tool* brush = made.Brush;
    wxWindow* brushPage = made.Page;
    wxFloatSpinCtrl* size = made.Size;
    ASSERT_NE(size, nullptr);
    ASSERT_FALSE(brushPage->IsShown());
    Menu()->Hide();
    const wxRect hidden = size->GetRect();
    // A wider frame scales its windows up, but for the hidden page.
    App->rescaleMenuFrame = false;
    Menu()->SetClientSize(MenuFrame::DefaultWidth * 5 / 4, Menu()->GetClientSize().GetHeight());
    Frame->RescaleMenuFrame();
    EXPECT_EQ(size->GetRect(), hidden);

    Tools().SetCurrentTool(nullptr, brush);
    App->RefreshAll();
    const int rescales = Frame->MenuRescales;
    Menu()->Show();
    EXPECT_EQ(Frame->MenuRescales, rescales + 1);
    ASSERT_EQ(Menu()->GetActionPage(), brushPage);
    const UnscaledGeometry& r = UnscaledGeometryMap().at(GetReshapeID(size));
    const float s = App->GetUIScaleX();
    ASSERT_GT(s, 1.0f);
    const int x = int(float(r.X) * s), y = int(float(r.Y) * s);
    EXPECT_EQ(size->GetRect(),
              wxRect(x, y, int(float(r.X + r.Width) * s) - x, int(float(r.Y + r.Height) * s) - y));
    Menu()->SetClientSize(MenuFrame::DefaultWidth, Menu()->GetClientSize().GetHeight());
    Frame->RescaleMenuFrame();
}

// ==== tool list and tool control menu ====

TEST_F(ToolPagesTest, AToolListShowsItsToolsWithTheCurrentOneHighlighted)
{
    KVX_Tool* brush = PaintBrush();
    ASSERT_NE(brush, nullptr);
    // A tool that cannot be chosen now shows greyed.
    KVX_Tool* greyed = nullptr;
    for (KVX_Tool* t : *Tools().PaintTools)
        if (t && t != brush && !greyed) greyed = t;
    ASSERT_NE(greyed, nullptr);
    const bool wasEnabled = greyed->IsEnabled();
    greyed->Disable();
    MakePanel(266, 700);
    auto* page = new ToolListPanel(Panel, Tools().PaintTools);
    page->AddActionControls();
    Built = page;
    const std::vector<LocatedControl> c = Located();
    ASSERT_FALSE(c.empty());
    EXPECT_EQ(c[0].Label, "Paint Tools");
    int entries = 0, highlighted = 0, disabled = 0;
    for (const LocatedControl& x : c) {
        if (x.Kind != "entry") continue;
        ++entries;
        highlighted += x.State.find("highlighted") != std::string::npos;
        disabled += x.State.find("disabled") != std::string::npos;
    }
    EXPECT_EQ(entries, int(std::count_if(Tools().PaintTools->begin(), Tools().PaintTools->end(),
                                         [](KVX_Tool* t) { return t != nullptr; })));
    EXPECT_EQ(highlighted, 1);
    EXPECT_EQ(Find(c, "Paint Brush")->State, "enabled highlighted");
    EXPECT_GE(disabled, 1);
    EXPECT_EQ(Find(c, greyed->GetName())->State, "disabled");
    greyed->SetEnabled(wasEnabled);
    // An entry makes its tool current and shows its options.
    KVX_Tool* other = nullptr;
    for (KVX_Tool* t : *Tools().PaintTools)
        if (t && t != brush && t != greyed && t->IsEnabled()) other = t;
    ASSERT_NE(other, nullptr);
    wxWindow* entry = nullptr;
    for (wxWindow* child : page->GetChildren())
        if (GetWindowIDProperty(child) == int(other->GetID())) entry = child;
    ASSERT_NE(entry, nullptr);
    wxMouseEvent press(wxEVT_LEFT_DOWN);
    press.SetEventObject(entry);
    entry->GetEventHandler()->ProcessEvent(press);
    EXPECT_EQ(Tools().GetCurrentTool(), other);
    EXPECT_EQ(MenuFrame::ActionPanelMode, 1);
    EXPECT_EQ(MenuFrame::CurrentSecondaryMenu, 1007);
}

// The right press on a tool's entry arms its tool: the prompt names the tool as the user
// reads it, without the entry's indent, and the key then pressed chooses that tool by name.
TEST_F(ToolPagesTest, AToolEntrysRightPressArmsAHotkeyForItsTool)
{
    KVX_Tool* chisel = Tools().FindToolByName("Bulge Chisel");
    ASSERT_NE(chisel, nullptr);
    MakePanel(266, 700);
    auto* page = new ToolListPanel(Panel, Tools().DeformationTools);
    page->AddActionControls();
    Built = page;
    wxWindow* entry = nullptr;
    for (wxWindow* child : page->GetChildren())
        if (GetWindowIDProperty(child) == int(chisel->GetID())) entry = child;
    ASSERT_NE(entry, nullptr);
    Dispatch->ShowContextMenu = [](wxWindow*, wxMenu& menu) {
        wxCommandEvent pick(wxEVT_MENU, 1);
        menu.ProcessEvent(pick);
    };
    App->doPromptforHotkeyAssignment = true;
    Engine->Host.QueueBoxAnswer(TWEMBoxAnswer::Ok);
    wxMouseEvent right(wxEVT_RIGHT_DOWN);
    right.SetEventObject(entry);
    entry->GetEventHandler()->ProcessEvent(right);
    KVX_HotkeyManager& hotkeys = *Managers().HotkeyManager;
    ASSERT_TRUE(hotkeys.AssignmentArmed());
    EXPECT_EQ(hotkeys.GetPendingCommand(), "SetCurrentTool");
    const std::vector<TWEMBoxRequest> boxes = Engine->Host.GetLog().Boxes;
    ASSERT_FALSE(boxes.empty());
    EXPECT_EQ(boxes.back().Text.rfind("\"Bulge Chisel\" is armed for hotkey assignment.", 0), 0u) << boxes.back().Text;
    constexpr int F7 = 346;
    EXPECT_TRUE(hotkeys.OnKey(F7, 0, false));
    const HotkeyInfo* record = hotkeys.GetHotkey(F7, 0, false);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->EventCommand, "SetCurrentTool");
    EXPECT_EQ(record->AuxName01, "Bulge Chisel");
}

TEST_F(ToolPagesTest, TheToolControlMenuHighlightsTheShownPageAndGreysTheTabletWithoutOne)
{
    MenuFrame::ActionPanelMode = 16;
    std::vector<LocatedControl> c = Build<AdditionalToolOptionsPanel>(266);
    EXPECT_EQ(c[0].Label, "Tool Control");
    EXPECT_EQ(Find(c, "Mouse Wheel")->State, "enabled highlighted");
    EXPECT_EQ(Find(c, "Mirror and Symmetry")->State, "enabled");
    EXPECT_EQ(Find(c, "Paint Channels")->State, "enabled");
    // There is no pen tablet on Linux.
    EXPECT_EQ(Find(c, "Tablet")->State, "disabled");
    wxWindow* tablet = nullptr;
    for (wxWindow* child : Built->GetChildren())
        if (WxToCString(child->GetLabel()).find("Tablet") != std::string::npos) tablet = child;
    ASSERT_NE(tablet, nullptr);
    // Nothing needs installing: the hint says where pens are looked for.
    EXPECT_EQ(GetHint(tablet).rfind("No pen was found through the X input extension", 0), 0u);
}

// ==== tool control pages ====

TEST_F(ToolPagesTest, TheMirrorAndSymmetryPageFollowsTheToolAndTheSettings)
{
    KVX_ToolManager& tools = Tools();
    tools.MirrorX = 1;
    tools.MirrorY = 0;
    Managers().SymmetryManager->UseSymmetry = false;
    Tool.BehaviourFlags &= ~(KVX_Tool::MirrorPaintingAllowed | KVX_Tool::SymmetryAware);
    tools.CurrentTool = &Tool;
    std::vector<LocatedControl> c = Build<SymmetryPanel>();
    EXPECT_EQ(Find(c, "Horizontally")->State, "disabled");
    EXPECT_EQ(Find(c, "Horizontally")->Value, "1") << "ticked as stored";
    EXPECT_EQ(Find(c, "Vertically")->Value, "0");
    EXPECT_EQ(Find(c, "Horizontally")->Y, Find(c, "Vertically")->Y);
    EXPECT_EQ(Find(c, "Brush Image Symmetry"), nullptr) << "no paint brush";
    KVX_Tool* brush = PaintBrush();
    ASSERT_NE(brush, nullptr);
    c = Build<SymmetryPanel>();
    EXPECT_EQ(Find(c, "Horizontally")->State, "enabled");
    EXPECT_EQ(Find(c, "Use Symmetry")->State, "enabled");
    EXPECT_EQ(Find(c, "Left To Right Symmetry")->State, "disabled");
    EXPECT_EQ(Find(c, "Brush Image Symmetry")->State, "disabled");
    Managers().SymmetryManager->UseSymmetry = true;
    c = Build<SymmetryPanel>();
    EXPECT_EQ(Find(c, "Left To Right Symmetry")->State, "enabled");
    EXPECT_EQ(Find(c, "Brush Image Symmetry")->State, "enabled");
    Click(Control<wxCheckBox>("Horizontally"), wxEVT_CHECKBOX, 0);
    EXPECT_EQ(tools.MirrorX, 0);
    tools.CurrentTool = nullptr;
    EXPECT_TRUE(Build<SymmetryPanel>().empty());
}

// A deformer's or chisel's page copies one side of the morph onto the other, or swaps them;
// a selection brush's does the same with the selection.
TEST_F(ToolPagesTest, TheSymmetryPageCopiesAndSwapsTheSidesOfTheMorphOrTheSelection)
{
    const struct {
        const char* Tool;
        WEMEventHandler Copy;
        int32_t Swap;
        bool LeftToRightNeedsSymmetry;
    } cases[] = {{"Move Hammer", &MirrorMorphCommand, 5006, true},
                 {"Box Select", &KVX_SelectionBrush::MirrorSelectionCallback, 6006, false}};
    for (const auto& t : cases) {
        SCOPED_TRACE(t.Tool);
        KVX_Tool* tool = Tools().FindToolByName(t.Tool);
        ASSERT_NE(tool, nullptr);
        Tools().CurrentTool = tool;
        const uint32_t flags = tool->BehaviourFlags;
        tool->BehaviourFlags |= KVX_Tool::SymmetryAware;
        std::vector<LocatedControl> c = Build<SymmetryPanel>();
        for (const char* label : {"Right To Left", "Left To Right", "Swap Left and Right"}) {
            ASSERT_NE(Find(c, label, "button"), nullptr) << label;
            EXPECT_EQ(Find(c, label, "button")->State, "enabled") << label;
        }
        EXPECT_EQ(Find(c, "Right To Left")->Y, Find(c, "Left To Right")->Y);
        EXPECT_GT(Find(c, "Swap Left and Right")->Width, Find(c, "Right To Left")->Width);
        TakeQueuedEventIDs();
        // Each button posts its request; the engine's handlers do the copy.
        for (int direction : {0, 1}) {
            Click(Control<wxButton>(direction ? "Left To Right" : "Right To Left"), wxEVT_BUTTON);
            std::unique_ptr<WEMEvent> posted = PopEvent();
            ASSERT_NE(posted, nullptr) << direction;
            EXPECT_EQ(posted->GetHandler(), t.Copy);
            EXPECT_EQ(posted->ID, direction);
            TakeQueuedEventIDs();
        }
        Click(Control<wxButton>("Swap Left and Right"), wxEVT_BUTTON);
        EXPECT_EQ(TakeQueuedEventIDs(), std::vector<int32_t>{t.Swap});

        // Without symmetry the swap goes, and for a morph the copy from the left too.
        tool->BehaviourFlags &= ~KVX_Tool::SymmetryAware;
        c = Build<SymmetryPanel>();
        EXPECT_EQ(Find(c, "Right To Left")->State, "enabled");
        EXPECT_EQ(Find(c, "Left To Right")->State, t.LeftToRightNeedsSymmetry ? "disabled" : "enabled");
        EXPECT_EQ(Find(c, "Swap Left and Right")->State, "disabled");
        tool->BehaviourFlags = flags;
    }
    // A paint brush has no morph or selection to copy.
    ASSERT_NE(PaintBrush(), nullptr);
    EXPECT_EQ(Find(Build<SymmetryPanel>(), "Right To Left"), nullptr);
    Tools().CurrentTool = nullptr;
}

TEST_F(ToolPagesTest, TabletWheelAndChannelPagesShowTheirSettings)
{
    KVX_Application& app = *GetApplication();
    app.TabletSensitivity = 0.5f;
    app.TabletPressureVariesHardness = 1;
    std::vector<LocatedControl> c = Build<TabletPanel>();
    EXPECT_EQ(Find(c, "Sensitivity", "spin")->Value, "50");
    EXPECT_EQ(Find(c, "Hardness")->Value, "1");
    EXPECT_EQ(Find(c, "Size")->Y, Find(c, "Hardness")->Y);
    Spin("Sensitivity")->GetTextControl()->SetValue("75");
    RunPending();
    EXPECT_FLOAT_EQ(app.TabletSensitivity, 0.75f);

    app.MouseWheelSensitivity = 0.25f;
    c = Build<MouseWheelPanel>();
    EXPECT_EQ(Find(c, "Sensitivity", "spin")->Value, "25");
    ASSERT_NE(Find(c, "Zoom"), nullptr);
    EXPECT_EQ(Find(c, "Strength")->Width, int(300 * 0.9f * 0.5f));

    Tools().PaintChannelBump = 1;
    c = Build<PaintChannelsPanel>();
    for (const char* label : {"Current", "Transp.", "Specular", "Color", "Displ.", "Bump", "Ambient"})
        EXPECT_NE(Find(c, label, "check"), nullptr) << label;
    EXPECT_EQ(Find(c, "Bump")->Value, "1");
    EXPECT_EQ(Find(c, "Transp.")->Width, int(300 * 0.9f / 3.0f));
    EXPECT_EQ(Find(c, "Current")->Y, Find(c, "Specular")->Y);
    wxCheckBox* transparency = Control<wxCheckBox>("Transp.");
    EXPECT_EQ(GetHint(transparency), "Transparency");
    ClearEventQueues();
    Click(transparency, wxEVT_CHECKBOX, 1);
    EXPECT_EQ(Tools().PaintChannelTransparency, 1);
    EXPECT_EQ(TakeQueuedEventIDs(), std::vector<int32_t>{1034});
}

} // namespace
