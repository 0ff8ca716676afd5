// The Viewport menu and its six pages, the Preferences, the general options and the preset pages on a real
// engine: their rows, which entry is highlighted by the action panel's mode, which boxes are
// ticked by the viewport's and the renderer's settings, what their commands do, and the
// preset pages as the manager's item page (mode 2) picks them.
//
// Map of this file:
//   fixture
//   viewport menu and pages
//   preferences
//   preset pages
#include "PanelsFixture.h"
#include "Renderer/Renderer4/KVX_RenderManager.h"
#include "core/KVX_Application.h"
#include "core/KVX_Preset.h"
#include "core/KVX_PresetManager.h"
#include "core/KVX_WorkerManager.h"
#include "engine_gui/KVX_Gui.h"
#include "foundation/KVX_TreeGroup.h"
#include "gui/ControlHints.h"
#include "gui/KVX_WX_App.h"
#include "gui/MenuFrame.h"
#include "gui/WindowProperties.h"
#include "gui/controls/wxFloatSpinCtrl.h"
#include "gui/panels/PreferencesPanels.h"
#include "gui/panels/ViewportPanels.h"
#include "materials/KVX_Layer.h"
#include "scene/KVX_UtilityManager.h"
#include "scene/KVX_Viewport.h"
#include "scene/KVX_ViewportManager.h"
#include "tools/KVX_Tool.h"
#include "tools/KVX_ToolManager.h"

#include <wx/checkbox.h>
#include <wx/textctrl.h>

#include <fstream>
#include <sstream>

namespace {

using namespace panels_test;
using namespace KVX::GUI;

// ==== fixture ====

class ViewportPagesTest : public PanelsTest {
protected:
    // Turns each control into one comparable string: kind, label, the state in brackets unless it
    // is plain "enabled", and a tick mark for check boxes. A disabled, clear box reads "check
    // Brush Tile View (disabled) [ ]". A spin's value is left out, so tests that care about it
    // look at the control's Value through Find.
    static std::vector<std::string> Rows(const std::vector<LocatedControl>& controls)
    {
        std::vector<std::string> rows;
        for (const LocatedControl& c : controls) {
            std::string row = c.Kind + " " + c.Label;
            if (c.State != "enabled") row += " (" + c.State + ")";
            // The comparison binds before the conditional, so one of the two marks is appended.
            // Any value other than "1" counts as unticked.
            if (c.Kind == "check") row += c.Value == "1" ? " [x]" : " [ ]";
            rows.push_back(row);
        }
        return rows;
    }
    // The built page's control of exactly that label (menu entries lead with blanks).
    wxWindow* Labelled(const std::string& label)
    {
        // Only direct children are searched, and the first match in child order wins. The label
        // must be exact or led by exactly three blanks. The search runs on Built, so a page has to
        // be built first.
        for (wxWindow* child : Built->GetChildren())
            if (WxToCString(child->GetLabel()) == label || WxToCString(child->GetLabel()) == "   " + label)
                return child;
        return nullptr;
    }
    // The command it runs.
    std::string CommandOf(const std::string& label)
    {
        wxWindow* control = Labelled(label);
        // A label that is not on the page gives an empty string, so the caller's comparison fails
        // with a readable message instead of using a null pointer.
        return control ? GetStringWindowProperty(control, "CALLBACK_NAME") : "";
    }
    // The text typed into the field of the spin that follows the label, its events handled.
    void TypeIntoSpin(const std::string& label, const char* text)
    {
        // Set once the label has been passed and then kept, so other children may stand between
        // the label and its spin. The spin is tested before the flag is updated, so a control
        // never counts as following itself.
        bool next = false;
        for (wxWindow* child : Built->GetChildren()) {
            if (auto* spin = dynamic_cast<wxFloatSpinCtrl*>(child); spin && next) {
                spin->GetTextControl()->SetValue(text);
                break;
            }
            next = next || WxToCString(child->GetLabel()) == label;
        }
        // The handlers must have run before the caller looks at the setting or at the settings
        // file.
        RunPending();
    }
    // Looked up anew on each call and dereferenced without a test, so it may be used only while
    // the manager pointer is set and a viewport is current, never while WithoutViewports has the
    // pointer cleared.
    KVX_Viewport& Current() { return *Managers().ViewportManager->GetCurrentViewport(); }
    // The pages built while the engine has no viewports to show.
    template <class Page>
    std::vector<std::string> WithoutViewports()
    {
        // The engine-wide pointer is kept here, cleared just for the build and put back before
        // returning, so the rest of the test finds its viewports again. The rows are plain strings
        // and do not depend on it.
        KVX_ViewportManager* views = Managers().ViewportManager;
        Managers().ViewportManager = nullptr;
        const std::vector<std::string> rows = Rows(Build<Page>());
        Managers().ViewportManager = views;
        return rows;
    }
};

// ==== viewport menu and pages ====

TEST_F(ViewportPagesTest, TheViewportMenuNamesTheCurrentViewportAndHighlightsTheShownPage)
{
    // The name goes in as an argument of the "%s" format, so a percent sign in it would not be
    // read as a format itself.
    Current().SetName("%s", "Main View");
    const std::vector<std::string> rows = Rows(Build<ViewportMenuPanel>(266));
    EXPECT_EQ(rows, (std::vector<std::string>{"label Viewports Menu", "label Current Viewport is Main View",
                                              "entry Configuration...", "entry Display Mode...",
                                              "entry Shading Options...", "entry Framing...", "entry General...",
                                              "entry Quick Render Options...", "entry Copy Current",
                                              "entry Paste Current", "entry Copy All", "entry Paste All"}));
    // Ties each entry to the command it runs and the mode that highlights it. The four copy and
    // paste entries carry 0, which is not among the modes tried below, so they are expected to
    // stay plain in every pass.
    struct Entry {
        const char* Label;
        const char* Command;
        int Mode; // the mode that highlights it (0: none)
    } entries[] = {{"Configuration...", "SetActionPanelMode_ViewportConfiguration", 5},
                   {"Display Mode...", "SetActionPanelMode_ViewportDisplayMode", 6},
                   {"Shading Options...", "SetActionPanelMode_ViewportShadingOptions", 7},
                   {"Framing...", "SetActionPanelMode_ViewportFramingOptions", 8},
                   {"General...", "SetActionPanelMode_ViewportGeneralOptions", 9},
                   {"Quick Render Options...", "SetActionPanelMode_ViewportRenderOptions", 10},
                   {"Copy Current", "CopyViewport", 0},
                   {"Paste Current", "PasteViewport", 0},
                   {"Copy All", "CopyAllViewports", 0},
                   {"Paste All", "PasteAllViewports", 0}};
    for (const Entry& e : entries) EXPECT_EQ(CommandOf(e.Label), e.Command) << e.Label;
    // Modes 5 to 10 should each highlight exactly one entry. Mode 1 belongs to no entry here, so
    // that last pass checks that the highlight goes away.
    for (int mode : {5, 6, 7, 8, 9, 10, 1}) {
        SCOPED_TRACE(mode);
        MenuFrame::ActionPanelMode = mode;
        // Built after the mode is set, so the highlight that is checked comes from the current
        // pass and not from the page of the one before.
        const std::vector<LocatedControl> c = Build<ViewportMenuPanel>(266);
        for (const Entry& e : entries)
            EXPECT_EQ(Find(c, e.Label)->State, mode == e.Mode ? "enabled highlighted" : "enabled") << e.Label;
    }
    // An entry sets its page's mode.
    MenuFrame::ActionPanelMode = 0;
    Build<ViewportMenuPanel>(266);
    Press(Labelled("Framing..."));
    // The mode was put back to 0 before the build, so an 8 here can only come from the press.
    EXPECT_EQ(MenuFrame::ActionPanelMode, 8);
}

// The pages are built with the manager pointer itself null, not with a manager that holds no
// viewports, so this pins down how each build copes with the null pointer.
TEST_F(ViewportPagesTest, WithoutViewportsTheMenuAndDisplayPagesAreEmptyAndShadingShowsItsTitle)
{
    EXPECT_EQ(WithoutViewports<ViewportMenuPanel>(), std::vector<std::string>{});
    EXPECT_EQ(WithoutViewports<ViewportDisplayMenuPanel>(), std::vector<std::string>{});
    EXPECT_EQ(WithoutViewports<ViewportShadingMenuPanel>(), std::vector<std::string>{"label Shading Options..."});
}

// The configuration page's entries change the layout.
TEST_F(ViewportPagesTest, TheConfigurationEntriesChangeTheViewportLayout)
{
    EXPECT_EQ(
        Rows(Build<ViewportConfigurationMenuPanel>()),
        (std::vector<std::string>{"label Configuration...", "entry Four Viewports (One Large)", "entry One Viewport",
                                  "entry Two Viewports (Tall)", "entry Two Viewports (Wide)", "entry Three Viewports",
                                  "entry Four Viewports"}));
    // The layout numbers do not follow the order of the entries on the page: "Four Viewports (One
    // Large)" is listed first there but is layout 5.
    struct Case {
        const char* Label;
        uint32_t Layout;
    } cases[] = {{"One Viewport", 0},    {"Two Viewports (Tall)", 1}, {"Two Viewports (Wide)", 2},
                 {"Three Viewports", 3}, {"Four Viewports", 4},       {"Four Viewports (One Large)", 5}};
    for (const Case& c : cases) {
        Build<ViewportConfigurationMenuPanel>();
        Press(Labelled(c.Label));
        // From the second case on, the expected layout differs from the one the previous press
        // left, so an entry that did nothing would fail here.
        EXPECT_EQ(Managers().ViewportManager->GetViewportConfiguration(), c.Layout) << c.Label;
    }
}

// The special views, the six channels and the three colour modes, each ticked by the
// viewport's state; each channel box's hint names its maps twice.
TEST_F(ViewportPagesTest, TheDisplayPageTicksTheShownChannelOrModeAndItsChannelBoxesSetTheChannel)
{
    // Mode 3 is the one in which the material channel decides the tick. With the channel set to
    // "bump", Bump Maps is the only ticked box in the list below, although the name is given in
    // lower case.
    Current().DisplayMode = 3;
    Current().SetMaterialChannelName("bump");
    EXPECT_EQ(Rows(Build<ViewportDisplayMenuPanel>()),
              (std::vector<std::string>{
                  "label Display Mode...", "check Hot Selection View [ ]", "check Brush Tile View (disabled) [ ]",
                  "check Resolution Visualizer [ ]", "check Quick Render View [ ]", "check Color Maps [ ]",
                  "check Transparency Maps [ ]", "check Bump Maps [x]", "check Displacement Maps [ ]",
                  "check Specular Maps [ ]", "check Ambient Maps [ ]", "check Display Group Colors [ ]",
                  "check Material Colors [ ]", "check Shiny Grey [ ]"}));
    auto* box = Control<wxCheckBox>("Specular Maps");
    // Stops the test at once, as the lines below use the box.
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(
        GetHint(box),
        "Specular Maps\n- Enabling this option will result in the Specular Maps being displayed in the viewport.");
    // The last argument is the tick the box has after the click: 1 for on, 0 for off.
    Click(box, wxEVT_CHECKBOX, 1);
    EXPECT_EQ(Current().MaterialChannelName, "Specular");

    // A mode box: its mode, ticked on the next build; a special view ticks its box.
    Build<ViewportDisplayMenuPanel>();
    Click(Control<wxCheckBox>("Shiny Grey"), wxEVT_CHECKBOX, 1);
    EXPECT_EQ(Current().DisplayMode, 4);
    // This number is separate from DisplayMode. A 4 here ticks Resolution Visualizer, a 4 in
    // DisplayMode ticks Shiny Grey, and the build below shows both ticked together.
    Managers().ViewportManager->SpecialViewMode = 4;
    const std::vector<LocatedControl> c = Build<ViewportDisplayMenuPanel>();
    EXPECT_EQ(Find(c, "Shiny Grey")->Value, "1");
    EXPECT_EQ(Find(c, "Resolution Visualizer")->Value, "1");
    // The test chose no other channel after Specular, yet its box is clear: with the display mode
    // at 4, the channel boxes are not ticked.
    EXPECT_EQ(Find(c, "Specular Maps")->Value, "0");
    // Put back so that the special view does not outlast this test in the manager.
    Managers().ViewportManager->SpecialViewMode = 0;
}

TEST_F(ViewportPagesTest, TheShadingBoxesAreTickedByTheDrawingFlagsAndToggleTheirBits)
{
    // A reference into the live viewport's settings: writing to it prepares the next build, and
    // reading it after a click shows what the click changed.
    int32_t& flags = Current().GetDisplaySettings().DisplayFlags;
    // 0x40 and 0x200 give 0x240, the bits of Smooth and Vertex Overlay, so exactly those two rows
    // are expected with a tick.
    flags = 0x40 | 0x200;
    EXPECT_EQ(Rows(Build<ViewportShadingMenuPanel>()),
              (std::vector<std::string>{"label Shading Options...", "check Smooth [x]", "check Wireframe Overlay [ ]",
                                        "check Vertex Overlay [x]", "check Use Lighting [ ]",
                                        "check Texture Filtering [ ]", "check Live Refresh [ ]"}));
    struct Case {
        const char* Label;
        int32_t Bit;
    } cases[] = {{"Smooth", 0x40},
                 {"Wireframe Overlay", 0x100},
                 {"Vertex Overlay", 0x200},
                 {"Use Lighting", 0x400},
                 {"Texture Filtering", 0x80}};
    // Both directions get exercised, because the flags start at 0x240: Smooth and Vertex Overlay
    // are switched off, the other three on.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Label);
        Build<ViewportShadingMenuPanel>();
        auto* box = Control<wxCheckBox>(c.Label);
        // Read from the flags just before the click, so each case asks for the opposite of the
        // present state, whatever earlier cases left behind.
        const bool was = (flags & c.Bit) != 0;
        Click(box, wxEVT_CHECKBOX, was ? 0 : 1);
        EXPECT_EQ((flags & c.Bit) != 0, !was);
    }
    // Live refresh is the viewport's own setting beside the flags, and its box shows it.
    const int32_t before = flags;
    uint8_t& live = Current().GetDisplaySettings().LiveRefresh;
    for (const int tick : {1, 0}) {
        Build<ViewportShadingMenuPanel>();
        // The box must show the state before this pass's click, hence the opposite of the new
        // tick. The first pass relies on live refresh being off at the start, as the rows above
        // show; the second relies on the first having switched it on.
        EXPECT_EQ(Control<wxCheckBox>("Live Refresh")->GetValue(), tick == 0);
        Click(Control<wxCheckBox>("Live Refresh"), wxEVT_CHECKBOX, tick);
        EXPECT_EQ(live, tick);
        // Live refresh is kept outside the bit field, so neither switching it on nor off may
        // disturb a drawing flag.
        EXPECT_EQ(flags, before);
    }
}

// Nine rows of a button for the current viewport and its "( all )" link at the right.
TEST_F(ViewportPagesTest, EachFramingRowHasItsAllLinkAtTheRightOfTheSameRow)
{
    const std::vector<LocatedControl> c = Build<ViewportFramingMenuPanel>(300);
    const char* labels[] = {"Frame Selection", "Frame Object", "Frame All", "Center X", "Center Y",
                            "Center Z",        "Zero X",       "Zero Y",    "Zero Z"};
    const char* commands[] = {"FrameViewport_Selection", "FrameViewport_Object", "FrameViewport_Project",
                              "CentreViewport_X",        "CentreViewport_Y",     "CentreViewport_Z",
                              "ZeroViewport_X",          "ZeroViewport_Y",       "ZeroViewport_Z"};
    // One title, then a button and a link for each of nine rows, 19 controls in all. It has to
    // stop the test, since the loop below indexes up to c[18].
    ASSERT_EQ(c.size(), 1u + 2 * 9);
    // The controls' positions are compared in screen coordinates, so the panel's own left edge is
    // subtracted. For a page built at 300 the link must start 200 from that edge.
    const int left = Panel->GetScreenPosition().x;
    for (int k = 0; k < 9; ++k) {
        SCOPED_TRACE(labels[k]);
        // The title sits at index 0, so row k has its button at 1 + 2k and its link at 2 + 2k: row
        // 0 uses 1 and 2, row 8 uses 17 and 18.
        const LocatedControl& button = c[size_t(1 + 2 * k)];
        const LocatedControl& all = c[size_t(2 + 2 * k)];
        EXPECT_EQ(button.Label, labels[k]);
        EXPECT_EQ(all.Label, "( all )");
        EXPECT_EQ(all.Y, button.Y);
        EXPECT_EQ(all.X - left, 300 - 100);
    }
    // The nine links share one label, and CommandOf would return only the first of them. So the
    // children are walked directly and each link's command must contain "_All".
    for (wxWindow* child : Built->GetChildren()) {
        const std::string name = GetStringWindowProperty(child, "CALLBACK_NAME");
        if (name.empty()) continue;
        const std::string label = WxToCString(child->GetLabel());
        if (label == "( all )") EXPECT_NE(name.find("_All"), std::string::npos) << name;
    }
    for (int k = 0; k < 9; ++k) EXPECT_EQ(CommandOf(labels[k]), commands[k]);
}

TEST_F(ViewportPagesTest, TheGeneralPageRunsTheColourCommandsAndTicksTheAxisMarker)
{
    // The axis marker's switch is a global, so its value is kept and put back at the end for the
    // tests that follow.
    const bool shown = NavShowOrigin;
    // Switched on first, so that the box starts ticked and the click below has something to
    // change.
    NavShowOrigin = true;
    EXPECT_EQ(Rows(Build<ViewportGeneralMenuPanel>()),
              (std::vector<std::string>{"label General...", "link Change Background Color 1",
                                        "link Change Background Color 2", "link Change to Solid Background Color",
                                        "link Revert to Default Background Colors", "link Change Wireframe Color",
                                        "check Display XYZ Axis [x]"}));
    EXPECT_EQ(CommandOf("Revert to Default Background Colors"), "RevertBackgroundColors");
    Click(Control<wxCheckBox>("Display XYZ Axis"), wxEVT_CHECKBOX, 0);
    EXPECT_FALSE(NavShowOrigin);
    NavShowOrigin = shown;
}

// The spins show the settings x 100 and store what is typed x 0.01; each box shows its own
// switch, so turning one off leaves the others.
TEST_F(ViewportPagesTest, TheQuickRenderPageShowsPercentagesAndEachSwitchKeepsItsOwnState)
{
    KVX_RenderManager& render = *Managers().RenderManager;
    // 0.8 x 100 shows as 80, and the bump strength of -2.5 as -250, so the sign has to survive the
    // scaling too.
    render.RenderQuality = 0.8f;
    render.GlobalBumpStrength = -2.5f;
    std::vector<LocatedControl> c = Build<ViewportRenderMenuPanel>();
    EXPECT_EQ(Find(c, "Render Quality", "spin")->Value, "80");
    EXPECT_EQ(Find(c, "Global Bump Strength", "spin")->Value, "-250");
    EXPECT_EQ(Find(c, "Global Displacement Strength", "spin")->Value, "100");
    // 45 x 0.01 gives 0.45, compared as a float with tolerance because the product need not be
    // exact.
    TypeIntoSpin("Render Quality", "45");
    EXPECT_FLOAT_EQ(render.RenderQuality, 0.45f);

    Click(Control<wxCheckBox>("Use specular/glossy maps"), wxEVT_CHECKBOX, 0);
    EXPECT_FALSE(render.RenderSpecularMaps);
    // Built again so that the boxes are read from the renderer's state after the click. Only the
    // specular box may have gone off; the double sided one is compared with the renderer because
    // this test does not set it.
    c = Build<ViewportRenderMenuPanel>();
    EXPECT_EQ(Find(c, "Use specular/glossy maps")->Value, "0");
    EXPECT_EQ(Find(c, "Use displacement maps")->Value, "1");
    EXPECT_EQ(Find(c, "Render double sided")->Value, render.RenderDoubleSided ? "1" : "0");
    // The title, three spins with a label each, and eight further rows: 1 + 6 + 8 = 15.
    EXPECT_EQ(Rows(c).size(), 1u + 3 * 2 + 8);
}

// ==== preferences ====

// Untouched, only the fixed overlay is off. Each box toggles its setting, writes the settings
// file; the two of the menu frame's look make the frame anew.
TEST_F(ViewportPagesTest, ThePreferencesShowTheDefaultsAndEachBoxWritesItsKey)
{
    // The three settings are set by hand before the build, since the fixture runs with an opaque
    // menu frame and the expected rows want the semi-transparent one ticked.
    App->rescaleMenuFrame = false;
    App->semiTransparentMenu = true;
    App->doPromptforHotkeyAssignment = true;
    EXPECT_EQ(Rows(Build<PreferencesPanel>(266)),
              (std::vector<std::string>{"label Preferences", "check Fixed Menu Overlay [ ]",
                                        "check Semi-Transparent Menu [x]", "check Prompt When Assigning Hotkeys [x]"}));
    const std::string settings = Engine->ConfigHome + "/velvoraPrism/velvoraPrism_v1.ini";
    // Key holds the text expected in the settings file, name, tab and new value together. Setting
    // points at the application's own switch, so one loop can check different members.
    struct Case {
        const char* Label;
        const char* Key;
        bool* Setting;
        bool NewFrame;
    } cases[] = {
        {"Semi-Transparent Menu", "semiTransparentMenu\t0", &App->semiTransparentMenu, true},
        {"Prompt When Assigning Hotkeys", "doPromptforHotkeyAssignment\t0", &App->doPromptforHotkeyAssignment, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Label);
        Build<PreferencesPanel>(266);
        // The address is taken before the click and compared after it, ahead of ReleaseDiscarded.
        // A frame made anew shows up as a different pointer, and an unchanged one as the same.
        MenuFrame* before = Menu();
        Click(Control<wxCheckBox>(c.Label), wxEVT_CHECKBOX, 0);
        EXPECT_FALSE(*c.Setting);
        EXPECT_EQ(Menu() != before, c.NewFrame);
        std::stringstream file;
        // Reads the whole file in one go. If it could not be opened, the text stays empty and the
        // search below fails.
        file << std::ifstream(settings).rdbuf();
        EXPECT_NE(file.str().find(c.Key), std::string::npos) << file.str();
        ReleaseDiscarded();
    }
    // The fixture's opaque frame again.
    App->semiTransparentMenu = false;
    // The frame is made after the setting is changed, so that it is built with the opaque look.
    App->CreateMenuFrame();
    ReleaseDiscarded();
}

// The engine's own options: the undo limit in whole megabytes up to 2048 (a larger one shows
// clamped), the brightness in percent through the engine's command, the default project's
// switch. Each change takes effect and is in the settings file at once.
TEST_F(ViewportPagesTest, TheGeneralOptionsChangeTheEnginesSettingsAndWriteThem)
{
    KVX_Application& app = *GetApplication();
    // The brightness is a global that this test changes twice, by hand and through the spin, so it
    // is kept here and put back at the end.
    const float brightness = InterfaceBrightness;
    // Deliberately above the maximum of 2048, so the first build has to show the clamped value.
    app.UndoLimit = 3000;
    app.LoadDefaultProject = 1;
    InterfaceBrightness = 0.5f;
    std::vector<LocatedControl> c = Build<GeneralOptionsPanel>(266);
    EXPECT_EQ(Rows(c), (std::vector<std::string>{"label General Options", "label Undo Limit (MB)",
                                                 "spin Undo Limit (MB)", "label Interface Brightness",
                                                 "spin Interface Brightness", "check Open Default Project [x]"}));
    // The spin's text carries a thousands separator, while the settings file holds the plain
    // digits 2048.
    EXPECT_EQ(Find(c, "Undo Limit (MB)", "spin")->Value, "2,048");
    EXPECT_EQ(Find(c, "Interface Brightness", "spin")->Value, "50");

    const std::string settings = Engine->ConfigHome + "/velvoraPrism/velvoraPrism_v1.ini";
    // 99.5 is rounded to 100, 5000 is held at 2048, 0 is accepted as it is, and 40 percent is
    // stored as 0.40. Each line includes its line end, so a longer number with the same first
    // digits cannot match.
    struct Case {
        const char* Label;
        const char* Typed;
        const char* Line;
    } cases[] = {
        {"Undo Limit (MB)", "99.5", "UndoLimit\t100\n"},
        {"Undo Limit (MB)", "5000", "UndoLimit\t2048\n"},
        {"Undo Limit (MB)", "0", "UndoLimit\t0\n"},
        {"Interface Brightness", "40", "InterfaceBrightness\t0.40\n"},
    };
    // All cases type into the same built page. Their order matters, because the checks after the
    // loop expect the last undo limit, 0, and the last brightness, 0.4.
    for (const Case& each : cases) {
        SCOPED_TRACE(std::string(each.Label) + " " + each.Typed);
        TypeIntoSpin(each.Label, each.Typed);
        std::stringstream file;
        file << std::ifstream(settings).rdbuf();
        EXPECT_NE(file.str().find(each.Line), std::string::npos) << file.str();
    }
    EXPECT_EQ(app.UndoLimit, 0u);
    EXPECT_FLOAT_EQ(InterfaceBrightness, 0.4f);

    Click(Control<wxCheckBox>("Open Default Project"), wxEVT_CHECKBOX, 0);
    EXPECT_EQ(app.LoadDefaultProject, 0);
    std::stringstream file;
    file << std::ifstream(settings).rdbuf();
    EXPECT_NE(file.str().find("LoadDefaultProject\t0\n"), std::string::npos) << file.str();
    // A fresh build shows that the page reads the changed settings back, not only that they were
    // stored.
    c = Build<GeneralOptionsPanel>(266);
    EXPECT_EQ(Find(c, "Undo Limit (MB)", "spin")->Value, "0");
    EXPECT_EQ(Find(c, "Open Default Project")->Value, "0");
    InterfaceBrightness = brightness;
}

// ==== preset pages ====

class PresetPagesTest : public ViewportPagesTest {
protected:
    // The action panel's page for the highlighted items, as the menu frame shows it.
    std::vector<std::string> ItemPage(std::initializer_list<const KVX_Thingy*> items)
    {
        // The selection is emptied first, so the page is made for exactly the given items, in the
        // order given. With several presets, the header expected further down carries the first
        // one's name.
        KVX_UtilityManager& utility = *Managers().UtilityManager;
        utility.ClearHighlightedIDs();
        for (const KVX_Thingy* item : items) utility.AddHighlightedID(item->GetID());
        App->ShowMenuFrame();
        // Comes after the highlighting, as mode 2 picks its page by the highlighted items.
        App->SetActionPanelMode(2);
        // Built is pointed at the frame's page, so that Labelled and CommandOf work on it just as
        // on a page made by Build.
        Built = Menu()->GetActionPage();
        // A missing page becomes a row of its own, so a comparison fails with "(no page)" in its
        // message.
        return Built ? Rows(Located()) : std::vector<std::string>{"(no page)"};
    }
    KVX_PresetManager& Presets() { return *Managers().PresetManager; }
};

// The top of each preset tree offers only Create; a preset of the tree also Delete and
// Apply, each running its kind's command.
TEST_F(PresetPagesTest, APresetTreesTopOffersOnlyCreateAndItsPresetsAlsoDeleteAndApply)
{
    // Filling the table also creates one preset of each kind, so both trees have a member to
    // highlight before the loop starts.
    struct Kind {
        KVX_TopTreeGroup* Tree;
        KVX_Preset* Preset;
        const char* Page;
        const char* Create;
        const char* Apply;
    } kinds[] = {
        {Presets().GetBrushTilePresetTree(), Presets().CreateBrushTilePreset(), "BrushTilePresetPanel",
         "CreateBrushTilePreset", "UseBrushTilePreset"},
        {Presets().GetViewportPresetTree(), Presets().CreateViewportPreset(), "ViewportPresetPanel",
         "CreateViewportPreset", "UseViewportPreset"},
    };
    for (const Kind& k : kinds) {
        SCOPED_TRACE(k.Page);
        const std::string top = std::string("label ") + k.Tree->GetName();
        EXPECT_EQ(ItemPage({k.Tree}),
                  (std::vector<std::string>{top, "link Create", "link Delete (disabled)", "link Apply (disabled)"}));
        // Rows leaves out which panel a control belongs to, so the panel's name is checked
        // separately on the first control.
        EXPECT_EQ(Located().front().Page, k.Page);
        const std::string name = std::string("label ") + k.Preset->GetName();
        EXPECT_EQ(ItemPage({k.Preset}), (std::vector<std::string>{name, "link Create", "link Delete", "link Apply"}));
        EXPECT_EQ(CommandOf("Create"), k.Create);
        EXPECT_EQ(CommandOf("Apply"), k.Apply);
    }
    // Create makes a second preset of the kind.
    ItemPage({Presets().GetViewportPresetTree()});
    // Counted right before the press, so the presets made for the table above do not enter into
    // the difference.
    const size_t count = Presets().GetViewportPresetTree()->GetMembers().Count();
    Press(Labelled("Create"));
    EXPECT_EQ(Presets().GetViewportPresetTree()->GetMembers().Count(), count + 1);
}

// One tool preset names its tool; two do not, and the header says so. The store options
// follow the current tool: a navigator has none of them.
TEST_F(PresetPagesTest, TheToolPresetPageNamesTheToolOfOneAndEnablesTheStoreOptionsByTheCurrentTool)
{
    KVX_ToolManager& tools = Tools();
    KVX_Tool* brush = tools.FindToolByName("Paint Brush");
    ASSERT_NE(brush, nullptr);
    // The brush is made current before the presets are created, because the page is expected to
    // name it as their tool, and the store options depend on the current tool as well.
    tools.SetCurrentTool(nullptr, brush);
    KVX_Preset* first = Presets().CreateToolPreset();
    KVX_Preset* second = Presets().CreateToolPreset();
    ASSERT_TRUE(first && second);
    const std::vector<std::string> one = ItemPage({first});
    EXPECT_EQ(one, (std::vector<std::string>{std::string("label ") + first->GetName(), "label Tool: Paint Brush",
                                             "link Create", "link Delete", "link Apply",
                                             "label Addition options to store", "check Fade By Angle [ ]",
                                             "check Hidden Surface Removal [ ]", "check Lock Alpha Mask [ ]"}))
        << "a paint brush has all three";
    const std::vector<std::string> two = ItemPage({first, second});
    // With two presets the tool row drops out, so Create moves up from the third row to the
    // second, right below the header.
    EXPECT_EQ(two[0], std::string("label ") + first->GetName() + " ( Multiple Selected )");
    EXPECT_EQ(two[1], "link Create");

    // A store option sets the preset manager's byte.
    ItemPage({first});
    Click(Control<wxCheckBox>("Lock Alpha Mask"), wxEVT_CHECKBOX, 1);
    EXPECT_EQ(Presets().StoreLockAlpha, 1);
    // The page is made again to show that it reads the stored byte. Lock Alpha Mask is the last
    // row, so back() is enough.
    EXPECT_EQ(ItemPage({first}).back(), "check Lock Alpha Mask [x]");

    tools.SetCurrentTool(nullptr, tools.RotateView);
    // The tree is highlighted instead of a preset, so one page shows both the disabled store
    // options and the disabled Delete.
    const std::vector<std::string> navigator = ItemPage({Presets().GetToolPresetTree()});
    // The last three rows are the store options. Lock Alpha Mask is disabled but still ticked:
    // changing the tool does not clear the byte set above.
    EXPECT_EQ(
        std::vector<std::string>(navigator.end() - 3, navigator.end()),
        (std::vector<std::string>{"check Fade By Angle (disabled) [ ]", "check Hidden Surface Removal (disabled) [ ]",
                                  "check Lock Alpha Mask (disabled) [x]"}));
    EXPECT_NE(std::find(navigator.begin(), navigator.end(), "link Delete (disabled)"), navigator.end());
}

} // namespace
