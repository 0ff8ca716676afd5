#pragma once
// The keyboard shortcuts' manager: the hotkey tree and the pending assignment of the next
// key to a command. It has no hotkey table, reads no hotkeys file and runs no hotkey.
#include "foundation/KVX_Manager.h"
#include <cstdint>
#include <memory>
#include <string>

class KVX_TopTreeGroup;

class KVX_HotkeyManager : public KVX_Manager {
public:
    KVX_HotkeyManager();
    ~KVX_HotkeyManager() override;

    // Scene reset; does nothing until the table exists.
    void ResetToDefaults() override;

    // The tree the manager panel shows as "Hotkeys".
    KVX_TopTreeGroup* GetHotkeyTree() const { return HotkeyTree.get(); }

    // The command that the next key will be assigned to, while armed.
    std::string PendingCommand;
    int32_t PendingEventID = -1;
    unsigned char AssignmentArmed = 0;

private:
    std::unique_ptr<KVX_TopTreeGroup> HotkeyTree;
};
