#pragma once
// The keyboard shortcuts: reserved and default hotkeys and the user's own from the
// per-user hotkeys file. The table, the file and running hotkeys come with the hotkey
// table; so far the manager holds its place in the registry.
#include "foundation/KVX_Manager.h"

class KVX_HotkeyManager : public KVX_Manager {
public:
    // Scene reset; does nothing until the table exists.
    void ResetToDefaults() override;
};
