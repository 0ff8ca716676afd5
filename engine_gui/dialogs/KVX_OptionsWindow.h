#pragma once
// The general options: the undo history's memory limit, the interface brightness and the
// start project switch. The brightness gauge is bound to event 2039 and acts while it is
// dragged, so neither OK nor Cancel touches it; OK stores the other two.
#include "engine_gui/dialogs/KVX_EngineDialog.h"

class TGui_CheckBox;
class TGui_Separator;
class TGui_TextAndGauge;

class KVX_OptionsWindow : public KVX_EngineDialog {
public:
    explicit KVX_OptionsWindow(TGui_Node* parent);

    // The controls from the settings; false, opening nothing, inside the shell.
    bool Open();
    // Every frame: the undo gauge's "%d MB" and the window's height.
    void Update() override;
    // UndoLimit rounded (halves up), the switch, the viewports redrawn afresh, closed.
    bool Accept();
    static bool OnOK(WEMEvent* event);
    static bool OnCancel(WEMEvent* event);

    TGui_TextAndGauge* UndoGauge = nullptr;
    TGui_TextAndGauge* BrightnessGauge = nullptr;
    TGui_CheckBox* DefaultProjectCheck = nullptr;
    TGui_Separator* ButtonSeparator = nullptr;
    TGui_Button* OkButton = nullptr;
    TGui_Button* CancelButton = nullptr;
};
