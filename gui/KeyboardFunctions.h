#pragma once
// The keyboard functions both sides share: the modifier bits (bit 0 Shift, 1 Control,
// 2 Alt), kept equal to the message centre's three flags, which key codes are modifiers or
// special keys, and what a key code becomes for the engine. Key codes are the windowing
// toolkit's. GUI thread only.
#include "gui/HostCallbackTable.h"

namespace KVX::GUI {

constexpr unsigned ShiftBit = 1, ControlBit = 2, AltBit = 4;

// From the toolkit's modifier flags (Alt 1, Control 2, Shift 4, Meta 8; Meta is ignored);
// returns the new bits.
unsigned SetModifierKeys(unsigned toolkitModifiers);
unsigned GetModifierKeys();

// Shift, Alt, Control, Menu.
bool IsModifierKeyCode(int code);
// End, Home, the four arrows, Insert, F1-F12, Page Up, Page Down; not Delete, not the keypad.
bool IsSpecialKeyCode(int code);
// With the special slot empty every key counts as handled; a special key goes to the slot
// (code, 0, 0) and is handled; any other key is not.
bool ForwardSpecialKey(int code);

// What a key-down code means to the engine's keyboard entries.
struct EngineKey {
    enum Kind { None, Modifier, Special, Character } What = None;
    int Code = 0; // the special code, or the character 0-255
};
// The key code a hotkey knows a key by: the toolkit's SPECIAL1 to SPECIAL20 become the
// hotkeys file's 193 to 212, and the toolkit's own 193 to 212 (letters such as "Á") become
// 0, no hotkey, since the file would read them as those keys; every other code stays.
int HotkeyKeyCode(int toolkitCode);
// Codes up to 255 are characters; keypad keys become the character they type (keypad 0 is
// '0') or the special key they stand for (keypad Home is Home); any other code above 255
// that is no special key means nothing to the engine.
EngineKey ClassifyKey(int code);

} // namespace KVX::GUI
