#include "scene/KVX_CullingManager.h"
