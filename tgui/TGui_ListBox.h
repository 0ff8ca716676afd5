#pragma once
// Containers: the list box (a scrollable column of items, one selected, items dragged and
// dropped as text), the collapsible panel, the separator line, and the factories with
// which windows build their forms in one call each.
//
// Map of this file:
//   factories
#include "tgui/TGui_Button.h"

class TGui_CheckBox;
class TGui_EditText;
class TGui_Gauge;
class TGui_Menu;
class TGui_Text;

class TGui_ListBox : public TGui_Node {
public:
    explicit TGui_ListBox(TGui_Node* parent = nullptr);

    // Scrolls the list (items hand their wheel to it).
    bool OnMouseWheel(int delta, int x, int y) override;
    void UpdateLayout() override;

    class TGui_ListItem* AddItem(const char* text, int indent);
    int GetItemCount() const { return CountChildren(); }
    void SetSelection(int index);

    bool RightClickSelects = false;
    float SelectionColour[3] = {0.0f, 0.0f, 0.4f};
    int SelectedIndex = -1;
    bool ItemsDraggable = false;
    bool ItemsAcceptDrops = false;
};

class TGui_ListItem : public TGui_Node {
public:
    explicit TGui_ListItem(TGui_Node* parent = nullptr);

    bool OnClick(int x, int y) override;
    bool OnRightClick(int x, int y) override;
    bool OnDoubleClick(int x, int y) override;
    bool OnMouseWheel(int delta, int x, int y) override;
    void OnDropText(const char* text, int x, int y) override;
    bool GetDragText(std::string& out, size_t length) override;
    void UpdateLayout() override;
    void Draw() override;

    void SelectThisItem();
    TGui_ListBox* GetListBox();

    int Indent = 0;
    int Index = -1;
    bool Selected = false;
};

class TGui_CollapsiblePanelToggleButton;

class TGui_CollapsiblePanel : public TGui_Node {
public:
    explicit TGui_CollapsiblePanel(TGui_Node* parent = nullptr);

    bool HasCustomDraw() override;
    bool ChildrenVisible() override { return !Collapsed; }
    void UpdateLayout() override;
    void UpdatePlacement() override;
    void SetText(const char* text, bool relayout) override;
    void Draw() override;

    bool IsCollapsed() const override { return Collapsed; }
    void Collapse();
    void Expand();

    bool Collapsed = false;
    TGui_Text* Title = nullptr;
    TGui_Node* HeaderNode = nullptr;
    int ExpandedHeight = 0;
    int HeaderHeight = 16;
    TGui_CollapsiblePanelToggleButton* ToggleButton = nullptr;
};

class TGui_CollapsiblePanelToggleButton : public TGui_Button {
public:
    explicit TGui_CollapsiblePanelToggleButton(TGui_Node* parent = nullptr);
    bool OnClick(int x, int y) override;
    void Draw() override;

    int TogglePlacement = 1;
};

class TGui_Separator : public TGui_Node {
public:
    explicit TGui_Separator(TGui_Node* parent = nullptr);
    void UpdatePlacement() override;
    void Draw() override;

    bool Vertical = false;
};

// ==== factories: each makes the widget a child of parent; a null text or hint keeps the default ====
TGui_Menu* TGui_CreateMenu(TGui_Node* parent);
TGui_Text* TGui_CreateText(TGui_Node* parent, const char* text, int x, int y, const char* hint);
TGui_Button* TGui_CreateButton(TGui_Node* parent, const char* text, int x, int y, const char* hint);
TGui_Button* TGui_CreateMenuButton(TGui_Node* parent, TGui_Menu* menu, const char* text, int x, int y,
                                   const char* hint);
TGui_CheckBox* TGui_CreateCheckBox(TGui_Node* parent, const char* text, int x, int y, const char* hint);
TGui_Gauge* TGui_CreateGauge(TGui_Node* parent, const char* text, const char* hint, float maximum);
TGui_Separator* TGui_CreateSeparator(TGui_Node* parent, const char* title, int x, int y);
TGui_EditText* TGui_CreateEditText(TGui_Node* parent, const char* label, int mode);
