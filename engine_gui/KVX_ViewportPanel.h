#pragma once
// The widget that shows one of the four viewports and turns the pointer inside it into
// input for the current tool: viewport coordinates, a press on another viewport that only
// makes it current, the mirror copies. It draws its viewport, the tool's overlay, the
// symmetry lines, the special-view banner and the origin axes, and tells what lies under
// the pointer (a warning icon with its reason, and the polygon, vertex and UV in the
// details list). The engine main window owns four of them.
//
// Map of this file:
//   the panel
//   menus of a viewport
//   what lies under the pointer
#include "tgui/TGui_Node.h"
#include "tools/KVX_ViewportInput.h"

#include <memory>
#include <string>

class KVX_Mesh;
class KVX_Viewport;
class KVX_ToolDrawList;
class TGui_DropDownBox;
class TGui_Menu;

// ==== the panel ====

class KVX_ViewportPanel : public TGui_Node {
public:
    // Events the panel posts, addressed to itself.
    static constexpr int32_t EventOrientationMenu = 7005;
    static constexpr int32_t EventWheel = 7017;
    static constexpr int32_t EventMakeCurrent = 7034;
    static constexpr int32_t EventDropText = 13008;

    explicit KVX_ViewportPanel(TGui_Node* parent);
    ~KVX_ViewportPanel() override;

    void Update() override;
    bool OnDoubleClick(int x, int y) override;
    void OnMouseDrag(int x, int y) override;
    void OnPassiveMotion(int x, int y) override;
    void OnMouseEnter(int x, int y) override;
    void OnMouseLeave(int x, int y, TGui_Node* newNode) override;
    void OnMouseButton(int button, int state, int x, int y) override;
    void OnGeometryChanged() override;
    void Draw() override;
    // The cached picture, the overlay and the banner; false while the viewport renders.
    bool AddDrawKey(TGui_FrameKey& key) override;
    // What is drawn over the viewport's picture after it: a picture kept for the next
    // frame draws the scene there again.
    bool WatchesDrawnOver() const override { return true; }
    void OnDrawnOver(int x, int y, int width, int height) override;

    void SetViewportID(uint32_t id);
    uint32_t GetViewportID() const { return ViewportID; }
    // Null when the viewport is gone (or none was set).
    KVX_Viewport* GetViewport() const;
    // Border on, the panel and its viewport placed at the rectangle; a panel without
    // viewport keeps its old one.
    void SetPanelRect(int x, int y, int width, int height);
    // The header: a bar as wide as the panel with the (hidden) orientation drop-down.
    void BuildMenuBar();
    TGui_Node* GetMenuBarNode() const { return MenuBarNode; }
    TGui_DropDownBox* GetOrientationBox() const { return OrientationBox; }
    // The toolkit's outline flash of the panel. FlashFrames flashes its two frames: the
    // panel's and its header's, the strip the orientation control sits in.
    void FlashOutline();
    void FlashFrames();
    // Hides the orientation drop-down's menu when it is open.
    void CloseOrientationMenu();

    // What the panel draws over its viewport, in viewport coordinates, into list: the
    // tool's overlay (when it accepts the viewport), the symmetry lines and the origin
    // axes. GL-free: Draw replays the list.
    void BuildOverlay(KVX_ToolDrawList& list);
    // The special-view banner of the main viewport; empty when none shows.
    std::string GetBannerText() const;

    // The last press, panel pixels.
    int LastPressX = 0, LastPressY = 0;

private:
    class Input;
    std::unique_ptr<Input> ToolInput;
    uint32_t ViewportID = 0;
    TGui_Node* MenuBarNode = nullptr;           // a child
    TGui_DropDownBox* OrientationBox = nullptr; // inside the bar
    // The overlay built for the frame's key, which that frame's Draw replays.
    std::unique_ptr<KVX_ToolDrawList> KeyedOverlay;
    uint64_t KeyedOverlayFrame = 0;
    // Made before the canvas had a context (the start): the stipples wait for the first draw.
    bool StipplesPending = false;
};

// ==== menus of a viewport ====

// The orientation menu of a panel's drop-down (event 7005): the lock, the six views and,
// for the aux viewports, the Copy Main and automatic entries.
void FillOrientationMenu(TGui_DropDownBox* box, KVX_ViewportPanel* panel);
// The display modes of the viewport into menu, each posting its event to target; with a
// drop-down, a title first and the checked entry's text on the box.
void FillViewportDisplayModeMenu(TGui_Menu* menu, KVX_Viewport* viewport, uint32_t target, TGui_DropDownBox* box);
// The orientation text of the viewport: "Front" ... "User", "Copy Main", " (Auto)" added.
std::string GetOrientationText(const KVX_Viewport& viewport);

// ==== what lies under the pointer ====

// Why the pointer's polygon would not take a stroke, first reason first; none when all is
// well.
enum class KVX_HoverReason {
    None,
    Locked,
    ReferenceObject,
    MirrorDriven,
    WeakSelection,
    Overlapping,
    Culled,
    FadeByAngle
};

struct KVX_HoverPick {
    KVX_Mesh* Mesh = nullptr;
    int32_t Polygon = -1;
    KVX_HoverReason Reason = KVX_HoverReason::None;
};
// The polygon under the viewport point and the first reason that applies to it.
KVX_HoverPick PickUnderPointer(KVX_Viewport* viewport, float x, float y);
// The catalogue text of a reason (0 for none), and its icon's texture name.
int HoverReasonTextID(KVX_HoverReason reason);
const char* HoverReasonIcon(KVX_HoverReason reason);

// The details text about the point: warning, viewport line, object, polygon, vertex, UV
// and display groups. pick: what PickUnderPointer found at the same point just before
// (null: the polygon is picked here).
std::string BuildInformationText(KVX_Viewport* viewport, float x, float y, const std::string& warning,
                                 const KVX_HoverPick* pick = nullptr);

// Appends value with a number of decimals that falls with its magnitude: digits
// significant digits for |value| below 10^digits, none above; 0 for a value within 1e-30
// of 0. Non-finite values are written as printf writes them.
void AppendNumber(std::string& text, double value, int digits);

// The details the pointer last showed name a viewport and its display mode: shown again
// with the mode the viewport has now, when it changed since.
void FollowDescribedViewport();

// The hover warning text last set by the pointer; the polygon and mesh the details text
// last described are DescribedPolygon and DescribedMeshID (tools/KVX_ViewportInput.h).
extern std::string HoverWarningText;
