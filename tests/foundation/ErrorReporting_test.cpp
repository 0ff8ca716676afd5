/*
 * Checks how errors reach the user and the caller: ThrowError shows a box, calls the error hook
 * and throws, while FatalError ends the program without a box. ScriptedSystem supplies a host that
 * logs boxes instead of showing them, and the tests compare that log with the hook's record and
 * the exception. On a worker thread or inside a TWEMFileErrorScope only the exception remains.
 * Further tests cover the modal flag and the hooks around each dialog.
 */
#include "foundation/ErrorReporting.h"

#include "foundation/TWEMSystem.h"
#include "host/TWEMHost.h"
#include "platform/Thread.h"
#include "tests/foundation/ScriptedSystem.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using foundation_test::ScriptedSystem;

// The hooks are plain function pointers and cannot carry state, so what they record is global.
std::vector<std::string> g_hookTexts;
void RecordHook(const char* text)
{
    g_hookTexts.push_back(text ? text : "(null)");
}

int g_before = 0;
int g_after = 0;
void CountBefore() { ++g_before; }
void CountAfter() { ++g_after; }

struct QuitCalled {
    int Code;
};
// Stands in for the exit function. Throwing is the way out of FatalError that lets the test
// continue and see the code.
void ThrowingExit(int code)
{
    throw QuitCalled{code};
}

class ErrorReportingTest : public ::testing::Test {
protected:
    // Clears the global records and installs the hook again before each test, so that no counts or
    // texts carry over.
    void SetUp() override
    {
        g_hookTexts.clear();
        g_before = g_after = 0;
        SetErrorHook(RecordHook);
    }
    ScriptedSystem Sys;
};

TEST_F(ErrorReportingTest, ThrowErrorShowsBoxThenCallsHookThenThrowsSameText)
{
    try {
        ThrowError("Cannot find the virtual memory item with ID = %d", 7);
        FAIL() << "ThrowError returned";
    } catch (const std::logic_error& e) {
        EXPECT_STREQ(e.what(), "Cannot find the virtual memory item with ID = 7");
    }
    TWEMHostLog log = Sys.Host.GetLog();
    ASSERT_EQ(log.Boxes.size(), 1u);
    EXPECT_EQ(log.Boxes[0].Caption, "Error...");
    EXPECT_EQ(log.Boxes[0].Text, "Cannot find the virtual memory item with ID = 7");
    EXPECT_EQ(log.Boxes[0].Buttons, TWEMBoxButtons::Ok);
    EXPECT_EQ(log.Boxes[0].Icon, TWEMBoxIcon::Exclamation);
    ASSERT_EQ(g_hookTexts.size(), 1u);
    EXPECT_EQ(g_hookTexts[0], "Cannot find the virtual memory item with ID = 7");
}

TEST_F(ErrorReportingTest, LongTextIsCutTo999InBoxHookAndException)
{
    // Longer than the limit of 999 characters, so all three places must show the same cut text.
    const std::string longText(1500, 'x');
    std::string thrown;
    try {
        ThrowError("%s", longText.c_str());
    } catch (const std::logic_error& e) {
        thrown = e.what();
    }
    EXPECT_EQ(thrown, std::string(999, 'x'));
    ASSERT_EQ(Sys.Host.GetLog().Boxes.size(), 1u);
    EXPECT_EQ(Sys.Host.GetLog().Boxes[0].Text, thrown);
    ASSERT_EQ(g_hookTexts.size(), 1u);
    EXPECT_EQ(g_hookTexts[0], thrown);
}

TEST_F(ErrorReportingTest, ThrowErrorOnWorkerOnlyThrows)
{
    // The prompt would be refused on a worker, read as Cancel and end the program.
    std::string caught;
    platform::Thread worker;
    // The exception has to be caught on the worker itself, as it cannot pass to the test's thread.
    // The text is read only after Join, when the worker no longer writes it.
    ASSERT_TRUE(worker.Start([&] {
        try {
            ThrowError("Wrong type in KVX_DepthBuffer::GetData()");
        } catch (const std::logic_error& e) {
            caught = e.what();
        }
    }));
    worker.Join();
    EXPECT_EQ(caught, "Wrong type in KVX_DepthBuffer::GetData()");
    EXPECT_TRUE(g_hookTexts.empty());
    EXPECT_TRUE(Sys.Host.GetLog().Boxes.empty());
}

TEST_F(ErrorReportingTest, InsideAFileErrorScopeThrowErrorOnlyThrows)
{
    // A file reader reports the text itself, naming the file and line.
    for (int nested = 1; nested <= 2; ++nested) {
        TWEMFileErrorScope outer;
        // The second pass opens a scope within a scope. Both have ended after the loop, so the box
        // must come back then, which shows that nested scopes are undone fully.
        std::unique_ptr<TWEMFileErrorScope> inner(nested == 2 ? new TWEMFileErrorScope : nullptr);
        EXPECT_THROW(ThrowError("Invalid data in file"), std::logic_error);
    }
    EXPECT_TRUE(g_hookTexts.empty());
    EXPECT_TRUE(Sys.Host.GetLog().Boxes.empty());
    // The scope's end brings the box and the prompt back.
    EXPECT_THROW(ThrowError("Invalid data in file"), std::logic_error);
    EXPECT_EQ(Sys.Host.GetLog().Boxes.size(), 1u);
    EXPECT_EQ(g_hookTexts.size(), 1u);
}

// The percent sign arrives through an argument. If the finished text were used as a format again,
// its %d would read an argument that does not exist.
TEST_F(ErrorReportingTest, PercentInMessageIsShownLiterally)
{
    try {
        ThrowError("Cannot read %s", "100%d.png");
    } catch (const std::logic_error& e) {
        EXPECT_STREQ(e.what(), "Cannot read 100%d.png");
    }
    ASSERT_EQ(Sys.Host.GetLog().Boxes.size(), 1u);
    EXPECT_EQ(Sys.Host.GetLog().Boxes[0].Text, "Cannot read 100%d.png");
}

TEST_F(ErrorReportingTest, ReportExceptionJoinsMessageAndFunction)
{
    ReportException("Bad memory allocation", "KVX_ProcessEvents()");
    TWEMHostLog log = Sys.Host.GetLog();
    ASSERT_EQ(log.Boxes.size(), 1u);
    EXPECT_EQ(log.Boxes[0].Caption, "Message...");
    EXPECT_EQ(log.Boxes[0].Text, "Bad memory allocation KVX_ProcessEvents()");
    EXPECT_TRUE(log.Boxes[0].Centred);
}

TEST_F(ErrorReportingTest, ModalFlagAndHooksSurroundEveryBoxEvenWhenItThrows)
{
    Sys.System().BeforeDialogHook = CountBefore;
    Sys.System().AfterDialogHook = CountAfter;
    bool openInside = false;
    // Runs while the box is open, the only moment at which the flag can be seen set.
    Sys.Host.OnBox = [&](const TWEMBoxRequest&) { openInside = IsModalDialogOpen(); };
    Sys.System().ShowMessage("hello");
    EXPECT_TRUE(openInside);
    EXPECT_FALSE(IsModalDialogOpen());
    EXPECT_EQ(g_before, 1);
    EXPECT_EQ(g_after, 1);

    // The exception must reach the caller, yet the flag is cleared and the second hook still runs,
    // so both counts go to 2.
    Sys.Host.OnBox = [](const TWEMBoxRequest&) { throw std::runtime_error("dialog failed"); };
    EXPECT_THROW(Sys.System().Confirm(true, "Go on?"), std::runtime_error);
    EXPECT_FALSE(IsModalDialogOpen());
    EXPECT_EQ(g_before, 2);
    EXPECT_EQ(g_after, 2);
}

TEST_F(ErrorReportingTest, ModalScopeNestsAndSurvivesThrowingHooks)
{
    {
        TWEMModalScope outer(nullptr, nullptr);
        {
            // The second hook runs in the scope's destructor. An exception leaving a destructor
            // ends the program, so this one has to be held back there, and the outer scope must
            // still count as open.
            TWEMModalScope inner(nullptr, [] { throw std::runtime_error("after"); });
            EXPECT_TRUE(IsModalDialogOpen());
        }
        EXPECT_TRUE(IsModalDialogOpen());
    }
    EXPECT_FALSE(IsModalDialogOpen());
    // When the first hook throws, the scope is never fully constructed and its destructor does not
    // run, so the constructor itself must clear the flag.
    EXPECT_THROW(TWEMModalScope([] { throw std::runtime_error("before"); }, nullptr), std::runtime_error);
    EXPECT_FALSE(IsModalDialogOpen());
}

TEST_F(ErrorReportingTest, FatalErrorEndsWithCodeOneAndShowsNoBox)
{
    SetFatalExitFunction(ThrowingExit);
    try {
        FatalError("Drawing the widget tree failed in %s", "TGui_Root::Draw()");
        FAIL() << "FatalError returned";
    } catch (const QuitCalled& q) {
        EXPECT_EQ(q.Code, 1);
    }
    EXPECT_TRUE(Sys.Host.GetLog().Boxes.empty());
}

TEST(ErrorReportingDeathTest, FatalErrorExitsNonZero)
{
    // In this style the child process starts the test program anew and runs only this test, so an
    // exit function replaced by another test is not in force there.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The last argument is matched against what the child writes to standard error, so the
    // formatted message must appear there.
    EXPECT_EXIT(FatalError("Drawing failed %d", 3), ::testing::ExitedWithCode(1), "Drawing failed 3");
}

} // namespace
