// Map of this file:
//   helpers
//   construction and options
//   click
//   the shared tail
//   objects, materials, maps, groups
//   elements
//   fully-selected tests
//   tree exposure
#include "tools/selection/KVX_Picker.h"

#include "core/KVX_Application.h"
#include "core/KVX_WorkerManager.h"
#include "foundation/EventQueue.h"
#include "foundation/KVX_GL_Texture.h"
#include "foundation/KVX_TreeGroup.h"
#include "foundation/TWEMLanguage.h"
#include "foundation/TWEMSystem.h"
#include "host/KVX_WindowHost.h"
#include "materials/KVX_MapManager.h"
#include "materials/KVX_MaterialManager.h"
#include "materials/TWEMMaterial.h"
#include "materials/TWEMMaterialChannel.h"
#include "materials/TWEMMaterialMap.h"
#include "materials/TWEMMaterialMapSource.h"
#include "mesh/MeshFlags.h"
#include "mesh/TWEMGroup2.h"
#include "mesh/TWEMMaterialList.h"
#include "scene/KVX_Mesh.h"
#include "scene/KVX_Object.h"
#include "scene/KVX_ObjectManager.h"
#include "scene/KVX_SelectionManager.h"
#include "scene/KVX_UtilityManager.h"
#include "scene/KVX_Viewport.h"
#include "scene/KVX_ViewportManager.h"
#include "tools/KVX_Brush_V4.h"
#include "tools/KVX_Parameter.h"
#include "tools/KVX_ToolManager.h"
#include "tools/ToolChoice.h"

#include <algorithm>
#include <deque>
#include <string>
#include <vector>

// ==== helpers ====

namespace picker {

constexpr int NameTextID = 1205, HelpTextID = 1206;
constexpr int TypeTextID = 1207, TypeHelpTextID = 1208;
constexpr int StrengthTextID = 112, StrengthHelpTextID = 113;
constexpr int ExposeTextID = 1248, ExposeHelpTextID = 1249;
constexpr int ReadOnlyTextID = 1193;
constexpr int PickedObjectTextID = 1262, UnpickedObjectTextID = 1263;
constexpr int PickedGroupTextID = 1264, UnpickedGroupTextID = 1265;
constexpr int PickedElementTextID = 1266, UnpickedElementTextID = 1267, NoElementTextID = 1268;
constexpr int PickedMaterialTextID = 1269, UnpickedMaterialTextID = 1270;
constexpr int PickedMapTextID = 1271, UnpickedMapTextID = 1272;

constexpr int32_t ShowManagerPanelEvent = 1007, RefreshManagerPanelsEvent = 12022;
constexpr int32_t ShowManagerMenuEvent = 15009, RefreshManagerActionsEvent = 15010;

// Least weight that counts as fully selected. A pick made at Strength 0.5 leaves corner weights
// below this, so Alt on a material, map or group picked that way picks it again instead of
// unpicking it.
constexpr float Full = 0.999999f;

// The entries follow the values PickObjects (0) to PickElements (4), not the text IDs: entry 2,
// maps, uses 1318 and entry 3, groups, uses 1316. Reordering one without the other would make the
// list show the wrong kind.
const KVX_ToolChoice Types[] = {
    {.LabelTextID = 1312, .HelpTextID = 1313}, {.LabelTextID = 1314, .HelpTextID = 1315},
    {.LabelTextID = 1318, .HelpTextID = 1319}, {.LabelTextID = 1316, .HelpTextID = 1317},
    {.LabelTextID = 1320, .HelpTextID = 1321},
};

KVX_WorkerManager* Managers()
{
    return GetManagers();
}

std::deque<KVX_Object*> SceneObjects()
{
    // Stays empty when there is no object manager, so the loops over it in PickMap and
    // IsMapFullySelected simply do nothing.
    std::deque<KVX_Object*> objects;
    if (KVX_WorkerManager* managers = Managers(); managers && managers->ObjectManager)
        managers->ObjectManager->GetObjects(objects, 0);
    return objects;
}

bool AltDown()
{
    return WEMSystem().IsAltDown();
}

bool ShiftDown()
{
    return WEMSystem().IsShiftDown();
}

// The mesh's mirror maps while symmetry is in force for it, else both null.
void MirrorMaps(KVX_Mesh& mesh, const int32_t*& masters, const int32_t*& partners, bool polygons)
{
    masters = partners = nullptr;
    if (!KVX_Brush_V4::IsMirrorInForce(&mesh)) return;
    masters = polygons ? mesh.GetActivePolygonMirrorMap1() : mesh.GetActiveVertexMirrorMap1();
    partners = polygons ? mesh.GetActivePolygonMirrorMap2() : mesh.GetActiveVertexMirrorMap2();
    // Both maps or neither: MirrorPartner tests masters alone before it reads partners, so a lone
    // masters map would lead it to a null partners.
    if (!masters || !partners) masters = partners = nullptr;
}

// The other side's element of i (itself on the plane or without maps); -1 for none.
int32_t MirrorPartner(const int32_t* masters, const int32_t* partners, int32_t i)
{
    if (!masters || i < 0) return i;
    // An element that is its own master finds its twin in partners; otherwise its master is the
    // twin. With masters[3] = 3, partners[3] = 7 and masters[7] = 3, element 3 gives 7 and element
    // 7 gives 3.
    return masters[i] == i ? partners[i] : masters[i];
}

TWEMMaterial* MaterialOf(KVX_Mesh& mesh, int32_t polygon, int32_t& index)
{
    // index becomes -1 for a polygon number outside the mesh. It can also hold a number outside
    // the material list, so callers use it after the returned material has proved non-null.
    index = polygon >= 0 && polygon < mesh.GetPCount() ? mesh.GetPolygon(polygon).MaterialIndex : -1;
    if (index < 0 || index >= mesh.GetMaterialCount()) return nullptr;
    return mesh.GetMaterialList().GetMaterial(index);
}

TWEMGroup2* GroupOf(KVX_Mesh& mesh, int32_t polygon, int32_t& index)
{
    index = polygon >= 0 && polygon < mesh.GetPCount() ? mesh.GetPolygon(polygon).GroupIndex : -1;
    const WEMList<KVX_Thingy*>& members = mesh.GetGroupList().GetMembers();
    if (index < 0 || size_t(index) >= members.Count()) return nullptr;
    // A member of another type gives null, which PickGroup treats as no group under the pointer.
    return dynamic_cast<TWEMGroup2*>(members[size_t(index)]);
}

// The source of the map the viewport shows on the material; null when there is none.
TWEMMaterialMapSource* ShownSource(KVX_Viewport* viewport, const TWEMMaterial* material, bool& noChannel)
{
    // Tells two kinds of null apart for PickMap: true when the viewport has no channel for the
    // material (also without a material or managers), false when the channel exists but leads to
    // no map or source.
    noChannel = false;
    KVX_WorkerManager* managers = Managers();
    KVX_MapManager* maps = managers ? managers->MapManager : nullptr;
    TWEMMaterialChannel* channel = maps && material ? maps->GetViewportChannel(viewport, material) : nullptr;
    if (!channel) {
        noChannel = true;
        return nullptr;
    }
    TWEMMaterialMap* map = channel->GetMapID() ? GetMaterialMapByID(channel->GetMapID()) : nullptr;
    return map ? map->GetSource() : nullptr;
}

// For each material of the mesh: whether the viewport shows the source's map on it.
std::vector<unsigned char> MaterialsShowing(KVX_Viewport* viewport, KVX_Mesh& mesh, uint32_t sourceID)
{
    // One byte per material, indexed by a polygon's MaterialIndex. The max keeps a negative count
    // from turning into a huge size_t.
    std::vector<unsigned char> flagged(size_t(std::max(mesh.GetMaterialCount(), 0)));
    for (int32_t i = 0; i < mesh.GetMaterialCount(); ++i) {
        bool noChannel = false;
        const TWEMMaterialMapSource* source = ShownSource(viewport, mesh.GetMaterialList().GetMaterial(i), noChannel);
        // The comparison is by source ID, so two different maps that share one source count as the
        // same picked map.
        flagged[size_t(i)] = source && source->GetID() == sourceID;
    }
    return flagged;
}

// f(p) for every visible polygon that is neither hidden nor locked.
template <class F>
void ForEachUsablePolygon(KVX_Mesh& mesh, const KVX_SelectionWriter& writer, F f)
{
    const int32_t count = mesh.GetVisiblePolygonCount();
    const int32_t* visible = mesh.GetVisiblePolygons();
    for (int32_t i = 0; i < count; ++i)
        if (writer.IsUsablePolygon(visible[i])) f(visible[i]);
}

void ShowPickStatus(int picked, int unpicked, bool unpick, const char* first, const char* second = nullptr)
{
    const int text = unpick ? unpicked : picked;
    const std::string line = second ? FillTextSlots(text, first, second) : FillTextSlot(text, first);
    WEMSystem().ShowStatusIfNew("%s", line.c_str());
}

// Opens the folder holding item in root's tree and every folder above it.
void OpenFoldersOf(KVX_TopTreeGroup* root, const KVX_Thingy* item)
{
    // Climbs from the innermost folder to the top, because an open folder would stay out of sight
    // inside a collapsed parent. With a null root, or an item not found in the tree, the loop does
    // not run.
    for (KVX_TreeGroup* folder = root ? KVX_TreeGroup::FindGroupOfMember(root, item) : nullptr; folder;
         folder = folder->GetParentGroup())
        folder->SetCollapsed(false);
}

} // namespace picker

// ==== construction and options ====

KVX_Picker::KVX_Picker()
{
    SetName("%s", UIText(picker::NameTextID));
    SetDescription("%s", UIText(picker::HelpTextID));
    BehaviourFlags &= ~HonoursAngleFade;
    BehaviourFlags |= MirrorPaintingAllowed | SymmetryAware | RefusesMirrorPainting;
    IconTexture = FindTexture("Picker");
}

KVX_Picker::~KVX_Picker() = default;

void KVX_Picker::CreateParameters()
{
    using namespace picker;
    AddChoiceParameter(UIText(TypeTextID), UIText(TypeHelpTextID), &KVX_Picker::PickerTypeCallback, false);
    // The range starts at 0.01 and not at 0, since 0 is the weight BeginWriting hands out for an
    // unpick.
    AddPercentParameter(UIText(StrengthTextID), UIText(StrengthHelpTextID), GetStrengthPtr(), 0.01f, 1.0f);
    // Greyed by IsParameterDisabled, which follows Type without a rebuild.
    AddCheckBoxParameter(UIText(ExposeTextID), UIText(ExposeHelpTextID), &ExposeInManager);
}

bool KVX_Picker::IsParameterDisabled(const KVX_Parameter* parameter)
{
    // The parameter is recognised by the address it edits, not by its label. It has no effect for
    // elements because PickElement highlights nothing in a tree.
    if (parameter && parameter->Value == &ExposeInManager && Type == PickElements) return true;
    return KVX_SelectionBrush::IsParameterDisabled(parameter);
}

bool KVX_Picker::PickerTypeCallback(WEMEvent* event)
{
    return AnswerToolChoice<KVX_Picker>(event, picker::Types, &KVX_Picker::Type, "Error");
}

// ==== click ====

bool KVX_Picker::OnMouse(KVX_Mesh* mesh, KVX_Viewport* viewport, int32_t button, int32_t state, float x, float y)
{
    if (!KVX_Tool::OnMouse(mesh, viewport, button, state, x, y)) return false;
    if (button != 0 || state != 0 || !viewport) return true;
    KVX_WorkerManager* managers = picker::Managers();
    if (managers && managers->ObjectManager)
        managers->ObjectManager->ReportPaintProblemAt(viewport, x, y, false, false, false);
    // The pass under the pointer runs with the flag at 0, so BeginWriting may push the undo record
    // and clear the old selection. The mirrored passes run with it at 1 and do neither; otherwise
    // the second pick would wipe out the first.
    MirrorPassActive = 0;
    PickAt(viewport, x, y);
    MirrorPassActive = 1;
    const KVX_ToolManager* tools = managers ? managers->ToolManager : nullptr;
    const bool mirrorX = tools && tools->GetMirrorX(), mirrorY = tools && tools->GetMirrorY();
    // Mirroring negates the coordinate. A click at (0.3, 0.2) with both mirrors on also picks at
    // (-0.3, 0.2), (0.3, -0.2) and (-0.3, -0.2); the last point is needed because the two single
    // mirrors do not reach the diagonal corner.
    if (mirrorX) PickAt(viewport, -x, y);
    if (mirrorY) PickAt(viewport, x, -y);
    if (mirrorX && mirrorY) PickAt(viewport, -x, -y);
    MirrorPassActive = 0;
    // Called once after the last pass, so the direct pick and its mirrored picks are announced
    // together.
    if (managers && managers->SelectionManager) managers->SelectionManager->SelectionChanged(true);
    return true;
}

bool KVX_Picker::PickAt(KVX_Viewport* viewport, float x, float y)
{
    KVX_WorkerManager* managers = picker::Managers();
    KVX_MeshRoot* root = nullptr;
    int32_t polygon = -1;
    if (!managers || !managers->ViewportManager ||
        !managers->ViewportManager->FindClosestPolygon(viewport, root, polygon, x, y, 0, 1, nullptr))
        return false;
    // A root that is not a KVX_Mesh, or one without an object, ends the pick here, before
    // BeginMesh, so there is nothing to end or release on these early returns.
    auto* hit = dynamic_cast<KVX_Mesh*>(root);
    KVX_Object* object = hit ? hit->GetObject() : nullptr;
    if (!object || !object->Mesh) return false;
    KVX_Mesh* mesh = object->Mesh.get();
    // Opens the frame around the pick. The Pick methods may return early without cleaning up,
    // because EndMesh, the release of Writer and the reset of SelectionMode to Replace follow here
    // whatever they did.
    BeginMesh(mesh, viewport);
    bool known = true;
    switch (Type) {
    case PickObjects: PickObject(object); break;
    case PickMaterials: PickMaterial(object, polygon); break;
    case PickMaps: PickMap(viewport, object, polygon); break;
    case PickGroups: PickGroup(object, polygon); break;
    case PickElements: PickElement(object, polygon); break;
    default: known = false; break;
    }
    // An unknown Type has written nothing and skips EndMesh, but Writer is still released and the
    // mode reset below.
    if (known) EndMesh(mesh, viewport);
    Writer.Release();
    SelectionMode = Replace;
    return known;
}

// ==== the shared tail ====

bool KVX_Picker::BeginWriting(KVX_Object* object, const char* label, bool unpick, bool readOnlyCheck, float& s)
{
    // Comes before the undo record and the clearing, so a refused pick leaves the selection as it
    // was. PickMap passes false for readOnlyCheck because it writes to several objects and tests
    // each one itself.
    if (readOnlyCheck && object->IsReadOnly()) {
        WEMSystem().ShowWarning("%s", FillTextSlot(picker::ReadOnlyTextID, object->GetName()).c_str());
        return false;
    }
    KVX_WorkerManager* managers = picker::Managers();
    KVX_SelectionManager* selections = managers ? managers->SelectionManager : nullptr;
    if (!MirrorPassActive && selections) {
        // The record is pushed before the clearing, so it can hold the weights the click is about
        // to replace. An unpick is never preceded by a clearing here, because the callers ask for
        // one only while Alt is down.
        selections->PushSelectionUndo(label);
        if (!picker::AltDown() && !picker::ShiftDown()) selections->ClearAllSelections(false);
    }
    // An unpick lowers the polygons around each vertex: raised to at least 0 they would keep
    // their values, and in polygon mode bring the vertex weights back.
    SelectionMode = unpick ? Subtract : Replace;
    s = unpick ? 0.0f : GetStrength();
    return true;
}

void KVX_Picker::WriteCorners(KVX_SelectionWriter& writer, int32_t p, float s, const int32_t* masters,
                              const int32_t* partners)
{
    const bool lowering = SelectionMode == Subtract;
    for (int32_t c = 0; c < writer.CornerCount(p); ++c) {
        // A vertex shared by two picked polygons is written once for each, with the same s.
        // Vertices on the item's border also belong to neighbouring polygons, which is why the
        // callers use this only outside polygon mode.
        const int32_t v = writer.Corner(p, c);
        if (v < 0) continue;
        writer.Write(v, s, lowering);
        const int32_t partner = picker::MirrorPartner(masters, partners, v);
        // MirrorPartner returns v itself on the mirror plane or without maps, and a second write
        // would be pointless there. HasVertex rejects the -1 that stands for no partner.
        if (partner != v && writer.HasVertex(partner)) writer.Write(partner, s, lowering);
    }
}

// ==== objects, materials, maps, groups ====

void KVX_Picker::PickObject(KVX_Object* object)
{
    using namespace picker;
    KVX_WorkerManager* managers = Managers();
    bool unpick = false;
    // With ExposeInManager on, Alt toggles by the object's highlight: highlighted means unpick,
    // otherwise pick. With it off, Alt means unpick whatever the weights are. The test must come
    // before ExposeItem, which changes the same highlight.
    if (AltDown()) {
        if (object->IsSelected() || !ExposeInManager) {
            unpick = true;
            if (ExposeInManager) object->SetSelected(false);
        } else {
            object->SetSelected(true);
        }
    } else if (!MirrorPassActive && !ShiftDown() && managers && managers->ObjectManager) {
        // Reached only by a plain click's direct pass. Shift, Alt and the mirrored passes leave
        // the current object alone, so a mirrored hit on another object does not take over from
        // the one under the pointer.
        managers->ObjectManager->SetCurrentObject(object);
    }
    ShowPickStatus(PickedObjectTextID, UnpickedObjectTextID, unpick, object->GetName());
    ExposeItem(ExposeInManager, unpick,
               managers && managers->ObjectManager ? managers->ObjectManager->GetObjectTree() : nullptr, object);
    float s = 0.0f;
    if (!BeginWriting(object, "Pick object(s)", unpick, true, s)) return;
    KVX_Mesh& mesh = *object->Mesh;
    KVX_SelectionWriter& writer = WriterFor(mesh);
    const int32_t count = mesh.GetVisibleVertexCount();
    const int32_t* visible = mesh.GetVisibleVertices();
    const TWEMVertexRecord* records = mesh.GetVertexRecords();
    const bool lowering = SelectionMode == Subtract;
    for (int32_t i = 0; i < count; ++i) {
        const int32_t v = visible[i];
        // Only the lock is tested, since the list already holds just the visible vertices. Unlike
        // the kinds below, the object pick goes by vertices and needs no polygon.
        if (writer.HasVertex(v) && !(records[v].Flags & VertexLocked)) writer.Write(v, s, lowering);
    }
}

void KVX_Picker::PickMaterial(KVX_Object* object, int32_t polygon)
{
    using namespace picker;
    KVX_Mesh& mesh = *object->Mesh;
    int32_t index = -1;
    TWEMMaterial* material = MaterialOf(mesh, polygon, index);
    if (!material) return;
    // Alt unpicks only a material whose counted corners are all full. If a single corner weighs
    // 0.5, the click picks instead, and Alt then keeps the other selected parts, so it completes
    // the material.
    const bool unpick = AltDown() && IsMaterialFullySelected(object, index);
    ShowPickStatus(PickedMaterialTextID, UnpickedMaterialTextID, unpick, material->GetName(), object->GetName());
    KVX_WorkerManager* managers = Managers();
    ExposeItem(ExposeInManager, unpick,
               managers && managers->MaterialManager ? managers->MaterialManager->GetMaterialTree() : nullptr,
               material);
    float s = 0.0f;
    if (!BeginWriting(object, "Pick material(s)", unpick, true, s)) return;
    KVX_SelectionWriter& writer = WriterFor(mesh);
    ForEachUsablePolygon(mesh, writer, [&](int32_t p) {
        if (writer.Polygons[p].MaterialIndex != index) return;
        // Polygon mode stores the value on the polygon itself, clamped to 0..1; otherwise it goes
        // to the corners. The null maps mean that symmetry does not extend a material pick,
        // whereas PickGroup passes real ones.
        if (writer.IsPolygonMode()) writer.Polygons[p].Selection = std::clamp(s, 0.0f, 1.0f);
        else WriteCorners(writer, p, s, nullptr, nullptr);
    });
}

void KVX_Picker::PickMap(KVX_Viewport* viewport, KVX_Object* object, int32_t polygon)
{
    using namespace picker;
    int32_t index = -1;
    const TWEMMaterial* material = MaterialOf(*object->Mesh, polygon, index);
    if (!material) return;
    bool noChannel = false;
    TWEMMaterialMapSource* source = ShownSource(viewport, material, noChannel);
    if (noChannel) {
        WEMSystem().ShowToolText("%s", "Channel == NULL");
        return;
    }
    if (!source) {
        WEMSystem().ShowWarning("%s", "No map was found here");
        return;
    }
    const uint32_t sourceID = source->GetID();
    // The test spans the whole scene, as the pick does: one light corner on another object that
    // shows the same map turns Alt into a pick.
    const bool unpick = AltDown() && IsMapFullySelected(viewport, sourceID);
    ShowPickStatus(PickedMapTextID, UnpickedMapTextID, unpick, source->GetName(), object->GetName());
    KVX_WorkerManager* managers = Managers();
    ExposeItem(ExposeInManager, unpick, managers && managers->MapManager ? managers->MapManager->GetMapTree() : nullptr,
               source);
    float s = 0.0f;
    if (!BeginWriting(object, "Pick map(s)", unpick, false, s)) return;
    for (KVX_Object* other : SceneObjects()) {
        if (!other->Mesh) continue;
        KVX_Mesh& mesh = *other->Mesh;
        const std::vector<unsigned char> flagged = MaterialsShowing(viewport, mesh, sourceID);
        // Objects that do not show the map are passed over before the read-only test, so the
        // warning appears only for an object the pick would have changed.
        if (std::find(flagged.begin(), flagged.end(), 1) == flagged.end()) continue;
        // A read-only object is skipped with its own warning and the loop goes on, so the other
        // objects showing the map still get their weights.
        if (other->IsReadOnly()) {
            WEMSystem().ShowWarning("%s", FillTextSlot(ReadOnlyTextID, other->GetName()).c_str());
            continue;
        }
        KVX_SelectionWriter& writer = WriterFor(mesh);
        const int32_t count = mesh.GetVisiblePolygonCount();
        const int32_t* visible = mesh.GetVisiblePolygons();
        for (int32_t i = 0; i < count; ++i) {
            const int32_t p = visible[i];
            if (p < 0 || p >= writer.PolygonCount || (writer.PolygonFlags[p] & PolygonLocked)) continue;
            const int32_t m = writer.Polygons[p].MaterialIndex;
            // A polygon can carry a MaterialIndex outside the mesh's material list; such a polygon
            // matches no map and must not index flagged.
            if (m < 0 || size_t(m) >= flagged.size() || !flagged[size_t(m)]) continue;
            // In polygon mode the map's polygons take the value, as a material's do: through
            // their corners the polygons beside them would be raised too.
            if (writer.IsPolygonMode()) writer.Polygons[p].Selection = std::clamp(s, 0.0f, 1.0f);
            else WriteCorners(writer, p, s, nullptr, nullptr);
        }
    }
}

void KVX_Picker::PickGroup(KVX_Object* object, int32_t polygon)
{
    using namespace picker;
    KVX_Mesh& mesh = *object->Mesh;
    int32_t index = -1;
    TWEMGroup2* group = GroupOf(mesh, polygon, index);
    if (!group) return;
    const bool unpick = AltDown() && IsGroupFullySelected(object, index);
    ShowPickStatus(PickedGroupTextID, UnpickedGroupTextID, unpick, group->GetName(), object->GetName());
    KVX_WorkerManager* managers = Managers();
    // Does for groups what ExposeItem does for the other kinds, but opens the window's groups
    // folder, posts other events and leaves the folders' own highlight alone.
    if (ExposeInManager && managers) {
        KVX_TopTreeGroup* tree = managers->UtilityManager ? managers->UtilityManager->GetGroupTree() : nullptr;
        managers->DeselectOtherTrees(AltDown() || ShiftDown() || MirrorPassActive ? tree : nullptr);
        GetEngineWindow().OpenGroupsFolder();
        group->SetSelected(!unpick);
        OpenFoldersOf(tree, group);
        PostEventID(ShowManagerPanelEvent);
        PostEventID(RefreshManagerPanelsEvent);
    }
    float s = 0.0f;
    if (!BeginWriting(object, "Pick group(s)", unpick, true, s)) return;
    KVX_SelectionWriter& writer = WriterFor(mesh);
    const int32_t *masters = nullptr, *partners = nullptr;
    // The maps must match what is looked up below: polygon numbers in polygon mode, vertex numbers
    // in WriteCorners. Mixing them would pair unrelated elements.
    MirrorMaps(mesh, masters, partners, writer.IsPolygonMode());
    ForEachUsablePolygon(mesh, writer, [&](int32_t p) {
        if (writer.Polygons[p].GroupIndex != index) return;
        if (!writer.IsPolygonMode()) {
            WriteCorners(writer, p, s, masters, partners);
            return;
        }
        writer.Polygons[p].Selection = std::clamp(s, 0.0f, 1.0f);
        const int32_t partner = MirrorPartner(masters, partners, p);
        // The partner takes the value even if it belongs to another group. Hidden and locked
        // partners fail the usable test and keep their value.
        if (partner != p && writer.IsUsablePolygon(partner))
            writer.Polygons[partner].Selection = std::clamp(s, 0.0f, 1.0f);
    });
}

// ==== elements ====

void KVX_Picker::PickElement(KVX_Object* object, int32_t polygon)
{
    using namespace picker;
    KVX_Mesh& mesh = *object->Mesh;
    // Bound before BeginWriting, unlike in the other kinds, because the lock test and the Alt test
    // below already read through the writer.
    KVX_SelectionWriter& writer = WriterFor(mesh);
    if (polygon < 0 || polygon >= writer.PolygonCount || (writer.PolygonFlags[polygon] & PolygonLocked)) return;
    bool unpick = false;
    if (AltDown()) {
        // Judged from the clicked polygon's corners alone, not from the whole element. Corner
        // weights 1, 1, 1 and 1 make Alt unpick; 1, 1, 1 and 0.5 make it pick.
        unpick = true;
        for (int32_t c = 0; c < writer.CornerCount(polygon) && unpick; ++c)
            unpick = writer.Weight(writer.Corner(polygon, c)) >= 0.9999f;
    }
    int32_t n = 0;
    float s = 0.0f;
    if (BeginWriting(object, "Pick element", unpick, true, s)) {
        // The flood treats whatever carries pass 1's current stamp as done, so a new pass must
        // begin before it; marks left by an earlier flood could otherwise stop this one.
        mesh.BeginMarkPass(1);
        // One corner is enough to start from, since the flood visits the polygons around it, the
        // clicked one among them. A polygon without corners gives -1, for which the flood returns
        // 0.
        const int32_t seed = writer.CornerCount(polygon) > 0 ? writer.Corner(polygon, 0) : -1;
        n = FloodSelectElement(&mesh, seed, s);
    }
    const std::string name = object->GetName();
    if (unpick) WEMSystem().ShowStatusIfNew("%s", FillTextSlot(UnpickedElementTextID, name).c_str());
    else if (n == 0) WEMSystem().ShowStatus("%s", FillTextSlot(NoElementTextID, name).c_str());
    else WEMSystem().ShowStatusIfNew("%s", FillTextSlot(PickedElementTextID, name).c_str());
}

int32_t KVX_Picker::FloodSelectElement(KVX_Mesh* mesh, int32_t seed, float s)
{
    if (!mesh) return 0;
    KVX_SelectionWriter& writer = Writer;
    writer.Bind(*mesh);
    if (!writer.HasVertex(seed)) return 0;
    const KVX_MeshRoot::VertexMarkView vertexMarks = mesh->GetVertexMarkView(1);
    const KVX_MeshRoot::VertexMarkView polygonMarks = mesh->GetPolygonMarkView(1);
    // The loops below index both mark arrays by vertex and polygon number without further checks,
    // so arrays shorter than the mesh end the flood before anything is written.
    if (vertexMarks.Count < size_t(writer.Count) || polygonMarks.Count < size_t(writer.PolygonCount)) return 0;
    unsigned char* const vmarks = vertexMarks.Marks;
    unsigned char* const pmarks = polygonMarks.Marks;
    const unsigned char vstamp = vertexMarks.Stamp, pstamp = polygonMarks.Stamp;
    const int32_t *masters = nullptr, *partners = nullptr;
    // Vertex maps even in polygon mode, because the flood writes vertices in both modes.
    picker::MirrorMaps(*mesh, masters, partners, false);
    const bool lowering = SelectionMode == Subtract;
    const TWEMVertexRecord* records = mesh->GetVertexRecords();
    int32_t count = 0;
    // The one place where the flood writes, so count includes mirror partners and leaves out
    // hidden and locked vertices that were merely passed through.
    const auto take = [&](int32_t v) {
        writer.Write(v, s, lowering);
        writer.MarkChanged(v);
        ++count;
    };
    // Each vertex queued once: a second visit of a vertex would find it and its polygons
    // marked, and do nothing.
    std::vector<unsigned char> queued(size_t(writer.Count), 0);
    std::vector<int32_t> queue;
    queue.reserve(size_t(writer.Count));
    queue.push_back(seed);
    queued[size_t(seed)] = 1;
    // Breadth-first: from a vertex to the polygons around it, then to their other corners. The
    // queue grows while it is read, hence the index instead of an iterator; as no vertex enters
    // twice, it stays within the reserved size.
    for (size_t head = 0; head < queue.size(); ++head) {
        const int32_t v = queue[head];
        if (!(records[v].Flags & VertexHiddenOrLocked)) {
            if (vmarks[v] != vstamp) {
                vmarks[v] = vstamp;
                take(v);
            }
            // The partner is written but not queued. With v = 3 and w = 7 both get stamped and
            // counted here, and when 7 later turns up as a corner its stamp keeps it out of the
            // queue. Without maps w equals v, is already stamped, and the block is skipped.
            const int32_t w = picker::MirrorPartner(masters, partners, v);
            if (writer.HasVertex(w) && vmarks[w] != vstamp) {
                vmarks[w] = vstamp;
                if (w != v && writer.IsUsableVertex(w)) take(w);
            }
        }
        // Hidden and locked vertices keep their weights, but the fill passes through them.
        const int32_t* around = writer.Around(v);
        // The first entry is the number of polygons and the polygons follow from index 1: {2, 14,
        // 15} means polygons 14 and 15. A null list means there is nothing to walk from this
        // vertex.
        for (int32_t k = 1; around && k <= around[0]; ++k) {
            const int32_t q = around[k];
            if (q < 0 || q >= writer.PolygonCount || pmarks[q] == pstamp) continue;
            // Stamped before its corners are read, so a polygon with four corners is expanded once
            // and not again from the other three.
            pmarks[q] = pstamp;
            for (int32_t c = 0; c < writer.CornerCount(q); ++c) {
                const int32_t u = writer.Corner(q, c);
                if (u < 0 || u == v || vmarks[u] == vstamp || queued[size_t(u)]) continue;
                queued[size_t(u)] = 1;
                queue.push_back(u);
            }
        }
    }
    return count;
}

// ==== fully-selected tests ====

namespace picker {

// Whether every corner of the visible, unlocked polygons that pass weighs at least Full;
// counted tells whether any polygon passed.
template <class Passes>
bool CornersFull(KVX_Mesh& mesh, KVX_SelectionWriter& writer, Passes passes, bool& counted)
{
    // Stops at the first light corner. If no polygon passes, the result is true and counted is
    // left as it was; counted is never reset here, so a caller can carry it across several meshes.
    const int32_t count = mesh.GetVisiblePolygonCount();
    const int32_t* visible = mesh.GetVisiblePolygons();
    for (int32_t i = 0; i < count; ++i) {
        const int32_t p = visible[i];
        if (p < 0 || p >= writer.PolygonCount || (writer.PolygonFlags[p] & PolygonLocked) || !passes(p)) continue;
        counted = true;
        for (int32_t c = 0; c < writer.CornerCount(p); ++c)
            if (writer.Weight(writer.Corner(p, c)) < Full) return false;
    }
    return true;
}

} // namespace picker

namespace picker {

// The field pointer lets one test serve materials and groups, which differ only in the polygon
// index they compare.
bool IsItemFullySelected(KVX_Object* object, int16_t TWEMPolygon::*field, int32_t item)
{
    if (!object || !object->Mesh) return false;
    KVX_Mesh& mesh = *object->Mesh;
    // A writer of its own, so the test does not rebind the Writer member that the pick in progress
    // uses.
    KVX_SelectionWriter writer;
    writer.Bind(mesh);
    bool counted = false;
    const bool full = CornersFull(
        mesh, writer, [&](int32_t p) { return writer.Polygons[p].*field == item; }, counted);
    return full && mesh.GetVisiblePolygonCount() > 0;
}

} // namespace picker

bool KVX_Picker::IsMaterialFullySelected(KVX_Object* object, int32_t material)
{
    return picker::IsItemFullySelected(object, &TWEMPolygon::MaterialIndex, material);
}

bool KVX_Picker::IsGroupFullySelected(KVX_Object* object, int32_t group)
{
    return picker::IsItemFullySelected(object, &TWEMPolygon::GroupIndex, group);
}

bool KVX_Picker::IsMapFullySelected(KVX_Viewport* viewport, uint32_t sourceID)
{
    bool counted = false, full = true;
    for (KVX_Object* object : picker::SceneObjects()) {
        // After the first object that is not full, the rest are skipped, since they could not make
        // the answer true again.
        if (!object->Mesh || !full) continue;
        KVX_Mesh& mesh = *object->Mesh;
        const std::vector<unsigned char> flagged = picker::MaterialsShowing(viewport, mesh, sourceID);
        KVX_SelectionWriter writer;
        writer.Bind(mesh);
        full = picker::CornersFull(
            mesh, writer,
            [&](int32_t p) {
            const int32_t m = writer.Polygons[p].MaterialIndex;
            return m >= 0 && size_t(m) < flagged.size() && flagged[size_t(m)] != 0;
            },
            counted);
    }
    // full alone is also true when no polygon in the scene shows the map, so counted has to
    // confirm that something was tested.
    return full && counted;
}

// ==== tree exposure ====

void KVX_Picker::ExposeItem(bool expose, bool unpick, KVX_TopTreeGroup* root, KVX_Thingy* item)
{
    using namespace picker;
    if (!expose || !item) return;
    if (KVX_WorkerManager* managers = Managers())
        managers->DeselectOtherTrees(AltDown() || ShiftDown() || MirrorPassActive ? root : nullptr);
    // An unpick removes the highlight but still opens the folders and posts the events, so the
    // tree shows where the item stands.
    item->SetSelected(!unpick);
    OpenFoldersOf(root, item);
    // Runs after the item is highlighted and touches folders only, so the item keeps its highlight
    // while no folder in the tree stays marked beside it.
    ClearFolderSelection(root);
    PostEventID(ShowManagerMenuEvent);
    PostEventID(RefreshManagerActionsEvent);
}

void KVX_Picker::ClearFolderSelection(KVX_TreeGroup* group)
{
    if (!group) return;
    group->SetSelected(false);
    // Visits the sub-folders through the sibling chain and recurses into each, so the depth of the
    // recursion equals the depth of the folder tree. A null group ends it at once, which also
    // covers a missing root.
    for (KVX_TreeGroup* child = group->GetFirstChildGroup(); child; child = child->GetNextSiblingGroup())
        ClearFolderSelection(child);
}
