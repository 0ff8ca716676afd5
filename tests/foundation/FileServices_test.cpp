// Map of this file:
//   text lines
//   wildcards
//   folders
//   files and names
//   folder walks
//   missing files
//   start-up
#include "foundation/FileServices.h"

#include "foundation/TWEMSystem.h"
#include "host/TWEMHost.h"
#include "tests/foundation/ScriptedSystem.h"
#include "tests/platform/TestFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

using foundation_test::ScriptedSystem;
using platform_test::EnvGuard;
using platform_test::FolderNames;
using platform_test::ModeOf;
using platform_test::ReadFile;
using platform_test::TestFolder;
namespace fs = std::filesystem;

// Creates missing parent folders first. The stream is a temporary, so the file is flushed and
// closed when the statement ends and can be read at once. The default content serves tests that
// only need the file to exist.
void WriteFile(const std::string& path, const std::string& content = "x")
{
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << content;
}

// ==== text lines ====

struct FileCloser {
    // unique_ptr does not call its deleter for null, so fclose is not reached with a null pointer.
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// tmpfile opens in binary update mode, so CR and NUL bytes go through unchanged, and the file
// vanishes when closed. The rewind is needed both to start at the first byte and to switch from
// writing to reading.
FilePtr FileWith(const std::string& bytes)
{
    FilePtr file(std::tmpfile());
    std::fwrite(bytes.data(), 1, bytes.size(), file.get());
    std::rewind(file.get());
    return file;
}

TEST(ReadTextLine, SizedFormReturnsPiecesAndHandlesLineEnds)
{
    using namespace std::string_literals;
    // The size counts a terminator as in fgets, so 5 allows pieces of four characters: abcdefg
    // comes back as abcd and efg. Bytes with NULs inside use the s suffix, because a plain literal
    // would be cut at the first NUL. Dropped NULs take no room: with size 4, ab, two NULs and cd
    // give abc and then d.
    struct Case {
        std::string bytes;
        size_t size;
        std::vector<std::string> lines;
    } cases[] = {
        {"abcdefg", 5, {"abcd", "efg"}},
        {"abcd\nefgh", 5, {"abcd", "efgh"}}, // exactly size - 1: no empty piece after it
        {"abcd", 5, {"abcd"}},
        {"a\r\n\r\nb", 100, {"a", "", "b"}},
        {"a\n\rb", 100, {"a", "b"}},
        {"a\n\nb\n", 100, {"a", "", "b"}},
        {"caf\xC3\xA9.png\r\n", 100, {"caf\xC3\xA9.png"}}, // bytes above 127 are kept
        {"ab\xE9" "c", 100, {"ab\xE9" "c"}},
        {"a\0b"s, 100, {"ab"}},                             // NUL dropped and not counted
        {"ab\0\0cd"s, 4, {"abc", "d"}},
        {"a\0\r\0\n\0b\0\r\0\n\0"s, 100, {"a", "b"}},             // UTF-16 LE: one line end each
        {"\0a\0\r\0\n\0b"s, 100, {"a", "b"}},                    // UTF-16 BE
        {"a\r\0\0\0\0\nb"s, 100, {"a", "", "b"}},                // more NULs than a character's
    };
    for (const Case& c : cases) {
        FilePtr file = FileWith(c.bytes);
        std::vector<std::string> lines;
        std::string line;
        // This form returns the text and no end signal, so the loop relies on feof. The reader
        // therefore has to reach the end of the file while returning the last piece, or a case
        // would gain an empty line. The guard stops a reader that makes no progress.
        for (int guard = 0; guard < 20 && !std::feof(file.get()); ++guard)
            lines.push_back(ReadTextLine(line, c.size, file.get()));
        EXPECT_EQ(lines, c.lines) << c.bytes;
    }
}

// The bounded form gives up inside a line past the bound, its NUL bytes counted, so that
// a stream of NULs ends too.
TEST(ReadTextLine, BoundedFormRefusesALineLongerThanTheBound)
{
    using namespace std::string_literals;
    // The line end before the NULs takes three of them as a wide character's padding.
    FilePtr file = FileWith("abcd\nabcde\n"s + std::string(12, '\0') + "\r\nx");
    // With bound 4, abcd just fits. The next line, abcde, is refused after four characters, and
    // the following read picks up at the e.
    std::string line;
    EXPECT_EQ(ReadTextLine(file.get(), line, 4), TextLineRead::Line);
    EXPECT_EQ(line, "abcd");
    EXPECT_EQ(ReadTextLine(file.get(), line, 4), TextLineRead::TooLong);
    EXPECT_EQ(ReadTextLine(file.get(), line, 4), TextLineRead::Line) << "the rest of that line";
    EXPECT_EQ(line, "e");
    // Of the twelve NULs, three went with the line end before them, which leaves nine. Bound 8 is
    // passed after eight of them; the next read finds the last NUL and the line end and returns an
    // empty line.
    EXPECT_EQ(ReadTextLine(file.get(), line, 8), TextLineRead::TooLong);
    EXPECT_EQ(ReadTextLine(file.get(), line, 8), TextLineRead::Line);
    EXPECT_EQ(line, "");
    EXPECT_EQ(ReadTextLine(file.get(), line, 8), TextLineRead::Line);
    EXPECT_EQ(line, "x");
    EXPECT_EQ(ReadTextLine(file.get(), line, 8), TextLineRead::End);
}

TEST(ReadTextLine, WholeFormReadsLinesOfAnyLength)
{
    // Far longer than the sizes in the tests above, to show that this form does not split lines.
    const std::string longLine(5000, 'k');
    // An empty file has no lines, while a lone line end makes one empty line. A line end at the
    // very end adds nothing after it. The last case gives its length because of the NUL inside.
    struct Case {
        std::string bytes;
        std::vector<std::string> lines;
    } cases[] = {
        {longLine + "\r\nnext", {longLine, "next"}},
        {"", {}},
        {"\n", {""}},
        {"a\r\n\r\nb\n", {"a", "", "b"}},
        {"a\n\rb\r", {"a", "b"}},
        {std::string("x\0y\xE9", 4), {"xy\xE9"}},
    };
    for (const Case& c : cases) {
        FilePtr file = FileWith(c.bytes);
        std::vector<std::string> lines;
        std::string line;
        while (ReadTextLine(file.get(), line)) lines.push_back(line);
        EXPECT_EQ(lines, c.lines);
        // A further call at the end must still return false and not produce an empty line.
        EXPECT_FALSE(ReadTextLine(file.get(), line));
    }
}

// ==== wildcards ====

TEST(MatchWildcard, Table)
{
    // A question mark takes exactly one character, so a?c rejects ac. A star may take none, so a**
    // accepts a. The pattern has to cover the whole text. The dot is an ordinary character: *.*
    // does not match a name without one, unlike the old DOS habit.
    struct Case {
        const char* pattern;
        const char* text;
        bool matchCase;
        bool expected;
    } cases[] = {
        {"*.PNG", "photo.png", false, true},  {"*.PNG", "photo.png", true, false},
        {"a?c", "ac", false, false},          {"a?c", "abc", false, true},
        {"*", "", false, true},               {"", "", false, true},
        {"", "a", false, false},              {"?", "", false, false},
        {"a*b*c", "aXbYbZc", true, true},     {"a*b", "a", false, false},
        {"*a", "bbba", true, true},           {"*x*", "abc", false, false},
        {"a**", "a", true, true},             {"*.tar.gz", "x.tar.gz", true, true},
        {"*.*", "noextension", false, false}, {"photo.png", "PHOTO.PNG", false, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MatchWildcard(c.pattern, c.text, c.matchCase), c.expected) << c.pattern << " / " << c.text;
}

// ==== folders ====

TEST(GetDataFolder, FoundUpwardByDataAnchorInAnyCase)
{
    TestFolder t;
    const std::string root = t.Path() + "/";
    // Three trees: A has the anchor two levels above its bin folder, L has it under a lower-case
    // data folder, and N has a Data folder without the anchor, which must not count.
    WriteFile(root + "A/Data/anchor.dat");
    WriteFile(root + "L/data/anchor.dat");
    WriteFile(root + "N/Data/other.dat");
    fs::create_directories(root + "A/B/bin");
    fs::create_directories(root + "L/bin");
    fs::create_directories(root + "N/B/bin");

    // The start may come with or without its final slash and may itself be the folder looked for.
    // The result ends in a slash each time.
    struct Case {
        std::string start;
        std::string expected;
    } cases[] = {
        {root + "A/B/bin/", root + "A/"},
        {root + "A/B/bin", root + "A/"},
        {root + "A/", root + "A/"},
        {root + "L/bin/", root + "L/"},
        {root + "N/B/bin/", root + "N/B/bin/"}, // no marker anywhere: the start folder
    };
    for (const Case& c : cases) {
        std::string out;
        GetDataFolder(out, c.start);
        EXPECT_EQ(out, c.expected) << c.start;
    }
    // Backslashes are accepted on the way in, but the result uses forward slashes.
    std::string windowsStyle = root + "A\\B\\bin\\";
    std::string out;
    GetDataFolder(out, windowsStyle);
    EXPECT_EQ(out, root + "A/");
}

TEST(ProgramVersion, AnInstalledProgramIsTheVersionOfItsFolder)
{
    const std::string root = "/opt/vp/", built = VP_PROGRAM_VERSION;
    // A folder counts as installed only if it is Versions/v plus four numbers directly below the
    // root. So v1.3.0 is too short, v1.3.0.2.1 too long, v1..3.0 has an empty part, and a bin
    // folder below a version is not the version itself. An empty root matches nothing. Whatever
    // fails gives the built-in version.
    struct Case {
        std::string root, folder, expected;
    } cases[] = {
        {root, root + "Versions/v1.3.0.12/", "1.3.0.12"},
        {root, root + "Versions/v1.3.0.12", "1.3.0.12"},
        {"/opt/vp", "\\opt\\vp\\Versions\\v2.0.0.0\\", "2.0.0.0"},
        // A build folder, or a folder the launcher would not have named.
        {root, root, built},
        {root, "/build/", built},
        {root, root + "Versions/", built},
        {root, root + "Versions/v1.3.0/", built},
        {root, root + "Versions/v1.3.0.2.1/", built},
        {root, root + "Versions/v1..3.0/", built},
        {root, root + "Versions/v1.3.0.-2/", built},
        {root, root + "Versions/v1.3.0.2/bin/", built},
        {root, root + "Versions/vCurrent/", built},
        {"", "/Versions/v1.3.0.2/", built},
    };
    for (const Case& c : cases) EXPECT_EQ(ProgramVersion(c.root, c.folder), c.expected) << c.folder;
    // Three dots mean four parts, the same form that a version folder needs.
    EXPECT_EQ(std::count(built.begin(), built.end(), '.'), 3) << built;
}

TEST(GetUserFolder, CreatesTheProductFolderPrivateToTheUser)
{
    TestFolder t;
    // Points the configuration folder into the test folder, so the real one of the user running
    // the tests is not touched.
    EnvGuard config("XDG_CONFIG_HOME", t.Path() + "/cfg");
    std::string out;
    // An empty product name asks for the configuration folder itself.
    ASSERT_TRUE(GetUserFolder(out, ""));
    EXPECT_EQ(out, t.Path() + "/cfg/");
    ASSERT_TRUE(GetUserFolder(out, "velvoraPrism"));
    EXPECT_EQ(out, t.Path() + "/cfg/velvoraPrism/");
    EXPECT_TRUE(FolderExists(out));
    // The mode shuts out group and others, whatever they may do in the folder above.
    EXPECT_EQ(ModeOf(t.Path() + "/cfg/velvoraPrism"), 0700u);
    // A product name must not lead out of the configuration folder.
    EXPECT_FALSE(GetUserFolder(out, "../escape"));
}

// ==== files and names ====

TEST(MakeUniqueFileName, CreatesTenCapitalsNamesThatAreReserved)
{
    TestFolder t;
    const std::string folder = t.Path() + "/";
    std::string a, b;
    ASSERT_TRUE(MakeUniqueFileName(a, folder, "DAT"));
    // The first call has left a file behind, so the second has to choose another name.
    ASSERT_TRUE(MakeUniqueFileName(b, folder, "DAT"));
    EXPECT_NE(a, b);
    for (const std::string& name : {a, b}) {
        // Ten letters, a dot and the three-letter extension make 14 characters after the folder.
        ASSERT_EQ(name.size(), folder.size() + 14) << name;
        for (size_t i = folder.size(); i < folder.size() + 10; ++i) EXPECT_TRUE(name[i] >= 'A' && name[i] <= 'Z');
        EXPECT_EQ(name.substr(name.size() - 4), ".DAT");
        EXPECT_TRUE(FileExists(name)) << "the name is taken by an empty file";
        EXPECT_EQ(fs::file_size(name), 0u);
    }
    // Both failures must leave the output empty: a folder that does not exist, and an extension
    // that contains a path.
    std::string c;
    EXPECT_FALSE(MakeUniqueFileName(c, folder + "missing/", "DAT"));
    EXPECT_FALSE(MakeUniqueFileName(c, folder, "../x"));
    EXPECT_TRUE(c.empty());
}

TEST(MakeTempFileName, CreatesAPrivateFileInTheUserTempFolder)
{
    std::string folder, path;
    // Fetched separately to have the prefix that the new path must start with.
    ASSERT_TRUE(GetTempFolder(folder));
    EXPECT_EQ(folder.back(), '/');
    ASSERT_TRUE(MakeTempFileName(path, "PNG"));
    EXPECT_EQ(path.compare(0, folder.size(), folder), 0) << path;
    EXPECT_EQ(path.substr(path.size() - 4), ".PNG");
    EXPECT_EQ(ModeOf(path), 0600u);
    std::string again;
    ASSERT_TRUE(MakeTempFileName(again, "PNG"));
    EXPECT_NE(again, path);
    // These files are in the real temporary folder and not in a TestFolder, so the test removes
    // them itself.
    fs::remove(path);
    fs::remove(again);
}

TEST(CopyFileOverwrite, ReplacesTheTargetAndLeavesNoTemporaryBehind)
{
    TestFolder t;
    const std::string src = t / "src.txt", dst = t / "dst.txt";
    WriteFile(src, "new content");
    WriteFile(dst, "old");
    // Sets 0640 outright, so the expected mode of the copy does not depend on the umask under
    // which the source was created.
    fs::permissions(src, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    ASSERT_TRUE(CopyFileOverwrite(src, dst));
    EXPECT_EQ(ReadFile(dst), "new content");
    EXPECT_EQ(ModeOf(dst), 0640u);
    // A copy that emptied its target before reading would destroy the content here.
    EXPECT_TRUE(CopyFileOverwrite(src, src)) << "onto itself";
    EXPECT_EQ(ReadFile(src), "new content");
    // A missing source must be noticed before the target is changed.
    EXPECT_FALSE(CopyFileOverwrite(t / "missing.txt", dst));
    EXPECT_EQ(ReadFile(dst), "new content");
    // The complete listing shows that no helper file stays in the folder after the good copy or
    // the failed one.
    EXPECT_EQ(FolderNames(t.Path()), (std::vector<std::string>{"dst.txt", "src.txt"}));
}

TEST(FindFirstFile, MatchesTheLastComponentWithoutRegardToCase)
{
    TestFolder t;
    WriteFile(t / "Photo.PNG");
    WriteFile(t / "b.png");
    WriteFile(t / "c.PNG");
    // Matches *.png by name, but folders must be passed over.
    fs::create_directories(t / "dir.png");
    std::string out;
    // The result has the spelling stored on disk, not the one asked for.
    ASSERT_TRUE(FindFirstFile(out, t / "photo.png"));
    EXPECT_EQ(out, t / "Photo.PNG");
    ASSERT_TRUE(FindFirstFile(out, t / "*.png"));
    EXPECT_EQ(out, t / "Photo.PNG"); // name order: 'P' sorts before 'b'
    ASSERT_TRUE(FindFirstFile(out, t / "b.png"));
    EXPECT_EQ(out, t / "b.png");
    // Only the last component is matched as a pattern; the backslash before it is taken as a
    // separator.
    std::string windowsStyle = t.Path() + "\\C.png";
    ASSERT_TRUE(FindFirstFile(out, windowsStyle));
    EXPECT_EQ(out, t / "c.PNG");
    EXPECT_FALSE(FindFirstFile(out, t / "dir.*")) << "folders are not files";
    EXPECT_FALSE(FindFirstFile(out, t / "*.jpg"));
}

TEST(DeleteFileOrRecycle, RecycleMovesToTheUserTrashWithUniqueNames)
{
    TestFolder t;
    // Moves the trash into the test folder, away from the user's own.
    EnvGuard dataHome("XDG_DATA_HOME", t.Path() + "/xdg");
    const std::string trash = t.Path() + "/xdg/Trash/";
    WriteFile(t / "work/photo.png", "first");
    ASSERT_TRUE(DeleteFileOrRecycle(t / "work/photo.png", true));
    EXPECT_FALSE(FileExists(t / "work/photo.png"));
    // Recreated under the same name, so the second deletion meets an entry already in the trash.
    // It becomes photo_2.png, and both contents survive.
    WriteFile(t / "work/photo.png", "second");
    ASSERT_TRUE(DeleteFileOrRecycle(t.Path() + "/work\\photo.png", true));

    EXPECT_EQ(ReadFile(trash + "files/photo.png"), "first");
    EXPECT_EQ(ReadFile(trash + "files/photo_2.png"), "second");
    const std::string info = ReadFile(trash + "info/photo.png.trashinfo");
    // rfind with position 0 tests for a prefix. The comparison stops before the date, which
    // changes from run to run. The recorded path has forward slashes and names the original place.
    EXPECT_EQ(info.rfind("[Trash Info]\nPath=" + t.Path() + "/work/photo.png\nDeletionDate=", 0), 0u) << info;
    EXPECT_TRUE(FileExists(trash + "info/photo_2.png.trashinfo"));
}

TEST(DeleteFileOrRecycle, TrashRecordEscapesThePath)
{
    TestFolder t;
    EnvGuard dataHome("XDG_DATA_HOME", t.Path() + "/xdg");
    WriteFile(t / "caf\xC3\xA9 50%.png");
    ASSERT_TRUE(DeleteFileOrRecycle(t / "caf\xC3\xA9 50%.png", true));
    const std::string info = ReadFile(t.Path() + "/xdg/Trash/info/caf\xC3\xA9 50%.png.trashinfo");
    // The record holds the path percent-encoded byte by byte: the two UTF-8 bytes of the accented
    // letter become %C3%A9, the space %20 and the percent sign %25, while slashes stay. The names
    // of the files in the trash are not encoded.
    EXPECT_NE(info.find("/caf%C3%A9%2050%25.png\n"), std::string::npos) << info;
}

TEST(DeleteFileOrRecycle, PlainDeleteAndFailures)
{
    TestFolder t;
    EnvGuard dataHome("XDG_DATA_HOME", t.Path() + "/xdg");
    WriteFile(t / "gone.txt");
    fs::create_directories(t / "folder");
    EXPECT_TRUE(DeleteFileOrRecycle(t / "gone.txt", false));
    EXPECT_FALSE(FileExists(t / "gone.txt"));
    EXPECT_FALSE(FolderExists(t.Path() + "/xdg")) << "nothing went to the trash";
    // The file was deleted just above, so both ways have to report failure for a path that is not
    // there.
    EXPECT_FALSE(DeleteFileOrRecycle(t / "gone.txt", false));
    EXPECT_FALSE(DeleteFileOrRecycle(t / "gone.txt", true));
    // Folders are refused even when the trash is asked for, and the folder stays where it was.
    EXPECT_FALSE(DeleteFileOrRecycle(t / "folder", true));
    EXPECT_TRUE(FolderExists(t / "folder"));
}

// ==== folder walks ====

void OnFolder(const char* folder, intptr_t user)
{
    // The walk passes the user value through untouched. The tests put the address of their vector
    // in it, so the three callbacks add to one list and their relative order can be checked.
    reinterpret_cast<std::vector<std::string>*>(user)->push_back(std::string("folder ") + folder);
}
void OnLeave(const char* folder, intptr_t user)
{
    reinterpret_cast<std::vector<std::string>*>(user)->push_back(std::string("leave ") + folder);
}
// Folder and name arrive separately; the bar between them in the entry shows where one ends and
// the other starts.
void OnFile(const char* folder, const char* name, intptr_t user)
{
    reinterpret_cast<std::vector<std::string>*>(user)->push_back(std::string("file ") + folder + "|" + name);
}

class FolderTree : public ::testing::Test {
protected:
    void SetUp() override
    {
        WriteFile(T / "a.txt");
        WriteFile(T / "sub1/x.txt");
        WriteFile(T / "sub1/deep/y.TXT");
        WriteFile(T / "sub2/z.txt");
        WriteFile(T / "sub2/.hidden");
        // A link back to the top of the tree. A walk that followed it would go round without end.
        fs::create_directory_symlink(T.Path(), T / "sub2/loop");
        // The callbacks get folders with a final slash, so the expected strings start from this
        // form.
        Root = T.Path() + "/";
    }
    TestFolder T;
    std::string Root;
};

TEST_F(FolderTree, WalkReportsSubfoldersFirstThenFilesAndLeavesEachFolder)
{
    std::vector<std::string> events;
    // The pattern matches none of the five files, yet each is reported, so with these arguments it
    // does not filter them.
    ASSERT_TRUE(WalkFolder("*.none", T.Path(), false, OnFolder, OnLeave, OnFile, reinterpret_cast<intptr_t>(&events)));
    // Leave does not close a folder here: sub1 is left right after it is announced and before its
    // contents, and sub1/deep is left only after the files of sub1. Code that needs proper nesting
    // has to use FindFilesRecursive, tested below.
    const std::vector<std::string> expected = {
        "folder " + Root + "sub1/",
        "leave " + Root + "sub1/",
        "folder " + Root + "sub1/deep/",
        "file " + Root + "sub1/deep/|y.TXT",
        "file " + Root + "sub1/|x.txt",
        "leave " + Root + "sub1/deep/",
        "folder " + Root + "sub2/",
        "leave " + Root + "sub2/",
        "folder " + Root + "sub2/loop/", // announced, but not walked again
        "file " + Root + "sub2/|.hidden",
        "file " + Root + "sub2/|z.txt",
        "file " + Root + "|a.txt",
        "leave " + Root + "sub2/loop/",
    };
    EXPECT_EQ(events, expected);
    // The user value is 0, so a callback made for the missing folder would write through a null
    // pointer.
    EXPECT_FALSE(WalkFolder("*", T / "missing", false, OnFolder, OnLeave, OnFile, 0));
}

TEST_F(FolderTree, TheNestedWalkEntersAndLeavesEachSubfolderAroundItsContents)
{
    // These names test the sort order: by bytes, B.txt would come before a.txt and Deep2 before
    // deep, but the walk orders them without regard to case.
    WriteFile(T / "B.txt");
    WriteFile(T / "sub1/Deep2/q.txt");
    std::vector<std::string> events;
    const auto user = reinterpret_cast<intptr_t>(&events);
    ASSERT_TRUE(FindFilesRecursive("*.txt", T.Path(), true, OnFolder, OnLeave, OnFile, user));
    // In each folder the files come first and then the subfolders, each entered and left around
    // its whole contents. The pattern applies here, so .hidden is absent.
    const std::vector<std::string> expected = {
        "file " + Root + "|a.txt",       "file " + Root + "|B.txt",        "folder " + Root + "sub1/",
        "file " + Root + "sub1/|x.txt",  "folder " + Root + "sub1/deep/",  "file " + Root + "sub1/deep/|y.TXT",
        "leave " + Root + "sub1/deep/",  "folder " + Root + "sub1/Deep2/", "file " + Root + "sub1/Deep2/|q.txt",
        "leave " + Root + "sub1/Deep2/", "leave " + Root + "sub1/",        "folder " + Root + "sub2/",
        "file " + Root + "sub2/|z.txt",
        "leave " + Root + "sub2/", // its link back to the top is not entered
    };
    EXPECT_EQ(events, expected);
    events.clear();
    // Without recursion subfolders are not even announced.
    ASSERT_TRUE(FindFilesRecursive("*", T.Path(), false, OnFolder, OnLeave, OnFile, user));
    EXPECT_EQ(events, (std::vector<std::string>{"file " + Root + "|a.txt", "file " + Root + "|B.txt"}));
    EXPECT_FALSE(FindFilesRecursive("*", T / "missing", true, OnFolder, OnLeave, OnFile, user));
    // A start path that names a file fails just like a missing one.
    EXPECT_FALSE(FindFilesRecursive("*", T / "a.txt", true, OnFolder, OnLeave, OnFile, user));
}

TEST_F(FolderTree, FindFileInFolderStopsAtTheFirstMatch)
{
    std::string out = "stale";
    // The search goes down before it looks at a folder's own files, so sub1/deep/y.TXT is found
    // ahead of both sub1/x.txt and a.txt.
    ASSERT_TRUE(FindFileInFolder("*.txt", T.Path(), out, true));
    EXPECT_EQ(out, Root + "sub1/deep/y.TXT"); // subfolders before own files, any case
    ASSERT_TRUE(FindFileInFolder("*.txt", T.Path(), out, false));
    EXPECT_EQ(out, Root + "a.txt");
    ASSERT_TRUE(FindFileInFolder("Z.TXT", T.Path(), out, true));
    EXPECT_EQ(out, Root + "sub2/z.txt");
    // The same file was found with recursion just above; it is one level too deep for a search of
    // the top folder. The failure also clears the earlier result.
    EXPECT_FALSE(FindFileInFolder("z.txt", T.Path(), out, false));
    EXPECT_TRUE(out.empty());
    EXPECT_FALSE(FindFileInFolder("*", T / "missing", out, true));
}

// ==== missing files ====

class LocateMissingFileTest : public ::testing::Test {
protected:
    // Supplies the host that answers message boxes and file dialogs from a queue and logs them, so
    // the tests run without a user.
    ScriptedSystem Sys;
    TestFolder T;
};

TEST_F(LocateMissingFileTest, FoundInTheSearchFolderWithoutAsking)
{
    WriteFile(T / "maps/skin.png");
    WriteFile(T / "maps/Bump.PNG");
    // Only the last component of the lost path is looked up in the search folder, whether its
    // separators are slashes or backslashes. The result takes the spelling on disk, as bump.png
    // becomes Bump.PNG. A path that already exists stays as it is.
    struct Case {
        std::string path;
        std::string expected;
    } cases[] = {
        {"C:\\Users\\someone\\textures\\skin.png", T / "maps/skin.png"},
        {"/old/place/bump.png", T / "maps/Bump.PNG"},
        {T / "maps/skin.png", T / "maps/skin.png"},
    };
    for (const Case& c : cases) {
        std::string path = c.path;
        EXPECT_TRUE(LocateMissingFile(path, T / "maps"));
        EXPECT_EQ(path, c.expected);
    }
    // No answers were queued for these cases, and none may be asked for.
    EXPECT_TRUE(Sys.Host.GetLog().Boxes.empty());
    std::string empty;
    EXPECT_FALSE(LocateMissingFile(empty, T / "maps"));
}

TEST_F(LocateMissingFileTest, AsksWithTheNameShownLiterallyThenOpensTheDialog)
{
    // The percent sign and d in the name would be taken as a conversion if the name were used as
    // part of a format string.
    WriteFile(T / "found/100%d.png");
    std::string path = "/gone/100%d.png";
    // Answers are queued before the call, in the order the questions come: first the box, then the
    // dialog.
    Sys.Host.QueueBoxAnswer(TWEMBoxAnswer::Yes);
    Sys.Host.QueueFileDialogAnswer(T / "found/100%d.png");
    EXPECT_TRUE(LocateMissingFile(path, T / "maps"));
    EXPECT_EQ(path, T / "found/100%d.png");

    const TWEMHostLog log = Sys.Host.GetLog();
    ASSERT_EQ(log.Boxes.size(), 1u);
    EXPECT_EQ(log.Boxes[0].Text, "The file '100%d.png' cannot be found. Do you want to find it now?");
    EXPECT_EQ(log.Boxes[0].DefaultButton, TWEMBoxAnswer::No);
    ASSERT_EQ(log.FileDialogs.size(), 1u);
    EXPECT_EQ(log.FileDialogs[0].Title, "Open");
    // The dialog starts in the search folder and offers the lost name. This test does not create
    // that folder, so it is passed on even when missing.
    EXPECT_EQ(log.FileDialogs[0].Folder, T / "maps");
    EXPECT_EQ(log.FileDialogs[0].DefaultName, "100%d.png");
    EXPECT_EQ(log.FileDialogs[0].Wildcard, "*.*");
}

TEST_F(LocateMissingFileTest, NoCancelAndDialogCancel)
{
    std::string path = "/gone/a.png";
    bool cancelled = false;
    // Three ways to end without a file. No keeps the path and leaves the flag false; Cancel keeps
    // the path and sets the flag; closing the dialog empties the path.
    Sys.Host.QueueBoxAnswer(TWEMBoxAnswer::No);
    EXPECT_FALSE(LocateMissingFile(path, "", &cancelled));
    EXPECT_FALSE(cancelled);
    EXPECT_EQ(path, "/gone/a.png");

    Sys.Host.QueueBoxAnswer(TWEMBoxAnswer::Cancel);
    EXPECT_FALSE(LocateMissingFile(path, "", &cancelled));
    EXPECT_TRUE(cancelled);
    EXPECT_EQ(path, "/gone/a.png");

    Sys.Host.QueueBoxAnswer(TWEMBoxAnswer::Yes);
    Sys.Host.QueueFileDialogCancel();
    // Called without the third argument, so the flag is optional.
    EXPECT_FALSE(LocateMissingFile(path, ""));
    EXPECT_TRUE(path.empty());
    // Each queued answer was used, so the box and the dialog really were shown.
    EXPECT_EQ(Sys.Host.PendingAnswers(), 0u);
}

// ==== start-up ====

TEST(CommandLineArgs, CopiedWithExistingFilesGivenAsStored)
{
    TestFolder t;
    WriteFile(t / "scenes/Figure.vpp");
    const std::string windowsStyle = t.Path() + "\\scenes\\Figure.vpp";
    // Holds a pointer into windowsStyle, which must stay alive and unchanged while the arguments
    // are read.
    const char* argv[] = {"/usr/bin/prog", "--safe", windowsStyle.c_str(), "missing.vpp"};
    SetCommandLineSource(4, argv);
    int32_t count = 0;
    const std::vector<std::string> args = GetCommandLineArgs(count);
    EXPECT_EQ(count, 4);
    // Only the argument that names an existing file is rewritten, to its path with forward
    // slashes. The switch and the missing file come back as given.
    EXPECT_EQ(args, (std::vector<std::string>{"/usr/bin/prog", "--safe", t / "scenes/Figure.vpp", "missing.vpp"}));

    TWEMSystem system;
    // Init reads the same source, so the system must end up with the same list as the direct call.
    system.Init();
    EXPECT_EQ(system.ArgumentCount, 4);
    EXPECT_EQ(system.Arguments, args);
    EXPECT_FALSE(system.DataRoot.empty());
    EXPECT_EQ(system.DataRoot.back(), '/');
    // The source is shared by the whole process, and argv ends with this test, so later tests must
    // not find it still set.
    SetCommandLineSource(0, nullptr);
}

} // namespace
