// The viewport manager: the scene box, the current viewport, special views and flashes,
// display modes, the layout, the colour commands and the reset presets.
//
// Map of this file:
//   scene box
//   current viewport
//   redraws and layout
//   special views and flashes
//   display modes
//   colours
//   render states
#include "Renderer/Renderer4/KVX_Renderer4.h"
#include "Renderer/Renderer4/KVX_Renderer4State.h"
#include "brushes/KVX_BrushTileManager.h"
#include "core/KVX_Application.h"
#include "core/KVX_WorkerManager.h"
#include "foundation/DisplayListCounter.h"
#include "foundation/EventQueue.h"
#include "foundation/TWEMMatrix4.h"
#include "foundation/TWEMStopwatch.h"
#include "foundation/TWEMSystem.h"
#include "foundation/TWEMTiledImage.h"
#include "materials/KVX_Layer.h"
#include "materials/KVX_LayerGroup.h"
#include "materials/KVX_MapManager.h"
#include "materials/TWEMMaterialChannel.h"
#include "materials/TWEMMaterialMapSource.h"
#include "mesh/WEMPolyMesh2.h"
#include "scene/KVX_CullingManager.h"
#include "scene/KVX_Mesh.h"
#include "scene/KVX_Object.h"
#include "scene/KVX_ObjectManager.h"
#include "scene/KVX_Viewport.h"
#include "scene/KVX_ViewportManager.h"
#include "tests/support/ScriptedWindowHost.h"
#include "tests/support/TestEngine.h"
#include "tools/KVX_Tool.h"
#include "tools/KVX_ToolManager.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace viewport_manager_test {

// The status callbacks are plain function pointers without a context argument, so the lines are
// collected at namespace level. SetUp empties the list, because it outlives each fixture.
std::vector<std::string> StatusLines;
void RecordStatus(const char* text) { StatusLines.emplace_back(text); }

// The scripted time in seconds. It is not reset between tests, so a test sets Now before it
// installs ScriptedClock with SetTimeSource.
double Now = 0.0;
double ScriptedClock() { return Now; }

// No tool class exists; this one records what the manager tells the current tool.
class RecordingTool : public KVX_Tool {
public:
    void OnViewportChanged(KVX_Viewport* oldViewport, KVX_Viewport* newViewport) override
    {
        Calls.emplace_back(oldViewport, newViewport);
    }
    // One pair of old and new viewport per call, in call order. A null second entry means the tool
    // was told of no new viewport.
    std::vector<std::pair<KVX_Viewport*, KVX_Viewport*>> Calls;
};

// Joins a test engine with a scripted window, a recording tool and a list of status lines, so a
// test can check each channel through which the viewport manager reports a change: events, tool
// calls, status text and redraw requests.
class ViewportManagerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The fixture's members, the engine among them, are built before SetUp runs. Clearing here
        // drops events posted up to now, so TakeEvents returns what the test itself caused.
        ClearEventQueues();
        StatusLines.clear();
        WEMSystem().SetStatusCallback(&RecordStatus);
        // Both callbacks feed the same list, so a line reported as a repeat is recorded too. A
        // test that expects no status line therefore covers both ways.
        WEMSystem().SetStatusRepeatCallback(&RecordStatus);
        Managers().ToolManager->CurrentTool = &Tool;
    }
    void TearDown() override
    {
        // Tool is declared after Engine and so is destroyed before it. The tool manager must let
        // go of the pointer here, or it would hold a dead tool while the engine shuts down.
        Managers().ToolManager->CurrentTool = nullptr;
        WEMSystem().SetStatusCallback(nullptr);
        WEMSystem().SetStatusRepeatCallback(nullptr);
        // Tests that script the time leave ScriptedClock installed; the null source takes it out
        // again for the next test.
        SetTimeSource(nullptr);
    }

    KVX_WorkerManager& Managers() { return *Engine.Managers; }
    KVX_Viewport* Viewport(int i) { return Views.GetViewport(i); }

    // Every waiting event number, in order; the queue is empty afterwards.
    static std::vector<int32_t> TakeEvents()
    {
        std::vector<int32_t> ids;
        while (std::unique_ptr<WEMEvent> event = PopEvent()) ids.push_back(event->GetID());
        return ids;
    }

    // Brings PendingRedraw to 0 in the four viewports, so a later value of 2 can only come from
    // the step under test.
    void ClearRedraws()
    {
        for (int i = 0; i < KVX_ViewportManager::ViewportCount; ++i) Viewport(i)->ClearRedrawRequest();
    }

    // An object whose mesh box (the box of its shown vertices) is given, placed by world.
    KVX_Object* AddObject(const std::array<float, 3>& boxMin, const std::array<float, 3>& boxMax,
                          const TWEMMatrix4& world)
    {
        // The raw pointer goes to the object manager and no test deletes it afterwards. Callers
        // keep the returned pointer only to read the matrix or to report a change.
        auto* object = new KVX_Object();
        object->Mesh = std::make_unique<KVX_Mesh>(object);
        // The box is written straight into the mesh, so no vertices are needed. It stays in object
        // space; world is what places it in the scene.
        for (int a = 0; a < 3; ++a) {
            object->Mesh->DeformedBoxMin[a] = boxMin[size_t(a)];
            object->Mesh->DeformedBoxMax[a] = boxMax[size_t(a)];
        }
        object->ObjectToWorldMatrix = world;
        Managers().ObjectManager->AddObject(object, nullptr);
        return object;
    }

    static TWEMMatrix4 Identity()
    {
        TWEMMatrix4 m;
        m.SetIdentity();
        return m;
    }

    // The order of these members matters: Views refers to a manager that Engine owns, so Engine
    // has to be built first and is destroyed last.
    TestEngine Engine;
    ScriptedWindowHost Window{0, 0};
    KVX_ViewportManager& Views = *Engine.Managers->ViewportManager;
    RecordingTool Tool;
};

// The expected values hold the three minimums first and then the three maximums, so axis a is
// compared with entries a and 3 + a.
void ExpectBox(const float* min, const float* max, const std::array<float, 6>& expected)
{
    for (int a = 0; a < 3; ++a) {
        EXPECT_FLOAT_EQ(min[a], expected[size_t(a)]) << "min " << a;
        EXPECT_FLOAT_EQ(max[a], expected[size_t(3 + a)]) << "max " << a;
    }
}

// ==== scene box ====

TEST_F(ViewportManagerTest, SceneBoundsAreTheUnitCubeWithoutObjectsAndGrowAPointToEdgeOne)
{
    float min[3], max[3];
    Views.GetSceneBounds(Viewport(0), min, max);
    ExpectBox(min, max, {-1, -1, -1, 1, 1, 1});

    // An object without a mesh adds nothing.
    Managers().ObjectManager->AddObject(new KVX_Object(), nullptr);
    TWEMMatrix4 moved = Identity();
    // The box is the single point (2, 3, 4), which the translation moves to (3, 3, 4). Half a unit
    // on each side gives 2.5 to 3.5 in x and y and 3.5 to 4.5 in z. The unit cube of the empty
    // scene is not joined in, or the minimums would be -1.
    moved.SetTranslation(1.0f, 0.0f, 0.0f);
    AddObject({2, 3, 4}, {2, 3, 4}, moved);
    Views.GetSceneBounds(Viewport(0), min, max);
    ExpectBox(min, max, {2.5f, 2.5f, 3.5f, 3.5f, 3.5f, 4.5f});
}

TEST_F(ViewportManagerTest, SceneBoundsHoldEveryCornerOfARotatedBoxAndJoinTheObjects)
{
    TWEMMatrix4 turned;
    float quaternion[4], axis[3] = {0.0f, 0.0f, 1.0f};
    // A turn of 45 degrees about z is a case where transforming just the minimum and maximum
    // corners gives too small a box.
    QuaternionFromAxisAngle(quaternion, axis, 45.0f);
    turned.FromQuaternion(quaternion);
    const std::array<float, 3> lo{0, 0, 0}, hi{2, 1, 1};
    KVX_Object* object = AddObject(lo, hi, turned);

    float min[3], max[3];
    Views.GetSceneBounds(Viewport(0), min, max);
    for (int corner = 0; corner < 8; ++corner) {
        // The three bits of corner choose between lo and hi for x, y and z. Corner 5, for example,
        // is binary 101 and gives (2, 0, 1).
        const float p[3] = {(corner & 1) ? hi[0] : lo[0], (corner & 2) ? hi[1] : lo[1], (corner & 4) ? hi[2] : lo[2]};
        const float* m = object->ObjectToWorldMatrix.m;
        for (int c = 0; c < 3; ++c) {
            // The point is a row vector multiplied from the left: the rows of m at 0, 4 and 8 hold
            // the turned axes, and the translation sits in elements 12 to 14.
            const float w = p[0] * m[c] + p[1] * m[4 + c] + p[2] * m[8 + c] + m[12 + c];
            EXPECT_LE(min[c], w + 1e-5f) << "corner " << corner << " axis " << c;
            EXPECT_GE(max[c], w - 1e-5f) << "corner " << corner << " axis " << c;
        }
    }
    // (0, 1, 0) turns to x = -0.707, beyond the images of the two extreme corners.
    EXPECT_NEAR(min[0], -0.7071f, 1e-3f);

    // The second box extends the first to x = -5 while the rest of the bounds must survive. The
    // largest y still comes from the turned corner (2, 1): (2 + 1) * 0.7071 = 2.1213.
    AddObject({-5, 0, 0}, {-4, 0, 0}, Identity());
    Views.GetSceneBounds(Viewport(0), min, max);
    EXPECT_FLOAT_EQ(min[0], -5.0f);
    EXPECT_FLOAT_EQ(min[2], 0.0f);
    EXPECT_NEAR(max[1], 2.1213f, 1e-3f);
}

// ==== current viewport ====

TEST_F(ViewportManagerTest, SetCurrentViewportIndexSwitchesWithinRangeAndOnlyTellsTheToolOutside)
{
    // The counter is read before the switch and compared by growth, so the test does not depend on
    // how often the culler was invalidated during set-up.
    const uint32_t culling = Managers().CullingManager->GetInvalidationCount();
    Views.SetCurrentViewportIndex(2);
    EXPECT_EQ(Views.GetCurrentViewportIndex(), 2);
    EXPECT_TRUE(IsCurrentViewMatrix(Viewport(2)->ModelViewProjection.m));
    EXPECT_GT(Managers().CullingManager->GetInvalidationCount(), culling);
    // The comparison covers the order as well as the numbers. TakeEvents also empties the queue,
    // so the loop below can demand that an index outside the range posts nothing.
    EXPECT_EQ(TakeEvents(), (std::vector<int32_t>{15007, 7033}));
    ASSERT_EQ(Tool.Calls.size(), 1u);
    EXPECT_EQ(Tool.Calls[0], std::make_pair(Viewport(0), Viewport(2)));

    // The manager has four viewports, so 4 is the first index past the end; 7 and -1 lie further
    // out on either side.
    for (int outside : {7, -1, 4}) {
        Tool.Calls.clear();
        Views.SetCurrentViewportIndex(outside);
        EXPECT_EQ(Views.GetCurrentViewportIndex(), 2) << outside;
        EXPECT_TRUE(IsCurrentViewMatrix(Viewport(2)->ModelViewProjection.m)) << outside;
        EXPECT_TRUE(TakeEvents().empty()) << outside;
        ASSERT_EQ(Tool.Calls.size(), 1u) << outside;
        // For an index outside the range the tool is told that viewport 2 gives way to null,
        // although viewport 2 stays current. A tool must therefore not take this call as proof
        // that the current viewport changed.
        EXPECT_EQ(Tool.Calls[0], std::make_pair(Viewport(2), static_cast<KVX_Viewport*>(nullptr))) << outside;
    }
}

TEST_F(ViewportManagerTest, SetCurrentViewportIgnoresTheCurrentOneAndTreatsAStrangerAsTheMain)
{
    // Viewport 0 is current from the start, so setting it again must have no effect: no event and
    // no call to the tool.
    Views.SetCurrentViewport(Viewport(0));
    EXPECT_TRUE(TakeEvents().empty());
    EXPECT_TRUE(Tool.Calls.empty());

    ClearRedraws();
    Views.SetCurrentViewport(Viewport(3));
    EXPECT_EQ(Views.GetCurrentViewportIndex(), 3);
    EXPECT_TRUE(IsCurrentViewMatrix(Viewport(3)->ModelViewProjection.m));
    EXPECT_EQ(TakeEvents(), (std::vector<int32_t>{15007, 7033}));
    ASSERT_EQ(Tool.Calls.size(), 1u);
    EXPECT_EQ(Tool.Calls[0], std::make_pair(Viewport(0), Viewport(3)));

    // This viewport does not belong to the manager, so it has no index there. Index 0 is used in
    // its place.
    KVX_Viewport stranger;
    Views.SetCurrentViewport(&stranger);
    EXPECT_EQ(Views.GetCurrentViewportIndex(), 0);
    // Going back to viewport 3 first makes the fallback for null visible; from viewport 0 the
    // index would be 0 in any case.
    Views.SetCurrentViewport(Viewport(3));
    Views.SetCurrentViewport(nullptr);
    EXPECT_EQ(Views.GetCurrentViewportIndex(), 0);
    EXPECT_TRUE(IsCurrentViewMatrix(Viewport(0)->ModelViewProjection.m));
}

TEST_F(ViewportManagerTest, DestroyingTheManagerLeavesTheCullerNoMatrixOfItsViewports)
{
    // A second manager beside the engine's own: building it makes the matrix of its viewport 0 the
    // current one, which would dangle once that viewport is gone.
    auto own = std::make_unique<KVX_ViewportManager>();
    EXPECT_TRUE(IsCurrentViewMatrix(own->GetViewport(0)->ModelViewProjection.m));
    own.reset();
    float unused[16];
    // After the destruction no matrix is current. The culler does not go back to the one the
    // engine's manager had set before.
    EXPECT_FALSE(CopyCurrentViewMatrix(unused));
}

// ==== redraws and layout ====

TEST_F(ViewportManagerTest, RedrawViewportFitsTheProjectionAndMakesTheBrushTileStale)
{
    KVX_Viewport* v = Viewport(1);
    v->ClearRedrawRequest();
    // With both planes at 0 the depth range is empty, so Near < Far afterwards shows that
    // RedrawViewport fitted the projection.
    v->Near = v->Far = 0.0f;
    Managers().BrushTileManager->TilePrepared = 1;
    Views.RedrawViewport(v);
    EXPECT_EQ(v->PendingRedraw, 2);
    EXPECT_EQ(Managers().BrushTileManager->TilePrepared, 0);
    EXPECT_LT(v->Near, v->Far);
    // A null viewport is accepted; the call only has to return.
    Views.RedrawViewport(nullptr);
}

TEST_F(ViewportManagerTest, ChangeViewportSetupForgetsTheMaximizedPanelAndRestoresPresetsForLayoutFive)
{
    // Viewport 0 gets auto view and viewport 1 loses it, the reverse of what layout 5 gives them.
    // Layout 2 must keep both settings, and layout 5 must turn both round.
    Viewport(0)->SetAutoView(true);
    Viewport(1)->UnlockView();
    Viewport(1)->SetFrontView(false);
    Views.ChangeViewportSetup(2);
    EXPECT_EQ(Views.GetViewportConfiguration(), 2u);
    EXPECT_EQ(Window.MaximizedPanelResets, 1);
    EXPECT_TRUE(Viewport(0)->IsAutoView());
    EXPECT_FALSE(Viewport(1)->IsAutoView());
    EXPECT_EQ(TakeEvents(), (std::vector<int32_t>{15007, 7018}));

    Views.ChangeViewportSetup(5);
    EXPECT_EQ(Window.MaximizedPanelResets, 2);
    EXPECT_FALSE(Viewport(0)->IsAutoView());
    TWEMMatrix4 top;
    Engine.App->GetTopViewMatrix(top.m);
    // The tolerance of 0 demands an exact copy of the preset matrix, not a rotation that merely
    // comes close to it.
    EXPECT_TRUE(Viewport(1)->RotationMatrix.Equals(top, 0.0f));
    for (int i = 1; i < KVX_ViewportManager::ViewportCount; ++i) EXPECT_TRUE(Viewport(i)->IsAutoView()) << i;
    EXPECT_EQ(TakeEvents(), (std::vector<int32_t>{15007, 7018}));

    // Numbers from hotkeys and presets that name no layout change nothing.
    for (int refused : {-1, 6, 1000}) {
        EXPECT_FALSE(Views.ChangeViewportSetup(refused)) << refused;
        EXPECT_EQ(Views.GetViewportConfiguration(), 5u) << refused;
    }
    // The count is still 2 from the accepted layouts 2 and 5, so the refused numbers did not reset
    // the maximized panel either.
    EXPECT_EQ(Window.MaximizedPanelResets, 2);
    EXPECT_TRUE(TakeEvents().empty());
}

TEST_F(ViewportManagerTest, ResetGivesPresetsLocksAndTheMainViewportsDisplaySettingsToTheAuxViewports)
{
    for (int i = 0; i < KVX_ViewportManager::ViewportCount; ++i) {
        KVX_Viewport* v = Viewport(i);
        v->UnlockView();
        v->SetRightView(i != 0);
        // UseViewportDefault starts set in viewport 0 and clear in the others, which is the
        // opposite of the state after the reset. Neither side can pass by keeping its old flag.
        v->GetDisplaySettings().DisplayFlags = KVX_Layer::WireFrame | (i == 0 ? KVX_Layer::UseViewportDefault : 0);
        v->GetDisplaySettings().Color[0] = 0.1f;
    }
    Views.ToggleSpecialViewMode(2);
    Views.WireframeColor[1] = 1.0f;

    Views.ResetToDefaults();

    EXPECT_EQ(Views.SpecialViewMode, 0);
    EXPECT_EQ(Views.WireframeColor[1], 0.0f);
    using Getter = void (KVX_Application::*)(float*) const;
    // The index of a preset is the index of its viewport: front for the main one, then top, left
    // and back.
    const Getter presets[] = {&KVX_Application::GetFrontViewMatrix, &KVX_Application::GetTopViewMatrix,
                              &KVX_Application::GetLeftViewMatrix, &KVX_Application::GetBackViewMatrix};
    for (int i = 0; i < KVX_ViewportManager::ViewportCount; ++i) {
        const KVX_Viewport* v = Viewport(i);
        TWEMMatrix4 preset;
        (Engine.App->*presets[i])(preset.m);
        EXPECT_TRUE(v->RotationMatrix.Equals(preset, 0.0f)) << i;
        EXPECT_TRUE(v->DefaultRotationMatrix.Equals(preset, 0.0f)) << i;
        EXPECT_EQ(v->IsAutoView(), i != 0) << i;
        EXPECT_EQ(v->ViewLocked != 0, i != 0) << i;
        // The main viewport's settings are the ones others fall back on, so it is left without
        // UseViewportDefault while the three aux viewports carry it.
        const int32_t flags = KVX_Layer::DefaultDisplayFlags & ~(i == 0 ? KVX_Layer::UseViewportDefault : 0);
        EXPECT_EQ(v->GetDisplaySettings().DisplayFlags, flags) << i;
        EXPECT_EQ(v->GetDisplaySettings().Color[0], 0.7f) << i;
    }
}

// ==== special views and flashes ====

TEST_F(ViewportManagerTest, SpecialViewsToggleQuietlyAndOnlyARealChangePostsAnEvent)
{
    // DisplayListGeneration is a global counter, so the test keeps the value from before and
    // checks only that it grows.
    const int32_t generation = DisplayListGeneration;
    Views.ToggleSpecialViewMode(2);
    EXPECT_EQ(Views.SpecialViewMode, 2);
    // Toggling the mode that is already on goes back to 0. Neither toggle posts an event, unlike
    // SetSpecialViewMode below.
    Views.ToggleSpecialViewMode(2);
    EXPECT_EQ(Views.SpecialViewMode, 0);
    EXPECT_GT(DisplayListGeneration, generation);
    EXPECT_TRUE(TakeEvents().empty());

    Views.SetSpecialViewMode(3);
    EXPECT_EQ(TakeEvents(), std::vector<int32_t>{15007});
    Views.SetSpecialViewMode(3);
    EXPECT_TRUE(TakeEvents().empty());
    EXPECT_EQ(Views.GetSpecialViewMode(), 3);

    // Editing or flashing the selection shows the Hot Selection View meanwhile.
    Managers().ToolManager->SetObjectUpdatePending(1);
    // The getter's answer can differ from the mode last set: mode 3 was chosen above, but a
    // pending object update makes it report 1.
    EXPECT_EQ(Views.GetSpecialViewMode(), 1);
    Managers().ToolManager->SetObjectUpdatePending(0);
    Views.FlashSelection = 1;
    EXPECT_EQ(Views.GetSpecialViewMode(), 1);
}

TEST_F(ViewportManagerTest, AChangedObjectLeavesOnlyTheQuickRenderView)
{
    KVX_Object* object = AddObject({0, 0, 0}, {1, 1, 1}, Identity());
    Views.SetSpecialViewMode(3);
    // Drops the event from choosing the view, so the 15007 expected below comes from the changed
    // object.
    TakeEvents();
    Managers().ObjectManager->ObjectChanged(object, false, false);
    EXPECT_EQ(Views.SpecialViewMode, 0);
    EXPECT_EQ(TakeEvents(), std::vector<int32_t>{15007});

    // Mode 4 is the counterpart: the same object change leaves it in place.
    Views.SetSpecialViewMode(4);
    Managers().ObjectManager->ObjectChanged(object, false, false);
    EXPECT_EQ(Views.SpecialViewMode, 4);
}

TEST_F(ViewportManagerTest, SelectionFlashStartsOutsideTheHotSelectionViewAndEndsHalfASecondAfterItsFrame)
{
    // Writing the field directly sets the starting state without going through SetSpecialViewMode.
    Views.SpecialViewMode = 1;
    EXPECT_FALSE(Views.StartFlashSelection());
    EXPECT_FALSE(Views.IsFlashSelection());
    Views.SpecialViewMode = 0;
    EXPECT_TRUE(Views.StartFlashSelection());

    Now = 10.0;
    // The scripted clock has to be in place before FinishFlashes starts the stopwatch, so that the
    // half second is counted from 10.0.
    SetTimeSource(&ScriptedClock);
    Viewport(0)->Shown = Viewport(2)->Shown = 1;
    ClearRedraws();
    Views.FinishFlashes();
    EXPECT_FALSE(Views.IsFlashSelection());
    EXPECT_TRUE(Views.FlashStopwatch.IsRunning());
    EXPECT_EQ(Window.RedrawRequests, 1);

    // At 10.4 only 0.4 seconds have passed and the flash goes on. At 10.6 the limit is over: the
    // stopwatch stops and the shown viewports 0 and 2 wait for a full redraw, the hidden ones for
    // none.
    Now = 10.4;
    Views.OnIdle();
    EXPECT_TRUE(Views.FlashStopwatch.IsRunning());
    EXPECT_EQ(Viewport(0)->PendingRedraw, 0);
    Now = 10.6;
    Views.OnIdle();
    EXPECT_FALSE(Views.FlashStopwatch.IsRunning());
    const int32_t expected[] = {2, 0, 2, 0};
    for (int i = 0; i < KVX_ViewportManager::ViewportCount; ++i) EXPECT_EQ(Viewport(i)->PendingRedraw, expected[i]) << i;
}

// Viewports 1 (shown) and 3 (hidden) have live refresh: only the shown one waits for a
// redraw, once per quarter second of idle ticks, and the window is asked to repaint then.
TEST_F(ViewportManagerTest, AShownViewportWithLiveRefreshWaitsForARedrawEveryQuarterSecond)
{
    Now = 20.0;
    SetTimeSource(&ScriptedClock);
    Viewport(0)->Shown = Viewport(1)->Shown = Viewport(2)->Shown = 1;
    Viewport(3)->Shown = 0;
    Viewport(1)->GetDisplaySettings().LiveRefresh = Viewport(3)->GetDisplaySettings().LiveRefresh = 1;
    // The first tick starts the count. The redraw at 20.26 restarts it from there, so 20.5 is too
    // early (0.24 seconds) and 20.52 is late enough (0.26). After the long gap to 21.5 there is a
    // single redraw, not one for each missed quarter, and 21.6 is again too early.
    struct Tick {
        double At;
        bool Redrawn;
    } ticks[] = {{20.0, false}, {20.2, false}, {20.26, true}, {20.4, false},
                 {20.5, false}, {20.52, true}, {21.5, true},  {21.6, false}};
    for (const Tick& t : ticks) {
        SCOPED_TRACE(t.At);
        ClearRedraws();
        // The window's counter runs on through the loop, so each tick is judged by the difference.
        const int repaints = Window.RedrawRequests;
        Now = t.At;
        Views.OnIdle();
        const int32_t expected[] = {0, t.Redrawn ? 2 : 0, 0, 0};
        for (int i = 0; i < KVX_ViewportManager::ViewportCount; ++i)
            EXPECT_EQ(Viewport(i)->PendingRedraw, expected[i]) << i;
        EXPECT_EQ(Window.RedrawRequests - repaints, t.Redrawn ? 1 : 0);
    }
    // A copy of the display settings carries the flag; a reset clears it.
    Viewport(2)->GetDisplaySettings().CopyFrom(Viewport(1)->GetDisplaySettings());
    EXPECT_EQ(Viewport(2)->GetDisplaySettings().LiveRefresh, 1);
    Viewport(1)->GetDisplaySettings().ResetDisplaySettings();
    EXPECT_EQ(Viewport(1)->GetDisplaySettings().LiveRefresh, 0);
}

TEST_F(ViewportManagerTest, DisplayGroupFlashReplacesASelectionFlash)
{
    // Stopping when no flash is running must not ask the window for a repaint.
    Views.StopFlashSelection();
    EXPECT_EQ(Window.RedrawRequests, 0);

    Views.StartFlashSelection();
    Views.FlashDisplayGroups();
    EXPECT_FALSE(Views.IsFlashSelection());
    EXPECT_EQ(Views.FlashDisplayGroupsPending, 1);
    // Starting the selection flash and replacing it add up to one request. FinishFlashes brings
    // the second one and starts the stopwatch.
    EXPECT_EQ(Window.RedrawRequests, 1);
    Views.FinishFlashes();
    EXPECT_EQ(Views.FlashDisplayGroupsPending, 0);
    EXPECT_TRUE(Views.FlashStopwatch.IsRunning());
    EXPECT_EQ(Window.RedrawRequests, 2);
}

// ==== display modes ====

TEST_F(ViewportManagerTest, DisplayModesNameThemselvesOnlyWhenTheyChangeToOneTwoOrFour)
{
    KVX_Viewport* v = Viewport(1);
    // The steps build on each other. The second repeats mode 1 and so gives no status line, and
    // the last one changes to mode 3, which is silent as well. Both still succeed and ask for a
    // redraw.
    const struct {
        int32_t Mode;
        const char* Status; // null: no status line
    } steps[] = {
        {1, "Display Mode - Display Group Colors"}, {1, nullptr}, {2, "Display Mode - Material Colors"},
        {4, "Display Mode - Shiny Grey"},           {3, nullptr},
    };
    for (const auto& step : steps) {
        StatusLines.clear();
        v->ClearRedrawRequest();
        EXPECT_TRUE(Views.SetViewportDisplayMode(v, step.Mode));
        EXPECT_EQ(v->DisplayMode, step.Mode);
        EXPECT_EQ(v->PendingRedraw, 2) << step.Mode;
        if (step.Status)
            EXPECT_EQ(StatusLines, std::vector<std::string>{step.Status}) << step.Mode;
        else
            EXPECT_TRUE(StatusLines.empty()) << step.Mode;
    }
    EXPECT_FALSE(Views.SetViewportDisplayMode(nullptr, 1));
    // A number that names no display mode is refused before anything changes.
    for (int32_t refused : {0, 5, 7, -3}) {
        v->ClearRedrawRequest();
        EXPECT_FALSE(Views.SetViewportDisplayMode(v, refused)) << refused;
        // Mode 3 is left over from the last step above, so it shows that a refused number did not
        // touch the viewport.
        EXPECT_EQ(v->DisplayMode, 3) << refused;
        EXPECT_EQ(v->PendingRedraw, 0) << refused;
    }

    // Choosing a display mode leaves a special view.
    Views.SpecialViewMode = 2;
    // Events left from the steps above are dropped, so the one expected below belongs to leaving
    // the special view.
    TakeEvents();
    Views.SetViewportDisplayMode(v, 1);
    EXPECT_EQ(Views.SpecialViewMode, 0);
    EXPECT_EQ(TakeEvents(), std::vector<int32_t>{15007});
}

TEST_F(ViewportManagerTest, TextureChannelsComeFromTheMappableChannelsOfANewMaterial)
{
    KVX_Viewport* v = Viewport(0);
    v->DisplayMode = 1;
    // The name is matched without regard to case, and the viewport keeps the channel's own
    // spelling, Bump, instead of the one passed in. The call also moves the display mode from 1 to
    // 3.
    Views.SetViewportDisplayTextureChannel(v, "bUMP");
    EXPECT_EQ(v->MaterialChannelName, "Bump");
    EXPECT_EQ(v->DisplayMode, 3);
    EXPECT_EQ(StatusLines, std::vector<std::string>{"Display Mode - Bump"});

    // A channel that cannot be mapped, an unknown name, an empty one and null end alike: channel
    // and mode stay, no status appears, yet a redraw is requested. The cast gives the list one
    // element type, since a bare nullptr would not match the strings.
    for (const char* name : {"Glossy", "Nonsense", "", static_cast<const char*>(nullptr)}) {
        StatusLines.clear();
        v->DisplayMode = 2;
        v->ClearRedrawRequest();
        Views.SetViewportDisplayTextureChannel(v, name);
        EXPECT_EQ(v->MaterialChannelName, "Bump");
        EXPECT_EQ(v->DisplayMode, 2);
        EXPECT_TRUE(StatusLines.empty());
        EXPECT_EQ(v->PendingRedraw, 2);
    }

    Views.SpecialViewMode = 1;
    Views.SetViewportDisplayTextureChannel(v, "Color");
    EXPECT_EQ(Views.SpecialViewMode, 0);
    // A null viewport is accepted even when the channel name is a good one.
    Views.SetViewportDisplayTextureChannel(nullptr, "Color");
}

TEST_F(ViewportManagerTest, HeightMapChannelsAreBumpAndDisplacementInAnyCase)
{
    // Bumpy shows that the whole name is compared: a name that only begins with Bump is no height
    // map.
    const struct {
        const char* Name;
        bool HeightMap;
    } cases[] = {{"Bump", true}, {"DISPLACEMENT", true}, {"displacement", true}, {"Color", false}, {"Bumpy", false}};
    for (const auto& c : cases) {
        TWEMMaterialChannel channel;
        // SetName takes a format string, so the name is passed as an argument to %s.
        channel.SetName("%s", c.Name);
        EXPECT_EQ(KVX_ViewportManager::IsHeightMapChannel(&channel), c.HeightMap) << c.Name;
    }
    EXPECT_FALSE(KVX_ViewportManager::IsHeightMapChannel(nullptr));
}

// ==== colours ====

TEST_F(ViewportManagerTest, BackgroundColourCommandsChangeAndRecompositeOnlyWhenConfirmed)
{
    KVX_MapManager& maps = *Managers().MapManager;
    TWEMMaterialMapSource* map = maps.CreateMap();
    ASSERT_NE(maps.GetLayerStack()->CreateLayer(), nullptr);
    KVX_Application& app = *Engine.App;
    // These are also the colours that RevertBackgroundColors must bring back at the end, so they
    // have to follow a change of the application's defaults.
    const std::array<float, 3> start1{0.9f, 0.9f, 0.97f}, start2{0.97f, 0.97f, 1.0f};
    const TWEMColour8 picked{255, 0, 51};
    // The picked bytes as fractions of 255: 255 gives 1.0, 0 gives 0.0 and 51 gives 0.2.
    const std::array<float, 3> pickedFloat{1.0f, 0.0f, 0.2f};

    enum Command { One, Two, Both };
    const struct {
        Command Which;
        bool Confirm;
        std::array<float, 3> Colour1, Colour2;
    } cases[] = {
        {One, false, start1, start2}, {One, true, pickedFloat, start2},       {Two, false, start1, start2},
        {Two, true, start1, pickedFloat}, {Both, false, start1, start2}, {Both, true, pickedFloat, pickedFloat},
    };
    for (const auto& c : cases) {
        const std::string label = std::to_string(int(c.Which)) + (c.Confirm ? " confirmed" : " cancelled");
        for (int i = 0; i < 3; ++i) {
            app.BackgroundColor1b[i] = start1[size_t(i)];
            app.BackgroundColor2b[i] = start2[size_t(i)];
        }
        // This brings tile 0 to state 1. A confirmed colour sets it back to 0, which is how the
        // test sees that the map is to be composited again.
        map->CutChangedTilesIntoRuns();
        ASSERT_EQ(map->GetTileState(0), 1);
        Viewport(0)->Shown = 1;
        Viewport(0)->ClearRedrawRequest();
        Engine.Host.ClearLog();
        // The answer has to be queued before the command runs, because the command opens the
        // dialog and uses the result before it returns.
        if (c.Confirm) Engine.Host.QueueColourAnswer(picked);
        else Engine.Host.QueueColourCancel();

        if (c.Which == One) Views.ChangeBackgroundColor1();
        if (c.Which == Two) Views.ChangeBackgroundColor2();
        if (c.Which == Both) Views.ChangeBothBackgroundColors();

        // The dialog starts from the colour it changes; for both, from colour 2.
        const TWEMColour8 preset = c.Which == One ? TWEMColour8{229, 229, 247} : TWEMColour8{247, 247, 255};
        // The presets are the start colours as bytes: 0.9 becomes 229, 0.97 becomes 247 and 1.0
        // becomes 255. Comparing the whole list also proves that a single dialog opens, even when
        // both colours change.
        EXPECT_EQ(Engine.Host.GetLog().ColourDialogs, std::vector<TWEMColour8>{preset}) << label;
        for (int i = 0; i < 3; ++i) {
            EXPECT_FLOAT_EQ(app.BackgroundColor1b[i], c.Colour1[size_t(i)]) << label;
            EXPECT_FLOAT_EQ(app.BackgroundColor2b[i], c.Colour2[size_t(i)]) << label;
        }
        EXPECT_EQ(map->GetTileState(0), c.Confirm ? 0 : 1) << label;
        // The redraw is requested after a cancel too; only the recompositing depends on the
        // confirmation.
        EXPECT_EQ(Viewport(0)->PendingRedraw, 2) << label;
    }

    // One component of each colour is spoiled, so the revert has to restore both colours to pass.
    app.BackgroundColor1b[0] = app.BackgroundColor2b[2] = 0.0f;
    map->CutChangedTilesIntoRuns();
    Views.RevertBackgroundColors();
    for (int i = 0; i < 3; ++i) {
        EXPECT_FLOAT_EQ(app.BackgroundColor1b[i], start1[size_t(i)]);
        EXPECT_FLOAT_EQ(app.BackgroundColor2b[i], start2[size_t(i)]);
    }
    EXPECT_EQ(map->GetTileState(0), 0);
}

// ==== render states ====

TEST_F(ViewportManagerTest, EachViewportHoldsARenderStateWhoseBackgroundAReleaseForgets)
{
    std::vector<KVX_Renderer4State*> states;
    for (int i = 0; i < KVX_ViewportManager::ViewportCount; ++i) {
        ASSERT_NE(Viewport(i)->r4s, nullptr);
        // Each state is compared with those of the viewports before it, so the four pointers are
        // pairwise different.
        for (KVX_Renderer4State* other : states) EXPECT_NE(Viewport(i)->r4s, other);
        states.push_back(Viewport(i)->r4s);
    }
    // Releasing the textures, and a change of the current viewport, which dims the others.
    for (int step = 0; step < 2; ++step) {
        // The flag is set by hand before each step. Without this the second step would pass on
        // what the first one had already cleared.
        for (KVX_Renderer4State* state : states) state->BackgroundCaptured = true;
        if (step == 0) Views.ReleaseRendererTextures();
        else Views.SetCurrentViewport(Viewport(2));
        for (KVX_Renderer4State* state : states) EXPECT_FALSE(state->BackgroundCaptured) << step;
    }
    Views.SetCurrentViewport(Viewport(0));
}

// The painting code reads a viewport's software picture and depth through the viewport.
TEST_F(ViewportManagerTest, AViewportHandsOutThePicturesOfItsRenderState)
{
    KVX_Viewport bare;
    int32_t width = -1, height = -1;
    // The sizes start at -1 and the pointers at a valid address, so the zeros and nulls below must
    // have been written by the call and are not left-over initial values.
    unsigned char *rgb = &bare.Current, *unlit = &bare.Current, *shading = &bare.Current;
    bare.GetRenderBuffers(&width, &height, &rgb, &unlit, &shading);
    EXPECT_EQ(width, 0);
    EXPECT_EQ(height, 0);
    EXPECT_EQ(rgb, nullptr);
    EXPECT_EQ(unlit, nullptr);
    EXPECT_EQ(shading, nullptr);
    EXPECT_EQ(bare.GetDepthBuffer(), nullptr);

    KVX_Viewport& v = *Viewport(0);
    v.SetViewportRect(0, 0, 20, 10);
    KVX_Renderer4State& state = *v.r4s;
    state.Reset(&v);
    state.RendererKind = KVX_Renderer4State::SoftwareKind;
    state.MakeUnlitCopy = state.SplitAlpha = true;
    KVX_Renderer4 renderer;
    renderer.RenderViewport(&state);
    // The picture is made on the render thread. The buffers may be read only after this wait, when
    // their size and contents are final.
    renderer.WaitForRenderThread();
    // Each output pointer may be null. This call asks for the size alone and the next one for the
    // pictures alone.
    v.GetRenderBuffers(&width, &height, nullptr, nullptr, nullptr);
    EXPECT_EQ(width, 20);
    EXPECT_EQ(height, 10);
    v.GetRenderBuffers(nullptr, nullptr, &rgb, &unlit, &shading);
    // The viewport hands out the render state's own memory, not copies, so these pointers depend
    // on the buffers of that state.
    EXPECT_EQ(rgb, state.RenderedRGB.GetPixels());
    EXPECT_EQ(unlit, state.UnlitRenderedPixels.GetPixels());
    EXPECT_EQ(shading, state.ShadingPixels.GetPixels());
    EXPECT_NE(rgb, nullptr);
    ASSERT_EQ(v.GetDepthBuffer(), &state.DepthBuffer);
    EXPECT_EQ(v.GetDepthBuffer()->GetWidth(), 20u);
}

TEST_F(ViewportManagerTest, WireframeColourRedrawsWhetherOrNotTheUserConfirms)
{
    // The answers are used in the order they are queued: the first command is confirmed with pure
    // green, the second is cancelled.
    Engine.Host.QueueColourAnswer({0, 255, 0});
    Engine.Host.QueueColourCancel();
    // Green is expected at 1.0 both times, because the cancelled dialog keeps the colour chosen
    // before. The display list generation must still grow in both rounds.
    for (float expectedGreen : {1.0f, 1.0f}) {
        const int32_t generation = DisplayListGeneration;
        Views.ChangeWireframeColor();
        EXPECT_EQ(Views.WireframeColor[0], 0.0f);
        EXPECT_EQ(Views.WireframeColor[1], expectedGreen);
        EXPECT_GT(DisplayListGeneration, generation);
    }
}

// Without a context (the start, before the canvas is shown) the caches are set and the
// hints wait for the first viewport drawn.
TEST_F(ViewportManagerTest, InitializeGLWithoutAContextKeepsTheHintsForLater)
{
    // One viewport is moved to another draw mode first, so the check for ModeTiles at the end
    // shows that InitializeGL sets the mode even without a context.
    Viewport(1)->SetPictureDrawMode(TWEMTiledImage::ModePixels);
    EXPECT_FALSE(Views.AreGLHintsPending());
    Views.InitializeGL();
    EXPECT_TRUE(Views.AreGLHintsPending());
    for (int i = 0; i < KVX_ViewportManager::ViewportCount; ++i)
        EXPECT_EQ(Viewport(i)->GetPictureDrawMode(), TWEMTiledImage::ModeTiles) << i;
}

} // namespace viewport_manager_test
