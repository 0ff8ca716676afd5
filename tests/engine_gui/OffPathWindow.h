#pragma once
// The engine main window as it lays itself out without the shell's pages: built inside the
// test program on the shell's real frame and canvas with EmbeddedInShell off for the
// fixture's life only, so that the strips, the side panel, the menu bar and the message
// window frame smaller viewports and take real X input (xdotool) on the test's own Xvfb.
//
// A test derives from OffPathWindowTest; SetUp starts the toolkit once per program, a
// headless engine with the build's interface pictures, the overlay painter and the command
// handlers, a figure (a flat grid with a grey colour map, framed in every viewport) and
// the window, and waits until the panels are placed. Nodes are reached by their screen
// position; the message window's lines are the program's log; TearDown keeps a failing
// test's screenshot in <build>/tests/engine_gui/e2e/.
//
// Map of this file:
//   the fixture
//   the window and the engine
//   input on the canvas
//   pixels and files
#include "DisplayHelpers.h"
#include "InProcessShell.h"

#include "engine_gui/KVX_Gui.h"
#include "tests/support/TestEngine.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

class KVX_MainWindow;
class KVX_Object;
class KVX_ToolManager;
class KVX_ViewportManager;
class KVX_ViewportPanel;
class KVX_WorkerManager;
class TGui_Node;
class TWEMMaterialMapSource;
namespace KVX::GUI {
class MainWindow;
}

// ==== the fixture ====

class OffPathWindowTest : public ::testing::Test {
protected:
    // The figure's map: grey texels, this many a side.
    static constexpr int MapSide = 64;
    static constexpr unsigned char MapGrey = 128;

    void SetUp() override;
    void TearDown() override;

    // ==== the window and the engine ====
    KVX_MainWindow& Window();
    KVX_ViewportPanel& Panel(int i);
    KVX_ToolManager& Tools();
    KVX_ViewportManager& Views();
    KVX_WorkerManager& Managers();
    TWEMMaterialMapSource* Map() const { return FigureMap; }
    // The message window's lines, newest first: what the user has been told.
    std::vector<std::string> Log();
    bool Logged(const std::string& line);

    // ==== input on the canvas ====
    // A node's pixel (node-local) in root-window pixels.
    std::pair<int, int> OnNode(const TGui_Node& node, int x, int y);
    std::pair<int, int> CentreOf(const TGui_Node& node);
    // A point of panel i at fractions of its size, in root-window pixels.
    std::pair<int, int> OnPanel(int panel, float fx, float fy);
    void MoveTo(std::pair<int, int> p);
    void Click(std::pair<int, int> p);
    void ClickNode(const TGui_Node& node) { Click(CentreOf(node)); }
    // A drag with the left button in steps, the pointer left at its end.
    void Drag(std::pair<int, int> from, std::pair<int, int> to, int steps = 16);
    // xdotool key names, blank-separated ("ctrl+a BackSpace"); and typed text.
    void Keys(const std::string& keys);
    void Type(const std::string& text);
    // Runs the toolkit's events until the condition holds or the time is up.
    bool PumpUntil(std::chrono::milliseconds timeout, const std::function<bool()>& done);
    // Until two more frames were drawn after everything asked so far.
    void Settle();

    // ==== pixels and files ====
    e2e::Screenshot Grab();
    e2e::Colour At(const e2e::Screenshot& shot, std::pair<int, int> p) { return shot.At(p.first, p.second); }
    // The figure's map written with the map's own file writer and read back (RGB rows).
    std::vector<unsigned char> SavedMap(const std::string& name);
    // Any map the same way; its file's size in width and height.
    std::vector<unsigned char> SavedMapOf(TWEMMaterialMapSource* map, const std::string& name, int* width = nullptr,
                                          int* height = nullptr);
    // Texels of b that differ from a.
    static int Changed(const std::vector<unsigned char>& a, const std::vector<unsigned char>& b);
    // The canvas sampled on a w x h grid against the reference picture in
    // tests/data/engine_gui/<name> (written anew with VP_WRITE_REFERENCES): the samples off
    // by more than the tolerance, -1 when the reference cannot be read.
    int OffReference(const std::string& name, int w, int h);
    // Where a failing test keeps its pictures and what the artefacts are named after.
    std::string ArtefactPath(const std::string& name) const;

    std::unique_ptr<TestEngine> Engine;
    std::unique_ptr<KVX_Gui> Gui;
    KVX::GUI::MainWindow* Frame = nullptr;
    KVX_Object* Figure = nullptr;
    TWEMMaterialMapSource* FigureMap = nullptr;
    e2e::Display X;

private:
    void BuildEngine();
    std::pair<int, int> Pointer{-1, -1}; // where xdotool last put the pointer
    void AddFigure();
};
