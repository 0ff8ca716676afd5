#include "core/EventPump.h"

#include "core/CommandHandlers.h"
#include "core/KVX_Application.h"
#include "core/KVX_WorkerManager.h"
#include "foundation/ErrorReporting.h"
#include "foundation/EventQueue.h"
#include "foundation/TWEMSystem.h"
#include "host/KVX_WindowHost.h"
#include "scene/KVX_ViewportManager.h"

#include <map>
#include <memory>

namespace {

constexpr const char* PumpName = "KVX_ProcessEvents()";

std::map<int32_t, int32_t>& RedrawFirstTable()
{
    // Never destroyed: filled once at the start and read until the process ends.
    static auto* table = new std::map<int32_t, int32_t>;
    return *table;
}

struct CommandRange {
    int32_t First;
    int32_t Last;
    WEMEventHandler Handler;
};

// In registration order.
constexpr CommandRange CommandRanges[] = {
    {1000, 1045, HandleSceneCommand},          {3000, 3006, HandleApplicationCommand},
    {4000, 4007, HandleObjectFolderCommand},   {5000, 5012, HandleMorphCommand},
    {6000, 6026, HandleSelectionCommand},      {7000, 7039, HandleTilingCommand},
    {8000, 8016, HandleLayerCommand},          {9000, 9007, HandleMaterialCommand},
    {10000, 10005, HandleGroupCommand},        {11000, 11033, HandleFileCommand},
    {12000, 12030, HandleWindowCommand},       {13000, 13012, HandleMapCommand},
    {2000, 2082, HandleValueCommand},          {15000, 15010, HandleHostCommand},
    {14000, 14011, HandleBrushControlCommand},
};

constexpr int32_t RedrawFirstCommands[] = {
    1004,  1028,  1039,  4003,  5006,  6006,  7035,  7036,  8005,  8006,  8007,  8008,
    8009,  8010,  8011,  8015,  8016,  11003, 11004, 11005, 11006, 11007, 11008, 11009,
    11010, 11011, 11018, 11019, 13001, 13002, 13003, 13005, 13007, 13009, 13010,
};

// Runs step and reports what it throws; false when it threw.
template <class Step>
bool RunGuarded(Step&& step)
{
    try {
        step();
        return true;
    } catch (...) {
        // The box is the last resort; if even it fails there is nobody left to tell.
        try {
            ReportCaughtException(PumpName);
        } catch (...) {
        }
    }
    return false;
}

// Opens a batch and closes it however the batch ends, so a throwing handler never leaves
// the busy mark on or posting deferred.
class EventBatch {
public:
    EventBatch()
    {
        WEMSystem().BeginBusy();
        BeginEventProcessing();
    }
    ~EventBatch()
    {
        // A destructor must not throw: each step reports its own failure.
        RunGuarded([] { EndEventProcessing(); });
        if (Count != 0) RunGuarded([] { RequestRedraw(); });
        RunGuarded([] { WEMSystem().EndBusy(); });
    }
    EventBatch(const EventBatch&) = delete;
    EventBatch& operator=(const EventBatch&) = delete;

    int Count = 0;
};

void RunEvent(WEMEvent& event)
{
    if (event.Handler) {
        event.Handler(&event);
        return;
    }
    PrepareCommand(event);
    if (WEMEventHandler handler = GetRegisteredEventHandler(event.ID)) handler(&event);
}

} // namespace

void KVX_ProcessEvents()
{
    // Only a batch ends deferred posting; a nested batch would end it early and run the
    // outer batch's posts at once (a self-posting handler without end).
    if (IsProcessingEvents()) return;
    EventBatch batch;
    while (std::unique_ptr<WEMEvent> event = PopEvent()) {
        ++batch.Count;
        if (!RunGuarded([&] { RunEvent(*event); })) return;
    }
}

void RegisterCommandHandlers()
{
    for (int32_t number : RedrawFirstCommands) SetCommandUpdateFlag(number, 1);
    for (const CommandRange& range : CommandRanges)
        for (int32_t number = range.First; number <= range.Last; ++number) RegisterEventHandler(number, range.Handler);
}

void SetCommandUpdateFlag(int32_t number, int32_t flag)
{
    RedrawFirstTable()[number] = flag;
}

void PrepareCommand(WEMEvent& event)
{
    const std::map<int32_t, int32_t>& table = RedrawFirstTable();
    auto it = table.find(event.ID);
    if (it == table.end() || (it->second & 1) == 0) return;
    if (KVX_WorkerManager* managers = GetManagers())
        if (managers->ViewportManager) managers->ViewportManager->RedrawAllViewports();
    RequestRedraw();
}
