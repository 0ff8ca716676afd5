#pragma once
// The numbers of the events waiting in the queue, in order; the queue is emptied.
#include "foundation/EventQueue.h"

#include <cstdint>
#include <memory>
#include <vector>

inline std::vector<int32_t> TakeQueuedEventIDs()
{
    std::vector<int32_t> ids;
    while (std::unique_ptr<WEMEvent> event = PopEvent()) ids.push_back(event->ID);
    return ids;
}
