#include "scene/KVX_ViewportManager.h"
