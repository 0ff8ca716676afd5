/*
 * Shows in a tool button whether its tool is the current one, and gives strip buttons their common
 * look and size.
 */
#include "engine_gui/KVX_ToolButton.h"

#include "core/KVX_Application.h"
#include "core/KVX_WorkerManager.h"
#include "foundation/KVX_GL_Texture.h"
#include "tools/KVX_Tool.h"
#include "tools/KVX_ToolManager.h"

namespace {
namespace tool_button {

constexpr int MissingIconSide = 20;

} // namespace tool_button
} // namespace

KVX_ToolButton::KVX_ToolButton(TGui_Node* parent, uint32_t toolID) : TGui_Button(parent), ToolID(toolID) {}

void KVX_ToolButton::Update()
{
    KVX_WorkerManager* managers = GetManagers();
    const KVX_Tool* current = managers && managers->ToolManager ? managers->ToolManager->GetCurrentTool() : nullptr;
    // Tools are compared by id. Without a manager or a current tool the button is up.
    Down = current && current->GetID() == ToolID;
}

void MakeStripButton(TGui_Button* button, const char* iconName)
{
    using namespace tool_button;
    KVX_GL_Texture* icon = iconName ? FindTexture(iconName) : nullptr;
    button->SetIcon(icon);
    button->ShowsText = false;
    button->AutoSize = false;
    // The button takes its texture's size; a null name or a texture not found gives the 20 pixel
    // square.
    button->Width = icon ? icon->Width : MissingIconSide;
    button->Height = icon ? icon->Height : MissingIconSide;
    button->ButtonType = TGuiStateButton;
    button->BorderOnlyOnHover = true;
}
