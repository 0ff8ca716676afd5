/*
 * Builds the shell's switches, the general options and the pages of three kinds of preset. Each
 * page reads its current values from the application or the managers, adds controls bound to
 * commands or handlers, and clears the target panel when done. The build itself changes none of
 * these settings; that is left to the bound handlers. The preset pages share one block of create,
 * delete and apply buttons, and the tool page adds a tool line and storage switches.
 */
#include "gui/panels/PreferencesPanels.h"

#include "core/KVX_Application.h"
#include "core/KVX_Preset.h"
#include "core/KVX_PresetManager.h"
#include "core/KVX_WorkerManager.h"
#include "foundation/TWEMLanguage.h"
#include "gui/EventDispatch.h"
#include "gui/KVX_WX_App.h"
#include "tools/KVX_Tool.h"
#include "tools/KVX_ToolManager.h"

#include <wx/font.h>

#include <algorithm>

namespace KVX::GUI {

namespace {

constexpr int Full = -1;
// Megabytes, as far as the engine's options window goes.
constexpr float MaximumUndoLimit = 2048.0f;

// The commands of one kind of preset.
struct PresetCommands {
    const char* Create;
    const char* Delete;
    const char* Apply;
};

// Create always; Delete and Apply with a preset. The page stays the target panel.
void AddPresetButtons(BaseWindowUtilitiesPanel& page, const PresetCommands& commands, bool preset)
{
    page.AddButton(UIText(1731), UIText(1732), CommandFor(commands.Create), true);
    page.AddButton(UIText(1733), UIText(1734), CommandFor(commands.Delete), preset);
    page.AddSeparator();
    page.AddButton(UIText(1735), UIText(1736), CommandFor(commands.Apply), preset);
}

template <class Preset>
void AddPresetPage(BaseWindowUtilitiesPanel& page, KVX_Thingy* item, int count, const PresetCommands& commands)
{
    page.AddItemHeader(item, count);
    page.SetTargetPanel(&page);
    // The cast is the whole test: a tree root, a folder, a null item or a preset of another kind
    // gives null, which leaves only Create enabled.
    AddPresetButtons(page, commands, dynamic_cast<Preset*>(item) != nullptr);
    page.ClearTargetPanel();
}

} // namespace

void PreferencesPanel::AddActionControls()
{
    const KVX_WX_App* app = GetApp();
    SetTargetPanel(this);
    AddLabel(UIText(1761), UIText(1762), wxFONTWEIGHT_BOLD, 0);
    AddSeparator();
    struct Switch {
        // Number of the label; the tooltip is the next one, so 1763 takes its hint from 1764.
        int Text;
        const char* Command;
        bool Ticked;
    };
    // Without the application the defaults show.
    for (const Switch& s :
         {Switch{1763, "SetRescaleMenuFrame", app ? app->rescaleMenuFrame : false},
          Switch{1766, "SetSemiTransparentMenu", app ? app->semiTransparentMenu : true},
          Switch{1779, "SetDoPromptforHotkeyAssignment", app ? app->doPromptforHotkeyAssignment : true}})
        AddCommandCheckBox(UIText(s.Text), UIText(s.Text + 1), CommandFor(s.Command), s.Ticked, true, Full);
    ClearTargetPanel();
}

void GeneralOptionsPanel::AddActionControls()
{
    const KVX_Application* app = GetApplication();
    SetTargetPanel(this);
    AddLabel(UIText(9), UIText(10), wxFONTWEIGHT_BOLD, 0);
    AddSeparator();
    // Without the application there are no values to show, so the page keeps just its title and
    // separator.
    if (app) {
        // The cap is applied as an integer before the conversion, so the spin box starts inside
        // its range: a limit of 5000 shows as 2048. Only the shown value is capped; UndoLimit
        // stays as it is.
        const float undoLimit = float(std::min<uint64_t>(app->UndoLimit, uint64_t(MaximumUndoLimit)));
        CreateLabeledFloatSpin(this, UIText(240), UIText(241), -1,
                               CommandHandlerFor(HandlerCommand(&EventDispatch::UndoLimitChanged)), undoLimit, 0.0f,
                               MaximumUndoLimit, true, Full);
        // The brightness is kept as a factor and shown as a percentage: 0.5 appears as 50.
        CreateLabeledFloatSpin(this, UIText(365), UIText(366), -1,
                               CommandHandlerFor(HandlerCommand(&EventDispatch::InterfaceBrightnessChanged)),
                               InterfaceBrightness * 100.0f, 0.0f, 100.0f, true, Full);
        // The controls of this page bind EventDispatch members directly, where the other pages
        // look a command up by name.
        AddCommandCheckBox(UIText(769), UIText(770), HandlerCommand(&EventDispatch::LoadDefaultProjectChanged),
                           app->LoadDefaultProject != 0, true, Full);
    }
    ClearTargetPanel();
}

void BrushTilePresetPanel::AddItemControls(KVX_Thingy* item, int count)
{
    AddPresetPage<KVX_BrushTilePreset>(*this, item, count,
                                       {"CreateBrushTilePreset", "DeleteBrushTilePreset", "UseBrushTilePreset"});
}

void ViewportPresetPanel::AddItemControls(KVX_Thingy* item, int count)
{
    AddPresetPage<KVX_ViewportPresetB>(*this, item, count,
                                       {"CreateViewportPreset", "DeleteViewportPreset", "UseViewportPreset"});
}

void ToolPresetPanel::AddItemControls(KVX_Thingy* item, int count)
{
    AddItemHeader(item, count);
    const auto* preset = dynamic_cast<KVX_ToolPreset*>(item);
    SetTargetPanel(this);
    // The tool name belongs to this one preset, so it is left out when several items are
    // highlighted. The buttons below ignore the count and stay enabled.
    if (preset && count == 1) {
        AddLabel(("Tool: " + preset->ToolName).c_str(), nullptr, wxFONTWEIGHT_NORMAL, 0);
        AddSeparator();
    }
    AddPresetButtons(*this, {"CreateToolPreset", "DeleteToolPreset", "UseToolPreset"}, preset != nullptr);
    AddSeparator("Addition options to store");
    KVX_WorkerManager* managers = GetManagers();
    const KVX_PresetManager* presets = managers ? managers->PresetManager : nullptr;
    const KVX_Tool* tool = managers && managers->ToolManager ? managers->ToolManager->GetCurrentTool() : nullptr;
    // Without a current tool the flags are 0, which disables the first two switches.
    const uint32_t flags = tool ? tool->BehaviourFlags : 0;
    struct Store {
        int Text;
        const char* Command;
        bool Ticked, Enabled;
    };
    // The tick comes from the preset manager but the enabled state from the current tool, not from
    // the highlighted preset. A switch can therefore be ticked and disabled at once.
    for (const Store& s :
         {Store{272, "SetToolPresetStoresFadeByAngle", presets && presets->StoreAngleFade,
                (flags & KVX_Tool::HonoursAngleFade) != 0},
          Store{461, "SetToolPresetsStoreHiddenSurfaceRemoval", presets && presets->StoreHiddenSurfaceRemoval,
                (flags & KVX_Tool::UsesCullingSettings) != 0},
          Store{1720, "SetToolPresetsStoreLockAlpha", presets && presets->StoreLockAlpha,
                KVX_ToolManager::IsPaintBrush(tool)}})
        AddCommandCheckBox(UIText(s.Text), UIText(s.Text + 1), CommandFor(s.Command), s.Ticked, s.Enabled, Full);
    ClearTargetPanel();
}

} // namespace KVX::GUI
