/*
 * Covers how file formats are listed, found by extension, offered in dialog filters and chosen on
 * import. The first tests use a bare manager and its tables, where the list cursor stands for the
 * user's choice and an entry's ID is separate from its position. The dialog tests run a whole
 * engine, queue the answer the file dialog will give, call the import and then look at the current
 * file, the cursor, the remembered folder and the warnings. The preferred image format is global,
 * so a guard object resets it.
 */
#include "io/KVX_IOManager.h"

#include "core/KVX_Application.h"
#include "core/KVX_WorkerManager.h"
#include "foundation/TWEMSystem.h"
#include "tests/support/TestEngine.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The preferred image format is process-wide: each test that sets it puts it back.
class PreferredImageFormat {
public:
    explicit PreferredImageFormat(int index) { PreferredImageFormatIndex = index; }
    // Writes -1, which stands for no preference, and not the value found on entry. Guards
    // therefore must not be nested: the inner one would clear the outer one's choice.
    ~PreferredImageFormat() { PreferredImageFormatIndex = -1; }
    // A copy would reset the format a second time, at a moment its owner does not expect.
    PreferredImageFormat(const PreferredImageFormat&) = delete;
    PreferredImageFormat& operator=(const PreferredImageFormat&) = delete;
};

// Filled by a lambda without captures, which can only reach variables outside the fixture.
std::vector<std::string> ImportWarnings;

std::vector<std::string> Extensions(const WEMList<ImportExportInfo*>& list)
{
    std::vector<std::string> out;
    for (const ImportExportInfo* info : list) out.push_back(info->Extension);
    return out;
}

} // namespace

TEST(KVX_IOManager, FormatTablesShareTheirEntriesAndStartAtTheFirst)
{
    KVX_IOManager files;
    EXPECT_EQ(Extensions(files.ImageSaveFormats), (std::vector<std::string>{"PNG", "BMP", "JPG", "TGA", "TIF"}));
    EXPECT_EQ(Extensions(files.ExportFormats),
              (std::vector<std::string>{"MULTIPLE", "OBJ", "PNG", "SelSet", "MorSet", "DisplayGroupSet", "CR2", "PZ2", "PZ2"}));
    // Position and ID differ: PNG is at index 2 but has ID 6. The last two entries share the
    // extension PZ2, so only their other fields tell them apart.
    EXPECT_EQ(files.ExportFormats[2]->ID, 6);
    EXPECT_EQ(files.ExportFormats[8]->ShortName, "MAT (PZ2)");

    // All supported formats are the import entries, then the image ones, not copies.
    ASSERT_EQ(files.AllSupportedFormats.Count(), files.ImportFormats.Count() + files.ImageOpenFormats.Count());
    // Compares pointers, so an equal copy of an entry would fail here.
    for (size_t i = 0; i < files.ImportFormats.Count(); ++i)
        EXPECT_EQ(files.AllSupportedFormats[i], files.ImportFormats[i]);
    for (size_t i = 0; i < files.ImageOpenFormats.Count(); ++i)
        EXPECT_EQ(files.AllSupportedFormats[files.ImportFormats.Count() + i], files.ImageOpenFormats[i]);
    // Index 5 is the last of the six import entries; the seven image entries follow from index 6.
    EXPECT_EQ(files.AllSupportedFormats[5]->LongName, "CRZ File");

    for (const WEMList<ImportExportInfo*>* list :
         {&files.ImageSaveFormats, &files.ImageOpenFormats, &files.ExportFormats, &files.ImportFormats, &files.AllSupportedFormats})
        EXPECT_EQ(list->CursorIndex, 0);

    // Lower-case keys; "objz" has an ID but no entry.
    const std::pair<const char*, int> ids[] = {{"obj", 1}, {"objz", 1}, {"selset", 2}, {"morset", 3}, {"displaygroupset", 4},
                                               {"cr2", 5}, {"crz", 5}, {"png", 0}, {"jpeg", 0}, {"tiff", 0}};
    for (const auto& [extension, id] : ids) EXPECT_EQ(files.ExtensionFormats.at(extension), id) << extension;
    // The 13 supported entries each have a different extension, and objz makes 14.
    EXPECT_EQ(files.ExtensionFormats.size(), 14u);
    // The keys are matched exactly, so a caller has to lower the extension before looking it up.
    EXPECT_EQ(files.ExtensionFormats.count("PNG"), 0u);

    // Building again replaces the tables rather than adding to them.
    files.BuildFormatTables();
    // Seven image entries and six import ones again give 13; appending to the old lists would have
    // doubled them.
    EXPECT_EQ(files.ImageOpenFormats.Count(), 7u);
    EXPECT_EQ(files.AllSupportedFormats.Count(), 13u);
}

TEST(KVX_IOManager, FormatsAreFoundByTheExtensionOfTheFileNameOnly)
{
    struct Case {
        const char* path;
        const char* longName; // null: no entry
        int id;               // by ExtensionFormats
        bool opensImportPanel;
    };
    // OBJ and OBJZ share ID 1, yet only OBJ opens the import panel, so the ID alone does not
    // decide that. An image has ID 0, while -1 means no known extension; the two must be kept
    // apart.
    const Case cases[] = {
        {"model.OBJZ", nullptr, 1, false}, // an ID without an entry
        {"figure.CRZ", "CRZ File", 5, true},
        {"Picture.Jpeg", "JPEG", 0, false},
        {"/home/me/scene.SelSet", "Selection Set", 2, true},
        {"groups.displaygroupset", "Display Group Set", 4, false},
        {"archive.tar.obj", "OBJ File", 1, true},
        {"noextension", nullptr, -1, false},
        {"", nullptr, -1, false},
        {"model.", nullptr, -1, false},
        {"notes.txt", nullptr, -1, false},
        // A dot in a folder name is no extension, with either separator.
        {"/home/me/my.obj/mesh", nullptr, -1, false},
        {"C:\\Objects.png\\mesh", nullptr, -1, false},
        {"/home/me/v1.2/figure.cr2", "CR2 File", 5, true},
        // A leading dot makes a hidden name, not an extension.
        {"/home/me/.obj", nullptr, -1, false},
    };
    KVX_IOManager files;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const ImportExportInfo* found = files.FindFormatByExtension(c.path);
        if (c.longName) {
            ASSERT_NE(found, nullptr);
            EXPECT_EQ(found->LongName, c.longName);
        } else {
            EXPECT_EQ(found, nullptr);
        }
        EXPECT_EQ(files.GetImportType(c.path), c.id);
        // The same answer must come from the path given directly and from the stored current name,
        // which each case replaces.
        files.SetCurrentFileName(c.path);
        EXPECT_EQ(files.GetImportFormatOfCurrentFile(), c.id);
        EXPECT_EQ(files.CurrentFileOpensImportPanel(), c.opensImportPanel);
    }
    // The image entry found for a JPEG is the image format, ID 0.
    EXPECT_EQ(files.FindFormatByExtension("a.jpeg")->ID, 0);
}

TEST(KVX_IOManager, TheChosenExportFormatIsTheIDAtTheCursorWhichComesBackInsideTheList)
{
    KVX_IOManager files;
    EXPECT_EQ(files.GetCurrentExportFormat(), 0);
    struct Case {
        std::ptrdiff_t cursor;
        int id;
        std::ptrdiff_t cursorAfter;
    };
    // The list has nine entries, so 8 is the last valid cursor. Anything outside, on either side,
    // goes back to 0 and gives the first entry's ID, which is 0.
    const Case cases[] = {{2, 6, 2}, {8, 8, 8}, {9, 0, 0}, {-1, 0, 0}, {1000, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cursor);
        files.ExportFormats.CursorIndex = c.cursor;
        EXPECT_EQ(files.GetCurrentExportFormat(), c.id);
        // Asking for the format also corrects the stored cursor, so the call is not a plain read.
        EXPECT_EQ(files.ExportFormats.CursorIndex, c.cursorAfter);
    }
    files.ExportFormats.CursorIndex = 42;
    files.ExportFormats.Clear();
    // Set after Clear, so that the query itself meets a cursor with no entry behind it. It returns
    // 0, the same as for the first entry, and only the cursor of -1 shows that the list is empty.
    files.ExportFormats.CursorIndex = 3;
    EXPECT_EQ(files.GetCurrentExportFormat(), 0);
    EXPECT_EQ(files.ExportFormats.CursorIndex, -1);
}

TEST(KVX_IOManager, FiltersListTheTitleThenThePreferredFormatThenTheOthers)
{
    KVX_IOManager files;
    enum class Builder { ImageSave, ImageFile, AllSupported };
    struct Case {
        int preferred;
        Builder builder;
        const char* filter;
    };
    // Each pair is a label and a pattern, each followed by a bar, and one more bar ends the
    // filter. Preferring index 2 moves JPG to the front and leaves the others in order. The
    // combined title pair, where there is one, stays ahead of the preferred format.
    const Case cases[] = {
        {-1, Builder::ImageSave, "PNG Files|*.PNG|BMP Files|*.BMP|JPG Files|*.JPG|TGA Files|*.TGA|TIF Files|*.TIF||"},
        {2, Builder::ImageSave, "JPG Files|*.JPG|PNG Files|*.PNG|BMP Files|*.BMP|TGA Files|*.TGA|TIF Files|*.TIF||"},
        {4, Builder::ImageSave, "TIF Files|*.TIF|PNG Files|*.PNG|BMP Files|*.BMP|JPG Files|*.JPG|TGA Files|*.TGA||"},
        // An index past the list changes nothing.
        {5, Builder::ImageSave, "PNG Files|*.PNG|BMP Files|*.BMP|JPG Files|*.JPG|TGA Files|*.TGA|TIF Files|*.TIF||"},
        {-1, Builder::ImageFile,
         "All Image Files|*.PNG;*.BMP;*.JPG;*.JPEG;*.TGA;*.TIF;*.TIFF;|PNG Files|*.PNG|BMP Files|*.BMP|JPG Files|*.JPG|"
         "JPEG Files|*.JPEG|TGA Files|*.TGA|TIF Files|*.TIF|TIFF Files|*.TIFF||"},
        {6, Builder::ImageFile,
         "All Image Files|*.PNG;*.BMP;*.JPG;*.JPEG;*.TGA;*.TIF;*.TIFF;|TIFF Files|*.TIFF|PNG Files|*.PNG|BMP Files|*.BMP|"
         "JPG Files|*.JPG|JPEG Files|*.JPEG|TGA Files|*.TGA|TIF Files|*.TIF||"},
        // The index applies to whatever list is given.
        {1, Builder::AllSupported,
         "All Supported Files|*.OBJ;*.SelSet;*.MorSet;*.DisplayGroupSet;*.CR2;*.CRZ;*.PNG;*.BMP;*.JPG;*.JPEG;*.TGA;*.TIF;"
         "*.TIFF;|SelSet Files|*.SelSet|OBJ Files|*.OBJ|MorSet Files|*.MorSet|DisplayGroupSet Files|*.DisplayGroupSet|"
         "CR2 Files|*.CR2|CRZ Files|*.CRZ|PNG Files|*.PNG|BMP Files|*.BMP|JPG Files|*.JPG|JPEG Files|*.JPEG|"
         "TGA Files|*.TGA|TIF Files|*.TIF|TIFF Files|*.TIFF||"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.preferred);
        // Must live until the filter is built, since the builders read the global index; it is
        // reset at the end of each pass.
        PreferredImageFormat preferred(c.preferred);
        // Text already in the string must be replaced, not added to.
        std::string filter = "left over";
        if (c.builder == Builder::ImageSave) files.BuildImageSaveFilter(filter);
        if (c.builder == Builder::ImageFile) files.BuildImageFileFilter(filter);
        if (c.builder == Builder::AllSupported)
            KVX_IOManager::BuildFileDialogFilter(filter, files.AllSupportedFormats, "All Supported Files");
        EXPECT_EQ(filter, c.filter);
    }

    WEMList<ImportExportInfo*> empty;
    std::string filter;
    KVX_IOManager::BuildFileDialogFilter(filter, empty, "Nothing");
    // The title, its bar, an empty pattern with its bar, and the closing bar. Without a title only
    // the closing bar is left.
    EXPECT_EQ(filter, "Nothing|||");
    KVX_IOManager::BuildFileDialogFilter(filter, empty, nullptr);
    EXPECT_EQ(filter, "|");
}

class ImportDialogTest : public ::testing::Test {
protected:
    // The warnings are cleared and the box count is taken after the engine has started, so what
    // start-up produced does not count against a test.
    void SetUp() override
    {
        ImportWarnings.clear();
        WEMSystem().SetWarningCallback([](const char* text) { ImportWarnings.push_back(text); });
        Engine.App->ImportPath = "/start/in/";
        BoxesAtStart = Engine.Host.GetLog().Boxes.size();
    }
    // Removed while Engine still exists, so nothing raised during its destruction is recorded.
    void TearDown() override { WEMSystem().SetWarningCallback(nullptr); }

    KVX_IOManager& Files() { return *Engine.Managers->IOManager; }

    TestEngine Engine;
    size_t BoxesAtStart = 0; // the first-start greeting
};

TEST_F(ImportDialogTest, AChosenFileOfASupportedFormatBecomesTheCurrentFileAndFormat)
{
    struct Case {
        const char* chosen;
        std::ptrdiff_t importCursor;
        const char* importPathAfter;
    };
    const Case cases[] = {
        {"/models/v1.5/figure.crz", 5, "/models/v1.5/"},
        {"/models/Mesh.Obj", 0, "/models/"},
        {"/sets/all.morset", 2, "/sets/"},
        // An image is taken, but no import format is chosen.
        {"/pictures/Skin.PNG", -1, "/pictures/"},
        {"/pictures/Skin.tiff", -1, "/pictures/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.chosen);
        // A cursor that none of the cases expects, so both a chosen format and the -1 for an image
        // show as a real change.
        Files().ImportFormats.CursorIndex = 3;
        Files().SetCurrentFileName("/old/earlier.obj");
        // The answer has to be waiting before the import runs, because the dialog is answered from
        // this queue during the call.
        Engine.Host.QueueFileDialogAnswer(c.chosen);
        EXPECT_TRUE(Files().ImportFileWithDialog());
        EXPECT_EQ(Files().GetCurrentFileName(), c.chosen);
        EXPECT_EQ(Files().ImportFormats.CursorIndex, c.importCursor);
        if (c.importCursor >= 0)
            EXPECT_EQ(Files().ImportFormats.CursorElement, &Files().ImportFormats[static_cast<size_t>(c.importCursor)]);
        else
            EXPECT_EQ(Files().ImportFormats.CursorElement, nullptr);
        // The folder is kept with its final slash and is not reset between cases; the next dialog
        // opens there.
        EXPECT_EQ(Engine.App->ImportPath, c.importPathAfter);
    }
    EXPECT_TRUE(ImportWarnings.empty());

    const TWEMHostLog log = Engine.Host.GetLog();
    ASSERT_EQ(log.FileDialogs.size(), 5u);
    const TWEMFileDialogRequest& first = log.FileDialogs[0];
    EXPECT_EQ(first.Title, "Open");
    EXPECT_EQ(first.Folder, "/start/in/");
    EXPECT_TRUE(first.MustExist);
    // Searching backwards from position 0 can only match at the start, so this tests a prefix.
    EXPECT_EQ(first.Wildcard.rfind("All Supported Files|*.OBJ;*.SelSet;", 0), 0u);
    // The second dialog opens in the folder of the first chosen file.
    EXPECT_EQ(log.FileDialogs[1].Folder, "/models/v1.5/");
}

TEST_F(ImportDialogTest, CancelOrAnUnsupportedExtensionTakesNothing)
{
    struct Case {
        const char* chosen; // null: cancelled
        const char* warning; // null: none
        const char* importPathAfter;
    };
    // A refused file still moves the import folder to where it was found, while a cancelled dialog
    // leaves it alone.
    const Case cases[] = {
        {nullptr, nullptr, "/start/in/"},
        {"/docs/v2.obj/readme.txt", "The extension \"txt\" is not a supported file format.", "/docs/v2.obj/"},
        {"/docs/model.objz", "The extension \"objz\" is not a supported file format.", "/docs/"},
        {"/docs/my.png/noext", "The extension \"\" is not a supported file format.", "/docs/my.png/"},
        // The extension is shown as it is, never read as a format.
        {"/docs/a.%s%d%n", "The extension \"%s%d%n\" is not a supported file format.", "/docs/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.chosen ? c.chosen : "cancel");
        ImportWarnings.clear();
        // Put back for each case, so the path checked afterwards comes from this answer alone.
        Engine.App->ImportPath = "/start/in/";
        Files().ImportFormats.CursorIndex = 3;
        Files().SetCurrentFileName("/old/earlier.obj");
        if (c.chosen)
            Engine.Host.QueueFileDialogAnswer(c.chosen);
        else
            Engine.Host.QueueFileDialogCancel();
        EXPECT_FALSE(Files().ImportFileWithDialog());
        // The earlier name is gone even after a cancel, but the format cursor stays at 3, unlike
        // with an accepted image, which sets it to -1.
        EXPECT_EQ(Files().GetCurrentFileName(), "");
        EXPECT_EQ(Files().ImportFormats.CursorIndex, 3);
        EXPECT_EQ(Engine.App->ImportPath, c.importPathAfter);
        if (c.warning)
            EXPECT_EQ(ImportWarnings, std::vector<std::string>{c.warning});
        else
            EXPECT_TRUE(ImportWarnings.empty());
    }
    // Refusals are reported through the warning callback alone; no message box is added to those
    // from the start.
    EXPECT_EQ(Engine.Host.GetLog().Boxes.size(), BoxesAtStart);
}
