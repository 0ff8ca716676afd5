#pragma once
// The camera history of the four viewports, apart from the scene's undo, and the camera
// clipboard ("Copy Current", "Copy All"). Entries captured during one user action share
// a sequence number and are undone and redone together.
#include "foundation/KVX_Manager.h"
#include "scene/KVX_ViewportPresetData.h"

#include <cstdint>
#include <memory>
#include <vector>

class KVX_Viewport;

class KVX_NavigationManager : public KVX_Manager {
public:
    // Events posted: the current viewport's panel flashes, all four panels flash.
    static constexpr int32_t EventFlashCurrentViewport = 7014;
    static constexpr int32_t EventFlashAllViewports = 7015;
    static constexpr int32_t UndoingNavigationText = 608;
    static constexpr int32_t RedoingNavigationText = 609;

    // Captures the viewport onto the front of stack.
    void PushView(KVX_Viewport* viewport, std::vector<std::unique_ptr<KVX_ViewportPresetData>>& stack);
    // Before a command moves a camera; keeps what can be redone. Null does nothing.
    void PushNavigationUndo(KVX_Viewport* viewport);
    // A drag with a navigation tool starts a new branch: the redo stack is dropped.
    void BeginNavigation(KVX_Viewport* viewport);
    void UndoNavigation();
    void RedoNavigation();
    bool CanUndoNavigation() const { return !UndoStack.empty() && UndoStack.front(); }
    bool CanRedoNavigation() const { return !RedoStack.empty() && RedoStack.front(); }

    void CopyViewport();
    void CopyAllViewports();
    // The stored camera goes to the current viewport, whichever viewport it came from.
    void PasteViewport();
    void PasteAllViewports();

    // Deletes every entry of the undo stack, then of the redo stack.
    void ClearNavigationHistory();
    void ResetToDefaults() override { ClearNavigationHistory(); }

    // Camera states, newest first.
    std::vector<std::unique_ptr<KVX_ViewportPresetData>> UndoStack;
    std::vector<std::unique_ptr<KVX_ViewportPresetData>> RedoStack;
    // The clipboard survives history clears and scene resets.
    KVX_ViewportPresetData StoredView;
    unsigned char StoredViewValid = 0;
    KVX_ViewportPresetData StoredViews[4];
    unsigned char StoredViewsValid = 0;

private:
    void StepHistory(std::vector<std::unique_ptr<KVX_ViewportPresetData>>& from,
                     std::vector<std::unique_ptr<KVX_ViewportPresetData>>& to, int32_t statusText);
};
