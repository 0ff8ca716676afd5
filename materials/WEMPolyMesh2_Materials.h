#pragma once
// Material lookups of the polygon mesh that need the material type itself.
#include <string_view>

class TWEMMaterial;
class TWEMMaterialList;

// The first material of a mesh's material list (TWEMPolyMesh::GetMaterialList) whose name
// equals name exactly, case included; null when none. TWEMPolyMesh::FindMaterialIndex is
// the lookup that ignores case.
TWEMMaterial* FindMaterialByName(const TWEMMaterialList& materials, std::string_view name);
