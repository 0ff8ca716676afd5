#include "materials/WEMPolyMesh2_Materials.h"

#include "materials/TWEMMaterial.h"
#include "mesh/TWEMMaterialList.h"

TWEMMaterial* FindMaterialByName(const TWEMMaterialList& materials, std::string_view name)
{
    for (int32_t i = 0; i < materials.GetCount(); ++i) {
        TWEMMaterial* material = materials.GetItem(i);
        if (material && name == material->GetName()) return material;
    }
    return nullptr;
}
