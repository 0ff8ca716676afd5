#pragma once
// The registry's managers the engine windows ask for most, null while there is none.
#include "core/KVX_Application.h"
#include "core/KVX_WorkerManager.h"

inline KVX_ToolManager* EngineTools()
{
    KVX_WorkerManager* managers = GetManagers();
    return managers ? managers->ToolManager : nullptr;
}

inline KVX_ViewportManager* EngineViews()
{
    KVX_WorkerManager* managers = GetManagers();
    return managers ? managers->ViewportManager : nullptr;
}
