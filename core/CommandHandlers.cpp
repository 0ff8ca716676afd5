// What the range handlers share: the typed lookups and the event flag bindings that reach
// the application and the tool manager.
//
// Map of this file:
//   typed lookups
//   rename window requests
//   flag bindings that reach the application and the tool manager
#include "core/CommandHandlers.h"

#include "core/EngineEvents.h"
#include "core/KVX_Application.h"
#include "core/KVX_WorkerManager.h"
#include "foundation/KVX_Thingy.h"
#include "foundation/StringUtils.h"
#include "foundation/TWEMLanguage.h"
#include "foundation/TWEMSystem.h"
#include "foundation/WEMEvent.h"
#include "host/KVX_WindowHost.h"
#include "materials/TWEMMaterial.h"
#include "materials/TWEMMaterialChannel.h"
#include "scene/KVX_Union.h"
#include "tools/KVX_ToolManager.h"

#include <map>

unsigned char PaintChannelNoteShown = 0;

namespace {

constexpr int PaintChannelNoteTextID = 1157;

bool PaintsBesidesCurrentChannel(const KVX_ToolManager& tools)
{
    return tools.PaintChannelColor || tools.PaintChannelBump || tools.PaintChannelTransparency ||
           tools.PaintChannelDisplacement || tools.PaintChannelAmbient || tools.PaintChannelSpecular ||
           tools.PaintChannelSpare;
}

} // namespace

// ==== typed lookups ====

TWEMMaterialChannel* GetMaterialChannelByID(uint32_t id)
{
    return GetThingyAs<TWEMMaterialChannel>(id);
}

TWEMMaterial* GetMaterialByID(uint32_t id)
{
    return GetThingyAs<TWEMMaterial>(id);
}

KVX_MorphUnion* GetMorphUnionByID(uint32_t id)
{
    return GetThingyAs<KVX_MorphUnion>(id);
}

// ==== rename window requests ====

bool IsSameStoredName(const char* stored, const std::string& text)
{
    return stored && CompareNoCase(stored, KVX_Thingy::CleanName(text)) == 0;
}

void OpenRenameRequest(const KVX_Thingy& target, KVX_NameCheck check)
{
    KVX_RenameRequest request;
    request.TargetID = target.GetID();
    request.Text = target.GetName();
    request.OkEvent = RefreshManagerPanelsEvent;
    request.Check = std::move(check);
    GetWindowHost().OpenRenameWindow(request);
}

void OpenCreateRequest(const std::string& name, int titleTextID, int32_t okEvent, KVX_NameCheck check)
{
    static std::map<int32_t, KVX_Thingy*> holders;
    KVX_Thingy*& entry = holders[okEvent];
    if (!entry) entry = new KVX_Thingy();
    KVX_Thingy& holder = *entry;
    holder.SetName("%s", name.c_str());
    KVX_RenameRequest request;
    request.TargetID = holder.GetID();
    request.Text = holder.GetName();
    request.OkEvent = okEvent;
    request.Check = std::move(check);
    request.Title = UIText(titleTextID);
    GetWindowHost().OpenRenameWindow(request);
}

// ==== flag bindings that reach the application and the tool manager ====

void WEMEvent::BindExclusiveFlag(unsigned char& flag)
{
    if (Mode != ModeSet) {
        BindFlag(flag, 0);
        return;
    }
    // flag is one of the five bytes the reset clears.
    const unsigned char value = IntParameters[0] != 0 ? 1 : 0;
    if (KVX_Application* app = GetApplication()) app->ResetMouseWheelOptions();
    flag = value;
}

void WEMEvent::SetPaintChannelFlag(unsigned char& flag)
{
    BindFlag(flag, 0);
    if (Mode != ModeSet) return;
    PaintChannelWarningShown = 0;

    KVX_WorkerManager* managers = GetManagers();
    if (!managers || !managers->ToolManager || !PaintsBesidesCurrentChannel(*managers->ToolManager)) return;
    const char* note = WEMLanguage().GetText(PaintChannelNoteTextID);
    if (!PaintChannelNoteShown) {
        PaintChannelNoteShown = 1;
        WEMSystem().ShowMessage("%s", note);
    } else {
        WEMSystem().ShowWarningIfNew("%s", note);
    }
}
