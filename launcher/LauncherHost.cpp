// The program's host: boxes of the toolkit, programs started by argument vector, the
// kernel's word size, the system clock and the real update window.
#include "launcher/LauncherHost.h"

#include "launcher/LauncherApp.h"
#include "launcher/LauncherIcon.h"
#include "launcher/LauncherWindow.h"
#include "platform/Folders.h"
#include "platform/KeyStates.h"
#include "platform/Process.h"
#include "platform/SystemInfo.h"

#include <wx/app.h>
#include <wx/bitmap.h>
#include <wx/icon.h>
#include <wx/msgdlg.h>
#include <wx/utils.h>

#include <ctime>

namespace {

// The keys as the toolkit reads them from the display (the GUI thread only: the launcher
// has no other).
class ToolkitKeyStates : public platform::KeyStateSource {
public:
    bool IsDown(platform::Key key) const override
    {
        switch (key) {
        case platform::Key::Escape: return wxGetKeyState(WXK_ESCAPE);
        case platform::Key::Alt: return wxGetKeyState(WXK_ALT);
        case platform::Key::Control: return wxGetKeyState(WXK_CONTROL);
        case platform::Key::Shift: return wxGetKeyState(WXK_SHIFT);
        }
        return false;
    }
};

ToolkitKeyStates& Keys()
{
    static ToolkitKeyStates keys;
    return keys;
}

class SystemHost : public LauncherHost {
public:
    BoxAnswer ShowBox(const std::string& text, const std::string& caption, BoxButtons buttons, BoxIcon icon) override
    {
        long style = wxCENTRE;
        switch (buttons) {
        case BoxButtons::Ok: style |= wxOK; break;
        case BoxButtons::YesNo: style |= wxYES_NO; break;
        case BoxButtons::OkCancel: style |= wxOK | wxCANCEL; break;
        }
        if (icon == BoxIcon::Exclamation) style |= wxICON_EXCLAMATION;
        wxMessageDialog box(nullptr, wxString::FromUTF8(text), wxString::FromUTF8(caption), style);
        switch (box.ShowModal()) {
        case wxID_YES: return BoxAnswer::Yes;
        case wxID_NO: return BoxAnswer::No;
        case wxID_OK: return BoxAnswer::Ok;
        default: return BoxAnswer::Cancel;
        }
    }

    bool StartProgram(const std::vector<std::string>& argv) override { return platform::StartProgram(argv); }
    bool Is64BitSystem() override { return platform::Is64BitSystem(); }
    int64_t Now() override { return int64_t(std::time(nullptr)); }
    std::string ExecutablePath() override { return platform::ExecutablePath(); }

    bool OpenUpdateWindow(LauncherApp& app) override
    {
        App = &app;
        auto* window = new LauncherWindow(app);
        app.UpdateWindow = window;
        wxIcon icon;
        icon.CopyFromBitmap(wxBitmap::NewFromPNGData(LauncherIconPng, sizeof LauncherIconPng));
        window->SetIcon(icon);
        return window->Show();
    }

    void ShowUpdateWindow(bool show) override
    {
        LauncherWindow* window = Window();
        if (!window) return;
        window->Show(show);
        if (show) {
            window->RequestUserAttention(wxUSER_ATTENTION_INFO);
            // Drawn now: the event loop waits until the installation has returned.
            window->Update();
        }
        // The display hears of it now, not once the transfer is over.
        FlushDisplay();
    }

    void AppendLog(const std::string& text) override
    {
        if (LauncherWindow* window = Window()) window->AppendLog(text);
    }

    void SetProgress(int percent) override
    {
        if (LauncherWindow* window = Window()) window->SetProgress(percent);
    }

    void WhileWaiting() override
    {
        // Without a running event loop (the check, before any window) the toolkit makes one
        // for this; a yield already under way is not entered again.
        if (wxTheApp) wxTheApp->Yield(true);
        FlushDisplay();
    }

private:
    LauncherWindow* Window() const { return App ? App->UpdateWindow : nullptr; }

    LauncherApp* App = nullptr;
};

} // namespace

LauncherHost& SystemLauncherHost()
{
    static SystemHost host;
    return host;
}

void InstallToolkitKeyStates()
{
    platform::SetKeyStateSource(&Keys());
}

void RemoveToolkitKeyStates()
{
    platform::SetKeyStateSource(nullptr);
}
