/*
 * Runs posted events through KVX_ProcessEvents and checks which handlers run, in what order, and
 * how often the window is asked to repaint. Most tests put Record or a small lambda into the
 * global handler table; Record notes the event number and the repaint count at that moment in
 * Runs. What a handler posts waits for the next call, so several tests pump more than once. Queue,
 * handler table and window host are global, so SetUp prepares them and TearDown puts them back.
 */
#include "core/EventPump.h"

#include "core/CommandHandlers.h"
#include "foundation/EventQueue.h"
#include "foundation/TWEMSystem.h"
#include "foundation/WEMEvent.h"
#include "host/KVX_WindowHost.h"
#include "tests/support/TestEngine.h"

#include <gtest/gtest.h>

#include <new>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Both ends belong to the range.
struct RangeRow {
    int32_t First;
    int32_t Last;
    WEMEventHandler Handler;
};

// The numbers just before and just after each range must have no handler, so two ranges may not
// touch: 1045 is the last of the first range and 1046 has to stay free.
const RangeRow Ranges[] = {
    {1000, 1045, HandleSceneCommand},        {2000, 2082, HandleValueCommand},
    {3000, 3006, HandleApplicationCommand},  {4000, 4007, HandleObjectFolderCommand},
    {5000, 5012, HandleMorphCommand},        {6000, 6026, HandleSelectionCommand},
    {7000, 7039, HandleTilingCommand},       {8000, 8016, HandleLayerCommand},
    {9000, 9007, HandleMaterialCommand},     {10000, 10005, HandleGroupCommand},
    {11000, 11033, HandleFileCommand},       {12000, 12030, HandleWindowCommand},
    {13000, 13012, HandleMapCommand},        {15000, 15010, HandleHostCommand},
};

// For these numbers the pump asks for a repaint before the handler runs, besides the one that
// closes the batch. Only numbers inside Ranges are tried, so an entry outside them would go
// unnoticed.
const std::set<int32_t> RedrawFirstNumbers = {
    1004,  1028,  1039,  4003,  5006,  6006,  7035,  7036,  8005,  8006,  8007,  8008,
    8009,  8010,  8011,  8015,  8016,  11003, 11004, 11005, 11006, 11007, 11008, 11009,
    11010, 11011, 11018, 11019, 13001, 13002, 13003, 13005, 13007, 13009, 13010,
};

// What the test handlers saw: the event number and the repaint requests made before it ran.
struct Run {
    int32_t ID;
    int RedrawsBefore;
};
std::vector<Run> Runs;
// Record is a plain function and cannot see the fixture, so it reaches the current window host
// through this pointer.
KVX_NullWindowHost* Window = nullptr;

bool Record(WEMEvent* event)
{
    // The count is taken while the handler runs, which separates a repaint asked for before it
    // from the one at the end of the batch.
    Runs.push_back({event->ID, Window->RedrawRequests});
    return true;
}

std::vector<int32_t> RunIDs()
{
    std::vector<int32_t> ids;
    for (const Run& run : Runs) ids.push_back(run.ID);
    return ids;
}

class EventPumpTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Window = &WindowHost;
        SetWindowHost(&WindowHost);
        ClearEventQueues();
        RegisterCommandHandlers();
        Runs.clear();
        Engine.Host.ClearLog();
    }
    void TearDown() override
    {
        ClearEventQueues();
        // Back to the handlers of the engine start.
        ClearEventHandlers();
        RegisterCommandHandlers();
        // The window host is a member of the fixture, so the global pointer to it is dropped
        // before it is destroyed.
        SetWindowHost(nullptr);
        Window = nullptr;
    }

    std::vector<std::string> BoxTexts() const
    {
        std::vector<std::string> texts;
        for (const TWEMBoxRequest& box : Engine.Host.GetLog().Boxes) texts.push_back(box.Text);
        return texts;
    }

    TestEngine Engine;
    KVX_NullWindowHost WindowHost;
};

TEST_F(EventPumpTest, EveryRangeNumberHasItsRangesHandlerAndItsNeighboursNone)
{
    for (const RangeRow& row : Ranges) {
        for (int32_t number = row.First; number <= row.Last; ++number)
            EXPECT_EQ(GetRegisteredEventHandler(number), row.Handler) << number;
        EXPECT_EQ(GetRegisteredEventHandler(row.First - 1), nullptr) << row.First - 1;
        EXPECT_EQ(GetRegisteredEventHandler(row.Last + 1), nullptr) << row.Last + 1;
    }
}

TEST_F(EventPumpTest, EventsPostedByHandlersRunInTheNextCallInPostingOrder)
{
    // Both events are posted in the middle of a batch, so the first call runs only 1001 and 1002,
    // and 1005 and 1006 wait.
    RegisterEventHandler(1001, [](WEMEvent* event) {
        PostEventID(1005);
        PostEventID(1006);
        return Record(event);
    });
    for (int32_t id : {1002, 1003, 1005, 1006}) RegisterEventHandler(id, Record);

    PostEventID(1001);
    PostEventID(1002);
    KVX_ProcessEvents();
    EXPECT_EQ(RunIDs(), (std::vector<int32_t>{1001, 1002}));

    PostEventID(1003); // between calls: behind the events the first call deferred
    KVX_ProcessEvents();
    EXPECT_EQ(RunIDs(), (std::vector<int32_t>{1001, 1002, 1005, 1006, 1003}));
    EXPECT_EQ(PeekEvent(), nullptr);
}

TEST_F(EventPumpTest, ASelfPostingHandlerRunsOncePerCall)
{
    // A pump that ran until its queue was empty would never return from this handler; deferring
    // the new event gives one run a call and leaves one waiting.
    RegisterEventHandler(11004, [](WEMEvent* event) {
        PostEventID(11004);
        return Record(event);
    });
    PostEventID(11004);
    for (size_t call = 1; call <= 3; ++call) {
        KVX_ProcessEvents();
        EXPECT_EQ(Runs.size(), call);
        ASSERT_NE(PeekEvent(), nullptr);
        EXPECT_EQ(PeekEvent()->ID, 11004);
    }
}

TEST_F(EventPumpTest, OnlyTheRedrawFirstNumbersRepaintBeforeTheirHandler)
{
    std::vector<int32_t> numbers;
    for (const RangeRow& row : Ranges)
        for (int32_t number = row.First; number <= row.Last; ++number) numbers.push_back(number);
    // With Record in place of the real handlers no command does its work, and no handler adds
    // repaint requests of its own to the count.
    for (int32_t number : numbers) RegisterEventHandler(number, Record);

    for (int32_t number : numbers) {
        Runs.clear();
        // The counter is never reset in this loop, so only differences count: 1004 gives 1 before
        // its handler and 2 in the end, 1000 gives 0 and 1.
        const int before = WindowHost.RedrawRequests;
        PostEventID(number);
        KVX_ProcessEvents();
        ASSERT_EQ(Runs.size(), 1u) << number;
        const int expected = RedrawFirstNumbers.count(number) ? 1 : 0;
        EXPECT_EQ(Runs[0].RedrawsBefore - before, expected) << number;
        EXPECT_EQ(WindowHost.RedrawRequests - before, expected + 1) << number; // and the batch's one
    }
}

TEST_F(EventPumpTest, AnEventsOwnHandlerSkipsTheRedrawAndTheTable)
{
    static int registeredRuns = 0;
    // The static is initialised only once, so it is set back here for the case that the test runs
    // again in the same process.
    registeredRuns = 0;
    RegisterEventHandler(1004, [](WEMEvent*) {
        ++registeredRuns;
        return true;
    });

    // 1004 is one of the redraw-first numbers and has a registered handler, yet the handler
    // carried by the event wins: nothing is repainted before it, and the only request is the
    // batch's.
    PostEvent(std::make_unique<WEMEvent>(Record, 0u, 1004));
    KVX_ProcessEvents();
    ASSERT_EQ(Runs.size(), 1u);
    EXPECT_EQ(Runs[0].RedrawsBefore, 0);
    EXPECT_EQ(registeredRuns, 0);
    EXPECT_EQ(WindowHost.RedrawRequests, 1);
}

TEST_F(EventPumpTest, UnhandledNumbersAskOneRepaintAndAnEmptyQueueNone)
{
    KVX_ProcessEvents();
    EXPECT_EQ(WindowHost.RedrawRequests, 0);
    EXPECT_FALSE(WEMSystem().IsBusy());

    // Three numbers just past the end of a range and one far away: all four are dropped without a
    // box, and together they cost one repaint.
    for (int32_t id : {1046, 3007, 15011, 999999}) PostEventID(id);
    KVX_ProcessEvents();
    EXPECT_EQ(WindowHost.RedrawRequests, 1);
    EXPECT_EQ(PeekEvent(), nullptr);
    EXPECT_TRUE(Engine.Host.GetLog().Boxes.empty());
}

TEST_F(EventPumpTest, AThrowingHandlerIsReportedOnceAndTheRestRunsInTheNextCall)
{
    struct Case {
        void (*Throw)();
        const char* Box;
    };
    const Case cases[] = {
        {[] { throw std::bad_alloc(); }, "Bad memory allocation KVX_ProcessEvents()"},
        {[] { throw std::runtime_error("wrong turn"); }, "wrong turn KVX_ProcessEvents()"},
        {[] { throw 7; }, "Unknown exception, probably and access violation KVX_ProcessEvents()"},
    };
    // The handler lambda captures nothing, so the function that throws is passed to it through a
    // static.
    static void (*thrower)() = nullptr;
    RegisterEventHandler(1001, [](WEMEvent* event) {
        Record(event);
        // Posted before the throw, so the test can show that an event deferred by a failing
        // handler is not lost.
        PostEventID(1003);
        thrower();
        return true;
    });
    for (int32_t id : {1002, 1003, 1005}) RegisterEventHandler(id, Record);

    for (const Case& c : cases) {
        SCOPED_TRACE(c.Box);
        Runs.clear();
        Engine.Host.ClearLog();
        WindowHost.RedrawRequests = 0;
        thrower = c.Throw;

        PostEventID(1001);
        PostEventID(1002);
        KVX_ProcessEvents();
        // 1002 was already queued when 1001 threw, but the exception ends the batch, so it has not
        // run yet.
        EXPECT_EQ(RunIDs(), (std::vector<int32_t>{1001}));
        EXPECT_EQ(BoxTexts(), (std::vector<std::string>{c.Box}));
        // The batch was closed: not busy, posting reaches the main queue again, and the
        // handler's partial work is shown.
        EXPECT_FALSE(WEMSystem().IsBusy());
        EXPECT_FALSE(IsProcessingEvents());
        EXPECT_EQ(WindowHost.RedrawRequests, 1);
        PostEventID(1005);

        KVX_ProcessEvents();
        // What was left of the broken batch comes first, then the handler's own 1003, then 1005,
        // which was posted after the call.
        EXPECT_EQ(RunIDs(), (std::vector<int32_t>{1001, 1002, 1003, 1005}));
        EXPECT_EQ(BoxTexts().size(), 1u);
    }
}

TEST_F(EventPumpTest, ACallFromInsideABatchDoesNothing)
{
    RegisterEventHandler(1001, [](WEMEvent* event) {
        // If the inner call ran events, 1002 or 1003 would be recorded before 1001, which is
        // recorded only after that call returns.
        PostEventID(1002);
        KVX_ProcessEvents();
        // The inner call must not end the outer batch either, or later posts from this handler
        // would no longer be deferred.
        EXPECT_TRUE(IsProcessingEvents());
        return Record(event);
    });
    RegisterEventHandler(1002, Record);
    RegisterEventHandler(1003, Record);

    PostEventID(1001);
    PostEventID(1003);
    KVX_ProcessEvents();
    EXPECT_EQ(RunIDs(), (std::vector<int32_t>{1001, 1003}));
    KVX_ProcessEvents();
    EXPECT_EQ(RunIDs(), (std::vector<int32_t>{1001, 1003, 1002}));
}

} // namespace
