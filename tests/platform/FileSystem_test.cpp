#include "platform/FileSystem.h"

#include "TestFolder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

using namespace platform;
using namespace platform_test;

// Only a regular file (or a link to one) opens: a FIFO is refused at once, not waited on
// for a writer, and a device, a folder or a link to a device are refused too.
TEST(FileSystemTest, OnlyRegularFilesOpenForReadingAndNothingElseIsWaitedOn)
{
    TestFolder t;
    std::ofstream(t / "file.txt") << "text";
    ASSERT_EQ(symlink((t / "file.txt").c_str(), (t / "link.txt").c_str()), 0);
    ASSERT_EQ(mkfifo((t / "fifo").c_str(), 0600), 0);
    ASSERT_EQ(symlink("/dev/zero", (t / "zero").c_str()), 0);
    const struct {
        std::string Path;
        bool Opens;
        int Error;
    } cases[] = {{t / "file.txt", true, 0},     {t / "link.txt", true, 0},    {t / "fifo", false, EINVAL},
                 {t / "zero", false, EINVAL},   {"/dev/zero", false, EINVAL}, {t.Path(), false, EINVAL},
                 {t / "missing", false, ENOENT}};
    for (const auto& c : cases) {
        errno = 0;
        std::FILE* file = OpenRegularFileForReading(c.Path);
        EXPECT_EQ(file != nullptr, c.Opens) << c.Path;
        if (file) {
            char text[8] = {};
            EXPECT_EQ(std::fread(text, 1, sizeof text, file), 4u) << c.Path;
            EXPECT_STREQ(text, "text");
            std::fclose(file);
        } else {
            EXPECT_EQ(errno, c.Error) << c.Path;
        }
    }
}
