#pragma once
// The windowing shell's own interface options. They are kept in the user's settings file,
// which the engine reads before any window exists, so the bytes live here and the shell
// reads and sets them (GUI thread only).
struct KVX_ShellOptions {
    // On: the interface scale and the menu frame's placement follow the main frame.
    unsigned char rescaleMenuFrame = 0;
    unsigned char semiTransparentMenu = 1;
    // On: a hotkey assignment asks first instead of only saying so in the warning line.
    unsigned char doPromptforHotkeyAssignment = 1;
};

inline KVX_ShellOptions ShellOptions;
