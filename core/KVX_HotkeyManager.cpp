#include "core/KVX_HotkeyManager.h"

void KVX_HotkeyManager::ResetToDefaults()
{
    // No hotkey table exists yet, so there is nothing to register or read.
}
