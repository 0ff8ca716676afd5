#include "tools/KVX_Parameter.h"

#include <algorithm>
#include <cmath>

KVX_Parameter::KVX_Parameter(KVX_Tool* owner, const char* name, int32_t kind, void* value, int32_t intValue)
    : Kind(kind), Value(value), Owner(owner), IntValue(intValue)
{
    if (name) SetName("%s", name);
}

KVX_Parameter::~KVX_Parameter() = default;

bool KVX_Parameter::StoreValue(float value)
{
    if (Kind != Slider || !Value || !std::isfinite(value)) return false;
    *static_cast<float*>(Value) = std::min(std::max(value, Min), Max);
    return true;
}
