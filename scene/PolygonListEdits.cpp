/*
 * Edits the lists of a mesh whose entries polygons name by 16-bit index, and keeps those indices
 * in step. A deletion takes two steps: PrepareListDeletion counts the entries and pushes undo
 * records while the lists are still whole, then DeleteListEntries changes one mesh and remaps its
 * polygons. OpenListForNewEntry pushes undo before an entry is added. The two assign functions
 * push none, so that is left to their callers.
 */
#include "scene/PolygonListEdits.h"

#include "core/KVX_Application.h"
#include "core/KVX_WorkerManager.h"
#include "foundation/KVX_TreeGroup.h"
#include "foundation/TWEMSystem.h"
#include "scene/KVX_Mesh.h"
#include "scene/KVX_Object.h"
#include "scene/KVX_ObjectManager.h"

#include <deque>

namespace {
namespace polygon_list_edits {

// One pass over the records: a bound check and a table lookup per polygon, the field fixed
// at compile time so the loop holds no member-pointer arithmetic.
template <int16_t TWEMPolygon::*Field>
void RemapField(TWEMPolygon* polygons, int32_t count, const int16_t* table, size_t size)
{
    for (int32_t p = 0; p < count; ++p) {
        int16_t& index = polygons[p].*Field;
        const auto position = static_cast<uint16_t>(index); // -1 and other negatives land beyond the table
        // An index outside the table keeps its value, so a polygon with -1 still has -1 after a
        // deletion.
        if (position < size) index = table[position];
    }
}

// Without an undo manager nothing is recorded and the edit still goes ahead.
void PushListUndo(KVX_Object& object, const ListUndoRecords& records, const char* label)
{
    KVX_WorkerManager* managers = GetManagers();
    KVX_UndoManager* undo = managers ? managers->UndoManager : nullptr;
    if (!undo) return;
    (undo->*records.PushEntries)(&object, label);
    (undo->*records.PushIndices)(&object, nullptr);
}

} // namespace polygon_list_edits
} // namespace

// Objects without a mesh are left out, which PrepareListDeletion relies on when it dereferences
// the mesh unchecked.
std::vector<KVX_Object*> CollectMeshObjects(int flags)
{
    std::vector<KVX_Object*> objects;
    KVX_WorkerManager* managers = GetManagers();
    if (!managers || !managers->ObjectManager) return objects;
    std::deque<KVX_Object*> all;
    for (KVX_Object* object : managers->ObjectManager->GetObjects(all, flags))
        if (object && object->Mesh) objects.push_back(object);
    return objects;
}

bool OpenListForNewEntry(KVX_Object& object, KVX_TreeGroup& list, const char* kind, const ListUndoRecords& undo,
                         const char* label)
{
    // The check precedes the undo records and the unfolding, so a refusal leaves the object as it
    // was.
    if (list.GetMembers().Count() >= PolygonIndexLimit) {
        WEMSystem().ShowWarning("The object \"%s\" cannot hold another %s.", object.GetName(), kind);
        return false;
    }
    polygon_list_edits::PushListUndo(object, undo, label);
    object.SetCollapsed(false);
    list.SetCollapsed(false);
    return true;
}

bool AreAllCornersSelectedAbove(const KVX_Mesh& mesh, int32_t p, float threshold)
{
    const int32_t corners = mesh.GetPolygonCornerCount(p);
    // Without this, a polygon with no corners would pass the loop and count as selected.
    if (corners <= 0) return false;
    for (int32_t c = 0; c < corners; ++c)
        if (!(mesh.GetVertexSelection(mesh.GetPolygonVertex(p, c)) > threshold)) return false;
    return true;
}

// Reads vertex selection and needs every corner strictly above the threshold: one corner at
// exactly 0.5 with a threshold of 0.5 keeps the polygon out.
void AssignPolygonsByCorners(KVX_Mesh& mesh, int16_t TWEMPolygon::*field, int16_t index, float threshold)
{
    const int32_t polygons = mesh.GetPCount();
    for (int32_t p = 0; p < polygons; ++p)
        if (AreAllCornersSelectedAbove(mesh, p, threshold)) mesh.GetPolygon(p).*field = index;
}

// Uses the polygon's own selection value. True means that some polygon was above the threshold,
// even if it already had this index.
bool AssignPolygonsBySelection(KVX_Mesh& mesh, int16_t TWEMPolygon::*field, int16_t index, float threshold)
{
    bool changed = false;
    const int32_t polygons = mesh.GetPCount();
    for (int32_t p = 0; p < polygons; ++p) {
        TWEMPolygon& polygon = mesh.GetPolygon(p);
        if (!(polygon.Selection > threshold)) continue;
        polygon.*field = index;
        changed = true;
    }
    return changed;
}

// Remap gives each old position its new one. Removing positions 1 and 3 of five gives 0, 0, 1, 0,
// 2: removed entries map to 0, so their polygons fall to the first entry left. The removed
// pointers are handed to the caller undeleted.
ListRemoval RemoveListEntries(WEMList<KVX_Thingy*>& members, const std::function<bool(size_t position)>& isRemoved)
{
    ListRemoval removal;
    const size_t oldCount = members.Count();
    removal.Remap.assign(oldCount < PolygonIndexLimit ? oldCount : PolygonIndexLimit, 0);
    std::vector<KVX_Thingy*> kept;
    kept.reserve(oldCount);
    for (size_t i = 0; i < oldCount; ++i) {
        if (isRemoved(i)) {
            removal.Removed.push_back(members[i]);
            continue;
        }
        // A kept entry never moves back past its old position, so one a polygon can name
        // stays nameable.
        if (i < removal.Remap.size()) removal.Remap[i] = static_cast<int16_t>(kept.size());
        kept.push_back(members[i]);
    }
    // Nothing was removed, so the list is not rebuilt and the table maps each position to itself.
    if (removal.Removed.empty()) return removal;
    members.Clear();
    for (KVX_Thingy* member : kept) members.Add(member);
    return removal;
}

std::vector<KVX_Object*> PrepareListDeletion(const std::vector<KVX_Object*>& objects, const ListDeletion& deletion,
                                             int& count)
{
    std::vector<KVX_Object*> touched;
    count = 0;
    for (KVX_Object* object : objects) {
        const KVX_TreeGroup& list = deletion.List(*object->Mesh);
        int removed = 0;
        for (size_t i = 0; i < list.GetMembers().Count(); ++i) removed += deletion.IsRemoved(list, i) ? 1 : 0;
        if (removed == 0) continue;
        count += removed;
        touched.push_back(object);
        // Must happen before DeleteListEntries, which deletes the entries the record is to
        // restore.
        polygon_list_edits::PushListUndo(*object, deletion.Undo, deletion.UndoLabel);
    }
    return touched;
}

bool DeleteListEntries(KVX_Mesh& mesh, const ListDeletion& deletion)
{
    KVX_TreeGroup& list = deletion.List(mesh);
    const ListRemoval removal =
        RemoveListEntries(list.GetMembers(), [&](size_t i) { return deletion.IsRemoved(list, i); });
    // The callback runs while the removed entries still exist, so it can compare or read them.
    if (deletion.DropEntries && !removal.Removed.empty()) deletion.DropEntries(removal.Removed);
    for (KVX_Thingy* removed : removal.Removed) delete removed; // the undo record keeps copies
    const bool emptied = list.GetMembers().IsEmpty();
    // Added before the remap: when all entries are gone the table holds only zeros, and position 0
    // must be this default.
    if (emptied) list.AddMember(deletion.MakeDefault());
    RemapPolygonIndices(mesh.GetPolygons(), mesh.GetPCount(), deletion.Field, removal.Remap);
    return emptied;
}

void RemapPolygonIndices(TWEMPolygon* polygons, int32_t count, int16_t TWEMPolygon::*field,
                         const std::vector<int16_t>& remap)
{
    using namespace polygon_list_edits;
    if (!polygons || count <= 0 || remap.empty()) return;
    // Turns the run-time field into a compile-time one. Any other field is left unchanged, so a
    // new kind of index needs its own branch here.
    if (field == &TWEMPolygon::MaterialIndex)
        RemapField<&TWEMPolygon::MaterialIndex>(polygons, count, remap.data(), remap.size());
    else if (field == &TWEMPolygon::GroupIndex)
        RemapField<&TWEMPolygon::GroupIndex>(polygons, count, remap.data(), remap.size());
}
