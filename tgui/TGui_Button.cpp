// Map of this file:
//   check box
#include "tgui/TGui_Button.h"

#include "foundation/KVX_GL_Texture.h"
#include "foundation/WEMEvent.h"
#include "tgui/TGui.h"
#include "tgui/TGui_Master.h"
#include "tgui/TGui_Menu.h"
#include "tgui/TGui_Paint.h"

#include <algorithm>

using namespace TGuiPaint;

namespace {

void Copy3(float out[3], const float in[3])
{
    std::copy(in, in + 3, out);
}

// Draws a texture over the rectangle in white, with blending for transparent ones.
void DrawPicture(TGui_Node* node, KVX_GL_Texture* texture, int x, int y, int width, int height)
{
    // The texture has to stay bound until the quad is drawn. Blending is switched off at the end
    // in either case, so whatever is drawn next starts without it.
    texture->Bind();
    node->SetColour3f(1.0f, 1.0f, 1.0f, false);
    if (texture->HasAlpha) SetBlend(Blend::Alpha);
    node->FillQuad(x, y, width, height, false, texture);
    texture->Unbind();
    SetBlend(Blend::Off);
}

} // namespace

TGui_Button::TGui_Button(TGui_Node* parent) : TGui_Node(parent)
{
    // With AutoSize on, the 100 by 20 size lasts only until the first UpdateLayout, which measures
    // the label or the icon instead.
    SetText("Button", false);
    Width = 100;
    Height = 20;
    AutoSize = true;
    GradientFill = true;
    GradientFollowsMaster = false;
    NotFocusable = false;
    Copy3(FaceColour, TGuiButtonColour);
}

void TGui_Button::SetSubMenu(TGui_Menu* menu)
{
    // The menu is kept by id and not by pointer, so deleting it elsewhere cannot leave the button
    // with a dangling pointer; 0 stands for no menu.
    SubMenuID = menu ? menu->GetID() : 0;
}

TGui_Menu* TGui_Button::GetSubMenu()
{
    if (SubMenuID == 0) return nullptr;
    auto* menu = GetThingyAs<TGui_Menu>(SubMenuID);
    if (!menu) SubMenuID = 0;
    return menu;
}

// Settles the new toggle state first, then lets the base class handle the click, so that handlers
// run from there already see the new Down.
bool TGui_Button::OnClick(int x, int y)
{
    if (ButtonType == TGuiToggleButton) {
        // This clears every button under the same parent, this one included and whatever its own
        // Radio says. Without a BoundFlag the inversion below therefore always ends in true:
        // clicking a radio that is already down keeps it down.
        if (Radio && Parent)
            for (TGui_Node* sibling = Parent->FirstChild; sibling; sibling = sibling->NextSibling)
                if (auto* button = dynamic_cast<TGui_Button*>(sibling)) button->Down = false;
        // The bound integer is the master copy here: any non-zero value becomes 0, 0 becomes 1,
        // and Down follows it even if the two had drifted apart.
        if (BoundFlag) {
            *BoundFlag = *BoundFlag ? 0 : 1;
            Down = *BoundFlag != 0;
        } else {
            Down = !Down;
        }
        SendBool(Down);
    }
    // The click may end in this button being deleted. The id is taken while the object still
    // exists, and NotifyChange runs only if a lookup still finds it; no member may be touched
    // before that test.
    const uint32_t id = GetID();
    TGui_Node::OnClick(x, y);
    if (GetThingyAs<TGui_Node>(id)) NotifyChange();
    return true;
}

void TGui_Button::OnMouseEnter(int x, int y)
{
    TGui_Node::OnMouseEnter(x, y);
    if (SubMenuOnHover) {
        OpenSubMenu();
        Redraw();
    }
}

void TGui_Button::OnMouseLeave(int x, int y, TGui_Node* newNode)
{
    TGui_Node::OnMouseLeave(x, y, newNode);
    if (!SubMenuOnHover) return;
    TGui_Menu* menu = GetSubMenu();
    if (!menu) return;
    // Moving the pointer from the button into the menu, or into one of its children or floating
    // children, must not close it, or a hover menu could never be reached.
    if (newNode == menu || Contains(menu->FirstChild, newNode, false) ||
        Contains(menu->FirstFloatingChild, newNode, false))
        return;
    menu->Hide();
    Redraw();
}

void TGui_Button::OnMouseButton(int button, int state, int x, int y)
{
    TGui_Node::OnMouseButton(button, state, x, y);
    // State 0 is the press, so a push button is down only while the button is held; toggles change
    // in OnClick instead.
    if (ButtonType == TGuiPushButton && button == 0) Down = state == 0;
    if (state == 0 && button == SubMenuButton && !SubMenuOnHover && GetSubMenu()) OpenSubMenu();
}

void TGui_Button::OpenSubMenu()
{
    TGui_Menu* menu = GetSubMenu();
    if (!menu) return;
    TGui_Master* master = GetMaster();
    // CloseMenus may destroy this menu too, so the pointer is fetched again by id before it is
    // used.
    const uint32_t menuID = menu->GetID();
    if (ClosesMenuOnClick() && master) master->CloseMenus();
    if (!(menu = GetThingyAs<TGui_Menu>(menuID))) return;
    // The layout must be up to date before the menu's width and height are read for the placement
    // below.
    menu->UpdateLayout();
    const int bx = ScreenX, by = ScreenY, bw = Width, bh = Height;
    const int mw = menu->Width, mh = menu->Height;
    const int W = master ? master->Width : 0;
    int x = bx, y = by + bh;
    // Flips a menu that would run past the master's right edge to the button's left, if there is
    // room. With W 800, bx 700, bw 60 and mw 100, x starts at 760, 860 exceeds 800, and x becomes
    // 600.
    auto correctRight = [&] {
        if (x + mw > W && bx - mw > 0) x = bx - mw;
    };
    switch (SubMenuPlacement) {
    case 1:
        x = bx + bw;
        y = by + (bh - mh) / 2;
        correctRight();
        break;
    case 2:
        x = bx - mw;
        y = by;
        // The opposite flip: with bx 50, bw 60 and mw 100, x would be -50, so in a master 800 wide
        // the menu opens at 110 instead.
        if (x < 0 && bx + bw + mw < W) x = bx + bw;
        break;
    case 3:
        x = bx + bw;
        // Bottom edges line up unless the menu is too tall: by 20, bh 20 and mh 100 give -60,
        // which is held at 0.
        y = std::max(by + bh - mh, 0);
        correctRight();
        break;
    case 4:
        x = bx + bw;
        y = by;
        correctRight();
        break;
    case 5:
        x = bx;
        y = by - mh;
        // Without enough room above, the menu drops below the button.
        if (y < 0) y = by + bh;
        break;
    case 6:
        x = bx - bw;
        y = by - mh;
        if (x < mw && bx + mw > 0) x = bx + mw;
        if (y < 0) y = by + bh;
        break;
    default:
        break;
    }
    if (SubMenuPlacement >= 4 && SubMenuPlacement <= 6 && master && master->HintMode == 1) HintOffsetX = mw;
    menu->Popup(x, y, this);
}

KVX_GL_Texture* TGui_Button::CurrentPicture()
{
    KVX_GL_Texture* icon = GetIcon();
    if (!icon) return nullptr;
    // A button without an alternate icon keeps its normal one while down.
    if ((ButtonType == TGuiToggleButton || ButtonType == TGuiStateButton) && Down)
        if (KVX_GL_Texture* alternate = GetAlternateIcon()) return alternate;
    return icon;
}

void TGui_Button::UpdateLayout()
{
    // The bound value is read before the AutoSize test, so buttons of fixed size follow it as
    // well.
    if (ButtonType == TGuiToggleButton && BoolBinding) Down = QueryBool(Down);
    if (!AutoSize) return;
    if (KVX_GL_Texture* icon = GetIcon()) {
        Width = icon->Width;
        Height = icon->Height;
        return;
    }
    // A label 40 wide with padding 4 and border 1 gives 40 + 8 + 2 = 50.
    Width = TextWidth + 2 * HorizontalPadding + 2 * Border;
    Height = TextHeight + 2 * Border + 2 * VerticalSpacing;
}

void TGui_Button::Draw()
{
    const bool frame = Border > 0 && (!BorderOnlyOnHover || Hovered || Down);
    if (KVX_GL_Texture* picture = CurrentPicture()) {
        Smooth(false);
        // The face colour goes underneath first, so it shows through the transparent parts of the
        // picture.
        if (picture->HasAlpha && DrawsBackground) {
            SetColour(FaceColour, false);
            Quad(0, 0, float(Width), float(Height));
        }
        DrawPicture(this, picture, 0, 0, Width, Height);
    } else {
        if (DrawsBackground) {
            KVX_GL_Texture* texture = GetBackgroundTexture();
            if (texture && texture->HasAlpha) {
                SetColour(FaceColour, false);
                Quad(0, 0, float(Width), float(Height));
            }
            DrawBackground(0, 0, Width, Height, Down, FaceColour, texture);
        }
        DrawLabel();
    }
    // The bevel comes last, or the picture or background would cover it.
    if (frame) DrawBevel(0, 0, Width, Height, Down, Border);
}

void TGui_Button::DrawLabel()
{
    if (!ShowsText) return;
    int x = 0, y = 0;
    AlignText(TGui_TextWidth(GetName()), x, y);
    // A pressed label shifts by one pixel each way; the configured offsets are added on top of
    // that.
    if (Down) {
        x += 1;
        y -= 1;
    }
    x += TextOffsetX;
    y += TextOffsetY;
    if (TextEmboss) {
        SetColour3f(0.7f, 0.7f, 0.7f, false);
        DrawTextAt(x + 1, y + 1, GetName());
    }
    SetColour(IsEnabled() ? TextColour : DisabledTextColour, false);
    DrawTextAt(x, y, GetName());
}

// ==== check box ====

TGui_CheckBox::TGui_CheckBox(TGui_Node* parent) : TGui_Button(parent)
{
    SetText("CheckBox", false);
    ButtonType = TGuiToggleButton;
    GradientFill = false;
    GradientFollowsMaster = true;
    NotFocusable = false;
    Border = 1;
    // Here the alternate icon is the mark of a disabled box, not the picture of the down state as
    // in TGui_Button.
    SetIcon(FindTexture("CheckMark"));
    SetAlternateIcon(FindTexture("CheckMarkDisabled"));
}

bool TGui_CheckBox::OnClick(int x, int y)
{
    // The base class inverts Down only afterwards, so the template gets the opposite of the
    // current state: 1 when an unchecked box is clicked.
    if (ClickTemplate) ClickTemplate->IntParameters[0] = Down ? 0 : 1;
    return TGui_Button::OnClick(x, y);
}

// Does not call the base version, which would shrink the widget to the size of its check mark icon
// and leave no room for the label.
void TGui_CheckBox::UpdateLayout()
{
    if (BoolBinding) Down = QueryBool(Down);
    if (!AutoSize) return;
    Width = BoxWidth + 2 * Border + 2 * HorizontalPadding + TextWidth;
    Height = std::max(BoxHeight, TextHeight + TextTop + 2);
}

void TGui_CheckBox::Draw()
{
    KVX_GL_Texture* mark = nullptr;
    if (Down) mark = IsEnabled() ? GetIcon() : GetAlternateIcon();
    const int left = HorizontalPadding;
    // Centres the box vertically; a widget lower than the box starts it at 0 rather than above its
    // top edge.
    const int top = std::max((Height - BoxHeight) / 2, 0);
    DrawGradient(left, top, BoxWidth, BoxHeight, false, false, true, GradientDirection, false, SecondFaceColour,
                 FaceColour);
    DrawRoundedFrame(left, top, BoxWidth, BoxHeight, true);
    if (Down && mark) {
        DrawPicture(this, mark, left, top, mark->Width, mark->Height);
    } else if (Down) {
        // Without a mark texture the tick is drawn as two strokes meeting at (lowX, lowY). For a
        // 12 by 12 box at (0, 0) with border 1 they run from (11.5, 1.5) and from (1.5, 6.5) to
        // (5.5, 10.5).
        SetColour(IsEnabled() ? TGuiTextColour : DisabledTextColour, false);
        LineWidth(2.0f);
        const float lowX = float(Border + BoxWidth / 3 + left) + 0.5f;
        const float lowY = float(top + BoxHeight - Border - 1) + 0.5f;
        Line(float(left + BoxWidth - Border) + 0.5f, float(top + Border) + 0.5f, lowX, lowY);
        Line(float(Border + left) + 0.5f, float(top + BoxHeight / 2) + 0.5f, lowX, lowY);
        LineWidth(1.0f);
    }
    DrawLabel();
}

void TGui_CheckBox::DrawLabel()
{
    if (!ShowsText) return;
    const int x = BoxWidth + 2 * HorizontalPadding;
    const int y = (Height - TextHeight) / 2;
    // The shadow copy is drawn first so that the label itself lies over it.
    if (TextEmboss) {
        SetColour3f(0.0f, 0.0f, 0.0f, false);
        DrawTextAt(x + 1, y + 1, GetName());
    }
    SetColour(IsEnabled() ? TextColour : DisabledTextColour, false);
    DrawTextAt(x, y, GetName());
}
