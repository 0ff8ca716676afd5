// Map of this file:
//   writing
//   the key table
//   reading
//   what a file may cost
//   fix-up
//   commands
#include "io/KVX_IOManager.h"

#include "Renderer/Renderer4/KVX_RenderManager.h"
#include "brushes/KVX_BrushTileManager.h"
#include "core/KVX_Application.h"
#include "core/KVX_PresetManager.h"
#include "core/KVX_WorkerManager.h"
#include "engine_gui/KVX_Gui.h"
#include "foundation/KVX_TreeGroup.h"
#include "foundation/KeyedText.h"
#include "foundation/MemoryUtils.h"
#include "foundation/TWEMSystem.h"
#include "foundation/VirtualMemory.h"
#include "materials/KVX_Layer.h"
#include "materials/KVX_LayerDefinition.h"
#include "materials/KVX_LayerGroup.h"
#include "materials/KVX_LayerManager.h"
#include "materials/KVX_MapManager.h"
#include "materials/TWEMMaterial.h"
#include "materials/TWEMMaterialChannel.h"
#include "materials/TWEMMaterialMap.h"
#include "materials/TWEMMaterialMapSource.h"
#include "mesh/TWEMGroup2.h"
#include "mesh/TWEMMaterialList.h"
#include "platform/SystemInfo.h"
#include "scene/KVX_Mesh.h"
#include "scene/KVX_MeshTreeGroups.h"
#include "scene/KVX_Morph.h"
#include "scene/KVX_MorphManager.h"
#include "scene/KVX_Object.h"
#include "scene/KVX_ObjectManager.h"
#include "scene/KVX_Selection.h"
#include "scene/KVX_SymmetryManager.h"
#include "scene/KVX_Union.h"
#include "scene/KVX_UtilityManager.h"
#include "scene/KVX_VertexWeightManager.h"
#include "scene/KVX_Viewport.h"
#include "scene/KVX_ViewportManager.h"
#include "tests/foundation/KeyedTextTestUtils.h"
#include "tests/io/RenumberedIDs.h"
#include "tests/scene/TwoQuadMesh.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/LargeBlocksFail.h"
#include "tests/support/TestEngine.h"
#include "tools/KVX_ToolManager.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace project_file_test {

namespace fs = std::filesystem;

// Filled by the warning callback that SetUp installs. Each text is copied into a string, so an
// entry stays readable after the callback has returned.
std::vector<std::string>& Warnings()
{
    static std::vector<std::string> warnings;
    return warnings;
}

// Takes the texts of both the status and the status repeat callback, so back() is the latest line
// from either of them.
std::vector<std::string>& Statuses()
{
    static std::vector<std::string> statuses;
    return statuses;
}

// Reads the bytes unchanged, carriage returns included, which the line end test relies on. A file
// that cannot be opened gives an empty string.
std::string ReadWhole(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Replaces whatever the file held. The temporary stream closes at the end of the statement, so the
// text is on disk before a following load reads it.
void WriteWhole(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

// A directory iterator promises no order, so the names are sorted. Entries of subfolders are not
// listed.
std::vector<std::string> FolderNames(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// The keys of the lines one level inside the top braces, blocks by their names.
std::vector<std::string> TopLevelKeys(const std::string& text)
{
    std::vector<std::string> keys;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        // A line at the top level has exactly one leading tab. A second tab means a deeper level,
        // and a brace just opens or closes a block.
        if (line.size() < 2 || line[0] != '\t' || line[1] == '\t' || line[1] == '{' || line[1] == '}') continue;
        // For "\tMirrorX\t0" the second tab is at 8, so seven characters from 1 are taken. Without
        // a second tab the length becomes huge and substr stops at the line's end, so "\tobjects"
        // gives "objects".
        keys.push_back(line.substr(1, line.find('\t', 1) - 1));
    }
    return keys;
}

// Runs the IO manager inside a test engine and records what the user would see: warnings and
// status lines through callbacks, message boxes and file dialogs in the host's log. Project files
// are written under the engine's own root folder. A test queues the answer to a box or dialog
// before it calls the command that asks.
class ProjectFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        VirtualMemoryInit();
        Warnings().clear();
        Statuses().clear();
        WEMSystem().SetWarningCallback([](const char* text) { Warnings().push_back(text); });
        WEMSystem().SetStatusCallback([](const char* text) { Statuses().push_back(text); });
        WEMSystem().SetStatusRepeatCallback([](const char* text) { Statuses().push_back(text); });
        Engine.Host.ClearLog(); // the engine start's own boxes
    }
    void TearDown() override
    {
        // The engine is destroyed after TearDown, so the callbacks are taken out first and its
        // shutdown adds nothing to the lists.
        WEMSystem().SetWarningCallback(nullptr);
        WEMSystem().SetStatusCallback(nullptr);
        WEMSystem().SetStatusRepeatCallback(nullptr);
        VirtualMemoryShutdown();
    }

    // Plain joining, which relies on Engine.Root ending in a slash; PathOf("") is therefore the
    // root folder itself.
    std::string PathOf(const std::string& name) const { return Engine.Root + name; }

    // Saves under the root folder and returns the bytes written. The depth of open blocks is kept
    // outside the writer and would carry over into the next save or load, so it must be back at 0.
    std::string Save(const std::string& name)
    {
        const std::string path = PathOf(name);
        EXPECT_TRUE(Files.SaveProjectFile(path, true));
        EXPECT_EQ(GetTextBlockDepth(), 0);
        return ReadWhole(path);
    }

    // The texts of the boxes since the log was last cleared, in the order they were asked.
    std::vector<std::string> BoxTexts() const
    {
        std::vector<std::string> texts;
        for (const TWEMBoxRequest& box : Engine.Host.GetLog().Boxes) texts.push_back(box.Text);
        return texts;
    }

    // Hands the object over to the object manager and does not make it current, so a test that
    // needs a current object sets one or leaves that to the load.
    KVX_Object* AddTwoQuadObject(const char* name)
    {
        auto* object = new KVX_Object();
        object->SetName("%s", name);
        KVX_Mesh& mesh = object->CreateMesh();
        MakeTwoQuadGrid(mesh);
        M.ObjectManager->AddObject(object);
        return object;
    }

    // Must stay the first member: M and Files are references taken out of it while the fixture is
    // constructed.
    TestEngine Engine;
    KVX_WorkerManager& M = *Engine.Managers;
    KVX_IOManager& Files = *M.IOManager;
};

// ==== writing ====

TEST_F(ProjectFileTest, AnEmptySceneWritesEveryPartInTheFileOrder)
{
    const std::string text = Save("empty.velvoraPrism");
    EXPECT_EQ(text.substr(0, text.find("\t")), "velvoraPrism Project File\nVersion 1.0.2.5\n---------------------------\n{\n");
    EXPECT_EQ(text.substr(text.size() - 2), "}\n");

    // The order is part of what is tested. "layer" occurs once because an empty scene has just
    // display group 0 in use, while mapLayers, objects, morphs and selections are written even
    // when they hold nothing.
    const std::vector<std::string> expected = {
        "ViewportConfiguration", "viewport", "viewport", "viewport", "viewport", "GlobalOrientationMatrix",
        "NavShowOrigin", "MirrorX", "MirrorY", "ExtraSoftBrushStrokes", "TileRepeat", "ExportVerticesOnly",
        "ExportGroups", "ExportGroupsAsSeparateFiles", "ExportChangedGroups", "ExportMorphs", "FlipNormalsOnImport",
        "FlipUVsHorizontallyOnImport", "FlipUVsVerticallyOnImport", "ScaleOnImport", "UseInternalNameforGroups",
        "ScaleFactor", "CenterOnImport", "WeldThreshold", "ImportMaps", "ImportMorphs", "GlobalDisplacementStrength",
        "GlobalBumpStrength", "RenderQuality", "RenderMixColors", "RenderColorMaps", "RenderBumpMaps",
        "RenderSpecularMaps", "RenderAmbientMaps", "RenderDoubleSided", "RenderTransparencyMaps",
        "RenderDisplacementMaps", "CR2AutoRig", "CR2SetupFullBodyMorphs", "CR2SaveNewOBJ", "UseSymmetry",
        "FlipSymmetry", "TileBrushTexture", "FlipBrushTextureX", "FlipBrushTextureY", "BackgroundColor1b",
        "BackgroundColor2b", "WireframeColor", "BrushTilingStyle", "AutoAlignTilingWithViewport", "TileCentre",
        "TileWidth", "TileHeight", "TileRotationMatrix", "layer", "mapLayers", "objects", "morphs", "selections"};
    EXPECT_EQ(TopLevelKeys(text), expected);
    // 5 is the default layout, to which later tests expect a scene to return, and viewports are
    // numbered from 0.
    EXPECT_NE(text.find("\tViewportConfiguration\t5\n\tviewport\t0\n\t{\n"), std::string::npos);
    EXPECT_NE(text.find("\tlayer\tAll Polygons\n"), std::string::npos);
    // A matrix line ends in a blank.
    EXPECT_NE(text.find("\tGlobalOrientationMatrix\t1.00000000 0.00000000 "), std::string::npos);
    EXPECT_NE(text.find("1.00000000 \n\tNavShowOrigin\t0\n"), std::string::npos);
}

TEST_F(ProjectFileTest, DisplayGroupsInUseAndMapsAreWrittenInSlotAndListOrder)
{
    // The slots in between stay unused, so the test shows that a gap is skipped and does not end
    // the list.
    for (int slot : {3, 7}) {
        M.LayerManager->GetDisplayGroup(slot)->Enable();
        M.LayerManager->GetDisplayGroup(slot)->SetName("group %d", slot);
    }
    for (int i = 0; i < 3; ++i) M.MapManager->CreateMap()->SetName("map%d.PNG", i);
    const std::string text = Save("groups.velvoraPrism");
    const size_t first = text.find("\tlayer\tAll Polygons\n");
    const size_t third = text.find("\tlayer\tgroup 3\n");
    const size_t seventh = text.find("\tlayer\tgroup 7\n");
    // npos is the largest size_t, so a missing first or third group already breaks the chain of
    // comparisons. A missing seventh would pass it and needs its own check.
    EXPECT_TRUE(first < third && third < seventh && seventh != std::string::npos);
    // The position is carried from map to map, so each must stand after the one before. Once a map
    // is missing, the searches that follow start at npos and fail too.
    size_t at = 0;
    for (int i = 0; i < 3; ++i) {
        at = text.find("\tmap\t" + std::to_string(i) + "\n\t{\n\t\tName\tmap" + std::to_string(i) + ".PNG\n", at);
        EXPECT_NE(at, std::string::npos) << i;
    }
}

// A failure at any step of the save leaves the old file byte for byte, no temporary file
// beside it, ProjectFileName as it was and a warning with the reason.
TEST_F(ProjectFileTest, AFailedSaveLeavesTheOldFileAndTheRememberedName)
{
    const std::string path = PathOf("keep.velvoraPrism");
    const std::string old = "velvoraPrism Project File\nthe user's work\n";
    // Differs from the paths saved to, so a failed save that set the name would show.
    Files.ProjectFileName = "/somewhere/else.velvoraPrism";

    // Each row makes another step fail. A missing folder stops the open; a big scene overruns the
    // size limit while the buffer is being emptied; a small one stays in the buffer until the
    // flush; a folder in the target's place cannot be replaced.
    struct Case {
        const char* Step;
        bool BigScene;     // more than the stream buffer, so a write fails before the flush
        bool TargetIsFolder;
        bool MissingFolder;
    };
    const Case cases[] = {
        {"open", false, false, true},
        {"write", true, false, false},
        {"flush", false, false, false},
        {"folder", false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Step);
        Warnings().clear();
        Engine.Host.ClearLog();
        // Set both ways in each round, so the large scene of the "write" row does not stay for the
        // rows after it.
        for (int slot = 1; slot < 30; ++slot) M.LayerManager->GetDisplayGroup(slot)->SetEnabled(c.BigScene);
        std::string target = path;
        if (c.MissingFolder) target = PathOf("missing/keep.velvoraPrism");
        if (c.TargetIsFolder) {
            target = PathOf("folder.velvoraPrism");
            // The inner folder shows afterwards that the target was neither emptied nor replaced.
            fs::create_directories(target + "/inside");
        } else {
            WriteWhole(path, old);
        }
        bool saved = true;
        {
            // The write and flush rows may write 1000 bytes; 1 << 30 leaves the other two
            // practically unlimited. The limit ends with this scope, before the checks and before
            // the next round writes its files.
            FileSizeLimit limit(c.TargetIsFolder || c.MissingFolder ? 1 << 30 : 1000);
            if (!limit.IsActive()) GTEST_SKIP() << "the file size limit cannot be lowered here";
            saved = Files.SaveProjectFile(target, true);
        }
        EXPECT_FALSE(saved);
        EXPECT_EQ(GetTextBlockDepth(), 0);
        EXPECT_EQ(Files.ProjectFileName, "/somewhere/else.velvoraPrism");
        if (c.TargetIsFolder) {
            // Nothing is replaced that is not a regular file; a box says so.
            EXPECT_TRUE(Warnings().empty());
            const std::vector<TWEMBoxRequest> boxes = Engine.Host.GetLog().Boxes;
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_EQ(boxes[0].Text, "The project " + target + " was not saved: it is not a regular file");
        } else {
            ASSERT_EQ(Warnings().size(), 1u);
            EXPECT_NE(Warnings()[0].find(target), std::string::npos) << Warnings()[0];
        }
        // The old content is compared where that file was the save's own target. In the other two
        // rows the save was aimed elsewhere.
        if (!c.TargetIsFolder && !c.MissingFolder) {
            EXPECT_EQ(ReadWhole(path), old);
        }
        if (c.TargetIsFolder) {
            EXPECT_TRUE(fs::is_directory(target + "/inside"));
        }
        // Searches for ".tmp" anywhere in the name, so a leftover counts whatever follows that
        // part.
        std::vector<std::string> names = FolderNames(Engine.Root);
        for (const std::string& name : names) EXPECT_EQ(name.find(".tmp"), std::string::npos) << name;
        fs::remove_all(PathOf("folder.velvoraPrism"));
    }

    // A save that succeeds keeps the permissions of the file it replaces.
    WriteWhole(path, old);
    // Mode 0640 differs from the 0644 that new files commonly get, so a replacement with a new
    // file's own mode would be noticed.
    fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    ASSERT_TRUE(Files.SaveProjectFile(path, true));
    EXPECT_EQ(fs::status(path).permissions(), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    // The first successful save in this test, and the first to change the remembered name.
    EXPECT_EQ(Files.ProjectFileName, path);
}

// The maps' images are coded on the thread pool before they are written; one that cannot
// be coded fails the save as any failed write does.
TEST_F(ProjectFileTest, AnImageThatCannotBeCodedFailsTheSaveAndKeepsTheOldFile)
{
    const std::string path = PathOf("images.velvoraPrism");
    const std::string old = "velvoraPrism Project File\nthe user's work\n";
    WriteWhole(path, old);
    Files.ProjectFileName = "/somewhere/else.velvoraPrism";
    // A map that can be coded stands beside the one that cannot, so one failed image among several
    // has to fail the whole save.
    M.MapManager->CreateMap()->SetName("%s", "fine.PNG");
    // Wider than a PNG may be.
    M.MapManager->CreateMap()->SetRGBPixels(1000001, 1, std::vector<unsigned char>(3000003, 7).data());
    EXPECT_FALSE(Files.SaveProjectFile(path, true));
    EXPECT_EQ(GetTextBlockDepth(), 0);
    EXPECT_EQ(ReadWhole(path), old);
    EXPECT_EQ(Files.ProjectFileName, "/somewhere/else.velvoraPrism");
    // One warning for the save as a whole, and it names the project file.
    ASSERT_EQ(Warnings().size(), 1u);
    EXPECT_NE(Warnings()[0].find(path), std::string::npos) << Warnings()[0];
    for (const std::string& name : FolderNames(Engine.Root)) EXPECT_EQ(name.find(".tmp"), std::string::npos) << name;
}

// The images are decoded on the pool after the file is read; a damaged one still leaves its
// map as a serial read does: white at the default size, the other maps as saved.
TEST_F(ProjectFileTest, AMapWhoseImageIsDamagedLoadsWhiteBesideTheOthers)
{
    std::vector<std::vector<unsigned char>> images;
    for (int i = 0; i < 3; ++i) {
        std::vector<unsigned char>& rgb = images.emplace_back(64 * 64 * 3);
        // 192 is the length of a row, 64 * 3 bytes. The first term varies along the row, the
        // second shifts each row and i tells the maps apart: byte 193 of image 1 is (1351 + 13 +
        // 1) % 251 = 110. The variety also keeps the coded image long enough for the damage below
        // to land inside it.
        for (size_t b = 0; b < rgb.size(); ++b) rgb[b] = static_cast<unsigned char>((b * 7 + b / 192 * 13 + size_t(i)) % 251);
        TWEMMaterialMapSource* map = M.MapManager->CreateMap();
        map->SetName("map%d.PNG", i);
        map->SetRGBPixels(64, 64, rgb.data());
    }
    std::string text = Save("maps.velvoraPrism");
    // Deep inside the second map's image data, past its header.
    size_t at = text.find("map\t1\n");
    ASSERT_NE(at, std::string::npos);
    // Starts from the second map's header, as otherwise the first map's data line would be found.
    at = text.find("\tdata\t\n", at);
    ASSERT_NE(at, std::string::npos);
    // The first round finds the end of the "data" line itself and the other three pass three lines
    // of coded data, so at + 10 is the tenth character of the fourth line.
    for (int line = 0; line < 4; ++line) at = text.find('\n', at + 1);
    // One letter of the coding is exchanged for another, so the text still decodes and the fault
    // shows up in the image alone. Text that is not valid base64 ends differently: the corpus test
    // expects such a file to be abandoned.
    text[at + 10] = text[at + 10] == 'A' ? 'B' : 'A';
    WriteWhole(PathOf("damaged.velvoraPrism"), text);

    ASSERT_TRUE(Files.LoadProjectFile(PathOf("damaged.velvoraPrism")));
    const std::vector<TWEMMaterialMapSource*> maps = M.MapManager->GetMaps();
    ASSERT_EQ(maps.size(), 3u);
    EXPECT_EQ(maps[1]->GetWidth(), DefaultMapSize);
    EXPECT_EQ(maps[1]->GetPixels()[0], 255);
    for (size_t i : {size_t(0), size_t(2)}) {
        // The size is asserted first because the pixel range compared next is computed from 64 x
        // 64.
        ASSERT_EQ(maps[i]->GetWidth(), 64);
        EXPECT_EQ(std::vector<unsigned char>(maps[i]->GetPixels(), maps[i]->GetPixels() + 64 * 64 * 3), images[i]);
    }
}

TEST_F(ProjectFileTest, AFileCutShortLoadsWhatCameBeforeAndWarnsWithTheLine)
{
    std::vector<unsigned char> rgb(64 * 64 * 3, 90);
    for (int i = 0; i < 2; ++i) {
        TWEMMaterialMapSource* map = M.MapManager->CreateMap();
        map->SetName("map%d.PNG", i);
        map->SetRGBPixels(64, 64, rgb.data());
    }
    const std::string text = Save("whole.velvoraPrism");
    // The uncut file loads without a warning, so the warnings below come from the cut.
    ASSERT_TRUE(Files.LoadProjectFile(PathOf("whole.velvoraPrism")));
    EXPECT_TRUE(Warnings().empty()) << Warnings()[0];

    // Cut in the middle of the second map's image data.
    const size_t map = text.find("map\t1\n");
    ASSERT_NE(map, std::string::npos);
    const size_t data = text.find("\tdata\t\n", map);
    ASSERT_NE(data, std::string::npos);
    // "\tdata\t\n" is seven characters long, so the inner search starts within the first coded
    // line and finds its end, and the outer one finds the end of the second. Adding 20 keeps 19
    // characters of the third line.
    const size_t cut = text.find('\n', text.find('\n', data + 8) + 1) + 20;
    const std::string kept = text.substr(0, cut);
    WriteWhole(PathOf("cut.velvoraPrism"), kept);
    // The cut line has no line end of its own, hence the added one.
    const long long lines = std::count(kept.begin(), kept.end(), '\n') + 1;

    ASSERT_TRUE(Files.LoadProjectFile(PathOf("cut.velvoraPrism")));
    EXPECT_TRUE(BoxTexts().empty());
    // A file that ends early still counts as loaded: no box, two warnings, the one about the map
    // first and the one about the end of the file after it.
    ASSERT_EQ(Warnings().size(), 2u);
    EXPECT_NE(Warnings()[1].find(PathOf("cut.velvoraPrism") + " ends early, at line " + std::to_string(lines) + ":"),
              std::string::npos)
        << Warnings()[1];
    // The second map's image was cut off with the rest.
    const long long header = std::count(text.begin(), text.begin() + long(map), '\n') + 1;
    // The line named is that of the block's own "map" line, not the one where the text stops. It
    // is counted as the line ends before that place plus one.
    EXPECT_EQ(Warnings()[0], "The project file " + PathOf("cut.velvoraPrism") + ", line " + std::to_string(header) +
                                 ": the map block holds no image that can be read, and the map is made white at 2048 "
                                 "x 2048 pixels");
    const std::vector<TWEMMaterialMapSource*> maps = M.MapManager->GetMaps();
    ASSERT_EQ(maps.size(), 2u);
    ASSERT_EQ(maps[0]->GetWidth(), 64);
    EXPECT_EQ(maps[0]->GetPixels()[0], 90);
}

TEST_F(ProjectFileTest, TheSaveCommandsTellSuccessOnlyAfterTheWrite)
{
    const std::string chosen = PathOf("chosen.velvoraPrism");
    GetApplication()->ResetProgressText();
    // Taken right after the reset, so the comparison at the end shows that neither good nor failed
    // saves leave progress text behind.
    const std::string progress = GetApplication()->GetProgressText();
    // No remembered file: the dialog asks, the extension is replaced.
    Engine.Host.QueueFileDialogAnswer(PathOf("chosen.txt"));
    // The dialog answered "chosen.txt", and the project is saved and remembered as
    // "chosen.velvoraPrism".
    ASSERT_TRUE(Files.SaveProject());
    EXPECT_EQ(Files.ProjectFileName, chosen);
    EXPECT_EQ(Statuses().back(), "Saved the project " + chosen);
    EXPECT_TRUE(Warnings().empty());

    // Remembered: no dialog.
    const size_t dialogs = Engine.Host.GetLog().FileDialogs.size();
    ASSERT_TRUE(Files.SaveProject());
    EXPECT_EQ(Engine.Host.GetLog().FileDialogs.size(), dialogs);

    // An autosave file, in any case, is never written over by a plain save.
    const std::string autosave = PathOf("my aUTOsAVE.velvoraPrism");
    // Saving directly under an autosave name makes it the remembered name. The next plain save
    // then has to ask even though a name is there, and cancelling that dialog makes it return
    // false.
    ASSERT_TRUE(Files.SaveProjectFile(autosave, true));
    Engine.Host.QueueFileDialogCancel();
    EXPECT_FALSE(Files.SaveProject());
    EXPECT_EQ(Engine.Host.GetLog().FileDialogs.size(), dialogs + 1);

    // A failed write: the warning, no "saved" status, the name stays.
    Statuses().clear();
    // The folder does not exist, so the failure comes after the dialog has been answered, in the
    // write itself.
    Engine.Host.QueueFileDialogAnswer(PathOf("no/such/folder.velvoraPrism"));
    EXPECT_FALSE(Files.SaveProjectAs());
    EXPECT_EQ(Files.ProjectFileName, autosave);
    // Other status lines may appear during the attempt; what must be missing is the message of
    // success.
    for (const std::string& status : Statuses()) EXPECT_EQ(status.find("Saved the project"), std::string::npos);
    ASSERT_FALSE(Warnings().empty());
    // SaveProjectFile gives its own warning with the path, and the command adds this general one
    // after it.
    EXPECT_EQ(Warnings().back(), "Error saving the project");
    EXPECT_EQ(GetApplication()->GetProgressText(), progress);
}

// ==== the key table ====

TEST_F(ProjectFileTest, SettingsKeysFollowTheirReadRules)
{
    KVX_BrushTileManager& tile = *M.BrushTileManager;
    // Taken is the return value and tells whether the key was recognised; Refused tells whether
    // its value was rejected with a warning. A known key with a bad value is therefore both, and
    // an unknown key is neither, so that a caller can try it elsewhere.
    struct Case {
        const char* Key;
        const char* Value;
        bool Taken;
        bool Refused;
    };
    const Case cases[] = {
        {"MirrorX", "3", true, false},          // any nonzero integer is true
        {"mirrorx", "0", false, false},         // exact case only
        {"TILEWIDTH", "2.5", true, false},      // any case, through the setter
        {"ScaleFactor", "nan", true, true},     // not finite
        {"TileRotationMatrix", "1 2 3 4 5 6 7 8 9 10 11 12 13 14 15", true, true},
        {"TileRotationMatrix", "1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17", true, true},
        {"GlobalOrientationMatrix", "1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 inf", true, true},
        {"WireframeColor", "0.5 0.25", true, false}, // two of three
        {"BackgroundColor1b", "0.5 inf 0.5", true, true},
        {"BrushTilingStyle", "7", true, true},  // outside 0..3
        {"brushtilingstyle", "2", true, false},
        {"viewportconfiguration", "9", true, true},
        {"TileSize", "4", true, false},         // old key: repeat 1/4
        {"TileSize", "0", true, false},         // ignored
        {"TileCentre", "1 2 3", true, false},
        {"TileCentre", "7 8", true, true},      // a centre is all three numbers or none
        {"NoSuchKey", "1", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.Key) + " " + c.Value);
        Warnings().clear();
        // The stream is empty because these keys find their whole value in the text passed along.
        FilePtr stream = StreamWith("");
        EXPECT_EQ(Files.LoadFromStream_Text_ConsiderCommand(stream.get(), c.Key, c.Value), c.Taken);
        EXPECT_EQ(Warnings().size(), c.Refused ? 1u : 0u);
    }
    // "3" is stored as 1, and "mirrorx 0" in the wrong case did not clear it afterwards.
    EXPECT_EQ(M.ToolManager->MirrorX, 1);
    EXPECT_EQ(tile.TileWidth, 2.5f);
    // 1 / 2.5 = 0.4: the key goes through the setter, which keeps the reciprocal in step with the
    // width.
    EXPECT_FLOAT_EQ(tile.GetTileWidthReciprocal(), 0.4f);
    EXPECT_EQ(Files.ScaleFactor, 1.0f);
    // Element 1 would be 2 if either list of the wrong length, 15 or 17 numbers, had been stored
    // even in part.
    EXPECT_EQ(tile.TileRotationMatrix.m[1], 0.0f);
    // The last of sixteen numbers was infinite, and the matrix keeps the value it had.
    EXPECT_EQ(GetApplication()->GlobalOrientationMatrix[15], 1.0f);
    EXPECT_EQ(M.ViewportManager->WireframeColor[0], 0.5f);
    EXPECT_EQ(M.ViewportManager->WireframeColor[1], 0.25f);
    // The text gave two components, so the third keeps its default. A colour may come in part,
    // unlike a tile centre.
    EXPECT_EQ(M.ViewportManager->WireframeColor[2], 0.0f);
    // The first component of the text was fine, yet it is not stored, because the second is not
    // finite.
    EXPECT_EQ(GetApplication()->BackgroundColor1b[0], KVX_Application::DefaultBackgroundColor1[0]);
    EXPECT_EQ(tile.BrushTilingStyle, 2);
    // The later "7 8" changed nothing, so the centre is still 1 2 3.
    EXPECT_EQ(tile.TileCentre[0], 1.0f);
    EXPECT_EQ(tile.TileCentre[2], 3.0f);
    EXPECT_EQ(M.ViewportManager->GetViewportConfiguration(), 5u);
    // A refused layout does not count as one that was loaded.
    EXPECT_EQ(M.ViewportManager->ConfigurationLoaded, 0);
    // The old key "TileSize" 4 becomes a repeat of 1 / 4. The 0 after it, which has no reciprocal,
    // leaves that value and gives no warning.
    EXPECT_EQ(tile.TileRepeat, 0.25f);
}

// The weld precision stays on its slider's range; text that is not a number keeps it.
TEST_F(ProjectFileTest, WeldThresholdStaysWithinItsRange)
{
    struct WeldCase {
        const char* Value;
        bool Refused;
        float Expected;
    };
    // The cases run in this order on one setting, so a refused value expects what the case before
    // it left: "abc" finds the 10 to which "1e30" was clamped. A leading blank, as in " 7", does
    // no harm.
    const WeldCase cases[] = {
        {"3.25", false, 3.25f}, {"-4", false, 0.0f}, {"1e30", false, 10.0f}, {"abc", true, 10.0f},
        {"", true, 10.0f},      {"inf", true, 10.0f}, {" 7", false, 7.0f},
    };
    for (const WeldCase& c : cases) {
        SCOPED_TRACE(c.Value);
        Warnings().clear();
        FilePtr stream = StreamWith("");
        EXPECT_TRUE(Files.LoadFromStream_Text_ConsiderCommand(stream.get(), "WeldThreshold", c.Value));
        // A number outside 0 to 10 is clamped without a warning; text that gives no finite number
        // is what warns.
        EXPECT_EQ(Warnings().size(), c.Refused ? 1u : 0u);
        EXPECT_EQ(M.UtilityManager->WeldThreshold, c.Expected);
    }
}

// The quick render view's quality is a fraction: a file's value outside 0..1 is clamped,
// with a warning that names the line.
TEST_F(ProjectFileTest, RenderQualityIsClampedToItsRangeWithAWarningNamingTheLine)
{
    struct QualityCase {
        const char* Value;
        float Expected;
        bool Warned;
    };
    const QualityCase cases[] = {{"0.25", 0.25f, false}, {"1", 1.0f, false}, {"0", 0.0f, false},
                                 {"1.5", 1.0f, true},    {"-2", 0.0f, true}, {"1e30", 1.0f, true}};
    const std::string path = PathOf("quality.velvoraPrism");
    for (const QualityCase& c : cases) {
        SCOPED_TRACE(c.Value);
        WriteWhole(path, std::string("velvoraPrism Project File\nVersion 1.0.2.5\n---------------------------\n{\n"
                                     "\tRenderBumpMaps\t0\n\tRenderQuality\t") +
                             c.Value + "\n}\n");
        Warnings().clear();
        ASSERT_TRUE(Files.LoadProjectFile(path));
        EXPECT_EQ(M.RenderManager->RenderQuality, c.Expected);
        // The key before the clamped one must be taken in every case.
        EXPECT_FALSE(M.RenderManager->RenderBumpMaps);
        if (!c.Warned) {
            EXPECT_TRUE(Warnings().empty()) << Warnings()[0];
            // Leaves the round here, since the checks below read Warnings()[0].
            continue;
        }
        ASSERT_EQ(Warnings().size(), 1u);
        EXPECT_NE(Warnings()[0].find(path + ", line 6:"), std::string::npos) << Warnings()[0];
        EXPECT_NE(Warnings()[0].find("RenderQuality"), std::string::npos) << Warnings()[0];
    }
}

// Every settings key, the viewports, display groups, paint layers and maps come back as
// they were written.
TEST_F(ProjectFileTest, SettingsViewportsGroupsLayersAndMapsSurviveSaveLoadSave)
{
    KVX_Application& app = *GetApplication();
    M.ViewportManager->StoreViewportConfiguration(2);
    // Multiples of 1/8 are exact both in binary and in the eight decimals of the file, so the
    // round trip cannot change them by rounding.
    for (int i = 0; i < 16; ++i) app.GlobalOrientationMatrix[i] = 0.125f * float(i);
    NavShowOrigin = true;
    M.ToolManager->MirrorY = 1;
    M.ToolManager->ExtraSoftBrushStrokes = 1;
    M.BrushTileManager->TileRepeat = 3.5f;
    Files.ExportVerticesOnly = true;
    Files.ExportGroups = false;
    Files.ScaleFactor = 2.25f;
    Files.CR2AutoRig = true;
    // Inside the weld range of 0 to 10, so reading it back does not clamp it.
    M.UtilityManager->WeldThreshold = 5.0f;
    M.RenderManager->RenderQuality = 0.5f;
    M.RenderManager->RenderBumpMaps = false;
    M.SymmetryManager->FlipSymmetry = true;
    M.BrushTileManager->FlipBrushTextureY = 1;
    app.BackgroundColor2b[1] = 0.5f;
    M.ViewportManager->WireframeColor[2] = 0.75f;
    M.BrushTileManager->SetTilingStyle(3);
    M.BrushTileManager->TileCentre[0] = -1.5f;
    // Width and height go through their setters, like the keys that are read back, so that the
    // values derived from them agree as well.
    M.BrushTileManager->SetTileWidth(4.0f);
    M.BrushTileManager->SetTileHeight(0.5f);
    M.BrushTileManager->TileRotationMatrix.m[2] = 0.25f;
    M.ViewportManager->GetViewport(2)->DisplayMode = 1;
    M.ViewportManager->GetViewport(1)->Maximized = 1;
    for (int slot : {3, 7}) {
        KVX_Layer* group = M.LayerManager->GetDisplayGroup(slot);
        group->Enable();
        group->Color[0] = 0.125f * float(slot);
    }
    KVX_MapLayerGroup* stack = M.MapManager->GetLayerStack();
    stack->CreateLayer()->SetName("%s", "Base");
    stack->CreateLayer()->SetName("%s", "Detail");
    for (int i = 0; i < 2; ++i) M.MapManager->CreateMap()->SetName("map%d.PNG", i);

    const std::string first = Save("first.velvoraPrism");
    ASSERT_TRUE(Files.LoadProjectFile(PathOf("first.velvoraPrism")));
    EXPECT_TRUE(BoxTexts().empty()) << ::testing::PrintToString(BoxTexts());
    EXPECT_EQ(M.ViewportManager->GetViewportConfiguration(), 2u);
    // Slots 3 and 7 were read into slots 1 and 2.
    EXPECT_TRUE(M.LayerManager->GetDisplayGroup(2)->IsEnabled());
    EXPECT_FALSE(M.LayerManager->GetDisplayGroup(3)->IsEnabled());
    const std::string second = Save("second.velvoraPrism");
    // A load gives out new IDs, so both texts are renumbered before they are compared. The move of
    // the groups from slots 3 and 7 to 1 and 2 does not show, as the blocks keep their order.
    EXPECT_EQ(WithRenumberedIDs(second), WithRenumberedIDs(first));
}

// Objects with meshes, materials, morphs and selections need the scene mesh's own block.
TEST_F(ProjectFileTest, ObjectsMeshesMorphsAndSelectionsSurviveSaveLoadSave)
{
    KVX_Object* a = AddTwoQuadObject("first");
    KVX_Object* b = AddTwoQuadObject("second");
    // A morph is made for the vertex count and ID of one mesh; the selection below is tied to the
    // other mesh in the same way.
    auto* morph = new KVX_Morph(a->Mesh->GetVCount(), a->Mesh->GetID());
    morph->SetName("%s", "Smile");
    a->Mesh->GetMorphTree()->AddMember(morph);
    auto* selection = new KVX_Selection(b->Mesh->GetVCount(), b->Mesh->GetID());
    selection->SetName("%s", "Lips");
    b->Mesh->GetSelectionTree()->AddMember(selection);
    TWEMMaterialMapSource* skin = M.MapManager->CreateMap();
    skin->SetName("%s", "skin.PNG");
    // Both objects get a material and a group with the same names and share one map, so the reader
    // has to keep equal names in different meshes apart.
    for (KVX_Object* object : {a, b}) {
        auto* material = new TWEMMaterial();
        material->SetName("%s", "Skin");
        object->Mesh->GetMaterialList().AddMember(material);
        auto* group = new TWEMGroup2();
        group->SetName("%s", "Face");
        object->Mesh->GetGroupList().AddMember(group);
        for (int32_t p = 0; p < object->Mesh->GetPCount(); ++p) {
            object->Mesh->GetPolygon(p).MaterialIndex = 0;
            object->Mesh->GetPolygon(p).GroupIndex = 0;
        }
        M.MapManager->AssignMapToMaterialChannel(object->Mesh.get(), skin, material, "Color");
    }
    // The second object is made current, so a load that merely took the first one would fail. The
    // flag set on the object itself is what FinishLoading goes by.
    M.ObjectManager->SetCurrentObject(b);
    b->SetCurrent(true);
    // As after any load: the first morph union is current.
    M.MorphManager->SynchronizeMorphUnions();
    // The list is made for the caller, and the unique_ptr deletes it.
    std::unique_ptr<WEMList<KVX_MorphUnion*>> unions(M.MorphManager->CollectMorphUnions());
    ASSERT_FALSE(unions->Count() == 0);
    M.MorphManager->SetCurrentMorph((*unions)[0]);

    const std::string first = Save("scene.velvoraPrism");
    ASSERT_TRUE(Files.LoadProjectFile(PathOf("scene.velvoraPrism"))) << ::testing::PrintToString(BoxTexts());
    // Asserted before the comparison of texts, which would be hard to read if an object were
    // missing.
    ASSERT_EQ(M.ObjectManager->GetObjectCount(), 2u);
    ASSERT_NE(M.ObjectManager->GetCurrentObject(), nullptr);
    EXPECT_STREQ(M.ObjectManager->GetCurrentObject()->GetName(), "second");
    const std::string second = Save("again.velvoraPrism");
    EXPECT_EQ(WithRenumberedIDs(second), WithRenumberedIDs(first));
}

// An object's reader builds its mesh and nothing else; the load then gives every mesh read
// its brush weights and mirror pairs.
TEST_F(ProjectFileTest, ObjectReadersLeaveTheManagersToTheLoader)
{
    KVX_Object* a = AddTwoQuadObject("a");
    AddTwoQuadObject("b");
    // The temporary file disappears when it is closed, so nothing is left in the root folder.
    std::FILE* block = std::tmpfile();
    ASSERT_NE(block, nullptr);
    ASSERT_TRUE(a->SaveToStream_Text(block, true));
    // Reading starts at the beginning of the block, and C also requires a reposition between
    // writing and reading the same stream.
    std::rewind(block);

    // The mesh's octree still tells the view jobs when it is replaced; no more than that.
    KVX_SymmetryManager& symmetry = *M.SymmetryManager;
    KVX_VertexWeightManager& weights = *M.VertexWeightManager;
    // Taken before the block is read, since the managers may already hold entries for the two
    // objects of the scene.
    const uint32_t invalidations = symmetry.GetInvalidationCount();
    const size_t calculators = symmetry.GetCalculatorCount();
    // A local object that is not handed to the object manager, so what happens to the managers
    // comes from the reader alone.
    KVX_Object read;
    read.LoadFromStream_Text(block);
    std::fclose(block);
    ASSERT_TRUE(read.Mesh);
    EXPECT_EQ(read.Mesh->GetGroupList().GetCount(), 1) << "the mesh's own rebuild ran";
    EXPECT_EQ(symmetry.GetInvalidationCount(), invalidations);
    EXPECT_EQ(symmetry.GetCalculatorCount(), calculators);
    // No weights exist for a mesh that was just read; giving it some is the loader's part, checked
    // below.
    EXPECT_EQ(weights.GetWeightMap(read.Mesh.get()), nullptr);

    Save("two.velvoraPrism");
    ASSERT_TRUE(Files.LoadProjectFile(PathOf("two.velvoraPrism")));
    std::deque<KVX_Object*> objects;
    M.ObjectManager->GetObjects(objects, 0);
    ASSERT_EQ(objects.size(), 2u);
    for (KVX_Object* object : objects) {
        SCOPED_TRACE(object->GetName());
        // After a whole load each mesh has what the reader left out: brush weights, a symmetry
        // calculator and its mirror map.
        EXPECT_NE(weights.GetWeightMap(object->Mesh.get()), nullptr);
        EXPECT_NE(symmetry.GetCalculator(object->Mesh.get()), nullptr);
        EXPECT_NE(object->Mesh->GetVertexMirrorMapA(), nullptr);
    }
}

// ==== reading ====

TEST_F(ProjectFileTest, OnlyTheTwoHeadersAreAccepted)
{
    // The start of the line is compared without regard to case, and what follows is ignored, a
    // carriage return included. A leading blank or a shortened header is refused.
    const std::pair<const char*, bool> cases[] = {
        {"velvoraPrism Project File", true},
        {"KOVEXAN PROJECT FILE and more", true},
        {"velvoraprism project file\r", true},
        {" velvoraPrism Project File", false},
        {"velvoraPrism Project", false},
        {"", false},
    };
    for (const auto& [line, accepted] : cases) EXPECT_EQ(KVX_IOManager::IsProjectHeader(line), accepted) << line;
}

// A file that is missing or no project changes nothing and names the file.
TEST_F(ProjectFileTest, ARefusedFileLeavesTheSceneAndTheRememberedName)
{
    // One map gives the scene something to lose, so the count below shows that the refusal comes
    // before the scene is reset.
    M.MapManager->CreateMap();
    Files.ProjectFileName = PathOf("mine.velvoraPrism");
    const std::string notProject = PathOf("notes.velvoraPrism");
    WriteWhole(notProject, "Some notes\n{\n}\n");
    for (const std::string& path : {notProject, PathOf("missing.velvoraPrism")}) {
        Engine.Host.ClearLog();
        EXPECT_FALSE(Files.LoadProjectFile(path));
        EXPECT_EQ(M.MapManager->GetMaps().size(), 1u);
        EXPECT_EQ(Files.ProjectFileName, PathOf("mine.velvoraPrism"));
        const std::vector<std::string> boxes = BoxTexts();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_NE(boxes[0].find(path), std::string::npos) << boxes[0];
    }
}

// The outcomes differ in when the load stops. Refused means before the old scene is touched, so
// scene and name stay. Abandoned means after reading has begun, so the scene ends up empty and the
// name cleared. Loaded gives no box, though there may be warnings.
struct CorpusCase {
    const char* File;
    enum { Loaded, Refused, Abandoned } Outcome;
    int Line; // of the error, for Abandoned
};

// The bad files and what each must give: a loaded scene, a refusal that changes nothing,
// or a clean empty scene with one error naming the file and line.
TEST_F(ProjectFileTest, EveryBadFileOfTheCorpusGivesItsOutcome)
{
    const CorpusCase cases[] = {
        {"project_truncated.velvoraPrism", CorpusCase::Loaded, 0},
        {"project_wrong_header.velvoraPrism", CorpusCase::Refused, 0},
        {"project_bad_base64.velvoraPrism", CorpusCase::Abandoned, 13},
        {"project_absurd_size.velvoraPrism", CorpusCase::Abandoned, 12},
        {"project_groups_1001_deep.velvoraPrism", CorpusCase::Abandoned, 2006},
        {"project_33_layers.velvoraPrism", CorpusCase::Loaded, 0},
        {"project_unknown_blocks.velvoraPrism", CorpusCase::Loaded, 0},
        {"project_crlf.velvoraPrism", CorpusCase::Loaded, 0},
        {"project_viewport_index_4.velvoraPrism", CorpusCase::Loaded, 0},
        {"project_preset_blocks.velvoraPrism", CorpusCase::Loaded, 0},
        {"project_preset_bad_values.velvoraPrism", CorpusCase::Loaded, 0},
        {"project_viewport_zoom_not_positive.velvoraPrism", CorpusCase::Loaded, 0},
    };
    for (const CorpusCase& c : cases) {
        SCOPED_TRACE(c.File);
        const std::string path = std::string(VP_TEST_DATA_DIR) + "/bad/" + c.File;
        // Added on top of whatever the case before left behind, so the Refused branch looks at the
        // last map and not at the number of maps.
        M.MapManager->CreateMap()->SetName("%s", "before.PNG");
        Files.ProjectFileName = "before.velvoraPrism";
        Engine.Host.ClearLog();
        const bool loaded = Files.LoadProjectFile(path);
        EXPECT_EQ(loaded, c.Outcome == CorpusCase::Loaded);
        // Holds after an abandoned file too, where reading stopped inside open blocks.
        EXPECT_EQ(GetTextBlockDepth(), 0);
        const std::vector<std::string> boxes = BoxTexts();
        switch (c.Outcome) {
        case CorpusCase::Loaded:
            EXPECT_TRUE(boxes.empty()) << ::testing::PrintToString(boxes);
            EXPECT_EQ(Files.ProjectFileName, path);
            break;
        case CorpusCase::Refused:
            EXPECT_EQ(boxes.size(), 1u);
            // EXPECT does not stop the test, so an empty list is handled here and fails the
            // comparison without boxes[0] being read.
            EXPECT_NE(boxes.empty() ? std::string::npos : boxes[0].find(path), std::string::npos);
            EXPECT_EQ(Files.ProjectFileName, "before.velvoraPrism");
            ASSERT_FALSE(M.MapManager->GetMaps().empty());
            EXPECT_STREQ(M.MapManager->GetMaps().back()->GetName(), "before.PNG");
            break;
        case CorpusCase::Abandoned:
            // ASSERT would leave the whole test here; recording a failure and breaking lets the
            // remaining files still be tried.
            if (boxes.size() != 1u) {
                ADD_FAILURE() << ::testing::PrintToString(boxes);
                break;
            }
            EXPECT_NE(boxes[0].find(path + " cannot be read, line " + std::to_string(c.Line) + ":"), std::string::npos)
                << boxes[0];
            EXPECT_NE(boxes[0].find("Invalid data in file"), std::string::npos);
            EXPECT_TRUE(Files.ProjectFileName.empty());
            EXPECT_TRUE(M.MapManager->GetMaps().empty());
            EXPECT_EQ(M.ObjectManager->GetObjectCount(), 0u);
            // The layout is back at its default 5, like the other settings, and not at what the
            // file had set before the error.
            EXPECT_EQ(M.ViewportManager->GetViewportConfiguration(), 5u);
            EXPECT_EQ(M.ToolManager->MirrorX, 0) << "the keys read before the error are gone";
            break;
        }
    }
}

TEST_F(ProjectFileTest, ThirtyThreeLayerBlocksFillTheSlotsInFileOrder)
{
    // There are 32 slots, 0 to 31, and the file has one block more. Slot 0 takes the first block,
    // so "g1" in slot 1 is the second.
    ASSERT_TRUE(Files.LoadProjectFile(std::string(VP_TEST_DATA_DIR) + "/bad/project_33_layers.velvoraPrism"));
    EXPECT_STREQ(M.LayerManager->GetDisplayGroup(1)->GetName(), "g1");
    EXPECT_STREQ(M.LayerManager->GetDisplayGroup(29)->GetName(), "g29");
    // The fix-up names the system groups, whatever the file gave them.
    EXPECT_STREQ(M.LayerManager->GetDisplayGroup(0)->GetName(), "All Polygons");
    EXPECT_STREQ(M.LayerManager->GetDisplayGroup(30)->GetName(), "Hidden Layer");
    EXPECT_STREQ(M.LayerManager->GetDisplayGroup(31)->GetName(), "Locked Layer");
    EXPECT_TRUE(M.LayerManager->GetDisplayGroup(31)->IsLocked());
    EXPECT_TRUE(M.LayerManager->GetDisplayGroup(30)->IsHidden());
    // The count of blocks read starts from 0 again, so the next load fills the slots from the
    // beginning.
    EXPECT_EQ(M.LayerManager->DisplayGroupReadCount, 0);
    // The 33rd block was not read: its lines reached the top level as keys of their own.
    EXPECT_EQ(M.ToolManager->MirrorX, 1);
}

TEST_F(ProjectFileTest, LineEndsDoNotChangeWhatIsRead)
{
    const std::string dir = std::string(VP_TEST_DATA_DIR) + "/bad/";
    ASSERT_TRUE(Files.LoadProjectFile(dir + "project_crlf.velvoraPrism"));
    const std::string crlf = WithRenumberedIDs(Save("crlf.velvoraPrism"));
    std::string text = ReadWhole(dir + "project_crlf.velvoraPrism");
    std::string lf;
    // Makes the second file from the first by dropping the carriage returns, so the two differ in
    // nothing else.
    for (char ch : text)
        if (ch != '\r') lf += ch;
    WriteWhole(PathOf("lf.velvoraPrism"), lf);
    ASSERT_TRUE(Files.LoadProjectFile(PathOf("lf.velvoraPrism")));
    // Both loads are compared through what a save writes afterwards, with the IDs renumbered
    // because each load gives out new ones.
    EXPECT_EQ(WithRenumberedIDs(Save("lf-saved.velvoraPrism")), crlf);
    // A layout other than the default 5 shows that the two equal results came from the file and
    // were not two empty scenes.
    EXPECT_EQ(M.ViewportManager->GetViewportConfiguration(), 4u);
    EXPECT_EQ(M.ToolManager->MirrorY, 1);
    // Viewport 1 was current and maximized.
    EXPECT_EQ(M.ViewportManager->GetCurrentViewportIndex(), 1);
}

TEST_F(ProjectFileTest, AViewportBlockWithIndexFourIsReadAtTheTopLevel)
{
    // The four views have the indexes 0 to 3, so 4 names no view. The block is not taken as a
    // viewport, and its lines are handled as if they stood at the top level.
    ASSERT_TRUE(Files.LoadProjectFile(std::string(VP_TEST_DATA_DIR) + "/bad/project_viewport_index_4.velvoraPrism"));
    // Its "layer" block became a display group; no layout was read, so the default one.
    EXPECT_STREQ(M.LayerManager->GetDisplayGroup(0)->GetName(), "All Polygons");
    EXPECT_TRUE(M.LayerManager->GetDisplayGroup(1)->IsEnabled());
    EXPECT_STREQ(M.LayerManager->GetDisplayGroup(1)->GetName(), "from viewport 4");
    EXPECT_EQ(M.ViewportManager->GetViewportConfiguration(), 5u);
    // A scene without objects: radius and zoom 1.
    EXPECT_EQ(M.ObjectManager->SceneSize, 1.0f);
    for (int i = 0; i < KVX_ViewportManager::ViewportCount; ++i) EXPECT_EQ(M.ViewportManager->GetViewport(i)->GetZoom(), 1.0f);
}

// A zoom at or below zero would show the inside of the object in every view: refused with
// the file and line, the views keep their zoom; what else the block holds is read.
TEST_F(ProjectFileTest, AViewportZoomAtOrBelowZeroIsRefusedWithItsLine)
{
    const std::string path = std::string(VP_TEST_DATA_DIR) + "/bad/project_viewport_zoom_not_positive.velvoraPrism";
    ASSERT_TRUE(Files.LoadProjectFile(path));
    for (int i = 0; i < KVX_ViewportManager::ViewportCount; ++i)
        EXPECT_EQ(M.ViewportManager->GetViewport(i)->GetZoom(), 1.0f) << i;
    // Read from a viewport block whose zoom was refused, so one bad value does not cost the rest
    // of the block.
    EXPECT_FLOAT_EQ(M.ViewportManager->GetViewport(0)->LookAt[2], 1.0f);
    const std::string at = " in " + path + ", line ";
    // The whole list is compared, so other warnings are ruled out as well. The refused text is
    // quoted, and the two warnings come in file order.
    EXPECT_EQ(Warnings(), (std::vector<std::string>{
                              "The viewport \"Main\"" + at + "9, keeps its Zoom: \"0\" is refused",
                              "The viewport \"Top\"" + at + "14, keeps its Zoom: \"-2\" is refused",
                          }));
}

TEST_F(ProjectFileTest, PresetBlocksAreReadWholeIntoTheTreesOfTheirKinds)
{
    const std::string path = std::string(VP_TEST_DATA_DIR) + "/bad/project_preset_blocks.velvoraPrism";
    ASSERT_TRUE(Files.LoadProjectFile(path));
    // Inner keys ("MirrorX 1") never reached the project's handler.
    EXPECT_EQ(M.ToolManager->MirrorX, 0);
    // MirrorY did reach the handler, so the reader goes on with the project's own keys outside the
    // preset blocks.
    EXPECT_EQ(M.ToolManager->MirrorY, 1);
    EXPECT_TRUE(Warnings().empty()) << ::testing::PrintToString(Warnings());
    struct Tree {
        KVX_TopTreeGroup* Root;
        const char* Name;
    };
    const Tree trees[] = {{M.PresetManager->GetToolPresetTree(), "My tool"},
                          {M.PresetManager->GetBrushTilePresetTree(), "b"},
                          {M.PresetManager->GetViewportPresetTree(), "v"}};
    for (const Tree& tree : trees) {
        // Asserted before member 0 is read; the count also shows that no preset landed in another
        // kind's tree.
        ASSERT_EQ(tree.Root->GetMembers().Count(), 1u) << tree.Name;
        EXPECT_STREQ(tree.Root->GetMembers()[0]->GetName(), tree.Name);
    }
}

TEST_F(ProjectFileTest, PresetValuesNoSettingTakesAreRefusedOneByOneWithTheirLines)
{
    const std::string path = std::string(VP_TEST_DATA_DIR) + "/bad/project_preset_bad_values.velvoraPrism";
    ASSERT_TRUE(Files.LoadProjectFile(path));
    // keys and lines run in parallel and in file order, so warning i must name both line lines[i]
    // and setting keys[i]. The search text joins path, line and key, and so checks that they
    // belong together.
    const std::vector<std::string> keys = {
        "fadeFalloff", "Style", "TileRotationMatrix", "TileWidth", "viewportConfiguration", "Zoom", "LookAt"};
    const std::vector<int> lines = {8, 14, 15, 16, 21, 24, 25};
    ASSERT_EQ(Warnings().size(), keys.size()) << ::testing::PrintToString(Warnings());
    for (size_t i = 0; i < keys.size(); ++i) {
        EXPECT_NE(Warnings()[i].find(" in " + path + ", line " + std::to_string(lines[i]) + ", keeps its " + keys[i]),
                  std::string::npos)
            << Warnings()[i];
    }
    // The presets are there, with what the file could give them.
    EXPECT_EQ(M.PresetManager->GetToolPresetTree()->GetMembers().Count(), 1u);
    EXPECT_EQ(M.PresetManager->GetBrushTilePresetTree()->GetMembers().Count(), 1u);
    EXPECT_EQ(M.PresetManager->GetViewportPresetTree()->GetMembers().Count(), 1u);
}

// ==== what a file may cost ====

struct MachineMemory {
    // Makes the program believe in a machine of the given memory for as long as the object lives.
    // The destructor sets 0 again, even when an ASSERT leaves the scope early, so the figure does
    // not reach later tests.
    explicit MachineMemory(uint64_t bytes) { platform::SetMachineMemoryBytes(bytes); }
    ~MachineMemory() { platform::SetMachineMemoryBytes(0); }
};

TEST_F(ProjectFileTest, EmptyMapBlocksMakeTheirWhiteImagesOnlyWhenUsedAndSaveAsBefore)
{
    ASSERT_TRUE(Files.LoadProjectFile(std::string(VP_TEST_DATA_DIR) + "/bad/project_empty_maps.velvoraPrism"));
    const std::vector<TWEMMaterialMapSource*> maps = M.MapManager->GetMaps();
    ASSERT_EQ(maps.size(), 3u);
    // Saved while no image exists yet, so the writer must handle a pending map without asking for
    // its pixels.
    const std::string pending = Save("pending.velvoraPrism");
    for (TWEMMaterialMapSource* map : maps) {
        // The size is known although the image is not made; asking for the width must not make it.
        EXPECT_EQ(map->GetWidth(), DefaultMapSize);
        EXPECT_TRUE(map->IsFillPending()) << "loading and saving made no image";
    }
    // Made, they are the white images a load always gave, and they save to the same bytes.
    const size_t bytes = size_t(DefaultMapSize) * DefaultMapSize * 3;
    for (TWEMMaterialMapSource* map : maps) {
        // Asking for the pixels is what makes the image, so this loop comes after the pending
        // checks and the first save.
        const unsigned char* pixels = map->GetPixels();
        ASSERT_NE(pixels, nullptr);
        EXPECT_EQ(std::count(pixels, pixels + bytes, 255), std::ptrdiff_t(bytes));
    }
    // Compared without renumbering, as both saves come from the same scene and no load has given
    // out new IDs in between.
    EXPECT_EQ(Save("made.velvoraPrism"), pending);
}

// A FIFO under a project's name is not waited on: a box says what it is, the scene stays.
TEST_F(ProjectFileTest, AFifoIsNoProjectAndIsNotWaitedOn)
{
    // Saved and loaded first, so that there is a remembered name that the refused pipe must leave
    // alone.
    Save("kept.velvoraPrism");
    ASSERT_TRUE(Files.LoadProjectFile(PathOf("kept.velvoraPrism")));
    const std::string pipe = PathOf("pipe.velvoraPrism");
    // Opening a FIFO for reading blocks until something opens it for writing. Nothing does here,
    // so a loader that opened it that way before checking its kind would hang the test.
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    Engine.Host.ClearLog();
    EXPECT_FALSE(Files.LoadProjectFile(pipe));
    EXPECT_EQ(BoxTexts(),
              std::vector<std::string>{"The project " + pipe + " cannot be opened: it is not a regular file"});
    EXPECT_EQ(Files.ProjectFileName, PathOf("kept.velvoraPrism"));
}

// A small file may declare many maps and hold none of their images: they take memory only
// once used (not for their white images, nor for overdraw maps nothing is drawn into), and
// one warning names the file and the line of the first such block.
TEST_F(ProjectFileTest, MapBlocksWithoutImagesCostNothingUntilUsedAndAreToldOnce)
{
    const std::string path = std::string(VP_TEST_DATA_DIR) + "/bad/project_200_empty_maps.velvoraPrism";
    Warnings().clear();
    {
        // Any map's image or overdraw map made during the load would fail it.
        LargeBlocksFail largeBlocksFail(size_t(1) << 20);
        // A default image takes 2048 x 2048 x 3 bytes, 12 MB, and an overdraw map one byte per
        // texel, 4 MB; both are above the 1 MB at which blocks fail inside this scope.
        ASSERT_TRUE(Files.LoadProjectFile(path));
    }
    const std::vector<TWEMMaterialMapSource*> maps = M.MapManager->GetMaps();
    ASSERT_EQ(maps.size(), 200u);
    for (TWEMMaterialMapSource* map : maps) {
        EXPECT_TRUE(map->IsFillPending());
        EXPECT_EQ(map->GetOverdrawMap().GetWidth(), DefaultMapSize);
        EXPECT_TRUE(map->GetOverdrawMap().IsFillPending());
    }
    // The 200 blocks give one warning, with the line of the first block and a count of the other
    // 199.
    EXPECT_EQ(Warnings(),
              std::vector<std::string>{"The project file " + path +
                                       ", line 5: the map block holds no image that can be read, and the "
                                       "map is made white at 2048 x 2048 pixels; so do 199 more map blocks"});
    // Used, an overdraw map is wholly overdrawn, as one nothing is drawn into always was.
    const unsigned char* overdraw = maps[7]->GetOverdrawMap().GetPixels();
    // The first request for these pixels makes them, now outside the scope in which large blocks
    // fail.
    ASSERT_NE(overdraw, nullptr);
    const size_t texels = size_t(DefaultMapSize) * DefaultMapSize;
    EXPECT_EQ(std::count(overdraw, overdraw + texels, 255), std::ptrdiff_t(texels));

    // One block alone: no count of more.
    const std::string one = PathOf("one.velvoraPrism");
    WriteWhole(one, "velvoraPrism Project File\nVersion 1.0.2.5\n-----\n{\n\tmap\t0\n\t{\n\t}\n}\n");
    Warnings().clear();
    ASSERT_TRUE(Files.LoadProjectFile(one));
    EXPECT_EQ(Warnings(), std::vector<std::string>{"The project file " + one +
                                                   ", line 5: the map block holds no image that can be read, and the "
                                                   "map is made white at 2048 x 2048 pixels"});
}

TEST_F(ProjectFileTest, AProjectWhoseMapsNeedMoreMemoryThanTheMachineHasIsRefusedBeforeTheyAreMade)
{
    // Three maps of 1024 x 1024 x 3 bytes from PNG data, and three empty blocks that get
    // white defaults of 2048 x 2048 x 3 bytes.
    std::vector<unsigned char> rgb(size_t(1024) * 1024 * 3);
    // The value changes every 3000 bytes, so byte 6000 is 2, and starts again after 768000 bytes.
    // Long runs keep the coded images small while the final comparison still has a pattern to
    // check.
    for (size_t b = 0; b < rgb.size(); ++b) rgb[b] = static_cast<unsigned char>(b / 3000);
    // Together 3 * 1024 * 1024 * 3 bytes, exactly 9 MB, which is the figure the table below is
    // built around.
    for (int i = 0; i < 3; ++i) M.MapManager->CreateMap()->SetRGBPixels(1024, 1024, rgb.data());
    Save("three.velvoraPrism");
    struct Case {
        std::string Path;
        uint64_t Machine;
        const char* Error; // empty: loaded
    };
    const std::string empty = std::string(VP_TEST_DATA_DIR) + "/bad/project_empty_maps.velvoraPrism";
    // Each file is tried just below its need and exactly at it: 9 MB for three images of 3 MB, 36
    // MB for three default ones of 12 MB. A need equal to the machine's memory is accepted.
    const Case cases[] = {
        {PathOf("three.velvoraPrism"), uint64_t(8) << 20, "its image maps need 9 MB of memory, and this machine has 8 MB"},
        {PathOf("three.velvoraPrism"), uint64_t(9) << 20, ""},
        {empty, uint64_t(30) << 20, "its image maps need 36 MB of memory, and this machine has 30 MB"},
        {empty, uint64_t(36) << 20, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Path + " on " + std::to_string(c.Machine >> 20) + " MB");
        MachineMemory machine(c.Machine);
        Files.ProjectFileName = "before.velvoraPrism";
        Engine.Host.ClearLog();
        bool loaded = false;
        {
            // Had an image been made before the refusal, the load would fail differently.
            LargeBlocksFail largeBlocksFail(*c.Error ? size_t(1) << 20 : 0);
            // Large blocks are made to fail just where a refusal is expected. The rows that load
            // need them, as a single image of the first file takes 3 MB.
            loaded = Files.LoadProjectFile(c.Path);
        }
        const std::vector<std::string> boxes = BoxTexts();
        if (!*c.Error) {
            EXPECT_TRUE(loaded);
            EXPECT_TRUE(boxes.empty()) << ::testing::PrintToString(boxes);
            EXPECT_EQ(M.MapManager->GetMaps().size(), 3u);
            continue;
        }
        EXPECT_FALSE(loaded);
        ASSERT_EQ(boxes.size(), 1u) << ::testing::PrintToString(boxes);
        EXPECT_EQ(boxes[0], "The project " + c.Path + " cannot be read: " + c.Error);
        // Unlike a file with a wrong header, this one is refused after the old scene is gone, so
        // the scene is empty and the name cleared.
        EXPECT_TRUE(Files.ProjectFileName.empty());
        EXPECT_TRUE(M.MapManager->GetMaps().empty());
    }
    // Loaded, the images are those saved.
    ASSERT_TRUE(Files.LoadProjectFile(PathOf("three.velvoraPrism")));
    for (TWEMMaterialMapSource* map : M.MapManager->GetMaps())
        EXPECT_TRUE(std::equal(rgb.begin(), rgb.end(), map->GetPixels()));
}

TEST_F(ProjectFileTest, MeshBlocksCannotLeanOnTheSameBytes)
{
    // Eight meshes claim 1000 vertices each (16000 bytes of data) and none has data; one
    // padding line of 20000 bytes follows them all.
    const std::string path = std::string(VP_TEST_DATA_DIR) + "/bad/project_meshes_share_padding.velvoraPrism";
    // The load succeeds although each of its meshes is refused; the scene just ends up without
    // objects.
    ASSERT_TRUE(Files.LoadProjectFile(path));
    EXPECT_EQ(M.ObjectManager->GetObjectCount(), 0u);
    const std::vector<std::string> boxes = BoxTexts();
    ASSERT_EQ(boxes.size(), 8u);
    // The first mesh claims 16000 of the file's 20844 bytes, which could be there, so its block is
    // read and fails at its end for want of the data. Its claim stays counted, which leaves 20844
    // - 16000 = 4844 bytes for the others.
    EXPECT_EQ(boxes[0], "The mesh block in " + path +
                            ", line 15, is refused: it ends without the \"vertices\" data of its 1000 vertices");
    for (size_t i = 1; i < boxes.size(); ++i)
        EXPECT_EQ(boxes[i], "The mesh block in " + path + ", line " + std::to_string(14 + 10 * i) +
                                ", is refused: vcount 1000, vtcount 0 and pcount 0 need at least 16000 bytes of data, "
                                "and the file's 20844 bytes hold only 4844 beside the data of its other meshes");
}

TEST_F(ProjectFileTest, ASelectionClaimingMoreVerticesThanItsMeshIsLeftOut)
{
    // A compressed selection of 2^31 - 1 vertices without data: expanded, 8 GB.
    const std::string path = std::string(VP_TEST_DATA_DIR) + "/bad/project_selection_claims_2p31.velvoraPrism";
    // Blocks of 64 MB and more fail, so the count has to be compared with the mesh before the
    // selection is expanded.
    LargeBlocksFail largeBlocksFail(size_t(64) << 20);
    ASSERT_TRUE(Files.LoadProjectFile(path));
    EXPECT_TRUE(BoxTexts().empty()) << ::testing::PrintToString(BoxTexts());
    ASSERT_EQ(M.ObjectManager->GetObjectCount(), 1u);
    std::deque<KVX_Object*> objects;
    // GetObjects fills the deque and also returns it, so the single object can be taken from the
    // result at once.
    KVX_Mesh& mesh = *M.ObjectManager->GetObjects(objects, 0).front()->Mesh;
    std::unique_ptr<WEMList<KVX_Selection*>> selections(mesh.CreateSelectionList());
    ASSERT_EQ(selections->Count(), 1u);
    EXPECT_STREQ((*selections)[0]->GetName(), "Kept");
    // The selection beside the refused one came with its data, not just its name.
    EXPECT_EQ((*selections)[0]->GetVSelect(1), 1.0f);
    ASSERT_EQ(Warnings().size(), 1u) << ::testing::PrintToString(Warnings());
    EXPECT_EQ(Warnings()[0], "The selection \"Huge\" in " + path +
                                 ", line 65, has 2147483647 vertices and the mesh 3; it is left out");
}

// ==== fix-up ====

TEST_F(ProjectFileTest, MasksWithoutAPaintLayerAskAndAreKeptWithALayerOrDropped)
{
    for (TWEMBoxAnswer answer : {TWEMBoxAnswer::Yes, TWEMBoxAnswer::No}) {
        SCOPED_TRACE(answer == TWEMBoxAnswer::Yes ? "Yes" : "No");
        // Without the reset, the layer created in the "Yes" round would still be there and the
        // "No" round would not be asked.
        GetApplication()->ResetScene();
        Engine.Host.ClearLog();
        TWEMMaterialMapSource* masked = M.MapManager->CreateMap();
        // One map with a mask is enough to bring up the question; the second map has none.
        masked->GetMask().SetSize(4, 4, 1);
        M.MapManager->CreateMap();
        Engine.Host.QueueBoxAnswer(answer);
        Files.FinishLoading();
        const std::vector<std::string> boxes = BoxTexts();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0], "At least one layer is required for using alpha channels in texture maps. Would you like "
                            "to create one now?");
        KVX_MapLayerGroup* stack = M.MapManager->GetLayerStack();
        if (answer == TWEMBoxAnswer::Yes) {
            ASSERT_EQ(stack->GetMembers().Count(), 1u);
            EXPECT_STREQ(stack->GetMembers()[0]->GetName(), "Background");
            // The new layer is also made the current one, so that work can go on in it directly.
            EXPECT_EQ(stack->GetCurrentLayerID(), stack->GetMembers()[0]->GetID());
            EXPECT_NE(masked->GetMask().GetPixels(), nullptr);
        } else {
            EXPECT_EQ(stack->GetMembers().Count(), 0u);
            EXPECT_EQ(masked->GetMask().GetPixels(), nullptr);
        }
        // With a layer, or without masks, nothing is asked.
        Engine.Host.ClearLog();
        // Run again on the result of either answer: after "Yes" there is a layer, after "No" there
        // are no masks, so neither case brings the question back.
        Files.FinishLoading();
        EXPECT_TRUE(BoxTexts().empty());
    }
}

TEST_F(ProjectFileTest, FinishLoadingLinksChannelsToMapsAndPicksTheCurrentObject)
{
    for (int i = 0; i < 3; ++i) M.MapManager->CreateMap();
    KVX_Object* a = AddTwoQuadObject("a");
    KVX_Object* b = AddTwoQuadObject("b");
    b->SetCurrent(true);
    auto* material = new TWEMMaterial();
    b->Mesh->GetMaterialList().AddMember(material);
    TWEMMaterialChannel* color = material->GetChannel("Color");
    TWEMMaterialChannel* bump = material->GetChannel("Bump");
    ASSERT_TRUE(color && bump);
    // Stands for the index into the map list that a file gives. FinishLoading turns it into a map
    // ID and sets the index to -1, and an index outside the list, here 0 to 2, ends as ID 0,
    // meaning no map.
    color->TextureIndex = 2;
    bump->TextureIndex = 5; // three maps: none
    Files.FinishLoading();
    EXPECT_EQ(M.ObjectManager->GetCurrentObject(), b);
    EXPECT_EQ(color->TextureIndex, -1);
    EXPECT_EQ(bump->TextureIndex, -1);
    EXPECT_EQ(bump->GetMapID(), 0u);
    ASSERT_NE(color->GetMapID(), 0u);
    // The channel's ID leads to a map object whose source is the manager's map, so the link is
    // followed through both steps.
    const TWEMMaterialMap* map = GetMaterialMapByID(color->GetMapID());
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(map->GetSource(), M.MapManager->GetMap(2));
    // Half of the square root of 5 is about 1.118, just above the 1 of a scene without objects.
    EXPECT_GT(M.ObjectManager->SceneSize, 1.0f) << "half the diagonal of the 2 x 1 grid";
    (void)a;

    // Without a "Current" object, the first one becomes current.
    b->SetCurrent(false);
    M.ObjectManager->SetCurrentObject(nullptr);
    Files.FinishLoading();
    EXPECT_EQ(M.ObjectManager->GetCurrentObject(), a);
}

// ==== commands ====

TEST_F(ProjectFileTest, NewProjectAsksOnlyForAFullSceneAndForgetsTheFileName)
{
    Files.ProjectFileName = PathOf("old.velvoraPrism");
    M.MapManager->CreateMap();
    // A single map is enough to make the scene count as not empty and bring up the question.
    Engine.Host.QueueBoxAnswer(TWEMBoxAnswer::No);
    EXPECT_FALSE(Files.NewProject());
    EXPECT_EQ(M.MapManager->GetMaps().size(), 1u);
    EXPECT_EQ(Files.ProjectFileName, PathOf("old.velvoraPrism"));

    Engine.Host.QueueBoxAnswer(TWEMBoxAnswer::Yes);
    EXPECT_TRUE(Files.NewProject());
    EXPECT_TRUE(M.MapManager->GetMaps().empty());
    // With the name gone, the next plain save has to ask for a file.
    EXPECT_TRUE(Files.ProjectFileName.empty());
    EXPECT_EQ(Statuses().back(), "Creating a new (empty) project");

    // An empty scene asks nothing.
    Engine.Host.ClearLog();
    // The "Yes" above emptied the scene, so no answer is queued for this call.
    EXPECT_TRUE(Files.NewProject());
    EXPECT_TRUE(Engine.Host.GetLog().Boxes.empty());
}

TEST_F(ProjectFileTest, OpenProjectAsksForAFullSceneThenLoadsTheChosenFile)
{
    const std::string path = PathOf("open.velvoraPrism");
    M.ToolManager->MirrorX = 1;
    Save("open.velvoraPrism");
    // Cleared after the save, so the 1 found after opening can come from the file alone.
    M.ToolManager->MirrorX = 0;

    // Empty scene: no question, the dialog, the status line and the load.
    Engine.Host.QueueFileDialogAnswer(path);
    EXPECT_TRUE(Files.OpenProject()) << ::testing::PrintToString(BoxTexts());
    EXPECT_TRUE(Engine.Host.GetLog().Boxes.empty());
    EXPECT_EQ(M.ToolManager->MirrorX, 1);
    EXPECT_EQ(Statuses().back(), "Loading the project " + path);
    EXPECT_EQ(Files.ProjectFileName, path);

    M.MapManager->CreateMap();
    Engine.Host.QueueBoxAnswer(TWEMBoxAnswer::No);
    // "No" ends the command before the file dialog, which is why no dialog answer is queued for
    // it.
    EXPECT_FALSE(Files.OpenProject());
    Engine.Host.QueueBoxAnswer(TWEMBoxAnswer::Yes);
    Engine.Host.QueueFileDialogCancel();
    EXPECT_FALSE(Files.OpenProject());
    // "Yes" was given but the dialog was cancelled: the old scene is not given up until a file has
    // been chosen.
    EXPECT_EQ(M.MapManager->GetMaps().size(), 1u);
}

// The project dialogs open in the folder of the project last opened or saved, and in the
// projects folder for a new one (the shell takes the user's home when that is missing).
TEST_F(ProjectFileTest, ProjectDialogsOpenInTheProjectsOwnFolderOrForANewProjectInTheProjectsFolder)
{
    const std::string elsewhere = PathOf("elsewhere/");
    std::filesystem::create_directories(elsewhere);
    // This folder does not exist, and it is passed to the dialog as it is, without being checked
    // or replaced here.
    GetApplication()->ProjectsPath = "/nowhere/Projects/";
    // The folder of the latest dialog. The log must hold at least one, since back() is used
    // without a check.
    auto lastFolder = [&] { return Engine.Host.GetLog().FileDialogs.back().Folder; };

    Engine.Host.QueueFileDialogCancel();
    EXPECT_FALSE(Files.SaveProjectAs());
    EXPECT_EQ(lastFolder(), "/nowhere/Projects/");

    Engine.Host.QueueFileDialogAnswer(elsewhere + "saved.velvoraPrism");
    ASSERT_TRUE(Files.SaveProjectAs());
    Engine.Host.QueueFileDialogCancel();
    EXPECT_FALSE(Files.SaveProjectAs());
    // The save that succeeded moved the dialogs to its own folder; the cancelled one before it had
    // not.
    EXPECT_EQ(lastFolder(), elsewhere);

    Save("opened.velvoraPrism");
    ASSERT_TRUE(Files.LoadProjectFile(PathOf("opened.velvoraPrism")));
    const size_t dialogs = Engine.Host.GetLog().FileDialogs.size();
    Engine.Host.QueueBoxAnswer(TWEMBoxAnswer::Yes); // when the scene is not empty
    Engine.Host.QueueFileDialogCancel();
    EXPECT_FALSE(Files.OpenProject());
    ASSERT_EQ(Engine.Host.GetLog().FileDialogs.size(), dialogs + 1);
    // Loading moves the dialogs as well, here from the "elsewhere" folder to the root.
    EXPECT_EQ(lastFolder(), PathOf(""));

    // A new project: the projects folder, where the last save went.
    EXPECT_EQ(GetApplication()->ProjectsPath, elsewhere);
    Engine.Host.QueueBoxAnswer(TWEMBoxAnswer::Yes);
    ASSERT_TRUE(Files.NewProject());
    Engine.Host.QueueFileDialogCancel();
    EXPECT_FALSE(Files.SaveProjectAs());
    // The new project forgets the root folder of the file opened before and falls back to the
    // projects folder.
    EXPECT_EQ(lastFolder(), elsewhere);
}

// What was selected when the project was saved is selected again after it opens.
TEST_F(ProjectFileTest, TheLiveSelectionIsSelectedAgainAfterTheLoad)
{
    KVX_Object* object = AddTwoQuadObject("grid");
    // Comes before the pointer to the weights is taken, so the rebuild cannot leave that pointer
    // outdated.
    object->Mesh->RebuildAfterLoad();
    float* weights = object->Mesh->GetSelectionWeights().GetData();
    weights[0] = 1.0f, weights[1] = 0.5f;
    // The weights were written straight into the array, so the mesh has to be told of the change.
    object->Mesh->SelectionChanged(true);
    Save("selected.velvoraPrism");
    ASSERT_TRUE(Files.LoadProjectFile(PathOf("selected.velvoraPrism")));
    // No object was made current before the save, so this is the first object, chosen by the load.
    KVX_Object* back = M.ObjectManager->GetCurrentObject();
    ASSERT_TRUE(back && back->Mesh);
    const float* read = back->Mesh->GetSelectionWeights().GetData();
    // The half weight at vertex 1 shows that weights are kept as fractions and not as selected or
    // not, and vertex 2 was left unselected.
    EXPECT_EQ(read[0], 1.0f);
    EXPECT_EQ(read[1], 0.5f);
    EXPECT_EQ(read[2], 0.0f);
}

// The save dialogs offer the name of the file the scene came from: the start project's,
// whose name the start cleared so that the first save asks, then the file last saved; a
// new project offers none.
TEST_F(ProjectFileTest, SaveDialogsOfferTheNameOfTheFileTheSceneCameFrom)
{
    // Returns a copy of the request, so a result does not change when later dialogs are added to
    // the log.
    auto lastDialog = [&] { return Engine.Host.GetLog().FileDialogs.back(); };
    Save("start.velvoraPrism");
    // These three lines set up what the start project leaves: no remembered name, so that a plain
    // save asks, but a name and a folder to offer.
    Files.ProjectFileName.clear();
    Files.OfferedProjectFileName = PathOf("start.velvoraPrism");
    Files.ProjectFolder = PathOf("");
    Engine.Host.QueueFileDialogAnswer(PathOf("start.velvoraPrism"));
    ASSERT_TRUE(Files.SaveProject());
    // The dialog gets the bare file name and the folder separately, not one path.
    EXPECT_EQ(lastDialog().DefaultName, "start.velvoraPrism");
    EXPECT_EQ(lastDialog().Folder, PathOf(""));
    EXPECT_EQ(Files.ProjectFileName, PathOf("start.velvoraPrism"));

    Engine.Host.QueueFileDialogAnswer(PathOf("second.velvoraPrism"));
    ASSERT_TRUE(Files.SaveProjectAs());
    // The name offered is that of the file the scene came from up to now. "second" is offered from
    // the next dialog on, once its save has succeeded.
    EXPECT_EQ(lastDialog().DefaultName, "start.velvoraPrism");
    Engine.Host.QueueFileDialogCancel();
    EXPECT_FALSE(Files.SaveProjectAs());
    EXPECT_EQ(lastDialog().DefaultName, "second.velvoraPrism");

    Engine.Host.QueueBoxAnswer(TWEMBoxAnswer::Yes);
    ASSERT_TRUE(Files.NewProject());
    Engine.Host.QueueFileDialogCancel();
    EXPECT_FALSE(Files.SaveProject());
    // A new project clears the offered name along with the remembered one, so the dialog starts
    // without a name.
    EXPECT_EQ(lastDialog().DefaultName, "");
}

} // namespace project_file_test
