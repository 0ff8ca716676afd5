#pragma once
// Small polygon meshes for the octree and normals tests. Unless asked for the polygon
// mesh's own lists, the visible lists are made here (polygons that are not hidden, and the
// vertices they use, in index order), so the tests do not depend on how the topology
// code orders them.
#include "materials/TWEMMaterial.h"
#include "mesh/DisplacementSource.h"
#include "mesh/TWEMMaterialList.h"
#include "mesh/TWEMOctreeNode.h"
#include "mesh/WEMPolyMesh2.h"

#include <cstdint>
#include <cstring>
#include <map>
#include <random>
#include <vector>

// Appends count new materials, named M0, M1 ..., to the mesh's material list.
inline void AddMaterials(TWEMPolyMesh& mesh, int32_t count)
{
    TWEMMaterialList& list = mesh.GetMaterialList();
    for (int32_t m = 0; m < count; ++m) {
        auto* material = new TWEMMaterial;
        material->SetName("M%d", list.GetCount());
        list.AddMember(material);
    }
}

class OctreeTestMesh : public TWEMPolyMesh {
public:
    struct Shape {
        std::vector<float> Positions;             // 3 per vertex
        std::vector<std::vector<int32_t>> Faces;  // corner vertices in winding order
        std::vector<int16_t> Materials;           // per face; empty: all -1
        std::vector<float> UV;                    // 2 per vertex; empty: (0, 0)
    };

    explicit OctreeTestMesh(const Shape& shape, int32_t materialCount = 0, bool meshLists = false)
        : MeshLists(meshLists)
    {
        AddMaterials(*this, materialCount);
        const int32_t v = static_cast<int32_t>(shape.Positions.size() / 3);
        const int32_t p = static_cast<int32_t>(shape.Faces.size());
        Create(v, v, v, p);
        SetBasePositions(shape.Positions.data(), v);
        std::vector<float> uv = shape.UV;
        uv.resize(static_cast<size_t>(v) * 2, 0.0f);
        SetTextureVertices(uv.data(), v);
        for (int32_t i = 0; i < p; ++i) {
            const std::vector<int32_t>& face = shape.Faces[static_cast<size_t>(i)];
            TWEMPolygon& polygon = GetPolygon(i);
            polygon.SetCornerCount(static_cast<int32_t>(face.size()));
            for (size_t c = 0; c < face.size(); ++c) polygon.Corners[c] = {face[c], face[c]};
            if (!shape.Materials.empty()) polygon.MaterialIndex = shape.Materials[static_cast<size_t>(i)];
        }
        RebuildAfterLoad();
    }

    void BuildVisiblePolygons(bool all) override
    {
        if (MeshLists) {
            TWEMPolyMesh::BuildVisiblePolygons(all);
            return;
        }
        FreeVisibleLists();
        const int32_t v = GetVCount();
        std::vector<int32_t> polygons;
        std::vector<char> used(static_cast<size_t>(v), 0);
        for (int32_t p = 0; p < GetPCount(); ++p) {
            if (!all && IsPolygonHidden(p)) continue;
            polygons.push_back(p);
            for (int32_t c = 0; c < GetPolygonCornerCount(p); ++c) used[static_cast<size_t>(GetPolygonVertex(p, c))] = 1;
        }
        std::vector<int32_t> vertices;
        for (int32_t i = 0; i < v; ++i)
            if (used[static_cast<size_t>(i)]) vertices.push_back(i);
        VisiblePolygons = Copy(polygons);
        VisiblePolygonCount = static_cast<int32_t>(polygons.size());
        VisibleVertices = Copy(vertices);
        VisibleVertexCount = static_cast<int32_t>(vertices.size());
        VisibleListsValid = true;
    }

    std::vector<int32_t> VisiblePolygonList()
    {
        const int32_t* list = GetVisiblePolygons();
        return list ? std::vector<int32_t>(list, list + GetVisiblePolygonCount()) : std::vector<int32_t>{};
    }
    std::vector<int32_t> VisibleVertexList()
    {
        const int32_t* list = GetVisibleVertices();
        return list ? std::vector<int32_t>(list, list + GetVisibleVertexCount()) : std::vector<int32_t>{};
    }
    const float* PolygonNormal(int32_t p) { return GetPolygonNormals().GetElement(static_cast<size_t>(p)); }
    const float* VertexNormal(int32_t v) { return GetVertexNormals().GetElement(static_cast<size_t>(v)); }
    const float* Offset(int32_t v) { return GetDisplacementOffsets().GetElement(static_cast<size_t>(v)); }

    bool MeshLists;

private:
    static int32_t* Copy(const std::vector<int32_t>& values)
    {
        if (values.empty()) return nullptr;
        auto* block = static_cast<int32_t*>(MemAllocOrThrow(values.size() * sizeof(int32_t)));
        std::memcpy(block, values.data(), values.size() * sizeof(int32_t));
        return block;
    }
};

// A flat grid of side x side quads in z = 0, vertex (x, y) at (x, y, 0), texture
// coordinates across [0, 1].
inline OctreeTestMesh::Shape GridShape(int32_t side)
{
    OctreeTestMesh::Shape shape;
    const int32_t n = side + 1;
    for (int32_t y = 0; y < n; ++y)
        for (int32_t x = 0; x < n; ++x) {
            shape.Positions.insert(shape.Positions.end(), {float(x), float(y), 0.0f});
            shape.UV.insert(shape.UV.end(), {float(x) / float(side), float(y) / float(side)});
        }
    for (int32_t y = 0; y < side; ++y)
        for (int32_t x = 0; x < side; ++x) {
            const int32_t v = y * n + x;
            shape.Faces.push_back({v, v + 1, v + 1 + n, v + n});
        }
    return shape;
}

// Random points in a box with random polygons of 3 to 5 corners over them; some vertices
// are used by no polygon.
inline OctreeTestMesh::Shape RandomShape(uint32_t seed, int32_t vertices, int32_t polygons)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> coordinate(-5.0f, 5.0f);
    std::uniform_int_distribution<int32_t> vertex(0, vertices - 1);
    std::uniform_int_distribution<int32_t> corners(3, 5);
    OctreeTestMesh::Shape shape;
    for (int32_t i = 0; i < vertices * 3; ++i) shape.Positions.push_back(coordinate(random));
    for (int32_t p = 0; p < polygons; ++p) {
        std::vector<int32_t> face;
        for (int32_t c = corners(random); c > 0; --c) face.push_back(vertex(random));
        shape.Faces.push_back(face);
    }
    return shape;
}

// Material m's displacement image: one value over a small image, or none. Stands in for the
// scene mesh's source, which reads each material's resolved "Displacement" channel.
class FakeDisplacementSource : public DisplacementSource {
public:
    void SetFlat(int32_t material, unsigned char value, float strength, float offset, int32_t w = 4, int32_t h = 4)
    {
        Entry& e = Entries[material];
        e.Texels.assign(static_cast<size_t>(w) * static_cast<size_t>(h) * 3, value);
        e.Image = {nullptr, w, h, strength, offset};
    }
    bool GetDisplacementImage(int32_t material, DisplacementImage& image) override
    {
        ++Requests;
        auto it = Entries.find(material);
        if (it == Entries.end()) return false;
        image = it->second.Image;
        image.Texels = it->second.Texels.data();
        return true;
    }

    int32_t Requests = 0;

private:
    struct Entry {
        std::vector<unsigned char> Texels;
        DisplacementImage Image;
    };
    std::map<int32_t, Entry> Entries;
};
