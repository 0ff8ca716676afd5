// Map of this file:
//   window host   the callback table, repaints, canvas, cursors, frame, screen, pointer
//   desktop host  boxes, file, text and colour dialogs, clipboard, bell
//   shell host    the frames the engine asks for
//   key states    the live Escape, Alt, Control and Shift
#include "gui/ShellHosts.h"

#include "core/KVX_ShellOptions.h"
#include "engine_gui/KVX_MainWindow.h"
#include "foundation/EventQueue.h"
#include "foundation/StringUtils.h"
#include "foundation/TWEMLanguage.h"
#include "foundation/TWEMSystem.h"
#include "foundation/TWEMThingy.h"
#include "foundation/WEMEvent.h"
#include "gui/EventDispatch.h"
#include "gui/FrameLog.h"
#include "gui/HostCallbackTable.h"
#include "gui/KVX_WX_App.h"
#include "gui/KVX_WX_GL_Canvas.h"
#include "gui/MainWindow.h"
#include "gui/MenuFrame.h"
#include "gui/WindowProperties.h"
#include "tgui/TGui_Window.h"

#include <wx/clipbrd.h>
#include <wx/colordlg.h>
#include <wx/display.h>
#include <wx/filedlg.h>
#include <wx/msgdlg.h>
#include <wx/textdlg.h>
#include <wx/toplevel.h>
#include <wx/utils.h>
#include <wx/weakref.h>

#include <cctype>
#include <cstdint>
#include <filesystem>

namespace KVX::GUI {

namespace {

// x in the high half, y in the low: one atomic word, so a reader never sees half a move.
std::atomic<uint64_t> g_pointer{0};
// Turns true with the first stored position and is not reset; until then g_pointer holds only its
// initial zeros.
std::atomic<bool> g_pointerKnown{false};

// The engine's text-entry window's own title, and its refusal of a name in use.
constexpr int RenameTitleTextID = 563, NameInUseTextID = 1215;

// The program's strings are taken as UTF-8. FromUTF8 gives an empty string for bytes that are not
// valid UTF-8, so a badly encoded text shows as nothing rather than as wrong letters.
wxString Wx(const std::string& text)
{
    return wxString::FromUTF8(text);
}

} // namespace

// ==== window host ====

void StorePointerPosition(int x, int y)
{
    // Each value passes through uint32_t first: a negative y widened directly would fill the upper
    // half with ones and destroy x. For x = -1, y = 5 the word is 0xFFFFFFFF00000005.
    g_pointer.store((uint64_t(uint32_t(x)) << 32) | uint32_t(y));
    g_pointerKnown.store(true);
}

int WxWindowHost::GetScreenWidth()
{
    // Display 0 is measured, whichever display the frame is on; GetScreenHeight uses the same one,
    // so the two values belong together.
    return wxDisplay(0u).GetGeometry().GetWidth();
}

int WxWindowHost::GetScreenHeight()
{
    return wxDisplay(0u).GetGeometry().GetHeight();
}

// Without a main frame nothing happens. A null title keeps the title the frame has, unlike
// SetMainFrameTitle, where null clears it. The relayout comes last so that it works from the new
// size.
void WxWindowHost::PlaceWindow(int x, int y, int width, int height, const char* title)
{
    MainWindow* frame = GetMainFrame();
    if (!frame) return;
    frame->SetSize(width, height);
    frame->Move(x, y);
    if (title) frame->SetTitle(wxString::FromUTF8(title));
    if (KVX_WX_App* app = GetApp()) app->RelayoutWindows();
}

void WxWindowHost::InstallCallbacks(const KVX_HostCallbacks& callbacks)
{
    // The whole table is overwritten, Idle included: an idle function set earlier through
    // SetIdleCB gives way to the one in callbacks, so a separate SetIdleCB has to come after this
    // call.
    HostCallbackTable() = callbacks;
}

void WxWindowHost::SetIdleCB(KVX_IdleFn idle)
{
    HostCallbackTable().Idle = idle;
}

KVX_IdleFn WxWindowHost::GetIdleCB()
{
    return HostCallbackTable().Idle;
}

void WxWindowHost::ShowArrowCursor()
{
    if (MainWindow* frame = GetMainFrame()) frame->SetArrowCursors();
    // CursorHidden is shared by ShowArrowCursor, HideCursor and ClearCursorHiddenFlag. Each asks
    // for a repaint only when the flag is about to change, so repeated calls with the same state
    // cost no redraw.
    if (CursorHidden) RequestRedraw();
    CursorHidden = false;
}

void WxWindowHost::ForgetMaximizedPanel()
{
    if (KVX_MainWindow* window = GetActiveMainWindow()) window->ForgetMaximizedPanel();
}

// From here to GetPressedWidget the calls go straight to EnginePanels with the ids unchanged; the
// window host keeps no panel, gauge or field state of its own that could go stale.
uint32_t WxWindowHost::GetViewportPanelViewport(uint32_t panelID)
{
    return EnginePanels::PanelViewport(panelID);
}

uint32_t WxWindowHost::GetCurrentViewportPanel()
{
    return EnginePanels::CurrentPanel();
}

uint32_t WxWindowHost::FindViewportPanel(uint32_t viewportID)
{
    return EnginePanels::PanelOfViewport(viewportID);
}

void WxWindowHost::BringViewportPanelToFront(uint32_t panelID)
{
    EnginePanels::BringToFront(panelID);
}

void WxWindowHost::SendViewportPanelToBack(uint32_t panelID)
{
    EnginePanels::SendToBack(panelID);
}

uint32_t WxWindowHost::GetMaximizedPanel()
{
    return EnginePanels::MaximizedPanel();
}

void WxWindowHost::SetMaximizedPanel(uint32_t panelID)
{
    EnginePanels::SetMaximizedPanel(panelID);
}

void WxWindowHost::RelayoutEngineWindow()
{
    EnginePanels::Relayout();
}

bool WxWindowHost::ViewportPanelPointToViewport(uint32_t panelID, int32_t x, int32_t y, float* out)
{
    return EnginePanels::PointToViewport(panelID, x, y, out);
}

void WxWindowHost::FlashViewportPanel(uint32_t panelID)
{
    EnginePanels::Flash(panelID);
}

void WxWindowHost::FlashViewportPanelFrames(uint32_t panelID)
{
    EnginePanels::FlashFrames(panelID);
}

void WxWindowHost::CloseViewportPanelMenu(uint32_t panelID)
{
    EnginePanels::CloseMenu(panelID);
}

bool WxWindowHost::GetGauge(uint32_t gaugeID, KVX_GaugeInfo& out)
{
    return EnginePanels::Gauge(gaugeID, out);
}

void WxWindowHost::SetGaugeRange(uint32_t gaugeID, float min, float max)
{
    EnginePanels::SetGaugeRange(gaugeID, min, max);
}

void WxWindowHost::SetGaugeText(uint32_t gaugeID, const std::string& text)
{
    EnginePanels::SetGaugeText(gaugeID, text);
}

bool WxWindowHost::GetEditFieldValue(uint32_t fieldID, double& value)
{
    return EnginePanels::EditFieldValue(fieldID, value);
}

void WxWindowHost::SetEditFieldValueAndText(uint32_t fieldID, double value, const std::string& text)
{
    EnginePanels::SetEditFieldValueAndText(fieldID, value, text);
}

void WxWindowHost::SetEditFieldTextColour(uint32_t fieldID, float r, float g, float b)
{
    EnginePanels::SetEditFieldTextColour(fieldID, r, g, b);
}

uint32_t WxWindowHost::GetPressedWidget()
{
    return EnginePanels::PressedWidget();
}

void WxWindowHost::HideCursor()
{
    // The blank cursor is set again on each call, even when the flag already says hidden; only the
    // repaint depends on the flag.
    if (MainWindow* frame = GetMainFrame()) frame->SetBlankCanvasCursor();
    if (!CursorHidden) RequestRedraw();
    CursorHidden = true;
}

void WxWindowHost::ClearCursorHiddenFlag()
{
    if (CursorHidden) RequestRedraw();
    CursorHidden = false;
}

void WxWindowHost::RequestRedraw()
{
    if (MainWindow* frame = GetMainFrame()) frame->MarkForRedraw();
}

void WxWindowHost::ShowMainFrame(bool show)
{
    if (MainWindow* frame = GetMainFrame()) frame->Show(show);
}

void WxWindowHost::SetMainFrameTitle(const char* title)
{
    if (MainWindow* frame = GetMainFrame()) frame->SetTitle(wxString::FromUTF8(title ? title : ""));
}

int WxWindowHost::GetCanvasWidth()
{
    const MainWindow* frame = GetMainFrame();
    // Returns 0 while there is no frame or no canvas yet, so a caller that divides by the size
    // must check it first. GetCanvasHeight does the same.
    return frame && frame->GetGLCanvas() ? frame->GetGLCanvas()->GetSize().GetWidth() : 0;
}

int WxWindowHost::GetCanvasHeight()
{
    const MainWindow* frame = GetMainFrame();
    return frame && frame->GetGLCanvas() ? frame->GetGLCanvas()->GetSize().GetHeight() : 0;
}

void WxWindowHost::SwapCanvasBuffers()
{
    MainWindow* frame = GetMainFrame();
    KVX_WX_GL_Canvas* canvas = frame ? frame->GetGLCanvas() : nullptr;
    if (!canvas) return;
    if (FrameLog::Enabled()) FrameLog::Stage('w');
    canvas->SwapBuffers();
    if (FrameLog::Enabled()) FrameLog::Swapped(GetMaximizedPanel());
    // The start-up benchmark waits for this line.
    static bool first = true;
    // A call without a canvas has returned above, so it does not use up the flag: the line is
    // written after the first swap that really took place.
    if (first) WriteShellLog("", "first swap");
    first = false;
}

void WxWindowHost::ChooseImportFile(const std::string& path)
{
    EngineDialogs::ChooseImportFile(path);
}

void WxWindowHost::OpenExportWindow()
{
    // The engine's export window is opened only outside the shell; the shell host switches the
    // menu frame to its own page.
    if (EmbeddedInShell) GetShellHost().ShowPage(KVX_ShellHost::FileMenu, KVX_ShellHost::ExportPanel);
    else EngineDialogs::OpenExportWindow();
}

// Inside the shell the engine's text-entry window would lie behind the viewport panels: the
// desktop's text box asks instead, with the window's title, name check and events.
void WxWindowHost::OpenRenameWindow(const KVX_RenameRequest& request)
{
    // Stored before any branch, so that inside the shell GetRenameWindowText returns the request's
    // text, not that of an earlier rename, when the box is cancelled or the target is missing.
    RenameText = request.Text;
    if (!EmbeddedInShell) {
        EngineDialogs::OpenRenameWindow(request);
        return;
    }
    const TWEMThingy* target = request.TargetID ? GetThingyByID(request.TargetID) : nullptr;
    // An id of 0 or one that no longer resolves ends the request here: no box appears and no event
    // is posted.
    if (!target) return;
    const std::string title = request.Title.empty() ? UIText(RenameTitleTextID) : request.Title;
    // The box first offers the target's present name. After a refusal it offers what was typed, so
    // the user can correct it instead of starting over. The loop ends on a cancel, an accepted
    // name or a vanished target.
    for (std::string shown = target->GetName() ? target->GetName() : "";;) {
        std::string typed;
        const bool ok = WEMSystem().AskText(title.c_str(), shown, typed);
        // The box is modal, but the engine runs under it: the target may have gone.
        TWEMThingy* named = GetThingyByID(request.TargetID);
        // From the first answer on, only named may be used; target was looked up before the box
        // opened and may point to a deleted object.
        if (!named) return;
        if (!ok) {
            // An event number of 0 or less means the requester wants no event. The cancel event
            // carries no handler, whereas the OK event below names request.Handler.
            if (request.CancelEvent > 0)
                PostEvent(std::make_unique<WEMEvent>(nullptr, request.TargetID, request.CancelEvent));
            return;
        }
        if (const std::string problem = KVX_Thingy::TypedNameProblem(typed); !problem.empty()) {
            // The message goes through "%s" because it may contain typed text, in which a percent
            // sign would otherwise be read as a format.
            WEMSystem().ShowMessage("%s", problem.c_str());
            shown = typed;
            continue;
        }
        // A name that Check refuses is still accepted when it equals the request's own text apart
        // from case. With request.Text "Head", typing "HEAD" passes, since the name in use is then
        // the one being edited. Without a Check function there is no test for names in use.
        if (request.Check && !request.Check(typed) && CompareNoCase(typed.c_str(), request.Text.c_str()) != 0) {
            WEMSystem().ShowMessage("%s", FillTextSlot(NameInUseTextID, typed).c_str());
            shown = typed;
            continue;
        }
        // The text and the target's name are both set before the OK event is posted, so whoever
        // handles that event finds the new name in the object and through GetRenameWindowText.
        RenameText = typed;
        named->SetName("%s", typed.c_str());
        if (request.OkEvent > 0) {
            auto okEvent = std::make_unique<WEMEvent>(request.Handler, request.TargetID, request.OkEvent);
            // The parameter has to be filled in before the move below gives the event away.
            okEvent->IntParameters[0] = request.Parameter;
            PostEvent(std::move(okEvent));
        }
        return;
    }
}

std::string WxWindowHost::GetRenameWindowText()
{
    return EmbeddedInShell ? RenameText : EngineDialogs::RenameWindowText();
}

// The shell's page makes or resizes the maps itself. The Manager tree, built as the frame
// shows, makes its highlighted item's page current: the page's mode comes after.
void WxWindowHost::OpenNewMapWindow(const KVX_NewMapRequest& request)
{
    // Kept before the branch, so that GetNewMapWindowFields can answer inside the shell, where no
    // engine window holds the fields.
    NewMapFields = request;
    KVX_WX_App* app = GetApp();
    if (!EmbeddedInShell || !app) {
        EngineDialogs::OpenNewMapWindow(request);
        return;
    }
    app->SelectSecondaryMenu(KVX_ShellHost::ManagerMenu);
    app->ShowMenuFrame();
    // Mode 1 asks for the resize page; each other value leads to the new-map page.
    app->SetActionPanelMode(request.Mode == 1 ? KVX_ShellHost::ResizeImageMapPanel : KVX_ShellHost::NewImageMapPanel);
}

KVX_NewMapRequest WxWindowHost::GetNewMapWindowFields()
{
    return EmbeddedInShell ? NewMapFields : EngineDialogs::NewMapWindowFields();
}

void WxWindowHost::CloseNewMapWindow()
{
    if (!EmbeddedInShell) EngineDialogs::CloseNewMapWindow();
}

void WxWindowHost::RebuildLayerWindow()
{
    EngineDialogs::RebuildLayerWindow();
}

void WxWindowHost::RefreshDisplayGroupPanel()
{
    // Display groups have no rebuild of their own here: both refresh requests end in the same
    // rebuild of the layer window.
    EngineDialogs::RebuildLayerWindow();
}

void WxWindowHost::OpenLayerContextMenu(uint32_t layerGroupID, uint32_t layerID)
{
    if (!EmbeddedInShell) EngineDialogs::OpenLayerContextMenu(layerGroupID, layerID);
}

bool WxWindowHost::GetPointerPosition(int& x, int& y)
{
    // A single load supplies both halves, so x and y come from the same motion event. The casts
    // undo the packing: an upper half of 0xFFFFFFFF becomes -1 again.
    const uint64_t packed = g_pointer.load();
    x = int32_t(uint32_t(packed >> 32));
    y = int32_t(uint32_t(packed));
    // x and y are written even when this is false, so the caller must look at the result before it
    // uses them.
    return g_pointerKnown.load();
}

void WxWindowHost::SetToolButtonHeld(bool held)
{
    MainWindow* frame = GetMainFrame();
    // Without a frame or canvas the request is dropped and not remembered: a canvas created later
    // does not learn of it.
    if (KVX_WX_GL_Canvas* canvas = frame ? frame->GetGLCanvas() : nullptr) canvas->Input().SetToolHold(held);
}

// ==== desktop host ====

std::string DialogStartFolder(const std::string& requested)
{
    // The overload with an error code is used so that a path that cannot be examined counts as no
    // folder and leads to the home folder, where the other overload would throw.
    std::error_code error;
    if (!requested.empty() && std::filesystem::is_directory(requested, error)) return requested;
    return WxToCString(wxGetHomeDir());
}

namespace {

// "*.OBJ" -> "*.[oO][bB][jJ]"; a pattern without letters gives "".
std::string AnyCasePattern(const std::string& pattern)
{
    std::string out;
    bool letters = false;
    for (const char c : pattern) {
        const unsigned char u = static_cast<unsigned char>(c);
        // The limit at 0x80 keeps the bytes of UTF-8 letters out whatever the C locale calls a
        // letter; brackets around single bytes would tear such a character apart.
        if (std::isalpha(u) && u < 0x80) {
            out += '[';
            out += static_cast<char>(std::tolower(u));
            out += static_cast<char>(std::toupper(u));
            out += ']';
            letters = true;
        } else {
            out += c;
        }
    }
    // The empty result tells AnyCasePatterns that there is no second pattern to add, as for "*.*".
    return letters ? out : std::string();
}

// Works on a list separated by semicolons and puts the any-case form behind each pattern:
// "*.OBJ;*.*" becomes "*.OBJ;*.[oO][bB][jJ];*.*". Empty pieces are dropped, so doubled semicolons
// do not survive.
std::string AnyCasePatterns(const std::string& patterns)
{
    std::string out;
    size_t start = 0;
    for (;;) {
        const size_t end = patterns.find(';', start);
        const std::string one = patterns.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!one.empty()) {
            if (!out.empty()) out += ';';
            out += one;
            // A pattern that brings brackets of its own is left as it is.
            if (one.find('[') == std::string::npos)
                if (const std::string any = AnyCasePattern(one); !any.empty() && any != one) out += ";" + any;
        }
        // Tested only after the piece was handled, so the last pattern, which no semicolon
        // follows, is not lost. It also keeps npos out of the addition below.
        if (end == std::string::npos) return out;
        start = end + 1;
    }
}

} // namespace

std::string AnyCaseWildcard(const std::string& wildcard)
{
    // Without a bar there are no descriptions, and the whole text is one pattern list.
    if (wildcard.find('|') == std::string::npos) return AnyCasePatterns(wildcard);
    // Descriptions and patterns alternate; a trailing empty field stays as it came.
    std::string out;
    // Fields are counted from 0, so patterns have the odd numbers. "Mesh|*.OBJ" gives "Mesh"
    // unchanged as field 0 and "*.OBJ;*.[oO][bB][jJ]" as field 1.
    size_t start = 0;
    for (int field = 0;; ++field) {
        const size_t end = wildcard.find('|', start);
        const std::string part = wildcard.substr(start, end == std::string::npos ? std::string::npos : end - start);
        // A bar goes before each field except the first, so the result has as many fields as the
        // input and the filters keep their places.
        if (field > 0) out += '|';
        out += field % 2 == 1 ? AnyCasePatterns(part) : part;
        if (end == std::string::npos) return out;
        start = end + 1;
    }
}

namespace {

// While a box or dialog of the desktop host is open the canvas keeps its picture, and when
// it closes the keyboard goes back to the window that held it: a window manager gives it to
// the dialog's parent, the main frame, and keys typed on into a field of the menu frame
// would run the main frame's hotkeys.
class DialogScope {
public:
    // Create the scope just before ShowModal: once the dialog is up, the focus window and active
    // frame would be the dialog's. Declared after the dialog object, it is destroyed first, so the
    // focus is restored on each return path while that object still exists.
    DialogScope() : Focus(wxWindow::FindFocus()), Frame(ActiveFrame())
    {
        MainWindow* frame = GetMainFrame();
        Canvas = frame ? frame->GetGLCanvas() : nullptr;
        if (Canvas) Canvas->KeepPictureForDialog();
    }
    ~DialogScope()
    {
        // The picture and the overlays are restored before the early return below, so they come
        // back even when no frame is left to receive the keyboard.
        if (Canvas) Canvas->ReleasePictureAfterDialog();
        if (MainWindow* frame = GetMainFrame()) frame->RaiseOverlaysAfterDialog();
        // What the dialog's answer hid or discarded keeps no keyboard.
        if (!Frame || !Frame->IsShown()) return;
        // The frame is raised first, then the focus goes to the window inside it. When Focus is
        // null or no longer visible, raising the frame is all that happens.
        Frame->Raise();
        if (Focus && Focus->IsShownOnScreen()) Focus->SetFocus();
    }
    DialogScope(const DialogScope&) = delete;
    DialogScope& operator=(const DialogScope&) = delete;

private:
    // The frame that has the keyboard, as the windowing system says: a press beside a float
    // spin's field takes the field away, and the toolkit then names no focus window.
    static wxTopLevelWindow* ActiveFrame()
    {
        // The toolkit's list holds plain wxWindow pointers, hence the cast. If none of the
        // program's frames is active, as when the user works in another program, the result is
        // null and the destructor raises nothing.
        for (wxWindow* window : wxTopLevelWindows)
            if (auto* frame = dynamic_cast<wxTopLevelWindow*>(window); frame && frame->IsActive()) return frame;
        return nullptr;
    }

    // Weak references turn null when their window is destroyed. The engine goes on running under a
    // modal dialog, so either window may disappear before the destructor looks at it.
    wxWeakRef<wxWindow> Focus;
    wxWeakRef<wxTopLevelWindow> Frame;
    KVX_WX_GL_Canvas* Canvas = nullptr;
};

} // namespace

TWEMBoxAnswer WxDesktopHost::ShowBox(const TWEMBoxRequest& request)
{
    // Recorded and logged before the thread check, so a box that cannot be shown still leaves its
    // text behind. The other dialogs likewise record their request first.
    RecordBox(request);
    WriteShellLog("box: ", request.Caption + " " + request.Text);
    if (!WEMSystem().IsGuiThread() || !wxTheApp) return TWEMBoxAnswer::Closed;
    long style = wxCENTRE;
    switch (request.Buttons) {
    case TWEMBoxButtons::Ok: style |= wxOK; break;
    case TWEMBoxButtons::YesNo: style |= wxYES_NO; break;
    case TWEMBoxButtons::OkCancel: style |= wxOK | wxCANCEL; break;
    case TWEMBoxButtons::YesNoCancel: style |= wxYES_NO | wxCANCEL; break;
    }
    // Exclamation is the only icon translated into a style flag; other values leave the style as
    // it is.
    if (request.Icon == TWEMBoxIcon::Exclamation) style |= wxICON_EXCLAMATION;
    // wxWidgets accepts wxNO_DEFAULT only together with wxYES_NO, and wxCANCEL_DEFAULT only with
    // wxCANCEL, so the request must not name a default button it does not show. For other defaults
    // the toolkit's own choice stands.
    if (request.DefaultButton == TWEMBoxAnswer::No) style |= wxNO_DEFAULT;
    if (request.DefaultButton == TWEMBoxAnswer::Cancel) style |= wxCANCEL_DEFAULT;
    wxMessageDialog box(GetMainFrame(), Wx(request.Text), Wx(request.Caption), style);
    const DialogScope scope;
    switch (box.ShowModal()) {
    case wxID_OK: return TWEMBoxAnswer::Ok;
    case wxID_YES: return TWEMBoxAnswer::Yes;
    case wxID_NO: return TWEMBoxAnswer::No;
    case wxID_CANCEL: return TWEMBoxAnswer::Cancel;
    // Closed is also the answer when no box was shown, so callers cannot tell the two cases apart
    // by it.
    default: return TWEMBoxAnswer::Closed;
    }
}

bool WxDesktopHost::FileDialog(const TWEMFileDialogRequest& request, std::string& chosenPath)
{
    RecordFileDialog(request);
    if (!WEMSystem().IsGuiThread() || !wxTheApp) return false;
    // The title chooses the kind of dialog: exactly "Save" gives a save dialog, other titles an
    // open dialog. Changing or translating the title therefore changes what the dialog does.
    long style = request.Title == "Save" ? wxFD_SAVE : wxFD_OPEN;
    // In wxWidgets the must-exist flag belongs to open dialogs and the overwrite prompt to save
    // dialogs; the request's flags have to fit its title.
    if (request.MustExist) style |= wxFD_FILE_MUST_EXIST;
    if (request.ConfirmOverwrite) style |= wxFD_OVERWRITE_PROMPT;
    std::string name = request.DefaultName;
    // The extension is given without its dot. "part" with "obj" becomes "part.obj", while
    // "part.v2" stays as it is, because one dot anywhere counts as an extension.
    if (!name.empty() && !request.DefaultExtension.empty() && name.find('.') == std::string::npos)
        name += "." + request.DefaultExtension;
    wxFileDialog dialog(GetMainFrame(), Wx(request.Title), Wx(DialogStartFolder(request.Folder)), Wx(name),
                        Wx(AnyCaseWildcard(request.Wildcard.empty() ? "*.*" : request.Wildcard)), style);
    const DialogScope scope;
    // On a cancel chosenPath keeps what the caller had in it; AskText and PickColour treat their
    // results the same way.
    if (dialog.ShowModal() != wxID_OK) return false;
    chosenPath = WxToCString(dialog.GetPath());
    return true;
}

bool WxDesktopHost::AskText(const TWEMTextRequest& request, std::string& text)
{
    RecordTextRequest(request);
    if (!WEMSystem().IsGuiThread() || !wxTheApp) return false;
    wxTextEntryDialog dialog(GetMainFrame(), wxEmptyString, Wx(request.Title), Wx(request.Preset));
    const DialogScope scope;
    // OK on an empty field returns true with an empty text, so only the return value tells that
    // from a cancel.
    if (dialog.ShowModal() != wxID_OK) return false;
    text = WxToCString(dialog.GetValue());
    return true;
}

bool WxDesktopHost::PickColour(const TWEMColour8& preset, TWEMColour8& chosen)
{
    RecordColourDialog(preset);
    if (!WEMSystem().IsGuiThread() || !wxTheApp) return false;
    wxColourData data;
    // The first three entries of preset are red, green and blue, in the order in which chosen is
    // filled below.
    data.SetColour(wxColour(preset[0], preset[1], preset[2]));
    wxColourDialog dialog(GetMainFrame(), &data);
    const DialogScope scope;
    if (dialog.ShowModal() != wxID_OK) return false;
    // Read from the dialog, not from data: the dialog works on its own copy, and data still holds
    // the preset.
    const wxColour c = dialog.GetColourData().GetColour();
    chosen = {c.Red(), c.Green(), c.Blue()};
    return true;
}

bool WxDesktopHost::GetClipboardText(std::string& text)
{
    RecordClipboardRead();
    // Cleared before the checks, so a failed call leaves an empty text. A clipboard that opens but
    // holds no text returns true with an empty text as well.
    text.clear();
    if (!WEMSystem().IsGuiThread() || !wxTheClipboard->Open()) return false;
    if (wxTheClipboard->IsSupported(wxDF_UNICODETEXT) || wxTheClipboard->IsSupported(wxDF_TEXT)) {
        wxTextDataObject data;
        if (wxTheClipboard->GetData(data)) text = WxToCString(data.GetText());
    }
    // Each successful Open needs its Close, or later attempts to open the clipboard fail; a return
    // added between the two must close it too.
    wxTheClipboard->Close();
    return true;
}

bool WxDesktopHost::SetClipboardText(const std::string& text)
{
    RecordClipboardWrite(text);
    if (!WEMSystem().IsGuiThread() || !wxTheClipboard->Open()) return false;
    // The clipboard takes ownership of the data object, so it is created with new and must not be
    // deleted here.
    const bool set = wxTheClipboard->SetData(new wxTextDataObject(Wx(text)));
    wxTheClipboard->Close();
    return set;
}

void WxDesktopHost::Bell()
{
    RecordBell();
    // On other threads the bell is recorded but not sounded, since wxBell is a toolkit call.
    if (WEMSystem().IsGuiThread()) wxBell();
}

// ==== shell host ====

void WxShellHost::RestoreLayout()
{
    if (KVX_WX_App* app = GetApp()) app->RelayoutWindows();
}

// The engine asks once it has read the settings file: the user's interface preferences
// take effect with the new frame.
void WxShellHost::CreateMenuFrame()
{
    KVX_WX_App* app = GetApp();
    if (!app) return;
    // The three preferences are stored before the frame is created so that its creation can
    // already see them. The options are numbers, and a value other than 0 counts as on.
    app->rescaleMenuFrame = ShellOptions.rescaleMenuFrame != 0;
    app->semiTransparentMenu = ShellOptions.semiTransparentMenu != 0;
    app->doPromptforHotkeyAssignment = ShellOptions.doPromptforHotkeyAssignment != 0;
    app->CreateMenuFrame();
}

// The engine window lays its panels out by itself; the overlays follow them.
void WxShellHost::LayoutViewports()
{
    if (MainWindow* frame = GetMainFrame()) frame->RefreshViewportOverlays();
}

void WxShellHost::HighlightMessages()
{
    if (MainWindow* frame = GetMainFrame()) frame->FlashStatusList();
}

void WxShellHost::RefreshAll()
{
    if (KVX_WX_App* app = GetApp()) app->RefreshAll();
}

void WxShellHost::RefreshActionPanel()
{
    if (KVX_WX_App* app = GetApp()) app->RefreshActionPanel();
}

void WxShellHost::SetActionPanelMode(int mode)
{
    if (KVX_WX_App* app = GetApp()) app->SetActionPanelMode(mode);
}

void WxShellHost::ShowMenuFrame()
{
    if (KVX_WX_App* app = GetApp()) app->ShowMenuFrame();
}

void WxShellHost::ToggleMenuFrame()
{
    if (KVX_WX_App* app = GetApp()) app->ToggleMenuFrame();
}

void WxShellHost::SelectSecondaryMenu(int menu)
{
    if (KVX_WX_App* app = GetApp()) app->SelectSecondaryMenu(menu);
}

void WxShellHost::ShowCurrentToolMenu()
{
    if (KVX_WX_App* app = GetApp()) app->ShowCurrentToolMenu();
}

bool WxShellHost::ExecuteCommand(const std::string& name, int value)
{
    EventDispatch* dispatch = GetDispatcher();
    // False covers two cases: there is no dispatcher yet, or the dispatcher itself returned false.
    return dispatch && dispatch->ExecuteCommand(name, value);
}

void WxShellHost::NewProject()
{
    EventDispatch* dispatch = GetDispatcher();
    // The command's result is dropped; a caller that needs to know the outcome uses
    // ExecuteCommand.
    if (dispatch) dispatch->ExecuteCommand("NewProject", -1);
}

// ==== key states ====

namespace {

// Without a default label, a compiler that warns about unhandled enum values points here when a
// key is added.
wxKeyCode ToolkitKey(platform::Key key)
{
    switch (key) {
    case platform::Key::Escape: return WXK_ESCAPE;
    case platform::Key::Alt: return WXK_ALT;
    case platform::Key::Control: return WXK_CONTROL;
    case platform::Key::Shift: return WXK_SHIFT;
    }
    return WXK_NONE;
}

} // namespace

LiveKeyStates::LiveKeyStates()
{
    // Before C++20 a default-constructed std::atomic holds no defined value, so each one is stored
    // to before another thread can read it.
    for (auto& seen : Seen) seen.store(false);
}

bool LiveKeyStates::IsDown(platform::Key key) const
{
    const int i = static_cast<int>(key);
    // The enum value is the index into Seen. A key added to the enum needs a larger KeyCount, or
    // it is reported as up here.
    if (i < 0 || i >= KeyCount) return false;
    // Escape is no toolkit key-state key: it is known from the key events the filter saw.
    if (key != platform::Key::Escape && WEMSystem().IsGuiThread()) return wxGetKeyState(ToolkitKey(key));
    return Seen[i].load();
}

void LiveKeyStates::FromKeyEvent(int keyCode, bool down, int modifiers)
{
    // A modifier's own press or release says where it goes, whether or not the event's
    // modifiers count it yet.
    const auto set = [&](platform::Key key, int code, int modifier) {
        // Each key event rewrites all three modifiers. Pressing A with Control held sets Control
        // true and Alt and Shift false, so a release that went unseen is corrected by the next key
        // event. Releasing Shift stores false even if the event's modifiers still include it.
        Seen[static_cast<int>(key)].store(keyCode == code ? down : (modifiers & modifier) != 0);
    };
    set(platform::Key::Alt, WXK_ALT, wxMOD_ALT);
    set(platform::Key::Control, WXK_CONTROL, wxMOD_CONTROL);
    set(platform::Key::Shift, WXK_SHIFT, wxMOD_SHIFT);
}

void LiveKeyStates::SetEscapeDown(bool down)
{
    // Escape has no modifier bit, so FromKeyEvent leaves it alone and this is the only place that
    // changes it after construction. A release that is not reported here leaves Escape down for
    // IsDown on all threads.
    Seen[static_cast<int>(platform::Key::Escape)].store(down);
}

} // namespace KVX::GUI
