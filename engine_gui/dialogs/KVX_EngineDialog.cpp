#include "engine_gui/dialogs/KVX_EngineDialog.h"

#include "tgui/TGui_Button.h"
#include "tgui/TGui_ListBox.h"

KVX_EngineDialog::KVX_EngineDialog(TGui_Node* parent, const char* title, bool resizable) : TGui_Window(parent)
{
    SetText(title ? title : "", false);
    if (!resizable) RemoveResizeHandle();
}

bool KVX_EngineDialog::OpenWindow()
{
    if (EmbeddedInShell) return false;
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
