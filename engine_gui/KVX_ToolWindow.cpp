// The tool window's five fixed panels. Positions inside a panel's inner node follow its
// padding (x0, y0) and half its width; rows are 16 pixels apart.
//
// Map of this file:
//   controls
//   Brush Control
//   Paint Channels
//   Mirror and Symmetry
//   Tablet and Mouse Wheel
//   the five in their order
#include "engine_gui/KVX_ToolWindow.h"

#include "brushes/KVX_PaintBrush_BaseV3.h"
#include "core/KVX_Application.h"
#include "core/KVX_StateVariableManager.h"
#include "engine_gui/KVX_Gui.h"
#include "engine_gui/KVX_MainWindow.h"
#include "foundation/TWEMLanguage.h"
#include "foundation/TabletInput.h"
#include "foundation/WEMEvent.h"
#include "materials/ChannelDisplayNames.h"
#include "scene/KVX_CullingManager.h"
#include "scene/KVX_SymmetryManager.h"
#include "tgui/TGui_Button.h"
#include "tgui/TGui_EditField.h"
#include "tgui/TGui_Gauge.h"
#include "tgui/TGui_ListBox.h"
#include "tools/KVX_Navigator.h"
#include "tools/KVX_Tool.h"
#include "tools/KVX_ToolManager.h"
#include "tools/deformers/KVX_Deformer.h"
#include "tools/deformers/MorphSideCopy.h"
#include "tools/selection/KVX_SelectionBrush.h"

#include <algorithm>

namespace {

namespace tool_window {

constexpr int RowStep = 16;
constexpr int GaugeWidth = 210, GaugeLabelWidth = 90, HalfGaugeLabelWidth = 50;
// A provisional height, replaced when FitInner measures the children.
constexpr int InnerStartHeight = 200;

// ==== controls ====

// One panel while it is built: the panel, the inner node of the current section and its
// columns.
struct PanelBuild {
    TGui_CollapsiblePanel* Panel = nullptr;
    // Null means that no section is open. AddSeparator and AddGauge reset it, and the next
    // AddCheck then creates a fresh node below them.
    TGui_Node* Inner = nullptr;
    int InnerWidth = 0;
    // Callers work out x and y before AddCheck creates a missing inner node. The first box of a
    // section therefore uses the values of the node before it, or these defaults. Half is 0 until
    // the first AddInner, so a panel's first box must stand in the left column.
    int X0 = 4, Y0 = 4, Half = 0;
};

TGui_Node* AddInner(PanelBuild& b)
{
    b.Inner = TGui_CreateNode(b.Panel, nullptr, b.InnerWidth, InnerStartHeight);
    b.Inner->ShowsText = false;
    b.Inner->Border = 0;
    b.Inner->DrawsBackground = false;
    b.X0 = b.Inner->HorizontalPadding;
    b.Y0 = b.Inner->VerticalSpacing;
    // Integer division: an inner width of 285 gives a half of 142.
    b.Half = b.InnerWidth / 2;
    return b.Inner;
}

// The inner node as tall as its lowest child plus 6.
void FitInner(PanelBuild& b)
{
    // Directly after a separator or a gauge there is no node to measure.
    if (!b.Inner) return;
    // Two rows at Y 4 and 20 whose boxes are 16 high end at 36, which gives a height of 42.
    int lowest = 0;
    for (TGui_Node* child = b.Inner->FirstChild; child; child = child->NextSibling)
        lowest = std::max(lowest, child->Y + child->Height);
    b.Inner->Height = lowest + 6;
}

PanelBuild StartPanel(KVX_ToolWindow& window, int titleTextID, int hintTextID, int32_t toggleEvent)
{
    PanelBuild b;
    auto* panel = new TGui_CollapsiblePanel(&window);
    panel->SetText(UIText(titleTextID), true);
    panel->SetDescription("%s", UIText(hintTextID));
    const int scroll = window.VerticalScrollBar ? window.VerticalScrollBar->Width : 0;
    // Room for the scroll bar is left out when the window has one. A window 300 wide with padding
    // 1 and a bar of 12 gives a panel of 286 and, two lines of padding further in, an inner width
    // of 284.
    panel->Width = window.Width - 2 * window.HorizontalPadding - scroll;
    panel->ColumnLayout = true;
    panel->AutoSize = false;
    panel->ToggleButton->ClickTemplate = std::make_unique<WEMEvent>(toggleEvent);
    b.Panel = panel;
    b.InnerWidth = panel->Width - 2 * window.HorizontalPadding;
    return b;
}

// Collapsed right after it is built when the GUI object remembers it so.
void FinishPanel(PanelBuild& b, KVX_PanelState state)
{
    // The builders call this last, once the panel has its full height. Without an application or
    // GUI object the panel stays open.
    KVX_Application* app = GetApplication();
    if (app && app->Gui && app->Gui->PanelStates[state]) b.Panel->Collapse();
}

void AddSeparator(PanelBuild& b, int titleTextID, int hintTextID = -1)
{
    TGui_Separator* separator = TGui_CreateSeparator(b.Panel, UIText(titleTextID), 0, 0);
    if (hintTextID >= 0) separator->SetDescription("%s", UIText(hintTextID));
    // Ends the section, so that the next check box goes into a new node after the separator, not
    // into the one above it.
    b.Inner = nullptr;
}

// A check box of the inner node bound to a numbered value command (query and set).
TGui_CheckBox* AddCheck(PanelBuild& b, const char* text, int hintTextID, int32_t event, int x, int y,
                        bool enabled = true)
{
    if (!b.Inner) AddInner(b);
    // A negative hint ID makes the box's own text serve as its hint.
    TGui_CheckBox* box = TGui_CreateCheckBox(b.Inner, text, x, y, hintTextID >= 0 ? UIText(hintTextID) : text);
    box->BoolBinding = std::make_unique<WEMEvent>(event);
    box->SetEnabled(enabled);
    return box;
}

TGui_CheckBox* AddCheck(PanelBuild& b, int textID, int hintTextID, int32_t event, int x, int y, bool enabled = true)
{
    return AddCheck(b, UIText(textID), hintTextID, event, x, y, enabled);
}

// A 0-100 gauge of the panel bound to a numbered value command.
TGui_TextAndGauge* AddGauge(PanelBuild& b, int textID, int hintTextID, int32_t event, int width, int labelWidth)
{
    auto* gauge = new TGui_TextAndGauge(b.Panel);
    gauge->SetText(UIText(textID), false);
    gauge->SetDescription("%s", UIText(hintTextID));
    gauge->Width = width;
    gauge->LabelWidth = labelWidth;
    TGui_Gauge* g = gauge->Gauge;
    g->Minimum = 0.0f;
    g->Maximum = 100.0f;
    g->Decimals = 0;
    // The gauge and its edit field each hold a number of decimals, so both are set to show whole
    // numbers.
    g->EditField->Decimals = 0;
    g->FloatBinding = std::make_unique<WEMEvent>(event);
    // The gauge is a child of the panel itself, so a check box added next needs a new inner node
    // after it.
    b.Inner = nullptr;
    return gauge;
}

// ==== Brush Control ====

void BuildBrushControl(KVX_ToolWindow& window, KVX_MainWindow& main, KVX_Tool& tool)
{
    PanelBuild b = StartPanel(window, 1545, 1546, 1016);
    // FixedPanels keeps IDs instead of pointers, here as for the other panels.
    main.FixedPanels.BrushControl = b.Panel->GetID();
    AddInner(b);
    TGui_CreateText(b.Inner, UIText(1306), b.X0, b.Y0, UIText(1301));
    AddCheck(b, 1302, 1303, 2066, b.X0 + 60, b.Y0);
    // The label takes the first 60 pixels and the two boxes share the rest. With an inner width of
    // 284 and X0 of 4 they stand at 64 and 174.
    AddCheck(b, 1304, 1305, 2067, b.X0 + (b.InnerWidth - 64) / 2 + 60, b.Y0);
    FitInner(b);

    const uint32_t flags = tool.BehaviourFlags;
    if (KVX_ToolManager::SculptsMorphs(&tool)) {
        AddSeparator(b, 1547);
        // The section's rows are counted in y, because the axis locks are optional: without them
        // the snap box moves up to the first row and AddCheck opens the node itself.
        int y = b.Y0;
        if (flags & KVX_Tool::OffersAxisLocks) {
            AddInner(b);
            TGui_CreateText(b.Inner, UIText(797), b.X0, y, UIText(791));
            // For an inner width of 284 the step is 220 / 3 = 73, so the three locks stand at 64,
            // 137 and 210.
            const int step = (b.InnerWidth - 64) / 3;
            const int32_t locks[3][2] = {{790, 2025}, {792, 2026}, {794, 2027}};
            for (int i = 0; i < 3; ++i) AddCheck(b, locks[i][0], 791, locks[i][1], b.X0 + 60 + i * step, y);
            y += RowStep;
        }
        // A tool that cannot snap still gets the box, but disabled.
        AddCheck(b, 1549, 1550, 2024, b.X0, y, tool.SupportsSnapToClosestVertex());
        FitInner(b);
    }
    if (auto* navigator = dynamic_cast<KVX_Navigator*>(&tool)) {
        AddSeparator(b, 1551);
        AddCheck(b, 1552, 1553, 2023, b.X0, b.Y0, navigator->OffersAutoCenter());
        FitInner(b);
    }
    if (tool.ShowsBrushOptions()) {
        AddSeparator(b, 1554);
        int y = b.Y0;
        // Optional rows come first and each moves y down, so the angle fade box below lands on row
        // 0, 1 or 2 according to the tool.
        if (KVX_ToolManager::BrushesSelections(&tool)) {
            AddCheck(b, 163, 164, 2038, b.X0, y, (flags & KVX_Tool::OffersExtraSoft) != 0);
            y += RowStep;
        }
        if (dynamic_cast<KVX_PaintBrush_BaseV3*>(&tool)) {
            AddCheck(b, 756, 757, 2016, b.X0, y);
            AddCheck(b, 1720, 1721, 2017, b.X0 + b.Half, y);
            y += RowStep;
        }
        AddCheck(b, 272, 273, 2031, b.X0, y, (flags & KVX_Tool::HonoursAngleFade) != 0);
        FitInner(b);
        // Just the flag's value is wanted and no other data depends on it, so a relaxed read is
        // enough. The two gauges are usable while fading is on, and their IDs are kept so that
        // they can be found again later.
        const bool fading = AngleFade.load(std::memory_order_relaxed);
        TGui_TextAndGauge* falloff = AddGauge(b, 855, 856, 2032, b.InnerWidth / 2, HalfGaugeLabelWidth);
        TGui_TextAndGauge* cutoff = AddGauge(b, 1674, 1675, 2033, b.InnerWidth / 2, HalfGaugeLabelWidth);
        falloff->SetEnabled(fading);
        cutoff->SetEnabled(fading);
        main.FixedPanels.FalloffGauge = falloff->Gauge->GetID();
        main.FixedPanels.CutoffGauge = cutoff->Gauge->GetID();

        KVX_CullingManager* culling = main.GetCullingManager();
        // Without a culling manager the method counts as 0, which ticks the second choice in the
        // table.
        const int32_t method = culling ? culling->GetRequestedCullingMethod() : 0;
        AddSeparator(b, 461, 462);
        // The culling choices act when clicked (the culling change rebuilds the panel).
        const struct {
            int Text, Hint;
            int32_t Event, Method;
            bool Right;
            int Row;
            bool Allowed;
        } choices[] = {
            // clang-format off
            {.Text = 1668, .Hint = 1669, .Event = 2070, .Method = 2, .Right = false, .Row = 0, .Allowed = tool.AllowsSmartCulling()},
            {.Text = 847, .Hint = 848, .Event = 2068, .Method = 0, .Right = false, .Row = 1, .Allowed = tool.AllowsCullingNone()},
            {.Text = 849, .Hint = 850, .Event = 2069, .Method = 1, .Right = false, .Row = 2, .Allowed = tool.AllowsCullingBackface()},
            {.Text = 851, .Hint = 852, .Event = 2071, .Method = 3, .Right = true, .Row = 0, .Allowed = tool.AllowsCullingPerVertex()},
            {.Text = 1590, .Hint = 1591, .Event = 2072, .Method = 4, .Right = true, .Row = 1, .Allowed = tool.AllowsCullingPerVertex()},
            // clang-format on
        };
        for (const auto& c : choices) {
            // Right and Row give the cell: methods 2, 0 and 1 go down the left column, 3 and 4
            // down the right. Choices the tool does not allow are shown disabled.
            TGui_CheckBox* box =
                AddCheck(b, c.Text, c.Hint, c.Event, b.X0 + (c.Right ? b.Half : 0), b.Y0 + c.Row * RowStep, c.Allowed);
            // AddCheck has bound the box to a value. That binding is dropped because these five
            // act as one exclusive choice: the tick is set from the requested method, and a change
            // just sends the event.
            box->BoolBinding.reset();
            box->Down = method == c.Method;
            box->ChangeTemplate = std::make_unique<WEMEvent>(c.Event);
        }
        FitInner(b);
        // These options belong to method 2 alone, so they appear when the panel is rebuilt after
        // that choice.
        if (method == 2) {
            TGui_CreateSeparator(b.Panel, "Smart Culling Options", 0, 0);
            b.Inner = nullptr;
            const bool smart = tool.AllowsSmartCulling();
            // Auto align is disabled for paint brushes even where smart culling is allowed.
            AddCheck(b, "Auto Align Brush", -1, 2036, b.X0, b.Y0, smart && !KVX_ToolManager::IsPaintBrush(&tool));
            AddCheck(b, "Backface", -1, 2037, b.X0 + b.Half, b.Y0, smart);
            FitInner(b);
        }
    }
    // Separators are created at 0, 0 and get their real places from the layout, so it must run
    // before the children's Y is read.
    b.Panel->UpdateLayout();
    int lowest = 0;
    for (TGui_Node* child = b.Panel->FirstChild; child; child = child->NextSibling)
        lowest = std::max(lowest, child->Y + child->Height);
    b.Panel->Height = lowest + 25;
    FinishPanel(b, PanelBrushControl);
}

// ==== Paint Channels ====

void BuildPaintChannels(KVX_ToolWindow& window, KVX_MainWindow& main)
{
    PanelBuild b = StartPanel(window, 504, 505, 1018);
    main.FixedPanels.PaintChannels = b.Panel->GetID();
    b.Panel->Height = 85;
    AddInner(b);
    const int w3 = b.InnerWidth / 3;
    // This box takes column 0, row 0, which is why the table below starts that column at row 1.
    AddCheck(b, "Current", -1, 2049, b.X0, b.Y0 + 5);
    const struct {
        const char* Channel;
        int32_t Event;
        int Column, Row;
    } channels[] = {
        {"Color", 2050, 0, 1},        {"Bump", 2051, 0, 2},    {"Transparency", 2052, 1, 0},
        {"Displacement", 2053, 1, 1}, {"Ambient", 2055, 1, 2}, {"Specular", 2054, 2, 0},
    };
    for (const auto& c : channels) {
        // The named string keeps its characters alive during the call, where they serve as both
        // text and hint.
        const std::string text = GetChannelShortDisplayName(c.Channel);
        // Displacement, in column 1 and row 1, stands at 4 + 94 = 98 across and 4 + 5 + 16 = 25
        // down, for an inner width of 284 and padding of 4.
        AddCheck(b, text.c_str(), -1, c.Event, b.X0 + c.Column * w3, b.Y0 + 5 + c.Row * RowStep);
    }
    FitInner(b);
    FinishPanel(b, PanelPaintChannels);
}

// ==== Mirror and Symmetry ====

// One side of the morph or the selection copied onto the other, in both directions, and the
// swap of the sides.
struct SideButtons {
    // Both copy buttons call this handler. The last event parameter picks the direction: 0 from
    // right to left, 1 from left to right.
    WEMEventHandler Copy;
    int RightToLeftHint, LeftToRightHint, SwapHint;
    int32_t SwapEvent;
    // There is no flag for copying right to left, because that button stays enabled.
    bool LeftToRightEnabled, SwapEnabled;
};

void AddSideButtons(PanelBuild& b, const SideButtons& side)
{
    AddInner(b);
    auto button = [&](int textID, int hintTextID, int x, int y, int width) {
        TGui_Button* made = TGui_CreateButton(b.Inner, UIText(textID), x, y, UIText(hintTextID));
        made->AutoSize = false;
        made->Width = width;
        made->Height = RowStep;
        return made;
    };
    // With a half of 142 and X0 of 4, the copy buttons are 134 wide at 4 and 146. The swap button
    // below is 276 wide, so it ends at 280 like the right one.
    const int width = b.Half - 8;
    button(540, side.RightToLeftHint, b.X0, b.Y0, width)->ClickTemplate = std::make_unique<WEMEvent>(side.Copy, 0, 0);
    TGui_Button* leftToRight = button(542, side.LeftToRightHint, b.X0 + b.Half, b.Y0, width);
    leftToRight->ClickTemplate = std::make_unique<WEMEvent>(side.Copy, 0, 1);
    leftToRight->SetEnabled(side.LeftToRightEnabled);
    TGui_Button* swap = button(815, side.SwapHint, b.X0, b.Y0 + RowStep + 4, 2 * b.Half - 8);
    swap->ClickTemplate = std::make_unique<WEMEvent>(side.SwapEvent);
    swap->SetEnabled(side.SwapEnabled);
    FitInner(b);
}

void BuildMirrorAndSymmetry(KVX_ToolWindow& window, KVX_MainWindow& main, KVX_Tool& tool)
{
    PanelBuild b = StartPanel(window, 530, 531, 1021);
    main.FixedPanels.MirrorAndSymmetry = b.Panel->GetID();
    const uint32_t flags = tool.BehaviourFlags;
    const bool mirror = (flags & KVX_Tool::MirrorPaintingAllowed) != 0;
    AddSeparator(b, 758);
    AddCheck(b, 235, 236, 2034, b.X0, b.Y0, mirror);
    AddCheck(b, 237, 238, 2035, b.X0 + b.Half, b.Y0, mirror);
    FitInner(b);

    const bool aware = (flags & KVX_Tool::SymmetryAware) != 0;
    const KVX_SymmetryManager* symmetry = main.GetSymmetryManager();
    // Symmetry counts as on when the tool supports it, a manager exists and it is switched on
    // there. The first box needs just the tool's support, so symmetry can be turned on from it;
    // the boxes after it need this full condition.
    const bool on = aware && symmetry && symmetry->UseSymmetry;
    AddSeparator(b, 446);
    AddCheck(b, 598, 599, 1012, b.X0, b.Y0, aware);
    AddCheck(b, 538, 539, 1015, b.X0, b.Y0 + RowStep, on);
    const KVX_Application* app = GetApplication();
    // The third row exists only in mode 3; FitInner then makes the node taller by itself.
    if (app && app->ToolMode == 3) AddCheck(b, 425, 426, 1014, b.X0, b.Y0 + 2 * RowStep, on);
    FitInner(b);
    // The selection test comes first and wins if both apply. A tool that is neither gets no side
    // buttons. Copying a selection from left to right needs no symmetry support, while for morphs
    // it does.
    if (KVX_ToolManager::BrushesSelections(&tool))
        AddSideButtons(b, {&KVX_SelectionBrush::MirrorSelectionCallback, 541, 543, 943, 6006, true, aware});
    else if (KVX_ToolManager::SculptsMorphs(&tool))
        AddSideButtons(b, {&MirrorMorphCommand, 1167, 1168, 657, 5006, aware, aware});
    b.Panel->UpdateLayout();
    // The layout stacks the children in one column, so the last one marks the lower end; its
    // position is valid only after UpdateLayout.
    const TGui_Node* last = b.Panel->LastChild();
    b.Panel->Height = (last ? last->Y + last->Height : 0) + 19;
    FinishPanel(b, PanelMirrorAndSymmetry);
}

// ==== Tablet and Mouse Wheel ====

// The four brush values a pen or the wheel may vary, in two columns.
void AddBrushValueChecks(PanelBuild& b, const int (&texts)[4][2], const int32_t (&events)[4])
{
    AddSeparator(b, 1310);
    // Fills column by column: i = 2 gives column 1, row 0. Texts and events are matched by index,
    // and the event numbers are not in rising order, so both arrays must be changed together.
    for (int i = 0; i < 4; ++i)
        AddCheck(b, texts[i][0], texts[i][1], events[i], b.X0 + (i / 2) * b.Half, b.Y0 + (i % 2) * RowStep);
}

void BuildTablet(KVX_ToolWindow& window, KVX_MainWindow& main)
{
    PanelBuild b = StartPanel(window, 807, 808, 1017);
    main.FixedPanels.Tablet = b.Panel->GetID();
    b.Panel->Height = 110;
    AddGauge(b, 1146, 1307, 2063, GaugeWidth, GaugeLabelWidth);
    AddGauge(b, 1308, 1309, 2064, GaugeWidth, GaugeLabelWidth);
    AddBrushValueChecks(b, {{1142, 1143}, {809, 810}, {1140, 1141}, {1138, 1139}}, {2046, 2045, 2048, 2047});
    // Without a tablet the panel is still built, so the order of panels stays the same, but it is
    // disabled and its hint is replaced.
    if (!IsTabletAvailable()) {
        b.Panel->SetDescription("%s", NoTabletHint());
        b.Panel->SetEnabled(false);
    }
    FinishPanel(b, PanelTablet);
}

void BuildMouseWheel(KVX_ToolWindow& window, KVX_MainWindow& main)
{
    PanelBuild b = StartPanel(window, 1144, 1145, 1019);
    main.FixedPanels.MouseWheel = b.Panel->GetID();
    // A fixed height, set before the contents and not measured from them as in Brush Control.
    b.Panel->Height = 130;
    AddGauge(b, 1146, 1311, 2062, GaugeWidth, GaugeLabelWidth);
    AddSeparator(b, 960);
    AddCheck(b, 984, 985, 2057, b.X0, b.Y0);
    FitInner(b);
    // The preceding section has already set X0, Y0 and Half, so these boxes line up with the one
    // above.
    AddBrushValueChecks(b, {{1149, 1150}, {1147, 1148}, {1153, 1154}, {1151, 1152}}, {2059, 2058, 2061, 2060});
    FitInner(b);
    FinishPanel(b, PanelMouseWheel);
}

} // namespace tool_window
} // namespace

// ==== the five in their order ====

KVX_ToolWindow::KVX_ToolWindow(TGui_Node* parent) : TGui_Node(parent)
{
    SetName("%s", "Tool Window");
    ShowsText = false;
    Width = DefaultWidth;
    Height = DefaultHeight;
    // StartPanel takes this off on both sides for the panel and again for the inner width, 4
    // pixels in all.
    HorizontalPadding = 1;
    ColumnLayout = true;
    AutoSize = false;
    // The window starts hidden, so showing it is up to its user.
    Hide();
}

void KVX_ToolWindow::BuildFixedPanels(KVX_MainWindow& window)
{
    using namespace tool_window;
    KVX_ToolManager* tools = window.GetToolManager();
    // A null tool covers a missing manager too, so tools can be used without a further test below.
    KVX_Tool* tool = tools ? tools->GetCurrentTool() : nullptr;
    if (!tool) return;
    // Each builder appends a new panel to this window, and nothing is removed first. Call this on
    // a window without the earlier five, or they will appear twice; the order of the calls is the
    // order on screen.
    BuildBrushControl(*this, window, *tool);
    if (tools->IsPaintBrushCurrent()) BuildPaintChannels(*this, window);
    BuildMirrorAndSymmetry(*this, window, *tool);
    BuildTablet(*this, window);
    BuildMouseWheel(*this, window);
}
