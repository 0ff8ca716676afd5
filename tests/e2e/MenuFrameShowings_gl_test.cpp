// The menu frame shown and hidden many times on the real program under a window manager, one
// start for the whole walk: through the "Menu" button, through Space, after each file dialog
// of the File menu (open, save, import, export) and after boxes. At every showing the frame
// has its size and place of the first one and its fixed size hints; a file dialog leaves it
// shown, so that one click on "Menu" hides it. After each box and dialog keys typed into a
// Strength field go into the field and run no hotkey (the program's frame log counts every
// hotkey run), also when the box came while the field held the keyboard. Controls are found
// through the program's control log. A failing test leaves its screenshot and the program's
// log in tests/e2e/e2e/<test>/.
//
// Map of this file:
//   fixture
//   the walk
#include "MenuFramePages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>

namespace {

using namespace first_hour;
namespace fs = std::filesystem;

const std::string SampleOBJ = std::string(VP_TEST_DATA_DIR) + "/golden/scene.obj";
// The OBJ format's place in the export page's "Type" list.
constexpr int ObjFormat = 1;
constexpr int MenuWidth = 760, MenuHeight = 488;

// ==== fixture ====

class MenuFrameShowings : public MenuFrameTest {
protected:
    std::vector<std::string> Environment() const override
    {
        std::vector<std::string> env = MenuFrameTest::Environment();
        env.push_back("VP_FRAME_LOG=" + FrameLogPath());
        return env;
    }
    std::string FrameLogPath() const { return Home + "/frame.log"; }

    // The hotkeys the program has run so far: its frame log's "k" lines.
    int HotkeysRun() const
    {
        std::istringstream lines(e2e::ReadFile(FrameLogPath()));
        int runs = 0;
        for (std::string line; std::getline(lines, line);) runs += line.rfind("k ", 0) == 0;
        return runs;
    }

    // The frame shown where and as large as at its first showing, its size fixed by its
    // hints (a window manager takes them as the only size it may have).
    void ExpectAsFirstShown(const std::string& after)
    {
        SCOPED_TRACE(after);
        const e2e::WindowInfo menu = Menu();
        ASSERT_TRUE(menu.Viewable) << "the menu frame is not on the screen";
        EXPECT_EQ(menu.Width, MenuWidth);
        EXPECT_EQ(menu.Height, MenuHeight);
        EXPECT_EQ(menu.X, First.X);
        EXPECT_EQ(menu.Y, First.Y);
        const e2e::SizeHints hints = X.SizeHintsOf(menu.Id);
        EXPECT_EQ(hints.MinWidth, MenuWidth);
        EXPECT_EQ(hints.MaxWidth, MenuWidth);
        if (HasFailure()) KeepScreen("menu frame " + after);
    }

    // The main frame's "Menu" button in the middle of its top bar, clicked; then the pointer
    // off it, so that its hint does not cover the viewport.
    bool ClickMenuButton()
    {
        const bool clicked = e2e::ClickAt(Frame.X + Frame.Width / 2, Frame.Y + 15);
        e2e::Xdo({"mousemove", "--sync", std::to_string(Frame.X + Frame.Width / 4), std::to_string(Frame.Y + 5)});
        return clicked;
    }
    bool WaitShown(bool shown)
    {
        return e2e::WaitUntil(ShowBudget, [&] { return Menu().Viewable == shown; });
    }
    // Hidden and shown again by the "Menu" button, then by Space over the main frame.
    void ToggleBothWays(const std::string& after)
    {
        SCOPED_TRACE(after);
        for (int way = 0; way < 2; ++way) {
            const bool button = way == 0;
            const auto toggle = [&] { return button ? ClickMenuButton() : Focus(Frame) && Keys("space"); };
            ASSERT_TRUE(toggle() && WaitShown(false)) << (button ? "Menu" : "Space") << " did not hide the frame";
            const size_t blocks = Log().Blocks();
            ASSERT_TRUE(toggle() && MenuPlaced(blocks)) << (button ? "Menu" : "Space") << " did not show the frame";
            ExpectAsFirstShown(after + (button ? ", the Menu button" : ", Space"));
        }
    }

    // The Picker's page, its Strength field.
    e2e::Control PickerStrength()
    {
        ChooseAndWait("MenuFrame", "Selection Tools", "ToolListPanel", "Picker");
        return ChooseAndWait("ToolListPanel", "Picker", "ToolPanel", "Strength", "spin");
    }
    // The keys into the Picker's Strength field, clicked into first: everything selected, a
    // value typed with a slip taken back, Return. No hotkey ran, and the page made anew shows
    // the value.
    void TypeIntoStrength(const std::string& after)
    {
        const e2e::Control strength = PickerStrength();
        ASSERT_FALSE(strength.Page.empty());
        ASSERT_TRUE(e2e::ClickAt(strength.X + 12, strength.CentreY()));
        TypeIntoHeldField(after);
    }
    // The same into the field that holds the keyboard.
    void TypeIntoHeldField(const std::string& after)
    {
        SCOPED_TRACE(after);
        const std::string value = std::to_string(10 + Typed++ % 80);
        const int runs = HotkeysRun();
        ASSERT_TRUE(Keys("ctrl+a BackSpace") && e2e::Xdo({"type", "--delay", "40", value + "9"}) &&
                    Keys("BackSpace Return"));
        std::this_thread::sleep_for(300ms);
        EXPECT_EQ(HotkeysRun(), runs) << "a key typed into the field ran a hotkey";
        const size_t blocks = Log().Blocks();
        e2e::Control shown;
        EXPECT_TRUE(Choose("ToolListPanel", "Picker") &&
                    Log().WaitFor("ToolPanel", "Strength", shown, ShowBudget, blocks, "spin",
                                  [&](const e2e::Control& c) { return c.Value == value; }))
            << "the field did not take " << value;
        WaitUntilStill(Menu(), 10s);
        if (HasFailure()) KeepScreen("typed " + after);
    }

    // The frame as the file dialog left it: shown and unchanged, and one click on "Menu"
    // hides it.
    void AfterDialog(const std::string& dialog)
    {
        WaitUntilStill(Menu(), 10s);
        ExpectAsFirstShown("the " + dialog + " dialog");
        ToggleBothWays("the " + dialog + " dialog");
        TypeIntoStrength("the " + dialog + " dialog");
    }

    e2e::WindowInfo Frame, First;
    int Typed = 0;
};

// ==== the walk ====

TEST_F(MenuFrameShowings, TheFrameKeepsItsSizeAndPlaceThroughEveryWayAndItsFieldsTheirKeysAfterEveryBox)
{
    Frame = StartAndShow(ProjectPath);
    ASSERT_TRUE(Frame.Viewable) << "no frame";
    ASSERT_GE(FigureSamples(FigureSettled(MainViewport(Frame), ShowBudget)), 12);
    ASSERT_TRUE(ShowMenu(Frame)) << "Space did not show the menu frame";
    First = Menu();
    ExpectAsFirstShown("the first showing");
    ASSERT_FALSE(HasFailure());

    // The two ways, several times over: each showing as the first.
    for (int round = 0; round < 3; ++round) ASSERT_NO_FATAL_FAILURE(ToggleBothWays("round " + std::to_string(round)));
    ASSERT_NO_FATAL_FAILURE(TypeIntoStrength("the showings"));

    // A box while a field holds the keyboard: the main frame asked to close (as a window
    // manager's close does), No by its key. The keyboard goes back to the field.
    {
        const e2e::Control strength = PickerStrength();
        ASSERT_TRUE(e2e::ClickAt(strength.X + 12, strength.CentreY()) && Keys("ctrl+a BackSpace 1"));
        X.RequestClose(Frame.Id);
        ASSERT_TRUE(AnswerBox("Confirm...", Program.Pid(), "alt+n")) << "no question on close";
        ASSERT_NO_FATAL_FAILURE(TypeIntoHeldField("the close question"));
    }
    ExpectAsFirstShown("the close question");
    ASSERT_NO_FATAL_FAILURE(ToggleBothWays("the close question"));

    // A box of the menu frame: File > "New Project" asks first; its No clicked.
    ChooseAndWait("MenuFrame", "File", "FileMenuPanel", "New Project");
    ASSERT_TRUE(Choose("FileMenuPanel", "New Project"));
    {
        e2e::WindowInfo box;
        ASSERT_TRUE(e2e::WaitUntil(ShowBudget, [&] { return (box = X.Find("Confirm...", Program.Pid())).Viewable; }))
            << "no question before a new project";
        // The No button is the box's left one.
        WaitUntilStill(box, 10s);
        ASSERT_TRUE(e2e::ClickAt(box.X + box.Width / 4, box.Y + box.Height - 20));
        ASSERT_TRUE(e2e::WaitUntil(ShowBudget, [&] { return !X.Find("Confirm...", Program.Pid()).Viewable; }));
    }
    ExpectAsFirstShown("the new project question");
    ASSERT_NO_FATAL_FAILURE(TypeIntoStrength("the new project question"));
    ASSERT_NO_FATAL_FAILURE(ToggleBothWays("the new project question"));

    // The file dialogs of the File menu.
    const std::string saved = Home + "/project/saved.velvoraPrism";
    ChooseAndWait("MenuFrame", "File", "FileMenuPanel", "Save Project As...");
    ASSERT_TRUE(Choose("FileMenuPanel", "Save Project As..."));
    ASSERT_TRUE(TypeIntoDialog("Save", saved)) << "no save dialog took the path";
    ASSERT_TRUE(e2e::WaitUntil(20s, [&] { return fs::exists(saved); })) << "nothing was saved";
    ASSERT_NO_FATAL_FAILURE(AfterDialog("save"));

    ChooseAndWait("MenuFrame", "File", "FileMenuPanel", "Open Project");
    ASSERT_TRUE(Choose("FileMenuPanel", "Open Project"));
    ASSERT_TRUE(AnswerBox("Confirm...", Program.Pid(), "alt+y")) << "no question before opening";
    ASSERT_TRUE(TypeIntoDialog("Open", saved)) << "no open dialog took the path";
    ASSERT_TRUE(e2e::WaitUntil(ShowBudget, [&] { return LogHas("> Loading the project " + saved); }));
    ASSERT_NO_FATAL_FAILURE(AfterDialog("open"));

    ASSERT_FALSE(ImportPage(SampleOBJ, "OK", "button").Page.empty());
    ChooseAndWait("ImportPanel_OBJ", "Cancel", "FileMenuPanel", "Import...");
    ASSERT_NO_FATAL_FAILURE(AfterDialog("import"));

    const std::string exported = Home + "/project/exported.obj";
    ASSERT_FALSE(ExportPage(ObjFormat, "ExportPanel_OBJ", "OK", "button").Page.empty());
    ASSERT_TRUE(Choose("ExportPanel_OBJ", "OK"));
    ASSERT_TRUE(TypeIntoDialog("Save", exported)) << "no save dialog for the OBJ file";
    ASSERT_TRUE(e2e::WaitUntil(20s, [&] { return fs::exists(exported) && fs::file_size(exported) > 0; }));
    ASSERT_NO_FATAL_FAILURE(AfterDialog("export"));

    int status = -1;
    ASSERT_TRUE(CloseAnswering(Frame, "alt+y", status));
    EXPECT_EQ(status, 0);
}

} // namespace
