#include "core/CommandHandlers.h"

#include "core/EventPump.h"
#include "core/KVX_Application.h"
#include "core/KVX_WorkerManager.h"
#include "foundation/EventQueue.h"
#include "foundation/TWEMSystem.h"
#include "foundation/WEMEvent.h"
#include "io/KVX_IOManager.h"
#include "platform/Folders.h"
#include "tests/support/QueuedEvents.h"
#include "tests/support/ScriptedShellHost.h"
#include "tests/support/ScriptedWindowHost.h"
#include "tests/support/TestEngine.h"
#include "tgui/TGui_Window.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace window_commands_test {

// Lives at namespace scope because the status callback is a lambda without captures and could not
// reach a fixture member. It therefore outlives each test and has to be emptied in SetUp.
std::vector<std::string> StatusTexts;

class WindowCommandTest : public ::testing::Test {
protected:
    // The fixture's members are already constructed here, so the engine exists before handlers are
    // registered. The logs are cleared last, which keeps anything recorded during construction or
    // registration out of a test's expectations.
    void SetUp() override
    {
        ClearEventQueues();
        RegisterCommandHandlers();
        WEMSystem().SetStatusCallback([](const char* text) { StatusTexts.push_back(text); });
        StatusTexts.clear();
        Engine.Host.ClearLog();
    }
    void TearDown() override
    {
        ClearEventQueues();
        // Detached while Engine is still alive, since members are destroyed only after TearDown.
        WEMSystem().SetStatusCallback(nullptr);
    }

    // Posts the event and runs one pump call.
    static void PostAndPump(std::unique_ptr<WEMEvent> event)
    {
        // Ownership moves into the queue, so a test must set all parameters before posting.
        PostEvent(std::move(event));
        KVX_ProcessEvents();
    }
    static void PostAndPump(int32_t id) { PostAndPump(std::make_unique<WEMEvent>(id)); }

    static std::vector<int32_t> TakeQueued() { return TakeQueuedEventIDs(); }

    // Calls is compared as a whole vector, so a missing, extra or reordered shell call fails the
    // case.
    struct Case {
        int32_t Command;
        std::vector<std::string> Calls;
    };

    TestEngine Engine;
    ScriptedWindowHost Window{1600, 1200};
    ScriptedShellHost Shell;
};

TEST_F(WindowCommandTest, EveryWindowNumberAsksARepaintHandledOrNot)
{
    // The range overshoots the handled numbers at both ends: 11999, 12000 and 12031 must return
    // false yet still raise RedrawRequests from 0 to at least 1.
    for (int32_t id = 11999; id <= 12031; ++id) {
        Window.RedrawRequests = 0;
        WEMEvent event(id);
        const bool handled = HandleWindowCommand(&event);
        // Handlers may post follow-up events; dropping them keeps one number's leftovers from
        // piling up behind the next.
        ClearEventQueues();
        EXPECT_GE(Window.RedrawRequests, 1) << id;
        const bool expected = id >= 12001 && id <= 12030;
        EXPECT_EQ(handled, expected) << id;
    }
    EXPECT_FALSE(HandleWindowCommand(nullptr));
}

TEST_F(WindowCommandTest, RefreshesSentAtOnceHappenInsideThePumpCall)
{
    const Case cases[] = {
        {12016, {"RefreshAll"}},
        {12022, {"RefreshAll"}},
        {12015, {"RefreshActionPanel"}},
        {12001, {"HighlightMessages"}},
    };
    for (const Case& c : cases) {
        Shell.Calls.clear();
        PostAndPump(c.Command);
        EXPECT_EQ(Shell.Calls, c.Calls) << c.Command;
        // An empty queue shows that the refresh ran within the call and was not left for a later
        // pump.
        EXPECT_TRUE(TakeQueued().empty()) << c.Command;
    }
}

TEST_F(WindowCommandTest, ToolModesAndTheSplashStopwatch)
{
    // 12003, 12004 and 12005 each carry a fixed mode and are sent parameter 0, while 12002 takes
    // the mode from its first integer: 3 gives mode 3, 1 gives mode 1.
    const struct {
        int32_t Command;
        int32_t Parameter;
        int Mode;
    } cases[] = {{12003, 0, 3}, {12004, 0, 1}, {12005, 0, 2}, {12002, 3, 3}, {12002, 1, 1}};
    for (const auto& c : cases) {
        auto event = std::make_unique<WEMEvent>(c.Command);
        event->IntParameters[0] = c.Parameter;
        PostAndPump(std::move(event));
        EXPECT_EQ(Engine.App->ToolMode, c.Mode) << c.Command;
        // Both follow-ups must still be waiting after the pump call, 7033 ahead of 12016.
        EXPECT_EQ(TakeQueued(), (std::vector<int32_t>{7033, 12016})) << c.Command;
    }
    // Started first, so that the stopped state below can only come from the command.
    Engine.App->SplashStopwatch.Start();
    PostAndPump(12024);
    EXPECT_FALSE(Engine.App->SplashStopwatch.IsRunning());
}

TEST_F(WindowCommandTest, ShellRequestsReachTheShell)
{
    const Case cases[] = {
        {15000, {}},
        {15001, {"RefreshAll"}},
        {15002, {"RefreshActionPanel"}},
        {15003, {"SelectSecondaryMenu 1001", "SetActionPanelMode 11", "ShowMenuFrame"}},
        {15004, {"ToggleMenuFrame"}},
        {15007, {"LayoutViewports"}},
        {15008, {"ShowMenuFrame"}},
        {15009, {"SelectSecondaryMenu 1011"}},
        {15010, {"SetActionPanelMode 2", "RefreshActionPanel"}},
    };
    for (const Case& c : cases) {
        Shell.Calls.clear();
        EXPECT_TRUE(SendEventNow(nullptr, 0, c.Command)) << c.Command;
        EXPECT_EQ(Shell.Calls, c.Calls) << c.Command;
    }
    // These lie just outside 15000 to 15010. Naming the handler limits the answer to this one
    // handler.
    for (int32_t unhandled : {14999, 15011}) EXPECT_FALSE(SendEventNow(HandleHostCommand, 0, unhandled));
}

// Inside the shell the render options and general options windows lie behind the viewports:
// the menu frame shows its page for them, and only with the engine's dialogs shown does the
// render options window need a panel to open for.
TEST_F(WindowCommandTest, OptionsWindowsInsideTheShellShowTheMenuFramesPages)
{
    ASSERT_TRUE(EmbeddedInShell);
    const Case cases[] = {
        {12026, {"SelectSecondaryMenu 1003", "SetActionPanelMode 10", "ShowMenuFrame"}},
        {12027, {"SelectSecondaryMenu 1001", "SetActionPanelMode 26", "ShowMenuFrame"}},
    };
    for (const Case& c : cases) {
        Shell.Calls.clear();
        WEMEvent event(c.Command);
        EXPECT_TRUE(HandleWindowCommand(&event)) << c.Command;
        EXPECT_EQ(Shell.Calls, c.Calls) << c.Command;
    }
    // Outside the shell the same 12026 is refused and makes no shell call. The flag is global, so
    // it is restored before the last expectation.
    EmbeddedInShell = false;
    Shell.Calls.clear();
    WEMEvent withoutPanel(12026);
    EXPECT_FALSE(HandleWindowCommand(&withoutPanel));
    EmbeddedInShell = true;
    EXPECT_TRUE(Shell.Calls.empty());
    ClearEventQueues();
}

TEST_F(WindowCommandTest, ImportOfAGivenFileSetsItsNameAndOpensTheImportPage)
{
    auto event = std::make_unique<WEMEvent>(15005);
    event->AddStringParameter("/models/Figure.obj", 0);
    PostAndPump(std::move(event));
    EXPECT_EQ(Engine.Managers->IOManager->GetCurrentFileName(), "/models/Figure.obj");
    EXPECT_EQ(Shell.Calls, (std::vector<std::string>{"SelectSecondaryMenu 1001", "SetActionPanelMode 11", "ShowMenuFrame"}));
}

TEST_F(WindowCommandTest, NamedCommandsAnswerWhetherTheShellKnewThem)
{
    Shell.KnownCommands = {"SwapColours"};
    WEMEvent known(15006);
    known.AddStringParameter("SwapColours", 0);
    known.IntParameters[0] = -1;
    EXPECT_TRUE(HandleHostCommand(&known));
    WEMEvent unknown(15006);
    unknown.AddStringParameter("NoSuchCommand", 0);
    unknown.IntParameters[0] = 4;
    EXPECT_FALSE(HandleHostCommand(&unknown));
    WEMEvent unnamed(15006);
    EXPECT_FALSE(HandleHostCommand(&unnamed));
    // Two entries for three events: an unknown name is still passed to the shell, whereas an event
    // without a name is refused before reaching it.
    EXPECT_EQ(Shell.Calls, (std::vector<std::string>{"ExecuteCommand SwapColours -1", "ExecuteCommand NoSuchCommand 4"}));

    // Without a shell no command is known.
    SetShellHost(nullptr);
    EXPECT_FALSE(HandleHostCommand(&known));
    SetShellHost(&Shell);
}

TEST_F(WindowCommandTest, TheLauncherStartsBesideTheDataFolderWithAnArgumentVector)
{
    // The temporary event lives until the end of the full expression, long enough for the handler
    // to use the raw pointer.
    EXPECT_TRUE(HandleApplicationCommand(std::make_unique<WEMEvent>(3003).get()));
    const TWEMHostLog log = Engine.Host.GetLog();
    ASSERT_EQ(log.ProgramStarts.size(), 1u);
    // Not beside the program, which an installation keeps in its version's folder.
    ASSERT_NE(WEMSystem().DataRoot, platform::ExecutableFolder());
    // DataRoot is joined without a separator, so it must already end in one.
    const std::vector<std::string> expected{WEMSystem().DataRoot + "velvoraPrism-Launcher", "-FROM_MAIN_APP"};
    EXPECT_EQ(log.ProgramStarts[0], expected);
}

TEST_F(WindowCommandTest, PagesOpenInTheBrowserWithTheirStatusLines)
{
    for (int32_t id : {3002, 3004, 3005, 3006}) PostAndPump(id);
    const TWEMHostLog log = Engine.Host.GetLog();
    EXPECT_EQ(log.URLs, (std::vector<std::string>{"https://example.com/help/", "https://example.com/",
                                                  "https://example.com/tutorials/", "https://example.com/updates/"}));
    // Four pages open but only 3002 and 3005 announce themselves, hence two lines against four
    // addresses.
    EXPECT_EQ(StatusTexts, (std::vector<std::string>{"Launching the 'Help' page at https://example.com/help/",
                                                     "Launching the tutorial page at https://example.com/tutorials/"}));
    WEMEvent nothing(3000);
    EXPECT_FALSE(HandleApplicationCommand(&nothing));
}

TEST_F(WindowCommandTest, QuitAsksAndStaysOnNo)
{
    // The answer has to be queued beforehand, because the box is asked inside the pump call.
    Engine.Host.QueueBoxAnswer(TWEMBoxAnswer::No);
    PostAndPump(3001);
    const TWEMHostLog log = Engine.Host.GetLog();
    ASSERT_EQ(log.Boxes.size(), 1u);
    EXPECT_EQ(log.Boxes[0].Text, "Are you sure that you want to exit the program?\n\n(all unsaved changes will be lost)");
}

} // namespace window_commands_test
