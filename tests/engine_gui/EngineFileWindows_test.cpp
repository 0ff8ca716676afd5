// The import, export, CR2 wizard, render options and general options windows in the main
// window without a display, with the engine window showing them (EmbeddedInShell off), on
// the real file manager, commands and settings; and what the same commands do inside the
// shell.
//
// Map of this file:
//   fixture
//   the import window
//   the export window
//   the CR2 wizard
//   render and general options
//   inside the shell
#include "EngineWindowScene.h"

#include "Renderer/Renderer4/KVX_RenderManager.h"
#include "engine_gui/dialogs/KVX_CR2ExportWindow.h"
#include "engine_gui/dialogs/KVX_ExportWindow.h"
#include "engine_gui/dialogs/KVX_ImportWindow.h"
#include "engine_gui/dialogs/KVX_OptionsWindow.h"
#include "engine_gui/dialogs/KVX_RenderOptionsWindow.h"
#include "foundation/TWEMLanguage.h"
#include "io/KVX_IOManager.h"
#include "scene/KVX_Mesh.h"
#include "scene/KVX_MeshTreeGroups.h"
#include "scene/KVX_Morph.h"
#include "tgui/TGui_EditField.h"
#include "tgui/TGui_Gauge.h"
#include "tgui/TGui_ListBox.h"

#include <fstream>

namespace {

// ==== fixture ====

// A quad of two groups, 1 x 1 about (1, 1, 0).
constexpr const char* QuadOBJ = "v 0.5 0.5 0\nv 1.5 0.5 0\nv 1.5 1.5 0\nv 0.5 1.5 0\n"
                                "g left\nf 1 2 3\ng right\nf 1 3 4\n";

// The warning callbacks capture nothing, so they reach the recorded lines through this function's
// static, which outlives the single test.
std::vector<std::string>& Warnings()
{
    static std::vector<std::string> lines;
    return lines;
}

// Runs the tests against one engine and a host that stands in for the user. Answers to file
// dialogs and message boxes have to be queued before the call that asks, because the call takes
// them while it runs. The event queue is shared too: a test empties it with TakeQueuedEventIDs
// before the step it checks, so that the IDs compared afterwards come from that step alone.
class FileWindowsTest : public OffPathScene {
protected:
    // Starts with an empty list, since the static still holds the lines of the test before. Both
    // callbacks append to the same list, so a test sees a warning whichever of the two reports it.
    FileWindowsTest()
    {
        Warnings().clear();
        WEMSystem().SetWarningCallback([](const char* text) { Warnings().push_back(text); });
        WEMSystem().SetWarningRepeatCallback([](const char* text) { Warnings().push_back(text); });
    }
    // Takes the recording callbacks out again, so that tests of other fixtures do not go on
    // writing into this list.
    ~FileWindowsTest() override
    {
        WEMSystem().SetWarningCallback(nullptr);
        WEMSystem().SetWarningRepeatCallback(nullptr);
    }

    KVX_IOManager& Files() { return *Engine.Managers->IOManager; }
    KVX_ImportWindow& Import() { return *Window().ImportWindow; }
    KVX_ExportWindow& Export() { return *Window().ExportWindow; }
    // Writes a file under the scene's root and returns its full path. The stream is a temporary,
    // closed at the end of its statement, so the text is on disk before a caller opens the path.
    // The quad is the default text whatever the extension; that is enough for tests that look only
    // at how a window opens.
    std::string File(const std::string& name, const char* text = QuadOBJ)
    {
        const std::string path = Engine.Root + name;
        std::ofstream(path) << text;
        return path;
    }
    // Hands over the box texts in the order they were asked and clears the host's log, so a second
    // call returns only what came after the first.
    std::vector<std::string> BoxTexts()
    {
        std::vector<std::string> texts;
        for (const TWEMBoxRequest& box : Engine.Host.GetLog().Boxes) texts.push_back(box.Text);
        Engine.Host.ClearLog();
        return texts;
    }
    // The names of the window's shown children that are disabled (+) or enabled.
    static std::string Shown(std::initializer_list<std::pair<const char*, TGui_Node*>> nodes)
    {
        // A disabled node gets a "-" after its name, an enabled one the bare name, and a hidden
        // one is left out. Three visible, disabled nodes give "name- channel- ok-". Names are
        // parted by one space with none in front, so the result compares directly with a table's
        // string.
        std::string out;
        for (const auto& [name, node] : nodes)
            if (node->Visible) out += std::string(out.empty() ? "" : " ") + name + (node->IsEnabled() ? "" : "-");
        return out;
    }
    // The order of this list is the order of the words in the expected strings, so moving an entry
    // means changing the tables that compare against it.
    std::string ImportShown()
    {
        KVX_ImportWindow& w = Import();
        return Shown({{"morph", w.AsMorphTargetCheck},
                      {"normals", w.FlipNormalsCheck},
                      {"u", w.FlipUCheck},
                      {"v", w.FlipVCheck},
                      {"merge", w.MergeSetCheck},
                      {"scale", w.ScaleObjectCheck},
                      {"field", w.ScaleField},
                      {"center", w.CenterCheck},
                      {"internal", w.InternalNameCheck},
                      {"weld", w.WeldCheck},
                      {"precision", w.PrecisionGauge},
                      {"morphs", w.ImportMorphsCheck},
                      {"textures", w.ImportTexturesCheck},
                      {"ok", w.OkButton}});
    }
    // Works as ImportShown does, for the export window; here too the order of the entries fixes
    // the order of the words in the expected strings.
    std::string ExportShown()
    {
        KVX_ExportWindow& w = Export();
        return Shown({{"wizard", w.WizardButton},
                      {"name", w.MorphNameField},
                      {"channel", w.ChannelField},
                      {"vertices", w.VerticesOnlyCheck},
                      {"groups", w.ExportGroupsCheck},
                      {"rig", w.AutoRigCheck},
                      {"newobj", w.NewOBJCheck},
                      {"fullbody", w.FullBodyCheck},
                      {"morphs", w.ExportMorphsCheck},
                      {"ok", w.OkButton}});
    }
    // There has to be a current object, as the manager's pointer is dereferenced directly.
    KVX_Object& CurrentObject() { return *Engine.Managers->ObjectManager->GetCurrentObject(); }
    // The quad imported through the window's OK, current.
    KVX_Object& ImportQuad(const std::string& name)
    {
        // Accept only queues the import command; the object exists and is current after
        // KVX_ProcessEvents has run it. The order of these calls is therefore what makes the
        // returned reference the new quad.
        EXPECT_TRUE(Import().Open(File(name)));
        Import().Accept();
        KVX_ProcessEvents();
        TakeQueuedEventIDs(); // the refreshes after the import
        return CurrentObject();
    }
    // Collects the morphs into a list just to count them. Tests compare the count before and after
    // a step, so morphs a mesh already has do not matter.
    size_t MorphCount(KVX_Mesh& mesh)
    {
        std::deque<KVX_Morph*> morphs;
        mesh.CollectMorphs(morphs);
        return morphs.size();
    }
};

// ==== the import window ====

TEST_F(FileWindowsTest, ImportWindowShowsTheOptionsOfTheFilesFormatWhateverTheLetterCase)
{
    // One row is one file name: what the window is titled, which options it shows and what is
    // posted by opening alone, before any OK.
    struct Case {
        const char* file;
        const char* title; // null: the window stays closed
        const char* shown;
        std::vector<int32_t> posted; // at Open
    };
    // The .obj and .cr2 formats appear twice with different letter case or a sister extension and
    // the same expectation. Only names matter here: the files all hold the quad's text, and
    // nothing is accepted.
    const Case cases[] = {
        {"quad.obj", "Import OBJ File", "morph normals u v scale field center internal weld precision textures ok", {}},
        {"quad.OBJ", "Import OBJ File", "morph normals u v scale field center internal weld precision textures ok", {}},
        {"figure.Crz", "Import CR2 File", "weld precision morphs textures ok", {}},
        {"figure.cr2", "Import CR2 File", "weld precision morphs textures ok", {}},
        {"all.SELSET", "Import Selectin Set", "merge ok", {}},
        {"all.morset", "Import Selectin Set", "merge ok", {}},
        // Imported at once: the window never opens.
        {"layers.displaygroupset", nullptr, "", {11027}},
        {"skin.png", nullptr, "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        Warnings().clear();
        // Drops what earlier steps left in the queue, so the IDs compared below are those posted
        // by Open.
        TakeQueuedEventIDs();
        // Open reports success when it either showed the window or started the import at once.
        // "layers.displaygroupset" has no title but posts 11027, which gives true; "skin.png" has
        // neither, which gives false.
        EXPECT_EQ(Import().Open(File(c.file)), c.title != nullptr || !c.posted.empty());
        EXPECT_EQ(Import().IsOpen(), c.title != nullptr);
        EXPECT_EQ(TakeQueuedEventIDs(), c.posted);
        if (c.title) {
            EXPECT_EQ(std::string(Import().GetName()), c.title);
            EXPECT_EQ(ImportShown(), c.shown);
        }
        // The refusal names the extension without its dot, and the formats that are taken must
        // leave no warning at all.
        EXPECT_EQ(Warnings(), std::string(c.file) == "skin.png"
                                  ? std::vector<std::string>{"The extension \"png\" is not a supported file format."}
                                  : std::vector<std::string>{});
        Import().Close();
    }
    // A cancelled dialog opens nothing.
    Engine.Host.QueueFileDialogCancel();
    // An empty path makes Open ask the host for a file, and the queued cancel is the answer it
    // gets.
    EXPECT_FALSE(Import().Open(""));
    EXPECT_FALSE(Import().IsOpen());
}

// Follows a dropped file from the host's callback to the window: the drop carries the path, so it
// has to arrive in CurrentFileName without a file dialog being asked.
TEST_F(FileWindowsTest, AModelDroppedOnAViewportOpensTheImportWindowWithItsPath)
{
    int x = 0, y = 0;
    // Fills x and y with the place in viewport 0 that the drop callback is given below.
    At(0, 0.5f, 0.5f, x, y);
    const std::string path = File("dropped.obj");
    TakeQueuedEventIDs();
    Host.Callbacks.DroppedFile(path.c_str(), x, y);
    ASSERT_TRUE(Import().IsOpen());
    EXPECT_EQ(Files().CurrentFileName, path);
    EXPECT_EQ(std::string(Import().GetName()), "Import OBJ File");
    EXPECT_TRUE(Engine.Host.GetLog().FileDialogs.empty());
    EXPECT_EQ(TakeQueuedEventIDs(), std::vector<int32_t>{}); // not the import page's 15003
    Import().Close();
}

// Goes through three openings in a row, each relying on the options the one before left in the
// file manager and the window: a scaled import, a morph import, and the way back to the plain
// options.
TEST_F(FileWindowsTest, ImportedOBJTakesTheTypedScaleAndAsMorphTargetAddsAMorphInstead)
{
    KVX_ObjectManager& objects = *Engine.Managers->ObjectManager;
    // Set to true so that the box starts checked; unchecking it below then shows that OK writes
    // the option back.
    Files().CenterOnImport = true;
    ASSERT_TRUE(Import().Open(File("quad.obj")));
    EXPECT_EQ(std::string(Import().ScaleField->Field->GetText()), "100");
    EXPECT_TRUE(Import().CenterCheck->Down);
    Import().ScaleObjectCheck->Down = true;
    Import().ScaleField->Field->SetText("200"); // typed, not confirmed by Enter
    Import().CenterCheck->Down = false;
    // The count is compared relatively, since the scene may already hold objects.
    const size_t before = objects.GetObjectCount();
    ClickNode(*Import().OkButton);
    EXPECT_FALSE(Import().IsOpen());
    ASSERT_EQ(objects.GetObjectCount(), before + 1);
    // This reference is used again after the second import, which has to add its morph to this
    // same mesh.
    KVX_Mesh& mesh = *objects.GetCurrentMesh();
    ASSERT_EQ(mesh.GetVCount(), 4);
    EXPECT_FLOAT_EQ(mesh.GetWorkingPositions().GetData()[0], 1.0f); // twice the file's 0.5, uncentred
    // Positions lie as x, y, z per vertex, so index 7 is the y of the third vertex (2 * 3 + 1).
    // The file has 1.5 there, and 200 percent makes it 3.0. With centring on, the quad's middle
    // would lie at the origin and both values would differ.
    EXPECT_FLOAT_EQ(mesh.GetWorkingPositions().GetData()[7], 3.0f);
    EXPECT_FLOAT_EQ(Files().ScaleFactor, 2.0f);
    EXPECT_FALSE(Files().CenterOnImport);

    // Again: the kept options; "As Morph Target" greys the OBJ options at once.
    ASSERT_TRUE(Import().Open(File("quad.obj")));
    EXPECT_EQ(std::string(Import().ScaleField->Field->GetText()), "200");
    EXPECT_FALSE(Import().CenterCheck->Down);
    // The click has to act on the window right away, without reopening it. The OBJ options stay
    // visible but turn grey, while "internal" and OK remain usable because they apply to a morph
    // import as well.
    ClickNode(*Import().AsMorphTargetCheck);
    EXPECT_EQ(ImportShown(), "morph normals- u- v- scale- field- center- internal weld- precision- textures- ok");
    Import().ScaleField->Field->SetText("50");
    // Counted just before OK: the object count must stay as it was and the morph count grow by
    // one. That tells a morph import from an ordinary one.
    const size_t morphs = MorphCount(mesh);
    ClickNode(*Import().OkButton);
    EXPECT_EQ(objects.GetObjectCount(), before + 1);
    EXPECT_EQ(MorphCount(mesh), morphs + 1);
    EXPECT_FLOAT_EQ(Files().ScaleFactor, 2.0f); // ignored by the morph import
    // Off again: the options are enabled again.
    ASSERT_TRUE(Import().Open(File("quad.obj")));
    // The check is still down from the morph import, so this click releases it.
    ClickNode(*Import().AsMorphTargetCheck);
    EXPECT_EQ(ImportShown(), "morph normals u v scale field center internal weld precision textures ok");
    Import().Close();
}

// The field works in percent and the manager in factors, and both directions are checked: a factor
// of 0.5 is shown as "50", and a typed "12.5" is stored as 0.125.
TEST_F(FileWindowsTest, ImportScaleFieldShowsAndStoresTheFactorTimesAHundred)
{
    const struct {
        float factor;
        const char* shown;
        const char* typed;
        float stored;
    } cases[] = {{1.0f, "100", "250", 2.5f}, {0.5f, "50", "12.5", 0.125f}, {2.5f, "250", "100", 1.0f}};
    const std::string path = File("quad.obj");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        // Set anew in each row, so that a row does not depend on what the one before stored.
        Files().ScaleFactor = c.factor;
        ASSERT_TRUE(Import().Open(path));
        EXPECT_EQ(std::string(Import().ScaleField->Field->GetText()), c.shown);
        Import().ScaleField->Field->SetText(c.typed);
        Import().Accept();
        // Throws the queued import away instead of running it; the factor is stored by Accept
        // itself, so no object is needed to check it.
        TakeQueuedEventIDs();
        EXPECT_FLOAT_EQ(Files().ScaleFactor, c.stored);
    }
}

// Merging adds to the set and is done without a question; replacing it asks first. On No the
// window closes all the same, but nothing is posted and the manager keeps its old setting.
TEST_F(FileWindowsTest, SetImportsAskOnlyWhenTheyReplaceTheSet)
{
    struct Case {
        const char* file;
        bool merge;
        int answer; // 1 Yes, -1 No, 0 none asked
        std::vector<int32_t> posted;
    };
    const Case cases[] = {
        {"a.SelSet", true, 0, {11023}}, {"a.SelSet", false, -1, {}}, {"a.SelSet", false, 1, {11023}},
        {"a.MorSet", true, 0, {11025}}, {"a.MorSet", false, -1, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + (c.merge ? " merge" : " replace"));
        // The manager starts with the opposite of what the row will choose. Otherwise the check at
        // the end could not tell a stored choice from one that was left alone.
        Files().MergeSelectionSet = Files().MergeMorphSet = !c.merge;
        // An empty file will do, as the posted set command is taken from the queue and not run.
        ASSERT_TRUE(Import().Open(File(c.file, "")));
        EXPECT_EQ(Import().MergeSetCheck->Down, !c.merge); // from the manager
        Import().MergeSetCheck->Down = c.merge;
        // Queued only for rows that expect a question, so the number of boxes checked below and
        // the answers given go together.
        if (c.answer) Engine.Host.QueueBoxAnswer(c.answer > 0 ? TWEMBoxAnswer::Yes : TWEMBoxAnswer::No);
        TakeQueuedEventIDs();
        Engine.Host.ClearLog();
        // Accept returns true just where a command was posted; the No rows give false although the
        // window closes.
        EXPECT_EQ(Import().Accept(), !c.posted.empty());
        EXPECT_FALSE(Import().IsOpen());
        EXPECT_EQ(TakeQueuedEventIDs(), c.posted);
        EXPECT_EQ(BoxTexts().size(), c.answer ? 1u : 0u);
        const bool stored = std::string(c.file) == "a.SelSet" ? Files().MergeSelectionSet : Files().MergeMorphSet;
        // For a replace answered with No, the manager began with merge on, the box was released,
        // and merge is still on afterwards. Answered with Yes, it ends with merge off.
        EXPECT_EQ(stored, c.posted.empty() ? !c.merge : c.merge);
    }
}

// ==== the export window ====

TEST_F(FileWindowsTest, ExportListEnablesFigureFormatsByTheObjectsNameAndClampsTheSelection)
{
    // The name's ending decides, in either letter case: "Figure.crz" and "Figure.CR2" count as
    // figures, while "CR2 figure" does not, though it contains the letters.
    struct Case {
        const char* name;
        bool figure;
    };
    for (const Case c :
         {Case{"Figure.crz", true}, Case{"Figure.CR2", true}, Case{"Figure", false}, Case{"CR2 figure", false}}) {
        SCOPED_TRACE(c.name);
        CurrentObject().SetName("%s", c.name);
        ASSERT_TRUE(Export().Open());
        int figureItems = 0;
        // Walks all entries of the list, so the formats not tied to figures are also checked to
        // stay enabled for each name.
        for (TGui_Node* item = Export().FormatList->FirstChild; item; item = item->NextSibling) {
            const std::string text = item->GetName();
            if (text != "CR2 File" && text != "MOR Injection File") {
                EXPECT_TRUE(item->IsEnabled()) << text;
                continue;
            }
            ++figureItems;
            EXPECT_EQ(item->IsEnabled(), c.figure) << text;
            // A disabled entry explains itself: its description changes from its own name to UI
            // text 405.
            EXPECT_EQ(std::string(item->GetDescription()), c.figure ? text : UIText(405));
        }
        // Without this count the loop would also pass if the two figure entries were missing from
        // the list or had other names.
        EXPECT_EQ(figureItems, 2);
        Export().Close();
    }
    // The format used last, or the first for a cursor outside the list.
    for (const auto& [cursor, selected] : {std::pair{1, 1}, std::pair{8, 8}, std::pair{42, 0}, std::pair{-1, 0}}) {
        // The cursor is the table's own position and may point outside it: 8 is still a row and is
        // kept, while 42 and -1 both fall back to row 0.
        Files().ExportFormats.CursorIndex = cursor;
        ASSERT_TRUE(Export().Open());
        EXPECT_EQ(Export().FormatList->SelectedIndex, selected) << cursor;
        Export().Close();
    }
}

// Clicks one entry after the other in a single opening of the window, so each click must also hide
// the options of the format before it.
TEST_F(FileWindowsTest, ExportWindowShowsTheOptionsOfTheClickedFormat)
{
    // The name has to end in .cr2, or the two figure entries would be disabled and the clicks on
    // them would change nothing.
    CurrentObject().SetName("%s", "Figure.cr2");
    ASSERT_TRUE(Export().Open());
    const struct {
        const char* item;
        const char* shown;
    } cases[] = {
        {"Image Maps", "ok"},
        {"OBJ File", "vertices groups ok"},
        {"Sculpted Prim", "ok"},
        {"Selection Set", "ok"},
        {"CR2 File", "wizard rig newobj fullbody morphs ok"},
        // No current morph: the name says so and OK is greyed.
        {"MAT Injection File", "ok"},
        {"MOR Injection File", "name- channel- ok-"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.item);
        TGui_Node* item = Export().FormatList->FirstChild;
        while (item && std::string(item->GetName()) != c.item) item = item->NextSibling;
        ASSERT_NE(item, nullptr);
        ClickNode(*item);
        // A click moves the cursor of the manager's format table, not just the list's selection.
        // The test for null gives an empty text, which fails the comparison instead of crashing.
        EXPECT_EQ(Files().ExportFormats.CursorElement ? (*Files().ExportFormats.CursorElement)->LongName : "", c.item);
        EXPECT_EQ(ExportShown(), c.shown);
    }
    EXPECT_EQ(std::string(Export().MorphNameField->Field->GetText()), "<no current morph>");
    // Reached all the same, a MOR export without a current morph posts nothing.
    Engine.Host.QueueFileDialogAnswer(Engine.Root + "pose.pz2");
    TakeQueuedEventIDs();
    EXPECT_TRUE(Export().Accept());
    EXPECT_EQ(TakeQueuedEventIDs(), std::vector<int32_t>{});
}

TEST_F(FileWindowsTest, ExportAsksForTheFileAndPostsTheFormatsCommand)
{
    // The file name matters: the export later proposes a name that begins with the object's.
    KVX_Object& quad = ImportQuad("Quad.obj");
    EXPECT_TRUE(KVX_ExportWindow::SelectFormat("obj"));
    ASSERT_TRUE(Export().Open());
    Export().ExportGroupsCheck->Down = true;
    Export().VerticesOnlyCheck->Down = true;

    // A cancelled dialog: nothing posted, the window still open, no option stored.
    Files().ExportVerticesOnly = false;
    // Empties the log so that the count of file dialogs below is exactly the one that gets
    // cancelled.
    Engine.Host.ClearLog();
    Engine.Host.QueueFileDialogCancel();
    TakeQueuedEventIDs();
    EXPECT_FALSE(Export().Accept());
    EXPECT_TRUE(Export().IsOpen());
    EXPECT_TRUE(TakeQueuedEventIDs().empty());
    EXPECT_FALSE(Files().ExportVerticesOnly);
    ASSERT_EQ(Engine.Host.GetLog().FileDialogs.size(), 1u);
    // Only the first four characters are compared, which leaves the ending of the proposed name
    // open.
    EXPECT_EQ(Engine.Host.GetLog().FileDialogs[0].DefaultName.substr(0, 4), "Quad");

    // Chosen: the path for the command, the options stored.
    const std::string path = Engine.Root + "out.OBJ";
    Engine.Host.QueueFileDialogAnswer(path);
    EXPECT_TRUE(Export().Accept());
    EXPECT_FALSE(Export().IsOpen());
    // Accept stores path and options and leaves the writing to the posted command, so both must be
    // in the manager by the time the event is processed.
    EXPECT_EQ(TakeQueuedEventIDs(), std::vector<int32_t>{11021});
    EXPECT_EQ(Files().CurrentFileName, path);
    EXPECT_TRUE(Files().ExportVerticesOnly);

    // Two highlighted objects: no dialog, the command names the files.
    KVX_Object& other = ImportQuad("Other.obj");
    // The second import made "Other.obj" current. The first quad is made current again, and both
    // are highlighted, so the export has more than one object to write.
    Engine.Managers->ObjectManager->SetCurrentObject(&quad);
    quad.SetSelected(true);
    other.SetSelected(true);
    ASSERT_TRUE(Export().Open());
    Engine.Host.ClearLog();
    EXPECT_TRUE(Export().Accept());
    EXPECT_TRUE(Engine.Host.GetLog().FileDialogs.empty());
    // This marker takes the place of a path and tells the command that there is no single chosen
    // file.
    EXPECT_EQ(Files().CurrentFileName, "<MULTIPLE>");
    EXPECT_EQ(TakeQueuedEventIDs(), std::vector<int32_t>{11021});

    // Sculpted prims name their files themselves: an event of their own export, no dialog.
    KVX_ExportWindow::SelectFormat("Sculpted Prim");
    ASSERT_TRUE(Export().Open());
    EXPECT_TRUE(Export().Accept());
    EXPECT_TRUE(Engine.Host.GetLog().FileDialogs.empty());
    EXPECT_EQ(Files().CurrentFileName, "<MULTIPLE>");
    EXPECT_EQ(TakeQueuedEventIDs(), std::vector<int32_t>{0});

    // A MOR injection of the current morph: its name shown, the typed channel passed on.
    KVX_Mesh& mesh = *quad.Mesh;
    // The window reads the name of the mesh's current morph when it opens, so the morph has to be
    // created, named and made current before Open.
    KVX_Morph* morph = mesh.CreateMorph(mesh.GetMorphTree());
    morph->SetName("%s", "Smile");
    mesh.SetCurrentMorph(morph);
    // The ending .crz makes the object a figure, which the MOR format needs to be enabled.
    quad.SetName("%s", "Quad.crz");
    KVX_ExportWindow::SelectFormat("MOR (PZ2)");
    ASSERT_TRUE(Export().Open());
    EXPECT_EQ(std::string(Export().MorphNameField->Field->GetText()), "Smile");
    EXPECT_TRUE(Export().OkButton->IsEnabled());
    Export().ChannelField->Field->SetText("my dial");
    Engine.Host.QueueFileDialogAnswer(Engine.Root + "smile.PZ2");
    EXPECT_TRUE(Export().Accept());
    EXPECT_EQ(TakeQueuedEventIDs(), std::vector<int32_t>{11028});
    EXPECT_EQ(Files().ExportMorphChannelName, "my dial");
}

// Accept asks its questions before it posts the export. Which ones appear depends on the two
// checks and on whether a morph actually deforms the mesh.
TEST_F(FileWindowsTest, FigureExportAsksItsQuestionsInOrder)
{
    KVX_Object& quad = ImportQuad("Figure.obj");
    quad.SetName("%s", "Figure.cr2");
    KVX_Mesh& mesh = *quad.Mesh;
    KVX_Morph* morph = mesh.CreateMorph(mesh.GetMorphTree());
    // Moves one vertex along x, so that the morph has a delta and its strength alone decides
    // whether the mesh is deformed.
    morph->GetVertex(1)[0] = 0.25f;
    const std::string question1162 =
        "The 'Auto-adjust joint parameters' option works best in conjunction with the 'Create New OBJ file' option. "
        "Are you sure that you want to proceed without 'Create New OBJ file'?";
    const std::string question1163 = "The 'Auto-adjust joint parameters' is set, yet there are currently no "
                                     "deformations applied to the object to adjust the joint by.\n\nDo you wish to "
                                     "continue?";
    struct Case {
        bool autoRig, newOBJ;
        float strength;
        std::vector<std::string> asked; // each answered Yes
    };
    // Auto-adjust without a new OBJ file asks 1162; auto-adjust without a deformation asks 1163; a
    // new OBJ file with a deformation asks 1164. The first row meets the first two conditions and
    // gets both questions in that order, the last row meets none and is asked nothing.
    const Case cases[] = {
        // Deltas at strength 0 are no deformation.
        {true, false, 0.0f, {question1162, question1163}},
        {true, true, 0.0f, {question1163}},
        {false, true, 0.5f, {UIText(1164)}},
        {true, true, 0.5f, {UIText(1164)}},
        {false, false, 0.5f, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.autoRig) + std::to_string(c.newOBJ) + " " + std::to_string(c.strength));
        std::deque<KVX_Morph*> morphs;
        mesh.CollectMorphs(morphs);
        // Sets the same strength on all morphs of the mesh, so that no other morph can count as a
        // deformation in the rows with strength 0.
        for (KVX_Morph* each : morphs) each->Strength = c.strength;
        KVX_ExportWindow::SelectFormat("CR2");
        ASSERT_TRUE(Export().Open());
        Export().AutoRigCheck->Down = c.autoRig;
        Export().NewOBJCheck->Down = c.newOBJ;
        // One Yes for each expected question, queued before Accept because the boxes are answered
        // while it runs.
        for (size_t i = 0; i < c.asked.size(); ++i) Engine.Host.QueueBoxAnswer(TWEMBoxAnswer::Yes);
        Engine.Host.QueueFileDialogAnswer(Engine.Root + "out.cr2");
        TakeQueuedEventIDs();
        EXPECT_TRUE(Export().Accept());
        // Compares texts and order together; a question too many, too few or out of turn fails
        // here.
        EXPECT_EQ(BoxTexts(), c.asked);
        EXPECT_EQ(TakeQueuedEventIDs(), std::vector<int32_t>{11030});
        EXPECT_EQ(Files().CR2AutoRig, c.autoRig);
        EXPECT_EQ(Files().CR2SaveNewOBJ, c.newOBJ);
    }
    // No to the first question: nothing more asked, nothing posted, the window open.
    ASSERT_TRUE(Export().Open());
    Export().AutoRigCheck->Down = true;
    Export().NewOBJCheck->Down = false;
    // The checks are those of the first question, 1162. No file answer is queued, since the export
    // has to end before it would ask for a path.
    Engine.Host.QueueBoxAnswer(TWEMBoxAnswer::No);
    EXPECT_FALSE(Export().Accept());
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{question1162});
    EXPECT_TRUE(Export().IsOpen());
    EXPECT_TRUE(TakeQueuedEventIDs().empty());
    Export().Close();
}

TEST_F(FileWindowsTest, ChosenPathsLongerThanTenThousandCharactersAreKeptWhole)
{
    // The folder part alone has 12002 characters, and with "long.obj" the path has 12010. The
    // folder need not exist: neither the import nor the export is run, only the path's way from
    // the dialog into CurrentFileName is checked.
    const std::string folder = "/" + std::string(12000, 'd') + "/";
    Engine.Host.QueueFileDialogAnswer(folder + "long.obj");
    ASSERT_TRUE(Import().Open(""));
    EXPECT_EQ(Files().CurrentFileName, folder + "long.obj");
    EXPECT_EQ(std::string(Import().GetName()), "Import OBJ File");
    Import().Close();

    KVX_ExportWindow::SelectFormat("SelSet");
    ASSERT_TRUE(Export().Open());
    Engine.Host.QueueFileDialogAnswer(folder + "all.SelSet");
    // Leaves only the export's own event to compare after Accept.
    TakeQueuedEventIDs();
    EXPECT_TRUE(Export().Accept());
    EXPECT_EQ(Files().CurrentFileName, folder + "all.SelSet");
    EXPECT_EQ(TakeQueuedEventIDs(), std::vector<int32_t>{11022});
}

// ==== the CR2 wizard ====

TEST_F(FileWindowsTest, WizardChoicesPresetTheFigureOptionsAndOpenTheExportOnCR2)
{
    CurrentObject().SetName("%s", "Figure.cr2");
    // Choice 2 comes first and last, with choices in between that switch the flags off. So it
    // shows that a choice clears flags as well as setting them, and does not just leave those of
    // the one before.
    const struct {
        int button;
        bool autoRig, fullBody;
    } cases[] = {{2, true, true}, {0, false, false}, {1, false, true}, {2, true, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.button);
        Files().ExportFormats.CursorIndex = 1; // "OBJ File", the table's second row
        // The cursor was just put on another format, so CR2 can be selected below only because the
        // wizard put it there.
        PostEventID(12025);
        KVX_ProcessEvents();
        ASSERT_TRUE(Window().CR2ExportWindow->IsOpen());
        ClickNode(*Window().CR2ExportWindow->ChoiceButtons[c.button]);
        EXPECT_FALSE(Window().CR2ExportWindow->IsOpen());
        EXPECT_EQ(Files().CR2AutoRig, c.autoRig);
        // The new-OBJ option goes with auto-adjust in all three choices, which is why the table
        // has no column of its own for it.
        EXPECT_EQ(Files().CR2SaveNewOBJ, c.autoRig);
        EXPECT_EQ(Files().CR2SetupFullBodyMorphs, c.fullBody);
        ASSERT_TRUE(Export().IsOpen());
        const int selected = Export().FormatList->SelectedIndex;
        // Stops the test before a selection of -1 would be turned into a huge index by the size_t
        // below.
        ASSERT_GE(selected, 0);
        EXPECT_EQ(Files().ExportFormats[size_t(selected)]->ShortName, "CR2");
        EXPECT_EQ(Export().AutoRigCheck->Down, c.autoRig);
        EXPECT_EQ(Export().FullBodyCheck->Down, c.fullBody);
        Export().Close();
    }
}

// ==== render and general options ====

TEST_F(FileWindowsTest, RenderOptionsShowPercentagesClampAndStoreOnOKOnly)
{
    // The settings are factors and the gauges percentages: 0.35 is shown as 35 and 2.0 as 200. The
    // bump strength of -12.5 would be -1250 and is held at the gauge's lower end, -1000.
    KVX_RenderManager& render = *Engine.Managers->RenderManager;
    KVX_RenderOptionsWindow& w = *Window().RenderOptionsWindow;
    render.RenderQuality = 0.35f;
    render.GlobalBumpStrength = -12.5f;
    render.GlobalDisplacementStrength = 2.0f;
    render.RenderColorMaps = true;
    PostEventID(12026); // for the current viewport panel
    KVX_ProcessEvents();
    ASSERT_TRUE(w.IsOpen());
    EXPECT_FLOAT_EQ(w.QualityGauge->Gauge->Value, 35.0f);
    EXPECT_FLOAT_EQ(w.BumpGauge->Gauge->Value, -1000.0f);
    EXPECT_FLOAT_EQ(w.DisplacementGauge->Gauge->Value, 200.0f);
    EXPECT_TRUE(w.Checks[2]->Down);

    // Cancel after changes leaves every setting.
    w.QualityGauge->Gauge->SetValue(120.0f, true);
    w.Checks[2]->Down = false;
    ClickNode(*w.CancelButton);
    EXPECT_FALSE(w.IsOpen());
    EXPECT_FLOAT_EQ(render.RenderQuality, 0.35f);
    EXPECT_TRUE(render.RenderColorMaps);

    // OK outside the quick-render view: stored x 0.01, and the hint line.
    const std::string hint = "Press the [b]R[/b] hotkey to toggle the [b]Quick Render[/b] mode.";
    // Opened directly with a panel this time, the way the event above does it for the current one.
    ASSERT_TRUE(w.Open(&Panel(0)));
    w.QualityGauge->Gauge->SetValue(120.0f, true);
    w.Checks[2]->Down = false;
    Warnings().clear();
    ClickNode(*w.OkButton);
    // The typed 120 is held at 100, which is stored as 1.0.
    EXPECT_FLOAT_EQ(render.RenderQuality, 1.0f);
    // This gauge was not touched, yet the value changes: OK stores what the gauge shows, and -1000
    // x 0.01 replaces the earlier -12.5.
    EXPECT_FLOAT_EQ(render.GlobalBumpStrength, -10.0f);
    EXPECT_FALSE(render.RenderColorMaps);
    EXPECT_EQ(Warnings(), std::vector<std::string>{hint});

    // In the quick-render view: no hint.
    Views().SetSpecialViewMode(3);
    // The view mode is set before the window opens and OK is pressed, as the hint depends on it;
    // the last line of the test puts the normal view back.
    ASSERT_TRUE(w.Open(&Panel(0)));
    Warnings().clear();
    ClickNode(*w.OkButton);
    EXPECT_TRUE(Warnings().empty());
    Views().SetSpecialViewMode(0);
}

TEST_F(FileWindowsTest, GeneralOptionsRoundTheUndoLimitAndTheBrightnessActsAtOnce)
{
    KVX_Application& app = *Engine.App;
    KVX_OptionsWindow& w = *Window().OptionsWindow;
    // The brightness is a global that outlives the window, so it is kept here and put back at the
    // end of the test.
    const float brightness = InterfaceBrightness;
    // Above the gauge's upper end of 2048, so that opening has something to clamp.
    app.UndoLimit = 3000;
    app.LoadDefaultProject = 1;
    PostEventID(12027);
    KVX_ProcessEvents();
    ASSERT_TRUE(w.IsOpen());
    EXPECT_FLOAT_EQ(w.UndoGauge->Gauge->Value, 2048.0f);
    EXPECT_TRUE(w.DefaultProjectCheck->Down);
    // OK without changes stores the clamped value.
    ClickNode(*w.OkButton);
    EXPECT_EQ(app.UndoLimit, 2048u);
    EXPECT_EQ(app.LoadDefaultProject, 1);

    ASSERT_TRUE(w.Open());
    // Halves round up: 99.5 is labelled "100 MB" and stored as 100, so the label and the stored
    // limit agree.
    w.UndoGauge->Gauge->SetValue(99.5f, true);
    // The gauge's label is made in Update, which has to run before the text is compared.
    w.Update();
    EXPECT_EQ(std::string(w.UndoGauge->Gauge->GetName()), "100 MB");
    w.DefaultProjectCheck->Down = false;
    ClickNode(*w.OkButton);
    EXPECT_EQ(app.UndoLimit, 100u);
    EXPECT_EQ(app.LoadDefaultProject, 0);

    // The brightness follows the gauge; Cancel keeps it, and the undo limit.
    ASSERT_TRUE(w.Open());
    w.UndoGauge->Gauge->SetValue(5.0f, true);
    w.BrightnessGauge->Gauge->SetValue(40.0f, true);
    // Checked before any button is pressed: 40 percent is in force as 0.4 as soon as the gauge
    // changes, unlike the undo limit, which waits for OK.
    EXPECT_FLOAT_EQ(InterfaceBrightness, 0.4f);
    ClickNode(*w.CancelButton);
    EXPECT_FALSE(w.IsOpen());
    EXPECT_FLOAT_EQ(InterfaceBrightness, 0.4f);
    EXPECT_EQ(app.UndoLimit, 100u);
    InterfaceBrightness = brightness;
}

// ==== inside the shell ====

using EmbeddedFileWindowsTest = EngineWindowScene;

// Uses the plain scene, where the engine's windows are not shown. Choosing a file then skips the
// import window and posts the import command at once, with the path already in the manager.
TEST_F(EmbeddedFileWindowsTest, InsideTheShellImportIsDirectAndNoWindowOpens)
{
    const std::string path = Engine.Root + "quad.obj";
    std::ofstream(path) << QuadOBJ;
    TakeQueuedEventIDs();
    EngineDialogs::ChooseImportFile(path);
    EXPECT_EQ(TakeQueuedEventIDs(), std::vector<int32_t>{11006});
    EXPECT_EQ(Engine.Managers->IOManager->CurrentFileName, path);
    EXPECT_FALSE(Window().ImportWindow->IsOpen());

    EngineDialogs::OpenExportWindow();
    // The three option and wizard commands are processed together with the direct call above, and
    // none of the four windows may have become visible.
    for (int32_t id : {12025, 12026, 12027}) PostEventID(id);
    KVX_ProcessEvents();
    for (TGui_Window* w :
         {static_cast<TGui_Window*>(Window().ExportWindow), static_cast<TGui_Window*>(Window().CR2ExportWindow),
          static_cast<TGui_Window*>(Window().RenderOptionsWindow), static_cast<TGui_Window*>(Window().OptionsWindow)})
        EXPECT_FALSE(w->Visible) << w->GetName();
    // A window that took the focus or a place in the stack without being seen would swallow keys,
    // so both are checked besides visibility.
    EXPECT_EQ(Window().GetFocusNode(), nullptr);
    EXPECT_EQ(Window().WindowStack.Count(), 0u);
}

} // namespace
