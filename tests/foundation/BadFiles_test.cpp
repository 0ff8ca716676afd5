// Every bad file of the base readers through its reader: no crash, the documented error or
// refusal, and the target as it was.
#include "foundation/FileServices.h"
#include "foundation/ImageFiles.h"
#include "foundation/KVX_Thingy.h"
#include "foundation/KVX_TreeGroup.h"
#include "foundation/KeyedText.h"
#include "foundation/MemoryUtils.h"
#include "foundation/PackedArchive.h"
#include "tests/foundation/BadFilesSupport.h"
#include "tests/foundation/KeyedTextTestUtils.h"
#include "tests/platform/TestFolder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

using namespace badfiles;

namespace {

// Selects the branch of RunReader that handles a row. Each branch sets up its own target, calls
// one reader and describes the outcome as text.
enum class Reader { Base64Block, Thingy, TreeGroup, TextLines, PackedArchive, ImageSize, ImageLoad };

// One expectation: a file, the reader it goes through, the kind of outcome and the text that goes
// with it. A file may stand in several rows, one for each reader it is given to, as empty.txt does
// for five of them.
struct BadFile {
    const char* File;
    Reader With;
    Outcome Expected;
    const char* Fragment;
};

// The text of the readers' own error for malformed content. Each row that expects Outcome::Error
// carries it, so a different exception does not pass for the documented one.
const char* const InvalidData = "Invalid data in file";

// The rows do not build on each other, because RunReader makes a new target for each, so they can
// be added or reordered freely. A new row needs its file in place, or the test stops at it.
const BadFile Corpus[] = {
    {"b64_bad_char.txt", Reader::Base64Block, Outcome::Error, InvalidData},
    {"b64_negative_size.txt", Reader::Base64Block, Outcome::Error, InvalidData},
    {"b64_absurd_size.txt", Reader::Base64Block, Outcome::Error, InvalidData},
    {"b64_truncated.txt", Reader::Base64Block, Outcome::Read, "1 bytes"},
    {"b64_missing_close.txt", Reader::Base64Block, Outcome::Read, "3 bytes"},
    {"empty.txt", Reader::Base64Block, Outcome::Read, "0 bytes"},
    {"nul_bytes.txt", Reader::Base64Block, Outcome::Read, "0 bytes"},

    // The end of the file closes an open block: what was read stays.
    {"thingy_missing_close.txt", Reader::Thingy, Outcome::Read, "name B, read-only 1"},
    {"thingy_nested_unclosed.txt", Reader::Thingy, Outcome::Read, "name B, read-only 0"},
    {"thingy_no_open.txt", Reader::Thingy, Outcome::Unchanged, ""},
    {"thingy_long_line.txt", Reader::Thingy, Outcome::Unchanged, ""},
    {"empty.txt", Reader::Thingy, Outcome::Unchanged, ""},
    {"nul_bytes.txt", Reader::Thingy, Outcome::Unchanged, ""},

    {"group_too_deep.txt", Reader::TreeGroup, Outcome::Error, InvalidData},
    {"group_missing_close.txt", Reader::TreeGroup, Outcome::Read, "1 groups: Child hidden"},
    {"empty.txt", Reader::TreeGroup, Outcome::Unchanged, ""},

    {"line_100k.txt", Reader::TextLines, Outcome::Read, "2 lines: <100000 characters>|short"},
    {"line_nul_bytes.txt", Reader::TextLines, Outcome::Read, "3 lines: abcd||ef"},
    {"line_cr_only.txt", Reader::TextLines, Outcome::Read, "4 lines: a|b||c"},
    {"empty.txt", Reader::TextLines, Outcome::Read, "0 lines: "},
    {"nul_bytes.txt", Reader::TextLines, Outcome::Read, "1 lines: "},

    // Summaries name the last record's name, also of the one refused.
    {"pack_dotdot_name.pak", Reader::PackedArchive, Outcome::Refused, "../x"},
    {"pack_slash_name.pak", Reader::PackedArchive, Outcome::Refused, ""},
    {"pack_backslash_name.pak", Reader::PackedArchive, Outcome::Refused, ""},
    {"pack_dot_name.pak", Reader::PackedArchive, Outcome::Refused, ""},
    {"pack_empty_name.pak", Reader::PackedArchive, Outcome::Refused, ""},
    {"pack_negative_length.pak", Reader::PackedArchive, Outcome::Refused, ""},
    {"pack_oversized_length.pak", Reader::PackedArchive, Outcome::Refused, ""},
    {"pack_unterminated_name.pak", Reader::PackedArchive, Outcome::Refused, ""},
    {"pack_truncated_header.pak", Reader::PackedArchive, Outcome::Refused, ""},
    {"empty.txt", Reader::PackedArchive, Outcome::Refused, ""},
    {"pack_good_then_truncated.pak", Reader::PackedArchive, Outcome::Read, "extracted 1, stopped at b.txt"},

    // A header may claim any size: the sniffer reports it, the loader refuses to decode it.
    {"png_50000x50000.png", Reader::ImageSize, Outcome::Read, "50000x50000"},
    {"png_50000x50000.png", Reader::ImageLoad, Outcome::Refused, ""},
    {"png_truncated.png", Reader::ImageSize, Outcome::Read, "4x4"},
    {"png_truncated.png", Reader::ImageLoad, Outcome::Refused, ""},
    {"png_zero_width.png", Reader::ImageSize, Outcome::Refused, ""},
    {"png_zero_width.png", Reader::ImageLoad, Outcome::Refused, ""},
    {"png_2p31_width.png", Reader::ImageSize, Outcome::Refused, ""},
    {"png_2p31_width.png", Reader::ImageLoad, Outcome::Refused, ""},
    {"image_empty.png", Reader::ImageSize, Outcome::Refused, ""},
    {"image_empty.png", Reader::ImageLoad, Outcome::Refused, ""},
    {"image_nul_bytes.png", Reader::ImageSize, Outcome::Refused, ""},
    {"image_nul_bytes.png", Reader::ImageLoad, Outcome::Refused, ""},
    {"gif_65535x65535.gif", Reader::ImageSize, Outcome::Read, "65535x65535"},
    {"gif_65535x65535.gif", Reader::ImageLoad, Outcome::Refused, ""},
    // The toolkit's decoder would trust a frame beyond the logical screen.
    {"gif_frame_outside_screen.gif", Reader::ImageLoad, Outcome::Refused, ""},
    {"gif_stray_bytes.gif", Reader::ImageLoad, Outcome::Refused, ""},
    // The toolkit's Netpbm reader divides by what it takes for the largest value.
    {"pnm_junk_in_header.ppm", Reader::ImageLoad, Outcome::Refused, ""},
    {"pnm_zero_maxval.pgm", Reader::ImageLoad, Outcome::Refused, ""},
    {"bmp_negative_width.bmp", Reader::ImageSize, Outcome::Refused, ""},
    {"bmp_negative_width.bmp", Reader::ImageLoad, Outcome::Refused, ""},
    {"jpeg_truncated.jpg", Reader::ImageSize, Outcome::Refused, ""},
    {"jpeg_truncated.jpg", Reader::ImageLoad, Outcome::Refused, ""},
    {"tiff_ifd_past_end.tif", Reader::ImageSize, Outcome::Refused, ""},
    {"tiff_ifd_past_end.tif", Reader::ImageLoad, Outcome::Refused, ""},
    {"ppm_huge_number.ppm", Reader::ImageSize, Outcome::Refused, ""},
    {"ppm_huge_number.ppm", Reader::ImageLoad, Outcome::Refused, ""},
    {"ppm_50000x50000.ppm", Reader::ImageSize, Outcome::Read, "50000x50000"},
    {"ppm_50000x50000.ppm", Reader::ImageLoad, Outcome::Refused, ""},
    {"xpm_50000x50000.xpm", Reader::ImageLoad, Outcome::Refused, ""},
    // Only GIF87a and GIF89a are GIFs; a screen larger than the file's data could fill is
    // refused before it is allocated.
    {"gif_version_44a.gif", Reader::ImageSize, Outcome::Refused, ""},
    {"gif_version_44a.gif", Reader::ImageLoad, Outcome::Refused, ""},
    {"gif_screen_beyond_data.gif", Reader::ImageSize, Outcome::Read, "8704x20000"},
    {"gif_screen_beyond_data.gif", Reader::ImageLoad, Outcome::Refused, ""},
    // Headers within the budget whose files hold far too little data for them.
    {"png_20000x20000_no_data.png", Reader::ImageSize, Outcome::Read, "20000x20000"},
    {"png_20000x20000_no_data.png", Reader::ImageLoad, Outcome::Refused, ""},
    // Larger than a brush takes (told from the header), and as large as it takes.
    {"png_4097x16_rgba_no_data.png", Reader::ImageSize, Outcome::Read, "4097x16"},
    {"png_4096x4096_rgba_no_data.png", Reader::ImageSize, Outcome::Read, "4096x4096"},
    {"png_4096x4096_rgba_no_data.png", Reader::ImageLoad, Outcome::Refused, ""},
    {"jpeg_progressive_20000x20000_no_data.jpg", Reader::ImageSize, Outcome::Read, "20000x20000"},
    {"jpeg_progressive_20000x20000_no_data.jpg", Reader::ImageLoad, Outcome::Refused, ""},
    {"tga_rle_runs_short.tga", Reader::ImageLoad, Outcome::Refused, ""},
    {"xpm_missing_rows.xpm", Reader::ImageLoad, Outcome::Refused, ""},
    // Structures the toolkit's decoders would trust.
    {"pnm_plain_junk_samples.pgm", Reader::ImageLoad, Outcome::Refused, ""},
    {"pcx_71_bytes.pcx", Reader::ImageSize, Outcome::Refused, ""},
    {"pcx_71_bytes.pcx", Reader::ImageLoad, Outcome::Refused, ""},
    {"bmp_rle_run_past_row.bmp", Reader::ImageLoad, Outcome::Refused, ""},
    {"ico_dib_truncated.ico", Reader::ImageLoad, Outcome::Refused, ""},
};

// Opens in binary mode, so that carriage returns, NUL bytes and the like reach the reader
// unchanged on every platform. The line_cr_only.txt and line_nul_bytes.txt rows depend on that.
FilePtr Open(const std::string& path)
{
    return FilePtr(std::fopen(path.c_str(), "rb"));
}

// Puts the name and the read-only flag into one string, which RunReader uses both to compare the
// object before and after the read and as the summary, for example "name B, read-only 1".
std::string ThingyState(const KVX_Thingy& t)
{
    return std::string("name ") + t.GetName() + ", read-only " + (t.IsReadOnly() ? "1" : "0");
}

// Walks the tree depth first, a parent before its children, and adds to the caller's count and
// names. The starting node itself is not counted, so an untouched group gives 0. A child that is
// not a KVX_TreeGroup shows as "?". One hidden child named Child gives 1 and " Child hidden", from
// which RunReader makes "1 groups: Child hidden".
void ListGroups(const TWEMTreeNode& node, int& count, std::string& names)
{
    for (const TWEMTreeNode* c = node.GetFirstChild(); c; c = c->GetNextSibling()) {
        const auto* group = dynamic_cast<const KVX_TreeGroup*>(c);
        ++count;
        names += std::string(" ") + (group ? group->GetName() : "?") + (group && group->IsHidden() ? " hidden" : "");
        ListGroups(*c, count, names);
    }
}

// Runs one row's reader inside Catching and returns what happened. Where a target must be checked
// after a failure, its state is read after Catching has returned: inside the lambda, an exception
// from the reader would skip those lines. Changed tells whether the target differs from its known
// starting state.
Result RunReader(const BadFile& bad, const std::string& path)
{
    switch (bad.With) {
    case Reader::Base64Block:
        return Catching([&](Result& r) {
            FilePtr f = Open(path);
            // Starts at a value no length can have, so "0 bytes" for an empty file shows that the
            // reader set the count itself.
            int64_t count = -1;
            uint8_t* data = ReadBase64Block(f.get(), count);
            // The block belongs to the caller. Only its length goes into the summary, so it can be
            // freed first.
            MemFree(data);
            r.Summary = std::to_string(count) + " bytes";
        });
    case Reader::Thingy: {
        KVX_Thingy thingy;
        // Gives the object a known name that differs from the one in the files, so that a partial
        // read shows up in the comparison below.
        thingy.SetName("Before");
        const std::string before = ThingyState(thingy);
        Result r = Catching([&](Result& out) {
            FilePtr f = Open(path);
            out.Returned = thingy.LoadFromStream_Text(f.get());
        });
        r.Summary = ThingyState(thingy);
        r.Changed = r.Summary != before;
        return r;
    }
    case Reader::TreeGroup: {
        KVX_TreeGroup top;
        // The name marks the starting state, as in the Thingy case; the children and the hidden
        // flag start out empty and unset.
        top.SetName("Before");
        Result r = Catching([&](Result& out) {
            FilePtr f = Open(path);
            out.Returned = top.LoadFromStream_Text(f.get());
        });
        int count = 0;
        std::string names;
        ListGroups(top, count, names);
        r.Summary = std::to_string(count) + " groups:" + names;
        // Any of three signs counts as a change: a child was added, the group was renamed, or it
        // became hidden. For group_missing_close.txt the one child is enough.
        r.Changed = count != 0 || std::string(top.GetName()) != "Before" || top.IsHidden();
        return r;
    }
    case Reader::TextLines:
        return Catching([&](Result& r) {
            FilePtr f = Open(path);
            std::string line, joined;
            int lines = 0;
            while (ReadTextLine(f.get(), line)) {
                // The old value of the counter is tested, so the bar goes between lines and not
                // before the first. The summary "a|b||c" thus stands for four lines, the third of
                // them empty.
                if (lines++) joined += '|';
                // A line over 100 characters is replaced by its length, which keeps a failure
                // message readable and still proves that nothing was cut: the long line must give
                // "<100000 characters>".
                joined += line.size() > 100 ? "<" + std::to_string(line.size()) + " characters>" : line;
            }
            r.Summary = std::to_string(lines) + " lines: " + joined;
        });
    case Reader::PackedArchive: {
        // The records go into a folder inside our own, so "../x" would land where only
        // this test looks.
        platform_test::TestFolder outer;
        const std::string target = outer.Path() + "/target";
        // This folder is itself an entry of the outer one, which the count of files below has to
        // allow for.
        std::filesystem::create_directory(target);
        int extracted = 0;
        Result r = Catching([&](Result& out) {
            std::FILE* f = nullptr;
            // A failed assertion leaves only this lambda, which must return nothing for the macro
            // to compile. The code after Catching still runs.
            ASSERT_TRUE(OpenFileForReading(f, path));
            std::string name, written;
            while (ExtractPackedFile(f, target + "/out", name, written)) ++extracted;
            // The loop ends with the call that refused a record or found no more, and that call
            // must not report a written path.
            EXPECT_TRUE(written.empty());
            CloseFile(f);
            // One good record is enough for success. In pack_good_then_truncated.pak the first
            // record is extracted before the second stops the loop, so the row expects Read, while
            // a file whose first record is bad counts as refused.
            out.Returned = extracted > 0;
            out.Summary = "extracted " + std::to_string(extracted) + ", stopped at " + name;
        });
        int files = 0;
        // Counts recursively from the outer folder, so that files beside the target folder are
        // found as well as files in it.
        for (const auto& entry : std::filesystem::recursive_directory_iterator(outer.Path())) {
            (void)entry;
            ++files;
        }
        // Nothing outside the target folder either: "../x" would land beside it.
        r.Changed = files != extracted + 1;
        // With nothing extracted the only entry may be the target folder, so the expected count is
        // 0 + 1. A "../x" written beside it would make 2 and set Changed.
        return r;
    }
    case Reader::ImageSize: {
        // No image has a size of -7, so these values show whether a refused call wrote to its
        // outputs.
        int w = -7, h = -7;
        Result r = Catching([&](Result& out) { out.Returned = ReadImageFileSize(path, w, h); });
        r.Summary = std::to_string(w) + "x" + std::to_string(h);
        // Success has to write the size, so a difference counts as a change only when the call
        // returned false.
        r.Changed = !r.Returned && (w != -7 || h != -7);
        return r;
    }
    case Reader::ImageLoad: {
        // Its address stands for the caller's old pixel pointer. A loader that sets the pointer to
        // null or to a new block before refusing the file is caught, since either differs from
        // this address. The byte's content is never looked at.
        unsigned char sentinel = 0;
        unsigned char* pixels = &sentinel;
        int w = -7, h = -7;
        // A float holds -7 exactly, so the plain comparison below is reliable.
        float aspect = -7;
        Result r = Catching([&](Result& out) {
            out.Returned = LoadImageFile(path, pixels, w, h, &aspect, false, false);
        });
        r.Summary = std::to_string(w) + "x" + std::to_string(h);
        // All four outputs are compared, and before the block is freed, since a pointer's value
        // may no longer be used after that.
        r.Changed = pixels != &sentinel || w != -7 || h != -7 || aspect != -7;
        // Only a block from the loader may be freed. The sentinel lives on the stack and must not
        // reach MemFree.
        if (r.Returned && pixels != &sentinel) MemFree(pixels);
        return r;
    }
    }
    // Each enumerator's case returns, so this is reached only for a value outside the enumeration;
    // it gives every path a return value.
    return {};
}

} // namespace

// Takes the whole table in one test. The file name goes to ExpectOutcome along with the result, so
// that a failure can be traced to its row.
TEST(BadFilesTest, EveryBadFileGivesItsDocumentedOutcome)
{
    for (const BadFile& bad : Corpus) {
        // A read that throws or ends inside an open block may leave the nesting depth above zero.
        // Without the reset, a file such as group_too_deep.txt could make the next row fail.
        SetTextBlockDepth(0);
        const std::string path = BadFilePath(bad.File);
        // A missing file could otherwise pass for a refused one, and a row expecting Refused would
        // succeed without testing anything.
        ASSERT_TRUE(std::filesystem::exists(path)) << path;
        ExpectOutcome(bad.File, bad.Expected, bad.Fragment, RunReader(bad, path));
    }
}
