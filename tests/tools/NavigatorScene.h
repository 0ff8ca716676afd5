#pragma once
// The tool scene with something to look at: the current object is a flat grid of 4 x 4
// quads over [-2, 2] x [-2, 2] at z = 0, facing the main viewport, which looks at it from
// the front with its projection fitted to the scene.
#include "ToolTestScene.h"
#include "foundation/BlendTables.h"
#include "foundation/TWEMStopwatch.h"
#include "scene/KVX_Mesh.h"
#include "tests/scene/SubDTestMeshes.h"
#include "tools/KVX_Navigator.h"

#include <cmath>
#include <vector>

inline void MakeFlatGrid(KVX_Mesh& mesh, int32_t n, float half, float z = 0.0f, float cx = 0.0f)
{
    std::vector<float> positions, uvs;
    for (int32_t y = 0; y <= n; ++y)
        for (int32_t x = 0; x <= n; ++x) {
            positions.insert(positions.end(), {cx - half + 2.0f * half * float(x) / float(n),
                                               -half + 2.0f * half * float(y) / float(n), z});
            uvs.insert(uvs.end(), {float(x) / float(n), float(y) / float(n)});
        }
    std::vector<std::vector<int32_t>> quads;
    for (int32_t y = 0; y < n; ++y)
        for (int32_t x = 0; x < n; ++x) {
            const int32_t v = y * (n + 1) + x;
            quads.push_back({v, v + 1, v + n + 2, v + n + 1});
        }
    FillSubDTestMesh(mesh, positions, uvs, quads);
}

// The row vector v times the 3 x 3 part of m.
inline void RotateRowForTest(const float* v, const TWEMMatrix4& m, float* out)
{
    for (int c = 0; c < 3; ++c) out[c] = v[0] * m.m[c] + v[1] * m.m[4 + c] + v[2] * m.m[8 + c];
}

// A view turned by angle about y, then about x.
inline TWEMMatrix4 TurnedView(float angle)
{
    TWEMMatrix4 view;
    const float c = std::cos(angle), s = std::sin(angle);
    const TWEMMatrix4 aboutY = {{c, 0, -s, 0, 0, 1, 0, 0, s, 0, c, 0, 0, 0, 0, 1}};
    const TWEMMatrix4 aboutX = {{1, 0, 0, 0, 0, c, s, 0, 0, -s, c, 0, 0, 0, 0, 1}};
    aboutY.Multiply(view, aboutX);
    return view;
}

// Every vertex weight and polygon value 1, the lists rebuilt from the octree's leaves.
inline void SelectWholeMesh(KVX_Mesh& m)
{
    int32_t n = 0;
    float* weights = m.GetEditableSelectionWeights(n);
    for (int32_t v = 0; v < n; ++v) weights[v] = 1.0f;
    for (int32_t p = 0; p < m.GetPCount(); ++p) m.GetPolygon(p).Selection = 1.0f;
    m.UpdateOctree();
    m.SelectionChanged(true);
}

// The program clock while a scene lives: tests move SceneNow.
inline double SceneNow = 0.0;
inline double SceneClock()
{
    return SceneNow;
}

class NavigatorScene : public ToolTestScene {
protected:
    ~NavigatorScene() override { SetTimeSource(nullptr); }
    NavigatorScene()
    {
        SceneNow = 100.0;
        SetTimeSource(SceneClock);
        // The overdraw maps of new objects are rasterised.
        BuildBlendTables();
        BuildGammaTable();
        MakeFlatGrid(*Mesh(), 4, 2.0f);
        Mesh()->RecomputeNormals(false);
        Engine.Managers->ObjectManager->ObjectChanged(Engine.Managers->ObjectManager->GetCurrentObject(), false, true);
        Engine.Managers->ObjectManager->ComputeBounds();
        Main().RotationMatrix.SetIdentity();
        Main().RotationTransposed.SetIdentity();
        Main().Zoom = 4.0f;
        Main().SceneScale = 4.0f;
        const float origin[3] = {0.0f, 0.0f, 0.0f};
        Main().ForceLookAt(origin);
        Main().LookAtShiftX = Main().LookAtShiftY = 0.0f;
        RefitViewToScene(&Main());
        NavigationGlide() = KVX_NavigationGlide();
        ClearEventQueues();
    }

    // The world point under a viewport point, on the plane of the look-at.
    void WorldAt(float x, float y, float* world)
    {
        RefitViewToScene(&Main());
        float lookAt[3];
        Main().WorldToViewport(Main().LookAt, lookAt);
        const float point[3] = {x, y, lookAt[2]};
        Main().ViewportToWorld(point, world);
    }
    // Where a world point shows in the viewport now.
    void ViewportOf(const float* world, float* out)
    {
        RefitViewToScene(&Main());
        Main().WorldToViewport(world, out);
    }
};
