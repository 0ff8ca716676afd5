#pragma once
// One keyboard shortcut: a key with its modifier keys and the named shell command it runs,
// with the names some commands need (a tool, an option, a preset, a channel) and the texts
// the hotkey page and tree show. Also the names of keys and commands as those texts give
// them.
#include "foundation/KVX_Thingy.h"

#include <cstdint>
#include <cstdio>
#include <string>

class HotkeyInfo : public KVX_Thingy {
public:
    // Modifier bits.
    static constexpr int32_t Shift = 1;
    static constexpr int32_t Control = 2;
    static constexpr int32_t Alt = 4;
    static constexpr int32_t AllModifiers = Shift | Control | Alt;
    // Key codes a table key can hold.
    static constexpr int32_t MaxKeyCode = 65535;
    // The twenty hardware keys SPECIAL1 to SPECIAL20 as the hotkeys file numbers them; the
    // shell maps the toolkit's own codes for them to these.
    static constexpr int32_t FirstSpecialKey = 193;
    static constexpr int32_t SpecialKeyCount = 20;
    // Where files written before the file's numbers were kept had them (397 to 416).
    static constexpr int32_t FirstFormerSpecialKey = 397;
    // A key code read from a hotkeys file: a former special key's code becomes its key's.
    static int64_t KeyCodeFromFile(int64_t keyCode)
    {
        return keyCode >= FirstFormerSpecialKey && keyCode < FirstFormerSpecialKey + SpecialKeyCount
                   ? keyCode - FirstFormerSpecialKey + FirstSpecialKey
                   : keyCode;
    }

    // Carries "NO_RENAME": the manager tree offers no rename.
    HotkeyInfo(int32_t keyCode, int32_t modifiers, const char* desc);

    // The table key: modifiers above the key code.
    static uint32_t TableKey(int32_t keyCode, int32_t modifiers)
    {
        return (static_cast<uint32_t>(modifiers) << 16) | static_cast<uint32_t>(keyCode);
    }
    // Whether a key code and modifiers can form a table key (a file may hold anything).
    static bool IsValidKey(int64_t keyCode, int64_t modifiers)
    {
        return keyCode >= 0 && keyCode <= MaxKeyCode && modifiers >= 0 && (modifiers & ~AllModifiers) == 0;
    }

    // The "hotKey" block under the record's current name, which then becomes the desc:
    // "desc", "eventCommand", "keyCode", "modifiers", "eventID", "auxName01", "auxName02".
    bool SaveToStream_Text(std::FILE* stream, bool withBlock) override;
    // The texts in any case, the three numbers exactly; every key counts as handled. The
    // numbers are kept as read, so that a loader can refuse a key no table can hold.
    bool LoadFromStream_Text_ConsiderCommand(std::FILE* stream, const char* key, const char* value) override;

    // The command display name, the key text and the display text ("Undo ( CTRL+Z )"),
    // which also becomes the record's name.
    void BuildDisplayText();

    std::string Desc;
    std::string AuxName01; // tool, option or group, preset or channel name
    std::string AuxName02; // the check box inside a group of three
    std::string KeyText;
    std::string DisplayText;
    std::string CommandDisplayName;
    std::string EventCommand;
    int32_t EventID = -1; // -1: the command's own id
    int32_t KeyCode;
    int32_t Modifiers;
    unsigned char Reserved = 0;
    // As read from a file, before the loader checks them.
    int64_t ReadKeyCode = 0;
    int64_t ReadModifiers = 0;
};

// The name of a key code of the windowing toolkit; null for a code without one.
const char* GetKeyCodeName(int32_t keyCode);
// The one-character text of a code from 33 to 126; empty for any other.
std::string GetPrintableKeyName(int32_t keyCode);
// The name of a command as the hotkey texts show it (prefixes dropped or renamed).
std::string GetCommandDisplayName(const std::string& command);
// Equal without regard to case, or the one "Tilt" and the other "Depth".
bool HotkeyOptionNamesMatch(const char* a, const char* b);
