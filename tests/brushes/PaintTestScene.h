#pragma once
// The scene the paint tests share: the headless engine, the main viewport current and
// looking straight down the z axis (scene x and y are viewport x and y), and a flat grid
// object over [-1, 1] x [-1, 1] whose texture coordinates follow its positions, with one
// material "Skin" whose Color channel shows a map. A paint brush made from the real base
// (only its type range set) is the current tool. Warnings are collected.
#include "brushes/KVX_PaintBrush_BaseV3.h"
#include "core/KVX_Application.h"
#include "core/KVX_WorkerManager.h"
#include "foundation/TWEMSystem.h"
#include "materials/KVX_MapManager.h"
#include "materials/TWEMMaterial.h"
#include "materials/TWEMMaterialMap.h"
#include "materials/TWEMMaterialMapSource.h"
#include "mesh/TWEMMaterialList.h"
#include "mesh/WEMPolyMesh2.h"
#include "scene/KVX_CullingManager.h"
#include "scene/KVX_Mesh.h"
#include "scene/KVX_Object.h"
#include "scene/KVX_ObjectManager.h"
#include "scene/KVX_Viewport.h"
#include "scene/KVX_ViewportManager.h"
#include "tests/brushes/TestPaintBrush.h"
#include "tests/scene/PickScene.h"
#include "tests/support/TestEngine.h"
#include "tools/KVX_ToolManager.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// A flat grid of side x side quads over [-1, 1]^2 at z = 0, texture coordinates
// ((x + 1) / 2, (y + 1) / 2), every polygon of material 0; triangles splits each quad
// into two. Rebuilt as an import leaves it.
inline void FillPaintGrid(KVX_Mesh& mesh, int32_t side, bool triangles = false)
{
    const int32_t vertexSide = side + 1, vertices = vertexSide * vertexSide;
    const int32_t polygons = side * side * (triangles ? 2 : 1);
    ASSERT_TRUE(mesh.Create(vertices, vertices, vertices, polygons));
    std::vector<float> xyz(size_t(vertices) * 3), uv(size_t(vertices) * 2);
    for (int32_t y = 0; y < vertexSide; ++y)
        for (int32_t x = 0; x < vertexSide; ++x) {
            const size_t v = size_t(y) * size_t(vertexSide) + size_t(x);
            const float u = float(x) / float(side), w = float(y) / float(side);
            xyz[3 * v] = u * 2.0f - 1.0f;
            xyz[3 * v + 1] = w * 2.0f - 1.0f;
            xyz[3 * v + 2] = 0.0f;
            uv[2 * v] = u;
            uv[2 * v + 1] = w;
        }
    ASSERT_TRUE(mesh.SetBasePositions(xyz.data(), vertices));
    ASSERT_TRUE(mesh.SetTextureVertices(uv.data(), vertices));
    int32_t p = 0;
    for (int32_t y = 0; y < side; ++y)
        for (int32_t x = 0; x < side; ++x) {
            const int32_t v = y * vertexSide + x;
            const int32_t quad[4] = {v, v + 1, v + 1 + vertexSide, v + vertexSide};
            const auto make = [&](std::initializer_list<int32_t> corners) {
                TWEMPolygon& polygon = mesh.GetPolygon(p++);
                ASSERT_TRUE(polygon.SetCornerCount(int32_t(corners.size())));
                int32_t c = 0;
                for (const int32_t corner : corners) polygon.Corners[c++] = {quad[corner], quad[corner]};
                polygon.MaterialIndex = 0;
            };
            if (triangles) {
                make({0, 1, 2});
                make({0, 2, 3});
            } else {
                make({0, 1, 2, 3});
            }
        }
}

// The grid of FillPaintGrid moved to [-half, half]^2 with its texture coordinates kept, so
// that the view around it shows background (rebuild the mesh after).
inline void ShrinkPaintGrid(KVX_Mesh& mesh, int32_t side, float half)
{
    std::vector<float> xyz;
    for (int32_t y = 0; y <= side; ++y)
        for (int32_t x = 0; x <= side; ++x)
            xyz.insert(xyz.end(), {(float(x) / float(side) * 2.0f - 1.0f) * half,
                                   (float(y) / float(side) * 2.0f - 1.0f) * half, 0.0f});
    ASSERT_TRUE(mesh.SetBasePositions(xyz.data(), (side + 1) * (side + 1)));
}

class PaintSceneTest : public ::testing::Test {
protected:
    explicit PaintSceneTest(int32_t side = 8, bool triangles = false)
    {
        Views().SetCurrentViewportIndex(0);
        SetTopView(Main(), 800, 800);
        Views().ToolViewportIndex2 = 0;
        Object = Managers().ObjectManager->NewObject();
        Object->SetName("%s", "Grid");
        KVX_Mesh& mesh = Object->CreateMesh();
        FillPaintGrid(mesh, side, triangles);
        auto* skin = new TWEMMaterial();
        skin->SetName("%s", "Skin");
        mesh.GetMaterialList().AddMember(skin);
        Map = NewMap("Skin.PNG", 64, 64);
        Maps().AssignMapToMaterialChannel(&mesh, Map, skin, "Color");
        Rebuild();
        Managers().ObjectManager->SetCurrentObject(Object);
        Tools().CurrentTool = &Brush;
        // Nothing culled unless a test asks.
        Managers().CullingManager->SetCullingMethod(0);
        Warnings().clear();
        WEMSystem().SetWarningCallback([](const char* text) { Warnings().push_back(text); });
    }

    ~PaintSceneTest() override
    {
        WEMSystem().SetWarningCallback(nullptr);
        Tools().CurrentTool = Tools().PreviousTool = Tools().LastNonNavigatorTool = nullptr;
    }

    static std::vector<std::string>& Warnings()
    {
        static std::vector<std::string> lines;
        return lines;
    }

    KVX_WorkerManager& Managers() { return *Engine.Managers; }
    KVX_ToolManager& Tools() { return *Engine.Managers->ToolManager; }
    KVX_ViewportManager& Views() { return *Engine.Managers->ViewportManager; }
    KVX_MapManager& Maps() { return *Engine.Managers->MapManager; }
    KVX_Viewport& Main() { return *Views().GetViewport(0); }
    KVX_Mesh& Mesh() { return *Object->Mesh; }

    TWEMMaterialMapSource* NewMap(const char* name, int32_t width, int32_t height)
    {
        auto map = std::make_unique<TWEMMaterialMapSource>();
        map->SetName("%s", name);
        map->SetSize(width, height, 3);
        return Maps().AddMap(std::move(map));
    }
    // After a change of polygons or materials.
    void Rebuild()
    {
        KVX_Mesh& mesh = Mesh();
        mesh.RebuildTopology();
        mesh.ResetWorkingVertices();
        mesh.RecomputeNormals(false);
        mesh.BuildOctree();
    }
    // The collected polygons, in collection order.
    static std::vector<int32_t> Collected()
    {
        const KVX_Mesh::AffectedLists& lists = KVX_Mesh::GetAffectedLists();
        return std::vector<int32_t>(lists.Polygons, lists.Polygons + lists.PolygonCount);
    }
    // The stroke's box in viewport coordinates, then the collection on the main viewport.
    KVX_StrokeCollection Collect(float x0, float y0, float x1, float y1)
    {
        Brush.StrokeBoundsMin = {x0, y0};
        Brush.StrokeBoundsMax = {x1, y1};
        Mesh().PrepareAffectedBuffers();
        return Brush.CollectStrokePolygons(&Mesh(), &Main());
    }

    TestEngine Engine;
    TestPaintBrush Brush;
    KVX_Object* Object = nullptr;
    TWEMMaterialMapSource* Map = nullptr;
};
