#include "tools/KVX_Tool.h"

KVX_Tool::KVX_Tool()
{
    SetName("%s", "New Tool");
}

KVX_Tool::~KVX_Tool() = default;

void KVX_Tool::OnViewportChanged(KVX_Viewport*, KVX_Viewport*) {}
