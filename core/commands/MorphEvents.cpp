// The morph panel's numbered commands (5000-5012): naming new morphs and folders through
// the rename window and the OK event, renaming the anchored entry, swapping the sides of
// the current morph, the strength limit fields, and the morph manager's own commands.
//
// Map of this file:
//   names      the name checks
//   create     5001-5004
//   rename     5005
//   swap       5006
//   limits     5011, 5012
//   HandleMorphCommand
#include "core/CommandHandlers.h"

#include "core/EngineEvents.h"
#include "core/KVX_Application.h"
#include "core/KVX_WorkerManager.h"
#include "foundation/EventQueue.h"
#include "foundation/KVX_Thingy.h"
#include "foundation/KVX_TreeGroup.h"
#include "foundation/TWEMLanguage.h"
#include "foundation/TWEMSystem.h"
#include "foundation/WEMEvent.h"
#include "foundation/WEMList.h"
#include "host/KVX_WindowHost.h"
#include "scene/KVX_Mesh.h"
#include "scene/KVX_MeshTreeGroups.h"
#include "scene/KVX_Morph.h"
#include "scene/KVX_MorphManager.h"
#include "scene/KVX_Object.h"
#include "scene/KVX_ObjectManager.h"
#include "scene/KVX_Selection.h"
#include "scene/KVX_Union.h"
#include "scene/KVX_UnionGroup.h"
#include "scene/KVX_UtilityManager.h"
#include "tools/KVX_ToolManager.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <memory>
#include <string>

namespace {
namespace morph_commands {

// HandleMorphCommand needs a morph manager and leaves the numbers it does not know to that
// manager. Creating a morph or folder takes two requests, one that opens the rename window and one
// that reads its text. Renaming looks for the anchor in the manager's tree first and then in the
// tree of the active object's mesh. Swapping sides and setting limits change the morphs directly
// and then tell the object manager or the panels. Limits are stored as fractions but shown and
// typed as percentages.
constexpr int32_t StartNewMorphEvent = 5001;
constexpr int32_t StartNewFolderEvent = 5002;
constexpr int32_t CreateMorphEvent = 5003;
constexpr int32_t CreateFolderEvent = 5004;
constexpr int32_t RenameEvent = 5005;
constexpr int32_t SwapSidesEvent = 5006;
constexpr int32_t MinimumFieldEvent = 5011;
constexpr int32_t MaximumFieldEvent = 5012;

constexpr int SwapMorphSidesTextID = 151;
constexpr int CreateMorphTitleTextID = 306;
constexpr int CreateFolderTitleTextID = 308;
constexpr int MainFolderTextID = 562;
constexpr int NoCurrentMorphTextID = 1019;
constexpr int NoObjectAffectedTextID = 1290;
constexpr int NewFolderTextID = 1325;

// The strength fields' normal text colour.
constexpr float FieldTextGrey = 0.7f;

// ==== names ====

// No union but item bears the name, without regard to case.
bool IsMorphNameFree(const std::string& name, uint32_t itemID)
{
    // A missing manager refuses the name, because without the list of unions it cannot be shown to
    // be free.
    KVX_WorkerManager* managers = GetManagers();
    if (!managers || !managers->MorphManager) return false;
    // The list is made for this one check and freed on return.
    std::unique_ptr<WEMList<KVX_MorphUnion*>> unions(managers->MorphManager->CollectMorphUnions());
    return IsNameFreeIn(*unions, name, itemID);
}

// No morph or stored selection of the mesh but item bears the name, without regard to case.
bool IsMeshEntryNameFree(uint32_t meshID, const std::string& name, uint32_t itemID)
{
    // The mesh is looked up on each check and may have gone since the window opened; the name is
    // refused then.
    auto* mesh = GetThingyAs<KVX_Mesh>(meshID);
    if (!mesh) return false;
    std::unique_ptr<WEMList<KVX_Morph*>> morphs(mesh->CreateMorphList());
    std::unique_ptr<WEMList<KVX_Selection*>> selections(mesh->CreateSelectionList());
    // Morphs and stored selections share one set of names within a mesh, so both lists have to be
    // free of it.
    return IsNameFreeIn(*morphs, name, itemID) && IsNameFreeIn(*selections, name, itemID);
}

// ==== create (5001-5004) ====

bool HasEditableObject(KVX_WorkerManager& managers)
{
    return managers.ObjectManager && managers.ObjectManager->CountEditableObjects(true) > 0;
}

bool StartNewMorph(KVX_WorkerManager& managers)
{
    if (!HasEditableObject(managers)) return false;
    // Used as it stands when there is no utility manager to make it unique.
    std::string name = "New Morph";
    if (managers.UtilityManager) managers.UtilityManager->MakeUniqueMorphName("New Morph", name);
    // The union does not exist yet, so 0 is passed for the item to leave out of the comparison.
    OpenCreateRequest(name, CreateMorphTitleTextID, CreateMorphEvent,
                      [](const std::string& text) { return IsMorphNameFree(text, 0); });
    return true;
}

bool StartNewFolder(KVX_WorkerManager& managers)
{
    if (!HasEditableObject(managers)) return false;
    // Folders go without a name check, both here and when CreateFolderEvent arrives.
    OpenCreateRequest(UIText(NewFolderTextID), CreateFolderTitleTextID, CreateFolderEvent, nullptr);
    return true;
}

// The typed name is checked again: a second union of one name would split its morphs.
bool CreateMorph(KVX_MorphManager& morphs)
{
    const std::string name = GetWindowHost().GetRenameWindowText();
    // An empty name is refused here as well, before the manager is asked to create anything.
    if (name.empty() || !IsMorphNameFree(name, 0)) return false;
    return morphs.CreateNewMorph(name.c_str()) != nullptr;
}

// ==== rename (5005) ====

bool RenameAnchor(KVX_WorkerManager& managers)
{
    KVX_TopTreeGroup* tree = managers.MorphManager->GetMorphTree();
    KVX_Thingy* entry = nullptr;
    // Without an anchor the entry stays null, both casts below fail and the search moves on to the
    // mesh.
    if (const uint32_t anchor = tree->GetAnchorID()) entry = KVX_TopTreeGroup::FindByID(tree, anchor, true, true);
    if (auto* u = dynamic_cast<KVX_MorphUnion*>(entry)) {
        const uint32_t id = u->GetID();
        OpenRenameRequest(*u, [id](const std::string& text) { return IsMorphNameFree(text, id); });
        return true;
    }
    if (dynamic_cast<KVX_MorphUnionGroup*>(entry)) {
        // The tree is itself a folder and can be its own anchor. As the main folder it keeps its
        // name.
        if (entry == tree) {
            WEMSystem().ShowWarning("%s", UIText(MainFolderTextID));
            return false;
        }
        OpenRenameRequest(*entry, nullptr);
        return true;
    }

    // Reached when the manager's tree has no union or folder as its anchor. Just the active object
    // is considered, and each missing link (object, mesh, tree, anchor) leads to a null entry.
    KVX_Object* object = managers.ObjectManager ? managers.ObjectManager->GetActiveObject() : nullptr;
    KVX_MorphTreeGroup* meshTree = object && object->Mesh ? object->Mesh->GetMorphTree() : nullptr;
    const uint32_t anchor = meshTree ? meshTree->GetAnchorID() : 0;
    KVX_Thingy* meshEntry = anchor ? KVX_TopTreeGroup::FindByID(meshTree, anchor, true, true) : nullptr;
    // Nothing is anchored in either tree, which counts as handled and opens no window.
    if (!meshEntry) return true;
    if (meshEntry == meshTree) {
        WEMSystem().ShowWarning("%s", UIText(MainFolderTextID));
        return false;
    }
    const uint32_t meshID = object->Mesh->GetID();
    const uint32_t id = meshEntry->GetID();
    // Two IDs are kept: the mesh whose entries are compared, and the entry that may keep its own
    // name.
    OpenRenameRequest(*meshEntry,
                      [meshID, id](const std::string& text) { return IsMeshEntryNameFree(meshID, text, id); });
    return true;
}

// ==== swap (5006) ====

// Every object about to change is checked first, so a refusal leaves all of them alone.
bool SwapCurrentMorphSides(KVX_WorkerManager& managers)
{
    if (!managers.MorphManager || !managers.MorphManager->GetCurrentMorphUnion()) {
        WEMSystem().ShowWarning("%s", UIText(NoCurrentMorphTextID));
        return false;
    }
    std::deque<KVX_Object*> objects;
    if (managers.ObjectManager) managers.ObjectManager->GetObjects(objects, KVX_ObjectManager::UnlockedWithSelection);
    for (KVX_Object* object : objects) {
        // One object without a current morph stops the whole command. This loop changes nothing,
        // so no undo step is needed before it.
        if (object->Mesh && object->Mesh->GetCurrentMorph()) continue;
        if (KVX_Application* app = GetApplication()) app->WarnNoCurrentMorph(true);
        return false;
    }
    if (objects.empty()) {
        WEMSystem().ShowWarning("%s", UIText(NoObjectAffectedTextID));
        return true;
    }
    // Recorded once, ahead of the first swap, so it covers all the objects together.
    if (managers.ToolManager) managers.ToolManager->RecordDeformationUndo(UIText(SwapMorphSidesTextID), false);
    for (KVX_Object* object : objects) {
        WEMSystem().ShowStatus("%s", UIText(SwapMorphSidesTextID));
        object->Mesh->SwapMorphSides(object->Mesh->GetCurrentMorph());
        // The object manager needs no test here: the list can only have entries if it filled them
        // in.
        managers.ObjectManager->ObjectChanged(object, true, true);
    }
    return true;
}

// ==== limits (5011, 5012) ====

std::string PercentText(float value)
{
    // 0.255 is shown as "25.5" and 1 as "100", since %g drops trailing zeros.
    return FormatLimited(63, "%g", static_cast<double>(value * 100.0f));
}

void ShowLimit(uint32_t fieldID, float shown, bool resetColour)
{
    GetWindowHost().SetEditFieldValueAndText(fieldID, static_cast<double>(shown * 100.0f), PercentText(shown));
    if (resetColour) GetWindowHost().SetEditFieldTextColour(fieldID, FieldTextGrey, FieldTextGrey, FieldTextGrey);
}

void SetGaugeLimit(uint32_t gaugeID, bool minimum, float limit)
{
    KVX_GaugeInfo gauge;
    // A gauge is optional: ID 0 or one the window host does not find leaves only the field to
    // update.
    if (!gaugeID || !GetWindowHost().GetGauge(gaugeID, gauge)) return;
    // The range is set as a pair, so the end that does not change is read from the gauge and
    // passed back.
    if (minimum) GetWindowHost().SetGaugeRange(gaugeID, limit * 100.0f, gauge.Max);
    else GetWindowHost().SetGaugeRange(gaugeID, gauge.Min, limit * 100.0f);
}

// The one limit set to v and the other moved so that the minimum never passes the maximum.
template <class Holder>
void SetUnionLimit(Holder& holder, bool minimum, float v)
{
    // The new value wins and pushes the other limit along. In a range of 0 to 1, a minimum of 1.5
    // gives 1.5 to 1.5, and a maximum of -0.5 gives -0.5 to -0.5.
    if (minimum) {
        holder.MinStrength = v;
        holder.MaxStrength = std::max(holder.MaxStrength, v);
    } else {
        holder.MaxStrength = v;
        holder.MinStrength = std::min(holder.MinStrength, v);
    }
}

bool SetStrengthLimit(const WEMEvent& event)
{
    const bool minimum = event.ID == MinimumFieldEvent;
    const uint32_t fieldID = event.GetSourceObjectID();
    double typed = 0.0;
    // With no field or no readable value there is nothing to set, and the event counts as handled.
    if (!fieldID || !GetWindowHost().GetEditFieldValue(fieldID, typed)) return true;
    const float v = static_cast<float>(typed * 0.01);
    // Tested after the conversion because a double that is finite can still be too large for a
    // float.
    if (!std::isfinite(v)) return false;
    const uint32_t gaugeID = event.IDParameters[0];

    if (auto* morph = GetThingyAs<KVX_Morph>(event.GetTargetObjectID())) {
        // A single morph clamps the typed value instead of moving its other limit. With a range of
        // 0 to 1, typing 150 as the minimum gives v 1.5, and 1.0 is kept.
        const float kept = minimum ? std::min(v, morph->MaxStrength) : std::max(v, morph->MinStrength);
        (minimum ? morph->MinStrength : morph->MaxStrength) = kept;
        // The field is rewritten only if clamping changed the value, so in that example it goes
        // from 150 to 100.
        if (std::fabs(kept - v) > 1e-30f) ShowLimit(fieldID, kept, false);
        if (!minimum) GetWindowHost().SetEditFieldTextColour(fieldID, FieldTextGrey, FieldTextGrey, FieldTextGrey);
        SetGaugeLimit(gaugeID, minimum, kept);
    } else if (auto* u = GetMorphUnionByID(event.GetTargetObjectID())) {
        // Done before the loop, so that the member count and the indexes refer to the cleaned
        // list.
        u->RemoveInvalidMembers();
        for (size_t i = 0; i < u->GetMemberCount(); ++i)
            if (KVX_Morph* member = u->GetMember(static_cast<int>(i))) SetUnionLimit(*member, minimum, v);
        // The union has limits of its own, which follow the same rule as its members'. The typed
        // value is never clamped here, so v can be shown unchanged.
        SetUnionLimit(*u, minimum, v);
        ShowLimit(fieldID, v, minimum);
        SetGaugeLimit(gaugeID, minimum, v);
    } else {
        // A target that is neither a morph nor a union changes nothing, so the panel refresh below
        // is skipped.
        return true;
    }
    PostEventID(RefreshManagerPanelsEvent);
    return true;
}

} // namespace morph_commands
} // namespace

// ==== HandleMorphCommand ====

bool HandleMorphCommand(WEMEvent* event)
{
    using namespace morph_commands;
    KVX_WorkerManager* managers = GetManagers();
    if (!event || !managers || !managers->MorphManager) return false;
    KVX_MorphManager& morphs = *managers->MorphManager;
    switch (event->ID) {
    case StartNewMorphEvent: return StartNewMorph(*managers);
    case StartNewFolderEvent: return StartNewFolder(*managers);
    case CreateMorphEvent: return CreateMorph(morphs);
    case CreateFolderEvent: {
        const std::string name = GetWindowHost().GetRenameWindowText();
        morphs.CreateMorphFolder(name.c_str());
        return true;
    }
    case RenameEvent: return RenameAnchor(*managers);
    case SwapSidesEvent: return SwapCurrentMorphSides(*managers);
    case MinimumFieldEvent:
    case MaximumFieldEvent: return SetStrengthLimit(*event);
    // The manager's own answer is returned, so it decides whether such a number counts as handled.
    default: return morphs.HandleCommand(*event);
    }
}
