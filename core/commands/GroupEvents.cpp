// The polygon-group commands 10000-10005: naming a new group through the rename window,
// renaming the highlighted one, and handing creation, assignment and deletion to the
// utility manager.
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
#include "mesh/TWEMGroup2.h"
#include "scene/KVX_Mesh.h"
#include "scene/KVX_Object.h"
#include "scene/KVX_ObjectManager.h"
#include "scene/KVX_UtilityManager.h"

#include <deque>
#include <string>

namespace {
namespace group_commands {

// Serves both as the event the rename window is given for OK and as a case label in
// HandleGroupCommand, which links the two halves of naming a new group.
constexpr int32_t CreateGroupEvent = 10002;
constexpr int32_t AssignGroupEvent = 10003;
constexpr int32_t DeleteGroupsEvent = 10004;

constexpr int SelectPolygonsForGroupTextID = 171;
constexpr int HighlightOneGroupTextID = 172;
constexpr int NewGroupTextID = 1407;
constexpr int NewGroupTitleTextID = 1359;

// The entry the rename window edits while a new group is named; lives to the process end.
KVX_Thingy& NewGroupEntry()
{
    // Created on the first call and never deleted, so the ID given to the rename window stays
    // valid. Each new request reuses this one entry and overwrites its name.
    static KVX_Thingy* entry = new KVX_Thingy();
    return *entry;
}

// No polygon group of any mesh bears the name as typed or as a group would store it.
bool IsGroupNameUnused(const std::string& text)
{
    // Cleaning can turn a typed name into a different stored one, so both forms are looked up; a
    // hit for either in one mesh is enough to refuse the name.
    const std::string stored = KVX_Thingy::CleanName(text);
    for (KVX_Mesh* mesh : CollectSceneMeshes()) {
        const TWEMGroup2List& groups = mesh->GetGroupList();
        if (groups.FindIndexByName(text, true) >= 0 || groups.FindIndexByName(stored, true) >= 0) return false;
    }
    return true;
}

// Only opens the rename window with a free name suggested; true means the window was opened. The
// group is created later, when OK sends CreateGroupEvent and HandleGroupCommand reads the window's
// text.
bool StartNewGroup(KVX_WorkerManager* managers)
{
    if (!managers || !managers->ObjectManager || !managers->UtilityManager) return false;
    std::deque<KVX_Object*> candidates;
    managers->ObjectManager->GetObjects(candidates, KVX_ObjectManager::UnlockedWithSelection);
    if (candidates.empty()) {
        WEMSystem().ShowWarningIfNew("%s", UIText(SelectPolygonsForGroupTextID));
        return false;
    }
    std::string name;
    managers->UtilityManager->MakeUniqueGroupName(UIText(NewGroupTextID), name);
    KVX_Thingy& entry = NewGroupEntry();
    // The name goes in as an argument, so a percent sign in it is not read as a format.
    entry.SetName("%s", name.c_str());

    KVX_RenameRequest request;
    request.TargetID = entry.GetID();
    request.Text = entry.GetName();
    request.OkEvent = CreateGroupEvent;
    request.Parameter = -1;
    request.Check = IsGroupNameUnused;
    request.Title = UIText(NewGroupTitleTextID);
    GetWindowHost().OpenRenameWindow(request);
    return true;
}

// The first group highlighted in the manager: objects in tree order, groups in list order.
TWEMGroup2* FirstHighlightedGroup(KVX_WorkerManager& managers)
{
    std::deque<KVX_Object*> objects;
    for (KVX_Object* object : managers.ObjectManager->GetObjects(objects, 0)) {
        // Objects without a mesh have no group list and are passed over. The caller must already
        // have checked ObjectManager.
        if (!object->Mesh) continue;
        TWEMGroup2List& groups = object->Mesh->GetGroupList();
        for (int32_t i = 0; i < groups.GetCount(); ++i)
            if (TWEMGroup2* group = groups.GetItem(i); group && group->IsSelected()) return group;
    }
    return nullptr;
}

// With no group highlighted, it warns, brings up the manager panel and still returns true.
// Otherwise the window gets the group's ID and current name, and OK posts a panel refresh, not a
// command of this handler.
bool RenameHighlightedGroup(KVX_WorkerManager* managers)
{
    if (!managers || !managers->ObjectManager) return false;
    TWEMGroup2* group = FirstHighlightedGroup(*managers);
    if (!group) {
        WEMSystem().ShowWarning("%s", UIText(HighlightOneGroupTextID));
        PostEventID(ShowManagerPanelEvent);
        return true;
    }
    KVX_RenameRequest request;
    request.TargetID = group->GetID();
    request.Text = group->GetName();
    request.OkEvent = RefreshManagerPanelsEvent;
    request.Parameter = -1;
    const uint32_t groupID = group->GetID();
    // Captures the ID and not the pointer, because the group may be deleted while the window is
    // open. The registry is also fetched anew on each check, and a missing manager refuses the
    // name.
    request.Check = [groupID](const std::string& text) {
        KVX_WorkerManager* registry = GetManagers();
        return registry && registry->UtilityManager &&
               registry->UtilityManager->IsGroupRenameFree(text, GetThingyAs<KVX_Thingy>(groupID));
    };
    GetWindowHost().OpenRenameWindow(request);
    return true;
}

} // namespace group_commands
} // namespace

// Uses two switches: the window commands check the managers they need themselves, while the
// commands in the second switch all need the utility manager and fail together without it.
bool HandleGroupCommand(WEMEvent* event)
{
    using namespace group_commands;
    if (!event) return false;
    KVX_WorkerManager* managers = GetManagers();
    switch (event->ID) {
    case 10001: return StartNewGroup(managers);
    case 10005: return RenameHighlightedGroup(managers);
    default: break;
    }
    // 10000 does nothing.
    KVX_UtilityManager* utility = managers ? managers->UtilityManager : nullptr;
    if (!utility) return false;
    switch (event->ID) {
    case CreateGroupEvent: {
        // The name is read when the event is handled, not when it was posted, so the rename window
        // must still hold its text then.
        const std::string name = GetWindowHost().GetRenameWindowText();
        utility->CreateNewGroup(name.c_str());
        return true;
    }
    case AssignGroupEvent: utility->AssignGroupToSelection(); return true;
    case DeleteGroupsEvent: utility->DeleteGroups(); return true;
    default: return false;
    }
}
