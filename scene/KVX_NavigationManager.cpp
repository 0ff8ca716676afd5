#include "scene/KVX_NavigationManager.h"

void KVX_NavigationManager::ClearNavigationHistory()
{
    UndoStack.clear();
    RedoStack.clear();
}
