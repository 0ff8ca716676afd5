#pragma once
// What the launcher asks of the desktop and the system: boxes, program starts, the 64-bit
// test, the clock, its own path and the update window. The program's host answers with the
// toolkit and the platform layer; tests script it (boxes answered, starts recorded).
#include <cstdint>
#include <string>
#include <vector>

class LauncherApp;

enum class BoxButtons { Ok, YesNo, OkCancel };
enum class BoxAnswer { Ok, Yes, No, Cancel };
enum class BoxIcon { None, Exclamation };

class LauncherHost {
public:
    virtual ~LauncherHost() = default;
    // A modal box without a parent window.
    virtual BoxAnswer ShowBox(const std::string& text, const std::string& caption, BoxButtons buttons,
                              BoxIcon icon) = 0;
    // The shell's default verb: the program started by its argument vector, as the user.
    virtual bool StartProgram(const std::vector<std::string>& argv) = 0;
    virtual bool Is64BitSystem() = 0;
    // Seconds since 1970-01-01 00:00 UTC.
    virtual int64_t Now() = 0;
    // The running launcher's file.
    virtual std::string ExecutablePath() = 0;

    // The update window: created with the program's icon and shown (false when it cannot be),
    // hidden while the archive arrives and shown again after it (asking for the user's
    // attention), and its log and status line.
    virtual bool OpenUpdateWindow(LauncherApp& app) = 0;
    virtual void ShowUpdateWindow(bool show) = 0;
    virtual void AppendLog(const std::string& text) = 0;
    virtual void SetProgress(int percent) = 0;
    // Runs about every 100 ms while the network is waited for: what the toolkit has to do
    // (repaints, a box that went, the window's close box) is done, so nothing freezes.
    virtual void WhileWaiting() = 0;
};

// The program's host: toolkit boxes, platform::StartProgram, the kernel's machine name, the
// system clock, /proc/self/exe and the real LauncherWindow.
LauncherHost& SystemLauncherHost();
// The live key states (Escape above all) read through the toolkit, for the download's abort.
void InstallToolkitKeyStates();
void RemoveToolkitKeyStates();
// Hands what the toolkit asked of the display to it now (the event loop, which would, waits
// while the archive arrives).
void FlushDisplay();
