/*
 * Compares the word-size answers with a table of machine names, the pointer size and uname, and
 * checks that the monotonic clock does not run backwards.
 */
#include "platform/SystemInfo.h"

#include "platform/Clock.h"

#include <gtest/gtest.h>
#include <sys/utsname.h>

using namespace platform;

TEST(SystemInfo, MachineNamesAreSortedByWordSize)
{
    // Looking for a final "64" would not do: ppc64le has it in the middle and s390x lacks it.
    struct Case {
        const char* machine;
        bool is64;
    } cases[] = {{"x86_64", true},  {"aarch64", true}, {"ppc64le", true}, {"ppc64", true},
                 {"s390x", true},   {"riscv64", true}, {"mips64", true},  {"i686", false},
                 {"i386", false},   {"armv7l", false}, {"ppc", false},    {"s390", false},
                 {"riscv32", false}, {"", false}};
    for (const Case& c : cases) EXPECT_EQ(IsMachine64Bit(c.machine), c.is64) << c.machine;
}

TEST(SystemInfo, ProcessAndSystemAgreeWithTheBuild)
{
    EXPECT_EQ(Is64BitProcess(), sizeof(void*) == 8);
    if (Is64BitProcess()) {
        EXPECT_TRUE(Is64BitSystem()) << "a 64-bit process needs a 64-bit kernel";
    }
    utsname u{};
    ASSERT_EQ(uname(&u), 0);
    // Checked one way only, since a 64-bit kernel can report a 32-bit machine name to a process.
    if (IsMachine64Bit(u.machine)) {
        EXPECT_TRUE(Is64BitSystem());
    }
}

TEST(Clock, MonotonicSecondsNeverGoesBack)
{
    double last = MonotonicSeconds();
    EXPECT_GT(last, 0.0);
    for (int i = 0; i < 10000; ++i) {
        double now = MonotonicSeconds();
        ASSERT_GE(now, last);
        last = now;
    }
}
