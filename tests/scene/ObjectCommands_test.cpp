// The object manager's user commands: deleting highlighted objects and folders with the
// maps only they used, the reference object made from an image, the status note on a
// press that may change nothing, and the command and event that reach the delete.
//
// Map of this file:
//   deleting objects and folders
//   reference objects
//   why a press may change nothing
#include "core/EventPump.h"
#include "core/KVX_WorkerManager.h"
#include "foundation/BlendTables.h"
#include "foundation/EventQueue.h"
#include "foundation/ImageFiles.h"
#include "foundation/KVX_TreeGroup.h"
#include "foundation/TWEMLanguage.h"
#include "foundation/TWEMSystem.h"
#include "foundation/VirtualMemory.h"
#include "io/KVX_IOManager.h"
#include "materials/KVX_MapManager.h"
#include "materials/KVX_MaterialManager.h"
#include "materials/TWEMMaterial.h"
#include "materials/TWEMMaterialChannel.h"
#include "materials/TWEMMaterialMap.h"
#include "materials/TWEMMaterialMapSource.h"
#include "mesh/TWEMGroup2.h"
#include "mesh/TWEMMaterialList.h"
#include "scene/KVX_Mesh.h"
#include "scene/KVX_Object.h"
#include "scene/KVX_ObjectManager.h"
#include "scene/KVX_UtilityManager.h"
#include "scene/KVX_Viewport.h"
#include "scene/KVX_ViewportManager.h"
#include "tests/scene/PickScene.h"
#include "tests/scene/TwoQuadMesh.h"
#include "tests/support/QueuedEvents.h"
#include "tests/support/ScriptedShellHost.h"
#include "tests/support/TestEngine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace object_commands_test {

// Warning and status lines in order, as "W: text" and "S: text".
std::vector<std::string>& ObjectCommandLines()
{
    // The list is built on the first call and lives as long as the process, so it would carry
    // lines from one test into the next. SetUp empties it for that reason.
    static std::vector<std::string> lines;
    return lines;
}

// A free function because the system is handed it as a plain callback. The text is copied into the
// list, so the pointer need not outlive the call, but it must not be null.
void RecordWarningLine(const char* text)
{
    ObjectCommandLines().push_back(std::string("W: ") + text);
}

// Status lines share the list with the warnings. A test that compares the whole list therefore
// also proves that no line of the other kind came in between.
void RecordStatusLine(const char* text)
{
    ObjectCommandLines().push_back(std::string("S: ") + text);
}

// The row vector (x, y, z, 1) through m; x and y of the result.
void ProjectThrough(const TWEMMatrix4& m, const float* p, float* out)
{
    // The translation sits in elements 12 and 13. The fourth component is neither computed nor
    // divided by, so the result equals normalized device coordinates just for matrices that leave
    // it at 1.
    for (int c = 0; c < 2; ++c) out[c] = p[0] * m.m[c] + p[1] * m.m[4 + c] + p[2] * m.m[8 + c] + m.m[12 + c];
}

// Fixture holding a complete engine with a scripted host. Tests build a scene with the Add
// helpers, queue the replies the message boxes will get, run a command, then read back names, box
// texts, recorded lines and queued events. GoogleTest creates a new instance for each test, but
// the tables, event queues, callbacks and line list are process-wide and have to be reset by hand.
class ObjectCommandsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Engine is a member and so already constructed when this runs. The matching shutdown is
        // in TearDown.
        VirtualMemoryInit();
        // The overdraw maps are rasterised through these.
        if (!Div255Table) BuildBlendTables();
        // The table outlives the test that built it, so the null check lets later tests in the
        // same process reuse it.
        if (!GammaTable) BuildGammaTable();
        // Drops events left by an earlier test or by the engine's construction, which would
        // otherwise turn up in TakeQueuedEventIDs.
        ClearEventQueues();
        ObjectCommandLines().clear();
        WEMSystem().SetWarningCallback(RecordWarningLine);
        // The same recorder serves the repeat callback, so a message is recorded whichever of the
        // two the system calls.
        WEMSystem().SetWarningRepeatCallback(RecordWarningLine);
        WEMSystem().SetStatusCallback(RecordStatusLine);
        WEMSystem().SetStatusRepeatCallback(RecordStatusLine);
        // An existing folder is no error here, so tests may share it.
        std::filesystem::create_directories(Folder);
    }
    void TearDown() override
    {
        ClearEventQueues();
        // The engine goes down before the virtual memory is shut down, and both happen while the
        // callbacks are still set, so a warning raised on the way still has a receiver.
        Engine.TearDown();
        VirtualMemoryShutdown();
        WEMSystem().SetWarningCallback(nullptr);
        WEMSystem().SetWarningRepeatCallback(nullptr);
        WEMSystem().SetStatusCallback(nullptr);
        WEMSystem().SetStatusRepeatCallback(nullptr);
    }

    // A grey RGB image file of that size in the test's folder.
    std::string WriteImage(const std::string& name, int width, int height)
    {
        // Three bytes per pixel: an 8 by 8 image takes 192. The cast on the width makes the whole
        // product size_t instead of int.
        const std::vector<unsigned char> pixels(static_cast<size_t>(width) * height * 3, 128);
        const std::string path = Folder + name;
        // EXPECT rather than ASSERT, because GoogleTest's ASSERT macros return without a value and
        // cannot be used in a function that returns one.
        EXPECT_TRUE(SaveImageFile(path, pixels.data(), width, height, false));
        return path;
    }
    TWEMMaterialMapSource* ImportMap(const std::string& name)
    {
        TWEMMaterialMapSource* map = Engine.Managers->IOManager->ImportImageMap(WriteImage(name, 8, 8));
        EXPECT_NE(map, nullptr) << name;
        return map;
    }
    // Two quads with one material per map, each showing its map in the Color channel.
    KVX_Object* AddObject(KVX_TreeGroup* folder, const char* name, const std::vector<TWEMMaterialMapSource*>& maps)
    {
        // Name and mesh are in place before the object enters the tree, and the materials follow
        // afterwards. A null folder stands for the root. Maps {shared, own} give "Material 0"
        // showing shared and "Material 1" showing own; an empty list adds no material, so a delete
        // has no maps to ask about.
        auto* object = new KVX_Object();
        // SetName takes a printf format. Passing the name through "%s" keeps a percent sign in it
        // from being read as a conversion.
        object->SetName("%s", name);
        KVX_Mesh& mesh = object->CreateMesh();
        MakeTwoQuadGrid(mesh);
        Objects.AddObject(object, folder);
        for (size_t i = 0; i < maps.size(); ++i) {
            auto* material = new TWEMMaterial();
            material->SetName("Material %d", static_cast<int>(i));
            // The material joins the mesh's list first, since the assignment below names both the
            // mesh and the material.
            mesh.GetMaterialList().AddMember(material);
            Maps.AssignMapToMaterialChannel(&mesh, maps[i], material, "Color");
        }
        return object;
    }
    static KVX_TreeGroup* AddFolder(KVX_TreeGroup* parent, const char* name)
    {
        auto* folder = new KVX_TreeGroup();
        folder->SetName("%s", name);
        parent->AddChild(folder);
        return folder;
    }
    std::string ObjectNames()
    {
        // Names are joined in the order GetObjects gives, with the root's own objects ahead of
        // those in folders: A added to folder F and then B added to the root reads "B A".
        std::deque<KVX_Object*> list;
        std::string names;
        for (KVX_Object* object : Objects.GetObjects(list, 0))
            names += std::string(names.empty() ? "" : " ") + object->GetName();
        return names;
    }
    std::vector<std::string> MapNames() const
    {
        std::vector<std::string> names;
        for (TWEMMaterialMapSource* map : Maps.GetMaps()) names.push_back(map->GetName());
        return names;
    }
    std::vector<std::string> BoxTexts() const
    {
        // Holds the boxes shown since the last ClearLog, in order. Tests clear the log just before
        // the command they examine.
        std::vector<std::string> texts;
        for (const TWEMBoxRequest& box : Engine.Host.GetLog().Boxes) texts.push_back(box.Text);
        return texts;
    }
    void Answer(std::initializer_list<TWEMBoxAnswer> answers)
    {
        // The replies are used up in the order queued. They must be queued before the command
        // runs, because the boxes open and are answered inside that call.
        for (TWEMBoxAnswer answer : answers) Engine.Host.QueueBoxAnswer(answer);
    }
    // The image map the material's Color channel shows; null for none.
    static TWEMMaterialMapSource* ColorMapOf(const TWEMMaterial* material)
    {
        // Each step passes a null on, so a missing material, channel or map all end as null and
        // the caller needs a single check.
        const TWEMMaterialChannel* channel = material ? material->GetChannel("Color") : nullptr;
        const TWEMMaterialMap* materialMap = channel ? GetMaterialMapByID(channel->GetMapID()) : nullptr;
        return materialMap ? materialMap->GetSource() : nullptr;
    }
    static std::vector<float> BaseY(KVX_Mesh& mesh)
    {
        std::vector<float> y;
        const float* xyz = mesh.GetBasePositions().GetData();
        // Positions are packed as x, y, z, so the y of vertex v is at 3 * v + 1; vertex 2 reads
        // element 7.
        for (int32_t v = 0; v < mesh.GetVCount(); ++v) y.push_back(xyz[3 * v + 1]);
        return y;
    }

    // Must stay the first member. Members are initialised in declaration order, and the
    // references, Root and Folder below all read from the engine.
    TestEngine Engine;
    KVX_ObjectManager& Objects = *Engine.Managers->ObjectManager;
    KVX_MapManager& Maps = *Engine.Managers->MapManager;
    KVX_ViewportManager& Views = *Engine.Managers->ViewportManager;
    // Fetched once and used throughout a test, also after deletes, so it relies on the tree
    // keeping the same root node.
    KVX_TopTreeGroup* Root = Objects.GetObjectTree();
    const std::string Folder = Engine.Root + "images/";
};

// ==== deleting objects and folders ====

TEST_F(ObjectCommandsTest, DeletingAnObjectOffersOnlyTheMapsNoRemainingObjectUses)
{
    // One map for each situation: shared is used by both objects, own by A alone, loose by
    // neither. Deleting A should therefore count exactly one map.
    TWEMMaterialMapSource* shared = ImportMap("Shared.png");
    TWEMMaterialMapSource* own = ImportMap("Own.png");
    TWEMMaterialMapSource* loose = ImportMap("Loose.png");
    KVX_Object* a = AddObject(nullptr, "A", {shared, own});
    KVX_Object* b = AddObject(nullptr, "B", {shared});
    // Left highlighted in the map tree by the user; no object uses it.
    loose->SetSelected(true);
    a->SetSelected(true);
    // Setup may have logged boxes of its own; after this, Boxes[0] is the delete's first question.
    Engine.Host.ClearLog();

    Answer({TWEMBoxAnswer::Yes, TWEMBoxAnswer::Yes});
    Objects.DeleteObjectorFolder();

    // ASSERT, since the next check indexes Boxes[0]. A single highlighted item brings text 304,
    // while several bring a sentence with their number.
    ASSERT_EQ(BoxTexts(), (std::vector<std::string>{UIText(304), "Would you like to delete the 1 maps associated with "
                                                                 "this object (and not associated with any other "
                                                                 "objects)?"}));
    EXPECT_EQ(Engine.Host.GetLog().Boxes[0].DefaultButton, TWEMBoxAnswer::No);
    EXPECT_EQ(ObjectNames(), "B");
    EXPECT_EQ(MapNames(), (std::vector<std::string>{"Shared.png", "Loose.png"}));
    EXPECT_EQ(ColorMapOf(b->Mesh->GetMaterialList().GetMaterial(0)), shared);
    // The loose map was highlighted by the user, yet it must survive the delete and lose its
    // highlight. The user's highlight in the map tree must not widen the set of maps being
    // deleted.
    for (TWEMMaterialMapSource* map : Maps.GetMaps()) EXPECT_FALSE(map->IsSelected()) << map->GetName();
    const std::vector<int32_t> events = TakeQueuedEventIDs();
    // Other events may be queued as well, so this one is searched for rather than the whole list
    // compared.
    EXPECT_NE(std::find(events.begin(), events.end(), 12016), events.end());
}

TEST_F(ObjectCommandsTest, DecliningTheFirstQuestionKeepsEverythingAndTheSecondKeepsTheMaps)
{
    TWEMMaterialMapSource* own = ImportMap("Own.png");
    KVX_TreeGroup* folder = AddFolder(Root, "F");
    KVX_Object* a = AddObject(folder, "A", {own});
    AddObject(nullptr, "B", {});
    folder->SetSelected(true);
    Engine.Host.ClearLog();

    // One reply is enough: a No to the first question ends the command before the maps are
    // mentioned.
    Answer({TWEMBoxAnswer::No});
    Objects.DeleteObjectorFolder();
    EXPECT_EQ(BoxTexts().size(), 1u);
    EXPECT_EQ(ObjectNames(), "B A");
    EXPECT_EQ(MapNames(), (std::vector<std::string>{"Own.png"}));
    // The folder's contents stay highlighted with it.
    EXPECT_TRUE(a->IsSelected());

    // Nothing is highlighted again here. The second run works on the highlight that the declined
    // first run left in place.
    Engine.Host.ClearLog();
    Answer({TWEMBoxAnswer::Yes, TWEMBoxAnswer::No});
    Objects.DeleteObjectorFolder();
    EXPECT_EQ(BoxTexts().size(), 2u);
    EXPECT_EQ(ObjectNames(), "B");
    EXPECT_EQ(MapNames(), (std::vector<std::string>{"Own.png"}));
    // Declining the map question must also undo any highlight the command put on the map while
    // offering it.
    EXPECT_FALSE(own->IsSelected());
    EXPECT_EQ(Root->GetFirstChildGroup(), nullptr);
}

TEST_F(ObjectCommandsTest, AHighlightedFolderCountsItselfItsSubfolderAndTheirObjects)
{
    KVX_TreeGroup* f = AddFolder(Root, "F");
    KVX_TreeGroup* g = AddFolder(f, "G");
    AddObject(g, "c", {});
    AddObject(g, "d", {});
    AddObject(nullptr, "e", {});
    // Highlighting F alone gives the 4 in the question: F, G, c and d. Object e sits in the root
    // and is not counted.
    f->SetSelected(true);
    Engine.Host.ClearLog();

    Answer({TWEMBoxAnswer::Yes});
    Objects.DeleteObjectorFolder();
    // Objects without maps bring no second question.
    EXPECT_EQ(BoxTexts(), (std::vector<std::string>{"Are you sure you want to delete the 4 selected items?"}));
    EXPECT_EQ(ObjectNames(), "e");
    EXPECT_EQ(Root->GetFirstChildGroup(), nullptr);
}

TEST_F(ObjectCommandsTest, TheFirstVisibleObjectBecomesCurrentAndNoneOnceAllAreGone)
{
    // root: a; hidden H: h; V: (W: w); X: x. Pre-order without H gives w first.
    KVX_Object* a = AddObject(nullptr, "a", {});
    KVX_TreeGroup* h = AddFolder(Root, "H");
    h->SetHidden(true);
    KVX_TreeGroup* v = AddFolder(Root, "V");
    KVX_TreeGroup* w = AddFolder(v, "W");
    KVX_TreeGroup* x = AddFolder(Root, "X");
    // This object comes before w in the tree, so a search that ignored the folder's hidden state
    // would choose it.
    KVX_Object* hidden = AddObject(h, "h", {});
    KVX_Object* first = AddObject(w, "w", {});
    KVX_Object* last = AddObject(x, "x", {});
    // The object about to be deleted is the current one, which forces the manager to choose a
    // successor.
    Objects.SetCurrentObject(a);
    a->SetSelected(true);

    Answer({TWEMBoxAnswer::Yes});
    Objects.DeleteObjectorFolder();
    EXPECT_EQ(Objects.GetCurrentObject(), first);

    // The object in the hidden folder is deleted along with the visible ones. The folders
    // themselves stay, but without objects there is nothing left to make current.
    for (KVX_Object* object : {hidden, first, last}) object->SetSelected(true);
    Answer({TWEMBoxAnswer::Yes});
    Objects.DeleteObjectorFolder();
    EXPECT_EQ(ObjectNames(), "");
    EXPECT_EQ(Objects.GetCurrentObject(), nullptr);
    // Id 0 goes together with a null current object.
    EXPECT_EQ(Objects.GetCurrentObjectID(), 0u);
}

TEST_F(ObjectCommandsTest, TheRootFolderAndAnEmptyHighlightAreRefusedWithoutAQuestion)
{
    // The highlight is cleared explicitly, so the second case does not depend on the state a new
    // object starts in.
    AddObject(nullptr, "a", {})->SetSelected(false);
    // The two refusals differ in more than their text: the empty highlight also queues event 1007,
    // while the root folder queues nothing.
    const struct {
        bool RootHighlighted;
        const char* Warning;
        std::vector<int32_t> Events;
    } cases[] = {
        {true, "W: The main folder cannot be deleted.", {}},
        {false, "W: Please highlight at least one object or folder.", {1007}},
    };
    for (const auto& c : cases) {
        ObjectCommandLines().clear();
        ClearEventQueues();
        Engine.Host.ClearLog();
        // The second case takes the highlight off the root again, which leaves nothing highlighted
        // at all.
        Root->SetSelected(c.RootHighlighted);
        Objects.DeleteObjectorFolder();
        EXPECT_EQ(ObjectCommandLines(), std::vector<std::string>{c.Warning});
        EXPECT_EQ(TakeQueuedEventIDs(), c.Events) << c.Warning;
        EXPECT_TRUE(BoxTexts().empty()) << c.Warning;
        EXPECT_EQ(ObjectNames(), "a");
    }
}

TEST_F(ObjectCommandsTest, TheEventAndTheNamedCommandBothDelete)
{
    ScriptedShellHost shell;
    // The handlers registered here are what SendEventNow reaches. They are cleared at the end of
    // the test so that they do not stay behind for later ones.
    RegisterCommandHandlers();
    AddObject(nullptr, "a", {})->SetSelected(true);
    KVX_Object* b = AddObject(nullptr, "b", {});
    AddObject(nullptr, "c", {});

    Answer({TWEMBoxAnswer::Yes});
    EXPECT_TRUE(SendEventNow(nullptr, 0, 4004));
    EXPECT_EQ(ObjectNames(), "b c");
    // The event deletes without calling the shell. The named command further down does the same
    // delete and then has the shell run "RefreshAll".
    EXPECT_TRUE(shell.Calls.empty());

    b->SetSelected(true);
    Answer({TWEMBoxAnswer::Yes});
    EXPECT_TRUE(Objects.HandleCommand("DeleteObjectorFolder"));
    EXPECT_EQ(ObjectNames(), "c");
    EXPECT_EQ(shell.Calls, std::vector<std::string>{"RefreshAll"});
    // A name the manager does not handle, and a null name, are both answered with false.
    EXPECT_FALSE(Objects.HandleCommand("CreateNewObjectFolder"));
    EXPECT_FALSE(Objects.HandleCommand(nullptr));
    ClearEventHandlers();
}

TEST_F(ObjectCommandsTest, DeletedMeshesLeaveNoEntryInTheMaterialAndGroupTrees)
{
    TWEMMaterialMapSource* mapA = ImportMap("A.png");
    TWEMMaterialMapSource* mapB = ImportMap("B.png");
    KVX_Object* a = AddObject(nullptr, "a", {mapA});
    AddObject(nullptr, "b", {mapB});
    a->SetSelected(true);
    KVX_UtilityManager& utilities = *Engine.Managers->UtilityManager;
    // Fills the trees while both meshes exist. Without this the group tree might hold no entry of
    // the doomed mesh, and the check after the delete would prove nothing.
    utilities.RebuildGroupTrees();

    Answer({TWEMBoxAnswer::Yes, TWEMBoxAnswer::Yes});
    Objects.DeleteObjectorFolder();
    // ASSERT, because front() on an empty list below would be undefined.
    ASSERT_EQ(ObjectNames(), "b");
    // Every entry left must be a live item of the remaining mesh (a dangling one fails
    // under the address sanitizer when its id is read).
    std::deque<KVX_Object*> left;
    KVX_Mesh& kept = *Objects.GetObjects(left, 0).front()->Mesh;
    // Ids of the materials and groups of the mesh that remains; an entry whose id is not among
    // them belongs to the deleted one.
    std::set<uint32_t> live;
    for (KVX_Thingy* material : kept.GetMaterialList().GetMembers()) live.insert(material->GetID());
    for (KVX_Thingy* group : kept.GetGroupList().GetMembers()) live.insert(group->GetID());
    for (KVX_TopTreeGroup* tree : {utilities.GetGroupTree(), Engine.Managers->MaterialManager->GetMaterialTree()}) {
        WEMList<KVX_Thingy*> entries;
        KVX_TreeGroup::CollectAllMembers(tree, entries);
        for (KVX_Thingy* entry : entries) EXPECT_EQ(live.count(entry->GetID()), 1u) << tree->GetName();
    }
}

// ==== reference objects ====

TEST_F(ObjectCommandsTest, AReferenceObjectFacesTheCameraAtItsImagesAspectAndLeavesTheCurrentObject)
{
    // The object current before lives in a folder, after the root's own objects.
    KVX_Object* prior = AddObject(AddFolder(Root, "Props"), "Prior", {});
    Objects.SetCurrentObject(prior);
    KVX_Viewport* view = Views.GetViewport(0);
    // The size the expected coordinates come from: pixel 600 of 800 gives 2 * 600 / 800 - 1 = 0.5,
    // and pixel 150 of 600, counted from the top, gives 1 - 2 * 150 / 600 = 0.5.
    view->SetViewportRect(0, 0, 800, 600);
    float axis[3] = {1.0f, 1.0f, 0.0f};
    float q[4];
    // The view is turned so that facing it means something. With an unturned view, an object that
    // was not rotated at all would pass as well.
    QuaternionFromAxisAngle(q, axis, 30.0f);
    TWEMMatrix4 turned;
    turned.FromQuaternion(q);
    view->ForceViewMatrix(turned.m);
    // An aspect of 2: the quad keeps its width and its half height drops from 0.5 to 0.5 / 2 =
    // 0.25.
    const std::string path = WriteImage("Backdrop.png", 1024, 512);

    // The second press lies far outside the viewport and is expected at the nearest corner: x
    // -4000 ends at the left edge, y 99999 at the bottom, hence (-1, -1).
    const struct {
        int32_t Px, Py;
        float NdcX, NdcY;
        TWEMBoxAnswer UseExisting; // asked from the second object on: the map exists then
    } cases[] = {
        {600, 150, 0.5f, 0.5f, TWEMBoxAnswer::Closed},
        {-4000, 99999, -1.0f, -1.0f, TWEMBoxAnswer::Yes},
    };
    TWEMMaterialMapSource* firstMap = nullptr;
    for (const auto& c : cases) {
        Engine.Host.ClearLog();
        // Closed marks the case in which no question is expected, so no reply is queued for it.
        if (c.UseExisting != TWEMBoxAnswer::Closed) Answer({c.UseExisting});
        KVX_Object* reference = Objects.CreateReferenceObject(view, path, c.Px, c.Py);
        ASSERT_NE(reference, nullptr);
        KVX_Mesh& mesh = *reference->Mesh;
        EXPECT_STREQ(reference->GetName(), "Backdrop");
        EXPECT_EQ(BaseY(mesh), (std::vector<float>{-0.25f, -0.25f, 0.25f, 0.25f}));
        // The stored box has to follow the flattened vertices, otherwise it would still describe
        // the square.
        EXPECT_FLOAT_EQ(mesh.BaseBoxMin[1], -0.25f);
        EXPECT_FLOAT_EQ(mesh.BaseBoxMax[1], 0.25f);
        for (float s : mesh.Scale) EXPECT_FLOAT_EQ(s, view->GetEffectiveZoom());
        TWEMMatrix4 facing;
        // The transpose of a rotation is its inverse, so an object with this rotation cancels the
        // view's own turn. The tolerance of 0 asks for an exact match.
        TWEMMatrix4::Transpose(facing, view->RotationMatrix);
        EXPECT_TRUE(mesh.Rotation.Equals(facing, 0.0f));
        float ndc[2];
        ProjectThrough(view->ModelViewProjection, mesh.Position, ndc);
        EXPECT_NEAR(ndc[0], c.NdcX, 1e-4f) << c.Px;
        EXPECT_NEAR(ndc[1], c.NdcY, 1e-4f) << c.Py;
        EXPECT_EQ(reference->RenderDoubleSided, 1);
        EXPECT_EQ(reference->SymmetryEnabled, 0);
        EXPECT_TRUE(mesh.ForceColorTextureDisplay);
        EXPECT_FALSE(mesh.SubdivisionEnabled || mesh.LimitedSubdivision);
        ASSERT_EQ(mesh.GetPCount(), 1);
        EXPECT_EQ(mesh.GetPolygonMaterialIndex(0), 0);
        for (int32_t k = 0; k < 4; ++k) {
            EXPECT_EQ(mesh.GetPolygonVertex(0, k), k);
            EXPECT_EQ(mesh.GetPolygonTVertex(0, k), k);
        }
        const TWEMMaterial* material = mesh.GetMaterialList().GetMaterial(0);
        ASSERT_NE(material, nullptr);
        EXPECT_STREQ(material->GetName(), "Material");
        TWEMMaterialMapSource* shown = ColorMapOf(material);
        ASSERT_NE(shown, nullptr);
        // The first pass remembers its map, and the second must show that same map rather than an
        // equal copy.
        if (!firstMap) firstMap = shown;
        EXPECT_EQ(shown, firstMap);
        EXPECT_EQ(Objects.GetCurrentObject(), prior);
        EXPECT_FALSE(reference->IsCurrent());
    }
    // The log is cleared at the start of each case, so this sees the boxes of the second one
    // alone.
    EXPECT_EQ(BoxTexts(), (std::vector<std::string>{"Would you like to use the existing map \"Backdrop.png\" as the "
                                                    "color texture? Click \"No\" to import a new copy."}));
    EXPECT_EQ(MapNames(), (std::vector<std::string>{"Backdrop.png"}));
}

TEST_F(ObjectCommandsTest, AReferenceObjectWithoutAUsableImageStaysSquare)
{
    // A map of the image's name that kept the image's aspect but lost its pixels: no
    // height to scale by.
    const std::string blankPath = WriteImage("Blank.png", 64, 32);
    TWEMMaterialMapSource* blank = Engine.Managers->IOManager->ImportImageMap(blankPath);
    ASSERT_NE(blank, nullptr);
    ASSERT_FLOAT_EQ(blank->GetAspectRatio(), 2.0f);
    // Takes the size away after the import has set the aspect, which leaves a map that reports 2.0
    // but has no pixels.
    blank->SetSize(0, 0, 3);
    KVX_Viewport* view = Views.GetViewport(1);
    view->SetViewportRect(0, 0, 400, 400);

    // A missing file still yields an object, with no map and no question. Yes takes the map
    // without pixels, so the quad stays square. No imports the file again under a numbered name,
    // and the intact 64 by 32 image gives 0.5 / 2 = 0.25.
    const struct {
        std::string Path;
        std::vector<TWEMBoxAnswer> Answers;
        float HalfHeight;
        const char* MapName; // the Color channel's map; null for none
    } cases[] = {
        {Folder + "Missing.png", {}, 0.5f, nullptr},
        {blankPath, {TWEMBoxAnswer::Yes}, 0.5f, "Blank.png"},
        {blankPath, {TWEMBoxAnswer::No}, 0.25f, "Blank (1).png"},
    };
    for (const auto& c : cases) {
        for (TWEMBoxAnswer answer : c.Answers) Engine.Host.QueueBoxAnswer(answer);
        KVX_Object* reference = Objects.CreateReferenceObject(view, c.Path, 200, 200);
        ASSERT_NE(reference, nullptr) << c.Path;
        const float h = c.HalfHeight;
        EXPECT_EQ(BaseY(*reference->Mesh), (std::vector<float>{-h, -h, h, h})) << c.Path;
        const TWEMMaterialMapSource* shown = ColorMapOf(reference->Mesh->GetMaterialList().GetMaterial(0));
        EXPECT_EQ(shown ? std::string(shown->GetName()) : std::string("none"),
                  std::string(c.MapName ? c.MapName : "none"));
        // A reply left over would mean that a question did not come, and it would also answer the
        // next case's box.
        EXPECT_EQ(Engine.Host.PendingAnswers(), 0u) << c.Path;
    }
    const std::string refused = "W: Cannot open the file " + Folder + "Missing.png";
    // Counted instead of comparing the whole list, since the other cases may record lines of their
    // own. Exactly one warning is expected for the missing file.
    EXPECT_EQ(std::count(ObjectCommandLines().begin(), ObjectCommandLines().end(), refused), 1);
}

TEST_F(ObjectCommandsTest, TheImageImportPlacesTheObjectAtTheCurrentViewportsCentreAndFramesAllViewports)
{
    Views.SetCurrentViewportIndex(2);
    KVX_Viewport* view = Views.GetCurrentViewport();
    view->SetViewportRect(0, 0, 640, 480);
    // Discards events from the viewport changes above, so the count below covers the import alone.
    ClearEventQueues();
    KVX_Object* reference = Objects.ImportImageAsReferenceObject(WriteImage("Plate.png", 16, 16));
    ASSERT_NE(reference, nullptr);
    EXPECT_EQ(Objects.GetCurrentObject(), reference); // none was current before
    const std::vector<int32_t> events = TakeQueuedEventIDs();
    // One framing event per viewport, not just one for the current viewport.
    EXPECT_EQ(std::count(events.begin(), events.end(), KVX_Viewport::EventFramed), KVX_ViewportManager::ViewportCount);
}

// ==== why a press may change nothing ====

TEST_F(ObjectCommandsTest, APressExplainsTheFirstReasonItMayChangeNothing)
{
    TWEMMaterialMapSource* skin = ImportMap("Skin.png");
    KVX_Viewport* view = Views.GetViewport(0);
    SetTopView(*view);

    // Single bits, so a scene is their sum: Selected, FarSide and SymmetryOn make 16 + 4 + 8 = 28,
    // the number printed when a case fails.
    enum Flag { UVs = 1, Map = 2, FarSide = 4, SymmetryOn = 8, Selected = 16 };
    // The rows fix the order of the reasons: missing UVs, missing Color map, symmetry, then
    // selection. Each of the first four removes the reason reported before it. A mirrored side
    // counts just while symmetry is on, so the fourth row falls through to the selection. The
    // fifth and sixth switch checks off through the arguments, the seventh has no problem, and the
    // last presses at 0.9, beside a quad that ends at 0.5.
    const struct {
        int Scene;
        float X;
        bool CheckMapping, NoteSelection, NoteSymmetry;
        const char* Status; // null: nothing shown, no event
    } cases[] = {
        {Selected | FarSide | SymmetryOn, 0.0f, true, true, true,
         "The object \"Quad\" is does not have a UV mapping. To create an automatic UV mapping, click on the \"Paint "
         "Setup Wizard\" icon, or apply a UV map to the object in another software application."},
        {UVs | Selected, 0.0f, true, true, true,
         "The object \"Quad\" is does not have \"Color\" map applied to the material \"Skin\"."},
        {UVs | Map | FarSide | SymmetryOn | Selected, 0.0f, true, true, true, UIText(1192)},
        {UVs | Map | FarSide | Selected, 0.0f, true, true, true, UIText(1247)},
        {UVs | FarSide | SymmetryOn | Selected, 0.0f, false, true, false, UIText(1247)},
        {Selected, 0.0f, false, false, true, nullptr},
        {UVs | Map, 0.0f, true, true, true, nullptr},
        {Selected, 0.9f, true, true, true, nullptr},
    };
    for (const auto& c : cases) {
        // Each case builds its scene anew. The skin map is imported once, before the loop, and has
        // to survive this call for the later cases that assign it.
        Objects.DeleteAllObjects();
        KVX_Object* object = Objects.NewObject();
        object->Rename("Quad");
        object->SymmetryEnabled = (c.Scene & SymmetryOn) ? 1 : 0;
        KVX_Mesh& mesh = object->CreateMesh();
        const bool uvs = (c.Scene & UVs) != 0;
        // Without UVs the mesh gets no texture vertices at all, and the corners below carry -1 in
        // place of an index.
        ASSERT_TRUE(mesh.Create(4, uvs ? 4 : 0, 4, 1));
        const float xyz[12] = {-0.5f, -0.5f, 0.0f, 0.5f, -0.5f, 0.0f, 0.5f, 0.5f, 0.0f, -0.5f, 0.5f, 0.0f};
        const float uv[8] = {0, 0, 1, 0, 1, 1, 0, 1};
        mesh.SetBasePositions(xyz, 4);
        if (uvs) mesh.SetTextureVertices(uv, 4);
        auto* material = new TWEMMaterial();
        material->SetName("%s", "Skin");
        mesh.GetMaterialList().AddMember(material);
        TWEMPolygon& quad = mesh.GetPolygon(0);
        ASSERT_TRUE(quad.SetCornerCount(4));
        quad.MaterialIndex = 0;
        for (int32_t k = 0; k < 4; ++k) quad.Corners[k] = {k, uvs ? k : -1};
        // Comes after the corners and the material index are set, since it completes the mesh for
        // picking.
        FinishPickMesh(mesh);
        if (c.Scene & Map) Maps.AssignMapToMaterialChannel(&mesh, skin, material, "Color");
        if (c.Scene & FarSide) {
            // Vertices 0 and 1 mirror each other: one of them stands for the other.
            mesh.CreateMirrorMaps();
            // Both maps get the same pair, so the mirror relation holds whichever of them
            // SetSymmetrySide makes active.
            for (int32_t* map : {mesh.GetVertexMirrorMapA(), mesh.GetVertexMirrorMapB()}) {
                map[0] = 1;
                map[1] = 0;
            }
            mesh.SetSymmetrySide(false, false);
            // Without an active map the symmetry rows would have no mirrored side to report, so
            // the case stops here.
            ASSERT_NE(mesh.GetActiveVertexMirrorMap1(), nullptr);
        }
        if (c.Scene & Selected) {
            // One selected vertex out of four is enough for the selection to count as a reason.
            // SelectionChanged follows so that the mesh takes note of the new weight.
            mesh.SetVertexSelection(2, 1.0f);
            mesh.SelectionChanged();
        }
        // Cleared after the scene is built, so that the lines and events compared below come from
        // the report alone.
        ObjectCommandLines().clear();
        ClearEventQueues();
        Objects.ReportPaintProblemAt(view, c.X, 0.0f, c.CheckMapping, c.NoteSelection, c.NoteSymmetry);
        const std::vector<std::string> expected =
            c.Status ? std::vector<std::string>{std::string("S: ") + c.Status} : std::vector<std::string>{};
        EXPECT_EQ(ObjectCommandLines(), expected) << "scene " << c.Scene << " at " << c.X;
        // A note goes with exactly one event, 12001; a press with nothing to explain must leave
        // the queue empty too.
        EXPECT_EQ(TakeQueuedEventIDs(), c.Status ? std::vector<int32_t>{12001} : std::vector<int32_t>{})
            << "scene " << c.Scene;
    }
}

} // namespace object_commands_test
