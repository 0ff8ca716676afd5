// The tool strip at the window's left edge and the work-mode tabs above the viewports.
//
// Map of this file:
//   strip buttons
//   the strip
//   the brush controls' pictures and place
//   the work-mode tabs
#include "engine_gui/KVX_MainWindow.h"

#include "brushes/KVX_BrushShapeManager.h"
#include "brushes/KVX_BrushTileManager.h"
#include "core/KVX_Application.h"
#include "core/KVX_WorkerManager.h"
#include "engine_gui/KVX_ColorSelectionNode.h"
#include "engine_gui/KVX_ToolButton.h"
#include "foundation/KVX_GL_Texture.h"
#include "foundation/MemoryUtils.h"
#include "foundation/TWEMLanguage.h"
#include "foundation/WEMEvent.h"
#include "materials/TWEMImageMap.h"
#include "tgui/TGui_Button.h"
#include "tgui/TGui_ListBox.h"
#include "tgui/TGui_Menu.h"
#include "tools/KVX_Tool.h"
#include "tools/KVX_ToolManager.h"

#include <algorithm>
#include <vector>

namespace {
namespace tool_strip {

// Place adds this to either column's x: after a first button 30 wide, the second one stands at 30
// + 6 = 36.
constexpr int StripButtonInset = 6;
constexpr int RowStep = 20;
// The line starts 2 below the cursor and is 10 tall, so a step of 12 puts the next row right at
// its lower edge.
constexpr int SeparatorHeight = 10, SeparatorStep = 12;
constexpr int BrushButtonSide = 32, PreviewSide = 32;
constexpr int BottomGap = 2, BottomControlsX = 8;
constexpr int32_t MakeToolCurrentEvent = 1030, SetWorkModeEvent = 12002;
// These are values of the application's ToolMode. PaintMode also stands in when there is no
// application object.
constexpr int PaintMode = 3, MorphMode = 1;

// ==== strip buttons ====

// The cursor's row is full or half filled: the button goes to its column, and the row
// closes after the second button.
void Place(TGui_Node* button, KVX_StripCursor& at)
{
    // X doubles as the state of the row: 0 means the left column is free, above 0 means it is
    // taken. The button's size must therefore be final before this call, since its width becomes
    // the next column's start.
    button->SetPosition(at.X + StripButtonInset, at.Y);
    if (at.X > 0) {
        at.X = 0;
        at.Y += RowStep;
        at.RowHeight = RowStep;
    } else {
        // The height is kept for a row that ends half filled, where the separator code moves down
        // by RowHeight instead of RowStep.
        at.X = button->Width;
        at.RowHeight = std::max(at.RowHeight, button->Height);
    }
}

TGui_Button* AddViewButton(TGui_Node* strip, KVX_StripCursor& at, const char* icon, int textID, int hintTextID,
                           int32_t event)
{
    auto* button = new TGui_Button(strip);
    // A negative textID leaves the text unset, as for the two reset buttons, which have just an
    // icon and a hint.
    if (textID >= 0) button->SetText(UIText(textID), false);
    button->SetDescription("%s", UIText(hintTextID));
    MakeStripButton(button, icon);
    button->ClickTemplate = std::make_unique<WEMEvent>(event);
    Place(button, at);
    return button;
}

// A half filled row is closed first; then a separator across the strip.
void AddStripSeparator(TGui_Node* strip, KVX_StripCursor& at)
{
    // With the cursor at Y 100 in a half filled row 20 high, Y becomes 120, the separator covers
    // 122 to 132 and the next row starts at 132.
    if (at.X > 0) at.Y += at.RowHeight;
    TGui_Separator* separator = TGui_CreateSeparator(strip, nullptr, 0, at.Y + 2);
    separator->AutoSize = false;
    separator->Width = strip->Width;
    separator->Height = SeparatorHeight;
    at.Y += SeparatorStep;
    at.X = 0;
    at.RowHeight = RowStep;
}

// The 32 x 32 square of an image by nearest sampling; bottom row first, as both keep it.
std::vector<unsigned char> Reduced(TWEMImageMap& image)
{
    // The result keeps the source's bytes per pixel: one byte gives 1024 bytes in all, four give
    // 4096. An empty vector means that there was no usable image or that the resize failed.
    const int32_t w = image.GetWidth(), h = image.GetHeight(), depth = image.GetBytesPerPixel();
    std::vector<unsigned char> out;
    const unsigned char* pixels = w > 0 && h > 0 && depth > 0 ? image.GetPixels() : nullptr;
    if (!pixels) return out;
    out.resize(size_t(PreviewSide) * PreviewSide * size_t(depth));
    if (!TWEMImageMap::ResizeImageClosest(out.data(), PreviewSide, PreviewSide, pixels, w, h, depth)) out.clear();
    return out;
}

// The bytes must be a full 32 x 32 picture, three per pixel without alpha and four with it. They
// are copied into a separately allocated buffer because the texture is handed a raw pointer, while
// the vector frees its own storage.
std::unique_ptr<KVX_GL_Texture> MakeTexture(const std::vector<unsigned char>& bytes, bool alpha)
{
    auto* pixels = static_cast<unsigned char*>(MemAllocOrThrow(bytes.size()));
    std::copy(bytes.begin(), bytes.end(), pixels);
    auto texture = std::make_unique<KVX_GL_Texture>(pixels, PreviewSide, PreviewSide, alpha);
    RegisterThingy(texture.get());
    return texture;
}

} // namespace tool_strip
} // namespace

void KVX_ToolList::AddButtons(TGui_Node* strip, KVX_StripCursor& at) const
{
    using namespace tool_strip;
    // A null entry in the list is a row break. It closes a half filled row and does nothing at the
    // start of a row, so two nulls in succession leave no blank row.
    for (size_t i = 0; i < Count(); ++i) {
        KVX_Tool* tool = (*this)[i];
        if (!tool) {
            if (at.X > 0) {
                at.X = 0;
                at.Y += RowStep;
            }
            continue;
        }
        auto* button = new KVX_ToolButton(strip, tool->GetID());
        MakeStripButton(button, nullptr);
        button->SetText(tool->GetName(), false);
        button->SetDescription("%s", tool->GetDescription());
        button->SetIcon(tool->IconTexture);
        // The button takes the icon's size, and this has to happen before Place reads the width
        // for the next column.
        if (tool->IconTexture) {
            button->Width = tool->IconTexture->Width;
            button->Height = tool->IconTexture->Height;
        }
        button->ClickOnPress = true;
        // The tool's ID goes along with the event number, so one event serves the buttons of every
        // tool.
        button->ClickTemplate = std::make_unique<WEMEvent>(tool->GetID(), MakeToolCurrentEvent);
        button->SetEnabled(tool->IsEnabled());
        Place(button, at);
    }
}

// ==== the strip ====

void KVX_MainWindow::BuildToolStrip()
{
    using namespace tool_strip;
    // The strip is rebuilt from nothing. One cursor runs from the top through the tool groups to
    // Utilities, while the brush controls are stacked up from the bottom edge at the end.
    if (!ToolStrip) return;
    // 1.
    ToolStrip->DeleteChildren();
    // These pointed at children just deleted. LayoutBrushControls tests three of them, so they
    // must not keep their old values.
    BrushShapeButton = BrushImageButton = UtilitiesButton = nullptr;
    ColorSelection = nullptr;
    KVX_ToolManager* tools = GetToolManager();
    const KVX_Application* app = GetApplication();

    // 2. The link button.
    KVX_StripCursor at;
    auto* link = new TGui_Button(ToolStrip);
    link->SetText("Updates...", false);
    link->SetDescription("%s", UIText(557));
    MakeStripButton(link, "qornMark");
    auto linkEvent = std::make_unique<WEMEvent>(3004);
    linkEvent->IntParameters[0] = -1;
    link->ClickTemplate = std::move(linkEvent);
    link->SetPosition(StripButtonInset, 2);
    // A link button without width takes no row. Otherwise the row is at least 20 high: a height of
    // 24 gives Y = 2 + 24 = 26.
    at.Y = link->Width > 0 ? 2 + std::max(RowStep, link->Height) : 2;
    at.RowHeight = RowStep;
    AddStripSeparator(ToolStrip, at);

    // 3.-6.
    if (tools && tools->NavigateTransformTools) tools->NavigateTransformTools->AddButtons(ToolStrip, at);
    AddViewButton(ToolStrip, at, "Refresh", 1630, 1631, 7020);
    AddViewButton(ToolStrip, at, "ResetButton_Current", -1, 66, 7021);
    AddViewButton(ToolStrip, at, "ResetButton_All", -1, 152, 7022);
    // Closes the row left half filled by the view buttons. The next separator then finds X at 0
    // and does not move down a second time.
    if (at.X > 0) {
        at.X = 0;
        at.Y += at.RowHeight;
    }
    const int mode = app ? app->ToolMode : PaintMode;
    // A null entry stands for a group that does not apply. Paint and deformation tools exclude
    // each other by mode, and a mode other than these two shows neither.
    KVX_ToolList* groups[] = {tools ? tools->TransformationTools : nullptr, tools ? tools->SelectionTools : nullptr,
                              tools && mode == PaintMode ? tools->PaintTools : nullptr,
                              tools && mode == MorphMode ? tools->DeformationTools : nullptr};
    for (KVX_ToolList* list : groups) {
        if (!list) continue;
        // The separator comes after the null test, so a skipped group leaves no doubled line.
        AddStripSeparator(ToolStrip, at);
        list->AddButtons(ToolStrip, at);
    }

    // 7. Utilities opens the "Utility Tools" menu beside it.
    AddStripSeparator(ToolStrip, at);
    UtilitiesButton = new TGui_Button(ToolStrip);
    UtilitiesButton->SetText("Utilities", false);
    UtilitiesButton->SetDescription("%s", UIText(487));
    MakeStripButton(UtilitiesButton, "MoreTools");
    // Placed by hand, not through Place, and the cursor is not advanced because nothing further is
    // laid out from the top.
    UtilitiesButton->SetPosition(14, at.Y + 12);
    UtilitiesButton->SetSubMenu(UtilityToolsMenu);
    UtilitiesButton->SubMenuPlacement = 4;

    // 8.-10. The brush controls, placed at the bottom by the layout.
    BrushShapePreview = nullptr;
    // The old preview textures go only now, after the buttons that showed them were deleted in
    // step 1.
    BrushImagePreview = nullptr;
    auto brushButton = [&](int hintTextID, int32_t event) {
        auto* button = new TGui_Button(ToolStrip);
        button->SetText("", false);
        button->ShowsText = false;
        button->AutoSize = false;
        button->Width = button->Height = BrushButtonSide;
        button->SetDescription("%s", UIText(hintTextID));
        button->ClickTemplate = std::make_unique<WEMEvent>(button->GetID(), event);
        return button;
    };
    BrushShapeButton = brushButton(358, 14003);
    BrushShapeButton->SetIcon(MakeBrushShapePreview());
    ColorSelection = new KVX_ColorSelectionNode(ToolStrip);
    BrushImageButton = brushButton(359, 14004);
    BrushImageButton->BrightnessApplies = false;
    KVX_GL_Texture* image = MakeBrushImagePreview();
    // Without a usable brush image the button falls back to a stock picture. The shape button has
    // no such fallback and gets a null icon.
    BrushImageButton->SetIcon(image ? image : FindTexture("NoTexture"));
    LayoutBrushControls();
}

// ==== the brush controls' pictures and place ====

KVX_GL_Texture* KVX_MainWindow::MakeBrushShapePreview()
{
    using namespace tool_strip;
    KVX_WorkerManager* managers = GetManagers();
    KVX_BrushShapeManager* shapes = managers ? managers->BrushShapeManager : nullptr;
    if (!shapes) return nullptr;
    std::vector<unsigned char> grey = Reduced(shapes->ShapeImage);
    // Only a picture of one byte per pixel passes: four bytes per pixel would give 4096 instead of
    // 1024, and a failed reduction gives 0.
    if (grey.size() != size_t(PreviewSide) * PreviewSide) return nullptr;
    std::vector<unsigned char> rgb;
    rgb.reserve(grey.size() * 3);
    // Each grey value is repeated for red, green and blue, so 1024 bytes become 3072.
    for (const unsigned char v : grey) rgb.insert(rgb.end(), {v, v, v});
    // The member owns the texture and the caller gets a plain pointer. Assigning destroys the
    // previous texture, so a button that still shows it needs the new pointer. The early returns
    // above leave the old one in place.
    BrushShapePreview = MakeTexture(rgb, false);
    return BrushShapePreview.get();
}

KVX_GL_Texture* KVX_MainWindow::MakeBrushImagePreview()
{
    using namespace tool_strip;
    KVX_WorkerManager* managers = GetManagers();
    KVX_BrushTileManager* tiles = managers ? managers->BrushTileManager : nullptr;
    KVX_TextureBrushImage* texture = tiles ? tiles->GetSourceTextureImage() : nullptr;
    // The texture is made with alpha below, which needs four bytes per pixel; other images are
    // refused.
    if (!texture || texture->GetBytesPerPixel() != 4) return nullptr;
    const std::vector<unsigned char> rgba = Reduced(*texture);
    if (rgba.empty()) return nullptr;
    BrushImagePreview = MakeTexture(rgba, true);
    return BrushImagePreview.get();
}

void KVX_MainWindow::LayoutBrushControls()
{
    using namespace tool_strip;
    // All three controls must exist, as they do at the end of BuildToolStrip; before that the call
    // does nothing.
    if (!ColorSelection || !BrushImageButton || !BrushShapeButton) return;
    // Works upwards from the strip's present height, so it can be repeated after a resize. With a
    // height of 600 and a colour node 50 high, the controls land at 548, 514 and 480.
    int y = ToolStrip->Height - BottomGap;
    for (TGui_Node* control : {static_cast<TGui_Node*>(ColorSelection), static_cast<TGui_Node*>(BrushImageButton),
                               static_cast<TGui_Node*>(BrushShapeButton)}) {
        y -= control->Height;
        control->SetPosition(BottomControlsX, y);
        y -= BottomGap;
    }
}

// ==== the work-mode tabs ====

void KVX_MainWindow::BuildWorkModeTabs()
{
    using namespace tool_strip;
    if (!WorkModeStrip) return;
    WorkModeStrip->Border = 0;
    WorkModeStrip->DeleteChildren();
    const KVX_Application* app = GetApplication();
    const int mode = app ? app->ToolMode : PaintMode;
    const struct {
        int Text, Hint;
        const char* Icon;
        int Mode;
    } tabs[] = {{1158, 486, "Paint", PaintMode}, {1159, 38, "Morph-Tab", MorphMode}};
    int x = 1;
    for (const auto& t : tabs) {
        TGui_Button* tab = TGui_CreateButton(WorkModeStrip, UIText(t.Text), x, 1, UIText(t.Hint));
        // The tab's own width, known once it is created, decides where the next one starts: a
        // first tab 70 wide puts the second at 71.
        x += tab->Width;
        TGui_Node* icon = TGui_CreateNode(tab, nullptr, 20, 20);
        icon->ShowsText = false;
        icon->SetPosition(1, 1);
        // The icon lies on top of the tab, so it lets the mouse through for a click there to reach
        // the tab.
        icon->IgnoresMouse = true;
        icon->Border = 0;
        icon->DrawsBackground = false;
        icon->SetIcon(FindTexture(t.Icon));
        // The current tab takes the strip's colour and seems to merge with it. This is settled
        // while building, so a mode change shows after the tabs are built again.
        if (t.Mode == mode) {
            std::copy(WorkModeStrip->FaceColour, WorkModeStrip->FaceColour + 3, tab->FaceColour);
            std::copy(WorkModeStrip->FaceColour, WorkModeStrip->FaceColour + 3, tab->SecondFaceColour);
        }
        auto click = std::make_unique<WEMEvent>(SetWorkModeEvent);
        // Sends the same mode number that is compared with ToolMode above.
        click->IntParameters[0] = t.Mode;
        tab->ClickTemplate = std::move(click);
    }
}
