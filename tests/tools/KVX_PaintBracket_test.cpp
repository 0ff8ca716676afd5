/*
 * Tests the work done around a paint stroke and before transform and deformation edits, driving
 * the tool manager of a small paint scene directly. A stroke is a BeforePaint and AfterPaint pair;
 * the tests then read back the view mode, tile transform, symmetry, warnings, buffers and undo
 * list it leaves behind. Records that share a sequence number are undone together, so NextAction
 * is called where later records must form an action of their own. The warning flag and the time
 * source outlive a test, so the fixture resets them when it is destroyed.
 */
#include "tools/KVX_ToolManager.h"

#include "brushes/KVX_BrushTileManager.h"
#include "core/KVX_Undo.h"
#include "core/KVX_UndoManager.h"
#include "foundation/KVX_DepthBuffer.h"
#include "foundation/TWEMLanguage.h"
#include "foundation/TWEMStopwatch.h"
#include "foundation/VirtualMemory.h"
#include "foundation/WEMEvent.h"
#include "scene/KVX_MeshTreeGroups.h"
#include "scene/KVX_Morph.h"
#include "scene/KVX_MorphManager.h"
#include "scene/KVX_SymmetryCalculator.h"
#include "scene/KVX_SymmetryManager.h"
#include "scene/KVX_Union.h"
#include "tests/brushes/PaintTestScene.h"
#include "tools/KVX_Tool.h"

#include <string>
#include <vector>

namespace {

constexpr int ChannelNotPaintedTextID = 1156; // "The paint is not applied to the \"%s\" channel ..."
constexpr int ColorChannelTextID = 587;       // "Color"

double BracketNow = 0.0;
// Returns a value the test sets by hand, so 600 seconds can pass without waiting. It takes effect
// only after SetTimeSource installs it.
double BracketClock()
{
    return BracketNow;
}

// Follows the Next links from the head given, so a null list yields an empty vector. The pointers
// are borrowed from the undo manager and must not be used once their records are removed.
std::vector<KVX_Undo_Node*> BracketRecords(KVX_Undo_Node* list)
{
    std::vector<KVX_Undo_Node*> out;
    for (; list; list = list->Next) out.push_back(list);
    return out;
}

// Stands in for a tool that is not a paint brush and counts the idle calls that reach it.
class IdleCountingTool : public KVX_Tool {
public:
    bool OnIdle(KVX_Mesh*, KVX_Viewport*) override
    {
        ++Calls;
        return true;
    }
    int Calls = 0;
};

} // namespace

class PaintBracketTest : public PaintSceneTest {
protected:
    // Morphs not in use are parked in the store.
    PaintBracketTest() { VirtualMemoryInit(); }
    ~PaintBracketTest() override
    {
        // This body runs before the base fixture is torn down, so the managers can still be used
        // here.
        SetTimeSource(nullptr);
        PaintChannelWarningShown = 0;
        // Undo records can hold morphs as payload, and morphs may be parked in the store, so both
        // lists are emptied before the store shuts down.
        Undo().ClearUndoList();
        Undo().ClearRedoList();
        VirtualMemoryShutdown();
    }
    KVX_UndoManager& Undo() { return *Managers().UndoManager; }
    // Records made from here on belong to the next user action.
    void NextAction() { ++Engine.App->RepaintCount; }
    // A plain object with a square mesh beside the grid, not yet current.
    KVX_Object* AddSquareObject(float x)
    {
        KVX_Object* object = Managers().ObjectManager->NewObject();
        KVX_Mesh& mesh = object->CreateMesh();
        FillPaintGrid(mesh, 1);
        mesh.Position[0] = x;
        // The topology, working vertices and octree come after FillPaintGrid, once the mesh has
        // its vertices.
        mesh.RebuildTopology();
        mesh.ResetWorkingVertices();
        mesh.BuildOctree();
        return object;
    }
    static void SelectVertex(KVX_Mesh& mesh, int32_t v)
    {
        mesh.SetVertexSelection(v, 1.0f);
        mesh.SelectionChanged(true);
    }
};

TEST_F(PaintBracketTest, AStrokeLeavesTheWorkingViewsKeepsTheQuickRenderAndPushesOnePaintRecord)
{
    // Pairs of the view mode before the stroke and the one expected after BeforePaint: 1, 2 and 4
    // fall back to 0, while 3 is kept.
    const int32_t views[][2] = {{0, 0}, {1, 0}, {2, 0}, {3, 3}, {4, 0}};
    for (const auto& view : views) {
        Views().SpecialViewMode = view[0];
        Views().ViewChanging = 1;
        Tools().BeforePaint("Paint stroke");
        EXPECT_EQ(Views().SpecialViewMode, view[1]) << view[0];
        EXPECT_EQ(Views().ViewChanging, 0);
        EXPECT_TRUE(Tools().IsStrokeActive());
        Tools().AfterPaint();
        EXPECT_FALSE(Tools().IsStrokeActive());
        // Without this step the five strokes would not be separate user actions; with it, five
        // passes are expected to leave five records.
        NextAction();
    }
    const std::vector<KVX_Undo_Node*> records = BracketRecords(Undo().UndoList);
    ASSERT_EQ(records.size(), 5u);
    for (const KVX_Undo_Node* record : records) {
        EXPECT_EQ(record->Type, UndoTypePaint);
        EXPECT_EQ(record->SubType, 3);
        EXPECT_EQ(record->Description, "Paint stroke");
        EXPECT_EQ(record->ObjectID, KVX_Undo_Node::NoObject);
    }
    EXPECT_NE(Undo().GetCurrentPaintUndo(), nullptr);

    // A new stroke after an undo empties the redo list.
    Undo().Undo();
    // Makes sure there is something to redo, otherwise the last check would pass without the
    // stroke having cleared anything.
    ASSERT_TRUE(Undo().CanRedo());
    Tools().BeforePaint(nullptr);
    Tools().AfterPaint();
    EXPECT_FALSE(Undo().CanRedo());
}

TEST_F(PaintBracketTest, AStrokeStartsTheTileTransformAndEnsuresTheSymmetryOfUnlockedObjects)
{
    KVX_BrushTileManager& tiles = *Managers().BrushTileManager;
    tiles.CustomMapping = 1;
    tiles.TileCentre[0] = 1.0f;
    tiles.TileCentre[1] = 2.0f;
    tiles.TileCentre[2] = 3.0f;
    KVX_SymmetryManager& symmetry = *Managers().SymmetryManager;
    symmetry.UseSymmetry = true;
    KVX_Object* locked = AddSquareObject(3.0f);
    locked->SetBoolProperty("COMPLETELY_LOCKED", true);
    symmetry.ResetCalculator(&Mesh());
    symmetry.ResetCalculator(locked->Mesh.get());
    // Asking for a calculator does not pair the mesh by itself: the assertion below still finds
    // the grid unpaired, so a valid result later comes from the stroke.
    const auto paired = [&](KVX_Mesh* mesh) { return symmetry.CreateCalculator(mesh)->IsValid(); };
    ASSERT_FALSE(paired(&Mesh()));

    Tools().BeforePaint("Paint");
    EXPECT_EQ(tiles.CustomMapping, 0);
    // The translation is the negated tile centre: (1, 2, 3) gives (-1, -2, -3).
    EXPECT_EQ(tiles.StrokeTransform.m[12], -1.0f);
    EXPECT_EQ(tiles.StrokeTransform.m[13], -2.0f);
    EXPECT_EQ(tiles.StrokeTransform.m[14], -3.0f);
    EXPECT_TRUE(paired(&Mesh()));
    // The locked object was reset just like the grid, so the lock is what keeps it unpaired.
    EXPECT_FALSE(paired(locked->Mesh.get()));
    Tools().AfterPaint();
    symmetry.UseSymmetry = false;
}

TEST_F(PaintBracketTest, TheChannelWarningComesOnceUntilAPaintChannelChanges)
{
    const std::string warning = FillTextSlot(ChannelNotPaintedTextID, UIText(ColorChannelTextID));
    KVX_ToolManager& tools = Tools();
    // Runs one complete stroke and returns only the warnings it raised; the second clear drops the
    // "-" placeholder.
    const auto stroke = [&] {
        Warnings().clear();
        WEMSystem().ShowWarning("%s", "-"); // so that "if new" compares with something else
        Warnings().clear();
        tools.BeforePaint("Paint");
        tools.AfterPaint();
        return Warnings();
    };
    PaintChannelWarningShown = 0;
    // The shown channel is Color, but only bump is switched on here, which is the case that warns.
    tools.PaintChannelCurrent = 0;
    tools.PaintChannelBump = 1;
    Main().MaterialChannelName = "Color";
    EXPECT_EQ(stroke(), std::vector<std::string>{warning});
    EXPECT_EQ(PaintChannelWarningShown, 1);
    EXPECT_TRUE(stroke().empty());

    // Any change of a painting channel arms it again.
    WEMEvent change(2000);
    change.Mode = WEMEvent::ModeSet;
    change.IntParameters[0] = 1;
    // Specular is not the channel shown, yet changing it is enough. Color is still unpainted, so
    // the next stroke warns again.
    change.SetPaintChannelFlag(tools.PaintChannelSpecular);
    EXPECT_EQ(stroke(), std::vector<std::string>{warning});

    // Painting what is shown, or the current channel, never warns; the names match exactly.
    PaintChannelWarningShown = 0;
    // The flag was zeroed first, so the silence comes from Color being painted and not from a
    // warning already given.
    tools.PaintChannelColor = 1;
    EXPECT_TRUE(stroke().empty());
    // Color is still being painted, but the lower-case name does not match it, so one warning is
    // expected.
    Main().MaterialChannelName = "color";
    PaintChannelWarningShown = 0;
    EXPECT_EQ(stroke().size(), 1u);
    PaintChannelWarningShown = 0;
    // The name still does not match, so only the current-channel setting can explain the silence.
    // The flag stays 0 because no warning was shown.
    tools.PaintChannelCurrent = 1;
    EXPECT_TRUE(stroke().empty());
    EXPECT_EQ(PaintChannelWarningShown, 0);
}

// The buffers go 20 s after the last stroke, and only while another tool than a paint
// brush is current.
TEST_F(PaintBracketTest, ThePaintingBuffersGoTwentySecondsAfterTheLastStrokeOnceAnotherToolIsCurrent)
{
    BracketNow = 1000.0;
    SetTimeSource(BracketClock);
    KVX_Application& app = *Engine.App;
    // A width of 0 means the buffer has been freed; the mask buffer is the one this test watches.
    const auto allocated = [&] { return app.PaintMaskBuffer->GetWidth() != 0; };
    app.PaintMaskBuffer->SetSize(16, 16);
    KVX_Tool* brush = Tools().CurrentTool;
    Tools().BeforePaint("Paint");
    Tools().AfterPaint();

    // However long the paint brush stays current.
    BracketNow += 600.0;
    Tools().OnPeriodicUpdate();
    EXPECT_TRUE(allocated());

    // The last stroke is long past: another tool's first idle tick frees them.
    IdleCountingTool other;
    Tools().CurrentTool = &other;
    BracketNow += 0.2;
    Tools().OnPeriodicUpdate();
    EXPECT_FALSE(allocated());
    EXPECT_EQ(other.Calls, 1);

    // A stroke, then another tool five seconds later: still 20 s from the stroke.
    app.PaintMaskBuffer->SetSize(16, 16);
    Tools().CurrentTool = brush;
    Tools().BeforePaint("Paint");
    Tools().AfterPaint();
    BracketNow += 5.0;
    // The brush is current during this update, so it adds nothing to the other tool's count.
    Tools().OnPeriodicUpdate();
    Tools().CurrentTool = &other;
    // The stroke was at 1600.2, so this is 1619.7, or 19.5 s later, and the buffer stays. One more
    // second makes 20.5 s and frees it, though the other tool has been current for only 15.5 s.
    BracketNow += 14.5;
    Tools().OnPeriodicUpdate();
    EXPECT_TRUE(allocated());
    BracketNow += 1.0;
    Tools().OnPeriodicUpdate();
    EXPECT_FALSE(allocated());
    EXPECT_EQ(other.Calls, 3);

    // Without a current mesh the tool has no idle work.
    Managers().ObjectManager->SetCurrentObject(nullptr);
    Tools().OnPeriodicUpdate();
    EXPECT_EQ(other.Calls, 3);
}

TEST_F(PaintBracketTest, TransformRecordsCoverEveryObjectAsOneAction)
{
    AddSquareObject(3.0f);
    NextAction();
    Tools().RecordTransformUndo();
    const std::vector<KVX_Undo_Node*> records = BracketRecords(Undo().UndoList);
    // One record for the grid and one for the added square.
    ASSERT_EQ(records.size(), 2u);
    for (const KVX_Undo_Node* record : records) {
        EXPECT_EQ(record->Type, UndoTypeObjectTransform);
        EXPECT_EQ(record->SubType, -1);
        EXPECT_TRUE(record->Description.empty());
        EXPECT_EQ(record->SequenceNumber, records[0]->SequenceNumber);
    }
    std::deque<KVX_Object*> objects;
    Managers().ObjectManager->GetObjects(objects, 0);
    // The objects move only after recording, so the records hold the old positions. A single undo
    // must bring both back to 0 and leave nothing more to undo.
    for (KVX_Object* object : objects) object->Mesh->Position[1] = 5.0f;
    Undo().Undo();
    for (KVX_Object* object : objects) EXPECT_EQ(object->Mesh->Position[1], 0.0f);
    EXPECT_FALSE(Undo().CanUndo());
}

TEST_F(PaintBracketTest, AnEmptySceneRecordsNoTransform)
{
    Managers().ObjectManager->DeleteAllObjects();
    Tools().RecordTransformUndo();
    EXPECT_FALSE(Undo().CanUndo());
}

TEST_F(PaintBracketTest, DeformationRecordsFollowTheAppliedUnionAndOnlyMeshesWithSelectedVertices)
{
    KVX_MorphManager& morphs = *Managers().MorphManager;
    KVX_Object* plain = AddSquareObject(3.0f);
    KVX_Object* second = AddSquareObject(-3.0f);
    // The grid and the second square get a selected vertex; the plain square gets none and so must
    // be left out of the records.
    SelectVertex(Mesh(), 0);
    SelectVertex(*second->Mesh, 1);

    // The grid shows another morph; the union's member on it must be the one recorded.
    KVX_Morph* other = Mesh().CreateMorph(Mesh().GetMorphTree());
    Mesh().SetCurrentMorph(other);
    KVX_MorphUnion* u = morphs.CreateNewMorph("Smile");
    ASSERT_NE(u, nullptr);
    KVX_Morph* member = Mesh().CreateMorph(Mesh().GetMorphTree());
    u->AddMember(member);
    // Strength is set on the union alone; the member is later expected to have 0.5 too, so
    // recording must pass it down.
    u->Strength = 0.5f;

    NextAction();
    Tools().RecordDeformationUndo("Deform", true);
    std::vector<KVX_Undo_Node*> records = BracketRecords(Undo().UndoList);
    // With true, only the current mesh is recorded, although the second one has a selected vertex
    // as well.
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(member->Strength, 0.5f);
    EXPECT_EQ(Mesh().GetCurrentMorph(), member);
    EXPECT_EQ(records[0]->Type, UndoTypeDeformation);
    EXPECT_EQ(records[0]->SubType, 1);
    EXPECT_EQ(records[0]->Description, "Deform");
    EXPECT_EQ(records[0]->ObjectID, Object->GetID());
    const auto* copy = dynamic_cast<KVX_Morph*>(records[0]->Payload.get());
    ASSERT_NE(copy, nullptr);
    // The payload is a copy, so it is matched to the union's member through the ID it was copied
    // from, not by pointer.
    EXPECT_EQ(uint32_t(copy->GetCopiedFromID()), member->GetID());

    // Every mesh with selected vertices, the plain one without.
    NextAction();
    Tools().RecordDeformationUndo("Deform", false);
    records = BracketRecords(Undo().UndoList);
    // Record 0 is left from the first call; records 1 and 2 are the new ones and share one
    // sequence number.
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[1]->ObjectID, Object->GetID());
    EXPECT_EQ(records[2]->ObjectID, second->GetID());
    EXPECT_EQ(records[1]->SequenceNumber, records[2]->SequenceNumber);
    // The second mesh got a morph of the union, the plain one none.
    ASSERT_EQ(u->GetMemberCount(), 2u);
    // Member 0 is the grid's morph added above, so index 1 is the one made while recording.
    EXPECT_EQ(u->GetMember(1)->GetOwnerMeshID(), second->Mesh->GetID());
    EXPECT_NE(u->GetMember(1)->GetOwnerMeshID(), plain->Mesh->GetID());
}
