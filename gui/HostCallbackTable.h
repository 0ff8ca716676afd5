#pragma once
// The one table of host callbacks between the shell and the engine window: the canvas, the
// main frame and the event filter call its slots, the engine fills them through the window
// host. A caller tests a slot and does nothing when it is empty. GUI thread only.
#include "host/KVX_WindowHost.h"

namespace KVX::GUI {

KVX_HostCallbacks& HostCallbackTable();
// Every slot empty: after an allowed close no later window event reaches the engine.
void ClearHostCallbacks();

} // namespace KVX::GUI
