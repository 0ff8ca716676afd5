#pragma once
// The last step before a file is imported: the file (given or asked for) picks its format by
// extension, the window shows only that format's options, and OK stores them in the file
// manager and posts the import command, which reads the manager's CurrentFileName. A
// display-group set is imported without the window. Inside the shell (EmbeddedInShell on)
// nobody would see the window: ImportAtOnce imports with the options the manager holds.
#include "engine_gui/dialogs/KVX_EngineDialog.h"

#include <string>

class TGui_CheckBox;
class TGui_EditText;
class TGui_Separator;
class TGui_TextAndGauge;

class KVX_ImportWindow : public KVX_EngineDialog {
public:
    explicit KVX_ImportWindow(TGui_Node* parent);

    // path when it names an existing file, else the file-open dialog of the import formats.
    // True when the window opened or the display-group set's import was posted; false when
    // cancelled, for an unknown extension (warned) or inside the shell.
    bool Open(const std::string& path);
    // The controls of the file's format shown, the OBJ options greyed while "As Morph
    // Target" is on (event 12021 runs it again when that box is toggled).
    void UpdateOptions();
    void UpdateLayout() override;
    // The OK button's work: the options stored, the window closed, the import posted (a
    // replacing set import asks first). False when nothing was imported.
    bool Accept();
    static bool OnOK(WEMEvent* event);

    // The file chosen and the import event of its format posted with the options as they
    // are; false when nothing is imported: cancelled, an unknown extension, declined.
    static bool ImportAtOnce(const std::string& path);

    TGui_CheckBox* AsMorphTargetCheck = nullptr;
    TGui_CheckBox* FlipNormalsCheck = nullptr;
    TGui_CheckBox* FlipUCheck = nullptr;
    TGui_CheckBox* FlipVCheck = nullptr;
    TGui_CheckBox* MergeSetCheck = nullptr;
    TGui_CheckBox* ScaleObjectCheck = nullptr;
    TGui_EditText* ScaleField = nullptr;
    TGui_CheckBox* CenterCheck = nullptr;
    TGui_CheckBox* InternalNameCheck = nullptr;
    TGui_CheckBox* WeldCheck = nullptr;
    TGui_TextAndGauge* PrecisionGauge = nullptr;
    TGui_Separator* Separator1 = nullptr;
    TGui_CheckBox* ImportMorphsCheck = nullptr;
    TGui_CheckBox* ImportTexturesCheck = nullptr;
    TGui_Separator* Separator2 = nullptr;
    TGui_Button* OkButton = nullptr;
};
