#include "scene/KVX_NavigationManager.h"
