/*
 * Runs NamedInstanceLock against real lock files in a scratch folder, with several lock objects in
 * one process playing the rival holders. The fixture points XDG_RUNTIME_DIR and TMPDIR into that
 * folder, so a test may change either variable and the guards restore the old values. The tests
 * cover exclusion between holders, the mapping from a name to a file name, the choice of folder,
 * and the moment the file disappears.
 */
#include "platform/InstanceLock.h"

#include "platform/FileSystem.h"

#include "TestFolder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace platform;
using namespace platform_test;

namespace {

class InstanceLockTest : public ::testing::Test {
protected:
    // Order matters: runtime and both guards are built from root, and destruction runs in reverse,
    // so the environment is restored before the folder is deleted.
    TestFolder root;
    std::string runtime = root / "run";
    EnvGuard tmpdir{"TMPDIR", root.Path()};
    EnvGuard xdg{"XDG_RUNTIME_DIR", runtime};
    // The mode must be private. A runtime folder with mode 0777 is passed over for the user temp
    // folder, which would change the paths the tests expect.
    void SetUp() override { ASSERT_EQ(mkdir(runtime.c_str(), 0700), 0); }
};

} // namespace

TEST_F(InstanceLockTest, SecondHolderIsRefusedUntilTheFirstLetsGo)
{
    NamedInstanceLock first, second;
    ASSERT_TRUE(first.Acquire("velvoraPrism_RUNNING"));
    EXPECT_TRUE(first.IsHeld());
    EXPECT_EQ(first.Path(), runtime + "/velvoraPrism_RUNNING.lock");
    EXPECT_FALSE(second.Acquire("velvoraPrism_RUNNING"));
    EXPECT_FALSE(second.IsHeld());
    EXPECT_TRUE(first.Acquire("velvoraPrism_RUNNING")) << "holding it already";
    EXPECT_TRUE(second.Acquire("other_RUNNING")) << "other names are independent";

    first.Release();
    EXPECT_FALSE(first.IsHeld());
    // The scoped lock below can take other_RUNNING only because this call gave it up.
    ASSERT_TRUE(second.Acquire("velvoraPrism_RUNNING")); // lets go of other_RUNNING
    {
        NamedInstanceLock scoped;
        EXPECT_FALSE(scoped.Acquire("velvoraPrism_RUNNING"));
        EXPECT_TRUE(scoped.Acquire("other_RUNNING"));
    }
    EXPECT_TRUE(first.Acquire("other_RUNNING")) << "the destructor released it";
    EXPECT_FALSE(first.Acquire("")) << "an empty name is refused";
}

TEST_F(InstanceLockTest, NamesBecomeSafeFileNamesInsideTheFolder)
{
    // A leading dot and each slash, backslash or space become underscores, while later dots stay.
    // So ".." turns into "_." and, with ".lock" added, "_..lock".
    const std::pair<std::string, std::string> cases[] = {
        {"velvoraPrism_RUNNING", "velvoraPrism_RUNNING.lock"},
        {"../../etc/passwd", "_._.._etc_passwd.lock"},
        {"..", "_..lock"},
        {"a b/c\\d", "a_b_c_d.lock"},
    };
    for (const auto& [name, file] : cases) EXPECT_EQ(NamedInstanceLock::LockFileName(name), file);

    // The names differ only in their 300th character, so plainly cutting them to fit the 255-byte
    // limit would make two names share one lock.
    std::string a(300, 'x'), b = a;
    b.back() = 'y';
    std::string fa = NamedInstanceLock::LockFileName(a), fb = NamedInstanceLock::LockFileName(b);
    EXPECT_LE(fa.size(), 255u);
    EXPECT_NE(fa, fb) << "shortened names stay distinct";

    NamedInstanceLock lock;
    ASSERT_TRUE(lock.Acquire("../../escape"));
    // rfind with position 0 is a starts-with test. The next check finds no further slash, so the
    // file lies directly in the runtime folder.
    EXPECT_EQ(lock.Path().rfind(runtime + "/", 0), 0u);
    EXPECT_EQ(lock.Path().find('/', runtime.size() + 1), std::string::npos);
    EXPECT_EQ(ModeOf(lock.Path()), 0600u);
}

TEST_F(InstanceLockTest, UnusableRuntimeFolderFallsBackToTheUserTempFolder)
{
    std::string userTemp = root / ("velvoraPrism-" + std::to_string(getuid())) + "/";
    for (const char* bad : {"relative", "/nonexistent-vp-runtime"}) {
        setenv("XDG_RUNTIME_DIR", bad, 1);
        EXPECT_EQ(NamedInstanceLock::LockFolder(), userTemp) << bad;
    }
    ASSERT_EQ(chmod(runtime.c_str(), 0777), 0);
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    EXPECT_EQ(NamedInstanceLock::LockFolder(), userTemp) << "open to others";
    unsetenv("XDG_RUNTIME_DIR");
    NamedInstanceLock lock;
    ASSERT_TRUE(lock.Acquire("velvoraPrism_RUNNING"));
    EXPECT_EQ(lock.Path(), userTemp + "velvoraPrism_RUNNING.lock");
}

TEST_F(InstanceLockTest, TheLockFileGoesWithItsHolderButNotAnotherHoldersFile)
{
    std::string path;
    {
        NamedInstanceLock lock;
        ASSERT_TRUE(lock.Acquire("velvoraPrism_RUNNING"));
        path = lock.Path();
        EXPECT_TRUE(FileExists(path));
        lock.Release();
        EXPECT_FALSE(FileExists(path)) << "released";
        ASSERT_TRUE(lock.Acquire("velvoraPrism_RUNNING"));
        EXPECT_TRUE(FileExists(path));
    }
    EXPECT_FALSE(FileExists(path)) << "destroyed";

    // The file of a holder was removed behind its back and another holder made a new one:
    // the first one's release leaves the second one's file and lock alone.
    NamedInstanceLock first, second, third;
    ASSERT_TRUE(first.Acquire("velvoraPrism_RUNNING"));
    // unlink removes only the name, so first still counts as a holder while second creates a new
    // file at the same path.
    ASSERT_EQ(unlink(path.c_str()), 0);
    ASSERT_TRUE(second.Acquire("velvoraPrism_RUNNING"));
    first.Release();
    EXPECT_TRUE(FileExists(path));
    // The file's existence alone would not show that it is still locked; the refusal of third
    // does.
    EXPECT_FALSE(third.Acquire("velvoraPrism_RUNNING")) << "the second holder's lock went";
    second.Release();
    EXPECT_FALSE(FileExists(path));
}
