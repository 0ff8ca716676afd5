// The zip reader on archives in ZIP64 form: read as their plain form is, past 65,535
// entries, and damaged zip64 records refused with a reason before anything is written.
#include "ZipWriter.h"
#include "launcher/ZipArchive.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>

namespace fs = std::filesystem;
using namespace launcher_test;

namespace {

// Fixture that gives each test a folder of its own for the archive file. Open writes the bytes
// there and lets the reader open them by path, and Extract runs one entry through a temporary
// file, so the tests can compare plain strings.
class ZipArchiveTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp replaces the six X's in place, so it needs a writable string. The name it leaves
        // in pattern becomes Folder, with a slash added so that paths can be built by plain
        // concatenation.
        std::string pattern = (fs::temp_directory_path() / "vp-zip-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        Folder = pattern + "/";
    }
    void TearDown() override { fs::remove_all(Folder); }

    // Opens the archive's bytes from a file; false with the reader's error.
    bool Open(ZipArchive& zip, const std::string& bytes)
    {
        const std::string path = Folder + "archive.zip";
        // The stream is a temporary: it is flushed and closed at the end of this statement, before
        // the reader opens the path. A second Open in the same test overwrites the first archive's
        // file.
        std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
        return zip.Open(path);
    }

    // The entry's bytes, or nullopt with the reader's error.
    static std::optional<std::string> Extract(ZipArchive& zip, const ZipEntry& entry)
    {
        std::FILE* out = std::tmpfile();
        const bool ok = zip.Extract(entry, out);
        // The position after extraction is the number of bytes written, which sizes the buffer.
        // The rewind that follows is also required by C between writing and reading the same
        // stream.
        std::string bytes(size_t(std::ftell(out)), '\0');
        std::rewind(out);
        const size_t read = std::fread(bytes.data(), 1, bytes.size(), out);
        std::fclose(out);
        // A failed extraction drops whatever was already written, so a caller sees either the
        // whole entry or nullopt, and nullopt compares unequal to every string, the empty one
        // included.
        if (!ok || read != bytes.size()) return std::nullopt;
        return bytes;
    }

    std::string Folder;
};

// Reads a little-endian number by starting at its highest byte: the bytes 2d 00 at width 2 give
// 45. The cast to uint8_t keeps a byte of 0x80 or more from being sign-extended into the result.
uint64_t Get(const std::string& bytes, size_t at, int width)
{
    uint64_t v = 0;
    for (int i = width; i-- > 0;) v = v << 8 | uint8_t(bytes[at + size_t(i)]);
    return v;
}

// The counterpart of Get: overwrites width bytes in place, lowest first, so 200 at width 2 becomes
// c8 00. The archive's length stays the same, which keeps every other offset valid.
void Set(std::string& bytes, size_t at, int width, uint64_t v)
{
    for (int i = 0; i < width; ++i, v >>= 8) bytes[at + size_t(i)] = char(v & 0xff);
}

// Where the records of an archive MakeZip wrote in ZIP64 form stand.
struct Zip64Layout {
    // The initialisers run in the order of this declaration, and each of the first four builds on
    // the one before, so the order must stay. They work back from the end: 22 bytes of end record,
    // 20 of locator, 56 of zip64 end record, whose byte 48 holds the directory's offset. Both
    // extra-field offsets belong to the first entry, whose local header starts at byte 0.
    size_t Locator, End, Directory, CentralExtra, LocalExtra;
    explicit Zip64Layout(const std::string& bytes)
        : Locator(bytes.size() - 22 - 20),
          End(Locator - 56),
          Directory(size_t(Get(bytes, End + 48, 8))),
          CentralExtra(Directory + 46 + size_t(Get(bytes, Directory + 28, 2))),
          LocalExtra(30 + size_t(Get(bytes, 26, 2)))
    {}
};

// One deflated entry, a folder, a stored entry and an empty one. The deflated entry has to stay
// first, because Zip64Layout finds the extra fields of the first entry and the expected errors
// name it.
const std::vector<ZipItem> SmallItems = {
    {"Versions/v1/program", std::string(5000, 'x') + "tail"},
    {"Data/", ""},
    {"Data/stored.bin", "stored bytes", false},
    {"Data/empty", "", false},
};

} // namespace

TEST_F(ZipArchiveTest, TheZip64FormReadsAsThePlainForm)
{
    ZipArchive plain, wide;
    // Both archives are written to the same path, so from the next Open on, plain serves only for
    // its list of entries and the data is extracted through wide.
    ASSERT_TRUE(Open(plain, MakeZip(SmallItems))) << plain.Error();
    const std::string bytes = MakeZip(SmallItems, true);
    ASSERT_TRUE(Open(wide, bytes)) << wide.Error();
    // Every field marked, so nothing below comes from the fixed-size slots.
    ASSERT_EQ(Get(bytes, bytes.size() - 22 + 10, 2), 0xffffu);
    ASSERT_EQ(wide.Entries().size(), SmallItems.size());
    for (size_t i = 0; i < SmallItems.size(); ++i) {
        const ZipEntry &a = plain.Entries()[i], &b = wide.Entries()[i];
        SCOPED_TRACE(a.Name);
        EXPECT_EQ(b.Name, a.Name);
        EXPECT_EQ(b.Directory, a.Directory);
        EXPECT_EQ(b.Method, a.Method);
        EXPECT_EQ(b.Crc, a.Crc);
        EXPECT_EQ(b.Size, a.Size);
        EXPECT_EQ(b.CompressedSize, a.CompressedSize);
        EXPECT_EQ(Extract(wide, b), SmallItems[i].Data) << wide.Error();
    }
}

TEST_F(ZipArchiveTest, AnArchiveOfMoreThan65535EntriesIsReadWhole)
{
    std::vector<ZipItem> items;
    // 65538 does not fit in 16 bits: cut to them it would be 2, so a reader that trusted the short
    // count would miss nearly the whole list.
    const size_t count = 65536 + 2;
    items.reserve(count);
    char name[16];
    // Fills indexes 0 to 65536, named by their index in five hex digits, and leaves the last place
    // for the one entry with data. Index 65535 is therefore e/0ffff and 65536 is e/10000.
    for (size_t i = 0; i + 1 < count; ++i) {
        std::snprintf(name, sizeof name, "e/%05zx", i);
        items.push_back({name, "", false});
    }
    items.push_back({"e/last", "the last entry's bytes"});
    ZipArchive zip;
    ASSERT_TRUE(Open(zip, MakeZip(items, true))) << zip.Error();
    ASSERT_EQ(zip.Entries().size(), count);
    EXPECT_EQ(zip.Entries()[65535].Name, "e/0ffff");
    EXPECT_EQ(Extract(zip, zip.Entries()[65536]), "");
    EXPECT_EQ(Extract(zip, zip.Entries().back()), "the last entry's bytes") << zip.Error();
}

TEST_F(ZipArchiveTest, DamagedZip64RecordsAreRefusedWithAReason)
{
    const std::string whole = MakeZip(SmallItems, true);
    const Zip64Layout at(whole);
    std::vector<ZipItem> badCrc = SmallItems;
    badCrc[0].WrongCrc = true;
    struct Case {
        const char* Name;
        std::function<void(std::string&)> Damage;
        bool AtOpen; // else when the first entry is extracted
        const char* Error;
    };
    // This is 2^64 - 9, so adding 9 or more wraps round to a small number: huge + 46 gives 37. A
    // bounds check that adds before it compares would let such an offset through.
    const uint64_t huge = ~uint64_t(0) - 8;
    // Each case changes as little as it can, so that one check alone is met. A record size of 45
    // instead of 44, for instance, makes the 56-byte zip64 end record reach one byte into the
    // locator.
    const Case cases[] =
        {
            {"a locator past the archive", [&](std::string& b) { Set(b, at.Locator + 8, 8, huge); }, true,
             "a ZIP64 archive whose ZIP64 end record is damaged"},
            {"a locator at the directory", [&](std::string& b) { Set(b, at.Locator + 8, 8, at.Directory); }, true,
             "a ZIP64 archive whose ZIP64 end record is damaged"},
            {"a record size past the locator", [&](std::string& b) { Set(b, at.End + 4, 8, 45); }, true,
             "a ZIP64 archive whose ZIP64 end record is damaged"},
            {"no locator", [&](std::string& b) { b[at.Locator] ^= 1; }, true,
             "a ZIP64 archive without its ZIP64 end record"},
            {"disks in the locator", [&](std::string& b) { Set(b, at.Locator + 16, 4, 2); }, true,
             "an archive spread over several disks"},
            {"a disk in the record", [&](std::string& b) { Set(b, at.End + 16, 4, 1); }, true,
             "an archive spread over several disks"},
            {"fewer entries on this disk", [&](std::string& b) { Set(b, at.End + 24, 8, 1); }, true,
             "an archive spread over several disks"},
            {"more entries than the directory holds",
             [&](std::string& b) {
        // Both counts change together, since unequal ones are reported as several disks, as in the
        // case above. The directory holds four entries, so reading a fifth runs past its end.
        Set(b, at.End + 24, 8, 5);
        Set(b, at.End + 32, 8, 5);
             },
             true, "a damaged central directory"},
            {"a directory past its end", [&](std::string& b) { Set(b, at.End + 48, 8, at.Directory + 1); }, true,
             "the central directory lies outside the archive"},
            {"a directory offset that wraps", [&](std::string& b) { Set(b, at.End + 48, 8, huge); }, true,
             "the central directory lies outside the archive"},
            {"a directory size that wraps", [&](std::string& b) { Set(b, at.End + 40, 8, huge); }, true,
             "the central directory lies outside the archive"},
            {"no zip64 field", [&](std::string& b) { Set(b, at.CentralExtra, 2, 0x9999); }, true,
             "a damaged ZIP64 extra field: Versions/v1/program"},
            {"a zip64 field without the offset", [&](std::string& b) { Set(b, at.CentralExtra + 2, 2, 16); }, true,
             "a damaged ZIP64 extra field: Versions/v1/program"},
            {"an extra field past its length", [&](std::string& b) { Set(b, at.CentralExtra + 2, 2, 200); }, true,
             "a damaged ZIP64 extra field: Versions/v1/program"},
            {"a header offset that wraps", [&](std::string& b) { Set(b, at.CentralExtra + 20, 8, huge); }, true,
             "an entry outside the archive: Versions/v1/program"},
            {"a packed size past the archive",
             [&](std::string& b) {
        // The packed size stands 12 bytes into the extra field, after the id, the length and the
        // size. It is changed in the directory and in the local header alike, or the mismatch
        // between them would be reported instead.
        Set(b, at.CentralExtra + 12, 8, huge);
        Set(b, at.LocalExtra + 12, 8, huge);
             },
             false, "an entry cut short: Versions/v1/program"},
               {"a size larger than the data",
                [&](std::string& b) {
        // Both copies declare 2^40 bytes while the data inflates to 5004, so the shortfall shows
        // only once the data has run out.
        Set(b, at.CentralExtra + 4, 8, uint64_t(1) << 40);
        Set(b, at.LocalExtra + 4, 8, uint64_t(1) << 40);
                },
                false, "an entry shorter than it says: Versions/v1/program"},
        {"local sizes not the directory's",
         [&](std::string& b) { Set(b, at.LocalExtra + 4, 8, Get(b, at.LocalExtra + 4, 8) + 1); }, false,
         "a local header whose sizes differ from the directory's: Versions/v1/program"},
        {"no local zip64 field", [&](std::string& b) { Set(b, at.LocalExtra, 2, 0x9999); }, false,
         "a damaged ZIP64 extra field: Versions/v1/program"},
        {"a wrong CRC", [&](std::string& b) { b = MakeZip(badCrc, true); }, false,
         "a CRC-32 that does not match: Versions/v1/program"},
        };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // Each case damages a fresh copy, so the offsets in at, taken from the whole archive, hold
        // for each of them.
        std::string bytes = whole;
        c.Damage(bytes);
        ZipArchive zip;
        const bool opened = Open(zip, bytes);
        if (c.AtOpen) {
            EXPECT_FALSE(opened);
        } else {
            // Stops the test when the archive did not open, because the next line needs a first
            // entry to extract.
            ASSERT_TRUE(opened) << zip.Error();
            EXPECT_EQ(Extract(zip, zip.Entries()[0]), std::nullopt);
        }
        EXPECT_EQ(zip.Error(), c.Error);
    }
}

TEST_F(ZipArchiveTest, AnEntryThatGrowsPastItsDeclaredSizeIsStoppedThere)
{
    for (const bool zip64 : {false, true}) {
        SCOPED_TRACE(zip64 ? "ZIP64" : "plain");
        ZipArchive zip;
        // The last value is the declared size: the headers say 1000 bytes, while the deflated data
        // unpacks to 300000.
        ASSERT_TRUE(Open(zip, MakeZip({{"Data/grows", std::string(300000, 'g'), true, 0, false, 1000}}, zip64)))
            << zip.Error();
        ASSERT_EQ(zip.Entries().size(), 1u);
        EXPECT_EQ(zip.Entries()[0].Size, 1000u);
        std::FILE* out = std::tmpfile();
        ASSERT_NE(out, nullptr);
        EXPECT_FALSE(zip.Extract(zip.Entries()[0], out));
        EXPECT_EQ(zip.Error(), "an entry larger than it says: Data/grows");
        EXPECT_EQ(zip.WriteError(), 0) << "the archive is to blame, not the output";
        // Up to the declared 1000 bytes may have been written before the refusal, but not one
        // more.
        EXPECT_LE(std::ftell(out), 1000);
        std::fclose(out);
    }
}
