// Map of this file:
//   window
//   title bar and close button
//   hint box
//   hotkey node, words
#include "tgui/TGui_Window.h"

#include "foundation/KVX_GL_Texture.h"
#include "foundation/WEMEvent.h"
#include "tgui/TGui.h"
#include "tgui/TGui_EditField.h"
#include "tgui/TGui_Master.h"
#include "tgui/TGui_Paint.h"

#include <algorithm>

using namespace TGuiPaint;

bool EmbeddedInShell = true;

// ==== window ====

TGui_Window::TGui_Window(TGui_Node* parent) : TGui_Node(parent)
{
    NodeKind = Kind::Window;
    DropShadow = true;
    // The window itself is not draggable: the user drags the title bar, and UpdateLayout turns the
    // bar's displacement into a move of the window.
    Movable = false;
    ShowsText = false;
    TitleBar = new TGui_TitleBar(this);
    // The bar's constructor gives its base a null parent, so this call is what attaches it to the
    // window.
    AddFloatingChild(TitleBar);
    if (TGui_Master* master = GetMaster())
        if (auto* icon = GetThingyAs<KVX_GL_Texture>(master->CloseIconID)) TitleBar->CloseButton->SetIcon(icon);
}

TGui_Window::~TGui_Window()
{
    // The stack holds plain pointers: a deleted window must not stay on it.
    if (TGui_Master* master = GetMaster()) {
        // Repeats until Remove finds nothing, so duplicate entries go too.
        while (master->WindowStack.Remove(this)) {
        }
        if (master->ActiveWindowID == GetID()) master->ActiveWindowID = 0;
    }
}

int TGui_Window::TitleBarHeight() const
{
    // A missing or hidden bar takes no space, which lets CenterInMaster use the result unchecked.
    return TitleBar && TitleBar->Visible ? TitleBar->Height : 0;
}

void TGui_Window::AddResizeHandle()
{
    if (ResizeHandle) return;
    ResizeHandle = TGui_CreateNode(this, nullptr, 12, 12);
    // Dragging moves only the handle; UpdateLayout then reads the window's new size from the
    // handle's position.
    ResizeHandle->Movable = true;
    ResizeHandle->ShowsText = false;
    PlaceResizeHandle();
}

void TGui_Window::PlaceResizeHandle()
{
    if (!ResizeHandle) return;
    // Must mirror the sum in UpdateLayout: a 200 wide window puts a 12 wide handle at 188, and 188
    // + 12 gives 200 again, so an untouched handle changes nothing.
    ResizeHandle->X = Width - ResizeHandle->Width;
    ResizeHandle->Y = Height - ResizeHandle->Height;
}

void TGui_Window::UpdateLayout()
{
    TGui_Node::UpdateLayout();
    // Worked out anew on each pass: it becomes true only when the handle or the bar has been
    // displaced and the last button state is not 1. With state 1 the change is still applied, but
    // the flag stays false.
    MovedByUser = false;
    TGui_Master* master = GetMaster();
    const bool released = master && master->LastButtonState == 1;

    if (AutoSize) {
        // Room for the title and close button: with padding 4, border 1, a name 80 wide and a
        // button 15 wide, the least width is 10 + 80 + 15 = 105.
        int least = 2 * (HorizontalPadding + Border);
        if (TitleBar)
            least += TGui_TextWidth(GetName()) + (TitleBar->CloseButton ? TitleBar->CloseButton->Width : 0);
        Width = std::max(Width, least);
    }
    Width = std::max(Width, MinimumWidth);
    Height = std::max(Height, MinimumHeight);

    if (ResizeHandle) {
        ResizeHandle->UpdateLayout();
        // A handle dragged from 188 to 238 asks for a width of 250. Negative positions count as 0,
        // and the minimums are applied after that.
        int w = std::max(ResizeHandle->X, 0) + ResizeHandle->Width;
        int h = std::max(ResizeHandle->Y, 0) + ResizeHandle->Height;
        w = std::max(w, MinimumWidth);
        h = std::max(h, MinimumHeight);
        if (w != Width || h != Height) {
            if (master) {
                // Keeps the right and bottom edges inside the master: at ScreenX 700 in a master
                // 800 wide, at most 100 remain.
                w = std::min(w, master->Width - ScreenX);
                h = std::min(h, master->Height - ScreenY);
            }
            Width = w;
            Height = h;
            if (TitleBar) TitleBar->Width = Width;
            if (!released) MovedByUser = true;
        }
        // Returns the handle to the corner of the size actually granted; otherwise the next pass
        // would take the leftover offset for another drag.
        PlaceResizeHandle();
    }

    if (TitleBar) {
        // The bar rests above the window and overlaps it by one pixel: a bar 20 high has its home
        // at y -19. Any other position is a drag, so a bar found at (5, -9) moves the window by 5
        // and 10.
        const int homeX = 0, homeY = 1 - TitleBar->Height;
        if (TitleBar->X != homeX || TitleBar->Y != homeY) {
            X += TitleBar->X - homeX;
            Y += TitleBar->Y - homeY;
            const int parentWidth = Parent ? Parent->Width : (master ? master->Width : 0);
            const int parentHeight = Parent ? Parent->Height : (master ? master->Height : 0);
            // Keeps the bar within reach: at the smallest Y its top edge is at 0, and sideways at
            // least 10 pixels of the window stay inside the parent.
            Y = std::min(std::max(Y, TitleBar->Height - 1), parentHeight);
            X = std::min(std::max(X, 10 - Width), parentWidth - 10);
            // Back home, so the same displacement is not added again on the next pass.
            TitleBar->X = homeX;
            TitleBar->Y = homeY;
            if (!released) MovedByUser = true;
        }
    }

    // Runs without a drag too, so a window left outside by a shrunken parent is pulled back to its
    // right or bottom edge.
    if (ClampsPosition && Parent) {
        X = std::min(X, Parent->Width);
        Y = std::min(Y, Parent->Height);
    }
}

void TGui_Window::Show()
{
    Visible = true;
    BringToFront();
    // A plainly shown window is not modal. PushOnStack therefore sets the flag again after calling
    // this.
    Modal = false;
    if (TGui_Master* master = GetMaster()) master->ActiveWindowID = GetID();
}

void TGui_Window::Hide()
{
    TGui_Master* master = GetMaster();
    if (master) {
        // Removal comes before the stack is read below; otherwise a closing top window would find
        // itself there and stay active.
        if (Modal) master->WindowStack.Remove(this);
        if (master->ActiveWindowID == GetID()) {
            // The window below the closed one becomes active.
            const size_t count = master->WindowStack.Count();
            master->ActiveWindowID = count ? master->WindowStack[count - 1]->GetID() : 0;
        }
    }
    Modal = false;
    Visible = false;
}

void TGui_Window::Open()
{
    // Laid out first, because CenterInMaster works from the final Width and Height.
    UpdateLayout();
    // Inside the shell the window is neither shown nor stacked: a field of it must not take
    // the typed keys (and with them the hotkeys).
    if (TGui_Master* master = GetMaster(); master && !EmbeddedInShell)
        master->SetFocus(FindNextFocusable(nullptr, FirstChild));
    CenterInMaster();
    BringToFront();
    PushOnStack();
}

void TGui_Window::PushOnStack()
{
    if (EmbeddedInShell) return;
    TGui_Master* master = GetMaster();
    if (!master) return;
    // Opening a window that is already stacked must not add a second entry, since Hide removes it
    // with a single call.
    if (!master->WindowStack.Contains(this)) master->WindowStack.Add(this);
    BringToFront();
    Show();
    // Set last, because Show clears it; without it Hide would leave the window on the stack.
    Modal = true;
}

void TGui_Window::CenterInMaster()
{
    TGui_Master* master = GetMaster();
    if (!master) return;
    const int bar = TitleBarHeight();
    X = std::max((master->Width - Width) / 2, 0);
    // Leaves room for the bar above the window: master 600, bar 20 and height 200 give 190. A
    // window 700 high would get -60 and is held at 20, so its bar stays visible.
    Y = std::max((master->Height - bar - Height) / 2, bar);
}

void TGui_Window::SetSize(int width, int height)
{
    Width = width;
    Height = height;
    // The handle has to follow, or the next UpdateLayout would compute the old size from its old
    // position. The minimums are not applied here but in that same pass.
    PlaceResizeHandle();
    if (TitleBar) TitleBar->Width = Width;
}

void TGui_Window::RemoveResizeHandle()
{
    if (!ResizeHandle) return;
    // Only marks the node for deletion; clearing the pointer makes the layout code ignore it from
    // now on.
    ResizeHandle->DeletePending = true;
    ResizeHandle = nullptr;
}

// ==== title bar and close button ====

TGui_CloseButton::TGui_CloseButton(TGui_Node* parent) : TGui_Button(parent)
{
    SetText("X", false);
    HorizontalPadding = 2;
    VerticalSpacing = 2;
    UpdateLayout();
}

bool TGui_CloseButton::OnClick(int x, int y)
{
    TGui_Button::OnClick(x, y);
    auto* bar = dynamic_cast<TGui_TitleBar*>(Parent);
    if (bar && bar->Window) {
        // Set before Hide, so code that runs during the hiding can already tell how the window was
        // closed.
        bar->Window->ClosedByCloseButton = true;
        bar->Window->Hide();
    } else if (Parent) {
        // A button placed anywhere other than in a window's title bar closes its direct parent.
        Parent->Hide();
    }
    return true;
}

TGui_TitleBar::TGui_TitleBar(TGui_Window* window) : TGui_Node(nullptr), Window(window)
{
    TextAlignment = TGuiAlignLeft;
    Clipped = false;
    Height = 20;
    Movable = true;
    TextEmboss = false;
    FaceColour[0] = FaceColour[1] = FaceColour[2] = 0.4f;
    std::copy(TGuiFaceTextColour, TGuiFaceTextColour + 3, TextColour);
    X = 0;
    // The same home position that UpdateLayout expects; a different start would be taken for a
    // drag and shift the window on its first pass.
    Y = 1 - Height;
    if (TGui_Master* master = window ? window->GetMaster() : nullptr)
        if (master->GetBackgroundTexture()) BackgroundTextureID = master->BackgroundTextureID;
    CloseButton = new TGui_CloseButton(this);
}

void TGui_TitleBar::OnMouseButton(int button, int state, int x, int y)
{
    TGui_Node::OnMouseButton(button, state, x, y);
    // Any button and either state raises the window, as neither argument is tested.
    if (Window) Window->BringToFront();
}

void TGui_TitleBar::UpdatePlacement()
{
    if (!Window) return;
    Width = Window->Width;
    if (CloseButton) {
        // Right-aligned inside the border: bar width 200, button 16 and border 1 put it at 182.
        CloseButton->X = Width - CloseButton->Width - Border - 1;
        CloseButton->Y = (Height - CloseButton->Height) / 2;
    }
    // Compares the characters and sets the text only when the window's name differs from the
    // bar's.
    if (std::string_view(GetName()) != Window->GetName()) SetText(Window->GetName(), true);
}

void TGui_TitleBar::Hide()
{
    if (Window)
        Window->Hide();
    else
        TGui_Node::Hide();
}

void TGui_TitleBar::Draw()
{
    DrawHorizontalShade(0, 0, float(Width), float(Height), TGuiBarLight, TGuiBarDark);
    DrawBevel(0, 0, Width, Height, false, Border);
    DrawLabel();
}

// ==== hint box ====

TGui_HintNode::TGui_HintNode(TGui_Node* parent) : TGui_Node(parent)
{
    KeepOnTop = true;
    ShowsText = false;
    // The box has two parts side by side: a picture, hidden until a node supplies one, and a
    // column that holds one text node per line.
    PictureNode = TGui_CreateNode(this, nullptr, 128, 128);
    PictureNode->Border = 1;
    PictureNode->ShowsText = false;
    PictureNode->Visible = false;
    BodyNode = TGui_CreateNode(this, nullptr, 128, 128);
    BodyNode->ColumnLayout = true;
    BodyNode->AutoSize = true;
    BodyNode->DrawsBackground = false;
    BodyNode->Border = 0;
    BodyNode->ShowsText = false;
}

void TGui_HintNode::AddLine(const char* text)
{
    // The line is created as a child of BodyNode, so the DeleteChildren calls in SetHintText
    // remove it.
    auto* line = new TGui_Text(BodyNode);
    line->X = 0;
    std::copy(FaceColour, FaceColour + 3, line->FaceColour);
    std::copy(TextColour, TextColour + 3, line->TextColour);
    line->SetText(text ? text : "", true);
}

void TGui_HintNode::SetHintText(TGui_Node* node, const char* text)
{
    if (!Parent) return;
    if (!text || !*text) {
        // A box that is not a popup stays visible and is merely emptied.
        if (Popup) Hide();
        BodyNode->DeleteChildren();
        Redraw();
        return;
    }
    BodyNode->DeleteChildren();
    int anchorX = 0, anchorY = 0;
    if (node) {
        // The anchor is the node's bottom-right corner plus its spacing, in screen coordinates.
        anchorX = node->ScreenX + node->Width + node->HorizontalPadding;
        anchorY = node->ScreenY + node->Height + node->VerticalSpacing;
        // A node without a picture shows none, not the last hint's.
        KVX_GL_Texture* picture = node->GetHintPicture();
        if (picture && picture->Width > 0 && picture->Height > 0) {
            PictureNode->FaceColour[0] = PictureNode->FaceColour[1] = PictureNode->FaceColour[2] = 1.0f;
            PictureNode->SetIcon(picture);
        } else {
            PictureNode->SetIcon(nullptr);
        }
    }
    PictureNode->Visible = PictureNode->GetIcon() != nullptr;

    TGui_Master* master = GetMaster();
    int limit = master ? master->Width * 3 / 4 : BodyNode->Width;
    // Lines may fill three quarters of the master's width, less the picture: 800 gives 600, and a
    // picture 128 wide leaves 472.
    if (master) limit = int(0.75f * float(master->Width));
    if (PictureNode->Visible) limit -= PictureNode->Width;

    std::string line, word;
    for (int n = 0;; ++n) {
        const int kind = TGui_GetWord(text, word, n);
        if (kind == 0) break;
        if (word.size() > MaxLineLength) word.resize(MaxLineLength);
        const bool tooWide = TGui_TextWidth(line) + TGui_TextWidth(word) > limit;
        // A word wider than the limit on its own starts the box, without an empty line above it.
        if ((tooWide || kind == 2) && !line.empty()) {
            AddLine(line.c_str());
            line.clear();
        }
        line += word;
        line += ' ';
        if (line.size() > MaxLineLength) line.resize(MaxLineLength);
    }
    // The last line is still pending when the words run out; a blank line and the master's footer
    // follow it.
    AddLine(line.c_str());
    AddLine("");
    AddLine(master ? master->HintFooter.c_str() : "");

    // The order matters: the column is laid out first, UpdatePlacement then derives the box size
    // from it, and the position below depends on that size.
    BodyNode->UpdateLayout();
    UpdateLayout();
    UpdatePlacement();

    int x = 0, y = 0;
    const int masterWidth = master ? master->Width : 0, masterHeight = master ? master->Height : 0;
    if (node) {
        x = anchorX + node->HintOffsetX;
        y = anchorY + node->HintOffsetY;
        // Without room on the right the box flips to the node's left: node at 700, padding 4 and
        // box 200 give 496. The next line does the same upwards, and neither goes below 0.
        if (x + Width > masterWidth) x = std::max(0, node->ScreenX - node->HorizontalPadding - Width);
        if (y + Height > masterHeight) y = std::max(0, node->ScreenY - node->VerticalSpacing - Height);
    } else {
        // Without a node the box goes to the master's bottom-right corner.
        x = std::max(0, masterWidth - Width);
        y = std::max(0, masterHeight - Height);
    }
    if (Popup) {
        SetPosition(x, y);
        BringToFront();
    } else {
        SetPosition(0, 0);
    }
    Show();
    Redraw();
}

void TGui_HintNode::UpdatePlacement()
{
    if (PictureNode->Visible) {
        PictureNode->SetPosition(0, 0);
        BodyNode->SetPosition(PictureNode->Width, 0);
        // A popup is as high as the taller of picture and text; otherwise, with a picture, Height
        // is left alone.
        if (Popup) Height = std::max(PictureNode->Height, BodyNode->Height);
    } else {
        BodyNode->SetPosition(0, 0);
        Height = BodyNode->Height;
    }
    Width = BodyNode->X + BodyNode->Width;
}

void TGui_HintNode::Draw()
{
    SetBlend(Blend::Alpha);
    // The background is nine tenths opaque, hence the blending, which is switched off at the end
    // so that it does not affect what is drawn next.
    SetColour4f(FaceColour[0], FaceColour[1], FaceColour[2], 0.9f, false);
    KVX_GL_Texture* texture = GetBackgroundTexture();
    if (texture) texture->Bind();
    FillQuad(0, 0, Width, Height, false, texture);
    if (texture) texture->Unbind();
    DrawBevel(0, 0, Width, Height, false, Border);
    SetBlend(Blend::Off);
}

// ==== hotkey node, words ====

TGui_HotKeyNode::TGui_HotKeyNode(TGui_Node* parent, char character, int specialKey, std::unique_ptr<WEMEvent> click,
                                 int modifiers, bool ignoreShift)
    : TGui_Node(parent)
{
    HotkeyChar = character;
    SpecialHotkey = specialKey;
    // The node takes ownership of the click event.
    ClickTemplate = std::move(click);
    HotkeyModifiers = modifiers;
    IgnoreShift = ignoreShift;
    HoverGoesToParent = true;
    IgnoresMouse = true;
    ShowsText = false;
    // Placed far outside the parent and deaf to the mouse, the node serves only as a carrier for
    // its key and event.
    X = -1000;
    Y = -1000;
}

int TGui_GetWord(const char* text, std::string& out, int n)
{
    // Emptied first, so out holds nothing when 0 is returned. For "ab cd\nef", n 0 gives "ab" and
    // 1, n 1 gives "cd" and 1, n 2 gives "ef" and 2, and n 3 gives 0. Two separators in a row
    // enclose an empty word, which still counts.
    out.clear();
    if (!text) return 0;
    const char* p = text;
    char separator = 0;
    // Scans from the start of the text on each call and remembers the last separator passed, which
    // decides the result.
    for (int seen = 0; seen < n; ++seen) {
        while (*p && *p != ' ' && *p != '\n') ++p;
        if (!*p) return 0;
        separator = *p;
        ++p;
    }
    const char* end = p;
    while (*end && *end != ' ' && *end != '\n') ++end;
    out.assign(p, size_t(end - p));
    return separator == '\n' ? 2 : 1;
}
