/*
 * Translates the toolkit's key codes and modifier flags for the engine and owns the host callback
 * table. Two file-level variables hold the state: the table, handed out by reference, and the
 * modifier bits, which change only through StoreModifiers. ClassifyKey tells what a key code
 * means, while ForwardSpecialKey passes special keys on through the table; both share
 * IsSpecialKeyCode, so they agree on which keys are special.
 */
#include "gui/KeyboardFunctions.h"

#include "core/HotkeyInfo.h"

#include "foundation/TWEMSystem.h"

#include <wx/defs.h>

namespace KVX::GUI {

namespace {

KVX_HostCallbacks g_table;
unsigned g_modifierBits = 0;

// The one writer of the bits: it sets the message centre's three flags in the same call, so the
// two cannot drift apart.
unsigned StoreModifiers(bool shift, bool control, bool alt)
{
    g_modifierBits = (shift ? ShiftBit : 0) | (control ? ControlBit : 0) | (alt ? AltBit : 0);
    TWEMSystem& system = WEMSystem();
    system.SetShiftDown(shift);
    system.SetControlDown(control);
    system.SetAltDown(alt);
    return g_modifierBits;
}

// One keypad code and what it becomes. Keypad Delete is a Character because WXK_DELETE is 127,
// within the character range.
struct KeypadKey {
    int Code;
    EngineKey Key;
};

// The keypad with Num Lock on types characters; with it off its keys move like the
// cursor block.
constexpr KeypadKey KeypadKeys[] = {
    {WXK_NUMPAD0, {EngineKey::Character, '0'}},
    {WXK_NUMPAD1, {EngineKey::Character, '1'}},
    {WXK_NUMPAD2, {EngineKey::Character, '2'}},
    {WXK_NUMPAD3, {EngineKey::Character, '3'}},
    {WXK_NUMPAD4, {EngineKey::Character, '4'}},
    {WXK_NUMPAD5, {EngineKey::Character, '5'}},
    {WXK_NUMPAD6, {EngineKey::Character, '6'}},
    {WXK_NUMPAD7, {EngineKey::Character, '7'}},
    {WXK_NUMPAD8, {EngineKey::Character, '8'}},
    {WXK_NUMPAD9, {EngineKey::Character, '9'}},
    {WXK_NUMPAD_SPACE, {EngineKey::Character, ' '}},
    {WXK_NUMPAD_TAB, {EngineKey::Character, '\t'}},
    {WXK_NUMPAD_ENTER, {EngineKey::Character, '\r'}},
    {WXK_NUMPAD_EQUAL, {EngineKey::Character, '='}},
    {WXK_NUMPAD_MULTIPLY, {EngineKey::Character, '*'}},
    {WXK_NUMPAD_ADD, {EngineKey::Character, '+'}},
    {WXK_NUMPAD_SEPARATOR, {EngineKey::Character, ','}},
    {WXK_NUMPAD_SUBTRACT, {EngineKey::Character, '-'}},
    {WXK_NUMPAD_DECIMAL, {EngineKey::Character, '.'}},
    {WXK_NUMPAD_DIVIDE, {EngineKey::Character, '/'}},
    {WXK_NUMPAD_DELETE, {EngineKey::Character, WXK_DELETE}},
    {WXK_NUMPAD_HOME, {EngineKey::Special, WXK_HOME}},
    {WXK_NUMPAD_END, {EngineKey::Special, WXK_END}},
    {WXK_NUMPAD_LEFT, {EngineKey::Special, WXK_LEFT}},
    {WXK_NUMPAD_UP, {EngineKey::Special, WXK_UP}},
    {WXK_NUMPAD_RIGHT, {EngineKey::Special, WXK_RIGHT}},
    {WXK_NUMPAD_DOWN, {EngineKey::Special, WXK_DOWN}},
    {WXK_NUMPAD_PAGEUP, {EngineKey::Special, WXK_PAGEUP}},
    {WXK_NUMPAD_PAGEDOWN, {EngineKey::Special, WXK_PAGEDOWN}},
    {WXK_NUMPAD_INSERT, {EngineKey::Special, WXK_INSERT}},
    {WXK_NUMPAD_F1, {EngineKey::Special, WXK_F1}},
    {WXK_NUMPAD_F2, {EngineKey::Special, WXK_F2}},
    {WXK_NUMPAD_F3, {EngineKey::Special, WXK_F3}},
    {WXK_NUMPAD_F4, {EngineKey::Special, WXK_F4}},
};

} // namespace

KVX_HostCallbacks& HostCallbackTable()
{
    return g_table;
}

// The table is overwritten in place, so references from HostCallbackTable stay valid, but a slot
// copied out earlier keeps its old pointer.
void ClearHostCallbacks()
{
    g_table = KVX_HostCallbacks{};
}

unsigned SetModifierKeys(unsigned toolkitModifiers)
{
    // The flags need translating, since the bit order differs: Shift alone arrives as 4 and is
    // stored as 1, Alt alone arrives as 1 and is stored as 4.
    return StoreModifiers((toolkitModifiers & wxMOD_SHIFT) != 0, (toolkitModifiers & wxMOD_CONTROL) != 0,
                          (toolkitModifiers & wxMOD_ALT) != 0);
}

unsigned GetModifierKeys()
{
    return g_modifierBits;
}

bool IsModifierKeyCode(int code)
{
    // Relies on the toolkit numbering Shift, Alt, Control and Menu consecutively.
    return code >= WXK_SHIFT && code <= WXK_MENU;
}

bool IsSpecialKeyCode(int code)
{
    return (code >= WXK_END && code <= WXK_DOWN) || code == WXK_INSERT || (code >= WXK_F1 && code <= WXK_F12) ||
           code == WXK_PAGEUP || code == WXK_PAGEDOWN;
}

bool ForwardSpecialKey(int code)
{
    // Tested before the code, so even a plain letter counts as handled while the slot is empty.
    if (!g_table.Special) return true;
    if (!IsSpecialKeyCode(code)) return false;
    g_table.Special(code, 0, 0);
    return true;
}

int HotkeyKeyCode(int toolkitCode)
{
    constexpr int first = HotkeyInfo::FirstSpecialKey, count = HotkeyInfo::SpecialKeyCount;
    // For example, SPECIAL3 is 2 past SPECIAL1 and becomes 193 + 2 = 195.
    if (toolkitCode >= WXK_SPECIAL1 && toolkitCode <= WXK_SPECIAL20) return toolkitCode - WXK_SPECIAL1 + first;
    if (toolkitCode >= first && toolkitCode < first + count) return 0;
    return toolkitCode;
}

EngineKey ClassifyKey(int code)
{
    if (code >= 0 && code <= 255) return {EngineKey::Character, code};
    if (IsModifierKeyCode(code)) return {EngineKey::Modifier, code};
    if (IsSpecialKeyCode(code)) return {EngineKey::Special, code};
    // Keypad codes lie above 255 and outside both earlier ranges, so they get this far; a code
    // without a row, or a negative one, ends as None.
    for (const KeypadKey& k : KeypadKeys)
        if (k.Code == code) return k.Key;
    return {};
}

} // namespace KVX::GUI
