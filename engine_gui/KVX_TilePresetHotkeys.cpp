// The ten tile presets on the keyboard: Shift+Ctrl+Alt and a digit stores one after a
// question, Shift+Ctrl and the digit recalls it as one undo step. The keys are hotkey nodes
// of the main window, so they work wherever the window takes keys, panels in front or not.
#include "engine_gui/KVX_MainWindow.h"

#include "core/KVX_Application.h"
#include "core/KVX_UndoManager.h"
#include "core/KVX_WorkerManager.h"
#include "engine_gui/KVX_TilePreset.h"
#include "foundation/EventQueue.h"
#include "foundation/TWEMSystem.h"
#include "foundation/WEMEvent.h"
#include "tgui/TGui_Window.h"

namespace {
namespace tile_hotkeys {

constexpr int32_t StorePreset = 2, RecallPreset = 3;
constexpr int32_t RebuildToolWindowEvent = 12015, RedrawAllViewportsEvent = 7033;
constexpr int StoreModifiers = TGuiShiftBit | TGuiControlBit | TGuiAltBit;
constexpr int RecallModifiers = TGuiShiftBit | TGuiControlBit;

} // namespace tile_hotkeys
} // namespace

void KVX_MainWindow::AddTilePresetHotkeys()
{
    using namespace tile_hotkeys;
    for (int d = 0; d < TilePresetCount; ++d) {
        for (const auto& [event, modifiers] :
             {std::pair{StorePreset, StoreModifiers}, std::pair{RecallPreset, RecallModifiers}}) {
            auto click = std::make_unique<WEMEvent>(OnTilePresetHotkey, GetID(), event);
            click->IntParameters[0] = d;
            new TGui_HotKeyNode(this, char('0' + d), 0, std::move(click), modifiers, false);
        }
    }
}

bool KVX_MainWindow::OnTilePresetHotkey(WEMEvent* event)
{
    using namespace tile_hotkeys;
    if (!event) return false;
    const auto n = static_cast<uint32_t>(event->IntParameters[0]);
    TWEMSystem& system = WEMSystem();
    switch (event->ID) {
    case StorePreset:
        if (n > 9) {
            system.ShowStatus("Invalid preset number (%d)", static_cast<int>(n));
            return false;
        }
        if (!system.Confirm(false, "Are you sure that you want to save the tiling settings to preset %d?",
                            static_cast<int>(n)))
            return false;
        system.ShowStatus("Set Tile Preset %d", static_cast<int>(n));
        TilePresets()[n].Capture();
        return true;
    case RecallPreset: {
        if (n > 9) {
            system.ShowStatus("%s", "Invalid preset number");
            return false;
        }
        system.ShowStatus("Get Tile Preset %d", static_cast<int>(n));
        KVX_WorkerManager* managers = GetManagers();
        if (managers && managers->UndoManager) managers->UndoManager->PushTilingUndo("Tiling Setup", false);
        TilePresets()[n].Apply();
        PostEventID(RebuildToolWindowEvent);
        PostEventID(RedrawAllViewportsEvent);
        return true;
    }
    default: return false;
    }
}
