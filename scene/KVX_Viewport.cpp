#include "scene/KVX_Viewport.h"

void KVX_Viewport::SetMaterialChannelName(const char* name)
{
    MaterialChannelName = name ? name : "";
    if (MaterialChannelName.size() > MaxChannelNameLength) MaterialChannelName.resize(MaxChannelNameLength);
}
