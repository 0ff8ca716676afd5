#pragma once
// The scene of the stroke-engine and chisel tests: the tool scene's headless engine with
// meshes made here, copied into scene objects and shown by the main viewport (800 x 600,
// looking along -z), the default brush tip loaded, and helpers to stroke, to read a mesh's
// current morph and to count the octree display lists a stroke deletes.
//   flat grid     n x n quads over [-half, half]^2 at z = 0, facing the viewer
//   capsule       the symmetric capsule of bench/scene/SymmetricMeshes.h stood upright
//                 (its axis along y), mirror symmetric across x = 0
#include "NavigatorScene.h"
#include "ToolTestScene.h"
#include "bench/scene/SymmetricMeshes.h"
#include "brushes/KVX_BrushShapeManager.h"
#include "core/KVX_UndoManager.h"
#include "foundation/VirtualMemory.h"
#include "mesh/TWEMOctreeNode.h"
#include "scene/KVX_CullingManager.h"
#include "scene/KVX_Mesh.h"
#include "scene/KVX_Morph.h"
#include "scene/KVX_MorphManager.h"
#include "scene/KVX_SymmetryManager.h"
#include "scene/KVX_Union.h"
#include "tests/support/ScopedPool.h"
#include "tools/KVX_Navigator.h"
#include "tools/KVX_SharedBrushValues.h"
#include "tools/KVX_StrokeContext.h"

#include <cmath>
#include <cstring>
#include <functional>
#include <utility>
#include <vector>

// A display list whose deletion is counted.
struct CountedDisplayList : TWEMNodeDisplayList {
    explicit CountedDisplayList(int* deleted) : Deleted(deleted) {}
    ~CountedDisplayList() override { ++*Deleted; }
    int* Deleted;
};

class StrokeScene : public ToolTestScene {
protected:
    StrokeScene()
    {
        // The undo records park their morph copies in the store.
        VirtualMemoryInit();
        Managers().BrushShapeManager->LoadDefaultShape(true);
        Managers().SymmetryManager->UseSymmetry = false;
        Managers().UndoManager->ClearUndoList();
        GeometryBrushValues.Size = 0.1f;
        DeformerBrushValues = {0.1f, 1.0f, 1.0f, 0.1f, 0.05f, 1.0f};
    }
    ~StrokeScene() override
    {
        for (KVX_Mesh* mesh : Meshes()) ForgetLists(*mesh);
        Managers().UndoManager->ClearUndoList();
        Managers().UndoManager->ClearRedoList();
        Managers().SymmetryManager->UseSymmetry = false;
        Tools().LockX = Tools().LockY = Tools().LockZ = 0;
        Tools().MirrorX = Tools().MirrorY = 0;
        Tools().ExtraSoftBrushStrokes = 0;
        GeometryBrushValues.Size = 0.1f;
        DeformerBrushValues = {0.1f, 1.0f, 1.0f, 0.1f, 0.05f, 1.0f};
        ToolBrushValues = {0.1f, 1.0f, 1.0f, 0.1f, 0.05f, 1.0f};
        Driver.reset();
        VirtualMemoryShutdown();
    }

    // ==== meshes ====
    static void MakeGrid(KVX_Mesh& mesh, int32_t n, float half, float cx = 0.0f)
    {
        auto grid = MakeSymmetricGrid(n);
        std::vector<float> positions(size_t(grid->GetVCount()) * 3);
        for (int32_t y = 0; y <= n; ++y)
            for (int32_t x = 0; x <= n; ++x) {
                float* p = &positions[(size_t(y) * (n + 1) + size_t(x)) * 3];
                p[0] = cx - half + 2.0f * half * float(x) / float(n);
                p[1] = -half + 2.0f * half * float(y) / float(n);
                p[2] = 0.0f;
            }
        Copy(mesh, *grid, positions);
    }
    // The capsule with (x, y, z) turned to (x, z, -y): upright, its side towards the viewer,
    // its polygons facing out.
    static void MakeCapsule(KVX_Mesh& mesh, int32_t rings, int32_t around, float cx = 0.0f)
    {
        auto capsule = MakeSymmetricCapsule(rings, around);
        ReverseWinding(*capsule);
        const float* from = capsule->GetBasePositions().GetData();
        std::vector<float> positions(size_t(capsule->GetVCount()) * 3);
        for (size_t v = 0; v < size_t(capsule->GetVCount()); ++v) {
            positions[3 * v] = from[3 * v] + cx;
            positions[3 * v + 1] = from[3 * v + 2];
            positions[3 * v + 2] = -from[3 * v + 1];
        }
        Copy(mesh, *capsule, positions);
    }
    static void Copy(KVX_Mesh& mesh, const KVX_Mesh& source, const std::vector<float>& positions)
    {
        mesh.Create(source.GetVCount(), 0, source.GetVCount(), source.GetPCount());
        for (int32_t p = 0; p < source.GetPCount(); ++p) mesh.GetPolygon(p).CopyFrom(source.GetPolygon(p));
        mesh.SetBasePositions(positions.data(), source.GetVCount());
        mesh.RebuildTopology();
    }

    // The first object (the tool scene's current one), or a new one.
    KVX_Mesh& FirstMesh() { return *Mesh(); }
    KVX_Mesh& NewMesh() { return Managers().ObjectManager->NewObject()->CreateMesh(); }
    std::vector<KVX_Mesh*> Meshes()
    {
        std::vector<KVX_Mesh*> out;
        std::deque<KVX_Object*> objects;
        for (KVX_Object* o : Managers().ObjectManager->GetObjects(objects, 0))
            if (o->Mesh) out.push_back(o->Mesh.get());
        return out;
    }

    // Normals, bounds, octree, the scene's box and the main view fitted to it, looking at
    // the origin from +z with the scene filling about half the view's width.
    void FinishScene(float zoom = 4.0f)
    {
        KVX_ObjectManager& objects = *Managers().ObjectManager;
        std::deque<KVX_Object*> list;
        for (KVX_Object* o : objects.GetObjects(list, 0)) {
            if (!o->Mesh || o->Mesh->GetVCount() == 0) continue;
            o->Mesh->ResetWorkingVertices();
            o->Mesh->RecomputeNormals(false);
            o->Mesh->UpdateBounds();
            o->Mesh->UpdateTransform();
            objects.ObjectChanged(o, false, true);
        }
        objects.ComputeBounds();
        Main().RotationMatrix.SetIdentity();
        Main().RotationTransposed.SetIdentity();
        Main().Zoom = zoom;
        Main().SceneScale = zoom;
        const float origin[3] = {0.0f, 0.0f, 0.0f};
        Main().ForceLookAt(origin);
        Main().LookAtShiftX = Main().LookAtShiftY = 0.0f;
        Main().BuildModelView();
        RefitViewToScene(&Main());
        Managers().SymmetryManager->UpdateAllSymmetry();
    }

    // The union "New Morph", current.
    KVX_MorphUnion* NewMorph() { return Managers().MorphManager->CreateNewMorph(nullptr); }
    void SetCulling(int32_t method)
    {
        Managers().CullingManager->SetCullingMethod(method);
        Managers().CullingManager->UpdateCullingMethod();
    }
    KVX_StrokeContext& Context() { return *Managers().CullingManager->GetStrokeContext(); }

    // ==== strokes ====
    // Where a world point shows in the main viewport.
    float* ViewportOf(const float* world, float* out)
    {
        Main().WorldToViewport(world, out);
        return out;
    }
    void PointAt(const float* world, float& x, float& y)
    {
        float q[3];
        ViewportOf(world, q);
        x = q[0], y = q[1];
    }
    // A press at the first point, a drag through the others, the release at the last.
    void Stroke(const std::vector<std::pair<float, float>>& points)
    {
        if (points.empty()) return;
        Driver->Press(0, points.front().first, points.front().second);
        for (size_t i = 1; i < points.size(); ++i) Driver->Drag(points[i].first, points[i].second);
        Driver->Release(0, points.back().first, points.back().second);
    }
    void Dab(float x, float y) { Stroke({{x, y}}); }

    // ==== reading back ====
    // The mesh's current morph's offsets (empty without one).
    static std::vector<float> Offsets(KVX_Mesh& mesh)
    {
        KVX_Morph* morph = mesh.GetCurrentMorph();
        if (!morph) return {};
        KVX_VertexMap3D& offsets = morph->GetVertices();
        return std::vector<float>(offsets.GetData(), offsets.GetData() + 3 * offsets.GetCount());
    }
    static std::vector<float> Positions(const KVX_Mesh& mesh)
    {
        const KVX_VertexMap3D& p = mesh.GetWorkingPositions();
        return std::vector<float>(p.GetData(), p.GetData() + 3 * p.GetCount());
    }
    static int Moved(const std::vector<float>& offsets)
    {
        int moved = 0;
        for (size_t v = 0; 3 * v < offsets.size(); ++v)
            moved += offsets[3 * v] != 0.0f || offsets[3 * v + 1] != 0.0f || offsets[3 * v + 2] != 0.0f;
        return moved;
    }
    // The affected-vertex list as it is, vertex and weight.
    static std::vector<std::pair<int32_t, float>> Affected()
    {
        const KVX_Mesh::AffectedLists& lists = KVX_Mesh::GetAffectedLists();
        std::vector<std::pair<int32_t, float>> out;
        for (int32_t i = 0; i < lists.VertexCount; ++i)
            out.push_back({lists.Vertices[i].Vertex, lists.Vertices[i].Weight});
        return out;
    }

    // ==== display lists ====
    // Every leaf gets a counted display list; the count of those deleted since.
    void GiveLeavesLists(KVX_Mesh& mesh)
    {
        if (!mesh.HasOctree()) mesh.BuildOctree();
        for (TWEMOctreeNode<int>* leaf : mesh.GetLeaves()) {
            leaf->DeleteDisplayList();
            leaf->DisplayList = new CountedDisplayList(&DeletedLists);
        }
        DeletedLists = 0;
    }
    static void ForgetLists(KVX_Mesh& mesh)
    {
        if (!mesh.HasOctree()) return;
        for (TWEMOctreeNode<int>* leaf : mesh.GetLeaves()) leaf->DeleteDisplayList();
    }
    int DeletedLists = 0;
    // The strokes run on the GUI thread alone; the normals and octree passes of the scene's
    // set-up need no workers on meshes this small.
    ScopedPool Pool{1};
};
