/*
 * Checks where temporary files go, how they are named and protected, and which of them a later run
 * may delete. The fixture sets TMPDIR to a scratch folder, and UserTempFolder creates a per-user
 * folder inside it that CreateTempFile fills. The names link creation and cleanup: each created
 * file carries its process id, TempFileOwner reads it back, and RemoveStaleTempFiles uses such
 * marks to tell leftovers from files in use.
 */
#include "platform/TempFiles.h"

#include "platform/FileSystem.h"

#include "TestFolder.h"

#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <set>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace platform;
using namespace platform_test;

namespace {

class TempFilesTest : public ::testing::Test {
protected:
    TestFolder root;
    EnvGuard tmpdir{"TMPDIR", root.Path()};
    // Only the path is computed here. The folder does not exist yet, so a test can put a link or a
    // foreign folder in its place before the first UserTempFolder call.
    std::string expected = root / ("velvoraPrism-" + std::to_string(getuid()));
};

} // namespace

TEST_F(TempFilesTest, SystemFolderIsTmpdirWhenUsable)
{
    EXPECT_EQ(SystemTempFolder(), root.Path() + "/");
    // A relative path and a missing folder both fall back to /tmp/. The guard still restores the
    // value from before the test.
    setenv("TMPDIR", "relative/dir", 1);
    EXPECT_EQ(SystemTempFolder(), "/tmp/");
    setenv("TMPDIR", (root / "missing").c_str(), 1);
    EXPECT_EQ(SystemTempFolder(), "/tmp/");
}

TEST_F(TempFilesTest, UserFolderIsPrivateAndItsModeIsMended)
{
    EXPECT_EQ(UserTempFolder(), expected + "/");
    EXPECT_EQ(ModeOf(expected), 0700u);
    // The folder now exists with too wide a mode, so the next call has to repair it and not just
    // create it.
    ASSERT_EQ(chmod(expected.c_str(), 0777), 0);
    EXPECT_EQ(UserTempFolder(), expected + "/");
    EXPECT_EQ(ModeOf(expected), 0700u);
}

TEST_F(TempFilesTest, LinkInPlaceOfTheUserFolderIsNotFollowed)
{
    std::string target = root / "elsewhere";
    ASSERT_EQ(mkdir(target.c_str(), 0700), 0);
    ASSERT_EQ(symlink(target.c_str(), expected.c_str()), 0);
    std::string folder = UserTempFolder();
    ASSERT_FALSE(folder.empty());
    EXPECT_NE(folder, expected + "/");
    EXPECT_EQ(folder.rfind(root.Path() + "/", 0), 0u);
    struct stat st;
    // lstat is needed because stat would follow a link and report the folder behind it.
    ASSERT_EQ(lstat(folder.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    // Without this, each call could give another folder and scatter the files of one process.
    EXPECT_EQ(UserTempFolder(), folder) << "the replacement is kept for the process";

    std::string path;
    int fd = CreateTempFile("x", "", path);
    ASSERT_GE(fd, 0);
    close(fd);
    EXPECT_EQ(path.rfind(folder, 0), 0u);
    EXPECT_TRUE(std::filesystem::is_empty(target)) << "nothing went through the link";
}

TEST_F(TempFilesTest, FolderOfAnotherUserIsNotUsed)
{
    if (getuid() != 0) GTEST_SKIP() << "needs root to give a folder away";
    ASSERT_EQ(mkdir(expected.c_str(), 0700), 0);
    ASSERT_EQ(chown(expected.c_str(), 65534, 65534), 0);
    std::string folder = UserTempFolder();
    ASSERT_FALSE(folder.empty());
    EXPECT_NE(folder, expected + "/");
    struct stat st;
    ASSERT_EQ(lstat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, getuid());
    EXPECT_EQ(ModeOf(expected), 0700u) << "the other user's folder is left alone";
}

TEST_F(TempFilesTest, CreatesUniquePrivateFilesNamedAsAsked)
{
    std::set<std::string> paths;
    for (int i = 0; i < 50; ++i) {
        std::string path;
        int fd = CreateTempFile("vpTest", "tmp", path);
        ASSERT_GE(fd, 0);
        // Close-on-exec keeps the descriptor from leaking into programs this process starts.
        EXPECT_NE(fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
        EXPECT_EQ(write(fd, "x", 1), 1);
        close(fd);
        // The files stay on disk during the loop, and insert reports false for a path seen before.
        EXPECT_TRUE(paths.insert(path).second) << path;
        std::string name = path.substr(path.rfind('/') + 1);
        EXPECT_EQ(path.substr(0, path.rfind('/')), expected);
        EXPECT_EQ(name.rfind("vpTest", 0), 0u) << name;
        EXPECT_EQ(name.substr(name.size() - 4), ".tmp") << name;
        // Being longer than the 10 characters of "vpTest.tmp" proves that something unique stands
        // between prefix and extension.
        EXPECT_GT(name.size(), std::string("vpTest.tmp").size());
        EXPECT_EQ(ModeOf(path), 0600u);
    }
    std::string path;
    int fd = CreateTempFile("bare", "", path);
    ASSERT_GE(fd, 0);
    close(fd);
    // An empty extension must not leave a trailing dot either.
    EXPECT_EQ(path.substr(path.rfind('/') + 1).find('.'), std::string::npos) << path;
}

TEST_F(TempFilesTest, RefusesSlashesInPrefixOrExtension)
{
    const std::pair<const char*, const char*> bad[] = {{"../x", "tmp"}, {"a/b", ""}, {"ok", "t/mp"}, {"/abs", "tmp"}};
    for (auto [prefix, ext] : bad) {
        // The starting text makes it visible that a refusal clears the path as well as returning
        // -1.
        std::string path = "unchanged";
        EXPECT_EQ(CreateTempFile(prefix, ext, path), -1) << prefix << " " << ext;
        EXPECT_TRUE(path.empty());
    }
}

// The inflation of compressed files checks the room left in the temporary folder.
TEST_F(TempFilesTest, FreeBytesOfTheTemporaryFolder)
{
    EXPECT_GT(FreeBytes(UserTempFolder()), 0);
    // -1 stands for a folder that cannot be asked, so a caller must not take it for a byte count.
    EXPECT_EQ(FreeBytes(root / "missing"), -1);
    EXPECT_EQ(FreeBytes(""), -1);
}

TEST_F(TempFilesTest, TheOwnerMarkNamesTheProcessBeforeTheExtension)
{
    // A mark is '~' and decimal digits right before a single extension or the end of the name.
    // Missing digits, a stray letter or a second extension spoil it, as do 0, which is no owner,
    // and 99999999999, which does not fit a 32-bit int.
    const struct {
        const char* Name;
        int Owner; // 0: no mark
    } cases[] = {{"vmem-AbC123~4242.tmp", 4242},
                 {"bareXyZ~7", 7},
                 {"0SplashScreen~99.png", 99},
                 {"vmem-AbC123.tmp", 0},
                 {"x~.tmp", 0},
                 {"x~12a.tmp", 0},
                 {"x~12.tar.gz", 0},
                 {"x~0.tmp", 0},
                 {"x~99999999999.tmp", 0},
                 {"velvoraPrism_RUNNING.lock", 0}};
    for (const auto& c : cases) {
        int owner = 0;
        EXPECT_EQ(TempFileOwner(c.Name, owner), c.Owner != 0) << c.Name;
        if (c.Owner) EXPECT_EQ(owner, c.Owner) << c.Name;
    }
    std::string path;
    const int fd = CreateTempFile("vmem-", "tmp", path);
    ASSERT_GE(fd, 0);
    close(fd);
    int owner = 0;
    // Ties the parser to real names: what CreateTempFile writes must be readable here, or cleanup
    // could not recognise its own files.
    ASSERT_TRUE(TempFileOwner(path.substr(path.rfind('/') + 1), owner)) << path;
    EXPECT_EQ(owner, getpid());
}

// What a killed run left goes; the files of running processes, files without the mark,
// links and folders stay.
TEST_F(TempFilesTest, RemovesOnlyTheTemporariesOfProcessesThatNoLongerRun)
{
    const std::string folder = UserTempFolder();
    ASSERT_FALSE(folder.empty());
    // The parent is certain to be running and is not this process, so its id stands for another
    // live owner.
    const std::string ended = std::to_string(EndedProcessId()), running = std::to_string(getppid());
    std::string mine;
    const int fd = CreateTempFile("vmem-", "tmp", mine);
    ASSERT_GE(fd, 0);
    close(fd);
    const std::vector<std::string> stale = {"vmem-Old123~" + ended + ".tmp", "0BrushTileTool~" + ended + ".png",
                                            "Qw12Er~" + ended + ".DAT"};
    const std::vector<std::string> kept = {mine.substr(mine.rfind('/') + 1), "vmem-Other1~" + running + ".tmp",
                                           "velvoraPrism_RUNNING.lock", "vmem-NoMark1.tmp"};
    for (const std::string& name : stale) std::ofstream(folder + name) << "left";
    // Append mode creates the missing files but does not truncate the one CreateTempFile already
    // made.
    for (const std::string& name : kept) std::ofstream(folder + name, std::ios::app) << "kept";
    // The link and the folder below carry the ended process's id, so only their type can save
    // them.
    ASSERT_EQ(symlink((folder + "vmem-NoMark1.tmp").c_str(), (folder + "link~" + ended + ".tmp").c_str()), 0);
    ASSERT_EQ(mkdir((folder + "folder~" + ended).c_str(), 0700), 0);

    EXPECT_EQ(RemoveStaleTempFiles(), int(stale.size()));
    for (const std::string& name : stale) EXPECT_FALSE(FileExists(folder + name)) << name;
    for (const std::string& name : kept) EXPECT_TRUE(FileExists(folder + name)) << name;
    struct stat st;
    // lstat looks at the link itself, so the check does not depend on its target.
    EXPECT_EQ(lstat((folder + "link~" + ended + ".tmp").c_str(), &st), 0);
    EXPECT_EQ(lstat((folder + "folder~" + ended).c_str(), &st), 0);
}
