#pragma once
// The first hour's test base: the real program started on the fixture project with private
// settings, temporary and lock folders, its viewports read back from the display, driven
// with xdotool; a failing test keeps its screenshot while the program still runs.
#include "EngineText.h"
#include "FirstHourProject.h"
#include "ProgramFixture.h"

#include <functional>
#include <string>
#include <vector>

namespace first_hour {

class FirstHourTest : public program_fixture::ProgramTest {
protected:
    // The base's private folders, then the fixture project in Home/project/.
    void SetUp() override;
    // The screenshot of a failing test while the program still runs, then the program ended.
    void TearDown() override;

    // The build's program started as Program on project (empty: without an argument) with
    // the private folders. Program lives until after TearDown, so that a failing test's
    // screenshot shows it.
    bool StartOn(const std::string& project);
    // The frame once it shows and the splash double-clicked away; a failed wait leaves the
    // frame not viewable.
    e2e::WindowInfo StartAndShow(const std::string& project);

    // Waits up to timeout until at least count of the area's samples show the figure, then
    // until they settle; the last samples.
    std::vector<e2e::Colour> FigureSettled(const Rect& area, std::chrono::milliseconds timeout, int count = 12);
    // Waits until the area's samples stop changing (three grabs 400 ms apart alike), up to
    // timeout; the last samples.
    std::vector<e2e::Colour> SettledSamples(const Rect& area, std::chrono::milliseconds timeout);

    // The close request answered by keys ("alt+y" saves nothing and ends, "alt+n" keeps the
    // program); true when the program then ended within 20 s with status.
    bool CloseAnswering(const e2e::WindowInfo& frame, const std::string& keys, int& status);

    // The program's dialog of this title once it holds the keyboard: the text typed into its
    // focused field, then Return; true once the dialog went.
    bool TypeIntoDialog(const std::string& title, const std::string& text);
    // A file dialog of the program once it holds the keyboard: the path typed into its
    // location field (Ctrl+L shows it), then Return; true once the dialog went.
    bool TypeIntoFileDialog(const std::string& title, const std::string& path);
    // The colour dialog: the colour's name typed into its name field, then Select. The
    // dialog is the toolkit's, laid out alike on every run of the test display.
    bool ChooseColour(const std::string& name);
    // The keys, then Ctrl+S over the file the first save named; true once it was written.
    bool SaveWith(const std::string& keys, const std::string& path);
    // The same, and the map read back.
    std::vector<unsigned char> SaveAfter(const std::string& keys, const std::string& path);
    // Key strokes (xdotool's names, blank-separated) and a drag with the left button through xdotool, the pointer left
    // where the drag ended.
    bool Keys(const std::string& keys);
    bool Drag(int x0, int y0, int x1, int y1, int steps = 12, const std::string& button = "1");
    bool Wheel(int x, int y, bool up, int clicks);

    // The engine's text in the canvas' top-left corner (from left on), where the Edit menu
    // opens, once it shows in a colour the condition accepts; not found when it did not come.
    ScreenText WaitForMenuText(const e2e::WindowInfo& frame, const std::string& text,
                               const std::function<bool(const ScreenText&)>& accepted, int left = 0);
    // Alt+E and whether its Undo is enabled (black, not grey), once it shows as expected or
    // 10 s passed: the menu opens on what it held before, and an event rebuilds it after.
    // The menu is closed again by a click low in the main viewport, where the pointer rests.
    bool EditUndoEnabled(const e2e::WindowInfo& frame, bool expected);
    bool LogHas(const std::string& text) const { return e2e::ReadFile(LogPath()).find(text) != std::string::npos; }

    std::string UserFolder() const { return Home + "/config/velvoraPrism/"; }
    // The screen as it is now, kept beside the failure screenshot as <name>.png.
    void KeepScreen(const std::string& name) { X.SaveScreenshot(Home + "/" + name + ".png"); }

    std::string ProjectPath; // the fixture project
    e2e::Child Program;
};

} // namespace first_hour
