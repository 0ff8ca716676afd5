#include "foundation/KeyedText.h"

#include "foundation/Base64.h"
#include "foundation/MemoryUtils.h"
#include "tests/foundation/KeyedTextTestUtils.h"

#include <gtest/gtest.h>

#include <cmath>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <locale.h>
#include <stdexcept>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Every test starts and must end at depth 0.
class KeyedTextTest : public ::testing::Test {
protected:
    void SetUp() override { SetTextBlockDepth(0); }
    void TearDown() override { EXPECT_EQ(GetTextBlockDepth(), 0); }
};

std::string Base64Of(size_t n)
{
    std::vector<uint8_t> data(n);
    for (size_t i = 0; i < n; ++i) data[i] = uint8_t(i * 7 + 1);
    return Written([&](std::FILE* f) { WriteBase64Block(f, data.data(), int64_t(n), "data"); });
}

struct Decoded {
    std::vector<uint8_t> Bytes;
    bool HadBuffer;
    std::string Rest; // what the stream holds after the block
};

Decoded ReadBack(const std::string& text)
{
    FilePtr f = StreamWith(text);
    int64_t count = -1;
    uint8_t* data = ReadBase64Block(f.get(), count);
    Decoded d{std::vector<uint8_t>(data, data + count), data != nullptr, RestOf(f.get())};
    MemFree(data);
    return d;
}

} // namespace

TEST_F(KeyedTextTest, StripToMemberNameKeepsTextAfterLastArrow)
{
    const struct {
        const char* In;
        const char* Out;
    } cases[] = {
        {"ToolManager()->MirrorX", "MirrorX"},
        {"app()->rescaleMenuFrame", "rescaleMenuFrame"},
        {"a->b->c", "c"},
        {"Plain", "Plain"},
        {"ends>", ""},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_STREQ(StripToMemberName(c.In), c.Out) << c.In;
        EXPECT_EQ(StripToMemberName(std::string_view(c.In)), c.Out) << c.In;
    }
    const char* text = "x->y";
    EXPECT_EQ(StripToMemberName(text), text + 3); // a position inside the text, not a copy
}

TEST_F(KeyedTextTest, KeyLinesHaveExactBytes)
{
    const float matrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0.5f, -2, 3.25f, 1};
    const struct {
        std::function<void(std::FILE*)> Write;
        const char* Bytes;
    } cases[] = {
        {[](std::FILE* f) { WriteKeyInt(f, "ToolManager()->MirrorX", -12); }, "MirrorX\t-12\n"},
        {[](std::FILE* f) { WriteKeyInt(f, "ID", 70004); }, "ID\t70004\n"},
        {[](std::FILE* f) { WriteKeyBool(f, "Hidden", true); }, "Hidden\t1\n"},
        {[](std::FILE* f) { WriteKeyFloat(f, "Scale", 1.5); }, "Scale\t1.50000000\n"},
        {[](std::FILE* f) { WriteKeyFloat(f, "Tiny", -0.000000004f); }, "Tiny\t-0.00000000\n"},
        {[](std::FILE* f) { WriteKeyFloat(f, "Big", 123456.789f); }, "Big\t123456.78906250\n"},
        {[](std::FILE* f) { WriteKeyFloat3(f, "Pos", 1, -0.25, 1.0 / 3); }, "Pos\t1.00000000 -0.25000000 0.33333333\n"},
        {[](std::FILE* f) { WriteKeyString(f, "app()->Name", "Face Left"); }, "Name\tFace Left\n"},
        {[](std::FILE* f) { WriteKeyString(f, "Name", ""); }, "Name\t\n"},
        // A line end in a value would end the line and let the rest pose as a key.
        {[](std::FILE* f) { WriteKeyString(f, "Name", "a\n}\r"); }, "Name\ta } \n"},
        {[&](std::FILE* f) { WriteKeyMatrix16(f, "Matrix", matrix); },
         "Matrix\t1.00000000 0.00000000 0.00000000 0.00000000 0.00000000 1.00000000 0.00000000 "
         "0.00000000 0.00000000 0.00000000 1.00000000 0.00000000 0.50000000 -2.00000000 3.25000000 "
         "1.00000000 \n"},
    };
    for (const auto& c : cases) EXPECT_EQ(Written(c.Write), c.Bytes);
}

TEST_F(KeyedTextTest, BlocksIndentByDepthAndRestoreIt)
{
    const std::string text = Written([](std::FILE* f) {
        TStartTextFileBlock outer("object", "Head", f);
        WriteKeyInt(f, "A", 1);
        {
            TStartTextFileBlock inner("viewport", "0", f);
            WriteKeyFloat(f, "Zoom", 2);
            EXPECT_EQ(GetTextBlockDepth(), 2);
        }
        TStartTextFileBlock empty("group", nullptr, f);
        TStartTextFileBlock disabled("never", "x", f, false);
        EXPECT_EQ(GetTextBlockDepth(), 2); // a disabled block leaves the depth alone
        WriteKeyString(f, "B", "b");
    });
    EXPECT_EQ(text, "object\tHead\n{\n"
                    "\tA\t1\n"
                    "\tviewport\t0\n\t{\n\t\tZoom\t2.00000000\n\t}\n"
                    "\tgroup\t\n\t{\n\t\tB\tb\n\t}\n"
                    "}\n");
}

TEST_F(KeyedTextTest, FloatsUseAPointUnderADecimalCommaLocale)
{
    locale_t comma = nullptr;
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8", "de_DE", "nl_NL.UTF-8"})
        if ((comma = newlocale(LC_NUMERIC_MASK, name, nullptr))) break;
    if (!comma) GTEST_SKIP() << "no decimal-comma locale installed";
    locale_t old = uselocale(comma);
    char probe[16];
    std::snprintf(probe, sizeof probe, "%.1f", 0.5); // what a plain printf would have written
    const std::string text = Written([](std::FILE* f) {
        WriteKeyFloat(f, "F", 0.5);
        WriteKeyFloat3(f, "V", 1.5, 2.5, -3.5);
    });
    const float parsed = ParseKeyFloat("2.75");
    uselocale(old);
    freelocale(comma);
    EXPECT_STREQ(probe, "0,5");
    EXPECT_EQ(text, "F\t0.50000000\nV\t1.50000000 2.50000000 -3.50000000\n");
    EXPECT_EQ(parsed, 2.75f);
}

TEST_F(KeyedTextTest, ValuesParseLikeLeadingNumbers)
{
    const struct {
        const char* Text;
        int Int;
        float Float;
    } cases[] = {
        {"12", 12, 12.0f},
        {"  -7 rest", -7, -7.0f},
        {"+5", 5, 5.0f},
        {"3.75", 3, 3.75f},
        {"1e3", 1, 1000.0f},
        {"abc", 0, 0.0f},
        {"", 0, 0.0f},
        {"- 4", 0, 0.0f},
        {".5", 0, 0.5f},
        {"99999999999", 2147483647, 99999999999.0f},
        {"-99999999999", -2147483647 - 1, -99999999999.0f},
        // Beyond a float and beyond a double: atof's infinities, and zero for tiny ones.
        {"1e308", 1, HUGE_VALF},
        {"1e400", 1, HUGE_VALF},
        {"-1e400 x", -1, -HUGE_VALF},
        {"1e-400", 1, 0.0f},
        {"-1e-50", -1, -0.0f},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ParseKeyInt(c.Text), c.Int) << c.Text;
        EXPECT_EQ(ParseKeyFloat(c.Text), c.Float) << c.Text;
    }
    EXPECT_EQ(ParseKeyInt64("99999999999"), 99999999999);

    float v[4];
    EXPECT_EQ(ParseKeyFloats("1.5 -2  3.25 ", v, 4), 3);
    EXPECT_EQ(v[0], 1.5f);
    EXPECT_EQ(v[1], -2.0f);
    EXPECT_EQ(v[2], 3.25f);
    EXPECT_EQ(v[3], 0.0f);
}

TEST_F(KeyedTextTest, Base64BlocksHaveExactLayout)
{
    EXPECT_EQ(Base64Of(0), "data\t\n{\n\tSize\t0\n\n}\n");
    EXPECT_EQ(Base64Of(1), "data\t\n{\n\tSize\t4\nAQ==\n}\n");

    const std::string sixty = Base64Of(60);
    const std::string body60 = sixty.substr(sixty.find("\tSize\t80\n") + 9);
    ASSERT_EQ(body60.size(), 80u + 1 + 2);
    EXPECT_EQ(body60.substr(80), "\n}\n");
    EXPECT_EQ(body60.find('='), std::string::npos);

    const std::string sixtyOne = Base64Of(61);
    const size_t at = sixtyOne.find("\tSize\t84\n");
    ASSERT_NE(at, std::string::npos);
    const std::string body61 = sixtyOne.substr(at + 9);
    EXPECT_EQ(body61.substr(0, 80), body60.substr(0, 80));
    EXPECT_EQ(body61.substr(80), "\npQ==\n}\n");

    SetTextBlockDepth(1);
    EXPECT_EQ(Written([](std::FILE* f) { WriteBase64Block(f, "ab", 2, "mask"); }),
              "\tmask\t\n\t{\n\t\tSize\t4\nYWI=\n\t}\n"); // the text itself is never indented
    EXPECT_EQ(GetTextBlockDepth(), 1);
    SetTextBlockDepth(0);
}

TEST_F(KeyedTextTest, Base64BlocksReadBackWhatWasWritten)
{
    for (size_t n : {0u, 1u, 2u, 3u, 60u, 61u, 1000u}) {
        std::vector<uint8_t> data(n);
        for (size_t i = 0; i < n; ++i) data[i] = uint8_t(i * 7 + 1);
        // Written inside an object's block, with a key after it: the read stops at its "}".
        const Decoded d = ReadBack("Head\n" + Base64Of(n) + "Next\t1\n");
        EXPECT_EQ(d.Bytes, data) << n;
        EXPECT_EQ(d.HadBuffer, n != 0) << n;
        EXPECT_EQ(d.Rest, "Next\t1\n") << n;
    }
}

// Long blocks are encoded a run of lines at a time: the text must be the one encoding of
// the whole data, cut into lines of 80, whatever the run boundaries.
TEST_F(KeyedTextTest, LongBase64BlocksAreOneEncodingCutIntoLines)
{
    for (size_t n : {47999u, 48000u, 48001u, 96061u}) {
        std::vector<uint8_t> data(n);
        for (size_t i = 0; i < n; ++i) data[i] = uint8_t(i * 7 + 1);
        int64_t length = 0;
        char* whole = Base64Encode(data.data(), int64_t(n), &length);
        std::string expected = "data\t\n{\n\tSize\t" + std::to_string(length) + "\n";
        for (int64_t i = 0; i < length; i += 80) expected.append(whole + i, size_t(std::min<int64_t>(80, length - i))) += '\n';
        expected += "}\n";
        MemFreeIfSet(whole);
        EXPECT_EQ(Base64Of(n), expected) << n;
        EXPECT_EQ(ReadBack(expected + "Next\t1\n").Bytes, data) << n;
    }
}

TEST_F(KeyedTextTest, Base64ReadingOfDamagedBlocks)
{
    const struct {
        const char* Name;
        std::string Text;
        std::vector<uint8_t> Bytes;
        std::string Rest;
    } cases[] = {
        // More text than "Size" says: nothing beyond it is taken, the block is still consumed.
        {"text beyond size", "{\n\tSize\t4\nYWJj\nZGVm\n}\nafter\n", {'a', 'b', 'c'}, "after\n"},
        // Less text than "Size" says: what is there is decoded.
        {"text short of size", "{\n\tSize\t400\nYWJjZA\n}\nafter\n", {'a', 'b', 'c', 'd'}, "after\n"},
        {"size beyond file", "{\n\tSize\t4000000000\nYWJj\n", {'a', 'b', 'c'}, ""},
        // Without "Size" the block holds nothing, and what follows it stays unread.
        {"no size", "{\n}\nafter\n", {}, "after\n"},
        {"cut off", "{\n\tSize\t8\nYW", {'a'}, ""},
        {"padding ends data", "{\n\tSize\t12\nYQ==YWJj\n}\n", {'a'}, ""},
        {"unparsable size", "{\n\tSize\tlots\nYWJj\n}\n", {}, ""},
        {"every kind of line end", "{\r\n\tSize\t8\r\nYWJj\rZA==\n\r}\r\nafter\n", {'a', 'b', 'c', 'd'}, "after\n"},
        {"NUL characters are dropped", std::string("{\n\tSize\t4\nYW\0Jj\n}\n", 18), {'a', 'b', 'c'}, ""},
    };
    for (const auto& c : cases) {
        const Decoded d = ReadBack(c.Text);
        EXPECT_EQ(d.Bytes, c.Bytes) << c.Name;
        EXPECT_EQ(d.HadBuffer, !c.Bytes.empty()) << c.Name;
        EXPECT_EQ(d.Rest, c.Rest) << c.Name;
    }
}

// A file is read a large chunk at a time; a pipe, which cannot go back, a line at a time.
// Both must take the same lines, wherever a line or a two-character line end meets the end
// of a chunk, and leave the stream just past the block, or past a refused line.
TEST_F(KeyedTextTest, Base64BlocksReadTheSameFromAFileAsFromAPipe)
{
    struct Read {
        std::vector<uint8_t> Bytes;
        std::string Error;
        std::string Rest;
        bool operator==(const Read&) const = default;
    };
    auto readFrom = [](std::FILE* f) {
        Read r;
        int64_t count = 0;
        try {
            uint8_t* data = ReadBase64Block(f, count);
            r.Bytes.assign(data, data + count);
            MemFree(data);
        } catch (const std::logic_error& e) {
            r.Error = e.what();
        }
        r.Rest = RestOf(f);
        return r;
    };
    auto throughPipe = [&](const std::string& text) {
        int fds[2];
        EXPECT_EQ(pipe(fds), 0);
        std::thread writer([&] {
            for (size_t done = 0; done < text.size();) {
                const ssize_t n = write(fds[1], text.data() + done, text.size() - done);
                if (n <= 0) break;
                done += size_t(n);
            }
            close(fds[1]);
        });
        FilePtr f(fdopen(fds[0], "rb"));
        Read r = readFrom(f.get());
        writer.join();
        return r;
    };

    constexpr size_t Chunk = size_t(1) << 20;
    const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    const char* ends[] = {"\n", "\r\n", "\n\r", "\r"};
    for (const char* end : ends) {
        // 0: the line end's last byte opens the second chunk (a pair straddles), 1: it closes
        // the first, 2: the next line straddles.
        for (size_t shift = 0; shift < 3; ++shift) {
            for (bool bad : {false, true}) {
                if (bad && shift > 0) continue;
                SCOPED_TRACE(::testing::Message() << "line end " << int(end[0]) << "/" << std::strlen(end)
                                                  << ", shift " << shift << (bad ? ", bad line" : ""));
                // Lines of varied length, one of them ending on a chunk's last byte (shifted),
                // with NUL bytes and blanks here and there.
                std::string data;
                unsigned state = 7;
                while (data.size() < Chunk + 5000) {
                    state = state * 1103515245u + 12345u;
                    size_t length = 1 + state % 97;
                    const size_t boundary = Chunk + 1 - shift;
                    if (data.size() < boundary && data.size() + length + std::strlen(end) > boundary)
                        length = boundary > data.size() + std::strlen(end) ? boundary - data.size() - std::strlen(end) : 1;
                    std::string line;
                    for (size_t i = 0; i < length; ++i) line += alphabet[(state >> (i % 24)) % 64];
                    if (state % 13 == 0) line.insert(line.size() / 2, 1, '\0');
                    if (state % 17 == 0) line = " " + line + "\t";
                    data += line + end;
                }
                if (bad) data.insert(Chunk + 100, "*");
                const std::string head = std::string("data\t\n{\n\tSize\t") + std::to_string(data.size()) + "\n";
                const std::string text = head + data + "}" + end + "after\t1\n";
                FilePtr file = StreamWith(text);
                const Read fromFile = readFrom(file.get());
                const Read fromPipe = throughPipe(text);
                EXPECT_EQ(fromFile.Error, bad ? "Invalid data in file" : "");
                EXPECT_GT(fromFile.Bytes.size() + fromFile.Error.size(), 0u);
                EXPECT_TRUE(fromFile == fromPipe) << fromFile.Rest.substr(0, 40) << " | " << fromPipe.Rest.substr(0, 40);
                if (!bad) {
                    EXPECT_EQ(fromFile.Rest, "after\t1\n");
                }
            }
        }
    }
}

TEST_F(KeyedTextTest, Base64ReadingRejectsBadCharactersAndAbsurdSizes)
{
    for (const char* text : {
             "{\n\tSize\t4\nYW*j\n}\n",
             "{\n\tSize\t4\nYW j\n}\n",
             "{\n\tSize\t-4\nYWJj\n}\n",
             "{\n\tSize\t99999999999999\nYWJj\n}\n",
         }) {
        FilePtr f = StreamWith(text);
        int64_t count = -1;
        try {
            uint8_t* data = ReadBase64Block(f.get(), count);
            MemFree(data);
            ADD_FAILURE() << "accepted: " << text;
        } catch (const std::logic_error& e) {
            EXPECT_STREQ(e.what(), "Invalid data in file");
            EXPECT_EQ(count, 0);
        }
    }
}

TEST_F(KeyedTextTest, LinePositionsCountEveryKindOfLineEndOnceAndResumeOnTheSameFile)
{
    const char text[] = "a\nb\r\nc\n\rd\re\n";
    FilePtr f = StreamWith(text);
    std::fseek(f.get(), 3, SEEK_SET);
    struct Case {
        int64_t Position;
        int64_t Line;
    };
    // Forward (resuming), then back to the start, then past a pair split by the last stop.
    for (const Case& c : {Case{0, 1}, Case{2, 1}, Case{3, 2}, Case{5, 2}, Case{7, 3}, Case{9, 4}, Case{11, 5},
                          Case{12, 5}, Case{1, 1}, Case{4, 2}, Case{5, 2}, Case{8, 3}, Case{10, 4}}) {
        EXPECT_EQ(LineAtPosition(f.get(), c.Position), c.Line) << c.Position;
        EXPECT_EQ(std::ftell(f.get()), 3) << "the reader's place is kept";
    }
    EXPECT_EQ(LineAtPosition(nullptr, 4), 0);
    EXPECT_EQ(StreamFileName(f.get()).empty(), false);
}

// A reader that reopens a file rewritten in place gets the same stream and inode back; the
// count from the old text must not be resumed in the new one.
TEST_F(KeyedTextTest, LinePositionsInAFileRewrittenInPlaceAreCountedAfresh)
{
    const char* dir = std::getenv("TMPDIR");
    const std::string path = std::string(dir && *dir ? dir : "/tmp") + "/vp-line-count-" + std::to_string(getpid());
    const auto write = [&](const char* text) {
        std::FILE* out = std::fopen(path.c_str(), "r+b");
        if (!out) out = std::fopen(path.c_str(), "wb");
        ASSERT_NE(out, nullptr);
        ASSERT_EQ(ftruncate(fileno(out), 0), 0);
        std::fputs(text, out);
        std::fclose(out);
    };
    struct Case {
        const char* Text;
        int64_t Position;
        int64_t Line;
    };
    write("ab\n-2\nz\n");
    std::FILE* f = std::fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    // The second text has the first's size, so only its bytes tell it apart.
    for (const Case& c : {Case{"ab\n-2\nz\n", 6, 2}, Case{"ab\n1e30\nz\n", 8, 2}, Case{"ab\n1\n30\nz\n", 9, 4}}) {
        SCOPED_TRACE(c.Text);
        write(c.Text);
        f = std::freopen(path.c_str(), "rb", f);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(LineAtPosition(f, c.Position), c.Line);
    }
    std::fclose(f);
    std::remove(path.c_str());
}
