#include "gui/ControlHints.h"

#include "foundation/TWEMStopwatch.h"
#include "gui/MainWindow.h"
#include "gui/ShellHosts.h"

#include <wx/display.h>
#include <wx/modalhook.h>
#include <wx/popupwin.h>
#include <wx/settings.h>
#include <wx/stattext.h>
#include <wx/utils.h>
#include <wx/weakref.h>

#include <algorithm>
#include <map>

namespace KVX::GUI {

namespace {

constexpr int Padding = 6;
// Below the pointer, clear of the arrow's tip.
constexpr int BelowPointer = 20;

std::map<const wxWindow*, std::string>& Texts()
{
    static std::map<const wxWindow*, std::string> texts;
    return texts;
}

// Every modal dialog, the toolkit's own boxes among them: no hint shows while one is open,
// whatever of the program lies below the pointer.
class ModalDialogs : public wxModalDialogHook {
public:
    int Open = 0;

protected:
    int Enter(wxDialog*) override
    {
        ++Open;
        return wxID_NONE;
    }
    void Exit(wxDialog*) override { Open = std::max(0, Open - 1); }
};

ModalDialogs& Dialogs()
{
    // Never unregistered: the hook list it joins may be gone before a static's destructor.
    static ModalDialogs* dialogs = [] {
        auto* hook = new ModalDialogs;
        hook->Register();
        return hook;
    }();
    return *dialogs;
}

// The window with a hint at the point, or the nearest of its parents below its frame with one.
wxWindow* HintedWindowAt(const wxPoint& point)
{
    for (wxWindow* w = wxFindWindowAtPoint(point); w; w = w->GetParent()) {
        if (!GetHint(w).empty()) return w;
        if (w->IsTopLevel()) break;
    }
    return nullptr;
}

std::string FirstLine(const std::string& text)
{
    return text.substr(0, text.find('\n'));
}

} // namespace

void SetHint(wxWindow* window, const std::string& text)
{
    if (!window) return;
    std::map<const wxWindow*, std::string>& texts = Texts();
    if (texts.count(window) == 0)
        window->Bind(wxEVT_DESTROY, [window](wxWindowDestroyEvent& event) {
            event.Skip();
            if (event.GetEventObject() == window) Texts().erase(window);
        });
    texts[window] = text;
}

std::string GetHint(const wxWindow* window)
{
    const std::map<const wxWindow*, std::string>& texts = Texts();
    const auto found = texts.find(window);
    return found == texts.end() ? std::string() : found->second;
}

struct ControlHints::State {
    wxWeakRef<wxPopupWindow> Box;
    wxStaticText* Label = nullptr;
    wxWeakRef<wxWindow> Target;
    wxRect TargetArea;
    wxPoint Pointer{-1, -1};
    TWEMStopwatch Rest;
    // The pointer's present rest was looked at; a press holds hints until it moves (from
    // where the next tick finds it: the press asks the server nothing).
    bool Looked = false, Held = false, HoldFromNextTick = false;

    void Show(wxWindow& target, const wxPoint& pointer);
    void Hide();
};

ControlHints::ControlHints() : S(std::make_unique<State>())
{
    Dialogs();
    S->Rest.Start();
}

ControlHints::~ControlHints() = default;

ControlHints& ControlHints::Get()
{
    static ControlHints hints;
    return hints;
}

bool ControlHints::IsShown() const
{
    return S->Box && S->Box->IsShown();
}

const wxWindow* ControlHints::ShownFor() const
{
    return IsShown() ? S->Target.get() : nullptr;
}

void ControlHints::Tick()
{
    const wxPoint pointer = wxGetMousePosition();
    if (S->HoldFromNextTick) {
        S->HoldFromNextTick = false;
        S->Pointer = pointer;
    } else if (pointer != S->Pointer) {
        S->Pointer = pointer;
        S->Rest.Start();
        S->Looked = S->Held = false;
    }
    if (Dialogs().Open > 0) {
        S->Hide();
        return;
    }
    if (IsShown()) {
        const wxWindow* target = S->Target.get();
        if (!target || !target->IsShownOnScreen() || !S->TargetArea.Contains(pointer)) S->Hide();
        return;
    }
    if (S->Held || S->Looked || S->Rest.Elapsed() < Delay) return;
    // Once per rest: finding the window walks every window of the program.
    S->Looked = true;
    if (wxWindow* target = HintedWindowAt(pointer)) S->Show(*target, pointer);
}

void ControlHints::Dismiss()
{
    S->Hide();
    S->Held = S->HoldFromNextTick = true;
    S->Rest.Start();
}

void ControlHints::State::Show(wxWindow& target, const wxPoint& pointer)
{
    MainWindow* frame = GetMainFrame();
    if (!frame) return;
    if (!Box) {
        Box = new wxPopupWindow(frame, wxBORDER_NONE);
        Box->SetBackgroundColour(*wxBLACK);
        Label = new wxStaticText(Box.get(), wxID_ANY, "", wxPoint(Padding, Padding));
        Label->SetBackgroundColour(*wxBLACK);
        Label->SetForegroundColour(*wxWHITE);
        Label->SetFont(wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT));
    }
    const std::string text = GetHint(&target);
    Label->SetLabel(wxString::FromUTF8(text));
    const wxSize label = Label->GetBestSize();
    Label->SetSize(label);
    const wxSize size(label.GetWidth() + 2 * Padding, label.GetHeight() + 2 * Padding);
    Box->SetSize(size);
    const int display = wxDisplay::GetFromPoint(pointer);
    const wxRect screen = wxDisplay(display == wxNOT_FOUND ? 0u : unsigned(display)).GetGeometry();
    wxPoint at(pointer.x, pointer.y + BelowPointer);
    // Above the pointer where there is no room below; never past the screen's edges.
    if (at.y + size.GetHeight() > screen.GetBottom() + 1) at.y = pointer.y - size.GetHeight() - Padding;
    at.x = std::max(screen.x, std::min(at.x, screen.GetRight() + 1 - size.GetWidth()));
    at.y = std::max(screen.y, at.y);
    Box->Move(at);
    Box->Show();
    Box->Raise();
    Target = &target;
    TargetArea = target.GetScreenRect();
    WriteShellLog("hint: ", "shown\t" + std::to_string(at.x) + " " + std::to_string(at.y) + " " +
                                std::to_string(size.GetWidth()) + " " + std::to_string(size.GetHeight()) + "\t" +
                                FirstLine(text));
}

void ControlHints::State::Hide()
{
    Target = nullptr;
    if (!Box || !Box->IsShown()) return;
    Box->Hide();
    WriteShellLog("hint: ", "gone");
}

} // namespace KVX::GUI
