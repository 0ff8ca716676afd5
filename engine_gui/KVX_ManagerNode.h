#pragma once
// The scene trees' building blocks: a panel of rows (KVX_ManagerNode), the row with its
// indent, its guide lines and its collapse toggle, and the guide that draws one column of
// the dotted tree lines. The object manager panel and the brush libraries fill them.
#include "tgui/TGui_Button.h"
#include "tgui/TGui_Node.h"

#include <cstdint>
#include <string>
#include <vector>

class TGui_Menu;
class TGui_Text;
class KVX_ManagerListItemCollapseButton;

class KVX_ManagerListItem : public TGui_Node {
public:
    static constexpr int RowHeight = 16, Indent = 12;
    explicit KVX_ManagerListItem(TGui_Node* parent);

    int Depth = 0;
    TGui_Text* Text = nullptr;
    KVX_ManagerListItemCollapseButton* CollapseButton = nullptr;
    // What the row stands for and the object it belongs to; 0 for none.
    uint32_t ItemID = 0, OwnerID = 0;
};

class KVX_ManagerListItemCollapseButton : public TGui_Button {
public:
    explicit KVX_ManagerListItemCollapseButton(TGui_Node* parent);
    void Draw() override;

    bool Collapsed = false;
    int Style = 0; // 0 a triangle, 1 "+" / "-"
};

class TGui_TreeGuideNode : public TGui_Node {
public:
    explicit TGui_TreeGuideNode(TGui_Node* parent);
    void Update() override;
    void Draw() override;
    // Whether the vertical line runs to the row's bottom (else it stops at the elbow).
    bool Continues() const;

    bool Elbow = false;
};

// The options of one row for AddItem.
struct KVX_ManagerRow {
    const char* Text = "";
    int Depth = 0;
    bool Guides = true;
    bool Collapsible = false;
    bool Collapsed = false;
    WEMEventHandler Handler = nullptr; // the collapse toggle's
    uint32_t TargetID = 0;
};

class KVX_ManagerNode : public TGui_Node {
public:
    static constexpr int DefaultWidth = 230, DefaultHeight = 300;
    explicit KVX_ManagerNode(TGui_Node* parent);

    virtual void Rebuild();
    void UpdateLayout() override;
    KVX_ManagerListItem* AddItem(const KVX_ManagerRow& row);
    // The rows in order.
    std::vector<KVX_ManagerListItem*> Rows() const;
    // A collapse toggle's handler: the target's collapsed flag flips, then the panels' refresh.
    static bool ToggleCollapsed(WEMEvent* event);

    TGui_Node* List = nullptr;
    TGui_Menu* ContextMenu = nullptr;
    int RowCount = 0;

protected:
    // A click on a row rebuilds the rows: the new row of the same item keeps the old one's
    // click time, so that the second click of a double click is still one.
    void RestoreClickTimes();
    std::vector<std::pair<uint32_t, float>> KeptClickTimes;
};

// A folder toggle: the open and closed folder pictures, 16 wide, down while collapsed.
void UseFolderIcons(KVX_ManagerListItemCollapseButton* button);
