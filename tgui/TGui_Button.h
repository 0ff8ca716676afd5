#pragma once
// The clickable widgets: a push button, a toggle (optionally a radio among its sibling
// buttons) or a state display, showing a label or an icon, optionally opening a menu; and
// the check box, a toggle drawn as a small box with a mark and a label.
#include "tgui/TGui_Node.h"

class TGui_Menu;

enum TGui_ButtonType { TGuiPushButton = 0, TGuiToggleButton = 1, TGuiStateButton = 2 };

class TGui_Button : public TGui_Node {
public:
    explicit TGui_Button(TGui_Node* parent = nullptr);

    bool OnClick(int x, int y) override;
    void OnMouseEnter(int x, int y) override;
    void OnMouseLeave(int x, int y, TGui_Node* newNode) override;
    void OnMouseButton(int button, int state, int x, int y) override;
    void UpdateLayout() override;
    void Draw() override;
    void DrawLabel() override;

    void SetSubMenu(TGui_Menu* menu);
    // Null (and the id cleared) when the menu is gone.
    TGui_Menu* GetSubMenu();
    // Opens the menu beside the button by SubMenuPlacement: 0 below, 1 right centred,
    // 2 left, 3 right bottom-aligned, 4 right top-aligned, 5 above, 6 above to the left.
    void OpenSubMenu();
    // The icon shown now: the alternate one while a toggle or state display is down.
    KVX_GL_Texture* CurrentPicture();

    uint32_t SubMenuID = 0;
    int ButtonType = TGuiPushButton;
    bool Radio = false;
    bool Down = false;
    // Owned elsewhere; a toggle click inverts it and shows its new value.
    int* BoundFlag = nullptr;
    int SubMenuButton = 0;
    int SubMenuPlacement = 0;
    bool SubMenuOnHover = false;
};

class TGui_CheckBox : public TGui_Button {
public:
    explicit TGui_CheckBox(TGui_Node* parent = nullptr);

    bool OnClick(int x, int y) override;
    void UpdateLayout() override;
    void Draw() override;
    void DrawLabel() override;

    int BoxWidth = 12;
    int BoxHeight = 12;
};
