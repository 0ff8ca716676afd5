#pragma once
// Shell: the class and its place in the registry; its own work comes with its subsystem.
#include "foundation/KVX_Manager.h"

class KVX_VertexWeightManager : public KVX_Manager, public KVX_CullingManager_Aware, public KVX_SymmetryManager_Aware, public KVX_ViewportManager_Aware {
public:
};
