#pragma once
// The engine GUI object: places the engine window, owns the engine main window and keeps
// the GUI state that outlives panel rebuilds (folder rows of the object panel, the open
// states of the tool window's fixed panels). One per process, made by the engine start.
#include "foundation/KVX_Manager.h"
#include "host/KVX_WindowHost.h"

#include <memory>

class KVX_MainWindow;
class KVX_Thingy;
namespace platform {
class CriticalSection;
}

class KVX_Gui : public KVX_Application_Aware {
public:
    explicit KVX_Gui(KVX_Application* application);
    virtual ~KVX_Gui();
    KVX_Gui(const KVX_Gui&) = delete;
    KVX_Gui& operator=(const KVX_Gui&) = delete;

    // The panel bytes back to their start values.
    virtual void ResetPanelStates();
    // The engine main window with its panels and the splash screen, over the registry's
    // tool, viewport, culling and symmetry managers; the message centre's sinks and busy
    // title go to it.
    void CreateMainWindow();
    // Null until CreateMainWindow.
    KVX_MainWindow* GetMainWindow() const { return MainWindow.get(); }
    // Installs the host callbacks, requests a redraw, posts 1011 and runs the pump once,
    // so that the start-up completion has run when this returns.
    void Activate();
    // The pointer left the canvas: no widget is hovered any more, the arrow is back.
    static void OnPointerLeftCanvas();

    unsigned char PanelStates[PanelStateCount] = {};
    // Back the "Materials" and "Groups" folder rows of the object panel; created collapsed.
    std::unique_ptr<KVX_Thingy> MaterialsFolderState;
    std::unique_ptr<KVX_Thingy> GroupsFolderState;

private:
    std::unique_ptr<KVX_MainWindow> MainWindow;
};

// Set by the screen check of the engine start, read by PlaceEngineWindow.
extern int EngineWindowWidth;
extern int EngineWindowHeight;
// Centres the EngineWindowWidth x EngineWindowHeight window on the screen, left and top
// edges clamped to 0.
void PlaceEngineWindow(KVX_Gui* gui, const char* title);

// Guards writes into the engine window's message list against the message-centre sinks;
// the flush of the pending messages takes it too. Made by the KVX_Gui constructor.
platform::CriticalSection& MessageLock();

// The engine window's idle tick (every 200 ms): the waiting events, the save reminder and
// the window's idle work (or the engine's share of it without a window). Guarded.
void EngineIdleCB();
// The engine window's close box: asks to quit. False when the user keeps the program;
// true without an application (nothing to ask).
bool EngineCloseCB();
