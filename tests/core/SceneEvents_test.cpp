/*
 * Checks the scene commands either by handing an event straight to HandleSceneCommand, which shows
 * its return value, or by posting it and running KVX_ProcessEvents, which shows its way through
 * the queue. A test then looks at the changed scene or window state, at the follow-up events still
 * queued, and at the texts and calls recorded by the scripted hosts. The event queue, the line
 * lists and the benchmark totals outlive a single test, so they are cleared before use. Events
 * posted by a handler stay queued until a later pump call, which is why a test can read them after
 * the first.
 */
#include "core/CommandHandlers.h"

#include "core/EventPump.h"
#include "core/KVX_Application.h"
#include "core/KVX_WorkerManager.h"
#include "engine_gui/KVX_Gui.h"
#include "engine_gui/KVX_MainWindow.h"
#include "engine_gui/KVX_ViewportPanel.h"
#include "foundation/EventQueue.h"
#include "foundation/KVX_TreeGroup.h"
#include "foundation/TWEMLanguage.h"
#include "foundation/TWEMSystem.h"
#include "foundation/WEMEvent.h"
#include "io/KVX_IOManager.h"
#include "materials/TWEMMaterial.h"
#include "materials/TWEMMaterialChannel.h"
#include "scene/KVX_Mesh.h"
#include "scene/KVX_MorphManager.h"
#include "scene/KVX_Object.h"
#include "scene/KVX_ObjectManager.h"
#include "scene/KVX_SymmetryManager.h"
#include "scene/KVX_Union.h"
#include "tests/support/ScriptedShellHost.h"
#include "tests/support/ScriptedWindowHost.h"
#include "tests/support/TestEngine.h"
#include "tools/KVX_Tool.h"
#include "tools/KVX_ToolManager.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace scene_commands_test {

// At namespace scope because the callbacks are lambdas without captures and can reach no fixture
// member. They outlive each test, so SetUp clears them.
std::vector<std::string> StatusLines;
std::vector<std::string> WarningLines;

// A scene mesh that reports a chosen selection and counts the calls the commands make.
class CountingMesh : public KVX_Mesh {
public:
    // The selection is just a number to report; no vertices are created or marked for it.
    explicit CountingMesh(int32_t selected = 0) : Selected(selected) {}
    int32_t GetSelectedVertexCount() override { return Selected; }
    // Counts without calling the base, so nothing is really unwelded. The two overrides below do
    // pass the call on, so the mesh still does its usual work there.
    void Unweld() override { ++Unwelds; }
    void MarkAllDirty() override
    {
        ++DirtyMarks;
        KVX_Mesh::MarkAllDirty();
    }
    void InvalidateDisplayLists() override
    {
        ++ListDrops;
        KVX_Mesh::InvalidateDisplayLists();
    }

    int32_t Selected;
    int Unwelds = 0;
    int DirtyMarks = 0;
    int ListDrops = 0;
};

// Builds the headless engine with a real main window for each test. The window is made in SetUp
// and not in the constructor, because the scripted hosts must already exist as members by then.
class SceneCommandTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ClearEventQueues();
        RegisterCommandHandlers();
        Gui = std::make_unique<KVX_Gui>(Engine.App);
        Gui->CreateMainWindow();
        // The application gets a plain pointer; the fixture's unique_ptr stays the owner.
        Engine.App->Gui = Gui.get();
        ClearEventQueues(); // what the window's build posted
        WEMSystem().SetStatusCallback([](const char* text) { StatusLines.push_back(text); });
        WEMSystem().SetWarningCallback([](const char* text) { WarningLines.push_back(text); });
        // A line of an earlier test must not count as the last one shown.
        WEMSystem().ShowStatus("%s", "-");
        // Cleared only after the callbacks are set and the "-" line is shown, since that line
        // lands in the list too.
        StatusLines.clear();
        WarningLines.clear();
        Engine.Host.ClearLog(); // the first-start note
    }
    void TearDown() override
    {
        ClearEventQueues();
        WEMSystem().SetStatusCallback(nullptr);
        WEMSystem().SetWarningCallback(nullptr);
        // The Gui dies with the fixture's members, after TearDown, so the application must let go
        // of its pointer first.
        Engine.App->Gui = nullptr;
    }

    KVX_WorkerManager& Managers() { return *Engine.Managers; }
    KVX_ObjectManager& Objects() { return *Engine.Managers->ObjectManager; }
    KVX_MainWindow& Window() { return *Gui->GetMainWindow(); }

    // Returns the mesh and not the object, because the tests read the counters there. The pointer
    // is taken before the move and stays valid only as long as the object keeps its mesh. Tests
    // that need the object itself fetch it from the manager's list.
    CountingMesh* AddObject(KVX_TreeGroup* folder = nullptr, int32_t selected = 0)
    {
        auto* object = new KVX_Object();
        auto mesh = std::make_unique<CountingMesh>(selected);
        CountingMesh* made = mesh.get();
        object->Mesh = std::move(mesh);
        Objects().AddObject(object, folder);
        return made;
    }

    static void Post(std::unique_ptr<WEMEvent> event) { PostEvent(std::move(event)); }
    static void Post(int32_t id) { PostEventID(id); }
    // The numbers still waiting in the queue, in order.
    static std::vector<int32_t> Queued()
    {
        std::vector<int32_t> ids;
        std::vector<std::unique_ptr<WEMEvent>> taken;
        while (std::unique_ptr<WEMEvent> event = PopEvent()) {
            ids.push_back(event->ID);
            taken.push_back(std::move(event));
        }
        for (auto& event : taken) PostEvent(std::move(event));
        return ids;
    }

    // Members are destroyed in reverse order, so Gui goes before the hosts and the engine it was
    // built on. Keep it last.
    TestEngine Engine;
    ScriptedWindowHost WindowHost{1600, 1200};
    ScriptedShellHost Shell;
    std::unique_ptr<KVX_Gui> Gui;
};

// A null text leaves the event without any string parameter, which is a different case from an
// empty string. The group goes into the first ID slot and the target into the second.
std::unique_ptr<WEMEvent> DropEvent(int32_t id, const char* text, uint32_t group, uint32_t target = 0)
{
    auto event = std::make_unique<WEMEvent>(id);
    if (text) event->AddStringParameter(text, 0);
    event->IDParameters[0] = group;
    event->IDParameters[1] = target;
    return event;
}

TEST_F(SceneCommandTest, DropTextsNameTheirKindInAnyCaseAndCarryACheckedDecimalID)
{
    KVX_TopTreeGroup* tree = Managers().MorphManager->GetMorphTree();
    auto* folder = new KVX_TreeGroup();
    tree->AddChild(folder);
    auto* dragged = new KVX_MorphUnion();
    // A second member beside the dragged one, so the tree is not left empty by the move.
    tree->AddMember(new KVX_MorphUnion());
    tree->AddMember(dragged);
    const std::string id = std::to_string(dragged->GetID());
    // Read with "%u" the wrapped number and the signed one would name the dragged union.
    const std::string wrapped = std::to_string(uint64_t(dragged->GetID()) + (uint64_t(1) << 32));
    // Handled is the return value, Moves tells whether the union ends up in the folder. They
    // differ on purpose: a text with a wrong kind or a malformed ID is still handled, it just
    // moves nothing.
    struct Case {
        std::string Text;
        bool Handled;
        bool Moves;
    };
    // The one row that moves must stay last, because the union is never put back into the root. As
    // an example of the wrapped row, ID 12 becomes 4294967308, whose low 32 bits are 12 again.
    const Case cases[] = {
        {"", false, false},
        {"MorphUnion", true, false},
        {"SelectionUnion " + id, true, false},
        {"MorphUnion " + wrapped, true, false},
        {"MorphUnion " + id + "x", true, false},
        {"MorphUnion -" + id, true, false},
        {"MorphUnion +" + id, true, false},
        {"morphunion " + id, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Text);
        std::unique_ptr<WEMEvent> event = DropEvent(1001, c.Text.c_str(), folder->GetID());
        EXPECT_EQ(HandleSceneCommand(event.get()), c.Handled);
        EXPECT_EQ(KVX_TreeGroup::FindGroupOfMember(tree, dragged), c.Moves ? folder : tree);
        ClearEventQueues();
    }
    // Without its target group the drop is refused.
    std::unique_ptr<WEMEvent> noGroup = DropEvent(1001, ("MorphUnion " + id).c_str(), 0);
    EXPECT_FALSE(HandleSceneCommand(noGroup.get()));
    // A dragged entry that is gone moves nothing, not even the tree's selection.
    KVX_MorphUnion* selected = new KVX_MorphUnion();
    tree->AddMember(selected);
    selected->SetSelected(true);
    // The number fits into 32 bits and is well formed, so it passes the reading and fails only
    // because nothing has that ID. That gives false, where a malformed number gives true.
    std::unique_ptr<WEMEvent> gone = DropEvent(1001, "MorphUnion 4000000000", folder->GetID());
    EXPECT_FALSE(HandleSceneCommand(gone.get()));
    EXPECT_EQ(KVX_TreeGroup::FindGroupOfMember(tree, selected), tree);
}

TEST_F(SceneCommandTest, ObjectDropsMoveInTheObjectTreeAndAlwaysRefreshTheManagerPanel)
{
    KVX_TopTreeGroup* tree = Objects().GetObjectTree();
    auto* folder = new KVX_TreeGroup();
    tree->AddChild(folder);
    AddObject();
    std::deque<KVX_Object*> list;
    KVX_Object* moved = Objects().GetObjects(list, 0).front();
    const std::string text = "object " + std::to_string(moved->GetID());

    // Object drops take their target group from IntParameter, not from the first ID slot, which
    // stays 0 here. With -1 there is no target: the object stays, yet 12022 is still posted.
    std::unique_ptr<WEMEvent> nowhere = DropEvent(1003, text.c_str(), 0);
    nowhere->IntParameter = -1;
    EXPECT_TRUE(HandleSceneCommand(nowhere.get()));
    EXPECT_EQ(KVX_TreeGroup::FindGroupOfMember(tree, moved), tree);
    EXPECT_EQ(Queued(), std::vector<int32_t>{12022});
    ClearEventQueues();

    std::unique_ptr<WEMEvent> onto = DropEvent(1003, text.c_str(), 0);
    onto->IntParameter = static_cast<int32_t>(folder->GetID());
    EXPECT_TRUE(HandleSceneCommand(onto.get()));
    EXPECT_EQ(KVX_TreeGroup::FindGroupOfMember(tree, moved), folder);
    EXPECT_EQ(Queued(), std::vector<int32_t>{12022});
    ClearEventQueues();

    // "1e3" is no plain decimal ID. The target is the root while the object lies in the folder, so
    // a wrongly accepted drop of it would show as a move.
    std::unique_ptr<WEMEvent> junk = DropEvent(1003, "Object 1e3", 0);
    junk->IntParameter = static_cast<int32_t>(tree->GetID());
    EXPECT_TRUE(HandleSceneCommand(junk.get()));
    EXPECT_EQ(KVX_TreeGroup::FindGroupOfMember(tree, moved), folder);
    EXPECT_EQ(Queued(), std::vector<int32_t>{12022});
    ClearEventQueues();

    // Without a string parameter the drop is refused outright, and this is the one case that posts
    // no refresh.
    std::unique_ptr<WEMEvent> empty = DropEvent(1003, nullptr, 0);
    EXPECT_FALSE(HandleSceneCommand(empty.get()));
    EXPECT_TRUE(Queued().empty());
}

// The folder holds another folder, and the root, the folder and the inner one get an object each.
// This shows that the deletion reaches nested objects and spares those outside.
TEST_F(SceneCommandTest, DeletingATreeGroupRefusesRootsAndRemovesObjectsThroughTheirManager)
{
    KVX_TopTreeGroup* objects = Objects().GetObjectTree();
    auto* folder = new KVX_TreeGroup();
    auto* inner = new KVX_TreeGroup();
    objects->AddChild(folder);
    folder->AddChild(inner);
    AddObject();
    AddObject(folder);
    AddObject(inner);
    std::deque<KVX_Object*> list;
    // The last object in the list lies inside the folder to be deleted, so the current object must
    // become null afterwards.
    Objects().SetCurrentObject(Objects().GetObjects(list, 0).back());
    KVX_TopTreeGroup* morphs = Managers().MorphManager->GetMorphTree();
    auto* morphFolder = new KVX_TreeGroup();
    morphs->AddChild(morphFolder);
    morphFolder->AddMember(new KVX_MorphUnion());
    KVX_Thingy plain;

    // Refused are both roots, a live object that is no tree group, and 0, which names nothing.
    // None of them may change the object count or post an event.
    for (uint32_t refused : {objects->GetID(), morphs->GetID(), plain.GetID(), 0u}) {
        WEMEvent event(refused, 1010);
        EXPECT_FALSE(HandleSceneCommand(&event)) << refused;
    }
    EXPECT_EQ(Objects().GetObjectCount(), 3u);
    EXPECT_TRUE(Queued().empty());

    // The ID is kept because the command deletes the folder, after which the pointer must not be
    // used.
    const uint32_t folderID = folder->GetID();
    Post(std::make_unique<WEMEvent>(folderID, 1010));
    KVX_ProcessEvents();
    EXPECT_EQ(GetThingyByID(folderID), nullptr);
    EXPECT_EQ(objects->GetFirstChildGroup(), nullptr);
    // Of the three objects, the one in the folder and the one in the inner folder are gone, which
    // leaves the one at the root.
    EXPECT_EQ(Objects().GetObjectCount(), 1u);
    EXPECT_EQ(Objects().GetCurrentObject(), nullptr);
    EXPECT_EQ(Queued(), std::vector<int32_t>{12022});

    const uint32_t morphFolderID = morphFolder->GetID();
    // The same command also works on the morph tree, whose members do not belong to the object
    // manager.
    WEMEvent morphEvent(morphFolderID, 1010);
    EXPECT_TRUE(HandleSceneCommand(&morphEvent));
    EXPECT_EQ(GetThingyByID(morphFolderID), nullptr);
    EXPECT_EQ(morphs->GetFirstChildGroup(), nullptr);
}

TEST_F(SceneCommandTest, SidePanelPagesAndTheManagerTreesPage)
{
    WEMEvent page(1006);
    page.IntParameters[0] = 2;
    EXPECT_TRUE(HandleSceneCommand(&page));
    EXPECT_EQ(Window().CurrentTab, 2);
    WEMEvent tools(1008);
    HandleSceneCommand(&tools);
    EXPECT_EQ(Window().CurrentTab, KVX_MainWindow::ToolWindowPage);
    WEMEvent maps(1009);
    HandleSceneCommand(&maps);
    EXPECT_EQ(Window().CurrentTab, KVX_MainWindow::MapsPage);

    KVX_TopTreeGroup* morphs = Managers().MorphManager->GetMorphTree();
    KVX_TopTreeGroup* objects = Objects().GetObjectTree();
    // Both trees start collapsed and the object tree selected, so that each later step has
    // something visible to change or to leave alone.
    objects->SetCollapsed(true);
    morphs->SetCollapsed(true);
    objects->SetSelected(true);

    // The first parameter picks what happens besides the page switch: 0 leaves the trees alone, 1
    // selects the morph tree's root and 2 the object tree's root.
    WEMEvent onlySwitch(1007);
    onlySwitch.IntParameters[0] = 0;
    EXPECT_TRUE(HandleSceneCommand(&onlySwitch));
    EXPECT_EQ(Window().CurrentTab, KVX_MainWindow::ManagerTreesPage);
    EXPECT_TRUE(objects->IsCollapsed());
    EXPECT_TRUE(objects->IsSelected());
    EXPECT_EQ(Queued(), std::vector<int32_t>{12022});
    ClearEventQueues();

    WEMEvent morphRoot(1007);
    morphRoot.IntParameters[0] = 1;
    HandleSceneCommand(&morphRoot);
    // Both trees are unfolded although only the morph root was asked for, and the selection moves
    // over from the object tree.
    EXPECT_FALSE(objects->IsCollapsed());
    EXPECT_FALSE(morphs->IsCollapsed());
    EXPECT_FALSE(objects->IsSelected());
    EXPECT_TRUE(morphs->IsSelected());
    ClearEventQueues();

    WEMEvent objectRoot(1007);
    objectRoot.IntParameters[0] = 2;
    HandleSceneCommand(&objectRoot);
    EXPECT_TRUE(objects->IsSelected());
    EXPECT_FALSE(morphs->IsSelected());
}

TEST_F(SceneCommandTest, UseSymmetryShowsItsStatusOnlyOnAChangeAndChecksOnlyWhilePainting)
{
    KVX_SymmetryManager& symmetry = *Managers().SymmetryManager;
    symmetry.UseSymmetry = false;
    // The follow-up 12015 is expected in this tool mode; the test's name ties it to painting.
    Engine.App->ToolMode = 1;
    // Sets the same value twice. Both passes must queue 12015, but only the first is a change, so
    // just one status line may appear after the loop.
    for (int pass = 0; pass < 2; ++pass) {
        auto event = std::make_unique<WEMEvent>(1012);
        event->Mode = WEMEvent::ModeSet;
        event->IntParameters[0] = 1;
        Post(std::move(event));
        KVX_ProcessEvents();
        EXPECT_TRUE(symmetry.UseSymmetry);
        EXPECT_EQ(Queued(), std::vector<int32_t>{12015}) << pass;
        // The second pump call takes the queued 12015 away, so the next pass starts with an empty
        // queue.
        KVX_ProcessEvents();
    }
    EXPECT_EQ(StatusLines, std::vector<std::string>{"Symmetry ON"});

    // A query writes its answer into the event itself and posts nothing.
    WEMEvent query(1012);
    query.Mode = WEMEvent::ModeQuery;
    EXPECT_TRUE(HandleSceneCommand(&query));
    EXPECT_EQ(query.IntParameters[0], 1);
    EXPECT_TRUE(Queued().empty());

    WEMEvent off(1012);
    off.Mode = WEMEvent::ModeSet;
    off.IntParameters[0] = 0;
    HandleSceneCommand(&off);
    EXPECT_FALSE(symmetry.UseSymmetry);
    EXPECT_EQ(StatusLines.back(), "Symmetry OFF");

    // Any non-zero value switches on; 7 makes sure that not only 1 is accepted.
    WEMEvent flip(1015);
    flip.Mode = WEMEvent::ModeSet;
    flip.IntParameters[0] = 7;
    EXPECT_TRUE(HandleSceneCommand(&flip));
    EXPECT_TRUE(symmetry.FlipSymmetry);

    // The opposite of the present value is set, so the test sees a change whatever the default is.
    const unsigned char before = Engine.App->BrushImageSymmetry;
    WEMEvent image(1014);
    image.Mode = WEMEvent::ModeSet;
    image.IntParameters[0] = before ? 0 : 1;
    StatusLines.clear();
    HandleSceneCommand(&image);
    EXPECT_NE(Engine.App->BrushImageSymmetry, before);
    EXPECT_EQ(StatusLines, std::vector<std::string>{std::string("Brush Image Symmetry - ") + (before ? "OFF" : "ON")});
}

TEST_F(SceneCommandTest, SymmetryAxisTakesOnlyTheThreeAxesAndANewValue)
{
    // Both meshes start at axis 0 so that each row's outcome is known. The first object is made
    // current before the second one is added.
    CountingMesh* current = AddObject();
    std::deque<KVX_Object*> list;
    Objects().SetCurrentObject(Objects().GetObjects(list, 0).front());
    CountingMesh* other = AddObject();
    KVX_Object* otherObject = Objects().GetObjects(list, 0).back();
    current->SymmetryAxis = 0;
    other->SymmetryAxis = 0;
    struct Case {
        uint32_t Target;
        int32_t Axis;
        bool Result;
        int32_t CurrentAfter;
        int32_t OtherAfter;
    };
    // The rows build on each other. Axis 2 is taken in the fourth and refused as unchanged in the
    // fifth; target 0 means the current object. The sixth changes the other object and leaves the
    // current one at 2. The last has an ID nobody owns, which is refused and does not fall back to
    // the current object.
    const Case cases[] = {
        {0, 0, false, 0, 0},  {0, 3, false, 0, 0}, {0, -1, false, 0, 0},
        {0, 2, true, 2, 0},   {0, 2, false, 2, 0}, {otherObject->GetID(), 1, true, 2, 1},
        {0x7FFFFFF0u, 0, false, 2, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "target " << c.Target << " axis " << c.Axis);
        WEMEvent event(c.Target, 1022);
        event.IntParameter = c.Axis;
        EXPECT_EQ(HandleSceneCommand(&event), c.Result);
        EXPECT_EQ(current->SymmetryAxis, c.CurrentAfter);
        EXPECT_EQ(other->SymmetryAxis, c.OtherAfter);
        // Only an accepted change posts 7033; a refused one leaves the queue empty.
        EXPECT_EQ(Queued(), c.Result ? std::vector<int32_t>{7033} : std::vector<int32_t>{});
        ClearEventQueues();
    }
}

TEST_F(SceneCommandTest, PanelBytesToggleAndCR2ChoicesSetTheExportOptions)
{
    const struct {
        int32_t Command;
        KVX_PanelState Panel;
    } panels[] = {{1016, PanelBrushControl}, {1017, PanelTablet},     {1018, PanelPaintChannels},
                  {1019, PanelMouseWheel},   {1020, PanelFifth},      {1021, PanelMirrorAndSymmetry}};
    for (const auto& p : panels) {
        // Compared with the byte's former value, so the defaults of the panels do not matter.
        const unsigned char before = Gui->PanelStates[p.Panel];
        WEMEvent event(p.Command);
        EXPECT_TRUE(HandleSceneCommand(&event));
        EXPECT_EQ(Gui->PanelStates[p.Panel], before ? 0 : 1) << p.Command;
    }
    // No command in the table belongs to this panel, so its byte must have kept its value through
    // all the toggles.
    EXPECT_EQ(Gui->PanelStates[PanelSixth], 1);

    KVX_IOManager& io = *Managers().IOManager;
    // Each choice sets all three options together: none, only the full body morphs, or all of
    // them.
    const struct {
        int32_t Command;
        bool AutoRig, SaveOBJ, FullBody;
    } choices[] = {{1025, false, false, false}, {1026, false, false, true}, {1027, true, true, true}};
    for (const auto& c : choices) {
        WEMEvent event(c.Command);
        EXPECT_TRUE(HandleSceneCommand(&event));
        EXPECT_EQ(io.CR2AutoRig, c.AutoRig) << c.Command;
        EXPECT_EQ(io.CR2SaveNewOBJ, c.SaveOBJ) << c.Command;
        EXPECT_EQ(io.CR2SetupFullBodyMorphs, c.FullBody) << c.Command;
        EXPECT_EQ(Queued(), std::vector<int32_t>{11033});
        ClearEventQueues();
    }
    // These numbers are accepted as handled but have nothing to do: they return true and post no
    // event.
    for (int32_t nothing : {1000, 1013, 1024, 1034}) {
        WEMEvent event(nothing);
        EXPECT_TRUE(HandleSceneCommand(&event)) << nothing;
    }
    EXPECT_TRUE(Queued().empty());
}

TEST_F(SceneCommandTest, ToolSwitchesNeedTheirTools)
{
    KVX_ToolManager& tools = *Managers().ToolManager;
    KVX_Tool first;
    first.SetName("%s", "Pen");
    KVX_Tool second;
    second.SetName("%s", "Smudge");

    // An ID without a tool is refused, and so is going back while there is no previous tool.
    WEMEvent none(0x7FFFFFF0u, 1030);
    EXPECT_FALSE(HandleSceneCommand(&none));
    WEMEvent previousNone(1032);
    EXPECT_FALSE(HandleSceneCommand(&previousNone));

    WEMEvent pen(first.GetID(), 1030);
    EXPECT_TRUE(HandleSceneCommand(&pen));
    WEMEvent smudge(second.GetID(), 1030);
    EXPECT_TRUE(HandleSceneCommand(&smudge));
    EXPECT_EQ(tools.GetCurrentTool(), &second);
    EXPECT_EQ(tools.PreviousTool, &first);

    // Going back swaps the two: Pen becomes current and Smudge becomes the previous tool. That is
    // why 1031 below leads to Smudge again.
    WEMEvent back(1032);
    EXPECT_TRUE(HandleSceneCommand(&back));
    EXPECT_EQ(tools.GetCurrentTool(), &first);
    EXPECT_EQ(StatusLines, std::vector<std::string>{"Using the previous tool \"Pen\"."});

    WEMEvent previous(1031);
    EXPECT_TRUE(HandleSceneCommand(&previous));
    EXPECT_EQ(tools.GetCurrentTool(), &second);
    // Both tools are locals and die at the end of the test, before the engine, so the manager must
    // not keep pointers to them.
    tools.CurrentTool = tools.PreviousTool = tools.LastNonNavigatorTool = nullptr;
}

TEST_F(SceneCommandTest, TheBenchmarkRunsOneDabPerPumpCallAndAHundredPerFirstRequest)
{
    // The totals are global and the expected counts are absolute, so they must start from zero.
    PaintBenchmark = PaintBenchmarkTotals();
    // Without a current object the command is refused and no run is counted.
    WEMEvent noMesh(1033);
    EXPECT_FALSE(HandleSceneCommand(&noMesh));
    EXPECT_EQ(PaintBenchmark.Runs, 0);

    AddObject();
    std::deque<KVX_Object*> list;
    Objects().SetCurrentObject(Objects().GetObjects(list, 0).front());
    // Posted once, yet the loop sees a new run on each pump call: the command queues itself again
    // until 100 runs are reached. The empty queue afterwards shows that it stops there.
    Post(1033);
    for (int call = 1; call <= 100; ++call) {
        KVX_ProcessEvents();
        ASSERT_EQ(PaintBenchmark.Runs, call);
    }
    EXPECT_TRUE(Queued().empty());
    // rfind with position 0 gives 0 only when the title begins with this text.
    EXPECT_EQ(WindowHost.MainFrameTitle.rfind("Time = ", 0), 0u) << WindowHost.MainFrameTitle;
    EXPECT_FALSE(Managers().ToolManager->IsStrokeActive());

    // The total is already past the first hundred, so this request makes a single run, 101, and
    // does not queue itself again.
    Post(1033);
    KVX_ProcessEvents();
    EXPECT_EQ(PaintBenchmark.Runs, 101);
    EXPECT_TRUE(Queued().empty());
}

TEST_F(SceneCommandTest, ChannelColourChangesOnlyWhenConfirmed)
{
    TWEMMaterial material;
    CountingMesh mesh;
    TWEMMaterialChannel* bump = material.GetChannel("Bump");
    TWEMMaterialChannel* colour = material.GetChannel("Color");
    ASSERT_TRUE(bump && colour);
    // Starts from white, so that a confirmed green is seen as a change in the red part.
    bump->Color[0] = bump->Color[1] = bump->Color[2] = 1.0f;
    // Returns the event by value. The material goes into the first ID slot and the mesh into the
    // second.
    auto event = [&](const char* channel, uint32_t meshID) {
        WEMEvent made(1040);
        made.AddStringParameter(channel, 0);
        made.IDParameters[0] = material.GetID();
        made.IDParameters[1] = meshID;
        return made;
    };

    WEMEvent missing = event("Nothing", mesh.GetID());
    EXPECT_FALSE(HandleSceneCommand(&missing));

    // The answer has to wait in the host before the command runs, because the command asks for the
    // colour while it is being handled. Cancelling still counts as handled, but touches neither
    // the channel nor the mesh.
    Engine.Host.QueueColourCancel();
    WEMEvent cancelled = event("bump", mesh.GetID());
    EXPECT_TRUE(HandleSceneCommand(&cancelled));
    EXPECT_EQ(bump->Color[0], 1.0f);
    EXPECT_EQ(mesh.DirtyMarks + mesh.ListDrops, 0);
    EXPECT_TRUE(Queued().empty());

    // The bytes 0, 255, 0 become the channel values 0.0, 1.0, 0.0.
    Engine.Host.QueueColourAnswer({0, 255, 0});
    WEMEvent confirmed = event("Bump", mesh.GetID());
    EXPECT_TRUE(HandleSceneCommand(&confirmed));
    EXPECT_EQ(bump->Color[0], 0.0f);
    EXPECT_EQ(bump->Color[1], 1.0f);
    EXPECT_EQ(mesh.DirtyMarks, 1);
    EXPECT_EQ(Queued(), (std::vector<int32_t>{12017, 7033}));
    ClearEventQueues();

    Engine.Host.QueueColourAnswer({255, 0, 0});
    WEMEvent plain = event("Color", mesh.GetID());
    HandleSceneCommand(&plain);
    // Still 1 in total: the colour channel drops the display lists, while the confirmed bump
    // channel before it only marked the mesh dirty.
    EXPECT_EQ(mesh.ListDrops, 1);
    EXPECT_EQ(colour->Color[1], 0.0f);
}

TEST_F(SceneCommandTest, ChannelGaugesStoreTheirValueWithinTheirRangeOnTheirOwnChannel)
{
    TWEMMaterial material;
    CountingMesh mesh;
    TWEMMaterialChannel* bump = material.GetChannel("Bump");
    TWEMMaterialChannel* colour = material.GetChannel("Color");
    ASSERT_TRUE(bump && colour);
    // The range matters: values beyond -100 or 100 are cut to it before they are scaled.
    const uint32_t gauge = WindowHost.AddGauge(-100.0f, 100.0f, 45);
    auto event = [&](int32_t id, const char* channel, uint32_t source, uint32_t meshID = 0) {
        WEMEvent made(id);
        made.AddStringParameter(channel, 0);
        made.IDParameters[0] = material.GetID();
        made.IDParameters[1] = meshID ? meshID : mesh.GetID();
        made.SourceObjectID = source;
        return made;
    };
    // Writes the value into the real gauge and then sends an event naming the given source. The
    // command reads the value from the gauge and not from the event, so an unknown source leaves
    // it without one.
    auto run = [&](int32_t id, const char* channel, float value, uint32_t source, uint32_t meshID = 0) {
        WindowHost.Gauges[gauge].Info.Value = value;
        WEMEvent made = event(id, channel, source, meshID);
        return HandleSceneCommand(&made);
    };

    // The value as the gauge holds it, x 0.01, and past its ends its end.
    struct Case {
        int32_t ID;
        const char* Channel;
        float Value;
        // A pointer to a member lets one loop check both the strength and the offset.
        float TWEMMaterialChannel::*Field;
        TWEMMaterialChannel* Changed;
        float Expected;
    };
    // For example 250 is cut to 100 and stored as 1.0, and -400 is cut to -100 and stored as -1.0.
    // Within the range, -30 gives -0.3.
    const Case cases[] = {
        {1041, "bump", 50.0f, &TWEMMaterialChannel::Strength, bump, 0.5f},
        {1041, "Color", 250.0f, &TWEMMaterialChannel::Strength, colour, 1.0f},
        {1042, "Bump", -30.0f, &TWEMMaterialChannel::Offset, bump, -0.3f},
        {1042, "Bump", -400.0f, &TWEMMaterialChannel::Offset, bump, -1.0f},
    };
    for (const Case& c : cases) {
        ClearEventQueues();
        EXPECT_TRUE(run(c.ID, c.Channel, c.Value, gauge)) << c.ID << " " << c.Channel << " " << c.Value;
        EXPECT_FLOAT_EQ(c.Changed->*c.Field, c.Expected) << c.ID << " " << c.Channel << " " << c.Value;
        EXPECT_EQ(Queued(), std::vector<int32_t>{7033});
    }
    // A height channel makes the mesh wholly dirty, another one drops its display lists.
    EXPECT_EQ(mesh.DirtyMarks, 3);
    EXPECT_EQ(mesh.ListDrops, 1);

    // A gauge, material or mesh that is gone refuses; a missing channel only the strength.
    const float kept = bump->Strength;
    ClearEventQueues();
    EXPECT_FALSE(run(1041, "Bump", 10.0f, gauge + 1000));
    // The material's ID stands in the mesh slot: it names a live object, but not a mesh, and is
    // refused like a missing one.
    EXPECT_FALSE(run(1042, "Bump", 10.0f, gauge, material.GetID()));
    EXPECT_FALSE(run(1041, "Nothing", 10.0f, gauge));
    EXPECT_TRUE(run(1042, "Nothing", 10.0f, gauge));
    // A NaN is refused before it can reach the channel.
    EXPECT_FALSE(run(1041, "Bump", std::nanf(""), gauge));
    // The strength is still the 0.5 of the first row, and the offset below still the -1.0 of the
    // last one.
    EXPECT_EQ(bump->Strength, kept);
    EXPECT_FLOAT_EQ(bump->Offset, -1.0f);
    EXPECT_TRUE(Queued().empty());
}

TEST_F(SceneCommandTest, UnweldActsOnUnlockedObjectsWithASelectionOrWarns)
{
    CountingMesh* unselected = AddObject(nullptr, 0);
    // The only object reports no selected vertices, so the command has nothing to work on and
    // warns.
    Post(1045);
    KVX_ProcessEvents();
    EXPECT_EQ(WarningLines, std::vector<std::string>{UIText(1540)});
    EXPECT_EQ(unselected->Unwelds, 0);

    CountingMesh* selected = AddObject(nullptr, 4);
    CountingMesh* locked = AddObject(nullptr, 4);
    std::deque<KVX_Object*> list;
    // The list keeps the order of adding, so its last object owns the mesh in locked. The lock is
    // a property of the object and not of its mesh.
    Objects().GetObjects(list, 0).back()->SetBoolProperty("COMPLETELY_LOCKED", true);
    Post(1045);
    KVX_ProcessEvents();
    EXPECT_EQ(selected->Unwelds, 1);
    EXPECT_EQ(locked->Unwelds, 0);
    // Counts only the objects worked on: the one without a selection and the locked one are left
    // out of the 1.
    EXPECT_EQ(StatusLines, std::vector<std::string>{"Unwelded the vertices in (1) object(s)"});
}

TEST_F(SceneCommandTest, PermanentWeldingAsksFirstAndStopsOnNo)
{
    AddObject(nullptr, 2);
    // Queued before the call, because the question is asked while the command runs. A No stops the
    // welding without a status line, and the command still returns true.
    Engine.Host.QueueBoxAnswer(TWEMBoxAnswer::No);
    WEMEvent permanent(1044);
    EXPECT_TRUE(HandleSceneCommand(&permanent));
    ASSERT_EQ(Engine.Host.GetLog().Boxes.size(), 1u);
    EXPECT_EQ(Engine.Host.GetLog().Boxes[0].Text, UIText(1708));
    EXPECT_TRUE(StatusLines.empty());

    // The reversible weld does not ask: the number of boxes stays at the 1 of the permanent one.
    WEMEvent reversible(1043);
    EXPECT_TRUE(HandleSceneCommand(&reversible));
    EXPECT_EQ(Engine.Host.GetLog().Boxes.size(), 1u);
    EXPECT_EQ(StatusLines, std::vector<std::string>{"Welded the vertices in (1) object(s)"});
}

// Adds nothing to the fixture; it only groups the start-up tests under their own name.
class StartupTest : public SceneCommandTest {};

TEST_F(StartupTest, FinishingStartUpReadiesTheEngineAndShowsTheFrames)
{
    // Cleared first, so that it must be the command that sets it again.
    Engine.App->EngineReady = 0;
    // Called on each shell call while the command runs, so the flag is checked at the moment the
    // menu frame is created and not only at the end.
    Shell.OnCall = [this](const std::string& call) {
        // The menu frame is re-created once the engine is ready.
        if (call == "CreateMenuFrame") {
            EXPECT_EQ(Engine.App->EngineReady, 1);
        }
    };
    Post(1011);
    KVX_ProcessEvents();
    // Last, the menu frame shows the current tool's list and options.
    EXPECT_EQ(Shell.Calls,
              (std::vector<std::string>{"RestoreLayout", "CreateMenuFrame", "LayoutViewports", "ShowCurrentToolMenu"}));
    EXPECT_EQ(Engine.App->EngineReady, 1);
    EXPECT_TRUE(Engine.App->SplashStopwatch.IsRunning());
    // The first status line depends on the pointer size of the test program: 8 bytes give the 64
    // bit text.
    const char* build = sizeof(void*) >= 8 ? "Running in 64 bit mode." : "Running in 32 bit mode.";
    EXPECT_EQ(StatusLines, (std::vector<std::string>{build, "Welcome to velvoraPrism"}));
    EXPECT_TRUE(WindowHost.MainFrameShown);
    // Without the environment files nothing is loaded and nothing refreshed.
    EXPECT_EQ(Engine.App->EnvironmentMesh, nullptr);
    EXPECT_TRUE(Queued().empty());
}

TEST_F(StartupTest, TheSplashShowsAtTheEndOfStartUpAndOnAboutAndHidesOn12024)
{
    KVX_SplashScreenWindow* splash = Window().GetSplashWindow();
    ASSERT_NE(splash, nullptr);
    EXPECT_FALSE(splash->Visible);
    // The test program lies in no installation's version folder: the build's own version.
    EXPECT_EQ(splash->GetName(), std::string("velvoraPrism, version ") + VP_PROGRAM_VERSION);
    // Both 1011 and 12023 show the splash. Each round hides it again with 12024, so the second one
    // starts from a hidden window and a stopped stopwatch.
    for (const int32_t shows : {1011, 12023}) {
        Post(shows);
        KVX_ProcessEvents();
        EXPECT_TRUE(splash->Visible) << shows;
        Post(12024);
        KVX_ProcessEvents();
        EXPECT_FALSE(splash->Visible) << shows;
        EXPECT_FALSE(Engine.App->SplashStopwatch.IsRunning());
    }
}

// Centred, but below its title bar and not left of the main viewport's panel (in
// configuration 5 the column of small viewports lies left of it); the first hint shows.
TEST_F(StartupTest, TheSplashLiesOverTheMainViewportBelowItsTitleBarAndTheFirstHintShows)
{
    // A fixed window size makes the expected positions below computable.
    Window().Reshape(1000, 600);
    Window().UpdateLayout();
    KVX_SplashScreenWindow* splash = Window().GetSplashWindow();
    ASSERT_NE(splash, nullptr);
    const int panelLeft = Window().GetViewportPanel(0)->X;
    // With a left edge of 0 the test could not tell the panel's limit from the window's edge.
    ASSERT_GT(panelLeft, 0);
    // In the 1000 x 600 window a width of 300 gives (1000 - 300) / 2 = 350. A width of 900 would
    // give 50 and is moved right to the panel's edge. A height of 800 would start above the window
    // and is moved down by the title bar's height.
    const struct {
        int Width, Height, X, Y;
    } cases[] = {
        {300, 200, 350, 200 - splash->TitleBarHeight() / 2}, // centred: no change needed
        {900, 200, panelLeft, 200 - splash->TitleBarHeight() / 2},
        {300, 800, 350, splash->TitleBarHeight()},
    };
    for (const auto& c : cases) {
        for (const int32_t shows : {1011, 12023}) {
            // Set anew before each showing, as the position is worked out when the splash is
            // shown.
            splash->SetSize(c.Width, c.Height);
            Post(shows);
            KVX_ProcessEvents();
            EXPECT_EQ(splash->X, c.X) << c.Width << " x " << c.Height << " on " << shows;
            EXPECT_EQ(splash->Y, c.Y) << c.Width << " x " << c.Height << " on " << shows;
            Post(12024);
            KVX_ProcessEvents();
        }
    }
    std::string hint;
    // The hint is wrapped into lines, so they are joined with spaces to find a sentence that runs
    // over a line end.
    for (const std::string& line : KVX_MainWindow::LinesOf(Window().GetHintList())) hint += line + " ";
    EXPECT_NE(hint.find("Do you want to know how something works?"), std::string::npos) << hint;
}

TEST_F(StartupTest, TheEnvironmentObjectIsReadAndABrokenOneLetsStartUpGoOnSilently)
{
    const std::string folder = Engine.DataRoot + "Data/";
    // The temporary stream closes at the end of the statement, so the whole file is on disk before
    // the command reads it.
    std::ofstream(folder + "Environment.OBJ") << "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n";
    Post(1011);
    KVX_ProcessEvents();
    EXPECT_TRUE(Queued().empty()) << "one of the two files is missing";
    EXPECT_EQ(Engine.App->EnvironmentMesh, nullptr);

    // Two bytes are enough here: the file has to be there for the object to be loaded.
    std::ofstream(folder + "EnvironmentMap_Grey.BMP") << "BM";
    Post(1011);
    KVX_ProcessEvents();
    EXPECT_EQ(Queued(), std::vector<int32_t>{12016});
    ASSERT_NE(Engine.App->EnvironmentMesh, nullptr);
    EXPECT_EQ(Engine.App->EnvironmentMesh->GetVCount(), 3);
    EXPECT_EQ(Engine.App->EnvironmentMesh->GetPCount(), 1);

    // The first text has a vertex with two coordinates only, the second has no vertices at all.
    for (const char* broken : {"v 0 0\nf 1 2 3\n", "# no vertices\n"}) {
        std::ofstream(folder + "Environment.OBJ") << broken;
        Engine.Host.ClearLog();
        Post(1011);
        KVX_ProcessEvents();
        EXPECT_EQ(Queued(), std::vector<int32_t>{12016}) << broken;
        // The mesh loaded before must not survive a failed read, and 12016 is posted all the same.
        EXPECT_EQ(Engine.App->EnvironmentMesh, nullptr) << broken;
        // The message is evaluated only when the check fails, so front() is never called on an
        // empty list.
        EXPECT_TRUE(WarningLines.empty()) << broken << WarningLines.front();
        EXPECT_TRUE(Engine.Host.GetLog().Boxes.empty()) << broken;
        EXPECT_EQ(Engine.App->EngineReady, 1);
        EXPECT_TRUE(WindowHost.MainFrameShown);
    }
}

} // namespace scene_commands_test
