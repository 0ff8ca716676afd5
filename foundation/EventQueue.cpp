/*
 * Holds the event queue, the handler table and the command-name registry in two heap objects
 * created on first use. Posted events go to MainList, or to DeferredList while a batch is marked
 * as processing, and EndEventProcessing joins the two again. Popping and peeking look at MainList
 * alone, so the code that pumps events must bracket each batch with the Begin and End calls for
 * the deferral to work.
 */
#include "foundation/EventQueue.h"

#include <deque>
#include <map>

namespace {

using EventList = std::deque<std::unique_ptr<WEMEvent>>;

struct EventQueueState {
    EventList MainList;
    EventList DeferredList;
    bool Processing = false;
    WEMEventPostHook PostHook = nullptr;
    std::map<int32_t, WEMEventHandler> HandlerMap;
};

EventQueueState& Queue()
{
    // Never destroyed: events may still be posted or cleared while statics go away.
    static EventQueueState* state = new EventQueueState;
    return *state;
}

struct CommandNames {
    std::map<std::string, int> IDs;
    std::map<int, std::string> Names;
    int Counter = 0;
};

CommandNames& Commands()
{
    static CommandNames* names = new CommandNames;
    return *names;
}

} // namespace

void PostEvent(std::unique_ptr<WEMEvent> event)
{
    if (!event) return;
    EventQueueState& q = Queue();
    // The hook borrows the event, which the parameter still owns. The list is chosen after the
    // hook returns, so a change it makes to Processing counts.
    if (q.PostHook) q.PostHook(event.get());
    (q.Processing ? q.DeferredList : q.MainList).push_back(std::move(event));
}

void PostEventID(int32_t id)
{
    PostEvent(std::make_unique<WEMEvent>(id));
}

void SetEventPostHook(WEMEventPostHook hook)
{
    Queue().PostHook = hook;
}

void BeginEventProcessing()
{
    Queue().Processing = true;
}

void EndEventProcessing()
{
    EventQueueState& q = Queue();
    q.Processing = false;
    for (std::unique_ptr<WEMEvent>& event : q.DeferredList) q.MainList.push_back(std::move(event));
    q.DeferredList.clear();
}

bool IsProcessingEvents()
{
    return Queue().Processing;
}

std::unique_ptr<WEMEvent> PopEvent()
{
    EventList& list = Queue().MainList;
    if (list.empty()) return nullptr;
    // Ownership moves out before pop_front destroys the slot, so the event outlives its place in
    // the list.
    std::unique_ptr<WEMEvent> event = std::move(list.front());
    list.pop_front();
    return event;
}

WEMEvent* PeekEvent()
{
    EventList& list = Queue().MainList;
    return list.empty() ? nullptr : list.front().get();
}

void ClearEventQueues()
{
    EventQueueState& q = Queue();
    // Take the lists out first so the queue is already empty while events are deleted.
    EventList mainList = std::move(q.MainList);
    EventList deferredList = std::move(q.DeferredList);
    // A moved-from deque is valid but its contents are unspecified, hence the explicit clear.
    q.MainList.clear();
    q.DeferredList.clear();
    while (!mainList.empty()) mainList.pop_front();
    while (!deferredList.empty()) deferredList.pop_front();
}

void RegisterEventHandler(int32_t id, WEMEventHandler handler)
{
    std::map<int32_t, WEMEventHandler>& handlers = Queue().HandlerMap;
    if (handler)
        handlers[id] = handler;
    else
        handlers.erase(id);
}

WEMEventHandler GetRegisteredEventHandler(int32_t id)
{
    const std::map<int32_t, WEMEventHandler>& handlers = Queue().HandlerMap;
    auto it = handlers.find(id);
    return it == handlers.end() ? nullptr : it->second;
}

void ClearEventHandlers()
{
    Queue().HandlerMap.clear();
}

bool SendEventNow(WEMEventHandler handler, uint32_t targetObjectID, int32_t id)
{
    // The event lives on the stack and bypasses both lists and the post hook, so it runs at once
    // even in the middle of a batch.
    WEMEvent event(handler, targetObjectID, id);
    return event.Dispatch();
}

int GetCommandID(const std::string& name)
{
    CommandNames& c = Commands();
    auto it = c.IDs.find(name);
    if (it != c.IDs.end()) return it->second;
    // Asking for "a", "b", "a" after a reset gives 0, 1, 0. Both maps are filled together so that
    // lookups agree in either direction.
    const int number = c.Counter++;
    c.IDs.emplace(name, number);
    c.Names.emplace(number, name);
    return number;
}

const char* GetCommandName(int number)
{
    const CommandNames& c = Commands();
    auto it = c.Names.find(number);
    // The text belongs to the map entry. Adding names does not move it, but ResetCommandNames ends
    // its life.
    return it == c.Names.end() ? nullptr : it->second.c_str();
}

void ResetCommandNames()
{
    CommandNames& c = Commands();
    c.IDs.clear();
    c.Names.clear();
    c.Counter = 0;
}
