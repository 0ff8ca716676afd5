#pragma once
// The text-entry window through which the program asks for a name: renaming objects,
// groups, morphs, selections, maps, map layers and display groups, and naming new ones
// (the caller presets a scratch object's name and reads the name back in its OK event).
// 230 x 80: a Name field, OK (also Enter in the field) and Cancel.
#include "engine_gui/dialogs/KVX_EngineDialog.h"

#include <functional>
#include <string>

struct KVX_RenameRequest;
class TGui_EditText;

class KVX_RenameWindow : public KVX_EngineDialog {
public:
    // Decides whether the entered text may name the target; may write its own refusal.
    using ValidatorFn = std::function<bool(const std::string& text, uint32_t targetID, std::string& message)>;

    explicit KVX_RenameWindow(TGui_Node* parent);

    // The target is held by id; one that names nothing keeps the window closed. The field
    // shows the target's name, wholly selected; acceptedText is always accepted (compared
    // without regard to case). Events of 0 or less are not posted; an empty title or label
    // keeps the window's own.
    void Open(uint32_t targetID, const std::string& acceptedText, int32_t okEventID, int32_t cancelEventID,
              ValidatorFn validator, const std::string& title, const std::string& label, WEMEventHandler okHandler,
              WEMEventHandler cancelHandler);
    // The window host's request (KVX_RenameRequest) as the arguments above; its Parameter
    // goes into the OK event's IntParameters[0].
    void Open(const KVX_RenameRequest& request);
    // The edit field as the user left it.
    std::string GetText() const;

    // The buttons' and the field's handlers; false when the window is gone or not open.
    static bool OnOK(WEMEvent* event);
    static bool OnCancel(WEMEvent* event);
    // Enter (IntParameters[0] 13) in the field is OK.
    static bool OnFieldKey(WEMEvent* event);

    TGui_EditText* NameField = nullptr;
    TGui_Button* OkButton = nullptr;
    TGui_Button* CancelButton = nullptr;
    uint32_t Target = 0;
    std::string AcceptedText;
    ValidatorFn Validator;
    int32_t OkEventID = -1;
    int32_t CancelEventID = -1;
    int32_t OkParameter = -1;
    WEMEventHandler OkHandler = nullptr;
    WEMEventHandler CancelHandler = nullptr;
};
