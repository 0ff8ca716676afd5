// End to end through the named commands: the real program, real X input. The "Menu"
// button maps and unmaps the menu frame; its right-click menu assigns a hotkey that then
// toggles the frame and is in the hotkeys file after the program ends.
#include "DisplayHelpers.h"
#include "ProgramFixture.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace program_fixture;
using namespace std::chrono_literals;

constexpr const char* MenuFrameTitle = "velvoraPrism Menu";

class DispatchProgramTest : public ProgramTest {
protected:
    // The "Menu" button sits in the middle of the top bar, at the top of the frame.
    void PointAtMenuButton(const e2e::WindowInfo& frame)
    {
        ASSERT_TRUE(
            e2e::Xdo({"mousemove", "--sync", std::to_string(frame.X + frame.Width / 2), std::to_string(frame.Y + 15)}));
        std::this_thread::sleep_for(100ms);
    }
    bool MenuFrameShown(pid_t pid) { return X.Find(MenuFrameTitle, pid).Viewable; }
    // The first show builds every page, which takes several seconds in a sanitized build.
    bool WaitForMenuFrame(pid_t pid, bool shown)
    {
        return e2e::WaitUntil(30s, [&] { return MenuFrameShown(pid) == shown; });
    }
    void EndProgram(e2e::Child& program, const e2e::WindowInfo& frame)
    {
        X.RequestClose(frame.Id);
        ASSERT_TRUE(AnswerBox("Confirm...", program.Pid(), "alt+y")) << "no question on close";
        int status = -1;
        ASSERT_TRUE(program.WaitForExit(20s, status));
        EXPECT_EQ(status, 0);
    }
};

} // namespace

TEST_F(DispatchProgramTest, TheMenuButtonMapsAndUnmapsTheMenuFrame)
{
    e2e::Child program;
    ASSERT_TRUE(StartProgram(program));
    const e2e::WindowInfo frame = WaitForFrame(program, 30s);
    ASSERT_TRUE(frame.Viewable) << "no main frame";
    ASSERT_FALSE(MenuFrameShown(program.Pid()));
    PointAtMenuButton(frame);
    ASSERT_TRUE(e2e::Xdo({"click", "1"}));
    EXPECT_TRUE(WaitForMenuFrame(program.Pid(), true)) << "the menu frame was not mapped";
    PointAtMenuButton(frame);
    ASSERT_TRUE(e2e::Xdo({"click", "1"}));
    EXPECT_TRUE(WaitForMenuFrame(program.Pid(), false)) << "the menu frame was not unmapped";
    EndProgram(program, frame);
}

TEST_F(DispatchProgramTest, AHotkeyAssignedFromTheMenuButtonTogglesTheFrameAndIsSaved)
{
    e2e::Child program;
    ASSERT_TRUE(StartProgram(program));
    const e2e::WindowInfo frame = WaitForFrame(program, 30s);
    ASSERT_TRUE(frame.Viewable) << "no main frame";

    // Right press: the context menu; its first entry is "Assign Hotkey".
    PointAtMenuButton(frame);
    ASSERT_TRUE(e2e::Xdo({"click", "3"}));
    std::this_thread::sleep_for(700ms);
    ASSERT_TRUE(e2e::Xdo({"key", "Down", "Return"}));
    ASSERT_TRUE(AnswerBox("Confirm...", program.Pid(), "Return")) << "no assignment prompt";
    EXPECT_NE(e2e::ReadFile(LogPath()).find("\"Menu\" is armed for hotkey assignment."), std::string::npos);

    // The key goes to the window under the pointer: the canvas.
    ASSERT_TRUE(e2e::Xdo({"mousemove", "--sync", std::to_string(frame.X + frame.Width / 2),
                          std::to_string(frame.Y + frame.Height / 2)}));
    ASSERT_TRUE(e2e::Xdo({"key", "F8"}));
    ASSERT_TRUE(e2e::WaitUntil(5s, [&] {
        return e2e::ReadFile(LogPath()).find("Hotkey successfully assigned to this action") != std::string::npos;
    })) << "F8 was not assigned";
    // The confirmation box the program logged is answered; it may map a moment after the line.
    if (e2e::ReadFile(LogPath()).find("box: Message... Hotkey successfully assigned") != std::string::npos)
        ASSERT_TRUE(AnswerBox("Message...", program.Pid(), "Return")) << "the confirmation stays";

    ASSERT_FALSE(MenuFrameShown(program.Pid()));
    ASSERT_TRUE(
        e2e::Xdo({"mousemove", "--sync", std::to_string(frame.X + 40), std::to_string(frame.Y + frame.Height - 60)}));
    ASSERT_TRUE(e2e::Xdo({"key", "F8"}));
    EXPECT_TRUE(WaitForMenuFrame(program.Pid(), true)) << "F8 did not show the menu frame";
    ASSERT_TRUE(e2e::Xdo({"key", "F8"}));
    EXPECT_TRUE(WaitForMenuFrame(program.Pid(), false)) << "F8 did not hide the menu frame";

    EndProgram(program, frame);
    const std::string hotkeys = e2e::ReadFile(Home + "/config/velvoraPrism/Hotkeys.ini");
    const size_t at = hotkeys.find("ToggleMenuFrame");
    ASSERT_NE(at, std::string::npos) << hotkeys;
    // F8's key code on the record's own "keyCode" line.
    const size_t key = hotkeys.find("keyCode", at);
    ASSERT_NE(key, std::string::npos) << hotkeys;
    const std::string line = hotkeys.substr(key, hotkeys.find('\n', key) - key);
    EXPECT_NE(line.find("347"), std::string::npos) << line;
}
