/*
 * Builds four option pages, for symmetry and mirroring, the pen tablet, the mouse wheel and the
 * paint channels. A page reads its state once, while it is being built, from the application, the
 * tool manager or the symmetry manager, and returns before adding anything when an object it
 * cannot do without is missing. The controls change no settings directly: check boxes carry named
 * commands, percent spins carry dispatcher handlers, and the buttons that copy or swap sides post
 * events to the queue. BeginPage sets the target panel and EndPage clears it, so an early return
 * has to come before the first of the two.
 */
#include "gui/panels/ToolControlPanels.h"

#include "core/KVX_Application.h"
#include "core/KVX_WorkerManager.h"
#include "foundation/EventQueue.h"
#include "foundation/TWEMLanguage.h"
#include "foundation/WEMEvent.h"
#include "materials/ChannelDisplayNames.h"
#include "scene/KVX_SymmetryManager.h"
#include "tools/KVX_Tool.h"
#include "tools/KVX_ToolManager.h"
#include "tools/deformers/MorphSideCopy.h"
#include "tools/selection/KVX_SelectionBrush.h"

#include <wx/button.h>
#include <wx/font.h>

#include <memory>
#include <string>

namespace KVX::GUI {

namespace {

// The width for a box that has its row to itself, where boxes side by side use the half and third
// widths.
constexpr int Full = -1;
// Swap the current morph's, and the selection's, left and right sides.
constexpr int32_t SwapMorphSidesEvent = 5006, SwapSelectionSidesEvent = 6006;

// A check box of one of the pages: label and tooltip are UI texts n and n + 1.
struct Box {
    int Text;
    const char* Command;
    bool Ticked;
    // Defaults to true so that the tablet and mouse wheel tables can leave it out; the symmetry
    // page fills it in.
    bool Enabled = true;
};

// Two boxes side by side share a row.
void AddBoxRow(BaseWindowUtilitiesPanel& page, std::initializer_list<Box> boxes, int width)
{
    bool first = true;
    for (const Box& box : boxes) {
        // Adding a box moves the cursor on to the next row, so each box after the first steps back
        // up. A single box never steps back, and two boxes step back once.
        if (!first) page.Cursor.ReturnToPreviousRow();
        first = false;
        page.AddCommandCheckBox(UIText(box.Text), UIText(box.Text + 1), CommandFor(box.Command), box.Ticked,
                                box.Enabled, width);
    }
}

// Every page starts with its bold title and a line and ends with a line.
void BeginPage(BaseWindowUtilitiesPanel& page, int title)
{
    page.SetTargetPanel(&page);
    page.AddLabel(UIText(title), UIText(title + 1), wxFONTWEIGHT_BOLD, 0);
}

// Callers reach this on every path that has called BeginPage, which keeps the target panel from
// staying set after the page is done.
void EndPage(BaseWindowUtilitiesPanel& page)
{
    page.AddSeparator();
    page.ClearTargetPanel();
}

// A percent setting as a spin of 0 to 100 whose handler stores the value x 0.01.
void AddPercentSpin(BaseWindowUtilitiesPanel& page, int label, int tooltip, float value, CommandHandler handler)
{
    // The setting is a fraction and the spin shows percent: a stored 0.35 appears as 35, and the
    // handler's factor of 0.01 turns it back into 0.35.
    page.CreateLabeledFloatSpin(&page, UIText(label), UIText(tooltip), -1, CommandHandlerFor(HandlerCommand(handler)),
                                value * 100.0f, 0.0f, 100.0f, true, -1);
}

KVX_WorkerManager* Managers()
{
    return GetManagers();
}

} // namespace

void SymmetryPanel::AddItemControls(KVX_Thingy*, int)
{
    KVX_WorkerManager* managers = Managers();
    KVX_ToolManager* tools = managers ? managers->ToolManager : nullptr;
    const KVX_Tool* tool = tools ? tools->GetCurrentTool() : nullptr;
    const KVX_Application* app = GetApplication();
    // A tool can only have come from a tool manager, and that only from the managers, so past this
    // test both pointers are non-null and are used below without another check. The symmetry
    // manager is not covered by this and is tested separately.
    if (!tool || !app) return;
    const bool mirrors = (tool->BehaviourFlags & KVX_Tool::MirrorPaintingAllowed) != 0;
    const bool symmetric = (tool->BehaviourFlags & KVX_Tool::SymmetryAware) != 0;
    const bool useSymmetry = managers->SymmetryManager && managers->SymmetryManager->UseSymmetry;
    const bool flip = managers->SymmetryManager && managers->SymmetryManager->FlipSymmetry;
    BeginPage(*this, 530);
    AddSeparator();
    AddSeparator(UIText(758));
    AddBoxRow(*this,
              {{235, "SetMirrorX", tools->MirrorX != 0, mirrors}, {237, "SetMirrorY", tools->MirrorY != 0, mirrors}},
              ControlWidthHalf);
    AddSeparator(UIText(446));
    AddBoxRow(*this, {{598, "SetUseSymmetry", useSymmetry, symmetric}}, Full);
    // Flipping needs both a tool that honours symmetry and symmetry switched on. The state is read
    // here, so a later change of either shows only once the page is built again.
    AddBoxRow(*this, {{538, "SetFlipSymmetry", flip, useSymmetry && symmetric}}, Full);
    if (KVX_ToolManager::IsPaintBrush(tool))
        AddBoxRow(*this, {{425, "SetBrushImageSymmetry", app->BrushImageSymmetry != 0, useSymmetry && symmetric}},
                  Full);
    // The engine's tool panel behind the viewports copies one side of a morph or a selection
    // onto the other; with only this page in sight, a user finds the same buttons here.
    struct Sides {
        WEMEventHandler Copy;
        int RightToLeftHint, LeftToRightHint, SwapHint;
        int32_t SwapEvent;
        bool LeftToRightEnabled;
    };
    // Value-initialised, so Copy stays null for a tool that neither brushes selections nor sculpts
    // morphs, and the whole section below is then left out.
    Sides sides{};
    if (KVX_ToolManager::BrushesSelections(tool))
        sides = {&KVX_SelectionBrush::MirrorSelectionCallback, 541, 543, 943, SwapSelectionSidesEvent, true};
    else if (KVX_ToolManager::SculptsMorphs(tool))
        sides = {&MirrorMorphCommand, 1167, 1168, 657, SwapMorphSidesEvent, symmetric};
    if (sides.Copy) {
        AddSeparator();
        // The handlers run long after this function has returned, so the callback is captured by
        // value and not through the local sides. The event's integer gives the direction: 0 copies
        // right to left, 1 left to right.
        const auto copySide = [copy = sides.Copy](int32_t leftToRight) {
            return ControlHandler(
                [copy, leftToRight](wxCommandEvent&) { PostEvent(std::make_unique<WEMEvent>(copy, 0u, leftToRight)); });
        };
        // The enabled state goes to the one button the call returns; the other keeps the state it
        // was created with. Selection brushes pass true here, while morph tools depend on their
        // symmetry flag.
        CreateButtonPair(this, UIText(540), UIText(sides.RightToLeftHint), UIText(542), UIText(sides.LeftToRightHint),
                         -1, -1, copySide(0), copySide(1))
            ->Enable(sides.LeftToRightEnabled);
        // A lambda cannot capture a struct member by name, and a reference to sides would dangle
        // by the time of the click, hence the copy.
        const int32_t swap = sides.SwapEvent;
        CreateButton(
            this, UIText(815), UIText(sides.SwapHint), -1, [swap](wxCommandEvent&) { PostEventID(swap); }, symmetric);
    }
    EndPage(*this);
}

void TabletPanel::AddItemControls(KVX_Thingy*, int)
{
    const KVX_Application* app = GetApplication();
    if (!app) return;
    BeginPage(*this, 807);
    AddPercentSpin(*this, 1146, 1307, app->TabletSensitivity, &EventDispatch::TabletSensitivityChanged);
    AddPercentSpin(*this, 1308, 1309, app->TabletCutoff, &EventDispatch::TabletCutoffChanged);
    AddSeparator(UIText(1310));
    // One call makes one row, so the four pressure switches take two calls of two half-width
    // boxes.
    AddBoxRow(*this,
              {{1142, "SetTabletVarySize", app->TabletPressureVariesPseudoSize != 0},
               {1140, "SetTabletVaryHardness", app->TabletPressureVariesHardness != 0}},
              ControlWidthHalf);
    AddBoxRow(*this,
              {{809, "SetTabletVaryStrength", app->TabletPressureVariesStrength != 0},
               {1138, "SetTabletVaryDensity", app->TabletPressureVariesDensity != 0}},
              ControlWidthHalf);
    EndPage(*this);
}

void MouseWheelPanel::AddItemControls(KVX_Thingy*, int)
{
    const KVX_Application* app = GetApplication();
    if (!app) return;
    BeginPage(*this, 1144);
    AddPercentSpin(*this, 1146, 1311, app->MouseWheelSensitivity, &EventDispatch::MouseWheelSensitivityChanged);
    AddSeparator(UIText(960));
    AddBoxRow(*this, {{984, "SetMouseWheelNavZoom", app->MouseWheelNavZoom != 0}}, Full);
    AddSeparator(UIText(1310));
    AddBoxRow(*this,
              {{1149, "SetMouseWheelVarySize", app->MouseWheelVarySize != 0},
               {1153, "SetMouseWheelVaryHardness", app->MouseWheelVaryHardness != 0}},
              ControlWidthHalf);
    AddBoxRow(*this,
              {{1147, "SetMouseWheelVaryStrength", app->MouseWheelVaryStrength != 0},
               {1151, "SetMouseWheelVaryDensity", app->MouseWheelVaryDensity != 0}},
              ControlWidthHalf);
    EndPage(*this);
}

void PaintChannelsPanel::AddItemControls(KVX_Thingy*, int)
{
    KVX_WorkerManager* managers = Managers();
    const KVX_ToolManager* tools = managers ? managers->ToolManager : nullptr;
    if (!tools) return;
    BeginPage(*this, 504);
    AddSeparator();
    struct Channel {
        const char* Name; // null: the current channel
        // A null command marks an empty cell. The {} entries that pad the shorter rows are
        // zero-initialised, so the loop below skips them and the rows come out as three, two and
        // two boxes.
        const char* Command;
        unsigned char Ticked;
    };
    const Channel rows[3][3] = {
        {{nullptr, "SetPaintChannelCurrent", tools->PaintChannelCurrent},
         {"Transparency", "SetPaintChannelTransparent", tools->PaintChannelTransparency},
         {"Specular", "SetPaintChannelSpecular", tools->PaintChannelSpecular}},
        {{"Color", "SetPaintChannelColor", tools->PaintChannelColor},
         {"Displacement", "SetPaintChannelDisplacement", tools->PaintChannelDisplacement},
         {}},
        {{"Bump", "SetPaintChannelBump", tools->PaintChannelBump},
         {"Ambient", "SetPaintChannelAmbient", tools->PaintChannelAmbient},
         {}},
    };
    for (const auto& row : rows) {
        bool first = true;
        for (const Channel& c : row) {
            if (!c.Command) continue;
            // The same stepping back as in AddBoxRow, which does not fit here because these labels
            // come from channel names and not from UI text numbers.
            if (!first) Cursor.ReturnToPreviousRow();
            first = false;
            const std::string label = c.Name ? GetChannelShortDisplayName(c.Name) : "Current";
            const std::string tooltip = c.Name ? GetChannelDisplayName(c.Name) : "";
            AddCommandCheckBox(label.c_str(), tooltip.c_str(), CommandFor(c.Command), c.Ticked != 0, true,
                               ControlWidthThird);
        }
    }
    EndPage(*this);
}

} // namespace KVX::GUI
