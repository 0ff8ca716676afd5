/*
 * Joins the polygon mesh to its scene data: the owned trees of morphs and selections, the
 * visibility cache, the selection lists and the displacement images read from materials. Creating
 * a mesh builds new trees with one default morph as the current one; a later change of vertex
 * count resizes the per-vertex arrays and marks the selection lists stale, to be rebuilt when next
 * asked for. Several overridden slots do the base mesh's work first and then pass the call to the
 * subdivision levels. The managers are fetched at each use and may be absent, in which case the
 * step that needs them is skipped or done locally.
 */
#include "scene/KVX_Mesh.h"

// Map of this file:
//   helpers            view-job stop, list walks, channel maps, the displacement source
//   construction       constructor, destructor, Create, SetVertexCount
//   trees and lists    morph and selection lists with group paths, hidden groups
//   culling            IsOctreeNodeCulled
//   selections         counts of the lists, storing, weld map (the rest in
//                      KVX_MeshSelections.cpp)
//   display group colour  GetPolygonDisplayGroup
//   texture vertices   RemoveUnusedTextureVertices
//   operation table    the overridden slots
//   typed collections  morphs, selections, materials and groups out of a list
//   lookups            GetMorphByID, GetMaterialMapByID
// Morphs are in KVX_MeshMorphs.cpp, subdivision levels in KVX_MeshSubDLevels.cpp.

#include "core/KVX_Application.h"
#include "core/KVX_WorkerManager.h"
#include "foundation/ErrorReporting.h"
#include "foundation/HitTests.h"
#include "foundation/TWEMThreadCruncher.h"
#include "materials/KVX_Layer.h"
#include "materials/KVX_LayerManager.h"
#include "materials/KVX_MapManager.h"
#include "materials/TWEMMaterial.h"
#include "materials/TWEMMaterialChannel.h"
#include "materials/TWEMMaterialMap.h"
#include "materials/TWEMMaterialMapSource.h"
#include "mesh/DisplacementSource.h"
#include "mesh/TWEMGroup2.h"
#include "mesh/TWEMMaterialList.h"
#include "mesh/TWEMOctreeNode.h"
#include "scene/KVX_MeshTreeGroups.h"
#include "scene/KVX_Morph.h"
#include "scene/KVX_Object.h"
#include "scene/KVX_Selection.h"
#include "scene/KVX_SelectionManager.h"
#include "scene/KVX_SubDMesh.h"
#include "scene/KVX_SymmetryManager.h"
#include "scene/KVX_UtilityManager.h"
#include "scene/KVX_VertexWeightManager.h"
#include "scene/KVX_Viewport.h"

#include <algorithm>
#include <cmath>
#include <string>

// ==== helpers ====

namespace {

// Name of the flag that SetVertexCount sets to false, since the deformations it vouches for belong
// to the former vertex count.
const std::string DeformationCacheValid = "AllDeformationsMinusCurrent_Valid";

// The culler's background pass reads the visibility cache and the positions; it has to stop
// before either is replaced.
void StopViewJobs()
{
    if (KVX_WorkerManager* managers = GetManagers()) managers->InvalidateViewDependent();
}

// Pre-order over the sibling chain from first; path holds the names of the groups above.
template <class T>
void ListMembers(KVX_TreeGroup* first, std::string& path, WEMList<T*>& list)
{
    // The path buffer is shared by the whole recursion: each group appends its name and a colon,
    // and its child groups extend that. A group "Face" below "Morph Targets" gives its members
    // "Morph Targets:Face:". Building a list thus also rewrites the group path stored in each
    // object it lists.
    for (KVX_TreeGroup* group = first; group; group = group->GetNextSiblingGroup()) {
        const size_t above = path.size();
        path += group->GetName();
        path += ':';
        for (KVX_Thingy* member : group->GetMembers()) {
            auto* object = dynamic_cast<T*>(member);
            // Members of another type, and null entries, are left out and keep the path they have.
            if (!object) continue;
            object->SetGroupPath(path.c_str());
            list.Add(object);
        }
        if (KVX_TreeGroup* child = group->GetFirstChildGroup()) ListMembers(child, path, list);
        // Takes this group's part off again, so the next sibling starts from the same prefix.
        path.resize(above);
    }
}

template <class T>
WEMList<T*>* NewMemberList(KVX_TreeGroup* root)
{
    // The caller owns the returned list but not the objects in it. A null root gives an empty
    // list, not a null pointer.
    auto* list = new WEMList<T*>();
    std::string path;
    ListMembers(root, path, *list);
    return list;
}

// Members come before those of child groups. Unlike ListMembers this stays below the given group,
// leaving out its siblings, and changes no group paths.
void CollectMorphsOf(const KVX_TreeGroup* group, bool onlySelected, std::deque<KVX_Morph*>& out)
{
    if (!group) return;
    for (KVX_Thingy* member : group->GetMembers()) {
        auto* morph = dynamic_cast<KVX_Morph*>(member);
        if (morph && (!onlySelected || morph->IsSelected())) out.push_back(morph);
    }
    for (KVX_TreeGroup* child = group->GetFirstChildGroup(); child; child = child->GetNextSiblingGroup())
        CollectMorphsOf(child, onlySelected, out);
}

// The map a channel paints on; null when the channel, its material map or the image is gone.
TWEMMaterialMapSource* ChannelSource(const TWEMMaterialChannel* channel)
{
    if (!channel) return nullptr;
    TWEMMaterialMap* map = GetMaterialMapByID(channel->GetMapID());
    return map ? map->GetSource() : nullptr;
}

// Answers the displacement images from each material's "Displacement" channel.
class MaterialDisplacement : public DisplacementSource {
public:
    explicit MaterialDisplacement(const KVX_Mesh& mesh) : Mesh(mesh) {}

    bool GetDisplacementImage(int32_t m, DisplacementImage& image) override
    {
        const TWEMMaterial* material = Mesh.GetMaterial(m);
        const TWEMMaterialChannel* channel = material ? material->GetChannel("Displacement") : nullptr;
        TWEMMaterialMapSource* source = ChannelSource(channel);
        // A source implies a channel, because ChannelSource answers null for a null channel; the
        // reads of channel below rely on that. Images that do not have three bytes per pixel are
        // refused.
        if (!source || source->GetBytesPerPixel() != 3) return false;
        image.Texels = source->GetPixels();
        image.Width = source->GetWidth();
        image.Height = source->GetHeight();
        image.Strength = channel->Strength;
        image.Offset = channel->Offset;
        return image.IsUsable();
    }

private:
    // The mesh owns this object through its MaterialDisplacement member, so the reference is to
    // its own holder.
    const KVX_Mesh& Mesh;
};

} // namespace

// ==== construction ====

KVX_Mesh::KVX_Mesh(KVX_Object* owner) : Owner(owner), MaterialDisplacement(std::make_unique<::MaterialDisplacement>(*this))
{
    SetBaseMesh(this);
    // The base class gets a plain pointer to an object this class owns; the destructor takes it
    // back.
    SetDisplacementSource(MaterialDisplacement.get());
}

KVX_Mesh::~KVX_Mesh()
{
    // The object manager stops the view jobs before it deletes an object; the symmetry
    // calculator reads the mesh too, so it goes first.
    KVX_WorkerManager* managers = GetManagers();
    if (managers && managers->SymmetryManager) managers->SymmetryManager->RemoveCalculator(this);
    // The manager trees list this mesh's groups and materials without owning them.
    if (managers && managers->UtilityManager) managers->UtilityManager->DropTreeEntriesOf(*this);
    DeleteSubDLevels();
    VisibilityCache.clear();
    // Has to come after DropTreeEntriesOf, because the manager trees may still list the groups
    // deleted here.
    DeleteTrees();
    // Members of this class are destroyed after this body but before the base class, so the base
    // must let go of the displacement source now or it would hold a dangling pointer while it is
    // torn down.
    SetDisplacementSource(nullptr);
}

void KVX_Mesh::DeleteTrees()
{
    // The groups delete their members and child groups with themselves.
    MorphTree.reset();
    SelectionTree.reset();
    // The current morph was a member of the deleted tree. Id 0 stands for no morph, and
    // GetMorphByID answers null for it.
    CurrentMorphID = 0;
}

void KVX_Mesh::ReplaceVisibilityCache(int32_t n)
{
    // Swapping with a new vector gives zeroed values and frees the old buffer, whose capacity a
    // resize would keep. Since the old buffer goes away, Create and SetVertexCount stop the view
    // jobs before calling this. A negative count gives an empty cache.
    std::vector<float>(static_cast<size_t>(std::max(n, 0))).swap(VisibilityCache);
}

bool KVX_Mesh::Create(int32_t v, int32_t t, int32_t vn, int32_t p)
{
    StopViewJobs();
    // When the base mesh cannot be created, the trees, the current morph and the visibility cache
    // stay as they were, though the view jobs have been stopped.
    if (!TWEMPolyMesh::Create(v, t, vn, p)) return false;
    ReplaceVisibilityCache(v);

    DeleteTrees();
    MorphTree = std::make_unique<KVX_MorphTreeGroup>();
    MorphTree->SetOwner(this);
    MorphTree->SetName("%s", "Morph Targets");
    MorphTree->SetKeyword("morphs");
    SelectionTree = std::make_unique<KVX_SelectionTreeGroup>();
    SelectionTree->SetName("%s", "Selections");
    SelectionTree->SetOwner(this);
    SelectionTree->SetKeyword("selections");

    // The morph tree owns the morph once it is added and deletes it with itself. It is made
    // current last, when it is already named and in the tree.
    auto* morph = new KVX_Morph(v, GetID());
    MorphTree->AddMember(morph);
    morph->SetName("%s", "Default Morph");
    SetCurrentMorph(morph);
    return true;
}

bool KVX_Mesh::SetVertexCount(int32_t n)
{
    // Zero is a valid count; only a negative one is refused, before anything is touched.
    if (n < 0) return false;
    // Checked before anything changes, so the mesh stays whole when the error is raised.
    if (ToolDeltas.IsExternal() && ToolDeltas.GetExternalCapacity() < static_cast<size_t>(n))
        ThrowError("%s", "Cannot grow and external array to be larger than the original");
    StopViewJobs();
    TWEMPolyMesh::SetVertexCount(n);
    SetBoolProperty(DeformationCacheValid, false);
    // Sized by the count the base mesh reports after the change.
    ReplaceVisibilityCache(GetVCount());
    // An external array keeps its storage and takes a new length within the capacity checked
    // above; an owned one is reallocated only when its count differs. With an external capacity of
    // 1000, a count of 800 is a plain resize, while 1200 has already raised the error.
    if (ToolDeltas.IsExternal()) ToolDeltas.Resize(static_cast<size_t>(n));
    else if (ToolDeltas.GetCount() != static_cast<size_t>(n)) ToolDeltas.Reallocate(static_cast<size_t>(n));
    // The lists were built for the former vertices; PrepareSelectionLists rebuilds them when they
    // are next needed.
    SelectionListsValid = false;
    return true;
}

// ==== trees and lists ====

WEMList<KVX_Morph*>* KVX_Mesh::CreateMorphList()
{
    return NewMemberList<KVX_Morph>(MorphTree.get());
}

WEMList<KVX_Selection*>* KVX_Mesh::CreateSelectionList()
{
    return NewMemberList<KVX_Selection>(SelectionTree.get());
}

void KVX_Mesh::CollectMorphs(std::deque<KVX_Morph*>& out) const
{
    // Earlier contents of out are dropped. Unlike CreateMorphList, this leaves the group paths of
    // the morphs alone and allocates no list for the caller to free.
    out.clear();
    CollectMorphsOf(MorphTree.get(), false, out);
}

void KVX_Mesh::CollectSelectedMorphs(KVX_TreeGroup* root, std::deque<KVX_Morph*>& out)
{
    out.clear();
    // A null root leaves out empty.
    CollectMorphsOf(root, true, out);
}

void KVX_Mesh::SinkHiddenGroups(KVX_TreeGroup* root)
{
    if (!root) return;
    bool hiddenSeen = false;
    bool needed = false;
    // Work is needed only when a visible group comes after a hidden one. Visible, hidden, hidden
    // is already in order and returns below without touching the links.
    for (KVX_TreeGroup* group = root->GetFirstChildGroup(); group; group = group->GetNextSiblingGroup()) {
        if (group->IsHidden()) hiddenSeen = true;
        else if (hiddenSeen) needed = true;
    }
    if (!needed) return;
    // The hidden groups are gathered first because MoveToEnd relinks the chain; moving them during
    // the walk would meet the moved ones again. They keep their order: V1, H1, V2, H2 becomes V1,
    // V2, H1, H2.
    std::vector<KVX_TreeGroup*> hidden;
    for (KVX_TreeGroup* group = root->GetFirstChildGroup(); group; group = group->GetNextSiblingGroup())
        if (group->IsHidden()) hidden.push_back(group);
    for (KVX_TreeGroup* group : hidden) group->MoveToEnd();
}

// ==== culling ====

bool KVX_Mesh::IsOctreeNodeCulled(const KVX_Viewport& viewport, const TWEMOctreeNode<int>& node, bool view,
                                  bool facing, bool rect, const float* rmin, const float* rmax, bool mirror) const
{
    // Works on copies, since the mirror step changes the boxes and the node is shared and
    // constant.
    float boxMin[3], boxMax[3], normalMin[3], normalMax[3];
    for (int a = 0; a < 3; ++a) {
        boxMin[a] = node.TightMin[a];
        boxMax[a] = node.TightMax[a];
        normalMin[a] = node.NormalMin[a];
        normalMax[a] = node.NormalMax[a];
    }
    if (mirror) {
        // Widened in the mesh's own frame, where the symmetry plane is.
        if (!ForwardIsIdentity) {
            TransformBoxBounds(boxMin, boxMax, Inverse, false);
            TransformBoxBounds(normalMin, normalMax, RotationTranspose, false);
        }
        // Side 0 means there is no widening; the box then only goes into the mesh's frame and
        // back.
        if (GetSymmetrySide() != 0) {
            const int a = std::clamp(SymmetryAxis, 0, 2);
            const float o = SymmetryOffset;
            normalMin[a] = -std::fabs(normalMin[a]);
            normalMax[a] = std::fabs(normalMax[a]);
            // The half width is the greater distance of the two box faces from the symmetry plane,
            // so the new box covers the old one and its mirror image. With the plane at 1 and a
            // box from 2 to 5, w is 4 and the box becomes -3 to 5, which holds the image from -3
            // to 0.
            const float w = std::max(std::fabs(boxMin[a] - o), std::fabs(boxMax[a] - o));
            boxMin[a] = o - w;
            boxMax[a] = o + w;
        }
        if (!ForwardIsIdentity) {
            TransformBoxBounds(boxMin, boxMax, Forward, false);
            TransformBoxBounds(normalMin, normalMax, Rotation, false);
        }
    }
    // The tests are independent, each with its own switch, and the first that rules the node out
    // ends the call. They use the boxes after any mirror widening.
    if (view && !viewport.BoxInFrustum(boxMin, boxMax, 1e-30f)) return true;
    if (facing && !NormalBoxMayFace(normalMin, normalMax, viewport.EyeDirection)) return true;
    // Without both corners of the rectangle this test is skipped and the node is kept.
    if (rect && rmin && rmax) {
        float projectedMin[3], projectedMax[3];
        TransformBoxBounds(projectedMin, projectedMax, viewport.ModelViewProjection, true, boxMin, boxMax);
        // The margin of 0.01 on both axes keeps a node that lies just outside the rectangle's
        // edge.
        if (!RectsOverlapWithMargin(projectedMin, projectedMax, rmin, rmax, 0.01f, 0.01f)) return true;
    }
    // No requested test ruled the node out. With view, facing and rect all off, the answer is
    // always false.
    return false;
}

// ==== selections ====

void KVX_Mesh::CopySelectionTo(KVX_Selection& selection, int selectionMode)
{
    selection.SetSelectionType(selectionMode);
    // The weights are written straight into the expanded array, so the selection is expanded
    // before its size is set and the pointer fetched.
    selection.Expand();
    if (selectionMode == KVX_Selection::VertexSelection) {
        const int32_t n = GetVCount();
        selection.SetVCount(n);
        SelectionWeights.PopFromVirtualMemory();
        // Weights the map does not have read 0, as the mesh's own query gives them. Both
        // arrays exist at these sizes, so their byte counts fit.
        const int32_t have = static_cast<int32_t>(std::min<size_t>(SelectionWeights.GetCount(), size_t(n)));
        float* weights = selection.GetWeights();
        // With 8 vertices and 5 stored weights, 5 are copied and the last 3 are cleared; zero
        // bytes read as 0.0f.
        if (have > 0) ParallelMemCopy(weights, SelectionWeights.GetData(), size_t(have) * sizeof(float));
        if (n > have) ParallelMemSet(weights + have, 0, size_t(n - have) * sizeof(float));
    } else {
        const int32_t n = GetPCount();
        // For a polygon selection the vertex count field holds the number of polygons, with one
        // weight for each. Code that indexes weights by vertex must therefore check the selection
        // type first, as CopyWeldedPositions does.
        selection.SetVCount(n);
        float* weights = selection.GetWeights();
        const TWEMPolygon* polygons = GetPolygons();
        for (int32_t p = 0; p < n; ++p) weights[p] = polygons[p].Selection;
    }
}

void KVX_Mesh::ApplyWeldMapToSelection(KVX_Selection& selection)
{
    if (!IsWelded() || selection.GetVCount() <= 0) return;
    // Weld masters are vertex indices of this mesh, so a selection of another length raises an
    // error instead of being filled with unrelated weights.
    if (selection.GetVCount() != GetVCount()) ThrowError("%s", "Selection->GetVCount() != GetVCount()");
    float* weights = selection.GetWeights();
    const TWEMVertexRecord* records = GetVertexRecords();
    const int32_t n = std::min(selection.GetVCount(), GetVertexRecordCount());
    for (int32_t v = 0; v < n; ++v) {
        // A vertex that is its own master keeps its weight, and a master outside the selection is
        // ignored. If vertex 7 has master 3, weights[7] takes the value of weights[3].
        const int32_t master = records[v].WeldMaster;
        if (master != v && master >= 0 && master < selection.GetVCount()) weights[v] = weights[master];
    }
}

int32_t KVX_Mesh::GetSelectedPolygonCount()
{
    // The lists are built on demand, so they must be brought up to date before their size is read.
    PrepareSelectionLists();
    return static_cast<int32_t>(SelectedPolygons.size());
}

// ==== display group colour ====

KVX_Layer* KVX_Mesh::GetPolygonDisplayGroup(int32_t p) const
{
    return GetDisplayGroupForFlags(GetPolygonLayerFlags(p));
}

KVX_Layer* KVX_Mesh::GetDisplayGroupForFlags(uint32_t flags)
{
    KVX_WorkerManager* managers = GetManagers();
    KVX_LayerManager* layers = managers ? managers->LayerManager : nullptr;
    if (!layers) return nullptr;
    auto holds = [flags](int32_t g) { return (flags & KVX_LayerManager::GroupBit(g)) != 0; };
    // Highest group number first, and only groups that are enabled and not hidden. For flags
    // holding groups 2 and 5 with 5 hidden, 2 is returned.
    for (int32_t g = KVX_LayerManager::DisplayGroupCount - 1; g >= 1; --g) {
        KVX_Layer* group = layers->GetDisplayGroup(g);
        if (group && holds(g) && group->IsEnabled() && !group->IsHidden()) return group;
    }
    // From here on no group of the polygon is both enabled and visible, so state no longer
    // matters: the current group wins if the flags hold it, else the highest number that exists.
    // With 2 and 5 both hidden, a current group of 2 gives 2 and a current group of 4 gives 5.
    const int32_t current = layers->CurrentGroup;
    if (current >= 1 && current < KVX_LayerManager::DisplayGroupCount && holds(current))
        if (KVX_Layer* group = layers->GetDisplayGroup(current)) return group;
    for (int32_t g = KVX_LayerManager::DisplayGroupCount - 1; g >= 1; --g)
        if (holds(g))
            if (KVX_Layer* group = layers->GetDisplayGroup(g)) return group;
    // Group 0 is the fallback when the flags hold no existing group from 1 up, which is why the
    // loops stop at 1.
    return layers->GetDisplayGroup(0);
}

// ==== texture vertices ====

void KVX_Mesh::RemoveUnusedTextureVertices()
{
    const int32_t t = GetTVCount();
    if (t <= 0) return;
    // Starts as a usage mark, -1 for unused and 0 for used, and then takes the new index of each
    // vertex kept. With 5 vertices of which 0, 2 and 4 are used, it ends as 0, -1, 1, -1, 2.
    std::vector<int32_t> renumber(static_cast<size_t>(t), -1);
    TWEMPolygon* polygons = GetPolygons();
    for (int32_t p = 0; p < GetPCount(); ++p) {
        const TWEMPolygon& polygon = polygons[p];
        for (int32_t c = 0; polygon.Corners && c < polygon.CornerCount; ++c) {
            const int32_t tv = polygon.Corners[c].TVertex;
            if (tv >= 0 && tv < t) renumber[static_cast<size_t>(tv)] = 0;
        }
    }
    TextureCoordinates.PopFromVirtualMemory();
    float* uv = TextureCoordinates.GetData();
    int32_t kept = 0;
    for (int32_t i = 0; i < t; ++i) {
        if (renumber[static_cast<size_t>(i)] < 0) continue;
        // Each vertex has two floats. They can be moved within the same array because kept never
        // exceeds i, so a write does not reach a pair that is still to be read.
        if (uv && kept != i) std::copy_n(uv + 2 * static_cast<size_t>(i), 2, uv + 2 * static_cast<size_t>(kept));
        renumber[static_cast<size_t>(i)] = kept++;
    }
    // With nothing to drop, the new numbering equals the old and the corners need no change.
    if (kept == t) return;
    for (int32_t p = 0; p < GetPCount(); ++p) {
        TWEMPolygon& polygon = polygons[p];
        for (int32_t c = 0; polygon.Corners && c < polygon.CornerCount; ++c) {
            int32_t& tv = polygon.Corners[c].TVertex;
            // Each index in range was marked by the first loop, so its new number is not -1.
            // Indices out of range are left as they are.
            if (tv >= 0 && tv < t) tv = renumber[static_cast<size_t>(tv)];
        }
    }
    // The count shrinks last, once the kept coordinates are packed at the front and the corners
    // use the new numbers.
    SetTextureVertexCount(kept);
}

// ==== operation table ====

void KVX_Mesh::AddDirtyRegion(const float* min, const float* max)
{
    TWEMPolyMesh::AddDirtyRegion(min, max);
    std::deque<KVX_MeshRoot*> levels;
    CollectSubDLevels(levels);
    // The levels get the same bounds as this mesh, so that their own updates cover the region too.
    for (KVX_MeshRoot* level : levels) level->AddDirtyRegion(min, max);
}

void KVX_Mesh::MarkAllDirty()
{
    TWEMPolyMesh::MarkAllDirty();
    std::deque<KVX_MeshRoot*> levels;
    CollectSubDLevels(levels);
    for (KVX_MeshRoot* level : levels) level->MarkAllDirty();
}

void KVX_Mesh::UpdateDisplacement()
{
    UpdateDisplacement(false);
}

void KVX_Mesh::UpdateDisplacement(bool paintedOnly)
{
    // An extent along one axis is enough, so a flat region still counts as dirty. This is worked
    // out before the base update runs.
    const bool dirty = DirtyMax[0] > DirtyMin[0] || DirtyMax[1] > DirtyMin[1] || DirtyMax[2] > DirtyMin[2];
    // The subdivision displacement is refreshed before the base mesh and the levels are updated.
    // paintedOnly affects this step alone; the calls below do not receive it.
    if (SubdivisionEnabled && dirty) RefreshSubDDisplacement(true, paintedOnly);
    TWEMPolyMesh::UpdateDisplacement();
    std::deque<KVX_MeshRoot*> levels;
    CollectSubDLevels(levels);
    for (KVX_MeshRoot* level : levels) level->UpdateDisplacement();
}

void KVX_Mesh::InvalidateDisplayLists()
{
    TWEMPolyMesh::InvalidateDisplayLists();
    // HighestSubDLevel is itself a valid index, and a level in between may be missing.
    for (int i = 0; i <= HighestSubDLevel; ++i)
        if (KVX_MeshRoot* level = GetSubDLevel(i)) level->InvalidateDisplayLists();
}

TWEMMaterialMapSource* KVX_Mesh::GetPolygonViewMapSource(KVX_Viewport* viewport, int32_t p)
{
    KVX_WorkerManager* managers = GetManagers();
    const TWEMMaterial* material = GetMaterial(GetPolygonMaterialIndex(p));
    // The map manager chooses the channel for this viewport, so without it there is no answer.
    // GetPolygonColorMapSource, by contrast, reads the "Color" channel and needs no manager.
    if (!material || !managers || !managers->MapManager) return nullptr;
    return ChannelSource(managers->MapManager->GetViewportChannel(viewport, material));
}

TWEMMaterialMapSource* KVX_Mesh::GetPolygonColorMapSource(int32_t p)
{
    const TWEMMaterial* material = GetMaterial(GetPolygonMaterialIndex(p));
    return material ? ChannelSource(material->GetChannel("Color")) : nullptr;
}

float* KVX_Mesh::GetCurrentDeltas()
{
    KVX_Morph* morph = GetCurrentMorph();
    if (!morph) return nullptr;
    // Callers index the offsets by mesh vertex; a morph of another count has no such array.
    if (morph->GetVCount() != GetVCount()) return nullptr;
    // Both refusals come before this call, so a null result leaves the morph untouched. The
    // pointer is fetched after Expand because it points into the expanded array, which belongs to
    // the morph.
    morph->BeginUsing("KVX_Mesh::GetCurrentDeltas()");
    morph->Expand();
    return morph->GetPointerToExpandedArray();
}

int32_t KVX_Mesh::GetSelectedVertexCount()
{
    PrepareSelectionLists();
    return static_cast<int32_t>(SelectedVertices.size());
}

bool KVX_Mesh::IsRenderDoubleSided() const
{
    // A mesh without an owner is not double-sided.
    return Owner && Owner->RenderDoubleSided != 0;
}

void KVX_Mesh::CopyWeldedPositions()
{
    if (!IsWelded()) return;
    TWEMPolyMesh::CopyWeldedPositions();
    // The unique_ptr frees the list made for this call; the morphs stay with their tree. Making
    // the list also refreshes their group paths.
    std::unique_ptr<WEMList<KVX_Morph*>> morphs(CreateMorphList());
    // Morphs that are in edit are passed over and keep their own offsets.
    for (KVX_Morph* morph : *morphs)
        if (morph->IsNotInEdit()) ApplyWeldMapToMorph(morph);
    // The weld map is per vertex: a polygon selection, or one of another count, has no
    // element the map could name.
    std::unique_ptr<WEMList<KVX_Selection*>> selections(CreateSelectionList());
    for (KVX_Selection* selection : *selections)
        if (selection->IsUpdateFlagSet() && selection->GetSelectionType() == KVX_Selection::VertexSelection &&
            selection->GetVCount() == GetVCount())
            ApplyWeldMapToSelection(*selection);
}

void KVX_Mesh::PrepareSelectionLists()
{
    if (!SelectionListsValid) BuildSelectionLists();
}

void KVX_Mesh::RebuildTopology()
{
    TWEMPolyMesh::RebuildTopology();
    // Runs on the rebuilt polygons, whose corners decide which texture vertices are still used,
    // and before the topology caches are released, since it renumbers those corners.
    RemoveUnusedTextureVertices();
    ReleaseTopologyCaches();
    RefreshMaterialMaps();
    KVX_WorkerManager* managers = GetManagers();
    if (managers) managers->InvalidateAll();
    // Started once the topology and texture vertices are settled, because the calculator reads the
    // mesh.
    if (managers && managers->SymmetryManager) managers->SymmetryManager->StartCalculation(this, SymmetryAxis);
    if (Owner) Owner->Update(true);
}

void KVX_Mesh::RebuildAfterLoad()
{
    // The mesh is rebuilt even without managers; the vertex weights are validated afterwards,
    // against the rebuilt mesh.
    RebuildAfterRead();
    KVX_WorkerManager* managers = GetManagers();
    if (!managers) return;
    managers->InvalidateAll();
    if (managers->VertexWeightManager) managers->VertexWeightManager->Validate(this);
}

void KVX_Mesh::FinishLoad()
{
    DropViewData();
    // The selection read with the mesh is put in place before the symmetry calculation starts on
    // it.
    ApplyReadSelection();
    KVX_WorkerManager* managers = GetManagers();
    if (managers && managers->SymmetryManager) managers->SymmetryManager->StartCalculation(this, SymmetryAxis);
}

bool KVX_Mesh::ApplyReadSelection()
{
    // The read selection is used once: it is released after being applied, so a second call
    // answers false and changes nothing.
    if (!ReadSelection) return false;
    KVX_WorkerManager* managers = GetManagers();
    // Without a selection manager the free function applies the selection with the same arguments,
    // so loading works without the managers as well.
    if (managers && managers->SelectionManager)
        managers->SelectionManager->ApplySelectionToMesh(this, ReadSelection.get(), false, true);
    else ::ApplySelectionToMesh(*this, *ReadSelection, false, true);
    ReadSelection.reset();
    SelectionChanged();
    return true;
}

void KVX_Mesh::EnsureMirrorMaps()
{
    KVX_WorkerManager* managers = GetManagers();
    if (managers && managers->SymmetryManager) managers->SymmetryManager->EnsureSymmetry(this);
}

// ==== typed collections ====

namespace {

template <class T>
void CollectOfType(const WEMList<KVX_Thingy*>& list, std::deque<T*>& out)
{
    // The old contents go first, then matches follow in list order. Null entries and other types
    // fail the cast and are skipped; the collected pointers stay with their owners.
    out.clear();
    for (KVX_Thingy* entry : list)
        if (auto* typed = dynamic_cast<T*>(entry)) out.push_back(typed);
}

} // namespace

void CollectMorphs(const WEMList<KVX_Thingy*>& list, std::deque<KVX_Morph*>& out)
{
    CollectOfType(list, out);
}

void CollectSelections(const WEMList<KVX_Thingy*>& list, std::deque<KVX_Selection*>& out)
{
    CollectOfType(list, out);
}

void CollectMaterials(const WEMList<KVX_Thingy*>& list, std::deque<TWEMMaterial*>& out)
{
    CollectOfType(list, out);
}

void CollectGroups(const WEMList<KVX_Thingy*>& list, std::deque<TWEMGroup2*>& out)
{
    CollectOfType(list, out);
}

void CollectMaterials(const TWEMMaterialList& list, std::deque<TWEMMaterial*>& out)
{
    CollectOfType(list.GetMembers(), out);
}

void CollectGroups(const TWEMGroup2List& list, std::deque<TWEMGroup2*>& out)
{
    CollectOfType(list.GetMembers(), out);
}

// ==== lookups ====

KVX_Morph* GetMorphByID(uint32_t id)
{
    // Id 0 means no morph, as after DeleteTrees, and is answered without a lookup.
    return id == 0 ? nullptr : GetThingyAs<KVX_Morph>(id);
}

TWEMMaterialMap* GetMaterialMapByID(uint32_t id)
{
    // Id 0 is answered with null here too; ChannelSource relies on it for a channel that has no
    // map.
    return id == 0 ? nullptr : GetThingyAs<TWEMMaterialMap>(id);
}
