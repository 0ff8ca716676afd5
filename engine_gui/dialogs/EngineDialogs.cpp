// Map of this file:
//   the dialog table
//   the window host's dialog requests, routed to the active main window's dialogs
//   the engine window's requests, served from the application's GUI object
#include "core/KVX_Application.h"
#include "engine_gui/KVX_ColorSelectionNode.h"
#include "engine_gui/KVX_Gui.h"
#include "engine_gui/KVX_MainWindow.h"
#include "engine_gui/KVX_MapsNode.h"
#include "engine_gui/KVX_ViewportPanel.h"
#include "engine_gui/dialogs/KVX_CR2ExportWindow.h"
#include "engine_gui/dialogs/KVX_ExportWindow.h"
#include "engine_gui/dialogs/KVX_ImportWindow.h"
#include "engine_gui/dialogs/KVX_LayerWindow.h"
#include "engine_gui/dialogs/KVX_NewMapWindow.h"
#include "engine_gui/dialogs/KVX_OptionsWindow.h"
#include "engine_gui/dialogs/KVX_RenameWindow.h"
#include "engine_gui/dialogs/KVX_RenderOptionsWindow.h"
#include "host/KVX_WindowHost.h"
#include "tgui/TGui_Button.h"
#include "tgui/TGui_EditField.h"

namespace {

// ==== the dialog table ====

// The row of dialog class Dialog, which fills the window's member Slot.
template <class Dialog, Dialog* KVX_MainWindow::*Slot>
constexpr KVX_EngineDialogRow DialogRow(const char* name, bool closesOnEscape = true)
{
    // Neither lambda captures anything: the dialog class and the member come from the template
    // arguments, so a row can be a compile-time constant. Build assigns the member only after the
    // dialog's constructor has returned, so code that runs inside that constructor still finds the
    // member's earlier value.
    return {
        .Name = name,
        .Build = [](KVX_MainWindow& window) -> KVX_EngineDialog* { return window.*Slot = new Dialog(&window); },
        .Member = [](const KVX_MainWindow& window) -> KVX_EngineDialog* { return window.*Slot; },
        .ClosesOnEscape = closesOnEscape,
    };
}

// To add a dialog: derive its class from KVX_EngineDialog in engine_gui/dialogs/ (the
// constructor builds the controls and ends closed), give KVX_MainWindow a member of its type
// and add its row here. The window builds the rows in this order, after its side panel; the
// layer window stays open at the bottom, so Escape leaves it.
constexpr KVX_EngineDialogRow DialogTable[] = {
    DialogRow<KVX_OptionsWindow, &KVX_MainWindow::OptionsWindow>("Options"),
    DialogRow<KVX_NewMapWindow, &KVX_MainWindow::NewMapWindow>("New map"),
    DialogRow<KVX_LayerWindow, &KVX_MainWindow::LayerWindow>("Layers", false),
    DialogRow<KVX_RenameWindow, &KVX_MainWindow::RenameWindow>("Rename"),
    DialogRow<KVX_RenderOptionsWindow, &KVX_MainWindow::RenderOptionsWindow>("Render options"),
    DialogRow<KVX_ExportWindow, &KVX_MainWindow::ExportWindow>("Export"),
    DialogRow<KVX_ImportWindow, &KVX_MainWindow::ImportWindow>("Import"),
    DialogRow<KVX_CR2ExportWindow, &KVX_MainWindow::CR2ExportWindow>("CR2 export"),
};

// ==== the engine window's requests ====

KVX_Gui* ApplicationGui()
{
    // Null while there is no application or it has no GUI object, so callers have one pointer to
    // test.
    KVX_Application* app = GetApplication();
    return app ? app->GetGui() : nullptr;
}

KVX_MainWindow* ApplicationWindow()
{
    // Goes through the application's GUI object, while the functions in EngineDialogs further down
    // ask GetActiveMainWindow instead.
    KVX_Gui* gui = ApplicationGui();
    return gui ? gui->GetMainWindow() : nullptr;
}

// Each request finds the window anew: the GUI object and its window come and go (a new
// project rebuilds the window, tests make their own).
class WindowRequests final : public KVX_EngineWindow {
public:
    // True as soon as the GUI object has a main window. It says nothing about single dialogs or
    // panels, which the requests below test for themselves.
    bool IsBuilt() override { return ApplicationWindow() != nullptr; }
    // Without a window the request is dropped silently, and since it returns nothing the caller
    // can't tell. The other void requests of this class behave the same way.
    void UpdateLayout() override
    {
        if (KVX_MainWindow* window = ApplicationWindow()) window->UpdateLayout();
    }
    void ShowSplashWindow() override
    {
        if (KVX_MainWindow* window = ApplicationWindow()) window->ShowSplashWindow();
    }
    void HideSplashWindow() override
    {
        if (KVX_MainWindow* window = ApplicationWindow()) window->HideSplashWindow();
    }
    void ShowHint(const char* text) override
    {
        // The window's ShowHint takes one argument more than this request carries; null fills it.
        if (KVX_MainWindow* window = ApplicationWindow()) window->ShowHint(nullptr, text);
    }
    void ShowSidePage(int page, bool flash) override
    {
        KVX_MainWindow* window = ApplicationWindow();
        if (!window) return;
        // This test must come before CurrentTab is set, or the comparison would always find the
        // page already current. With tab 0 showing, a request for page 1 flashes button 1, and
        // repeating it flashes nothing. The range check guards the TabButtons index only;
        // CurrentTab takes the page as given.
        if (flash && window->CurrentTab != page && page >= 0 && page < 3 && window->TabButtons[page])
            window->TabButtons[page]->Flash(0);
        window->CurrentTab = page;
        window->UpdateLayout();
        window->Redraw();
    }
    void RebuildOpenedMenu(int32_t openEvent) override
    {
        if (KVX_MainWindow* window = ApplicationWindow()) window->RebuildOpenedMenu(openEvent);
    }
    void BuildToolStrip() override
    {
        if (KVX_MainWindow* window = ApplicationWindow()) window->BuildToolStrip();
    }
    void BuildWorkModeTabs() override
    {
        if (KVX_MainWindow* window = ApplicationWindow()) window->BuildWorkModeTabs();
    }
    void RebuildToolMenus() override
    {
        if (KVX_MainWindow* window = ApplicationWindow()) window->RebuildToolMenus();
    }
    void RefreshToolWindow() override
    {
        if (KVX_MainWindow* window = ApplicationWindow()) window->RefreshToolWindow();
    }
    void RefreshMaterialEditors() override
    {
        if (KVX_MainWindow* window = ApplicationWindow()) window->RefreshMaterialEditors();
    }
    void RebuildSceneTree(bool libraries) override
    {
        if (KVX_MainWindow* window = ApplicationWindow()) window->RebuildSceneTree(libraries);
    }
    void RebuildMapsPanel() override
    {
        // The window can exist while its maps panel is null, so both are tested.
        if (KVX_MainWindow* window = ApplicationWindow(); window && window->MapsPanel) window->MapsPanel->Rebuild();
    }
    void FlashMessageWindow() override
    {
        if (KVX_MainWindow* window = ApplicationWindow(); window && window->GetMessageWindow())
            window->GetMessageWindow()->Flash(0);
    }
    void FlashBrushControl(BrushControl control) override
    {
        KVX_MainWindow* window = ApplicationWindow();
        if (!window) return;
        KVX_ColorSelectionNode* colours = window->ColorSelection;
        // Starts as the image button and is replaced for the swatches. The missing colour node is
        // tested before its swatches are read, and a control that is neither BrushImage nor
        // PrimarySwatch ends as the secondary swatch. The single null test before Flash covers a
        // missing button as well as a missing swatch.
        TGui_Node* node = window->BrushImageButton;
        if (control != BrushControl::BrushImage)
            node = !colours                                 ? nullptr
                   : control == BrushControl::PrimarySwatch ? colours->PrimarySwatch
                                                            : colours->SecondarySwatch;
        if (node) node->Flash(1);
    }
    bool HideCloseButtonPopups() override
    {
        KVX_MainWindow* window = ApplicationWindow();
        if (!window) return false;
        // Entries may be null. The window is redrawn once, after the whole list is hidden.
        for (TGui_Node* popup : window->CloseButtonPopups)
            if (popup) popup->Hide();
        window->Redraw();
        // True means that there was a window, not that a popup was showing.
        return true;
    }
    bool ShowLibraryPopup(bool shapes) override
    {
        KVX_MainWindow* window = ApplicationWindow();
        if (!window) return false;
        window->ShowLibraryPopup(shapes);
        // Reports that a window took the request; whether the popup appeared isn't passed back.
        return true;
    }
    void HideLibraryPopups() override
    {
        if (KVX_MainWindow* window = ApplicationWindow()) window->HideLibraryPopups();
    }
    void ExportFormatChanged() override
    {
        // OnFormatClicked reads the selected row from the dialog's own list, so the request needs
        // no index.
        if (KVX_MainWindow* window = ApplicationWindow(); window && window->ExportWindow)
            window->ExportWindow->OnFormatClicked();
    }
    void ImportOptionsChanged() override
    {
        if (KVX_MainWindow* window = ApplicationWindow(); window && window->ImportWindow)
            window->ImportWindow->UpdateOptions();
    }
    void OpenCR2ExportWindow() override
    {
        // Open returns false inside the shell; that result is dropped here, so the caller doesn't
        // learn that nothing opened.
        if (KVX_MainWindow* window = ApplicationWindow(); window && window->CR2ExportWindow)
            window->CR2ExportWindow->Open();
    }
    void HideCR2ExportWindow() override
    {
        if (KVX_MainWindow* window = ApplicationWindow(); window && window->CR2ExportWindow)
            window->CR2ExportWindow->Hide();
    }
    void OpenOptionsWindow() override
    {
        if (KVX_MainWindow* window = ApplicationWindow(); window && window->OptionsWindow)
            window->OptionsWindow->Open();
    }
    bool OpenRenderOptionsWindow(uint32_t nodeID) override
    {
        KVX_MainWindow* window = ApplicationWindow();
        if (!window || !window->RenderOptionsWindow) return false;
        // When nodeID gives no node, the current viewport panel takes its place. If that is null
        // too, the test in the return keeps Open from being called and the request fails.
        TGui_Node* node = GetThingyAs<TGui_Node>(nodeID);
        if (!node) node = window->GetCurrentViewportPanel();
        return node && window->RenderOptionsWindow->Open(node);
    }
    bool ToggleToolPanel(KVX_PanelState panel) override
    {
        KVX_Gui* gui = ApplicationGui();
        if (!gui) return false;
        // The state counts as open at 0, the value OpenToolPanel stores. Any other value turns
        // into 0, and 0 turns into 1, so a state of 2 goes to 0, then 1, then 0. The states belong
        // to the GUI object, so this works without a main window.
        gui->PanelStates[panel] = gui->PanelStates[panel] ? 0 : 1;
        return true;
    }
    void OpenToolPanel(KVX_PanelState panel) override
    {
        // Stores the open state outright, so repeating the request changes nothing, unlike
        // ToggleToolPanel.
        if (KVX_Gui* gui = ApplicationGui()) gui->PanelStates[panel] = 0;
    }
    void OpenGroupsFolder() override
    {
        if (KVX_Gui* gui = ApplicationGui(); gui && gui->GroupsFolderState) gui->GroupsFolderState->SetCollapsed(false);
    }
};

// ShowSidePage stores its page number in CurrentTab without translating it, so numbers that differ
// would select the wrong tab. A mismatch stops the build instead.
static_assert(KVX_EngineWindow::ToolWindowPage == KVX_MainWindow::ToolWindowPage &&
                  KVX_EngineWindow::ManagerTreesPage == KVX_MainWindow::ManagerTreesPage &&
                  KVX_EngineWindow::MapsPage == KVX_MainWindow::MapsPage,
              "the side pages are numbered alike on both sides of the seam");

} // namespace

std::span<const KVX_EngineDialogRow> EngineDialogTable()
{
    // The span points at a constant array with static storage, so callers may keep it for the
    // whole run.
    return DialogTable;
}

KVX_EngineWindow& EngineWindowRequests()
{
    // Made on the first call and kept until the program ends. It has no data of its own and looks
    // the window up on each request, so a caller may hold the reference while main windows are
    // replaced.
    static WindowRequests requests;
    return requests;
}

namespace EngineDialogs {

// ==== the window host's dialog requests ====

void OpenRenameWindow(const KVX_RenameRequest& request)
{
    if (KVX_MainWindow* window = GetActiveMainWindow(); window && window->RenameWindow)
        window->RenameWindow->Open(request);
}

std::string RenameWindowText()
{
    KVX_MainWindow* window = GetActiveMainWindow();
    // With no window or no dialog the result is an empty string, which a caller can't tell from an
    // empty field.
    return window && window->RenameWindow ? window->RenameWindow->GetText() : std::string();
}

void OpenNewMapWindow(const KVX_NewMapRequest& request)
{
    if (KVX_MainWindow* window = GetActiveMainWindow(); window && window->NewMapWindow)
        window->NewMapWindow->Open(request);
}

KVX_NewMapRequest NewMapWindowFields()
{
    KVX_MainWindow* window = GetActiveMainWindow();
    // Without the dialog the caller gets a default-constructed request, not an error.
    return window && window->NewMapWindow ? window->NewMapWindow->GetFields() : KVX_NewMapRequest();
}

void CloseNewMapWindow()
{
    if (KVX_MainWindow* window = GetActiveMainWindow(); window && window->NewMapWindow) window->NewMapWindow->Close();
}

void RebuildLayerWindow()
{
    if (KVX_MainWindow* window = GetActiveMainWindow(); window && window->LayerWindow) window->LayerWindow->Rebuild();
}

// The second parameter is unnamed and ignored; the menu depends on the layer group alone.
void OpenLayerContextMenu(uint32_t layerGroupID, uint32_t)
{
    if (KVX_MainWindow* window = GetActiveMainWindow(); window && window->LayerWindow)
        window->LayerWindow->OpenLayerMenu(layerGroupID);
}

void ChooseImportFile(const std::string& path)
{
    KVX_MainWindow* window = GetActiveMainWindow();
    // An import must still happen when its dialog can't be shown, so inside the shell, or with no
    // window or dialog, the file is imported at once without asking for options. The tests run
    // left to right, which keeps the null window from being read.
    if (EmbeddedInShell || !window || !window->ImportWindow) KVX_ImportWindow::ImportAtOnce(path);
    else window->ImportWindow->Open(path);
}

void OpenExportWindow()
{
    // Unlike an import, an export has no path to fall back on, so without a usable dialog the
    // request does nothing.
    if (KVX_MainWindow* window = GetActiveMainWindow(); window && window->ExportWindow && !EmbeddedInShell)
        window->ExportWindow->Open();
}

} // namespace EngineDialogs

bool EngineEditFieldFocused()
{
    KVX_MainWindow* window = GetActiveMainWindow();
    // The cast gives null both when no node has the focus and when the focused node is of another
    // kind, so either case returns false.
    return window && dynamic_cast<TGui_EditField*>(window->GetFocusNode()) != nullptr;
}
