// The engine main window, drawn inside the shell's main frame (gui/MainWindow.cpp is that
// frame): see KVX_MainWindow.h.
//
// Map of this file:
//   splash window
//   construction and build
//   layout
//   viewport arrangement
//   frames
//   idle work
//   input
#include "engine_gui/KVX_MainWindow.h"

#include "core/EventPump.h"
#include "core/KVX_Application.h"
#include "core/KVX_UndoManager.h"
#include "core/KVX_WorkerManager.h"
#include "engine_gui/KVX_BrushTextureManagerNode.h"
#include "engine_gui/KVX_Gui.h"
#include "engine_gui/KVX_MapsNode.h"
#include "engine_gui/KVX_ObjectManagerNode.h"
#include "engine_gui/KVX_ToolWindow.h"
#include "engine_gui/KVX_ViewportPanel.h"
#include "engine_gui/dialogs/KVX_LayerWindow.h"
#include "foundation/ErrorReporting.h"
#include "foundation/EventQueue.h"
#include "foundation/FileServices.h"
#include "foundation/GLHelpers.h"
#include "foundation/KVX_GL_Texture.h"
#include "foundation/TWEMLanguage.h"
#include "foundation/TWEMStopwatch.h"
#include "foundation/TWEMSystem.h"
#include "foundation/TWEMTiledImage.h"
#include "foundation/VirtualMemory.h"
#include "foundation/WEMEvent.h"
#include "host/KVX_WindowHost.h"
#include "platform/Folders.h"
#include "scene/KVX_Viewport.h"
#include "scene/KVX_ViewportManager.h"
#include "tgui/TGui_Button.h"
#include "tgui/TGui_EditField.h"
#include "tgui/TGui_FrameKey.h"
#include "tgui/TGui_Gauge.h"
#include "tgui/TGui_ListBox.h"
#include "tgui/TGui_Menu.h"
#include "tgui/TGui_Paint.h"
#include "tools/KVX_Tool.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr int32_t HideSplashEvent = 12024;
constexpr const char* SplashTextureName = "SplashScreen-VelvoraPrism";
constexpr int32_t LeftViewEvent = 7010, TopViewEvent = 7012, FrontViewEvent = 7008;
constexpr int32_t TabEvent = 1006;
constexpr int32_t ClosePopupEvent = 14011;
constexpr int TabTextIDs[3] = {892, 883, 894};
constexpr int TabHintIDs[3] = {891, 884, 895};
constexpr int ObjectManagerHintTextID = 884;
constexpr const char* TabIconNames[3] = {nullptr, "Manager", "TextureMaps"};

constexpr int ToolStripWidth = 48;
constexpr int WorkModeStripHeight = 22;
constexpr int TabBarHeight = 24;
constexpr int SidePanelWidth = 230;
constexpr int ObjectManagerWidth = 460;
// Frames at most every this many seconds: while a node is pressed (a drag), and otherwise.
constexpr double DragFrameInterval = 0.016665;
constexpr double IdleFrameInterval = 0.06666;
// The repaint tick comes every 16 ms, a little before the drag interval is over: a frame
// this close to due is drawn, or every other tick would be skipped.
constexpr double FrameDueSlack = 0.001;

// The window that the free functions and host callbacks reach. MakeActive sets it and the
// destructor clears it; it does not own the window.
KVX_MainWindow* g_active = nullptr;

TGui_Node* MakeNode(TGui_Node* parent, const char* name, int width, int height)
{
    TGui_Node* node = TGui_CreateNode(parent, nullptr, width, height);
    if (name) node->SetName("%s", name);
    node->ShowsText = false;
    return node;
}

// The outermost pixels count as outside: a node at ScreenX 100 with Width 20 takes x from 101 to
// 118.
bool Inside(const TGui_Node* node, int x, int y)
{
    return x > node->ScreenX && x < node->ScreenX + node->Width - 1 && y > node->ScreenY &&
           y < node->ScreenY + node->Height - 1;
}

} // namespace

// ==== splash window ====

void KVX_SplashScreenWindow::UpdateLayout()
{
    // The base layout runs first, so the clamp below works on the final size. The splash is kept
    // wholly inside the parent.
    TGui_Window::UpdateLayout();
    if (!Parent) return;
    // With a parent 800 wide and a splash 500 wide the limit is 300, so an X of 400 becomes 300. A
    // splash larger than its parent gives a negative limit, and the outer max then puts it at 0.
    const int maxX = Parent->Width - Width;
    const int maxY = Parent->Height - Height;
    if (X < 0 || X >= maxX || Y < 0 || Y >= maxY)
        SetPosition(std::max(0, std::min(X, maxX)), std::max(0, std::min(Y, maxY)));
}

void KVX_SplashScreenWindow::Hide()
{
    TGui_Window::Hide();
    // Only the GL copy of the picture is dropped; the texture object stays as the window's icon
    // for the next showing.
    if (KVX_GL_Texture* picture = GetIcon()) picture->DeleteGLTexture();
}

void KVX_MainWindow::BuildSplashWindow()
{
    // May be null: the splash window is then built without a picture and keeps its default size.
    KVX_GL_Texture* picture = FindTexture(SplashTextureName);
    if (picture) {
        picture->Filter = TWEM_GL_LINEAR;
        picture->DeleteGLTexture(); // uploaded again with the new filter
    }
    SplashWindow = new KVX_SplashScreenWindow(this);
    SplashWindow->SetIcon(picture);
    SplashWindow->KeepOnTop = true;
    SplashWindow->Clickable = true;
    SplashWindow->DoubleClickTemplate = std::make_unique<WEMEvent>(HideSplashEvent);
    // Built hidden; ShowSplashWindow is what brings it up.
    SplashWindow->Hide();
    // The version the installation started, which is what an update changes.
    const std::string version = ProgramVersion(WEMSystem().DataRoot, platform::ExecutableFolder());
    SplashWindow->SetText(FormatLimited(999, "%s, version %s", "velvoraPrism", version.c_str()).c_str(), false);
    if (picture) SplashWindow->SetSize(picture->Width, picture->Height);
}

void KVX_MainWindow::ShowSplashWindow()
{
    if (!SplashWindow) return;
    // Centred below its title bar, and never left of the main viewport: over the viewports,
    // not the column of small ones.
    SplashWindow->CenterInMaster();
    if (const KVX_ViewportPanel* main = ViewportPanels[0]) SplashWindow->X = std::max(SplashWindow->X, main->X);
    SplashWindow->BringToFront();
    SplashWindow->Show();
    Redraw();
}

void KVX_MainWindow::HideSplashWindow()
{
    // An already hidden splash returns early, so repeated calls cost no redraw.
    if (!SplashWindow || !SplashWindow->Visible) return;
    SplashWindow->Hide();
    Redraw();
}

// ==== construction and build ====

KVX_MainWindow::KVX_MainWindow(KVX_ToolManager* tools, KVX_ViewportManager* views, KVX_CullingManager* culling,
                               KVX_SymmetryManager* symmetry, KVX_WindowHost* host)
    : TGui_BlankApp(host)
{
    // The managers are set before Build runs, because Build asks for the viewport manager to bind
    // the panels.
    SetToolManager(tools);
    SetViewportManager(views);
    SetCullingManager(culling);
    SetSymmetryManager(symmetry);
    // An idle frame (nothing in the tree or the viewports changed) shows the last picture.
    KeepsUnchangedFrames = true;
    Build();
}

KVX_MainWindow::~KVX_MainWindow()
{
    // The two hooks lead back to the active window, so only that window removes them; destroying
    // another one must leave them in place.
    if (g_active == this) {
        g_active = nullptr;
        SetPointerOverWidgetTest(nullptr);
        SetCanvasHeightSource(nullptr);
    }
    // The list holds plain pointers that the window owns, so each message is deleted before the
    // list is emptied.
    for (KVX_PendingMessage* message : PendingMessages) delete message;
    PendingMessages.Clear();
}

KVX_MainWindow* GetActiveMainWindow()
{
    return g_active;
}

namespace EnginePanels {

namespace {
// Across these functions an id of 0 stands for no widget.
uint32_t IdOf(const KVX_ViewportPanel* panel)
{
    return panel ? panel->GetID() : 0;
}

// A widget of that kind in the active window's own tree, not being deleted; else null.
template <class T>
T* OwnWidget(uint32_t id)
{
    T* widget = g_active && id ? GetThingyAs<T>(id) : nullptr;
    if (!widget || widget->DeletePending || widget->GetMaster() != g_active) return nullptr;
    return widget;
}
} // namespace

// Gives 0 both for an id that is no viewport panel and for a panel that has no viewport bound to
// it.
uint32_t PanelViewport(uint32_t panelID)
{
    const auto* panel = GetThingyAs<KVX_ViewportPanel>(panelID);
    const KVX_Viewport* viewport = panel ? panel->GetViewport() : nullptr;
    return viewport ? viewport->GetID() : 0;
}

uint32_t CurrentPanel()
{
    return g_active ? IdOf(g_active->GetCurrentViewportPanel()) : 0;
}

// Goes from the id to the viewport and then searches the active window's panels for the one
// showing it; 0 when any of these steps finds nothing.
uint32_t PanelOfViewport(uint32_t viewportID)
{
    const auto* viewport = GetThingyAs<KVX_Viewport>(viewportID);
    return g_active && viewport ? IdOf(g_active->FindViewportPanel(viewport)) : 0;
}

void BringToFront(uint32_t panelID)
{
    if (auto* panel = GetThingyAs<KVX_ViewportPanel>(panelID)) panel->BringToFront();
}

void SendToBack(uint32_t panelID)
{
    if (auto* panel = GetThingyAs<KVX_ViewportPanel>(panelID)) panel->SendToBack();
}

uint32_t MaximizedPanel()
{
    return g_active ? IdOf(g_active->GetMaximizedPanel()) : 0;
}

void SetMaximizedPanel(uint32_t panelID)
{
    // An id that does not resolve to a viewport panel arrives as null, which ends the maximized
    // state.
    if (g_active) g_active->SetMaximizedPanel(GetThingyAs<KVX_ViewportPanel>(panelID));
}

void Relayout()
{
    if (g_active) g_active->UpdateLayout();
}

bool PointToViewport(uint32_t panelID, int32_t x, int32_t y, float* out)
{
    const auto* panel = GetThingyAs<KVX_ViewportPanel>(panelID);
    KVX_Viewport* viewport = panel ? panel->GetViewport() : nullptr;
    // Nothing is written on failure; on success out receives two floats, so the caller must
    // provide room for both.
    if (!viewport || !out) return false;
    out[0] = viewport->ScreenToNDCX(static_cast<float>(x));
    out[1] = viewport->ScreenToNDCY(static_cast<float>(y));
    return true;
}

void Flash(uint32_t panelID)
{
    if (auto* panel = OwnWidget<KVX_ViewportPanel>(panelID)) panel->FlashOutline();
}

void FlashFrames(uint32_t panelID)
{
    if (auto* panel = OwnWidget<KVX_ViewportPanel>(panelID)) panel->FlashFrames();
}

void CloseMenu(uint32_t panelID)
{
    if (auto* panel = OwnWidget<KVX_ViewportPanel>(panelID)) panel->CloseOrientationMenu();
}

bool Gauge(uint32_t gaugeID, KVX_GaugeInfo& out)
{
    TGui_Gauge* gauge = OwnWidget<TGui_Gauge>(gaugeID);
    if (!gauge) return false;
    out.Min = gauge->Minimum;
    out.Max = gauge->Maximum;
    // A gauge that is not shown reports a width of 0, whatever width its node still holds.
    out.Width = gauge->IsShown() ? gauge->Width : 0;
    out.Value = gauge->Value;
    return true;
}

void SetGaugeRange(uint32_t gaugeID, float min, float max)
{
    TGui_Gauge* gauge = OwnWidget<TGui_Gauge>(gaugeID);
    // The finite tests are needed because a NaN limit would pass the order test: every comparison
    // with NaN is false. Equal limits are accepted.
    if (!gauge || !std::isfinite(min) || !std::isfinite(max) || min > max) return;
    gauge->Minimum = min;
    gauge->Maximum = max;
    // The present value is put through SetValue again, now under the new limits.
    gauge->SetValue(gauge->Value, false);
    gauge->Redraw();
}

void SetGaugeText(uint32_t gaugeID, const std::string& text)
{
    if (TGui_Gauge* gauge = OwnWidget<TGui_Gauge>(gaugeID)) gauge->SetText(text.c_str(), false);
}

// Reads a numeric field's value held within its limits, without changing the field. Fields of
// another mode return false and leave value untouched.
bool EditFieldValue(uint32_t fieldID, double& value)
{
    const TGui_EditField* field = OwnWidget<TGui_EditField>(fieldID);
    if (!field || (field->Mode != TGuiEditFloat && field->Mode != TGuiEditInt)) return false;
    const bool whole = field->Mode == TGuiEditInt;
    double v = whole ? double(field->IntValue) : double(field->Value);
    // The limits are applied to the copy only: 12 in a field limited to 0 to 10 is returned as 10.
    // The maximum comes second, so it wins if the two limits cross.
    if (field->HasMinimum) v = std::max(v, whole ? double(field->IntMinimum) : double(field->Minimum));
    if (field->HasMaximum) v = std::min(v, whole ? double(field->IntMaximum) : double(field->Maximum));
    value = v;
    return true;
}

void SetEditFieldValueAndText(uint32_t fieldID, double value, const std::string& text)
{
    TGui_EditField* field = OwnWidget<TGui_EditField>(fieldID);
    if (!field || !std::isfinite(value)) return;
    if (field->Mode == TGuiEditInt) {
        // Rounded half away from zero, so 2.5 becomes 3 and -2.5 becomes -3. The clamp must come
        // before the cast, since converting a double outside the int range is undefined; NaN was
        // already refused above.
        const double kept = std::clamp(std::round(value), -2147483648.0, 2147483647.0);
        field->SetIntValueAndText(static_cast<int>(kept), text.c_str(), false);
    } else {
        field->SetValueAndText(static_cast<float>(value), text.c_str(), false);
    }
    field->Redraw();
}

void SetEditFieldTextColour(uint32_t fieldID, float r, float g, float b)
{
    TGui_EditField* field = OwnWidget<TGui_EditField>(fieldID);
    if (!field) return;
    field->TextColour[0] = r;
    field->TextColour[1] = g;
    field->TextColour[2] = b;
    field->Redraw();
}

uint32_t PressedWidget()
{
    const TGui_Node* pressed = g_active ? g_active->GetPressedNode() : nullptr;
    return pressed ? pressed->GetID() : 0;
}

} // namespace EnginePanels

void KVX_MainWindow::MakeActive()
{
    // The latest caller wins: an earlier active window is replaced without being told.
    g_active = this;
}

// Builds the whole widget tree once, from the constructor. The order matters where a later step
// uses an earlier one's nodes. The application and the viewport manager may both be null, so each
// use of them is tested.
void KVX_MainWindow::Build()
{
    KVX_Application* app = GetApplication();
    // 1. The warning icon the panels show at the pointer.
    LockIcon = MakeNode(this, "LockIcon", 16, 16);
    LockIcon->IgnoresMouse = true;
    if (KVX_GL_Texture* lock = FindTexture("Lock_icon")) {
        LockIcon->SetIcon(lock);
        // The texture's own size replaces the 16 x 16 the node was made with.
        LockIcon->Width = lock->Width;
        LockIcon->Height = lock->Height;
    }
    LockIcon->Hide();
    for (KVX_PendingMessage* message : PendingMessages) delete message;
    PendingMessages.Clear();

    // 2.
    WorkModeStrip = MakeNode(this, "WorkModeStrip", 100, 20);
    // Halves the window's own face colour, which Draw uses to fill the gap beside the panels. A
    // second pass would halve it again.
    for (float& c : FaceColour) c *= 0.5f;

    // 3. The panels, bound to the viewports by id.
    KVX_ViewportManager* views = GetViewportManager();
    // Every slot gets a panel, even where no viewport exists to bind. Draw, AddDrawKey and
    // DisplayCB rely on this and use the array entries without a null test.
    for (int i = 0; i < PanelCount; ++i) {
        auto* panel = new KVX_ViewportPanel(this);
        if (KVX_Viewport* viewport = views ? views->GetViewport(i) : nullptr) panel->SetViewportID(viewport->GetID());
        panel->BuildMenuBar();
        panel->SetName("Viewport %d", i);
        ViewportPanels[i] = panel;
    }

    // 4.
    ViewportFiller = MakeNode(this, "ViewportFiller", 1, 1);
    // Its real position and size come from ArrangeViewportPanels at each layout.
    ViewportFiller->Border = 0;
    if (views) {
        views->SetCurrentViewportIndex(0);
        // Configuration 5 is the default branch of ArrangeViewportPanels: panel 0 large on the
        // right, panels 1 to 3 stacked in a column on its left.
        views->StoreViewportConfiguration(5);
        // Pairs of viewport index and event, each aimed at its viewport's id. Viewport 0 gets
        // none, and the events only wait in the queue until the pump runs.
        const std::pair<int, int32_t> presets[] = {{1, LeftViewEvent}, {3, TopViewEvent}, {2, FrontViewEvent}};
        // The scene reset locks the aux views, and a locked view refuses a preset with a
        // warning: the start would greet the user with one per view and change nothing.
        for (const auto& [index, event] : presets)
            if (KVX_Viewport* viewport = views->GetViewport(index); viewport && !viewport->IsViewLocked())
                PostEvent(std::make_unique<WEMEvent>(viewport->GetID(), event));
    }
    if (app) app->SaveReminderStopwatch.Start();

    // 5.
    BuildMenus();

    // 6. The three tabs of the side panel.
    TabBar = MakeNode(this, "TabBar", SidePanelWidth, TabBarHeight);
    for (int t = 0; t < 3; ++t) {
        auto* button = new TGui_Button(TabBar);
        // The leading spaces push the caption to the right, clear of the 20 wide icon placed at
        // the button's left edge.
        button->SetText(FormatLimited(999, "%s%s", "     ", UIText(TabTextIDs[t])).c_str(), true);
        button->SetDescription("%s", UIText(TabHintIDs[t]));
        button->Height = TabBarHeight + 4;
        auto click = std::make_unique<WEMEvent>(TabEvent);
        // All three tabs post the same event; this index tells its handler which one was clicked.
        click->IntParameters[0] = t;
        button->ClickTemplate = std::move(click);
        TGui_Node* icon = MakeNode(button, nullptr, 20, 20);
        icon->SetPosition(1, 2);
        // Without this a click on the icon would land on the icon node and not on the tab button
        // beneath it.
        icon->IgnoresMouse = true;
        if (TabIconNames[t]) icon->SetIcon(FindTexture(TabIconNames[t]));
        TabButtons[t] = button;
    }
    // The tabs are set edge to edge by adding up their widths: widths of 70, 80 and 75 give
    // positions 0, 70 and 150.
    int x = 0;
    for (TGui_Node* button : TabButtons) {
        button->SetPosition(x, 0);
        x += button->Width;
    }

    // 7. The tool menus.
    for (TGui_Menu** menu :
         {&SelectionToolsMenu, &DeformationToolsMenu, &UtilityToolsMenu, &PaintToolsMenu, &ChannelList})
        *menu = TGui_CreateMenu(this);
    // Runs after the loop that creates the menus, as it needs them to exist.
    RebuildToolMenus();

    // 8.-11. The windows and panels of later pages, as named nodes of their sizes; the tool
    // window with the current tool's options.
    BuildDialogsAndPopups();
    // The tool window itself was created by the call just before.
    RefreshToolWindow();

    // 12.
    SetMainFrameTitle(app ? app->ProductName.c_str() : "velvoraPrism");
    HintMode = app && app->Hints ? 1 : 0;
    HideFocusOutline = true;
    // Stays 0 when the close button's texture is not found.
    CloseIconID = 0;
    if (KVX_GL_Texture* close = FindTexture("CloseWindowButton")) CloseIconID = close->GetID();

    // 13.
    ToolStrip = MakeNode(this, "ToolStrip", ToolStripWidth, 100);
    ToolStrip->SetPosition(0, 0);
    // UpdateLayout sets the strip's width and height itself, so it must not size itself to its
    // content.
    ToolStrip->AutoSize = false;
    BuildToolStrip();
    BuildWorkModeTabs();
    if (app) app->LastInputStopwatch.Start();
    AddTilePresetHotkeys();
}

// RightPanel comes first because the tool window, the object panel and the maps panel are its
// children. The dialog table has to run before the layer window is placed, and the object panel's
// list before its hint is set.
void KVX_MainWindow::BuildDialogsAndPopups()
{
    RightPanel = MakeNode(this, "RightPanel", SidePanelWidth, 100);
    RightPanel->AddVerticalScrollBar();
    RightPanel->AddHorizontalScrollBar();
    RightPanel->HorizontalPadding = 0;
    RightPanel->VerticalSpacing = 0;
    RightPanel->ColumnLayout = false;
    ToolWindow = new KVX_ToolWindow(RightPanel);
    ColumnPopups[0] = MakeNode(this, "ColumnPopup", 100, 100);

    // Each row builds its own dialog into this window. LayerWindow is used without a null test
    // just below, so it must exist once these calls are done.
    for (const KVX_EngineDialogRow& row : EngineDialogTable()) row.Build(*this);
    BuildMessageWindow();
    LayerWindow->SetPosition(LayerWindow->X, Height - BottomPanelOffset);
    LayerWindow->Rebuild();

    ObjectManagerPanel = new KVX_ObjectManagerNode(RightPanel);
    // Much wider than the side panel's starting width, which is why LayoutRightPanel shows the
    // horizontal scroll bar on this page and hides it on the others.
    ObjectManagerPanel->Width = ObjectManagerWidth;
    ObjectManagerPanel->Height = 100;
    ObjectManagerPanel->SetDescription("%s", UIText(ObjectManagerHintTextID));
    ObjectManagerPanel->List->SetDescription("%s", UIText(ObjectManagerHintTextID));
    BuildLibraryPopups();
    MapsPanel = new KVX_MapsNode(RightPanel);
    MapsPanel->Width = SidePanelWidth;
    MapsPanel->Height = 100;
    MapsPanel->Rebuild();
    ObjectManagerPanel->Rebuild();

    // The loop takes the slots by reference, so the assignment below fills the member array itself
    // and not a copy.
    for (TGui_Node*& popup : CloseButtonPopups) {
        popup = MakeNode(this, "ClosePopup", 20, 20);
        popup->AutoSize = true;
        TGui_Button* close = TGui_CreateButton(popup, "X", 0, 0, nullptr);
        close->Width = close->Height = 16;
        close->ClickTemplate = std::make_unique<WEMEvent>(ClosePopupEvent);
        popup->Hide();
    }
    // The second column popup is made only here, so both slots are filled before the loop goes
    // through them.
    ColumnPopups[1] = MakeNode(this, "ColumnPopup", 100, 100);
    for (TGui_Node* popup : ColumnPopups) {
        popup->AutoSize = true;
        popup->ColumnLayout = true;
        popup->Hide();
    }
}

// ==== layout ====

TGui_Node* KVX_MainWindow::ShownSidePage() const
{
    // A tab value without a page gives null, and LayoutRightPanel then skips the page sizing.
    switch (CurrentTab) {
    case ToolWindowPage: return ToolWindow;
    case ManagerTreesPage: return ObjectManagerPanel;
    case MapsPage: return MapsPanel;
    default: return nullptr;
    }
}

// Works inward from the window's right edge. In a window 1200 wide with a 230 wide tool window and
// a 16 wide scroll bar, the side panel is 246 wide and starts at 954. The work mode strip begins
// after the 48 wide tool strip and is 1200 - 246 - 48 = 906 wide, so it ends exactly where the
// side panel begins.
void KVX_MainWindow::LayoutRightPanel(int menuHeight)
{
    const int scrollWidth = RightPanel->VerticalScrollBar ? RightPanel->VerticalScrollBar->Width : 0;
    int width = SidePanelWidth;
    if (CurrentTab == ToolWindowPage || CurrentTab == ManagerTreesPage) width = ToolWindow->Width + scrollWidth;
    if (CurrentTab == MapsPage) width = MapsPanel->Width + scrollWidth;
    RightPanel->Width = width;
    if (TGui_Node* bar = RightPanel->HorizontalScrollBar) bar->Visible = CurrentTab == ManagerTreesPage;

    WorkModeStrip->Height = WorkModeStripHeight;
    WorkModeStrip->SetPosition(ToolStrip->Width, menuHeight);
    WorkModeStrip->Width = Width - width - ToolStrip->Width;

    TabBar->Width = width;
    TabBar->SetPosition(Width - width, menuHeight);
    RightPanel->SetPosition(Width - width, menuHeight + TabBar->Height);
    // Down to the window's lower edge for now; a visible layer window shortens it below.
    RightPanel->Height = Height - RightPanel->Y;
    // A hidden layer window leaves its place to the side panel: nothing would draw there.
    if (LayerWindow && LayerWindow->Visible) {
        const int titleHeight = LayerWindow->TitleBarHeight();
        // The added 1 makes the two overlap by one row. With the layer window at 600, a title bar
        // of 20 and the panel at 46, the height is 535, so the panel's last row is 580, the same
        // as the title bar's first.
        RightPanel->Height = LayerWindow->Y - titleHeight - RightPanel->Y + 1;
        LayerWindow->SetPosition(RightPanel->X, LayerWindow->Y);
        // Must be read before the width is overwritten on the next line. Rebuilding only on a real
        // change keeps ordinary layouts cheap.
        const bool widthChanged = LayerWindow->Width != width;
        LayerWindow->Width = width;
        LayerWindow->Height = Height - LayerWindow->Y;
        // The panels take the window's width as they are filled.
        if (widthChanged) LayerWindow->Rebuild();
    }

    // The order here has to match both the tab buttons and the CurrentTab values that
    // ShownSidePage tests, or a tab would show one page while another one is being sized.
    TGui_Node* pages[3] = {ToolWindow, ObjectManagerPanel, MapsPanel};
    for (int t = 0; t < 3; ++t) {
        TGui_Node* button = TabButtons[t];
        const bool selected = t == CurrentTab;
        for (int c = 0; c < 3; ++c) {
            button->FaceColour[c] = selected ? TabBar->FaceColour[c] : TabBar->FaceColour[c];
            button->SecondFaceColour[c] = selected ? TabBar->FaceColour[c] : TabBar->SecondFaceColour[c];
        }
        pages[t]->Visible = selected;
        if (!selected) continue;
        // Created by the first layout that finds a selected tab, then reused and only moved.
        if (!TabMarker) {
            TabMarker = MakeNode(RightPanel, "TabMarker", 100, 2);
            TabMarker->GradientFill = false;
            TabMarker->Border = 0;
        }
        // Inset by one pixel on each side: a button at 70 with a width of 80 gets a marker at 71
        // with a width of 78.
        TabMarker->SetPosition(button->X + 1, TabMarker->Y);
        TabMarker->Width = button->Width - 2;
    }
    if (TGui_Node* page = ShownSidePage()) {
        page->Border = 0;
        page->SetPosition(0, page->Y);
        // Finds the lowest edge of the page's direct children; an empty page leaves it at 0.
        int lowest = 0;
        for (TGui_Node* child = page->FirstChild; child; child = child->NextSibling)
            lowest = std::max(lowest, child->Y + child->Height);
        // Leaves 20 free rows under the content but never ends above the panel's lower edge. With
        // content down to 480 and a panel 600 high the page is 600 high; content down to 700 makes
        // it 720.
        page->Height = std::max(lowest + 20, RightPanel->Height);
    }
}

void KVX_MainWindow::LayoutMessageWindow()
{
    if (!MessageWindow || !MessageList || !MessageWindow->Visible) return;
    // Keeps the window's top at least 50 above the lower edge and at least 100 from the upper one.
    // The upper limit wins when both cannot hold: at a Height of 120 the inner min gives at most
    // 70, and the result is 100.
    const int y = std::max(std::min(MessageWindow->Y, Height - 50), 100);
    MessageWindow->SetPosition(MessageWindow->X, y);
    // Only a vertical move redraws the viewports, since their area ends at this window's top edge.
    if (y != LastMessageWindowY) {
        LastMessageWindowY = y;
        if (KVX_ViewportManager* views = GetViewportManager()) views->RedrawAllViewports();
    }
    const int left = ToolStrip->Visible ? ToolStrip->X + ToolStrip->Width : 0;
    MessageWindow->SetPosition(left, y);
    MessageWindow->Width = Width - RightPanel->Width - (ToolStrip->Visible ? ToolStrip->Width : 0);
    MessageWindow->Height = Height - y;
    // The message list takes the left half and the hint list the right. Integer division leaves
    // one column over at an odd width: 801 gives 400 and 400.
    const int half = MessageWindow->Width / 2;
    MessageList->Width = half;
    MessageList->Height = MessageWindow->Height;
    HintList->Width = half;
    HintList->Height = MessageWindow->Height;
    HintList->SetPosition(half, HintList->Y);
}

// The order is part of the result. LayoutRightPanel settles the side panel's position and width,
// which the message window's layout needs; ArrangeViewportPanels then uses both to find the area
// left for the panels. HideBehindPanels comes last, once everything has its place.
void KVX_MainWindow::UpdateLayout()
{
    TGui_Master::UpdateLayout();
    const int menuHeight = EngineMenuBar ? EngineMenuBar->Height : 0;
    LayoutRightPanel(menuHeight);
    // The scene tree's rows, asked for while nobody saw them, as the panel comes into view
    // (before the layout reaches them).
    if (ObjectManagerPanel && ObjectManagerPanel->HasStaleRows() && ObjectManagerPanel->IsSeen())
        ObjectManagerPanel->Rebuild();
    // Shown before the next two calls, because both leave room for the strip only while it is
    // visible.
    ToolStrip->Show();
    LayoutMessageWindow();
    ArrangeViewportPanels();
    ToolStrip->SetPosition(0, menuHeight);
    ToolStrip->Width = ToolStripWidth;
    ToolStrip->Height = Height - menuHeight;
    LayoutBrushControls();
    HideBehindPanels();
}

namespace {
// The frame draws a node's floating children (its scroll bars) even when the node is hidden.
void OccludeWithFloatingChildren(TGui_Node* node)
{
    // Goes down through the floating children alone; ordinary children are not marked here.
    node->Occluded = true;
    for (TGui_Node* child = node->FirstFloatingChild; child; child = child->NextSibling)
        OccludeWithFloatingChildren(child);
}
} // namespace

void KVX_MainWindow::HideBehindPanels()
{
    if (!EmbeddedInShell) return;
    // The widgets laid out before the panels are drawn before them and wholly covered (what
    // lies outside the window shows nowhere): they keep their layout but draw nothing (the
    // frame's occlusion test only knows single covering nodes). Each frame sends the filler
    // to the back, ahead of them.
    for (TGui_Node* node = FirstChild; node; node = node->NextSibling) {
        // Siblings from the first panel on are drawn after it and stay visible, such as an open
        // menu brought to the front.
        if (dynamic_cast<KVX_ViewportPanel*>(node)) break;
        if (node != ViewportFiller) OccludeWithFloatingChildren(node);
    }
}

// Fills the gap between the viewport panels and the side panel, from the menu bar's lower edge to
// the lowest panel edge. Panels ending at 950 and a side panel at 954 leave four columns to paint.
void KVX_MainWindow::Draw()
{
    int right = 0, bottom = 0;
    for (const KVX_ViewportPanel* panel : ViewportPanels) {
        right = std::max(right, panel->X + panel->Width);
        bottom = std::max(bottom, panel->Y + panel->Height);
    }
    // No gap, nothing to paint.
    if (RightPanel->X <= right) return;
    const int top = EngineMenuBar ? EngineMenuBar->Height : 0;
    SetColour(FaceColour, false);
    TGuiPaint::Quad(float(right), float(top), float(RightPanel->X), float(bottom));
}

// Collects the values that Draw depends on. Unchanged frames show the last picture again, so
// anything new that Draw reads must be added here too, or a change of it would not appear on the
// screen.
bool KVX_MainWindow::AddDrawKey(TGui_FrameKey& key)
{
    if (!AddNodeKey(key)) return false;
    for (const KVX_ViewportPanel* panel : ViewportPanels)
        for (const int value : {panel->X, panel->Y, panel->Width, panel->Height}) key.Add(value);
    key.Add(RightPanel->X);
    key.Add(EngineMenuBar ? EngineMenuBar->Height : 0);
    return true;
}

// ==== viewport arrangement ====

KVX_ViewportPanel* KVX_MainWindow::GetViewportPanel(int index) const
{
    // An index out of range gives null instead of reading past the array.
    return index >= 0 && index < PanelCount ? ViewportPanels[index] : nullptr;
}

KVX_ViewportPanel* KVX_MainWindow::FindViewportPanel(const KVX_Viewport* viewport) const
{
    // Without this test a null viewport would match the first panel that has none bound to it.
    if (!viewport) return nullptr;
    for (KVX_ViewportPanel* panel : ViewportPanels)
        if (panel->GetViewport() == viewport) return panel;
    return nullptr;
}

KVX_ViewportPanel* KVX_MainWindow::GetCurrentViewportPanel() const
{
    // Derived from the manager's current viewport at each call, so the window keeps no second
    // record that could disagree with it.
    const KVX_ViewportManager* views = GetViewportManager();
    return views ? FindViewportPanel(views->GetCurrentViewport()) : nullptr;
}

KVX_ViewportPanel* KVX_MainWindow::GetMaximizedPanel() const
{
    // Kept as an id and looked up at each use. 0 means that no panel is maximized, and the
    // configuration's own layout applies.
    return MaximizedPanelID ? GetThingyAs<KVX_ViewportPanel>(MaximizedPanelID) : nullptr;
}

void KVX_MainWindow::SetMaximizedPanel(KVX_ViewportPanel* panel)
{
    // Only records the choice; the panels move at the next layout, when ArrangeViewportPanels
    // reads it.
    MaximizedPanelID = panel ? panel->GetID() : 0;
}

void KVX_MainWindow::RecordPointerViewports()
{
    KVX_ViewportManager* views = GetViewportManager();
    if (!views) return;
    // Gives -1 for no node, for a node that is not a viewport panel and for a panel without a
    // viewport.
    auto indexOf = [](TGui_Node* node) {
        auto* panel = dynamic_cast<KVX_ViewportPanel*>(node);
        const KVX_Viewport* viewport = panel ? panel->GetViewport() : nullptr;
        return viewport ? viewport->ViewportIndex : -1;
    };
    // One index follows the hovered node and the other the pressed one. During a drag the two can
    // differ.
    views->ToolViewportIndex2 = indexOf(GetHoverNode());
    views->ToolViewportIndex = indexOf(GetPressedNode());
}

// Finds the free area, splits it by the stored configuration, lets a maximized panel override the
// split and gives the leftover columns to the filler. In the code a is the area's top, d its left
// edge, e its height and f its width. The viewports' Shown flags are cleared first and set at the
// end from what is really visible.
void KVX_MainWindow::ArrangeViewportPanels()
{
    KVX_ViewportManager* views = GetViewportManager();
    // 1. The area between the strips, the side panel and the message window.
    int a = EngineMenuBar ? EngineMenuBar->Height : 0;
    int d = ToolStrip && ToolStrip->Visible ? ToolStrip->Width : 0;
    int e = Height - a;
    int f = RightPanel && RightPanel->Visible ? RightPanel->X - d : Width;
    // Ends one row inside the message window's title bar, the same overlap as the side panel has
    // with the layer window.
    if (MessageWindow && MessageList && MessageWindow->Visible)
        e = MessageWindow->Y - MessageWindow->TitleBarHeight() - a + 1;
    if (WorkModeStrip && WorkModeStrip->Visible) {
        // The height shrinks by as much as the top moves down, so the lower edge stays where it
        // was.
        e -= WorkModeStrip->Height;
        a += WorkModeStrip->Height;
    }
    // 2. Inside the shell the panels cover the whole window.
    if (EmbeddedInShell) {
        // Replaces everything worked out above: the strips and the side panel take no room here,
        // as the panels lie over them.
        d = 0;
        a = 0;
        f = Width;
        e = Height;
    }
    // 3.
    if (views)
        for (int i = 0; i < PanelCount; ++i)
            if (KVX_Viewport* viewport = views->GetViewport(i)) viewport->Shown = 0;

    // 4. A configuration the window does not know is laid out as the default one.
    uint32_t configuration = views ? views->GetViewportConfiguration() : 5;
    if (configuration > 5) configuration = 5;
    // Panel widths are multiples of 8. For a width of 1003, u is 62 * 8 = 496 for half and o is
    // 125 * 8 = 1000 for the whole. What is left over, 11 columns beside two halves or 3 beside
    // the whole, goes into r.
    const int u = f / 16 * 8, o = f / 8 * 8;
    int r = 0;
    KVX_ViewportPanel** p = ViewportPanels;
    auto show = [&](std::initializer_list<int> shown) {
        for (int i = 0; i < PanelCount; ++i) {
            const bool on = std::find(shown.begin(), shown.end(), i) != shown.end();
            // Show and Hide are called only on a change, since this runs at every layout.
            if (on && !p[i]->Visible) p[i]->Show();
            if (!on && p[i]->Visible) p[i]->Hide();
        }
    };
    switch (configuration) {
    case 0:
        show({0});
        p[0]->SetPanelRect(d, a, o, e);
        r = f % 8;
        break;
    // Side by side, with panel 0 on the right.
    case 1:
        show({0, 1});
        p[0]->SetPanelRect(d + u, a, u, e);
        p[1]->SetPanelRect(d, a, u, e);
        r = f % 16;
        break;
    case 2:
        show({0, 1});
        p[0]->SetPanelRect(d, a + e / 2, o, e / 2);
        p[1]->SetPanelRect(d, a, o, e / 2);
        r = f % 8;
        break;
    case 3:
        show({0, 1, 2});
        // Twice the half width and not o, so that the lower panel ends flush with the two above
        // it.
        p[0]->SetPanelRect(d, a + e / 2, 2 * u, e / 2);
        p[1]->SetPanelRect(d, a, u, e / 2);
        p[2]->SetPanelRect(d + u, a, u, e / 2);
        r = f % 16;
        break;
    case 4:
        show({0, 1, 2, 3});
        // Numbered from the lower right, so panel 0 keeps that corner.
        p[3]->SetPanelRect(d, a, u, e / 2);
        p[2]->SetPanelRect(d + u, a, u, e / 2);
        p[1]->SetPanelRect(d, a + e / 2, u, e / 2);
        p[0]->SetPanelRect(d + u, a + e / 2, u, e / 2);
        r = f % 16;
        break;
    default: {
        show({0, 1, 2, 3});
        const int c = e / 3;
        // The column is a quarter of the width but no wider than a third of the height. For 1003 x
        // 700, c is 233 and s is min(250, 233) cut down to 232. The main panel gets 771 cut down
        // to 768 and r is 3, which adds up to 1003 again.
        const int s = std::min(f / 4, c) / 8 * 8;
        p[0]->SetPanelRect(d + s, a, (f - s) / 8 * 8, e);
        p[1]->SetPanelRect(d, a, s, c);
        p[2]->SetPanelRect(d, a + c, s, c);
        // The last one takes the remaining rows, so none is lost to the division: a height of 700
        // gives 233, 233 and 234.
        p[3]->SetPanelRect(d, a + 2 * c, s, e - 2 * c);
        r = (f - s) % 8;
        break;
    }
    }
    // 5.
    if (KVX_ViewportPanel* maximized = GetMaximizedPanel()) {
        // Runs after the switch and undoes its choice: the maximized panel is shown even if the
        // configuration left it out, and the others are hidden.
        for (KVX_ViewportPanel* panel : ViewportPanels) {
            if (panel == maximized && !panel->Visible) panel->Show();
            if (panel != maximized && panel->Visible) panel->Hide();
        }
        // The panel now spans the whole area, so the leftover is worked out again for the full
        // width.
        r = f % 8;
        maximized->SetPanelRect(d, a, o, e);
        maximized->Border = 1;
    }
    // 6.
    if (ViewportFiller) {
        // Starts right where the panels end: with d 48, f 1003 and r 3 it covers 1048 to 1050.
        // When the width divides evenly its own width is 0.
        ViewportFiller->SetPosition(f + d - r, a);
        ViewportFiller->Width = r;
        ViewportFiller->Height = e;
        ViewportFiller->Border = 0;
    }
    // 7.
    for (KVX_ViewportPanel* panel : ViewportPanels)
        if (KVX_Viewport* viewport = panel->GetViewport()) viewport->Shown = panel->Visible ? 1 : 0;
}

void KVX_MainWindow::HideLockIcon()
{
    if (LockIcon) LockIcon->Hide();
}

// ==== frames ====

double KVX_MainWindow::FrameInterval()
{
    // About 60 frames a second while a node is pressed and about 15 otherwise.
    return GetPressedNode() ? DragFrameInterval : IdleFrameInterval;
}

namespace {

// The time since the last frame began; the first call starts the watch and finds one due.
struct FrameWatch {
    TWEMStopwatch SinceLastFrame;
    bool Started = false;
};

// One watch for the whole process, started by the first call to FrameDue and not at program start.
FrameWatch& Frames()
{
    static FrameWatch watch;
    return watch;
}

} // namespace

// True starts the next interval, so call it just once for each frame, when the frame will really
// be drawn. FrameDueIn is the query that changes nothing.
bool KVX_MainWindow::FrameDue()
{
    FrameWatch& w = Frames();
    if (!w.Started) {
        w.Started = true;
        w.SinceLastFrame.Start();
        return true;
    }
    if (FrameDueIn() > 0.0) {
        WEMSystem().SleepMs(1);
        // The frame is put off, not dropped: without a new request the change that asked for this
        // one might stay unseen. The short sleep keeps the repeated requests from spinning.
        RequestRedraw();
        return false;
    }
    // Measured from the start of a frame, so the time spent drawing counts towards the interval.
    w.SinceLastFrame.Start();
    return true;
}

double KVX_MainWindow::FrameDueIn()
{
    FrameWatch& w = Frames();
    if (!w.Started) return 0.0;
    // A clock that went back (another time source) makes a frame due rather than none for good.
    const double elapsed = w.SinceLastFrame.Elapsed();
    if (elapsed < 0.0) return 0.0;
    // While idle, 0.05 s after the last frame, 0.06666 - 0.001 - 0.05 leaves about 0.0157 s to
    // wait. During a drag the limit is 0.015665 s, so a tick after 16 ms finds the frame due.
    return std::max(0.0, FrameInterval() - FrameDueSlack - elapsed);
}

void KVX_MainWindow::BringPanelsToFront()
{
    // The filler covers the columns right of the panels, where the side panel lies behind:
    // in front with them, so that a press there does not reach the hidden side panel.
    if (EmbeddedInShell) ViewportFiller->BringToFront();
    // Counting down means panel 0 is moved last: it ends up in front of the other panels inside
    // the shell and behind them otherwise.
    for (int i = PanelCount - 1; i >= 0; --i) {
        if (EmbeddedInShell) ViewportPanels[i]->BringToFront();
        else ViewportPanels[i]->SendToBack();
    }
    if (!EmbeddedInShell) ViewportFiller->SendToBack();
    // The warning icon is shown at the pointer over the panels (it takes no input).
    if (LockIcon) LockIcon->BringToFront();
}

// Draws one frame if one is due: settles the order of the widgets, draws the tree and then
// delivers the messages that arrived meanwhile. An exception is reported and does not leave this
// method.
void KVX_MainWindow::DisplayCB()
{
    if (!FrameDue()) return;
    KVX_Application* app = GetApplication();
    if (app) {
        // Counted after the due test, so the counters hold frames begun and not repaint requests.
        ++app->RepaintCount;
        ++app->ViewRepaintCount;
    }
    // The panels in front of every other widget, so that a press anywhere reaches one of
    // them or the filler.
    for (int i = PanelCount - 1; i >= 0; --i) {
        if (EmbeddedInShell) ViewportPanels[i]->BringToFront();
        else ViewportPanels[i]->SendToBack();
    }
    // Sent behind the covered widgets in both modes; HideBehindPanels passes over it when it marks
    // those widgets.
    ViewportFiller->SendToBack();
    // A menu opened (by a menu bar hotkey or a panel) stays above the panels.
    std::vector<TGui_Node*> open;
    // The menus are gathered first and moved afterwards, because BringToFront reorders the very
    // sibling list this loop is walking.
    for (TGui_Node* node = FirstChild; node; node = node->NextSibling)
        if (node->Visible && dynamic_cast<TGui_Menu*>(node)) open.push_back(node);
    for (TGui_Node* menu : open) menu->BringToFront();
    TWEMSystem& system = WEMSystem();
    try {
        ResetGLState();
        // From here on the message sinks queue their texts instead of changing the tree that is
        // being drawn. The mark has to be cleared on every way out, or later messages would go on
        // being queued.
        system.SetDrawing();
        if (KVX_ViewportManager* views = GetViewportManager()) views->CompleteKeptPictures();
        Refresh(true);
        if (KVX_ViewportManager* views = GetViewportManager()) views->FinishFlashes();
        FollowDescribedViewport();
        // Cleared before the flush, so the waiting messages are added to the list outside the
        // drawing state.
        system.ClearDrawing();
        FlushPendingMessages();
    } catch (...) {
        // A frame that fails while drawing skips the flush, and its messages wait for a later
        // frame.
        system.ClearDrawing();
        ReportCaughtException("KVX_MainWindow::DisplayCB()");
    }
}

// ==== idle work ====

void RunEngineIdleWork(bool nodePressed)
{
    KVX_Application* app = GetApplication();
    // Also called without a window, so the engine may not have finished its start yet.
    if (!app || !app->EngineReady) return;
    // While a node is pressed the application's idle step and the history passes are left out,
    // which keeps a drag smooth; the cleanup and the paging writer's pause still run.
    if (!nodePressed) app->OnIdle();
    app->IdleCleanup();
    VirtualMemoryPauseWriterIfIdle();
    // The history's time-boxed pass, 16.5 ms for each list.
    KVX_WorkerManager* managers = app->Managers;
    if (!nodePressed && managers && managers->UndoManager) {
        // Together the two passes may take about 33 ms of one tick.
        managers->UndoManager->OptimizeUndoList(0.0165);
        managers->UndoManager->OptimizeRedoList(0.0165);
    }
}

void KVX_MainWindow::Idle()
{
    RunEngineIdleWork(GetPressedNode() != nullptr);
    // Keeps the first MessageLinesKept lines in list order and deletes the rest; with a limit of
    // 100 and 103 lines, the last three go.
    if (MessageList) {
        int line = 0;
        for (TGui_Node* child = MessageList->FirstChild; child;) {
            // Read before the deletion, after which the child must not be touched.
            TGui_Node* next = child->NextSibling;
            if (++line > MessageLinesKept) DeleteNode(child);
            child = next;
        }
    }
    TGui_Master::Idle();
}

// ==== input ====

void KVX_MainWindow::HidePopupsOutside(int x, int y)
{
    // A press inside one popup keeps that one and closes the others. A press on a popup's
    // outermost pixel counts as outside, as Inside leaves the edge out.
    TGui_Node* popups[] = {CloseButtonPopups[0], CloseButtonPopups[1], ColumnPopups[0],
                           ColumnPopups[1],      BrushImageLibrary,    BrushShapeLibrary};
    for (TGui_Node* popup : popups)
        if (popup && popup->Visible && !Inside(popup, x, y)) popup->Hide();
}

namespace {
// Set while the window's own entries hand input to the master, whose node handlers would
// otherwise call them again for the window itself.
bool g_routing = false;
} // namespace

void KVX_MainWindow::OnMouseButton(int button, int state, int x, int y)
{
    // A call that comes back through the master's node handlers ends here, so one press is handled
    // once.
    if (g_routing) return;
    g_routing = true;
    try {
        // Done before the input is routed, so popups elsewhere are already gone when the pressed
        // node reacts. Other states leave them open.
        if (state == 0) HidePopupsOutside(x, y);
        KVX_Application* app = GetApplication();
        if (app && !app->SaveReminderStopwatch.IsRunning()) app->SaveReminderStopwatch.Resume();
        // The modifiers are packed as Shift 1, Control 2 and Alt 4, so Shift with Alt gives 5. The
        // shift operators bind tighter than the bars.
        ProcessMouseButton(button, state, x, y,
                           WEMSystem().IsShiftDown() | WEMSystem().IsControlDown() << 1 | WEMSystem().IsAltDown() << 2);
        if (app) app->LastInputStopwatch.Start();
    } catch (...) {
        // Reset before the exception goes on to the caller's guard; left set, it would make every
        // later press and drag return at the top.
        g_routing = false;
        throw;
    }
    g_routing = false;
}

void KVX_MainWindow::DoubleClick(int x, int y)
{
    // A double click closes outside popups just as a press does, before any node sees it.
    HidePopupsOutside(x, y);
    ProcessDoubleClick(x, y,
                       WEMSystem().IsShiftDown() | WEMSystem().IsControlDown() << 1 | WEMSystem().IsAltDown() << 2);
    if (KVX_Application* app = GetApplication()) app->LastInputStopwatch.Start();
}

void KVX_MainWindow::OnMouseDrag(int x, int y)
{
    if (g_routing) return;
    TWEMSystem& system = WEMSystem();
    // Repeated reports of one position are dropped. This compares with the last stored pointer, so
    // a caller must not store the new position first, or every drag would end here.
    if (x == system.LastPointerX && y == system.LastPointerY) return;
    system.LastPointerX = x;
    system.LastPointerY = y;
    KVX_Application* app = GetApplication();
    if (app && !app->SaveReminderStopwatch.IsRunning()) app->SaveReminderStopwatch.Resume();
    g_routing = true;
    try {
        // Can run node handlers that throw, hence the same flag reset as for the buttons.
        ProcessMouseMotion(x, y);
    } catch (...) {
        g_routing = false;
        throw;
    }
    g_routing = false;
    // Recorded after the motion was handled, so the indices reflect the nodes hovered and pressed
    // now.
    RecordPointerViewports();
    if (app) app->LastInputStopwatch.Start();
    // Tested before the pump runs, because afterwards the queue may be empty and the redraw would
    // be missed.
    if (PeekEvent()) RequestRedraw();
    KVX_ProcessEvents();
}
