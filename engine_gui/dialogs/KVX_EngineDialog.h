#pragma once
// The base every engine dialog derives from. One instance of each exists for the run: the
// main window's builder makes it from its row in the dialog table (EngineDialogs.cpp),
// its constructor builds the controls and ends closed. A button's click template carries a
// handler of the dialog (a static function) and the dialog's id as its target; the handler
// finds the dialog again with Resolve and does nothing when it is gone. The dialog's own open
// operation fills the controls from the settings they edit, then calls OpenWindow. Actions
// that change the scene are numbered events the handlers post; the dialog keeps no settings.
//
// Inside the shell (EmbeddedInShell on) the viewport panels cover every dialog: OpenWindow
// then opens nothing, so that no field nobody sees takes the typed keys and the hotkeys.
#include "tgui/TGui_Window.h"

#include <memory>

class TGui_Button;
class TGui_CheckBox;
class TGui_TextAndGauge;

class KVX_EngineDialog : public TGui_Window {
public:
    // The title shown in the title bar; without resizable the resize handle goes. A derived
    // constructor builds its controls and ends with Close().
    KVX_EngineDialog(TGui_Node* parent, const char* title, bool resizable = false);

    // Relayout, focus on the first field, centred, on top and on the master's window stack;
    // false, opening nothing, inside the shell.
    bool OpenWindow();
    bool IsOpen() const { return Visible; }

    // A click template that runs handler with this dialog as the target (event number -1).
    std::unique_ptr<WEMEvent> DialogEvent(WEMEventHandler handler) const;
    // A push button of that width (not auto-sized) whose click runs handler; hint may be null.
    TGui_Button* AddButton(TGui_Node* parent, const char* text, int x, int y, int width, WEMEventHandler handler);

    // A check box labelled by UI text number text, hinted by hint (none below 0).
    static TGui_CheckBox* AddCheck(TGui_Node* parent, int text, int hint);
    static TGui_CheckBox* AddCheck(TGui_Node* parent, const char* text, const char* hint);
    // A label and gauge of that width showing its value with decimals, from min to max.
    static TGui_TextAndGauge* AddGauge(TGui_Node* parent, const char* label, const char* hint, int width,
                                       int labelWidth, float min, float max, int decimals);

    // The dialog of that class an event names as its target; null when it is gone.
    template <class T>
    static T* Resolve(const WEMEvent* event)
    {
        return event ? GetThingyAs<T>(event->GetTargetObjectID()) : nullptr;
    }
};
