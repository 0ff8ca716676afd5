#pragma once
// The root of the manager tree's materials section and the material commands. Materials
// belong to their meshes; the utility manager fills this tree from the meshes' material
// lists. Every command walks the objects in tree order, each mesh's materials in list
// order and each material's channels in list order. GUI thread only.
#include "foundation/KVX_Manager.h"
#include "foundation/WEMEvent.h"
#include <cstdint>
#include <memory>

class KVX_Thingy;
class KVX_TopTreeGroup;
class TWEMMaterialMapSource;

class KVX_MaterialManager : public KVX_Manager {
public:
    KVX_MaterialManager();
    ~KVX_MaterialManager() override;
    KVX_TopTreeGroup* GetMaterialTree() const { return MaterialTree.get(); }

    // A new material on each unlocked object with a selection, taking the polygons whose
    // every corner is selected above 0.299. Null: a unique "New Material" name. A mesh
    // whose list already fills the polygons' index range gets none.
    void CreateNewMaterial(const char* name);
    // The one highlighted material takes the polygons selected above 0.299.
    void AssignMaterialToSelection();
    // Kept materials keep their order; polygons of deleted ones take the first kept. A list
    // left empty gets a "default" material. The deleted materials are destroyed.
    void DeleteMaterials();
    // The first highlighted material into the application's clipboard.
    void CopyMaterial();
    // The clipboard into every highlighted material, each keeping its name.
    void PasteMaterial();

    // The highlighted channels of every material: null clears their map.
    void MaterialChannelMapSelected(TWEMMaterialMapSource* map);
    // A value that is not finite is refused.
    void MaterialChannelStrengthChanged(float value);
    void MaterialChannelOffsetChanged(float value);
    // The channels highlighted in the utility manager's list take a picked colour.
    void MaterialChannelColorChanged();

    // Receives (object id as target, material id as number, integer parameter 1) after a
    // material was created: the window that edits one material. Null posts nothing.
    // Kept without a caller: it is the door the single-material editor's opening handler
    // comes in by; nothing installs one, so a new material opens no editor.
    static void SetMaterialEditorHandler(WEMEventHandler handler);

private:
    void DropTreeEntry(KVX_Thingy* material);

    std::unique_ptr<KVX_TopTreeGroup> MaterialTree; // UI text 346 "Materials"
};
