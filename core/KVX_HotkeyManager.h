#pragma once
// The keyboard shortcuts: a table from a key with its modifier keys to the hotkey record
// that names the shell command it runs. Reserved hotkeys cannot be changed by the user,
// default ones can; the user's own assignments live in "Hotkeys.ini" in the per-user
// folder. A key either runs its hotkey (through the shell request 15006) or, while an
// assignment is armed, is bound to the armed command. The manager panel's "Hotkeys" tree
// is rebuilt from the table when it is shown.
//
// Map of this file:
//   table and file       KVX_HotkeyManager.cpp: records, built-in sets, file, deleting
//   keys and assignment  KVX_HotkeyExecution.cpp: OnKey, running, assigning, the tree
#include "foundation/KVX_Manager.h"
#include <cstdint>
#include <map>
#include <memory>
#include <string>

class HotkeyInfo;
class KVX_TopTreeGroup;
class KVX_TreeGroup;

class KVX_HotkeyManager : public KVX_Manager {
public:
    // Texts of the key handling.
    static constexpr int AssignedTextID = 1777;
    static constexpr int NotAssignedTextID = 1778;
    // The shell request a hotkey runs its command through.
    static constexpr int32_t ExecuteCommandEvent = 15006;

    KVX_HotkeyManager();
    ~KVX_HotkeyManager() override;

    // Scene reset (once at start-up too): the reserved and default hotkeys are registered
    // again and the file is read over them. The table is not emptied first.
    void ResetToDefaults() override;

    // ==== table and file ====
    // In key order: modifiers, then key code. Owned by the manager.
    using Table = std::map<uint32_t, std::unique_ptr<HotkeyInfo>>;
    const Table& GetHotkeys() const { return Hotkeys; }
    // The record of the key; with create a missing one is made with the desc
    // "keyCode_%d_mod_%d". Null for none, and for a key no table can hold.
    HotkeyInfo* GetHotkey(int32_t keyCode, int32_t modifiers, bool create);
    // The record of the key (made when missing) gets the command and the reserved flag;
    // its event id and aux names stay.
    void RegisterReservedHotkey(int32_t keyCode, int32_t modifiers, const char* command);
    void RegisterReservedHotkeys();
    // Each default only sets the command of its key's record.
    void RegisterDefaultHotkeys();
    // "Hotkeys.ini" in the per-user folder: every record that is not reserved and has a
    // command, in table order, written whole or not at all (a warning names the file).
    void SaveHotkeys();
    // Reads the file, when there is one: its records replace the records of their keys,
    // except reserved ones. A record of a key no table can hold is skipped with a warning
    // naming the file and line.
    void LoadHotkeys();
    // The file's path; empty without a per-user folder.
    static std::string GetHotkeysFilePath();
    // Asks (UI text 304 or 1062), deletes the highlighted records and saves; nothing when a
    // highlighted record is reserved or none is highlighted.
    void DeleteSelectedHotkeys();
    // Asks (UI text 1708), then the table holds the reserved and default hotkeys only,
    // and the file the defaults.
    void ResetAllHotkeys();

    // ==== keys and assignment ====
    // While armed the key is assigned to the armed command (reported, prompted when asked)
    // and the assignment ends; true. Otherwise whether the key ran a hotkey.
    bool OnKey(int32_t keyCode, int32_t modifiers, bool prompt);
    // Runs the key's hotkey through the shell request 15006, after the events waiting in the
    // queue (none while a box is open) and with the names of tools, options and presets
    // turned into their current ids; false for a key without a command,
    // a tool or preset that is gone, or when the shell does not know the command.
    bool ExecuteHotkey(int32_t keyCode, int32_t modifiers);
    // Binds the key to the command. False, with the table and the file as they were, for a
    // reserved key and for a command whose tool, option or preset cannot be named.
    bool AssignHotkey(int32_t keyCode, int32_t modifiers, const std::string& command, int32_t eventID);
    void ArmAssignment(const std::string& command, int32_t eventID);
    void DisarmAssignment();
    bool AssignmentArmed() const { return Armed != 0; }
    const std::string& GetPendingCommand() const { return PendingCommand; }
    int32_t GetPendingEventID() const { return PendingEventID; }

    // Highlights the presets of tree named as the record's auxName01 and takes the first
    // one's id as the event id; false (with a warning) when there is none.
    bool SelectPresetForHotkey(HotkeyInfo& record, KVX_TreeGroup* presetTree);
    // The record's auxName01 := the name of the tree's first highlighted preset; false
    // (with a box) when none is highlighted.
    bool StoreHighlightedPresetName(HotkeyInfo& record, KVX_TreeGroup* presetTree);

    // The tree the manager panel shows as "Hotkeys": "User Editable", then "Reserved", each
    // sorted by command name. Its folders list the table's records without owning them.
    void BuildHotkeyTree();
    KVX_TopTreeGroup* GetHotkeyTree() const { return HotkeyTree.get(); }

private:
    // Takes the record out of the tree's lists and the table, and deletes it.
    void DropRecord(Table::iterator record);
    void ClearTable();
    // The preset tree a preset command acts on; null for other commands.
    KVX_TreeGroup* PresetTreeForCommand(const std::string& command) const;

    Table Hotkeys;
    std::unique_ptr<KVX_TopTreeGroup> HotkeyTree;
    // The pending assignment.
    std::string PendingCommand;
    int32_t PendingEventID = -1;
    unsigned char Armed = 0;
};
