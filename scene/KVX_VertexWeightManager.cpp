#include "scene/KVX_VertexWeightManager.h"
