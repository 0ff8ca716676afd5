#include "tools/KVX_ToolManager.h"
