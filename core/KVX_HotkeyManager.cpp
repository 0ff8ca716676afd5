// The hotkey table: its records, the reserved and default hotkeys, the hotkeys file, and
// deleting and resetting records. Running and assigning keys: KVX_HotkeyExecution.cpp.
//
// Map of this file:
//   built-in sets   the reserved and default hotkeys
//   table           GetHotkey, registering, dropping records
//   file            SaveHotkeys, LoadHotkeys
//   commands        DeleteSelectedHotkeys, ResetAllHotkeys
#include "core/KVX_HotkeyManager.h"

#include "core/HotkeyInfo.h"
#include "core/KVX_Application.h"
#include "foundation/ErrorReporting.h"
#include "foundation/FileServices.h"
#include "foundation/KVX_TreeGroup.h"
#include "foundation/KeyedText.h"
#include "foundation/StringUtils.h"
#include "foundation/TWEMAtomicFile.h"
#include "foundation/TWEMLanguage.h"
#include "foundation/TWEMSystem.h"
#include "platform/FileSystem.h"

#include <cerrno>
#include <cstdio>
#include <exception>
#include <memory>
#include <vector>

namespace {

// ==== built-in sets ====

struct BuiltInHotkey {
    int32_t KeyCode;
    // The modifier bits joined with |, 0 for the bare key. Together with the key code they form
    // the table key, so 'S' alone and 'S' with Shift are separate entries.
    int32_t Modifiers;
    const char* Command;
};

constexpr int32_t ModShift = HotkeyInfo::Shift;
constexpr int32_t ModCtrl = HotkeyInfo::Control;
constexpr int32_t ModAlt = HotkeyInfo::Alt;
// Key codes of the toolkit.
constexpr int32_t WxkBack = 8, WxkEscape = 27, WxkSpace = 32, WxkLeft = 314, WxkUp = 315, WxkRight = 316, WxkDown = 317,
                  WxkF1 = 340, WxkF2 = 341, WxkF3 = 342, WxkF5 = 344;

// One command may sit on several keys, but a key should appear once: registering a key again
// overwrites its command. The "DummyEvent" entry exists to hold its key: AssignHotkey refuses it
// as reserved, and BuildHotkeyTree does not list it.
constexpr BuiltInHotkey ReservedHotkeys[] = {
    {WxkSpace, 0, "ToggleMenuFrame"},
    {WxkEscape, 0, "CancelEverything"},
    {WxkSpace, ModShift, "SetViewportHotSelection"},
    {WxkSpace, ModCtrl, "ToggleMaximizeViewport"},
    {'S', ModCtrl, "SaveProject"},
    {'S', ModCtrl | ModShift, "SaveProjectAs"},
    {'O', ModCtrl, "LoadProject"},
    {'Q', ModCtrl, "ExitRequested"},
    {WxkF1, 0, "ToggleMoveView"},
    {WxkF2, 0, "ToggleZoomView"},
    {WxkF3, 0, "ToggleRotateView"},
    {WxkF5, 0, "RefreshAllViewports"},
    {WxkUp, ModCtrl, "MoveViewport_Up"},
    {WxkDown, ModCtrl, "MoveViewport_Down"},
    {WxkLeft, ModCtrl, "MoveViewport_Left"},
    {WxkRight, ModCtrl, "MoveViewport_Right"},
    {WxkDown, 0, "SetViewportToFront"},
    {WxkUp, 0, "SetViewportToBack"},
    {WxkLeft, 0, "SetViewportToLeft"},
    {WxkRight, 0, "SetViewportToRight"},
    {WxkDown, ModShift, "SetViewportToTop"},
    {WxkUp, ModShift, "SetViewportToBottom"},
    {'V', 0, "SetViewportBrushTile"},
    {'V', ModShift, "SetToolToBrushTileSetup"},
    {'A', ModCtrl, "SelectAll"},
    {'U', ModCtrl, "SelectNone"},
    {'S', 0, "SoftenSelection"},
    {'S', ModShift, "SoftenSelection"},
    {'S', ModAlt, "SoftenSelection"},
    {'N', 0, "HardenSelection"},
    {'N', ModAlt, "HardenSelection"},
    {'Z', ModCtrl, "Undo"},
    {'Z', ModCtrl | ModShift, "Redo"},
    {WxkF1, ModAlt, "DummyEvent"},
};

// No key of this table may also be in ReservedHotkeys. RegisterDefaultHotkeys runs second and sets
// the command without looking at the reserved flag, so a shared key would lose its reserved
// command.
constexpr BuiltInHotkey DefaultHotkeys[] = {
    {'G', 0, "SetViewportShadingOption_UseLighting"},
    {'O', 0, "SetViewportShadingOption_WireFrameOverlay"},
    {'O', ModShift, "SetViewportShadingOption_VertexOverlay"},
    {'C', ModShift, "SwapBrushColors"},
    {WxkBack, 0, "SetCurrentToolToPrevious"},
};

// The first text asks about a single hotkey and is shown as it is; the second is used as a format
// and receives the number of hotkeys.
constexpr int DeleteOneHotkeyTextID = 304;
constexpr int DeleteManyHotkeysTextID = 1062;
constexpr int ResetHotkeysTextID = 1708;

// A hotkeys line is a key and a name or a number: one past this is no hotkeys file.
constexpr size_t MaxHotkeyLineBytes = size_t(1) << 20;

// Lets a unique_ptr close the file on every way out of LoadHotkeys, early returns and exceptions
// included. A unique_ptr does not call its deleter for null, so fclose never gets a null file.
struct HotkeysFileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

} // namespace

// ==== table ====

KVX_HotkeyManager::KVX_HotkeyManager() : HotkeyTree(std::make_unique<KVX_TopTreeGroup>())
{
    HotkeyTree->SetName("Hotkeys");
}

KVX_HotkeyManager::~KVX_HotkeyManager()
{
    // The tree lists the records; the table owns them.
    HotkeyTree->ClearMembersEverywhere();
}

void KVX_HotkeyManager::ResetToDefaults()
{
    // The order matters: the defaults set the commands of their keys, then the file's records
    // replace them where the user chose otherwise. Loading first would let the defaults overwrite
    // the user's choices.
    RegisterReservedHotkeys();
    RegisterDefaultHotkeys();
    LoadHotkeys();
}

HotkeyInfo* KVX_HotkeyManager::GetHotkey(int32_t keyCode, int32_t modifiers, bool create)
{
    // Checked before TableKey packs the two numbers into one, so the table holds valid keys only.
    // Callers that create still need to expect null for an invalid key.
    if (!HotkeyInfo::IsValidKey(keyCode, modifiers)) return nullptr;
    const uint32_t key = HotkeyInfo::TableKey(keyCode, modifiers);
    const auto found = Hotkeys.find(key);
    if (found != Hotkeys.end()) return found->second.get();
    if (!create) return nullptr;
    // Key code 83 without modifiers gives "keyCode_83_mod_0".
    const std::string desc = "keyCode_" + std::to_string(keyCode) + "_mod_" + std::to_string(modifiers);
    // The record lives on the heap, so the returned pointer stays good while other keys are added
    // or removed, until this record itself is dropped.
    auto& record = Hotkeys[key];
    record = std::make_unique<HotkeyInfo>(keyCode, modifiers, desc.c_str());
    return record.get();
}

void KVX_HotkeyManager::RegisterReservedHotkey(int32_t keyCode, int32_t modifiers, const char* command)
{
    HotkeyInfo* record = GetHotkey(keyCode, modifiers, true);
    if (!record) return;
    record->EventCommand = command ? command : "";
    // The flag is what protects the key: AssignHotkey refuses it, LoadHotkeys keeps it over the
    // file's record, SaveHotkeys leaves it out, and DeleteSelectedHotkeys does nothing while such
    // a record is selected.
    record->Reserved = 1;
}

void KVX_HotkeyManager::RegisterReservedHotkeys()
{
    for (const BuiltInHotkey& hotkey : ReservedHotkeys)
        RegisterReservedHotkey(hotkey.KeyCode, hotkey.Modifiers, hotkey.Command);
}

void KVX_HotkeyManager::RegisterDefaultHotkeys()
{
    // An existing record keeps its event id, aux names and reserved flag; the command is the one
    // field replaced.
    for (const BuiltInHotkey& hotkey : DefaultHotkeys)
        if (HotkeyInfo* record = GetHotkey(hotkey.KeyCode, hotkey.Modifiers, true))
            record->EventCommand = hotkey.Command;
}

void KVX_HotkeyManager::DropRecord(Table::iterator record)
{
    // The tree comes first: erasing destroys the record, and a folder still listing it would hold
    // a dangling pointer. Iterators to other records stay valid, which DeleteSelectedHotkeys
    // relies on.
    HotkeyTree->RemoveMemberEverywhere(record->second.get());
    Hotkeys.erase(record);
}

void KVX_HotkeyManager::ClearTable()
{
    // The same order as in DropRecord, for the same reason. The tree's folders remain, without
    // members, until BuildHotkeyTree runs again.
    HotkeyTree->ClearMembersEverywhere();
    Hotkeys.clear();
}

// ==== file ====

std::string KVX_HotkeyManager::GetHotkeysFilePath()
{
    const KVX_Application* app = GetApplication();
    // An empty path is the sign for no per-user folder, and both saving and loading test for it.
    // The file name is appended as it is, so the folder must bring its own trailing separator.
    if (!app || app->UserFolder.empty()) return std::string();
    return app->UserFolder + "Hotkeys.ini";
}

void KVX_HotkeyManager::SaveHotkeys()
{
    const std::string path = GetHotkeysFilePath();
    if (path.empty()) {
        WEMSystem().ShowWarning("%s", "The hotkeys were not saved: there is no per-user folder");
        return;
    }
    TWEMAtomicFile out(path);
    bool written = out.IsOpen();
    if (written) {
        TTextFileDepthScope depth;
        for (const auto& entry : Hotkeys) {
            HotkeyInfo& record = *entry.second;
            // The call stands before "&& written", so the remaining records are still written
            // after one fails, while the failure is remembered.
            if (!record.Reserved && !record.EventCommand.empty())
                written = record.SaveToStream_Text(out.GetFile(), true) && written;
        }
        written = out.Commit() && written;
    }
    if (written) return;
    // A refusal comes with its own reason, which is passed on; other failures get the general
    // text.
    if (out.IsRefused())
        WEMSystem().ShowWarning("The hotkeys were not saved to %s: %s", path.c_str(), out.GetRefusal().c_str());
    else WEMSystem().ShowWarning("The hotkeys were not saved: %s cannot be written", path.c_str());
}

void KVX_HotkeyManager::LoadHotkeys()
{
    const std::string path = GetHotkeysFilePath();
    if (path.empty()) return;
    TWEMSystem& system = WEMSystem();
    // Regular files only: a FIFO would hold the start for ever, a device never end.
    std::unique_ptr<std::FILE, HotkeysFileCloser> file(platform::OpenRegularFileForReading(path));
    if (!file) {
        // errno has to be read right after the failed open, before another call can change it.
        // Other failures stay silent, as having no hotkeys file yet is normal and leaves the
        // built-in keys in force.
        if (errno == EINVAL)
            system.ShowWarning("The hotkeys file %s is not a regular file and was not read", path.c_str());
        return;
    }
    TWEMFileErrorScope fileErrors;
    // A record runs from its "hotKey" line through its braces. A new record's line ends
    // one whose closing brace is missing, so the next record is never swallowed.
    std::unique_ptr<HotkeyInfo> record;
    // Tells whether the current record's "{" has been seen. Until then its lines are skipped;
    // afterwards they are its fields.
    bool opened = false;
    int64_t lineNumber = 0, recordLine = 0;
    // Finishes the current record and puts it into the table. It is called at a closing brace, at
    // the next "hotKey" line and at the end of the file, so it first empties the reading state and
    // does nothing when no record is under way.
    const auto enter = [&] {
        std::unique_ptr<HotkeyInfo> read = std::move(record);
        opened = false;
        if (!read) return;
        // The numbers are tested as they were read, before the casts to 32 bits below, so an
        // oversized value is reported instead of turning into some other key.
        if (!HotkeyInfo::IsValidKey(read->ReadKeyCode, read->ReadModifiers)) {
            system.ShowWarning("The hotkeys file %s, line %lld: the key code %lld with the modifiers %lld names no "
                               "key; the hotkey is left out",
                               path.c_str(), static_cast<long long>(recordLine),
                               static_cast<long long>(read->ReadKeyCode), static_cast<long long>(read->ReadModifiers));
            return;
        }
        read->KeyCode = static_cast<int32_t>(HotkeyInfo::KeyCodeFromFile(read->ReadKeyCode));
        read->Modifiers = static_cast<int32_t>(read->ReadModifiers);
        const uint32_t tableKey = HotkeyInfo::TableKey(read->KeyCode, read->Modifiers);
        const auto held = Hotkeys.find(tableKey);
        // A reserved key keeps its built-in command without a warning. Any other record is dropped
        // first, which also takes it off the tree. When the file names a key twice, the later
        // record wins.
        if (held != Hotkeys.end()) {
            if (held->second->Reserved) return;
            DropRecord(held);
        }
        Hotkeys[tableKey] = std::move(read);
    };
    // This only warns; the record itself is still entered by the enter call that follows, with the
    // fields read so far.
    const auto unclosed = [&](const char* where) {
        system.ShowWarning("The hotkeys file %s, line %lld: the hotkey begun at line %lld has no closing brace; %s",
                           path.c_str(), static_cast<long long>(lineNumber), static_cast<long long>(recordLine), where);
    };
    std::string line, key, value;
    try {
        for (;;) {
            const TextLineRead got = ReadTextLine(file.get(), line, MaxHotkeyLineBytes);
            if (got == TextLineRead::End) break;
            ++lineNumber;
            if (got == TextLineRead::TooLong) {
                system.ShowWarning("The hotkeys file %s, line %lld: the line is longer than %zu bytes; the rest of the "
                                   "file is not read",
                                   path.c_str(), static_cast<long long>(lineNumber), MaxHotkeyLineBytes);
                // The unfinished record is thrown away, while those entered before this line stay
                // in the table.
                record.reset();
                return;
            }
            TrimString(line);
            SplitKeyValue(line, key, value);
            if (CompareNoCase(key, "hotKey") == 0) {
                // An open record is closed by this line, as if its brace had been there. The
                // warning comes before enter, which clears the state it tests, and before
                // recordLine moves on to the new record.
                if (record && opened) unclosed("it ends where the next one begins");
                enter();
                record = std::make_unique<HotkeyInfo>(0, 0, "");
                recordLine = lineNumber;
                continue;
            }
            // Text before the first "hotKey" line and between records is ignored.
            if (!record) continue;
            if (!opened) {
                opened = line == "{";
                continue;
            }
            // The line was trimmed above, so an indented brace counts too. A brace followed by
            // other text is not taken as the end.
            if (line == "}") {
                enter();
                continue;
            }
            record->LoadFromStream_Text_ConsiderCommand(file.get(), key.c_str(), value.c_str());
        }
    } catch (const std::exception& error) {
        system.ShowWarning("The hotkeys file %s, line %lld: %s; the rest of the file is not read", path.c_str(),
                           static_cast<long long>(lineNumber), error.what());
        // Returning without enter discards the record being read; the ones already entered stay.
        return;
    }
    // The last record has no following "hotKey" line to finish it, so the end of the file does.
    // After a proper closing brace there is no record left and enter does nothing.
    if (record && opened) unclosed("it ends with the file");
    enter();
}

// ==== commands ====

void KVX_HotkeyManager::DeleteSelectedHotkeys()
{
    // The records are collected first and deleted after the question, so a refusal changes
    // nothing. One reserved record among the selected ones stops the whole deletion, even for the
    // editable ones, and no question is asked.
    std::vector<Table::iterator> chosen;
    int reserved = 0;
    for (auto it = Hotkeys.begin(); it != Hotkeys.end(); ++it)
        if (it->second->IsSelected()) {
            chosen.push_back(it);
            reserved += it->second->Reserved ? 1 : 0;
        }
    if (chosen.empty() || reserved > 0) return;
    TWEMSystem& system = WEMSystem();
    const int count = static_cast<int>(chosen.size());
    const bool yes = count == 1 ? system.Confirm(false, "%s", UIText(DeleteOneHotkeyTextID))
                                : system.Confirm(false, UIText(DeleteManyHotkeysTextID), count);
    if (!yes) return;
    // Erasing from a map invalidates the erased iterator alone, so the others collected in chosen
    // can still be used.
    for (Table::iterator record : chosen) DropRecord(record);
    SaveHotkeys();
}

void KVX_HotkeyManager::ResetAllHotkeys()
{
    if (!WEMSystem().Confirm(false, "%s", UIText(ResetHotkeysTextID))) return;
    // Registering touches the built-in keys alone, so without clearing first the user's other keys
    // would survive. The file is not loaded here, unlike in ResetToDefaults, as it would bring the
    // old assignments back; saving replaces it.
    ClearTable();
    RegisterReservedHotkeys();
    RegisterDefaultHotkeys();
    SaveHotkeys();
}
