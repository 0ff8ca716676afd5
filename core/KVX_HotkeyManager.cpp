#include "core/KVX_HotkeyManager.h"

#include "foundation/KVX_TreeGroup.h"

KVX_HotkeyManager::KVX_HotkeyManager() : HotkeyTree(std::make_unique<KVX_TopTreeGroup>())
{
    HotkeyTree->SetName("Hotkeys");
}

KVX_HotkeyManager::~KVX_HotkeyManager() = default;

void KVX_HotkeyManager::ResetToDefaults()
{
    // There is no hotkey table: nothing to register or read.
}
