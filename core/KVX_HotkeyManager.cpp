#include "core/KVX_HotkeyManager.h"

#include "foundation/KVX_TreeGroup.h"

KVX_HotkeyManager::KVX_HotkeyManager() : HotkeyTree(std::make_unique<KVX_TopTreeGroup>())
{
    HotkeyTree->SetName("Hotkeys");
}

KVX_HotkeyManager::~KVX_HotkeyManager() = default;

void KVX_HotkeyManager::ResetToDefaults()
{
    // No hotkey table exists yet, so there is nothing to register or read.
}
