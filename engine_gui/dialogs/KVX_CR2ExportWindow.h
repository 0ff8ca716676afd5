#pragma once
// The CR2 export wizard: three pictures of three kinds of project, each presetting the file
// manager's three figure-export options (events 1025 to 1027), which then open the export
// window on the CR2 format and hide the wizard.
#include "engine_gui/dialogs/KVX_EngineDialog.h"

class KVX_CR2ExportWindow : public KVX_EngineDialog {
public:
    static constexpr int PictureWidth = 256, PictureHeight = 128;

    explicit KVX_CR2ExportWindow(TGui_Node* parent);
    // False, opening nothing, inside the shell.
    bool Open() { return OpenWindow(); }

    // The picture buttons, by the events 1025, 1026 and 1027.
    TGui_Button* ChoiceButtons[3] = {};
};
