// Map of this file:
//   construction, list of masters
//   ids, focus, menus, windows
//   hit test and hover
//   mouse
//   keys and hotkeys
//   hints and idle
//   blank app
#include "tgui/TGui_Master.h"

#include "foundation/ErrorReporting.h"
#include "foundation/EventQueue.h"
#include "foundation/TWEMSystem.h"
#include "foundation/WEMEvent.h"
#include "host/KVX_WindowHost.h"
#include "tgui/TGui.h"
#include "tgui/TGui_EditField.h"
#include "tgui/TGui_Menu.h"
#include "tgui/TGui_Paint.h"
#include "tgui/TGui_Window.h"

#include <cctype>
#include <cmath>
#include <cstdarg>
#include <cstdlib>

void TGui_AddMaster(TGui_Master* master);
void TGui_RemoveMaster(TGui_Master* master);

namespace {

// Runs an input entry; an exception is reported with the entry's name and the input dropped.
template <class R, class F>
R Guarded(const char* name, R failed, F&& body)
{
    // Nothing is rolled back here: ids and flags the body set before the throw keep their values.
    // Each entry picks its own failed value, so a failed button event or key counts as used
    // (true), a failed motion or special key as not used (false), and a failed hover as no node.
    try {
        return body();
    } catch (...) {
        ReportCaughtException(name);
        return failed;
    }
}

// Turns a screen position into one inside the node: pointer 130 with ScreenX 100 gives 30. The
// result is negative or beyond the width when the pointer is off the node, as during a drag. It is
// only as fresh as ScreenX.
int LocalX(const TGui_Node* node, int x)
{
    return x - node->ScreenX;
}

int LocalY(const TGui_Node* node, int y)
{
    return y - node->ScreenY;
}

} // namespace

// ==== construction, list of masters ====

TGui_Master::TGui_Master() : TGui_Node(nullptr)
{
    NodeKind = Kind::Master;
    Stopwatch.Start();
    NotFocusable = true;
    ShowsText = false;
    SetName("%s", "Master");
    TGui_AddMaster(this);

    // The hint node is a child of the master, so the destructor has no separate delete for it.
    // HintNode can become null through ForgetChild, hence the null tests wherever it is used
    // later.
    HintNode = new TGui_HintNode(this);
    HintNode->Visible = false;
    HintNode->FaceColour[0] = 1.0f;
    HintNode->FaceColour[1] = 1.0f;
    HintNode->FaceColour[2] = 0.7f;
    HintNode->HorizontalPadding = 2;
    HintNode->VerticalSpacing = 2;
    HintNode->AutoSize = true;
    HintNode->ColumnLayout = true;
    // HitTest skips nodes with this flag, so a hint that appears under the pointer does not take
    // the hover from the node it describes.
    HintNode->IgnoresMouse = true;
    HintNode->KeepOnTop = true;
    HintNode->DimsUnderModal = false;
    HintNode->ShowsText = false;
}

TGui_Master::~TGui_Master()
{
    // The constructor put this master on the list, and it leaves before anything is torn down, so
    // a walk over the list does not meet a half-destroyed master.
    TGui_RemoveMaster(this);
    // The children go while the master is whole: windows leave its stack as they go.
    DeleteAllChildren();
    // The base destructor runs after this body, when the object is no longer a master, so the kind
    // is set back to that of a plain node first.
    NodeKind = Kind::Node;
    TGuiPaint::DeleteCanvasTexture(KeptFrame);
}

// MenuBar and HintNode are raw pointers. Clearing them here keeps the null tests meaningful and
// lets GetMenuBar build a new bar after the old one has gone.
void TGui_Master::ForgetChild(TGui_Node* child)
{
    if (child == HintNode) HintNode = nullptr;
    if (child == MenuBar) MenuBar = nullptr;
}

// Focus, press, hover and drag are stored as ids and looked up again on each use, because a
// handler may delete the very node it was called on. Callers must treat null as gone and must not
// keep a node pointer across a handler call.
TGui_Node* TGui_Master::Resolve(uint32_t id)
{
    return GetThingyAs<TGui_Node>(id);
}

TGui_Node* TGui_Master::GetFocusNode() { return Resolve(FocusID); }
TGui_Node* TGui_Master::GetPressedNode() { return Resolve(PressedID); }
TGui_Node* TGui_Master::GetHoverNode() { return Resolve(HoverID); }
TGui_Node* TGui_Master::GetReleasedOverNode() { return Resolve(ReleasedOverID); }
TGui_Node* TGui_Master::GetDragSource() { return Resolve(DragSourceID); }

TGui_Window* TGui_Master::GetActiveWindow()
{
    return GetThingyAs<TGui_Window>(ActiveWindowID);
}

// Only the active window is looked at: a modal window that is not active, or is hidden, does not
// block the rest.
bool TGui_Master::IsModalWindowOpen()
{
    TGui_Window* active = GetActiveWindow();
    return active && active->Modal && active->Visible;
}

// Keeps the raw bits and the three flags in step. Hotkey matching compares ModifierBits, so
// entries that are given modifiers call this before any dispatch; motion and wheel carry none and
// leave the last known state in place.
void TGui_Master::SetModifiers(int modifiers)
{
    ModifierBits = modifiers;
    ShiftDown = (modifiers & TGuiShiftBit) != 0;
    ControlDown = (modifiers & TGuiControlBit) != 0;
    AltDown = (modifiers & TGuiAltBit) != 0;
}

void TGui_Master::Reshape(int width, int height)
{
    Width = width;
    Height = height;
    X = 0;
    Y = 0;
    TGui_CreateFontTexture();
    Redraw();
}

// ==== ids, focus, menus, windows ====

TGui_Node* TGui_Master::SetFocus(TGui_Node* node)
{
    TGui_Node* old = GetFocusNode();
    if (node == old) return node;
    // The id is read before OnLoseFocus runs, since that handler may delete node and the pointer
    // could not be read afterwards.
    const uint32_t newID = node ? node->GetID() : 0;
    if (old) old->OnLoseFocus();
    // Set after OnLoseFocus, so that handler still finds the old node in focus, and a focus it
    // sets itself is overwritten here.
    FocusID = newID;
    // The node may have gone while the old one lost the focus.
    if (TGui_Node* now = Resolve(newID)) now->OnGainFocus();
    return Resolve(newID);
}

// Returns whether a menu was actually shown, which lets a press on empty space redraw only when
// needed. Menus are found only as direct children of the master, and Hide must leave the menu in
// the sibling chain, as the walk continues from it.
bool TGui_Master::CloseMenus()
{
    bool any = false;
    for (TGui_Node* child = FirstChild; child; child = child->NextSibling) {
        auto* menu = dynamic_cast<TGui_Menu*>(child);
        if (menu && menu->IsShown(false)) {
            menu->Hide();
            any = true;
        }
    }
    return any;
}

// Keeps the menu that is node, that holds node or that node opened, and hides the other visible
// ones. With a null node none of these exceptions applies, so all visible menus close, which is
// how Escape uses it.
void TGui_Master::CloseOtherMenus(TGui_Node* node)
{
    for (TGui_Node* child = FirstChild; child; child = child->NextSibling) {
        auto* menu = dynamic_cast<TGui_Menu*>(child);
        if (!menu || !menu->Visible || menu == node) continue;
        if (node && (Contains(menu->FirstChild, node, false) || Contains(menu->FirstFloatingChild, node, false)))
            continue;
        // The mouse code calls this before the button sees the event. Without this test, pressing
        // the opener of an open menu would hide the menu before the button could react to it.
        if (node && menu->GetOpener() == node) continue;
        menu->Hide();
    }
}

std::vector<TGui_Area> TGui_Master::GetOpenMenuAreas()
{
    std::vector<TGui_Area> areas;
    for (TGui_Node* child = FirstChild; child; child = child->NextSibling) {
        auto* menu = dynamic_cast<TGui_Menu*>(child);
        if (!menu || !menu->IsShown(false)) continue;
        const int shadowX = menu->DropShadow ? menu->ShadowSize : 0,
                  shadowY = menu->DropShadow ? menu->ShadowOffset : 0;
        areas.push_back({menu->ScreenX, menu->ScreenY, menu->Width + shadowX, menu->Height + shadowY});
    }
    return areas;
}

// A node outside any window leaves the active window as it was, so a press on the menu bar or in a
// menu does not end a modal state.
void TGui_Master::ActivateWindowOf(TGui_Node* node)
{
    TGui_Window* window = node ? node->GetWindow() : nullptr;
    if (!window) return;
    ActiveWindowID = window->GetID();
    window->BringToFront();
}

// Made on first request. The key code tests MenuBar directly instead of calling this, so that a
// key press does not create a bar.
TGui_MenuBar* TGui_Master::GetMenuBar()
{
    if (!MenuBar) MenuBar = new TGui_MenuBar(this);
    return MenuBar;
}

// ==== hit test and hover ====

TGui_Node* TGui_Master::HitTest(TGui_Node* chain, int x, int y)
{
    // The last match wins: later siblings lie over earlier ones, and children over their parent.
    // Coordinates are relative to the parent at each level and include the scroll: with node Y
    // 100, ScrollY -40 and pointer y 130, the children are tested at 130 - (100 - 40) = 70.
    TGui_Node* result = nullptr;
    for (TGui_Node* node = chain; node; node = node->NextSibling) {
        if (!node->Visible || node->IgnoresMouse) continue;
        // The right and bottom edges are excluded: X 10 with Width 5 covers 10 to 14, so two nodes
        // side by side do not both claim the shared edge.
        const bool inside = x >= node->X && x < node->X + node->Width && y >= node->Y && y < node->Y + node->Height;
        // Outside a clipped node only its floating children can still be hit.
        if (!inside && node->Clipped && !node->FirstFloatingChild) continue;
        // The walk only descends through visible nodes, so the scroll test is what is left.
        if (!node->Floating && node->Clipped && node->Parent &&
            (node->Y + node->Height + node->Parent->ScrollY < 0 || node->Y + node->Parent->ScrollY > node->Parent->Height))
            continue;
        if (inside) result = node;
        // A collapsed panel's content is neither drawn nor hit.
        if (node->FirstChild && (inside || !node->Clipped) && node->ChildrenVisible())
            if (TGui_Node* hit = HitTest(node->FirstChild, x - (node->X + node->ScrollX), y - (node->Y + node->ScrollY)))
                result = hit;
        // Floating children do not move with the scroll, so only the node's position is
        // subtracted. They come last and so win over ordinary children, and they are tried even
        // when the pointer is outside the node or its content is collapsed.
        if (node->FirstFloatingChild)
            if (TGui_Node* hit = HitTest(node->FirstFloatingChild, x - node->X, y - node->Y)) result = hit;
    }
    return result;
}

TGui_Node* TGui_Master::ProcessMouseOver(int x, int y, bool notify)
{
    return Guarded<TGui_Node*>("TGui_Master::ProcessMouseOver()", nullptr,
                               [&] { return ProcessMouseOverUnguarded(x, y, notify); });
}

TGui_Node* TGui_Master::ProcessMouseOverUnguarded(int x, int y, bool notify)
{
    TGui_Node* old = GetHoverNode();
    if (old && !old->IsShown(false)) old = nullptr;
    // A node hidden since the last event counts as not hovered, so when it shows again under the
    // pointer it is treated as newly entered.
    if (!old) HoverID = 0;

    TGui_Node* hit = HitTest(this, x, y);
    while (hit && hit->HoverGoesToParent && hit->Parent) hit = hit->Parent;
    // With a modal window open, a hit outside it counts as no node at all, so presses and the
    // wheel find nothing there. A node is exempt if it or an ancestor has NeverDimmed set.
    if (hit && IsModalWindowOpen()) {
        bool exempt = false;
        for (TGui_Node* node = hit; node; node = node->Parent)
            if (node->NeverDimmed) exempt = true;
        if (!exempt && hit->GetWindow() != GetActiveWindow()) {
            HoverID = 0;
            return nullptr;
        }
    }

    const bool changed = hit != old;
    // The button, drag, wheel and double click paths pass notify as false: they need the current
    // hover id, but must not run enter and leave handlers or show hints in the middle of their own
    // work.
    if (changed) {
        if (notify && old && old->IsEnabled()) old->OnMouseLeave(LocalX(old, x), LocalY(old, y), hit);
        if (!hit) {
            HoverID = 0;
            return nullptr;
        }
        HoverID = hit->GetID();
        // The first hover (nothing hovered before) is announced too.
        if (notify && hit->IsEnabled()) hit->OnMouseEnter(LocalX(hit, x), LocalY(hit, y));
    }
    // Looked up again because OnMouseEnter may have deleted the node or changed the hover.
    TGui_Node* hover = GetHoverNode();
    if (!hover) return nullptr;
    HoverX = LocalX(hover, x);
    HoverY = LocalY(hover, y);
    if (notify && changed && HintMode == 1) ShowHint(hover, hover->GetDescription());
    return GetHoverNode();
}

// Unlike HitTest, this works on stored screen positions, which must be up to date, and ignores
// clipping and IgnoresMouse. The one-pixel border does not count: ScreenX 10 with Width 5 accepts
// only 11 to 13. Children are searched even when the point is outside their parent.
TGui_Node* TGui_FindNodeAtScreen(TGui_Node* chain, int x, int y)
{
    TGui_Node* result = nullptr;
    for (TGui_Node* node = chain; node; node = node->NextSibling) {
        if (!node->Visible) continue;
        if (x > node->ScreenX && x < node->ScreenX + node->Width - 1 && y > node->ScreenY &&
            y < node->ScreenY + node->Height - 1)
            result = node;
        if (TGui_Node* hit = TGui_FindNodeAtScreen(node->FirstChild, x, y)) result = hit;
        if (TGui_Node* hit = TGui_FindNodeAtScreen(node->FirstFloatingChild, x, y)) result = hit;
    }
    return result;
}

// ==== mouse ====

bool TGui_Master::ProcessMouseButton(int button, int state, int x, int y, int modifiers)
{
    return Guarded("TGui_Master::ProcessMouseButton()", true,
                   [&] { return ProcessMouseButtonUnguarded(button, state, x, y, modifiers); });
}

bool TGui_Master::ProcessMouseButtonUnguarded(int button, int state, int x, int y, int modifiers)
{
    SetModifiers(modifiers);
    const bool press = state == 0;
    TGui_Node* pressed = GetPressedNode();
    // One press is followed at a time: a second button going down while a node is pressed is
    // swallowed. A release with no pressed node is dropped too, which covers presses on empty
    // space and nodes that were clicked on the press.
    if (press && pressed) return true;
    if (!press && !pressed) return true;

    LastPointerX = x;
    LastPointerY = y;
    if (press) {
        PressX = x;
        PressY = y;
    }
    MovingNode = false;
    if ((HintMode == 1 || HintMode == 2) && HintNode && HintNode->Popup) HintNode->Hide();
    LastButton = button;
    LastButtonState = state;
    ProcessMouseOverUnguarded(x, y, false);

    TGui_Node* hover = GetHoverNode();
    if (hover)
        CloseOtherMenus(hover);
    else if (press && CloseMenus())
        Redraw();

    if (press) {
        hover = GetHoverNode();
        PressedID = hover ? hover->GetID() : 0;
        ReleasedOverID = 0;
        if (!hover) {
            Redraw();
            return true;
        }
        // SetFocus and OnMouseButton both run handlers that may delete the node, so it is fetched
        // again by this id after each of them.
        const uint32_t id = hover->GetID();
        if (hover->IsEnabled()) {
            TGui_Node* focus = GetFocusNode();
            // A left press only moves a focus that already exists. When nothing has the focus, the
            // node gets it on release, together with the click.
            if (button == 0 && focus && focus != hover) SetFocus(hover);
            if (!(hover = Resolve(id))) return true;
            if (hover->Movable) MovingNode = true;
            ActivateWindowOf(hover);
            // Cleared for each press, so that a handler can set it during the press or the release
            // to suppress the click that would follow.
            hover->Handled = false;
            // Where inside the node it was grabbed. Grabbed at 130 with ScreenX 100 the offset is
            // 30, and moving the pointer to 170 puts the node at 170 - 30 = 140, so it does not
            // jump to the pointer.
            GrabOffsetX = x - hover->ScreenX;
            GrabOffsetY = y - hover->ScreenY;
            hover->OnMouseButton(button, 0, LocalX(hover, x), LocalY(hover, y));
            hover = Resolve(id);
            // A divider acts on the press too, but cannot be clicked.
            if (hover && hover->ClickOnPress && hover->Clickable) {
                if (button == 0)
                    hover->OnClick(LocalX(hover, x), LocalY(hover, y));
                else if (button == 2)
                    hover->OnRightClick(LocalX(hover, x), LocalY(hover, y));
                // With no pressed node the coming release is ignored, so the node is not clicked a
                // second time.
                PressedID = 0;
                Redraw();
                return true;
            }
        }
        Redraw();
        return true;
    }

    // The release.
    if (button == 0) {
        if (TGui_Node* source = GetDragSource()) {
            TGui_Node* target = GetHoverNode();
            std::string text;
            // A drop needs a target with a DropTemplate and a source that yields text. Whether or
            // not it happens, the drag ends with this release.
            if (target && target->DropTemplate && source->GetDragText(text, 256))
                target->OnDropText(text.c_str(), LocalX(target, x), LocalY(target, y));
        }
        DragSourceID = 0;
    }
    hover = GetHoverNode();
    ReleasedOverID = hover ? hover->GetID() : 0;
    // Copied because the handlers below may change PressedID, while the click decision must be
    // about the node this press began on.
    const uint32_t pressedID = PressedID;
    if ((pressed = Resolve(pressedID)) && pressed->IsEnabled())
        pressed->OnMouseButton(button, 1, LocalX(pressed, x), LocalY(pressed, y));
    hover = GetReleasedOverNode();
    // The node under the pointer hears of the release as well as the pressed one. Comparing ids
    // keeps a node that is both from being told twice.
    if (hover && hover->IsEnabled() && hover->GetID() != pressedID)
        hover->OnMouseButton(button, 1, LocalX(hover, x), LocalY(hover, y));

    if ((pressed = Resolve(pressedID))) {
        // Releasing a press on something not clickable clears the focus. Otherwise the click needs
        // the release on the same node, or ClickWhenReleasedElsewhere, and is skipped if a handler
        // set Handled.
        if (!pressed->Clickable) {
            SetFocus(nullptr);
        } else if (pressed->IsEnabled() &&
                   (pressedID == ReleasedOverID || pressed->ClickWhenReleasedElsewhere) && !pressed->Handled) {
            SetFocus(pressed);
            if ((pressed = Resolve(pressedID))) ProcessClickUnguarded(pressed, x, y);
        }
    }
    if (HintMode == 2 && button == 2 && ShiftDown && ReleasedOverID == pressedID)
        if ((pressed = Resolve(pressedID))) ShowHint(pressed, pressed->GetDescription());
    // Cleared only after the click, so during the click handlers the node still counts as pressed
    // and hotkeys stay off.
    PressedID = 0;
    ReleasedOverID = 0;
    Redraw();
    return true;
}

bool TGui_Master::ProcessClick(TGui_Node* node, int x, int y)
{
    return Guarded("ProcessClick", false, [&] { return ProcessClickUnguarded(node, x, y); });
}

bool TGui_Master::ProcessClickUnguarded(TGui_Node* node, int x, int y)
{
    if (!node || !node->Clickable || !node->IsEnabled()) return false;
    const float now = Now();
    const uint32_t id = node->GetID();
    if (LastButton == 0) SetFocus(node);
    if (!(node = Resolve(id))) return true;
    const int lx = LocalX(node, x), ly = LocalY(node, y);
    // A negative LastClickTime means not clicked yet. The distance compares this release with its
    // own press: a shift of 4 pixels in x or y still passes, while 5 makes it a plain click.
    if (node->WantsDoubleClick() && node->LastClickTime >= 0.0f && now - node->LastClickTime < DoubleClickInterval &&
        std::abs(x - PressX) <= 4 && std::abs(y - PressY) <= 4) {
        if (LastButton == 0) node->OnDoubleClick(lx, ly);
        return true;
    }
    if (!node->Handled) {
        node->LastClickTime = now;
        if (LastButton == 0)
            node->OnClick(lx, ly);
        else if (LastButton == 2)
            node->OnRightClick(lx, ly);
    }
    return true;
}

bool TGui_Master::ProcessMouseMotion(int x, int y)
{
    return Guarded("TGui_Master::ProcessMouseMotion()", false, [&] { return ProcessMouseMotionUnguarded(x, y); });
}

bool TGui_Master::ProcessMouseMotionUnguarded(int x, int y)
{
    LastPointerX = x;
    LastPointerY = y;
    if (DragSourceID) {
        DragTextX = x;
        DragTextY = y;
    }
    const double dx = x - PressX, dy = y - PressY;
    const int distance = int(std::sqrt(dx * dx + dy * dy));
    TGui_Node* pressed = GetPressedNode();

    if (!GetDragSource() && LastButton == 0) {
        DragSourceID = 0;
        // Dragging text starts only beyond 10 whole pixels from the press, so a shaky click is not
        // a drag: a shift of 6 and 8 gives 10 and does nothing, 8 and 8 gives 11 and starts it.
        if (pressed && distance > 10 && pressed->DragTextSource) {
            DragSourceID = pressed->GetID();
            GrabOffsetX = pressed->Width / 2;
            GrabOffsetY = pressed->Height / 2;
            DragTextX = x;
            DragTextY = y;
        }
    }

    if (LastButton == 0 && pressed && pressed->IsEnabled() && MovingNode) {
        int nx = x - GrabOffsetX, ny = y - GrabOffsetY;
        if (nx != pressed->ScreenX || ny != pressed->ScreenY) {
            // An axis the node may not move along keeps its present position, so a node movable
            // only in x slides sideways whatever the pointer does in y.
            if (!pressed->MovableInX) nx = pressed->ScreenX;
            if (!pressed->MovableInY) ny = pressed->ScreenY;
            pressed->SetScreenPosition(nx, ny);
            // Until the next frame recomputes them, later moves compare with the new place.
            pressed->ScreenX = nx;
            pressed->ScreenY = ny;
            pressed->OnDragMoved();
            Redraw();
            return true;
        }
    }

    ProcessMouseOverUnguarded(x, y, false);
    pressed = GetPressedNode();
    if (pressed && pressed->IsEnabled()) {
        // A node being moved gets OnDragMoved above instead of OnMouseDrag, even when this motion
        // did not change its position.
        if (!MovingNode) pressed->OnMouseDrag(LocalX(pressed, x), LocalY(pressed, y));
        Redraw();
        return true;
    }
    return false;
}

bool TGui_Master::ProcessPassiveMouseMotion(int x, int y)
{
    return Guarded("TGui_Master::ProcessPassiveMouseMotion()", true,
                   [&] { return ProcessPassiveMouseMotionUnguarded(x, y); });
}

bool TGui_Master::ProcessPassiveMouseMotionUnguarded(int x, int y)
{
    // A move without a button while a press is still on record means the release did not arrive.
    // It is made up here from the last button and modifiers, so the node does not stay pressed.
    if (GetPressedNode()) {
        ProcessMouseButtonUnguarded(LastButton, 1, x, y, ModifierBits);
        return true;
    }
    if (x == LastPassiveX && y == LastPassiveY) return false;
    LastPassiveX = x;
    LastPassiveY = y;
    LastPointerX = x;
    LastPointerY = y;
    ProcessMouseOverUnguarded(x, y, true);
    TGui_Node* hover = GetHoverNode();
    if (!hover) return false;
    hover->OnPassiveMotion(LocalX(hover, x), LocalY(hover, y));
    return true;
}

bool TGui_Master::ProcessMouseWheel(int delta)
{
    return Guarded("TGui_Master::ProcessMouseWheel()", true, [&] {
        // The wheel brings no position, so the last pointer place is used. The hover is computed
        // afresh because earlier scrolling may have put another node under a pointer that has not
        // moved.
        ProcessMouseOverUnguarded(LastPointerX, LastPointerY, false);
        if (TGui_Node* hover = GetHoverNode())
            hover->OnMouseWheel(delta, LocalX(hover, LastPointerX), LocalY(hover, LastPointerY));
        return true;
    });
}

bool TGui_Master::ProcessDoubleClick(int x, int y, int modifiers)
{
    return Guarded("TGui_Master::ProcessDoubleClick()", false, [&] {
        SetModifiers(modifiers);
        // The order matters: sizes, then places, then screen positions. The hit test needs the
        // first two and the local coordinates the third; without them, nodes rebuilt by the first
        // click would be tested at outdated places.
        LayoutPass(this, 0);
        PlaceTree(this);
        ComputeScreenPositions();
        // The first click may have rebuilt what was hovered (a tree row): the node there now.
        TGui_Node* node = ProcessMouseOverUnguarded(x, y, false);
        while (node && node->HoverGoesToParent && node->Parent) node = node->Parent;
        if (!node || !node->IsEnabled()) return false;
        return node->OnDoubleClick(LocalX(node, x), LocalY(node, y));
    });
}

// ==== keys and hotkeys ====

bool TGui_Master::ProcessKey(int character, int x, int y, int modifiers)
{
    return Guarded("TGui_Master::ProcessKey()", true, [&] {
        SetModifiers(modifiers);
        LastPointerX = x;
        LastPointerY = y;
        return ProcessKeyUnguarded(character, modifiers);
    });
}

bool TGui_Master::ProcessKeyUnguarded(int character, int)
{
    bool used = false;
    // Escape peels off one layer at a time: a visible popup hint goes first and the menus stay
    // open until the next Escape. The key is still offered to the focus and the hotkeys
    // afterwards.
    if (character == 27) {
        if (!HintNode || !HintNode->Visible)
            CloseOtherMenus(nullptr);
        else if (HintNode->Popup)
            HintNode->Hide();
        used = true;
    }
    bool focusTook = false;
    if (TGui_Node* focus = GetFocusNode())
        if (focus->OnKey(character)) used = focusTook = true;

    // Menu bar titles are tried even when the focus took the key, but without descending, so the
    // items below them are not reached in this step.
    bool matched = MenuBar && MatchHotkey(character, MenuBar->FirstChild, false);
    // A menu title the key opened is not searched again for the same key.
    if (!matched && !focusTook) {
        bool menuShown = false;
        // Goes from the last child back, so the menu on top answers first. While any menu is
        // shown, windows, the bar's submenus and top-level nodes are not searched.
        for (TGui_Node* child = LastChild(); child && !matched; child = child->PrevSibling) {
            auto* menu = dynamic_cast<TGui_Menu*>(child);
            if (!menu || !menu->IsShown(false)) continue;
            menuShown = true;
            matched = MatchHotkey(character, menu->FirstChild, true);
        }
        if (!menuShown) {
            if (TGui_Window* active = GetActiveWindow()) matched = MatchHotkey(character, active->FirstChild, true);
            if (!matched && MenuBar) matched = MatchHotkey(character, MenuBar->FirstChild, true);
            if (!matched && !IsModalWindowOpen()) matched = MatchHotkey(character, FirstChild, false);
        }
    }
    if (used || matched) Redraw();
    return true;
}

// Modifiers must match exactly, so an extra Alt fails. IgnoreShift removes Shift from both sides:
// a node wanting Control then also matches Control with Shift held.
bool TGui_Master::ModifiersMatch(const TGui_Node* node) const
{
    int wanted = node->HotkeyModifiers, held = ModifierBits;
    if (node->IgnoreShift) {
        wanted &= ~TGuiShiftBit;
        held &= ~TGuiShiftBit;
    }
    return wanted == held;
}

bool TGui_Master::MatchHotkey(int character, TGui_Node* chain, bool descend)
{
    if (GetPressedNode()) return false;
    // While an edit field has the focus, characters are text, and typing a letter must not set off
    // a button that has it as hotkey.
    if (dynamic_cast<TGui_EditField*>(GetFocusNode())) return false;
    for (TGui_Node* node = chain; node; node = node->NextSibling) {
        const bool shown = node->Visible && (node->Floating || !node->Clipped || node->IsShown(true));
        // Letters match in either case. Both sides are brought into the 0 to 255 range first,
        // because tolower is undefined for other negative values.
        if (shown && node->IsEnabled() && node->HotkeyChar &&
            std::tolower(static_cast<unsigned char>(node->HotkeyChar)) == std::tolower(character & 0xFF) &&
            (node->AnyModifiers || ModifiersMatch(node))) {
            auto* button = dynamic_cast<TGui_Button*>(node);
            TGui_Menu* menu = button ? button->GetSubMenu() : nullptr;
            const uint32_t id = node->GetID();
            bool activated = true;
            if (menu) {
                auto* parentMenu = GetThingyAs<TGui_Menu>(menu->ParentMenuID);
                if (parentMenu && !parentMenu->Visible)
                    activated = false;
                else
                    button->OpenSubMenu();
            } else {
                // The position -1, -1 lies outside the node and tells a handler that the click has
                // no pointer position. The node may delete itself here, hence the lookup by id
                // before Flash.
                node->OnClick(-1, -1);
            }
            if (activated) {
                if (TGui_Node* still = Resolve(id)) still->Flash(0);
                return true;
            }
        }
        // Submenus are searched whether open or not, so an item's hotkey can work without its menu
        // being opened first. A disabled node shuts off everything below it.
        if (descend && node->IsEnabled()) {
            if (auto* button = dynamic_cast<TGui_Button*>(node))
                if (TGui_Menu* menu = button->GetSubMenu())
                    if (MatchHotkey(character, menu->FirstChild, true)) return true;
            if (MatchHotkey(character, node->FirstChild, true)) return true;
        }
    }
    return false;
}

// Searches depth first, the node before its children, so an outer node wins over an inner one with
// the same key. The modifiers must be equal; IgnoreShift has no effect here.
TGui_Node* TGui_Master::MatchSpecialKey(int code, TGui_Node* node)
{
    if (!node) return nullptr;
    if (node->SpecialHotkey == code && node->HotkeyModifiers == ModifierBits && node->IsEnabled()) return node;
    for (TGui_Node* child = node->FirstChild; child; child = child->NextSibling)
        if (TGui_Node* hit = MatchSpecialKey(code, child)) return hit;
    return nullptr;
}

bool TGui_Master::ProcessSpecialKey(int code, int, int, int modifiers)
{
    return Guarded("TGui_Master::ProcessSpecialKey()", false, [&] {
        SetModifiers(modifiers);
        return ProcessSpecialKeyUnguarded(code, modifiers);
    });
}

bool TGui_Master::ProcessSpecialKeyUnguarded(int code, int modifiers)
{
    TGui_Node* focus = GetFocusNode();
    // The focus has first claim on special keys, and a key it uses goes no further. After it come
    // the master's direct children, unless a modal window is open, then the active window's tree
    // and the siblings after that window.
    if (focus && focus->IsEnabled() && focus->OnSpecialKey(code)) {
        Redraw();
        return true;
    }
    bool took = false;
    if (!GetPressedNode()) {
        if (!IsModalWindowOpen()) {
            for (TGui_Node* child = FirstChild; child; child = child->NextSibling) {
                if (child->SpecialHotkey == code && child->HotkeyModifiers == modifiers && child->IsEnabled()) {
                    child->OnClick(-1, -1);
                    took = true;
                    break;
                }
            }
        }
        if (!took) {
            for (TGui_Node* window = GetActiveWindow(); window && !took; window = window->NextSibling) {
                if (TGui_Node* hit = MatchSpecialKey(code, window)) {
                    hit->OnClick(-1, -1);
                    took = true;
                }
            }
        }
    }
    Redraw();
    return took;
}

// ==== hints and idle ====

void TGui_Master::ShowHintFormatted(TGui_Node* node, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const std::string text = FormatLimitedArgs(TGui_HintNode::MaxLineLength, format, args);
    va_end(args);
    ShowHint(node, text.c_str());
}

void TGui_Master::ShowHint(TGui_Node* node, const char* text)
{
    if (HintTemplate) {
        // The template is copied so that the text and source node of one hint do not stay in it
        // for the next. With a template set, the hint is only posted as an event and HintNode is
        // left alone.
        auto event = std::make_unique<WEMEvent>(*HintTemplate);
        event->AddStringParameter(text ? text : "", 0);
        event->SetSourceObject(node);
        PostEvent(std::move(event));
        return;
    }
    if (HintNode) HintNode->SetHintText(node, text ? text : "");
}

void TGui_Master::Idle()
{
    const float now = Now();
    // Limits the idle walk to about 50 passes a second. LastIdleTime changes only when a pass
    // runs, so frequent calls cannot keep postponing it.
    if (now - LastIdleTime <= 0.02f) return;
    if (FlashUntil > 1.0f && now > FlashUntil) {
        // Zeroed so that the end of a flash asks for one redraw, not one on every later pass.
        FlashUntil = 0.0f;
        Redraw();
    }
    LastIdleTime = now;
    OnIdle();
    IdleWalk(FirstChild);
}

void TGui_Master::IdleWalk(TGui_Node* chain)
{
    for (TGui_Node* node = chain; node;) {
        // Read before the handler, so that a node moving itself to the end of the chain does not
        // cut the walk short. The node must outlive its own OnIdle, since its children are walked
        // next.
        TGui_Node* next = node->NextSibling;
        node->OnIdle();
        IdleWalk(node->FirstChild);
        node = next;
    }
}

// ==== blank app ====

namespace {

void NoInput() {}
void NoReshape(int, int) {}
void NoMouse(int, int, int, int) {}
void NoMotion(int, int) {}
void NoKey(int, int, int) {}
bool QuitOnClose()
{
    WEMSystem().QuitProgram();
}

} // namespace

// A null host means the shared window host, looked up again in InstallCallbacks because Host
// itself stays null. The size is taken once here, and the callbacks installed below ignore
// reshapes.
TGui_BlankApp::TGui_BlankApp(KVX_WindowHost* host) : Host(host)
{
    Clickable = true;
    KVX_WindowHost& h = host ? *host : GetWindowHost();
    Width = h.GetCanvasWidth();
    Height = h.GetCanvasHeight();
}

void TGui_BlankApp::InstallCallbacks()
{
    // Once these are installed, mouse, keys and drawing do nothing, and only closing the window
    // has an effect: it ends the program.
    KVX_HostCallbacks callbacks;
    callbacks.Display = NoInput;
    callbacks.Reshape = NoReshape;
    callbacks.Mouse = NoMouse;
    callbacks.Motion = NoMotion;
    callbacks.PassiveMotion = NoMotion;
    callbacks.Idle = NoInput;
    callbacks.Keyboard = NoKey;
    callbacks.Special = NoKey;
    callbacks.Close = QuitOnClose;
    (Host ? *Host : GetWindowHost()).InstallCallbacks(callbacks);
}
