// The doors through which window-system input enters the engine: one guarded callback per
// host slot (one at a time, none while a box of the message centre is open, exceptions
// reported under the callback's name, the posted events run before returning), and the
// message centre's sinks and busy title that the engine window installs.
//
// Map of this file:
//   the guard
//   mouse
//   keys
//   size, idle and close
//   dropped files
//   installing
//   message sinks and the busy title
#include "engine_gui/EngineManagers.h"
#include "engine_gui/KVX_BrushTextureManagerNode.h"
#include "engine_gui/KVX_Gui.h"
#include "engine_gui/KVX_MainWindow.h"
#include "engine_gui/KVX_MapsNode.h"
#include "engine_gui/KVX_ObjectManagerNode.h"
#include "engine_gui/KVX_ViewportPanel.h"
#include "engine_gui/dialogs/KVX_EngineDialog.h"
#include "engine_gui/dialogs/KVX_ImportWindow.h"

#include "brushes/KVX_BrushShapeManager.h"
#include "core/EventPump.h"
#include "core/KVX_Application.h"
#include "core/KVX_UndoManager.h"
#include "core/KVX_WorkerManager.h"
#include "foundation/ErrorReporting.h"
#include "foundation/EventQueue.h"
#include "foundation/FileServices.h"
#include "foundation/StringUtils.h"
#include "foundation/TWEMLanguage.h"
#include "foundation/TWEMSystem.h"
#include "foundation/TWEMTiledImage.h"
#include "foundation/VirtualMemory.h"
#include "foundation/WEMEvent.h"
#include "host/KVX_WindowHost.h"
#include "io/KVX_IOManager.h"
#include "materials/TWEMMaterialMapSource.h"
#include "platform/Sync.h"
#include "scene/KVX_ObjectManager.h"
#include "scene/KVX_ViewportManager.h"
#include "tools/KVX_Tool.h"
#include "tools/KVX_ToolManager.h"

#include <algorithm>
#include <cctype>

namespace {

// ==== the guard ====

constexpr int ReportProblemTextID = 1066;
constexpr int OpenProjectTextID = 381;
constexpr int ProcessingTextID = 227;
constexpr int32_t SaveReminderEvent = 11031;
constexpr int32_t ImportPanelEvent = 15003;
constexpr int32_t ImportImageEvent = 15005;
constexpr int32_t MapsChangedEvent = 12017;
constexpr int32_t MapPanelEvent = 12018;
constexpr int EscapeKey = 27;
constexpr int MinimumBottomPanelHeight = 50;

// Set while a guarded callback runs: a box it opens runs a nested loop whose paints and
// input must not walk into the same tree.
bool g_inCallback = false;

// Holds the re-entry flag for one callback, also when an exception passes.
struct CallbackScope {
    CallbackScope() { g_inCallback = true; }
    ~CallbackScope() { g_inCallback = false; }
    CallbackScope(const CallbackScope&) = delete;
    CallbackScope& operator=(const CallbackScope&) = delete;
};

// A guarded callback's body; tail: the waiting events run afterwards (with a repaint).
template <class F>
void Guarded(const char* functionName, bool tail, F&& body)
{
    if (g_inCallback || IsModalDialogOpen()) return;
    KVX_MainWindow* window = GetActiveMainWindow();
    if (!window) return;
    const CallbackScope scope;
    try {
        body(*window);
    } catch (...) {
        ReportCaughtException(functionName);
    }
    if (!tail) return;
    if (PeekEvent()) RequestRedraw();
    KVX_ProcessEvents();
}

void StorePointer(int x, int y)
{
    WEMSystem().LastPointerX = x;
    WEMSystem().LastPointerY = y;
}

void ResumeSaveReminder()
{
    KVX_Application* app = GetApplication();
    if (app && !app->SaveReminderStopwatch.IsRunning()) app->SaveReminderStopwatch.Resume();
}

void RestartInputStopwatch()
{
    if (KVX_Application* app = GetApplication()) app->LastInputStopwatch.Start();
}

// A tool that draws its own cursor hides the system one over the viewports.
void UpdateCursor(KVX_MainWindow& window)
{
    const KVX_ToolManager* tools = EngineTools();
    const KVX_Tool* tool = tools ? tools->GetCurrentTool() : nullptr;
    if (!tool) {
        ShowArrowCursor();
        return;
    }
    try {
        if (tool->HidesSystemCursor() && dynamic_cast<KVX_ViewportPanel*>(window.GetHoverNode()))
            GetWindowHost().HideCursor();
        else ShowArrowCursor();
    } catch (...) {
        WEMSystem().ShowWarning("%s", UIText(ReportProblemTextID));
        ShowArrowCursor();
    }
}

// After a press: a press outside the viewports ends the tool's key capture, and one on
// another panel than the current viewport's ends the tool's hold on the button.
void AfterButton(KVX_MainWindow& window)
{
    TGui_Node* pressed = window.GetPressedNode();
    if (!pressed) return;
    KVX_ToolManager* tools = EngineTools();
    if (!dynamic_cast<KVX_ViewportPanel*>(pressed) && tools) tools->SetToolKeyCapture(0);
    if (pressed != window.GetCurrentViewportPanel() && IsToolButtonHeld()) ClearToolButtonHeld();
}

// ==== mouse ====

void MouseCB(int button, int state, int x, int y)
{
    Guarded("KVX_MainWindow::MouseCB()", true, [&](KVX_MainWindow& w) {
        StorePointer(x, y);
        // The right button reaches the engine only as Control+left.
        if (WEMSystem().IsControlDown()) button = 2;
        w.OnMouseButton(button, state, x, y);
        AfterButton(w);
    });
}

void DoubleClickCB(int, int x, int y)
{
    Guarded("KVX_MainWindow::DoubleClickCB()", true, [&](KVX_MainWindow& w) {
        StorePointer(x, y);
        w.DoubleClick(x, y);
        AfterButton(w);
    });
}

void MotionCB(int x, int y)
{
    Guarded("KVX_MainWindow::MotionCB()", true, [&](KVX_MainWindow& w) {
        if (w.GetDragSource()) ShowArrowCursor();
        else UpdateCursor(w);
        w.OnMouseDrag(x, y);
    });
}

void PassiveCB(int x, int y)
{
    Guarded("KVX_MainWindow::PassiveCB()", false, [&](KVX_MainWindow& w) {
        try {
            w.ProcessPassiveMouseMotion(x, y);
        } catch (...) {
        }
        if (w.GetPressedNode()) return;
        StorePointer(x, y);
        if (KVX_Application* app = GetApplication()) app->OnIdle();
        if (!dynamic_cast<KVX_ViewportPanel*>(w.GetHoverNode())) w.HideLockIcon();
        w.RecordPointerViewports();
        UpdateCursor(w);
    });
}

// Not guarded against a running callback (a wheel turned during a long command still
// counts), but never while a box is open: the box's own loop must not zoom the view.
void WheelCB(int delta, int x, int y)
{
    KVX_MainWindow* window = GetActiveMainWindow();
    if (!window || IsModalDialogOpen() || IsToolButtonHeld()) return;
    try {
        window->ProcessPassiveMouseMotion(x, y);
        window->ProcessMouseWheel(delta);
        if (PeekEvent()) RequestRedraw();
        KVX_ProcessEvents();
    } catch (...) {
        ReportCaughtException("KVX_MainWindow::WheelCB()");
    }
}

// ==== keys ====

void KeyboardCB(int key, int x, int y)
{
    Guarded("KVX_MainWindow::KeyboardCB()", true, [&](KVX_MainWindow& w) {
        if ((key & 0xFF) == EscapeKey) {
            ShowArrowCursor();
            TGui_Node* popups[] = {w.CloseButtonPopups[0], w.CloseButtonPopups[1], w.ColumnPopups[0],
                                   w.ColumnPopups[1],      w.BrushImageLibrary,    w.BrushShapeLibrary};
            for (TGui_Node* node : popups)
                if (node && node->Visible) node->Hide();
            for (const KVX_EngineDialogRow& row : EngineDialogTable())
                if (TGui_Node* dialog = row.ClosesOnEscape ? row.Member(w) : nullptr; dialog && dialog->Visible)
                    dialog->Hide();
            // An open menu and its submenus close too, and the canvas shows them gone.
            if (w.CloseMenus()) RequestRedraw();
        }
        KVX_ToolManager* tools = EngineTools();
        if (tools && tools->IsToolKeyCaptured()) {
            KVX_WorkerManager* managers = GetManagers();
            KVX_Mesh* mesh = managers && managers->ObjectManager ? managers->ObjectManager->GetCurrentMesh() : nullptr;
            tools->GetCurrentTool()->OnKeyboard(mesh, key & 0xFF);
        }
        ResumeSaveReminder();
        w.ProcessKey(key, x, y, EngineModifierBits());
        RestartInputStopwatch();
    });
}

void SpecialCB(int key, int x, int y)
{
    Guarded("KVX_MainWindow::SpecialCB()", true, [&](KVX_MainWindow& w) {
        ResumeSaveReminder();
        w.ProcessSpecialKey(key, x, y, EngineModifierBits());
        RestartInputStopwatch();
    });
}

// ==== size, idle and close ====

void ReshapeCB(int width, int height)
{
    Guarded("KVX_MainWindow::ReshapeCB()", true, [&](KVX_MainWindow& w) {
        if (width == 0 || height == 0) return;
        TGui_Window* bottom = w.GetMessageWindow();
        // The bottom panel keeps its share of the window; before the first size there is
        // no old height to share and it keeps its own.
        int bottomHeight = bottom ? bottom->Height : 0;
        if (bottom && w.Height > 0) bottomHeight = int(int64_t(bottom->Height) * height / w.Height);
        bottomHeight = std::max(bottomHeight, MinimumBottomPanelHeight);
        w.Reshape(width, height);
        if (KVX_WorkerManager* managers = GetManagers(); managers && managers->BrushShapeManager)
            managers->BrushShapeManager->Invalidate();
        if (bottom) {
            bottom->Height = bottomHeight;
            bottom->SetPosition(bottom->X, height - bottomHeight);
        }
        if (KVX_ViewportManager* views = w.GetViewportManager()) views->RedrawAllViewports();
        RestartInputStopwatch();
    });
}

} // namespace

int EngineModifierBits()
{
    const TWEMSystem& system = WEMSystem();
    return (system.IsShiftDown() ? TGuiShiftBit : 0) | (system.IsControlDown() ? TGuiControlBit : 0) |
           (system.IsAltDown() ? TGuiAltBit : 0);
}

void EngineIdleCB()
{
    if (g_inCallback || IsModalDialogOpen()) return;
    const CallbackScope scope;
    try {
        // A full-disk question of the paging store waits for the GUI thread, engine ready or not.
        VirtualMemoryHandlePendingQuestions();
        if (PeekEvent()) {
            RequestRedraw();
            KVX_ProcessEvents();
        }
        KVX_MainWindow* window = GetActiveMainWindow();
        KVX_Application* app = GetApplication();
        const bool pressed = window && window->GetPressedNode();
        if (app && !pressed && app->SaveReminderInterval > 1e-5f &&
            app->SaveReminderStopwatch.Elapsed() > app->SaveReminderInterval) {
            app->SaveReminderStopwatch.Stop();
            app->SaveReminderStopwatch.Start();
            PostEventID(SaveReminderEvent);
        }
        if (window) window->Idle();
        else RunEngineIdleWork(false);
        if (PeekEvent()) {
            RequestRedraw();
            KVX_ProcessEvents();
        }
    } catch (...) {
        ReportCaughtException("KVX_MainWindow::IdleCB()");
    }
}

bool EngineCloseCB()
{
    if (g_inCallback || IsModalDialogOpen()) return false;
    const CallbackScope scope;
    // A failing question keeps the frame: closing would lose the user's work.
    bool allow = false;
    try {
        // Yes ends the process inside RequestExit; what returns is the user's No.
        KVX_Application* app = GetApplication();
        allow = app ? app->RequestExit() : true;
    } catch (...) {
        ReportCaughtException("KVX_MainWindow::CloseCB()");
    }
    return allow;
}

namespace {

// ==== dropped files ====

std::string ExtensionOf(const std::string& path)
{
    const size_t slash = path.find_last_of("/\\");
    const size_t dot = path.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
    std::string extension = path.substr(dot + 1);
    for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return extension;
}

bool IsUnder(TGui_Node* node, const TGui_Node* ancestor)
{
    for (; node; node = node->Parent)
        if (node == ancestor) return true;
    return false;
}

bool IsImageOpenFormat(const KVX_IOManager& files, const std::string& extension)
{
    for (const ImportExportInfo* info : files.ImageOpenFormats)
        if (info && CompareNoCase(info->Extension.c_str(), extension.c_str()) == 0) return true;
    return false;
}

bool IsImportFormat(const KVX_IOManager& files, const std::string& extension)
{
    for (const ImportExportInfo* info : files.ImportFormats)
        if (info && CompareNoCase(info->Extension.c_str(), extension.c_str()) == 0) return true;
    return false;
}

// True when the drop became one of the posted events (no beep then).
bool HandleDrop(KVX_MainWindow& w, const std::string& path, int x, int y)
{
    TGui_Node* node = TGui_FindNodeAtScreen(&w, x, y);
    if (!node || node == &w) node = TGui_FindNodeAtScreen(w.FirstChild, x, y);
    if (!node) return true; // outside every visible node: ignored, no beep
    KVX_WorkerManager* managers = GetManagers();
    KVX_IOManager* files = managers ? managers->IOManager : nullptr;
    const std::string extension = ExtensionOf(path);
    if (extension == "velvoraprism" || extension == "kovexan") {
        if (files && WEMSystem().Confirm(true, "%s", UIText(OpenProjectTextID))) files->LoadProjectFile(path);
        return true;
    }
    if (!files) return false;
    if (dynamic_cast<KVX_ViewportPanel*>(node)) {
        // Where the engine window shows its dialogs the import window takes the file.
        if (IsImportFormat(*files, extension) && !EmbeddedInShell && w.ImportWindow) {
            w.ImportWindow->Open(path);
            return true;
        }
        if (IsImportFormat(*files, extension)) {
            files->SetCurrentFileName(path);
            if (const ImportExportInfo* format = files->FindFormatByExtension(path); format && format->OpensImportPanel)
                PostEventID(ImportPanelEvent);
            return true;
        }
        if (IsImageOpenFormat(*files, extension)) {
            auto event = std::make_unique<WEMEvent>(ImportImageEvent);
            event->AddStringParameter(path, 0);
            PostEvent(std::move(event));
            return true;
        }
    } else if (w.MapsPanel && IsUnder(node, w.MapsPanel)) {
        if (auto* thumbnail = dynamic_cast<KVX_MapNode*>(node)) {
            if (TWEMMaterialMapSource* map = GetMapSourceByID(thumbnail->MapID)) {
                if (managers->UndoManager) managers->UndoManager->PushMapImageUndo(map, false);
                files->LoadMapSourceImage(map, path);
                if (managers->ViewportManager) managers->ViewportManager->RedrawAllViewports();
            } else {
                WEMSystem().ShowMessage("%s", "Map is NULL");
            }
        } else {
            files->ImportImageMap(path);
        }
        PostEventID(MapsChangedEvent);
        PostEventID(MapPanelEvent);
    }
    if (w.ObjectManagerPanel && IsUnder(node, w.ObjectManagerPanel) && node->DropTemplate &&
        IsImageOpenFormat(*files, extension)) {
        auto event = std::make_unique<WEMEvent>(*node->DropTemplate);
        event->AddStringParameter(path, 0);
        PostEvent(std::move(event));
        return true;
    }
    return false;
}

void OnFileDrop(const char* path, int x, int y)
{
    Guarded("KVX_MainWindow::OnFileDrop()", false, [&](KVX_MainWindow& w) {
        if (!path || !FileExists(path)) return;
        if (HandleDrop(w, path, x, y)) {
            if (PeekEvent()) RequestRedraw();
            KVX_ProcessEvents();
            return;
        }
        WEMSystem().MessageBeep();
        if (PeekEvent()) RequestRedraw();
        KVX_ProcessEvents();
    });
}

void DisplayWrapper()
{
    if (g_inCallback || IsModalDialogOpen()) return;
    KVX_MainWindow* window = GetActiveMainWindow();
    if (!window) return;
    const CallbackScope scope;
    window->DisplayCB();
}

double FrameDueInCB()
{
    KVX_MainWindow* window = GetActiveMainWindow();
    return window ? window->FrameDueIn() : 0.0;
}

bool PointerOverWidget()
{
    KVX_MainWindow* window = GetActiveMainWindow();
    return !window || window->GetHoverNode() != nullptr;
}

} // namespace

// ==== installing ====

void KVX_MainWindow::InstallCallbacks()
{
    MakeActive();
    KVX_HostCallbacks callbacks;
    callbacks.Display = DisplayWrapper;
    callbacks.Reshape = ReshapeCB;
    callbacks.Mouse = MouseCB;
    callbacks.DoubleClick = DoubleClickCB;
    callbacks.Motion = MotionCB;
    callbacks.PassiveMotion = PassiveCB;
    callbacks.Wheel = WheelCB;
    callbacks.Keyboard = KeyboardCB;
    callbacks.Special = SpecialCB;
    callbacks.Idle = EngineIdleCB;
    callbacks.Close = EngineCloseCB;
    callbacks.DroppedFile = OnFileDrop;
    callbacks.FrameDueIn = FrameDueInCB;
    (Host ? *Host : GetWindowHost()).InstallCallbacks(callbacks);
    SetPointerOverWidgetTest(PointerOverWidget);
    // The viewports place their GL rectangles from the canvas' lower edge.
    SetCanvasHeightSource([] { return int32_t(GetCanvasHeight()); });
}

// ==== message sinks and the busy title ====

namespace {

std::string g_lastTitle;

bool ContainsTraceMarker(const char* text)
{
    for (const char* p = text; *p; ++p)
        if (std::toupper(static_cast<unsigned char>(p[0])) == 'G' && p[1] &&
            std::toupper(static_cast<unsigned char>(p[1])) == 'G' && p[2] &&
            std::toupper(static_cast<unsigned char>(p[2])) == 'G' && p[3] == '-')
            return true;
    return false;
}

// The message centre has finished its start and the window exists.
KVX_MainWindow* ReadyWindow()
{
    const KVX_Application* app = GetApplication();
    if (!app || !app->EngineReady) return nullptr;
    return GetActiveMainWindow();
}

} // namespace

void NumberedTextSink(int32_t number, const char* text)
{
    KVX_MainWindow* window = ReadyWindow();
    if (!window || !text) return;
    // Off the GUI thread or during a frame the widget tree is not touched: the message
    // waits for the end of the frame.
    if (WEMSystem().IsDrawing() || !WEMSystem().IsGuiThread()) {
        window->QueueMessage(text, number, 2);
        return;
    }
    platform::CriticalSectionLock lock(MessageLock());
    if (window->GetMessageList()) window->AddMessage(window->GetMessageList(), text, true, false, true, number);
}

void TraceLineSink(const char* text)
{
    KVX_MainWindow* window = ReadyWindow();
    if (!window || !text || !ContainsTraceMarker(text)) return;
    if (!WEMSystem().IsGuiThread()) {
        window->QueueMessage(text, 0, 3);
        return;
    }
    platform::CriticalSectionLock lock(MessageLock());
    if (!window->GetMessageList()) return;
    const bool flash = FlashOnRepeat;
    FlashOnRepeat = false;
    window->AddMessage(window->GetMessageList(), text, true, false, false, -1);
    FlashOnRepeat = flash;
}

void ClearMessages()
{
    KVX_MainWindow* window = ReadyWindow();
    if (!window) return;
    // As the numbered texts: in order with them, after the frame or on the GUI thread.
    if (WEMSystem().IsDrawing() || !WEMSystem().IsGuiThread()) {
        window->QueueMessage("", 0, KVX_PendingMessage::ClearKind);
        return;
    }
    platform::CriticalSectionLock lock(MessageLock());
    if (window->GetMessageList()) window->GetMessageList()->DeleteChildren();
}

void BusyTitleTick()
{
    TWEMSystem& system = WEMSystem();
    KVX_MainWindow* window = GetActiveMainWindow();
    KVX_Application* app = GetApplication();
    if (system.IsDrawing() || !window || !app) return;
    if (++window->BusyPhase > 5) window->BusyPhase = 0;
    std::string title = app->ProductName;
    if (system.IsBusy()) {
        const char* caption = app->GetProgressText();
        title += "-";
        title += caption && *caption ? caption : UIText(ProcessingTextID);
        title.append(size_t(window->BusyPhase), '.');
    }
    if (title == g_lastTitle) return;
    g_lastTitle = title;
    SetMainFrameTitle(title.c_str());
}

void InstallMessageSinks()
{
    TWEMSystem& system = WEMSystem();
    system.SetTickCallback(BusyTitleTick);
    system.SetNumberedTextCallback(NumberedTextSink);
    system.SetToolTextCallback(TraceLineSink);
    system.SetClearMessagesCallback(ClearMessages);
}

void RemoveMessageSinks()
{
    TWEMSystem& system = WEMSystem();
    system.SetTickCallback(nullptr);
    system.SetNumberedTextCallback(nullptr);
    system.SetToolTextCallback(nullptr);
    system.SetClearMessagesCallback(nullptr);
}
