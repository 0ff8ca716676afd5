#include "core/GuiImageArchive.h"

#include "foundation/ImageFiles.h"
#include "foundation/KVX_GL_Texture.h"
#include "foundation/TWEMLanguage.h"
#include "foundation/TWEMSystem.h"
#include "platform/Process.h"
#include "platform/TempFiles.h"
#include "tests/support/TWEMScriptedHost.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct QuitCalled {
    int Code;
};

void ThrowQuit(int code)
{
    throw QuitCalled{code};
}

std::string ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteBytes(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path);
}

// One archive record: the name NUL-padded to 256 bytes, the length little-endian, the bytes.
std::string Record(const std::string& name, const std::string& data)
{
    std::string record(256, '\0');
    record.replace(0, name.size(), name);
    const uint32_t length = uint32_t(data.size());
    for (int shift = 0; shift < 32; shift += 8) record += char((length >> shift) & 0xFF);
    return record + data;
}

// A small RGBA picture, bottom row first, every byte different from its neighbours.
std::vector<unsigned char> Pixels(int width, int height, int seed)
{
    std::vector<unsigned char> pixels(size_t(width) * size_t(height) * 4);
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = (unsigned char)(seed + 37 * i);
    return pixels;
}

// Every archive and picture lives under a folder of its own, and TMPDIR points into it, so
// the private temporary folder the loader extracts to belongs to this test alone.
class GuiImageArchiveTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern = platform::UserTempFolder() + "archive-XXXXXX";
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        Root = pattern + "/";
        fs::create_directories(Root + "tmp");
        fs::create_directories(Root + "data/Data");
        fs::create_directories(Root + "work");
        const char* tmpdir = std::getenv("TMPDIR");
        HadTmpDir = tmpdir != nullptr;
        if (tmpdir) SavedTmpDir = tmpdir;
        setenv("TMPDIR", (Root + "tmp").c_str(), 1);
        Temp = platform::UserTempFolder();
        ASSERT_EQ(Temp.rfind(Root + "tmp/", 0), 0u) << Temp;

        TWEMSystem& system = WEMSystem();
        SavedDataRoot = system.DataRoot;
        system.DataRoot = Root + "data/";
        system.SetGuiThread();
        system.SetHost(&Host);
        system.SetQuitFunction(ThrowQuit);
        CreateTextureRegistry();
    }

    void TearDown() override
    {
        DestroyTextureRegistry();
        TWEMSystem& system = WEMSystem();
        system.SetQuitFunction(nullptr);
        system.SetHost(nullptr);
        system.DataRoot = SavedDataRoot;
        if (HadTmpDir)
            setenv("TMPDIR", SavedTmpDir.c_str(), 1);
        else
            unsetenv("TMPDIR");
        std::error_code ignored;
        fs::remove_all(Root, ignored);
    }

    std::string ArchivePath() const { return Root + "data/Data/Graphics.dat"; }

    // The bytes of a PNG file holding pixels.
    std::string Png(const std::vector<unsigned char>& pixels, int width, int height)
    {
        const std::string path = Root + "work/picture.png";
        if (!SaveImageFile(path, pixels.data(), width, height, true)) throw std::runtime_error("no PNG");
        std::string bytes = ReadBytes(path);
        fs::remove(path);
        return bytes;
    }

    // Runs the loader; the exit code when it ended the program, else -1000.
    int Load(KVX_GL_Texture** tile = nullptr)
    {
        try {
            KVX_GL_Texture* loaded = LoadGuiImageArchive();
            if (tile) *tile = loaded;
            return -1000;
        } catch (const QuitCalled& quit) {
            return quit.Code;
        }
    }

    // Files below the test's folder, relative to it, leaving out the given ones.
    std::set<std::string> FilesBesides(const std::set<std::string>& expected) const
    {
        std::set<std::string> found;
        for (const fs::directory_entry& entry : fs::recursive_directory_iterator(Root)) {
            if (entry.is_directory()) continue;
            const std::string relative = entry.path().string().substr(Root.size());
            if (!expected.count(relative)) found.insert(relative);
        }
        return found;
    }

    std::string ObsoleteText() const
    {
        return "The file...\n\n" + Root + "data/Data/Graphics.dat\n\nis obsolete. Please either perform a full "
               "installation of this software, or if you are installing a patch, please make sure that all of "
               "the supporting data files have been placed in their proper locations.";
    }

    TWEMScriptedHost Host;
    std::string Root, Temp;

private:
    std::string SavedDataRoot, SavedTmpDir;
    bool HadTmpDir = false;
};

const std::set<std::string> OnlyTheArchive = {"data/Data/Graphics.dat"};

} // namespace

TEST_F(GuiImageArchiveTest, EveryImageBecomesATextureNamedWithoutItsExtension)
{
    const auto tilePixels = Pixels(3, 2, 1), lockPixels = Pixels(2, 4, 99);
    WriteBytes(ArchivePath(), Record("BrushTileTool.png", Png(tilePixels, 3, 2)) +
                                  Record("Lock.png", Png(lockPixels, 2, 4)) +
                                  Record("Icon.small.png", Png(Pixels(2, 2, 7), 2, 2)) +
                                  Record("Plain", Png(Pixels(2, 2, 8), 2, 2)));

    KVX_GL_Texture* tile = nullptr;
    ASSERT_EQ(Load(&tile), -1000);
    ASSERT_NE(tile, nullptr);
    EXPECT_EQ(tile, FindTexture("BrushTileTool"));
    KVX_GL_Texture* lock = FindTexture("Lock");
    ASSERT_NE(lock, nullptr);
    struct Expected {
        KVX_GL_Texture* Texture;
        const std::vector<unsigned char>& Pixels;
        int Width, Height;
    };
    for (const Expected& e : {Expected{tile, tilePixels, 3, 2}, Expected{lock, lockPixels, 2, 4}}) {
        EXPECT_EQ(e.Texture->Width, e.Width);
        EXPECT_EQ(e.Texture->Height, e.Height);
        EXPECT_TRUE(e.Texture->HasAlpha);
        EXPECT_EQ(std::vector<unsigned char>(e.Texture->Pixels, e.Texture->Pixels + e.Pixels.size()), e.Pixels)
            << e.Texture->GetName();
    }
    EXPECT_NE(FindTexture("Icon.small"), nullptr); // only the last dot starts the extension
    EXPECT_NE(FindTexture("Plain"), nullptr);
    EXPECT_TRUE(Host.GetLog().Boxes.empty());
    EXPECT_EQ(FilesBesides(OnlyTheArchive), std::set<std::string>{});
}

// Missing, empty or obsolete: a box says which, and the program ends as a failure.
TEST_F(GuiImageArchiveTest, ArchiveWithoutTheTileImageEndsTheProgramWithABox)
{
    const std::string tile = Record("BrushTileTool.png", Png(Pixels(2, 2, 1), 2, 2));
    const std::string hostile = ReadBytes(VP_TEST_DATA_DIR "/bad/pack_dotdot_name.pak");
    ASSERT_FALSE(hostile.empty());
    enum Kind { File, Missing, Fifo, DeviceLink };
    struct Case {
        const char* What;
        Kind Made;
        std::string Bytes;
        bool Obsolete;
    };
    // A FIFO would hold the start for ever, a link to a device never end: neither is read.
    const Case cases[] = {
        {"missing", Missing, "", false},
        {"a FIFO", Fifo, "", false},
        {"a link to a device", DeviceLink, "", false},
        {"empty", File, "", true},
        {"only other images", File, Record("Lock.png", Png(Pixels(2, 2, 3), 2, 2)), true},
        {"tile image undecodable", File, Record("BrushTileTool.png", "not a picture"), true},
        {"hostile record before the tile image", File, hostile + tile, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        fs::remove(ArchivePath());
        if (c.Made == File) WriteBytes(ArchivePath(), c.Bytes);
        if (c.Made == Fifo) ASSERT_EQ(mkfifo(ArchivePath().c_str(), 0600), 0);
        if (c.Made == DeviceLink) fs::create_symlink("/dev/zero", ArchivePath());
        Host.ClearLog();

        EXPECT_EQ(Load(), 1);
        const auto boxes = Host.GetLog().Boxes;
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].Caption, c.Obsolete ? "Message..." : "Error...");
        EXPECT_EQ(boxes[0].Text, c.Obsolete ? ObsoleteText() : "Cannot open the file " + ArchivePath());
        EXPECT_EQ(FilesBesides(c.Made != Missing ? OnlyTheArchive : std::set<std::string>{}), std::set<std::string>{});
    }
}

TEST_F(GuiImageArchiveTest, TwoRecordsOfOneNameAreBothLoadedAndTheFirstIsFound)
{
    WriteBytes(ArchivePath(), Record("BrushTileTool.png", Png(Pixels(3, 2, 1), 3, 2)) +
                                  Record("BrushTileTool.png", Png(Pixels(5, 4, 2), 5, 4)) +
                                  Record("Lock.png", Png(Pixels(2, 2, 3), 2, 2)));
    KVX_GL_Texture* tile = nullptr;
    ASSERT_EQ(Load(&tile), -1000);
    ASSERT_NE(tile, nullptr);
    EXPECT_EQ(tile->Width, 3);
    EXPECT_NE(FindTexture("Lock"), nullptr); // the second copy did not end the archive
    EXPECT_EQ(FilesBesides(OnlyTheArchive), std::set<std::string>{});
}

TEST_F(GuiImageArchiveTest, AFileAlreadyInTheTemporaryFolderIsLeftAlone)
{
    WriteBytes(Temp + "0BrushTileTool.png", "someone else's");
    WriteBytes(ArchivePath(), Record("BrushTileTool.png", Png(Pixels(2, 2, 1), 2, 2)));

    ASSERT_EQ(Load(), -1000);
    EXPECT_NE(FindTexture("BrushTileTool"), nullptr);
    EXPECT_EQ(ReadBytes(Temp + "0BrushTileTool.png"), "someone else's");
    std::set<std::string> expected = OnlyTheArchive;
    expected.insert((Temp + "0BrushTileTool.png").substr(Root.size()));
    EXPECT_EQ(FilesBesides(expected), std::set<std::string>{});
}

// In the shared folder another user may have planted a link by the name the first record
// would get there; the private folder is the only place the loader writes.
TEST_F(GuiImageArchiveTest, ImagesAreUnpackedInThePrivateFolderOnly)
{
    fs::create_symlink(Root + "victim.png", Root + "tmp/0BrushTileTool.png");
    WriteBytes(ArchivePath(), Record("BrushTileTool.png", Png(Pixels(2, 2, 1), 2, 2)));

    ASSERT_EQ(Load(), -1000);
    EXPECT_NE(FindTexture("BrushTileTool"), nullptr);
    EXPECT_FALSE(fs::exists(Root + "victim.png"));
}

TEST_F(GuiImageArchiveTest, AnImageThatDoesNotDecodeIsSkippedSilently)
{
    WriteBytes(ArchivePath(), Record("BrushTileTool.png", Png(Pixels(2, 2, 1), 2, 2)) +
                                  Record("Broken.png", "\x89PNG\r\n\x1a\n and then nothing") +
                                  Record("Lock.png", Png(Pixels(2, 2, 3), 2, 2)));
    ASSERT_EQ(Load(), -1000);
    EXPECT_EQ(FindTexture("Broken"), nullptr);
    EXPECT_NE(FindTexture("Lock"), nullptr);
    EXPECT_TRUE(Host.GetLog().Boxes.empty());
    EXPECT_EQ(FilesBesides(OnlyTheArchive), std::set<std::string>{});
}

// Names and lengths come from the file: a damaged or hostile record ends the loading there,
// keeps what came before and writes nothing anywhere.
TEST_F(GuiImageArchiveTest, ADamagedRecordEndsTheLoadingAndKeepsTheTexturesBefore)
{
    const std::string tile = Record("BrushTileTool.png", Png(Pixels(2, 2, 1), 2, 2));
    const std::string lock = Record("Lock.png", Png(Pixels(2, 2, 3), 2, 2));
    const char* corpus[] = {
        "pack_dotdot_name.pak",     "pack_slash_name.pak",        "pack_backslash_name.pak",
        "pack_dot_name.pak",        "pack_empty_name.pak",        "pack_negative_length.pak",
        "pack_oversized_length.pak", "pack_unterminated_name.pak", "pack_good_then_truncated.pak",
    };
    std::string truncatedImage = Record("Lock.png", Png(Pixels(2, 2, 3), 2, 2));
    truncatedImage.resize(truncatedImage.size() - 10);
    std::vector<std::pair<std::string, std::string>> cases;
    for (const char* name : corpus) {
        const std::string bytes = ReadBytes(std::string(VP_TEST_DATA_DIR "/bad/") + name);
        ASSERT_FALSE(bytes.empty()) << name;
        cases.emplace_back(name, tile + bytes + lock);
    }
    cases.emplace_back("name climbing out", tile + Record("../x.png", ReadBytes(VP_TEST_DATA_DIR "/bad/pack_dotdot_name.pak")) + lock);
    cases.emplace_back("image data cut short", tile + truncatedImage);
    cases.emplace_back("truncated header", tile + ReadBytes(VP_TEST_DATA_DIR "/bad/pack_truncated_header.pak"));

    for (const auto& [what, bytes] : cases) {
        SCOPED_TRACE(what);
        DestroyTextureRegistry();
        CreateTextureRegistry();
        WriteBytes(ArchivePath(), bytes);

        KVX_GL_Texture* loaded = nullptr;
        ASSERT_EQ(Load(&loaded), -1000);
        EXPECT_NE(loaded, nullptr);
        EXPECT_EQ(FindTexture("Lock"), nullptr);
        EXPECT_TRUE(Host.GetLog().Boxes.empty());
        EXPECT_EQ(FilesBesides(OnlyTheArchive), std::set<std::string>{});
    }
}

// The packer names each record after its file; the loader reads what it writes.
TEST_F(GuiImageArchiveTest, PackerOutputLoads)
{
    const auto tilePixels = Pixels(4, 3, 5);
    WriteBytes(Root + "work/BrushTileTool.png", Png(tilePixels, 4, 3));
    WriteBytes(Root + "work/Lock.png", Png(Pixels(2, 2, 6), 2, 2));
    WriteBytes(Root + "work/notes.txt", "abc");

    int exitCode = -1;
    ASSERT_TRUE(platform::StartProgram({VP_PACK_ARCHIVE_PROGRAM, ArchivePath(), Root + "work/BrushTileTool.png",
                                        Root + "work/Lock.png", Root + "work/notes.txt"},
                                       true, &exitCode));
    ASSERT_EQ(exitCode, 0);
    const std::string archive = ReadBytes(ArchivePath());
    const std::string notes = std::string("notes.txt") + std::string(256 - 9, '\0') + std::string("\x03\0\0\0", 4) + "abc";
    ASSERT_GE(archive.size(), notes.size());
    EXPECT_EQ(archive.substr(archive.size() - notes.size()), notes);

    KVX_GL_Texture* tile = nullptr;
    ASSERT_EQ(Load(&tile), -1000);
    ASSERT_NE(tile, nullptr);
    EXPECT_EQ(std::vector<unsigned char>(tile->Pixels, tile->Pixels + tilePixels.size()), tilePixels);
    EXPECT_NE(FindTexture("Lock"), nullptr);
}

// A file the loader would refuse, or one that cannot be read, fails the run and keeps the
// archive that was there.
TEST_F(GuiImageArchiveTest, PackerRefusesWhatTheLoaderCouldNotReadAndKeepsTheOldArchive)
{
    WriteBytes(ArchivePath(), "old archive");
    WriteBytes(Root + "work/Good.png", "x");
    WriteBytes(Root + "work/Back\\slash.png", "x");
    const std::vector<std::string> refused = {Root + "work/Back\\slash.png", Root + "work/Missing.png",
                                              Root + "work/.."};
    for (const std::string& input : refused) {
        SCOPED_TRACE(input);
        int exitCode = 0;
        ASSERT_TRUE(platform::StartProgram({VP_PACK_ARCHIVE_PROGRAM, ArchivePath(), Root + "work/Good.png", input},
                                           true, &exitCode));
        EXPECT_EQ(exitCode, 1);
        EXPECT_EQ(ReadBytes(ArchivePath()), "old archive");
        for (const auto& entry : fs::directory_iterator(Root + "data/Data"))
            EXPECT_EQ(entry.path().filename().string().rfind(".Graphics.dat", 0), std::string::npos)
                << "a temporary file stayed: " << entry.path();
    }
}

// The archive the build makes holds the five pictures the engine looks up.
TEST_F(GuiImageArchiveTest, BuiltArchiveHoldsThePicturesTheEngineLooksUp)
{
    fs::copy_file(VP_BUILT_GRAPHICS_ARCHIVE, ArchivePath());
    KVX_GL_Texture* tile = nullptr;
    ASSERT_EQ(Load(&tile), -1000);
    ASSERT_NE(tile, nullptr);
    for (const char* name : {"BrushTileTool", "MapDisabled", "NoMapApplied", "NoUVMap", "Lock", "Lock_icon", "Vis",
                             "noVis", "Attention_Icon", "Manager", "TextureMaps"}) {
        const KVX_GL_Texture* texture = FindTexture(name);
        ASSERT_NE(texture, nullptr) << name;
        EXPECT_TRUE(texture->HasAlpha) << name;
        EXPECT_GE(texture->Width, 16) << name;
        EXPECT_GE(texture->Height, 16) << name;
    }
    // The brush tip strip's picture without a brush image fills its 32-pixel square.
    const KVX_GL_Texture* noTexture = FindTexture("NoTexture");
    ASSERT_NE(noTexture, nullptr);
    EXPECT_EQ(noTexture->Width, 32);
    EXPECT_EQ(noTexture->Height, 32);
    // The CR2 export wizard's three pictures fill its 256 x 128 buttons.
    for (const char* name : {"CR2Wizard_SimpleMorphs", "CR2Wizard_BodyMorphs", "CR2Wizard_NewCharacter"}) {
        const KVX_GL_Texture* picture = FindTexture(name);
        ASSERT_NE(picture, nullptr) << name;
        EXPECT_EQ(picture->Width, 256) << name;
        EXPECT_EQ(picture->Height, 128) << name;
    }
    // The tool icon is cut out; the map placeholders cover their polygons.
    EXPECT_EQ(tile->Pixels[3], 0);
    const KVX_GL_Texture* noMap = FindTexture("NoMapApplied");
    for (int i = 0; i < noMap->Width * noMap->Height; ++i) ASSERT_EQ(noMap->Pixels[4 * i + 3], 255) << i;
    EXPECT_EQ(FilesBesides(OnlyTheArchive), std::set<std::string>{});
}

// The shape brushes' icons and the flood fill's pointer: drawn at the tool size, cut out
// but not empty, no two alike, and the pointer's hot spot (4 from the left, 15 from the
// top) lies on its drawing, so the pixel that acts is one the user sees.
TEST_F(GuiImageArchiveTest, TheShapeBrushesPicturesAreDrawnCutOutAndDistinct)
{
    fs::copy_file(VP_BUILT_GRAPHICS_ARCHIVE, ArchivePath());
    ASSERT_EQ(Load(), -1000);
    const char* names[] = {"PaintGeometry", "PaintLine", "PaintFloodFill", "PaintFloodFill2"};
    std::set<std::vector<unsigned char>> distinct;
    for (const char* name : names) {
        const KVX_GL_Texture* picture = FindTexture(name);
        ASSERT_NE(picture, nullptr) << name;
        EXPECT_TRUE(picture->HasAlpha) << name;
        ASSERT_EQ(picture->Width, 20) << name;
        ASSERT_EQ(picture->Height, 20) << name;
        int opaque = 0, clear = 0;
        for (int i = 0; i < 20 * 20; ++i) {
            opaque += picture->Pixels[4 * i + 3] == 255;
            clear += picture->Pixels[4 * i + 3] == 0;
        }
        EXPECT_GE(opaque, 30) << name;
        EXPECT_GE(clear, 100) << name;
        distinct.insert(std::vector<unsigned char>(picture->Pixels, picture->Pixels + 20 * 20 * 4));
    }
    EXPECT_EQ(distinct.size(), std::size(names));
    // Rows are kept bottom first.
    const KVX_GL_Texture* pointer = FindTexture("PaintFloodFill2");
    EXPECT_EQ(pointer->Pixels[4 * ((20 - 1 - 15) * 20 + 4) + 3], 255);
}
