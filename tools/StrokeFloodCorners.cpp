#include "tools/StrokeFloodCorners.h"

#include "scene/KVX_Mesh.h"

bool StrokeFloodCorners::IsOf(const KVX_Mesh& mesh) const
{
    return Source == &mesh && SourceID == mesh.GetID() && PolygonCount == mesh.GetPCount() &&
           VertexCount == mesh.GetVCount();
}

bool StrokeFloodCorners::Prepare(const KVX_Mesh& mesh)
{
    if (IsOf(mesh)) return true;
    const int32_t polygons = mesh.GetPCount(), vertices = mesh.GetVCount();
    Source = nullptr;
    TWEMPolygonRecordView view;
    if (polygons < 0 || !mesh.GetPolygonRecordView(view)) return false;
    StartList.resize(size_t(polygons) + 1);
    int64_t total = 0;
    int32_t uniform = polygons > 0 ? view.CornerCount(0) : 0;
    for (int32_t p = 0; p < polygons; ++p) {
        StartList[size_t(p)] = int32_t(total);
        const int32_t corners = view.CornerCount(p);
        if (corners != uniform) uniform = 0;
        total += corners;
        if (total > INT32_MAX) return false;
    }
    StartList[size_t(polygons)] = int32_t(total);
    VertexList.resize(size_t(total));
    int32_t* out = VertexList.data();
    for (int32_t p = 0; p < polygons; ++p) {
        const TWEMPolygon& polygon = view.Polygons[p];
        for (int32_t c = 0, n = view.CornerCount(p); c < n; ++c) *out++ = polygon.Corners[c].Vertex;
    }
    Source = &mesh;
    SourceID = mesh.GetID();
    PolygonCount = polygons;
    VertexCount = vertices;
    Uniform = uniform;
    return true;
}
