#include "launcher/LauncherWindow.h"

#include "launcher/LauncherApp.h"

#include <wx/button.h>
#include <wx/evtloop.h>
#include <wx/panel.h>
#include <wx/statusbr.h>
#include <wx/textctrl.h>

// clang-format off
wxBEGIN_EVENT_TABLE(LauncherWindow, wxFrame)
    EVT_IDLE(LauncherWindow::OnIdle)
    EVT_CLOSE(LauncherWindow::OnClose)
    EVT_BUTTON(LauncherWindow::ExitButtonId, LauncherWindow::OnExitButton)
wxEND_EVENT_TABLE()
    // clang-format on

    namespace
{
    constexpr long FrameStyle = wxCAPTION | wxSYSTEM_MENU | wxMINIMIZE_BOX | wxCLOSE_BOX | wxCLIP_CHILDREN;

} // namespace

LauncherWindow::LauncherWindow(LauncherApp& app)
    : wxFrame(nullptr, wxID_ANY, "velvoraPrism-Updater", wxDefaultPosition, wxSize(500, 400), FrameStyle, "frame"),
      App(app)
{
    Centre(wxBOTH);
    SetExtraStyle(GetExtraStyle() | wxWS_EX_PROCESS_IDLE);
    const wxSize client = GetClientSize();
    auto* top = new wxPanel(this, wxID_ANY, wxPoint(0, 0), wxSize(client.x, client.y - 110), wxRAISED_BORDER, "panel");
    auto* bottom =
        new wxPanel(this, wxID_ANY, wxPoint(0, top->GetClientSize().y), wxSize(client.x, 78), wxRAISED_BORDER, "panel");
    LogText = new wxTextCtrl(top, wxID_ANY, wxEmptyString, wxDefaultPosition, wxSize(client.x, top->GetClientSize().y),
                             wxTE_MULTILINE | wxTE_READONLY, wxDefaultValidator, "text");
    ExitButton =
        new wxButton(bottom, ExitButtonId, "Exit", wxDefaultPosition, wxDefaultSize, 0, wxDefaultValidator, "button");
    SetDefaultItem(ExitButton);
    ExitButton->Disable();
    ExitButton->Move(client.x - ExitButton->GetClientSize().x - 20, 2);
    bottom->Bind(wxEVT_PAINT, [this](wxPaintEvent& event) {
        Drawn = true;
        event.Skip();
    });
    CreateStatusBar(2, wxSTB_DEFAULT_STYLE, 0, "status_line");
    // The size stays as it was made: the hints ask for exactly this size.
    SetSizeHints(GetSize(), GetSize());

    // Through the application, so that the log file sees these lines too.
    App.UpdateWindow = this;
    App.AppendLog("velvoraPrism-Updater");
    App.AppendLog(App.Is64BitSystem ? "64 bit operating system detected" : "32 bit operating system detected");
    App.AppendLog("______________________________________________________\n");
}

LauncherWindow::~LauncherWindow()
{
    if (App.UpdateWindow == this) App.UpdateWindow = nullptr;
}

void LauncherWindow::AppendLog(const std::string& text)
{
    LogText->AppendText(wxString::FromUTF8(text + "\n"));
    LogText->ShowPosition(LogText->GetLastPosition());
}

void LauncherWindow::SetProgress(int percent)
{
    SetStatusText(wxString::Format("%s %d%%", "Downloading...", percent), 1);
}

void LauncherWindow::OnIdle(wxIdleEvent& event)
{
    event.Skip();
    // The paint that sets Drawn is followed by an idle event of its own.
    if (DownloadStarted || !Drawn) return;
    DownloadStarted = true;
    Working = true;
    // The user sees the window, its Exit button disabled, before the network is waited for.
    Update();
    App.DownloadAndInstall();
    // Clicks that waited while the installation ran were meant for a disabled button.
    if (wxEventLoopBase* loop = wxEventLoopBase::GetActive()) loop->YieldFor(wxEVT_CATEGORY_USER_INPUT);
    Working = false;
    if (App.DownloadCancelled) {
        // The user asked for the end: nothing is left to read.
        Destroy();
        wxTheApp->ExitMainLoop();
        return;
    }
    ExitButton->Enable();
}

void LauncherWindow::OnClose(wxCloseEvent& event)
{
    // The frame goes only once the installation has returned; while the download waits, the
    // close box cancels it.
    if (Working && event.CanVeto()) {
        App.CancelRequested = true;
        event.Veto();
        return;
    }
    event.Skip();
}

void LauncherWindow::OnExitButton(wxCommandEvent&)
{
    Destroy();
    wxTheApp->ExitMainLoop();
}
