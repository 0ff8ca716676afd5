#include "tools/KVX_ToolManager.h"

unsigned char PaintChannelWarningShown = 0;
