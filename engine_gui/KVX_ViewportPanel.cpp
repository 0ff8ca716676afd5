// Map of this file:
//   input
//   the panel
//   per-frame update and orientation
//   drawing
#include "engine_gui/KVX_ViewportPanel.h"

#include "brushes/KVX_BrushTileManager.h"
#include "core/KVX_Application.h"
#include "core/KVX_WorkerManager.h"
#include "engine_gui/EngineManagers.h"
#include "engine_gui/KVX_Gui.h"
#include "engine_gui/KVX_MainWindow.h"
#include "foundation/EventQueue.h"
#include "foundation/TWEMLanguage.h"
#include "foundation/TWEMSystem.h"
#include "host/KVX_WindowHost.h"
#include "materials/TWEMMaterial.h"
#include "scene/KVX_Viewport.h"
#include "scene/KVX_ViewportManager.h"
#include "tgui/TGui.h"
#include "tgui/TGui_FrameKey.h"
#include "tgui/TGui_Master.h"
#include "tgui/TGui_Menu.h"
#include "tgui/TGui_Paint.h"
#include "tools/KVX_Brush.h"
#include "tools/KVX_Navigator.h"
#include "tools/KVX_Tool.h"
#include "tools/KVX_ToolDrawList.h"
#include "tools/KVX_ToolManager.h"
#include "tools/ToolDrawListBounds.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr int PanelHintTextID = 888;
constexpr int FrontTextID = 874, BackTextID = 875, LeftTextID = 877, RightTextID = 878, TopTextID = 879,
              BottomTextID = 880, UserTextID = 873, AutoSuffixTextID = 1007, CopyMainLabelID = 1455,
              OrientationHintTextID = 1458;
constexpr int HotSelectionTextID = 1588, HotSelectionKeyTextID = 1660, BrushTileTextID = 1481,
              BrushTileKeyTextID = 1487, QuickRenderTextID = 1657, QuickRenderKeyTextID = 1659, ResolutionTextID = 1717;
// The application's tool mode of the paint tools, in which the tile reference shows.
constexpr int PaintingToolMode = 3;
constexpr int MenuBarHeight = 20;
// The special view's banner: a translucent strip with its text.
constexpr int BannerTop = 16, BannerHeight = 20;
constexpr int OrientationBoxWidth = 110, OrientationBoxHeight = 16;

} // namespace

// ==== input ====

// The panel's way of making its viewport current: the viewport commands do it (7034).
class KVX_ViewportPanel::Input : public KVX_ViewportInput {
public:
    explicit Input(KVX_ViewportPanel& panel) : Panel(panel) {}

protected:
    // Two routes to the same event: this one goes through the queue, while an accepted press sends
    // it at once, so the viewport commands have it before the press goes further.
    void MakeCurrent() override { PostEvent(std::make_unique<WEMEvent>(Panel.GetID(), EventMakeCurrent)); }
    void OnAcceptedPress() override { SendEventNow(nullptr, Panel.GetID(), EventMakeCurrent); }

private:
    KVX_ViewportPanel& Panel;
};

// ==== the panel ====

KVX_ViewportPanel::KVX_ViewportPanel(TGui_Node* parent) : TGui_Node(parent), ToolInput(std::make_unique<Input>(*this))
{
    SetText("ViewportPanel", false);
    SetDescription("%s", UIText(PanelHintTextID));
    WheelTemplate = std::make_unique<WEMEvent>(GetID(), EventWheel);
    DropTemplate = std::make_unique<WEMEvent>(GetID(), EventDropText);
    ShowsText = false;
    // Setting the stipples can fail this early; the flag then makes Draw try again on each draw
    // until it succeeds.
    StipplesPending = !TGuiPaint::SetOverlayStipples();
}

// Defined here because Input is a complete type only in this file, and the unique_ptr that owns it
// needs that to delete it.
KVX_ViewportPanel::~KVX_ViewportPanel() = default;

void KVX_ViewportPanel::SetViewportID(uint32_t id)
{
    ViewportID = id;
}

KVX_Viewport* KVX_ViewportPanel::GetViewport() const
{
    // The viewport is looked up by id at each call and no pointer is kept, so callers must test
    // the result. Id 0 means that none is assigned.
    return ViewportID ? GetThingyAs<KVX_Viewport>(ViewportID) : nullptr;
}

// Gives the node and its viewport the same rectangle so that the two cannot drift apart. Without a
// viewport the panel is not moved either, so the id has to be set first.
void KVX_ViewportPanel::SetPanelRect(int x, int y, int width, int height)
{
    KVX_Viewport* viewport = GetViewport();
    if (!viewport) return;
    Border = 1;
    SetPosition(x, y);
    Width = width;
    Height = height;
    viewport->SetViewportRect(x, y, width, height);
}

void KVX_ViewportPanel::BuildMenuBar()
{
    // Destroys the previous bar and box along with any other children. MenuBarNode and
    // OrientationBox are replaced below, and pointers to the old nodes kept elsewhere must not be
    // used after this.
    DeleteChildren();
    MenuBarNode = TGui_CreateNode(this, nullptr, Width, MenuBarHeight);
    MenuBarNode->SetPosition(0, 0);
    // The header holds the drop-down; over the picture it draws nothing of its own.
    MenuBarNode->DrawsNothing = true;
    MenuBarNode->HoverGoesToParent = true;
    OrientationBox = new TGui_DropDownBox(MenuBarNode);
    OrientationBox->SetText(UIText(FrontTextID), false);
    OrientationBox->Width = OrientationBoxWidth;
    OrientationBox->Height = OrientationBoxHeight;
    OrientationBox->SetPosition(0, 0);
    if (TGui_Menu* menu = OrientationBox->GetMenu())
        menu->OpenEvent = std::make_unique<WEMEvent>(GetID(), EventOrientationMenu);
    // The box starts hidden, but Update keeps its text current whether or not it shows, so it has
    // the right label when it appears.
    OrientationBox->Hide();
}

void KVX_ViewportPanel::FlashOutline()
{
    // A hidden panel draws no frame: its flash would wait and show when a layout shows it.
    if (!Visible) return;
    FlashAsOutline = true;
    Flash(1);
    Redraw();
}

void KVX_ViewportPanel::FlashFrames()
{
    FlashOutline();
    // FlashOutline tests visibility only for itself, so the test is repeated for the bar, which is
    // also missing until BuildMenuBar has run.
    if (!Visible || !MenuBarNode) return;
    MenuBarNode->FlashAsOutline = true;
    // The duration is copied before the flash starts, so that the bar's outline lasts as long as
    // the panel's.
    MenuBarNode->FlashDuration = FlashDuration;
    MenuBarNode->Flash(1);
}

void KVX_ViewportPanel::CloseOrientationMenu()
{
    TGui_Menu* menu = OrientationBox ? OrientationBox->GetMenu() : nullptr;
    // Returning early when the menu is already closed avoids a needless redraw.
    if (!menu || !menu->Visible) return;
    menu->Hide();
    Redraw();
}

void KVX_ViewportPanel::OnMouseButton(int button, int state, int x, int y)
{
    TGui_Node::OnMouseButton(button, state, x, y);
    KVX_Viewport* viewport = GetViewport();
    if (!viewport) return;
    float vx = 0.0f, vy = 0.0f;
    // Tools work in viewport coordinates, not panel pixels. When the position cannot be converted,
    // the press or release goes no further than the base node.
    if (!KVX_ViewportInput::PixelToViewport(Width, Height, float(x), float(y), vx, vy)) return;
    // The input object is given the viewport before each use, since the panel's id may have
    // changed since the last event.
    ToolInput->SetViewport(viewport);
    // State 0 is a press and any other value a release. The press position is kept in panel
    // pixels, before conversion.
    if (state == 0) {
        LastPressX = x;
        LastPressY = y;
        ToolInput->Press(button, vx, vy);
        return;
    }
    TGui_Master* master = GetMaster();
    // The last argument says whether the press began on this panel. Without a master there is
    // nothing to ask, so the release is taken as the panel's own.
    ToolInput->Release(button, vx, vy, !master || master->GetPressedNode() == this);
}

void KVX_ViewportPanel::OnMouseDrag(int x, int y)
{
    TGui_Node::OnMouseDrag(x, y);
    // A press that the input swallowed must not turn into a tool stroke through its drags, so they
    // stop here, before the lock icon is touched.
    if (ToolInput->IsPressSwallowed()) return;
    if (KVX_MainWindow* window = GetActiveMainWindow()) window->HideLockIcon();
    KVX_Viewport* viewport = GetViewport();
    if (!viewport) return;
    float vx = 0.0f, vy = 0.0f;
    if (!KVX_ViewportInput::PixelToViewport(Width, Height, float(x), float(y), vx, vy)) return;
    TGui_Master* master = GetMaster();
    ToolInput->SetViewport(viewport);
    // A drag can continue after the pointer has left the panel. The position alone does not tell
    // whether another node lies on top, so the hover node decides.
    ToolInput->PointerOverPanel = !master || master->GetHoverNode() == this;
    ToolInput->Drag(vx, vy);
}

bool KVX_ViewportPanel::OnDoubleClick(int x, int y)
{
    TGui_Node::OnDoubleClick(x, y);
    KVX_Viewport* viewport = GetViewport();
    if (!viewport) return false;
    float vx = 0.0f, vy = 0.0f;
    if (!KVX_ViewportInput::PixelToViewport(Width, Height, float(x), float(y), vx, vy)) return false;
    ToolInput->SetViewport(viewport);
    // The result tells the caller whether the double click was used; a missing viewport or an
    // unconvertible position counts as unused.
    return ToolInput->DoubleClick(vx, vy);
}

void KVX_ViewportPanel::OnMouseEnter(int x, int y)
{
    TGui_Node::OnMouseEnter(x, y);
    const KVX_ToolManager* tools = EngineTools();
    const KVX_Tool* tool = tools ? tools->GetCurrentTool() : nullptr;
    // The cursor is chosen on entry from the tool current at that moment. OnMouseLeave puts the
    // arrow back without asking the tool, so a hidden cursor does not stay hidden over the rest of
    // the window.
    if (tool && tool->HidesSystemCursor()) GetWindowHost().HideCursor();
    else ShowArrowCursor();
}

void KVX_ViewportPanel::OnMouseLeave(int x, int y, TGui_Node* newNode)
{
    TGui_Node::OnMouseLeave(x, y, newNode);
    ShowArrowCursor();
}

void KVX_ViewportPanel::OnGeometryChanged()
{
    TGui_Node::OnGeometryChanged();
    if (KVX_ViewportManager* views = EngineViews()) views->RedrawViewport(GetViewport());
}

// ==== per-frame update and orientation ====

std::string GetOrientationText(const KVX_Viewport& viewport)
{
    const bool autoView = viewport.IsAutoView();
    std::string text;
    // An automatic view that copies a viewport from 0 to 3 is labelled as a copy, whatever its
    // rotation. Any other index falls through to the comparison with the standard views.
    if (autoView && viewport.CopyViewportIndex >= 0 && viewport.CopyViewportIndex <= 3) {
        text = UIText(CopyMainLabelID);
    } else {
        // An automatic view is named after its default rotation, a manual one after its present
        // rotation.
        const TWEMMatrix4& matrix = autoView ? viewport.DefaultRotationMatrix : viewport.RotationMatrix;
        // The user view is the fallback and stays when there is no application or no standard
        // matrix matches.
        text = UIText(UserTextID);
        if (const KVX_Application* app = GetApplication()) {
            using Getter = void (KVX_Application::*)(float*) const;
            struct Standard {
                Getter Get;
                int TextID;
            };
            static constexpr Standard standards[] = {
                {&KVX_Application::GetFrontViewMatrix, FrontTextID},
                {&KVX_Application::GetBackViewMatrix, BackTextID},
                {&KVX_Application::GetLeftViewMatrix, LeftTextID},
                {&KVX_Application::GetRightViewMatrix, RightTextID},
                {&KVX_Application::GetTopViewMatrix, TopTextID},
                {&KVX_Application::GetBottomViewMatrix, BottomTextID},
            };
            for (const Standard& standard : standards) {
                float m[16];
                (app->*standard.Get)(m);
                bool same = true;
                // The tolerance is so small that this is in effect a test for equality: an element
                // off by 1e-7 already makes it a user view. The loop stops at the first
                // difference.
                for (int i = 0; i < 16 && same; ++i) same = std::fabs(m[i] - matrix.m[i]) <= 1e-30f;
                if (same) {
                    text = UIText(standard.TextID);
                    break;
                }
            }
        }
    }
    if (autoView) text += UIText(AutoSuffixTextID);
    return text;
}

void KVX_ViewportPanel::Update()
{
    // The bar follows the panel's width even when there is no box or viewport, so this comes
    // before the early returns.
    if (MenuBarNode) MenuBarNode->Width = Width;
    if (!OrientationBox) return;
    const KVX_Viewport* viewport = GetViewport();
    if (!viewport) return;
    const std::string text = GetOrientationText(*viewport);
    OrientationBox->SetText(text.c_str(), false);
    // The text goes in as an argument to "%s", so a percent sign in a translated text is not read
    // as a format.
    OrientationBox->SetDescription("%s", FillTextSlot(OrientationHintTextID, text).c_str());
}

// ==== drawing ====

namespace {

// Whether the tool's mirror lines show, and for which axes.
void MirrorLines(const KVX_Tool* tool, const KVX_ToolManager& tools, bool& x, bool& y)
{
    // Both are cleared first, so no tool, or a tool that is neither navigator nor brush, gives no
    // lines. The navigator reads the stored switches directly, while brushes go through the
    // manager's getters.
    x = y = false;
    if (!tool) return;
    if (dynamic_cast<const KVX_Navigator*>(tool)) {
        x = tools.MirrorX != 0;
        y = tools.MirrorY != 0;
    } else if (dynamic_cast<const KVX_Brush*>(tool)) {
        x = tools.GetMirrorX();
        y = tools.GetMirrorY();
    }
}

// Adds two vertices and no more, so it has to be called between Begin with Lines and End; several
// segments can share one such pair.
void Segment(KVX_ToolDrawList& list, float x0, float y0, float x1, float y1)
{
    list.Vertex(x0, y0);
    list.Vertex(x1, y1);
}

// The origin and the three unit axes, scaled to a tenth of the zoom, projected; the
// origin is held inside the view and the tips follow it.
void DrawOriginAxes(KVX_ToolDrawList& list, const KVX_Viewport& viewport)
{
    // The axis length grows with the zoom value: at zoom 5 each axis is 0.5 world units long.
    const float s = 0.1f * viewport.GetZoom();
    const float points[4][3] = {{0, 0, 0}, {s, 0, 0}, {0, s, 0}, {0, 0, s}};
    float projected[4][2];
    for (int i = 0; i < 4; ++i) {
        float out[3];
        viewport.WorldToViewport(points[i], out);
        projected[i][0] = out[0];
        projected[i][1] = out[1];
    }
    // The drawn origin is kept a little inside the view, and dx and dy carry the same shift to the
    // tips. With the origin projected at x = 1.2, ox is 0.85 and dx is -0.35, so a tip at 1.3 is
    // drawn at 0.95.
    const float ox = std::clamp(projected[0][0], -0.9f, 0.85f), oy = std::clamp(projected[0][1], -0.85f, 0.85f);
    const float dx = ox - projected[0][0], dy = oy - projected[0][1];
    list.Colour(1.0f, 1.0f, 0.0f);
    list.Begin(KVX_DrawPrimitive::Lines);
    // Joins the held origin to the true one. While the origin is inside the limits both ends
    // coincide and the line has no length.
    Segment(list, ox, oy, projected[0][0], projected[0][1]);
    list.End();
    list.PointSize(5.0f);
    list.Begin(KVX_DrawPrimitive::Points);
    list.Vertex(projected[0][0], projected[0][1]);
    list.End();
    // Size and width stay in force for later commands in the list, so they are put back to 1 after
    // use.
    list.PointSize(1.0f);
    const float colours[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    for (int a = 0; a < 3; ++a) {
        list.Colour(colours[a][0], colours[a][1], colours[a][2]);
        list.Begin(KVX_DrawPrimitive::Lines);
        // Point 0 is the origin, so axis a takes point a + 1: red for X, green for Y, blue for Z.
        Segment(list, ox, oy, projected[a + 1][0] + dx, projected[a + 1][1] + dy);
        list.End();
    }
}

} // namespace

// Only records commands; Draw replays them. AddDrawKey calls it too, so whatever affects the
// overlay has to end up in the list to be noticed as a change.
void KVX_ViewportPanel::BuildOverlay(KVX_ToolDrawList& list)
{
    KVX_Viewport* viewport = GetViewport();
    if (!viewport) return;
    // With both matrices at identity, coordinates run from -1 to 1 across the panel, which the
    // mirror lines below rely on.
    list.MatrixMode(KVX_DrawMatrix::Projection);
    list.LoadIdentity();
    list.MatrixMode(KVX_DrawMatrix::ModelView);
    list.LoadIdentity();
    list.FlatState();
    // Drawn before the tool manager is looked up, so the origin shows even without one.
    if (NavShowOrigin) DrawOriginAxes(list, *viewport);

    KVX_ToolManager* tools = EngineTools();
    if (!tools) return;
    KVX_Tool* tool = tools->GetCurrentTool();
    TGui_Master* master = GetMaster();
    // While something is being dragged from the interface the tool's own overlay is left out; the
    // tile reference and the mirror lines still show.
    const bool textDrag = master && master->GetDragSource();
    KVX_ViewportManager* views = EngineViews();
    const float px = views ? views->PointerNDC[0] : 0.0f, py = views ? views->PointerNDC[1] : 0.0f;
    // The brush tile's reference shows in every viewport painted with the tile, whichever
    // tool is current.
    KVX_WorkerManager* managers = GetManagers();
    const KVX_BrushTileManager* tiles = managers ? managers->BrushTileManager : nullptr;
    const KVX_Application* app = GetApplication();
    if (tools->TileSetupTool && tiles && tiles->ShowsTilePreview() && app && app->ToolMode == PaintingToolMode) {
        // DrawOverlay is not handed the list; the scope ties its drawing to this one and so must
        // last until the call returns.
        KVX_ToolDrawScope scope(list);
        tools->TileSetupTool->DrawOverlay(nullptr, viewport, px, py);
    }
    if (tool && !textDrag) {
        ToolInput->SetViewport(viewport);
        ToolInput->DrawOverlay(list, px, py);
    }
    bool mirrorX = false, mirrorY = false;
    MirrorLines(tool, *tools, mirrorX, mirrorY);
    if (!mirrorX && !mirrorY) return;
    // The wide black pass comes first and the thin white one over it, which leaves a dark edge
    // that shows on light and dark pictures alike. In the other order the black would cover the
    // white.
    for (const float width : {3.0f, 1.0f}) {
        const float shade = width > 1.0f ? 0.0f : 1.0f;
        list.Colour(shade, shade, shade);
        list.LineWidth(width);
        list.Begin(KVX_DrawPrimitive::Lines);
        // Mirroring in X swaps left and right, so its line is the vertical one through the centre;
        // Y gets the horizontal one.
        if (mirrorX) Segment(list, 0.0f, -1.0f, 0.0f, 1.0f);
        if (mirrorY) Segment(list, -1.0f, 0.0f, 1.0f, 0.0f);
        list.End();
    }
    list.LineWidth(1.0f);
}

std::string KVX_ViewportPanel::GetBannerText() const
{
    const KVX_Viewport* viewport = GetViewport();
    const KVX_ViewportManager* views = EngineViews();
    // An empty string means no banner. Only viewport 0 has one, though the special mode belongs to
    // the manager and not to a viewport.
    if (!viewport || !views || viewport->ViewportIndex != 0) return {};
    struct Banner {
        int Name, Key;
    };
    static constexpr Banner banners[] = {{HotSelectionTextID, HotSelectionKeyTextID},
                                         {BrushTileTextID, BrushTileKeyTextID},
                                         {QuickRenderTextID, QuickRenderKeyTextID},
                                         {ResolutionTextID, 0}};
    const int mode = views->GetSpecialViewMode();
    if (mode < 1 || mode > 4) return {};
    // Modes count from 1 and the rows from 0, so mode 2 takes row 1, the brush tile. The rows must
    // keep the order of the modes, and the range test above must grow with them.
    const Banner& banner = banners[mode - 1];
    std::string text = UIText(banner.Name);
    // Key 0 means that the mode has no key text, as in the last row; the name then stands alone.
    if (banner.Key) text = text + " - " + UIText(banner.Key);
    return text;
}

// Paints from back to front: the scene, the tool overlay, the banner, the frame and last the
// header's flash. Each step draws over the one before, so their order matters.
void KVX_ViewportPanel::Draw()
{
    if (StipplesPending) StipplesPending = !TGuiPaint::SetOverlayStipples();
    KVX_Viewport* viewport = GetViewport();
    KVX_ViewportManager* views = EngineViews();
    if (viewport && views && Width >= 1 && Height >= 1) {
        views->DrawViewport(viewport);
        TGui_Master* master = GetMaster();
        // An overlay made by AddDrawKey is used only in the frame that built it. Comparing the
        // frame serial keeps an older list from being replayed, and reusing the list avoids
        // running the tools' overlay code twice in one frame.
        const bool keyed = KeyedOverlay && master && KeyedOverlayFrame == master->FrameSerial;
        KVX_ToolDrawList list(Width, Height);
        if (!keyed) BuildOverlay(list);
        // The list's coordinates are the viewport's: the GL viewport is the panel.
        TGuiPaint::SetView(ScreenX, ScreenY, Width, Height, GetCanvasHeight(), ScreenX, ScreenY);
        const KVX_ToolDrawList& overlay = keyed ? *KeyedOverlay : list;
        // Said before it is drawn: the kept picture takes what it lacks of the place first.
        for (const KVX_DrawListBounds& drawn : ToolDrawListBounds(overlay))
            OnDrawnOver(ScreenX + drawn.X0, ScreenY + drawn.Y0, drawn.X1 - drawn.X0, drawn.Y1 - drawn.Y0);
        ReplayToolDrawList(overlay);
        // The replay ran in the list's own view; this returns to the panel's pixel coordinates, in
        // which the banner and the bevel are given.
        SetupViewport(Clipped);
    }
    const std::string banner = GetBannerText();
    if (!banner.empty()) {
        // Translucent over the picture: drawn again over the scene, not over itself.
        OnDrawnOver(ScreenX, ScreenY + BannerTop, Width, BannerHeight);
        const int textWidth = TGui_TextWidth(banner);
        // Centres the text, but never starts it left of the padding: a text of 260 in a panel of
        // 200 would begin at -30, so it begins at the padding and runs off on the right.
        const int x = std::max((Width - textWidth) / 2, HorizontalPadding);
        TGuiPaint::SetBlend(TGuiPaint::Blend::Alpha);
        TGuiPaint::Colour(1.0f, 1.0f, 1.0f, 0.7f);
        // The strip from 18 to 32 lies within the area reported above, which runs from 16 to 36.
        // If it is moved or made taller, BannerTop and BannerHeight have to follow.
        TGuiPaint::Quad(float(x - 2), 18.0f, float(x + textWidth + 2), 32.0f);
        TGuiPaint::SetBlend(TGuiPaint::Blend::Off);
        TGuiPaint::Colour(1.0f, 0.0f, 0.0f);
        DrawTextAt(x, 20, banner.c_str());
    }
    DrawBevel(0, 0, Width, Height, false, Border);
    // The header draws nothing over the picture, so the toolkit skips its flash: drawn here.
    TGui_Master* master = GetMaster();
    if (MenuBarNode && master && MenuBarNode->FlashShowing(master->Now())) {
        OnDrawnOver(MenuBarNode->ScreenX, MenuBarNode->ScreenY, MenuBarNode->Width, MenuBarNode->Height);
        MenuBarNode->SetupViewport(IsAncestorChainClipped());
        MenuBarNode->DrawFlash();
        // The flash was drawn in the bar's own coordinates, so the panel's are set again before
        // returning.
        SetupViewport(IsAncestorChainClipped());
    }
}

// Takes window coordinates, not panel ones, which is why callers add ScreenX and ScreenY. It
// passes the rectangle to the viewport manager, which keeps the picture.
void KVX_ViewportPanel::OnDrawnOver(int x, int y, int width, int height)
{
    KVX_Viewport* viewport = GetViewport();
    KVX_ViewportManager* views = EngineViews();
    if (viewport && views) views->NoteDrawnOver(viewport, x, y, width, height);
}

// Adds to the key what Draw's result depends on, so that equal keys mean an equal picture. False
// means that this cannot be promised for the frame; whatever was added by then does not describe
// the panel fully.
bool KVX_ViewportPanel::AddDrawKey(TGui_FrameKey& key)
{
    TGui_Master* master = GetMaster();
    if (!master || !AddNodeKey(key)) return false;
    // The header's flash changes with time and is not part of the key, so there is no key while it
    // shows.
    if (MenuBarNode && MenuBarNode->FlashShowing(master->Now())) return false;
    KVX_Viewport* viewport = GetViewport();
    KVX_ViewportManager* views = EngineViews();
    const bool drawsViewport = viewport && views && Width >= 1 && Height >= 1;
    // Added even when false, so that a panel that stops showing its viewport gets a different key.
    key.Add(drawsViewport);
    if (drawsViewport) {
        if (!views->DrawsCachedPicture(viewport)) return false;
        key.Add(viewport);
        // A newly captured picture can leave the viewport and its rectangle unchanged; the count
        // is what tells the two apart.
        key.Add(viewport->GetPictureCaptureCount());
        for (const int32_t value : {viewport->X, viewport->Y, viewport->Width, viewport->Height}) key.Add(value);
        // Built once for the frame: a tool's overlay may keep state of its own.
        KeyedOverlay = std::make_unique<KVX_ToolDrawList>(Width, Height);
        // Stamped before the commands are examined, so even if an image makes this return false,
        // Draw can still use the list in the same frame.
        KeyedOverlayFrame = master->FrameSerial;
        BuildOverlay(*KeyedOverlay);
        for (const KVX_DrawCommand& command : KeyedOverlay->GetCommands()) {
            // An image's pixels may change under its pointer.
            if (command.Image) return false;
            // The fields are added one by one, so a new field in the command that affects drawing
            // must be added here too, or a change in it would go unseen.
            key.Add(command.Op);
            key.Add(command.Primitive);
            key.Add(command.Matrix);
            key.Add(command.On);
            key.Add(command.Pattern);
            key.Add(command.Factor);
            key.Add(command.V);
        }
    }
    // Added outside the viewport block, as Draw paints the banner even when the scene is skipped.
    // The text stands for the special mode as well as its wording.
    key.AddText(GetBannerText());
    return true;
}
