// The shell's main frame, the system window around the canvas that the engine main window
// (engine_gui/KVX_MainWindow.cpp) draws into: see MainWindow.h.
//
// Map of this file:
//   construction   the frame, its timers, the canvas, the bars and the title label
//   layout         LayoutWindows, PlaceBarButtons
//   ticks          the 16 ms redraw tick and the 200 ms idle tick
//   events         close, size, move, dropped files, pointer leaving
//   message strip  the message-centre callbacks, the queue, status and detail lines, flash
#include "gui/MainWindow.h"

#include "core/KVX_Application.h"
#include "foundation/EventQueue.h"
#include "foundation/TWEMLanguage.h"
#include "foundation/TWEMSystem.h"
#include "gui/BaseWindowUtilitiesPanel.h"
#include "gui/ControlHints.h"
#include "gui/HostCallbackTable.h"
#include "gui/KVX_WX_App.h"
#include "gui/KVX_WX_GL_Canvas.h"
#include "gui/MenuFrame.h"
#include "gui/MessageText.h"
#include "gui/ShellHosts.h"
#include "gui/WindowProperties.h"
#include "gui/XInputTabletHook.h"
#include "gui/controls/KVXwxComboBox.h"
#include "gui/controls/KVXwxStaticText.h"
#include "gui/panels/BrushPanels.h"
#include "host/KVX_WindowHost.h"
#include "platform/FileSystem.h"

#include <wx/button.h>
#include <wx/dcclient.h>
#include <wx/listbox.h>
#include <wx/stattext.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace KVX::GUI {

namespace {

constexpr int MenuTextID = 1754, MenuHintID = 1755, LayersTextID = 1742, LayersHintID = 1743;
const wxColour FrameBackground(240, 240, 255);
const wxColour BarBackground(229, 229, 247);
// The brush tip strip at the left of the bottom bar.
constexpr int BrushTipX = 4, BrushTipY = 2, BrushTipWidth = 68;
const wxColour FlashColour(255, 255, 64);

MessageQueue& Messages()
{
    static MessageQueue queue;
    return queue;
}

} // namespace

// Every line of the strip and every box also go to $VP_LOG_FILE when it is set: the
// end-to-end tests keep it beside their screenshot.
void WriteShellLog(const char* mark, const std::string& text)
{
    static FILE* log = [] {
        const char* path = std::getenv("VP_LOG_FILE");
        return path && *path ? platform::OpenRegularFileForWriting(path, true) : nullptr;
    }();
    if (!log) return;
    std::fprintf(log, "%s%s\n", mark, text.c_str());
    std::fflush(log);
}

namespace {

void DrainMessages()
{
    if (MainWindow* frame = GetMainFrame()) frame->ShowQueuedMessages();
}

// Lines come from any thread: they queue for the GUI thread, which shows them in order.
void QueueLine(MessageLine::Kind kind, const char* text)
{
    const bool first = Messages().Push({kind, text ? text : ""});
    if (WEMSystem().IsGuiThread()) DrainMessages();
    else if (first && wxTheApp) wxTheApp->CallAfter([] { DrainMessages(); });
}

void StatusLineCallback(const char* text)
{
    QueueLine(MessageLine::Status, text);
}
void WarningLineCallback(const char* text)
{
    QueueLine(MessageLine::Warning, text);
}
void DetailsTextCallback(const char* text)
{
    QueueLine(MessageLine::Details, text);
}
void StatusRepeatCallback(const char* text)
{
    QueueLine(MessageLine::Repeat, text);
}

bool EngineReadyToDraw()
{
    const KVX_Application* app = GetApplication();
    return app && app->EngineReady;
}

} // namespace

MainWindow* GetMainFrame()
{
    KVX_WX_App* app = GetApp();
    return app ? app->GetMainWindow() : nullptr;
}

// ==== construction ====

MainWindow::MainWindow()
    : wxFrame(nullptr, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize, wxDEFAULT_FRAME_STYLE, "frame"),
      ReadyToDraw(EngineReadyToDraw),
      IdleTimer(this, IdleTimerID),
      RedrawTimer(this, RedrawTimerID),
      DueFrameTimer(this, DueFrameTimerID)
{
    SetMinSize(wxSize(800, 600));
    DragAcceptFiles(true);
    // Its watch of modal dialogs set up before the first one opens.
    ControlHints::Get();
    Bind(wxEVT_TIMER, &MainWindow::OnTimer, this);
    Bind(wxEVT_ERASE_BACKGROUND, [](wxEraseEvent&) {});
    Bind(wxEVT_CLOSE_WINDOW, &MainWindow::OnClose, this);
    Bind(wxEVT_ENTER_WINDOW, [](wxMouseEvent&) {});
    Bind(wxEVT_LEAVE_WINDOW, &MainWindow::OnLeaveWindow, this);
    Bind(wxEVT_MOVE, &MainWindow::OnMove, this);
    Bind(wxEVT_SIZE, &MainWindow::OnSize, this);
    Bind(wxEVT_DISPLAY_CHANGED, [this](wxDisplayChangedEvent& event) {
        event.Skip();
        MenuWorkArea = wxRect();
    });
    Bind(wxEVT_DROP_FILES, &MainWindow::OnDropFiles, this);
    IdleTimer.Start(200);
    RedrawTimer.Start(16);
    SetClientSize(800, 600);
    SetBackgroundColour(FrameBackground);
    CreateCanvasAndOverlays();
    CreateBars();
    CreateTitleLabel();
    BindEmptyKeyDown(this);
}

MainWindow::~MainWindow()
{
    if (KVX_WX_App* app = GetApp()) app->ForgetFrames(this);
    IdleTimer.Stop();
    RedrawTimer.Stop();
    DueFrameTimer.Stop();
    WEMSystem().SetStatusCallback(nullptr);
    WEMSystem().SetWarningCallback(nullptr);
    WEMSystem().SetDetailsCallback(nullptr);
    WEMSystem().SetStatusRepeatCallback(nullptr);
    WEMSystem().SetWarningRepeatCallback(nullptr);
}

void MainWindow::CreateCanvasAndOverlays()
{
    Canvas = new KVX_WX_GL_Canvas(this, wxPoint(0, TopBarHeight), wxSize(800, 600 - TopBarHeight - MessageAreaHeight));
    // A right press opens the tool menu and never reaches the engine.
    Canvas->Bind(wxEVT_RIGHT_DOWN, &MainWindow::ShowToolMenu, this);
    CreateViewportOverlays();
    // The pen's pressure: the tablet starts once the canvas' window exists.
    AttachXInputTablet(*Canvas);
    Canvas->Show();
    Canvas->Refresh(false);
}

void MainWindow::CreateBars()
{
    // Each bar button keeps the width that fits its label at the standard font.
    const auto addButton =
        [](BaseWindowUtilitiesPanel* bar, const char* label, const char* tooltip, const char* command) {
        bar->SetTargetPanel(bar);
        wxButton* button = bar->AddCommandButton(label, tooltip, CommandFor(command));
        bar->ClearTargetPanel();
        SetControlFontSize(button, 14);
        button->SetSize(button->GetSize().GetWidth(), 26);
        return button;
    };
    TopBar = new BaseWindowUtilitiesPanel(this, wxPoint(0, 0), wxSize(800, TopBarHeight));
    ToolSettingsButton = addButton(TopBar, "Tool Settings", nullptr, "SetActionPanelMode_CurrentToolShowPanel");
    MenuButton = addButton(TopBar, UIText(MenuTextID), UIText(MenuHintID), "ToggleMenuFrame");

    BottomBar = new BaseWindowUtilitiesPanel(this, wxPoint(0, 600 - MessageAreaHeight), wxSize(800, MessageAreaHeight));
    Filler = new wxPanel(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxBORDER_SIMPLE, "panel");

    LayersButton = addButton(BottomBar, UIText(LayersTextID), UIText(LayersHintID), "ShowLayersInManager");
    LayerBox = new KVXwxComboBox(BottomBar, wxID_ANY, "[item]", wxDefaultPosition, wxSize(150, 26), 0, nullptr,
                                 wxCB_READONLY | wxCB_DROPDOWN);
    SetControlFontSize(LayerBox, 14);
    MessageToggleButton = addButton(BottomBar, "Expand Messages", nullptr, "ToggleMessagesExpanded");

    StatusList = new wxListBox(BottomBar, wxID_ANY, wxPoint(10, 30), wxSize(400, MessageAreaHeight - 20), 0, nullptr, 0,
                               wxDefaultValidator, "listBox");
    SetControlFontSize(StatusList, 14);
    StatusListColour = StatusList->GetBackgroundColour();
    DetailsList = new wxListBox(BottomBar, wxID_ANY, wxPoint(420, 30), wxSize(400, MessageAreaHeight - 20), 0, nullptr,
                                0, wxDefaultValidator, "listBox");
    SetControlFontSize(DetailsList, 14);

    TWEMSystem& system = WEMSystem();
    system.SetStatusCallback(StatusLineCallback);
    system.SetWarningCallback(WarningLineCallback);
    system.SetDetailsCallback(DetailsTextCallback);
    system.SetStatusRepeatCallback(StatusRepeatCallback);
    system.SetWarningRepeatCallback(StatusRepeatCallback);

    TopBar->SetBackgroundColour(BarBackground);
    BottomBar->SetBackgroundColour(BarBackground);
    Filler->SetBackgroundColour(BarBackground);

    BrushTip =
        new MiniBrushTipPanel(BottomBar, wxPoint(BrushTipX, BrushTipY), wxSize(BrushTipWidth, MessageAreaHeight));
    BrushTip->SetBackgroundColour(BarBackground);
}

void MainWindow::RefreshBrushTipArea()
{
    if (BrushTip) BrushTip->Rebuild();
}

void MainWindow::CreateTitleLabel()
{
    auto* title =
        new KVXwxStaticText(TopBar, wxID_ANY, "velvoraPrism", wxPoint(10, -7), wxDefaultSize, 0, "staticText");
    title->SetForegroundColour(*wxWHITE);
    wxFont font = title->GetFont();
    font.SetPixelSize(wxSize(0, 26));
    font.SetWeight(wxFONTWEIGHT_BOLD);
    title->SetOwnFont(font);
    // Sized to its text and centred in the bar: this toolkit sets the text lower in its
    // label than the position -7 was made for, which cut the letters' tops off.
    wxClientDC dc(title);
    dc.SetFont(font);
    const wxSize text = dc.GetTextExtent(title->GetLabel());
    title->SetSize(10, (TopBarHeight - text.GetHeight()) / 2, text.GetWidth(), text.GetHeight());
    title->Bind(wxEVT_LEFT_DOWN, [](wxMouseEvent&) { RunNamedCommand("ClickApplicationName"); });
}

// Keys reach the engine and the hotkeys only through the application's event filter.
void MainWindow::BindEmptyKeyDown(wxWindow* window)
{
    window->Bind(wxEVT_KEY_DOWN, [](wxKeyEvent&) {});
    for (wxWindow* child : window->GetChildren()) BindEmptyKeyDown(child);
}

void MainWindow::FreezeBars()
{
    TopBar->Freeze();
    BottomBar->Freeze();
}

void MainWindow::ThawBars()
{
    if (TopBar->IsFrozen()) TopBar->Thaw();
    if (BottomBar->IsFrozen()) BottomBar->Thaw();
}

void MainWindow::SetBlankCanvasCursor()
{
    Canvas->SetCursor(wxCursor(wxCURSOR_BLANK));
}

void MainWindow::SetArrowCursors()
{
    SetCursor(wxCursor(wxCURSOR_ARROW));
    Canvas->SetCursor(wxCursor(wxCURSOR_ARROW));
}

// ==== layout ====

void MainWindow::LayoutWindows()
{
    ++LayoutCount;
    RescaleMenuFrame();
    const wxSize client = GetClientSize();
    const FrameLayout l = ComputeFrameLayout(client.GetWidth(), client.GetHeight(), MessageAreaHeight);
    const auto place = [](wxWindow* w, const FrameRect& r) {
        if (w) w->SetSize(r.X, r.Y, r.Width, r.Height);
    };
    place(TopBar, l.TopBar);
    place(Canvas, l.Canvas);
    place(BottomBar, l.BottomBar);
    if (BrushTip) {
        BrushTip->SetSize(BrushTipX, BrushTipY, BrushTipWidth, l.BottomBar.Height);
        BrushTip->Show();
    }
    place(Filler, l.Filler);
    // A canvas as wide as the frame leaves the filler no room: the toolkit keeps a window
    // sized to nothing where it was, drawn over the canvas.
    if (Filler) Filler->Show(l.Filler.Width > 0 && l.Filler.Height > 0);
    place(StatusList, l.StatusList);
    place(DetailsList, l.DetailsList);
    PlaceBarButtons();
    RefreshViewportOverlays();
}

void MainWindow::ScheduleRelayout()
{
    ResizeStopwatch.Start();
}

void MainWindow::PlaceBarButtons()
{
    const int bw = BottomBar->GetSize().GetWidth();
    const int tw = TopBar->GetSize().GetWidth();
    LayerBox->Move(bw - LayerBox->GetSize().GetWidth() - 4, 2);
    LayersButton->Move(LayerBox->GetPosition().x - LayersButton->GetSize().GetWidth() - 2, 2);
    MessageToggleButton->Move((bw - MessageToggleButton->GetSize().GetWidth()) / 2, 2);
    ToolSettingsButton->Move(tw - ToolSettingsButton->GetSize().GetWidth() - 4, 2);
    MenuButton->Move((tw - MenuButton->GetSize().GetWidth()) / 2, 2);
}

// ==== ticks ====

bool MainWindow::IsAlive() const
{
    return GetMainFrame() == this && !IsIconized();
}

void MainWindow::OnTimer(wxTimerEvent& event)
{
    if (event.GetId() == RedrawTimerID) OnRedrawTick();
    else if (event.GetId() == DueFrameTimerID) OnDueFrame();
    else if (event.GetId() == IdleTimerID) OnIdleTick();
    else event.Skip();
}

void MainWindow::OnRedrawTick()
{
    if (!IsAlive()) return;
    ControlHints::Get().Tick();
    ShowQueuedMessages();
    if (!ReadyToDraw || !ReadyToDraw()) return;
    // A drag's place the toolkit's motions did not bring, just before the paint that shows it.
    Canvas->PollHeldPointer();
    PaintPending();
    FollowViewportLayout();
    if (OverlaysRaiseDue && !InNestedLoop()) {
        OverlaysRaiseDue = false;
        RaiseViewportOverlays();
    }
    if (HoldsFrozenWindows()) {
        // Frozen windows stay frozen while the user is still dragging the border.
        if (ResizeStopwatch.Elapsed() <= 0.25) return;
        ResizeStopwatch.Stop();
        if (KVX_WX_App* app = GetApp()) app->RelayoutWindows();
    }
    if (KVX_WX_App* app = GetApp()) app->ThawWindows();
}

void MainWindow::PaintWhenDue()
{
    if (!RedrawPending || DueFrameTimer.IsRunning()) return;
    const auto dueIn = HostCallbackTable().FrameDueIn;
    const double seconds = dueIn ? dueIn() : 0.0;
    // Not before the tick would come anyway; a timer in whole milliseconds, never early.
    const int ms = std::max(1, int(std::ceil(seconds * 1000.0)));
    if (ms >= RedrawTimer.GetInterval()) return;
    DueFrameTimer.StartOnce(ms);
}

void MainWindow::OnDueFrame()
{
    if (!IsAlive() || !RedrawPending) return;
    Canvas->PollHeldPointer();
    PaintPending();
}

void MainWindow::PaintPending()
{
    if (!IsAlive() || !RedrawPending || !ReadyToDraw || !ReadyToDraw()) return;
    RedrawPending = false;
    Canvas->PaintNow();
}

void MainWindow::OnIdleTick()
{
    if (!IsAlive()) return;
    if (!wxTheApp || !wxTheApp->IsActive()) return;
    if (KVX_WX_App* app = GetApp()) app->ReleaseDiscarded();
    if (KVX_IdleFn idle = HostCallbackTable().Idle) idle();
    if (FlashStopwatch.IsRunning() && StatusList && FlashStopwatch.Elapsed() > 0.5) {
        StatusList->SetBackgroundColour(StatusListColour);
        FlashStopwatch.Stop();
        StatusList->Refresh(false);
    }
}

// ==== events ====

void MainWindow::OnClose(wxCloseEvent& event)
{
    bool (*close)() = HostCallbackTable().Close;
    if (!close) return; // neither closed nor vetoed
    if (close()) {
        // No later window event may reach the engine while the frame goes.
        ClearHostCallbacks();
        event.Skip();
        return;
    }
    if (event.CanVeto()) event.Veto();
}

void MainWindow::OnSize(wxSizeEvent& event)
{
    // Only a real resize holds the frozen windows (the menu frame among them) until it ends.
    if (event.GetSize() != SizeAtLastSizeEvent) ResizeStopwatch.Start();
    SizeAtLastSizeEvent = event.GetSize();
    event.Skip();
}

void MainWindow::OnMove(wxMoveEvent& event)
{
    if (KVX_WX_App* app = GetApp(); app && app->rescaleMenuFrame) {
        if (app->GetMenuFrame()) app->GetMenuFrame()->Hide();
        app->MenuFramePlaced = false;
    }
    PlaceViewportOverlays();
    event.Skip();
}

void MainWindow::OnDropFiles(wxDropFilesEvent& event)
{
    if (!IsAlive() || event.GetNumberOfFiles() < 1) return;
    const std::string path = WxToCString(event.GetFiles()[0]);
    if (auto drop = HostCallbackTable().DroppedFile) {
        const wxPoint at = event.GetPosition() - Canvas->GetPosition();
        drop(path.c_str(), at.x, at.y);
        ::RequestRedraw();
    }
}

void MainWindow::OnLeaveWindow(wxMouseEvent& event)
{
    ::ShowArrowCursor();
    event.Skip();
}

// ==== message strip ====

void MainWindow::ShowQueuedMessages()
{
    for (MessageLine& line : Messages().TakeAll()) {
        switch (line.What) {
        case MessageLine::Status:
            WriteShellLog("> ", line.Text);
            ShowStatusLine(line.Text.c_str());
            break;
        case MessageLine::Warning:
            WriteShellLog("! ", line.Text);
            ShowWarningLine(line.Text.c_str());
            break;
        case MessageLine::Details:
            WriteShellLog("details: ", line.Text);
            AddMessageLines(DetailsList, line.Text.c_str(), true);
            break;
        case MessageLine::Repeat: FlashStatusList(); break;
        }
    }
}

void MainWindow::ShowStatusLine(const char* text)
{
    AddStatusLine((std::string("> ") + (text ? text : "")).c_str());
}

void MainWindow::ShowWarningLine(const char* text)
{
    AddStatusLine((std::string("! ") + (text ? text : "")).c_str());
    FlashStatusList();
}

void MainWindow::AddStatusLine(const char* line)
{
    if (!line || !*line) return;
    if (LastStatusLine == line) {
        FlashStatusList();
        return;
    }
    AddMessageLines(StatusList, line, false);
    LastStatusLine = line;
}

void MainWindow::AddMessageLines(wxListBox* list, const char* text, bool replace)
{
    if (!ReadyToDraw || !ReadyToDraw() || !StatusList || !DetailsList || !list) return;
    const std::string cleaned = CleanMessageText(text ? text : "");
    if (KVX_WX_App* app = GetApp()) app->FreezeWindows();
    wxClientDC dc(list);
    dc.SetFont(list->GetFont());
    const auto width = [&dc](const std::string& s) { return dc.GetTextExtent(wxString::FromUTF8(s)).GetWidth(); };
    const std::vector<std::string> entries = SplitMessageEntries(cleaned, replace, list->GetSize().GetWidth(), width);
    if (replace) list->Clear();
    wxArrayString items;
    for (const std::string& e : entries) items.Add(wxString::FromUTF8(e));
    if (!items.empty()) list->Insert(items, 0);
    if (!replace)
        while (list->GetCount() > unsigned(MaxStatusEntries)) list->Delete(list->GetCount() - 1);
    // The toolkit keeps the entry that was on top in place, so entries inserted above it
    // would stay out of view: the newest goes on top, whatever the list was scrolled to.
    if (!items.empty()) list->SetFirstItem(0);
}

void MainWindow::FlashStatusList()
{
    if (!StatusList) return;
    StatusList->SetBackgroundColour(FlashColour);
    FlashStopwatch.Start();
    StatusList->Refresh(false);
}

void MainWindow::ToggleMessagesExpanded()
{
    MessagesExpanded = !MessagesExpanded;
    MessageAreaHeight = MessagesExpanded ? ExpandedMessageHeight : CollapsedMessageHeight;
    MessageToggleButton->SetLabel(MessagesExpanded ? "Collapse Messages" : "Expand Messages");
    if (KVX_WX_App* app = GetApp()) app->RelayoutWindows();
}

} // namespace KVX::GUI
