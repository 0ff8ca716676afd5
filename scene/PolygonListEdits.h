#pragma once
// What the material and polygon-group commands do alike to a mesh's typed list and to the
// polygons' 16-bit indices into it: the objects they walk, their undo records, choosing
// polygons by selection, taking entries out of the list, and rewriting every index
// through a table in one pass.
#include "foundation/WEMList.h"
#include "mesh/KVX_MeshRoot.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

class KVX_Mesh;
class KVX_Object;
class KVX_Thingy;
class KVX_TreeGroup;
class KVX_UndoManager;

// Polygon records hold list positions in 16 bits: a list may hold more entries (a file can
// bring them), but polygons name only the first this many.
constexpr size_t PolygonIndexLimit = 32768;

// The objects of the object tree, in tree order, that pass flags (as GetObjects takes them)
// and have a mesh; none without the object manager.
std::vector<KVX_Object*> CollectMeshObjects(int flags);

// The two undo records of a command on a mesh's list: copies of its entries, and every
// polygon's index into it.
struct ListUndoRecords {
    void (KVX_UndoManager::*PushEntries)(KVX_Object* object, const char* label);
    void (KVX_UndoManager::*PushIndices)(KVX_Object* object, const char* label);
};
// Before a new entry goes into list (kind names it in the warning): false, with nothing
// changed, when the list already fills the index range; otherwise both undo records are
// pushed (the entries' one labelled) and the object and the list are shown open.
bool OpenListForNewEntry(KVX_Object& object, KVX_TreeGroup& list, const char* kind, const ListUndoRecords& undo,
                         const char* label);

// How far a polygon must be selected to join a list entry by selection.
constexpr float PolygonSelectedAbove = 0.299f;

// The polygon's smallest corner-vertex selection weight is above threshold (false for a
// polygon without corners).
bool AreAllCornersSelectedAbove(const KVX_Mesh& mesh, int32_t p, float threshold);
// field becomes index on every polygon whose corners are all selected above threshold.
void AssignPolygonsByCorners(KVX_Mesh& mesh, int16_t TWEMPolygon::*field, int16_t index, float threshold);
// field becomes index on every polygon whose own selection value is above threshold;
// true when some polygon took it.
bool AssignPolygonsBySelection(KVX_Mesh& mesh, int16_t TWEMPolygon::*field, int16_t index, float threshold);

// The entries of a list taken out by RemoveListEntries.
struct ListRemoval {
    // One entry per old position a polygon can name: the entry's new position, 0 for a
    // removed one (its polygons go to the first kept entry).
    std::vector<int16_t> Remap;
    // Out of the list and not yet destroyed, in their old order.
    std::vector<KVX_Thingy*> Removed;
};
// Takes out the entries at the positions where isRemoved holds; the rest keep their order.
ListRemoval RemoveListEntries(WEMList<KVX_Thingy*>& members, const std::function<bool(size_t position)>& isRemoved);

// How a command deletes entries from the list of every mesh.
struct ListDeletion {
    KVX_TreeGroup& (*List)(KVX_Mesh& mesh);
    bool (*IsRemoved)(const KVX_TreeGroup& list, size_t position);
    int16_t TWEMPolygon::*Field;
    ListUndoRecords Undo;
    const char* UndoLabel;
    // Takes the entries out of the manager trees before they are destroyed.
    std::function<void(const std::vector<KVX_Thingy*>& removed)> DropEntries;
    // The entry a list left empty gets.
    KVX_Thingy* (*MakeDefault)();
};
// The objects whose list holds an entry to remove, each with both undo records pushed;
// count becomes the number of such entries over all objects.
std::vector<KVX_Object*> PrepareListDeletion(const std::vector<KVX_Object*>& objects, const ListDeletion& deletion,
                                             int& count);
// Removes and destroys the entries of mesh's list, keeping the order of the rest; the
// polygons follow (those of removed entries to the first kept). True when the list was
// left empty and got the default entry.
bool DeleteListEntries(KVX_Mesh& mesh, const ListDeletion& deletion);

// field (the material or the group index) of each of the count polygons becomes
// remap[field]; an index the table does not cover (negative for none, or beyond the old
// list) named no entry and keeps its value.
void RemapPolygonIndices(TWEMPolygon* polygons, int32_t count, int16_t TWEMPolygon::*field,
                         const std::vector<int16_t>& remap);
