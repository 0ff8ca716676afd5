// The main frame's windows over the canvas and beside it that follow the engine: the four
// viewports' orientation and display boxes on their overlays, the maximize button over the
// current viewport, the bottom bar's layer box, and the tool menu of a right press.
//
// Map of this file:
//   making the overlays
//   placing and refreshing
//   the orientation box
//   the display box
//   the layer box
//   the tool menu
//   the overlays in the log
#include "gui/MainWindow.h"

#include "core/KVX_Application.h"
#include "core/KVX_WorkerManager.h"
#include "engine_gui/KVX_MainWindow.h"
#include "engine_gui/KVX_ViewportPanel.h"
#include "foundation/EventQueue.h"
#include "foundation/StringUtils.h"
#include "foundation/TWEMLanguage.h"
#include "foundation/TWEMSystem.h"
#include "foundation/WEMEvent.h"
#include "gui/ControlHints.h"
#include "gui/ControlLocator.h"
#include "gui/EventDispatch.h"
#include "gui/KVX_WX_App.h"
#include "gui/KVX_WX_GL_Canvas.h"
#include "gui/ShellHosts.h"
#include "gui/TransparentOverlayWindow.h"
#include "gui/WindowProperties.h"
#include "gui/controls/KVXwxComboBox.h"
#include "gui/panels/ViewportChannels.h"
#include "host/KVX_WindowHost.h"
#include "materials/KVX_LayerDefinition.h"
#include "materials/KVX_LayerGroup.h"
#include "materials/KVX_MapLayer.h"
#include "materials/KVX_MapManager.h"
#include "materials/TWEMMaterialMapSource.h"
#include "scene/KVX_ObjectManager.h"
#include "scene/KVX_Viewport.h"
#include "scene/KVX_ViewportManager.h"
#include "tgui/TGui_Window.h"
#include "tools/KVX_Navigator.h"
#include "tools/KVX_Tool.h"
#include "tools/KVX_ToolManager.h"

#include <wx/button.h>
#include <wx/control.h>
#include <wx/menu.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace KVX::GUI {

namespace {

constexpr int OverlayWidth = 200, OverlayHeight = 26;
constexpr int OrientationBoxWidth = 85, BoxHeight = 26, DisplayBoxMaxWidth = 150, BoxFontHeight = 12;
constexpr int MaximizeOverlayWidth = 40, MaximizeOverlayHeight = 22, MaximizeButtonHeight = 20;
constexpr int MaximizeButtonFontHeight = 14;
constexpr int OrientationHintID = 1344, DisplayHintID = 139, MaximizeTextID = 1737, MaximizeHintID = 786;
constexpr int RelayoutEventID = 15007;

// Orientation texts.
constexpr int OrientationTextID = 876, LockTextID = 1459, UserTextID = 873, CopyMainTextID = 1455,
              CopyMainAutoTextID = 1457;
constexpr int FrontTextID = 874, BackTextID = 875, LeftTextID = 877, RightTextID = 878, TopTextID = 879,
              BottomTextID = 880, FrontAutoTextID = 1352;
constexpr int LockEvent = 7006, CopyMainEvent = 7007, FrontEvent = 7008;
constexpr const char* UnlockText = "Unlock";
constexpr const char* Separator = "-";

// Display texts.
constexpr int MapsTextID = 1126;
constexpr int EmptyLayerTextID = 1748;

// The special views of the display box: their text, the mode they show and their command.
struct SpecialView {
    int Text, Mode;
    const char* Command;
};
constexpr SpecialView SpecialViews[] = {
    {1588, 1, "SetViewportHotSelection"},
    {1481, 2, "SetViewportBrushTile"},
    {1717, 4, "SetViewportResolutionVisualizer"},
    {1657, 3, "SetViewportQuickRender"},
};
struct DisplayModeItem {
    int Text, Mode;
};
constexpr DisplayModeItem DisplayModes[] = {{1133, 1}, {1134, 2}, {1135, 4}};

// The six standard views in the orientation box's and the events' order.
constexpr int StandardViewTexts[] = {FrontTextID, BackTextID, LeftTextID, RightTextID, TopTextID, BottomTextID};

KVX_ViewportManager* Views()
{
    KVX_WorkerManager* managers = GetManagers();
    return managers ? managers->ViewportManager : nullptr;
}

// A box is frozen only when it will change: a thaw redraws every window it thaws.
void ShowInBox(KVXwxComboBox* box, const std::vector<std::string>& items, const std::string& text)
{
    KVX_WX_App* app = GetApp();
    if (app && !KVXwxComboBox::Shows(box, items, text)) app->FreezeMainFrameWindows();
    KVXwxComboBox::SetItemsAndValue(box, items, text);
}

// The viewport a box stands for, by the id it carries.
KVX_Viewport* ViewportOf(const wxCommandEvent& event)
{
    const int id = GetWindowID(event);
    return id > 0 ? GetThingyAs<KVX_Viewport>(uint32_t(id)) : nullptr;
}

std::string TextOf(const wxCommandEvent& event)
{
    const auto* box = dynamic_cast<const KVXwxComboBox*>(event.GetEventObject());
    return WxToCString(box ? box->GetValue() : event.GetString());
}

// Whether the engine window shows the current viewport's panel over the whole viewport
// area. The viewport's own flag alone is not enough: a fresh scene marks the main viewport
// maximised while the window shows all four.
bool ShowsMaximized(const KVX_Viewport& viewport)
{
    return viewport.Maximized && GetWindowHost().GetMaximizedPanel() != 0;
}

// The engine's menus open over the canvas.
std::vector<TGui_Area> EngineMenuAreas()
{
    KVX_MainWindow* window = GetActiveMainWindow();
    return window ? window->GetOpenMenuAreas() : std::vector<TGui_Area>{};
}

// The one layer stack the maps share; null without the engine.
KVX_MapLayerGroup* LayerStack()
{
    KVX_WorkerManager* managers = GetManagers();
    return managers && managers->MapManager ? managers->MapManager->GetLayerStack() : nullptr;
}

// Its layers, bottom first.
std::vector<KVX_LayerDefinition*> LayersOf(KVX_MapLayerGroup* stack)
{
    std::vector<KVX_LayerDefinition*> layers;
    if (!stack) return layers;
    for (KVX_Thingy* member : stack->GetMembers())
        if (auto* layer = dynamic_cast<KVX_LayerDefinition*>(member)) layers.push_back(layer);
    return layers;
}

} // namespace

// ==== making the overlays ====

void MainWindow::CreateViewportOverlays()
{
    for (int i = 0; i < ViewportCount; ++i) {
        auto* overlay = new TransparentOverlayWindow(this, wxID_ANY, wxSize(OverlayWidth, OverlayHeight));
        const auto makeBox = [overlay](int width, int hint) {
            auto* box = new KVXwxComboBox(overlay, wxID_ANY, "[item]", wxPoint(0, 0), wxSize(width, BoxHeight), 0,
                                          nullptr, wxCB_READONLY | wxCB_DROPDOWN);
            SetControlFontSize(box, BoxFontHeight);
            SetHint(box, UIText(hint));
            return box;
        };
        OrientationBoxes[i] = makeBox(OrientationBoxWidth, OrientationHintID);
        DisplayBoxes[i] = makeBox(100, DisplayHintID);
        ViewportOverlays[i] = overlay;
    }
    MaximizeOverlay = new TransparentOverlayWindow(this, wxID_ANY, wxSize(MaximizeOverlayWidth, MaximizeOverlayHeight));
    MaximizeButton = new wxButton(MaximizeOverlay, wxID_ANY, wxString::FromUTF8(UIText(MaximizeTextID)), wxPoint(0, 0),
                                  wxSize(MaximizeOverlayWidth, MaximizeButtonHeight), 0, wxDefaultValidator, "button");
    SetHint(MaximizeButton, UIText(MaximizeHintID));
    BindCommand(MaximizeButton, wxEVT_BUTTON, CommandFor("ToggleMaximizeViewport"));
    SetControlFontSize(MaximizeButton, MaximizeButtonFontHeight);
}

void MainWindow::RaiseViewportOverlays()
{
    // Mapped again rather than raised: the toolkit's raise of a frame also gives it the keyboard.
    for (TransparentOverlayWindow* overlay : ViewportOverlays)
        if (overlay && overlay->IsShown()) overlay->Hide(), overlay->ShowWithoutActivating();
    if (MaximizeOverlay && MaximizeOverlay->IsShown()) MaximizeOverlay->Hide(), MaximizeOverlay->ShowWithoutActivating();
}

void MainWindow::FreezeViewportBoxes()
{
    for (int i = 0; i < ViewportCount; ++i) {
        if (OrientationBoxes[i]) OrientationBoxes[i]->Freeze();
        if (DisplayBoxes[i]) DisplayBoxes[i]->Freeze();
    }
}

void MainWindow::ThawViewportBoxes()
{
    for (int i = 0; i < ViewportCount; ++i)
        for (KVXwxComboBox* box : {OrientationBoxes[i], DisplayBoxes[i]})
            if (box && box->IsFrozen()) box->Thaw();
}

// ==== placing and refreshing ====

void MainWindow::PlaceViewportOverlays()
{
    // Not before the frame shows: without a window manager a frame mapped later would cover
    // overlays shown before it.
    if (!ReadyToDraw || !ReadyToDraw() || !Canvas || !IsShown()) return;
    // The engine window laid out on its own draws its own viewport headers and dialogs over
    // the canvas: overlays there would float above them and take their clicks.
    if (!EmbeddedInShell) {
        for (TransparentOverlayWindow* overlay : ViewportOverlays)
            if (overlay && overlay->IsShown()) overlay->Hide();
        if (MaximizeOverlay && MaximizeOverlay->IsShown()) MaximizeOverlay->Hide();
        return;
    }
    KVX_ViewportManager* views = Views();
    if (!views) return;
    const wxPoint origin = Canvas->ClientToScreen(wxPoint(0, 0));
    // An engine menu open over the canvas lies above every overlay: one in its way goes
    // while the menu is open, and a click there reaches the menu.
    OverlaysMenus = EngineMenuAreas();
    const auto place = [&](TransparentOverlayWindow* overlay, const wxPoint& at) {
        overlay->Move(at);
        const wxRect area(at, overlay->GetSize());
        const bool covered = std::any_of(OverlaysMenus.begin(), OverlaysMenus.end(), [&](const TGui_Area& m) {
            return area.Intersects(wxRect(origin.x + m.X, origin.y + m.Y, m.Width, m.Height));
        });
        // Shown again over the canvas, an overlay must not take the keyboard from the frame
        // or from a dialog opening.
        if (covered && overlay->IsShown()) overlay->Hide();
        else if (!covered && !overlay->IsShown()) overlay->ShowWithoutActivating();
    };
    for (int i = 0; i < ViewportCount; ++i) {
        const KVX_Viewport* viewport = views->GetViewport(i);
        if (!viewport) continue;
        if (i == views->GetCurrentViewportIndex())
            place(MaximizeOverlay,
                  wxPoint(origin.x + viewport->X + viewport->Width - MaximizeOverlay->GetSize().GetWidth() - 2,
                          origin.y + viewport->Y + 2));
        TransparentOverlayWindow* overlay = ViewportOverlays[i];
        if (!viewport->Shown) {
            if (overlay->IsShown()) overlay->Hide();
            continue;
        }
        KVXwxComboBox* orientation = OrientationBoxes[i];
        KVXwxComboBox* display = DisplayBoxes[i];
        if (orientation->GetPosition() != wxPoint(1, 0)) orientation->Move(1, 0);
        const wxPoint displayAt(orientation->GetSize().GetWidth() + 1, 0);
        if (display->GetPosition() != displayAt) display->Move(displayAt);
        // The viewport's right edge less the orientation box: a narrow viewport gets a
        // narrow box (never none).
        const int width = std::max(
            std::min(DisplayBoxMaxWidth, viewport->X + viewport->Width - orientation->GetSize().GetWidth() - 1), 1);
        if (display->GetSize() != wxSize(width, BoxHeight)) display->SetSize(width, BoxHeight);
        if (!display->IsShown()) display->Show();
        overlay->SetSize(display->GetPosition().x + display->GetSize().GetWidth() + 1,
                         display->GetSize().GetHeight() + 1);
        place(overlay, wxPoint(origin.x + viewport->X + 2, origin.y + viewport->Y + 2));
    }
    LogOverlays();
}

namespace {

// Where the viewports are, which show, which is current, whether a panel fills the area,
// and what the boxes say of each: whatever path changed a viewport, its boxes follow.
std::string ViewportLayout(const KVX_ViewportManager& views)
{
    std::string layout;
    const auto add = [&layout](int value) { layout += std::to_string(value) + ' '; };
    add(views.GetCurrentViewportIndex());
    add(GetWindowHost().GetMaximizedPanel() != 0);
    add(views.SpecialViewMode);
    for (int i = 0; i < KVX_ViewportManager::ViewportCount; ++i)
        if (const KVX_Viewport* v = views.GetViewport(i)) {
            for (const int value : {v->X, v->Y, v->Width, v->Height, int(v->Shown), int(v->Maximized),
                                    int(v->DisplayMode), int(v->IsViewLocked())})
                add(value);
            layout += v->MaterialChannelName + '\t' + GetOrientationText(*v) + '\t';
        }
    return layout;
}

} // namespace

void MainWindow::FollowViewportLayout()
{
    const KVX_ViewportManager* views = Views();
    if (!views || OverlaysLayout.empty()) return;
    if (ViewportLayout(*views) != OverlaysLayout) RefreshViewportOverlays();
    else if (EngineMenuAreas() != OverlaysMenus) PlaceViewportOverlays();
}

void MainWindow::RefreshViewportOverlays()
{
    if (!ReadyToDraw || !ReadyToDraw()) return;
    KVX_ViewportManager* views = Views();
    if (!views) return;
    // Hidden, nothing is placed: the first tick after the frame shows places them.
    OverlaysLayout = IsShown() ? ViewportLayout(*views) : std::string("hidden");
    PlaceViewportOverlays();
    for (int i = 0; i < ViewportCount; ++i) {
        KVX_Viewport* viewport = views->GetViewport(i);
        if (!viewport || !viewport->Shown) continue;
        const int id = int(viewport->GetID());
        KVXwxComboBox* orientation = OrientationBoxes[i];
        orientation->Unbind(wxEVT_COMBOBOX, &MainWindow::OnOrientationBoxSelected, this);
        FillOrientationBox(*viewport, orientation);
        SetWindowID(orientation, id);
        orientation->Bind(wxEVT_COMBOBOX, &MainWindow::OnOrientationBoxSelected, this);
        KVXwxComboBox* display = DisplayBoxes[i];
        display->Unbind(wxEVT_COMBOBOX, &MainWindow::OnDisplayBoxSelected, this);
        FillDisplayBox(*viewport, display);
        SetWindowID(display, id);
        display->Bind(wxEVT_COMBOBOX, &MainWindow::OnDisplayBoxSelected, this);
        if (i == views->GetCurrentViewportIndex()) {
            const wxString label = ShowsMaximized(*viewport) ? "Res" : "Max";
            if (!MaximizeFontHeight) MaximizeFontHeight = MaximizeButton->GetFont().GetPixelSize().GetHeight();
            if (MaximizeButton->GetLabel() != label) MaximizeButton->SetLabel(label);
            const int width = MaximizeButton->GetSize().GetWidth();
            if (label != MaximizeFitLabel || width != MaximizeFitWidth || MaximizeButton->GetFont() != MaximizeFitFont) {
                ShrinkButtonFont(MaximizeButton, MaximizeFontHeight);
                MaximizeFitLabel = label, MaximizeFitWidth = width, MaximizeFitFont = MaximizeButton->GetFont();
            }
        }
    }
    LogOverlays();
}

// ==== the orientation box ====

std::string MainWindow::GetViewportOrientationLabel(const KVX_Viewport& viewport)
{
    return GetOrientationText(viewport);
}

void MainWindow::FillOrientationBox(const KVX_Viewport& viewport, KVXwxComboBox* box)
{
    std::vector<std::string> items = {UIText(OrientationTextID), Separator};
    if (viewport.IsViewLocked()) {
        items.insert(items.end(), {UnlockText, Separator, GetViewportOrientationLabel(viewport)});
    } else {
        items.insert(items.end(), {UIText(LockTextID), Separator});
        for (const int text : StandardViewTexts) items.push_back(UIText(text));
        if (viewport.ViewportIndex > 0) {
            items.insert(items.end(), {UIText(CopyMainTextID), Separator, UIText(CopyMainAutoTextID)});
            for (int k = 0; k < 6; ++k) items.push_back(UIText(FrontAutoTextID + k));
        }
        items.insert(items.end(), {Separator, UIText(UserTextID)});
    }
    ShowInBox(box, items, GetViewportOrientationLabel(viewport));
}

void MainWindow::OnOrientationBoxSelected(wxCommandEvent& event)
{
    KVX_Viewport* viewport = ViewportOf(event);
    if (!viewport) return;
    const std::string text = TextOf(event);
    int number = 0;
    bool automatic = false;
    if (text == UIText(LockTextID) || text == UnlockText) number = LockEvent;
    else if (text == UIText(CopyMainTextID)) number = CopyMainEvent;
    else if (text == UIText(CopyMainAutoTextID)) number = CopyMainEvent, automatic = true;
    for (int k = 0; k < 6 && !number; ++k) {
        if (text == UIText(StandardViewTexts[k])) number = FrontEvent + k;
        else if (text == UIText(FrontAutoTextID + k)) number = FrontEvent + k, automatic = true;
    }
    if (number) {
        auto posted = std::make_unique<WEMEvent>(viewport->GetID(), number);
        if (automatic) posted->IntParameters[0] = 1;
        PostEvent(std::move(posted));
    }
    // The panels are rebuilt and the box shows the viewport's label again.
    PostEventID(RelayoutEventID);
}

// ==== the display box ====

void MainWindow::FillDisplayBox(const KVX_Viewport& viewport, KVXwxComboBox* box)
{
    if (box->IsThisEnabled() == viewport.IsViewLocked()) {
        if (KVX_WX_App* app = GetApp()) app->FreezeMainFrameWindows();
        box->Enable(!viewport.IsViewLocked());
    }
    const KVX_ViewportManager* views = Views();
    const int special = views ? views->GetSpecialViewMode() : 0;
    std::vector<std::string> items;
    std::string text;
    const auto add = [&](const std::string& item, bool shows) {
        items.push_back(item);
        if (shows) text = item;
    };
    for (const SpecialView& view : SpecialViews) add(UIText(view.Text), special == view.Mode);
    add(Separator, false);
    for (const std::string& channel : ViewportChannelNames())
        add(ChannelMapsLabel(channel),
            viewport.DisplayMode == 3 && CompareNoCase(viewport.MaterialChannelName, channel) == 0 && special == 0);
    add(Separator, false);
    for (const DisplayModeItem& mode : DisplayModes) add(UIText(mode.Text), viewport.DisplayMode == mode.Mode);
    ShowInBox(box, items, text);
}

void MainWindow::OnDisplayBoxSelected(wxCommandEvent& event)
{
    KVX_Viewport* viewport = ViewportOf(event);
    if (!viewport) return;
    KVX_ViewportManager* views = Views();
    const std::string text = TextOf(event);
    bool done = false;
    for (const SpecialView& view : SpecialViews)
        if (!done && text == UIText(view.Text)) {
            // As a hotkey runs it: the command toggles the special view.
            if (EventDispatch* dispatch = GetDispatcher()) dispatch->ExecuteCommand(view.Command, -1);
            done = true;
        }
    for (const DisplayModeItem& mode : DisplayModes)
        if (!done && text == UIText(mode.Text)) {
            if (views) views->SetViewportDisplayMode(viewport, mode.Mode);
            done = true;
        }
    if (const size_t at = text.find(UIText(MapsTextID)); !done && at != std::string::npos) {
        std::string channel = text.substr(0, at);
        TrimString(channel);
        if (views) views->SetViewportDisplayTextureChannel(viewport, channel.c_str());
    }
    PostEventID(RelayoutEventID);
}

// ==== the layer box ====

void MainWindow::RefreshLayerBox()
{
    LayerBox->Unbind(wxEVT_COMBOBOX, &MainWindow::OnLayerBoxSelected, this);
    std::string text = UIText(EmptyLayerTextID);
    KVX_MapLayerGroup* stack = LayerStack();
    const KVX_MapLayer* current = stack ? TWEMMaterialMapSource::GetCurrentLayer(stack) : nullptr;
    const std::vector<KVX_LayerDefinition*> layers = LayersOf(stack);
    std::vector<std::string> items;
    for (auto layer = layers.rbegin(); layer != layers.rend(); ++layer) {
        std::string item = (*layer)->GetName();
        if ((*layer)->IsLocked()) item += " (locked)";
        if ((*layer)->IsHidden()) item += " (hidden)";
        if (*layer == current) text = item;
        items.push_back(std::move(item));
    }
    if (layers.empty()) items.push_back(UIText(EmptyLayerTextID));
    ShowInBox(LayerBox, items, text);
    LayerBox->Bind(wxEVT_COMBOBOX, &MainWindow::OnLayerBoxSelected, this);
    LogOverlays();
}

void MainWindow::OnLayerBoxSelected(wxCommandEvent& event)
{
    KVX_MapLayerGroup* stack = LayerStack();
    const std::vector<KVX_LayerDefinition*> layers = LayersOf(stack);
    const int n = int(layers.size()), k = event.GetInt();
    if (k < 0 || k >= n) return;
    stack->SetCurrentLayer(layers[size_t(n - 1 - k)]);
    if (KVX_WorkerManager* managers = GetManagers(); managers && managers->MapManager)
        managers->MapManager->RefreshCurrentMapLayers();
    if (KVX_WX_App* app = GetApp()) app->RefreshAll();
}

// ==== the tool menu ====

std::map<int, KVX_Tool*>& ToolMenuItemMap()
{
    static std::map<int, KVX_Tool*> items;
    return items;
}

namespace {

constexpr int HeadingID = 1;

// A tool's item with the next id; a tool that cannot be made current is shown disabled.
void AppendTool(wxMenu& menu, KVX_Tool* tool, int& nextID)
{
    menu.Append(nextID, wxControl::EscapeMnemonics(wxString::FromUTF8(tool->GetName())));
    if (!tool->IsEnabled()) menu.Enable(nextID, false);
    ToolMenuItemMap()[nextID] = tool;
    ++nextID;
}

void AppendHeading(wxMenu& menu, const char* text, bool separatorBefore)
{
    if (separatorBefore) menu.AppendSeparator();
    menu.Append(HeadingID, text);
    if (separatorBefore) menu.AppendSeparator();
}

} // namespace

void MainWindow::AppendToolListSubmenu(wxMenu& menu, KVX_ToolList* list, int& nextID)
{
    if (!list) return;
    auto* submenu = new wxMenu;
    submenu->Bind(wxEVT_MENU, &MainWindow::OnToolMenuItem, this);
    // "Navigate & Transform Tools" keeps its "&".
    menu.AppendSubMenu(submenu, wxControl::EscapeMnemonics(wxString::FromUTF8(list->GetName())));
    for (KVX_Tool* tool : *list) {
        if (tool) AppendTool(*submenu, tool, nextID);
        else submenu->AppendSeparator();
    }
}

void MainWindow::ShowToolMenu(wxMouseEvent&)
{
    ToolMenuItemMap().clear();
    int nextID = 2;
    KVX_WorkerManager* managers = GetManagers();
    KVX_ToolManager* tools = managers ? managers->ToolManager : nullptr;
    wxMenu menu;
    AppendHeading(menu, "- Navigation Tools -", false);
    if (tools && tools->NavigateTransformTools)
        for (KVX_Tool* tool : *tools->NavigateTransformTools)
            if (dynamic_cast<KVX_Navigator*>(tool)) AppendTool(menu, tool, nextID);
    AppendHeading(menu, "- Recent Tools -", true);
    if (tools)
        for (KVX_Tool* tool : tools->RecentTools) {
            if (tool) AppendTool(menu, tool, nextID);
            else menu.AppendSeparator();
        }
    AppendHeading(menu, "- Tool Categories -", true);
    if (tools)
        for (KVX_ToolList* list : {tools->NavigateTransformTools, tools->SelectionTools, tools->PaintTools,
                                   tools->DeformationTools, tools->UtilityTools})
            AppendToolListSubmenu(menu, list, nextID);
    menu.Bind(wxEVT_MENU, &MainWindow::OnToolMenuItem, this);
    PopupShellMenu(Canvas, menu);
}

void MainWindow::OnToolMenuItem(wxCommandEvent& event)
{
    const auto found = ToolMenuItemMap().find(event.GetId());
    if (found == ToolMenuItemMap().end()) return;
    KVX_Tool* tool = found->second;
    KVX_WorkerManager* managers = GetManagers();
    if (!managers || !managers->ToolManager) return;
    KVX_Mesh* mesh = managers->ObjectManager ? managers->ObjectManager->GetCurrentMesh() : nullptr;
    managers->ToolManager->SetCurrentTool(mesh, tool->OwnerList, tool);
    if (WEMSystem().IsShiftKeyDown()) RunBoundCommand(CommandFor("SetActionPanelMode_CurrentToolShowPanel"), event);
}

// ==== the overlays in the log ====

// With VP_LOG_FILE set, where the boxes and the maximize button are and what they show,
// whenever that changed:
//
//   overlays: begin
//   overlay: <Viewport0..3 | Maximize | BottomBar>\t<choice | button>\t<Orientation |
//            Display | Layers | the button's label>\t<x> <y> <width> <height>\t<state>\t<text>
//   overlays: end
//
// in root-window pixels; only the overlays shown.
void MainWindow::LogOverlays()
{
    if (!ControlLogEnabled()) return;
    std::vector<LocatedControl> controls;
    const auto add = [&](wxWindow* window, wxWindow* frame, const std::string& where, const char* kind,
                         const std::string& label, const std::string& value) {
        LocatedControl c;
        c.Page = where, c.Kind = kind, c.Label = label, c.Value = value;
        c.State = window->IsEnabled() ? "enabled" : "disabled";
        // The frames' places as asked: the server may move them a moment later.
        const wxPoint at = frame ? frame->GetPosition() + window->GetPosition() : window->GetScreenPosition();
        c.X = at.x, c.Y = at.y, c.Width = window->GetSize().GetWidth(), c.Height = window->GetSize().GetHeight();
        controls.push_back(std::move(c));
    };
    for (int i = 0; i < ViewportCount; ++i) {
        if (!ViewportOverlays[i]->IsShown()) continue;
        const std::string where = "Viewport" + std::to_string(i);
        add(OrientationBoxes[i], ViewportOverlays[i], where, "choice", "Orientation",
            WxToCString(OrientationBoxes[i]->GetValue()));
        add(DisplayBoxes[i], ViewportOverlays[i], where, "choice", "Display", WxToCString(DisplayBoxes[i]->GetValue()));
    }
    if (MaximizeOverlay->IsShown())
        add(MaximizeButton, MaximizeOverlay, "Maximize", "button", WxToCString(MaximizeButton->GetLabel()), "");
    add(LayerBox, nullptr, "BottomBar", "choice", "Layers", WxToCString(LayerBox->GetValue()));
    std::string block;
    for (const LocatedControl& c : controls) block += ControlLine(c) + "\n";
    if (block == LoggedOverlays) return;
    LoggedOverlays = block;
    WriteShellLog("overlays: ", "begin");
    for (const LocatedControl& c : controls) WriteShellLog("overlay: ", ControlLine(c));
    WriteShellLog("overlays: ", "end");
}

} // namespace KVX::GUI
