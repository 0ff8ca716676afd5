/*
 * Sets up the weld tool's name, icon and flags, then its options: one slider working directly on a
 * value the utility manager owns, and three buttons that differ only in the event they carry.
 */
#include "tools/KVX_WeldVertices.h"

#include "core/KVX_Application.h"
#include "core/KVX_WorkerManager.h"
#include "foundation/KVX_GL_Texture.h"
#include "foundation/TWEMLanguage.h"
#include "scene/KVX_UtilityManager.h"

namespace {

constexpr int WeldVerticesTextID = 83, WeldVerticesHelpTextID = 84;
constexpr int PrecisionTextID = 85, PrecisionHelpTextID = 86;
constexpr int WeldTextID = 93, WeldHelpTextID = 94;
constexpr int WeldPermanentlyTextID = 1739, WeldPermanentlyHelpTextID = 1740;
constexpr int UnweldTextID = 95, UnweldHelpTextID = 96;
constexpr float LargestPrecision = 10.0f;
// No painting, not symmetry-aware, no viewport mouse input.
constexpr uint32_t WeldToolFlags = 0xFF887028u;

} // namespace

KVX_WeldVertices::KVX_WeldVertices()
{
    IconTexture = FindTexture("MoreTools");
    BehaviourFlags = WeldToolFlags;
    // The text goes in as an argument to "%s", so a percent sign in a translation is not read as a
    // format.
    SetName("%s", UIText(WeldVerticesTextID));
    SetDescription("%s", UIText(WeldVerticesHelpTextID));
}

void KVX_WeldVertices::CreateParameters()
{
    KVX_WorkerManager* managers = GetManagers();
    // The slider is handed the address of WeldThreshold itself, so it can exist only when there is
    // a utility manager; without one the options are the buttons alone.
    if (managers && managers->UtilityManager)
        AddSliderParameter(UIText(PrecisionTextID), UIText(PrecisionHelpTextID),
                           &managers->UtilityManager->WeldThreshold, 0.0f, LargestPrecision);
    AddButtonParameter(UIText(WeldTextID), UIText(WeldHelpTextID), nullptr, WeldEvent);
    AddButtonParameter(UIText(WeldPermanentlyTextID), UIText(WeldPermanentlyHelpTextID), nullptr, WeldPermanentlyEvent);
    AddButtonParameter(UIText(UnweldTextID), UIText(UnweldHelpTextID), nullptr, UnweldEvent);
}
