#include "materials/KVX_LayerManager.h"
