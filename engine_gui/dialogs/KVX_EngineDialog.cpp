/*
 * Supplies the shared parts of the engine's dialogs: the titled frame, an opening step that the
 * shell can refuse, and helpers that make and size controls. AddButton gets its click event from
 * DialogEvent, which stores the dialog's id and not a pointer. The numbered form of AddCheck looks
 * its texts up and passes them to the plain form.
 */
#include "engine_gui/dialogs/KVX_EngineDialog.h"

#include "foundation/TWEMLanguage.h"
#include "tgui/TGui_Button.h"
#include "tgui/TGui_Gauge.h"
#include "tgui/TGui_ListBox.h"

KVX_EngineDialog::KVX_EngineDialog(TGui_Node* parent, const char* title, bool resizable) : TGui_Window(parent)
{
    SetText(title ? title : "", false);
    if (!resizable) RemoveResizeHandle();
}

bool KVX_EngineDialog::OpenWindow()
{
    if (EmbeddedInShell) return false;
    // This is the base window's Open. A derived dialog's own Open hides it and calls OpenWindow,
    // so the two don't call each other in a loop.
    Open();
    return true;
}

std::unique_ptr<WEMEvent> KVX_EngineDialog::DialogEvent(WEMEventHandler handler) const
{
    return std::make_unique<WEMEvent>(handler, GetID(), -1);
}

TGui_Button* KVX_EngineDialog::AddButton(TGui_Node* parent, const char* text, int x, int y, int width,
                                         WEMEventHandler handler)
{
    TGui_Button* button = TGui_CreateButton(parent, text, x, y, nullptr);
    button->AutoSize = false;
    button->Width = width;
    button->ClickTemplate = DialogEvent(handler);
    return button;
}

TGui_CheckBox* KVX_EngineDialog::AddCheck(TGui_Node* parent, const char* text, const char* hint)
{
    return TGui_CreateCheckBox(parent, text, 0, 0, hint);
}

TGui_CheckBox* KVX_EngineDialog::AddCheck(TGui_Node* parent, int text, int hint)
{
    return AddCheck(parent, UIText(text), hint >= 0 ? UIText(hint) : nullptr);
}

TGui_TextAndGauge* KVX_EngineDialog::AddGauge(TGui_Node* parent, const char* label, const char* hint, int width,
                                              int labelWidth, float min, float max, int decimals)
{
    auto* gauge = new TGui_TextAndGauge(parent);
    gauge->SetText(label, false);
    // The description is a format string, so the hint goes in as an argument and a percent sign in
    // it stays plain text.
    if (hint) gauge->SetDescription("%s", hint);
    gauge->AutoSize = false;
    gauge->Width = width;
    gauge->LabelWidth = labelWidth;
    gauge->Gauge->Minimum = min;
    gauge->Gauge->Maximum = max;
    gauge->Gauge->Decimals = decimals;
    gauge->Gauge->ShowValue = true;
    gauge->UpdateLayout();
    return gauge;
}
