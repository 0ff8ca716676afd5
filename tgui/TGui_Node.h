#pragma once
// The base of every widget of the OpenGL-drawn interface. Nodes form a tree: a node owns
// its children and its floating children (drawn above the children, not scrolled: title
// bars, scroll bars), sits at a pixel position relative to its parent and is redrawn whole
// every frame by its master. Nodes that do not own each other refer to each other by
// thingy id and resolve it with a type test on every use, so a deleted node is absent.
//
// Notifications travel as copies of event templates: posted to the engine's queue or
// handed to the template's handler at once. Bindings tie a control to an outside value.
//
// Map of this file:
//   virtual operations, in the order of the node's table
//   overrides of the thingy
//   tree
//   geometry
//   icons
//   flash, templates, bindings
//   drawing routines
//   fields
#include "foundation/PrintfFormat.h"
#include "foundation/TWEMThingy.h"
#include "foundation/WEMEvent.h"

#include <cstdint>
#include <memory>
#include <string>

class KVX_GL_Texture;
class TGui_FrameKey;
class TGui_Master;
class TGui_ScrollBar;
class TGui_Window;

// Modifier bits as the host gives them.
constexpr int TGuiShiftBit = 1;
constexpr int TGuiControlBit = 2;
constexpr int TGuiAltBit = 4;

// Text alignment of a node's label.
enum TGui_TextAlign {
    TGuiAlignCentre = 0,
    TGuiAlignLeft = 1,
    TGuiAlignRight = 2,
    TGuiAlignTopLeft = 3,
    TGuiAlignTopLeftIndented = 4,
};

class TGui_Node : public virtual TWEMThingy {
public:
    // The text a drag carries keeps at most this many characters.
    static constexpr size_t MaxDragTextLength = 262;

    explicit TGui_Node(TGui_Node* parent = nullptr);
    ~TGui_Node() override;
    TGui_Node(const TGui_Node&) = delete;
    TGui_Node& operator=(const TGui_Node&) = delete;

    // ==== virtual operations, in the order of the node's table ====
    virtual bool ClosesMenuOnClick() { return true; }
    virtual bool IsAltDown();
    virtual bool IsControlDown();
    virtual bool IsShiftDown();
    // Every node, every frame, after layout and before drawing.
    virtual void Update() {}
    // Local coordinates; true when a click event was posted.
    virtual bool OnClick(int x, int y);
    virtual bool OnRightClick(int x, int y);
    virtual void OnIdle() {}
    virtual bool OnDoubleClick(int x, int y);
    virtual void OnMouseDrag(int x, int y);
    virtual void OnPassiveMotion(int x, int y);
    virtual void OnMouseEnter(int x, int y);
    virtual void OnMouseLeave(int x, int y, TGui_Node* newNode);
    virtual void OnMouseButton(int button, int state, int x, int y);
    virtual bool OnMouseWheel(int delta, int x, int y);
    virtual void DrawCustom();
    virtual bool OnKey(int character) { (void)character; return false; }
    virtual bool OnSpecialKey(int code) { (void)code; return false; }
    virtual void OnLoseFocus();
    virtual void OnGainFocus() {}
    virtual void OnGeometryChanged();
    virtual void AdjustColour(float out[3], const float in[3], bool highlight);
    virtual void SetColour3f(float r, float g, float b, bool highlight);
    virtual void SetColour(const float rgb[3], bool highlight);
    virtual void SetColour4f(float r, float g, float b, float a, bool highlight);
    virtual void SetColourAlpha(const float rgba[4], bool highlight);
    virtual void OnDropText(const char* text, int x, int y);
    // At most length - 1 characters; true when the result is not empty.
    virtual bool GetDragText(std::string& out, size_t length);
    virtual void OnDragMoved() {}
    virtual bool WantsDoubleClick();
    virtual void Redraw();
    virtual void RequestRedraw();
    virtual bool HasCustomDraw();
    virtual bool ChildrenVisible() { return true; }
    virtual void GetChildBoundsDeep(TGui_Node* chain, int& minX, int& minY, int& maxX, int& maxY, int originX,
                                    int originY);
    virtual void UpdateLayout();
    virtual void UpdatePlacement() {}
    // The text is kept as it is (never a format), at most 999 characters.
    virtual void SetText(const char* text, bool relayout);
    virtual void Hide() { Visible = false; }
    virtual void Show() { Visible = true; }
    virtual void SetPosition(int x, int y);
    virtual void SetScreenPosition(int x, int y);
    virtual void Draw();
    virtual void DrawShadow();
    virtual void DrawLabel();
    virtual void DrawLabelText(const float colour[3]);
    virtual void DrawText(const char* text, const float colour[3]);
    // Adds what the node's drawing depends on; false when that is more than the key holds
    // (the frame is then drawn whole). Only a plain node answers from its fields.
    virtual bool AddDrawKey(TGui_FrameKey& key);
    // A node that keeps what it drew from one frame to the next hears, while the tree is
    // drawn, of each node drawn over it later in the same frame: the part of its own
    // rectangle that node may have covered, in canvas pixels from the top left.
    virtual bool WatchesDrawnOver() const { return false; }
    virtual void OnDrawnOver(int x, int y, int width, int height) { (void)x, (void)y, (void)width, (void)height; }

    // ==== overrides of the thingy ====
    void SetDescription(const char* format, ...) override TWEM_PRINTF(2, 3);
    const char* GetDescription() const override;
    void Enable() override;
    void Disable() override;
    bool IsEnabled() const override;
    void SetEnabled(bool enabled) override;

    // ==== tree ====
    void AddChild(TGui_Node* child);
    void AddChildFirst(TGui_Node* child);
    void InsertAfter(TGui_Node* node);
    void AddFloatingChild(TGui_Node* node);
    void Detach();
    void BringToFront();
    void SendToBack();
    void DeleteChildren();
    // Deletes the floating children too (depth first).
    void DeleteAllChildren();
    // Unlinks and deletes one node with its subtree.
    static void DeleteNode(TGui_Node* node);
    TGui_Master* GetMaster();
    TGui_Window* GetWindow();
    static bool Contains(TGui_Node* chain, const TGui_Node* wanted, bool firstOnly);
    static TGui_Node* FindNextFocusable(TGui_Node* excluded, TGui_Node* start);
    static TGui_Node* FindPreviousFocusable(TGui_Node* excluded, TGui_Node* start);
    void Focus();
    int CountChildren() const;
    TGui_Node* LastChild() const;

    // ==== geometry ====
    bool IsShown(bool ignoreScrolling = false);
    void AddVerticalScrollBar();
    void AddHorizontalScrollBar();

    // ==== icons ====
    void SetIcon(KVX_GL_Texture* texture);
    void SetAlternateIcon(KVX_GL_Texture* texture);
    // Resolve the id, mark the texture in use; a stale id is cleared.
    KVX_GL_Texture* GetIcon();
    KVX_GL_Texture* GetAlternateIcon();
    KVX_GL_Texture* GetHintPicture();
    KVX_GL_Texture* GetBackgroundTexture();

    // ==== flash, templates, bindings ====
    void Flash(int argument);
    // Whether a frame drawn at that time shows the flash: during its duration, and once in any case.
    bool FlashShowing(float now) const
    {
        return (FlashStart > 1.0f && now < FlashStart + FlashDuration) || !FlashDrawn;
    }
    // A copy of the template with the node as source, posted to the engine's queue.
    void PostCopy(const WEMEvent* templ, int x, int y);
    float QueryFloat(float current);
    int QueryInt(int current);
    bool QueryBool(bool current);
    void SendFloat(float value);
    void SendInt(int value);
    void SendBool(bool value);
    // The change template: run at once when it has a handler (its answer returned), else posted.
    bool NotifyChange();
    void SetChildrenEnabled(bool enabled);
    // The label's width plus twice the horizontal padding.
    void RecomputeTextWidth();

    // ==== drawing routines (node-local pixels, y downwards) ====
    void SetupViewport(bool clipped);
    // The viewport clipped by another node's rectangle (and its ancestors'), origin at this node.
    void SetupViewportClippedBy(TGui_Node* clipNode, bool clipped);
    void DrawBackground(int x, int y, int width, int height, bool pressed, const float* colour,
                        KVX_GL_Texture* texture);
    void FillQuad(int x, int y, int width, int height, bool screenMapping, KVX_GL_Texture* texture);
    void DrawGradient(int x, int y, int width, int height, bool frame, bool pressed, bool smooth, int direction,
                      bool followsMaster, const float first[3], const float second[3]);
    void DrawRoundedFrame(int x, int y, int width, int height, bool pressed);
    void DrawBevel(int x, int y, int width, int height, bool pressed, int bevelWidth);
    void DrawArrowVertical(int x, int y, int width, int height, bool up, int margin);
    void DrawArrowHorizontal(int x, int y, int width, int height, bool left, int margin);
    void DrawHoverGlow();
    void DrawFlash();
    void DrawFocusOutline();
    void DrawTextAt(int x, int y, const char* text);
    // Where a label of that width starts by the text alignment (before any offsets).
    void AlignText(int textWidth, int& x, int& y) const;
    // A smooth quad from one colour at the left to another at the right (title bars,
    // the menu bar, panel headers, gauge bars); the colours are adjusted here.
    void DrawHorizontalShade(float x0, float y0, float x1, float y1, const float left[3], const float right[3]);
    // Whether the bevel shows now (border above 0, and hovered or pressed with border only on hover).
    bool BevelShown(bool pressed) const;
    bool IsAncestorChainClipped() const;
    // The fields the node's own drawing routines read; false while a flash, a texture or a
    // geometry change not yet drawn makes the picture depend on more.
    bool AddNodeKey(TGui_FrameKey& key);

    // ==== fields ====
    int LastDrawnX = -1, LastDrawnY = -1, LastDrawnWidth = -1, LastDrawnHeight = -1;
    uint32_t BackgroundTextureID = 0;
    uint32_t HintPictureID = 0;
    uint32_t IconID = 0;
    uint32_t AlternateIconID = 0;
    // By id: OnClick copies this node's text onto that node.
    uint32_t LinkedTextTargetID = 0;
    float FlashStart = 0.0f;
    float FlashDuration = 0.25f;
    unsigned char FlashArgument = 0;
    bool FlashAsOutline = false;
    bool FlashDrawn = true;
    bool NeverDimmed = false;
    int HintOffsetX = 0, HintOffsetY = 0;
    int TextOffsetX = 0, TextOffsetY = 0;
    bool ClickOnPress = false;
    bool HideOnFocusLoss = false;
    bool DeletePending = false;
    bool GradientFill = false;
    bool GradientSmooth = true;
    bool GradientFollowsMaster = true;
    int GradientDirection = 0;
    int TextureMapping = 0;
    bool TextShadow = false;
    bool TextEmboss = false;
    bool DimsUnderModal = true;
    bool BrightnessApplies = true;
    bool KeepOnTop = false;
    bool Occluded = false;
    bool DoubleClicks = true;
    std::unique_ptr<WEMEvent> FloatBinding;
    std::unique_ptr<WEMEvent> BoolBinding;
    std::unique_ptr<WEMEvent> IntBinding;
    std::unique_ptr<WEMEvent> ChangeTemplate;
    std::unique_ptr<WEMEvent> ClickTemplate;
    std::unique_ptr<WEMEvent> CustomDrawTemplate;
    std::unique_ptr<WEMEvent> RightClickTemplate;
    std::unique_ptr<WEMEvent> DoubleClickTemplate;
    std::unique_ptr<WEMEvent> ButtonTemplate;
    std::unique_ptr<WEMEvent> WheelTemplate;
    std::unique_ptr<WEMEvent> DragTemplate;
    std::unique_ptr<WEMEvent> HoverMoveTemplate;
    std::unique_ptr<WEMEvent> GeometryTemplate;
    std::unique_ptr<WEMEvent> DropTemplate;
    std::unique_ptr<WEMEvent> KeyTemplate;
    bool HoverGlow = false;
    bool HintFromParent = false;
    bool ClickWhenReleasedElsewhere = false;
    float LastClickTime = 0.0f;
    bool DragTextSource = false;
    std::string DragText;
    TGui_ScrollBar* VerticalScrollBar = nullptr;
    TGui_ScrollBar* HorizontalScrollBar = nullptr;
    bool MovedByUser = false;
    bool Clipped = true;
    bool DrawsBackground = true;
    char HotkeyChar = 0;
    bool AnyModifiers = false;
    bool IgnoreShift = false;
    int HotkeyModifiers = 0;
    int SpecialHotkey = 0;
    TGui_Node* FirstChild = nullptr;
    TGui_Node* NextSibling = nullptr;
    TGui_Node* PrevSibling = nullptr;
    TGui_Node* Parent = nullptr;
    TGui_Node* FirstFloatingChild = nullptr;
    bool NotFocusable = true;
    bool Handled = false;
    bool DropShadow = false;
    int ShadowSize = 8, ShadowOffset = 8;
    bool IgnoresMouse = false;
    float TextColour[3];
    float DisabledTextColour[3];
    float FaceColour[3];
    float SecondFaceColour[3];
    bool Hovered = false;
    int TextAlignment = TGuiAlignCentre;
    int Width = 100, Height = 100;
    int X = 0, Y = 0;
    int ScrollBaseX = 0, ScrollBaseY = 0;
    int ScrollX = 0, ScrollY = 0;
    int UnclippedAncestorLevels = 0;
    int ScreenX = 0, ScreenY = 0;
    bool Floating = false;
    bool Movable = false;
    bool MovableInX = true, MovableInY = true;
    bool Clickable = true;
    bool ShowsText = true;
    bool Visible = true;
    bool DrawsNothing = false;
    bool AutoSize = false;
    bool ColumnLayout = false;
    int TextHeight = 9;
    int TextTop = 4;
    int TextWidth = 0;
    int Border = 1;
    bool BorderOnlyOnHover = false;
    bool Sunken = false;
    int HorizontalPadding = 4;
    int VerticalSpacing = 4;
    bool HoverGoesToParent = false;
    // What a few hot paths need to know of the class, without a dynamic cast per node.
    enum class Kind : unsigned char { Node, Master, Window, ListBox, ListItem };
    Kind NodeKind = Kind::Node;
    bool IsWindow() const { return NodeKind == Kind::Window; }
    // Set while the master presses this node (drawing of pressed looks).
    bool IsPressedNode();

private:
    void DeleteList(TGui_Node*& first);
    // Links the node at the end (or the start) of one of this node's two lists.
    void Append(TGui_Node*& first, TGui_Node* node, bool floating);
    void Prepend(TGui_Node*& first, TGui_Node* node, bool floating);
    static void CopyScheme(float out[3], const float in[3]);
};

// A plain node; a given text is set with relayout, then the size.
TGui_Node* TGui_CreateNode(TGui_Node* parent, const char* text, int width, int height);
// Fills a template the way a node posts it: local position, screen position, source.
void TGui_FillEvent(WEMEvent& event, TGui_Node* node, int x, int y);
