// Map of this file:
//   rows       titles, entries and check boxes given by UI text numbers
//   the menu   the Viewport menu of the middle column
//   the pages  configuration, display, shading, framing, general, quick render
#include "gui/panels/ViewportPanels.h"

#include "Renderer/Renderer4/KVX_RenderManager.h"
#include "brushes/KVX_BrushTileManager.h"
#include "core/KVX_Application.h"
#include "core/KVX_WorkerManager.h"
#include "engine_gui/KVX_Gui.h"
#include "foundation/EventQueue.h"
#include "foundation/StringUtils.h"
#include "foundation/TWEMLanguage.h"
#include "gui/MenuFrame.h"
#include "gui/WindowProperties.h"
#include "gui/panels/ViewportChannels.h"
#include "materials/KVX_Layer.h"
#include "scene/KVX_Viewport.h"
#include "scene/KVX_ViewportManager.h"

#include <wx/font.h>

#include <initializer_list>

namespace KVX::GUI {

namespace {

// ==== rows ====

constexpr int Full = -1;

// Null while GetManagers gives nothing, or while no viewport manager is set there.
KVX_ViewportManager* Views()
{
    KVX_WorkerManager* managers = GetManagers();
    return managers ? managers->ViewportManager : nullptr;
}

// Passes on the null of Views, so one test of the result covers missing managers, a missing
// viewport manager and no current viewport.
KVX_Viewport* CurrentViewport()
{
    KVX_ViewportManager* views = Views();
    return views ? views->GetCurrentViewport() : nullptr;
}

// Every page: its bold title without a tooltip, then a line.
void BeginPage(BaseWindowUtilitiesPanel& page, const char* title)
{
    // Opens the pair that ClearTargetPanel closes: a page that got this far has to clear the
    // target on each way out, also when it returns early.
    page.SetTargetPanel(&page);
    page.AddLabel(title, nullptr, wxFONTWEIGHT_BOLD, 0);
    page.AddSeparator();
}

// A menu entry, or a line for text 0. Highlight: the mode whose page the entry opens (-1
// for none).
struct Entry {
    // Text and Tooltip are UI text numbers; a Text of 0 makes the entry a line and leaves its
    // other fields unread.
    int Text, Tooltip;
    const char* Command;
    int Highlight = -1;
};

void AddEntries(BaseWindowUtilitiesPanel& page, std::initializer_list<Entry> entries)
{
    for (const Entry& e : entries) {
        // Tested before CommandFor is reached, because a line carries a null Command.
        if (!e.Text) {
            page.AddSeparator();
            continue;
        }
        // The flag after the colour is true when the entry's mode is the page on show: with
        // ActionPanelMode 7 the entry with Highlight 7 gets true and the one with 6 false. The
        // test for 0 or more keeps plain commands, which hold -1, from matching a mode of -1.
        page.AddMenuEntry(UIText(e.Text), UIText(e.Tooltip), &MenuFrame::HighlightColor,
                          e.Highlight >= 0 && MenuFrame::ActionPanelMode == e.Highlight, CommandFor(e.Command), true);
    }
}

// Ticked is worked out by the page while it is built. Enabled may be left out of an initializer,
// which gives a box that can be used.
struct Box {
    int Text, Tooltip;
    const char* Command;
    bool Ticked;
    bool Enabled = true;
};

// Unlike AddEntries this knows no separators: a Text of 0 would be looked up like any other
// number, so pages call AddSeparator between two lists.
void AddBoxes(BaseWindowUtilitiesPanel& page, std::initializer_list<Box> boxes)
{
    for (const Box& b : boxes)
        page.AddCommandCheckBox(UIText(b.Text), UIText(b.Tooltip), CommandFor(b.Command), b.Ticked, b.Enabled, Full);
}

constexpr Entry Line{0, 0, nullptr};

} // namespace

// ==== the menu ====

void ViewportMenuPanel::AddActionControls()
{
    const KVX_Viewport* viewport = CurrentViewport();
    // Returns before BeginPage has set a target panel, so there is nothing to clear here.
    if (!viewport) return;
    BeginPage(*this, "Viewports Menu");
    // The filled text is a temporary, and its c_str pointer is valid until the AddLabel call
    // returns.
    AddLabel(FillTextSlot(119, viewport->GetName()).c_str(), nullptr, wxFONTWEIGHT_NORMAL, 0);
    AddSeparator();
    // The last number of the six page entries is the action panel mode of their page, 5 to 10, and
    // has to agree with the mode the command sets, or the wrong entry is highlighted. The copy and
    // paste entries leave it out and so are not highlighted.
    AddEntries(*this, {{506, 507, "SetActionPanelMode_ViewportConfiguration", 5},
                       {137, 139, "SetActionPanelMode_ViewportDisplayMode", 6},
                       {667, 668, "SetActionPanelMode_ViewportShadingOptions", 7},
                       {1377, 1378, "SetActionPanelMode_ViewportFramingOptions", 8},
                       {1379, 1380, "SetActionPanelMode_ViewportGeneralOptions", 9},
                       Line,
                       {136, 509, "SetActionPanelMode_ViewportRenderOptions", 10},
                       Line,
                       {965, 966, "CopyViewport"},
                       {967, 968, "PasteViewport"},
                       {969, 970, "CopyAllViewports"},
                       {971, 972, "PasteAllViewports"}});
    ClearTargetPanel();
}

// ==== the pages ====

void ViewportConfigurationMenuPanel::AddActionControls()
{
    BeginPage(*this, UIText(506));
    // No entry here gives a Highlight, so the page does not show which arrangement is in use.
    AddEntries(*this, {{510, 511, "ChangeViewportSetup_FourViewportsB"},
                       Line,
                       {512, 513, "ChangeViewportSetup_OneViewport"},
                       {514, 515, "ChangeViewportSetup_TwoViewportsTall"},
                       {516, 517, "ChangeViewportSetup_TwoViewportsWide"},
                       {518, 519, "ChangeViewportSetup_ThreeViewports"},
                       {520, 521, "ChangeViewportSetup_FourViewports"}});
    ClearTargetPanel();
}

void ViewportDisplayMenuPanel::AddActionControls()
{
    const KVX_Viewport* viewport = CurrentViewport();
    if (!viewport) return;
    // A non-null viewport was reached through GetManagers and Views, so neither pointer is tested
    // again below.
    const KVX_ViewportManager* views = Views();
    const KVX_WorkerManager* managers = GetManagers();
    // Greys the brush tile box while there is no brush tile manager or it has no brush image.
    const bool brushImage = managers->BrushTileManager && managers->BrushTileManager->HasBrushImage;
    // One number holds the special view, so at most one of the four boxes below is ticked: 4 ticks
    // the resolution box, and a value outside 1 to 4 ticks none. The numbers do not follow the
    // order of the boxes.
    const int special = views->GetSpecialViewMode();
    BeginPage(*this, UIText(137));
    AddBoxes(*this, {{1588, 1589, "SetViewportHotSelection", special == 1},
                     {1481, 1482, "SetViewportBrushTile", special == 2, brushImage},
                     {1717, 1718, "SetViewportResolutionVisualizer", special == 4},
                     {1657, 1658, "SetViewportQuickRender", special == 3}});
    AddSeparator();
    for (const std::string& channel : ViewportChannelNames()) {
        // The label also fills the tooltip: the inner FillTextSlot starts from text 140, the outer
        // one from the string the inner returned.
        const std::string label = ChannelMapsLabel(channel);
        // The hint names the channel's maps in both of its places.
        const std::string tooltip = FillTextSlot(140, FillTextSlot(140, label), label);
        // A matching name is not enough, the viewport must also be in display mode 3: in mode 2
        // with the channel name "Color", the Color box stays clear and the material colours box
        // further down is ticked. Case is ignored, so "color" and "Color" count as the same
        // channel.
        const bool ticked = viewport->DisplayMode == 3 && CompareNoCase(viewport->MaterialChannelName, channel) == 0;
        // The command knows the channel by the number registered for its name.
        AddCommandCheckBox(label.c_str(), tooltip.c_str(),
                           CommandFor("SetViewportDisplayTextureChannel", GetCommandID(channel)), ticked, true, Full);
    }
    AddSeparator();
    // These boxes share DisplayMode with the channel boxes, so a tick here means that no channel
    // is ticked. The special views above are tested on their own and can be ticked beside either.
    AddBoxes(*this, {{1133, 141, "SetViewportDisplayMode_LayerColors", viewport->DisplayMode == 1},
                     {1134, 142, "SetViewportDisplayMode_MaterialColors", viewport->DisplayMode == 2},
                     {1135, 143, "SetViewportDisplayMode_SimpleGrey", viewport->DisplayMode == 4}});
    ClearTargetPanel();
}

void ViewportShadingMenuPanel::AddActionControls()
{
    BeginPage(*this, UIText(667));
    // Without a viewport the block is skipped, but ClearTargetPanel still runs, as BeginPage has
    // set the target by then.
    if (KVX_Viewport* viewport = CurrentViewport()) {
        const int32_t flags = viewport->GetDisplaySettings().DisplayFlags;
        // Each box tests one bit, so they tick independently: flags of 0x140 tick smooth (0x40)
        // and the wireframe overlay (0x100) and leave the other three clear.
        AddBoxes(*this, {{718, 719, "SetViewportShadingOption_Smooth", (flags & 0x40) != 0},
                         {724, 725, "SetViewportShadingOption_WireFrameOverlay", (flags & 0x100) != 0},
                         {726, 727, "SetViewportShadingOption_VertexOverlay", (flags & 0x200) != 0},
                         {1216, 1217, "SetViewportShadingOption_UseLighting", (flags & 0x400) != 0},
                         {728, 729, "SetViewportShadingOption_Filter", (flags & 0x80) != 0}});
        // Live refresh is a setting of its own, not a bit of DisplayFlags, and its box is bound to
        // a handler function instead of a command name.
        AddCommandCheckBox("Live Refresh", "Keep redrawing this viewport, and redraw it at each paint press",
                           HandlerCommand(&EventDispatch::SetViewportLiveRefresh),
                           viewport->GetDisplaySettings().LiveRefresh != 0, true, Full);
    }
    ClearTargetPanel();
}

void ViewportFramingMenuPanel::AddActionControls()
{
    BeginPage(*this, UIText(1377));
    int width = 0, height = 0;
    GetUnscaledSize(this, width, height);
    struct Row {
        int Text, Tooltip;
        const char* Command; // the one for all viewports adds "_All"
    };
    // The X, Y and Z rows share one tooltip per action, 988 for centring and 990 for zeroing. A
    // row with Text 0 is a separator.
    const Row rows[] = {{45, 46, "FrameViewport_Selection"}, {47, 48, "FrameViewport_Object"},
                        {49, 50, "FrameViewport_Project"},   {0, 0, nullptr},
                        {126, 988, "CentreViewport_X"},      {127, 988, "CentreViewport_Y"},
                        {128, 988, "CentreViewport_Z"},      {0, 0, nullptr},
                        {129, 990, "ZeroViewport_X"},        {130, 990, "ZeroViewport_Y"},
                        {131, 990, "ZeroViewport_Z"}};
    for (const Row& row : rows) {
        // Separator rows must leave the loop body here: their Command is null, and building a
        // std::string from null further down is undefined.
        if (!row.Text) {
            AddSeparator();
            continue;
        }
        AddButton(UIText(row.Text), UIText(row.Tooltip), CommandFor(row.Command), true);
        // AddButton has moved the cursor on to the next row, so it is taken back before the second
        // button is placed; otherwise the two would stand on separate rows.
        Cursor.ReturnToPreviousRow();
        // Counted from the right edge: at a width of 300 the second button starts at 200.
        Cursor.SetX(width - 100);
        // The command name is derived, CentreViewport_X giving CentreViewport_X_All, so a new row
        // needs commands under both names.
        AddButton("( all )", "perform this operation on all viewports",
                  CommandFor((std::string(row.Command) + "_All").c_str()), true);
    }
    ClearTargetPanel();
}

void ViewportGeneralMenuPanel::AddActionControls()
{
    BeginPage(*this, UIText(1379));
    struct Button {
        int Text, Tooltip;
        const char* Command;
    };
    // The two single background colours share tooltip 1219. None of these buttons depends on a
    // current viewport, so the page is complete without one.
    for (const Button& b : {Button{1218, 1219, "ChangeBackgroundColor1"}, Button{1273, 1219, "ChangeBackgroundColor2"},
                            Button{1698, 1699, "ChangeBothBackgroundColors"},
                            Button{1700, 1701, "RevertBackgroundColors"}, Button{759, 760, "ChangeWireframeColor"}})
        AddButton(UIText(b.Text), UIText(b.Tooltip), CommandFor(b.Command), true);
    AddSeparator();
    AddBoxes(*this, {{981, 982, "SetShowOrigin", NavShowOrigin}});
    ClearTargetPanel();
}

void ViewportRenderMenuPanel::AddActionControls()
{
    KVX_WorkerManager* managers = GetManagers();
    const KVX_RenderManager* render = managers ? managers->RenderManager : nullptr;
    BeginPage(*this, UIText(136));
    // The values below are read through render, so without it the page ends at its title, and the
    // target set by BeginPage is cleared on this way out too.
    if (!render) {
        ClearTargetPanel();
        return;
    }
    // Shown as percentages; the handlers store the value x 0.01.
    struct Spin {
        // Also gives the tooltip, which is the next text number: 774 takes 775.
        int Text;
        // Value is the stored factor, multiplied by 100 when the control is made; Minimum and
        // Maximum are already percentages and are passed on as they are.
        float Value, Minimum, Maximum;
        CommandHandler Handler;
    };
    // A stored quality of 0.5 is shown as 50, and an entered 50 is stored as 0.5 again. In stored
    // terms the limits are 0 to 1 for the quality and -10 to 10 for the two strengths.
    for (const Spin& s : {Spin{774, render->RenderQuality, 0.0f, 100.0f, &EventDispatch::QuickRenderQualityChanged},
                          Spin{776, render->GlobalDisplacementStrength, -1000.0f, 1000.0f,
                               &EventDispatch::QuickRenderGlobalDisplacementStrengthChanged},
                          Spin{778, render->GlobalBumpStrength, -1000.0f, 1000.0f,
                               &EventDispatch::QuickRenderGlobalBumpStrengthChanged}})
        CreateLabeledFloatSpin(this, UIText(s.Text), UIText(s.Text + 1), -1,
                               CommandHandlerFor(HandlerCommand(s.Handler)), s.Value * 100.0f, s.Minimum, s.Maximum,
                               true, Full);
    AddBoxes(*this, {{780, 781, "QuickRenderRenderMixColorsChanged", render->RenderMixColors},
                     {782, 783, "QuickRenderRenderDoubleSidedChanged", render->RenderDoubleSided}});
    // These labels are plain text, so the boxes cannot go through AddBoxes, which looks up label
    // and tooltip by number; they get no tooltip.
    struct Switch {
        const char* Label;
        const char* Command;
        bool Ticked;
    };
    for (const Switch& s :
         {Switch{"Use color maps", "QuickRenderRenderColorMapsChanged", render->RenderColorMaps},
          Switch{"Use bump maps", "QuickRenderRenderBumpMapsChanged", render->RenderBumpMaps},
          Switch{"Use transparency maps", "QuickRenderRenderTransparencyMapsChanged", render->RenderTransparencyMaps},
          Switch{"Use displacement maps", "QuickRenderRenderDisplacementMapsChanged", render->RenderDisplacementMaps},
          Switch{"Use specular/glossy maps", "QuickRenderRenderSpecularMapsChanged", render->RenderSpecularMaps},
          Switch{"Use ambient maps", "QuickRenderRenderAmbientMapsChanged", render->RenderAmbientMaps}})
        AddCommandCheckBox(s.Label, nullptr, CommandFor(s.Command), s.Ticked, true, Full);
    ClearTargetPanel();
}

} // namespace KVX::GUI
