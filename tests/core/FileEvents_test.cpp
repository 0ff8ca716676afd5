// Map of this file:
//   start project
//   drops
//   object import
//   object export
//   set and pose files
//   windows, reminder, missing object
//   names
//   polygon groups
#include "core/CommandHandlers.h"

#include "core/EventPump.h"
#include "core/KVX_Application.h"
#include "core/KVX_WorkerManager.h"
#include "foundation/EventQueue.h"
#include "foundation/StringUtils.h"
#include "foundation/TWEMLanguage.h"
#include "foundation/TWEMStopwatch.h"
#include "foundation/TWEMSystem.h"
#include "foundation/VirtualMemory.h"
#include "foundation/WEMEvent.h"
#include "io/KVX_IOManager.h"
#include "mesh/TWEMGroup2.h"
#include "scene/KVX_Mesh.h"
#include "scene/KVX_Morph.h"
#include "scene/KVX_Object.h"
#include "scene/KVX_ObjectManager.h"
#include "tests/io/CR2Fixture.h"
#include "tests/support/QueuedEvents.h"
#include "tests/support/ScriptedShellHost.h"
#include "tests/support/ScriptedWindowHost.h"
#include "tests/support/TestEngine.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace file_commands_test {

// These are globals because the callbacks and the time source installed by SetUp are lambdas
// without captures, so they can reach nothing that belongs to a fixture. SetUp empties the two
// lists but leaves Now as the previous test left it, so a test that depends on the time must set
// Now itself.
std::vector<std::string> Warnings;
std::vector<std::string> Statuses;
double Now = 0.0;

// A scene mesh that reports a chosen number of selected vertices.
class SelectedMesh : public KVX_Mesh {
public:
    // The count is the only behaviour replaced, so a test can choose between a refused and an
    // accepted command without building real geometry: 0 makes the new group command warn, 5 lets
    // it open its window.
    explicit SelectedMesh(int32_t selected) : Selected(selected) {}
    int32_t GetSelectedVertexCount() override { return Selected; }
    int32_t Selected;
};

// Common ground for the command tests. A test puts state into the engine, calls a handler through
// Run, then looks at four places for the effect: the return value, the event queue, the recorded
// texts and the logs of the scripted hosts. Queues, callbacks and time source outlive a single
// test, so SetUp and TearDown both have to put them in order.
class FileCommandTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The queues are shared by the whole process. An event left by an earlier test would show
        // up in TakeQueued and break the comparisons with exact lists.
        ClearEventQueues();
        RegisterCommandHandlers();
        WEMSystem().SetWarningCallback([](const char* text) { Warnings.push_back(text); });
        WEMSystem().SetStatusCallback([](const char* text) { Statuses.push_back(text); });
        // Stopwatches then follow Now, so a test can let minutes pass by adding to a number.
        SetTimeSource([] { return Now; });
        // Cleared last, after the engine member is built and the callbacks are in place, so that
        // the lists and the host's log hold only what the test itself causes.
        Warnings.clear();
        Statuses.clear();
        Engine.Host.ClearLog();
    }
    void TearDown() override
    {
        ClearEventQueues();
        // The time source and the callbacks point at this file's globals. Left installed, they
        // would go on filling these lists and fixing the clock for tests that use neither.
        SetTimeSource(nullptr);
        WEMSystem().SetWarningCallback(nullptr);
        WEMSystem().SetStatusCallback(nullptr);
    }

    KVX_ObjectManager& Objects() { return *Engine.Managers->ObjectManager; }
    KVX_IOManager& Files() { return *Engine.Managers->IOManager; }

    KVX_Object* AddObject(int32_t selected = 0)
    {
        // The plain pointer is handed to the object manager and no test deletes it. The mesh is
        // put in before the object is added, so the manager never holds an object of this helper
        // without one.
        auto* object = new KVX_Object();
        object->Mesh = std::make_unique<SelectedMesh>(selected);
        Objects().AddObject(object);
        return object;
    }

    // Calls the handler directly instead of posting the event. The handler's answer is thus
    // visible to the test, and whatever it posts stays in the queue for TakeQueued.
    static bool Run(int32_t id, int32_t parameter = 0, const char* text = nullptr)
    {
        WEMEvent event(0, id);
        event.IntParameters[0] = parameter;
        if (text) event.AddStringParameter(text, 0);
        // The number picks the handler: 10001 and 10005 go to the group commands, 11004 and above
        // to the file commands. A test for a number outside these two ranges needs another branch
        // here.
        return id < 11000 ? HandleGroupCommand(&event) : HandleFileCommand(&event);
    }
    // The numbers waiting in the queue, in order; the queue is emptied.
    static std::vector<int32_t> TakeQueued() { return TakeQueuedEventIDs(); }

    TestEngine Engine;
    ScriptedWindowHost Window{1600, 1200};
    ScriptedShellHost Shell;
};

// ==== start project ====

class StartProjectTest : public FileCommandTest {
protected:
    // An empty project saved at the data root's relative path.
    std::string SaveProjectAt(const std::string& relative)
    {
        const std::string path = Engine.DataRoot + relative;
        // The folders have to exist before the save, since the cases use several that nothing else
        // creates, such as "data.v2".
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        EXPECT_TRUE(Files().SaveProjectFile(path, false));
        return path;
    }
    // Runs the pump until the project has been taken, counting the calls.
    int PumpUntilLoaded()
    {
        int calls = 0;
        while (PeekEvent() && calls < 10) {
            KVX_ProcessEvents();
            ++calls;
        }
        return calls;
    }
};

TEST_F(StartProjectTest, LoadsOnTheFourthPumpCallAndOnlyWhenTheSettingIsOn)
{
    Engine.App->StartProjectPath = SaveProjectAt("Projects/Start.velvoraPrism");
    for (const bool on : {true, false}) {
        SCOPED_TRACE(on);
        Engine.App->LoadDefaultProject = on ? 1 : 0;
        // A marker that no load would leave behind. If it is still there, the project was not
        // touched; if it is empty, a project was taken.
        Files().ProjectFileName = "remembered";
        Files().OfferedProjectFileName.clear();
        // This event carries no count, and the load comes on the fourth handling. The tests
        // further down put 3 into IntParameters[0] and get the same step from a single direct
        // call.
        PostEvent(std::make_unique<WEMEvent>(0, 11004));
        for (int call = 1; call <= 3; ++call) {
            KVX_ProcessEvents();
            EXPECT_EQ(Files().ProjectFileName, "remembered") << call;
        }
        KVX_ProcessEvents();
        // A loaded start project leaves no name, so the next save asks for one, offering the
        // user's file.
        EXPECT_EQ(Files().ProjectFileName, on ? "" : "remembered");
        EXPECT_EQ(Files().OfferedProjectFileName, on ? Engine.App->StartProjectPath : "");
        // The event is put off for three calls, but after the fourth it must not be waiting again,
        // whether or not a project was loaded; otherwise the start step would run once more.
        EXPECT_EQ(PeekEvent() != nullptr && PeekEvent()->ID == 11004, false);
        ClearEventQueues();
    }
}

TEST_F(StartProjectTest, OnlyTheStockDefaultProjectResetsTheManagersInAnySpellingOfItsPath)
{
    struct Case {
        std::string Relative;
        bool Resets;
    };
    // The first two differ only in upper and lower case and both count as the stock project. The
    // third has the right folder but another name, the fourth the right name in a folder that
    // merely begins with "data", so neither a match on the folder alone nor one on a prefix is
    // enough.
    const Case cases[] = {
        {"data/Default.velvoraPrism", true},
        {"DATA/default.VELVORAPRISM", true},
        {"data/Other.velvoraPrism", false},
        {"data.v2/Default.velvoraPrism", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Relative);
        Engine.App->StartProjectPath = SaveProjectAt(c.Relative);
        WEMEvent event(0, 11004);
        // Starting at 3 skips the waiting calls, so this one call does the load.
        event.IntParameters[0] = 3;
        // No object: nothing to tell, so the command answers false either way.
        EXPECT_FALSE(HandleFileCommand(&event));
        // The load measures the empty scene; the reset brings back the default radius.
        EXPECT_EQ(Objects().SceneSize == 2.0f, c.Resets) << Objects().SceneSize;
        EXPECT_EQ(Files().ProjectFileName, "");
        // Only a project of the user's is offered as the name for the next save. The stock one
        // leaves the offer empty, as if nothing had been opened.
        EXPECT_EQ(Files().OfferedProjectFileName, c.Resets ? "" : Engine.App->StartProjectPath);
        // The dialogs open beside a start project of the user's, never in the installation.
        std::string folder;
        GetFolderOfPath(folder, Engine.App->StartProjectPath);
        EXPECT_EQ(Files().ProjectFolder, c.Resets ? std::string() : folder);
    }
}

TEST_F(StartProjectTest, AMissingStockProjectOpensTheEmptySceneQuietlyAMissingNamedOneIsReported)
{
    Engine.App->LoadDefaultProject = 1;
    const std::pair<std::string, bool> cases[] = {{"Data/Default.velvoraPrism", false},
                                                  {"Projects/Gone.velvoraPrism", true}};
    for (const auto& [relative, reported] : cases) {
        SCOPED_TRACE(relative);
        Engine.App->StartProjectPath = Engine.DataRoot + relative; // never written
        // Each round needs an empty log, because the check below asks only whether there is any
        // box at all.
        Engine.Host.ClearLog();
        WEMEvent event(0, 11004);
        event.IntParameters[0] = 3;
        EXPECT_FALSE(HandleFileCommand(&event));
        EXPECT_EQ(!Engine.Host.GetLog().Boxes.empty(), reported);
    }
    // A file named at the start that could not be taken is told once, in a box, whether or
    // not start projects are loaded.
    for (const unsigned char load : {1, 0}) {
        Engine.App->LoadDefaultProject = load;
        // A missing stock project is quiet, as the cases above show, so the one box counted below
        // can only come from the refusal text.
        Engine.App->StartProjectPath = Engine.DataRoot + "Data/Default.velvoraPrism";
        Engine.App->StartArgumentRefusal = "The file /x/Gone.velvoraPrism named at the start does not exist";
        Engine.Host.ClearLog();
        WEMEvent event(0, 11004);
        event.IntParameters[0] = 3;
        HandleFileCommand(&event);
        // The second call must add no box, which means the first one uses the refusal text up. The
        // text is set again for each round of the loop.
        HandleFileCommand(&event);
        ASSERT_EQ(Engine.Host.GetLog().Boxes.size(), 1u);
        EXPECT_EQ(Engine.Host.GetLog().Boxes[0].Caption, "Error...");
        EXPECT_NE(Engine.Host.GetLog().Boxes[0].Text.find("/x/Gone.velvoraPrism"), std::string::npos);
    }
}

// ==== drops ====

TEST_F(FileCommandTest, AMapDroppedOnAChannelRowIsAssignedThroughItsOwnCommand)
{
    WEMEvent drop(0, 11010);
    // The upper case word shows that the keyword is matched without regard to case. The number
    // after it is the map's id.
    drop.AddStringParameter("MAP 4242", 0);
    // The first three ids name the row and pass unchanged into the new event. The fourth is free
    // here and carries the map there: {11, 22, 33, 0} with "MAP 4242" becomes {11, 22, 33, 4242}.
    drop.IDParameters = {11, 22, 33, 0};
    Window.RedrawRequests = 0;
    EXPECT_TRUE(HandleFileCommand(&drop));
    std::unique_ptr<WEMEvent> assign = PopEvent();
    ASSERT_NE(assign, nullptr);
    EXPECT_EQ(assign->ID, 13007);
    EXPECT_EQ(assign->IDParameters[0], 11u);
    EXPECT_EQ(assign->IDParameters[1], 22u);
    EXPECT_EQ(assign->IDParameters[2], 33u);
    EXPECT_EQ(assign->IDParameters[3], 4242u);
    // Exactly one event may follow from a drop; a second one would assign the map twice.
    EXPECT_EQ(PopEvent(), nullptr);
    EXPECT_GE(Window.RedrawRequests, 1);

    // A map word that is no whole id assigns nothing.
    for (const char* text : {"map 12abc", "map -4", "map 99999999999", "map"}) {
        // The four texts fail in different ways: letters after the digits, a minus sign, a number
        // too large for 32 bits, and no number at all. The drop still counts as handled, so the
        // answer stays true.
        SCOPED_TRACE(text);
        WEMEvent junk(0, 11010);
        junk.AddStringParameter(text, 0);
        EXPECT_TRUE(HandleFileCommand(&junk));
        EXPECT_EQ(PopEvent(), nullptr);
    }
}

TEST_F(FileCommandTest, AFileDroppedOnARowWithoutItsMaterialOnlyRepaints)
{
    const std::string image = Engine.Root + "paint.png";
    // The file really exists, so the drop cannot be turned away for a missing path. What stops it
    // is that the zero ids lead to no material in the empty scene.
    std::ofstream(image) << "not read";
    WEMEvent drop(0, 11010);
    drop.AddStringParameter(image.c_str(), 0);
    drop.IDParameters = {0, 0, 0, 0};
    Window.RedrawRequests = 0;
    EXPECT_TRUE(HandleFileCommand(&drop));
    EXPECT_TRUE(TakeQueued().empty());
    EXPECT_GE(Window.RedrawRequests, 1);
}

TEST_F(FileCommandTest, ADropOnTheMapsRefreshesTheTreesWhateverItHolds)
{
    for (const char* text : {"map 7", "/no/such/file.png"}) {
        SCOPED_TRACE(text);
        EXPECT_TRUE(Run(11011, 0, text));
        // The exact list also shows that "map 7" posts no 13007 here, unlike the same kind of drop
        // on a channel row.
        EXPECT_EQ(TakeQueued(), (std::vector<int32_t>{12017, 12018}));
    }
}

// ==== object import ====

TEST_F(FileCommandTest, TheImportCommandReadsTheImportWindowsFileOrNamesWhyNot)
{
    const std::string good = Engine.Root + "cube.obj";
    std::ofstream(good, std::ios::binary) << "v 0 0 0\nv 1 0 0\nv 1 1 0\nf 1 2 3\n";
    const std::string bad = Engine.Root + "broken.obj";
    std::ofstream(bad, std::ios::binary) << "v 0 0 0\nv 1 0\nf 1 2 3\n";

    Files().SetCurrentFileName(good);
    EXPECT_TRUE(Run(11006));
    EXPECT_EQ(Statuses, std::vector<std::string>{"Importing the OBJ file " + good});
    // Both events come in this order after a successful import and, as checked at the end, after a
    // failed one too, so the windows are refreshed either way.
    EXPECT_EQ(TakeQueued(), (std::vector<int32_t>{7022, 12016}));
    ASSERT_NE(Objects().GetCurrentObject(), nullptr);
    EXPECT_STREQ(Objects().GetCurrentObject()->GetName(), "cube.obj");

    Engine.Host.ClearLog();
    Files().SetCurrentFileName(bad);
    EXPECT_FALSE(Run(11006));
    // The count is still the 1 from the good file: a failed import leaves no half-built object in
    // the scene.
    EXPECT_EQ(Objects().GetObjectCount(), 1u);
    const std::vector<TWEMBoxRequest> boxes = Engine.Host.GetLog().Boxes;
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].Text.find(bad + ", line 2"), std::string::npos) << boxes[0].Text;
    EXPECT_EQ(TakeQueued(), (std::vector<int32_t>{7022, 12016}));
}

TEST_F(FileCommandTest, TheFigureImportRowReadsTheImportWindowsFigureFile)
{
    const cr2_fixture::CR2FixturePaths figure = cr2_fixture::WriteCR2Fixture(Engine.Root);
    Files().SetCurrentFileName(figure.Figure);
    EXPECT_TRUE(Run(11005));
    EXPECT_EQ(Statuses, std::vector<std::string>{"Importing the CR2 file " + figure.Figure});
    EXPECT_EQ(TakeQueued(), (std::vector<int32_t>{7022, 12016}));
    ASSERT_NE(Objects().GetCurrentObject(), nullptr);
    EXPECT_STREQ(Objects().GetCurrentObject()->GetName(), "fig.cr2");
    EXPECT_EQ(Objects().GetCurrentObject()->Mesh->GetVCount(), 16);
}

// ==== object export ====

TEST_F(FileCommandTest, TheExportCommandWritesTheCurrentObjectToTheExportWindowsFile)
{
    const std::string source = Engine.Root + "tri.obj";
    std::ofstream(source, std::ios::binary) << "v 0 0 0\nv 1 0 0\nv 1 1 0\nf 1 2 3\n";
    Files().SetCurrentFileName(source);
    ASSERT_TRUE(Run(11006));
    TakeQueued();

    // The folder has a dot and the file name a space, so the path must be used whole and not cut
    // at either.
    const std::string target = Engine.Root + "out.d/tri copy.obj";
    std::filesystem::create_directories(Engine.Root + "out.d");
    Files().ExportGroupsAsSeparateFiles = false;
    Files().SetCurrentFileName(target);
    EXPECT_TRUE(Run(11021));
    std::ifstream in(target, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The third vertex, written with eight decimals. The leading line break ties the match to the
    // start of a line.
    EXPECT_NE(text.find("\nv 1.00000000 1.00000000 0.00000000"), std::string::npos) << text;
    EXPECT_NE(text.find("\nf "), std::string::npos) << text;

    // What was written reads back as the same triangle.
    Files().SetCurrentFileName(target);
    EXPECT_TRUE(Run(11006));
    ASSERT_NE(Objects().GetCurrentObject(), nullptr);
    // An import adds to the scene and replaces nothing, so reading the export back makes two
    // objects.
    EXPECT_EQ(Objects().GetObjectCount(), 2u);
}

// ==== set and pose files ====

TEST_F(FileCommandTest, SetAndPoseFileRowsUseTheWindowsFileAndOptions)
{
    // Morphs are parked between uses.
    struct MorphStore {
        // The store has to be up before the first morph is used. Being a local object, it is shut
        // down when the test body ends, even when an ASSERT leaves early, and before the fixture's
        // engine goes.
        MorphStore() { VirtualMemoryInit(); }
        ~MorphStore() { VirtualMemoryShutdown(); }
    } store;
    const std::string source = Engine.Root + "tri.obj";
    std::ofstream(source, std::ios::binary) << "v 0 0 0\nv 1 0 0\nv 1 1 0\nf 1 2 3\n";
    Files().SetCurrentFileName(source);
    ASSERT_TRUE(Run(11006));
    // The import has already posted 12016. Without emptying the queue here, the search for that
    // number below would succeed even if the set commands posted nothing.
    TakeQueued();
    KVX_Mesh* mesh = Objects().GetCurrentMesh();
    ASSERT_NE(mesh, nullptr);
    std::deque<KVX_Morph*> before;
    mesh->CollectMorphs(before);

    const std::string set = Engine.Root + "tri.MorSet";
    Files().SetCurrentFileName(set);
    EXPECT_TRUE(Run(11024));
    // With merging on, the set just written is added to the morphs it came from instead of
    // replacing them. The count therefore doubles: one morph before gives two after.
    Files().MergeMorphSet = true;
    EXPECT_TRUE(Run(11025));
    std::deque<KVX_Morph*> after;
    mesh->CollectMorphs(after);
    EXPECT_EQ(after.size(), 2 * before.size());
    const std::vector<int32_t> queued = TakeQueued();
    EXPECT_NE(std::find(queued.begin(), queued.end(), 12016), queued.end());

    // The morph pose and its removal pose; an existing removal pose is kept when the user
    // says No.
    mesh->SetCurrentMorph(after.front());
    const std::string pose = Engine.Root + "TriMOR.pz2";
    // The removal pose's name comes from the pose's own, TriMOR giving TriREM. The temporary
    // stream closes at the end of this statement, so the text is on disk before the command looks
    // for the file.
    std::ofstream(Engine.Root + "TriREM.pz2") << "keep";
    Files().SetCurrentFileName(pose);
    Files().ExportMorphChannelName = "Tri";
    // The answer must be queued before the command runs, because the box is asked and answered
    // inside that call. No spares only the removal pose; the pose itself is still written and the
    // command answers true.
    Engine.Host.QueueBoxAnswer(TWEMBoxAnswer::No);
    EXPECT_TRUE(Run(11028));
    EXPECT_TRUE(std::filesystem::exists(pose));
    std::ifstream kept(Engine.Root + "TriREM.pz2");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "keep");
    Engine.Host.QueueBoxAnswer(TWEMBoxAnswer::Yes);
    EXPECT_TRUE(Run(11028));
    std::ifstream removal(Engine.Root + "TriREM.pz2");
    // rfind with position 0 can only match at the very start, so this asks whether the file now
    // begins like a pose file and no longer with "keep".
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(removal), {}).rfind("{\n\tversion", 0), 0u);
}

TEST_F(FileCommandTest, TheFigureExportTakesTheObjectsOwnFigureOrAsksForOne)
{
    EXPECT_FALSE(Run(11030)); // no object
    const std::string source = Engine.Root + "tri.obj";
    std::ofstream(source, std::ios::binary) << "v 0 0 0\nv 1 0 0\nv 1 1 0\nf 1 2 3\n";
    Files().SetCurrentFileName(source);
    ASSERT_TRUE(Run(11006));
    TakeQueued();
    Engine.Host.ClearLog();
    // The object came from an OBJ file and has no figure of its own, so the command asks for one.
    // The queued cancel ends that question and the command answers false.
    Engine.Host.QueueFileDialogCancel();
    EXPECT_FALSE(Run(11030));
    const auto boxes = Engine.Host.GetLog().Boxes;
    ASSERT_FALSE(boxes.empty());
    EXPECT_EQ(boxes.back().Text, "Please locate the original CR2 file for this character");

    const std::string figure = Engine.Root + "Body.cr2";
    std::ofstream(figure, std::ios::binary) << "{\nversion\n\t{\n\tnumber 4.01\n\t}\n}\n";
    // With the object's FileName naming an existing figure, the export takes its source from
    // there. The empty list of file dialogs below proves that nobody was asked.
    Objects().GetCurrentObject()->FileName = figure;
    Files().SetCurrentFileName(Engine.Root + "Out.cr2");
    Files().ExportMorphs = false;
    Files().CR2SaveNewOBJ = false;
    Engine.Host.ClearLog();
    EXPECT_TRUE(Run(11030));
    EXPECT_TRUE(Engine.Host.GetLog().FileDialogs.empty());
    EXPECT_TRUE(std::filesystem::exists(Engine.Root + "Out.cr2"));
}

// ==== windows, reminder, missing object ====

TEST_F(FileCommandTest, WindowsAndTheNewProjectAreRequestsOnTheHosts)
{
    EXPECT_TRUE(Run(11032));
    EXPECT_EQ(Window.ImportChoices, std::vector<std::string>{""});
    EXPECT_TRUE(Run(11008));
    EXPECT_EQ(Shell.Calls, std::vector<std::string>{"NewProject"});

    // Without a current object the export window stays shut and the side panel opens
    // (the warning line shows the repeated warning once).
    for (const int32_t id : {11020, 11033}) {
        SCOPED_TRACE(id);
        EXPECT_FALSE(Run(id));
        EXPECT_EQ(Warnings, std::vector<std::string>{UIText(259)});
        // TakeQueued empties the queue, so each of the two commands must post its own 1007.
        EXPECT_EQ(TakeQueued(), std::vector<int32_t>{1007});
    }
    EXPECT_EQ(Window.ExportWindowOpens, 0);
    Objects().SetCurrentObject(AddObject());
    EXPECT_TRUE(Run(11033));
    EXPECT_EQ(Window.ExportWindowOpens, 1);
}

TEST_F(FileCommandTest, TheSaveReminderCountsWholeMinutesAndPausesItsStopwatch)
{
    // The minutes choose the text as well as the number: 6 and exactly 10 use text 1055, 12.4 uses
    // 1258. For 12.4 the clock moves 744 seconds and the message says 12.
    struct Case {
        double Minutes;
        int TextID;
        const char* Number;
    };
    const Case cases[] = {{12.4, 1258, "12"}, {6.0, 1055, "6"}, {10.0, 1055, "10"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Minutes);
        Now = 1000.0;
        Engine.App->SinceSaveStopwatch.Start();
        Engine.App->SaveReminderStopwatch.Start();
        Now += c.Minutes * 60.0;
        Warnings.clear();
        EXPECT_TRUE(Run(11031));
        std::string expected = UIText(c.TextID);
        // The text holds the placeholder "%.0f", four characters long, which is swapped for the
        // expected number. Should a text lose its placeholder, replace throws and the test fails.
        expected.replace(expected.find("%.0f"), 4, c.Number);
        EXPECT_EQ(Warnings, std::vector<std::string>{expected});
        EXPECT_FALSE(Engine.App->SaveReminderStopwatch.IsRunning());
        // Time goes on after the reminder, yet the stopwatch must read 0. One that was merely
        // stopped would still show the minutes counted so far, 744 seconds in the first case.
        Now += 100.0;
        EXPECT_EQ(Engine.App->SaveReminderStopwatch.Elapsed(), 0.0);
    }
}

// ==== names ====

TEST(MorphRemovalFileName, ReplacesAFinalMORInTheFileNameOrAppendsAMark)
{
    // A final MOR is replaced in any case and the extension keeps its spelling. A name that is
    // nothing but MOR gets the mark appended instead, and both kinds of slash end the folder part.
    const std::pair<const char*, const char*> cases[] = {
        {"FigMOR.pz2", "FigREM.pz2"},
        {"Fig.pz2", "Fig_REM.pz2"},
        {"MOR.pz2", "MOR_REM.pz2"},
        {"a/figmor.PZ2", "a/figREM.PZ2"},
        // A folder neither lends its '.' to the extension nor its letters to the name.
        {"C:\\poses.v2\\Fig", "C:\\poses.v2\\Fig_REM"},
        {"/runtime/BODYMOR/MOR.pz2", "/runtime/BODYMOR/MOR_REM.pz2"},
        {"/runtime.d/Hand", "/runtime.d/Hand_REM"},
    };
    for (const auto& [path, expected] : cases) EXPECT_EQ(MakeMorphRemovalFileName(path), expected) << path;
}

// ==== polygon groups ====

TEST_F(FileCommandTest, ANewGroupNeedsASelectionAndOpensTheRenameWindowWithAFreeName)
{
    AddObject(0);
    EXPECT_FALSE(Run(10001));
    EXPECT_EQ(Warnings, std::vector<std::string>{UIText(171)});
    EXPECT_TRUE(Window.RenameRequests.empty());

    KVX_Object* selected = AddObject(5);
    auto* taken = new TWEMGroup2();
    // SetName takes a format, so the name goes in as an argument and not as the format itself.
    taken->SetName("%s", "Arm");
    selected->Mesh->GetGroupList().AddMember(taken);
    EXPECT_TRUE(Run(10001));
    ASSERT_EQ(Window.RenameRequests.size(), 1u);
    const KVX_RenameRequest& request = Window.RenameRequests[0];
    EXPECT_EQ(request.Text, UIText(1407));
    EXPECT_EQ(request.Title, UIText(1359));
    EXPECT_EQ(request.OkEvent, 10002);
    EXPECT_EQ(request.Parameter, -1);
    // Asserted before the calls below, which need a check to be there.
    ASSERT_TRUE(request.Check);
    // "Arm" is taken, and names that differ only in case count as the same, so "arm" is refused.
    EXPECT_FALSE(request.Check("arm"));
    EXPECT_TRUE(request.Check("Leg"));
}

TEST_F(FileCommandTest, RenamingAGroupTakesTheFirstHighlightedInTreeOrder)
{
    // With no group highlighted the command warns and posts 1007 but still answers true, unlike
    // the new group command, which answers false without a selection.
    EXPECT_TRUE(Run(10005));
    EXPECT_EQ(Warnings, std::vector<std::string>{UIText(172)});
    EXPECT_EQ(TakeQueued(), std::vector<int32_t>{1007});

    std::vector<TWEMGroup2*> groups;
    for (int object = 0; object < 2; ++object) {
        KVX_Object* added = AddObject();
        for (const char* name : {"A", "B"}) {
            auto* group = new TWEMGroup2();
            group->SetName("%s%d", name, object);
            added->Mesh->GetGroupList().AddMember(group);
            groups.push_back(group);
        }
    }
    // The list holds A0, B0, A1, B1. B1 is highlighted before B0, so a choice by time of
    // highlighting would give B1, while tree order gives B0.
    groups[3]->SetSelected(true);
    groups[1]->SetSelected(true);
    EXPECT_TRUE(Run(10005));
    ASSERT_EQ(Window.RenameRequests.size(), 1u);
    EXPECT_EQ(Window.RenameRequests[0].TargetID, groups[1]->GetID());
    EXPECT_EQ(Window.RenameRequests[0].Text, "B0");
    // Renaming an existing group is finished by another event than naming a new one, which uses
    // 10002, and TargetID tells it which group is meant.
    EXPECT_EQ(Window.RenameRequests[0].OkEvent, 12022);
    EXPECT_TRUE(TakeQueued().empty());
}

} // namespace file_commands_test
