#pragma once
// What the material and polygon-group commands do alike to a mesh's typed list and to the
// polygons' 16-bit indices into it: choosing polygons by selection, taking highlighted
// entries out of the list, and rewriting every index through a table in one pass.
#include "foundation/WEMList.h"
#include "mesh/KVX_MeshRoot.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

class KVX_Mesh;
class KVX_Thingy;

// Polygon records hold list positions in 16 bits: a list may hold more entries (a file can
// bring them), but polygons name only the first this many.
constexpr size_t PolygonIndexLimit = 32768;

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

// field (the material or the group index) of each of the count polygons becomes
// remap[field]; an index the table does not cover (negative for none, or beyond the old
// list) named no entry and keeps its value.
void RemapPolygonIndices(TWEMPolygon* polygons, int32_t count, int16_t TWEMPolygon::*field,
                         const std::vector<int16_t>& remap);
