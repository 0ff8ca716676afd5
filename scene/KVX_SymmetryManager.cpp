#include "scene/KVX_SymmetryManager.h"
