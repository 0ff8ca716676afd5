#pragma once
// What to export from the current object and how: the file manager's export formats in a
// list (its ExportFormats cursor is the choice, kept even when the window closes without
// exporting), the chosen format's options, then the file asked for and the export command
// posted; the commands read the manager's CurrentFileName ("<MULTIPLE>" when they name the
// files themselves). The CR2 wizard button leads to the CR2 export wizard.
#include "engine_gui/dialogs/KVX_EngineDialog.h"

#include <string>

class TGui_CheckBox;
class TGui_EditText;
class TGui_ListBox;
class TGui_Separator;

class KVX_ExportWindow : public KVX_EngineDialog {
public:
    explicit KVX_ExportWindow(TGui_Node* parent);

    // Filled from the options and the current morph; false without a current object or
    // inside the shell.
    bool Open();
    // The list's click (event 12020): the selection becomes the current export format.
    void OnFormatClicked();
    // The CR2 and MOR items enabled only for an object imported from a figure file, the
    // selection clamped to the list and the controls of its format shown.
    void UpdateOptions();
    // The export format whose short name is that (any case) becomes current; false when the
    // table holds none.
    static bool SelectFormat(const char* shortName);
    // The OK button's work: the questions, the file and the export posted. False when
    // nothing was exported (the window then stays open, unless no format was chosen).
    bool Accept();
    static bool OnOK(WEMEvent* event);

    TGui_ListBox* FormatList = nullptr;
    TGui_Button* WizardButton = nullptr;
    TGui_EditText* MorphNameField = nullptr;
    TGui_EditText* ChannelField = nullptr;
    TGui_CheckBox* VerticesOnlyCheck = nullptr;
    TGui_CheckBox* ExportGroupsCheck = nullptr;
    TGui_CheckBox* SeparateFilesCheck = nullptr;
    TGui_CheckBox* InternalNameCheck = nullptr;
    TGui_CheckBox* ChangedGroupsCheck = nullptr;
    TGui_Separator* SeparatorA = nullptr;
    TGui_CheckBox* AutoRigCheck = nullptr;
    TGui_CheckBox* NewOBJCheck = nullptr;
    TGui_Separator* SeparatorB = nullptr;
    TGui_CheckBox* FullBodyCheck = nullptr;
    TGui_CheckBox* ExportMorphsCheck = nullptr;
    TGui_Button* OkButton = nullptr;
};
