#include "platform/FileSystem.h"

#include "TestFolder.h"
#include "tests/support/NonRegularFiles.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

using namespace platform;
using namespace platform_test;

// A log is written in place only into a regular file (or a link to one), or a new one:
// what else is under the name is neither waited on (a FIFO without a reader) nor written.
TEST(FileSystemTest, OnlyRegularFilesOpenForWritingInPlace)
{
    TestFolder t;
    std::ofstream(t / "log.txt") << "old\n";
    ASSERT_EQ(symlink((t / "log.txt").c_str(), (t / "link.txt").c_str()), 0);
    for (const bool append : {true, false}) {
        SCOPED_TRACE(append ? "append" : "truncate");
        for (const char* name : {"log.txt", "link.txt", "new.txt"}) {
            std::FILE* file = OpenRegularFileForWriting(t / name, append);
            ASSERT_NE(file, nullptr) << name;
            std::fputs("line\n", file);
            std::fclose(file);
        }
        EXPECT_EQ(ReadFile(t / "log.txt"), append ? "old\nline\nline\n" : "line\n");
        EXPECT_TRUE(std::filesystem::is_symlink(t / "link.txt"));
        for (const non_regular_files::Kind kind : non_regular_files::AllKinds()) {
            SCOPED_TRACE(non_regular_files::KindName(kind));
            const std::string path =
                t / (std::string("special-") + (append ? "a-" : "t-") + non_regular_files::KindName(kind));
            if (!non_regular_files::Make(kind, path)) continue; // a device node needs root
            errno = 0;
            EXPECT_EQ(OpenRegularFileForWriting(path, append), nullptr);
            EXPECT_EQ(errno, EINVAL);
            EXPECT_TRUE(non_regular_files::StillThere(kind, path));
        }
        std::filesystem::remove(t / "new.txt");
    }
}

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
