#include "Renderer/Renderer4/KVX_TouchupRenderManager.h"
