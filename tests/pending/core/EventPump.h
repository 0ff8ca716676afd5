#pragma once
// Stand-in declarations until the event pump is merged (see tests/pending/README.md).
void KVX_ProcessEvents();
void RegisterCommandHandlers();
