// End to end: the widget gallery (a real frame with a GL canvas) driven by real X input
// from xdotool under the display, each step checked by the canvas' pixels read back and by
// what its handlers wrote down. A failing step leaves the screenshot and the gallery's log
// in the build folder (tests/tgui/e2e/) and says where. The program runs on an Xvfb of its
// own when Xvfb is installed (DisplayHelpers), so that no other test moves its pointer,
// without the window manager the other tests have there.
#include "DisplayHelpers.h"
#include "GLTestContext.h"
#include "TGuiPictures.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

const std::string ArtefactDir = std::string(VP_TGUI_FAILURE_DIR) + "/../e2e";

struct Rect {
    int X = 0, Y = 0, W = 0, H = 0;
    int CentreX() const { return X + W / 2; }
    int CentreY() const { return Y + H / 2; }
};

// A GL test for its display rules: skipped without a display, unless one is required.
class GalleryTest : public GLTest {
protected:
    void SetUp() override
    {
        GLTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        ASSERT_TRUE(e2e::HaveProgram("xdotool")) << "xdotool is missing: scripts/deps.sh installs it";
        fs::create_directories(ArtefactDir);
        LogPath = ArtefactDir + "/gallery.log";
        fs::remove(LogPath);
        Start();
        ASSERT_TRUE(Running) << "the gallery did not start";
        const std::string ready = ReadLine(30000);
        ASSERT_EQ(ready, "ready") << "the gallery's frame did not come up";
        std::istringstream origin(Command("origin"));
        std::string word;
        origin >> word >> OriginX >> OriginY;
        ASSERT_EQ(word, "origin");
    }

    void TearDown() override
    {
        if (HasFailure() && Running) {
            const std::string shot = ArtefactDir + "/failure.png";
            Command("snap " + shot);
            std::cerr << "The end-to-end test failed: the screenshot is " << shot << ", the gallery's log "
                      << LogPath << ", each step's picture beside them.\n";
        }
        if (Running) {
            Command("quit");
            int status = 0;
            for (int i = 0; i < 100 && waitpid(Child, &status, WNOHANG) == 0; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            if (waitpid(Child, &status, WNOHANG) == 0) {
                kill(Child, SIGKILL);
                waitpid(Child, &status, 0);
            }
        }
        if (ToChild >= 0) close(ToChild);
        if (FromChild >= 0) close(FromChild);
    }

    void Start()
    {
        int in[2], out[2];
        if (pipe(in) != 0 || pipe(out) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_addclose(&actions, in[1]);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        // The windowing libraries keep blocks until exit; this harness is not what the
        // leak checks are for (the toolkit's own tests are).
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e)
            if (std::string(*e).rfind("ASAN_OPTIONS=", 0) != 0) env.push_back(*e);
        const char* asan = std::getenv("ASAN_OPTIONS");
        env.push_back(std::string("ASAN_OPTIONS=") + (asan ? std::string(asan) + ":" : "") + "detect_leaks=0");
        std::vector<char*> envp;
        for (std::string& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        std::string program = VP_TGUI_GALLERY, dataRoot = std::string(VP_BUILD_DIR) + "/";
        char* argv[] = {program.data(), LogPath.data(), dataRoot.data(), nullptr};
        Running = posix_spawn(&Child, argv[0], &actions, nullptr, argv, envp.data()) == 0;
        posix_spawn_file_actions_destroy(&actions);
        close(in[0]);
        close(out[1]);
        ToChild = in[1];
        FromChild = out[0];
    }

    std::string ReadLine(int timeoutMs)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            const size_t at = Buffer.find('\n');
            if (at != std::string::npos) {
                std::string line = Buffer.substr(0, at);
                Buffer.erase(0, at + 1);
                return line;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            if (left.count() <= 0) return "(no answer)";
            pollfd p = {FromChild, POLLIN, 0};
            if (poll(&p, 1, int(left.count())) <= 0) return "(no answer)";
            char chunk[512];
            const ssize_t got = read(FromChild, chunk, sizeof chunk);
            if (got <= 0) {
                Running = false;
                return "(the gallery ended)";
            }
            Buffer.append(chunk, size_t(got));
        }
    }

    std::string Command(const std::string& line)
    {
        const std::string text = line + "\n";
        if (write(ToChild, text.data(), text.size()) != ssize_t(text.size())) return "(cannot write)";
        return ReadLine(20000);
    }

    Rect Where(const std::string& name)
    {
        const std::string answer = Command("where " + name);
        std::istringstream in(answer);
        std::string at, got;
        Rect r;
        in >> at >> got >> r.X >> r.Y >> r.W >> r.H;
        EXPECT_EQ(at, "at") << answer;
        return r;
    }

    float Value(const std::string& name)
    {
        const std::string answer = Command("value " + name);
        std::istringstream in(answer);
        std::string word, got;
        float value = -12345.0f;
        in >> word >> got >> value;
        return value;
    }

    // Waits until the gallery has handled the input sent so far: it answers commands only
    // after the events queued before them.
    void Settle() { std::this_thread::sleep_for(std::chrono::milliseconds(150)); }

    TGuiPicture Snap(const std::string& name)
    {
        Settle();
        const std::string path = ArtefactDir + "/" + name + ".png";
        TGuiPicture picture;
        const std::string answer = Command("snap " + path);
        EXPECT_EQ(answer, "snapped " + path);
        unsigned char* pixels = nullptr;
        if (!LoadImageFile(path, pixels, picture.Width, picture.Height, nullptr, false, false)) {
            ADD_FAILURE() << "cannot read the picture " << path;
            return picture;
        }
        picture.RGBA.assign(pixels, pixels + size_t(picture.Width) * size_t(picture.Height) * 4);
        MemFree(pixels);
        return picture;
    }

    // Under load the gallery may still be working through the input: the picture is taken
    // again until it shows what the step should give, for five seconds at most.
    template <class Wanted>
    TGuiPicture SnapWhen(const std::string& name, Wanted&& wanted)
    {
        TGuiPicture picture;
        for (int attempt = 0; attempt < 50; ++attempt) {
            picture = Snap(name);
            if (wanted(picture)) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return picture;
    }

    // The colour at a root-window pixel of the canvas' picture.
    std::array<int, 3> At(const TGuiPicture& p, int x, int y)
    {
        x -= OriginX;
        y -= OriginY;
        if (x < 0 || y < 0 || x >= p.Width || y >= p.Height) return {-1, -1, -1};
        const size_t i = (size_t(p.Height - 1 - y) * size_t(p.Width) + size_t(x)) * 4;
        return {p.RGBA[i], p.RGBA[i + 1], p.RGBA[i + 2]};
    }
    static bool IsGreen(const std::array<int, 3>& c) { return c[1] > 150 && c[0] < 80 && c[2] < 80; }
    static bool IsBlue(const std::array<int, 3>& c) { return c[2] > 150 && c[0] < 80 && c[1] < 100; }
    static bool IsDark(const std::array<int, 3>& c) { return c[0] < 90 && c[1] < 90 && c[2] < 110; }
    int CountDark(const TGuiPicture& p, const Rect& r)
    {
        int dark = 0;
        for (int y = r.Y; y < r.Y + r.H; ++y)
            for (int x = r.X; x < r.X + r.W; ++x) dark += IsDark(At(p, x, y));
        return dark;
    }
    int CountDifferent(const TGuiPicture& a, const TGuiPicture& b, const Rect& r)
    {
        int differ = 0;
        for (int y = r.Y; y < r.Y + r.H; ++y)
            for (int x = r.X; x < r.X + r.W; ++x) differ += At(a, x, y) != At(b, x, y);
        return differ;
    }

    void Xdo(const std::vector<std::string>& args)
    {
        std::vector<std::string> argv = {"xdotool"};
        argv.insert(argv.end(), args.begin(), args.end());
        ASSERT_EQ(e2e::Run(argv), 0) << "xdotool " << args.front() << " failed";
    }
    void MoveTo(int x, int y) { Xdo({"mousemove", "--sync", std::to_string(x), std::to_string(y)}); }
    void ClickAt(int x, int y)
    {
        MoveTo(x, y);
        Xdo({"click", "1"});
        Settle();
    }
    // A press, a walk in steps (so motion events arrive), a release.
    void DragFromTo(int x0, int y0, int x1, int y1, bool release = true)
    {
        MoveTo(x0, y0);
        Xdo({"mousedown", "1"});
        Settle();
        for (int i = 1; i <= 8; ++i) MoveTo(x0 + (x1 - x0) * i / 8, y0 + (y1 - y0) * i / 8);
        Settle();
        if (release) {
            Xdo({"mouseup", "1"});
            Settle();
        }
    }

    std::vector<std::string> LogLines()
    {
        std::vector<std::string> lines;
        std::ifstream in(LogPath);
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }
    bool Logged(const std::string& line)
    {
        for (const std::string& l : LogLines())
            if (l == line) return true;
        return false;
    }

    // The gallery's pictures are the widget toolkit's own drawing of its boxes, held against
    // pictures made on a bare display: a window manager would frame and place its window.
    e2e::BareDisplay Bare;
    pid_t Child = 0;
    int OriginX = 0, OriginY = 0; // the canvas in the root window
    bool Running = false;
    int ToChild = -1, FromChild = -1;
    std::string Buffer;
    std::string LogPath;
};

} // namespace

TEST_F(GalleryTest, RealInputReachesEveryKindOfWidget)
{
    // A click on the button: its event goes through the pump to the recording handler,
    // which turns the indicator green.
    const Rect button = Where("button"), indicator = Where("indicator");
    EXPECT_FALSE(IsGreen(At(Snap("0_start"), indicator.CentreX(), indicator.CentreY())));
    ClickAt(button.CentreX(), button.CentreY());
    auto green = [&](const TGuiPicture& p) { return IsGreen(At(p, indicator.CentreX(), indicator.CentreY())); };
    EXPECT_TRUE(green(SnapWhen("1_button", green)));
    EXPECT_TRUE(Logged("clicked"));

    // The check box shows its mark and its binding gets 1.
    const Rect check = Where("check");
    const Rect box = {check.X + 4, check.Y + 1, 12, 12};
    const TGuiPicture before = Snap("2_check_off");
    ClickAt(check.X + 8, check.CentreY());
    auto marked = [&](const TGuiPicture& p) { return CountDark(p, box) > CountDark(before, box) + 8; };
    EXPECT_TRUE(marked(SnapWhen("2_check_on", marked)));
    EXPECT_TRUE(Logged("check 1"));
    EXPECT_EQ(Value("check"), 1.0f);

    // "5k" and Enter in the float field: the binding gets 5000, shown as a 100 pixel bar.
    const Rect field = Where("field"), floatBar = Where("floatbar");
    ClickAt(field.CentreX(), field.CentreY());
    Xdo({"type", "--delay", "60", "5k"});
    Xdo({"key", "Return"});
    const TGuiPicture typed = SnapWhen("3_field", [&](const TGuiPicture& p) {
        return IsBlue(At(p, floatBar.X + 95, floatBar.CentreY()));
    });
    EXPECT_TRUE(Logged("float 5000"));
    EXPECT_TRUE(IsBlue(At(typed, floatBar.X + 95, floatBar.CentreY())));
    EXPECT_FALSE(IsBlue(At(typed, floatBar.X + 110, floatBar.CentreY())));
    EXPECT_EQ(Value("field"), 5000.0f);

    // The gauge: press its arrow, drag across the bar that drops down, release in the middle.
    const Rect gauge = Where("gauge"), handle = Where("gaugebutton"), gaugeBar = Where("gaugebar");
    const int dropY = gauge.Y + gauge.H + 7;
    DragFromTo(handle.CentreX(), handle.CentreY(), gauge.X + gauge.W / 2, dropY, false);
    const TGuiPicture dragging = SnapWhen("4_gauge_dragging", [&](const TGuiPicture& p) {
        return At(p, gauge.X + gauge.W / 4, dropY) != At(p, gauge.X + gauge.W * 3 / 4, dropY);
    });
    // The drop-down shows the value as its fill: up to the middle, the rest unfilled.
    EXPECT_NE(At(dragging, gauge.X + gauge.W / 4, dropY), At(dragging, gauge.X + gauge.W * 3 / 4, dropY));
    Xdo({"mouseup", "1"});
    const TGuiPicture dragged = SnapWhen("4_gauge", [&](const TGuiPicture& p) {
        return !IsBlue(At(p, gaugeBar.X + 110, gaugeBar.CentreY())) && IsBlue(At(p, gaugeBar.X + 90, gaugeBar.CentreY()));
    });
    EXPECT_NEAR(Value("gauge"), 50.0f, 1.0f);
    EXPECT_TRUE(IsBlue(At(dragged, gaugeBar.X + 90, gaugeBar.CentreY())));
    EXPECT_FALSE(IsBlue(At(dragged, gaugeBar.X + 110, gaugeBar.CentreY())));

    // The drop-down box: its menu opens under the value button, an entry is chosen and
    // written onto the button, the menu closes.
    const Rect value = Where("dropdown");
    const TGuiPicture closed = Snap("5_dropdown_closed");
    ClickAt(value.X + 10, value.CentreY());
    // The menu is placed as it opens: a slow program may answer for it before the click.
    Rect menu;
    const TGuiPicture open = SnapWhen("5_dropdown_open", [&](const TGuiPicture& p) {
        menu = Where("menu");
        return CountDifferent(closed, p, menu) > menu.W * menu.H / 2;
    });
    EXPECT_GT(CountDifferent(closed, open, menu), menu.W * menu.H / 2) << "the menu did not open";
    ClickAt(menu.X + 20, menu.Y + 5 + 15 + 7); // the second entry
    const TGuiPicture chosen = SnapWhen("5_dropdown_chosen", [&](const TGuiPicture& p) {
        return CountDifferent(closed, p, menu) < menu.W * menu.H / 20;
    });
    EXPECT_TRUE(Logged("chosen 1"));
    EXPECT_GT(CountDifferent(closed, chosen, value), 10) << "the value button shows the old text";
    EXPECT_LT(CountDifferent(closed, chosen, menu), menu.W * menu.H / 20) << "the menu stayed open";

    // A list item dragged onto the drop node: its text arrives, the node turns green.
    const Rect item = Where("item3"), drop = Where("drop");
    DragFromTo(item.X + 20, item.CentreY(), drop.CentreX(), drop.CentreY());
    const TGuiPicture dropped = SnapWhen("7_dropped", [&](const TGuiPicture& p) { return IsGreen(At(p, drop.X + 5, drop.Y + 5)); });
    EXPECT_TRUE(IsGreen(At(dropped, drop.X + 5, drop.Y + 5)));
    bool gotText = false;
    for (const std::string& line : LogLines()) gotText |= line.rfind("dropped Gallery ", 0) == 0;
    EXPECT_TRUE(gotText) << "no drop reached the handler";

    // The wheel scrolls the list: the thumb leaves the top of its track.
    const Rect list = Where("list"), bar = Where("listbar");
    const TGuiPicture unscrolled = Snap("6_list_top");
    MoveTo(list.X + 40, list.Y + 40);
    for (int i = 0; i < 4; ++i) Xdo({"click", "5"});
    const TGuiPicture scrolled = SnapWhen("6_list_scrolled", [&](const TGuiPicture& p) {
        return CountDifferent(unscrolled, p, {bar.X + 3, bar.Y + 17, bar.W - 6, 40}) > 20;
    });
    EXPECT_LT(Value("scroll"), 0.0f);
    const Rect track = {bar.X + 3, bar.Y + 17, bar.W - 6, 40};
    EXPECT_GT(CountDifferent(unscrolled, scrolled, track), 20) << "the thumb did not move";
    EXPECT_GT(CountDifferent(unscrolled, scrolled, {list.X + 2, list.Y + 2, 100, 100}), 50);
}
