#include "tools/KVX_Parameter.h"

KVX_Parameter::KVX_Parameter(KVX_Tool* owner, const char* name, int32_t kind, void* value, int32_t intValue)
    : Kind(kind), Value(value), Owner(owner), IntValue(intValue)
{
    if (name) SetName("%s", name);
}

KVX_Parameter::~KVX_Parameter() = default;
