#include "scene/KVX_ViewportManager.h"

// The camera commands that follow the main viewport and focus on the selection are being
// written; until then the aux viewports keep their own cameras.
void KVX_ViewportManager::UpdateLinkedViewports() {}
void KVX_ViewportManager::AutoFocusDepth() {}
