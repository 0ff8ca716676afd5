/*
 * Starts real programs through StartProgram and OpenURL and judges them by exit codes and by the
 * files they write. Starts that wait give their result directly; the others are followed by
 * polling /proc or the output file. The browser command outlives a single call, so the last test
 * ends by setting an empty one.
 */
#include "platform/Process.h"

#include "TestFolder.h"
#include "platform/Clock.h"
#include "platform/Thread.h"

#include <dirent.h>
#include "tests/platform/TestWait.h"

#include <gtest/gtest.h>

using namespace platform;
using namespace platform_test;

namespace {

// Children of this process that have ended but not been waited for; -1 when
// the kernel does not list children.
int ZombieChildren()
{
    // Linux lists children per thread, so every task's list is read. If no list can be opened, the
    // result is -1 instead of a misleading 0.
    DIR* tasks = opendir("/proc/self/task");
    if (!tasks) return -1;
    int zombies = 0;
    bool listed = false;
    while (dirent* t = readdir(tasks)) {
        if (t->d_name[0] == '.') continue;
        std::ifstream children(std::string("/proc/self/task/") + t->d_name + "/children");
        if (!children) continue;
        listed = true;
        std::string pid;
        while (children >> pid) {
            std::string stat = ReadFile("/proc/" + pid + "/stat");
            // The command name stands in parentheses and may itself contain spaces or ')', so the
            // last ')' is the reliable mark. In "12 (a) b) Z 1" the state letter is two characters
            // after it. A process that has vanished yields an empty string and is not counted.
            size_t close = stat.rfind(')');
            if (close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z') ++zombies;
        }
    }
    closedir(tasks);
    return listed ? zombies : -1;
}

} // namespace

TEST(StartProgram, ReportsExitCodesAndFailureToStart)
{
    // No exit code can be -7, so an untouched variable is recognisable.
    int code = -7;
    EXPECT_TRUE(StartProgram({"/bin/true"}, true, &code));
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(StartProgram({"false"}, true, &code)) << "found through PATH";
    EXPECT_EQ(code, 1);
    EXPECT_TRUE(StartProgram({"/bin/sh", "-c", "kill -TERM $$"}, true, &code));
    // Death by a signal is reported the way shells do it: 128 plus the signal number, here 143 for
    // SIGTERM.
    EXPECT_EQ(code, 128 + 15);

    code = -7;
    EXPECT_FALSE(StartProgram({"/nonexistent/velvoraPrism-program"}, true, &code));
    EXPECT_FALSE(StartProgram({"velvoraPrism-no-such-program"}, true, &code));
    EXPECT_FALSE(StartProgram({"velvoraPrism-no-such-program"}));
    EXPECT_EQ(code, -7) << "untouched when nothing ran";
    EXPECT_FALSE(StartProgram({}));
    // The explicit length 11 keeps the NUL and the x. Read as a C string, the path would end at
    // /bin/true and start a valid program.
    EXPECT_FALSE(StartProgram({std::string("/bin/true\0x", 11)})) << "embedded NUL";
}

TEST(StartProgram, ArgumentsArriveWhole)
{
    TestFolder root;
    const std::string out = root / "arg.txt";
    const std::string tricky = "a b; c $(touch " + root.Path() + "/pwned) `x` 'q' \"d\" && e";
    int code = -1;
    // "_" fills $0, so the tricky text is $1 and the output path $2. If a shell parsed the text on
    // the way, its $(touch ...) would create the file checked for below.
    ASSERT_TRUE(StartProgram({"/bin/sh", "-c", "printf %s \"$1\" > \"$2\"", "_", tricky, out}, true, &code));
    EXPECT_EQ(code, 0);
    EXPECT_EQ(ReadFile(out), tricky);
    EXPECT_FALSE(std::filesystem::exists(root / "pwned"));
}

TEST(StartProgram, ChildrenNotWaitedForAreReaped)
{
    if (ZombieChildren() < 0) GTEST_SKIP() << "kernel does not list children";
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(StartProgram({"/bin/true"}));
    EXPECT_TRUE(Eventually([] { return ZombieChildren() == 0; }));
}

TEST(OpenURL, PassesTheUrlAsOneArgumentToTheBrowserCommand)
{
    TestFolder root;
    const std::string out = root / "url.txt";
    // sh -c SCRIPT $0 $1: the output file is $0, the URL $1.
    SetBrowserCommand({"/bin/sh", "-c", "printf %s \"$1\" > \"$0.part\" && mv \"$0.part\" \"$0\"", out});
    const std::string url = "https://example.com/a b?x=1&y=2;z=$(id)";
    EXPECT_TRUE(OpenURL(url));
    // The script writes to a .part file and renames it, so once this name exists its content is
    // complete.
    EXPECT_TRUE(Eventually([&] { return std::filesystem::exists(out); }));
    EXPECT_EQ(ReadFile(out), url);

    std::filesystem::remove(out);
    for (const char* bad : {"", "-oProxyCommand=evil", "--help"}) EXPECT_FALSE(OpenURL(bad)) << bad;

    SetBrowserCommand({"velvoraPrism-no-such-browser"});
    EXPECT_FALSE(OpenURL("https://example.com/"));
    SetBrowserCommand({});
    EXPECT_FALSE(std::filesystem::exists(out)) << "refused URLs never reached the command";
}
