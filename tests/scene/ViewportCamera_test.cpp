// The viewport camera: aux viewports that follow another one, the depth focus on the
// selection, framing, and the culler's copy of the current view matrix.
//
// Map of this file:
//   linked aux viewports
//   depth focus
//   framing
//   the culler's view matrix
#include "core/KVX_Application.h"
#include "scene/KVX_Mesh.h"
#include "core/KVX_WorkerManager.h"
#include "foundation/EventQueue.h"
#include "foundation/TWEMSystem.h"
#include "mesh/MeshFlags.h"
#include "mesh/WEMPolyMesh2.h"
#include "platform/Thread.h"
#include "scene/KVX_Object.h"
#include "scene/KVX_ObjectManager.h"
#include "scene/KVX_Viewport.h"
#include "scene/KVX_ViewportManager.h"
#include "tests/support/TestEngine.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace viewport_camera_test {

// The scene mesh counts its selected vertices (visible and unlocked, weight above 1e-4) from
// its octree's leaves; this mesh of loose points counts them from the same data.
class SelectionCountingMesh : public KVX_Mesh {
public:
    int32_t GetSelectedVertexCount() override
    {
        int32_t count = 0;
        for (int32_t v = 0; v < GetVCount(); ++v)
            if (!(GetVertexRecords()[v].Flags & VertexHiddenOrLocked) && std::fabs(GetVertexSelection(v)) > 1e-4f)
                ++count;
        return count;
    }
};

struct Vertex {
    float X, Y, Z;
    float Weight = 0.0f;
    int32_t Flags = 0;
};

KVX_Object* AddObject(KVX_ObjectManager& objects, const std::vector<Vertex>& vertices)
{
    auto mesh = std::make_unique<SelectionCountingMesh>();
    const auto n = static_cast<int32_t>(vertices.size());
    EXPECT_TRUE(mesh->Create(n, 0, n, 0));
    std::vector<float> xyz;
    for (const Vertex& v : vertices) xyz.insert(xyz.end(), {v.X, v.Y, v.Z});
    EXPECT_TRUE(mesh->SetBasePositions(xyz.data(), n));
    mesh->ResetWorkingVertices();
    mesh->GetSelectionWeights().Resize(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i) {
        mesh->GetSelectionWeights().GetData()[i] = vertices[static_cast<size_t>(i)].Weight;
        mesh->GetVertexRecords()[i].Flags = vertices[static_cast<size_t>(i)].Flags;
    }
    auto* object = new KVX_Object();
    object->Mesh = std::move(mesh);
    objects.AddObject(object);
    return object;
}

TWEMMatrix4 Rotation(float x, float y, float z, float degrees)
{
    float axis[3] = {x, y, z};
    float q[4];
    QuaternionFromAxisAngle(q, axis, degrees);
    TWEMMatrix4 r;
    r.FromQuaternion(q);
    return r;
}

// p x m for the row vector (x, y, z, 1); orthographic views keep w at 1.
void Project(const TWEMMatrix4& m, const float* p, float* out)
{
    for (int c = 0; c < 3; ++c) out[c] = p[0] * m.m[c] + p[1] * m.m[4 + c] + p[2] * m.m[8 + c] + m.m[12 + c];
}

void ExpectMatrixNear(const TWEMMatrix4& a, const TWEMMatrix4& b, float tolerance)
{
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(a.m[i], b.m[i], tolerance) << "element " << i;
}

std::vector<std::pair<int32_t, uint32_t>> TakeEvents()
{
    std::vector<std::pair<int32_t, uint32_t>> events;
    while (std::unique_ptr<WEMEvent> event = PopEvent()) events.emplace_back(event->GetID(), event->GetTargetObjectID());
    return events;
}

std::vector<std::string> Warnings;

class ViewportCameraTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ClearEventQueues();
        Warnings.clear();
        auto record = [](const char* text) { Warnings.push_back(text); };
        WEMSystem().SetWarningCallback(record);
        WEMSystem().SetWarningRepeatCallback(record);
    }
    void TearDown() override
    {
        WEMSystem().SetWarningCallback(nullptr);
        WEMSystem().SetWarningRepeatCallback(nullptr);
        ClearEventQueues();
    }

    // A 640 x 480 view of the box (-2, -2, -2)..(2, 2, 2) with the given camera.
    static void Aim(KVX_Viewport& v, const TWEMMatrix4& rotation, const float* lookAt, float zoom)
    {
        v.SetViewportRect(0, 0, 640, 480);
        v.ForceViewMatrix(rotation.m);
        v.ForceLookAt(lookAt);
        v.ForceZoom(zoom);
        const float boxMin[3] = {-2, -2, -2}, boxMax[3] = {2, 2, 2};
        v.SetupProjection(boxMin, boxMax);
    }

    TestEngine Engine;
    KVX_ViewportManager& Viewports = *Engine.Managers->ViewportManager;
    KVX_ObjectManager& Objects = *Engine.Managers->ObjectManager;
};

// ==== linked aux viewports ====

TEST_F(ViewportCameraTest, AuxViewportsFollowTheirSourceAndRedrawOnlyWhenTheyMove)
{
    TWEMMatrix4 plainLeft;
    Engine.App->GetLeftViewMatrix(plainLeft.m);
    // A tilted global orientation, so that the preset and the main view do not commute.
    const TWEMMatrix4 global = Rotation(0.3f, 1.0f, 0.2f, 25.0f);
    std::memcpy(Engine.App->GlobalOrientationMatrix, global.m, sizeof global.m);
    KVX_Viewport& main = *Viewports.GetViewport(0);
    const float mainLookAt[3] = {1.5f, -0.5f, 2.0f};
    Aim(main, Rotation(1.0f, 2.0f, 3.0f, 40.0f), mainLookAt, 3.5f);

    KVX_Viewport& copying = *Viewports.GetViewport(1);   // follows the main viewport as it is
    KVX_Viewport& preset = *Viewports.GetViewport(2);    // Left preset combined with the main view
    KVX_Viewport& chained = *Viewports.GetViewport(3);   // follows Aux 2
    preset.SetLeftView(true);
    copying.CopyViewportIndex = 0;
    chained.CopyViewportIndex = 2;
    for (int i = 1; i < 4; ++i) {
        Viewports.GetViewport(i)->Shown = 1;
        Viewports.GetViewport(i)->ClearRedrawRequest();
    }
    const TWEMMatrix4 left = preset.DefaultRotationMatrix;

    Viewports.UpdateLinkedViewports();
    for (int a = 0; a < 16; ++a) EXPECT_EQ(copying.RotationMatrix.m[a], main.RotationMatrix.m[a]);
    TWEMMatrix4 expected, globalBack;
    TWEMMatrix4::Transpose(globalBack, global);
    main.RotationMatrix.Multiply(expected, globalBack);
    expected.Multiply(expected, left);
    ExpectMatrixNear(preset.RotationMatrix, expected, 1e-6f);
    // G cancels: the aux view is the main view turned by the plain Left preset.
    TWEMMatrix4 mainThenLeft;
    main.RotationMatrix.Multiply(mainThenLeft, plainLeft);
    ExpectMatrixNear(preset.RotationMatrix, mainThenLeft, 1e-5f);
    for (const KVX_Viewport* aux : {&copying, &preset, &chained}) {
        for (int a = 0; a < 3; ++a) EXPECT_EQ(aux->LookAt[a], mainLookAt[a]);
        EXPECT_EQ(aux->Zoom, 3.5f);
        EXPECT_EQ(aux->PendingRedraw, 2);
    }
    // Aux 3 comes after Aux 2 and takes its new camera in the same pass.
    for (int a = 0; a < 16; ++a) EXPECT_EQ(chained.RotationMatrix.m[a], preset.RotationMatrix.m[a]);

    // A second pass finds every camera where it is: no redraw.
    for (int i = 1; i < 4; ++i) Viewports.GetViewport(i)->ClearRedrawRequest();
    Viewports.UpdateLinkedViewports();
    for (int i = 1; i < 4; ++i) EXPECT_EQ(Viewports.GetViewport(i)->PendingRedraw, 0) << "viewport " << i;
}

TEST_F(ViewportCameraTest, HeldHiddenAndManualAuxViewportsKeepTheirCameras)
{
    KVX_Viewport& main = *Viewports.GetViewport(0);
    const float lookAt[3] = {4, 5, 6};
    Aim(main, Rotation(0, 1, 0, 30), lookAt, 2.0f);
    const struct {
        const char* Name;
        void (*Prepare)(KVX_Viewport&);
    } cases[] = {
        {"held", [](KVX_Viewport& v) { v.HoldCamera(); }},
        {"not shown", [](KVX_Viewport& v) { v.Shown = 0; }},
        {"no AutoView", [](KVX_Viewport& v) { v.SetAutoView(false); }},
    };
    for (int i = 0; i < 3; ++i) {
        KVX_Viewport& aux = *Viewports.GetViewport(i + 1);
        aux.SetTopView(true);
        aux.CopyViewportIndex = 0;
        aux.Shown = 1;
        cases[i].Prepare(aux);
        aux.ClearRedrawRequest();
    }
    Viewports.UpdateLinkedViewports();
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(cases[i].Name);
        const KVX_Viewport& aux = *Viewports.GetViewport(i + 1);
        EXPECT_TRUE(aux.RotationMatrix.Equals(aux.DefaultRotationMatrix, 0.0f));
        EXPECT_EQ(aux.LookAt[0], 0.0f);
        EXPECT_EQ(aux.Zoom, 1.0f);
        EXPECT_EQ(aux.PendingRedraw, 0);
    }
}

// ==== depth focus ====

TEST_F(ViewportCameraTest, AutoFocusMovesTheLookAtAlongTheViewAxisToTheWeightedDepth)
{
    KVX_Viewport& main = *Viewports.GetViewport(0);
    const float start[3] = {0.25f, -0.5f, 0.75f};
    Aim(main, Rotation(1, 1, 0, 35), start, 1.0f);
    // Two selected vertices: one on the view axis, one a full unit to the side of it; a
    // third whose welded copy is selected but which has no weight itself. Hidden and
    // unselected vertices do not count.
    float onAxis[3], aside[3];
    {
        const float screenA[3] = {0.0f, 0.0f, -0.5f}, screenB[3] = {1.0f, 0.0f, 0.6f};
        Project(main.InverseViewProjectionMatrix, screenA, onAxis);
        Project(main.InverseViewProjectionMatrix, screenB, aside);
    }
    KVX_Object* object = AddObject(Objects, {{onAxis[0], onAxis[1], onAxis[2], 1.0f},
                                             {aside[0], aside[1], aside[2], 0.5f},
                                             {9, 9, 9, 1.0f, VertexHidden},
                                             {-9, -9, -9, 0.0f},
                                             {5, 5, 5, 1.0f}});
    // Vertex 4 stands for vertex 3 (no weight): it adds nothing.
    object->Mesh->SetWelded(true);
    object->Mesh->GetVertexRecords()[4].WeldMaster = 3;

    float screenBefore[3];
    Project(main.ModelViewProjection, main.LookAt, screenBefore);
    Viewports.AutoFocusDepth();
    float a[3], b[3], screenAfter[3];
    Project(main.ModelViewProjection, onAxis, a);
    Project(main.ModelViewProjection, aside, b);
    Project(main.ModelViewProjection, main.LookAt, screenAfter);
    // r = 0 weighs 1, r = 1 weighs 1/16 of its weight.
    const double wa = 1.0, wb = 0.5 / 16.0;
    const double expectedDepth = (wa * a[2] + wb * b[2]) / (wa + wb);
    EXPECT_NEAR(screenAfter[2], expectedDepth, 1e-5);
    EXPECT_NEAR(screenAfter[0], screenBefore[0], 1e-5f);
    EXPECT_NEAR(screenAfter[1], screenBefore[1], 1e-5f);
    // The nearer-centred vertex pulls hardest.
    EXPECT_LT(std::fabs(screenAfter[2] - a[2]), std::fabs(screenAfter[2] - b[2]));
    // The move is along the eye direction.
    float move[3], cross[3];
    for (int k = 0; k < 3; ++k) move[k] = main.LookAt[k] - start[k];
    const float* e = main.EyeDirection;
    cross[0] = move[1] * e[2] - move[2] * e[1];
    cross[1] = move[2] * e[0] - move[0] * e[2];
    cross[2] = move[0] * e[1] - move[1] * e[0];
    EXPECT_GT(std::sqrt(move[0] * move[0] + move[1] * move[1] + move[2] * move[2]), 0.01f);
    for (float c : cross) EXPECT_NEAR(c, 0.0f, 1e-5f);
}

TEST_F(ViewportCameraTest, AutoFocusWithoutWeightLeavesTheLookAtAlone)
{
    KVX_Viewport& main = *Viewports.GetViewport(0);
    const float start[3] = {0.5f, 0.5f, 0.5f};
    const struct {
        const char* Name;
        std::vector<Vertex> Vertices;
        bool Weld; // vertex 1 stands for vertex 0
        bool Hold;
    } cases[] = {
        {"nothing selected", {{1, 1, 1}, {2, 2, 2}}, false, false},
        {"selected copy of a weightless vertex", {{1, 1, 1, 0.0f}, {2, 2, 2, 1.0f}}, true, false},
        {"weights that vanish far off screen", {{1e9f, 1e9f, 0, 1.0f}}, false, false},
        {"held camera", {{1, 1, 1, 1.0f}}, false, true},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.Name);
        Objects.DeleteAllObjects();
        main.Hold = test.Hold ? 1 : 0;
        Aim(main, Rotation(0, 0, 1, 10), start, 1.0f);
        KVX_Object* object = AddObject(Objects, test.Vertices);
        if (test.Weld) {
            object->Mesh->SetWelded(true);
            object->Mesh->GetVertexRecords()[1].WeldMaster = 0;
        }
        Viewports.AutoFocusDepth();
        for (int k = 0; k < 3; ++k) EXPECT_EQ(main.LookAt[k], start[k]);
    }
    main.Hold = 0;
}

// ==== framing ====

TEST_F(ViewportCameraTest, FrameViewFitsTheVerticesOfEachMode)
{
    KVX_Viewport& main = *Viewports.GetViewport(0);
    main.SetViewportRect(0, 0, 400, 200);   // Aspect 0.5
    // A: selected vertices at (0,0,0) and (2,0,0); (9,9,9) is hidden though selected.
    KVX_Object* a = AddObject(Objects, {{0, 0, 0, 1.0f, VertexSelectedKept},
                                        {2, 0, 0, 1.0f, VertexSelectedKept},
                                        {9, 9, 9, 1.0f, VertexHidden | VertexSelectedKept},
                                        {0, 4, 0}});
    // B, moved by +10 in z: its vertex 1 stands welded for the selected vertex 0 and counts
    // at that vertex's place in mode 1; vertex 2 is not selected.
    KVX_Object* b = AddObject(Objects, {{0, 0, 2, 1.0f, VertexSelectedKept}, {7, 7, 7, 1.0f}, {0, 0, -2}});
    b->ObjectToWorldMatrix.SetTranslation(0, 0, 10);
    b->Mesh->SetWelded(true);
    b->Mesh->GetVertexRecords()[1].WeldMaster = 0;

    const struct {
        const char* Name;
        int Mode;
        KVX_Object* Object;
        float Min[3], Max[3];
    } cases[] = {
        // Selected: (0,0,0), (2,0,0), and B's (0,0,12) twice.
        {"mode 1", 1, nullptr, {0, 0, 0}, {2, 0, 12}},
        {"mode 2", 2, nullptr, {0, 0, 0}, {7, 7, 17}},
        {"mode 3", 3, b, {0, 0, 8}, {7, 7, 17}},
        {"mode 3 ignores the selection of others", 3, a, {0, 0, 0}, {2, 4, 0}},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.Name);
        main.FrameView(test.Object, test.Mode);
        double diagonal = 0;
        for (int k = 0; k < 3; ++k) {
            EXPECT_FLOAT_EQ(main.LookAt[k], (test.Min[k] + test.Max[k]) / 2);
            diagonal += double(test.Max[k] - test.Min[k]) * (test.Max[k] - test.Min[k]);
        }
        const float zoom = static_cast<float>(std::sqrt(diagonal) / 2 / 0.5);
        EXPECT_FLOAT_EQ(main.Zoom, zoom);
        EXPECT_EQ(main.SceneScale, main.Zoom);
        const auto events = TakeEvents();
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].first, KVX_Viewport::EventFramed);
        EXPECT_EQ(events[0].second, main.GetID());
    }
    EXPECT_TRUE(Warnings.empty());
}

TEST_F(ViewportCameraTest, FrameViewEdgeCases)
{
    KVX_Viewport& main = *Viewports.GetViewport(0);
    main.SetViewportRect(0, 0, 640, 480);
    const float start[3] = {3, 4, 5};

    // An empty scene: mode 2 frames the origin at zoom 1 / Aspect; mode 1 warns.
    main.ForceLookAt(start);
    main.FrameView(nullptr, 2);
    for (float c : main.LookAt) EXPECT_EQ(c, 0.0f);
    EXPECT_FLOAT_EQ(main.Zoom, 1.0f / 0.75f);
    EXPECT_EQ(TakeEvents().size(), 1u);

    // Selected vertices all hidden: warning 811, camera and events untouched.
    KVX_Object* hidden = AddObject(Objects, {{1, 1, 1, 1.0f, VertexSelectedKept | VertexHidden}, {2, 2, 2, 1.0f}});
    main.ForceLookAt(start);
    main.ForceZoom(7.0f);
    main.FrameView(nullptr, 1);
    main.FrameView(nullptr, 1);
    ASSERT_EQ(Warnings.size(), 2u); // the second time through the repeat sink
    EXPECT_EQ(Warnings[0], "No points have been selected.");
    for (int k = 0; k < 3; ++k) EXPECT_EQ(main.LookAt[k], start[k]);
    EXPECT_EQ(main.Zoom, 7.0f);
    EXPECT_TRUE(TakeEvents().empty());

    // Mode 3 on nothing, on a mesh without vertices, or an unknown mode: nothing at all.
    auto* meshless = new KVX_Object();
    Objects.AddObject(meshless);
    KVX_Object* empty = AddObject(Objects, {});
    for (const auto& [object, mode] : std::vector<std::pair<KVX_Object*, int>>{
             {nullptr, 3}, {meshless, 3}, {empty, 3}, {hidden, 0}, {hidden, 4}}) {
        main.FrameView(object, mode);
        EXPECT_EQ(main.Zoom, 7.0f) << "mode " << mode;
    }
    EXPECT_TRUE(TakeEvents().empty());
    EXPECT_EQ(Warnings.size(), 2u);

    // One point: edge 0 counts as 1. A viewport without height: zoom 1.
    KVX_Object* point = AddObject(Objects, {{1, 2, 3}});
    main.FrameView(point, 3);
    EXPECT_FLOAT_EQ(main.Zoom, 1.0f / 0.75f);
    EXPECT_EQ(main.LookAt[2], 3.0f);
    main.Aspect = 0.0f;
    main.FrameView(point, 3);
    EXPECT_EQ(main.Zoom, 1.0f);
    main.SetViewportRect(0, 0, 640, 480);

    // Coordinates at the float limit stay finite; an overflowing object matrix is skipped.
    KVX_Object* huge = AddObject(Objects, {{-3e38f, -3e38f, -3e38f}, {3e38f, 3e38f, 3e38f}});
    main.FrameView(huge, 3);
    for (float c : main.LookAt) EXPECT_TRUE(std::isfinite(c));
    EXPECT_TRUE(std::isfinite(main.Zoom));
    EXPECT_GT(main.Zoom, 1e38f);
    TakeEvents();
    huge->ObjectToWorldMatrix.SetScale(10, 10, 10);
    const float hugeZoom = main.Zoom;
    main.FrameView(huge, 3);
    EXPECT_EQ(main.Zoom, hugeZoom);
    EXPECT_EQ(Warnings.size(), 3u);
    EXPECT_TRUE(TakeEvents().empty());

    // A held camera keeps its place but still reports the framing.
    main.ForceLookAt(start);
    main.ForceZoom(7.0f);
    main.HoldCamera();
    main.FrameView(point, 3);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(main.LookAt[k], start[k]);
    EXPECT_EQ(main.Zoom, 7.0f);
    EXPECT_EQ(main.SceneScale, 7.0f);
    const auto events = TakeEvents();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].second, main.GetID());
    main.Hold = 0;
}

// ==== the culler's view matrix ====

// The GUI thread refits the current viewport while a worker copies its matrix and runs
// the mesh view test: every copy is one whole matrix, never a mix of two.
TEST_F(ViewportCameraTest, TheCullerCopiesWholeMatricesWhileTheViewportRefits)
{
    KVX_Viewport& main = *Viewports.GetViewport(0);
    const float origin[3] = {0, 0, 0};
    Aim(main, Rotation(1, 2, 3, 20), origin, 1.0f);
    const TWEMMatrix4 near1 = main.ModelViewProjection;
    Aim(main, Rotation(1, 2, 3, 20), origin, 4.0f);
    const TWEMMatrix4 far4 = main.ModelViewProjection;
    SetCurrentViewMatrix(main.ModelViewProjection.m);

    TWEMPolyMesh mesh;
    ASSERT_TRUE(mesh.Create(1, 0, 1, 0));
    const float p[3] = {1.5f, 0, 0};
    ASSERT_TRUE(mesh.SetBasePositions(p, 1));
    mesh.ResetWorkingVertices();

    std::atomic<bool> stop{false};
    std::atomic<int> torn{0}, sawNear{0}, sawFar{0};
    platform::Thread worker;
    ASSERT_TRUE(worker.Start([&] {
        while (!stop.load()) {
            float copy[16];
            if (!CopyCurrentViewMatrix(copy)) continue;
            if (std::memcmp(copy, near1.m, sizeof copy) == 0) ++sawNear;
            else if (std::memcmp(copy, far4.m, sizeof copy) == 0) ++sawFar;
            else ++torn;
            mesh.IsVertexCulled(0, 0, true, false, nullptr, nullptr, 0, false);
        }
    }));
    // Until the worker has seen both views a few times: it must follow the refits.
    for (int i = 0; i < 1000000 && (i < 2000 || sawNear.load() < 10 || sawFar.load() < 10); ++i)
        Aim(main, Rotation(1, 2, 3, 20), origin, i % 2 ? 1.0f : 4.0f);
    stop = true;
    worker.Join();
    EXPECT_EQ(torn.load(), 0);
    EXPECT_GE(sawNear.load(), 10);
    EXPECT_GE(sawFar.load(), 10);

    // Gone with its viewport: the culler sees none rather than freed memory.
    auto spare = std::make_unique<KVX_Viewport>();
    SetCurrentViewMatrix(spare->ModelViewProjection.m);
    spare.reset();
    float out[16] = {};
    EXPECT_FALSE(CopyCurrentViewMatrix(out));
    SetCurrentViewMatrix(nullptr);
}

} // namespace viewport_camera_test
