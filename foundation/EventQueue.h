#pragma once
// The process-wide event queue, the handlers registered by event number, and the registry
// that hands out numbers for named commands. GUI thread only: nothing here takes a lock.
//
// The queue keeps two lists. While a batch is being processed (between
// BeginEventProcessing and EndEventProcessing) new posts wait in the second list, so an
// event posted by a handler runs in the next batch, never in the one that posted it.
//
// Map of this file:
//   queue
//   handlers by number
//   command names
#include <cstdint>
#include <memory>
#include <string>

#include "foundation/WEMEvent.h"

using WEMEventPostHook = void (*)(WEMEvent*);

// ==== queue ====

// The queue takes the event; a null event is ignored.
void PostEvent(std::unique_ptr<WEMEvent> event);
void PostEventID(int32_t id);
// Called with every posted event before it is queued; null removes it.
void SetEventPostHook(WEMEventPostHook hook);

void BeginEventProcessing();
// Moves the events posted during the batch, in order, behind those still waiting.
void EndEventProcessing();
bool IsProcessingEvents();
// The front waiting event, handed to the caller; null when none waits.
std::unique_ptr<WEMEvent> PopEvent();
// The front waiting event, still owned by the queue; null when none waits.
WEMEvent* PeekEvent();
// Deletes every waiting and deferred event.
void ClearEventQueues();

// ==== handlers by number ====

// Replaces an earlier handler for id; null removes it.
void RegisterEventHandler(int32_t id, WEMEventHandler handler);
WEMEventHandler GetRegisteredEventHandler(int32_t id);
void ClearEventHandlers();
// Runs a fresh event (targetObjectID, id) at once through handler, or the one registered
// for id when handler is null; false when there is none.
bool SendEventNow(WEMEventHandler handler, uint32_t targetObjectID, int32_t id);

// ==== command names ====

// The number of a command name (exact text); a new name gets the next number, from 0.
int GetCommandID(const std::string& name);
// The name that was given number, or null when no name has it.
const char* GetCommandName(int number);
// Forgets every name and starts numbering at 0 again.
void ResetCommandNames();
