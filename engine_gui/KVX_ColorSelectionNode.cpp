/*
 * Builds the control that shows the primary and secondary colours as two overlapping swatches,
 * with small swap and reset buttons in the free corners. The constructor makes the four buttons,
 * each with its own click event. The colours belong to the application; Update copies them into
 * the swatches and has to be called for a change to show.
 */
#include "engine_gui/KVX_ColorSelectionNode.h"

#include "core/KVX_Application.h"
#include "engine_gui/KVX_ToolButton.h"
#include "foundation/TWEMLanguage.h"
#include "foundation/WEMEvent.h"
#include "tgui/TGui_Button.h"

#include <algorithm>

namespace {
namespace colour_node {

constexpr int SwatchSide = 18, SmallButtonSide = 12;

TGui_Button* AddControl(TGui_Node* parent, int x, int y, int side, int hintTextID, int32_t event)
{
    auto* button = new TGui_Button(parent);
    button->SetText("", false);
    button->ShowsText = false;
    button->AutoSize = false;
    button->SetPosition(x, y);
    button->Width = button->Height = side;
    button->SetDescription("%s", UIText(hintTextID));
    // The event carries the button's own ID, so the button must exist before its template is made.
    button->ClickTemplate = std::make_unique<WEMEvent>(button->GetID(), event);
    return button;
}

TGui_Button* AddSwatch(TGui_Node* parent, int at, int hintTextID, int32_t event)
{
    TGui_Button* swatch = AddControl(parent, at, at, SwatchSide, hintTextID, event);
    swatch->GradientFill = false;
    swatch->BrightnessApplies = false;
    swatch->FlashAsOutline = true;
    return swatch;
}

TGui_Button* AddIconButton(TGui_Node* parent, int x, int y, const char* icon, int hintTextID, int32_t event)
{
    TGui_Button* button = AddControl(parent, x, y, SmallButtonSide, hintTextID, event);
    MakeStripButton(button, icon);
    // Size and type are set after MakeStripButton, so these values hold whatever that call sets.
    button->Width = button->Height = SmallButtonSide;
    button->ButtonType = TGuiPushButton;
    return button;
}

} // namespace colour_node
} // namespace

KVX_ColorSelectionNode::KVX_ColorSelectionNode(TGui_Node* parent) : TGui_Node(parent)
{
    using namespace colour_node;
    SetText("", false);
    ShowsText = false;
    Width = Height = Side;
    Border = 0;
    DrawsBackground = false;
    GradientFill = false;
    // The primary swatch is made second: drawn over the secondary one, 6 x 6 pixels of it.
    SecondarySwatch = AddSwatch(this, 12, 362, 14008);
    PrimarySwatch = AddSwatch(this, 0, 361, 14007);
    // Swap covers x 20 to 31 and y 0 to 11, right of the primary swatch (ends at 17) and above the
    // secondary one (starts at 12). Reset mirrors it below left.
    SwapButton = AddIconButton(this, 20, 0, "SwapColors", 363, 14009);
    ResetButton = AddIconButton(this, 0, 20, "ResetBrushColors", 364, 14010);
}

void KVX_ColorSelectionNode::Update()
{
    // Without an application the swatches keep their last colours.
    const KVX_Application* app = GetApplication();
    if (!app) return;
    std::copy(app->PrimaryColor, app->PrimaryColor + 3, PrimarySwatch->FaceColour);
    std::copy(app->SecondaryColor, app->SecondaryColor + 3, SecondarySwatch->FaceColour);
}
