/*
 * Builds archives in memory and checks that ExtractPackedFile unpacks one record per call, and
 * that a refused record leaves no file behind. Record makes the bytes, and OpenArchive or
 * OpenPipeArchive puts them behind file_, whose position carries over from call to call, so
 * records come out in archive order. Unpacked files go into the out folder of a temporary folder
 * made for each test, apart from the archive itself, so OutputFiles shows any leftovers.
 */
#include "foundation/PackedArchive.h"
#include "platform/TempFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// One archive record; the name field's bytes after the terminator are filled with junk.
std::string Record(const std::string& name, const std::string& data, int64_t length = -2)
{
    // A record is a 256-byte name field, a 4-byte length and the data. The filler is not zero, so
    // a reader that runs past the terminator picks up junk.
    std::string field(256, '\xAB');
    field.replace(0, name.size(), name);
    if (name.size() < 256) field[name.size()] = '\0';
    // -2 stands for the data's true size, which leaves -1 free as a damaged length; it is stored
    // as FF FF FF FF.
    const uint32_t n = uint32_t(int32_t(length == -2 ? int64_t(data.size()) : length));
    // The low byte goes first: 1000 is 0x3E8 and becomes E8 03 00 00.
    for (int shift = 0; shift < 32; shift += 8) field += char((n >> shift) & 0xFF);
    return field + data;
}

// The file name a record unpacks to after the prefix: the counter, the record's name with
// this process's mark before its extension.
std::string Unpacked(int counter, const std::string& name)
{
    // With counter 0, "a.png" gives "0a", the mark, then ".png". Without a dot, substr takes the
    // whole name and nothing follows the mark.
    const size_t dot = name.rfind('.');
    return std::to_string(counter) + name.substr(0, dot) + platform::TempFileOwnerMark() +
           (dot == std::string::npos ? "" : name.substr(dot));
}

std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class PackedArchive : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/vp_packed_XXXXXX";
        // mkdtemp writes the real name into the array, so it cannot be a string literal. dir_ is
        // set after it succeeds, and an empty dir_ tells TearDown that there is nothing to remove.
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        fs::create_directory(dir_ + "/out");
        // The prefix ends inside a file name, not at a slash, so unpacked names start with P.
        prefix_ = dir_ + "/out/P";
    }
    void TearDown() override
    {
        CloseFile(file_);
        if (!dir_.empty()) fs::remove_all(dir_);
    }

    void OpenArchive(const std::string& bytes)
    {
        const std::string path = dir_ + "/archive.dat";
        // The temporary stream closes at the end of this statement, so the bytes are in the file
        // before it is opened for reading.
        std::ofstream(path, std::ios::binary) << bytes;
        ASSERT_TRUE(OpenFileForReading(file_, path));
    }

    // A stream whose size cannot be asked and that cannot seek.
    void OpenPipeArchive(const std::string& bytes)
    {
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        // Nobody reads yet, so the whole archive must fit in the pipe's buffer or this write
        // blocks forever.
        ASSERT_EQ(write(fds[1], bytes.data(), bytes.size()), ssize_t(bytes.size()));
        // With the write end closed, the reader gets an end of file after the last byte instead of
        // waiting for more.
        close(fds[1]);
        file_ = fdopen(fds[0], "rb");
        ASSERT_NE(file_, nullptr);
    }

    std::vector<std::string> OutputFiles() const
    {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir_ + "/out"))
            names.push_back(entry.path().filename().string());
        // Directory order is unspecified; sorting makes the list comparable.
        std::sort(names.begin(), names.end());
        return names;
    }

    std::string dir_;
    std::string prefix_;
    std::FILE* file_ = nullptr;
};

} // namespace

TEST_F(PackedArchive, ExtractsEveryRecordThenReportsTheEnd)
{
    std::string big(200000, '\0');
    // 7 is odd, so the pattern runs through all 256 byte values, zero and line ends included,
    // before it repeats.
    for (size_t i = 0; i < big.size(); ++i) big[i] = char(i * 7 + 3);
    OpenArchive(Record("a.png", "\x89PNG data") + Record("big.bin", big) + Record("empty.dat", ""));

    const struct { const char* name; std::string data; } expected[] = {
        {"a.png", "\x89PNG data"}, {"big.bin", big}, {"empty.dat", ""}};
    for (const auto& e : expected) {
        std::string name, path;
        ASSERT_TRUE(ExtractPackedFile(file_, prefix_, name, path)) << e.name;
        EXPECT_EQ(name, e.name);
        EXPECT_EQ(path, prefix_ + Unpacked(0, e.name));
        EXPECT_EQ(ReadAll(path), e.data) << e.name;
    }
    // The old text shows that the end of the archive clears both strings.
    std::string name = "old", path = "old";
    EXPECT_FALSE(ExtractPackedFile(file_, prefix_, name, path));
    EXPECT_EQ(name, "");
    EXPECT_EQ(path, "");
    EXPECT_EQ(OutputFiles(), (std::vector<std::string>{"P" + Unpacked(0, "a.png"), "P" + Unpacked(0, "big.bin"),
                                                       "P" + Unpacked(0, "empty.dat")}));
}

TEST_F(PackedArchive, CounterSkipsFilesThatExist)
{
    std::ofstream(prefix_ + Unpacked(0, "a.png")) << "keep 0";
    std::ofstream(prefix_ + Unpacked(1, "a.png")) << "keep 1";
    OpenArchive(Record("a.png", "new"));

    std::string name, path;
    ASSERT_TRUE(ExtractPackedFile(file_, prefix_, name, path));
    EXPECT_EQ(path, prefix_ + Unpacked(2, "a.png"));
    EXPECT_EQ(ReadAll(path), "new");
    EXPECT_EQ(ReadAll(prefix_ + Unpacked(0, "a.png")), "keep 0");
    EXPECT_EQ(ReadAll(prefix_ + Unpacked(1, "a.png")), "keep 1");
}

// A name that is no file to the look but taken to the open (another process unpacking
// into the same folder got there first; here a folder and a dangling link stand in).
TEST_F(PackedArchive, CounterSkipsNamesTakenBetweenTheLookAndTheOpen)
{
    fs::create_directory(prefix_ + Unpacked(0, "a.png"));
    fs::create_symlink(prefix_ + "nowhere", prefix_ + Unpacked(1, "a.png"));
    OpenArchive(Record("a.png", "new") + Record("b.png", "next"));

    std::string name, path;
    ASSERT_TRUE(ExtractPackedFile(file_, prefix_, name, path));
    EXPECT_EQ(path, prefix_ + Unpacked(2, "a.png"));
    EXPECT_EQ(ReadAll(path), "new");
    // Opening through the dangling link would have created its target.
    EXPECT_FALSE(fs::exists(prefix_ + "nowhere"));
    ASSERT_TRUE(ExtractPackedFile(file_, prefix_, name, path));
    // The count starts at 0 again for each record, and skipping taken names has not disturbed the
    // place in the archive.
    EXPECT_EQ(path, prefix_ + Unpacked(0, "b.png"));
}

TEST_F(PackedArchive, DamagedRecordsCreateNoFile)
{
    struct Case { const char* what; std::string bytes; };
    // The lengths sit just past the limits where they can: 5 is claimed for 4 bytes of data, and a
    // cut at 258 leaves two of the four length bytes.
    const Case cases[] = {
        {"name without terminator", std::string(256, 'x') + std::string(4, '\0')},
        {"name cut short", std::string("a.png\0", 6) + std::string(50, '\0')},
        {"empty name", Record("", "data")},
        {"dot", Record(".", "data")},
        {"dot dot", Record("..", "data")},
        {"parent folder", Record("../escape.png", "data")},
        {"subfolder", Record("sub/a.png", "data")},
        {"backslash", Record("..\\escape.png", "data")},
        {"negative length", Record("a.png", "data", -1)},
        {"length beyond the end", Record("a.png", "data", 5)},
        {"huge length", Record("a.png", "data", 0x7FFFFFFF)},
        {"length cut short", Record("a.png", "").substr(0, 258)},
    };
    for (const Case& c : cases) {
        CloseFile(file_);
        OpenArchive(c.bytes);
        std::string name, path;
        EXPECT_FALSE(ExtractPackedFile(file_, prefix_, name, path)) << c.what;
        EXPECT_EQ(path, "") << c.what;
        // The cases share one folder, so a file left by an earlier case would show here too.
        EXPECT_TRUE(OutputFiles().empty()) << c.what;
    }
}

// A stream whose size cannot be asked finds the short record only while copying.
TEST_F(PackedArchive, DataEndingEarlyLeavesNoPartialFile)
{
    // The record claims 1000 bytes, but 9 follow before the pipe ends.
    OpenPipeArchive(Record("a.png", "only four", 1000));

    std::string name, path;
    EXPECT_FALSE(ExtractPackedFile(file_, prefix_, name, path));
    // The name was read before the data ran out, so it is reported even though the call fails.
    EXPECT_EQ(name, "a.png");
    EXPECT_EQ(path, "");
    EXPECT_TRUE(OutputFiles().empty());
}

// A refused record ends the archive: reading on from inside it would take its data for
// records. Here the bytes after the refused name parse as a record "junk.png".
TEST_F(PackedArchive, RefusedRecordEndsTheArchiveForFilesAndPipes)
{
    std::string hidden(".png");
    // The refused record's length bytes spell "junk" and these 252 bytes follow, which together
    // make a full 256-byte name field holding "junk.png". The next line adds a length of 3 and its
    // data.
    hidden.resize(252, '\0');
    hidden += std::string("\x03\0\0\0pwn", 7);
    // 'j' is the lowest byte because Record writes the low byte first.
    const uint32_t junkLength = 'j' | 'u' << 8 | 'n' << 16 | uint32_t('k') << 24;
    const std::string bytes = Record("../junk.png", hidden, junkLength) + Record("next.png", "ok");

    for (bool pipeSource : {false, true}) {
        SCOPED_TRACE(pipeSource ? "pipe" : "file");
        CloseFile(file_);
        if (pipeSource)
            OpenPipeArchive(bytes);
        else
            OpenArchive(bytes);
        // If reading went on after the refused name, the second call would unpack junk.png and the
        // third next.png.
        for (int call = 0; call < 3; ++call) {
            std::string name, path;
            EXPECT_FALSE(ExtractPackedFile(file_, prefix_, name, path)) << "call " << call;
            EXPECT_EQ(path, "");
        }
        EXPECT_TRUE(OutputFiles().empty());
    }
}

// An output file that cannot be made refuses the record, and with it the rest.
TEST_F(PackedArchive, UnwritableOutputEndsTheArchive)
{
    OpenArchive(Record("a.png", "first") + Record("b.png", "second"));
    std::string name, path;
    EXPECT_FALSE(ExtractPackedFile(file_, dir_ + "/missing/P", name, path));
    EXPECT_EQ(name, "a.png");
    // The prefix is good now, yet b.png is not reached; the empty name shows that no further
    // record was read.
    EXPECT_FALSE(ExtractPackedFile(file_, prefix_, name, path));
    EXPECT_EQ(name, "");
    EXPECT_TRUE(OutputFiles().empty());
}

TEST_F(PackedArchive, FileHandles)
{
    // A non-null start value, never used as a stream, so that the null below must come from the
    // failed open.
    std::FILE* missing = reinterpret_cast<std::FILE*>(&missing);
    EXPECT_FALSE(OpenFileForReading(missing, dir_ + "/no such file"));
    EXPECT_EQ(missing, nullptr);
    CloseFile(missing);

    std::string name = "old", path = "old";
    EXPECT_FALSE(ExtractPackedFile(nullptr, prefix_, name, path));
    EXPECT_EQ(name, "");
    EXPECT_EQ(path, "");

    // An empty file opens normally and simply has no first record.
    OpenArchive("");
    EXPECT_FALSE(ExtractPackedFile(file_, prefix_, name, path));
    CloseFile(file_);
    EXPECT_EQ(file_, nullptr);
}
