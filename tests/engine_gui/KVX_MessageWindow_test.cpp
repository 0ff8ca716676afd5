// The engine window's message list: the writer's wrap, order and de-duplication, the
// queue during a frame and from other threads, the sinks' filters and the idle trim.
#include "EngineWindowScene.h"

#include "platform/Thread.h"

#include <atomic>
#include <thread>

namespace {

class MessageWindowTest : public EngineWindowScene {
protected:
    std::vector<std::string> Lines() { return KVX_MainWindow::LinesOf(Window().GetMessageList()); }
    TGui_Node* List() { return Window().GetMessageList(); }
    void Status(const char* text) { Window().AddMessage(List(), text, true, false, false, -1); }
};

TEST_F(MessageWindowTest, AStatusLineDifferingInItsLastWordReplacesTheNewest)
{
    struct Case {
        const char* First;
        const char* Second;
        std::vector<std::string> Lines;
    };
    const Case cases[] = {
        {"Saving 10%", "saving 20%", {"[b]>[/b] saving 20%"}},
        {"  Loading the file 1  ", "loading THE file 2", {"[b]>[/b] loading THE file 2"}},
        {"Ready", "Ready", {"[b]>[/b] Ready"}},
        {"Ready", "Steady", {"[b]>[/b] Steady ", "[b]>[/b] Ready "}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.First);
        List()->DeleteChildren();
        Status(c.First);
        Status(c.Second);
        EXPECT_EQ(Lines(), c.Lines);
    }
}

TEST_F(MessageWindowTest, TextsWrapAtTheListWidthAndAtNewlinesNewestFirst)
{
    List()->Width = 200;
    Status("first");
    Status("one two\nthree");
    EXPECT_EQ(Lines(), (std::vector<std::string>{"[b]>[/b] one two ", "three ", "[b]>[/b] first "}));

    List()->DeleteChildren();
    const std::string longText(40, 'w');
    Status((longText + " " + longText + " " + longText).c_str());
    const std::vector<std::string> lines = Lines();
    EXPECT_EQ(lines.size(), 3u) << "each word is wider than half the list";
    // Without the marker lines go to the bottom.
    Window().AddMessage(List(), "appended", false, false, false, -1);
    EXPECT_EQ(Lines().back(), "appended ");
    Window().AddMessage(List(), "", true, false, false, -1);
    EXPECT_EQ(Lines().size(), 4u) << "an empty text adds nothing";
}

TEST_F(MessageWindowTest, AHintReplacesTheHintListEveryTime)
{
    Window().ShowHint(nullptr, "one");
    Window().ShowHint(nullptr, "two");
    EXPECT_EQ(KVX_MainWindow::LinesOf(Window().GetHintList()), std::vector<std::string>{"two "});
}

TEST_F(MessageWindowTest, ANumberedTextDuringAFrameShowsAfterItAsAClickableLine)
{
    WEMSystem().SetDrawing();
    WEMSystem().ShowNumberedText(11012, "%s", "Save your work");
    WEMSystem().ClearDrawing();
    EXPECT_TRUE(Lines().empty());
    EXPECT_EQ(Window().GetPendingMessageCount(), 1u);
    Window().FlushPendingMessages();
    EXPECT_EQ(Window().GetPendingMessageCount(), 0u);
    ASSERT_EQ(Lines(), std::vector<std::string>{"[b]>[/b] Save your work "});
    TGui_Node* line = List()->FirstChild;
    EXPECT_TRUE(line->Clickable);
    ASSERT_NE(line->ClickTemplate, nullptr);
    EXPECT_EQ(line->ClickTemplate->ID, 11012);
    EXPECT_FLOAT_EQ(line->TextColour[2], 1.0f);
}

TEST_F(MessageWindowTest, TraceLinesShowOnlyWithTheirMarker)
{
    WEMSystem().ShowToolText("%s", "FFF- DrawViewport");
    EXPECT_TRUE(Lines().empty());
    WEMSystem().ShowToolText("%s", "ggg- picked");
    EXPECT_EQ(Lines(), std::vector<std::string>{"[b]>[/b] ggg- picked "});
    EXPECT_FALSE(List()->FirstChild->Clickable);
    // Before the start has finished nothing is written.
    Engine.App->EngineReady = 0;
    WEMSystem().ShowToolText("%s", "GGG- early");
    EXPECT_EQ(Lines().size(), 1u);
}

// The message centre's clear empties the list (not the hints); during a frame or from
// another thread it waits its turn among the queued messages.
TEST_F(MessageWindowTest, TheMessageCentresClearEmptiesTheListInItsTurn)
{
    Status("one");
    Status("two words");
    Window().ShowHint(nullptr, "a hint");
    WEMSystem().ClearMessages();
    EXPECT_TRUE(Lines().empty());
    EXPECT_EQ(KVX_MainWindow::LinesOf(Window().GetHintList()), std::vector<std::string>{"a hint "});

    Status("kept until the frame ends");
    WEMSystem().SetDrawing();
    WEMSystem().ShowNumberedText(1, "%s", "before");
    WEMSystem().ClearMessages();
    WEMSystem().ShowNumberedText(2, "%s", "after");
    WEMSystem().ClearDrawing();
    EXPECT_EQ(Lines().size(), 1u) << "nothing changes during the frame";
    Window().FlushPendingMessages();
    EXPECT_EQ(Lines(), std::vector<std::string>{"[b]>[/b] after "});

    std::thread([] { WEMSystem().ClearMessages(); }).join();
    EXPECT_EQ(Lines().size(), 1u) << "another thread never touches the widgets";
    Window().FlushPendingMessages();
    EXPECT_TRUE(Lines().empty());

    // Before the start has finished, and once the window has gone, it does nothing.
    Status("early");
    Engine.App->EngineReady = 0;
    WEMSystem().ClearMessages();
    EXPECT_EQ(Lines().size(), 1u);
    EXPECT_EQ(Window().GetPendingMessageCount(), 0u);
    Engine.App->EngineReady = 1;
    Engine.App->Gui = nullptr;
    Gui.reset();
    WEMSystem().ClearMessages();
}

TEST_F(MessageWindowTest, TheIdleTickKeepsTheFortyNewestLines)
{
    for (int i = 0; i < 45; ++i) Status(("Step" + std::to_string(i)).c_str());
    ASSERT_EQ(Lines().size(), 45u);
    Window().Idle();
    const std::vector<std::string> lines = Lines();
    ASSERT_EQ(lines.size(), 40u);
    EXPECT_EQ(lines.front(), "[b]>[/b] Step44 ");
    EXPECT_EQ(lines.back(), "[b]>[/b] Step5 ");
}

TEST_F(MessageWindowTest, SinksOnOtherThreadsOnlyQueueAndTheFlushShowsEveryMessage)
{
    constexpr int PerThread = 200;
    std::atomic<bool> go{false};
    std::vector<std::thread> workers;
    for (int t = 0; t < 3; ++t)
        workers.emplace_back([&, t] {
            while (!go.load()) std::this_thread::yield();
            for (int i = 0; i < PerThread; ++i) WEMSystem().ShowNumberedText(1, "%d-%d done", t, i);
        });
    go = true;
    // The GUI thread flushes while the workers queue.
    for (int round = 0; round < 50; ++round) Window().FlushPendingMessages();
    for (std::thread& worker : workers) worker.join();
    Window().FlushPendingMessages();
    EXPECT_EQ(Window().GetPendingMessageCount(), 0u);
    // Every message reached the list on the GUI thread (no two share all but their last
    // word, and the idle trim has not run).
    EXPECT_EQ(Lines().size(), size_t(3 * PerThread));
}

} // namespace
