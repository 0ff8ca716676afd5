/*
 * Keeps two stacks of captured cameras, newest first, and moves entries between them to undo and
 * redo view changes. Code that is about to change a camera pushes its present state first; a step
 * back or forward then pushes the camera it replaces onto the opposite stack, so each step can be
 * reversed. Copying fills a separate clipboard, and pasting records the overwritten cameras as
 * undo entries.
 */
#include "scene/KVX_NavigationManager.h"

#include "core/KVX_Application.h"
#include "core/KVX_WorkerManager.h"
#include "foundation/EventQueue.h"
#include "foundation/TWEMLanguage.h"
#include "foundation/TWEMSystem.h"
#include "scene/KVX_ViewportManager.h"

namespace {

KVX_ViewportManager* NavigationViewports()
{
    KVX_WorkerManager* managers = GetManagers();
    return managers ? managers->ViewportManager : nullptr;
}

} // namespace

void KVX_NavigationManager::PushView(KVX_Viewport* viewport,
                                     std::vector<std::unique_ptr<KVX_ViewportPresetData>>& stack)
{
    if (!viewport) return;
    auto entry = std::make_unique<KVX_ViewportPresetData>();
    entry->CaptureFromViewport(*viewport);
    // The front is the newest end: StepHistory takes entries from there and compares neighbours
    // there.
    stack.insert(stack.begin(), std::move(entry));
}

void KVX_NavigationManager::PushNavigationUndo(KVX_Viewport* viewport)
{
    if (viewport) PushView(viewport, UndoStack);
}

void KVX_NavigationManager::BeginNavigation(KVX_Viewport* viewport)
{
    // The redo entries go even when the viewport is null.
    RedoStack.clear();
    if (viewport) PushView(viewport, UndoStack);
}

// Takes one group of entries with equal sequence numbers off the front of from. With 7, 7, 6 on
// the stack, two entries are applied and 6 stays for the next call.
void KVX_NavigationManager::StepHistory(std::vector<std::unique_ptr<KVX_ViewportPresetData>>& from,
                                        std::vector<std::unique_ptr<KVX_ViewportPresetData>>& to,
                                        int32_t statusText)
{
    KVX_ViewportManager* views = NavigationViewports();
    while (!from.empty()) {
        // Moved out before the erase, so the entry outlives both the erase and a history clear
        // below.
        std::unique_ptr<KVX_ViewportPresetData> entry = std::move(from.front());
        from.erase(from.begin());
        if (!entry) continue;
        KVX_Viewport* viewport = views ? views->GetViewport(entry->ViewportIndex) : nullptr;
        if (!viewport) {
            // An entry for no viewport means the history no longer fits the views.
            ClearNavigationHistory();
            break;
        }
        // Must come before the apply, which overwrites the camera being saved.
        PushView(viewport, to);
        entry->ApplyToViewport(*viewport, false);
        const int32_t sequence = entry->SequenceNumber;
        if (from.empty() || !from.front() || from.front()->SequenceNumber != sequence) break;
    }
    WEMSystem().ShowStatusIfNew("%s", WEMLanguage().GetText(statusText));
    if (views) views->RedrawAllViewports();
}

void KVX_NavigationManager::UndoNavigation()
{
    StepHistory(UndoStack, RedoStack, UndoingNavigationText);
}

void KVX_NavigationManager::RedoNavigation()
{
    StepHistory(RedoStack, UndoStack, RedoingNavigationText);
}

void KVX_NavigationManager::CopyViewport()
{
    KVX_ViewportManager* views = NavigationViewports();
    KVX_Viewport* current = views ? views->GetCurrentViewport() : nullptr;
    if (!current) return;
    StoredView.CaptureFromViewport(*current);
    StoredViewValid = 1;
    PostEventID(EventFlashCurrentViewport);
}

void KVX_NavigationManager::CopyAllViewports()
{
    KVX_ViewportManager* views = NavigationViewports();
    if (!views) return;
    // A viewport that is absent leaves its slot as it was.
    for (int i = 0; i < KVX_ViewportManager::ViewportCount; ++i)
        if (KVX_Viewport* viewport = views->GetViewport(i)) StoredViews[i].CaptureFromViewport(*viewport);
    StoredViewsValid = 1;
    PostEventID(EventFlashAllViewports);
}

void KVX_NavigationManager::PasteViewport()
{
    KVX_ViewportManager* views = NavigationViewports();
    KVX_Viewport* current = views ? views->GetCurrentViewport() : nullptr;
    // A current viewport implies a manager, so views needs no check of its own below.
    if (!StoredViewValid || !current) return;
    PushView(current, UndoStack);
    StoredView.ApplyToViewport(*current, false);
    PostEventID(EventFlashCurrentViewport);
    views->UpdateLinkedViewports();
    views->RedrawAllViewports();
}

void KVX_NavigationManager::PasteAllViewports()
{
    KVX_ViewportManager* views = NavigationViewports();
    if (!views) return;
    if (StoredViewsValid)
        for (int i = 0; i < KVX_ViewportManager::ViewportCount; ++i)
            if (KVX_Viewport* viewport = views->GetViewport(i)) {
                // Each viewport gets its own undo entry, taken before its camera is replaced.
                PushView(viewport, UndoStack);
                StoredViews[i].ApplyToViewport(*viewport, false);
            }
    views->UpdateLinkedViewports();
    views->RedrawAllViewports();
    PostEventID(EventFlashAllViewports);
}

// StepHistory calls this while holding references to both stacks, so they are emptied in place.
void KVX_NavigationManager::ClearNavigationHistory()
{
    UndoStack.clear();
    RedoStack.clear();
}
