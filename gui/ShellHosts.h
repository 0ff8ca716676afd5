#pragma once
// The shell's side of the engine's seams: the window host (the callback table, repaint
// requests, the canvas, cursors, the frame's place and title, the screen, the pointer), the
// desktop host (boxes, file, text and colour dialogs, the clipboard, programs and web
// pages), the shell host (frames and named commands) and the live key states.
#include "host/KVX_ShellHost.h"
#include "host/KVX_WindowHost.h"
#include "host/TWEMHost.h"
#include "platform/KeyStates.h"

#include <atomic>

namespace KVX::GUI {

class WxWindowHost : public KVX_WindowHost {
public:
    int GetScreenWidth() override;
    int GetScreenHeight() override;
    // Sets the size, then the position, then lays the frame out.
    void PlaceWindow(int x, int y, int width, int height, const char* title) override;
    void InstallCallbacks(const KVX_HostCallbacks& callbacks) override;
    void SetIdleCB(KVX_IdleFn idle) override;
    KVX_IdleFn GetIdleCB() override;
    void ShowArrowCursor() override;
    void RequestRedraw() override;
    // The engine window shows the four panels again.
    void ForgetMaximizedPanel() override;
    void ShowMainFrame(bool show) override;
    void SetMainFrameTitle(const char* title) override;
    int GetCanvasWidth() override;
    int GetCanvasHeight() override;
    void SwapCanvasBuffers() override;
    // Any thread: the pointer the canvas stored at its last motion event; neither the
    // toolkit nor the X display is asked here.
    bool GetPointerPosition(int& x, int& y) override;
    void SetToolButtonHeld(bool held) override;
    // The engine's own dialogs, while the engine window shows them (EmbeddedInShell off);
    // inside the shell nobody would see them: a name is asked by the desktop's text box.
    void OpenRenameWindow(const KVX_RenameRequest& request) override;
    std::string GetRenameWindowText() override;
    // The engine window's import and export windows; inside the shell the import happens at
    // once with the file manager's options and the menu frame's export page shows instead.
    void ChooseImportFile(const std::string& path) override;
    void OpenExportWindow() override;
    // The layer window is kept current also behind the viewport panels; its menu pops up only
    // where it can be seen.
    void RebuildLayerWindow() override;
    void RefreshDisplayGroupPanel() override;
    void OpenLayerContextMenu(uint32_t layerGroupID, uint32_t layerID) override;
    // Inside the shell the Manager page's new-map or resize page shows instead; the fields
    // stay the request's own.
    void OpenNewMapWindow(const KVX_NewMapRequest& request) override;
    KVX_NewMapRequest GetNewMapWindowFields() override;
    void CloseNewMapWindow() override;

    // The engine window's viewport panels, by id.
    uint32_t GetViewportPanelViewport(uint32_t panelID) override;
    uint32_t GetCurrentViewportPanel() override;
    uint32_t FindViewportPanel(uint32_t viewportID) override;
    void BringViewportPanelToFront(uint32_t panelID) override;
    void SendViewportPanelToBack(uint32_t panelID) override;
    uint32_t GetMaximizedPanel() override;
    void SetMaximizedPanel(uint32_t panelID) override;
    void RelayoutEngineWindow() override;
    bool ViewportPanelPointToViewport(uint32_t panelID, int32_t x, int32_t y, float* out) override;
    void FlashViewportPanel(uint32_t panelID) override;
    void FlashViewportPanelFrames(uint32_t panelID) override;
    void CloseViewportPanelMenu(uint32_t panelID) override;
    bool GetGauge(uint32_t gaugeID, KVX_GaugeInfo& out) override;
    void SetGaugeRange(uint32_t gaugeID, float min, float max) override;
    void SetGaugeText(uint32_t gaugeID, const std::string& text) override;
    bool GetEditFieldValue(uint32_t fieldID, double& value) override;
    void SetEditFieldValueAndText(uint32_t fieldID, double value, const std::string& text) override;
    void SetEditFieldTextColour(uint32_t fieldID, float r, float g, float b) override;
    uint32_t GetPressedWidget() override;

    // Hides the canvas cursor for a tool's own outline; a repaint when it was shown.
    void HideCursor() override;
    // A repaint when the cursor was hidden; the cursor itself stays.
    void ClearCursorHiddenFlag();

private:
    bool CursorHidden = false;
    std::string RenameText;
    KVX_NewMapRequest NewMapFields;
};

// A line for $VP_LOG_FILE, when it is set (the strip's lines, the boxes shown).
void WriteShellLog(const char* mark, const std::string& text);
// Where a file dialog asked to open in the folder starts: there when it is a folder, else
// in the user's home (the toolkit would open the program's working folder).
std::string DialogStartFolder(const std::string& requested);
// The dialog's wildcard text ("*.png" or "description|patterns|...") with every pattern
// matching its letters in either case: GTK compares names case by case, while the formats'
// extensions are written in capitals. Each pattern stays first as written.
std::string AnyCaseWildcard(const std::string& wildcard);

// The pointer in canvas pixels, written by the canvas at every motion event and read by
// GetPointerPosition on any thread.
void StorePointerPosition(int x, int y);

// Real boxes and dialogs on the GUI thread. A box asked for on another thread counts as
// closed and a dialog as cancelled (a worker must not block on the GUI thread); programs
// and web pages start from any thread.
class WxDesktopHost : public TWEMSystemHost {
public:
    TWEMBoxAnswer ShowBox(const TWEMBoxRequest& request) override;
    bool FileDialog(const TWEMFileDialogRequest& request, std::string& chosenPath) override;
    bool AskText(const TWEMTextRequest& request, std::string& text) override;
    bool PickColour(const TWEMColour8& preset, TWEMColour8& chosen) override;
    bool GetClipboardText(std::string& text) override;
    bool SetClipboardText(const std::string& text) override;
    void Bell() override;
};

// What the engine asks of the frames, and the named commands of the dispatcher.
class WxShellHost : public KVX_ShellHost {
public:
    void RestoreLayout() override;
    void CreateMenuFrame() override;
    void LayoutViewports() override;
    void HighlightMessages() override;
    void RefreshAll() override;
    void RefreshActionPanel() override;
    void SetActionPanelMode(int mode) override;
    void ShowMenuFrame() override;
    void ToggleMenuFrame() override;
    void SelectSecondaryMenu(int menu) override;
    void ShowCurrentToolMenu() override;
    bool ExecuteCommand(const std::string& name, int value) override;
    void NewProject() override;
};

// Escape, Alt, Control and Shift as the keyboard has them. On the GUI thread the toolkit is
// asked; other threads read what the GUI thread saw last (the event filter's key events),
// since the display connection belongs to the GUI thread.
class LiveKeyStates : public platform::KeyStateSource {
public:
    LiveKeyStates();
    bool IsDown(platform::Key key) const override;
    // GUI thread: the states a key event says, without asking the server: the modifiers it
    // came with (wxMOD_* bits), and the key itself when it is one of them, as it goes.
    void FromKeyEvent(int keyCode, bool down, int modifiers);
    // The event filter's Escape key events (the toolkit has no key-state query for it).
    void SetEscapeDown(bool down);

private:
    static constexpr int KeyCount = 4;
    std::atomic<bool> Seen[KeyCount];
};

} // namespace KVX::GUI
