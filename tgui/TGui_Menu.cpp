// Map of this file:
//   menu
//   entries
//   menu bar
//   drop-down box
#include "tgui/TGui_Menu.h"

#include "foundation/EventQueue.h"
#include "foundation/StringUtils.h"
#include "foundation/WEMEvent.h"
#include "tgui/TGui.h"
#include "tgui/TGui_Keys.h"
#include "tgui/TGui_EditField.h"
#include "tgui/TGui_Gauge.h"
#include "tgui/TGui_Master.h"
#include "tgui/TGui_Paint.h"

#include <algorithm>
#include <string>

using namespace TGuiPaint;

namespace {

// Menu widths pad their text by a number of spaces, so the margin grows with the font.
int SpacesWidth(int count)
{
    return count * TGui_CharAdvance(' ');
}

} // namespace

// ==== menu ====

TGui_Menu::TGui_Menu(TGui_Node* parent) : TGui_Node(parent)
{
    SetText("Menu", false);
    ShowsText = false;
    Visible = false;
    NotFocusable = true;
    DropShadow = true;
    NeverDimmed = true;
    DimsUnderModal = false;
    // LayoutPass moves a visible node with this flag to the end of its siblings each frame, so an
    // open menu is drawn over the panels.
    KeepOnTop = true;
    std::copy(TGuiFieldColour, TGuiFieldColour + 3, FaceColour);
}

// The opener is held by id because it may be deleted while the menu lives; an id that no longer
// resolves is reset to 0 and null is returned.
TGui_Node* TGui_Menu::GetOpener()
{
    auto* opener = GetThingyAs<TGui_Node>(OpenerID);
    if (!opener) OpenerID = 0;
    return opener;
}

// UpdateLayout stores the full height in ContentHeight before it cuts Height to the canvas, so the
// two differ just when entries do not fit.
bool TGui_Menu::CutToMaster() const
{
    return ContentHeight > Height;
}

// Null text becomes an empty entry. A character marked as accelerator in the text becomes the
// entry's hotkey, with shift ignored, and an entry whose text is "-" is a divider that takes no
// clicks.
TGui_MenuText* TGui_Menu::AddItem(const char* text, std::unique_ptr<WEMEvent> click, const char* hint)
{
    auto* entry = new TGui_MenuText(this);
    entry->SetText(text ? text : "", true);
    entry->ClickTemplate = std::move(click);
    if (hint && *hint) entry->SetDescription("%s", hint);
    if (const char key = GetAcceleratorChar(text ? text : "")) {
        entry->HotkeyChar = key;
        entry->IgnoreShift = true;
    }
    if (entry->IsDivider()) entry->Clickable = false;
    return entry;
}

void TGui_Menu::OnPopup(TGui_Node*, int, int)
{
    if (!OpenEvent) return;
    // A copy is posted so that the template stays with the menu for the next opening.
    auto event = std::make_unique<WEMEvent>(*OpenEvent);
    event->X = 0;
    event->Y = 0;
    event->ScreenX = ScreenX;
    event->ScreenY = ScreenY;
    event->SetSourceObject(this);
    PostEvent(std::move(event));
}

// Opens the menu near the given canvas point. The layout runs before the position is settled,
// since the fit test needs the new size, and other open menus are hidden except those this one
// descends from.
void TGui_Menu::Popup(int x, int y, TGui_Node* opener)
{
    OnPopup(opener, x, y);
    OpenerID = opener ? opener->GetID() : 0;
    Visible = true;
    // Highlights left from the last opening are cleared.
    for (TGui_Node* child = FirstChild; child; child = child->NextSibling)
        if (auto* entry = dynamic_cast<TGui_MenuText*>(child)) entry->Highlighted = false;
    UpdateLayout();

    TGui_Master* master = GetMaster();
    if (master) {
        for (TGui_Node* child = master->FirstChild; child; child = child->NextSibling) {
            auto* menu = dynamic_cast<TGui_Menu*>(child);
            if (!menu || menu == this) continue;
            bool ancestor = false;
            // Follows the parent ids upward, so opening a submenu leaves the menus that lead to it
            // open. A menu that is not on this path is hidden.
            for (auto* up = GetThingyAs<TGui_Menu>(ParentMenuID); up; up = GetThingyAs<TGui_Menu>(up->ParentMenuID)) {
                if (up == menu) {
                    ancestor = true;
                    break;
                }
                if (up == this) break; // a loop of parent links
            }
            if (!ancestor) menu->Hide();
        }
        // The first focusable entry gets the focus, so the arrow keys work at once.
        master->SetFocus(FindNextFocusable(nullptr, FirstChild));
        const int W = master->Width, H = master->Height;
        // Keeps a margin of 10 pixels at the right: on a canvas 800 wide, a menu 200 wide asked
        // for at 650 moves to 590. One too wide for that starts at 0. The next line does the same
        // downwards.
        if (!(x + Width < W - 10)) x = std::max(W - 10 - Width, 0);
        if (!(y + Height < H - 10)) y = std::max(H - 10 - Height, 0);
    }
    SetPosition(x, y);
    // The screen position is otherwise computed in the next frame; setting it now keeps hover and
    // scroll tests before then from using the old place.
    ScreenX = x;
    ScreenY = y;
    BringToFront();
}

// Stacks the visible entries and gives them one common width, then sizes the menu around them. If
// the canvas is lower than the result, the height is cut and the rest is reached by scrolling.
void TGui_Menu::UpdateLayout()
{
    AutoSize = false;
    ColumnLayout = true;
    TGui_Node::UpdateLayout();
    int entries = 0;
    int widest = 0;
    int y = Border + VerticalSpacing;
    int bottom = y;
    for (TGui_Node* child = FirstChild; child; child = child->NextSibling) {
        child->X = Border + HorizontalPadding;
        child->Y = y;
        // A hidden entry gets a position but takes no room, so the next visible one lands on the
        // same y.
        if (!child->Visible) continue;
        ++entries;
        widest = std::max(widest, TGui_TextWidth(child->GetName()) + SpacesWidth(6) + child->TextOffsetX);
        bottom = y + child->Height;
        y = bottom + VerticalSpacing;
    }
    // Without visible entries the menu shrinks to its border and padding, and the minimum sizes
    // are not applied.
    if (entries == 0) {
        Width = 2 * (Border + HorizontalPadding);
        Height = 2 * (Border + VerticalSpacing);
        ContentHeight = Height;
        return;
    }
    // Equal widths let the highlight and the right-aligned key labels line up down the menu.
    for (TGui_Node* child = FirstChild; child; child = child->NextSibling) child->Width = widest;
    Width = std::max(int(MinWidth), widest + 4 * HorizontalPadding + 2 * Border);
    Height = std::max(int(MinHeight), bottom + VerticalSpacing + Border);
    // Must be taken before the cut below. For entries needing 703 on a canvas 600 high, Height
    // becomes 600 and ContentHeight stays 703.
    ContentHeight = Height;

    TGui_Master* master = GetMaster();
    if (master && master->Height < Height) {
        Y = 0;
        Height = master->Height;
        if (VerticalScrollBar) {
            VerticalScrollBar->Show();
            Width += VerticalScrollBar->Width;
            // The base layout runs again because the scroll bar and the wider, lower menu were not
            // known the first time.
            TGui_Node::UpdateLayout();
        }
    } else if (VerticalScrollBar && VerticalScrollBar->Visible) {
        VerticalScrollBar->Hide();
    }
}

// Scrolls by 10 pixels per call while the pointer is within 10 pixels of the top or bottom edge,
// or beyond it, and the hover node is the menu or a direct entry.
void TGui_Menu::OnIdle()
{
    if (!Visible) return;
    TGui_Master* master = GetMaster();
    if (!master) return;
    TGui_Node* hover = master->GetHoverNode();
    if (!hover || (hover != this && hover->Parent != this)) return;
    const int y = master->LastPointerY;
    if (y < ScreenY + 10) {
        ScrollY = std::min(0, ScrollY + 10);
        Redraw();
    } else if (y > ScreenY + Height - 10) {
        // The lower limit is the hidden part, 600 - 703 = -103 in a cut menu. For a menu that fits
        // it is 0, so nothing moves.
        ScrollY = std::max(Height - ContentHeight, ScrollY - 10);
        Redraw();
    }
}

bool TGui_Menu::OnClick(int x, int y)
{
    TGui_Node::OnClick(x, y);
    // The base result is dropped: a click on the menu itself returns true just while its entries
    // do not fit.
    return CutToMaster();
}

void TGui_Menu::OnMouseLeave(int x, int y, TGui_Node* newNode)
{
    TGui_Node::OnMouseLeave(x, y, newNode);
    // Null means there is no new node, and then the menu stays open. Moving onto one of its own
    // entries does not close it either.
    if (CloseOnLeave && newNode && newNode != this && !Contains(FirstChild, newNode, false)) Hide();
}

// ==== entries ====

TGui_MenuText::TGui_MenuText(TGui_Node* parent) : TGui_Button(parent)
{
    NotFocusable = false;
    GradientFollowsMaster = true;
    AutoSize = false;
    Border = 0;
    HorizontalPadding = 1;
    VerticalSpacing = 1;
    TextAlignment = TGuiAlignLeft;
    DrawsBackground = false;
    ClickOnPress = true;
    TextColour[0] = TextColour[1] = TextColour[2] = 0.0f;
    KeyLabel = new TGui_Text(this);
    KeyLabel->SetText("", true);
    // The pointer over the key label must still hit the entry: the menu's idle scrolling accepts
    // just itself and its direct children as the hover node.
    KeyLabel->IgnoresMouse = true;
    TGui_MenuText::SetText("MenuText", false);
    Height = TextHeight + TextTop + 2;
    if (parent && parent->BackgroundTextureID) BackgroundTextureID = parent->BackgroundTextureID;
}

bool TGui_MenuText::IsDivider() const
{
    return std::string_view(GetName()) == "-";
}

// An entry with a submenu must leave its menu open, as the submenu hangs from it.
bool TGui_MenuText::ClosesMenuOnClick()
{
    return GetSubMenu() == nullptr;
}

bool TGui_MenuText::OnClick(int x, int y)
{
    return TGui_Button::OnClick(x, y);
}

void TGui_MenuText::OnMouseEnter(int x, int y)
{
    TGui_Button::OnMouseEnter(x, y);
    Redraw();
    // At most one entry stays highlighted, so the siblings are cleared first. Entering a divider
    // or an unclickable entry leaves the earlier highlight alone.
    if (Clickable && !IsDivider()) {
        if (Parent)
            for (TGui_Node* sibling = Parent->FirstChild; sibling; sibling = sibling->NextSibling)
                if (auto* entry = dynamic_cast<TGui_MenuText*>(sibling)) entry->Highlighted = false;
        Highlighted = true;
    }
    if (Visible) Redraw();
}

void TGui_MenuText::OnMouseLeave(int x, int y, TGui_Node* newNode)
{
    TGui_Button::OnMouseLeave(x, y, newNode);
    // The pointer usually leaves a menu from one of its entries, so the entry passes the event on;
    // otherwise a menu that closes on leave would miss it.
    if (auto* menu = dynamic_cast<TGui_Menu*>(Parent))
        if (menu->CloseOnLeave) menu->OnMouseLeave(x, y, newNode);
    Highlighted = false;
    if (Visible) Redraw();
}

void TGui_MenuText::OnMouseButton(int button, int state, int x, int y)
{
    TGui_Button::OnMouseButton(button, state, x, y);
    // A left release inside the entry clicks it, without asking which node took the press. The
    // coordinates are relative to the entry and the far edges are excluded: a width of 100 accepts
    // x from 0 to 99.
    if (button == 0 && state == 1 && Clickable && x >= 0 && x < Width && y >= 0 && y < Height) OnClick(x, y);
}

// Up and Down move the focus between entries and count as handled even when there is no further
// entry; other keys are refused.
bool TGui_MenuText::OnSpecialKey(int code)
{
    if (code != TGuiKey::Up && code != TGuiKey::Down) return false;
    if (TGui_Master* master = GetMaster()) {
        TGui_Node* next = code == TGuiKey::Down ? FindNextFocusable(this, this) : FindPreviousFocusable(this, this);
        if (next) master->SetFocus(next);
    }
    return true;
}

void TGui_MenuText::UpdateLayout()
{
    TGui_Button::UpdateLayout();
    if (!KeyLabel) return;
    if (Highlighted) {
        KeyLabel->TextColour[0] = KeyLabel->TextColour[1] = KeyLabel->TextColour[2] = 1.0f;
        KeyLabel->FaceColour[0] = KeyLabel->FaceColour[1] = 0.0f;
        KeyLabel->FaceColour[2] = 0.4f;
    } else {
        std::copy(TextColour, TextColour + 3, KeyLabel->TextColour);
        std::copy(FaceColour, FaceColour + 3, KeyLabel->FaceColour);
    }
    // The label's width is known after its own layout, so it is aligned to the right edge
    // afterwards.
    KeyLabel->UpdateLayout();
    KeyLabel->X = Width - KeyLabel->Width;
}

// This is the entry's own width; the menu's UpdateLayout later replaces it with that of the widest
// entry.
void TGui_MenuText::SetText(const char* text, bool relayout)
{
    TGui_Node::SetText(text, relayout);
    Width = TGui_TextWidth(GetName()) + SpacesWidth(4) + TextOffsetX;
}

void TGui_MenuText::Hide()
{
    // The entry is told of the leave first so that its highlight does not survive hiding. The null
    // node keeps a menu that closes on leave from closing here.
    if (Hovered) OnMouseLeave(0, 0, nullptr);
    TGui_Button::Hide();
}

void TGui_MenuText::Draw()
{
    if (Parent) std::copy(Parent->FaceColour, Parent->FaceColour + 3, FaceColour);
    if (IsDivider()) {
        SetColour3f(0.0f, 0.0f, 0.0f, false);
        // The half puts the line on the middle of a pixel row: a height of 17 gives 8.5.
        const float y = float(Height / 2) + 0.5f;
        Line(0.0f, y, float(Width), y);
        return;
    }
    if (!Highlighted) {
        if (DrawsBackground) DrawBackground(0, 0, Width, Height, Down, FaceColour, GetBackgroundTexture());
    } else {
        SetColour3f(0.0f, 0.0f, 0.4f, false);
        Quad(0, 0, float(Width), float(Height));
        if (BevelShown(false)) DrawBevel(0, 0, Width, Height, false, Border);
    }
    DrawLabel();
    // The check mark is two strokes that meet at a low point. With Height 20, Border 0 and
    // HorizontalPadding 1, t is 5 and the strokes run from (11.5, 5.5) and (1.5, 10.5) to (4.5,
    // 14.5).
    if (ShowsCheck && Down) {
        SetColour3f(0.0f, 0.0f, 0.0f, false);
        LineWidth(2.0f);
        const int t = std::max((Height - 10) / 2, 0);
        const float lowX = float(Border + HorizontalPadding + 3) + 0.5f, lowY = float(t - Border + 9) + 0.5f;
        Line(float(HorizontalPadding - Border + 10) + 0.5f, float(t + Border) + 0.5f, lowX, lowY);
        Line(float(Border + HorizontalPadding) + 0.5f, float(t + 5) + 0.5f, lowX, lowY);
        // Back to 1, as the width would otherwise carry over to lines drawn later.
        LineWidth(1.0f);
    }
}

void TGui_MenuText::DrawLabel()
{
    if (!ShowsText) return;
    // The leading tab sets the text off from the left edge, where Draw puts the check mark.
    const std::string text = std::string("\t") + GetName();
    const int x = HorizontalPadding + Border + TextOffsetX;
    const int y = (Height - TextHeight) / 2 + TextOffsetY;
    if (Highlighted)
        SetColour3f(1.0f, 1.0f, 1.0f, false);
    else
        SetColour(IsEnabled() ? TextColour : DisabledTextColour, false);
    DrawTextAt(x, y, text.c_str());
}

// ==== menu bar ====

TGui_MenuBar::TGui_MenuBar(TGui_Node* parent) : TGui_Node(parent)
{
    NotFocusable = true;
    DropShadow = true;
    ShadowSize = 0;
    Border = 1;
    Height = TextTop + 2 * VerticalSpacing + TextHeight + 2;
    ShowsText = false;
    TextColour[0] = TextColour[1] = TextColour[2] = 0.0f;
}

// Lines the children up from the left, then takes the bar's height from the tallest. The two
// right-hand nodes are placed last because they count from the bar's width.
void TGui_MenuBar::UpdateLayout()
{
    if (Parent) Width = Parent->Width;
    int x = Border + HorizontalPadding;
    int tallest = 0;
    for (TGui_Node* child = FirstChild; child; child = child->NextSibling) {
        if (child == RightNode1) continue;
        child->SetPosition(x, VerticalSpacing + Border);
        x += child->HorizontalPadding + child->Border + child->Width;
        tallest = std::max(tallest, child->Height);
    }
    // The loop skipped this node, but the bar must still be high enough for it.
    if (RightNode1) tallest = std::max(tallest, RightNode1->Height);
    Height = tallest + Y + 2 * (VerticalSpacing + Border);
    // Leaves room for a second node of the same width: in a bar 800 wide with padding 2, nodes 16
    // wide land at 766 and 782, side by side.
    if (RightNode1) RightNode1->SetPosition(Width - 2 * RightNode1->Width - HorizontalPadding, VerticalSpacing);
    if (RightNode2) RightNode2->SetPosition(Width - RightNode2->Width - HorizontalPadding, VerticalSpacing);
}

void TGui_MenuBar::Draw()
{
    DrawHorizontalShade(0, 0, float(Width), float(Height), TGuiBarLight, TGuiBarDark);
    DrawBevel(0, 0, Width, Height, false, Border);
}

// ==== drop-down box ====

TGui_DropDownBoxButton::TGui_DropDownBoxButton(TGui_Node* parent) : TGui_Button(parent)
{
    SetText("", false);
    AutoSize = false;
    Width = Height = 16;
}

bool TGui_DropDownBoxButton::OnClick(int x, int y)
{
    TGui_Button::OnClick(x, y);
    auto* box = dynamic_cast<TGui_DropDownBox*>(Parent);
    if (!box) return true;
    // The menu belongs to the value button as its submenu, so the arrow opens it through that
    // button. When the menu is gone, the click is still handled but opens nothing.
    if (TGui_Menu* menu = box->GetMenu()) {
        menu->MinWidth = float(box->ValueButton->Width);
        box->ValueButton->SubMenuPlacement = 0;
        box->ValueButton->OpenSubMenu();
    }
    return true;
}

void TGui_DropDownBoxButton::Draw()
{
    TGui_Button::Draw();
    DrawArrowVertical(Border, Border, Width - 2 * Border, Height - 2 * Border, false, 2);
}

TGui_DropDownBox::TGui_DropDownBox(TGui_Node* parent) : TGui_Node(parent)
{
    ShowsText = false;
    Border = 0;
    Height = 16;
    Width = 2 * ValueWidth;
    TGui_Master* master = GetMaster();
    // The menu is a child of the master, so it is not confined to the box. Without a master there
    // is none, and AddItem then returns null.
    TGui_Menu* menu = master ? new TGui_Menu(master) : nullptr;
    MenuID = menu ? menu->GetID() : 0;
    Label = new TGui_Text(this);
    Label->SetText("Text", true);
    Label->AutoSize = false;
    ValueButton = new TGui_Button(this);
    ValueButton->SetText("", false);
    ValueButton->ButtonType = TGuiPushButton;
    ValueButton->TextAlignment = TGuiAlignLeft;
    ValueButton->AutoSize = false;
    ValueButton->Width = 50;
    ValueButton->Height = 16;
    std::copy(TGuiFieldColour, TGuiFieldColour + 3, ValueButton->FaceColour);
    ValueButton->SetSubMenu(menu);
    ArrowButton = new TGui_DropDownBoxButton(this);
}

TGui_DropDownBox::~TGui_DropDownBox()
{
    // The menu is the master's child and may be open under the pointer now.
    if (TGui_Menu* menu = GetMenu()) {
        menu->Hide();
        // The master's next LayoutPass deletes it together with its entries.
        menu->DeletePending = true;
    }
}

// Looks the menu up by id each time, as the master may have deleted it. One that waits for
// deletion already counts as gone, so callers must be ready for null.
TGui_Menu* TGui_DropDownBox::GetMenu()
{
    auto* menu = GetThingyAs<TGui_Menu>(MenuID);
    if (!menu || menu->DeletePending) {
        MenuID = 0;
        return nullptr;
    }
    return menu;
}

void TGui_DropDownBox::ClearItems()
{
    // The entries are deleted at once, not in the next frame; the menu itself stays for new ones.
    if (TGui_Menu* menu = GetMenu()) menu->DeleteChildren();
}

TGui_MenuText* TGui_DropDownBox::AddItem(const char* text, std::unique_ptr<WEMEvent> click, const char* hint)
{
    TGui_Menu* menu = GetMenu();
    if (!menu) return nullptr;
    TGui_MenuText* entry = menu->AddItem(text, nullptr, "");
    // The link names the value button as the target of the entry's text. UpdateLayout sets it
    // again for the whole menu, so a later change of LinkItems reaches existing entries.
    if (LinkItems) entry->LinkedTextTargetID = ValueButton->GetID();
    entry->ClickTemplate = std::move(click);
    if (hint && *hint) entry->SetDescription("%s", hint);
    return entry;
}

void TGui_DropDownBox::UpdateLayout()
{
    TGui_Node::UpdateLayout();
    Label->SetPosition(0, 0);
    ArrowButton->Width = ArrowButton->Height = ValueButton->Height;
    const int arrow = ArrowButton->Width;
    // Side by side, the value and arrow are fixed and the label gets the rest. With Width 200,
    // ValueWidth 80 and Height 16, the label is 104 wide, the value starts at 104 and the arrow at
    // 184.
    if (!Stacked) {
        ValueButton->Height = Height;
        ArrowButton->Width = ArrowButton->Height = ValueButton->Height;
        ValueButton->SetPosition(std::max(Width - ArrowButton->Width - ValueWidth, 0), 0);
        ValueButton->Width = ValueWidth;
        Label->Width = Width - ArrowButton->Width - ValueWidth;
    } else {
        ValueButton->SetPosition(0, TextHeight + TextTop);
        ValueButton->Width = Width - arrow;
        // When stacked, the box takes its height from the label line plus the button; side by
        // side, the button takes its height from the box.
        Height = ValueButton->Y + ValueButton->Height;
    }
    ArrowButton->SetPosition(Width - ArrowButton->Width, ValueButton->Y);
    // The label mirrors the box's own text, and is set just when it differs, to spare the work on
    // each layout.
    if (std::string_view(Label->GetName()) != GetName()) Label->SetText(GetName(), false);
    if (TGui_Menu* menu = GetMenu()) {
        menu->MinWidth = float(ValueButton->Width);
        for (TGui_Node* child = menu->FirstChild; child; child = child->NextSibling)
            child->LinkedTextTargetID = LinkItems ? ValueButton->GetID() : 0;
    }
}
