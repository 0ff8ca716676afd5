/*
 * Checks with GoogleTest how posted events wait, run and get dropped, and how a single event
 * stores, copies and guards its data. An event goes through the post hook, then into the waiting
 * queue or, while a batch is being processed, into a deferred list that joins the queue when the
 * batch ends. Handlers and hooks are plain function pointers, so they report through vectors and a
 * number at namespace scope. The queues, the handler table and the hook are shared by the whole
 * process, which is why the fixture resets them around each test.
 */
#include "foundation/EventQueue.h"
#include "foundation/TWEMThingy.h"
#include "foundation/WEMEvent.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

constexpr int32_t EventA = 1001;
constexpr int32_t EventB = 1002;
constexpr int32_t EventC = 1003;
// No test registers a handler for this ID; the checks for dropped and unhandled events depend on
// that.
constexpr int32_t EventWithoutHandler = 1999;

// One entry per handler run, in running order. Handlers receive nothing but the event, so a test
// cannot pass them a place of its own to write to.
std::vector<std::string> Ran;

bool RecordNumber(WEMEvent* event)
{
    Ran.push_back("registered " + std::to_string(event->GetID()));
    return true;
}

// Differs from RecordNumber in the prefix alone, so the log tells which of two handlers ran for
// the same ID.
bool RecordOwn(WEMEvent* event)
{
    Ran.push_back("own " + std::to_string(event->GetID()));
    return true;
}

// Logs itself before posting, so a test can see both that it ran and where EventC ended up.
bool PostCWhileRunning(WEMEvent* event)
{
    RecordNumber(event);
    PostEventID(EventC);
    return true;
}

// These pointers own nothing. They can be dereferenced only while the queue still holds the
// events, so tests read them before popping or clearing.
std::vector<WEMEvent*> Hooked;
void RecordPost(WEMEvent* event)
{
    // Called before queueing: the event must not be waiting yet.
    EXPECT_NE(PeekEvent(), event);
    Hooked.push_back(event);
}

// What the application's pump does: one batch, posts from handlers wait for the next.
void PumpOnce()
{
    // Must come before the first pop. From here on posts are deferred, so the loop ends even if a
    // handler posts a new event each time it runs.
    BeginEventProcessing();
    while (std::unique_ptr<WEMEvent> event = PopEvent()) event->Dispatch();
    // Moves the deferred events into the waiting queue, where the next PumpOnce finds them.
    EndEventProcessing();
}

class EventQueueTest : public ::testing::Test {
protected:
    void SetUp() override { ResetAll(); }
    void TearDown() override { ResetAll(); }
    // Runs before and after each test, so it must also work when no batch is open. A batch left
    // open is closed first, because posts of the next test would otherwise be deferred and stay
    // invisible to PeekEvent.
    static void ResetAll()
    {
        EndEventProcessing();
        ClearEventQueues();
        ClearEventHandlers();
        // A hook left in place would go on adding to Hooked during later tests.
        SetEventPostHook(nullptr);
        Ran.clear();
        Hooked.clear();
    }
};

} // namespace

TEST_F(EventQueueTest, EventsPostedByAHandlerRunInTheNextBatch)
{
    // EventA's handler posts EventC while EventB is still waiting. The first batch therefore logs
    // 1001 and 1002, and 1003 appears only in the second, although EventC was posted before EventB
    // ran.
    RegisterEventHandler(EventA, &PostCWhileRunning);
    RegisterEventHandler(EventB, &RecordNumber);
    RegisterEventHandler(EventC, &RecordNumber);
    PostEventID(EventA);
    PostEventID(EventB);

    PumpOnce();
    EXPECT_EQ(Ran, (std::vector<std::string>{"registered 1001", "registered 1002"}));
    // ASSERT rather than EXPECT, since the next line dereferences the result.
    ASSERT_NE(PeekEvent(), nullptr);
    EXPECT_EQ(PeekEvent()->GetID(), EventC);

    Ran.clear();
    PumpOnce();
    EXPECT_EQ(Ran, (std::vector<std::string>{"registered 1003"}));
    EXPECT_EQ(PeekEvent(), nullptr);
}

TEST_F(EventQueueTest, DeferredEventsFollowThoseStillWaitingInPostingOrder)
{
    // Event 1 is waiting when processing begins; 2 and 3 go to the deferred list. Ending the batch
    // appends them behind 1, which gives 1, 2, 3. The events are popped but not dispatched, so no
    // handlers are needed.
    PostEventID(1);
    BeginEventProcessing();
    EXPECT_TRUE(IsProcessingEvents());
    PostEventID(2);
    PostEventID(3);
    // Only the event posted before processing began is visible.
    EXPECT_EQ(PeekEvent()->GetID(), 1);
    EndEventProcessing();
    EXPECT_FALSE(IsProcessingEvents());

    std::vector<int32_t> order;
    while (std::unique_ptr<WEMEvent> event = PopEvent()) order.push_back(event->GetID());
    EXPECT_EQ(order, (std::vector<int32_t>{1, 2, 3}));
}

TEST_F(EventQueueTest, EmptyQueueAndEmptyDeferredListChangeNothing)
{
    EXPECT_EQ(PopEvent(), nullptr);
    EXPECT_EQ(PeekEvent(), nullptr);

    PostEventID(7);
    // Kept to compare identity: a batch with nothing deferred must leave this very event in place,
    // not just one with the same ID.
    WEMEvent* waiting = PeekEvent();
    BeginEventProcessing();
    EndEventProcessing();
    EXPECT_EQ(PeekEvent(), waiting);
    // The temporary unique_ptr destroys the event after the comparison, so waiting must not be
    // dereferenced from here on.
    EXPECT_EQ(PopEvent().get(), waiting);
    EXPECT_EQ(PopEvent(), nullptr);

    PostEvent(nullptr); // ignored
    EXPECT_EQ(PeekEvent(), nullptr);
}

TEST_F(EventQueueTest, PostHookSeesEveryEventBeforeItIsQueued)
{
    // One event is posted while idle and one during a batch, so both routes into the lists have to
    // call the hook.
    SetEventPostHook(&RecordPost);
    auto event = std::make_unique<WEMEvent>(5);
    // Taken before the move, which leaves the unique_ptr empty.
    WEMEvent* posted = event.get();
    PostEvent(std::move(event));
    BeginEventProcessing();
    PostEventID(6);
    EndEventProcessing();

    ASSERT_EQ(Hooked.size(), 2u);
    EXPECT_EQ(Hooked[0], posted);
    // Nothing has been popped yet, so the queue still owns this event and reading its ID is valid.
    EXPECT_EQ(Hooked[1]->GetID(), 6);
}

TEST_F(EventQueueTest, ClearEmptiesBothLists)
{
    // At the clear, event 1 is waiting and event 2 is deferred. If only the waiting list were
    // emptied, EndEventProcessing would bring event 2 back and the peek would find it.
    PostEventID(1);
    BeginEventProcessing();
    PostEventID(2);
    ClearEventQueues();
    EndEventProcessing();
    EXPECT_EQ(PeekEvent(), nullptr);
}

TEST_F(EventQueueTest, OwnHandlerWinsOverTheRegisteredOneAndNoHandlerMeansDropped)
{
    RegisterEventHandler(EventA, &RecordNumber);

    // Carries its own handler although RecordNumber is registered for the same ID. The next event
    // has none and falls back to the registered one, so the log reads own 1001, registered 1001.
    PostEvent(std::make_unique<WEMEvent>(&RecordOwn, 0u, EventA));
    PostEventID(EventA);
    // Popped like the others, but it leaves no log entry and does not return to the queue.
    PostEventID(EventWithoutHandler);
    PumpOnce();
    EXPECT_EQ(Ran, (std::vector<std::string>{"own 1001", "registered 1001"}));
    EXPECT_EQ(PeekEvent(), nullptr);

    // Lives outside the queue, to show that the false result comes from the missing handler and
    // not from queueing.
    WEMEvent orphan(EventWithoutHandler);
    EXPECT_EQ(orphan.GetHandler(), nullptr);
    EXPECT_FALSE(orphan.Dispatch());
    EXPECT_FALSE(SendEventNow(nullptr, 0, EventWithoutHandler));
}

TEST_F(EventQueueTest, RegisteringAgainReplacesAndNullRemoves)
{
    // The second registration takes the place of the first; handlers for one ID do not add up.
    // Registering null empties the entry again.
    RegisterEventHandler(EventA, &RecordOwn);
    RegisterEventHandler(EventA, &RecordNumber);
    EXPECT_EQ(GetRegisteredEventHandler(EventA), &RecordNumber);
    RegisterEventHandler(EventA, nullptr);
    EXPECT_EQ(GetRegisteredEventHandler(EventA), nullptr);
}

namespace {
uint32_t SeenTarget = 0;
// Returns true only if the event still has its default int parameter and no first text. A true
// result from SendEventNow thus proves two things: the event was fresh, and the handler's answer
// was passed back.
bool RecordTarget(WEMEvent* event)
{
    SeenTarget = event->GetTargetObjectID();
    return event->GetIntParameter() == -1 && event->GetStringParameter(0) == nullptr;
}
} // namespace

TEST_F(EventQueueTest, SendEventNowRunsAFreshEventAtOnce)
{
    PostEventID(EventB); // waiting events are not involved
    RegisterEventHandler(EventA, &RecordTarget);

    // Zeroed before each send, so a value left from an earlier call cannot pass the check.
    SeenTarget = 0;
    EXPECT_TRUE(SendEventNow(nullptr, 70123, EventA));
    EXPECT_EQ(SeenTarget, 70123u);

    SeenTarget = 0;
    // A handler given in the call is enough; the ID needs no registered one.
    EXPECT_TRUE(SendEventNow(&RecordTarget, 70124, EventWithoutHandler));
    EXPECT_EQ(SeenTarget, 70124u);
    EXPECT_EQ(PeekEvent()->GetID(), EventB);
}

TEST(WEMEventTest, NewEventHoldsTheDocumentedDefaults)
{
    WEMEvent none;
    EXPECT_EQ(none.GetID(), -1);

    WEMEvent e(&RecordOwn, 70001u, 42);
    EXPECT_EQ(e.GetID(), 42);
    EXPECT_EQ(e.GetTargetObjectID(), 70001u);
    EXPECT_EQ(e.Handler, &RecordOwn);
    EXPECT_EQ(e.GetIntParameter(), -1);
    EXPECT_EQ(e.SourceObjectID, 0u);
    EXPECT_EQ(e.Mode, WEMEvent::ModeQuery);
    // The OR of these integers is zero only if each of them is zero.
    EXPECT_EQ(e.X | e.Y | e.ScreenX | e.ScreenY | e.MouseButton | e.MouseState, 0);
    for (int i = 0; i < WEMEvent::ParameterCount; ++i) {
        EXPECT_EQ(e.GetStringParameter(i), nullptr);
        // Slot 0 holds 0 while GetIntParameter() gives -1, so the first int parameter is not kept
        // in this array.
        EXPECT_EQ(e.IntParameters[i], 0);
        EXPECT_EQ(e.FloatParameters[i], 0.0f);
        EXPECT_EQ(e.IDParameters[i], 0u);
    }
}

TEST(WEMEventTest, StringParameterIndexOutOfRangeRaisesTheNamedError)
{
    struct Case {
        int Index;
        const char* AddText;
        const char* GetText;
    };
    // 16 is the first index past the end and -1 the first before the start. The text for adding
    // names no index, the one for getting includes it.
    const Case cases[] = {
        {16, "i is out of range in WEMEvent::AddStringParameter()", "i is out of range in WEMEvent::GetStringParameter(16)"},
        {-1, "i is out of range in WEMEvent::AddStringParameter()", "i is out of range in WEMEvent::GetStringParameter(-1)"},
    };
    WEMEvent e(1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Index);
        try {
            e.AddStringParameter("x", c.Index);
            // Reached only if the call did not throw. Without it a missing range check would pass
            // unnoticed.
            ADD_FAILURE() << "no error";
        } catch (const std::logic_error& error) {
            EXPECT_STREQ(error.what(), c.AddText);
        }
        try {
            e.GetStringParameter(c.Index);
            ADD_FAILURE() << "no error";
        } catch (const std::logic_error& error) {
            EXPECT_STREQ(error.what(), c.GetText);
        }
    }
    // The valid ends of the range work.
    e.AddStringParameter("first", 0);
    // The temporary string is gone after this statement, yet the text is read two lines later, so
    // the event has to keep its own copy.
    e.AddStringParameter(std::string("last"), 15);
    EXPECT_STREQ(e.GetStringParameter(0), "first");
    EXPECT_STREQ(e.GetStringParameter(15), "last");
    // Null empties a used slot again.
    e.AddStringParameter(nullptr, 15);
    EXPECT_EQ(e.GetStringParameter(15), nullptr);
}

TEST(WEMEventTest, CopyOwnsItsTextsAndSkipsTheScreenPosition)
{
    // On the heap so that it can be destroyed halfway through the test.
    auto original = std::make_unique<WEMEvent>(&RecordOwn, 70005u, 77);
    original->SetX(10);
    original->SetY(20);
    original->ScreenX = 300;
    original->ScreenY = 400;
    original->SetMouseButton(2);
    original->SetMouseState(1);
    original->SetIntParameter(5);
    // The numbered setters write to the array slot of the same number: 640 lands in slot 2 and 480
    // in slot 3.
    original->SetIntParameter2(640);
    original->SetIntParameter3(480);
    original->FloatParameters[15] = 2.5f;
    original->IDParameters[1] = 70009;
    original->SourceObjectID = 70006;
    original->Mode = WEMEvent::ModeSet;
    original->AddStringParameter("texture.png", 3);

    WEMEvent copy(*original);
    // Changing the source's text and then destroying the source would each show up in the copy if
    // the two shared storage.
    original->AddStringParameter("changed", 3);
    EXPECT_STREQ(copy.GetStringParameter(3), "texture.png");
    original.reset();
    EXPECT_STREQ(copy.GetStringParameter(3), "texture.png");
    EXPECT_EQ(copy.GetStringParameter(2), nullptr);

    EXPECT_EQ(copy.GetID(), 77);
    EXPECT_EQ(copy.Handler, &RecordOwn);
    EXPECT_EQ(copy.GetTargetObjectID(), 70005u);
    EXPECT_EQ(copy.SourceObjectID, 70006u);
    EXPECT_EQ(copy.GetX(), 10);
    EXPECT_EQ(copy.GetY(), 20);
    EXPECT_EQ(copy.GetMouseButton(), 2);
    EXPECT_EQ(copy.GetMouseState(), 1);
    EXPECT_EQ(copy.GetIntParameter(), 5);
    EXPECT_EQ(copy.IntParameters[2], 640);
    EXPECT_EQ(copy.IntParameters[3], 480);
    EXPECT_EQ(copy.FloatParameters[15], 2.5f);
    EXPECT_EQ(copy.IDParameters[1], 70009u);
    EXPECT_EQ(copy.Mode, WEMEvent::ModeSet);
    // The source had 300 and 400 here; the copy keeps the defaults of a new event.
    EXPECT_EQ(copy.ScreenX, 0);
    EXPECT_EQ(copy.ScreenY, 0);

    // CopyFrom onto a used event replaces its texts, including slots the source leaves empty.
    WEMEvent target(1);
    target.AddStringParameter("stale", 2);
    target.ScreenX = 9;
    target.CopyFrom(copy);
    EXPECT_EQ(target.GetStringParameter(2), nullptr);
    EXPECT_STREQ(target.GetStringParameter(3), "texture.png");
    // CopyFrom leaves the target's own value alone: it stays 9 and does not become the 0 of the
    // source.
    EXPECT_EQ(target.ScreenX, 9);
}

TEST(WEMEventTest, ObjectsHandedToAnEventBecomeFindableByTheirId)
{
    TWEMThingy target;
    TWEMThingy source;
    // The premise of the test: a new object is not registered, so the lookups below succeed only
    // because it was handed to the event.
    ASSERT_FALSE(target.IsRegistered());
    WEMEvent e(1);
    e.SetTargetObject(&target);
    e.SetSourceObject(&source);
    EXPECT_EQ(e.GetTargetObjectID(), target.GetID());
    EXPECT_EQ(e.GetSourceObjectID(), source.GetID());
    EXPECT_EQ(GetThingyByID(e.GetTargetObjectID()), &target);
    EXPECT_EQ(GetThingyByID(e.GetSourceObjectID()), &source);

    e.SetTargetObject(nullptr);
    EXPECT_EQ(e.GetTargetObjectID(), 0u);
}

TEST(CommandNamesTest, NamesGetNumbersInOrderOfFirstUse)
{
    // The name table outlives a test, so numbering starts from 0 only after a reset.
    ResetCommandNames();
    EXPECT_EQ(GetCommandID("Undo"), 0);
    EXPECT_EQ(GetCommandID("Redo"), 1);
    EXPECT_EQ(GetCommandID("Undo"), 0);
    EXPECT_EQ(GetCommandID("undo"), 2); // names are case-sensitive
    EXPECT_STREQ(GetCommandName(1), "Redo");
    EXPECT_STREQ(GetCommandName(2), "undo");
    // Undo, Redo and undo took 0 to 2, so 3 is the first number without a name.
    EXPECT_EQ(GetCommandName(3), nullptr);
    EXPECT_EQ(GetCommandName(-1), nullptr);
    ResetCommandNames();
    EXPECT_EQ(GetCommandName(0), nullptr);
}
