// The object folder commands (4000-4007) that the objects panel and the Objects menu post:
// a new folder named through the rename window, renaming, stepping through the objects of
// a folder, deleting, and the three check boxes of an object.
//
// Map of this file:
//   folders   4001, 4002
//   objects   4003, 4005-4007
//   HandleObjectFolderCommand
#include "core/CommandHandlers.h"

#include "core/EngineEvents.h"
#include "core/KVX_Application.h"
#include "core/KVX_WorkerManager.h"
#include "foundation/EventQueue.h"
#include "foundation/KVX_TreeGroup.h"
#include "foundation/TWEMLanguage.h"
#include "foundation/TWEMSystem.h"
#include "foundation/WEMEvent.h"
#include "host/KVX_WindowHost.h"
#include "scene/KVX_ManagerTreeServices.h"
#include "scene/KVX_Mesh.h"
#include "scene/KVX_Object.h"
#include "scene/KVX_ObjectManager.h"
#include "scene/KVX_SymmetryManager.h"
#include "scene/KVX_ViewportManager.h"

#include <memory>

namespace {
namespace object_folder_commands {

// Checks that the managers exist, then routes the command id through one switch to a helper
// working on the object tree or on one object. Renaming starts from the tree's anchor and falls
// back to the current object, stepping starts from the current object, and the check boxes take
// their object from the event's target id. The helpers keep no state between calls: they reach the
// scene through the managers and ask for further work by posting events or redrawing the
// viewports. False means the command was refused or is not one of these ids.
constexpr int32_t CreateFolderEvent = 4001;
constexpr int32_t RenameEvent = 4002;
constexpr int32_t NextObjectEvent = 4003;
constexpr int32_t DeleteObjectOrFolderEvent = 4004;
constexpr int32_t DoubleSidedEvent = 4005;
constexpr int32_t SymmetryEnabledEvent = 4006;
constexpr int32_t ReferenceObjectEvent = 4007;
constexpr int32_t OpenRenameWindowEvent = 1023;
constexpr int32_t DeleteTreeGroupEvent = 1010;
constexpr int32_t ToolOptionsEvent = 12015;

constexpr int CreateFolderTitleTextID = 321;
constexpr int MainFolderTextID = 562;
constexpr int SwitchingToObjectTextID = 1108;
constexpr int NewFolderTextID = 1325;

// ==== folders (4001, 4002) ====

// The folder exists from the start; the rename window's Cancel deletes it again (1010).
bool CreateObjectFolder(KVX_ObjectManager& objects)
{
    auto* folder = new KVX_TreeGroup();
    // The text goes through "%s" so that a percent sign in a translation is not read as a format.
    folder->SetName("%s", UIText(NewFolderTextID));
    auto rename = std::make_unique<WEMEvent>(folder->GetID(), OpenRenameWindowEvent);
    // The handler of 1023 posts IntParameters[0] on OK and IntParameters[1] on Cancel, both aimed
    // at this folder, so swapping them would delete the folder on OK.
    rename->IntParameters[0] = RefreshManagerPanelsEvent;
    rename->IntParameters[1] = DeleteTreeGroupEvent;
    rename->AddStringParameter(UIText(CreateFolderTitleTextID), 0);
    PostEvent(std::move(rename));
    // The posted event carries only the folder's id, and 1010 refuses a group without a parent, so
    // the folder has to be in the tree for Cancel to remove it.
    KVX_ManagerTreeServices::AddNewFolder(objects.GetObjectTree(), folder);
    return true;
}

bool RenameObjectOrFolder(KVX_ObjectManager& objects)
{
    KVX_TopTreeGroup* tree = objects.GetObjectTree();
    KVX_Thingy* target = nullptr;
    if (const uint32_t anchor = tree->GetAnchorID()) target = KVX_TopTreeGroup::FindByID(tree, anchor, true, true);
    // An anchor of 0, or one whose id is no longer found, falls back to the current object. With
    // neither there is nothing to rename, and the command still counts as handled.
    if (!target) target = objects.GetCurrentObject();
    if (!target) return true;
    // The root can be the anchor like any other entry, but its name is fixed, so it gets a warning
    // and false.
    if (target == tree) {
        WEMSystem().ShowWarning("%s", UIText(MainFolderTextID));
        return false;
    }
    OpenRenameRequest(*target, nullptr);
    return true;
}

// ==== objects (4003, 4005-4007) ====

// The next member of the current object's folder (Shift: the previous), wrapping around.
bool StepToNextObject(KVX_ObjectManager& objects)
{
    KVX_Object* current = objects.GetCurrentObject();
    KVX_TreeGroup* folder =
        current ? KVX_ManagerTreeServices::FindGroupContaining(objects.GetObjectTree(), current->GetID()) : nullptr;
    if (folder) {
        const auto& members = folder->GetMembers();
        const size_t count = members.Count();
        // The count stands for "not found". It also keeps an empty folder away from the modulo
        // below, which would divide by zero.
        size_t at = count;
        for (size_t i = 0; i < count; ++i)
            if (members[i] == current) at = i;
        if (at < count) {
            // Adding count before subtracting keeps the unsigned index from wrapping below zero:
            // with 3 members, Shift at 0 gives (0 + 3 - 1) % 3 = 2, and a plain step at 2 gives 3
            // % 3 = 0.
            const size_t next = WEMSystem().IsShiftDown() ? (at + count - 1) % count : (at + 1) % count;
            auto* object = dynamic_cast<KVX_Object*>(members[next]);
            // A folder with one member steps to itself, so the current object stays and no status
            // is shown.
            if (object && object != current) {
                WEMSystem().ShowStatus("%s", FillTextSlot(SwitchingToObjectTextID, object->GetName()).c_str());
                objects.SetCurrentObject(object);
            }
        }
    }
    PostEventID(RefreshAllEvent);
    return true;
}

void RedrawViewports(KVX_WorkerManager& managers)
{
    if (managers.ViewportManager) managers.ViewportManager->RedrawAllViewports();
}

bool BindObjectFlag(WEMEvent& event, KVX_WorkerManager& managers)
{
    auto* object = GetThingyAs<KVX_Object>(event.GetTargetObjectID());
    if (!object) return false;
    // Only ModeSet triggers redraws and refreshes; an event in another mode binds the flag without
    // them.
    const bool setting = event.Mode == WEMEvent::ModeSet;
    switch (event.ID) {
    case DoubleSidedEvent:
        event.BindFlag(object->RenderDoubleSided, 0);
        if (setting) RedrawViewports(managers);
        return true;
    case SymmetryEnabledEvent:
        if (!object->Mesh) return false;
        event.BindFlag(object->SymmetryEnabled, 0);
        if (setting && managers.SymmetryManager) {
            managers.SymmetryManager->InvalidateAllSymmetry(false);
            managers.SymmetryManager->InvalidateMeshSymmetry(object->Mesh.get(), true);
        }
        if (setting) {
            PostEventID(RefreshToolsEvent);
            PostEventID(ToolOptionsEvent);
            PostEventID(RefreshManagerPanelsEvent);
        }
        return true;
    default: { // ReferenceObjectEvent: the mesh shows its colour maps in every display mode
        if (!object->Mesh) return false;
        // The flag is bound through a byte copy, so a new value reaches the mesh only by the
        // write-back under ModeSet.
        unsigned char reference = object->Mesh->ForceColorTextureDisplay ? 1 : 0;
        event.BindFlag(reference, 0);
        if (setting) {
            object->Mesh->ForceColorTextureDisplay = reference != 0;
            RedrawViewports(managers);
        }
        return true;
    }
    }
}

} // namespace object_folder_commands
} // namespace

// ==== HandleObjectFolderCommand ====

bool HandleObjectFolderCommand(WEMEvent* event)
{
    using namespace object_folder_commands;
    KVX_WorkerManager* managers = GetManagers();
    // ObjectManager is required for the check boxes too, although they find their object by id.
    if (!event || !managers || !managers->ObjectManager) return false;
    KVX_ObjectManager& objects = *managers->ObjectManager;
    switch (event->ID) {
    case CreateFolderEvent: return CreateObjectFolder(objects);
    case RenameEvent: return RenameObjectOrFolder(objects);
    case NextObjectEvent: return StepToNextObject(objects);
    case DeleteObjectOrFolderEvent: objects.DeleteObjectorFolder(); return true;
    case DoubleSidedEvent:
    case SymmetryEnabledEvent:
    case ReferenceObjectEvent: return BindObjectFlag(*event, *managers);
    default: return false;
    }
}
