// Map of this file:
//   recording sinks
//   progress tick on a fake clock
//   boxes
//   file dialogs
//   host services
#include "foundation/TWEMSystem.h"

#include "foundation/TWEMStopwatch.h"
#include "host/TWEMHost.h"
#include "platform/KeyStates.h"
#include "platform/Thread.h"
#include "tests/foundation/ScriptedSystem.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using foundation_test::ScriptedSystem;

// ==== recording sinks ====

std::vector<std::pair<std::string, std::string>> g_lines; // (sink, text)
// Each sink tags its text with its own name, so g_lines shows both the order of the lines and the
// callback that received them.
void StatusSink(const char* t) { g_lines.emplace_back("status", t); }
void WarningSink(const char* t) { g_lines.emplace_back("warning", t); }
void StatusRepeatSink(const char* t) { g_lines.emplace_back("status-repeat", t); }
void WarningRepeatSink(const char* t) { g_lines.emplace_back("warning-repeat", t); }
void DetailsSink(const char* t) { g_lines.emplace_back("details", t); }
void ToolSink(const char* t) { g_lines.emplace_back("tool", t); }
int g_number = 0;
// The number is kept apart because an entry of g_lines only has room for the sink and the text.
void NumberedSink(int32_t n, const char* t)
{
    g_number = n;
    g_lines.emplace_back("numbered", t);
}

using Line = std::pair<std::string, std::string>;

// The recorder is global and outlives a test, so it is emptied before each one. The details, tool
// and numbered sinks stay unset here; a test that needs them installs them itself.
class TextLinesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_lines.clear();
        System.SetStatusCallback(StatusSink);
        System.SetWarningCallback(WarningSink);
        System.SetStatusRepeatCallback(StatusRepeatSink);
        System.SetWarningRepeatCallback(WarningRepeatSink);
    }
    TWEMSystem System;
};

TEST_F(TextLinesTest, StatusAfterWarningWithSameTextIsARepeat)
{
    // Repeats are judged ignoring case and across both kinds: "Saved" after the warning "saved"
    // goes to the status repeat sink. The comparison uses the formatted text, so "Loaded %d maps"
    // with 3 matches "loaded 3 MAPS".
    System.ShowWarningIfNew("saved");
    System.ShowStatusIfNew("Saved");
    System.ShowStatusIfNew("Loaded %d maps", 3);
    System.ShowWarningIfNew("loaded 3 MAPS");
    System.ShowStatus("Loaded 3 maps"); // plain form never counts repeats
    EXPECT_EQ(g_lines, (std::vector<Line>{{"warning", "saved"},
                                          {"status-repeat", "Saved"},
                                          {"status", "Loaded 3 maps"},
                                          {"warning-repeat", "loaded 3 MAPS"},
                                          {"status", "Loaded 3 maps"}}));
    EXPECT_EQ(System.GetLastStatus(), "Loaded 3 maps");
}

TEST_F(TextLinesTest, MissingSinkDropsTheLineAndKeepsLastStatus)
{
    System.ShowStatus("first");
    System.SetStatusCallback(nullptr);
    // A line without a sink is not remembered either. Otherwise "second" would become the last
    // status, and "FIRST" below would count as new and reach the status sink.
    System.ShowStatus("second");
    System.ShowStatusIfNew("third");
    EXPECT_EQ(System.GetLastStatus(), "first");
    System.SetStatusRepeatCallback(nullptr);
    System.SetStatusCallback(StatusSink);
    System.ShowStatusIfNew("FIRST"); // a repeat with no repeat sink: nothing
    EXPECT_EQ(g_lines, (std::vector<Line>{{"status", "first"}}));
}

TEST_F(TextLinesTest, TextsAreCutToTheirLimits)
{
    System.SetDetailsCallback(DetailsSink);
    System.SetToolTextCallback(ToolSink);
    System.SetNumberedTextCallback(NumberedSink);
    // Longer than both limits, so each kind of line is cut: to 999 characters for status and tool
    // texts, to 9999 for details and numbered texts.
    const std::string big(12000, 'q');
    System.ShowStatus("%s", big.c_str());
    System.ShowToolText("%s", big.c_str());
    System.ShowDetails("%s", big.c_str());
    System.ShowNumberedText(42, "%s", big.c_str());
    ASSERT_EQ(g_lines.size(), 4u);
    EXPECT_EQ(g_lines[0].second.size(), 999u);
    EXPECT_EQ(g_lines[1].second.size(), 999u);
    EXPECT_EQ(g_lines[2].second.size(), 9999u);
    EXPECT_EQ(g_lines[3].second.size(), 9999u);
    EXPECT_EQ(g_number, 42);
    EXPECT_EQ(System.GetLastStatus().size(), 999u); // details never touch it
}

// ==== progress tick on a fake clock ====

double g_now = 0.0;
double FakeNow() { return g_now; }
int g_ticks = 0;
void CountTick() { ++g_ticks; }

// Restores the real clock on leaving the scope, also when a failed ASSERT returns from the test
// early.
struct FakeClock {
    FakeClock() { SetTimeSource(FakeNow); }
    ~FakeClock() { SetTimeSource(nullptr); }
};

TEST(TWEMSystemTick, AtMostEveryHalfSecondInsideABatchAndNeverOutside)
{
    FakeClock clock;
    // The counter is global, so it starts from zero here for the counts below to hold.
    g_ticks = 0;
    g_now = 10.0;
    TWEMSystem system;
    system.SetTickCallback(CountTick);
    system.Tick();
    EXPECT_EQ(g_ticks, 0) << "outside a batch";
    system.EndBusy();
    EXPECT_EQ(g_ticks, 0) << "EndBusy while not busy";

    system.BeginBusy();
    // Only 0.3 s after BeginBusy, so nothing is due yet; at 10.6 the half second has passed and
    // the first tick comes.
    g_now = 10.3;
    system.Tick();
    EXPECT_EQ(g_ticks, 0);
    g_now = 10.6;
    system.Tick();
    EXPECT_EQ(g_ticks, 1);
    g_now = 10.9;
    system.Tick();
    EXPECT_EQ(g_ticks, 1) << "0.3 s after the last tick";
    // A tick is long overdue at this time, so the calling thread is the only reason left for the
    // worker's call to do nothing.
    g_now = 20.0;
    platform::Thread worker;
    ASSERT_TRUE(worker.Start([&] { system.Tick(); }));
    worker.Join();
    EXPECT_EQ(g_ticks, 1) << "a worker never drives the window";
    // The clock has not moved since the worker's attempt. The tick still comes, so the refused
    // call did not use up the interval.
    system.Tick();
    EXPECT_EQ(g_ticks, 2);
    // Ending the batch ticks once more without waiting for the half second: the clock still reads
    // 20.0, the time of the previous tick.
    system.EndBusy();
    EXPECT_EQ(g_ticks, 3);
    EXPECT_FALSE(system.IsBusy());
}

TEST(TWEMSystemThreads, HardwareThreadsAreClampedTo1To32)
{
    // Zero is worth a case because the standard library may report 0 hardware threads when it
    // cannot tell; at least one thread must remain.
    const std::pair<long long, int32_t> cases[] = {{64, 32}, {0, 1}, {-3, 1}, {1, 1}, {8, 8}, {32, 32}, {33, 32}};
    for (auto [hardware, expected] : cases) EXPECT_EQ(TWEMSystem::ClampThreadCount(hardware), expected) << hardware;
    TWEMSystem system;
    EXPECT_GE(system.GetThreadCount(), 1);
    EXPECT_LE(system.GetThreadCount(), 32);
    // A count set by the caller goes through the same upper limit.
    system.SetThreadCount(100);
    EXPECT_EQ(system.GetThreadCount(), 32);
}

TEST(TWEMSystemThreads, CreatingThreadIsTheGuiThreadUntilMoved)
{
    TWEMSystem system;
    EXPECT_TRUE(system.IsGuiThread());
    // Starts with the wrong answer, so the check below passes only if the worker really stored
    // false.
    bool workerIsGui = true;
    platform::Thread worker;
    ASSERT_TRUE(worker.Start([&] {
        workerIsGui = system.IsGuiThread();
        // The role moves to the thread that makes this call, so the creating thread loses it.
        system.SetGuiThread();
    }));
    worker.Join();
    EXPECT_FALSE(workerIsGui);
    EXPECT_FALSE(system.IsGuiThread());
}

TEST(TWEMSystemKeys, LiveKeysComeFromThePlatformMirroredOnesAreStored)
{
    platform::ScriptedKeyStates keys;
    platform::SetKeyStateSource(&keys);
    TWEMSystem system;
    // Presses on the scripted source show up only in the functions named KeyDown, which ask the
    // platform. IsShiftDown and IsAltDown return what was stored through setters such as
    // SetAltDown.
    keys.Press(platform::Key::Escape);
    keys.Press(platform::Key::Shift);
    EXPECT_TRUE(system.IsEscapeDown());
    EXPECT_TRUE(system.IsShiftKeyDown());
    EXPECT_FALSE(system.IsAltKeyDown());
    EXPECT_FALSE(system.IsControlKeyDown());
    EXPECT_FALSE(system.IsShiftDown()) << "mirrored state is separate";
    system.SetAltDown(1);
    EXPECT_TRUE(system.IsAltDown());
    // The platform was given the address of a local object, so the source is taken back before
    // that object goes away.
    platform::SetKeyStateSource(nullptr);
}

// ==== boxes ====

class BoxesTest : public ::testing::Test {
protected:
    // Its host answers from a queue and logs the requests. Answers must be queued before the call
    // that asks, and they are used up in order.
    ScriptedSystem Sys;
    TWEMSystem& System() { return Sys.System(); }
};

TEST_F(BoxesTest, ConfirmationBoxesAskWithTheirButtonsAndDefaults)
{
    Sys.Host.QueueBoxAnswer(TWEMBoxAnswer::Yes);
    // The first argument only picks the button that is preselected, Yes for true and No for false.
    // The result comes from the answer: true for Yes.
    EXPECT_TRUE(System().Confirm(true, "Replace %s?", "a.png"));
    Sys.Host.QueueBoxAnswer(TWEMBoxAnswer::No);
    EXPECT_FALSE(System().Confirm(false, "Replace?"));
    Sys.Host.QueueBoxAnswer(TWEMBoxAnswer::Yes);
    EXPECT_TRUE(System().ConfirmDefaultNo("Delete?"));
    Sys.Host.QueueBoxAnswer(TWEMBoxAnswer::Ok);
    EXPECT_TRUE(System().ConfirmOkCancel("Continue?"));

    // The log lists the boxes in the order of the calls above, so index 2 is the one from
    // ConfirmDefaultNo and index 3 the one from ConfirmOkCancel.
    const TWEMHostLog log = Sys.Host.GetLog();
    ASSERT_EQ(log.Boxes.size(), 4u);
    EXPECT_EQ(log.Boxes[0].Text, "Replace a.png?");
    EXPECT_EQ(log.Boxes[0].DefaultButton, TWEMBoxAnswer::Yes);
    EXPECT_EQ(log.Boxes[1].DefaultButton, TWEMBoxAnswer::No);
    EXPECT_EQ(log.Boxes[2].DefaultButton, TWEMBoxAnswer::No);
    EXPECT_EQ(log.Boxes[3].Buttons, TWEMBoxButtons::OkCancel);
    for (const TWEMBoxRequest& box : log.Boxes) {
        EXPECT_EQ(box.Caption, "Confirm...");
        EXPECT_EQ(box.Icon, TWEMBoxIcon::Exclamation);
    }
}

TEST_F(BoxesTest, AskYesNoCancelMapsAnswersAndTheCloseBoxIsCancel)
{
    // Closing the box without choosing must count as Cancel. Reading it as No would give 1, the
    // answer for not saving.
    const std::pair<TWEMBoxAnswer, int> cases[] = {
        {TWEMBoxAnswer::Yes, 0}, {TWEMBoxAnswer::No, 1}, {TWEMBoxAnswer::Cancel, 2}, {TWEMBoxAnswer::Closed, 2}};
    for (auto [answer, expected] : cases) {
        Sys.Host.QueueBoxAnswer(answer);
        EXPECT_EQ(System().AskYesNoCancel("Save changes?"), expected);
    }
    EXPECT_EQ(Sys.Host.GetLog().Boxes.back().Buttons, TWEMBoxButtons::YesNoCancel);
}

TEST_F(BoxesTest, BoxesFromAWorkerShowNothingAndGiveTheNegativeAnswer)
{
    // This answer must still be pending at the end, which shows that no question from the worker
    // reached the host.
    Sys.Host.QueueBoxAnswer(TWEMBoxAnswer::Yes);
    // The three results start with values the worker must replace: -1 is no valid answer, and true
    // is the opposite of the refusal expected.
    int ask = -1;
    bool confirm = true;
    bool opened = true;
    platform::Thread worker;
    ASSERT_TRUE(worker.Start([&] {
        WEMSystem().ShowError("from a worker");
        ask = WEMSystem().AskYesNoCancel("?");
        confirm = WEMSystem().Confirm(true, "?");
        std::string path, folder;
        opened = WEMSystem().OpenFileDialog(path, folder, "", "png", "", false);
    }));
    worker.Join();
    EXPECT_EQ(ask, 2);
    EXPECT_FALSE(confirm);
    EXPECT_FALSE(opened);
    EXPECT_TRUE(Sys.Host.GetLog().Boxes.empty());
    EXPECT_TRUE(Sys.Host.GetLog().FileDialogs.empty());
    EXPECT_EQ(Sys.Host.PendingAnswers(), 1u);
}

TEST_F(BoxesTest, NullHostAnswersEverythingNegatively)
{
    TWEMNullHost null;
    System().SetHost(&null);
    EXPECT_EQ(System().AskYesNoCancel("?"), 2);
    EXPECT_FALSE(System().Confirm(true, "?"));
    EXPECT_FALSE(System().ConfirmOkCancel("?"));
    // The old path has to be cleared on refusal, so a caller that ignores the result does not go
    // on with a stale name.
    std::string path = "old", folder;
    EXPECT_FALSE(System().OpenFileDialog(path, folder, "", "", "", false));
    EXPECT_TRUE(path.empty());
    EXPECT_FALSE(System().RunProgram("viewer file.png"));
    // The three questions are logged although nobody answers them. The command line likewise
    // reaches the host, already split into arguments, and only the start is refused.
    EXPECT_EQ(null.GetLog().Boxes.size(), 3u);
    ASSERT_EQ(null.GetLog().ProgramStarts.size(), 1u);
    EXPECT_EQ(null.GetLog().ProgramStarts[0], (std::vector<std::string>{"viewer", "file.png"}));
}

TEST_F(BoxesTest, PickColourScalesAndCancelLeavesTheOutputAlone)
{
    const float in[3] = {0.5f, 1.0f, 0.0f};
    // Three different start values show that a cancel leaves each component alone, not just the
    // first.
    float out[3] = {0.25f, 0.5f, 0.75f};
    Sys.Host.QueueColourCancel();
    EXPECT_FALSE(System().PickColour(out, in));
    EXPECT_EQ(out[0], 0.25f);
    EXPECT_EQ(out[1], 0.5f);
    EXPECT_EQ(out[2], 0.75f);
    Sys.Host.QueueColourAnswer({255, 0, 51});
    EXPECT_TRUE(System().PickColour(out, in));
    EXPECT_EQ(out[0], 1.0f);
    EXPECT_EQ(out[1], 0.0f);
    // Chosen bytes come back divided by 255, so 51 gives 0.2.
    EXPECT_EQ(out[2], 51.0f / 255.0f);
    const TWEMHostLog log = Sys.Host.GetLog();
    ASSERT_EQ(log.ColourDialogs.size(), 2u);
    // On the way in the fraction is dropped: 0.5 * 255 = 127.5 becomes 127.
    EXPECT_EQ(log.ColourDialogs[0], (TWEMColour8{127, 255, 0}));
}

// ==== file dialogs ====

TEST_F(BoxesTest, SaveDialogEndsInTheExtensionInAnyCase)
{
    // Only the last extension of the file name is replaced, and one that already matches in any
    // case keeps its spelling. The dot in the folder "a.png" does not count, so "scene" below it
    // still gets ".png".
    const std::pair<const char*, const char*> cases[] = {
        {"/work/maps/scene.tga", "/work/maps/scene.png"},
        {"/work/maps/scene", "/work/maps/scene.png"},
        {"/work/maps/scene.png", "/work/maps/scene.png"},
        // The extension typed in another case is the one the overwrite question was about.
        {"/work/maps/scene.PNG", "/work/maps/scene.PNG"},
        {"/work/maps/scene.Png.tga", "/work/maps/scene.Png.png"},
        {"/work/maps/a.png/scene", "/work/maps/a.png/scene.png"},
    };
    for (auto [typed, expected] : cases) {
        Sys.Host.QueueFileDialogAnswer(typed);
        std::string path, folder = "/start/";
        ASSERT_TRUE(System().SaveFileDialog(path, folder, "PNG image", "png", "scene.tga", true));
        EXPECT_EQ(path, expected);
        // With the last argument true, the folder follows the chosen file and keeps its closing
        // slash: "/work/maps/scene.png" gives "/work/maps/".
        EXPECT_EQ(folder, path.substr(0, path.rfind('/') + 1));
    }
    const TWEMFileDialogRequest request = Sys.Host.GetLog().FileDialogs.at(0);
    EXPECT_EQ(request.Title, "Save");
    EXPECT_EQ(request.Folder, "/start/");
    // The suggested name is adjusted before the dialog opens, from "scene.tga" to the extension
    // being saved.
    EXPECT_EQ(request.DefaultName, "scene.png");
    EXPECT_EQ(request.Wildcard, "*.png");
    EXPECT_TRUE(request.ConfirmOverwrite);
}

TEST_F(BoxesTest, OpenDialogCancelEmptiesTheOutputAndKeepsTheFolder)
{
    Sys.Host.QueueFileDialogCancel();
    std::string path = "stale", folder = "/start/";
    // The last argument asks for the folder to follow the choice, but a cancelled dialog has no
    // choice to follow, so it stays as it was.
    EXPECT_FALSE(System().OpenFileDialog(path, folder, "Any", nullptr, "x.obj", true));
    EXPECT_TRUE(path.empty());
    EXPECT_EQ(folder, "/start/");

    Sys.Host.QueueFileDialogAnswer("/objs/figure.obj");
    EXPECT_TRUE(System().OpenFileDialog(path, folder, "OBJ", "obj", "", false));
    EXPECT_EQ(path, "/objs/figure.obj");
    EXPECT_EQ(folder, "/start/") << "not asked to follow";

    const std::vector<TWEMFileDialogRequest> requests = Sys.Host.GetLog().FileDialogs;
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].Title, "Open");
    // A null extension means no filter, so files of each kind are offered.
    EXPECT_EQ(requests[0].Wildcard, "*.*");
    EXPECT_TRUE(requests[0].MustExist);
    EXPECT_EQ(requests[1].Wildcard, "*.obj");
    EXPECT_EQ(requests[1].DefaultExtension, "obj");
}

TEST_F(BoxesTest, SimpleSaveDialogTakesThePathUnchanged)
{
    Sys.Host.QueueFileDialogAnswer("/out/pose.pz2.bak");
    std::string path, folder;
    // Unlike SaveFileDialog, this form takes a finished filter string and hands it on as it is.
    // The returned path keeps its ".bak" and gets no extension forced on it.
    EXPECT_TRUE(System().SaveFileDialogSimple(path, folder, "Pose|*.pz2", "pose.pz2", true));
    EXPECT_EQ(path, "/out/pose.pz2.bak");
    EXPECT_EQ(folder, "/out/");
    EXPECT_EQ(Sys.Host.GetLog().FileDialogs[0].DefaultName, "pose.pz2");
    EXPECT_EQ(Sys.Host.GetLog().FileDialogs[0].Wildcard, "Pose|*.pz2");
}

// ==== host services ====

TEST(CommandLine, SplitsWithoutAShell)
{
    // Blanks separate arguments only outside quotes. Quotes are removed but group their content:
    // an empty pair makes an empty argument, a quoted piece joins the letters touching it, and an
    // unclosed quote runs to the end. Backslashes, semicolons and "$(" are ordinary characters.
    struct Case {
        const char* line;
        std::vector<std::string> argv;
    } cases[] = {
        {"viewer file.png", {"viewer", "file.png"}},
        {"  \"C:\\Program Files\\view.exe\"  \"my file.png\" -x ", {"C:\\Program Files\\view.exe", "my file.png", "-x"}},
        {"a \"\" b", {"a", "", "b"}},
        {"\"a b\"c", {"a bc"}},
        {"a; rm -rf ~ $(x)", {"a;", "rm", "-rf", "~", "$(x)"}},
        {"   ", {}},
        {"\"unclosed quote", {"unclosed quote"}},
    };
    for (const Case& c : cases) EXPECT_EQ(SplitCommandLine(c.line), c.argv) << c.line;
}

TEST_F(BoxesTest, RunProgramAndOpenURLGoThroughTheHost)
{
    EXPECT_TRUE(System().RunProgram("\"/opt/my viewer/view\" scene.png"));
    // A line of blanks splits into no arguments, so there is no program to start and the host is
    // not asked.
    EXPECT_FALSE(System().RunProgram("   "));
    EXPECT_TRUE(System().OpenURL("https://example.org/help"));
    // Refused addresses are turned away before the host: a file address, a text without a scheme
    // that looks like an option, and null. The URL log below therefore holds just one entry.
    EXPECT_FALSE(System().OpenURL("file:///etc/passwd"));
    EXPECT_FALSE(System().OpenURL("--help"));
    EXPECT_FALSE(System().OpenURL(nullptr));
    Sys.Host.SetStartProgramResult(false);
    EXPECT_FALSE(System().RunProgram("missing-program"));

    const TWEMHostLog log = Sys.Host.GetLog();
    // The failed start is logged as well, because the host was asked and said no; the blank line
    // is not.
    ASSERT_EQ(log.ProgramStarts.size(), 2u);
    EXPECT_EQ(log.ProgramStarts[0], (std::vector<std::string>{"/opt/my viewer/view", "scene.png"}));
    EXPECT_EQ(log.URLs, (std::vector<std::string>{"https://example.org/help"}));
}

TEST_F(BoxesTest, RunProgramWithAnArgumentVectorPassesItUnchanged)
{
    // A long path with blanks and quotes stays one argument; nothing is split or cut.
    const std::vector<std::string> argv{"/opt/" + std::string(300, 'x') + " \"dir\"/Launcher", "-FROM_MAIN_APP", ""};
    EXPECT_TRUE(System().RunProgram(argv));
    // An empty vector or an empty program name is refused before the host sees it. Empty arguments
    // after the name are fine, as the last element of argv shows.
    EXPECT_FALSE(System().RunProgram(std::vector<std::string>{}));
    EXPECT_FALSE(System().RunProgram(std::vector<std::string>{"", "-x"}));
    const TWEMHostLog log = Sys.Host.GetLog();
    ASSERT_EQ(log.ProgramStarts.size(), 1u);
    EXPECT_EQ(log.ProgramStarts[0], argv);
}

// Some mail programs attach a local file named in the address; such addresses never
// reach the host, like any other refused address.
TEST_F(BoxesTest, MailAddressesThatNameAnAttachmentAreRefused)
{
    // What counts is the name of a field, not its value, so a body that contains the word "attach"
    // passes. Names are compared ignoring case and after repeated decoding: "att%2561ch" becomes
    // "att%61ch" and then "attach". A semicolon, a second "?" or an encoded "?" can start a field
    // too, and a blank before the name does not hide it.
    struct Case {
        const char* address;
        bool opens;
    } cases[] = {
        {"mailto:support@example.org", true},
        {"mailto:support@example.org?subject=Help&body=I%20attach%20nothing", true},
        {"MAILTO:a@b?cc=c@d", true},
        {"mailto:?attach=/etc/passwd", false},
        {"mailto:a@b?subject=x&attachment=/home/u/.ssh/id_rsa", false},
        {"mailto:a@b?ATTACH=%2Fetc%2Fpasswd", false},
        {"mailto:a@b?att%61ch=/etc/passwd", false},
        {"mailto:a@b?%41%54%54%41%43%48MENT=/etc/passwd", false},
        {"mailto:a@b?att%2561ch=/etc/passwd", false}, // decoded twice
        {"mailto:a@b?att%2525252525252525252561ch=x", false}, // beyond any honest encoding
        {"mailto:a@b%3Fattach=/etc/passwd", false},   // the "?" itself encoded
        {"mailto:a@b?subject=x;attach=/etc/passwd", false},
        {"mailto:a@b?subject=x?attach=/etc/passwd", false},
        {"mailto:a@b?%20attach=/etc/passwd", false},
        {"https://example.org/?attach=/etc/passwd", true}, // not a mail address
    };
    std::vector<std::string> opened;
    for (const Case& c : cases) {
        EXPECT_EQ(System().OpenURL(c.address), c.opens) << c.address;
        if (c.opens) opened.push_back(c.address);
    }
    // Accepted addresses must arrive in order and exactly as given, still encoded, since decoding
    // serves only the check.
    EXPECT_EQ(Sys.Host.GetLog().URLs, opened);
}

TEST_F(BoxesTest, ClipboardTextIsCutWithoutSplittingACharacter)
{
    Sys.Host.SetClipboard(true, "h\xC3\xA9llo");
    std::string text;
    EXPECT_TRUE(System().GetClipboardText(text, 100));
    EXPECT_EQ(text, "h\xC3\xA9llo");
    // The limit includes the terminating zero. The second byte that fits is the first half of a
    // two-byte UTF-8 character, so it is dropped as well and only "h" remains.
    EXPECT_TRUE(System().GetClipboardText(text, 3)); // room for 2 bytes: "h" and half of "é"
    EXPECT_EQ(text, "h");
    EXPECT_TRUE(System().SetClipboardText("copied"));
    EXPECT_EQ(Sys.Host.GetClipboard(), "copied");
    Sys.Host.SetClipboard(false, "");
    // A clipboard that is not available clears the output, here the "h" from the previous read,
    // and refuses writes too.
    EXPECT_FALSE(System().GetClipboardText(text, 100));
    EXPECT_TRUE(text.empty());
    EXPECT_FALSE(System().SetClipboardText("x"));
}

TEST_F(BoxesTest, BeepGoesToTheHostBell)
{
    System().MessageBeep();
    EXPECT_EQ(Sys.Host.GetLog().Bells, 1);
}

// Thrown in place of ending the process, so the test regains control and can read the exit code.
struct QuitCalled {
    int Code;
};
void ThrowingQuit(int code)
{
    throw QuitCalled{code};
}

TEST_F(BoxesTest, QuitFreesTheArgumentsAndExitsWithZero)
{
    System().Arguments = {"prog", "scene.vpp"};
    System().ArgumentCount = 2;
    System().SetQuitFunction(ThrowingQuit);
    try {
        System().QuitProgram();
        // Reached only if the quit function was not called, since ThrowingQuit does not return.
        FAIL() << "QuitProgram returned";
    } catch (const QuitCalled& q) {
        EXPECT_EQ(q.Code, 0);
    }
    // The exception leaves QuitProgram from inside the quit function, so the arguments were
    // already released when the exit was requested.
    EXPECT_EQ(System().ArgumentCount, 0);
    EXPECT_TRUE(System().Arguments.empty());
}

TEST_F(BoxesTest, QuitWithACodeHandsThatCodeToTheExit)
{
    System().SetQuitFunction(ThrowingQuit);
    // The codes -1 and 255 are passed on as they are; any narrowing to a byte is left to the
    // system.
    for (const int code : {1, 0, -1, 255}) {
        // Filled again in each round, because the previous quit emptied the list and the check
        // below would otherwise prove nothing.
        System().Arguments = {"prog"};
        System().ArgumentCount = 1;
        try {
            System().QuitProgram(code);
            FAIL() << "QuitProgram returned";
        } catch (const QuitCalled& q) {
            EXPECT_EQ(q.Code, code);
        }
        EXPECT_EQ(System().ArgumentCount, 0) << code;
    }
}

} // namespace
