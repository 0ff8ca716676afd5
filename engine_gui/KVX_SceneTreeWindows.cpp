// The main window's part of the scene tree: the folder rows' toggles, the material and group
// rows' menus, the open material editors, and the two brush library pop-ups.
#include "core/KVX_Application.h"
#include "engine_gui/KVX_BrushTextureManagerNode.h"
#include "engine_gui/KVX_MainWindow.h"
#include "engine_gui/KVX_ObjectManagerNode.h"
#include "engine_gui/dialogs/KVX_SingleMaterialEditorWindow.h"
#include "foundation/EventQueue.h"
#include "foundation/KVX_TreeGroup.h"
#include "foundation/TWEMSystem.h"
#include "foundation/WEMEvent.h"
#include "tgui/TGui_Button.h"
#include "tgui/TGui_Menu.h"

#include <algorithm>

namespace {
namespace scene_tree {

constexpr int32_t PanelRefreshEvent = 12022;
constexpr int32_t ShapePickEvent = 14005, ImagePickEvent = 14006, LoadImageEvent = 11001, LoadShapeEvent = 11002;
constexpr int LibraryWidth = 300, ImageLibraryHeight = 350, ShapeLibraryHeight = 200;

// Opens a row's context menu at the pointer. False comes back only when the event, the active
// window or the menu is absent; a row that no longer exists gives true with no menu opened. The
// build member runs before Popup, so the menu is filled for this opening.
bool PopupRowMenu(WEMEvent* event, TGui_Menu* menu, void (KVX_MainWindow::*build)())
{
    KVX_MainWindow* window = GetActiveMainWindow();
    if (!event || !window || !menu) return false;
    auto* row = GetThingyAs<TGui_Node>(event->GetSourceObjectID());
    if (!row) return true;
    (window->*build)();
    // The event's position is added to the row's own screen position: a row at 400 with the
    // pointer 12 into it opens the menu at 412.
    menu->Popup(row->ScreenX + event->GetX(), row->ScreenY + event->GetY(), row);
    return true;
}

// Walks the window's two child lists, ordinary and floating, and hands on the children that are
// material editors; editors nested deeper are not reached. NextSibling is read after the visit, so
// a visitor must not delete or relink the editor it is given.
template <class Visit>
void ForEachEditor(const KVX_MainWindow& window, Visit visit)
{
    for (TGui_Node* list : {window.FirstChild, window.FirstFloatingChild})
        for (TGui_Node* child = list; child; child = child->NextSibling)
            if (auto* editor = dynamic_cast<KVX_SingleMaterialEditorWindow*>(child)) visit(*editor);
}

} // namespace scene_tree
} // namespace

// Flips the collapsed flag on the event's target, not on the row that sent it. No row is touched
// here: the posted refresh event leads to the new rows. An id that resolves to nothing is reported
// and changes no state.
bool KVX_MainWindow::ToggleFolderState(WEMEvent* event)
{
    using namespace scene_tree;
    auto* thingy = event ? GetThingyAs<TWEMThingy>(event->GetTargetObjectID()) : nullptr;
    if (!thingy) {
        WEMSystem().ShowError("%s", "Thingy == NULL");
        return false;
    }
    thingy->SetCollapsed(!thingy->IsCollapsed());
    PostEventID(PanelRefreshEvent);
    return true;
}

bool KVX_MainWindow::ShowMaterialsMenu(WEMEvent* event)
{
    using namespace scene_tree;
    KVX_MainWindow* window = GetActiveMainWindow();
    return window && PopupRowMenu(event, window->MaterialsMenu, &KVX_MainWindow::BuildMaterialsMenu);
}

bool KVX_MainWindow::ShowGroupsMenu(WEMEvent* event)
{
    using namespace scene_tree;
    KVX_MainWindow* window = GetActiveMainWindow();
    return window && PopupRowMenu(event, window->GroupsMenu, &KVX_MainWindow::BuildGroupsMenu);
}

// The first match wins, with the ordinary children looked at before the floating ones. Editors
// that are hidden or waiting for deletion do not count, so the result can be null although an
// editor for the material still exists. The walk has no early stop, hence the test on found.
KVX_SingleMaterialEditorWindow* KVX_MainWindow::FindMaterialEditor(uint32_t materialID) const
{
    using namespace scene_tree;
    KVX_SingleMaterialEditorWindow* found = nullptr;
    ForEachEditor(*this, [&](KVX_SingleMaterialEditorWindow& editor) {
        if (!found && !editor.DeletePending && editor.Visible && editor.MaterialID == materialID) found = &editor;
    });
    return found;
}

// Hidden editors are refreshed too, unlike in FindMaterialEditor, which passes over them.
void KVX_MainWindow::RefreshMaterialEditors()
{
    using namespace scene_tree;
    ForEachEditor(*this, [](KVX_SingleMaterialEditorWindow& editor) {
        if (!editor.DeletePending) editor.Refresh();
    });
}

void KVX_MainWindow::RebuildSceneTree(bool libraries)
{
    using namespace scene_tree;
    // The panel decides when its rows are really rebuilt; a panel nobody sees may put them off.
    if (ObjectManagerPanel) ObjectManagerPanel->RequestRebuild();
    if (!libraries) return;
    // A hidden pop-up is rebuilt as it is shown.
    for (KVX_BrushTextureManagerNode* library : {BrushImageLibrary, BrushShapeLibrary})
        if (library && library->Visible) library->Rebuild();
}

// Makes both pop-ups as children of this window, filled once and then hidden. Without an
// application or a tree the library gets tree id 0.
void KVX_MainWindow::BuildLibraryPopups()
{
    using namespace scene_tree;
    KVX_Application* app = GetApplication();
    auto make = [&](KVX_TopTreeGroup* tree, bool options, int height, int32_t pick, int32_t load) {
        auto* library = new KVX_BrushTextureManagerNode(this, tree ? tree->GetID() : 0, options);
        library->Width = LibraryWidth;
        library->Height = height;
        library->PickEventID = pick;
        library->LoadEventID = load;
        library->Rebuild();
        library->Hide();
        return library;
    };
    BrushImageLibrary =
        make(app ? app->BrushImageTree.get() : nullptr, true, ImageLibraryHeight, ImagePickEvent, LoadImageEvent);
    BrushShapeLibrary =
        make(app ? app->BrushShapeTree.get() : nullptr, false, ShapeLibraryHeight, ShapePickEvent, LoadShapeEvent);
}

void KVX_MainWindow::ShowLibraryPopup(bool shapes)
{
    using namespace scene_tree;
    KVX_BrushTextureManagerNode* library = shapes ? BrushShapeLibrary : BrushImageLibrary;
    TGui_Button* button = shapes ? BrushShapeButton : BrushImageButton;
    if (!library) return;
    HideLibraryPopups();
    // RebuildSceneTree passes over hidden libraries, so the rows may be out of date by now.
    library->Rebuild();
    int x = 0, y = 0;
    if (button) {
        // Window coordinates, 2 pixels right of the button and with the bottom edges level. With
        // the window at 100, 100 and a 40 x 20 button at 140, 500, a library 350 high goes to x =
        // 82, y = 70.
        x = button->ScreenX - ScreenX + button->Width + 2;
        y = button->ScreenY - ScreenY + button->Height - library->Height;
    }
    // The outer max wins, so in a window lower than the library the top edge stays at 0 and the
    // bottom is cut off.
    library->SetPosition(std::max(0, x), std::max(0, std::min(y, Height - library->Height)));
    library->Show();
    library->BringToFront();
    Redraw();
}

void KVX_MainWindow::HideLibraryPopups()
{
    using namespace scene_tree;
    for (KVX_BrushTextureManagerNode* library : {BrushImageLibrary, BrushShapeLibrary})
        if (library) library->Hide();
}
