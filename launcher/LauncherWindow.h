#pragma once
// The update window: a frame of fixed size with a read-only log, an Exit button and a status
// line of two fields. Its first idle event once it is on the screen runs the download and
// installation; the Exit button becomes usable once that has returned. Its close box cancels
// the download while that runs; the window then goes.
#include <wx/frame.h>

#include <string>

class wxButton;
class wxTextCtrl;
class LauncherApp;

class LauncherWindow : public wxFrame {
public:
    static constexpr int ExitButtonId = 5016;

    explicit LauncherWindow(LauncherApp& app);
    ~LauncherWindow() override;

    void AppendLog(const std::string& text);
    void SetProgress(int percent);
    void OnIdle(wxIdleEvent& event);
    void OnClose(wxCloseEvent& event);
    void OnExitButton(wxCommandEvent& event);

    bool DownloadStarted = false;
    wxTextCtrl* LogText = nullptr;
    wxButton* ExitButton = nullptr;

private:
    LauncherApp& App;
    // DownloadAndInstall has not returned yet.
    bool Working = false;
    // The window has drawn itself once: a window manager maps a frame some time after it was
    // shown, and the download holds the event loop.
    bool Drawn = false;

    wxDECLARE_EVENT_TABLE();
};
