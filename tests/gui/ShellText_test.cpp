// The main frame's layout table, the message strip's text rules and its queue, the
// splash window's placement and the program's locale: parts of the shell that need no
// display.
#include "engine_gui/KVX_MainWindow.h"
#include "gui/FrameLayout.h"
#include "gui/KVX_WX_App.h"
#include "gui/MessageText.h"
#include "gui/ShellHosts.h"
#include "platform/Process.h"
#include "platform/TempFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fnmatch.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace KVX::GUI;

// The canvas gets the height left by the top bar (30) and the message height, rounded down to a
// multiple of 16, and the bottom bar takes the remainder. For 800 x 600 with 100: 600 - 30 - 100 =
// 470 gives 464, so the bottom bar starts at 494 and is 106 high. Width is rounded too: 1000 gives
// a canvas of 992 and a filler of 8. The lists are 34 lower than the bottom bar, here 72.
TEST(FrameLayoutTest, ClientSizesGiveCanvasRowsOf16AndTheBarsTheRest)
{
    struct Case {
        int Width, Height, MessageHeight;
        FrameRect Canvas, BottomBar, Filler;
        int ListHeight;
    };
    const Case cases[] = {
        {800, 600, 100, {0, 30, 800, 464}, {0, 494, 800, 106}, {800, 30, 0, 464}, 72},
        {1000, 700, 100, {0, 30, 992, 560}, {0, 590, 1000, 110}, {992, 30, 8, 560}, 76},
        {992, 700, 100, {0, 30, 992, 560}, {0, 590, 992, 110}, {992, 30, 0, 560}, 76},
        {1000, 700, 200, {0, 30, 992, 464}, {0, 494, 1000, 206}, {992, 30, 8, 464}, 172},
        {1000, 645, 200, {0, 30, 992, 400}, {0, 430, 1000, 215}, {992, 30, 8, 400}, 181},
        {1280, 960, 100, {0, 30, 1280, 816}, {0, 846, 1280, 114}, {1280, 30, 0, 816}, 80},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.Width) + " x " + std::to_string(c.Height) + ", H " +
                     std::to_string(c.MessageHeight));
        const FrameLayout l = ComputeFrameLayout(c.Width, c.Height, c.MessageHeight);
        EXPECT_EQ(l.TopBar, (FrameRect{0, 0, c.Width, 30}));
        EXPECT_EQ(l.Canvas, c.Canvas);
        EXPECT_EQ(l.BottomBar, c.BottomBar);
        EXPECT_EQ(l.Filler, c.Filler);
        // Integer division, so an odd width loses a pixel here. For 800, half is 359: the lists
        // are 355 wide and start at 76 and 441, which leaves 10 pixels between them.
        const int half = (c.Width - 82) / 2;
        EXPECT_EQ(l.StatusList, (FrameRect{76, 30, half - 4, c.ListHeight}));
        EXPECT_EQ(l.DetailsList, (FrameRect{82 + half, 30, half - 4, c.ListHeight}));
    }
}

TEST(MessageTextTest, CleaningDropsOnlyTheProgramsTagsAndNonAscii)
{
    // Tags go in either case, while other bracketed text such as [2] or [i] and an unclosed [b
    // stay. The u with umlaut is two bytes in UTF-8 and both are dropped.
    const std::pair<std::string, std::string> cases[] = {
        {"[b]>[/b] Saved", "> Saved"},
        {"[B]bold[/B] and [u]under[/U]", "bold and under"},
        {"map[2].png loaded", "map[2].png loaded"},
        {"array[i] ] [ [x", "array[i] ] [ [x"},
        {"M\xc3\xbcller.png", "Mller.png"},
        {"[b", "[b"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(CleanMessageText(in), out) << in;
    EXPECT_EQ(CleanMessageText(std::string(20000, 'x')).size(), MaxCleanedText);
}

TEST(MessageTextTest, EntriesSplitAtLineFeedsWrapByWidthAndCarryLongLines)
{
    // Ten pixels a character: a 100 pixel list wraps before the text passes 60 pixels.
    const auto width = [](const std::string& s) { return int(s.size()) * 10; };
    EXPECT_EQ(SplitMessageEntries("one\n\nthree", true, 100, width), (std::vector<std::string>{"one", "", "three"}));
    // Each full entry holds seven characters, 70 pixels by this measure, and the last one takes
    // the two left over.
    EXPECT_EQ(SplitMessageEntries("abcdefghijklmnop", false, 100, width),
              (std::vector<std::string>{"abcdefg", "hijklmn", "op"}));
    EXPECT_EQ(SplitMessageEntries("abcdefghijklmnop", true, 100, width), (std::vector<std::string>{"abcdefghijklmnop"}))
        << "the details list keeps a line whole";
    // A list narrower than its margin still shows every character, one an entry.
    EXPECT_EQ(SplitMessageEntries("abc", false, 20, width), (std::vector<std::string>{"a", "b", "c"}));

    // The counts below need three pieces from 2500 characters, which holds while MaxEntryLength is
    // between 834 and 1249. The length limit applies even with the flag that turns off wrapping by
    // width.
    const std::string longLine(2500, 'z');
    const std::vector<std::string> carried = SplitMessageEntries(longLine + "\nend", true, 100, width);
    ASSERT_EQ(carried.size(), 4u);
    EXPECT_EQ(carried[0].size(), MaxEntryLength);
    EXPECT_EQ(carried[1].size(), MaxEntryLength);
    EXPECT_EQ(carried[2].size(), 2500 - 2 * MaxEntryLength);
    EXPECT_EQ(carried[3], "end");
}

TEST(MessageTextTest, LinesFromManyThreadsKeepEachThreadsOrder)
{
    MessageQueue queue;
    constexpr int Threads = 4, Lines = 500;
    std::vector<std::thread> workers;
    for (int t = 0; t < Threads; ++t)
        workers.emplace_back([&queue, t] {
            for (int i = 0; i < Lines; ++i)
                queue.Push({MessageLine::Status, std::to_string(t) + " " + std::to_string(i)});
        });
    std::vector<MessageLine> taken;
    // Takes lines while the workers are still pushing, so that pushes and takes overlap. The loop
    // ends only once all 2000 lines have arrived, which makes the joins after it short.
    while (taken.size() < size_t(Threads * Lines)) {
        std::vector<MessageLine> some = queue.TakeAll();
        taken.insert(taken.end(), some.begin(), some.end());
    }
    for (std::thread& w : workers) w.join();
    // The next line number expected from each worker. Lines of different workers may mix freely,
    // but "2 17" must come when next[2] is 17. stoi stops at the space, so the whole text gives
    // the worker and the part after the space the line number.
    std::vector<int> next(Threads, 0);
    for (const MessageLine& line : taken) {
        const int t = std::stoi(line.Text);
        EXPECT_EQ(std::stoi(line.Text.substr(line.Text.find(' ') + 1)), next[t]++);
    }
    // This also leaves the queue empty, which the next check relies on: Push returns true for the
    // first line only, so a burst of lines asks for a single drain.
    EXPECT_TRUE(queue.TakeAll().empty());
    EXPECT_TRUE(queue.Push({MessageLine::Warning, "first"})) << "the first line of an empty queue asks for a drain";
    EXPECT_FALSE(queue.Push({MessageLine::Warning, "second"}));
}

TEST(SplashWindowTest, StaysInsideItsParent)
{
    TGui_Node parent;
    parent.Width = 500;
    parent.Height = 400;
    struct Case {
        int X, Y, W, H, WantX, WantY;
    };
    // A window past an edge moves back by its own size: 500 - 100 = 400 and 400 - 50 = 350. For
    // the one larger than the parent that would give -100 and -50, so the limit at 0 has to win
    // and the top left corner stays visible.
    const Case cases[] = {
        {450, 380, 100, 50, 400, 350}, // past the right and bottom edges
        {-20, -5, 100, 50, 0, 0},
        {100, 100, 100, 50, 100, 100},
        {10, 10, 600, 450, 0, 0}, // larger than the parent
    };
    for (const Case& c : cases) {
        auto* splash = new KVX_SplashScreenWindow(&parent);
        splash->X = c.X;
        splash->Y = c.Y;
        splash->Width = c.W;
        splash->Height = c.H;
        // The expected positions must hold with this flag off, so they cannot depend on it.
        splash->ClampsPosition = false;
        splash->UpdateLayout();
        EXPECT_EQ(splash->X, c.WantX) << c.X;
        EXPECT_EQ(splash->Y, c.WantY) << c.Y;
        parent.DeleteChildren();
    }
}

// A user whose numbers have a decimal comma: the program's numbers keep the point, the
// user's other conventions (here the character set) stay.
TEST(ProgramLocaleTest, NumbersUseThePointWhateverTheUsersLocaleTheRestStays)
{
    const std::string temp = platform::UserTempFolder();
    ASSERT_FALSE(temp.empty());
    // The process id keeps test runs going on at the same time out of each other's folder.
    const std::string folder = temp + "locales-" + std::to_string(getpid());
    const std::string name = "de_DE.UTF-8";
    std::filesystem::create_directories(folder);
    // Starts at a failure value, so a run that never sets it is not taken for success.
    int code = -1;
    const auto run =
        platform::RunProgramWithin({"localedef", "-i", "de_DE", "-f", "UTF-8", folder + "/" + name}, 60000, &code);
    if (run != platform::ProgramRun::Ended || code != 0) {
        std::filesystem::remove_all(folder);
        GTEST_SKIP() << "localedef cannot build " << name;
    }
    // Copied before setenv, which may invalidate the pointer getenv returned. The pointer itself
    // is later tested only for null, to tell an unset variable from an empty one.
    const char* oldPath = std::getenv("LOCPATH");
    const std::string restorePath = oldPath ? oldPath : "";
    // The C library looks for locales in this folder, so it must be set before setlocale is asked
    // for the new name.
    setenv("LOCPATH", folder.c_str(), 1);
    // A copy, because later setlocale calls may overwrite the returned string.
    const std::string before = std::setlocale(LC_ALL, nullptr);
    const bool comma = std::setlocale(LC_ALL, name.c_str()) != nullptr;
    char text[16] = "";
    if (comma) {
        // Shows first that the comma is really in force; without it the point found after
        // UseProgramLocale would prove nothing.
        std::snprintf(text, sizeof text, "%.1f", 1.5);
        EXPECT_STREQ(text, "1,5") << "the locale has no decimal comma";
        KVX::GUI::KVX_WX_App::UseProgramLocale();
        std::snprintf(text, sizeof text, "%.1f", 1.5);
        EXPECT_STREQ(text, "1.5");
        EXPECT_EQ(std::strtod("2.25", nullptr), 2.25);
        EXPECT_EQ(std::string(std::setlocale(LC_CTYPE, nullptr)), name);
    }
    // Locale and environment belong to the whole process, so both are put back for the tests that
    // follow. The fatal assertion on the locale comes last because it returns from the test at
    // once and would skip this cleanup.
    std::setlocale(LC_ALL, before.c_str());
    if (oldPath) setenv("LOCPATH", restorePath.c_str(), 1);
    else unsetenv("LOCPATH");
    std::filesystem::remove_all(folder);
    ASSERT_TRUE(comma) << "the built locale does not load";
}

// A file dialog asked to open in a folder that is not there starts in the user's home, not in
// the program's working folder (the build folder when started from a build).
TEST(FileDialogTest, AMissingStartFolderBecomesTheUsersHome)
{
    const char* home = std::getenv("HOME");
    ASSERT_TRUE(home && *home);
    // temp_directory_path throws unless the folder exists, so this is a start folder that must
    // come back unchanged.
    const std::string here = std::filesystem::temp_directory_path().string();
    EXPECT_EQ(KVX::GUI::DialogStartFolder(here), here);
    EXPECT_EQ(KVX::GUI::DialogStartFolder(here + "/no-such-folder-of-this-test/"), home);
    EXPECT_EQ(KVX::GUI::DialogStartFolder(""), home);
}

// The dialogs' filters list a file whatever the case of its extension: each pattern of a
// filter, matched as the file chooser matches (shell patterns, case by case), takes the
// name in any case, and the texts around the patterns stay as they were.
TEST(FileDialogTest, FiltersMatchExtensionsInAnyCase)
{
    const std::string filter =
        KVX::GUI::AnyCaseWildcard("All Supported Files|*.OBJ;*.CR2;*.PNG;|OBJ Files|*.OBJ|PNG Files|*.PNG||");
    // Each pattern stays and is followed by its any-case form, in which only letters become
    // brackets: CR2 gives [cC][rR]2. The empty item after the last semicolon of the first field is
    // gone, while the closing bars remain.
    EXPECT_EQ(filter, "All Supported Files|*.OBJ;*.[oO][bB][jJ];*.CR2;*.[cC][rR]2;*.PNG;*.[pP][nN][gG]|OBJ Files|"
                      "*.OBJ;*.[oO][bB][jJ]|PNG Files|*.PNG;*.[pP][nN][gG]||");
    // What the chooser shows: the patterns of the description's field.
    const auto patterns = [](const std::string& wildcard, const std::string& description) {
        std::vector<std::string> out;
        const size_t at = wildcard.find(description + "|");
        std::string field = wildcard.substr(at + description.size() + 1);
        field = field.substr(0, field.find('|'));
        // The end is capped at the field's length, so the last pattern needs no semicolon after
        // it. For "*.PNG;*.[pP][nN][gG]" the rounds cover 0 to 5 and 6 to 20, then start is 21 and
        // the loop stops. Empty items are skipped.
        for (size_t start = 0; start <= field.size();) {
            const size_t end = std::min(field.find(';', start), field.size());
            if (end > start) out.push_back(field.substr(start, end - start));
            start = end + 1;
        }
        return out;
    };
    const auto listed = [&](const std::string& description, const std::string& name) {
        // Without flags fnmatch respects case and must match the whole name, so "spider.objx" is
        // not taken by the obj pattern.
        for (const std::string& p : patterns(filter, description))
            if (fnmatch(p.c_str(), name.c_str(), 0) == 0) return true;
        return false;
    };
    struct Case {
        const char* Description;
        const char* Name;
        bool Listed;
    };
    const Case cases[] = {
        {"OBJ Files", "spider.obj", true},
        {"OBJ Files", "UPPER.OBJ", true},
        {"OBJ Files", "Mixed.Obj", true},
        {"OBJ Files", "spider.objx", false},
        {"OBJ Files", "spider.mtl", false},
        {"PNG Files", "texture.png", true},
        {"All Supported Files", "figure.cr2", true},
        {"All Supported Files", "notes.txt", false},
    };
    for (const Case& c : cases) EXPECT_EQ(listed(c.Description, c.Name), c.Listed) << c.Description << ": " << c.Name;

    // A single pattern, patterns without letters and ones with brackets of their own.
    EXPECT_EQ(KVX::GUI::AnyCaseWildcard("*.velvoraPrism"),
              "*.velvoraPrism;*.[vV][eE][lL][vV][oO][rR][aA][pP][rR][iI][sS][mM]");
    // With no letters the any-case form would equal the pattern, so nothing is added.
    EXPECT_EQ(KVX::GUI::AnyCaseWildcard("*.*"), "*.*");
    EXPECT_EQ(KVX::GUI::AnyCaseWildcard("*"), "*");
    // A pattern that already has brackets is left whole, even though the letters "ng" stand
    // outside them.
    EXPECT_EQ(KVX::GUI::AnyCaseWildcard("Files|*.[pP]ng"), "Files|*.[pP]ng");
}
