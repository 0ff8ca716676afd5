#pragma once
// Menus: a hidden top-level child of the master that pops up at a position, holds entries
// (buttons) and scrolls when taller than the master; the menu bar of a window; and the
// drop-down box, a label, a value button and an arrow with a menu of choices.
#include "tgui/TGui_Button.h"

class TGui_Text;

class TGui_Menu : public TGui_Node {
public:
    explicit TGui_Menu(TGui_Node* parent = nullptr);

    bool OnClick(int x, int y) override;
    void OnIdle() override;
    void OnMouseLeave(int x, int y, TGui_Node* newNode) override;
    void UpdateLayout() override;
    // Posts the open template (local (0, 0), the screen position before this popup).
    virtual void OnPopup(TGui_Node* opener, int x, int y);

    void Popup(int x, int y, TGui_Node* opener);
    // The entry takes the click template; "[u]" gives its hotkey; "-" is a divider.
    class TGui_MenuText* AddItem(const char* text, std::unique_ptr<WEMEvent> click, const char* hint);
    TGui_Node* GetOpener();
    bool CutToMaster() const;

    float MinWidth = 100.0f;
    float MinHeight = 20.0f;
    bool CloseOnLeave = false;
    uint32_t ParentMenuID = 0;
    int ContentHeight = 0;
    uint32_t OpenerID = 0;
    std::unique_ptr<WEMEvent> OpenEvent;
};

class TGui_MenuText : public TGui_Button {
public:
    explicit TGui_MenuText(TGui_Node* parent = nullptr);

    bool ClosesMenuOnClick() override;
    bool OnClick(int x, int y) override;
    void OnMouseEnter(int x, int y) override;
    void OnMouseLeave(int x, int y, TGui_Node* newNode) override;
    void OnMouseButton(int button, int state, int x, int y) override;
    bool OnSpecialKey(int code) override;
    void UpdateLayout() override;
    void SetText(const char* text, bool relayout) override;
    void Hide() override;
    void Draw() override;
    void DrawLabel() override;

    bool IsDivider() const;

    TGui_Text* KeyLabel = nullptr;
    bool Highlighted = false;
    bool ShowsCheck = false;
};

class TGui_MenuBar : public TGui_Node {
public:
    explicit TGui_MenuBar(TGui_Node* parent = nullptr);
    void UpdateLayout() override;
    void Draw() override;

    TGui_Node* RightNode1 = nullptr;
    TGui_Node* RightNode2 = nullptr;
};

class TGui_DropDownBoxButton : public TGui_Button {
public:
    explicit TGui_DropDownBoxButton(TGui_Node* parent = nullptr);
    bool OnClick(int x, int y) override;
    void Draw() override;
};

class TGui_DropDownBox : public TGui_Node {
public:
    explicit TGui_DropDownBox(TGui_Node* parent = nullptr);
    ~TGui_DropDownBox() override;

    void UpdateLayout() override;

    TGui_Menu* GetMenu();
    void ClearItems();
    TGui_MenuText* AddItem(const char* text, std::unique_ptr<WEMEvent> click, const char* hint);

    uint32_t MenuID = 0;
    TGui_Text* Label = nullptr;
    TGui_Button* ValueButton = nullptr;
    TGui_DropDownBoxButton* ArrowButton = nullptr;
    int ValueWidth = 50;
    bool Stacked = false;
    bool LinkItems = true;
};
