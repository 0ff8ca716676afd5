// Map of this file:
//   construction and tree
//   base input behaviour
//   templates and bindings
//   colours
//   text, hints, icons
//   enabling, geometry, layout
#include "tgui/TGui_Node.h"

#include "host/KVX_WindowHost.h"
#include "foundation/EventQueue.h"
#include "foundation/KVX_GL_Texture.h"
#include "foundation/WEMEvent.h"
#include "tgui/TGui.h"
#include "tgui/TGui_Gauge.h"
#include "tgui/TGui_ListBox.h"
#include "tgui/TGui_Master.h"
#include "tgui/TGui_Menu.h"
#include "tgui/TGui_Window.h"

#include <algorithm>
#include <cstdarg>
#include <vector>

// ==== construction and tree ====

void TGui_Node::CopyScheme(float out[3], const float in[3])
{
    out[0] = in[0];
    out[1] = in[1];
    out[2] = in[2];
}

// Registration comes first and attachment to the parent last, so AddChild receives a node whose
// colours, name and layout are already set. The colours are copied from the global scheme, so a
// later change to the globals does not reach an existing node.
TGui_Node::TGui_Node(TGui_Node* parent)
{
    RegisterThingy(this);
    CopyScheme(TextColour, TGuiTextColour);
    CopyScheme(DisabledTextColour, TGuiDisabledTextColour);
    CopyScheme(FaceColour, TGuiFaceColour);
    CopyScheme(SecondFaceColour, TGuiAccentColour);
    SetName("%s", "");
    RecomputeTextWidth();
    // Virtual dispatch inside this constructor stops at this class anyway, so a derived class that
    // overrides UpdateLayout has to run its own version from its own constructor.
    TGui_Node::UpdateLayout();
    if (parent) parent->AddChild(this);
}

TGui_Node::~TGui_Node()
{
    // ForgetChild must run before Detach, which clears Parent. A node deleted through DeleteNode
    // arrives here with Parent already null, so the master is not told twice.
    if (Parent && Parent->NodeKind == Kind::Master) static_cast<TGui_Master*>(Parent)->ForgetChild(this);
    Detach();
    DeleteList(FirstFloatingChild);
    DeleteList(FirstChild);
}

// The argument must be the owner's own head pointer, not a copy of it: the loop ends because
// Detach moves that very field on to the next sibling each time the head is deleted.
void TGui_Node::DeleteList(TGui_Node*& first)
{
    while (first) DeleteNode(first);
}

// The master is told while the node is still a complete object of its derived type; by the time
// the base destructor runs, the derived parts are gone.
void TGui_Node::DeleteNode(TGui_Node* node)
{
    if (node->Parent && node->Parent->NodeKind == Kind::Master)
        static_cast<TGui_Master*>(node->Parent)->ForgetChild(node);
    node->Detach();
    delete node;
}

// Unlinks the node without deleting it and without calling ForgetChild. A scroll bar is both a
// floating child and a separately held pointer, so that pointer has to be cleared too or the
// parent's UpdateLayout would use a bar it no longer holds. All three links end up null, which
// Append relies on when it adds the node at a list's end.
void TGui_Node::Detach()
{
    if (Parent) {
        if (Parent->FirstChild == this) Parent->FirstChild = NextSibling;
        if (Parent->FirstFloatingChild == this) Parent->FirstFloatingChild = NextSibling;
        if (Parent->VerticalScrollBar == static_cast<TGui_Node*>(this)) Parent->VerticalScrollBar = nullptr;
        if (Parent->HorizontalScrollBar == static_cast<TGui_Node*>(this)) Parent->HorizontalScrollBar = nullptr;
    }
    if (PrevSibling) PrevSibling->NextSibling = NextSibling;
    if (NextSibling) NextSibling->PrevSibling = PrevSibling;
    Parent = nullptr;
    NextSibling = nullptr;
    PrevSibling = nullptr;
}

TGui_Node* TGui_Node::LastChild() const
{
    TGui_Node* node = FirstChild;
    while (node && node->NextSibling) node = node->NextSibling;
    return node;
}

int TGui_Node::CountChildren() const
{
    int count = 0;
    for (TGui_Node* node = FirstChild; node; node = node->NextSibling) ++count;
    return count;
}

// Takes the head by reference and reads it only after Detach, because the node may already be in
// this list, even as its head. Appending a node that is already there therefore moves it to the
// end.
void TGui_Node::Append(TGui_Node*& first, TGui_Node* node, bool floating)
{
    node->Detach();
    node->Floating = floating;
    node->Parent = this;
    TGui_Node* last = first;
    while (last && last->NextSibling) last = last->NextSibling;
    if (last) {
        last->NextSibling = node;
        node->PrevSibling = last;
    } else {
        first = node;
    }
}

void TGui_Node::Prepend(TGui_Node*& first, TGui_Node* node, bool floating)
{
    node->Detach();
    node->Floating = floating;
    node->Parent = this;
    node->NextSibling = first;
    if (first) first->PrevSibling = node;
    first = node;
}

void TGui_Node::AddChild(TGui_Node* child)
{
    if (child && child != this) Append(FirstChild, child, false);
}

void TGui_Node::AddChildFirst(TGui_Node* child)
{
    if (child && child != this) Prepend(FirstChild, child, false);
}

// Detaching first matters when both nodes share a list, since it can change this node's
// NextSibling. With A, B, C, calling A's InsertAfter with C first leaves A, B and then gives A, C,
// B. The node takes over the Floating flag because it joins whichever list this node is in.
void TGui_Node::InsertAfter(TGui_Node* node)
{
    if (!node || node == this || !Parent) return;
    node->Detach();
    node->Parent = Parent;
    node->Floating = Floating;
    node->PrevSibling = this;
    node->NextSibling = NextSibling;
    if (NextSibling) NextSibling->PrevSibling = node;
    NextSibling = node;
}

void TGui_Node::AddFloatingChild(TGui_Node* node)
{
    if (node && node != this) Append(FirstFloatingChild, node, true);
}

// The end of a sibling list counts as the front, so a node without a next sibling is already
// there. Otherwise adding it again to the same parent detaches it and appends it, within its own
// list, floating or ordinary.
void TGui_Node::BringToFront()
{
    TGui_Node* parent = Parent;
    if (!parent) return;
    if (Floating) {
        if (!NextSibling) return;
        parent->AddFloatingChild(this);
    } else {
        if (!NextSibling) return;
        parent->AddChild(this);
    }
}

void TGui_Node::SendToBack()
{
    TGui_Node* parent = Parent;
    if (!parent) return;
    if (Floating)
        parent->Prepend(parent->FirstFloatingChild, this, true);
    else
        parent->AddChildFirst(this);
}

// Leaves the floating children alone, and with them the scroll bars, so the contents can be
// rebuilt while the bars stay. DeleteAllChildren removes both lists, and Detach then clears the
// scroll bar pointers.
void TGui_Node::DeleteChildren()
{
    DeleteList(FirstChild);
}

void TGui_Node::DeleteAllChildren()
{
    DeleteList(FirstFloatingChild);
    DeleteList(FirstChild);
}

// The master is the root of the tree, so a node in a branch not yet attached to one gets null;
// callers have to check for that.
TGui_Master* TGui_Node::GetMaster()
{
    TGui_Node* node = this;
    while (node->Parent) node = node->Parent;
    return node->NodeKind == Kind::Master ? static_cast<TGui_Master*>(node) : nullptr;
}

TGui_Window* TGui_Node::GetWindow()
{
    for (TGui_Node* node = this; node; node = node->Parent)
        if (node->IsWindow()) return static_cast<TGui_Window*>(node);
    return nullptr;
}

// Searches depth first through the chain, including floating children. The firstOnly flag limits
// the search to the chain's first node and its descendants; the recursive calls pass false because
// below that node all siblings count. The wanted pointer is only compared, not dereferenced.
bool TGui_Node::Contains(TGui_Node* chain, const TGui_Node* wanted, bool firstOnly)
{
    if (!wanted) return false;
    for (TGui_Node* node = chain; node; node = node->NextSibling) {
        if (node == wanted) return true;
        if (Contains(node->FirstChild, wanted, false)) return true;
        if (Contains(node->FirstFloatingChild, wanted, false)) return true;
        if (firstOnly) break;
    }
    return false;
}

namespace {

bool IsFocusCandidate(TGui_Node* node, TGui_Node* excluded)
{
    // Scrolling is ignored here, so a node scrolled out of view can still be found as a focus
    // target.
    return node != excluded && !node->NotFocusable && node->IsShown(true);
}

} // namespace

// The start node itself is tested first, so a caller that wants to move on from it passes it as
// excluded too. A parent is tested before its children, and a hidden parent's children are
// skipped. Descent follows ordinary children only, not floating ones. Null means the end of the
// window or tree was reached; there is no wrap to the beginning.
TGui_Node* TGui_Node::FindNextFocusable(TGui_Node* excluded, TGui_Node* start)
{
    TGui_Node* node = start;
    while (node) {
        if (IsFocusCandidate(node, excluded)) return node;
        if (node->FirstChild && node->Visible) {
            node = node->FirstChild;
            continue;
        }
        // The end of a list goes on with the parent's next sibling, never out of a window.
        while (node && !node->NextSibling) {
            node = node->Parent;
            if (!node || node->IsWindow()) return nullptr;
        }
        if (node) node = node->NextSibling;
    }
    return nullptr;
}

// Not an exact reverse of the forward search: here too a parent is tested before its children,
// which are then taken from last to first. For a parent P with A and B, starting at P gives P, B,
// A. On climbing out of a list the search goes to the parent's previous sibling without testing
// the parent again.
TGui_Node* TGui_Node::FindPreviousFocusable(TGui_Node* excluded, TGui_Node* start)
{
    TGui_Node* node = start;
    while (node) {
        if (IsFocusCandidate(node, excluded)) return node;
        if (node->FirstChild && node->Visible) {
            node = node->LastChild();
            continue;
        }
        while (node && !node->PrevSibling) {
            node = node->Parent;
            if (!node || node->IsWindow()) return nullptr;
        }
        if (node) node = node->PrevSibling;
    }
    return nullptr;
}

void TGui_Node::Focus()
{
    if (TGui_Master* master = GetMaster()) master->SetFocus(this);
}

bool TGui_Node::IsPressedNode()
{
    TGui_Master* master = GetMaster();
    return master && master->PressedID == GetID();
}

TGui_Node* TGui_CreateNode(TGui_Node* parent, const char* text, int width, int height)
{
    auto* node = new TGui_Node(parent);
    if (text) node->SetText(text, true);
    // The size is set after the text because SetText runs the layout, which overwrites Width and
    // Height when AutoSize is on. For the same reason a later layout of such a node replaces these
    // values.
    node->Width = width;
    node->Height = height;
    return node;
}

// ==== base input behaviour ====

bool TGui_Node::IsAltDown()
{
    TGui_Master* master = GetMaster();
    return master && master->AltDown;
}

bool TGui_Node::IsControlDown()
{
    TGui_Master* master = GetMaster();
    return master && master->ControlDown;
}

bool TGui_Node::IsShiftDown()
{
    TGui_Master* master = GetMaster();
    return master && master->ShiftDown;
}

// Handled is set even when there is nothing to post, while the result tells whether a click event
// was posted. Open menus are closed before the event is posted, and an entry named "-", a divider,
// leaves them open.
bool TGui_Node::OnClick(int x, int y)
{
    Handled = true;
    if (ClosesMenuOnClick() && dynamic_cast<TGui_Menu*>(Parent)) {
        if (std::string_view(GetName()) != "-")
            if (TGui_Master* master = GetMaster()) master->CloseMenus();
    }
    // The linked node receives this node's name as its text, which is how a chosen entry can show
    // up elsewhere. It is held by ID, and an ID that no longer finds a node is reset to 0.
    if (auto* target = GetThingyAs<TGui_Node>(LinkedTextTargetID))
        target->SetText(GetName(), true);
    else
        LinkedTextTargetID = 0;
    if (!ClickTemplate) return false;
    PostCopy(ClickTemplate.get(), x, y);
    return true;
}

// Returns false even when an event was posted, unlike OnClick; Handled is what records that the
// click was taken. OnDoubleClick follows the same rule.
bool TGui_Node::OnRightClick(int x, int y)
{
    Handled = true;
    if (RightClickTemplate) PostCopy(RightClickTemplate.get(), x, y);
    return false;
}

bool TGui_Node::OnDoubleClick(int x, int y)
{
    Handled = true;
    if (DoubleClickTemplate) PostCopy(DoubleClickTemplate.get(), x, y);
    return false;
}

// Fills in and dispatches the template itself instead of posting a copy, so its fields keep the
// values of the last drag. Without a master the button fields stay as they were.
void TGui_Node::OnMouseDrag(int x, int y)
{
    if (!DragTemplate) return;
    DragTemplate->X = x;
    DragTemplate->Y = y;
    if (TGui_Master* master = GetMaster()) {
        DragTemplate->MouseButton = static_cast<uint8_t>(master->LastButton);
        DragTemplate->MouseState = static_cast<uint8_t>(master->LastButtonState);
    }
    DragTemplate->SetSourceObject(this);
    DragTemplate->Dispatch();
}

void TGui_Node::OnPassiveMotion(int x, int y)
{
    if (!HoverMoveTemplate) return;
    HoverMoveTemplate->X = x;
    HoverMoveTemplate->Y = y;
    HoverMoveTemplate->SetSourceObject(this);
    HoverMoveTemplate->Dispatch();
}

void TGui_Node::OnMouseEnter(int, int)
{
    Hovered = true;
    if (HoverGlow) Redraw();
}

void TGui_Node::OnMouseLeave(int, int, TGui_Node*)
{
    Hovered = false;
    if (HoverGlow) Redraw();
}

void TGui_Node::OnMouseButton(int button, int state, int x, int y)
{
    if (!ButtonTemplate) return;
    auto event = std::make_unique<WEMEvent>(*ButtonTemplate);
    TGui_FillEvent(*event, this, x, y);
    event->MouseButton = static_cast<uint8_t>(button);
    event->MouseState = static_cast<uint8_t>(state);
    PostEvent(std::move(event));
}

// The template is filled before it is copied, so it also keeps the last wheel data. The screen
// position is then assigned explicitly to the copy. The result is true even without a template.
bool TGui_Node::OnMouseWheel(int delta, int x, int y)
{
    if (WheelTemplate) {
        TGui_FillEvent(*WheelTemplate, this, x, y);
        WheelTemplate->IntParameters[0] = delta;
        auto event = std::make_unique<WEMEvent>(*WheelTemplate);
        event->ScreenX = WheelTemplate->ScreenX;
        event->ScreenY = WheelTemplate->ScreenY;
        PostEvent(std::move(event));
    }
    return true;
}

// Here X and Y carry the node's screen position, not a point inside the node as in the mouse
// events. The size goes into integer parameters 2 and 3; this method leaves 0 and 1 alone.
void TGui_Node::DrawCustom()
{
    if (!CustomDrawTemplate) return;
    CustomDrawTemplate->X = ScreenX;
    CustomDrawTemplate->Y = ScreenY;
    CustomDrawTemplate->IntParameters[2] = Width;
    CustomDrawTemplate->IntParameters[3] = Height;
    CustomDrawTemplate->SetSourceObject(this);
    CustomDrawTemplate->Dispatch();
}

void TGui_Node::OnLoseFocus()
{
    if (HideOnFocusLoss) Hide();
}

void TGui_Node::OnGeometryChanged()
{
    if (!GeometryTemplate || !GeometryTemplate->GetHandler()) return;
    GeometryTemplate->X = ScreenX;
    GeometryTemplate->Y = ScreenY;
    GeometryTemplate->IntParameters[2] = Width;
    GeometryTemplate->IntParameters[3] = Height;
    GeometryTemplate->SetSourceObject(this);
    GeometryTemplate->Dispatch();
}

void TGui_Node::OnDropText(const char* text, int x, int y)
{
    if (!DropTemplate) return;
    auto event = std::make_unique<WEMEvent>(*DropTemplate);
    TGui_FillEvent(*event, this, x, y);
    event->AddStringParameter(text ? text : "", 0);
    PostEvent(std::move(event));
}

// The length counts a terminator as a C buffer would: 10 allows 9 characters, and 1 gives an empty
// text and false. A length of 0 returns false and leaves the output untouched.
bool TGui_Node::GetDragText(std::string& out, size_t length)
{
    if (length < 1) return false;
    // The drag text keeps at most 262 characters, however long the field was set.
    out = DragText.substr(0, std::min(length - 1, MaxDragTextLength));
    return !out.empty();
}

bool TGui_Node::WantsDoubleClick()
{
    return DoubleClicks && DoubleClickTemplate != nullptr;
}

void TGui_Node::Redraw()
{
    ::RequestRedraw();
}

void TGui_Node::RequestRedraw()
{
    ::RequestRedraw();
}

bool TGui_Node::HasCustomDraw()
{
    return CustomDrawTemplate != nullptr;
}

// ==== templates and bindings ====

void TGui_FillEvent(WEMEvent& event, TGui_Node* node, int x, int y)
{
    event.X = x;
    event.Y = y;
    // Input coordinates are local to the node, so its screen position is added: a click at (5, 3)
    // in a node at (100, 40) gives (105, 43).
    event.ScreenX = x + node->ScreenX;
    event.ScreenY = y + node->ScreenY;
    event.SetSourceObject(node);
}

// Each post gets its own copy, handed over to the event queue, so the node keeps its template and
// can use it again with other coordinates.
void TGui_Node::PostCopy(const WEMEvent* templ, int x, int y)
{
    if (!templ) return;
    auto event = std::make_unique<WEMEvent>(*templ);
    TGui_FillEvent(*event, this, x, y);
    PostEvent(std::move(event));
}

namespace {

// Calls the binding's handler at once with the node as source; false without a handler.
bool CallBinding(WEMEvent* binding, TGui_Node* node, int32_t mode)
{
    if (!binding) return false;
    WEMEventHandler handler = binding->GetHandler();
    if (!handler) return false;
    // The handler runs before this function returns and writes its answer into the binding's own
    // parameters, which is where the Query methods read it back.
    binding->SetSourceObject(node);
    binding->Mode = mode;
    handler(binding);
    return true;
}

} // namespace

float TGui_Node::QueryFloat(float current)
{
    if (!FloatBinding) return current;
    // The current value goes in first, so a handler that leaves the parameter alone yields the
    // current value. QueryInt and QueryBool work the same way; for the latter, any nonzero answer
    // means true.
    FloatBinding->FloatParameters[0] = current;
    if (!CallBinding(FloatBinding.get(), this, WEMEvent::ModeQuery)) return current;
    return FloatBinding->FloatParameters[0];
}

int TGui_Node::QueryInt(int current)
{
    if (!IntBinding) return current;
    IntBinding->IntParameters[0] = current;
    if (!CallBinding(IntBinding.get(), this, WEMEvent::ModeQuery)) return current;
    return IntBinding->IntParameters[0];
}

bool TGui_Node::QueryBool(bool current)
{
    if (!BoolBinding) return current;
    BoolBinding->IntParameters[0] = current ? 1 : 0;
    if (!CallBinding(BoolBinding.get(), this, WEMEvent::ModeQuery)) return current;
    return BoolBinding->IntParameters[0] != 0;
}

// Passes a new value out through the same binding that QueryFloat reads, told apart by the mode.
// Without a handler the value is stored in the binding but nothing is called.
void TGui_Node::SendFloat(float value)
{
    if (!FloatBinding) return;
    FloatBinding->FloatParameters[0] = value;
    CallBinding(FloatBinding.get(), this, WEMEvent::ModeSet);
}

void TGui_Node::SendInt(int value)
{
    if (!IntBinding) return;
    IntBinding->IntParameters[0] = value;
    CallBinding(IntBinding.get(), this, WEMEvent::ModeSet);
}

void TGui_Node::SendBool(bool value)
{
    if (!BoolBinding) return;
    BoolBinding->IntParameters[0] = value ? 1 : 0;
    CallBinding(BoolBinding.get(), this, WEMEvent::ModeSet);
}

// With a handler, it is called at once on the template and its result is returned. Without one, a
// copy is posted and the result is false, so false does not mean that nobody was notified.
bool TGui_Node::NotifyChange()
{
    if (!ChangeTemplate) return false;
    if (WEMEventHandler handler = ChangeTemplate->GetHandler()) {
        ChangeTemplate->SetSourceObject(this);
        return handler(ChangeTemplate.get());
    }
    auto event = std::make_unique<WEMEvent>(*ChangeTemplate);
    event->SetSourceObject(this);
    PostEvent(std::move(event));
    return false;
}

// ==== colours ====

void TGui_Node::AdjustColour(float out[3], const float in[3], bool highlight)
{
    out[0] = in[0];
    out[1] = in[1];
    out[2] = in[2];

    // One NeverDimmed node anywhere up the chain exempts everything below it from dimming. It also
    // skips the ancestors' BrightnessApplies flags, leaving only this node's own flag to decide
    // about brightness.
    bool exempt = false;
    for (TGui_Node* node = this; node; node = node->Parent)
        if (node->NeverDimmed) exempt = true;
    bool brightness = BrightnessApplies;
    bool dimming = !exempt;
    if (!exempt) {
        for (TGui_Node* node = this; node; node = node->Parent) {
            if (!node->BrightnessApplies) brightness = false;
            if (!node->DimsUnderModal) dimming = false;
        }
    }

    if (dimming) {
        TGui_Master* master = GetMaster();
        TGui_Window* active = master && master->ActiveWindowID ? master->GetActiveWindow() : nullptr;
        if (active && active->DimsOthers) {
            TGui_Window* own = GetWindow();
            // Nodes inside the active window keep their colours. A node outside any window has a
            // null own window, so it counts as outside the active one and is dimmed.
            if (active != own) {
                float factor = 1.0f;
                // A visible modal window takes precedence over the milder dimming of inactive
                // windows: a component of 0.5 becomes 0.35 under a modal window and 0.4 otherwise.
                // If neither case applies, the factor stays 1.
                if (active->Modal && active->Visible)
                    factor = 0.7f;
                else if (master->DimInactiveWindows)
                    factor = 0.8f;
                for (int i = 0; i < 3; ++i) out[i] = std::clamp(out[i] * factor, 0.0f, 1.0f);
            }
        }
    }

    if (brightness) {
        // Brightness 0 still leaves three quarters of the colour, and 1 leaves it unchanged. A
        // highlight halves the distance to full, so 0.75 becomes 0.875. This multiplies with the
        // dimming above: 0.8 under a modal window at brightness 0 gives 0.56 and then 0.42.
        float f = InterfaceBrightness * 0.25f + 0.75f;
        if (highlight) f = f + (1.0f - f) * 0.5f;
        for (int i = 0; i < 3; ++i) out[i] = std::clamp(out[i] * f, 0.0f, 1.0f);
    }
}

void TGui_Node::SetColour3f(float r, float g, float b, bool highlight)
{
    const float rgb[3] = {r, g, b};
    SetColour(rgb, highlight);
}

// ==== text, hints, icons ====

void TGui_Node::RecomputeTextWidth()
{
    // The stored width includes the padding on both sides, and UpdateLayout takes it off again.
    // After a change of HorizontalPadding this has to run again, or that subtraction no longer
    // matches.
    TextWidth = TGui_TextWidth(GetName()) + 2 * HorizontalPadding;
}

void TGui_Node::SetText(const char* text, bool relayout)
{
    // The name doubles as the displayed text. It goes through "%s" so that percent signs in it are
    // not read as format codes.
    SetName("%s", text ? text : "");
    RecomputeTextWidth();
    if (relayout) UpdateLayout();
}

void TGui_Node::SetDescription(const char* format, ...)
{
    // A node that shows its parent's hint ignores its own text entirely; nothing is stored for
    // later. GetDescription applies the same condition and asks the parent.
    if (HintFromParent && Parent) return;
    if (!format || !*format) {
        TWEMThingy::SetDescription("%s", "");
        return;
    }
    va_list args;
    va_start(args, format);
    const std::string text = FormatLimitedArgs(TWEMThingy::MaxDescriptionLength, format, args);
    va_end(args);
    if (text.find('\n') == std::string::npos) {
        TWEMThingy::SetDescription("%s", text.c_str());
        return;
    }
    // A title line in bold; one blank line right after it is dropped.
    std::vector<std::string> lines;
    // Splits at every newline and pushes at least one line, so lines[0] exists below. A newline at
    // the very end produces a last, empty line.
    for (size_t start = 0;;) {
        const size_t end = text.find('\n', start);
        lines.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    std::string rebuilt = lines[0].rfind("[b]", 0) == 0 ? lines[0] : "[b]" + lines[0] + "[/b]";
    for (size_t i = 1; i < lines.size(); ++i) {
        // For "Title", an empty line and "Body", the break before "Body" is left out, giving
        // "[b]Title[/b]", one newline and "Body". Blank lines further down are kept.
        if (!(i == 2 && lines[1].empty())) rebuilt += "\n";
        rebuilt += lines[i];
    }
    // The bold tags can add seven characters to a text already at the limit, so the length is cut
    // again.
    if (rebuilt.size() > TWEMThingy::MaxDescriptionLength) rebuilt.resize(TWEMThingy::MaxDescriptionLength);
    TWEMThingy::SetDescription("%s", rebuilt.c_str());
}

const char* TGui_Node::GetDescription() const
{
    if (HintFromParent && Parent) return Parent->GetDescription();
    return TWEMThingy::GetDescription();
}

void TGui_Node::SetIcon(KVX_GL_Texture* texture)
{
    // The icon is kept as an ID and looked up on each use, so the node neither owns the texture
    // nor holds a pointer to it.
    IconID = texture ? texture->GetID() : 0;
}

void TGui_Node::SetAlternateIcon(KVX_GL_Texture* texture)
{
    AlternateIconID = texture ? texture->GetID() : 0;
}

namespace {

KVX_GL_Texture* ResolveTexture(uint32_t& id)
{
    // The ID is a reference to the node's own field, so a failed lookup clears it there and later
    // calls return null without searching again.
    if (id == 0) return nullptr;
    auto* texture = GetThingyAs<KVX_GL_Texture>(id);
    if (!texture) {
        id = 0;
        return nullptr;
    }
    texture->Bound = 1; // the in-use mark
    return texture;
}

} // namespace

KVX_GL_Texture* TGui_Node::GetIcon()
{
    return ResolveTexture(IconID);
}

KVX_GL_Texture* TGui_Node::GetAlternateIcon()
{
    return ResolveTexture(AlternateIconID);
}

KVX_GL_Texture* TGui_Node::GetHintPicture()
{
    return ResolveTexture(HintPictureID);
}

KVX_GL_Texture* TGui_Node::GetBackgroundTexture()
{
    return ResolveTexture(BackgroundTextureID);
}

// The start time comes from the master's clock, so a node without a master does not flash. The
// argument is narrowed to one byte: 300 would be stored as 44.
void TGui_Node::Flash(int argument)
{
    TGui_Master* master = GetMaster();
    if (!master) return;
    FlashDrawn = false;
    FlashArgument = static_cast<unsigned char>(argument);
    FlashStart = master->Now();
}

// ==== enabling, geometry, layout ====

void TGui_Node::Enable()
{
    TWEMThingy::Enable();
    SetChildrenEnabled(true);
}

void TGui_Node::Disable()
{
    TWEMThingy::Disable();
    SetChildrenEnabled(false);
}

void TGui_Node::SetChildrenEnabled(bool enabled)
{
    for (TGui_Node* child = FirstChild; child; child = child->NextSibling) child->SetEnabled(enabled);
}

// A node counts as enabled only if every ancestor is too. This also covers floating children,
// whose own flags SetChildrenEnabled does not touch.
bool TGui_Node::IsEnabled() const
{
    for (const TGui_Node* node = this; node; node = node->Parent)
        if (!node->TWEMThingy::IsEnabled()) return false;
    return true;
}

void TGui_Node::SetEnabled(bool enabled)
{
    if (enabled)
        Enable();
    else
        Disable();
}

void TGui_Node::SetPosition(int x, int y)
{
    X = x;
    Y = y;
}

void TGui_Node::SetScreenPosition(int x, int y)
{
    // Positions are stored relative to the parent: with the parent at (200, 100), the screen point
    // (250, 130) becomes (50, 30). This needs the parent's ScreenX and ScreenY to be current.
    if (Parent)
        SetPosition(x - Parent->ScreenX, y - Parent->ScreenY);
    else
        SetPosition(x, y);
}

bool TGui_Node::IsShown(bool ignoreScrolling)
{
    if (!Visible) return false;
    // For floating, unclipped or parentless nodes the answer rests on their own Visible flag
    // alone; hidden ancestors are not looked at.
    if (Floating || !Clipped || !Parent) return true;
    if (!ignoreScrolling) {
        // Only vertical scrolling is tested, and ScrollY grows negative as the content moves up. A
        // child at Y 20 with height 20 and ScrollY -50 ends at -10 and is out of view; one that
        // just touches an edge still counts as shown.
        if (Y + Height + Parent->ScrollY < 0) return false;
        if (Y + Parent->ScrollY > Parent->Height) return false;
    }
    for (TGui_Node* node = Parent; node; node = node->Parent)
        if (!node->Visible) return false;
    return true;
}

void TGui_Node::AddVerticalScrollBar()
{
    if (VerticalScrollBar) return;
    // Created without a parent because the constructor would add it to the ordinary children,
    // where it would count as content in the layout and be lost in DeleteChildren. It joins the
    // floating list instead.
    auto* bar = new TGui_ScrollBar(nullptr);
    bar->Orientation = 1;
    bar->Width = bar->ArrowSize;
    AddFloatingChild(bar);
    VerticalScrollBar = bar;
}

void TGui_Node::AddHorizontalScrollBar()
{
    if (HorizontalScrollBar) return;
    auto* bar = new TGui_ScrollBar(nullptr);
    bar->Orientation = 0;
    bar->Height = 16;
    AddFloatingChild(bar);
    HorizontalScrollBar = bar;
}

void TGui_Node::GetChildBoundsDeep(TGui_Node* chain, int& minX, int& minY, int& maxX, int& maxY, int originX,
                                   int originY)
{
    // The caller must seed the four bounds, since they are only widened here. The maxima are
    // inclusive: X 10 with width 20 gives 29. Hidden nodes and separators are left out together
    // with everything inside them, and floating children are not visited.
    for (TGui_Node* node = chain; node; node = node->NextSibling) {
        if (!node->Visible || dynamic_cast<TGui_Separator*>(node)) continue;
        minX = std::min(minX, originX + node->X);
        minY = std::min(minY, originY + node->Y);
        maxX = std::max(maxX, originX + node->X + node->Width - 1);
        maxY = std::max(maxY, originY + node->Y + node->Height - 1);
        if (node->ChildrenVisible())
            GetChildBoundsDeep(node->FirstChild, minX, minY, maxX, maxY, originX + node->X, originY + node->Y);
    }
}

namespace {

float ThumbFractionFor(int overflow)
{
    // The more content overflows, the smaller the thumb, within limits: an overflow of 100 gives
    // 0.5, 1000 would give 0.05 and is raised to 0.1, and 20 is cut to 0.9. Without overflow the
    // thumb fills the bar.
    if (overflow <= 0) return 1.0f;
    return std::clamp(50.0f / float(overflow), 0.1f, 0.9f);
}

} // namespace

void TGui_Node::UpdateLayout()
{
    // The spacing is added twice before the first child: border 1 and spacing 2 put it at 5, or
    // lower when a title is shown. Hidden children get a position but take no room. The children's
    // heights are used as they stand, so children must be laid out before their parent.
    if (ColumnLayout) {
        int y = Border + VerticalSpacing;
        if (TextAlignment == TGuiAlignTopLeft && ShowsText) y += TextTop + TextHeight + VerticalSpacing;
        y += VerticalSpacing;
        for (TGui_Node* child = FirstChild; child; child = child->NextSibling) {
            child->X = Border + HorizontalPadding;
            child->Y = y;
            if (child->Visible) y += child->Height + VerticalSpacing;
        }
    }

    // Measured after the column pass because it reads the positions set there. Floating children,
    // including the scroll bars, do not count towards the content size.
    int right = 0, bottom = 0;
    for (TGui_Node* child = FirstChild; child; child = child->NextSibling) {
        if (!child->Visible) continue;
        right = std::max(right, child->X + child->Width);
        bottom = std::max(bottom, child->Y + child->Height);
    }

    int width = right + 2 * (HorizontalPadding + Border);
    int height = bottom + 2 * (VerticalSpacing + Border);
    if (ShowsText) {
        width = std::max(width, TextWidth - 2 * HorizontalPadding);
        height = std::max(height, TextTop + TextHeight);
    }
    // The size must be settled before the scroll bars are handled, since their length, position
    // and overflow all derive from it.
    if (AutoSize) {
        Width = width;
        Height = height;
    }

    TGui_ScrollBar* vertical = VerticalScrollBar;
    TGui_ScrollBar* horizontal = HorizontalScrollBar;
    if (vertical) {
        vertical->Height = Height - (horizontal && horizontal->Visible ? horizontal->Height : 0);
        vertical->ArrowStep = float(Height / 4);
        vertical->X = Width - vertical->Width;
        vertical->Y = 0;
        // With content down to 300 in a height of 100 and no horizontal bar, the overflow is 200
        // and the thumb fraction 0.25.
        const int overflow = std::max(0, bottom - Height + (horizontal ? horizontal->Height : 0));
        vertical->Maximum = float(overflow);
        vertical->ThumbFraction = ThumbFractionFor(overflow);
        // The bar's value is subtracted, so moving the thumb down shifts the content up. Maximum
        // is updated first, before the value is read.
        ScrollY = ScrollBaseY - int(vertical->GetValue());
    }
    if (horizontal) {
        horizontal->Width = Width - (vertical ? vertical->Width : 0);
        horizontal->ArrowStep = float(Width / 4);
        horizontal->X = 0;
        horizontal->Y = Height - horizontal->Height;
        const int overflow = std::max(0, right - Width);
        horizontal->Maximum = float(overflow);
        horizontal->ThumbFraction = ThumbFractionFor(overflow);
        // Scrolling takes effect through this method: ScrollX and ScrollY are derived from the
        // bars here, so after a bar's value changes the layout has to run for the offsets to
        // follow.
        ScrollX = ScrollBaseX - int(horizontal->GetValue());
    }
}
