#include "platform/AtomicFile.h"

#include "tests/platform/TestFolder.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/NonRegularFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using platform::AtomicFile;
using platform_test::FolderNames;
using platform_test::ModeOf;
using platform_test::ReadFile;
using platform_test::TestFolder;
namespace fs = std::filesystem;

void WriteFile(const std::string& path, const std::string& content)
{
    std::ofstream(path, std::ios::binary) << content;
}

bool WriteAll(AtomicFile& out, const std::string& content)
{
    return out.IsOpen() && std::fwrite(content.data(), 1, content.size(), out.GetFile()) == content.size();
}

TEST(AtomicFile, ReplacesTheTargetKeepingItsPermissions)
{
    TestFolder t;
    const std::string target = t / "settings.ini";
    WriteFile(target, "old content that is longer than the new one");
    fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    {
        AtomicFile out(target);
        ASSERT_TRUE(WriteAll(out, "new"));
        EXPECT_EQ(ModeOf(out.GetTempPath()), 0600u) << "private while it fills";
        EXPECT_EQ(ReadFile(target), "old content that is longer than the new one") << "untouched until the commit";
        EXPECT_TRUE(out.Commit());
    }
    EXPECT_EQ(ReadFile(target), "new");
    EXPECT_EQ(ModeOf(target), 0640u);
    EXPECT_EQ(FolderNames(t.Path()), std::vector<std::string>{"settings.ini"});

    // A new file gets what a plain create gives; a name at the length limit still works.
    const std::string plain = t / "plain", fresh = t / std::string(255, 'f');
    std::fclose(std::fopen(plain.c_str(), "w"));
    AtomicFile out(fresh);
    ASSERT_TRUE(WriteAll(out, "x"));
    ASSERT_TRUE(out.Commit());
    EXPECT_EQ(ModeOf(fresh), ModeOf(plain));
}

TEST(AtomicFile, AFailedOrAbandonedWriteLeavesTheOldFileByteForByte)
{
    TestFolder t;
    const std::string target = t / "keep.dat";
    std::string old(3000, '\0');
    for (size_t i = 0; i < old.size(); ++i) old[i] = static_cast<char>(i * 7);
    WriteFile(target, old);
    const std::string bigger(8000, 'n');

    {
        // The disk fills up half way through the new content.
        FileSizeLimit limit(1000);
        if (!limit.IsActive()) GTEST_SKIP() << "the file size limit cannot be lowered here";
        AtomicFile out(target);
        ASSERT_TRUE(out.IsOpen());
        std::fwrite(bigger.data(), 1, bigger.size(), out.GetFile());
        EXPECT_FALSE(out.Commit());
    }
    EXPECT_EQ(ReadFile(target), old);
    EXPECT_EQ(FolderNames(t.Path()), std::vector<std::string>{"keep.dat"});

    {
        AtomicFile out(target);
        ASSERT_TRUE(WriteAll(out, bigger));
    } // never committed
    EXPECT_EQ(ReadFile(target), old);
    EXPECT_EQ(FolderNames(t.Path()), std::vector<std::string>{"keep.dat"});

    AtomicFile nowhere(t / "missing/keep.dat");
    EXPECT_FALSE(nowhere.IsOpen());
    EXPECT_FALSE(nowhere.Commit());
}

// A killed save leaves ".<name>.<pid>-<n>.tmp" beside the project; the next save of that
// file removes it when its process no longer runs, and nothing it did not name so.
TEST(AtomicFile, AWriteRemovesWhatAKilledWriteOfItsTargetLeft)
{
    TestFolder t;
    const std::string ended = std::to_string(platform_test::EndedProcessId()), running = std::to_string(getppid());
    const std::vector<std::string> stale = {".figure.velvoraPrism." + ended + "-0.tmp",
                                            ".figure.velvoraPrism." + ended + "-17.tmp"};
    const std::vector<std::string> kept = {
        ".figure.velvoraPrism." + running + "-0.tmp", // a save of a program still running
        ".other.velvoraPrism." + ended + "-0.tmp",    // another file's
        ".figure.velvoraPrism." + ended + "-x.tmp",   // not named by a save
        ".figure.velvoraPrism." + ended + ".tmp",       "figure.velvoraPrism." + ended + "-0.tmp",
        ".figure.velvoraPrism." + ended + "-0.tmp.keep"};
    for (const std::string& name : stale) WriteFile(t / name, "left");
    for (const std::string& name : kept) WriteFile(t / name, "kept");
    const std::string link = t / (".figure.velvoraPrism." + ended + "-3.tmp");
    fs::create_symlink(t / "figure.velvoraPrism", link);

    AtomicFile out(t / "figure.velvoraPrism");
    ASSERT_TRUE(WriteAll(out, "saved"));
    ASSERT_TRUE(out.Commit());
    for (const std::string& name : stale) EXPECT_FALSE(fs::exists(t / name)) << name;
    for (const std::string& name : kept) EXPECT_TRUE(fs::exists(t / name)) << name;
    EXPECT_TRUE(fs::is_symlink(link));
}

TEST(AtomicFile, ALinkedTargetStaysALink)
{
    TestFolder t;
    fs::create_directory(t / "real");
    WriteFile(t / "real/file.txt", "old");
    fs::create_symlink(t / "real/file.txt", t / "link.txt");
    AtomicFile out(t / "link.txt");
    ASSERT_TRUE(WriteAll(out, "new"));
    ASSERT_TRUE(out.Commit());
    EXPECT_TRUE(fs::is_symlink(t / "link.txt"));
    EXPECT_EQ(ReadFile(t / "real/file.txt"), "new");
    EXPECT_EQ(FolderNames(t / "real"), std::vector<std::string>{"file.txt"});
}

// Only a regular file is replaced. Whatever else is in the way, or at the end of a link,
// stays as it was, nothing is written beside it, and the refusal says what is in the way.
TEST(AtomicFile, RefusesToReplaceWhatIsNotARegularFile)
{
    for (const non_regular_files::Kind kind : non_regular_files::AllKinds()) {
        SCOPED_TRACE(non_regular_files::KindName(kind));
        TestFolder t;
        const std::string target = t / "settings.ini";
        if (!non_regular_files::Make(kind, target)) {
            ASSERT_TRUE(kind == non_regular_files::Kind::Device || kind == non_regular_files::Kind::LinkToDevice);
            continue; // a device node needs root
        }
        const std::vector<std::string> before = FolderNames(t.Path());
        AtomicFile out(target);
        EXPECT_FALSE(out.IsOpen());
        EXPECT_EQ(out.GetRefusal(), non_regular_files::Refusal(kind, target));
        EXPECT_EQ(platform::ReplacementRefusal(target), out.GetRefusal());
        EXPECT_EQ(out.GetFile(), nullptr);
        EXPECT_FALSE(out.Commit());
        EXPECT_TRUE(non_regular_files::StillThere(kind, target));
        EXPECT_EQ(FolderNames(t.Path()), before);
    }
}

// A target that becomes a FIFO while the new content is written is not replaced either.
TEST(AtomicFile, ATargetThatBecameAFifoMeanwhileIsNotReplaced)
{
    TestFolder t;
    const std::string target = t / "project.velvoraPrism";
    WriteFile(target, "old");
    AtomicFile out(target);
    ASSERT_TRUE(WriteAll(out, "new"));
    fs::remove(target);
    ASSERT_TRUE(non_regular_files::Make(non_regular_files::Kind::Fifo, target));
    EXPECT_FALSE(out.Commit());
    EXPECT_EQ(out.GetRefusal(), "it is not a regular file");
    EXPECT_TRUE(non_regular_files::StillThere(non_regular_files::Kind::Fifo, target));
    EXPECT_EQ(FolderNames(t.Path()), std::vector<std::string>{"project.velvoraPrism"});
}

// What may be replaced: a regular file, a link to one, a name not yet taken and a link to
// nothing (the link itself then becomes the file).
TEST(AtomicFile, RegularFilesNewNamesAndDanglingLinksAreNotRefused)
{
    TestFolder t;
    WriteFile(t / "file", "old");
    fs::create_symlink(t / "file", t / "link");
    fs::create_symlink(t / "nothing", t / "dangling");
    for (const char* name : {"file", "link", "new", "dangling"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(platform::ReplacementRefusal(t / name), "");
        AtomicFile out(t / name);
        ASSERT_TRUE(WriteAll(out, name));
        EXPECT_TRUE(out.Commit());
        EXPECT_EQ(ReadFile(t / name), name);
    }
    EXPECT_TRUE(fs::is_symlink(t / "link"));
    EXPECT_EQ(ReadFile(t / "file"), "link");
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(t / "dangling")));
}

} // namespace
