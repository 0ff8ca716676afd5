#pragma once
// The camera history of the four viewports, apart from the scene's undo. Capturing,
// undoing and redoing camera states and the camera clipboard come with the viewport
// camera records.
#include "foundation/KVX_Manager.h"

#include <memory>
#include <vector>

class KVX_NavigationManager : public KVX_Manager {
public:
    // Deletes every entry of the undo stack, then of the redo stack.
    void ClearNavigationHistory();
    void ResetToDefaults() override { ClearNavigationHistory(); }

    // Camera states, newest first; each entry is one viewport's camera record.
    std::vector<std::unique_ptr<KVX_Thingy>> UndoStack;
    std::vector<std::unique_ptr<KVX_Thingy>> RedoStack;
};
