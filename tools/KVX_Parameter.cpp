/*
 * Moves values and requests between the option panels and a tool. Slider values go straight into
 * the bound float without touching Handler. Buttons queue an event for later, while choice lists
 * call Handler at once and read the answer from the same event object.
 */
#include "tools/KVX_Parameter.h"

#include "foundation/EventQueue.h"
#include "foundation/WEMEvent.h"

#include <algorithm>
#include <cmath>
#include <memory>

KVX_Parameter::KVX_Parameter(KVX_Tool* owner, const char* name, int32_t kind, void* value, int32_t intValue)
    : Kind(kind), Value(value), Owner(owner), IntValue(intValue)
{
    if (name) SetName("%s", name);
}

KVX_Parameter::~KVX_Parameter() = default;

bool KVX_Parameter::StoreValue(float value, bool wholeNumber)
{
    if (Kind != Slider || !Value || !std::isfinite(value)) return false;
    float& stored = *static_cast<float*>(Value);
    const auto clamp = [this](float v, float low, float high) {
        if (ClampToMin) v = std::max(v, low);
        if (ClampToMax) v = std::min(v, high);
        return v;
    };
    if (wholeNumber) {
        // With Min 0.5 and Max 3.2 this gives 1..3, so 0.2 rounds to 0 and is raised to 1. A range
        // of 0.2..0.8 gives low 1 above high 0 and falls through to the unrounded store.
        const float low = std::ceil(Min), high = std::floor(Max);
        if (low <= high) {
            stored = clamp(std::round(value), low, high);
            return true;
        }
    }
    stored = clamp(value, Min, Max);
    return true;
}

void KVX_Parameter::PostButtonEvent()
{
    PostEvent(std::make_unique<WEMEvent>(Handler, GetID(), IntValue));
}

bool KVX_Parameter::AskChoice(int32_t request, int32_t& answer)
{
    if (!Handler) return false;
    WEMEvent event(GetID(), request);
    if (!Handler(&event)) return false;
    answer = request == RequestCount ? event.IntParameters[0] : event.IntParameter;
    return true;
}

bool KVX_Parameter::ChooseItem(int32_t index)
{
    int32_t count = 0;
    // AskChoice refuses a null Handler, which is why the call below needs no test.
    if (Kind != Choice || !AskChoice(RequestCount, count) || index < 0 || index >= count) return false;
    WEMEvent event(GetID(), RequestChoose);
    event.IntParameter = index;
    Handler(&event);
    return true;
}
