/*
 * Linear walks over a mesh's material list: one finds a material by exact name, the other tests
 * each material map against the materials and prunes those without a use.
 */
#include "materials/WEMPolyMesh2_Materials.h"

#include "materials/TWEMMaterial.h"
#include "materials/TWEMMaterialMap.h"
#include "mesh/TWEMMaterialList.h"
#include "mesh/WEMPolyMesh2.h"

TWEMMaterial* FindMaterialByName(const TWEMMaterialList& materials, std::string_view name)
{
    for (int32_t i = 0; i < materials.GetCount(); ++i) {
        TWEMMaterial* material = materials.GetItem(i);
        if (material && name == material->GetName()) return material;
    }
    return nullptr;
}

namespace {

bool IsMaterialMapUsed(const TWEMMaterialList& materials, const TWEMMaterialMap* map)
{
    // A null entry counts as unused, so the caller drops it from the list; deleting null does
    // nothing.
    if (!map || !map->GetSource()) return false;
    for (int32_t i = 0; i < materials.GetCount(); ++i)
        if (const TWEMMaterial* material = materials.GetItem(i); material && material->UsesMap(map)) return true;
    return false;
}

} // namespace

void RemoveUnusedMaterialMaps(TWEMPolyMesh& mesh)
{
    TWEMMaterialMapList& maps = mesh.GetMaterialMaps();
    const TWEMMaterialList& materials = mesh.GetMaterialList();
    size_t kept = 0;
    // Compacts in place: kept never passes i, so no unread entry is overwritten. With A, B, C and
    // B unused, C moves to slot 1 and the leftover slot 2 is cut below.
    for (size_t i = 0; i < maps.Count(); ++i) {
        TWEMMaterialMap* map = maps[i];
        if (IsMaterialMapUsed(materials, map))
            maps[kept++] = map;
        else
            delete map;
    }
    while (maps.Count() > kept) maps.RemoveAt(maps.Count() - 1);
}
