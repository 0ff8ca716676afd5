// Map of this file:
//   walks              the engine's trees by their links, the toolkit's tree by a heap stack
//   the page
//   building the tree
//   selection
//   handlers           selection, expansion, renames, the press
//   dragging           drag start, drop target, drops
#include "gui/panels/ManagerTreePanel.h"

#include "core/HotkeyInfo.h"
#include "core/KVX_Application.h"
#include "core/KVX_HotkeyManager.h"
#include "core/KVX_Preset.h"
#include "core/KVX_PresetManager.h"
#include "core/KVX_WorkerManager.h"
#include "foundation/EventQueue.h"
#include "foundation/KVX_TreeGroup.h"
#include "foundation/StringUtils.h"
#include "foundation/TWEMLanguage.h"
#include "foundation/TWEMSystem.h"
#include "gui/EventDispatch.h"
#include "gui/KVX_WX_App.h"
#include "gui/MainWindow.h"
#include "gui/ManagerItemChecks.h"
#include "gui/MenuFrame.h"
#include "gui/WindowProperties.h"
#include "gui/panels/ManagerTreeIcons.h"
#include "materials/KVX_Layer.h"
#include "materials/KVX_LayerGroup.h"
#include "materials/KVX_LayerManager.h"
#include "materials/KVX_MapLayer.h"
#include "materials/KVX_MapManager.h"
#include "materials/KVX_MaterialManager.h"
#include "materials/TWEMMaterial.h"
#include "materials/TWEMMaterialChannel.h"
#include "materials/TWEMMaterialMapSource.h"
#include "mesh/TWEMGroup2.h"
#include "scene/KVX_MorphManager.h"
#include "scene/KVX_Object.h"
#include "scene/KVX_ObjectManager.h"
#include "scene/KVX_SelectionManager.h"
#include "scene/KVX_Union.h"
#include "scene/KVX_UtilityManager.h"
#include "scene/KVX_ViewportManager.h"

#include <wx/font.h>
#include <wx/imaglist.h>
#include <wx/treectrl.h>
#include <wx/utils.h>

#include <deque>
#include <optional>
#include <string>

namespace KVX::GUI {

namespace {

constexpr int TitleTextID = 883;
constexpr int TitleHintID = 884;
// The refused name is put into this text by FillTextSlot when a rename fails the name test.
constexpr int NameInUseTextID = 1215;
constexpr int EmptyGroupTextID = 1748;
// Posted after an accepted rename and at the end of a drop that was not refused, so that whatever
// lists the changed objects can follow.
constexpr int RefreshAllEvent = 15001;
constexpr int SelectedItemMode = 2;

// Shared by all panels in the process, not kept per panel: the nesting warning shows once, however
// often the tree is rebuilt, until ForgetDepthWarning clears it.
bool g_depthWarned = false;

KVX_WorkerManager* Managers()
{
    return GetManagers();
}

// The dispatcher off while the panel changes the tree itself.
class Suspended {
public:
    // The guard needs a dispatcher to refer to, so it sits in an optional that stays empty when
    // there is none. It ends with the enclosing scope, which is why callers open a block or
    // declare it at the top of a method.
    Suspended()
    {
        if (EventDispatch* dispatch = GetDispatcher()) Guard.emplace(*dispatch);
    }

private:
    std::optional<CommandSuspender> Guard;
};

// Without a dispatcher nothing can have suspended commands, so that case counts as enabled.
bool CommandsEnabled()
{
    const EventDispatch* dispatch = GetDispatcher();
    return !dispatch || dispatch->commandsEnabled;
}

// True means the object is not null, and ApplyCollapsedState relies on that when it reads the
// collapsed flag right after this test. Materials pass through the property that
// AddMaterialChannels sets on them.
bool ExpandsLikeAGroup(const KVX_Thingy* object)
{
    return dynamic_cast<const KVX_TreeGroup*>(object) || (object && object->GetBoolProperty("EXPANDABLE_ITEM"));
}

// ==== walks ====

// Every item below start (start itself first when asked), parents before their children, in
// display order. The stack of open levels lives on the heap.
template <class Visit>
void WalkItems(wxTreeCtrl& tree, const wxTreeItemId& start, bool withStart, Visit visit)
{
    // The visitor may change pictures, selection and expansion, but must not add or delete items:
    // the stack holds cookies into the child lists being walked.
    if (!start.IsOk()) return;
    if (withStart) visit(start);
    // Each entry pairs an open parent with the cookie of its own child enumeration, so a level
    // resumes where it stopped. For A with children B and C, followed by D, the walk visits A,
    // pushes it, visits B and C, finds no further child, pops A and asks start's cookie for the
    // next one, which is D.
    std::vector<std::pair<wxTreeItemId, wxTreeItemIdValue>> open;
    wxTreeItemIdValue cookie = nullptr;
    wxTreeItemId item = tree.GetFirstChild(start, cookie);
    open.emplace_back(start, cookie);
    while (true) {
        // No item means the level on top of the stack is finished. When the last entry, start
        // itself, is popped, the walk is over; a start without children ends here on the first
        // pass.
        if (!item.IsOk()) {
            open.pop_back();
            if (open.empty()) return;
            item = tree.GetNextChild(open.back().first, open.back().second);
            continue;
        }
        visit(item);
        // The false asks for direct children only; counting the whole subtree at every item would
        // make the walk far slower on deep trees.
        if (tree.GetChildrenCount(item, false) > 0) {
            wxTreeItemIdValue childCookie = nullptr;
            const wxTreeItemId child = tree.GetFirstChild(item, childCookie);
            open.emplace_back(item, childCookie);
            item = child;
            continue;
        }
        item = tree.GetNextChild(open.back().first, open.back().second);
    }
}

// What is current when the pictures are chosen.
struct Currents {
    // Zero and null stand for "nothing current" and stay in place when a manager is absent.
    uint32_t Object = 0, Morph = 0, Layer = 0;
    const KVX_Layer* DisplayGroup = nullptr;
};

// Read once before a walk or a build and passed along, so the managers are not asked again for
// every item.
Currents ReadCurrents()
{
    Currents c;
    KVX_WorkerManager* m = Managers();
    if (!m) return c;
    if (m->ObjectManager) c.Object = m->ObjectManager->GetCurrentObjectID();
    if (m->MorphManager) c.Morph = m->MorphManager->GetCurrentMorphUnionID();
    if (m->MapManager)
        if (const KVX_MapLayer* layer = TWEMMaterialMapSource::GetCurrentLayer(m->MapManager->GetLayerStack()))
            c.Layer = layer->GetID();
    if (m->LayerManager) c.DisplayGroup = m->LayerManager->GetCurrentDisplayGroup();
    return c;
}

// Locked wins over hidden when both are set. A locked current layer gives 9 + 3 = 12 and a hidden
// current one 10 + 3 = 13, which holds only while the three current pictures follow the three
// plain ones in the same order.
int StateImage(bool locked, bool hidden, bool current)
{
    const int image = locked ? IconLocked : hidden ? IconHidden : IconVisible;
    return current ? image + IconCurrentOffset : image;
}

// The picture the state of a current-able item asks for; nullopt for other items.
std::optional<int> StatePicture(const KVX_Thingy* object, const Currents& c)
{
    // The -1 differs from nullopt: it says that the item can be current but is not, so the caller
    // replaces a red bar left from before with the sheet. With nullopt the caller keeps the
    // picture the item has.
    if (dynamic_cast<const KVX_Object*>(object)) return object->GetID() == c.Object ? IconCurrent : -1;
    if (dynamic_cast<const KVX_MorphUnion*>(object)) return object->GetID() == c.Morph ? IconCurrent : -1;
    if (const auto* layer = dynamic_cast<const KVX_MapLayer*>(object))
        return StateImage(layer->IsLocked(), layer->IsHidden(), layer->GetID() == c.Layer);
    if (const auto* group = dynamic_cast<const KVX_Layer*>(object))
        return StateImage(group->IsLocked(), group->IsHidden(), group == c.DisplayGroup);
    return std::nullopt;
}

// Separators and items with empty text stay without a picture.
bool ShowsSheet(const wxString& text)
{
    return !text.empty() && text != ManagerTreePanel::SeparatorText;
}

// ==== rename tests ====

bool IsUniqueObjectName(const std::string& name, const KVX_Thingy* item)
{
    // The comparison ignores case and leaves out the item itself, so "Head" may become "head"
    // while a second object called "HEAD" is refused.
    KVX_WorkerManager* m = Managers();
    if (!m || !m->ObjectManager) return true;
    std::deque<KVX_Object*> objects;
    for (const KVX_Object* object : m->ObjectManager->GetObjects(objects, 0))
        if (object && static_cast<const KVX_Thingy*>(object) != item && CompareNoCase(object->GetName(), name) == 0)
            return false;
    return true;
}

// No other member of the tree bears the name, as typed or as it would be stored.
bool IsNameFreeInTree(KVX_TreeGroup* tree, const std::string& name, const KVX_Thingy* item)
{
    if (!tree) return true;
    // Both spellings are compared, because a typed name that differs from the others may become
    // equal to one of them once it is cleaned.
    const std::string stored = KVX_Thingy::CleanName(name);
    WEMList<KVX_Thingy*> members;
    KVX_TreeGroup::CollectAllMembers(tree, members);
    for (const KVX_Thingy* member : members) {
        if (!member || member == item) continue;
        const char* other = member->GetName() ? member->GetName() : "";
        if (CompareNoCase(other, name) == 0 || CompareNoCase(other, stored) == 0) return false;
    }
    return true;
}

// Each preset kind is tested against its own tree only, so a brush tile preset and a tool preset
// may bear the same name.
KVX_TreeGroup* PresetTreeOf(const KVX_Thingy* item)
{
    KVX_WorkerManager* m = Managers();
    KVX_PresetManager* presets = m ? m->PresetManager : nullptr;
    if (!presets) return nullptr;
    if (dynamic_cast<const KVX_BrushTilePreset*>(item)) return presets->GetBrushTilePresetTree();
    if (dynamic_cast<const KVX_ViewportPresetB*>(item)) return presets->GetViewportPresetTree();
    if (dynamic_cast<const KVX_ToolPreset*>(item)) return presets->GetToolPresetTree();
    return nullptr;
}

// The name test of the item's kind; kinds without one take any name.
bool IsRenameAllowed(const KVX_Thingy* item, const std::string& name)
{
    // The first kind that matches decides. A missing manager leaves nothing to compare with, and
    // the name then passes.
    KVX_WorkerManager* m = Managers();
    KVX_UtilityManager* utility = m ? m->UtilityManager : nullptr;
    if (dynamic_cast<const KVX_Object*>(item)) return IsUniqueObjectName(name, item);
    if (dynamic_cast<const KVX_MorphUnion*>(item)) return !utility || utility->IsMorphUnionNameFree(name, item);
    if (dynamic_cast<const KVX_SelectionUnion*>(item)) return !utility || utility->IsSelectionNameFree(name, item);
    if (dynamic_cast<const TWEMMaterial*>(item)) return !utility || utility->IsMaterialRenameFree(name, item);
    if (dynamic_cast<const TWEMGroup2*>(item)) return !utility || utility->IsGroupRenameFree(name, item);
    if (dynamic_cast<const KVX_MapLayer*>(item))
        return IsNameFreeInTree(m && m->MapManager ? m->MapManager->GetLayerStack() : nullptr, name, item);
    if (dynamic_cast<const KVX_Layer*>(item)) return IsDisplayGroupNameFree(name.c_str(), item);
    if (const auto* map = dynamic_cast<const TWEMMaterialMapSource*>(item))
        return !utility || utility->ValidateMapFileName(name, map, nullptr);
    if (KVX_TreeGroup* presets = PresetTreeOf(item)) return IsNameFreeInTree(presets, name, item);
    return true;
}

} // namespace

// ==== the page ====

ManagerTreePanel::ManagerTreePanel(wxWindow* parent) : BaseWindowUtilitiesPanel(parent) {}

// The tree control is a child window, which the toolkit destroys in the base class after this body
// has run. Unbinding here keeps a late tree event from reaching a panel that is already half
// destroyed.
ManagerTreePanel::~ManagerTreePanel()
{
    UnbindHandlers();
    ManagerTreeItemMap.clear();
}

void ManagerTreePanel::ForgetDepthWarning()
{
    g_depthWarned = false;
}

// The label and separator are placed first, since the tree takes the space from the cursor down to
// the panel's lower edge: with a height of 600 and the cursor at 40 it becomes 560 high. The lower
// limit of 1 keeps the size positive when the controls above already fill the panel.
void ManagerTreePanel::AddActionControls()
{
    SetTargetPanel(this);
    AddLabel(UIText(TitleTextID), UIText(TitleHintID), wxFONTWEIGHT_BOLD, 0);
    AddSeparator();
    int w = 0, h = 0;
    GetUnscaledSize(this, w, h);
    const int y = Cursor.GetY();
    Tree = new wxTreeCtrl(this, wxID_ANY, wxPoint(0, y), wxSize(w, std::max(h - y, 1)),
                          wxBORDER_NONE | wxTR_FULL_ROW_HIGHLIGHT | wxTR_HIDE_ROOT | wxTR_EDIT_LABELS | wxTR_MULTIPLE |
                              wxTR_LINES_AT_ROOT | wxTR_NO_LINES,
                          wxDefaultValidator, "Manager");
    SetControlFontSize(Tree, 15);
    Cursor.Advance(Tree);
    Cursor.NewLine();
    wxFont font = Tree->GetFont();
    // A width of 0 lets the toolkit choose the character width that suits the height.
    font.SetPixelSize(wxSize(0, font.GetPixelSize().GetHeight() - 2));
    Tree->SetFont(font);
    Tree->SetIndent(Tree->GetIndent() / 4);
    // AssignImageList hands the list over to the control, which deletes it; SetImageList would
    // leave that to the panel.
    Tree->AssignImageList(CreateTreeIcons(MainWindow::GetTreeIconSize()));
    if (GetParent()) Tree->SetBackgroundColour(GetParent()->GetBackgroundColour());
    ClearTargetPanel();
    // Rebuild ends with the handlers bound, and the Bound flag turns the call after it into a
    // no-op.
    Rebuild();
    BindHandlers();
}

// Brings the engine's trees up to date first, then makes every item anew from them, then restores
// expansion and selection from the flags in the objects. Item IDs do not survive this, so a
// wxTreeItemId kept from before must not be used afterwards.
void ManagerTreePanel::Rebuild()
{
    if (!Tree) return;
    KVX_WX_App* app = GetApp();
    if (app) app->FreezeWindows();
    // Deleting and selecting items sends tree events; with the handlers bound they would write
    // half-built states back to the engine.
    UnbindHandlers();
    KVX_WorkerManager* m = Managers();
    if (m) {
        // The trees must be synchronized before they are sorted, and both must be done before the
        // sections below read them.
        if (m->UtilityManager) m->UtilityManager->RebuildGroupTrees();
        if (m->SelectionManager) m->SelectionManager->SynchronizeSelectionUnions();
        if (m->MorphManager) m->MorphManager->SynchronizeMorphUnions();
        if (m->ObjectManager) KVX_ManagerTreeServices::SortTree(m->ObjectManager->GetObjectTree(), true, true);
        if (m->SelectionManager) KVX_ManagerTreeServices::SortTree(m->SelectionManager->GetSelectionTree(), true, true);
        if (m->MorphManager) KVX_ManagerTreeServices::SortTree(m->MorphManager->GetMorphTree(), true, true);
    }
    // The toolkit's tree lays itself out once, when it thaws, not after every expansion.
    Tree->Freeze();
    {
        // The block ends the suspension before the tree thaws and before the selection goes to the
        // engine.
        Suspended suspend;
        // The map is keyed by item IDs that the next line makes invalid, so the two are emptied
        // together.
        ManagerTreeItemMap.clear();
        Tree->DeleteAllItems();
        SeparatorCount = 0;
        const wxTreeItemId root = Tree->AddRoot("root");
        // A section whose manager or tree is missing is left out, while its separators stay.
        const auto section = [&](KVX_TreeGroup* tree) {
            if (tree) AddGroupItems(root, tree, tree->GetBoolProperty("DISPLAY_REVERSED"));
        };
        if (m) {
            section(m->ObjectManager ? m->ObjectManager->GetObjectTree() : nullptr);
            section(m->MaterialManager ? m->MaterialManager->GetMaterialTree() : nullptr);
            section(m->MapManager ? m->MapManager->GetMapTree() : nullptr);
            AddSeparatorItem(true);
            section(m->MapManager ? m->MapManager->GetLayerStack() : nullptr);
            // The display group tree is only a listing of the layer manager's slots and has to be
            // refilled before its section is read, as the hotkey tree is further down.
            BuildDisplayGroupTree();
            section(m->LayerManager ? m->LayerManager->GetDisplayGroupTree() : nullptr);
            AddSeparatorItem(true);
            section(m->MorphManager ? m->MorphManager->GetMorphTree() : nullptr);
            section(m->UtilityManager ? m->UtilityManager->GetGroupTree() : nullptr);
            AddSeparatorItem(true);
            section(m->SelectionManager ? m->SelectionManager->GetSelectionTree() : nullptr);
            if (KVX_PresetManager* presets = m->PresetManager) {
                section(presets->GetBrushTilePresetTree());
                section(presets->GetViewportPresetTree());
                section(presets->GetToolPresetTree());
            }
            AddSeparatorItem(true);
            if (m->HotkeyManager) {
                m->HotkeyManager->BuildHotkeyTree();
                section(m->HotkeyManager->GetHotkeyTree());
            }
            AddSeparatorItem(false);
            Tree->AppendItem(root, "");
        }
        // Runs after all sections are in place, because an item can open only once it has
        // children.
        ApplyCollapsedState(root);
    }
    Tree->Thaw();
    UpdateDropTarget();
    // The items got their pictures as they were made, by UpdateItemImages' rules.
    JustBuilt = true;
    // Passes the restored selection on as highlighted IDs and the action panel's mode. JustBuilt
    // makes it skip writing the states back.
    SyncSelectionToEngine();
    JustBuilt = false;
    BindHandlers();
}

// ==== building the tree ====

wxTreeItemId ManagerTreePanel::AddSeparatorItem(bool bold)
{
    // Separators hang directly below the root and get no entry in ManagerTreeItemMap.
    // GetItemObject therefore returns null for them, which is how clicks, drops and state storage
    // pass them by.
    const wxTreeItemId item = Tree->AppendItem(Tree->GetRootItem(), SeparatorText);
    if (bold) Tree->SetItemBold(item, true);
    ++SeparatorCount;
    return item;
}

// The group's items, its child groups and its members, by the tree's links: down through
// the first child, on through the next sibling, up through the parent when a level ends. A
// group's members follow its child groups, so they are added as the walk leaves the group.
void ManagerTreePanel::AddGroupItems(const wxTreeItemId& parent, KVX_TreeGroup* group, bool reversed)
{
    if (!Tree || !group || !parent.IsOk()) return;
    // Suspensions nest: Rebuild already holds one, and this one covers any other caller.
    Suspended suspend;
    const auto enter = [&](KVX_TreeGroup* g, const wxTreeItemId& under) {
        const wxTreeItemId item = Tree->AppendItem(under, wxString::FromUTF8(g->GetName() ? g->GetName() : ""),
                                                   g->IsCollapsed() ? IconFolderClosed : IconFolderOpen);
        if (g->IsSelected()) {
            // Cleared before the selection call, so that a selection event caused by the panel is
            // not taken for the user's click.
            UserClick = false;
            Tree->SelectItem(item);
        }
        // The map stores object IDs rather than pointers; GetItemObject looks the object up anew
        // on each use.
        ManagerTreeItemMap[item.GetID()] = g->GetID();
        return item;
    };
    // Each item gets its picture as it is made: setting one later measures its text again.
    const Currents currents = ReadCurrents();
    const auto leave = [&](KVX_TreeGroup* g, const wxTreeItemId& item) {
        // In a reversed section each member goes in at position 0, so members x, y, z show as z,
        // y, x, and they stand above the child groups added earlier. Otherwise they are appended
        // below the child groups.
        for (KVX_Thingy* member : g->GetMembers()) {
            if (!member) continue;
            const wxString name = wxString::FromUTF8(member->GetName() ? member->GetName() : "");
            int image = StatePicture(member, currents).value_or(-1);
            // The triangle is chosen here so that AddMaterialChannels finds the right picture in
            // place and need not set it again.
            if (const auto* material = dynamic_cast<const TWEMMaterial*>(member))
                image = material->IsCollapsed() ? IconCollapsed : IconExpanded;
            if (image < 0 && ShowsSheet(name)) image = IconSheet;
            const wxTreeItemId m =
                reversed ? Tree->InsertItem(item, 0, name, image) : Tree->AppendItem(item, name, image);
            if (member->IsSelected()) {
                UserClick = false;
                Tree->SelectItem(m);
            }
            ManagerTreeItemMap[m.GetID()] = member->GetID();
            AddMaterialChannels(m, member);
        }
        // The placeholder gives an empty group a child, so that it can still be opened and closed.
        // It is not in the map and so stands for no object.
        if (Tree->GetChildrenCount(item, false) == 0)
            Tree->AppendItem(item, wxString::FromUTF8(UIText(EmptyGroupTextID)), IconSheet);
    };

    KVX_TreeGroup* g = group;
    wxTreeItemId item = enter(g, parent);
    int depth = 1;
    bool clipped = false;
    while (true) {
        KVX_TreeGroup* child = g->GetFirstChildGroup();
        // Groups at the deepest shown level keep their item and members, but their child groups
        // are skipped. If the limit were 3, groups at depths 1 to 3 would appear and the first at
        // depth 4 would set clipped.
        if (child && depth >= MaxShownDepth) {
            clipped = true;
            child = nullptr;
        }
        if (child) {
            g = child;
            item = enter(g, item);
            ++depth;
            continue;
        }
        // The level ends: finish groups upward until one has a next sibling.
        while (true) {
            // For a group A with child groups B and C the calls run enter A, enter B, leave B,
            // enter C, leave C, leave A. Each group is left exactly once, after all its shown
            // child groups.
            leave(g, item);
            // Tested before the sibling link, so the walk ends at the group it was given and does
            // not run on into that group's own siblings.
            if (g == group) goto done;
            if (KVX_TreeGroup* next = g->GetNextSiblingGroup()) {
                g = next;
                // The sibling hangs below the same parent item, so depth stays as it is; only the
                // steps down and up change it.
                item = enter(g, Tree->GetItemParent(item));
                break;
            }
            g = g->GetParentGroup();
            item = Tree->GetItemParent(item);
            --depth;
            if (!g) goto done;
        }
    }
done:
    if (clipped && !g_depthWarned) {
        g_depthWarned = true;
        WEMSystem().ShowWarning(
            "The tree \"%s\" is nested deeper than %d levels; the Manager shows its first %d levels.",
            group->GetName() ? group->GetName() : "", MaxShownDepth, MaxShownDepth);
    }
}

// Called for every member and does nothing unless it is a material. The property set here is what
// makes ExpandsLikeAGroup and the expansion handler treat the material's item as one that opens.
void ManagerTreePanel::AddMaterialChannels(const wxTreeItemId& item, KVX_Thingy* object)
{
    auto* material = dynamic_cast<TWEMMaterial*>(object);
    if (!material || !Tree) return;
    material->SetBoolProperty("EXPANDABLE_ITEM", true);
    const int image = material->IsCollapsed() ? IconCollapsed : IconExpanded;
    if (Tree->GetItemImage(item) != image) Tree->SetItemImage(item, image);
    // Channels are appended in their own order, also when the section around them is shown
    // reversed.
    for (TWEMMaterialChannel* channel : material->GetChannels()) {
        if (!channel) continue;
        const wxTreeItemId c =
            Tree->AppendItem(item, wxString::FromUTF8(channel->GetName() ? channel->GetName() : ""), IconSheet);
        ManagerTreeItemMap[c.GetID()] = channel->GetID();
    }
}

void ManagerTreePanel::BuildDisplayGroupTree()
{
    KVX_WorkerManager* m = Managers();
    KVX_LayerManager* layers = m ? m->LayerManager : nullptr;
    KVX_TopTreeGroup* tree = layers ? layers->GetDisplayGroupTree() : nullptr;
    if (!tree) return;
    // The layer manager owns the groups: the tree only lists them.
    tree->ClearMembersEverywhere();
    tree->DeleteChildren();
    // The loop stops before the slot HiddenGroup, so that group is not listed; groups that are not
    // enabled are left out too.
    for (int32_t slot = 0; slot < KVX_LayerManager::HiddenGroup; ++slot) {
        KVX_Layer* group = layers->GetDisplayGroup(slot);
        if (!group || !group->IsEnabled()) continue;
        // OnBeginLabelEdit reads this property and vetoes the edit, which keeps the first group's
        // name fixed.
        if (slot == 0) group->SetBoolProperty("NO_RENAME", true);
        tree->AddMember(group);
    }
}

// Carries the collapsed flags from the objects to the control; StoreTreeState goes the other way.
// The start item is left out, since Rebuild passes the hidden root, which cannot be collapsed.
void ManagerTreePanel::ApplyCollapsedState(const wxTreeItemId& item)
{
    if (!Tree) return;
    Suspended suspend;
    WalkItems(*Tree, item, false, [this](const wxTreeItemId& child) {
        // Only an item with children can open.
        if (!Tree->ItemHasChildren(child)) return;
        const KVX_Thingy* object = GetItemObject(child);
        if (!ExpandsLikeAGroup(object)) return;
        if (object->IsCollapsed()) Tree->Collapse(child);
        else Tree->Expand(child);
    });
}

// Writes selection and expansion from the control into the objects, where the next Rebuild finds
// them. It must not run on a tree that does not yet show the engine's states, or it would
// overwrite them.
void ManagerTreePanel::StoreTreeState(const wxTreeItemId& item)
{
    if (!Tree) return;
    WalkItems(*Tree, item, true, [this](const wxTreeItemId& at) {
        KVX_Thingy* object = GetItemObject(at);
        if (!object) return;
        object->SetSelected(Tree->IsSelected(at));
        // Only an item with children can be open.
        if (Tree->ItemHasChildren(at) && ExpandsLikeAGroup(object)) object->SetCollapsed(!Tree->IsExpanded(at));
    });
}

// Renews the pictures after something else became current or a layer's state changed. The former
// current object gets -1 from StatePicture and then the sheet, while folders and materials keep
// what they have.
void ManagerTreePanel::UpdateItemImages(const wxTreeItemId& item)
{
    if (!Tree || !item.IsOk()) return;
    const Currents currents = ReadCurrents();
    const wxTreeItemId root = Tree->GetRootItem();
    WalkItems(*Tree, item, true, [&](const wxTreeItemId& at) {
        if (at == root) return;
        int image = Tree->GetItemImage(at);
        if (const std::optional<int> state = StatePicture(GetItemObject(at), currents)) image = *state;
        if (image < 0 && ShowsSheet(Tree->GetItemText(at))) image = IconSheet;
        // Only a real change is set, because each setting makes the toolkit measure the item
        // again.
        if (image != Tree->GetItemImage(at)) Tree->SetItemImage(at, image);
    });
}

// Adds to out without clearing it, in display order. The start item itself is left out.
void ManagerTreePanel::CollectSelectedItems(const wxTreeItemId& item, std::vector<wxTreeItemId>& out)
{
    if (!Tree) return;
    Suspended suspend;
    if (item == Tree->GetRootItem()) {
        // The toolkit keeps them in display order already.
        wxArrayTreeItemIds selections;
        Tree->GetSelections(selections);
        for (size_t i = 0; i < selections.size(); ++i)
            if (selections[i] != item) out.push_back(selections[i]);
        return;
    }
    // The toolkit's list covers the whole tree, so a selection limited to one branch is found by
    // walking that branch.
    WalkItems(*Tree, item, false, [&](const wxTreeItemId& at) {
        if (Tree->IsSelected(at)) out.push_back(at);
    });
}

void ManagerTreePanel::UnselectSubtree(const wxTreeItemId& item)
{
    if (!Tree) return;
    WalkItems(*Tree, item, true, [this](const wxTreeItemId& at) {
        if (!Tree->IsSelected(at)) return;
        UserClick = false;
        Tree->UnselectItem(at);
    });
}

// Null for an invalid item, a separator, an empty group's placeholder or the root, so every caller
// has to test the result.
KVX_Thingy* ManagerTreePanel::GetItemObject(const wxTreeItemId& item) const
{
    if (!item.IsOk()) return nullptr;
    const auto found = ManagerTreeItemMap.find(item.GetID());
    return found == ManagerTreeItemMap.end() ? nullptr : GetThingyAs<KVX_Thingy>(found->second);
}

// Searches in display order and returns the first match, or an invalid item when there is none.
// The walk has no early exit: after a match the remaining visits just return. An ID of 0 is taken
// as no object.
wxTreeItemId ManagerTreePanel::FindItem(uint32_t id) const
{
    wxTreeItemId found;
    if (!Tree || !id) return found;
    WalkItems(*Tree, Tree->GetRootItem(), false, [&](const wxTreeItemId& at) {
        if (found.IsOk()) return;
        const auto entry = ManagerTreeItemMap.find(at.GetID());
        if (entry != ManagerTreeItemMap.end() && entry->second == id) found = at;
    });
    return found;
}

// Climbs until the parent is the hidden root. For root > section > folder > object it returns the
// section; a section returns itself and an invalid item stays invalid. Two items belong to the
// same section exactly when their results are equal.
wxTreeItemId ManagerTreePanel::TopLevelItemOf(wxTreeItemId item) const
{
    const wxTreeItemId root = Tree->GetRootItem();
    while (item.IsOk() && Tree->GetItemParent(item).IsOk() && Tree->GetItemParent(item) != root)
        item = Tree->GetItemParent(item);
    return item;
}

KVX_TreeGroup* ManagerTreePanel::GroupOfItem(const wxTreeItemId& item) const
{
    return dynamic_cast<KVX_TreeGroup*>(GetItemObject(item));
}

// ==== selection ====

void ManagerTreePanel::SyncSelectionToEngine()
{
    if (!Tree) return;
    KVX_WX_App* app = GetApp();
    if (app) app->FreezeWindows();
    UnbindHandlers();
    KVX_WorkerManager* m = Managers();
    KVX_UtilityManager* utility = m ? m->UtilityManager : nullptr;
    // The old list is emptied first, so the IDs added below are exactly those of the present
    // selection.
    if (utility) utility->ClearHighlightedIDs();
    std::vector<wxTreeItemId> selected;
    CollectSelectedItems(Tree->GetRootItem(), selected);
    bool anchored = false;
    for (const wxTreeItemId& item : selected) {
        KVX_Thingy* object = GetItemObject(item);
        if (!object) continue;
        // The anchor is the first selected object in display order that is not a group. It is
        // stored in the top group of the tree that holds it; later selected objects leave it
        // alone.
        if (!anchored && !dynamic_cast<KVX_TreeGroup*>(object)) {
            anchored = true;
            if (KVX_TreeGroup* group = GroupOfItem(Tree->GetItemParent(item)))
                if (KVX_TopTreeGroup* top = group->GetTopTreeGroup()) top->SetAnchorID(object->GetID());
        }
        if (utility) utility->AddHighlightedID(object->GetID());
    }
    // A tree just built from the engine's states holds them already: storing them back is
    // a walk of every item that changes nothing.
    if (!JustBuilt) StoreTreeState(Tree->GetRootItem());
    if (app) app->SetActionPanelMode(SelectedItemMode);
    BindHandlers();
}

// Returns true when a click on the picture has been used up as a state change, false when the item
// is no layer or display group and the click should go on as a normal press.
bool ManagerTreePanel::ToggleItemState(const wxTreeItemId& item)
{
    KVX_WorkerManager* m = Managers();
    KVX_Thingy* object = GetItemObject(item);
    if (!m || !m->LayerManager || !object) return false;
    if (auto* group = dynamic_cast<KVX_Layer*>(object)) {
        // The flag tells the layer manager whether the clicked item is part of the selection.
        m->LayerManager->ToggleDisplayGroupState(group, Tree->IsSelected(item));
        UpdateItemImages(Tree->GetRootItem());
        return true;
    }
    if (auto* layer = dynamic_cast<KVX_MapLayer*>(object)) {
        m->LayerManager->ApplyMapLayerState(layer, Tree->IsSelected(item));
        UpdateItemImages(Tree->GetRootItem());
        if (MainWindow* frame = GetMainFrame()) frame->RefreshLayerBox();
        return true;
    }
    return false;
}

// ==== handlers ====

void ManagerTreePanel::UnbindHandlers()
{
    // Bound is a flag, not a count. An inner BindHandlers, such as the one at the end of
    // SyncSelectionToEngine, ends the unbound stretch of its caller as well, so work that must not
    // send events to the panel belongs before that call.
    if (!Tree || !Bound) return;
    Bound = false;
    ConnectHandlers(false);
}

void ManagerTreePanel::BindHandlers()
{
    // Binding twice would make the toolkit call each handler twice for one event; the flag
    // prevents it.
    if (!Tree || Bound) return;
    Bound = true;
    ConnectHandlers(true);
}

// One list for both ways, so they cannot drift apart.
void ManagerTreePanel::ConnectHandlers(bool bind)
{
    // The toolkit finds a binding to remove by event type, method and sink, so all three must be
    // the same as when it was bound.
    const auto hook = [&](const auto& type, auto handler) {
        if (bind) Tree->Bind(type, handler, this);
        else Tree->Unbind(type, handler, this);
    };
    hook(wxEVT_TREE_SEL_CHANGED, &ManagerTreePanel::OnSelectionChanged);
    hook(wxEVT_TREE_ITEM_EXPANDED, &ManagerTreePanel::OnItemExpandedOrCollapsed);
    hook(wxEVT_TREE_ITEM_COLLAPSED, &ManagerTreePanel::OnItemExpandedOrCollapsed);
    hook(wxEVT_TREE_BEGIN_LABEL_EDIT, &ManagerTreePanel::OnBeginLabelEdit);
    hook(wxEVT_TREE_END_LABEL_EDIT, &ManagerTreePanel::OnEndLabelEdit);
    hook(wxEVT_LEFT_DOWN, &ManagerTreePanel::OnLeftDown);
    hook(wxEVT_TREE_BEGIN_DRAG, &ManagerTreePanel::OnBeginDrag);
    hook(wxEVT_KEY_DOWN, &ManagerTreePanel::OnKeyDown);
}

void ManagerTreePanel::OnSelectionChanged(wxTreeEvent& event)
{
    // OnLeftDown sets the flag and the first selection event after it uses it up. Further events
    // from the same press, and those caused by the panel's own calls, return here.
    if (!UserClick) return;
    UserClick = false;
    if (!CommandsEnabled()) return;
    KVX_WX_App* app = GetApp();
    if (app) app->FreezeWindows();
    UnbindHandlers();
    const wxTreeItemId item = event.GetItem();
    const wxTreeItemId root = Tree->GetRootItem();
    // A selection stays within one section: when an item is selected, all other top-level branches
    // are unselected. Adding a morph to selected objects thus drops the objects. Clicking an item
    // out of the selection skips this step.
    if (item.IsOk() && Tree->IsSelected(item)) {
        const wxTreeItemId top = TopLevelItemOf(item);
        wxTreeItemIdValue cookie = nullptr;
        for (wxTreeItemId other = Tree->GetFirstChild(root, cookie); other.IsOk();
             other = Tree->GetNextChild(root, cookie))
            if (other != top) UnselectSubtree(other);
    }
    wxArrayTreeItemIds selections;
    KVX_Thingy* object = GetItemObject(item);
    KVX_WorkerManager* m = Managers();
    // Only a single selected item changes what is current; with several selected the current
    // object, morph or layer stays.
    if (m && object && Tree->GetSelections(selections) == 1) {
        bool changed = false;
        if (auto* o = dynamic_cast<KVX_Object*>(object); o && m->ObjectManager) {
            // Setting something current is skipped when it already is, which also spares the walk
            // that renews the pictures.
            if (m->ObjectManager->GetCurrentObjectID() != o->GetID()) {
                m->ObjectManager->SetCurrentObject(o);
                changed = true;
            }
        } else if (auto* u = dynamic_cast<KVX_MorphUnion*>(object); u && m->MorphManager) {
            if (m->MorphManager->GetCurrentMorphUnionID() != u->GetID()) {
                m->MorphManager->SetCurrentMorph(u);
                changed = true;
            }
        } else if (auto* layer = dynamic_cast<KVX_MapLayer*>(object); layer && m->MapManager) {
            KVX_MapLayerGroup* stack = m->MapManager->GetLayerStack();
            if (stack && TWEMMaterialMapSource::GetCurrentLayer(stack) != layer) {
                stack->SetCurrentLayer(layer);
                m->MapManager->RefreshCurrentMapLayers();
                if (MainWindow* frame = GetMainFrame()) frame->RefreshLayerBox();
                changed = true;
            }
        } else if (auto* group = dynamic_cast<KVX_Layer*>(object); group && m->LayerManager) {
            if (m->LayerManager->GetCurrentDisplayGroup() != group) {
                m->LayerManager->SetCurrentDisplayGroup(group->Number, true);
                changed = true;
            }
        }
        if (changed) UpdateItemImages(root);
    }
    // Comes after the current object has been set and other sections have been unselected, so the
    // engine receives the final selection.
    SyncSelectionToEngine();
    UpdateDropTarget();
    BindHandlers();
    if (app) app->ApplyUIScale();
}

// Serves both events and reads the new state from the control. The flag is stored at once, so a
// later Rebuild restores the same view.
void ManagerTreePanel::OnItemExpandedOrCollapsed(wxTreeEvent& event)
{
    const wxTreeItemId item = event.GetItem();
    KVX_Thingy* object = GetItemObject(item);
    if (!object) return;
    const bool expanded = Tree->IsExpanded(item);
    if (dynamic_cast<KVX_TreeGroup*>(object)) {
        object->SetCollapsed(!expanded);
        // The toolkit keeps separate pictures for the expanded and the normal state of an item,
        // and a folder sets the one that applies now. Materials change only their normal picture.
        if (expanded) Tree->SetItemImage(item, IconFolderOpen, wxTreeItemIcon_Expanded);
        else Tree->SetItemImage(item, IconFolderClosed, wxTreeItemIcon_Normal);
    } else if (object->GetBoolProperty("EXPANDABLE_ITEM")) {
        object->SetCollapsed(!expanded);
        Tree->SetItemImage(item, expanded ? IconExpanded : IconCollapsed);
    }
    // Rows moved: the control log lists the frame again when it thaws.
    KVX_WX_App* app = GetApp();
    if (MenuFrame* menu = app ? app->GetMenuFrame() : nullptr) {
        app->FreezeWindows();
        menu->ControlsChanged = true;
    }
}

void ManagerTreePanel::OnBeginLabelEdit(wxTreeEvent& event)
{
    const KVX_Thingy* object = GetItemObject(event.GetItem());
    if (object && object->GetBoolProperty("NO_RENAME")) event.Veto();
    LabelEditing = true;
}

// A veto makes the toolkit put the old text back. The tests run from cheap to costly: cancelled or
// empty, unchanged, ill-formed, then in use by another item.
void ManagerTreePanel::OnEndLabelEdit(wxTreeEvent& event)
{
    LabelEditing = false;
    const std::string label = WxToCString(event.GetLabel());
    if (event.IsEditCancelled() || label.empty()) {
        event.Veto();
        return;
    }
    KVX_Thingy* object = GetItemObject(event.GetItem());
    if (!object) return;
    // The item's own name again changes nothing, so no test can refuse it.
    if (label == (object->GetName() ? object->GetName() : "")) return;
    if (const std::string problem = KVX_Thingy::TypedNameProblem(label); !problem.empty()) {
        event.Veto();
        WEMSystem().ShowMessage("%s", problem.c_str());
        return;
    }
    if (!IsRenameAllowed(object, label)) {
        event.Veto();
        WEMSystem().ShowMessage("%s", FillTextSlot(NameInUseTextID, label).c_str());
        return;
    }
    // The name is passed as an argument to "%s", so a percent sign typed by the user is stored as
    // text and not read as a format.
    object->SetName("%s", label.c_str());
    // The sorted sections and the pages that show the name follow.
    PostEventID(RefreshAllEvent);
}

void ManagerTreePanel::OnKeyDown(wxKeyEvent& event)
{
    // The toolkit's own tree on this platform starts no rename by key.
    const wxTreeItemId item = Tree->GetFocusedItem();
    // F2 works on the focused item, which may differ from the selected ones. Any other key is
    // skipped on, so the toolkit's own navigation keeps working.
    if (event.GetKeyCode() == WXK_F2 && !event.HasAnyModifiers() && item.IsOk() && !LabelEditing) {
        Tree->EditLabel(item);
        return;
    }
    event.Skip();
}

void ManagerTreePanel::OnLeftDown(wxMouseEvent& event)
{
    int flags = 0;
    const wxTreeItemId item = Tree->HitTest(event.GetPosition(), flags);
    if (item.IsOk()) {
        // Returning without Skip keeps the press from the toolkit, so separators and placeholders
        // can be neither selected nor dragged by the mouse.
        if (!GetItemObject(item)) return;
        // A click on a layer's picture changes its state and ends here, so the selection stays as
        // it was.
        if ((flags & wxTREE_HITTEST_ONITEMICON) && ToggleItemState(item)) return;
    }
    UserClick = true;
    // Starts the time that MayStartDrag compares with DragDelay.
    DragStopwatch.Start();
    event.Skip();
}

// ==== dragging ====

bool ManagerTreePanel::MayStartDrag() const
{
    if (!Tree || LabelEditing) return false;
    // A drag counts only when the press is at least DragDelay old, so a quick click with a slight
    // movement of the mouse remains a click.
    if (!DragStopwatch.IsRunning() || DragStopwatch.Elapsed() < DragDelay) return false;
    // Shift and Control extend or change a multiple selection, and a drag begun with them held
    // would get in the way.
    if (wxGetKeyState(WXK_ALT) || wxGetKeyState(WXK_SHIFT) || wxGetKeyState(WXK_CONTROL)) return false;
    wxArrayTreeItemIds selections;
    Tree->GetSelections(selections);
    // Items directly below the root are the sections themselves; one of them in the selection
    // stops the whole drag.
    const wxTreeItemId root = Tree->GetRootItem();
    for (size_t i = 0; i < selections.size(); ++i)
        if (Tree->GetItemParent(selections[i]) == root) return false;
    return true;
}

// The toolkit's own item drag starts only if the handler allows the event. It is not allowed here;
// a text drag with the panel's marker runs instead.
void ManagerTreePanel::OnBeginDrag(wxTreeEvent&)
{
    if (!MayStartDrag()) return;
    wxTextDataObject data(DragText);
    wxDropSource source(data, this);
    // The drop runs inside the drag's own event loop; what it discards waits for it.
    NestedLoopScope scope;
    // DoDragDrop returns only when the drag has ended, and HandleDrop runs inside it. The flag is
    // therefore set exactly while a drop can come from this tree, and OnDropText refuses a drop at
    // any other time.
    OwnDrag = true;
    source.DoDragDrop(wxDrag_AllowMove);
    OwnDrag = false;
}

void ManagerTreePanel::UpdateDropTarget()
{
    if (!Tree) return;
    std::vector<wxTreeItemId> ordered;
    CollectSelectedItems(Tree->GetRootItem(), ordered);
    const KVX_Thingy* first = ordered.empty() ? nullptr : GetItemObject(ordered.front());
    // The first selected item decides for the whole selection. The control owns its drop target
    // and deletes the former one when a new one or null is set, so the panel keeps no pointer to
    // it.
    if (first && IsManagerTreeItem(first)) Tree->SetDropTarget(new ManagerDropTarget(this));
    else Tree->SetDropTarget(nullptr);
}

bool ManagerDropTarget::OnDropText(wxCoord x, wxCoord y, const wxString& text)
{
    // Another program may drop any text, the tree's own marker too: it moves nothing.
    if (!Panel || !Panel->DraggingOwnItems()) return false;
    // The result only says that the text was taken; HandleDrop may still refuse the move.
    Panel->HandleDrop(x, y, text);
    return true;
}

bool ManagerTreePanel::DropAllowed(const std::vector<wxTreeItemId>& moving, KVX_TreeGroup* target,
                                   const wxTreeItemId& targetItem)
{
    // Objects stay in their kind's section: every moving item must have the same top-level item as
    // the target.
    const wxTreeItemId section = TopLevelItemOf(targetItem);
    for (const wxTreeItemId& item : moving)
        if (TopLevelItemOf(item) != section) return false;
    // Checked before anything moves: a refused drop changes nothing at all.
    for (const wxTreeItemId& item : moving) {
        const auto* group = dynamic_cast<const KVX_TreeGroup*>(GetItemObject(item));
        // A group dropped on itself or into one of its own descendants would become its own
        // ancestor and cut the branch off from the tree.
        if (group && (group == target || TWEMTreeNode::Contains(group, target))) return false;
    }
    return true;
}

// Moves the present selection into the group under the mouse. The text serves only as a marker of
// what kind of drop this is; which items move is read from the control.
void ManagerTreePanel::HandleDrop(int x, int y, const wxString& text)
{
    if (!Tree) return;
    if (KVX_WX_App* app = GetApp()) app->FreezeWindows();
    if (text.empty()) return;
    int flags = 0;
    const wxTreeItemId target = Tree->HitTest(wxPoint(x, y), flags);
    KVX_Thingy* targetObject = target.IsOk() ? GetItemObject(target) : nullptr;
    // A drop on one of the selected items moves nothing and posts no refresh.
    if (target.IsOk() && Tree->IsSelected(target)) return;
    if (target.IsOk() && targetObject) {
        auto* group = dynamic_cast<KVX_TreeGroup*>(targetObject);
        // Dropping on a member means dropping into the group that holds it. The member is
        // remembered, since map layers are inserted in front of it instead of at the end.
        KVX_Thingy* targetMember = group ? nullptr : targetObject;
        if (!group) group = GroupOfItem(Tree->GetItemParent(target));
        if (!group) return;
        const bool beforeTarget = targetMember && IsMapLayerThingy(targetMember);
        if (!IsManagerTreeItem(group)) return;
        if (text == DragText) {
            std::vector<wxTreeItemId> selected;
            CollectSelectedItems(Tree->GetRootItem(), selected);
            // An item below a selected group moves with it.
            std::vector<wxTreeItemId> moving;
            // Walks up from each item to the root and keeps only the topmost selected ones. With a
            // folder and an object inside it selected, only the folder moves and the object stays
            // inside it.
            for (const wxTreeItemId& item : selected) {
                bool underSelected = false;
                for (wxTreeItemId p = Tree->GetItemParent(item); p.IsOk(); p = Tree->GetItemParent(p))
                    if (Tree->IsSelected(p)) underSelected = true;
                if (!underSelected) moving.push_back(item);
            }
            if (!DropAllowed(moving, group, target)) {
                WEMSystem().MessageBeep();
                return;
            }
            // The items were collected in display order, the opposite of the stored order in a
            // reversed group. If z and y are selected in a view showing z, y, x, they are added as
            // y, then z, and z again shows above y.
            if (group->GetBoolProperty("DISPLAY_REVERSED")) std::reverse(moving.begin(), moving.end());
            for (const wxTreeItemId& item : moving) {
                KVX_Thingy* object = GetItemObject(item);
                if (!object) continue;
                if (auto* moved = dynamic_cast<KVX_TreeGroup*>(object)) {
                    // Taken out of its old parent before it joins the new one, so that it hangs in
                    // only one place.
                    moved->Detach();
                    group->AddChild(moved);
                    continue;
                }
                KVX_TreeGroup* from = GroupOfItem(Tree->GetItemParent(item));
                if (!from) continue;
                from->GetMembers().Remove(object);
                // With members a, b, c, d and a dropped on c, the removal leaves b, c, d, where c
                // has index 1, and the result is b, a, c, d. The index 2 from before the removal
                // would put a behind c.
                WEMList<KVX_Thingy*>& into = group->GetMembers();
                // Before the target as the list stands after the removal, so layers taken
                // from below it keep their order in front of it.
                const std::ptrdiff_t at = beforeTarget ? into.IndexOf(targetMember) : -1;
                // The target is looked up anew for each item, so several layers keep their order:
                // the first goes directly before the target, the next between the first and the
                // target. Without a target in the list the item goes to the end.
                if (at >= 0) into.Insert(size_t(at), object);
                else into.Add(object);
            }
            KVX_WorkerManager* m = Managers();
            // Only the order of map layers changes how the maps look, so a move in another tree
            // skips the compositing and the redraw.
            if (auto* stack = dynamic_cast<KVX_MapLayerGroup*>(group->GetTopTreeGroup()); stack && m) {
                if (m->MapManager) m->MapManager->RefreshCurrentMapLayers();
                stack->RecompositeMaps();
                if (m->ViewportManager) m->ViewportManager->RedrawAllViewports();
            }
        }
    }
    PostEventID(RefreshAllEvent);
}

} // namespace KVX::GUI
