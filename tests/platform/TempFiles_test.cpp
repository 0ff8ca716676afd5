#include "platform/TempFiles.h"

#include "platform/FileSystem.h"

#include "TestFolder.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <set>
#include <unistd.h>

using namespace platform;
using namespace platform_test;

namespace {

class TempFilesTest : public ::testing::Test {
protected:
    TestFolder root;
    EnvGuard tmpdir{"TMPDIR", root.Path()};
    std::string expected = root / ("velvoraPrism-" + std::to_string(getuid()));
};

} // namespace

TEST_F(TempFilesTest, SystemFolderIsTmpdirWhenUsable)
{
    EXPECT_EQ(SystemTempFolder(), root.Path() + "/");
    setenv("TMPDIR", "relative/dir", 1);
    EXPECT_EQ(SystemTempFolder(), "/tmp/");
    setenv("TMPDIR", (root / "missing").c_str(), 1);
    EXPECT_EQ(SystemTempFolder(), "/tmp/");
}

TEST_F(TempFilesTest, UserFolderIsPrivateAndItsModeIsMended)
{
    EXPECT_EQ(UserTempFolder(), expected + "/");
    EXPECT_EQ(ModeOf(expected), 0700u);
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
    ASSERT_EQ(lstat(folder.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0700u);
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
        EXPECT_NE(fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
        EXPECT_EQ(write(fd, "x", 1), 1);
        close(fd);
        EXPECT_TRUE(paths.insert(path).second) << path;
        std::string name = path.substr(path.rfind('/') + 1);
        EXPECT_EQ(path.substr(0, path.rfind('/')), expected);
        EXPECT_EQ(name.rfind("vpTest", 0), 0u) << name;
        EXPECT_EQ(name.substr(name.size() - 4), ".tmp") << name;
        EXPECT_GT(name.size(), std::string("vpTest.tmp").size());
        EXPECT_EQ(ModeOf(path), 0600u);
    }
    std::string path;
    int fd = CreateTempFile("bare", "", path);
    ASSERT_GE(fd, 0);
    close(fd);
    EXPECT_EQ(path.substr(path.rfind('/') + 1).find('.'), std::string::npos) << path;
}

TEST_F(TempFilesTest, RefusesSlashesInPrefixOrExtension)
{
    const std::pair<const char*, const char*> bad[] = {{"../x", "tmp"}, {"a/b", ""}, {"ok", "t/mp"}, {"/abs", "tmp"}};
    for (auto [prefix, ext] : bad) {
        std::string path = "unchanged";
        EXPECT_EQ(CreateTempFile(prefix, ext, path), -1) << prefix << " " << ext;
        EXPECT_TRUE(path.empty());
    }
}

// The inflation of compressed files checks the room left in the temporary folder.
TEST_F(TempFilesTest, FreeBytesOfTheTemporaryFolder)
{
    EXPECT_GT(FreeBytes(UserTempFolder()), 0);
    EXPECT_EQ(FreeBytes(root / "missing"), -1);
    EXPECT_EQ(FreeBytes(""), -1);
}
