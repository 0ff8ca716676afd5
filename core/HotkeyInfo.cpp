// The hotkey record, its block, its display texts, and the key and command names.
//
// Map of this file:
//   names
//   record
#include "core/HotkeyInfo.h"

#include "foundation/KeyedText.h"
#include "foundation/StringUtils.h"
#include "foundation/TWEMLanguage.h"

#include <cstring>
#include <iterator>
#include <string_view>

namespace {

constexpr int HotkeyDepthTextID = 99;
constexpr int HotkeyTiltTextID = 148;

// Names of the toolkit's key codes 300-395, in code order ("FOO" for 336, and 385 shares
// the name of 383, as the key set has them).
// clang-format off
constexpr const char* NamedKeys300[] = {
    "START", "LBUTTON", "RBUTTON", "CANCEL", "MBUTTON", "CLEAR", "SHIFT", "ALT", "CONTROL", "MENU", "PAUSE",
    "CAPITAL", "END", "HOME", "LEFT", "UP", "RIGHT", "DOWN", "SELECT", "PRINT", "EXECUTE", "SNAPSHOT", "INSERT",
    "HELP", "NUMPAD0", "NUMPAD1", "NUMPAD2", "NUMPAD3", "NUMPAD4", "NUMPAD5", "NUMPAD6", "NUMPAD7", "NUMPAD8",
    "NUMPAD9", "MULTIPLY", "ADD", "FOO", "SUBTRACT", "DECIMAL", "DIVIDE", "F1", "F2", "F3", "F4", "F5", "F6", "F7",
    "F8", "F9", "F10", "F11", "F12", "F13", "F14", "F15", "F16", "F17", "F18", "F19", "F20", "F21", "F22", "F23",
    "F24", "NUMLOCK", "SCROLL", "PAGEUP", "PAGEDOWN", "SPACE", "TAB", "ENTER", "NUMPAD_F1", "NUMPAD_F2",
    "NUMPAD_F3", "NUMPAD_F4", "NUMPAD_HOME", "NUMPAD_LEFT", "NUMPAD_UP", "NUMPAD_RIGHT", "NUMPAD_DOWN",
    "NUMPAD_PAGEUP", "NUMPAD_PAGEDOWN", "NUMPAD_END", "NUMPAD_BEGIN", "NUMPAD_INSERT", "NUMPAD_BEGIN",
    "NUMPAD_EQUAL", "NUMPAD_MULTIPLY", "NUMPAD_ADD", "NUMPAD_SEPARATOR", "NUMPAD_SUBTRACT", "NUMPAD_DECIMAL",
    "NUMPAD_DIVIDE", "WINDOWS_LEFT", "WINDOWS_RIGHT", "WINDOWS_MENU"};
// clang-format on
static_assert(std::size(NamedKeys300) == 96, "key codes 300 to 395");

// The twenty hardware keys, as the hotkeys file numbers them.
constexpr int32_t FirstSpecialKey = HotkeyInfo::FirstSpecialKey;
constexpr int32_t SpecialKeyCount = HotkeyInfo::SpecialKeyCount;
// Indexed by key code minus FirstSpecialKey, so the order is the file numbering: 193 gives
// "SPECIAL1", 212 gives "SPECIAL20". A list shorter than SpecialKeyCount would still compile and
// leave null names at its end.
constexpr const char* SpecialKeyNames[SpecialKeyCount] = {
    "SPECIAL1",  "SPECIAL2",  "SPECIAL3",  "SPECIAL4",  "SPECIAL5",  "SPECIAL6",  "SPECIAL7",
    "SPECIAL8",  "SPECIAL9",  "SPECIAL10", "SPECIAL11", "SPECIAL12", "SPECIAL13", "SPECIAL14",
    "SPECIAL15", "SPECIAL16", "SPECIAL17", "SPECIAL18", "SPECIAL19", "SPECIAL20"};

// Both texts must be non-null, since GetCommandDisplayName measures the one and concatenates the
// other. An empty Replacement drops the prefix.
struct CommandPrefix {
    const char* Contains;
    const char* Replacement;
};

// The first of these found anywhere in a command name decides its display name: the
// replacement followed by what comes after the prefix.
constexpr CommandPrefix CommandPrefixes[] = {
    {"SetViewportShadingOption_", ""},      {"SetBrushAdjustmentMode_", "AdjustBrush"},
    {"OnSelectSecondaryMenu_", "Menu_"},    {"SetActionPanelMode_", ""},
    {"ChangeViewportSetup_", ""},           {"SetViewportDisplayMode_", ""},
    {"CentreViewport_", "CenterViewport_"},
};

// Command is compared with the display name, after the prefix step, so an entry has to be spelled
// the way GetCommandDisplayName returns it.
struct NamedDisplay {
    const char* Command;
    const char* Prefix; // null: the display name becomes auxName01 alone
};

constexpr NamedDisplay NamedDisplays[] = {
    {"SetCurrentTool", nullptr},
    {"ToolCheckBoxChecked", nullptr},
    {"SetViewportDisplayTextureChannel", nullptr},
    {"UseToolPreset", "Tool Preset-"},
    {"UseViewportPreset", "Viewport Preset-"},
    {"UseBrushTilePreset", "Brush Tile Preset-"},
    {"ApplySelectionPresets", "Selection Preset-"},
};

} // namespace

// ==== names ====

const char* GetKeyCodeName(int32_t keyCode)
{
    switch (keyCode) {
    case 8: return "BACKSPACE";
    case 9: return "TAB";
    case 13: return "ENTER";
    case 27: return "ESCAPE";
    case 32: return "SPACE";
    case 127: return "DELETE";
    default: break;
    }
    // The bounds keep the index inside the table: 193 to 212 pass, and 213 falls through to the
    // next test.
    if (keyCode >= FirstSpecialKey && keyCode < FirstSpecialKey + SpecialKeyCount)
        return SpecialKeyNames[keyCode - FirstSpecialKey];
    // The upper bound follows the table's size. Code 340 reads entry 40, "F1"; code 396 is past
    // the end and gets null.
    if (keyCode >= 300 && keyCode < 300 + static_cast<int32_t>(std::size(NamedKeys300)))
        return NamedKeys300[keyCode - 300];
    return nullptr;
}

std::string GetPrintableKeyName(int32_t keyCode)
{
    // Space (32) and delete (127) are left out because they have no visible character;
    // GetKeyCodeName has words for both.
    if (keyCode < 33 || keyCode > 126) return std::string();
    return std::string(1, static_cast<char>(keyCode));
}

std::string GetCommandDisplayName(const std::string& command)
{
    // Table order decides, not the position in the command. Whatever stands before the match is
    // dropped with it: "SetBrushAdjustmentMode_Size" becomes "AdjustBrushSize". A command without
    // a match comes back unchanged.
    for (const CommandPrefix& prefix : CommandPrefixes) {
        const size_t at = command.find(prefix.Contains);
        if (at != std::string::npos) return prefix.Replacement + command.substr(at + std::strlen(prefix.Contains));
    }
    return command;
}

bool HotkeyOptionNamesMatch(const char* a, const char* b)
{
    // A missing name matches nothing, not even another missing name.
    if (!a || !b) return false;
    if (CompareNoCase(a, b) == 0) return true;
    // The two words come from the text catalogue, so the pair is recognised in the wording the
    // interface uses. The test below takes them in either order.
    const auto is = [](const char* name, int text) { return CompareNoCase(name, UIText(text)) == 0; };
    return (is(a, HotkeyTiltTextID) && is(b, HotkeyDepthTextID)) ||
           (is(a, HotkeyDepthTextID) && is(b, HotkeyTiltTextID));
}

// ==== record ====

HotkeyInfo::HotkeyInfo(int32_t keyCode, int32_t modifiers, const char* desc)
    : Desc(desc ? desc : ""), KeyCode(keyCode), Modifiers(modifiers), ReadKeyCode(keyCode), ReadModifiers(modifiers)
{
    // The name is derived data: BuildDisplayText and SaveToStream_Text both overwrite it, so a
    // name typed by the user would be lost.
    SetBoolProperty("NO_RENAME", true);
}

bool HotkeyInfo::SaveToStream_Text(std::FILE* stream, bool withBlock)
{
    // The block takes the name before the next line replaces it. After BuildDisplayText that is
    // the display text, while the "desc" key carries Desc.
    TStartTextFileBlock block("hotKey", GetName(), stream, withBlock);
    // Saving therefore changes the record: its name stays Desc until BuildDisplayText runs again.
    // The "%s" keeps a percent sign in the text from being read as a format.
    SetName("%s", Desc.c_str());
    WriteKeyString(stream, "desc", Desc);
    WriteKeyString(stream, "eventCommand", EventCommand);
    // Written from KeyCode and Modifiers, not from the values as read, so a loader has to transfer
    // an accepted key to these fields before the record is saved again.
    WriteKeyInt(stream, "keyCode", KeyCode);
    WriteKeyInt(stream, "modifiers", Modifiers);
    WriteKeyInt(stream, "eventID", EventID);
    WriteKeyString(stream, "auxName01", AuxName01);
    WriteKeyString(stream, "auxName02", AuxName02);
    return true;
}

bool HotkeyInfo::LoadFromStream_Text_ConsiderCommand(std::FILE*, const char* key, const char* value)
{
    // Picks the field that a text key fills; null means the key is one of the numbers or unknown.
    std::string* text = CompareNoCase(key, "desc") == 0           ? &Desc
                        : CompareNoCase(key, "eventCommand") == 0 ? &EventCommand
                        : CompareNoCase(key, "auxName01") == 0    ? &AuxName01
                        : CompareNoCase(key, "auxName02") == 0    ? &AuxName02
                                                                  : nullptr;
    // The key numbers go to the 64-bit Read fields and leave KeyCode and Modifiers as constructed.
    // Narrowed to 32 bits, 4294967361 would turn into 65 and pass IsValidKey as the key "A". An
    // unknown key matches no branch and is ignored.
    if (text) *text = value;
    else if (std::strcmp(key, "keyCode") == 0) ReadKeyCode = ParseKeyInt64(value);
    else if (std::strcmp(key, "modifiers") == 0) ReadModifiers = ParseKeyInt64(value);
    else if (std::strcmp(key, "eventID") == 0) EventID = ParseKeyInt(value);
    return true;
}

// Has to run again after a change to EventCommand, AuxName01, KeyCode or Modifiers, because the
// texts are stored, not computed on demand. AuxName02 takes no part in them.
void HotkeyInfo::BuildDisplayText()
{
    CommandDisplayName = GetCommandDisplayName(EventCommand);
    for (const NamedDisplay& named : NamedDisplays)
        if (CommandDisplayName == named.Command) {
            // "UseToolPreset" with AuxName01 "Soft" shows as "Tool Preset-Soft"; "SetCurrentTool"
            // shows the tool name alone.
            CommandDisplayName = std::string(named.Prefix ? named.Prefix : "") + AuxName01;
            // The loop compares the text just replaced, so going on could match a preset or tool
            // that happens to be named like a command.
            break;
        }
    KeyText.clear();
    // The order is fixed whatever order the keys were pressed in: modifiers 3 with key code 90
    // give "SHIFT+CTRL+Z".
    if (Modifiers & Shift) KeyText += "SHIFT+";
    if (Modifiers & Control) KeyText += "CTRL+";
    if (Modifiers & Alt) KeyText += "ALT+";
    // The printable range 33 to 126 and the named codes do not overlap, so the order of the two
    // tests changes no result. A code with neither still gets a distinct text: 250 becomes
    // "KEYCODE=250".
    if (const std::string printable = GetPrintableKeyName(KeyCode); !printable.empty()) KeyText += printable;
    else if (const char* name = GetKeyCodeName(KeyCode)) KeyText += name;
    else KeyText += "KEYCODE=" + std::to_string(KeyCode);
    DisplayText = CommandDisplayName + " ( " + KeyText + " )";
    SetName("%s", DisplayText.c_str());
}
