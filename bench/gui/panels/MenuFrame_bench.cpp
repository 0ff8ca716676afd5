// What a user waits for after nearly every command while the menu frame shows the Paint
// Brush's options (the main menu, the "Paint Tools" list and the tool page):
//   RefreshAll/Fitted, RefreshAll/Rescaled  the application's RefreshAll, from the call
//       until the next tick's thaw has run and the frame has handled its paint events, with
//       rescaleMenuFrame off and on; the windows it discarded released, as the idle tick
//       does. Counter: controls, the windows one refresh makes.
//   BareControls  baseline, same run: the same number of the same toolkit controls made on a
//       bare panel of a shown frame, painted and destroyed.
// Needs an X display; skipped without one. Release builds only give figures that count.
#include "InProcessShell.h"
#include "core/KVX_WorkerManager.h"
#include "gui/KVX_WX_App.h"
#include "gui/MainWindow.h"
#include "gui/MenuFrame.h"
#include "gui/controls/KVXwxComboBox.h"
#include "gui/controls/wxFloatSpinCtrl.h"
#include "tests/support/TestEngine.h"
#include "tools/KVX_ToolManager.h"

#include <benchmark/benchmark.h>

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/frame.h>
#include <wx/panel.h>
#include <wx/statline.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <vector>

namespace {

using namespace KVX::GUI;

// The toolkit control each window of the frame is made of.
enum class Kind { Text, Line, Check, Button, Field, Panel, Control };

struct Shell {
    TestShellApp* App = nullptr;
    std::unique_ptr<TestEngine> Engine;
};

Shell* StartShell()
{
    static Shell* shell = []() -> Shell* {
        const char* display = std::getenv("DISPLAY");
        if (!display || !*display) return nullptr;
        auto* made = new Shell;
        made->App = StartTestShell();
        if (!made->App) return nullptr;
        made->Engine = std::make_unique<TestEngine>();
        made->App->GetMainWindow()->ReadyToDraw = [] { return true; };
        made->App->GetMainWindow()->Show();
        return made;
    }();
    return shell;
}

// The frame showing the Paint Brush's options, made anew for the setting.
bool ShowPaintBrush(Shell& shell, bool rescaled)
{
    KVX_WX_App& app = *shell.App;
    KVX_ToolManager& tools = *shell.Engine->Managers->ToolManager;
    KVX_Tool* brush = tools.FindToolByName("Paint Brush");
    if (!brush) return false;
    tools.SetCurrentTool(nullptr, brush);
    app.rescaleMenuFrame = rescaled;
    app.semiTransparentMenu = false;
    app.CreateMenuFrame();
    MenuFrame::CurrentSecondaryMenu = 1007;
    MenuFrame::ActionPanelMode = 1;
    app.ShowMenuFrame();
    PumpUntil(std::chrono::seconds(10), [&] { return app.GetMenuFrame()->IsShownOnScreen(); });
    app.ThawWindows();
    app.ReleaseDiscarded();
    Pump(std::chrono::milliseconds(200));
    return true;
}

// The thaw of the next 16 ms tick, the paint events, the release of the next idle tick.
void FinishRefresh(KVX_WX_App& app)
{
    app.ThawWindows();
    app.GetMenuFrame()->Update();
    app.ReleaseDiscarded();
}

void Census(wxWindow* window, std::vector<Kind>& out)
{
    for (wxWindow* child : window->GetChildren()) {
        if (dynamic_cast<wxStaticText*>(child)) out.push_back(Kind::Text);
        else if (dynamic_cast<wxStaticLine*>(child)) out.push_back(Kind::Line);
        else if (dynamic_cast<wxCheckBox*>(child)) out.push_back(Kind::Check);
        else if (dynamic_cast<wxButton*>(child)) out.push_back(Kind::Button);
        else if (dynamic_cast<wxTextCtrl*>(child)) out.push_back(Kind::Field);
        else if (dynamic_cast<KVXwxComboBox*>(child)) out.push_back(Kind::Control);
        else out.push_back(Kind::Panel);
        Census(child, out);
    }
}

// The windows one refresh makes: those of the three columns below their panels.
std::vector<Kind> RefreshedWindows(MenuFrame& menu)
{
    std::vector<Kind> kinds;
    for (wxWindow* column :
         {static_cast<wxWindow*>(menu.GetMainMenuPanel()), static_cast<wxWindow*>(menu.GetSecondaryMenuPanel()),
          static_cast<wxWindow*>(menu.GetActionPanel())})
        Census(column, kinds);
    return kinds;
}

void BM_RefreshAll(benchmark::State& state)
{
    Shell* shell = StartShell();
    if (!shell || !ShowPaintBrush(*shell, state.range(0) != 0)) {
        state.SkipWithError("no X display or no Paint Brush");
        return;
    }
    KVX_WX_App& app = *shell->App;
    for (auto _ : state) {
        app.RefreshAll();
        FinishRefresh(app);
    }
    state.counters["controls"] = double(RefreshedWindows(*app.GetMenuFrame()).size());
    app.GetMenuFrame()->Hide();
}
BENCHMARK(BM_RefreshAll)->Name("RefreshAll/Fitted")->Arg(0)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_RefreshAll)->Name("RefreshAll/Rescaled")->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_BareControls(benchmark::State& state)
{
    Shell* shell = StartShell();
    if (!shell || !ShowPaintBrush(*shell, false)) {
        state.SkipWithError("no X display or no Paint Brush");
        return;
    }
    const std::vector<Kind> kinds = RefreshedWindows(*shell->App->GetMenuFrame());
    shell->App->GetMenuFrame()->Hide();
    auto* frame = new wxFrame(nullptr, wxID_ANY, "bare", wxPoint(100, 100), wxSize(760, 488));
    auto* panel = new wxPanel(frame, wxID_ANY, wxPoint(0, 0), wxSize(760, 488));
    frame->Show();
    PumpUntil(std::chrono::seconds(10), [&] { return frame->IsShownOnScreen(); });
    for (auto _ : state) {
        int n = 0;
        for (const Kind kind : kinds) {
            const wxPoint at((n % 3) * 250, (n / 3) % 20 * 24);
            const wxSize size(240, 20);
            ++n;
            switch (kind) {
            case Kind::Text: new wxStaticText(panel, wxID_ANY, "Paint Brush", at, size); break;
            case Kind::Line: new wxStaticLine(panel, wxID_ANY, at, size); break;
            case Kind::Check: new wxCheckBox(panel, wxID_ANY, "Fade By Angle", at, size); break;
            case Kind::Button: new wxButton(panel, wxID_ANY, "Reset", at, size); break;
            case Kind::Field: new wxTextCtrl(panel, wxID_ANY, "10", at, size); break;
            case Kind::Panel:
            case Kind::Control: new wxPanel(panel, wxID_ANY, at, size); break;
            }
        }
        frame->Update();
        panel->DestroyChildren();
    }
    state.counters["controls"] = double(kinds.size());
    frame->Destroy();
}
BENCHMARK(BM_BareControls)->Name("BareControls")->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace
