#pragma once
// The "Manager" page (secondary menu 1011): one tree control showing every manager tree as
// one tree, section after section (objects, materials with their channels, image maps,
// layers, display groups, morphs, polygon groups, selections, presets, hotkeys). Through it
// the user selects items (they become the engine's highlighted items and pick the action
// panel's item page), makes objects, morphs, layers and display groups current, expands
// and collapses groups, renames items in place, toggles the state of layers and display
// groups by their icon and moves items between groups by dragging.
//
// The tree is never edited in place: every change of the engine's trees is shown by a
// Rebuild. Expansion and selection live in the engine objects (collapsed and selected
// flags), so they survive every rebuild. The walks go by the trees' links and a stack kept
// on the heap, so a tree read from a file may be of any depth; the toolkit's tree shows its
// first MaxShownDepth levels.
//
// Map of this file:
//   the page
//   building the tree
//   selection
//   handlers
//   dragging
#include "foundation/TWEMStopwatch.h"
#include "gui/BaseWindowUtilitiesPanel.h"

#include <wx/dnd.h>
#include <wx/treebase.h>

#include <cstdint>
#include <unordered_map>
#include <vector>

class KVX_Thingy;
class KVX_TreeGroup;
class wxKeyEvent;
class wxMouseEvent;
class wxTreeCtrl;
class wxTreeEvent;

namespace KVX::GUI {

class ManagerTreePanel : public BaseWindowUtilitiesPanel {
public:
    // 38 underscores; the first four separators are bold.
    static constexpr const char* SeparatorText = "______________________________________";
    // What a drag from the tree carries, and all a drop on it accepts.
    static constexpr const char* DragText = "managerTreeCtrl";
    static constexpr int MaxShownDepth = 256;
    // No drag starts sooner after the press, in seconds.
    static constexpr double DragDelay = 0.1;

    explicit ManagerTreePanel(wxWindow* parent);
    ~ManagerTreePanel() override;

    // ==== the page ====
    // The title, the tree (its font, indent, pictures, background), the first Rebuild, the
    // handlers.
    void AddActionControls() override;
    // The managers' trees brought up to date, then the tree filled from them anew.
    void Rebuild();

    // ==== building the tree ====
    void AddGroupItems(const wxTreeItemId& parent, KVX_TreeGroup* group, bool reversed);
    // A material's channels below its item.
    void AddMaterialChannels(const wxTreeItemId& item, KVX_Thingy* object);
    // The enabled display groups 0 to 29 as the members of the display-group tree.
    void BuildDisplayGroupTree();
    void ApplyCollapsedState(const wxTreeItemId& item);
    // The tree's selection and expansion into the engine objects below item.
    void StoreTreeState(const wxTreeItemId& item);
    void UpdateItemImages(const wxTreeItemId& item);
    // The selected items below item, in display order.
    void CollectSelectedItems(const wxTreeItemId& item, std::vector<wxTreeItemId>& out);
    void UnselectSubtree(const wxTreeItemId& item);

    // ==== selection ====
    // The selected items become the highlighted items (and their trees' anchors), then the
    // action panel shows the item page.
    void SyncSelectionToEngine();
    // A click on a layer's or display group's icon cycles its state; false for anything else.
    bool ToggleItemState(const wxTreeItemId& item);
    // Only the object, selection, morph and layer sections take drops.
    void UpdateDropTarget();
    // A drop at the tree's client point: the selected items move into the group under it,
    // or before the layer under it. Refused as a whole (with a beep) across sections or when
    // a group would go into itself.
    void HandleDrop(int x, int y, const wxString& text);

    // ==== handlers ====
    void OnSelectionChanged(wxTreeEvent& event);
    void OnItemExpandedOrCollapsed(wxTreeEvent& event);
    void OnBeginLabelEdit(wxTreeEvent& event);
    void OnEndLabelEdit(wxTreeEvent& event);
    void OnLeftDown(wxMouseEvent& event);
    // F2 renames the focused item.
    void OnKeyDown(wxKeyEvent& event);
    void OnBeginDrag(wxTreeEvent& event);
    void UnbindHandlers();
    void BindHandlers();

    wxTreeCtrl* GetTree() const { return Tree; }
    // The object an item shows, looked up again; null for items without one or gone.
    KVX_Thingy* GetItemObject(const wxTreeItemId& item) const;
    // The first item showing the object with that id (invalid when none does).
    wxTreeItemId FindItem(uint32_t id) const;
    bool IsEditingLabel() const { return LabelEditing; }
    // Whether a drag would start now (the rules of OnBeginDrag).
    bool MayStartDrag() const;
    // Whether a drag of the tree's own items is under way: the only drop the tree takes.
    bool DraggingOwnItems() const { return OwnDrag; }
    // The depth warning comes once a run; the tests start again.
    static void ForgetDepthWarning();

private:
    void ConnectHandlers(bool bind);
    wxTreeItemId AddSeparatorItem(bool bold);
    // The item below the root that holds item.
    wxTreeItemId TopLevelItemOf(wxTreeItemId item) const;
    KVX_TreeGroup* GroupOfItem(const wxTreeItemId& item) const;
    // Whether every selected item may go into target; false beeps (a group into itself or
    // below itself, an item of another section).
    bool DropAllowed(const std::vector<wxTreeItemId>& moving, KVX_TreeGroup* target, const wxTreeItemId& targetItem);

    std::unordered_map<void*, uint32_t> ManagerTreeItemMap;
    wxTreeCtrl* Tree = nullptr;
    bool UserClick = false;
    bool LabelEditing = false;
    bool Bound = false;
    bool JustBuilt = false;
    bool OwnDrag = false;
    int SeparatorCount = 0;
    TWEMStopwatch DragStopwatch;
};

class ManagerDropTarget : public wxTextDropTarget {
public:
    explicit ManagerDropTarget(ManagerTreePanel* panel) : Panel(panel) {}
    bool OnDropText(wxCoord x, wxCoord y, const wxString& text) override;

private:
    ManagerTreePanel* Panel;
};

} // namespace KVX::GUI
