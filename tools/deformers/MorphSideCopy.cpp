/*
 * Copies one side of the current morph across for a list of objects, in two passes: the first
 * checks that each object has a mesh with a current morph, the second does the copying and reports
 * each change. Between them one text is built that serves both as the status message and as the
 * label of the undo step, so the undo record is taken before a morph is touched. The event's ID
 * picks the direction.
 */
#include "tools/deformers/MorphSideCopy.h"

#include "core/KVX_Application.h"
#include "core/KVX_WorkerManager.h"
#include "foundation/TWEMLanguage.h"
#include "foundation/TWEMSystem.h"
#include "foundation/WEMEvent.h"
#include "scene/KVX_Mesh.h"
#include "scene/KVX_Object.h"
#include "scene/KVX_ObjectManager.h"
#include "tools/KVX_ToolManager.h"

#include <deque>
#include <string>

namespace {

constexpr int SideCopyForMorphTextID = 816;
constexpr int SideCopyRightToLeftTextID = 540, SideCopyLeftToRightTextID = 542;
constexpr int SideCopyNothingAffectedTextID = 1290;

} // namespace

bool MirrorMorphCommand(WEMEvent* event)
{
    KVX_WorkerManager* managers = GetManagers();
    KVX_ObjectManager* objects = managers ? managers->ObjectManager : nullptr;
    if (!event || !objects) return false;
    KVX_Application* app = GetApplication();
    std::deque<KVX_Object*> selected;
    objects->GetObjects(selected, KVX_ObjectManager::UnlockedWithSelection);
    // One object without a current morph ends the command here, before the undo record, so the
    // objects ahead of it in the list stay unchanged too.
    for (KVX_Object* object : selected)
        if (!object->Mesh || !object->Mesh->GetCurrentMorph()) {
            if (app) app->WarnNoCurrentMorph(true);
            return false;
        }

    const bool leftToRight = event->GetID() != 0;
    const std::string text = FillTextSlot(SideCopyForMorphTextID,
                                          UIText(leftToRight ? SideCopyLeftToRightTextID : SideCopyRightToLeftTextID));
    WEMSystem().ShowStatus("%s", text.c_str());
    if (managers->ToolManager) managers->ToolManager->RecordDeformationUndo(text.c_str(), false);

    int affected = 0;
    for (KVX_Object* object : selected) {
        KVX_Morph* morph = object->Mesh ? object->Mesh->GetCurrentMorph() : nullptr;
        if (!morph) {
            if (app) app->WarnNoCurrentMorph(true);
            continue;
        }
        object->Mesh->MirrorMorph(morph, leftToRight);
        objects->ObjectChanged(object, true, true);
        ++affected;
    }
    // An empty object list passes the check above and ends up here with a count of zero; the
    // command warns but still returns true.
    if (affected == 0) WEMSystem().ShowWarning("%s", UIText(SideCopyNothingAffectedTextID));
    return true;
}
