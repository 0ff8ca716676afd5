/*
 * Simulated presses, drags and releases drive the object move, rotate and scale tools over two
 * small grids, and the results are read back from the meshes, the message lines, the event queue
 * and the undo list. The fixture builds a scene in which each grid can be hit on its own while the
 * viewport centre lies in the gap between them. A press first settles the selection, and the drag
 * then transforms what is selected, so most tests click before they drag. Time is part of the
 * input: SceneNow has to advance before a small drag counts.
 */
#include "tools/KVX_Transform.h"

#include "NavigatorScene.h"
#include "core/KVX_Application.h"
#include "core/KVX_UndoManager.h"
#include "foundation/TWEMStopwatch.h"
#include "foundation/VirtualMemory.h"
#include "foundation/WEMEvent.h"
#include "tools/KVX_Parameter.h"
#include "tools/KVX_ToolDrawList.h"

#include <cmath>
#include <vector>

// Two 2 x 2 grids side by side: A (the current object) around x = -1.5, B around 1.5.
class TransformTest : public NavigatorScene {
protected:
    TransformTest()
    {
        // Selection records park their weights in the store.
        VirtualMemoryInit();
        KVX_ObjectManager& objects = *Managers().ObjectManager;
        A = objects.GetCurrentObject();
        // With a half size of 1 this grid covers x from -2.5 to -0.5 and B covers 0.5 to 2.5. The
        // gap of one unit between them lets a press at (0, 0) miss both and so keep a multiple
        // selection.
        MakeFlatGrid(*A->Mesh, 2, 1.0f, 0.0f, -1.5f);
        B = objects.NewObject();
        MakeFlatGrid(B->CreateMesh(), 2, 1.0f, 0.0f, 1.5f);
        for (KVX_Object* o : {A, B}) {
            o->Mesh->RecomputeNormals(false);
            o->Mesh->UpdateBounds();
            o->Mesh->UpdateTransform();
            objects.ObjectChanged(o, false, true);
        }
        // The scene bounds are computed once both grids are in place, and the view is refitted
        // after that; the other order would fit it to bounds that lack the new grids.
        objects.ComputeBounds();
        RefitViewToScene(&Main());
        // Steps left by the set-up would make CanUndo true in the locked viewport test, which
        // expects an empty list.
        Managers().UndoManager->ClearUndoList();
    }
    ~TransformTest() override
    {
        // The undo and redo records hold weights in the store, so both lists are emptied before it
        // shuts down. This destructor runs before the base class's, while the managers can still
        // be reached.
        Managers().UndoManager->ClearUndoList();
        Managers().UndoManager->ClearRedoList();
        VirtualMemoryShutdown();
    }

    // Entries 4, 5 and 6 of the shared list are move, rotate and scale. The cast is unchecked, so
    // a change in the list's order has to be followed here; the name checks in the first test
    // would show it.
    KVX_Transform& Tool(int i) { return *static_cast<KVX_Transform*>((*Tools().NavigateTransformTools)[4 + i]); }
    // A viewport point over A or B.
    static constexpr float OverA = -0.375f, OverB = 0.375f;

    void Click(float x, float y = 0.0f)
    {
        // No drag and no clock step come between the two calls, so a click can change the
        // selection but moves nothing.
        Driver->Press(0, x, y);
        Driver->Release(0, x, y);
    }
    // Press, then drags past the gate to (x, y).
    void DragTo(float ax, float ay, float x, float y)
    {
        Driver->Press(0, ax, ay);
        // One second on the clock opens the gate whatever the distance. The button stays down
        // afterwards so that tests can inspect the running drag; the caller makes the release.
        SceneNow += 1.0;
        Driver->Drag(x, y);
    }
    int Selected(KVX_Object* o) { return o->Mesh->GetSelectedVertexCount(); }
    static void WorldCentre(const KVX_Mesh& m, float* out)
    {
        // Rotation is left out, so this gives the true centre only for a mesh that turns about its
        // own box centre. For A at the start it is (-2.5 + -0.5) * 0.5 * 1 + 0 = -1.5.
        for (int a = 0; a < 3; ++a) out[a] = (m.BaseBoxMin[a] + m.BaseBoxMax[a]) * 0.5f * m.Scale[a] + m.Position[a];
    }

    KVX_Object* A = nullptr;
    KVX_Object* B = nullptr;
};

TEST_F(TransformTest, ThePressSelectsTheClickedObjectWithShiftAddingAndAltTogglingOff)
{
    UseTool(Tool(0));
    EXPECT_STREQ(Tool(0).GetName(), "Move Object");
    EXPECT_STREQ(Tool(1).GetName(), "Rotate Object");
    EXPECT_STREQ(Tool(2).GetName(), "Scale Object");
    const int all = A->Mesh->GetVCount();
    Click(OverA);
    EXPECT_EQ(Selected(A), all);
    EXPECT_EQ(Selected(B), 0);
    // Without a key the click replaces the selection, so A is dropped as B is taken.
    Click(OverB);
    EXPECT_EQ(Selected(A), 0);
    EXPECT_EQ(Selected(B), all);
    Driver->Keys.Press(platform::Key::Shift);
    Click(OverA);
    Driver->Keys.Release(platform::Key::Shift);
    EXPECT_EQ(Selected(A), all);
    EXPECT_EQ(Selected(B), all);
    Click(0.95f, 0.95f); // empty space keeps the selection
    EXPECT_EQ(Selected(A), all);
    EXPECT_EQ(Selected(B), all);
    Driver->Keys.Press(platform::Key::Alt);
    Click(OverB);
    EXPECT_EQ(Selected(B), 0);
    EXPECT_EQ(Selected(A), all);

    // In polygon mode a wholly selected object toggles off too: polygons are counted
    // against the visible polygons, not the vertices.
    Engine.App->SelectionMode = 1;
    // Alt is still held and B is unselected at this point, so this click turns it on and the next
    // one turns it off: Alt toggles both ways.
    Click(OverB);
    EXPECT_GT(B->Mesh->GetSelectedPolygonCount(), 0);
    Click(OverB);
    EXPECT_EQ(B->Mesh->GetSelectedPolygonCount(), 0);
    Driver->Keys.Release(platform::Key::Alt);
    Engine.App->SelectionMode = 0;
}

TEST_F(TransformTest, ShortDragsChangeNothingAndEachDragStartsFromThePressCopies)
{
    UseTool(Tool(0));
    Click(OverA);
    Driver->Press(0, OverA, 0.0f);
    // The viewport runs from -1 to 1 over 800 pixels, so a pixel is 2 / 800 and four of them are 8
    // / 800 = 0.01.
    const float fourPixels = 8.0f / 800.0f;
    EXPECT_FALSE(Driver->Drag(OverA + fourPixels, 0.0f));
    EXPECT_FLOAT_EQ(A->Mesh->Position[0], 0.0f);
    // The distance stays the same and only the clock moves, which shows that elapsed time alone
    // can open the gate.
    SceneNow += 0.5;
    EXPECT_TRUE(Driver->Drag(OverA + fourPixels, 0.0f));
    EXPECT_GT(A->Mesh->Position[0], 0.0f);
    // Back at the press point: the start again.
    Driver->Drag(OverA, 0.0f);
    EXPECT_FLOAT_EQ(A->Mesh->Position[0], 0.0f);
    Driver->Release(0, OverA, 0.0f);
    EXPECT_EQ(Views().ViewChanging, 0);
}

TEST_F(TransformTest, MoveGoesInTheViewPlaneOrInDepthAndTheDetailsNameTheDisplacement)
{
    UseTool(Tool(0));
    Click(OverA);
    // The effective zoom converts viewport units to world units: 0.5 across is 0.5 * k. Vertical
    // distances take the aspect as a further factor.
    const float k = Main().GetEffectiveZoom();
    DragTo(OverA, 0.0f, OverA + 0.5f, 0.25f);
    EXPECT_NEAR(A->Mesh->Position[0], 0.5f * k, 1e-5f);
    EXPECT_NEAR(A->Mesh->Position[1], 0.25f * k * Main().Aspect, 1e-5f);
    EXPECT_FLOAT_EQ(B->Mesh->Position[0], 0.0f);
    EXPECT_EQ(Views().ViewChanging, 1);
    ASSERT_FALSE(Lines().empty());
    // A result of 0 from rfind with start position 0 means that the line begins with this text.
    EXPECT_EQ(Lines().back().rfind("- [b]Displacement[/b] = {", 0), 0u) << Lines().back();
    EXPECT_NE(Lines().back().find("\n[b]Position[/b] - {"), std::string::npos);
    Driver->Release(0, OverA + 0.5f, 0.25f);

    Tool(0).Depth = 1;
    DragTo(OverA, 0.0f, OverA + 0.3f, 0.2f); // the horizontal part is ignored
    // X still holds the first drag's result, because the second drag starts from where that one
    // ended. A press that misses the moved object still drags it, since empty space keeps the
    // selection.
    EXPECT_NEAR(A->Mesh->Position[0], 0.5f * k, 1e-5f);
    EXPECT_NEAR(A->Mesh->Position[2], 0.2f * k * Main().Aspect, 1e-5f);
    Driver->Release(0, OverA + 0.3f, 0.2f);
    Tool(0).Depth = 0;
}

TEST_F(TransformTest, SeveralObjectsRotateRigidlyAboutTheirCommonCentreInATurnedView)
{
    Driver->Keys.Press(platform::Key::Shift);
    UseTool(Tool(0));
    Click(OverA);
    Click(OverB);
    Driver->Keys.Release(platform::Key::Shift);
    // A view turned about two axes.
    const TWEMMatrix4 view = TurnedView(0.6f);
    Main().ForceViewMatrix(view.m);
    RefitViewToScene(&Main());

    UseTool(Tool(1));
    float before[2][3];
    WorldCentre(*A->Mesh, before[0]);
    WorldCentre(*B->Mesh, before[1]);
    // The press falls in the gap between the grids, so both stay selected and turn together.
    DragTo(0.0f, 0.0f, 0.3f, -0.2f);
    Driver->Release(0, 0.3f, -0.2f);
    float after[2][3];
    WorldCentre(*A->Mesh, after[0]);
    WorldCentre(*B->Mesh, after[1]);
    // The common centre stays; each offset from it turns by the objects' own rotation.
    for (int a = 0; a < 3; ++a) EXPECT_NEAR(after[0][a] + after[1][a], before[0][a] + before[1][a], 1e-4f) << a;
    const TWEMMatrix4& r = A->Mesh->Rotation;
    EXPECT_TRUE(r.Equals(B->Mesh->Rotation, 1e-6f));
    // Without this check a drag that did nothing would satisfy the comparisons around it.
    EXPECT_FALSE(r.IsIdentity(1e-3f));
    float offset[3];
    // Taking the difference of the two centres cancels the common centre, leaving only the part
    // that the rotation has to turn.
    for (int a = 0; a < 3; ++a) offset[a] = before[0][a] - before[1][a];
    for (int col = 0; col < 3; ++col) {
        // Vectors are rows here, so component col takes m[col], m[4 + col] and m[8 + col].
        const float turned = offset[0] * r.m[col] + offset[1] * r.m[4 + col] + offset[2] * r.m[8 + col];
        EXPECT_NEAR(after[0][col] - after[1][col], turned, 1e-4f) << col;
    }
    ASSERT_FALSE(Lines().empty());
    EXPECT_EQ(Lines().back().rfind("- [b]Angle[/b] = {", 0), 0u) << Lines().back();
}

TEST_F(TransformTest, ScaleSpreadsSeveralObjectsFromTheirMeanAndNeverGoesBelowOnePercent)
{
    Driver->Keys.Press(platform::Key::Shift);
    UseTool(Tool(2));
    Click(OverA);
    Click(OverB);
    Driver->Keys.Release(platform::Key::Shift);
    // The mean of -1 and 3 is 1. Tripling the distances from it puts A at 1 + 3 * -2 = -5 and B at
    // 1 + 3 * 2 = 7.
    A->Mesh->Position[0] = -1.0f;
    B->Mesh->Position[0] = 3.0f;
    // The default toggles: only the vertical drag counts, by the full height: three times.
    DragTo(0.0f, -1.0f, 0.7f, 1.0f);
    for (KVX_Object* o : {A, B})
        for (int a = 0; a < 3; ++a) EXPECT_FLOAT_EQ(o->Mesh->Scale[a], 3.0f);
    EXPECT_FLOAT_EQ(A->Mesh->Position[0], 1.0f + 3.0f * (-1.0f - 1.0f));
    EXPECT_FLOAT_EQ(B->Mesh->Position[0], 1.0f + 3.0f * (3.0f - 1.0f));
    // The pointer is now 8 below the press point, far past the distance that would shrink the
    // objects to nothing, so the floor of 0.01 applies.
    Driver->Drag(0.0f, -9.0f);
    EXPECT_FLOAT_EQ(A->Mesh->Scale[0], 0.01f);
    Driver->Release(0, 0.0f, -9.0f);

    // A single target keeps its position. A is put back where the click finds it.
    A->Mesh->Scale[0] = A->Mesh->Scale[1] = A->Mesh->Scale[2] = 1.0f;
    A->Mesh->Position[0] = 0.0f;
    A->Mesh->UpdateTransform();
    Managers().ObjectManager->ObjectChanged(A, false, true);
    // Without Shift this also deselects B. A lone target is its own mean, so spreading from the
    // mean leaves it in place.
    Click(OverA);
    const float x = A->Mesh->Position[0];
    DragTo(0.0f, 0.0f, 0.0f, 0.5f);
    EXPECT_FLOAT_EQ(A->Mesh->Position[0], x);
    EXPECT_NE(Lines().back().find("\n[b]Scale[/b] - {"), std::string::npos);
    Driver->Release(0, 0.0f, 0.5f);
}

TEST_F(TransformTest, OneUndoStepRestoresTransformsAndSelection)
{
    UseTool(Tool(0));
    Click(OverA);
    // The click's own selection step is removed, so the single Undo below can only take back the
    // drag.
    Managers().UndoManager->ClearUndoList();
    Engine.App->RepaintCount += 1; // a new action
    DragTo(OverB, 0.0f, OverB + 0.4f, 0.0f);
    Driver->Release(0, OverB + 0.4f, 0.0f);
    ASSERT_GT(B->Mesh->Position[0], 0.0f);
    // The press has to have moved the selection from A to B, otherwise finding A selected after
    // the undo would prove nothing.
    ASSERT_EQ(Selected(A), 0);
    Managers().UndoManager->Undo();
    EXPECT_FLOAT_EQ(B->Mesh->Position[0], 0.0f);
    EXPECT_EQ(Selected(A), A->Mesh->GetVCount());
    EXPECT_EQ(Selected(B), 0);
}

TEST_F(TransformTest, ALockedViewportOnlyWarnsAndTheResetRowPutsThingsBack)
{
    UseTool(Tool(0));
    Main().LockView();
    TakeQueuedEventIDs();
    // The tool is called directly instead of through the driver, so its own check of the lock is
    // what answers.
    EXPECT_TRUE(Tool(0).OnMouse(Mesh(), &Main(), 0, 0, OverA, 0.0f));
    EXPECT_EQ(TakeQueuedEventIDs(), std::vector<int32_t>{7016});
    EXPECT_FALSE(Managers().UndoManager->CanUndo());
    EXPECT_EQ(Selected(A), 0);
    Main().UnlockView();

    WEMEvent reset(1);
    Lines().clear();
    EXPECT_TRUE(HandleTransformReset(&reset));
    EXPECT_EQ(Lines().back(), "! Please select at least one object in the viewport");
    Click(OverA);
    A->Mesh->Position[0] = 2.0f;
    A->Mesh->Scale[1] = 4.0f;
    A->Mesh->Rotation.m[1] = 0.5f;
    // Only the combined effect of the three numbers is checked: position, scale and rotation are
    // all back at their defaults.
    for (int32_t number : {1, 2, 3}) {
        WEMEvent event(number);
        EXPECT_TRUE(HandleTransformReset(&event));
    }
    EXPECT_FLOAT_EQ(A->Mesh->Position[0], 0.0f);
    EXPECT_FLOAT_EQ(A->Mesh->Scale[1], 1.0f);
    EXPECT_TRUE(A->Mesh->Rotation.IsIdentity(0.0f));
    // The row's buttons carry the handler and their numbers.
    Tool(0).ClearParameters();
    // The list is emptied first so that the lookup finds a freshly built row. Its children count
    // from 0 and their numbers from 1, so Children[2] carries 3.
    Tool(0).RebuildParameters();
    const KVX_Parameter* row = Tool(0).FindParameterByNameNoCase("Reset");
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->Children[2]->IntValue, 3);
    EXPECT_EQ(row->Children[0]->Handler, &HandleTransformReset);
}

TEST_F(TransformTest, TheBoxesOfTheMovingObjectsAreDrawnBlackThenWhite)
{
    UseTool(Tool(0));
    Click(OverA);
    // The button is held without any drag, so the boxes show from the press on.
    Driver->Press(0, OverA, 0.0f);
    KVX_ToolDrawList list(800, 600);
    ASSERT_TRUE(Driver->DrawOverlay(list, OverA, 0.0f));
    std::vector<float> widths;
    int loops = 0;
    for (const KVX_DrawCommand& c : list.GetCommands()) {
        if (c.Op == KVX_DrawOp::LineWidth) widths.push_back(c.V[0]);
        if (c.Op == KVX_DrawOp::Begin && c.Primitive == KVX_DrawPrimitive::LineLoop) ++loops;
    }
    EXPECT_EQ(loops, 4); // two rectangles, two passes, one target
    ASSERT_GE(widths.size(), 2u);
    // The wide pass comes first, so the narrow one leaves a border of it visible on both sides.
    EXPECT_EQ(widths[0], 3.0f);
    EXPECT_EQ(widths[1], 1.0f);
    Driver->Release(0, OverA, 0.0f);
}
