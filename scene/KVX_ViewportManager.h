#pragma once
// Shell: the class and its place in the registry; its own work comes with its subsystem.
#include "foundation/KVX_Manager.h"

class KVX_ViewportManager : public KVX_Manager, public KVX_ToolManager_Aware {
public:
    // A new picture of every shown viewport.
    void RedrawAllViewports();
};
