#pragma once
// Material lookups of the polygon mesh that need the material type itself.
#include <string_view>

class TWEMMaterial;
class TWEMMaterialList;
class TWEMPolyMesh;

// The first material of a mesh's material list (TWEMPolyMesh::GetMaterialList) whose name
// equals name exactly, case included; null when none. TWEMPolyMesh::FindMaterialIndex is
// the lookup that ignores case.
TWEMMaterial* FindMaterialByName(const TWEMMaterialList& materials, std::string_view name);

// Keeps, in list order, the mesh's material maps whose image map exists and that a channel
// of one of the mesh's materials names; deletes the others. Channels naming a deleted one
// keep its id, which no longer resolves.
void RemoveUnusedMaterialMaps(TWEMPolyMesh& mesh);
