#include "Renderer/Renderer4/KVX_RenderManager.h"
