// One frame of a master: deferred deletions and keep-on-top moves, layout, placement,
// screen positions, per-node updates, occlusion of top-level panels, then the drawing of
// every node in tree order, each in its own clipped viewport.
#include "foundation/ErrorReporting.h"
#include "foundation/GLHelpers.h"
#include "foundation/TWEMSystem.h"
#include "host/KVX_WindowHost.h"
#include "tgui/TGui.h"
#include "tgui/TGui_Master.h"
#include "tgui/TGui_Paint.h"
#include "tgui/TGui_Window.h"

#include <algorithm>
#include <exception>
#include <new>
#include <vector>

namespace {

// Wholly above or below the parent's scrolled view.
bool ScrolledOutOfParent(const TGui_Node* node)
{
    // Tests the vertical axis alone, and a node that just touches an edge still counts as in view:
    // at Y -20 with Height 20 and ScrollY 0 the sum is 0, which is not below 0. The parent is read
    // without a check, so callers must rule out a node without one first.
    const TGui_Node* parent = node->Parent;
    return node->Y + node->Height + parent->ScrollY < 0 || node->Y + parent->ScrollY > parent->Height;
}

// Tests both axes in the parent's scrolled coordinates. Unlike the scroll test above, touching is
// already outside: in a parent 100 wide, a node at x 100 is out and one at 99 is in. A node
// without a parent, such as the root, is never outside.
bool OutsideParentRectangle(const TGui_Node* node)
{
    const TGui_Node* parent = node->Parent;
    if (!parent) return false;
    const int x = node->X + parent->ScrollX, y = node->Y + parent->ScrollY;
    return x + node->Width <= 0 || x >= parent->Width || y + node->Height <= 0 || y >= parent->Height;
}

} // namespace

// DrawTree reaches the master before its descendants, so this clear or background wipes the canvas
// under them.
void TGui_Master::Draw()
{
    if (GetBackgroundTexture()) {
        TGui_Node::Draw();
        return;
    }
    float face[3];
    AdjustColour(face, FaceColour, false);
    TGuiPaint::Clear(face[0], face[1], face[2]);
}

// Works from the leaves up: a node's UpdateLayout runs after that of its children, so it can size
// itself from theirs. Deletions and reordering of a chain finish before any node in it is laid
// out.
void TGui_Master::LayoutPass(TGui_Node* chain, int depth)
{
    if (!chain) return;
    // Deferred deletions, and whether any node wants to be moved to the end.
    bool anyOnTop = false;
    for (TGui_Node* node = chain; node;) {
        // Read before the node may be deleted, as its link is gone afterwards.
        TGui_Node* next = node->NextSibling;
        if (node->DeletePending) {
            // The head moves on when the first node goes, so the later walks do not start from a
            // deleted node.
            if (node == chain) chain = next;
            node->DeleteChildren();
            DeleteNode(node);
        } else if (node->Visible && node->KeepOnTop) {
            anyOnTop = true;
        }
        node = next;
    }
    if (!chain) return;
    TGui_Node* parent = chain->Parent;
    if (anyOnTop) {
        // Each flagged node once, in order; moved nodes land behind the original last one.
        std::vector<TGui_Node*> onTop;
        // Collected first because BringToFront relinks the chain being walked; moving nodes during
        // the walk would meet them again at the end. With A and C flagged in A, B, C, the result
        // is B, A, C.
        for (TGui_Node* node = chain; node; node = node->NextSibling)
            if (node->Visible && node->KeepOnTop) onTop.push_back(node);
        for (TGui_Node* node : onTop) {
            auto* window = node->IsWindow() ? static_cast<TGui_Window*>(node) : nullptr;
            // Once the window stack has entries, a flagged window that is not in it keeps its
            // place.
            if (window && !WindowStack.IsEmpty() && !WindowStack.Contains(window)) continue;
            node->BringToFront();
        }
        // The old head may now be further back, so the chain is read again from the parent, from
        // the list this node belongs to.
        if (parent) chain = chain->Floating ? parent->FirstFloatingChild : parent->FirstChild;
    }
    for (TGui_Node* node = chain; node; node = node->NextSibling) {
        // Normal children of a node that does not show them are skipped, so their pending
        // deletions wait as well. Floating children are visited regardless.
        if (node->FirstChild && node->ChildrenVisible()) LayoutPass(node->FirstChild, depth + 1);
        if (node->FirstFloatingChild) LayoutPass(node->FirstFloatingChild, depth + 1);
        // MarkOccluded only ever sets this flag, so it has to be cleared here for each new frame.
        node->Occluded = false;
        node->UpdateLayout();
        if (node->IsWindow()) ClampWindow(static_cast<TGui_Window*>(node));
    }
}

// Keeps a 20 pixel strip of the window on the canvas on each axis. On a canvas 800 wide, a window
// 300 wide may have X from -280 to 780. The size is limited first because the left and top limits
// depend on it.
void TGui_Master::ClampWindow(TGui_Window* window)
{
    const int oldX = window->X, oldY = window->Y, oldW = window->Width, oldH = window->Height;
    if (window->ClampsSize) {
        // A visible title bar takes its height from the room: with a canvas 600 high and a bar of
        // 20, the window gets at most 560.
        const int bar = window->TitleBar && window->TitleBar->Visible ? window->TitleBar->Height : 0;
        window->Width = std::min(window->Width, Width - 20);
        window->Height = std::min(window->Height, Height - bar - 20);
    }
    window->X = std::min(window->X, Width - 20);
    window->Y = std::min(window->Y, Height - 20);
    if (window->X + window->Width < 20) window->X = 20 - window->Width;
    if (window->Y + window->Height < 20) window->Y = 20 - window->Height;
    // The resize handle, title bar and contents were laid out for the old rectangle, so they are
    // redone when clamping changed it.
    if (window->X != oldX || window->Y != oldY || window->Width != oldW || window->Height != oldH) {
        window->PlaceResizeHandle();
        if (window->TitleBar) window->TitleBar->Width = window->Width;
        window->UpdateLayout();
    }
}

// Runs from parent to child, the reverse of LayoutPass, so a node is placed after the one it sits
// in.
void TGui_Master::PlaceTree(TGui_Node* chain)
{
    for (TGui_Node* node = chain; node; node = node->NextSibling) {
        node->UpdatePlacement();
        if (node->ChildrenVisible()) PlaceTree(node->FirstChild);
        PlaceTree(node->FirstFloatingChild);
    }
}

void TGui_Master::ComputeScreenPositions()
{
    ComputeWalk(this, 0, 0, false);
}

// Scrolling moves normal children but not floating ones. Under a parent at screen y 100 with
// ScrollY -30, a normal child at Y 50 lands at 120 and a floating one at 150. Hidden nodes get
// positions too.
void TGui_Master::ComputeWalk(TGui_Node* chain, int originX, int originY, bool)
{
    for (TGui_Node* node = chain; node; node = node->NextSibling) {
        node->ScreenX = originX + node->X;
        node->ScreenY = originY + node->Y;
        ComputeWalk(node->FirstChild, node->ScreenX + node->ScrollX, node->ScreenY + node->ScrollY, false);
        ComputeWalk(node->FirstFloatingChild, node->ScreenX, node->ScreenY, true);
    }
}

void TGui_Master::UpdateTree()
{
    UpdateWalk(this);
}

void TGui_Master::UpdateWalk(TGui_Node* node)
{
    // Update never deletes: widgets that must go mark themselves for the next frame.
    node->Update();
    for (TGui_Node* child = node->FirstFloatingChild; child;) {
        // Taken before the child's update, so an Update that relinks its node does not divert the
        // walk.
        TGui_Node* next = child->NextSibling;
        UpdateWalk(child);
        child = next;
    }
    for (TGui_Node* child = node->FirstChild; child;) {
        TGui_Node* next = child->NextSibling;
        UpdateWalk(child);
        child = next;
    }
}

// Compares the master's direct children alone. Later siblings are drawn over earlier ones, so a
// node can be hidden only by one behind it in the list. It needs the screen positions of this
// frame.
void TGui_Master::MarkOccluded()
{
    std::vector<TGui_Node*> shown;
    for (TGui_Node* node = FirstChild; node; node = node->NextSibling)
        if (node->Visible && node->IsShown(false)) shown.push_back(node);
    for (size_t i = 0; i < shown.size(); ++i) {
        const TGui_Node* a = shown[i];
        for (size_t j = i + 1; j < shown.size(); ++j) {
            const TGui_Node* b = shown[j];
            // One sibling must cover the whole rectangle; two that cover it between them do not
            // count. Equal rectangles do, and the earlier node is then the hidden one.
            if (a->ScreenX >= b->ScreenX && a->ScreenY >= b->ScreenY && a->ScreenX + a->Width <= b->ScreenX + b->Width &&
                a->ScreenY + a->Height <= b->ScreenY + b->Height) {
                shown[i]->Occluded = true;
                break;
            }
        }
    }
}

// Draws a node, then its normal children, then its floating ones, so later drawing lies on top.
// KeyWalk repeats these skip tests and this order; a change here must be made there too, or a
// changed picture could match an old key.
void TGui_Master::DrawTree(TGui_Node* chain, bool insideFloating)
{
    for (TGui_Node* node = chain; node; node = node->NextSibling) {
        if (!node->Visible) continue;
        // This skips the whole subtree, while the test below drops the node's own drawing and
        // still walks its children.
        if (node->Clipped && !node->Floating && node->Parent && ScrolledOutOfParent(node)) continue;
        const bool drawItself = !(!insideFloating && OutsideParentRectangle(node)) && !node->DrawsNothing &&
                                !node->Occluded;
        if (drawItself) {
            // A shadow reaches beyond the node, the focus outline a pixel around it.
            const int outline = FocusID == node->GetID() ? 1 : 0;
            const int reach = std::max(node->DropShadow ? node->ShadowSize + node->ShadowOffset : 0, outline);
            // Watchers hear of the rectangle before it is painted. The node itself joins them
            // after its own drawing, so it is not told about that.
            NoteDrawn(node->ScreenX - reach, node->ScreenY - reach, node->Width + 2 * reach, node->Height + 2 * reach);
            if (node->DropShadow) {
                node->SetupViewport(false);
                node->DrawShadow();
            }
            node->SetupViewport(node->IsAncestorChainClipped());
            // Compared with the last drawing, not the last frame: a node resized while hidden
            // reports the change when it is next drawn.
            if (node->X != node->LastDrawnX || node->Y != node->LastDrawnY || node->Width != node->LastDrawnWidth ||
                node->Height != node->LastDrawnHeight)
                node->OnGeometryChanged();
            if (node->HasCustomDraw())
                node->DrawCustom();
            else
                node->Draw();
            const float now = Now();
            if (node->FlashShowing(now)) {
                // Holds the latest end among the flashes drawn; one started at 3.0 for 0.5 seconds
                // raises it to at least 3.5.
                FlashUntil = std::max(FlashUntil, node->FlashStart + node->FlashDuration);
                node->DrawFlash();
            }
            if (node->Hovered && node->HoverGlow) node->DrawHoverGlow();
            node->LastDrawnX = node->X;
            node->LastDrawnY = node->Y;
            node->LastDrawnWidth = node->Width;
            node->LastDrawnHeight = node->Height;
            if (FocusID == node->GetID() && !HideFocusOutline && node->Parent) {
                // Clipped as the node, drawn one pixel around it.
                node->SetupViewportClippedBy(node->Parent, node->IsAncestorChainClipped());
                node->DrawFocusOutline();
            }
            if (node->WatchesDrawnOver()) DrawnOverWatchers.push_back(node);
        }
        if (node->ChildrenVisible() && !node->Occluded) DrawTree(node->FirstChild, insideFloating);
        // Floating children are drawn even when the node is occluded or hides its normal children.
        DrawTree(node->FirstFloatingChild, true);
    }
}

// Each step uses the one before: positions need final sizes and places, and occlusion compares
// screen positions.
void TGui_Master::PrepareFrame()
{
    LayoutPass(this, 0);
    PlaceTree(this);
    ComputeScreenPositions();
    UpdateTree();
    MarkOccluded();
}

bool TGui_Master::KeyWalk(TGui_Node* chain, bool insideFloating, TGui_FrameKey& key)
{
    for (TGui_Node* node = chain; node; node = node->NextSibling) {
        if (!node->Visible) continue;
        if (node->Clipped && !node->Floating && node->Parent && ScrolledOutOfParent(node)) continue;
        const bool drawItself =
            !(!insideFloating && OutsideParentRectangle(node)) && !node->DrawsNothing && !node->Occluded;
        // What every node passed gives its descendants: clips, origins and colour rules.
        key.Add(node);
        for (const int value : {node->X, node->Y, node->Width, node->Height, node->ScreenX, node->ScreenY,
                                node->ScrollX, node->ScrollY, node->UnclippedAncestorLevels})
            key.Add(value);
        for (const bool flag :
             {node->Clipped, node->NeverDimmed, node->DimsUnderModal, node->BrightnessApplies, drawItself})
            key.Add(flag);
        // One node that cannot be keyed ends the walk, and the frame is then drawn in full.
        if (drawItself && !node->AddDrawKey(key)) return false;
        const bool children = node->ChildrenVisible() && !node->Occluded;
        key.Add(children);
        if (children && !KeyWalk(node->FirstChild, insideFloating, key)) return false;
        if (!KeyWalk(node->FirstFloatingChild, true, key)) return false;
    }
    return true;
}

bool TGui_Master::BuildFrameKey(TGui_FrameKey& key)
{
    key.Clear();
    // The dragged outline is drawn by DrawFrame outside the tree, so no node's key would show that
    // it moved.
    if (GetDragSource()) return false;
    key.Add(Width);
    key.Add(Height);
    key.Add(InterfaceBrightness);
    for (const uint32_t id : {ActiveWindowID, FocusID, PressedID, HoverID}) key.Add(id);
    key.Add(HideFocusOutline);
    key.Add(DimInactiveWindows);
    if (TGui_Window* active = GetActiveWindow()) {
        key.Add(active->Modal);
        key.Add(active->DimsOthers);
    }
    return KeyWalk(this, false, key);
}

// Passes each watcher the part of the rectangle that overlaps it, in canvas pixels. For a watcher
// spanning x 0 to 100, a rectangle at 90 that is 30 wide is reported as 90 with width 10. Touching
// edges report nothing.
void TGui_Master::NoteDrawn(int x, int y, int width, int height)
{
    for (TGui_Node* watcher : DrawnOverWatchers) {
        const int x0 = std::max(x, watcher->ScreenX), y0 = std::max(y, watcher->ScreenY);
        const int x1 = std::min(x + width, watcher->ScreenX + watcher->Width);
        const int y1 = std::min(y + height, watcher->ScreenY + watcher->Height);
        if (x1 > x0 && y1 > y0) watcher->OnDrawnOver(x0, y0, x1 - x0, y1 - y0);
    }
}

void TGui_Master::DrawFrame(bool swapBuffers)
{
    ResetGLState();
    TGuiPaint::DrawIntoBackBuffer();
    PrepareFrame();
    ++FrameSerial;
    TGui_FrameKey key;
    const bool keyed = KeepsUnchangedFrames && BuildFrameKey(key);
    // With three frames alike, the first is drawn and its key stored, the second is drawn and its
    // picture copied, and the third shows that copy without walking the tree to draw.
    const bool unchanged = keyed && LastFrameKeyed && key == LastFrameKey;
    if (unchanged && KeptFrameValid && KeptWidth == Width && KeptHeight == Height) {
        TGuiPaint::DrawCanvas(KeptFrame, Width, Height);
        ++FramesKept;
    } else {
        // Forgotten first: a frame that fails halfway leaves nothing to match.
        if (!unchanged) LastFrameKeyed = KeptFrameValid = false;
        // Also drops pointers left by a frame that threw before its own clearing at the end.
        DrawnOverWatchers.clear();
        DrawTree(this, false);
        if (TGui_Node* source = GetDragSource()) {
            const int x = DragTextX - GrabOffsetX, y = DragTextY - GrabOffsetY;
            NoteDrawn(x - 1, y - 1, source->Width + 2, source->Height + 2);
            TGuiPaint::SetView(0, 0, Width, Height, Height, x, y);
            source->DrawFocusOutline();
        }
        DrawnOverWatchers.clear();
        ++FramesDrawn;
        // A frame that changed nothing twice is worth keeping: the next ones are likely alike.
        if (unchanged && Width > 0 && Height > 0) {
            TGuiPaint::CopyCanvas(KeptFrame, Width, Height, KeptWidth != Width || KeptHeight != Height);
            KeptWidth = Width;
            KeptHeight = Height;
            KeptFrameValid = true;
        }
        LastFrameKeyed = keyed;
        LastFrameKey = std::move(key);
    }
    if (swapBuffers)
        SwapCanvasBuffers();
    else
        TGuiPaint::Flush();
}

// The swap is the last step of DrawFrame, so a frame that throws while drawing is not presented.
void TGui_Master::Refresh(bool swapBuffers)
{
    if (!Visible) return;
    // A widget that fails to draw costs this frame, not the program and the user's work.
    const char* text = nullptr;
    // Declared outside the try because the pointer from what() dies with the exception, while the
    // text is used after the handlers.
    std::string what;
    try {
        DrawFrame(swapBuffers);
        return;
    } catch (const std::bad_alloc&) {
        text = "Bad memory allocation";
    } catch (const std::exception& e) {
        what = e.what();
        text = what.c_str();
    } catch (...) {
        text = "Unknown exception, probably and access violation";
    }
    if (!FrameFailureReported) {
        // Set before the report, so a frame that fails while the box is up goes to the warning
        // line instead of opening another.
        FrameFailureReported = true;
        ReportException(text, "TGui_Master::Refresh()");
    } else {
        WEMSystem().ShowWarningIfNew("%s %s", text, "TGui_Master::Refresh()");
    }
}
