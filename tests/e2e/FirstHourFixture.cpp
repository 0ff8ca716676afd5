// The first hour's test base: the program started on the fixture project, its splash,
// views, dialogs and boxes, keys and drags.
#include "FirstHourFixture.h"

#include <filesystem>
#include <sstream>
#include <thread>

namespace first_hour {

// Runs before the SetUp of derived fixtures. A failed ASSERT or a skip leaves only the function it
// stands in, so the state is asked again after the base's SetUp, and a derived fixture has to ask
// again after this one before it relies on ProjectPath or the project folder.
void FirstHourTest::SetUp()
{
    ProgramTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ProjectPath = Home + "/project/figure.velvoraPrism";
    if (!FreshHome()) return;
    std::filesystem::create_directories(Home + "/project");
    ASSERT_EQ(WriteFirstHourProject(Home + "/project", ProjectPath), "");
}

void FirstHourTest::TearDown()
{
    ProgramTest::TearDown();
    Program.Kill();
}

bool FirstHourTest::StartOn(const std::string& project)
{
    std::vector<std::string> argv = {VP_PROGRAM_PATH};
    if (!project.empty()) argv.push_back(project);
    return Program.Start(argv, Environment());
}

// Every failure gives a default WindowInfo, so the caller tests Viewable before using the frame.
// Only the splash records a test failure of its own here, and ADD_FAILURE does not end the test.
e2e::WindowInfo FirstHourTest::StartAndShow(const std::string& project)
{
    if (!StartOn(project)) return {};
    e2e::WindowInfo frame = WaitForFrame(Program, ShowBudget);
    if (!frame.Viewable || !Program.Running()) return {};
    if (!DismissSplash(frame, ShowBudget)) {
        ADD_FAILURE() << "the splash does not show, or a double click does not take it away";
        return {};
    }
    return frame;
}

std::vector<e2e::Colour> FirstHourTest::SettledSamples(const Rect& area, std::chrono::milliseconds timeout)
{
    // An idle view is drawn again from its render a little later: three alike grabs in a row.
    std::vector<e2e::Colour> last = Sample(X, area), now;
    // Counts alike comparisons, not grabs: two in a row mean three alike grabs, reached after
    // about 0.8 s at the earliest. One difference sets it back to 0. After a timeout the last grab
    // is returned just the same, settled or not.
    int alike = 0;
    e2e::WaitUntil(timeout, [&] {
        std::this_thread::sleep_for(400ms);
        now = Sample(X, area);
        alike = Differing(now, last, 4) == 0 ? alike + 1 : 0;
        last = now;
        return alike >= 2;
    });
    return last;
}

std::vector<e2e::Colour> FirstHourTest::FigureSettled(const Rect& area, std::chrono::milliseconds timeout, int count)
{
    // The result of this wait is dropped and the settling gets the whole timeout again, so a call
    // can take about twice timeout. A caller that needs the figure counts the returned samples
    // itself.
    e2e::WaitUntil(timeout, [&] { return FigureSamples(Sample(X, area)) >= count; });
    return SettledSamples(area, timeout);
}

bool FirstHourTest::CloseAnswering(const e2e::WindowInfo& frame, const std::string& keys, int& status)
{
    X.RequestClose(frame.Id);
    // Without the box the function ends here and status keeps the caller's value, which is why
    // callers set it to something like -1 first.
    if (!AnswerBox("Confirm...", Program.Pid(), keys)) return false;
    return Program.WaitForExit(20s, status);
}

// One xdotool call sends all strokes in order: "m ctrl+a h" becomes three, 80 ms apart. No window
// is named, so they go to whatever has the keyboard focus. Extra blanks make no words, so SaveWith
// can put one before ctrl+s even when it has no other keys.
bool FirstHourTest::Keys(const std::string& keys)
{
    std::vector<std::string> args = {"key", "--delay", "80"};
    std::istringstream words(keys);
    for (std::string word; words >> word;) args.push_back(word);
    return e2e::Xdo(args);
}

bool FirstHourTest::TypeIntoDialog(const std::string& title, const std::string& text)
{
    e2e::WindowInfo dialog;
    if (!e2e::WaitUntil(ShowBudget, [&] { return (dialog = X.Find(title, Program.Pid())).Viewable; })) return false;
    // The name field has the focus once the dialog holds the keyboard; what it held goes first.
    if (!Focus(dialog) || !Keys("ctrl+a BackSpace") || !e2e::Xdo({"type", "--delay", "20", text})) return false;
    return ReturnUntilGone(dialog, title, Program.Pid());
}

bool FirstHourTest::TypeIntoFileDialog(const std::string& title, const std::string& path)
{
    e2e::WindowInfo dialog;
    if (!e2e::WaitUntil(ShowBudget, [&] { return (dialog = X.Find(title, Program.Pid())).Viewable; })) return false;
    // The chain stops at the first failure, so no path is typed unless the dialog got the focus.
    // Ctrl+A selects what the location field held, and the typed path replaces it.
    if (!Focus(dialog) || !e2e::Xdo({"key", "ctrl+l", "ctrl+a"}) || !e2e::Xdo({"type", "--delay", "10", path}))
        return false;
    return ReturnUntilGone(dialog, title, Program.Pid());
}

bool FirstHourTest::ChooseColour(const std::string& name)
{
    e2e::WindowInfo dialog;
    if (!e2e::WaitUntil(10s, [&] { return (dialog = X.Find("Choose colour", Program.Pid())).Viewable; })) return false;
    // Positions are fractions of the dialog's size as it was when found: 0.56 in a dialog 500 wide
    // is 280 pixels from its left edge.
    auto click = [&](double fx, double fy) {
        return e2e::Xdo({"mousemove", "--sync", std::to_string(dialog.X + int(fx * dialog.Width)),
                         std::to_string(dialog.Y + int(fy * dialog.Height))}) &&
               e2e::Xdo({"click", "1"});
    };
    std::this_thread::sleep_for(300ms);
    if (!click(0.56, 0.51) || !Keys("ctrl+a BackSpace") || !e2e::Xdo({"type", "--delay", "20", name}) ||
        !Keys("Return"))
        return false;
    std::this_thread::sleep_for(300ms);
    if (!click(0.915, 0.90)) return false;
    return e2e::WaitUntil(10s, [&] { return !X.Find("Choose colour", Program.Pid()).Viewable; });
}

bool FirstHourTest::SaveWith(const std::string& keys, const std::string& path)
{
    // The file must exist already, from an earlier save: last_write_time throws on a missing one.
    const auto before = std::filesystem::last_write_time(path);
    std::this_thread::sleep_for(20ms); // a later write time
    EXPECT_TRUE(Keys(keys + " ctrl+s"));
    const bool saved = e2e::WaitUntil(20s, [&] { return std::filesystem::last_write_time(path) != before; });
    EXPECT_TRUE(saved) << "Ctrl+S saved nothing";
    return saved;
}

std::vector<unsigned char> FirstHourTest::SaveAfter(const std::string& keys, const std::string& path)
{
    // The result needs no check here, as SaveWith has already recorded a failed save as a test
    // failure.
    SaveWith(keys, path);
    return ReadProjectMapBytes(path);
}

bool FirstHourTest::Drag(int x0, int y0, int x1, int y1, int steps, const std::string& button)
{
    if (!e2e::Xdo({"mousemove", "--sync", std::to_string(x0), std::to_string(y0)})) return false;
    if (!e2e::Xdo({"mousedown", button})) return false;
    std::this_thread::sleep_for(60ms);
    // Multiplying before dividing keeps the integer steps even: from 100 to 160 in 12 steps gives
    // 105, 110 and so on, ending exactly on 160, while k / steps alone would be 0 until the last
    // step. A failed move does not leave the loop, so the button is still released.
    for (int k = 1; k <= steps; ++k) {
        e2e::Xdo({"mousemove", "--sync", std::to_string(x0 + (x1 - x0) * k / steps),
                  std::to_string(y0 + (y1 - y0) * k / steps)});
        std::this_thread::sleep_for(20ms);
    }
    std::this_thread::sleep_for(60ms);
    return e2e::Xdo({"mouseup", button});
}

bool FirstHourTest::Wheel(int x, int y, bool up, int clicks)
{
    if (!e2e::Xdo({"mousemove", "--sync", std::to_string(x), std::to_string(y)})) return false;
    // X11 reports the wheel as buttons: 4 is up, 5 is down.
    return e2e::Xdo({"click", "--repeat", std::to_string(clicks), "--delay", "80", up ? "4" : "5"});
}

ScreenText FirstHourTest::WaitForMenuText(const e2e::WindowInfo& frame, const std::string& text,
                                          const std::function<bool(const ScreenText&)>& accepted, int left)
{
    // left shifts the searched box to the right without narrowing it.
    const Rect canvas = Canvas(frame);
    ScreenText found;
    e2e::WaitUntil(10s, [&] {
        found = FindEngineText(X, canvas.X + left, canvas.Y, 500, 420, text);
        return found.Found && accepted(found);
    });
    // After the 10 s this is the last look, which can hold the text in a colour the condition
    // refused, so EditUndoEnabled tests the ink again.
    return found;
}

bool FirstHourTest::EditUndoEnabled(const e2e::WindowInfo& frame, bool expected)
{
    // The opposite of expected, so that a caller comparing the two fails when the keys could not
    // be sent.
    if (!Keys("alt+e")) return !expected;
    const auto black = [](const ScreenText& t) { return t.Ink == e2e::Colour{0, 0, 0}; };
    const ScreenText undo = WaitForMenuText(frame, "Undo", [&](const ScreenText& t) { return black(t) == expected; });
    const bool enabled = undo.Found && black(undo);
    // Closed by a click far from it, low in the main viewport (Escape is the shell's).
    const Rect canvas = Canvas(frame);
    // In a canvas of 1000 by 800 this is 750, 600 from its corner, outside the 500 by 420 searched
    // for the menu's text.
    e2e::Xdo({"mousemove", "--sync", std::to_string(canvas.X + canvas.Width * 3 / 4),
              std::to_string(canvas.Y + canvas.Height * 3 / 4), "click", "1"});
    // Waits for the text to go, so that a following call does not read this menu's Undo as its
    // own.
    e2e::WaitUntil(5s, [&] { return !FindEngineText(X, canvas.X, canvas.Y, 500, 420, "Undo").Found; });
    return enabled;
}

} // namespace first_hour
