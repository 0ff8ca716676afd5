#include "core/KVX_StateVariableManager.h"
