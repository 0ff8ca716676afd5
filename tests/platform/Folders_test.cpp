/*
 * Checks how the per-user folders are derived from HOME, XDG_CONFIG_HOME and user-dirs.dirs, and
 * how the running program's path is found. The fixture points both variables into a temporary
 * tree, which each test then alters step by step, so later expectations depend on earlier folders
 * and files. Folder results are expected to end in a slash.
 */
#include "platform/Folders.h"

#include "TestFolder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace platform;
using namespace platform_test;

namespace {

// Members initialise in declaration order: root must come before the paths built from it, and
// those before the guards that take them. SetUp creates only home; config stays absent so that
// UserFolder has a parent to create.
class FoldersTest : public ::testing::Test {
protected:
    TestFolder root;
    std::string home = root / "home";
    std::string config = root / "cfg";
    EnvGuard homeVar{"HOME", home};
    EnvGuard xdg{"XDG_CONFIG_HOME", config};
    void SetUp() override { ASSERT_EQ(mkdir(home.c_str(), 0700), 0); }
};

} // namespace

TEST_F(FoldersTest, ConfigBaseFollowsXdgElseHome)
{
    EXPECT_EQ(HomeFolder(), home + "/");
    EXPECT_EQ(UserConfigBase(), config + "/");
    setenv("XDG_CONFIG_HOME", "relative/cfg", 1);
    EXPECT_EQ(UserConfigBase(), home + "/.config/");
    unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(UserConfigBase(), home + "/.config/");
    // Without HOME the result depends on the account running the test, so only its form is
    // checked.
    unsetenv("HOME");
    EXPECT_FALSE(HomeFolder().empty()) << "the password database knows the home";
    EXPECT_EQ(HomeFolder().back(), '/');
}

TEST_F(FoldersTest, UserFolderIsCreatedPrivateWithItsParents)
{
    std::string folder = UserFolder("velvoraPrism");
    EXPECT_EQ(folder, config + "/velvoraPrism/");
    EXPECT_EQ(ModeOf(config + "/velvoraPrism"), 0700u);
    EXPECT_EQ(ModeOf(config), 0700u);
    EXPECT_EQ(UserFolder("velvoraPrism"), folder) << "an existing folder is reused";
    for (const char* bad : {"", ".", "..", "../escape", "a/b"}) EXPECT_EQ(UserFolder(bad), "") << bad;
    // Appended unchecked to root/cfg/, "../escape" would land here.
    EXPECT_FALSE(std::filesystem::exists(root / "escape"));
}

TEST_F(FoldersTest, DocumentsFromUserDirsElseDocumentsElseHome)
{
    EXPECT_EQ(DocumentsFolder(), home + "/");
    ASSERT_EQ(mkdir((home + "/Documents").c_str(), 0700), 0);
    EXPECT_EQ(DocumentsFolder(), home + "/Documents/");

    ASSERT_EQ(mkdir(config.c_str(), 0700), 0);
    ASSERT_EQ(mkdir((home + "/My Papers").c_str(), 0700), 0);
    {
        // The inner scope closes the stream, flushing the entries before DocumentsFolder reads
        // them; each later block truncates the file and starts afresh.
        std::ofstream dirs(config + "/user-dirs.dirs");
        dirs << "# written by a test\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
                "XDG_DOCUMENTS_DIR=\"$HOME/My Papers\"\n";
    }
    EXPECT_EQ(DocumentsFolder(), home + "/My Papers/");
    {
        std::ofstream dirs(config + "/user-dirs.dirs");
        dirs << "XDG_DOCUMENTS_DIR=\"" << root.Path() << "\"\n";
    }
    EXPECT_EQ(DocumentsFolder(), root.Path() + "/") << "an absolute path";
    {
        std::ofstream dirs(config + "/user-dirs.dirs");
        dirs << "XDG_DOCUMENTS_DIR=\"$HOME/Missing\"\n";
    }
    EXPECT_EQ(DocumentsFolder(), home + "/Documents/") << "a folder that does not exist is passed over";
}

TEST(Folders, ExecutableIsThisTestProgram)
{
    std::string path = ExecutablePath();
    ASSERT_FALSE(path.empty());
    EXPECT_EQ(path[0], '/');
    // Tied to the name of the built test binary; renaming that breaks this check.
    EXPECT_EQ(path.substr(path.rfind('/') + 1), "platform_tests");
    EXPECT_EQ(ExecutableFolder(), path.substr(0, path.rfind('/') + 1));
}
