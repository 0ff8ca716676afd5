// The touch-up hammer's three types and the bulge hammer as tables of small cases on the
// grid, with their options, the frozen normals and the deltas kept zero where nothing moves.
#include "DeformerScene.h"

#include "foundation/EventQueue.h"
#include "foundation/MemoryUtils.h"
#include "foundation/WEMEvent.h"
#include "scene/KVX_Object.h"
#include "tools/KVX_Parameter.h"
#include "tools/deformers/KVX_Bulge.h"
#include "tools/deformers/KVX_MoveInPlane.h"
#include "tools/deformers/KVX_TouchupDeformer.h"

#include <cmath>
#include <cstring>

class TouchupBulgeTest : public DeformerScene {
protected:
    // Lifts base vertex v by z, the working positions and normals following.
    void Lift(int32_t v, float z, float x = 0.0f)
    {
        float* base = Mesh()->GetBasePositions().GetData();
        base[3 * v] += x;
        base[3 * v + 2] += z;
        Mesh()->UpdateBounds();
        Managers().ObjectManager->ObjectChanged(Object(), false, true);
    }
    // The last details line without the "Deforming ..." head.
    std::string LastValues()
    {
        for (auto line = Lines().rbegin(); line != Lines().rend(); ++line)
            if (line->rfind("- ", 0) == 0) return line->substr(line->find("\n\n") + 2);
        return "";
    }
};

TEST_F(TouchupBulgeTest, TheTouchupHammerOffersItsTypesItsOwnStrengthAndExclusiveReduceBoxes)
{
    KVX_TouchupDeformer& touchup = Use<KVX_TouchupDeformer>();
    EXPECT_STREQ(touchup.GetName(), "Touch-up Hammer");
    EXPECT_EQ(Tools().FindToolByName("Touch-up Hammer"), &touchup);
    EXPECT_EQ(touchup.BehaviourFlags, 0xFE995239u);
    std::vector<std::string> names;
    for (size_t i = 0; i < touchup.GetParameterCount(); ++i) names.push_back(touchup.GetParameter(i)->GetName());
    EXPECT_EQ(names, (std::vector<std::string>{"Direction", "", "Type", "Strength", "", "Calculate Depth By...",
                                               "    Depth", "Reduce...", "", "Lock"}));
    EXPECT_TRUE(touchup.IsParameterDisabled(touchup.GetParameter(0))); // the Direction group, greyed

    // Its Strength is its own.
    EXPECT_EQ(touchup.GetStrengthPtr(), &touchup.TouchupStrength);
    touchup.SetStrength(3.0f);
    EXPECT_EQ(Use<KVX_MoveInPlane>().GetStrength(), 1.0f);
    KVX_TouchupDeformer& again = Use<KVX_TouchupDeformer>();

    // The Type list: names, help texts, "ERROR" past the end; choosing posts 12015.
    KVX_Parameter* type = again.FindParameterByName("Type");
    ASSERT_NE(type, nullptr);
    const auto ask = [&](int32_t request, int32_t item) {
        WEMEvent event(type->GetID(), request);
        event.IntParameter = item;
        EXPECT_TRUE(type->Handler(&event));
        return std::string(event.GetStringParameter(0) ? event.GetStringParameter(0) : "");
    };
    EXPECT_EQ(ask(KVX_Parameter::RequestItemName, 0), "Smooth");
    EXPECT_EQ(ask(KVX_Parameter::RequestItemName, 1), "Flatten");
    EXPECT_EQ(ask(KVX_Parameter::RequestItemName, 2), "Unmorph");
    EXPECT_EQ(ask(KVX_Parameter::RequestItemName, 3), "ERROR");
    EXPECT_EQ(ask(KVX_Parameter::RequestItemHelp, 1), UIText(674));
    int32_t count = 0;
    EXPECT_TRUE(type->AskChoice(KVX_Parameter::RequestCount, count));
    EXPECT_EQ(count, 3);
    KVX_Parameter* depth = again.FindParameterByName("Calculate Depth By...");
    KVX_Parameter* reduce = again.FindParameterByName("Reduce...");
    EXPECT_TRUE(again.IsParameterDisabled(depth));
    EXPECT_FALSE(again.IsParameterDisabled(reduce));
    ClearEventQueues();
    EXPECT_TRUE(type->ChooseItem(1));
    EXPECT_EQ(again.TouchupType, KVX_TouchupDeformer::Flatten);
    EXPECT_EQ(TakeQueuedEventIDs(), std::vector<int32_t>{12015});
    EXPECT_FALSE(again.IsParameterDisabled(depth));
    EXPECT_TRUE(again.IsParameterDisabled(reduce));
    again.TouchupType = KVX_TouchupDeformer::Smooth;

    // Checking one box clears the other.
    KVX_Parameter* shrinking = reduce->Children[0].get();
    KVX_Parameter* spreading = reduce->Children[1].get();
    EXPECT_STREQ(shrinking->GetName(), "Shrinking");
    EXPECT_STREQ(spreading->GetName(), "Spreading");
    EXPECT_EQ(reduce->Children[2], nullptr); // no third box
    again.PreventShrinking = 1;
    again.OnParameterChanged(shrinking);
    again.PreventSpreading = 1;
    again.OnParameterChanged(spreading);
    EXPECT_EQ(again.PreventShrinking, 0);
    again.PreventShrinking = 1;
    again.OnParameterChanged(shrinking);
    EXPECT_EQ(again.PreventSpreading, 0);
    EXPECT_EQ(again.PreventShrinking, 1);

    // A press sets the deformer switch.
    NewUnion();
    Select(*Mesh(), {{12, 1.0f}});
    Press(0.0f, 0.0f);
    Driver->Release(0, 0.0f, 0.0f);
    EXPECT_TRUE(again.BehaviourFlags & KVX_Tool::DeformerSwitch);
}

// A spike at 12 (z = 1) over the flat grid, only 12 selected: each pass replaces its height by
// the mean over its four quads (itself once a quad, edge neighbours twice, corners once:
// 4 of 16 parts), the last pass by the amount's fraction.
TEST_F(TouchupBulgeTest, SmoothingRunsOnePassPerWholeUnitOfTheAmountAndThenItsFraction)
{
    KVX_TouchupDeformer& touchup = Use<KVX_TouchupDeformer>();
    NewUnion();
    Lift(12, 1.0f);
    KVX_Mesh& mesh = *Mesh();
    // 13 so weakly selected that it is not in the selected list: it must not move, or keep a delta.
    Select(mesh, {{12, 1.0f}, {13, 5e-5f}});
    touchup.SetStrength(1.25f);
    struct Case {
        float Travel; // up, x 1.25 = the amount
        float Height;
        const char* Status;
    };
    const Case cases[] = {
        {0.0f, 1.0f, "Amount = {0}"},         {0.4f, 0.625f, "Amount = {50}"}, {0.8f, 0.25f, "Amount = {100}"},
        {2.0f, 0.0390625f, "Amount = {250}"}, {-0.5f, 1.0f, "Amount = {0}"},
    };
    const std::vector<float> before = Positions(mesh);
    for (const Case& c : cases) {
        Press(0.0f, -1.0f + (c.Travel < 0 ? 1.0f : 0.0f));
        Driver->Drag(0.0f, -1.0f + (c.Travel < 0 ? 1.0f : 0.0f) + c.Travel);
        EXPECT_NEAR(PositionOf(mesh, 12)[2], c.Height, 1e-6f) << c.Status;
        EXPECT_EQ(PositionOf(mesh, 12)[0], before[36]) << c.Status;
        EXPECT_EQ(LastValues(), c.Status);
        Driver->Release(0, 0.0f, 0.0f);
        const std::vector<float> offsets = Offsets(mesh);
        EXPECT_NEAR(offsets[38], c.Height - 1.0f, 1e-6f) << c.Status;
        for (int a = 0; a < 3; ++a) EXPECT_EQ(offsets[39 + a], 0.0f) << c.Status;
        EXPECT_EQ(Positions(mesh)[39], before[39]);
        EXPECT_TRUE(DeltasAreZero(mesh));
        Undo().Undo();
    }
}

// Sideways out of the middle of the flat grid: spreading prevention keeps it there (it moves
// only along its normal, and the mean lies in its plane); on a bump, shrinking prevention keeps
// most of its height while it moves sideways, where plain smoothing flattens it.
TEST_F(TouchupBulgeTest, PreventingSpreadingOrShrinkingKeepsTheVertexInItsPlaneOrAtItsHeight)
{
    KVX_TouchupDeformer& touchup = Use<KVX_TouchupDeformer>();
    NewUnion();
    KVX_Mesh& mesh = *Mesh();
    Lift(12, 0.0f, 0.3f);
    Select(mesh, {{12, 1.0f}});
    const auto smoothed = [&](unsigned char spreading, unsigned char shrinking) {
        touchup.PreventSpreading = spreading, touchup.PreventShrinking = shrinking;
        Press(0.0f, 0.0f);
        Driver->Drag(0.0f, 1.0f); // amount 1: one full pass
        std::vector<float> p(PositionOf(mesh, 12), PositionOf(mesh, 12) + 3);
        Driver->Release(0, 0.0f, 1.0f);
        Undo().Undo();
        return p;
    };
    EXPECT_NEAR(smoothed(0, 0)[0], 0.3f * 4.0f / 16.0f, 1e-6f);
    const std::vector<float> kept = smoothed(1, 0);
    EXPECT_NEAR(kept[0], 0.3f, 1e-6f);
    EXPECT_NEAR(kept[2], 0.0f, 1e-6f);

    Lift(12, 1.0f);
    const std::vector<float> plain = smoothed(0, 0), held = smoothed(0, 1);
    EXPECT_NEAR(plain[2], 0.25f, 1e-5f);
    EXPECT_GT(held[2], 0.7f);
    EXPECT_LT(std::fabs(held[0]), 0.15f);
}

// Flatten pulls the selection onto the plane through its weighted centre facing along its
// mean normal: here z = 1/4 for the row 11, 12, 13 with 12 lifted by 1 (and 7, 17 beside it
// at half weight).
TEST_F(TouchupBulgeTest, FlattenPullsOntoThePlaneOfThePivotByTheClampedAmount)
{
    KVX_TouchupDeformer& touchup = Use<KVX_TouchupDeformer>();
    touchup.TouchupType = KVX_TouchupDeformer::Flatten;
    NewUnion();
    Lift(12, 1.0f);
    KVX_Mesh& mesh = *Mesh();
    Select(mesh, {{11, 1.0f}, {12, 1.0f}, {13, 1.0f}, {7, 0.5f}, {17, 0.5f}});
    struct Case {
        float Travel;
        float Fraction; // of the way to the plane, for weight 1
    };
    for (const Case c : {Case{1.5f, 1.0f}, Case{0.25f, 0.25f}, Case{-0.5f, 0.0f}}) {
        Press(0.0f, 0.0f);
        Driver->Drag(0.0f, c.Travel);
        const float plane = touchup.Pivot[2];
        EXPECT_NEAR(plane, 1.0f / 4.0f, 1e-6f);
        EXPECT_NEAR(std::fabs(touchup.MeanNormal[2]), 1.0f, 1e-6f);
        EXPECT_NEAR(PositionOf(mesh, 12)[2], 1.0f + c.Fraction * (plane - 1.0f), 1e-5f) << c.Travel;
        EXPECT_NEAR(PositionOf(mesh, 11)[2], c.Fraction * plane, 1e-5f) << c.Travel;
        EXPECT_NEAR(PositionOf(mesh, 7)[2], 0.5f * c.Fraction * plane, 1e-5f) << c.Travel;
        Driver->Release(0, 0.0f, c.Travel);
        Undo().Undo();
    }
}

// Unmorph pulls each vertex back along its offset in the current morph: at weight x amount
// of 1 or more the offset becomes zero; a vertex without an offset does not move.
TEST_F(TouchupBulgeTest, UnmorphTakesTheMorphOffsetBackToZero)
{
    NewUnion();
    KVX_Mesh& mesh = *Mesh();
    Select(mesh, {{12, 1.0f}, {13, 1.0f}});
    Use<KVX_MoveInPlane>();
    Stroke(0.0f, 0.0f, 0.1f, 0.0f); // 12 and 13 by 0.4 in x
    KVX_TouchupDeformer& touchup = Use<KVX_TouchupDeformer>();
    touchup.TouchupType = KVX_TouchupDeformer::Unmorph;
    Select(mesh, {{12, 1.0f}, {13, 0.5f}, {14, 1.0f}});
    const std::vector<float> before = Positions(mesh);
    Stroke(0.0f, 0.0f, 0.0f, 1.0f); // amount 1
    const std::vector<float> offsets = Offsets(mesh);
    EXPECT_EQ(offsets[36], 0.0f);
    EXPECT_NEAR(offsets[39], 0.2f, 1e-6f);
    EXPECT_EQ(offsets[42], 0.0f);
    EXPECT_NEAR(PositionOf(mesh, 12)[0], before[36] - 0.4f, 1e-6f);
    EXPECT_EQ(PositionOf(mesh, 14)[0], before[42]);
    touchup.SetStrength(3.0f); // weight x amount above 1 takes no more than the offset
    Stroke(0.0f, 0.0f, 0.0f, 1.5f);
    EXPECT_NEAR(Offsets(mesh)[39], 0.0f, 1e-6f);
    EXPECT_EQ(Offsets(mesh)[36], 0.0f);
}

// The master locked under symmetry: its passive partner stays selected (it takes its master's
// weight) but nothing may move it; with the include-mirrored flag of flatten it keeps no delta
// of its own either, so nothing unseen reaches the morph.
TEST_F(TouchupBulgeTest, APassiveVertexWhoseMasterCannotMoveKeepsNoDelta)
{
    KVX_TouchupDeformer& touchup = Use<KVX_TouchupDeformer>();
    touchup.TouchupType = KVX_TouchupDeformer::Flatten;
    NewUnion();
    Lift(12, 1.0f);
    KVX_Mesh& mesh = *Mesh();
    Managers().SymmetryManager->UseSymmetry = true;
    Managers().SymmetryManager->UpdateAllSymmetry();
    const int32_t* masters = mesh.GetActiveVertexMirrorMap1();
    ASSERT_NE(masters, nullptr);
    const int32_t active = masters[11] == 11 ? 11 : 13, passive = active == 11 ? 13 : 11;
    Select(mesh, {{active, 1.0f}, {passive, 1.0f}, {12, 1.0f}, {7, 1.0f}});
    mesh.GetVertexRecords()[active].Flags |= VertexLocked;
    mesh.SelectionChanged(true);
    const std::vector<float> before = Positions(mesh);
    Stroke(0.0f, 0.0f, 0.0f, 0.5f);
    EXPECT_NE(Positions(mesh)[3 * 12 + 2], before[3 * 12 + 2]);
    for (int a = 0; a < 3; ++a) EXPECT_EQ(Positions(mesh)[3 * size_t(passive) + a], before[3 * size_t(passive) + a]);
    const std::vector<float> offsets = Offsets(mesh);
    for (int a = 0; a < 3; ++a) EXPECT_EQ(offsets[3 * size_t(passive) + a], 0.0f);
    EXPECT_TRUE(DeltasAreZero(mesh));
}

// The bulge pushes along the normals of the press (frozen in the object's property for the
// stroke) by the travel in world units, in for a drag down; its amount shows more decimals
// the smaller a pixel is in the world.
TEST_F(TouchupBulgeTest, TheBulgeMovesAlongThePressesNormalsAndShowsMoreDecimalsZoomedIn)
{
    KVX_Bulge& bulge = Use<KVX_Bulge>();
    EXPECT_STREQ(bulge.GetName(), "Bulge  Dent Hammer");
    EXPECT_EQ(Tools().FindToolByName("Bulge  Dent Hammer"), &bulge); // hotkeys and presets find it so
    EXPECT_EQ(bulge.BehaviourFlags, 0xFE991239u);
    EXPECT_EQ(bulge.UsesInitNormals, 1);
    EXPECT_STREQ(bulge.GetParameter(0)->GetName(), "Strength");
    NewUnion();
    KVX_Mesh& mesh = *Mesh();
    Select(mesh, {{12, 1.0f}, {13, 0.5f}});
    const float normal13[3] = {mesh.GetVertexNormals().GetData()[39], mesh.GetVertexNormals().GetData()[40],
                               mesh.GetVertexNormals().GetData()[41]};
    const std::vector<float> before = Positions(mesh);
    Press(0.0f, 0.0f);
    int32_t size = 0;
    const auto* frozen = static_cast<const float*>(Object()->GetDataProperty(KVX_Deformer::InitNormalsProperty, size));
    ASSERT_NE(frozen, nullptr);
    EXPECT_EQ(size, mesh.GetVCount());
    Driver->Drag(0.0f, 0.05f);
    Driver->Drag(0.0f, 0.1f); // the surface bent by the first drag; the direction stays
    for (int a = 0; a < 3; ++a) EXPECT_NEAR(PositionOf(mesh, 13)[a] - before[39 + a], 0.5f * 0.4f * normal13[a], 1e-6f);
    EXPECT_EQ(LastValues(), "Amount = {40.0}");
    Driver->Drag(0.0f, -0.1f);
    EXPECT_NEAR(PositionOf(mesh, 13)[2] - before[41], -0.5f * 0.4f * normal13[2], 1e-6f);
    Driver->Release(0, 0.0f, -0.1f);
    EXPECT_EQ(Object()->GetDataProperty(KVX_Deformer::InitNormalsProperty, size), nullptr);
    EXPECT_EQ(size, 0);

    Main().Zoom = 0.04f;
    RefitViewToScene(&Main());
    Press(0.0f, 0.0f);
    Driver->Drag(0.0f, 0.1f);
    EXPECT_EQ(LastValues(), "Amount = {0.400}");
    Driver->Release(0, 0.0f, 0.1f);
}

// The property is overwritten in place while the vertex count stays, made anew when it
// changes, fetched (stored first) when missing and emptied for every object; a buffer that
// cannot be made is reported.
TEST_F(TouchupBulgeTest, TheFrozenNormalsLiveInTheObjectsPropertyFromPressToRelease)
{
    KVX_Bulge& bulge = Use<KVX_Bulge>();
    KVX_Object& object = *Object();
    int32_t size = 0;
    bulge.StoreInitNormals(&object);
    void* first = object.GetDataProperty(KVX_Deformer::InitNormalsProperty, size);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(size, 25);
    EXPECT_EQ(std::memcmp(first, Mesh()->GetVertexNormals().GetData(), 25 * 12), 0);
    bulge.StoreInitNormals(&object);
    EXPECT_EQ(object.GetDataProperty(KVX_Deformer::InitNormalsProperty, size), first);
    MakeFlatGrid(*Mesh(), 2, 1.0f);
    bulge.StoreInitNormals(&object);
    EXPECT_EQ(size = 0, 0);
    object.GetDataProperty(KVX_Deformer::InitNormalsProperty, size);
    EXPECT_EQ(size, 9);
    bulge.ClearInitNormals();
    EXPECT_EQ(object.GetDataProperty(KVX_Deformer::InitNormalsProperty, size), nullptr);
    bulge.FetchInitNormals(&object);
    EXPECT_NE(bulge.TempInitNormals, nullptr);
    bulge.ClearInitNormals();

    SetMemAllocFailHook([](size_t) { return true; });
    bulge.FetchInitNormals(&object);
    SetMemAllocFailHook(nullptr);
    EXPECT_EQ(bulge.TempInitNormals, nullptr);
    EXPECT_TRUE(Shown("! TempInitNormals is NULL"));
}
