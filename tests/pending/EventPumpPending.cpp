// Stand-in until the event pump is merged (see tests/pending/README.md): one batch of the
// queued events through their handlers, no command table.
#include "core/EventPump.h"
#include "foundation/EventQueue.h"

void RegisterCommandHandlers() {}

void KVX_ProcessEvents()
{
    BeginEventProcessing();
    while (std::unique_ptr<WEMEvent> event = PopEvent())
        event->Dispatch();
    EndEventProcessing();
}
