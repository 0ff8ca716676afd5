/*
 * Builds a tree as a flat column of rows: depth is only a number on each row, and the indent, the
 * toggle and the dotted guides are laid out from it. Rebuild remembers click times by item and
 * empties the list; a derived panel then adds rows from top to bottom with AddItem, sets their
 * ItemID, and calls RestoreClickTimes to hand the times back. RowCount, shared by Rebuild and
 * AddItem, drives the alternating shade. A toggle folds nothing itself: its handler flips the flag
 * on the target object and posts an event.
 */
#include "engine_gui/KVX_ManagerNode.h"

#include "foundation/ErrorReporting.h"
#include "foundation/EventQueue.h"
#include "foundation/KVX_GL_Texture.h"
#include "foundation/WEMEvent.h"
#include "tgui/TGui.h"
#include "tgui/TGui_EditField.h"
#include "tgui/TGui_ListBox.h"
#include "tgui/TGui_Master.h"
#include "tgui/TGui_Menu.h"
#include "tgui/TGui_Paint.h"

#include <algorithm>

// ==== the row ====

KVX_ManagerListItem::KVX_ManagerListItem(TGui_Node* parent) : TGui_Node(parent)
{
    SetText("", false);
    AutoSize = false;
    Height = RowHeight;
    Clickable = true;
    Border = 0;
    GradientFill = false;
    std::copy(TGuiFieldColour, TGuiFieldColour + 3, FaceColour);
    std::copy(TGuiFieldColour, TGuiFieldColour + 3, SecondFaceColour);
}

// ==== the collapse toggle ====

KVX_ManagerListItemCollapseButton::KVX_ManagerListItemCollapseButton(TGui_Node* parent) : TGui_Button(parent)
{
    SetText("", false);
    AutoSize = false;
    Width = Height = 12;
}

void KVX_ManagerListItemCollapseButton::Draw()
{
    if (GetIcon()) {
        ButtonType = TGuiStateButton;
        // Down is copied from Collapsed at each draw, so code that sets only Collapsed still gets
        // the matching picture.
        Down = Collapsed;
        TGui_Button::Draw();
        return;
    }
    TGui_Button::Draw();
    if (Style == 1) {
        DrawText(Collapsed ? "[b]+[/b]" : "[b]-[/b]", IsEnabled() ? TextColour : DisabledTextColour);
        return;
    }
    SetColour(IsEnabled() ? TextColour : DisabledTextColour, false);
    if (Collapsed) DrawArrowHorizontal(0, 0, Width, Height, false, 0);
    else DrawArrowVertical(0, 0, Width, Height, false, 0);
}

// Only the button is resized: a text that AddItem already placed beside the 12 wide toggle keeps
// its position.
void UseFolderIcons(KVX_ManagerListItemCollapseButton* button)
{
    if (!button) return;
    button->SetIcon(FindTexture("SmallFileFolderOpen"));
    button->SetAlternateIcon(FindTexture("SmallFileFolderClose"));
    button->ButtonType = TGuiStateButton;
    button->Down = button->Collapsed;
    button->Width = 16;
    button->Height = 16;
    button->Border = 0;
}

// ==== the tree guide ====

TGui_TreeGuideNode::TGui_TreeGuideNode(TGui_Node* parent) : TGui_Node(parent)
{
    SetText("", false);
    AutoSize = false;
    Width = 12;
    Height = parent ? parent->Height : 12;
    Border = 0;
    DrawsBackground = false;
    IgnoresMouse = true;
}

void TGui_TreeGuideNode::Update()
{
    if (Parent) Height = Parent->Height;
}

bool TGui_TreeGuideNode::Continues() const
{
    if (!Elbow) return true;
    const auto* row = dynamic_cast<const KVX_ManagerListItem*>(Parent);
    const auto* next = row ? dynamic_cast<const KVX_ManagerListItem*>(row->NextSibling) : nullptr;
    // With rows of depth 1, 2, 1 the first line runs on (2 >= 1), the second stops at its elbow (1
    // < 2), and so does the third, which has no next row.
    return row && next && next->Depth >= row->Depth;
}

void TGui_TreeGuideNode::Draw()
{
    SetColour(TextColour, false);
    TGuiPaint::Stipple(true, 1, 0x5555);
    // x = 6 is the middle of a 12 wide column, so guides of neighbouring rows in the same column
    // join into one line.
    TGuiPaint::Line(6, 0, 6, Continues() ? float(Height) : 6);
    if (Elbow) TGuiPaint::Line(6, 6, float(Width), 6);
    TGuiPaint::Stipple(false);
}

// ==== the panel ====

KVX_ManagerNode::KVX_ManagerNode(TGui_Node* parent) : TGui_Node(parent)
{
    if (!GetMaster()) ThrowError("Master == NULL in KVX_ManagerNode::KVX_ManagerNode()");
    SetText("", false);
    AutoSize = false;
    Width = DefaultWidth;
    Height = DefaultHeight;
    List = new TGui_Node(this);
    List->SetText("", false);
    List->AutoSize = false;
    List->ColumnLayout = true;
    List->VerticalSpacing = 1;
    List->HorizontalPadding = 1;
    List->Border = 0;
    List->DrawsBackground = false;
    List->SetPosition(0, 0);
    List->Width = Width;
    List->Height = Height;
    ContextMenu = TGui_CreateMenu(GetMaster());
}

void KVX_ManagerNode::Rebuild()
{
    KeptClickTimes.clear();
    // The times must be read before DeleteChildren removes the rows. A click may have landed on
    // the row or on its text, so the later of the two counts; rows with ItemID 0 cannot be matched
    // again and are left out.
    for (KVX_ManagerListItem* row : Rows())
        if (row->ItemID)
            KeptClickTimes.emplace_back(row->ItemID,
                                        std::max(row->LastClickTime, row->Text ? row->Text->LastClickTime : -1.0f));
    List->DeleteChildren();
    RowCount = 0;
}

void KVX_ManagerNode::UpdateLayout()
{
    TGui_Node::UpdateLayout();
    List->Width = Width - List->X - HorizontalPadding;
    List->UpdateLayout();
    int bottom = 0;
    for (TGui_Node* row = List->FirstChild; row; row = row->NextSibling)
        bottom = std::max(bottom, row->Y + row->Height);
    // The list is as tall as its lowest child: a last row at Y 17 with height 16 gives 33, an
    // empty list gives 0.
    List->Height = bottom;
}

void KVX_ManagerNode::RestoreClickTimes()
{
    // Rows that share an ItemID all receive the time; if an id was kept twice, the later entry
    // wins.
    for (KVX_ManagerListItem* row : Rows())
        for (const auto& [id, time] : KeptClickTimes)
            if (row->ItemID == id) {
                row->LastClickTime = time;
                if (row->Text) row->Text->LastClickTime = time;
            }
    KeptClickTimes.clear();
}

std::vector<KVX_ManagerListItem*> KVX_ManagerNode::Rows() const
{
    std::vector<KVX_ManagerListItem*> rows;
    for (TGui_Node* child = List->FirstChild; child; child = child->NextSibling)
        if (auto* row = dynamic_cast<KVX_ManagerListItem*>(child)) rows.push_back(row);
    return rows;
}

KVX_ManagerListItem* KVX_ManagerNode::AddItem(const KVX_ManagerRow& spec)
{
    auto* row = new KVX_ManagerListItem(List);
    row->SetDescription("%s", List->GetDescription());
    row->Depth = spec.Depth;
    row->DrawsBackground = false;
    if (RowCount % 2 == 1)
        for (int c = 0; c < 3; ++c) {
            row->FaceColour[c] *= 0.9f;
            row->SecondFaceColour[c] *= 0.9f;
        }
    // For depth 2, g is 24: a toggle sits at 24 and pushes the text to 36, the elbow sits at 12,
    // and the loop over d adds one more guide at 0.
    const int g = spec.Depth * KVX_ManagerListItem::Indent;
    int x = g;
    if (spec.Collapsible) {
        auto* button = new KVX_ManagerListItemCollapseButton(row);
        button->SetPosition(g, 0);
        button->Collapsed = spec.Collapsed;
        button->ClickOnPress = row->ClickOnPress;
        button->ClickTemplate = std::make_unique<WEMEvent>(spec.Handler, spec.TargetID, -1);
        row->CollapseButton = button;
        x += button->Width;
    }
    row->Text = new TGui_Text(row);
    row->Text->SetText(spec.Text ? spec.Text : "", true);
    row->Text->SetPosition(x, 1);
    row->Text->HoverGoesToParent = true;
    row->Text->HintFromParent = true;
    if (spec.Guides && spec.Depth > 0) {
        auto* elbow = new TGui_TreeGuideNode(row);
        elbow->SetPosition(g - 12, 0);
        elbow->Elbow = true;
        for (int d = 2; d <= spec.Depth; ++d) (new TGui_TreeGuideNode(row))->SetPosition(g - 12 * d, 0);
    }
    // An open row starts the column of its children: a child's elbow lies at (Depth + 1) * 12 -
    // 12, which is this row's g. The guide goes to the back so that the toggle is drawn over it.
    if (spec.Guides && spec.Collapsible && !spec.Collapsed) {
        auto* down = new TGui_TreeGuideNode(row);
        down->SetPosition(g, 0);
        down->SendToBack();
    }
    row->Width = List->Width;
    ++RowCount;
    return row;
}

bool KVX_ManagerNode::ToggleCollapsed(WEMEvent* event)
{
    // A null event, or a target id that no longer names a TWEMThingy, ends in false with nothing
    // posted.
    auto* thingy = event ? GetThingyAs<TWEMThingy>(event->GetTargetObjectID()) : nullptr;
    if (!thingy) return false;
    thingy->SetCollapsed(!thingy->IsCollapsed());
    PostEventID(12022);
    return true;
}
