// Map of this file:
//   list box
//   list item
//   collapsible panel
//   separator
//   factories
#include "tgui/TGui_ListBox.h"

#include "foundation/ErrorReporting.h"
#include "foundation/TWEMLanguage.h"
#include "foundation/WEMEvent.h"
#include "tgui/TGui.h"
#include "tgui/TGui_EditField.h"
#include "tgui/TGui_Gauge.h"
#include "tgui/TGui_Master.h"
#include "tgui/TGui_Menu.h"
#include "tgui/TGui_Paint.h"

#include <algorithm>
#include <string>

using namespace TGuiPaint;

// ==== list box ====

TGui_ListBox::TGui_ListBox(TGui_Node* parent) : TGui_Node(parent)
{
    // The kind tag is what GetListBox and the loops below test before a static_cast, so it must
    // match the real class.
    NodeKind = Kind::ListBox;
    std::copy(TGuiFieldColour, TGuiFieldColour + 3, FaceColour);
    TextColour[0] = TextColour[1] = TextColour[2] = 0.0f;
    ColumnLayout = true;
    AddVerticalScrollBar();
    Sunken = true;
    Border = 1;
    VerticalSpacing = 0;
    ShowsText = false;
}

// The item gets its Index and click templates at the next UpdateLayout, but its drop template
// right here, so ItemsAcceptDrops and DropTemplate have to be set before items are added.
TGui_ListItem* TGui_ListBox::AddItem(const char* text, int indent)
{
    auto* item = new TGui_ListItem(this);
    item->SetText(text ? text : "", true);
    // Going through "%s" keeps percent signs in the text from being read as format codes.
    item->SetDescription("%s", text ? text : "");
    item->DragTextSource = ItemsDraggable;
    if (ItemsAcceptDrops && DropTemplate) item->DropTemplate = std::make_unique<WEMEvent>(*DropTemplate);
    item->Indent = indent;
    return item;
}

// An index out of range clears the selection. Positions count every child, as Index does in
// UpdateLayout, so in a list of item, separator, item the second item is 2.
void TGui_ListBox::SetSelection(int index)
{
    const int count = GetItemCount();
    if (index < -1 || index >= count) index = -1;
    SelectedIndex = index;
    int position = 0;
    for (TGui_Node* child = FirstChild; child; child = child->NextSibling, ++position)
        if (child->NodeKind == Kind::ListItem) static_cast<TGui_ListItem*>(child)->Selected = position == index;
}

namespace {

constexpr int ListBoxCollapseHintTextID = 890;

// An empty source leaves the target as it was. The copy names the item as its source object, so a
// handler can tell which row the event came from.
void CopyTemplate(const std::unique_ptr<WEMEvent>& from, std::unique_ptr<WEMEvent>& to, TGui_Node* source)
{
    if (!from) return;
    to = std::make_unique<WEMEvent>(*from);
    to->SetSourceObject(source);
}

} // namespace

void TGui_ListBox::UpdateLayout()
{
    TGui_Node::UpdateLayout();
    int counter = 0;
    for (TGui_Node* child = FirstChild; child; child = child->NextSibling, ++counter) {
        if (child->NodeKind != Kind::ListItem) continue;
        auto* item = static_cast<TGui_ListItem*>(child);
        // Renumbered at each layout, so Index can be out of date between adding or removing a
        // child and the next layout.
        item->Index = counter;
        // The item's copies are replaced at every layout, which carries later changes of the box's
        // templates to the rows. An IntParameter set earlier is lost with the old copy, so the
        // item's handlers write it anew at each click.
        CopyTemplate(ClickTemplate, item->ClickTemplate, item);
        CopyTemplate(DoubleClickTemplate, item->DoubleClickTemplate, item);
        CopyTemplate(RightClickTemplate, item->RightClickTemplate, item);
        CopyTemplate(ButtonTemplate, item->ButtonTemplate, item);
        // Set after the base layout so that the indent stands. Indent 2 with padding 4 and border
        // 1 gives 37.
        item->X = item->Indent * 16 + HorizontalPadding + Border;
    }
    // The bars count in pixels, so a press beside the thumb scrolls by the height or width of the
    // box.
    if (VerticalScrollBar) VerticalScrollBar->PageStep = float(Height);
    if (HorizontalScrollBar) HorizontalScrollBar->PageStep = float(Width);
}

bool TGui_ListBox::OnMouseWheel(int delta, int x, int y)
{
    // A notch scrolls by the bar's arrow step, up for a positive delta.
    if (TGui_ScrollBar* bar = VerticalScrollBar; bar && bar->Maximum > 0.0f && delta != 0) {
        // The silent set sends no change, so the scroll position is updated by hand on the next
        // line. From 40, one notch up with an arrow step of 10 gives 30, and the content moves
        // down by 10.
        bar->SetValue(bar->GetValue() - float(delta) * bar->ArrowStep, false);
        ScrollY = ScrollBaseY - int(bar->GetValue());
        Redraw();
    }
    return TGui_Node::OnMouseWheel(delta, x, y);
}

// ==== list item ====

TGui_ListItem::TGui_ListItem(TGui_Node* parent) : TGui_Node(parent)
{
    NodeKind = Kind::ListItem;
    DrawsBackground = false;
    TextColour[0] = TextColour[1] = TextColour[2] = 0.0f;
    Border = 0;
    HorizontalPadding = 0;
    VerticalSpacing = 0;
    TextAlignment = TGuiAlignLeft;
    NotFocusable = false;
    AutoSize = true;
}

// Null for an item under any other parent. The callers either throw or fall back to plain node
// behaviour.
TGui_ListBox* TGui_ListItem::GetListBox()
{
    return Parent && Parent->NodeKind == Kind::ListBox ? static_cast<TGui_ListBox*>(Parent) : nullptr;
}

// Keeps a single row selected by clearing all the others, and records Index as the last layout set
// it. Throws outside a list box.
void TGui_ListItem::SelectThisItem()
{
    TGui_ListBox* box = GetListBox();
    if (!box) ThrowError("Listbox is NULL in TGui_ListItem::SelectThisItem()");
    for (TGui_Node* child = box->FirstChild; child; child = child->NextSibling)
        if (child->NodeKind == Kind::ListItem && child != this) static_cast<TGui_ListItem*>(child)->Selected = false;
    box->SelectedIndex = Index;
    Selected = true;
}

bool TGui_ListItem::OnClick(int x, int y)
{
    if (!GetListBox()) ThrowError("Listbox is NULL in TGui_ListItem::OnClick()");
    // The selection and the row number are set before the base class handles the click, so that
    // anything run from there finds both up to date.
    SelectThisItem();
    if (ClickTemplate) ClickTemplate->IntParameter = Index;
    TGui_Node::OnClick(x, y);
    return true;
}

bool TGui_ListItem::OnRightClick(int x, int y)
{
    TGui_ListBox* box = GetListBox();
    if (!box) ThrowError("Listbox is NULL in TGui_ListItem::OnClick()");
    // The row need not become selected, so a handler should take the row from IntParameter rather
    // than from the box's SelectedIndex.
    if (box->RightClickSelects) SelectThisItem();
    if (RightClickTemplate) RightClickTemplate->IntParameter = Index;
    TGui_Node::OnRightClick(x, y);
    return true;
}

bool TGui_ListItem::OnDoubleClick(int x, int y)
{
    // Also serves as the check for a list box, since it throws without one.
    SelectThisItem();
    if (DoubleClickTemplate) DoubleClickTemplate->IntParameter = Index;
    TGui_Node::OnDoubleClick(x, y);
    return false;
}

// The position is moved from the item's coordinates to the box's by adding the item's place and
// the scroll offset.
bool TGui_ListItem::OnMouseWheel(int delta, int x, int y)
{
    // The list scrolls, not the item.
    if (TGui_ListBox* box = GetListBox()) return box->OnMouseWheel(delta, x + X + box->ScrollX, y + Y + box->ScrollY);
    return TGui_Node::OnMouseWheel(delta, x, y);
}

// Builds the box's DragText, a space and the row number. length leaves room for a terminator: "row
// 12" with length 5 is cut to "row ". Length 0 is refused first, because length - 1 would wrap
// round to a huge number.
bool TGui_ListItem::GetDragText(std::string& out, size_t length)
{
    out.clear();
    TGui_ListBox* box = GetListBox();
    if (length < 1 || !box) return false;
    out = box->DragText + " " + std::to_string(Index);
    if (out.size() > length - 1) out.resize(length - 1);
    return !out.empty();
}

// Calls the handler at once instead of posting an event, and hands it the item's own template, not
// a copy. The source object is set here because AddItem copies the template without doing so.
void TGui_ListItem::OnDropText(const char* text, int, int)
{
    if (!GetListBox() || !DropTemplate) return;
    WEMEventHandler handler = DropTemplate->GetHandler();
    if (!handler) return;
    DropTemplate->SetSourceObject(this);
    DropTemplate->AddStringParameter(text ? text : "", 0);
    DropTemplate->IntParameter = Index;
    handler(DropTemplate.get());
}

// Replaces the node's layout entirely. The row spans the box inside its padding and border: 200
// wide with padding 4 and border 1 gives 190. With AutoSize off the size is left to the caller.
void TGui_ListItem::UpdateLayout()
{
    if (!AutoSize) return;
    if (TGui_ListBox* box = GetListBox())
        Width = box->Width - 2 * (box->HorizontalPadding + box->Border);
    else
        Width = TextWidth;
    Height = TextHeight + TextTop + 4;
}

void TGui_ListItem::Draw()
{
    TGui_ListBox* box = GetListBox();
    if (!box) ThrowError("Listbox is NULL in TGui_ListItem::Draw()");
    // An unselected row is drawn as a plain node. A selected one skips that and gets a filled bar
    // with white text, so its own text colour is not used.
    if (!Selected) {
        TGui_Node::Draw();
        return;
    }
    SetColour(box->SelectionColour, false);
    Quad(0, 0, float(Width), float(Height));
    const float white[3] = {1.0f, 1.0f, 1.0f};
    if (ShowsText) DrawLabelText(white);
}

// ==== collapsible panel ====

TGui_CollapsiblePanel::TGui_CollapsiblePanel(TGui_Node* parent) : TGui_Node(parent)
{
    ShowsText = false;
    TextAlignment = TGuiAlignTopLeft;
    // Content starts below the header: ScrollBaseY is the position for an unscrolled panel, and
    // ScrollY begins there.
    ScrollBaseY = HeaderHeight;
    ScrollY = HeaderHeight;
    ExpandedHeight = Height;
    // Title and toggle are created without a parent and attached as floating children;
    // UpdatePlacement positions them itself.
    Title = new TGui_Text(nullptr);
    AddFloatingChild(Title);
    ToggleButton = new TGui_CollapsiblePanelToggleButton(nullptr);
    AddFloatingChild(ToggleButton);
}

bool TGui_CollapsiblePanel::HasCustomDraw()
{
    return !Collapsed && CustomDrawTemplate != nullptr;
}

void TGui_CollapsiblePanel::Collapse()
{
    // A second collapse must stop here, or it would save the collapsed height of 20 as
    // ExpandedHeight and the panel could not open again.
    if (Collapsed) return;
    // Set before UpdateLayout, which skips the node's layout while the panel is collapsed.
    Collapsed = true;
    ExpandedHeight = Height;
    Height = 20;
    if (VerticalScrollBar) VerticalScrollBar->Hide();
    if (HorizontalScrollBar) HorizontalScrollBar->Hide();
    UpdateLayout();
}

void TGui_CollapsiblePanel::Expand()
{
    if (!Collapsed) return;
    if (VerticalScrollBar) VerticalScrollBar->Show();
    if (HorizontalScrollBar) HorizontalScrollBar->Show();
    // Has to be cleared before UpdateLayout, or the contents would not be laid out.
    Collapsed = false;
    Height = ExpandedHeight;
    UpdateLayout();
}

void TGui_CollapsiblePanel::UpdateLayout()
{
    ScrollBaseY = HeaderHeight;
    // With a vertical bar ScrollY holds the user's scroll position and must not be reset; without
    // one it follows the header height.
    if (!VerticalScrollBar) ScrollY = HeaderHeight;
    if (!Collapsed) TGui_Node::UpdateLayout();
}

// Places the header's parts. TogglePlacement 2 puts the toggle on the left, anything else on the
// right: width 200, border 1 and a toggle of 12 give x 187.
void TGui_CollapsiblePanel::UpdatePlacement()
{
    const int textWidth = TGui_TextWidth(Title->GetName());
    const int toggleWidth = ToggleButton ? ToggleButton->Width : 0;
    int x = 0, y = 0;
    AlignText(textWidth, x, y);
    // The title sits in the header band, beside a toggle on the left.
    if (TextAlignment == TGuiAlignTopLeft) {
        y = Border + 2;
        if (ToggleButton && ToggleButton->TogglePlacement == 2) x += toggleWidth;
    }
    Title->SetPosition(x, y);
    if (HeaderNode) {
        HeaderNode->Width = Width;
        HeaderNode->Height = HeaderHeight;
    }
    if (ToggleButton) {
        ToggleButton->Y = ToggleButton->Border;
        ToggleButton->X = ToggleButton->TogglePlacement == 2 ? ToggleButton->Border
                                                             : Width - ToggleButton->Border - ToggleButton->Width;
    }
}

// The name is kept on the panel and also given to the title, which is the one that displays it, as
// the panel's ShowsText is off.
void TGui_CollapsiblePanel::SetText(const char* text, bool relayout)
{
    TGui_Node::SetText(text, relayout);
    if (Title) Title->SetText(text, true);
}

void TGui_CollapsiblePanel::Draw()
{
    TGui_Node::Draw();
    // The shaded band ends at the height Collapse leaves, so a collapsed panel shows just its
    // header.
    DrawHorizontalShade(float(Border), float(Border), float(Width - Border), float(20 - Border), TGuiBarLight,
                        TGuiBarDark);
}

TGui_CollapsiblePanelToggleButton::TGui_CollapsiblePanelToggleButton(TGui_Node* parent) : TGui_Button(parent)
{
    SetText("", false);
    Width = Height = 12;
    AutoSize = false;
    ShowsText = false;
    SetDescription("%s", UIText(ListBoxCollapseHintTextID));
}

bool TGui_CollapsiblePanelToggleButton::OnClick(int x, int y)
{
    TGui_Button::OnClick(x, y);
    // Under any other parent the toggle acts as an ordinary button.
    if (auto* panel = dynamic_cast<TGui_CollapsiblePanel*>(Parent)) {
        if (panel->Collapsed)
            panel->Expand();
        else
            panel->Collapse();
    }
    return true;
}

void TGui_CollapsiblePanelToggleButton::Draw()
{
    // Draws as a node, not as a button, then adds the arrow: sideways while the panel is
    // collapsed, vertical while it is open.
    TGui_Node::Draw();
    auto* panel = dynamic_cast<TGui_CollapsiblePanel*>(Parent);
    const int b = Border;
    if (panel && panel->Collapsed)
        DrawArrowHorizontal(b, b, Width - 2 * b, Height - 2 * b, false, 1);
    else
        DrawArrowVertical(b, b, Width - 2 * b, Height - 2 * b, false, 1);
}

// ==== separator ====

TGui_Separator::TGui_Separator(TGui_Node* parent) : TGui_Node(parent)
{
    DrawsBackground = false;
    NotFocusable = true;
    AutoSize = true;
    Width = 100;
    Height = TextHeight;
}

// Stretches the line across the parent inside its border and spacing: a parent 200 wide with
// border 1 and padding 4 gives x 5 and width 190. Without a parent the length stays as set, and
// with AutoSize off nothing is touched.
void TGui_Separator::UpdatePlacement()
{
    if (!AutoSize) return;
    if (Vertical) {
        Width = TextHeight;
        if (Parent) {
            Y = Parent->Border + Parent->VerticalSpacing;
            Height = Parent->Height - 2 * (Parent->Border + Parent->VerticalSpacing);
        }
    } else {
        Height = TextHeight + TextTop;
        if (Parent) {
            X = Parent->Border + Parent->HorizontalPadding;
            Width = Parent->Width - 2 * (Parent->Border + Parent->HorizontalPadding);
        }
    }
}

void TGui_Separator::Draw()
{
    // Draws a light line with a dark one a pixel to its left or above it, which reads as a groove.
    auto pair = [&](float x0, float y0, float x1, float y1, bool vertical) {
        SetColour(TGuiBevelLight, false);
        Line(x0, y0, x1, y1);
        SetColour(TGuiBevelDark, false);
        if (vertical)
            Line(x0 - 1, y0, x1 - 1, y1);
        else
            Line(x0, y0 - 1, x1, y1 - 1);
    };
    if (Vertical) {
        // The half pixel puts the line on pixel centres, so that it stays one pixel wide and
        // sharp.
        const float x = float(Width / 2) + 0.5f;
        pair(x, 0.0f, x, float(Height), true);
        return;
    }
    const float y = float(Height / 2) + 0.5f;
    const std::string_view title = GetName();
    if (title.empty()) {
        pair(0.0f, y, float(Width), y, false);
        return;
    }
    // A short piece before the title: padding 4 ends it at 15.5. With padding above 20 the end is
    // -0.5, so no piece shows.
    pair(0.0f, y, float(std::max(19 - HorizontalPadding, -1)) + 0.5f, y, false);
    SetColour(TextColour, false);
    DrawTextAt(20, TextTop / 2, GetName());
    // The line goes on after the title: padding 4 and a text width of 60 resume it at 84. Capping
    // at Width stops a long title from sending the line backwards.
    const int resume = std::min(Width, HorizontalPadding + TGui_TextWidth(title) + 20);
    pair(float(resume) + 0.5f, y, float(Width), y, false);
}

// ==== factories ====

TGui_Menu* TGui_CreateMenu(TGui_Node* parent)
{
    return new TGui_Menu(parent);
}

TGui_Text* TGui_CreateText(TGui_Node* parent, const char* text, int x, int y, const char* hint)
{
    auto* label = new TGui_Text(parent);
    label->SetPosition(x, y);
    if (text) label->SetText(text, true);
    if (hint) label->SetDescription("%s", hint);
    return label;
}

TGui_Button* TGui_CreateButton(TGui_Node* parent, const char* text, int x, int y, const char* hint)
{
    auto* button = new TGui_Button(parent);
    if (text) button->SetText(text, false);
    if (hint) button->SetDescription("%s", hint);
    button->SetPosition(x, y);
    // The text was set without a layout, so the button is laid out once here, after all its
    // settings.
    button->UpdateLayout();
    return button;
}

TGui_Button* TGui_CreateMenuButton(TGui_Node* parent, TGui_Menu* menu, const char* text, int x, int y,
                                   const char* hint)
{
    auto* button = new TGui_Button(parent);
    if (text) button->SetText(text, false);
    button->SetPosition(x, y);
    button->SetSubMenu(menu);
    if (hint) button->SetDescription("%s", hint);
    // Makes a flat button whose border appears only under the pointer; set before UpdateLayout so
    // that the size takes the border into account.
    button->Border = 1;
    button->DrawsBackground = false;
    button->BorderOnlyOnHover = true;
    button->UpdateLayout();
    return button;
}

TGui_CheckBox* TGui_CreateCheckBox(TGui_Node* parent, const char* text, int x, int y, const char* hint)
{
    auto* box = new TGui_CheckBox(parent);
    if (text) box->SetText(text, true);
    if (hint) box->SetDescription("%s", hint);
    box->SetPosition(x, y);
    return box;
}

TGui_Gauge* TGui_CreateGauge(TGui_Node* parent, const char* text, const char* hint, float maximum)
{
    auto* gauge = new TGui_Gauge(parent);
    if (text) gauge->SetText(text, true);
    if (hint) gauge->SetDescription("%s", hint);
    // Minimum stays at 0, so the gauge runs from 0 to maximum; a maximum of 0 or less leaves no
    // range and GetFraction returns 0.
    gauge->Maximum = maximum;
    return gauge;
}

TGui_Separator* TGui_CreateSeparator(TGui_Node* parent, const char* title, int x, int y)
{
    auto* separator = new TGui_Separator(parent);
    // Without a title the name is not set, and an empty name draws as one unbroken line.
    if (title) separator->SetText(title, false);
    separator->SetPosition(x, y);
    return separator;
}

TGui_EditText* TGui_CreateEditText(TGui_Node* parent, const char* label, int mode)
{
    auto* edit = new TGui_EditText(parent);
    if (label) edit->SetText(label, true);
    edit->Field->Mode = mode;
    // Puts the cursor behind the last character of the field's text.
    edit->Field->Cursor = edit->Field->Length();
    edit->Field->FormatValue();
    edit->UpdateLayout();
    return edit;
}
