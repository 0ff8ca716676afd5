// Camera commands and the navigation history: what each command records, how one undo
// step takes back one user action, held and locked cameras, and the camera clipboard.
//
// Map of this file:
//   one command, one step
//   centring, zeroing, panning
//   history
//   clipboard
#include "core/KVX_Application.h"
#include "core/KVX_WorkerManager.h"
#include "foundation/EventQueue.h"
#include "foundation/TWEMSystem.h"
#include "mesh/MeshFlags.h"
#include "mesh/WEMPolyMesh2.h"
#include "scene/KVX_Mesh.h"
#include "scene/KVX_NavigationManager.h"
#include "scene/KVX_Object.h"
#include "scene/KVX_ObjectManager.h"
#include "scene/KVX_Viewport.h"
#include "scene/KVX_ViewportManager.h"
#include "scene/KVX_ViewportPresetData.h"
#include "tests/support/TestEngine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace navigation_history_test {

// Counts its selected vertices from the weights and flags directly, so that the framing
// commands see a selection without an octree.
class PointCloudMesh : public KVX_Mesh {
public:
    // A vertex counts if it is neither hidden nor locked and its weight is further than 1e-4 from
    // zero, so a negative weight counts as well.
    int32_t GetSelectedVertexCount() override
    {
        int32_t count = 0;
        for (int32_t v = 0; v < GetVCount(); ++v)
            if (!(GetVertexRecords()[v].Flags & VertexHiddenOrLocked) && std::fabs(GetVertexSelection(v)) > 1e-4f)
                ++count;
        return count;
    }
};

// Selected has a default, so a point can be written as three numbers when it is not part of the
// selection.
struct CloudPoint {
    float X, Y, Z;
    bool Selected = false;
};

// Adds an object made of loose points, without faces. The object is allocated here and handed to
// the manager, and the returned pointer is for looking at it only; callers do not delete it.
KVX_Object* AddCloud(KVX_ObjectManager& objects, const std::vector<CloudPoint>& points)
{
    auto mesh = std::make_unique<PointCloudMesh>();
    const auto n = static_cast<int32_t>(points.size());
    EXPECT_TRUE(mesh->Create(n, 0, n, 0));
    std::vector<float> xyz;
    for (const CloudPoint& p : points) xyz.insert(xyz.end(), {p.X, p.Y, p.Z});
    EXPECT_TRUE(mesh->SetBasePositions(xyz.data(), n));
    // Comes after the base positions and before the bounds, so that working vertices and bounds
    // both start from the new points. Framing and centring depend on those bounds.
    mesh->ResetWorkingVertices();
    mesh->UpdateBounds();
    mesh->GetSelectionWeights().Resize(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i) {
        const bool selected = points[static_cast<size_t>(i)].Selected;
        // Weight and flag are set together, so a point does not look selected by one and
        // unselected by the other.
        mesh->GetSelectionWeights().GetData()[i] = selected ? 1.0f : 0.0f;
        mesh->GetVertexRecords()[i].Flags = selected ? VertexSelectedKept : 0;
    }
    auto* object = new KVX_Object();
    object->Mesh = std::move(mesh);
    objects.AddObject(object);
    return object;
}

struct Camera {
    float LookAt[3];
    float Zoom;
    float Rotation[16];
};

// Takes a copy by value, so the snapshot stays as it was while commands move the viewport.
Camera CameraOf(const KVX_Viewport& v)
{
    Camera c{};
    for (int a = 0; a < 3; ++a) c.LookAt[a] = v.LookAt[a];
    c.Zoom = v.Zoom;
    for (int k = 0; k < 16; ++k) c.Rotation[k] = v.RotationMatrix.m[k];
    return c;
}

// Compares exactly, without tolerance: undo and paste have to bring back the stored numbers, not
// recompute something close to them.
void ExpectCamera(const KVX_Viewport& v, const Camera& c)
{
    for (int a = 0; a < 3; ++a) EXPECT_EQ(v.LookAt[a], c.LookAt[a]) << "look-at " << a;
    EXPECT_EQ(v.Zoom, c.Zoom);
    for (int k = 0; k < 16; ++k) EXPECT_EQ(v.RotationMatrix.m[k], c.Rotation[k]) << "rotation " << k;
}

// Empties the queue while collecting, so each check sees only what was posted since the previous
// drain. Calling it is also how a test drops events it does not care about.
std::vector<int32_t> DrainEventIDs()
{
    std::vector<int32_t> ids;
    while (std::unique_ptr<WEMEvent> event = PopEvent()) ids.push_back(event->GetID());
    return ids;
}

bool Contains(const std::vector<int32_t>& ids, int32_t id)
{
    for (int32_t each : ids)
        if (each == id) return true;
    return false;
}

// Kept outside the fixture because the callbacks are lambdas without captures and cannot reach its
// members.
std::vector<std::string> StatusLines;
std::vector<std::string> WarningLines;

std::string LastStatus()
{
    return StatusLines.empty() ? std::string() : StatusLines.back();
}

// Gives each test four shown, unlocked and unheld cameras at different places, with the system's
// messages recorded. RepaintCount plays the part of the clock of user actions: history entries
// carry it as their number, and a test changes it by hand to begin a new action.
class NavigationHistoryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The engine member already exists when SetUp runs, so events posted while it was built
        // are dropped here.
        ClearEventQueues();
        StatusLines.clear();
        WarningLines.clear();
        auto status = [](const char* text) { StatusLines.push_back(text); };
        auto warning = [](const char* text) { WarningLines.push_back(text); };
        WEMSystem().SetStatusCallback(status);
        // Repeated messages arrive through a callback of their own; feeding the same list keeps
        // LastStatus right when a command reports the same text twice.
        WEMSystem().SetStatusRepeatCallback(status);
        WEMSystem().SetWarningCallback(warning);
        WEMSystem().SetWarningRepeatCallback(warning);
        WEMSystem().SetShiftDown(0);
        // Four shown manual cameras, each somewhere of its own.
        for (int i = 0; i < KVX_ViewportManager::ViewportCount; ++i) {
            KVX_Viewport& v = *Views.GetViewport(i);
            v.SetViewportRect(0, 0, 640, 480);
            v.SetAutoView(false);
            v.UnlockView();
            v.Shown = 1;
            // Viewport 2, for example, looks at (1, -0.5, 0.125) with zoom 3. Different values
            // make a mix-up between viewports visible.
            const float lookAt[3] = {0.5f * i, -0.25f * i, 0.125f};
            v.ForceLookAt(lookAt);
            v.ForceZoom(1.0f + i);
            const float box[3] = {-2, -2, -2}, boxMax[3] = {2, 2, 2};
            // Called last, so the matrices belong to the camera just set; panning is measured
            // through them.
            v.SetupProjection(box, boxMax);
        }
        Engine.App->RepaintCount = 10;
    }
    // The callbacks and the shift state belong to the system and not to this fixture, so they are
    // put back for the tests that follow.
    void TearDown() override
    {
        WEMSystem().SetStatusCallback(nullptr);
        WEMSystem().SetStatusRepeatCallback(nullptr);
        WEMSystem().SetWarningCallback(nullptr);
        WEMSystem().SetWarningRepeatCallback(nullptr);
        WEMSystem().SetShiftDown(0);
        ClearEventQueues();
    }

    KVX_Viewport& View(int i) { return *Views.GetViewport(i); }

    // Must stay the first member: the three references below are initialised from it, in order of
    // declaration.
    TestEngine Engine;
    KVX_ViewportManager& Views = *Engine.Managers->ViewportManager;
    KVX_ObjectManager& Objects = *Engine.Managers->ObjectManager;
    KVX_NavigationManager& Navigation = *Engine.Managers->NavigationManager;
};

// ==== one command, one step ====

TEST_F(NavigationHistoryTest, FrameAllRecordsEachMovedViewportUnderOneNumberAndOneUndoTakesThemBack)
{
    // The scene cube holds every camera, so the history restores them unclamped.
    AddCloud(Objects, {{-4, -4, -4}, {8, 6, 4}});
    // The longest side of the cloud: x runs from -4 to 8, against 10 units in y and 8 in z.
    Objects.SceneSize = 12.0f;
    // An older action on viewport 3, which must survive the undo of the framing.
    Engine.App->RepaintCount = 9;
    // Recorded under number 9, while the framing below runs under 10.
    Navigation.PushNavigationUndo(&View(3));
    Engine.App->RepaintCount = 10;
    View(1).HoldCamera();
    View(2).Shown = 0;
    Camera before[4];
    for (int i = 0; i < 4; ++i) before[i] = CameraOf(View(i));

    Views.ResetAllViewports();
    // Viewports 0 and 3 are framed; the held and the hidden one stay.
    ASSERT_EQ(Navigation.UndoStack.size(), 3u);
    // The newest entry is at the front: viewport 0 is recorded before viewport 3, so 3 comes first
    // and the older action is last.
    EXPECT_EQ(Navigation.UndoStack[0]->ViewportIndex, 3);
    EXPECT_EQ(Navigation.UndoStack[1]->ViewportIndex, 0);
    EXPECT_EQ(Navigation.UndoStack[0]->SequenceNumber, 10);
    EXPECT_EQ(Navigation.UndoStack[1]->SequenceNumber, 10);
    // The middle of -4 and 8.
    for (int i : {0, 3}) EXPECT_EQ(View(i).LookAt[0], 2.0f) << "viewport " << i;
    ExpectCamera(View(1), before[1]);
    ExpectCamera(View(2), before[2]);
    EXPECT_EQ(LastStatus(), "Framing viewport around all objects");
    EXPECT_TRUE(Contains(DrainEventIDs(), KVX_ViewportManager::EventPanelsChanged));

    Engine.App->RepaintCount = 11;
    // One call takes back both entries numbered 10 and stops at the one numbered 9.
    Navigation.UndoNavigation();
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        ExpectCamera(View(i), before[i]);
    }
    EXPECT_EQ(LastStatus(), "Undoing Navigation");
    ASSERT_EQ(Navigation.UndoStack.size(), 1u);
    EXPECT_EQ(Navigation.UndoStack[0]->SequenceNumber, 9);
    ASSERT_EQ(Navigation.RedoStack.size(), 2u);
    // Redo entries get the number of the undo that made them, not the 10 of the original action.
    // As they share it, one redo brings both viewports back.
    for (const auto& entry : Navigation.RedoStack) EXPECT_EQ(entry->SequenceNumber, 11);

    Navigation.RedoNavigation();
    for (int i : {0, 3}) EXPECT_EQ(View(i).LookAt[0], 2.0f) << "viewport " << i;
    EXPECT_EQ(LastStatus(), "Redoing Navigation");
    EXPECT_FALSE(Navigation.CanRedoNavigation());
    // The two framing entries are back on top of the older one.
    EXPECT_EQ(Navigation.UndoStack.size(), 3u);
}

TEST_F(NavigationHistoryTest, FrameAllWithShiftFramesAllObjectsAndWithoutObjectsOnlyRefits)
{
    AddCloud(Objects, {{0, 0, 0, true}, {2, 0, 0, true}, {10, 10, 10}});
    // Shift makes the command pass over the selection: all points give x = (0 + 10) / 2 = 5, the
    // two selected ones (0 + 2) / 2 = 1.
    WEMSystem().SetShiftDown(1);
    Views.ResetAllViewports();
    EXPECT_EQ(LastStatus(), "Framing viewport around all objects");
    EXPECT_EQ(View(0).LookAt[0], 5.0f);
    EXPECT_EQ(Navigation.UndoStack.size(), 4u);

    WEMSystem().SetShiftDown(0);
    Views.ResetAllViewports();
    EXPECT_EQ(LastStatus(), "Framing viewport around current selection");
    EXPECT_EQ(View(0).LookAt[0], 1.0f);
    // Four more entries, one for each viewport; a second framing adds to the history and does not
    // replace the first.
    EXPECT_EQ(Navigation.UndoStack.size(), 8u);

    Objects.DeleteAllObjects();
    Navigation.ClearNavigationHistory();
    DrainEventIDs();
    const Camera before = CameraOf(View(1));
    // With nothing to frame the cameras stay and no step is recorded, but the panels are still
    // told to update.
    Views.ResetAllViewports();
    EXPECT_TRUE(Navigation.UndoStack.empty());
    ExpectCamera(View(1), before);
    EXPECT_TRUE(Contains(DrainEventIDs(), KVX_ViewportManager::EventPanelsChanged));
}

TEST_F(NavigationHistoryTest, FrameCurrentRefusesLockedViewsAndSkipsHeldCamerasWithoutAnEntry)
{
    AddCloud(Objects, {{4, 4, 4}});
    KVX_Viewport& main = View(0);
    const Camera before = CameraOf(main);
    // A locked view is refused aloud, with a warning and an event naming the viewport. A held
    // camera, tried further down, is passed over silently.
    main.LockView();
    Views.ResetCurrentViewport();
    EXPECT_TRUE(Navigation.UndoStack.empty());
    ExpectCamera(main, before);
    ASSERT_EQ(WarningLines.size(), 1u);
    EXPECT_EQ(WarningLines[0], "The viewport \"Main\" is locked.");
    std::unique_ptr<WEMEvent> event = PopEvent();
    ASSERT_TRUE(event);
    EXPECT_EQ(event->GetID(), KVX_ViewportManager::EventViewportLocked);
    EXPECT_EQ(event->GetTargetObjectID(), main.GetID());

    // Unlocked first, so that the hold alone explains the second refusal.
    main.UnlockView();
    main.HoldCamera();
    StatusLines.clear();
    WarningLines.clear();
    Views.ResetCurrentViewport();
    EXPECT_TRUE(Navigation.UndoStack.empty());
    EXPECT_TRUE(WarningLines.empty());
    EXPECT_TRUE(StatusLines.empty());
    ExpectCamera(main, before);
}

TEST_F(NavigationHistoryTest, FrameCurrentRecordsTheCameraAndFramesTheSelectionFirst)
{
    AddCloud(Objects, {{0, 0, 0, true}, {2, 0, 0, true}, {10, 10, 10}});
    Views.SetCurrentViewportIndex(2);
    const Camera before = CameraOf(View(2));
    Views.ResetCurrentViewport();
    EXPECT_EQ(LastStatus(), "Framing viewport around current selection");
    EXPECT_EQ(View(2).LookAt[0], 1.0f);
    ASSERT_EQ(Navigation.UndoStack.size(), 1u);
    EXPECT_EQ(Navigation.UndoStack[0]->ViewportIndex, 2);
    // The history belongs to the viewport stored in the entry, 2, and brings back its camera from
    // before the framing.
    Navigation.UndoNavigation();
    ExpectCamera(View(2), before);
}

// ==== centring, zeroing, panning ====

TEST_F(NavigationHistoryTest, CentreAndZeroSetOneLookAtComponentAndRecordIt)
{
    KVX_Viewport& v = View(1);
    // Centring uses the bounds over both meshes: y runs from 1 to 5, so the centre is 3, while
    // averaging the three points would give 2.67. An empty scene centres on 0. An axis outside 0
    // to 2 changes nothing and records nothing.
    const struct {
        const char* Name;
        bool WithObjects;
        bool Zero;
        int Axis;
        size_t Entries;
        float Expected[3];
    } cases[] = {
        {"centre, empty scene", false, false, 0, 1, {0.0f, -0.25f, 0.125f}},
        {"centre y over two meshes", true, false, 1, 1, {0.5f, 3.0f, 0.125f}},
        {"zero z", true, true, 2, 1, {0.5f, -0.25f, 0.0f}},
        {"axis 3 does nothing", true, false, 3, 0, {0.5f, -0.25f, 0.125f}},
        {"axis -1 does nothing", true, true, -1, 0, {0.5f, -0.25f, 0.125f}},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.Name);
        // Each case starts from its own objects, look-at point and history, so no result depends
        // on the one before.
        Objects.DeleteAllObjects();
        if (test.WithObjects) {
            AddCloud(Objects, {{0, 1, 0}, {1, 2, 0}});
            AddCloud(Objects, {{0, 5, 0}});
        }
        const float start[3] = {0.5f, -0.25f, 0.125f};
        v.ForceLookAt(start);
        // Brings the pending redraws to 0; a 2 afterwards shows that the command asked for them,
        // and a 0 that it did nothing.
        v.ClearRedrawRequest();
        Navigation.ClearNavigationHistory();
        if (test.Zero) Views.ZeroViewport(&v, test.Axis);
        else Views.CentreViewport(&v, test.Axis);
        for (int a = 0; a < 3; ++a) EXPECT_EQ(v.LookAt[a], test.Expected[a]) << a;
        EXPECT_EQ(Navigation.UndoStack.size(), test.Entries);
        EXPECT_EQ(v.PendingRedraw, test.Entries ? 2 : 0);
    }
    // A held camera neither moves nor records a step that would undo nothing.
    Navigation.ClearNavigationHistory();
    v.HoldCamera();
    Views.ZeroViewport(&v, 0);
    EXPECT_EQ(v.LookAt[0], 0.5f);
    EXPECT_TRUE(Navigation.UndoStack.empty());
}

TEST_F(NavigationHistoryTest, MovePansInScreenSpaceAndStaysInsideTheSceneCube)
{
    KVX_Viewport& v = View(0);
    Objects.SceneCentre[0] = Objects.SceneCentre[1] = Objects.SceneCentre[2] = 0.0f;
    Objects.SceneSize = 100.0f;
    // The pan is measured through the view it started from.
    const TWEMMatrix4 view = v.ModelViewProjection;
    // Leaves out the division by w, which an orthographic view keeps at 1.
    auto project = [&view](const float* p, float* out) {
        for (int c = 0; c < 3; ++c)
            out[c] = p[0] * view.m[c] + p[1] * view.m[4 + c] + p[2] * view.m[8 + c] + view.m[12 + c];
    };
    float screenBefore[3], screenAfter[3];
    project(v.LookAt, screenBefore);
    Views.MoveViewport(0.25f, -0.5f);
    project(v.LookAt, screenAfter);
    EXPECT_NEAR(screenAfter[0] - screenBefore[0], 0.25f, 1e-5f);
    EXPECT_NEAR(screenAfter[1] - screenBefore[1], -0.5f, 1e-5f);
    // A pan moves within the screen plane, so the depth must not change.
    EXPECT_NEAR(screenAfter[2], screenBefore[2], 1e-5f);
    EXPECT_EQ(Views.ViewChanging, 1);

    Objects.SceneSize = 1.0f;
    // Far more than the scene can hold. With size 1 around the origin, each look-at component has
    // to end within 1 of it.
    Views.MoveViewport(1e6f, 0.0f);
    for (int a = 0; a < 3; ++a) EXPECT_LE(std::fabs(v.LookAt[a]), 1.0f + 1e-5f) << a;
}

// ==== history ====

TEST_F(NavigationHistoryTest, PushKeepsTheRedoStackAndADragStartsANewBranch)
{
    Navigation.PushNavigationUndo(&View(0));
    Navigation.UndoNavigation();
    ASSERT_TRUE(Navigation.CanRedoNavigation());
    // Recording a step leaves the redo stack alone, and a null viewport is ignored. The stack size
    // of 1 is this entry alone, since the first was undone.
    Navigation.PushNavigationUndo(&View(1));
    Navigation.PushNavigationUndo(nullptr);
    EXPECT_TRUE(Navigation.CanRedoNavigation());
    EXPECT_EQ(Navigation.UndoStack.size(), 1u);
    // Starting a drag also records the camera but drops the redo stack, because the undone steps
    // no longer follow from where the user goes next.
    Navigation.BeginNavigation(&View(1));
    EXPECT_FALSE(Navigation.CanRedoNavigation());
    EXPECT_EQ(Navigation.UndoStack.size(), 2u);
    Navigation.BeginNavigation(nullptr);
    EXPECT_EQ(Navigation.UndoStack.size(), 2u);
}

TEST_F(NavigationHistoryTest, SeparatePushesOfOneActionUndoTogetherAndStopAtTheLastAction)
{
    const Camera start0 = CameraOf(View(0)), start1 = CameraOf(View(1));
    // Two actions: number 20 moves viewport 0, number 21 zooms viewports 0 and 1 and is recorded
    // in two separate calls.
    Engine.App->RepaintCount = 20;
    Navigation.PushNavigationUndo(&View(0));
    const float moved[3] = {7, 7, 7};
    View(0).SetLookAt(moved, nullptr, 0.0f, false);
    Engine.App->RepaintCount = 21;
    Navigation.PushNavigationUndo(&View(0));
    Navigation.PushNavigationUndo(&View(1));
    View(0).SetZoom(9.0f);
    View(1).SetZoom(9.0f);

    // Takes back both entries numbered 21. The one for viewport 0 was stored after the move, so
    // its look-at point stays at 7 until the next undo.
    Navigation.UndoNavigation();
    EXPECT_EQ(View(0).LookAt[0], 7.0f);
    EXPECT_EQ(View(0).Zoom, start0.Zoom);
    ExpectCamera(View(1), start1);
    EXPECT_EQ(Navigation.UndoStack.size(), 1u);
    Navigation.UndoNavigation();
    ExpectCamera(View(0), start0);
    EXPECT_FALSE(Navigation.CanUndoNavigation());

    // An empty stack only reports and redraws.
    StatusLines.clear();
    Navigation.UndoNavigation();
    EXPECT_FALSE(StatusLines.empty());
    ExpectCamera(View(0), start0);
}

TEST_F(NavigationHistoryTest, AnEntryForNoViewportEmptiesBothStacks)
{
    Navigation.PushNavigationUndo(&View(0));
    Navigation.UndoNavigation();
    Navigation.PushNavigationUndo(&View(0));
    // Outside the four viewports, 0 to 3. The earlier undo left a redo entry, so both stacks hold
    // something before the next undo empties them.
    Navigation.UndoStack.front()->ViewportIndex = 7;
    Navigation.UndoNavigation();
    EXPECT_TRUE(Navigation.UndoStack.empty());
    EXPECT_TRUE(Navigation.RedoStack.empty());
}

// ==== clipboard ====

TEST_F(NavigationHistoryTest, PasteCurrentMovesOnlyTheCurrentViewportAndIsUndoable)
{
    Views.SetCurrentViewportIndex(2);
    // With an empty clipboard the paste must not leave a step that would undo nothing.
    Navigation.PasteViewport();   // nothing copied yet
    EXPECT_TRUE(Navigation.UndoStack.empty());
    Navigation.CopyViewport();
    EXPECT_TRUE(Contains(DrainEventIDs(), KVX_NavigationManager::EventFlashCurrentViewport));
    const Camera copied = CameraOf(View(2));

    Views.SetCurrentViewportIndex(0);
    // Pasting is about the camera; how the viewport is laid out in the window must stay as it was.
    const unsigned char maximized = View(0).Maximized;
    const Camera before0 = CameraOf(View(0)), before1 = CameraOf(View(1));
    // The camera copied from viewport 2 goes to viewport 0, the current one now, and the paste is
    // recorded first so it can be undone.
    Navigation.PasteViewport();
    ExpectCamera(View(0), copied);
    ExpectCamera(View(1), before1);
    EXPECT_EQ(View(0).Maximized, maximized);
    EXPECT_TRUE(Contains(DrainEventIDs(), KVX_NavigationManager::EventFlashCurrentViewport));
    Navigation.UndoNavigation();
    ExpectCamera(View(0), before0);
}

TEST_F(NavigationHistoryTest, PasteAllRestoresEveryCameraAndBeforeCopyOnlyRedraws)
{
    Camera before[4];
    for (int i = 0; i < 4; ++i) before[i] = CameraOf(View(i));
    // Nothing has been copied yet, so no camera moves and no step is recorded, though the flash
    // event is still posted.
    Navigation.PasteAllViewports();
    EXPECT_TRUE(Navigation.UndoStack.empty());
    EXPECT_TRUE(Contains(DrainEventIDs(), KVX_NavigationManager::EventFlashAllViewports));
    for (int i = 0; i < 4; ++i) ExpectCamera(View(i), before[i]);

    Navigation.CopyAllViewports();
    EXPECT_TRUE(Contains(DrainEventIDs(), KVX_NavigationManager::EventFlashAllViewports));
    // Moves the cameras away from the copied state; otherwise a paste that did nothing would pass.
    for (int i = 0; i < 4; ++i) View(i).SetZoom(50.0f);
    // The clipboard outlives a cleared history.
    Navigation.ClearNavigationHistory();
    Navigation.PasteAllViewports();
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        ExpectCamera(View(i), before[i]);
    }
    EXPECT_EQ(Navigation.UndoStack.size(), 4u);
    // One undo takes back the whole paste, as its four entries share a number, and returns to zoom
    // 50, the state just before the paste.
    Navigation.UndoNavigation();
    for (int i = 0; i < 4; ++i) EXPECT_EQ(View(i).Zoom, 50.0f) << i;
}

} // namespace navigation_history_test
