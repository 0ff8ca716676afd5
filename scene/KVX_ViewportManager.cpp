#include "scene/KVX_ViewportManager.h"

// The four viewports come with the scene's viewport subsystem; until then there is no
// picture to renew.
void KVX_ViewportManager::RedrawAllViewports() {}
