/*
 * Asks for a new name for one target object and applies it when the user confirms. Open stores the
 * target's id, the validator and the events to post, then shows the current name for editing. OnOK
 * looks the target up again, runs the general name check and then the caller's validator, and a
 * refusal by either leaves the window open for another try. Once accepted, the name is set on the
 * target, the OK event is posted and the window closes. OnCancel closes without touching the name.
 */
#include "engine_gui/dialogs/KVX_RenameWindow.h"

#include "foundation/EventQueue.h"
#include "foundation/StringUtils.h"
#include "foundation/TWEMLanguage.h"
#include "foundation/TWEMSystem.h"
#include "host/KVX_WindowHost.h"
#include "tgui/TGui_Button.h"
#include "tgui/TGui_EditField.h"
#include "tgui/TGui_Keys.h"
#include "tgui/TGui_Master.h"

namespace {

constexpr int WindowWidth = 230, WindowHeight = 80;
constexpr int FieldWidth = 220, ButtonWidth = 100;
constexpr int TitleTextID = 563, LabelTextID = 455, OkTextID = 180, CancelTextID = 181;
constexpr int NameInUseTextID = 1215;

} // namespace

KVX_RenameWindow::KVX_RenameWindow(TGui_Node* parent) : KVX_EngineDialog(parent, UIText(TitleTextID))
{
    SetSize(WindowWidth, WindowHeight);
    const int mx = HorizontalPadding, my = VerticalSpacing;
    NameField = new TGui_EditText(this);
    NameField->SetText(UIText(LabelTextID), false);
    NameField->SetPosition(mx, my + 10);
    NameField->AutoSize = false;
    NameField->Width = FieldWidth;
    NameField->Field->KeyTemplate = DialogEvent(&KVX_RenameWindow::OnFieldKey);
    NameField->UpdateLayout();
    OkButton = AddButton(this, UIText(OkTextID), mx, my + 36, ButtonWidth, &KVX_RenameWindow::OnOK);
    // Enter also triggers the button itself, in addition to the key handler of the field.
    OkButton->HotkeyChar = char(TGuiKey::Enter);
    OkButton->HotkeyModifiers = 0;
    CancelButton = AddButton(this, UIText(CancelTextID), mx + 120, my + 36, ButtonWidth, &KVX_RenameWindow::OnCancel);
    Close();
}

void KVX_RenameWindow::Open(uint32_t targetID, const std::string& acceptedText, int32_t okEventID,
                            int32_t cancelEventID, ValidatorFn validator, const std::string& title,
                            const std::string& label, WEMEventHandler okHandler, WEMEventHandler cancelHandler)
{
    Target = targetID;
    Validator = std::move(validator);
    OkEventID = okEventID;
    CancelEventID = cancelEventID;
    OkHandler = okHandler;
    CancelHandler = cancelHandler;
    // Held by id: a target that names nothing (or is gone) cannot be renamed.
    const TWEMThingy* target = targetID ? GetThingyByID(targetID) : nullptr;
    // Closes a window still open for an earlier request as well, since its target and handlers
    // have just been replaced.
    if (!target) {
        Close();
        return;
    }
    AcceptedText = acceptedText;
    TGui_EditField& field = *NameField->Field;
    // The field starts from the target's own name; acceptedText is not shown and serves just for
    // the comparison in OnOK.
    field.SetText(target->GetName());
    SetText(title.empty() ? UIText(TitleTextID) : title.c_str(), false);
    NameField->SetText(label.empty() ? UIText(LabelTextID) : label.c_str(), false);
    field.Cursor = field.Length();
    if (!OpenWindow()) return;
    if (TGui_Master* master = GetMaster()) master->SetFocus(&field);
    field.SelectAll();
}

void KVX_RenameWindow::Open(const KVX_RenameRequest& request)
{
    ValidatorFn validator;
    // A request's check sees the text alone. The wrapper drops the id and leaves the message
    // empty, so a refusal shows the standard name-in-use text. The check is captured by copy
    // because it must outlive the request.
    if (request.Check)
        validator = [check = request.Check](const std::string& text, uint32_t, std::string&) { return check(text); };
    // The other Open has no argument for this, so it is stored here for OnOK to put into the
    // event.
    OkParameter = request.Parameter;
    Open(request.TargetID, request.Text, request.OkEvent, request.CancelEvent, std::move(validator), request.Title,
         request.Label, request.Handler, nullptr);
}

std::string KVX_RenameWindow::GetText() const
{
    return NameField->Field->GetText();
}

bool KVX_RenameWindow::OnOK(WEMEvent* event)
{
    auto* window = Resolve<KVX_RenameWindow>(event);
    // Stops a second OK, such as one from Enter arriving by both routes, once the first has closed
    // the window; the event is not posted twice.
    if (!window || !window->IsOpen()) return false;
    const std::string text = window->GetText();
    TWEMThingy* target = window->Target ? GetThingyByID(window->Target) : nullptr;
    if (!target) {
        // Gone while the window was open: nothing left to name, nothing to tell.
        window->Close();
        return true;
    }
    // Whatever the target, the name goes into files that a line end or a brace would break.
    if (const std::string problem = KVX_Thingy::TypedNameProblem(text); !problem.empty()) {
        WEMSystem().ShowMessage("%s", problem.c_str());
        if (TGui_Master* master = window->GetMaster()) master->SetFocus(window->NameField->Field);
        window->NameField->Field->SelectAll();
        return true;
    }
    if (window->Validator) {
        std::string message;
        // AcceptedText overrules a refusal by the validator. With "Head" accepted, "head" passes
        // even if the validator reports the name as taken, so an object can keep its name or
        // change its case.
        if (!window->Validator(text, window->Target, message) &&
            CompareNoCase(text.c_str(), window->AcceptedText.c_str()) != 0) {
            if (message.empty()) message = FillTextSlot(NameInUseTextID, text);
            WEMSystem().ShowMessage("%s", message.c_str());
            // Open still: the field again takes the keys for another name.
            if (TGui_Master* master = window->GetMaster()) master->SetFocus(window->NameField->Field);
            window->NameField->Field->SelectAll();
            return true;
        }
    }
    // The text goes in as an argument and not as the format, so a percent sign in a name stays
    // literal. The name is set before the event is posted, so the OK handler can read it from the
    // target.
    target->SetName("%s", text.c_str());
    if (window->OkEventID > 0) {
        auto ok = std::make_unique<WEMEvent>(window->OkHandler, window->Target, window->OkEventID);
        ok->IntParameters[0] = window->OkParameter;
        PostEvent(std::move(ok));
    }
    window->Close();
    return true;
}

bool KVX_RenameWindow::OnCancel(WEMEvent* event)
{
    auto* window = Resolve<KVX_RenameWindow>(event);
    if (!window || !window->IsOpen()) return false;
    window->Close();
    if (window->CancelEventID > 0)
        PostEvent(std::make_unique<WEMEvent>(window->CancelHandler, window->Target, window->CancelEventID));
    return true;
}

bool KVX_RenameWindow::OnFieldKey(WEMEvent* event)
{
    // Other keys and a null event end here with true. Enter hands the same event on to OnOK, which
    // finds the window through it, so KeyTemplate must identify the window as the button events
    // do.
    if (!event || event->IntParameters[0] != TGuiKey::Enter) return true;
    return OnOK(event);
}
