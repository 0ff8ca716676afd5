/*
 * Fills, copies and dispatches numbered events. A sender sets the arguments and names the objects,
 * which are stored as registry ids and turned back into typed pointers when a handler asks for its
 * target. Dispatch picks the handler and passes it the event itself, so a handler can answer by
 * writing into the same event, as BindFlag does for a query.
 */
#include "foundation/WEMEvent.h"

#include "foundation/ErrorReporting.h"
#include "foundation/EventQueue.h"
#include "foundation/KVX_TreeGroup.h"
#include "foundation/TWEMThingy.h"

WEMEvent::WEMEvent(int32_t id) : ID(id) {}

WEMEvent::WEMEvent(uint32_t targetObjectID, int32_t id) : ID(id), TargetObjectID(targetObjectID) {}

WEMEvent::WEMEvent(WEMEventHandler handler, uint32_t targetObjectID, int32_t id)
    : ID(id), TargetObjectID(targetObjectID), Handler(handler)
{
}

WEMEvent::WEMEvent(const WEMEvent& other)
{
    // ScreenX and ScreenY keep their initial 0 here, because CopyFrom leaves them out.
    CopyFrom(other);
}

WEMEvent::~WEMEvent() = default;

void WEMEvent::CopyFrom(const WEMEvent& other)
{
    X = other.X;
    Y = other.Y;
    MouseButton = other.MouseButton;
    MouseState = other.MouseState;
    ID = other.ID;
    IntParameter = other.IntParameter;
    StringParameters = other.StringParameters;
    SourceObjectID = other.SourceObjectID;
    TargetObjectID = other.TargetObjectID;
    IntParameters = other.IntParameters;
    FloatParameters = other.FloatParameters;
    IDParameters = other.IDParameters;
    Mode = other.Mode;
    Handler = other.Handler;
}

void WEMEvent::AddStringParameter(const char* text, int i)
{
    if (i < 0 || i >= ParameterCount) ThrowError("i is out of range in WEMEvent::AddStringParameter()");
    if (text)
        StringParameters[static_cast<size_t>(i)] = std::string(text);
    else
        StringParameters[static_cast<size_t>(i)].reset();
}

const char* WEMEvent::GetStringParameter(int i) const
{
    if (i < 0 || i >= ParameterCount) ThrowError("i is out of range in WEMEvent::GetStringParameter(%d)", i);
    const std::optional<std::string>& text = StringParameters[static_cast<size_t>(i)];
    // The pointer leads into the slot and holds until that slot is set again or the event is
    // destroyed.
    return text ? text->c_str() : nullptr;
}

namespace {

uint32_t RegisteredIDOf(TWEMThingy* object)
{
    if (!object) return 0;
    // Registration has to come before the id is read, or the stored id could not be resolved
    // later.
    if (!object->IsRegistered()) RegisterThingy(object);
    return object->GetID();
}

} // namespace

void WEMEvent::SetSourceObject(TWEMThingy* object)
{
    SourceObjectID = RegisteredIDOf(object);
}

void WEMEvent::SetTargetObject(TWEMThingy* object)
{
    TargetObjectID = RegisteredIDOf(object);
}

WEMEventHandler WEMEvent::GetHandler() const
{
    return Handler ? Handler : GetRegisteredEventHandler(ID);
}

bool WEMEvent::Dispatch()
{
    WEMEventHandler handler = GetHandler();
    // False can also be the handler's own answer, so it does not prove that no handler ran.
    return handler ? handler(this) : false;
}

KVX_TreeGroup* WEMEvent::GetTargetTreeGroup() const
{
    return GetThingyAs<KVX_TreeGroup>(TargetObjectID);
}

KVX_Thingy* WEMEvent::GetTargetThingy() const
{
    return GetThingyAs<KVX_Thingy>(TargetObjectID);
}

void WEMEvent::BindFlag(unsigned char& flag, int32_t followUp)
{
    if (Mode == ModeQuery) {
        IntParameters[0] = flag != 0 ? 1 : 0;
    } else if (Mode == ModeSet) {
        flag = IntParameters[0] != 0 ? 1 : 0;
        // Posted after the flag is written, so the follow-up's handler finds the new value.
        if (followUp != 0) PostEventID(followUp);
    }
}
