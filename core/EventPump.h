#pragma once
// The event pump: runs the numbered events queued so far, one batch per call, on the GUI
// thread; and the table that binds each command number to the handler of its range.
//
// A batch: busy mark on, posting deferred, then each queued event in turn (its own handler,
// or the redraw-first step and the handler registered for its number), then posting back
// to the main queue, one repaint request when anything ran, busy mark off. Events posted
// during a batch run in the next call, in posting order.
#include <cstdint>

class WEMEvent;

// Never lets an exception out: a throwing handler is reported in a "Message..." box, its
// event is dropped and the events still queued run in the next call. A call made while a
// batch runs returns at once.
void KVX_ProcessEvents();

// Once, at the engine start, before any event is posted: fills the redraw-first table and
// registers the handler of every command range.
void RegisterCommandHandlers();
// Bit 0 of flag: the viewports are redrawn before the command's handler runs.
void SetCommandUpdateFlag(int32_t number, int32_t flag);
// The redraw-first step of the pump for one event.
void PrepareCommand(WEMEvent& event);
