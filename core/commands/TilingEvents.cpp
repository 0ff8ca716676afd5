// The tiling commands 7000-7039: the range takes its numbers and handles none of them.
#include "core/CommandHandlers.h"

bool HandleTilingCommand(WEMEvent*) { return false; }
