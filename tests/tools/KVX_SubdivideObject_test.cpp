/*
 * Presses the subdivide tool's button in a test scene and checks which objects come out of it. The
 * fixture shapes the scene's current object into a strip, selects it and makes the tool current,
 * so a test starts with a usable target. The answer to the tool's question is queued before the
 * click, and results are looked up by name because the handler returns only a bool. Polygon
 * budgets decide which subdivision level is copied, and an allocation hook provokes the failure
 * case.
 */
#include "tools/KVX_SubdivideObject.h"

#include "NavigatorScene.h"
#include "core/KVX_UndoManager.h"
#include "foundation/MemoryUtils.h"
#include "materials/KVX_MapManager.h"
#include "materials/TWEMMaterial.h"
#include "materials/TWEMMaterialChannel.h"
#include "materials/TWEMMaterialMap.h"
#include "materials/TWEMMaterialMapSource.h"
#include "scene/KVX_SubDMesh.h"
#include "tools/KVX_Parameter.h"

#include <deque>
#include <string>

namespace {

// Threshold in bytes, kept at namespace level because the hook is a plain function that receives
// only the size. At 0 every request would be refused, so set it before installing the hook.
size_t FailFrom = 0;
bool FailLargeBlocks(size_t size)
{
    return size >= FailFrom;
}

} // namespace

// The current object is a strip of ten unit quads with texture coordinates, selected.
class SubdivideObjectTest : public NavigatorScene {
protected:
    SubdivideObjectTest()
    {
        Source = Managers().ObjectManager->GetCurrentObject();
        Source->Rename("Strip");
        MakeQuadStrip(*Source->Mesh, 10);
        Prepare(*Source);
        UseTool(Tool());
    }
    // Runs even when an ASSERT ends a test early, so a hook still installed cannot make
    // allocations fail in later tests.
    ~SubdivideObjectTest() override { SetMemAllocFailHook(nullptr); }

    // Call this again after changing a mesh: normals and selection are taken from the geometry as
    // it stands at that moment.
    void Prepare(KVX_Object& object)
    {
        object.Mesh->RecomputeNormals(false);
        Managers().ObjectManager->ObjectChanged(&object, false, true);
        SelectWholeMesh(*object.Mesh);
    }
    // The cast is unchecked, so index 1 must stay the tool's place in the utility list. The name
    // check in the first test would reveal a shift.
    KVX_SubdivideObject& Tool() { return *static_cast<KVX_SubdivideObject*>((*Tools().UtilityTools)[1]); }
    // The event carries the ID of the last parameter, which is the button, so a parameter added
    // behind it would break this helper. If the tool asks nothing, the queued answer stays
    // pending.
    bool Click(bool yes = true)
    {
        Engine.Host.QueueBoxAnswer(yes ? TWEMBoxAnswer::Yes : TWEMBoxAnswer::No);
        WEMEvent event(HandleSubdivideObjects, Tool().GetParameter(Tool().GetParameterCount() - 1)->GetID(), 0);
        return HandleSubdivideObjects(&event);
    }
    // Compares whole names, so "subD" does not match "subD (1)". Returns null when no object has
    // the name.
    KVX_Object* Find(const std::string& name)
    {
        std::deque<KVX_Object*> all;
        for (KVX_Object* o : Managers().ObjectManager->GetObjects(all, 0))
            if (name == o->GetName()) return o;
        return nullptr;
    }
    size_t ObjectCount() { return Managers().ObjectManager->GetObjectCount(); }

    KVX_Object* Source = nullptr;
};

TEST_F(SubdivideObjectTest, AsksFirstAndDoesNothingWithoutATargetOrAYes)
{
    EXPECT_STREQ(Tool().GetName(), "Subdivide Object");
    EXPECT_EQ(Tool().ReplaceOriginal, 0);
    EXPECT_FALSE(Tool().BehaviourFlags & KVX_Tool::TakesViewportInput);
    EXPECT_FALSE(Click(false));
    EXPECT_EQ(ObjectCount(), 1u);
    // Declining leaves the source without levels too, so the question comes before any
    // subdividing.
    EXPECT_EQ(Source->Mesh->GetSubDLevel(0), nullptr);
    Source->Mesh->ClearSelection();
    Source->Mesh->SelectionChanged(true);
    Lines().clear();
    EXPECT_FALSE(Click());
    EXPECT_EQ(Lines().back(), "! Please select at least one object in the viewport");
    EXPECT_EQ(Engine.Host.PendingAnswers(), 1u); // never asked
}

TEST_F(SubdivideObjectTest, TheLevelAtTheBudgetBecomesASubDObjectBesideTheSource)
{
    Tool().MaximumPolygons = 30.0f;
    Engine.App->RepaintCount += 1;
    // Plants an undo step so that the check after the click can show that subdividing empties the
    // history.
    Managers().UndoManager->AddUndoNode(Source, 1004, 0, nullptr, false);
    ASSERT_TRUE(Managers().UndoManager->CanUndo());
    ASSERT_TRUE(Click());
    EXPECT_FALSE(Managers().UndoManager->CanUndo());
    KVX_Object* copy = Find("subD");
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->Mesh->GetPCount(), 40); // 10, then 40: the first level past 30
    EXPECT_EQ(copy->Mesh->GetSubDLevel(0), nullptr);
    EXPECT_NE(Find("Strip"), nullptr);
    EXPECT_EQ(Managers().ObjectManager->GetCurrentObject(), copy);
    // One to one and a half source widths to one side.
    const float x = std::fabs(copy->Mesh->Position[0]);
    // The strip is 10 units wide, so the offset lies between 1.0 * 10 and 1.5 * 10. The sign was
    // dropped because either side will do.
    EXPECT_GE(x, 10.0f);
    EXPECT_LE(x, 15.0f);

    // Again, without the offset: another unique name, the default place, the same levels.
    KVX_SubDMesh* level = Source->Mesh->GetSubDLevelMesh();
    Tool().OffsetInViewport = 0;
    // The source must be selected and the first copy must not be, or the second click would
    // subdivide the copy as well.
    SelectWholeMesh(*Source->Mesh);
    copy->Mesh->ClearSelection();
    copy->Mesh->SelectionChanged(true);
    ASSERT_TRUE(Click());
    KVX_Object* second = Find("subD (1)");
    ASSERT_NE(second, nullptr);
    EXPECT_FLOAT_EQ(second->Mesh->Position[0], 0.0f);
    EXPECT_EQ(Source->Mesh->GetSubDLevelMesh(), level);
}

TEST_F(SubdivideObjectTest, ReplacingKeepsTheNameAndMaterialsShowTheSameMapsThroughTheirOwn)
{
    TWEMMaterialMapSource* map = Managers().MapManager->CreateMap();
    Source->Mesh->RebuildAfterLoad(); // the default material
    Prepare(*Source);
    TWEMMaterial* material = Source->Mesh->GetMaterial(0);
    ASSERT_NE(material, nullptr);
    Managers().MapManager->AssignMapToMaterialChannel(Source->Mesh.get(), map, material, "Color");
    // Read before the click, because the replaced source has left the scene afterwards.
    const uint32_t sourceMapID = material->GetChannel("Color")->GetMapID();
    Source->RenderDoubleSided = 1;
    Tool().ReplaceOriginal = 1;
    Tool().MaximumPolygons = 5.0f; // already reached: level 0
    ASSERT_TRUE(Click());
    EXPECT_EQ(ObjectCount(), 1u);
    KVX_Object* copy = Find("Strip");
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, Source);
    EXPECT_EQ(copy->RenderDoubleSided, 1);
    EXPECT_EQ(copy->Mesh->GetPCount(), 10);
    TWEMMaterialChannel* channel = copy->Mesh->GetMaterial(0)->GetChannel("Color");
    ASSERT_NE(channel, nullptr);
    EXPECT_NE(channel->GetMapID(), sourceMapID);
    TWEMMaterialMap* own = GetMaterialMapByID(channel->GetMapID());
    ASSERT_NE(own, nullptr);
    // The map IDs differ but the source is the same, so the copy has its own map entry on a shared
    // image.
    EXPECT_EQ(own->GetSource(), map);
}

TEST_F(SubdivideObjectTest, CoincidingLastCornersMakeATriangleAndTargetsWithoutUVAreSkipped)
{
    // Four corners of a unit square, cut along the diagonal from 0 to 2. Each quad repeats its
    // last index, as in {0, 1, 2, 2}, and so covers only a triangle.
    FillSubDTestMesh(*Source->Mesh, {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0}, {0, 0, 1, 0, 1, 1, 0, 1},
                     {{0, 1, 2, 2}, {0, 2, 3, 3}});
    Prepare(*Source);
    KVX_Object* bare = Managers().ObjectManager->NewObject();
    bare->Rename("Bare");
    MakeQuadStrip(bare->CreateMesh(), 3, false);
    Prepare(*bare);
    Tool().MaximumPolygons = 1.0f;
    Lines().clear();
    ASSERT_TRUE(Click());
    // The bare object only causes a warning; the click still succeeds because the other target can
    // be subdivided.
    EXPECT_EQ(Lines().front(), "! UV mapping is necessary for this feature to function.");
    KVX_Object* copy = Find("subD");
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(Find("subD (1)"), nullptr);
    ASSERT_EQ(copy->Mesh->GetPCount(), 2);
    EXPECT_EQ(copy->Mesh->GetPolygonCornerCount(0), 3);
    EXPECT_EQ(copy->Mesh->GetPolygonCornerCount(1), 3);
}

TEST_F(SubdivideObjectTest, AFailedAllocationLeavesNoHalfMadeObjectAndIsReported)
{
    // The levels exist already (10 and 40 polygons); the copy of the top one cannot be made.
    Tool().MaximumPolygons = 30.0f;
    KVX_Mesh& m = *Source->Mesh;
    m.SubdivisionEnabled = true;
    m.LimitedSubdivision = false;
    // Matches the tool's budget, so the levels built here end at the 40 polygons the click will
    // ask for.
    m.SubDPolygonLimit = 30;
    m.BuildSubDLevels(1000);
    ASSERT_EQ(m.GetSubDLevelMesh()->GetPCount(), 40);
    // Twelve bytes per vertex of the top level is the size of one array of three floats each.
    // Blocks that large fail while smaller ones still succeed.
    FailFrom = static_cast<size_t>(m.GetSubDLevelMesh()->GetVCount()) * 12;
    SetMemAllocFailHook(FailLargeBlocks);
    std::string error;
    // A later box overwrites the text of an earlier one, so the last one shown remains. The
    // callback refers to a local and is removed before the test ends.
    Engine.Host.OnBox = [&](const TWEMBoxRequest& request) { error = request.Text; };
    // The handler returns true although nothing was made; the failure shows only in the box text.
    EXPECT_TRUE(Click());
    SetMemAllocFailHook(nullptr);
    Engine.Host.OnBox = nullptr;
    EXPECT_EQ(ObjectCount(), 1u);
    EXPECT_EQ(Find("subD"), nullptr);
    EXPECT_NE(error.find("There is not enough memory to subdivide \"Strip\""), std::string::npos) << error;
    EXPECT_EQ(m.GetPCount(), 10);
    EXPECT_EQ(m.GetSubDLevelMesh()->GetPCount(), 40); // the levels it had stay
}
