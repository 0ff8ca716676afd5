// The material panel's commands (9000-9007): naming a new material, renaming the
// highlighted one, and handing the rest to the material manager.
#include "core/CommandHandlers.h"

#include "core/EngineEvents.h"
#include "core/KVX_Application.h"
#include "core/KVX_WorkerManager.h"
#include "foundation/EventQueue.h"
#include "foundation/KVX_Thingy.h"
#include "foundation/TWEMLanguage.h"
#include "foundation/TWEMSystem.h"
#include "foundation/WEMEvent.h"
#include "host/KVX_WindowHost.h"
#include "materials/KVX_MaterialManager.h"
#include "materials/TWEMMaterial.h"
#include "mesh/TWEMMaterialList.h"
#include "scene/KVX_Mesh.h"
#include "scene/KVX_Object.h"
#include "scene/KVX_ObjectManager.h"
#include "scene/KVX_UtilityManager.h"

#include <deque>
#include <string>

namespace {
namespace material_commands {

// HandleMaterialCommand does nothing without a material manager. Creating a material takes two
// requests: 9001 checks that there is something to put it on and opens the rename window with 9002
// as its OK event, and 9002 creates the material under the window's text. Renaming searches the
// objects for the first highlighted material and gives the window its ID together with a name
// check. Both checks look up the managers when they run, because the window outlasts the command
// that opened it.
constexpr int32_t StartNewMaterialEvent = 9001;
constexpr int32_t CreateMaterialEvent = 9002;
constexpr int32_t AssignMaterialEvent = 9003;
constexpr int32_t DeleteMaterialsEvent = 9004;
constexpr int32_t RenameMaterialEvent = 9005;
constexpr int32_t CopyMaterialEvent = 9006;
constexpr int32_t PasteMaterialEvent = 9007;

constexpr int HighlightOneMaterialTextID = 162;
constexpr int SelectPolygonsForMaterialTextID = 170;
constexpr int CreateNewMaterialTextID = 220;

// The entry the rename window edits while a new material is named; lives to the process end.
KVX_Thingy& NewMaterialEntry()
{
    // One entry serves every new material: its ID stays the same and only its name is set again
    // each time.
    static KVX_Thingy* entry = new KVX_Thingy();
    return *entry;
}

bool StartNewMaterial(KVX_WorkerManager& managers)
{
    if (!managers.ObjectManager || !managers.UtilityManager) return false;
    std::deque<KVX_Object*> candidates;
    managers.ObjectManager->GetObjects(candidates, KVX_ObjectManager::UnlockedWithSelection);
    // Tested before the window opens, so the user is not asked to name a material that has no
    // selection to go to.
    if (candidates.empty()) {
        WEMSystem().ShowWarningIfNew("%s", UIText(SelectPolygonsForMaterialTextID));
        return false;
    }
    std::string name;
    managers.UtilityManager->MakeUniqueMaterialName("New Material", name);
    KVX_Thingy& entry = NewMaterialEntry();
    entry.SetName("%s", name.c_str());

    KVX_RenameRequest request;
    request.TargetID = entry.GetID();
    request.Text = entry.GetName();
    request.OkEvent = CreateMaterialEvent;
    request.Parameter = -1;
    // Captures nothing and fetches the managers on each call. If they or the utility manager are
    // missing, the text is refused rather than let through.
    request.Check = [](const std::string& text) {
        KVX_WorkerManager* registry = GetManagers();
        return registry && registry->UtilityManager && registry->UtilityManager->IsNewMaterialNameFree(text, nullptr);
    };
    request.Title = UIText(CreateNewMaterialTextID);
    GetWindowHost().OpenRenameWindow(request);
    return true;
}

// The first match wins, in the order of the objects and then of each object's material list. The
// object manager must exist; RenameHighlightedMaterial checks that before calling.
TWEMMaterial* FirstHighlightedMaterial(KVX_WorkerManager& managers)
{
    std::deque<KVX_Object*> objects;
    for (KVX_Object* object : managers.ObjectManager->GetObjects(objects, 0)) {
        // Objects without a mesh have no material list and are skipped.
        if (!object->Mesh) continue;
        const TWEMMaterialList& list = object->Mesh->GetMaterialList();
        // List entries can be null, so each is tested before its selection is read.
        for (int32_t i = 0; i < list.GetCount(); ++i)
            if (TWEMMaterial* material = list.GetMaterial(i); material && material->IsSelected()) return material;
    }
    return nullptr;
}

bool RenameHighlightedMaterial(KVX_WorkerManager& managers)
{
    if (!managers.ObjectManager) return false;
    TWEMMaterial* material = FirstHighlightedMaterial(managers);
    if (!material) {
        WEMSystem().ShowWarning("%s", UIText(HighlightOneMaterialTextID));
        PostEventID(ShowManagerPanelEvent);
        // Nothing was renamed, but the warning and the request to show the panel count as having
        // handled the command.
        return true;
    }
    KVX_RenameRequest request;
    request.TargetID = material->GetID();
    request.Text = material->GetName();
    request.OkEvent = RefreshManagerPanelsEvent;
    request.Parameter = -1;
    const uint32_t materialID = material->GetID();
    // Holds the ID instead of the pointer, since the material could be deleted while the window is
    // open.
    request.Check = [materialID](const std::string& text) {
        KVX_WorkerManager* registry = GetManagers();
        return registry && registry->UtilityManager &&
               registry->UtilityManager->IsMaterialRenameFree(text, GetThingyAs<KVX_Thingy>(materialID));
    };
    GetWindowHost().OpenRenameWindow(request);
    return true;
}

} // namespace material_commands
} // namespace

bool HandleMaterialCommand(WEMEvent* event)
{
    using namespace material_commands;
    KVX_WorkerManager* managers = GetManagers();
    if (!event || !managers || !managers->MaterialManager) return false;
    KVX_MaterialManager& materials = *managers->MaterialManager;
    switch (event->ID) {
    case StartNewMaterialEvent: return StartNewMaterial(*managers);
    case CreateMaterialEvent: {
        // Kept in a local string so that the pointer passed on stays valid throughout the call.
        // The text is not checked again here, unlike a new morph's name in CreateMorph.
        const std::string name = GetWindowHost().GetRenameWindowText();
        materials.CreateNewMaterial(name.c_str());
        return true;
    }
    case AssignMaterialEvent: materials.AssignMaterialToSelection(); return true;
    case DeleteMaterialsEvent: materials.DeleteMaterials(); return true;
    case RenameMaterialEvent: return RenameHighlightedMaterial(*managers);
    case CopyMaterialEvent: materials.CopyMaterial(); return true;
    case PasteMaterialEvent: materials.PasteMaterial(); return true;
    default: return false;
    }
}
