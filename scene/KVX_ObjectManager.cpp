// Map of this file:
//   subdivision levels
#include "scene/KVX_ObjectManager.h"

#include "core/KVX_Application.h"
#include "core/KVX_WorkerManager.h"
#include "foundation/DisplayListCounter.h"
#include "foundation/KVX_TreeGroup.h"
#include "foundation/StringUtils.h"
#include "foundation/TWEMLanguage.h"
#include "foundation/TWEMSystem.h"
#include "materials/KVX_Layer.h"
#include "materials/KVX_LayerManager.h"
#include "mesh/MeshFlags.h"
#include "mesh/TWEMOctreeNode.h"
#include "mesh/WEMPolyMesh2.h"
#include "scene/KVX_Mesh.h"
#include "scene/KVX_Morph.h"
#include "scene/KVX_Selection.h"
#include "scene/KVX_SubDMesh.h"
#include "scene/KVX_Object.h"
#include "scene/KVX_ViewportManager.h"

#include <algorithm>
#include <new>
#include <string>
#include <cmath>
#include <vector>

namespace {

constexpr int ObjectTreeNameTextID = 398;
constexpr int NoApplicableObjectsTextID = 1180;

// The culler walks the tree from its own thread without a lock; it must stop first.
void StopViewDependentJobs()
{
    // A null result from GetManagers means there is nothing to stop, so callers need no check of
    // their own.
    if (KVX_WorkerManager* managers = GetManagers()) managers->InvalidateViewDependent();
}

// Each set bit can only reject, so flags 0 passes every object, even one without a mesh. Flags 5
// (4 + 1) asks for a highlighted object that is not completely locked and has at least one
// selected vertex.
bool PassesFlags(KVX_Object& object, int flags)
{
    if ((flags & KVX_ObjectManager::HighlightedObjects) && !object.IsSelected()) return false;
    // Either bit brings in the lock test. The property is the one UpdateLockedPolygons writes, so
    // the answer is as old as its last run.
    if (flags & (KVX_ObjectManager::UnlockedWithSelection | KVX_ObjectManager::NotCompletelyLocked)) {
        if (object.GetBoolProperty("COMPLETELY_LOCKED")) return false;
    }
    if (flags & KVX_ObjectManager::UnlockedWithSelection) {
        if (!object.Mesh || object.Mesh->GetSelectedVertexCount() <= 0) return false;
    }
    return true;
}

// Sets or clears bit in every polygon's flags by the state of display group 0, then lets
// the enabled groups 1-31 in turn undo it (group 0 set) or add it (group 0 clear) on their
// polygons. vertexBit: also on the vertices, and added to the corner vertices of a group's
// polygons (which leave the selection).
void ApplyDisplayGroupBit(TWEMPolyMesh& mesh, const KVX_LayerManager& layers, bool (*state)(const KVX_Layer&),
                          int32_t polygonBit, int32_t vertexBit)
{
    const int32_t polygons = mesh.GetPCount();
    const int32_t vertices = mesh.GetVCount();
    int32_t* polygonFlags = mesh.GetPolygonFlags();
    TWEMVertexRecord* records = mesh.GetVertexRecords();
    const KVX_Layer* all = layers.GetDisplayGroup(0);
    // A missing group 0 counts as clear, so the groups that have the state then add the bit.
    const bool allSet = all && state(*all);
    // With vertexBit 0 the loop ends at once and vertex flags stay untouched. Otherwise every
    // vertex is reset to group 0's state first, because the corner loop further down only adds the
    // bit.
    for (int32_t v = 0; vertexBit && records && v < vertices; ++v)
        records[v].Flags = allSet ? (records[v].Flags | vertexBit) : (records[v].Flags & ~vertexBit);
    if (!polygonFlags) return;

    // Every group that disagrees with group 0 does the same thing to its polygons, so one
    // pass over the polygons serves group 0 and all of them.
    uint32_t disagreeing = 0;
    for (int32_t k = 1; k < KVX_LayerManager::DisplayGroupCount; ++k) {
        const KVX_Layer* group = layers.GetDisplayGroup(k);
        // Group k sits in bit k - 1 of a polygon's DisplayGroups, since group 0 needs no bit. If
        // groups 3 and 5 disagree, bits 2 and 4 are set and the mask is 20; a polygon in either
        // one matches. Disabled groups have no say.
        if (group && group->IsEnabled() && state(*group) != allSet) disagreeing |= 1u << (k - 1);
    }
    const TWEMPolygon* polygonRecords = mesh.GetPolygons();
    // Here the disagreeing groups lack the state, and membership in a single one is enough to take
    // the bit off a polygon.
    if (allSet) {
        for (int32_t p = 0; p < polygons; ++p)
            polygonFlags[p] = (polygonRecords[p].DisplayGroups & disagreeing) ? (polygonFlags[p] & ~polygonBit)
                                                                             : (polygonFlags[p] | polygonBit);
        return;
    }
    float* weights = mesh.GetSelectionWeights().GetData();
    const int64_t weightCount = static_cast<int64_t>(mesh.GetSelectionWeights().GetCount());
    for (int32_t p = 0; p < polygons; ++p) {
        const TWEMPolygon& polygon = polygonRecords[p];
        if (!(polygon.DisplayGroups & disagreeing)) {
            polygonFlags[p] &= ~polygonBit;
            continue;
        }
        polygonFlags[p] |= polygonBit;
        if (!vertexBit || !records || !polygon.Corners) continue;
        for (int32_t c = 0; c < polygon.CornerCount; ++c) {
            const int32_t v = mesh.CornerVertex(polygon, c);
            // Corner indices outside the vertex array are skipped, as the next line would write
            // past the records.
            if (v < 0 || v >= vertices) continue;
            // A vertex shared with a polygon outside the disagreeing groups still ends up with the
            // bit, because nothing in this pass clears it again.
            records[v].Flags |= vertexBit;
            // The weight array may be absent or shorter than the vertex array, hence its own
            // bounds test.
            if (weights && v < weightCount) weights[v] = 0.0f;
        }
    }
}

// Null when there are no managers or no layer manager; both update methods check for it before
// they use the groups.
KVX_LayerManager* DisplayGroups()
{
    KVX_WorkerManager* managers = GetManagers();
    return managers ? managers->LayerManager : nullptr;
}

void SetPoint(float* out, float x, float y, float z)
{
    out[0] = x;
    out[1] = y;
    out[2] = z;
}

} // namespace

// The child is of this same class, so its own block can hold "object" blocks and further folders.
// Ownership passes to the tree at the release.
bool KVX_ObjectTreeGroup::ReadChildGroup(std::FILE* stream, const char* /*key*/, const char* value)
{
    // Linked only once read, so a block that raises an error leaves no half-read folder.
    auto child = std::make_unique<KVX_ObjectTreeGroup>();
    // The name comes from the file, so it goes through "%s"; passed as the format itself, a
    // percent sign in it would be read as a conversion.
    child->SetName("%s", value);
    child->LoadFromStream_Text(stream);
    // Reading needs no stop because the child is not yet in the tree; only the link that follows
    // changes what other threads can see.
    StopViewDependentJobs();
    AddChild(child.release());
    return true;
}

// The base class sees each command first, and its false is passed straight on. "object" is matched
// in any letter case, and other accepted keys need nothing more here.
bool KVX_ObjectTreeGroup::LoadFromStream_Text_ConsiderCommand(std::FILE* stream, const char* key, const char* value)
{
    if (!KVX_TreeGroup::LoadFromStream_Text_ConsiderCommand(stream, key, value)) return false;
    if (CompareNoCase(key, "object") != 0) return true;
    auto object = std::make_unique<KVX_Object>();
    object->LoadFromStream_Text(stream);
    // Without a mesh the object is never released, so the unique_ptr deletes it on return.
    if (object->Mesh) {
        StopViewDependentJobs();
        AddMember(object.release());
    }
    return true;
}

KVX_ObjectManager::KVX_ObjectManager()
    : ObjectTree(std::make_unique<KVX_ObjectTreeGroup>())
{
    // The visible name depends on the interface language, while the keyword set below is a fixed
    // string.
    ObjectTree->SetName("%s", WEMLanguage().GetText(ObjectTreeNameTextID));
    ObjectTree->SetBoolProperty("NO_RENAME", true);
    ObjectTree->SetKeyword("objects");
    ObjectTree->SetCollapsed(false);
}

KVX_ObjectManager::~KVX_ObjectManager() = default;

// The list holds bare pointers that the tree still owns. It is a snapshot, so it must be fetched
// again after objects are added or deleted.
std::deque<KVX_Object*>& KVX_ObjectManager::GetObjects(std::deque<KVX_Object*>& out, int flags) const
{
    out.clear();
    WEMList<KVX_Thingy*> members;
    KVX_TreeGroup::CollectAllMembers(ObjectTree.get(), members);
    for (KVX_Thingy* member : members) {
        // Members that are not a KVX_Object give null here and are left out.
        auto* object = dynamic_cast<KVX_Object*>(member);
        if (object && PassesFlags(*object, flags)) out.push_back(object);
    }
    return out;
}

// The current object is kept as an id and looked up on each call, so deleting it leaves no
// dangling pointer behind.
KVX_Object* KVX_ObjectManager::GetCurrentObject()
{
    if (CurrentObjectID == 0) return nullptr;
    KVX_Object* object = GetObjectByID(CurrentObjectID);
    if (!object) CurrentObjectID = 0;
    return object;
}

KVX_Mesh* KVX_ObjectManager::GetCurrentMesh()
{
    KVX_Object* object = GetCurrentObject();
    return object ? object->Mesh.get() : nullptr;
}

void KVX_ObjectManager::SetCurrentObject(KVX_Object* object)
{
    // Fetched before CurrentObjectID is overwritten, otherwise the comparison below would have
    // nothing old to compare with.
    KVX_Object* previous = GetCurrentObject();
    const bool changed = object && object != previous;
    if (object) {
        CurrentObjectID = object->GetID();
        object->SetCurrent(true);
    } else {
        // Clearing the current object notifies nothing, since changed needs a non-null object.
        CurrentObjectID = 0;
    }
    if (changed) ObjectsChanged(true, true);
}

void KVX_ObjectManager::SetCurrentObjectBeforeFinish(KVX_Object* object)
{
    KVX_Object* previous = GetCurrentObject();
    // Null and the object that is already current go the ordinary way, which triggers no rebuild
    // for either of them.
    if (!object || object == previous) {
        SetCurrentObject(object);
        return;
    }
    CurrentObjectID = object->GetID();
    object->SetCurrent(true);
    std::deque<KVX_Object*> objects;
    // The update argument keeps its default of false, so no placement is computed here.
    for (KVX_Object* each : GetObjects(objects, 0)) MarkObjectChanged(each);
    KVX_WorkerManager* managers = GetManagers();
    // One redraw after the loop serves all objects, whereas ObjectsChanged passes its redraw flag
    // on for each object.
    if (managers && managers->ViewportManager) managers->ViewportManager->RedrawAllViewports();
}

size_t KVX_ObjectManager::GetObjectCount() const
{
    WEMList<KVX_Thingy*> members;
    KVX_TreeGroup::CollectAllMembers(ObjectTree.get(), members);
    return members.Count();
}

int KVX_ObjectManager::CountEditableObjects(bool report)
{
    std::deque<KVX_Object*> objects;
    int count = 0;
    // Flags 0 lets locked objects through, so they count as well.
    for (KVX_Object* object : GetObjects(objects, 0))
        if (object->Mesh) ++count;
    if (count == 0 && report) WEMSystem().ShowWarningIfNew("%s", WEMLanguage().GetText(NoApplicableObjectsTextID));
    return count;
}

WEMList<KVX_Mesh*>* KVX_ObjectManager::NewMeshList() const
{
    auto* meshes = new WEMList<KVX_Mesh*>();
    std::deque<KVX_Object*> objects;
    // Each mesh stays owned by its object, so the pointers in the list are good only while those
    // objects live.
    for (KVX_Object* object : GetObjects(objects, 0))
        if (object->Mesh) meshes->Add(object->Mesh.get());
    return meshes;
}

// The tree owns the object once AddObject has run; the returned pointer is for use, not for
// deletion.
KVX_Object* KVX_ObjectManager::NewObject()
{
    auto* object = new KVX_Object();
    AddObject(object);
    return object;
}

void KVX_ObjectManager::AddObject(KVX_Object* object, KVX_TreeGroup* folder)
{
    if (!object) return;
    StopViewDependentJobs();
    (folder ? folder : ObjectTree.get())->AddMember(object);
}

void KVX_ObjectManager::MarkObjectChanged(KVX_Object* object, bool update)
{
    if (!object || !object->Mesh) return;
    // Background renders and the culler read the positions and normals changed after.
    StopViewDependentJobs();
    // Runs after the jobs have stopped, because it rewrites the positions they read.
    if (update) object->Update(true);
    KVX_WorkerManager* managers = GetManagers();
    KVX_ViewportManager* views = managers ? managers->ViewportManager : nullptr;
    // The quick-render picture no longer shows the object.
    if (views && views->GetSpecialViewMode() == 3) views->SetSpecialViewMode(0);
    object->Mesh->MarkAllDirty();
}

void KVX_ObjectManager::ObjectChanged(KVX_Object* object, bool redraw, bool update)
{
    if (!object || !object->Mesh) return;
    // This must come first: with update set it moves the working positions, and the normals and
    // octree below have to be made from the new ones.
    MarkObjectChanged(object, update);
    TWEMPolyMesh& mesh = *object->Mesh;
    mesh.RecomputeNormals(true);
    mesh.UpdateOctree();
    KVX_WorkerManager* managers = GetManagers();
    if (redraw && managers && managers->ViewportManager) managers->ViewportManager->RedrawAllViewports();
}

void KVX_ObjectManager::ObjectsChanged(bool redraw, bool update)
{
    std::deque<KVX_Object*> objects;
    for (KVX_Object* object : GetObjects(objects, 0))
        ObjectChanged(object, redraw, update);
}

void KVX_ObjectManager::RestampOwnerIDs()
{
    std::deque<KVX_Object*> objects;
    for (KVX_Object* object : GetObjects(objects, 0)) {
        KVX_Mesh* mesh = object->Mesh.get();
        if (!mesh) continue;
        // The unique_ptr frees only the list made for this call; the selections in it are changed
        // in place and stay with the mesh.
        std::unique_ptr<WEMList<KVX_Selection*>> selections(mesh->CreateSelectionList());
        if (selections)
            for (KVX_Selection* selection : *selections) selection->SetOwnerMeshID(mesh->GetID());
        std::deque<KVX_Morph*> morphs;
        mesh->CollectMorphs(morphs);
        for (KVX_Morph* morph : morphs) morph->SetOwnerMeshID(mesh->GetID());
    }
}

// The current object's id is not touched here; if that object goes, the next GetCurrentObject
// finds no match and resets the id to 0.
void KVX_ObjectManager::DeleteSelectedObjects()
{
    if (KVX_WorkerManager* managers = GetManagers()) managers->InvalidateAll();
    WEMList<KVX_Thingy*> doomed;
    KVX_TreeGroup::ExtractSelected(ObjectTree.get(), doomed);
    // Entries of deleted folders are in no list any more; the tree owned them all.
    for (KVX_Thingy* entry : doomed) {
        // An entry can still be listed in a folder that survives, so it leaves every list before
        // it is deleted.
        ObjectTree->RemoveMemberEverywhere(entry);
        delete entry;
    }
}

bool KVX_ObjectManager::DeleteFolder(KVX_TreeGroup* folder)
{
    if (!folder || folder == ObjectTree.get()) return false;
    // Climbing to the topmost parent shows which tree the folder belongs to; one from another
    // tree, or a detached one, ends at a different root and is refused.
    KVX_TreeGroup* root = folder;
    while (KVX_TreeGroup* parent = root->GetParentGroup()) root = parent;
    if (root != ObjectTree.get()) return false;
    // No background job may walk the tree while it changes.
    if (KVX_WorkerManager* managers = GetManagers()) managers->InvalidateAll();
    // Detached first, so that the parent does not keep a pointer to a deleted folder.
    folder->Detach();
    delete folder;
    return true;
}

void KVX_ObjectManager::DeleteAllObjects()
{
    if (KVX_WorkerManager* managers = GetManagers()) managers->InvalidateAll();
    WEMList<KVX_Thingy*> objects;
    // The objects are collected before the lists are emptied, as afterwards no list leads to them.
    KVX_TreeGroup::CollectAllMembers(ObjectTree.get(), objects);
    // With the member lists empty, DeleteContents meets only folders, and the loop below is what
    // deletes the objects.
    ObjectTree->ClearMembersEverywhere();
    ObjectTree->DeleteContents();
    for (size_t i = 0; i < objects.Count(); ++i)
        delete objects[i];
}

// The leading :: in the last call picks the global function of the same name; without it this
// method would call itself without end.
void KVX_ObjectManager::InvalidateDisplayLists()
{
    KVX_WorkerManager* managers = GetManagers();
    if (managers && managers->ViewportManager) managers->ViewportManager->RequestRedrawAll(2);
    ::InvalidateDisplayLists();
}

float KVX_ObjectManager::GetSymmetryOffsetRange(int axis) const
{
    const int a = std::clamp(axis, 0, 2);
    if (!std::isfinite(SceneMin[a]) || !std::isfinite(SceneMax[a])) return 1.0f;
    // With a box from -2 to 5 on the axis the range is 5, so the plane can reach either face.
    return std::max(std::fabs(SceneMin[a]), std::fabs(SceneMax[a]));
}

float KVX_ObjectManager::ComputeBounds()
{
    SetPoint(SceneMin, -1.0f, -1.0f, 1.0f);
    SetPoint(SceneMax, 1.0f, 1.0f, 1.0f);
    bool first = true;
    std::deque<KVX_Object*> objects;
    for (KVX_Object* object : GetObjects(objects, 0))
        if (object->Mesh) ExtendBoxByVisibleVertices(*object->Mesh, SceneMin, SceneMax, first);
    // first is still true when no visible vertex was found. The scene then gets a cube around the
    // origin, whose largest extent is 2.
    if (first) {
        SetPoint(SceneMin, -1.0f, -1.0f, -1.0f);
        SetPoint(SceneMax, 1.0f, 1.0f, 1.0f);
        SetPoint(SceneCentre, 0.0f, 0.0f, 0.0f);
    } else {
        double diagonal = 0.0;
        for (int a = 0; a < 3; ++a) {
            // Squared in double, because the square of a very large or very small float extent
            // would overflow or vanish in float.
            const double d = static_cast<double>(SceneMax[a]) - SceneMin[a];
            diagonal += d * d;
        }
        // A lone point at (3, 0, 0) becomes the box (2, -1, -1)..(4, 1, 1) with its centre at the
        // point, which gives a size of 2.
        if (std::sqrt(diagonal) < 1e-30) {
            for (int a = 0; a < 3; ++a) {
                // The centre is taken before the next two lines overwrite the limits it is made
                // from.
                SceneCentre[a] = 0.5f * (SceneMin[a] + SceneMax[a]);
                SceneMin[a] = SceneCentre[a] - 1.0f;
                SceneMax[a] = SceneCentre[a] + 1.0f;
            }
        }
    }
    float size = 0.0f;
    // Extents of 2, 6 and 3 give a SceneSize of 6 here, while UpdateHiddenPolygons gives 3.5 for
    // the same box, half of its diagonal of 7.
    for (int a = 0; a < 3; ++a) size = std::max(size, SceneMax[a] - SceneMin[a]);
    SceneSize = size;
    if (!(size >= 1e-30f)) {
        SetPoint(SceneMin, -1.0f, -1.0f, 1.0f);
        SetPoint(SceneMax, 1.0f, 1.0f, 1.0f);
        SceneSize = 1.0f;
    }
    return size;
}

void KVX_ObjectManager::UpdateLockedPolygons()
{
    KVX_LayerManager* layers = DisplayGroups();
    if (!layers) return;
    std::deque<KVX_Object*> objects;
    for (KVX_Object* object : GetObjects(objects, 0)) {
        if (!object->Mesh) continue;
        TWEMPolyMesh& mesh = *object->Mesh;
        // The lambda captures nothing, which is what lets it convert to the plain function pointer
        // the helper takes.
        ApplyDisplayGroupBit(mesh, *layers, [](const KVX_Layer& g) { return g.IsLocked(); }, PolygonLocked,
                             VertexLocked);
        const int32_t polygons = mesh.GetPCount();
        const int32_t* flags = mesh.GetPolygonFlags();
        // A mesh without polygons keeps its old property value; the loop below would otherwise
        // find no unlocked polygon and call it completely locked.
        if (polygons <= 0 || !flags) continue;
        bool everyLocked = true;
        for (int32_t p = 0; p < polygons && everyLocked; ++p) everyLocked = (flags[p] & PolygonLocked) != 0;
        object->SetBoolProperty("COMPLETELY_LOCKED", everyLocked);
    }
}

// The order inside the loop matters: the hidden bits are written first, because the box is then
// built from the vertices that remain visible. Without a layer manager the existing bits stand and
// the box is still rebuilt.
void KVX_ObjectManager::UpdateHiddenPolygons()
{
    SetPoint(SceneMin, 1.0f, 1.0f, 1.0f);
    SetPoint(SceneMax, -1.0f, -1.0f, -1.0f);
    SceneBoundsValid = 0;
    KVX_LayerManager* layers = DisplayGroups();
    bool first = true;
    std::deque<KVX_Object*> objects;
    for (KVX_Object* object : GetObjects(objects, 0)) {
        if (!object->Mesh) continue;
        TWEMPolyMesh& mesh = *object->Mesh;
        if (layers)
            ApplyDisplayGroupBit(mesh, *layers, [](const KVX_Layer& g) { return g.IsHidden(); }, PolygonHidden, 0);
        mesh.DeleteOctreeAndLists();
        ExtendBoxByVisibleVertices(mesh, SceneMin, SceneMax, first);
        mesh.RecomputeNormals(true);
    }
    // Stays 0 when no vertex is visible, which tells the substitute box set below from a measured
    // one.
    SceneBoundsValid = first ? 0 : 1;
    if (first) {
        SetPoint(SceneMin, 0.0f, 0.0f, 0.0f);
        SetPoint(SceneMax, 0.0f, 0.0f, 0.0f);
    }
    // Reads the members at the time of each call, so it can be used again after the box has been
    // replaced.
    auto halfDiagonal = [this] {
        double sum = 0.0;
        for (int a = 0; a < 3; ++a) {
            const double d = static_cast<double>(SceneMax[a]) - SceneMin[a];
            sum += d * d;
        }
        return static_cast<float>(0.5 * std::sqrt(sum));
    };
    SceneSize = halfDiagonal();
    // Written as a negated test so that a NaN size is caught too. The substitute box measures 2 by
    // 2 by 0, which gives a SceneSize of about 1.414.
    if (!(SceneSize >= 1e-30f)) {
        SetPoint(SceneMin, -1.0f, -1.0f, 1.0f);
        SetPoint(SceneMax, 1.0f, 1.0f, 1.0f);
        SceneSize = halfDiagonal();
    }
    // Computed last, so it matches the final box; for the substitute box it is (0, 0, 1).
    for (int a = 0; a < 3; ++a) SceneCentre[a] = 0.5f * (SceneMin[a] + SceneMax[a]);
    KVX_WorkerManager* managers = GetManagers();
    if (managers && managers->ViewportManager) managers->ViewportManager->RedrawAllViewports();
}

void KVX_ObjectManager::PropagatePaintedNodes()
{
    KVX_WorkerManager* managers = GetManagers();
    if (managers && managers->ViewportManager) managers->ViewportManager->RequestRedrawAll(1);
    std::vector<TWEMOctreeNode<int>*> leaves;
    std::deque<KVX_Object*> objects;
    for (KVX_Object* object : GetObjects(objects, 0)) {
        if (!object->Mesh) continue;
        object->Mesh->GetLeafNodes(leaves);
        for (TWEMOctreeNode<int>* leaf : leaves) {
            if (!leaf || !(leaf->LoadFlags() & OctreeNodePaintMarkA)) continue;
            // The walk goes all the way up for each marked leaf. Leaves with common ancestors mark
            // those again, which changes nothing.
            for (TWEMOctreeNode<int>* node = leaf->Parent; node; node = node->Parent)
                node->SetFlags(OctreeNodePaintMarkA);
        }
    }
}

// Only the box, centre, size and import scale are reset; the tree, the current object and
// SceneBoundsValid stay as they are.
void KVX_ObjectManager::ResetToDefaults()
{
    for (int axis = 0; axis < 3; ++axis) {
        SceneMin[axis] = -1.0f;
        SceneMax[axis] = 1.0f;
        SceneCentre[axis] = 0.0f;
    }
    SceneSize = 2.0f;
    ImportScale = 1.0f;
}

// ==== subdivision levels ====

KVX_SubDMesh* KVX_ObjectManager::CreateSubDLevel(KVX_Mesh* mesh, int32_t level, bool noMirrorMaps, bool limited)
{
    // Comes before the argument checks, so the managers' work is stopped even when the call then
    // returns null.
    if (KVX_WorkerManager* managers = GetManagers()) managers->InvalidateAll();
    if (!mesh || level < 0) return nullptr;
    const std::string name = "SUBD_LEVEL_" + std::to_string(level);
    // A level already stored may lend its arrays to the levels below: it is never replaced.
    if (mesh->GetPointerProperty(name)) return nullptr;
    KVX_SubDMesh* below = level > 0 ? mesh->GetSubDLevel(level - 1) : nullptr;
    // Levels have to be created in order from 0 upwards: level 2 is refused until "SUBD_LEVEL_1"
    // exists.
    if (level > 0 && !below) return nullptr;
    // Held by a unique_ptr until the end, so a refused build or an exception deletes the
    // unfinished level.
    auto created = std::make_unique<KVX_SubDMesh>();
    try {
        // Level 0 is tested first, so limited has no effect on it; the polygon limit counts only
        // when splitting a lower level.
        const bool built = level == 0 ? created->BuildFromBaseMesh(mesh)
                           : limited  ? created->SubdivideFromWithLimit(*below, mesh->SubDPolygonLimit)
                                      : created->SubdivideFrom(*below);
        if (!built) return nullptr;
        created->SetNoMirrorMaps(noMirrorMaps);
        // Built here only if the builder left none, and inside the try because it also allocates.
        if (!created->HasOctree()) created->BuildOctree();
    } catch (const std::bad_alloc&) {
        // The builders refuse what they can tell will not fit; this is memory running out
        // on the way (normals, tables, octree). The levels below stay as they are.
        WEMSystem().ShowWarning("Subdivision level %d does not fit in memory; the levels below it are kept",
                                static_cast<int>(level));
        return nullptr;
    }
    KVX_SubDMesh* stored = created.release();
    // Stored as the last step, so every failure above leaves the mesh without the property and the
    // same level can be asked for again.
    mesh->SetPointerProperty(name, stored);
    return stored;
}
