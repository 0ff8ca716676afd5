// Map of this file:
//   helpers
//   the panel and its rebuild
//   objects
//   materials and groups
//   selection presets and morphs
//   selection handlers
#include "engine_gui/KVX_ObjectManagerNode.h"

#include "core/KVX_Application.h"
#include "core/KVX_WorkerManager.h"
#include "engine_gui/KVX_Gui.h"
#include "engine_gui/KVX_MainWindow.h"
#include "engine_gui/dialogs/KVX_SingleMaterialEditorWindow.h"
#include "foundation/EventQueue.h"
#include "foundation/KVX_GL_Texture.h"
#include "foundation/KVX_TreeGroup.h"
#include "foundation/Random.h"
#include "foundation/StringUtils.h"
#include "foundation/TWEMLanguage.h"
#include "foundation/TWEMSystem.h"
#include "foundation/WEMEvent.h"
#include "materials/TWEMMaterial.h"
#include "mesh/TWEMGroup2.h"
#include "mesh/TWEMMaterialList.h"
#include "scene/KVX_ManagerTreeServices.h"
#include "scene/KVX_Mesh.h"
#include "scene/KVX_MorphManager.h"
#include "scene/KVX_Object.h"
#include "scene/KVX_ObjectManager.h"
#include "scene/KVX_SelectionManager.h"
#include "scene/KVX_Union.h"
#include "tgui/TGui_Button.h"
#include "tgui/TGui_EditField.h"
#include "tgui/TGui_Gauge.h"
#include "tgui/TGui_ListBox.h"
#include "tgui/TGui_Menu.h"
#include "tgui/TGui_Window.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <string>
#include <vector>

namespace {
namespace object_tree {

// The row handlers below are static and hold no panel pointer, so SelectInTree and
// ToggleMaterialEditor ask for a redraw by posting this number instead of calling Rebuild.
constexpr int32_t PanelRefreshEvent = 12022;
// These three travel in the drop templates that SetDrop builds, addressed to the panel, with the
// folder ID in slot 0 and the item ID in slot 1.
constexpr int32_t MorphDropEvent = 1001, PresetDropEvent = 1002, ObjectDropEvent = 1003;
// These numbers and the symmetry numbers below are sent to the object's own ID, so the object
// behind the row receives the edit, not the panel.
constexpr int32_t DoubleSidedEvent = 4005, SymmetryEnabledEvent = 4006, ReferenceObjectEvent = 4007;
constexpr int32_t SymmetryAxisEvent = 1022, OffsetFromSelectionEvent = 2002, SymmetryOffsetEvent = 2003,
                  SymmetryPrecisionEvent = 2004, SymmetryCommitEvent = 2005;
// The strength and bracket events are built without a target, so the strength event has to name
// its morph in an integer parameter. The two limit events are addressed to the morph itself.
constexpr int32_t MorphStrengthEvent = 2040, MorphBracketEvent = 2041, MinStrengthEvent = 5011, MaxStrengthEvent = 5012;
// Each is posted by a double-click handler after that handler has run the matching row selection.
constexpr int32_t ApplyPresetsEvent = 6022, SelectMaterialsEvent = 6023, SelectGroupsEvent = 6024,
                  SelectAllEvent = 6025;
constexpr int MaterialsTextID = 346, MaterialsHintTextID = 347, GroupsTextID = 356, GroupsHintTextID = 357;
constexpr float Highlight[3] = {1.0f, 1.0f, 0.0f};
// Width in pixels of the axis box and the symmetry sliders. The offset row's button is placed
// relative to it, so the two move together.
constexpr int ControlWidth = 150;

// The result may be null, and the functions below test it before following any of its members.
KVX_WorkerManager* Managers()
{
    return GetManagers();
}

// A row's click (or right or double click) running handler on target.
std::unique_ptr<WEMEvent> RowEvent(WEMEventHandler handler, uint32_t target)
{
    return std::make_unique<WEMEvent>(handler, target, -1);
}

// It turns the highlight on and has no way back: an unselected row is left as it is. Call it on a
// freshly added row, since passing false does not clear an older highlight.
void HighlightRow(TGui_Node* row, bool selected)
{
    if (!selected) return;
    row->DrawsBackground = true;
    row->GradientSmooth = false;
    row->BrightnessApplies = false;
    std::copy(Highlight, Highlight + 3, row->FaceColour);
}

// 8 x 8 red, 9 px left of the toggle (or the text), 2 px from the top.
void AddCurrentMarker(KVX_ManagerListItem* row)
{
    // Collapsible rows carry a toggle left of the text, so the marker is measured from there,
    // otherwise from the text. With the anchor at X 20 the marker covers 11 to 18, leaving one
    // free pixel before the anchor.
    TGui_Node* anchor = row->CollapseButton ? static_cast<TGui_Node*>(row->CollapseButton) : row->Text;
    auto* marker = new TGui_Node(row);
    marker->SetText("", false);
    marker->AutoSize = false;
    marker->Width = marker->Height = 8;
    marker->SetPosition(anchor->X - 9, 2);
    marker->Border = 0;
    marker->GradientFill = false;
    marker->BrightnessApplies = false;
    // The marker lies on top of the row, so it must let the mouse through for the row's own click
    // and drag to work there.
    marker->IgnoresMouse = true;
    marker->FaceColour[0] = 1.0f;
    marker->FaceColour[1] = marker->FaceColour[2] = 0.0f;
}

// Swaps in the folder icons and moves the text to 16 px right of the toggle's left edge, keeping
// its height: a toggle at X 12 puts the text at 28.
void FolderToggle(KVX_ManagerListItem* row)
{
    UseFolderIcons(row->CollapseButton);
    if (row->CollapseButton && row->Text) row->Text->SetPosition(row->CollapseButton->X + 16, row->Text->Y);
}

// Item 0 stands for a drop on the folder itself. Any earlier template on the node is replaced. The
// panel is the target, so it must already have a valid ID when this runs.
void SetDrop(TGui_Node* node, int32_t event, uint32_t folder, uint32_t item, TGui_Node* panel)
{
    node->DropTemplate = std::make_unique<WEMEvent>(panel->GetID(), event);
    node->DropTemplate->IDParameters[0] = folder;
    node->DropTemplate->IDParameters[1] = item;
}

// The selected flags of a tree in walk order: folders and members.
void NoteFlags(KVX_TreeGroup* group, std::vector<bool>& out)
{
    // The loop covers the siblings and the recursion the children, so passing the first group of a
    // level takes in the whole level. Null members are skipped and add no entry.
    for (; group; group = group->GetNextSiblingGroup()) {
        out.push_back(group->IsSelected());
        for (KVX_Thingy* member : group->GetMembers())
            if (member) out.push_back(member->IsSelected());
        NoteFlags(group->GetFirstChildGroup(), out);
    }
}

// The flags carry no IDs, just positions. Two results can be compared only while the tree keeps
// its shape; here they are taken immediately before and after a selection. A null tree gives an
// empty list.
std::vector<bool> FlagsOf(KVX_TreeGroup* tree)
{
    std::vector<bool> flags;
    NoteFlags(tree, flags);
    return flags;
}

// Handlers attached through ButtonTemplate filter with this, so that other buttons and other
// button states do not select a second time.
bool IsPress(const WEMEvent& event)
{
    return event.GetMouseButton() == 0 && event.GetMouseState() == 0;
}

// Returns null when either the manager set or the morph manager is absent. Rebuild then leaves the
// section out, and the selection handlers return false.
KVX_TopTreeGroup* MorphTree()
{
    KVX_WorkerManager* m = Managers();
    return m && m->MorphManager ? m->MorphManager->GetMorphTree() : nullptr;
}

KVX_TopTreeGroup* PresetTree()
{
    KVX_WorkerManager* m = Managers();
    return m && m->SelectionManager ? m->SelectionManager->GetSelectionTree() : nullptr;
}

// SelectFolderRow passes this on untested, because SelectFolderInTree rejects a null tree.
KVX_TopTreeGroup* ObjectTree()
{
    KVX_WorkerManager* m = Managers();
    return m && m->ObjectManager ? m->ObjectManager->GetObjectTree() : nullptr;
}

// Null covers both an ID that is no object and an object without a mesh. The pointer is borrowed
// from the object and must not outlive it.
KVX_Mesh* MeshOf(uint32_t objectID)
{
    auto* object = GetThingyAs<KVX_Object>(objectID);
    return object ? object->Mesh.get() : nullptr;
}

// A material or group row: the object (integer parameter) with a mesh, the item as target.
template <class Item>
bool SelectMeshListItem(WEMEvent* event, bool materials)
{
    // The object ID was stored as a signed integer, and the cast back restores the same bits:
    // 3000000000 is stored as -1294967296 and returns as 3000000000.
    KVX_Mesh* mesh = event ? MeshOf(uint32_t(event->GetIntParameter())) : nullptr;
    // The type check stops a stale or foreign ID before SelectInTree has deselected anything in
    // the other trees.
    if (!mesh || !GetThingyAs<Item>(event->GetTargetObjectID())) return false;
    // Both lists are cast to their common base because the two branches of a conditional
    // expression need one type.
    KVX_TopTreeGroup* list = materials ? static_cast<KVX_TopTreeGroup*>(&mesh->GetMaterialList())
                                       : static_cast<KVX_TopTreeGroup*>(&mesh->GetGroupList());
    return KVX_ObjectManagerNode::SelectInTree(list, event->GetTargetObjectID());
}

// The menu at the pointer over the row that asked; false without the menu.
bool PopupAt(TGui_Menu* menu, const WEMEvent& event)
{
    if (!menu) return false;
    auto* source = GetThingyAs<TGui_Node>(event.GetSourceObjectID());
    // A row that no longer exists gives no position to open at. The event still counts as handled,
    // so the result is true without a popup.
    if (!source) return true;
    // The event's coordinates are relative to the source row: a row at screen X 300 and a pointer
    // at 12 open the menu at 312.
    menu->Popup(source->ScreenX + event.GetX(), source->ScreenY + event.GetY(), source);
    return true;
}

KVX_MainWindow* Window()
{
    return GetActiveMainWindow();
}

// Adds a row with text alone, with no toggle and no handlers. The spec holds a bare pointer into
// the string, so the string has to live until AddItem returns; a temporary argument does.
TGui_Text* PlainRowText(KVX_ObjectManagerNode& panel, const std::string& text, int depth)
{
    KVX_ManagerRow spec;
    spec.Text = text.c_str();
    spec.Depth = depth;
    return panel.AddItem(spec)->Text;
}

} // namespace object_tree
} // namespace

// ==== the panel and its rebuild ====

KVX_ObjectManagerNode::KVX_ObjectManagerNode(TGui_Node* parent) : KVX_ManagerNode(parent) {}

void KVX_ObjectManagerNode::UpdatePlacement()
{
    using namespace object_tree;
    // With no rows, or while hidden, there is nothing to measure, and the widths stay as they
    // were.
    if (!Visible || !List->FirstChild) return;
    int width = DefaultWidth;
    // The first pass finds the rightmost child edge over all rows and the second gives every row
    // that width, so highlights end at the same column. A gauge at X 180 that is 45 wide asks for
    // 225; the result never falls below DefaultWidth.
    for (KVX_ManagerListItem* row : Rows())
        for (TGui_Node* child = row->FirstChild; child; child = child->NextSibling)
            width = std::max(width, child->X + child->Width);
    for (KVX_ManagerListItem* row : Rows()) row->Width = width;
}

// A panel embedded in the shell counts as unseen even when it is shown, so RequestRebuild does not
// build rows for it.
bool KVX_ObjectManagerNode::IsSeen()
{
    return !EmbeddedInShell && IsShown(true);
}

// Building rows is put off while nobody sees them, but the trees are still synchronized and
// sorted, so other users of the trees find them current. StaleRows records the debt until Rebuild
// clears it.
void KVX_ObjectManagerNode::RequestRebuild()
{
    if (IsSeen()) {
        Rebuild();
        return;
    }
    PrepareTrees();
    StaleRows = true;
}

// Synchronizing comes before sorting so that whatever it changes in the trees is sorted as well.
// The object tree is not sorted here. Without an object manager neither tree is touched.
void KVX_ObjectManagerNode::PrepareTrees()
{
    using namespace object_tree;
    KVX_WorkerManager* m = Managers();
    if (!m || !m->ObjectManager) return;
    if (m->SelectionManager) m->SelectionManager->SynchronizeSelectionUnions();
    if (m->MorphManager) m->MorphManager->SynchronizeMorphUnions();
    if (KVX_TopTreeGroup* presets = PresetTree()) KVX_ManagerTreeServices::SortTree(presets, true, true);
    if (KVX_TopTreeGroup* morphs = MorphTree()) KVX_ManagerTreeServices::SortTree(morphs, true, true);
}

void KVX_ObjectManagerNode::Rebuild()
{
    using namespace object_tree;
    StaleRows = false;
    // The base class does its part first, and the rows below are added after it. On the early
    // return for missing managers, what it left is the final state of the panel.
    KVX_ManagerNode::Rebuild();
    KVX_WorkerManager* m = Managers();
    if (!m || !m->ObjectManager) return;
    // Rows are added in tree order, so the preset and morph trees must be in their final order
    // before the first AddItem.
    PrepareTrees();
    // A polygon names its material and group by position: those lists keep their order and
    // only their rows are sorted.
    std::deque<KVX_Object*> objects;
    m->ObjectManager->GetObjects(objects, 0);

    // Depth 0 makes the top folder visible as a row. AddObjectTree draws no folder rows for a
    // negative depth.
    AddObjectTree(m->ObjectManager->GetObjectTree(), 0);
    if (KVX_TopTreeGroup* presets = PresetTree()) AddSelectionPresets(presets, 0);
    if (KVX_TopTreeGroup* morphs = MorphTree()) AddMorphs(morphs, 0);

    KVX_Gui* gui = GetApplication() ? GetApplication()->Gui : nullptr;
    // One row of data per closing section, so that Materials and Groups share the loop below.
    // Materials picks which of the two add methods is called.
    struct Section {
        int Text, Hint;
        KVX_Thingy* State;
        bool Materials;
    };
    // Without a GUI the state pointers are null. Such a section has no toggle and is shown
    // expanded each time.
    const Section sections[2] = {
        {MaterialsTextID, MaterialsHintTextID, gui ? gui->MaterialsFolderState.get() : nullptr, true},
        {GroupsTextID, GroupsHintTextID, gui ? gui->GroupsFolderState.get() : nullptr, false}};
    for (const Section& s : sections) {
        KVX_ManagerRow spec;
        spec.Text = UIText(s.Text);
        spec.Collapsible = s.State != nullptr;
        spec.Collapsed = s.State && s.State->IsCollapsed();
        spec.Handler = &KVX_MainWindow::ToggleFolderState;
        spec.TargetID = s.State ? s.State->GetID() : 0;
        KVX_ManagerListItem* row = AddItem(spec);
        // Going through "%s" keeps a percent sign inside the translated text from being read as a
        // format.
        row->SetDescription("%s", UIText(s.Hint));
        FolderToggle(row);
        if (spec.Collapsed) continue;
        for (KVX_Object* object : objects) {
            // With a single object the title is null and its rows sit directly under the section.
            // From two objects on, each gets a collapsible title row with its name, so that equal
            // material names can be told apart.
            const char* title = objects.size() < 2 ? nullptr : object->GetName();
            if (s.Materials) AddMaterials(object, -1, title);
            else AddPolygonGroups(object, -1, title);
        }
    }
    // Both work on the finished list, so they come after the last row.
    RestoreClickTimes();
    UpdateLayout();
}

// ==== objects ====

void KVX_ObjectManagerNode::AddObjectTree(KVX_TreeGroup* folder, int depth)
{
    using namespace object_tree;
    KVX_WorkerManager* m = Managers();
    // May be null, in which case no row gets the red marker, since the objects compared with it
    // below are not null.
    KVX_Object* current = m && m->ObjectManager ? m->ObjectManager->GetCurrentObject() : nullptr;
    for (; folder; folder = folder->GetNextSiblingGroup()) {
        // A hidden folder gets no row of its own, yet when expanded it still contributes its
        // subfolders and members, one level deeper than the row it would have had.
        if (depth >= 0 && !folder->IsHidden()) {
            KVX_ManagerRow spec;
            spec.Text = folder->GetName();
            spec.Depth = depth;
            spec.Collapsible = true;
            spec.Collapsed = folder->IsCollapsed();
            spec.Handler = &KVX_ManagerNode::ToggleCollapsed;
            spec.TargetID = folder->GetID();
            KVX_ManagerListItem* row = AddItem(spec);
            FolderToggle(row);
            HighlightRow(row, folder->IsSelected());
            row->ItemID = folder->GetID();
            row->DragTextSource = true;
            // Folders and objects share the same first word, so whoever receives the drag has to
            // tell from the ID which of them it is.
            row->DragText = "Object2 " + std::to_string(folder->GetID());
            row->ClickTemplate = RowEvent(&SelectFolderRow, folder->GetID());
            // SelectFolderInTree reads the folder from slot 2, while object rows use slot 0. Keep
            // the slots apart, because the handlers read the slot and not the event's target.
            row->ClickTemplate->IDParameters[2] = folder->GetID();
            row->RightClickTemplate = RowEvent(&ShowObjectMenu, folder->GetID());
            row->RightClickTemplate->IDParameters[2] = folder->GetID();
            SetDrop(row, ObjectDropEvent, folder->GetID(), 0, this);
        }
        // A collapsed folder ends here, its contents unlisted. At a negative depth the flag is
        // ignored, because there would be no row to expand it with.
        if (folder->IsCollapsed() && depth >= 0) continue;
        // Subfolders are listed ahead of the folder's own members, both at depth + 1.
        AddObjectTree(folder->GetFirstChildGroup(), depth + 1);
        for (KVX_Thingy* member : folder->GetMembers()) {
            if (!member) continue;
            KVX_ManagerRow spec;
            spec.Text = member->GetName();
            spec.Depth = depth + 1;
            spec.Collapsible = true;
            spec.Collapsed = member->IsCollapsed();
            spec.Handler = &KVX_ManagerNode::ToggleCollapsed;
            spec.TargetID = member->GetID();
            KVX_ManagerListItem* row = AddItem(spec);
            row->ItemID = member->GetID();
            auto* object = dynamic_cast<KVX_Object*>(member);
            // A member that is not an object, or has no mesh yet, keeps the plain row with its
            // toggle and gets no click, drag, drop or property rows.
            if (!object || !object->Mesh) continue;
            KVX_Mesh& mesh = *object->Mesh;
            if (object == current) AddCurrentMarker(row);
            HighlightRow(row, object->IsSelected());
            // The text node covers part of the row, so it carries the same drag data and takes its
            // hint from the row. Otherwise a drag begun on the name would behave differently from
            // one begun beside it.
            row->Text->DragTextSource = row->DragTextSource = true;
            row->Text->DragText = row->DragText = "Object2 " + std::to_string(object->GetID());
            row->Text->HintFromParent = true;
            row->SetDescription(
                "Object \"%s\"\n- Click to select the object in the viewport and the manager\n- Click "
                "the triangle to expand/collapse the object's properties such as Materials, Groups, etc.",
                object->GetName());
            row->ClickTemplate = RowEvent(&SelectObjectRow, object->GetID());
            // SelectObjectRow and ShowObjectMenu look the object up through slot 0, so the slot
            // has to be filled besides the target.
            row->ClickTemplate->IDParameters[0] = object->GetID();
            row->DoubleClickTemplate = RowEvent(&SelectObjectPolygons, object->GetID());
            row->RightClickTemplate = RowEvent(&ShowObjectMenu, object->GetID());
            row->RightClickTemplate->IDParameters[0] = object->GetID();
            // Both IDs are sent: the folder says where the drop lands, and the object which entry
            // of that folder it landed on.
            SetDrop(row, ObjectDropEvent, folder->GetID(), object->GetID(), this);
            if (member->IsCollapsed()) continue;

            // ---- the object's properties
            std::string count;
            const std::pair<const char*, int32_t> counts[3] = {
                {"Vertices", mesh.GetVCount()}, {"Polygons", mesh.GetPCount()}, {"UVs", mesh.GetTVCount()}};
            for (const auto& [label, n] : counts) {
                // The buffer is reused and overwritten for each line. Eight vertices give the row
                // "Vertices - 8".
                FormatNumber(count, double(n), 0);
                PlainRowText(*this, std::string(label) + " - " + count, depth + 2);
            }
            // Controls line up with the object's name, whatever the depth of the rows that host
            // them, because their X is taken from the object's row and not from their own.
            const int x = row->Text->X;
            // An otherwise empty row that serves as parent for one control. The height is set
            // afterwards because AddItem is not told it.
            auto controlRow = [&](int rowHeight) {
                KVX_ManagerRow plain;
                plain.Depth = depth + 3;
                KVX_ManagerListItem* r = AddItem(plain);
                r->Height = rowHeight;
                return r;
            };
            PlainRowText(*this, "Display", depth + 3);
            // No starting state is set here. The binding, addressed to the object, is the box's
            // one link to the flag it shows.
            auto check = [&](const char* text, int32_t event, const char* hint) {
                KVX_ManagerListItem* r = controlRow(16);
                TGui_CheckBox* box = TGui_CreateCheckBox(r, text, x, 1, hint);
                box->BoolBinding = std::make_unique<WEMEvent>(object->GetID(), event);
                return box;
            };
            check("Reference Object", ReferenceObjectEvent,
                  "Reference Object\n- Intended to be used mainly for photo references.\n- Forces the color maps to "
                  "be drawn for this object, even when the display mode is not set to \"Color Maps\".");
            check("Draw Double Sided", DoubleSidedEvent,
                  "Draw Double Sided\n- Backfacing polygons will be drawn in the viewports.\n- Backfacing polygons "
                  "will be treated as front facing, so they can be selected and painted on if they are visible in "
                  "the viewport.");
            PlainRowText(*this, "Symmetry", depth + 3);
            check("Symmetry Enabled", SymmetryEnabledEvent,
                  "Symmetry Enabled\n- Enables symmetry operations for the object\n- Disable for special cases when "
                  "symmetric operations are not desired.");
            // Read once while the rows are built, so the controls below follow a change of the
            // checkbox only at the next rebuild, unless something else updates them.
            const bool symmetric = object->SymmetryEnabled != 0;

            KVX_ManagerListItem* axisRow = controlRow(18);
            auto* axis = new TGui_DropDownBox(axisRow);
            axis->SetName("%s", "Axis");
            axis->SetPosition(x, 0);
            axis->Width = ControlWidth;
            axis->ValueWidth = 75;
            axis->SetDescription("%s",
                                 "Symmetry Axis\n- Specifies which axis will serve as the axis of symmetry (X, Y, "
                                 "or Z).\n- In most cases, the axis of symmetry will be X.");
            const char* axes[3] = {"X", "Y", "Z"};
            for (int a = 0; a < 3; ++a) {
                auto click = std::make_unique<WEMEvent>(object->GetID(), SymmetryAxisEvent);
                // The axis travels as its index, so choosing "Z" sends 2. The order of the names
                // above is therefore part of the meaning.
                click->SetIntParameter(a);
                axis->AddItem(axes[a], std::move(click), nullptr);
            }
            // The clamp keeps the index inside the three names: an axis of -1 would show X and one
            // of 7 would show Z. The mesh's own value is not changed.
            axis->ValueButton->SetText(axes[std::clamp(mesh.SymmetryAxis, 0, 2)], false);
            axis->SetEnabled(symmetric);

            // Each slider has two events: its own number for the value, and a commit number shared
            // by both sliders. The label takes 59 of the 150 px, leaving 91 for the gauge.
            auto slider = [&](const char* text, float min, float max, float value, int decimals, int32_t event,
                              const char* hint) {
                KVX_ManagerListItem* r = controlRow(18);
                auto* g = new TGui_TextAndGauge(r);
                g->SetText(text, false);
                g->SetPosition(x, 0);
                g->Width = ControlWidth;
                g->LabelWidth = 59;
                g->SetDescription("%s", hint);
                g->Gauge->Minimum = min;
                g->Gauge->Maximum = max;
                g->Gauge->Decimals = decimals;
                // The gauge and its edit field keep separate decimal counts, so both are set, or
                // the typed and the drawn value would differ in precision.
                g->Gauge->EditField->Decimals = decimals;
                g->Gauge->SetValue(value, false);
                g->Gauge->FloatBinding = std::make_unique<WEMEvent>(object->GetID(), event);
                g->Gauge->CommitEvent = std::make_unique<WEMEvent>(object->GetID(), SymmetryCommitEvent);
                g->SetEnabled(symmetric);
                return g;
            };
            KVX_WorkerManager* m = Managers();
            // Half the slider's span: a range of 2.5 makes the offset slider run from -2.5 to 2.5.
            // Without an object manager it falls back to 1.
            const float range =
                m && m->ObjectManager ? m->ObjectManager->GetSymmetryOffsetRange(mesh.SymmetryAxis) : 1.0f;
            TGui_TextAndGauge* offset =
                slider("Offset", -range, range, mesh.SymmetryOffset, 8, SymmetryOffsetEvent,
                       "Symmetry Offset\n- Offsets the plane of symmetry by this amount from the origin.\n- Used to "
                       "compensate for objects that are not perfectly centered at the origin.");
            // The range sets the span of the slider but is not meant as a limit on the offset, so
            // both bounds are switched off after the shared helper has set them.
            offset->Gauge->HasMinimum = offset->Gauge->HasMaximum = false;
            // The parent is the slider's row, not the slider, so X counts from the row. With x at
            // 40 the button starts at 192, two pixels past the slider's right edge.
            auto* fromSelection = new TGui_Button(offset->Parent);
            fromSelection->SetText("", false);
            fromSelection->AutoSize = false;
            fromSelection->Width = fromSelection->Height = 16;
            fromSelection->SetPosition(x + ControlWidth + 2, 1);
            fromSelection->SetIcon(FindTexture("SelectVerticesIcon"));
            fromSelection->SetDescription("%s", "Get Symmetry Offset From Selection\n- Select at least one vertex on "
                                                "the object's center line\n- Click this button to auto-calculate the "
                                                "appropriate symmetry offset");
            fromSelection->ClickTemplate = std::make_unique<WEMEvent>(object->GetID(), OffsetFromSelectionEvent);
            fromSelection->SetEnabled(symmetric);
            // Whole numbers from 3 to 10, hence no decimals. The returned control is not needed
            // here, unlike the offset's.
            slider("Precision", 3, 10, mesh.SymmetryPrecision, 0, SymmetryPrecisionEvent,
                   "Symmetry Precision\n- This value determines the number of decimal places considered when "
                   "determining if the vertex is on the 'left' or 'right' side.\n- Used for troubleshooting less than "
                   "perfectly symmetric objects.");
        }
    }
}

// ==== materials and groups ====

namespace {
namespace object_tree {

// Shared body of the Materials and Groups sections. It handles registration, the optional title
// row, the sorting and the depth, and leaves each member's own row to the addRow callback.
template <class List, class AddRow>
void AddListRows(KVX_ObjectManagerNode& panel, KVX_Object* object, List& list, int depth, const char* title,
                 const char* hint, AddRow addRow)
{
    // The title row's toggle finds the list by its ID, so the list must be registered before GetID
    // is used below.
    if (!list.IsRegistered()) RegisterThingy(&list);
    if (title) {
        KVX_ManagerRow spec;
        spec.Text = title;
        spec.Depth = depth + 2;
        spec.Collapsible = true;
        spec.Collapsed = list.IsCollapsed();
        spec.Handler = &KVX_ManagerNode::ToggleCollapsed;
        spec.TargetID = list.GetID();
        KVX_ManagerListItem* row = panel.AddItem(spec);
        row->SetDescription("%s", hint);
        FolderToggle(row);
        if (list.IsCollapsed()) return;
    } else {
        // Without a title there is no toggle to open the list again. Clearing the flag also means
        // the list starts out expanded once a second object brings the titles back.
        list.SetCollapsed(false);
    }
    // The sections pass -1, so a title sits at depth 1 with its members at 2, and without a title
    // the members move up to 1.
    const int rowDepth = depth + 2 + (title ? 1 : 0);
    // Sorting works on a copy of the pointers. The list itself must keep its order, because
    // polygons refer to its entries by position.
    std::vector<KVX_Thingy*> members;
    for (KVX_Thingy* member : list.GetMembers())
        if (member) members.push_back(member);
    // The comparison ignores case, and the stable sort leaves names that compare equal, such as
    // "Bark" and "bark", in list order, so they do not swap places between rebuilds.
    std::stable_sort(members.begin(), members.end(), [](const KVX_Thingy* a, const KVX_Thingy* b) {
        return CompareNoCase(a->GetName(), b->GetName()) < 0;
    });
    for (KVX_Thingy* member : members) {
        // Rows store the member's ID for their later events, so registration has to happen before
        // addRow reads it.
        if (!member->IsRegistered()) RegisterThingy(member);
        addRow(*member, rowDepth);
    }
    (void)object;
}

} // namespace object_tree
} // namespace

void KVX_ObjectManagerNode::AddMaterials(KVX_Object* object, int depth, const char* title)
{
    using namespace object_tree;
    // An object without a mesh adds nothing, not even its title row.
    if (!object || !object->Mesh) return;
    KVX_MainWindow* window = Window();
    AddListRows(*this, object, object->Mesh->GetMaterialList(), depth, title, UIText(MaterialsHintTextID),
                [&](KVX_Thingy& material, int rowDepth) {
        KVX_ManagerRow spec;
        spec.Text = material.GetName();
        spec.Depth = rowDepth;
        spec.Collapsible = true;
        // The toggle mirrors whether the window finds an editor for this material, not a flag
        // stored on the material. That is why ToggleMaterialEditor posts a refresh. With no main
        // window every material shows as collapsed.
        spec.Collapsed = !(window && window->FindMaterialEditor(material.GetID()));
        spec.Handler = &ToggleMaterialEditor;
        spec.TargetID = material.GetID();
        KVX_ManagerListItem* row = AddItem(spec);
        // ToggleMaterialEditor needs both the object and the material and reads them from slots 0
        // and 1, so the template AddItem made for the toggle is completed here.
        row->CollapseButton->ClickTemplate->IDParameters[0] = object->GetID();
        row->CollapseButton->ClickTemplate->IDParameters[1] = material.GetID();
        row->ItemID = material.GetID();
        row->OwnerID = object->GetID();
        HighlightRow(row, material.IsSelected());
        row->SetDescription("Material \"%s\"\n- Click the triangle to open the material properties window\n- Double "
                            "Click to select the polygons in the viewport associated with this material.",
                            material.GetName());
        row->ClickTemplate = RowEvent(&SelectMaterialRow, material.GetID());
        // The list to select in belongs to the object's mesh, so the click must name the object
        // beside the material. SelectMeshListItem reads it back from this parameter.
        row->ClickTemplate->SetIntParameter(int32_t(object->GetID()));
        row->RightClickTemplate = RowEvent(&KVX_MainWindow::ShowMaterialsMenu, material.GetID());
        row->DoubleClickTemplate = RowEvent(&SelectMaterialPolygons, material.GetID());
    });
}

// Group rows have no toggle, as a group has no editor to open; otherwise they follow the material
// rows.
void KVX_ObjectManagerNode::AddPolygonGroups(KVX_Object* object, int depth, const char* title)
{
    using namespace object_tree;
    if (!object || !object->Mesh) return;
    AddListRows(*this, object, object->Mesh->GetGroupList(), depth, title, UIText(GroupsHintTextID),
                [&](KVX_Thingy& group, int rowDepth) {
        KVX_ManagerRow spec;
        spec.Text = group.GetName();
        spec.Depth = rowDepth;
        KVX_ManagerListItem* row = AddItem(spec);
        row->ItemID = group.GetID();
        row->OwnerID = object->GetID();
        HighlightRow(row, group.IsSelected());
        row->SetDescription("Group \"%s\"\n- Double Click to select the polygons in the viewport associated with "
                            "this group.",
                            group.GetName());
        row->ClickTemplate = RowEvent(&SelectGroupRow, group.GetID());
        row->ClickTemplate->SetIntParameter(int32_t(object->GetID()));
        row->DoubleClickTemplate = RowEvent(&SelectGroupPolygons, group.GetID());
        // SelectGroupPolygons goes through SelectGroupRow, which finds the mesh by this parameter,
        // so the double click needs it as much as the click.
        row->DoubleClickTemplate->SetIntParameter(int32_t(object->GetID()));
        row->RightClickTemplate = RowEvent(&KVX_MainWindow::ShowGroupsMenu, group.GetID());
    });
}

// ==== selection presets and morphs ====

namespace {
namespace object_tree {

// What differs between presets and morphs, so that AddUnionRows can build both trees. Morphs also
// decides which type a member must have and whether it gets a strength gauge.
struct UnionSection {
    bool Morphs;
    const char* Kind;  // drag text's first word
    const char* Empty; // the line of a folder without members
    int32_t DropEvent;
    WEMEventHandler FolderPress, RowPress, Menu;
};

// The values follow the field order of the struct. The two folder and row handlers have the same
// type, so the compiler would not notice if they were swapped.
constexpr UnionSection PresetSection{false,
                                     "SelectionUnion",
                                     "(No selections in this folder)",
                                     PresetDropEvent,
                                     &KVX_ObjectManagerNode::OnPresetFolderPress,
                                     &KVX_ObjectManagerNode::OnPresetPress,
                                     &KVX_ObjectManagerNode::ShowPresetMenu};
constexpr UnionSection MorphSection{true,
                                    "MorphUnion",
                                    "(No morphs in this folder)",
                                    MorphDropEvent,
                                    &KVX_ObjectManagerNode::OnMorphFolderPress,
                                    &KVX_ObjectManagerNode::OnMorphPress,
                                    &KVX_ObjectManagerNode::ShowMorphMenu};

// Lists a folder level with its subfolders and members by recursion. Folder rows come at the given
// depth, their contents one deeper, and the details of an expanded member deeper still.
void AddUnionRows(KVX_ObjectManagerNode& panel, KVX_TreeGroup* folder, int depth, const UnionSection& s)
{
    KVX_WorkerManager* m = GetManagers();
    // Zero means no current morph, and then no row is expected to match it below.
    const uint32_t currentMorph = m && m->MorphManager ? m->MorphManager->GetCurrentMorphUnionID() : 0;
    for (; folder; folder = folder->GetNextSiblingGroup()) {
        KVX_ManagerRow spec;
        spec.Text = folder->GetName();
        spec.Depth = depth;
        spec.Collapsible = true;
        spec.Collapsed = folder->IsCollapsed();
        spec.Handler = &KVX_ManagerNode::ToggleCollapsed;
        spec.TargetID = folder->GetID();
        KVX_ManagerListItem* row = panel.AddItem(spec);
        FolderToggle(row);
        HighlightRow(row, folder->IsSelected());
        row->ItemID = folder->GetID();
        // Folder and member rows act on the button event itself, not on a click. The handlers
        // therefore filter with IsPress.
        row->ButtonTemplate = RowEvent(s.FolderPress, folder->GetID());
        // Needed by SelectFolderInTree, which takes the folder from slot 2 and not from the
        // event's target.
        row->ButtonTemplate->IDParameters[2] = folder->GetID();
        row->RightClickTemplate = RowEvent(s.Menu, folder->GetID());
        SetDrop(row, s.DropEvent, folder->GetID(), 0, &panel);
        // The toggle gets its own copy of the drop event, so a drop on the icon counts as a drop
        // on the folder. A copy is needed because each node owns its template.
        row->CollapseButton->DropTemplate = std::make_unique<WEMEvent>(*row->DropTemplate);
        row->DragTextSource = true;
        row->DragText = std::string(s.Kind) + " " + std::to_string(folder->GetID());
        // Just the topmost preset folders, those without a parent, carry this hint.
        if (!s.Morphs && !folder->GetParentGroup())
            row->SetDescription("%s",
                                "Selection Presets\n- This section is for organizing multiple preset selections.");
        if (folder->IsCollapsed()) continue;
        AddUnionRows(panel, folder->GetFirstChildGroup(), depth + 1, s);
        // The placeholder also accepts drops, giving an empty folder a second place to drop onto.
        // It depends on members alone, so a folder holding nothing but subfolders shows it below
        // them.
        if (folder->GetMembers().Count() == 0) {
            KVX_ManagerRow empty;
            empty.Text = s.Empty;
            empty.Depth = depth + 1;
            KVX_ManagerListItem* line = panel.AddItem(empty);
            SetDrop(line, s.DropEvent, folder->GetID(), 0, &panel);
        }
        for (KVX_Thingy* member : folder->GetMembers()) {
            // Exactly one of the two casts is tried, depending on the section. A member of another
            // type leaves both pointers null and is skipped.
            auto* morph = s.Morphs ? dynamic_cast<KVX_MorphUnion*>(member) : nullptr;
            auto* preset = s.Morphs ? nullptr : dynamic_cast<KVX_SelectionUnion*>(member);
            if (!morph && !preset) continue;
            // The row text of a preset is cut to 255 characters; a morph's is not. The local
            // string also keeps the pointer handed to AddItem and to the hint alive.
            const std::string name = preset ? std::string(member->GetName()).substr(0, 255) : member->GetName();
            KVX_ManagerRow item;
            item.Text = name.c_str();
            item.Depth = depth + 1;
            item.Collapsible = true;
            item.Collapsed = member->IsCollapsed();
            item.Handler = &KVX_ManagerNode::ToggleCollapsed;
            item.TargetID = member->GetID();
            KVX_ManagerListItem* r = panel.AddItem(item);
            r->ItemID = member->GetID();
            HighlightRow(r, member->IsSelected());
            r->DragTextSource = true;
            r->DragText = std::string(s.Kind) + " " + std::to_string(member->GetID());
            SetDrop(r, s.DropEvent, folder->GetID(), member->GetID(), &panel);
            r->ButtonTemplate = RowEvent(s.RowPress, member->GetID());
            r->RightClickTemplate = RowEvent(s.Menu, member->GetID());
            if (preset) {
                r->SetDescription("Preset Selection \"%s\"\n- Double click to apply this selection", name.c_str());
                r->DoubleClickTemplate = RowEvent(&KVX_ObjectManagerNode::OnPresetDoubleClick, member->GetID());
                // An expanded preset shows its kind and nothing else. The rest of the loop body is
                // for morphs.
                if (!member->IsCollapsed()) {
                    const int type = preset->GetSelectionType();
                    PlainRowText(panel,
                                 type == 0   ? "Type: Vertex"
                                 : type == 1 ? "Type: Polygon"
                                             : "Type: Unknown",
                                 depth + 2);
                }
                continue;
            }
            auto* gauge = new TGui_Gauge(r);
            gauge->SetText("", false);
            gauge->AutoSize = false;
            gauge->SetPosition(180, 0);
            gauge->Width = 45;
            gauge->Height = 16;
            // Strengths are stored as fractions and shown in percent: limits of 0 and 1.5 give a
            // gauge from 0 to 150, and a strength of 0.5 sits at 50.
            gauge->Minimum = morph->MinStrength * 100.0f;
            gauge->Maximum = morph->MaxStrength * 100.0f;
            gauge->Decimals = 0;
            gauge->EditField->Decimals = 0;
            gauge->ShowValue = true;
            gauge->SetValue(morph->Strength * 100.0f, false);
            gauge->SetDescription(
                "%s", "Morph Strength\n- Sets the strength of the morph. A setting of 50 percent results in the morph "
                      "being displayed at half strength and 100 percent results in the morph being displayed at full "
                      "strength.\n- Note that a values larger than 100 (or less than 0) percent can be used, resulting "
                      "in an 'oversampling' effect (the Min/Max Strength settings may have to be adjusted to allow "
                      "values outside the {0,100} range).");
            gauge->FloatBinding = std::make_unique<WEMEvent>(MorphStrengthEvent);
            // The event has no target object, so the morph's ID travels as an integer for the
            // receiver to look up.
            gauge->FloatBinding->IntParameters[0] = int32_t(morph->GetID());
            // The gauge is built from several nodes that can each receive the mouse button, so all
            // of them send the same bracket event. The null test allows for a part that does not
            // exist.
            for (TGui_Node* part : {static_cast<TGui_Node*>(gauge), static_cast<TGui_Node*>(gauge->EditField),
                                    static_cast<TGui_Node*>(gauge->HideEditButton)})
                if (part) part->ButtonTemplate = std::make_unique<WEMEvent>(MorphBracketEvent);
            if (morph->GetID() == currentMorph) AddCurrentMarker(r);
            if (member->IsCollapsed()) continue;
            const std::pair<const char*, float> limits[2] = {{"Min Strength", morph->MinStrength},
                                                             {"Max Strength", morph->MaxStrength}};
            for (int l = 0; l < 2; ++l) {
                KVX_ManagerRow plain;
                plain.Depth = depth + 3;
                KVX_ManagerListItem* line = panel.AddItem(plain);
                TGui_EditText* field = TGui_CreateEditText(line, limits[l].first, TGuiEditFloat);
                field->SetPosition(line->Text->X, 0);
                field->AutoSize = false;
                field->Width = 150;
                field->Height = 16;
                field->LabelWidth = 100;
                field->Field->Decimals = 0;
                field->Field->Height = 16;
                const float shown = limits[l].second * 100.0f;
                // The field gets the exact value and a rounded text: a limit of 0.125 is held as
                // 12.5 but reads "13", as lround rounds halves away from zero.
                field->Field->SetValueAndText(shown, std::to_string(std::lround(shown)).c_str(), false);
                field->Field->ChangeTemplate =
                    std::make_unique<WEMEvent>(morph->GetID(), l == 0 ? MinStrengthEvent : MaxStrengthEvent);
                // The gauge whose bounds depend on this limit is named by ID, so the receiver can
                // reach it without searching the rows.
                field->Field->ChangeTemplate->IDParameters[0] = gauge->GetID();
            }
        }
    }
}

} // namespace object_tree
} // namespace

void KVX_ObjectManagerNode::AddSelectionPresets(KVX_TreeGroup* first, int depth)
{
    using namespace object_tree;
    AddUnionRows(*this, first, depth, PresetSection);
}

void KVX_ObjectManagerNode::AddMorphs(KVX_TreeGroup* first, int depth)
{
    using namespace object_tree;
    AddUnionRows(*this, first, depth, MorphSection);
}

// Folder rows match on ItemID too but hold no gauge, so the search simply goes on. The result is
// null when the morph has no row, for example inside a collapsed folder. Rebuilds make new rows,
// so look the gauge up again instead of keeping the pointer.
TGui_Gauge* KVX_ObjectManagerNode::MorphGauge(uint32_t unionID) const
{
    using namespace object_tree;
    for (KVX_ManagerListItem* row : Rows())
        if (row->ItemID == unionID)
            for (TGui_Node* child = row->FirstChild; child; child = child->NextSibling)
                if (auto* gauge = dynamic_cast<TGui_Gauge*>(child)) return gauge;
    return nullptr;
}

// ==== selection handlers ====

bool KVX_ObjectManagerNode::SelectInTree(KVX_TopTreeGroup* tree, uint32_t id)
{
    using namespace object_tree;
    KVX_WorkerManager* m = Managers();
    if (!tree || !m) return false;
    // Taken ahead of both calls below, so that any change they make to this tree shows up in the
    // comparison.
    const std::vector<bool> before = FlagsOf(tree);
    m->DeselectOtherTrees(tree);
    // Shift and Alt are read from the system at this moment and not from the event, so the keys
    // held while the handler runs decide how the selection is extended.
    tree->Select(id, WEMSystem().IsShiftDown(), WEMSystem().IsAltDown());
    // Clicking a row that is already the sole selection leaves the flags equal, and no refresh is
    // posted. The result is true all the same, since the click was handled.
    if (FlagsOf(tree) != before) PostEventID(PanelRefreshEvent);
    return true;
}

bool KVX_ObjectManagerNode::SelectObjectRow(WEMEvent* event)
{
    using namespace object_tree;
    KVX_WorkerManager* m = Managers();
    auto* object = event ? GetThingyAs<KVX_Object>(event->IDParameters[0]) : nullptr;
    if (!object || !m || !m->ObjectManager) return false;
    // A plain click on another object also makes it current. With Shift or Alt held just the
    // selection changes, and the current object stays.
    if (object != m->ObjectManager->GetCurrentObject() && !WEMSystem().IsShiftDown() && !WEMSystem().IsAltDown())
        m->ObjectManager->SetCurrentObject(object);
    return SelectInTree(m->ObjectManager->GetObjectTree(), object->GetID());
}

bool KVX_ObjectManagerNode::SelectObjectPolygons(WEMEvent* event)
{
    using namespace object_tree;
    SelectObjectRow(event);
    PostEventID(SelectAllEvent);
    return true;
}

bool KVX_ObjectManagerNode::ShowObjectMenu(WEMEvent* event)
{
    using namespace object_tree;
    if (!event) return false;
    // The selection is updated before BuildObjectsMenu, so the menu is built for the row under the
    // pointer.
    SelectObjectRow(event);
    KVX_MainWindow* window = Window();
    if (!window || !window->ObjectsMenu) return false;
    window->BuildObjectsMenu();
    return PopupAt(window->ObjectsMenu, *event);
}

bool KVX_ObjectManagerNode::SelectMaterialRow(WEMEvent* event)
{
    using namespace object_tree;
    return SelectMeshListItem<TWEMMaterial>(event, true);
}

bool KVX_ObjectManagerNode::SelectMaterialPolygons(WEMEvent* event)
{
    using namespace object_tree;
    SelectMaterialRow(event);
    PostEventID(SelectMaterialsEvent);
    return true;
}

bool KVX_ObjectManagerNode::SelectGroupRow(WEMEvent* event)
{
    using namespace object_tree;
    return SelectMeshListItem<TWEMGroup2>(event, false);
}

bool KVX_ObjectManagerNode::SelectGroupPolygons(WEMEvent* event)
{
    using namespace object_tree;
    // The group is selected at once while the event is posted, so the group is already selected
    // when the event is acted on.
    SelectGroupRow(event);
    PostEventID(SelectGroupsEvent);
    return true;
}

bool KVX_ObjectManagerNode::SelectFolderRow(WEMEvent* event)
{
    using namespace object_tree;
    return SelectFolderInTree(event, ObjectTree());
}

bool KVX_ObjectManagerNode::SelectFolderInTree(WEMEvent* event, KVX_TopTreeGroup* tree)
{
    using namespace object_tree;
    auto* folder = event ? GetThingyAs<KVX_TreeGroup>(event->IDParameters[2]) : nullptr;
    // An ID can belong to a folder of any tree. This check keeps a folder of one tree from being
    // selected through another.
    if (!folder || !tree || folder->GetTopTreeGroup() != tree) return false;
    return SelectInTree(tree, folder->GetID());
}

bool KVX_ObjectManagerNode::ToggleMaterialEditor(WEMEvent* event)
{
    using namespace object_tree;
    KVX_MainWindow* window = Window();
    auto* object = event ? GetThingyAs<KVX_Object>(event->IDParameters[0]) : nullptr;
    auto* material = event ? GetThingyAs<TWEMMaterial>(event->IDParameters[1]) : nullptr;
    if (!window || !object || !material) return false;
    // Posted ahead of the changes below, but acted on later from the queue, when the rows can read
    // whether the editor is open.
    PostEventID(PanelRefreshEvent);
    if (KVX_SingleMaterialEditorWindow* open = window->FindMaterialEditor(material->GetID())) {
        // The toggle shows the state it had: collapsed asks to open.
        auto* button = GetThingyAs<KVX_ManagerListItemCollapseButton>(event->GetSourceObjectID());
        if (button && button->Collapsed) {
            open->BringToFront();
            open->Flash(0);
        } else {
            open->Hide();
        }
        // True is returned just for a newly created editor; raising or hiding an existing one
        // gives false.
        return false;
    }
    auto* editor = new KVX_SingleMaterialEditorWindow(window);
    editor->Open(object, material);
    editor->Flash(0);
    // Shifts the window by -100 to 99 px each way, so that several new editors do not cover each
    // other exactly. The cast comes before the subtraction so that the result can be negative.
    const int dx = int(RandomBelow(200)) - 100, dy = int(RandomBelow(200)) - 100;
    editor->SetPosition(editor->X + dx, editor->Y + dy);
    return true;
}

// pressOnly is true for the raw button event, which has to pass IsPress, and false for the double
// click and the menu, whose events are accepted as they come.
bool KVX_ObjectManagerNode::SelectPresetRow(WEMEvent* event, bool pressOnly)
{
    using namespace object_tree;
    if (!event || (pressOnly && !IsPress(*event))) return false;
    // Folder IDs stop here; a press on a preset folder goes through OnPresetFolderPress instead.
    if (!GetThingyAs<KVX_SelectionUnion>(event->GetTargetObjectID())) return false;
    return SelectInTree(PresetTree(), event->GetTargetObjectID());
}

bool KVX_ObjectManagerNode::SelectMorphRow(WEMEvent* event, bool pressOnly)
{
    using namespace object_tree;
    if (!event || (pressOnly && !IsPress(*event))) return false;
    KVX_TopTreeGroup* tree = MorphTree();
    KVX_WorkerManager* m = Managers();
    if (!tree || !m) return false;
    // The target may be a folder or a morph, as its type is not checked until the next line.
    SelectInTree(tree, event->GetTargetObjectID());
    // Just a real press on a morph goes on to change the current morph. A selection made for the
    // menu, or of a folder, ends here.
    if (!pressOnly || !GetThingyAs<KVX_MorphUnion>(event->GetTargetObjectID())) return true;
    std::deque<KVX_Object*> objects;
    if (m->ObjectManager) m->ObjectManager->GetObjects(objects, 0);
    // Every mesh is cleared first, so an object that the new morph does not cover is not left with
    // the old one.
    for (KVX_Object* object : objects)
        if (object->Mesh) object->Mesh->SetCurrentMorph(nullptr);
    // The tree's anchor becomes current, not the clicked row, since with Shift or Alt held the two
    // can differ. If the anchor is no morph, all meshes stay without a current one.
    if (auto* anchor = GetThingyAs<KVX_MorphUnion>(tree->GetAnchorID()); anchor && m->MorphManager)
        m->MorphManager->SetCurrentMorph(anchor);
    return true;
}

bool KVX_ObjectManagerNode::OnPresetPress(WEMEvent* event)
{
    using namespace object_tree;
    return SelectPresetRow(event, true);
}

bool KVX_ObjectManagerNode::OnPresetDoubleClick(WEMEvent* event)
{
    using namespace object_tree;
    if (!event) return false;
    // Button 0 selects the preset first. For another button the event below is still posted and
    // works with the selection as it stands.
    if (event->GetMouseButton() == 0) SelectPresetRow(event, false);
    PostEventID(ApplyPresetsEvent);
    return true;
}

namespace {
namespace object_tree {

bool ShowUnionMenu(WEMEvent* event, bool morphs)
{
    if (!event) return false;
    KVX_TopTreeGroup* tree = morphs ? MorphTree() : PresetTree();
    KVX_Thingy* item = morphs ? static_cast<KVX_Thingy*>(GetThingyAs<KVX_MorphUnion>(event->GetTargetObjectID()))
                              : GetThingyAs<KVX_SelectionUnion>(event->GetTargetObjectID());
    // A right click inside an existing selection keeps it: with three morphs selected, clicking
    // one of them opens the menu for all three, while clicking a fourth goes through the selection
    // first. Folders give a null item, so they take the second path too.
    if (!item || KVX_TreeGroup::CountSelected(tree, true, false) == 0 || !item->IsSelected()) {
        if (morphs) KVX_ObjectManagerNode::SelectMorphRow(event, false);
        else KVX_ObjectManagerNode::SelectPresetRow(event, false);
    }
    KVX_MainWindow* window = Window();
    if (!window) return false;
    if (morphs) {
        if (!window->MorphsMenu) return false;
        // Built anew each time, after the selection has settled, so its entries can depend on what
        // is selected.
        window->BuildMorphsMenu();
        return PopupAt(window->MorphsMenu, *event);
    }
    if (!window->SelectMenu) return false;
    window->BuildSelectMenu(false);
    return PopupAt(window->SelectMenu, *event);
}

} // namespace object_tree
} // namespace

bool KVX_ObjectManagerNode::ShowPresetMenu(WEMEvent* event)
{
    using namespace object_tree;
    return ShowUnionMenu(event, false);
}

bool KVX_ObjectManagerNode::OnMorphPress(WEMEvent* event)
{
    using namespace object_tree;
    return SelectMorphRow(event, true);
}

bool KVX_ObjectManagerNode::ShowMorphMenu(WEMEvent* event)
{
    using namespace object_tree;
    return ShowUnionMenu(event, true);
}

// A folder press changes the selection alone and leaves the current morph as it is, unlike a press
// on a morph row.
bool KVX_ObjectManagerNode::OnMorphFolderPress(WEMEvent* event)
{
    using namespace object_tree;
    if (!event || !IsPress(*event)) return false;
    return SelectFolderInTree(event, MorphTree());
}

// Takes the folder from slot 2, as AddUnionRows stored it, and SelectFolderInTree checks that it
// belongs to the preset tree.
bool KVX_ObjectManagerNode::OnPresetFolderPress(WEMEvent* event)
{
    using namespace object_tree;
    if (!event || !IsPress(*event)) return false;
    return SelectFolderInTree(event, PresetTree());
}
