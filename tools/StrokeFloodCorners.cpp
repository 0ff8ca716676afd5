#include "tools/StrokeFloodCorners.h"

#include "scene/KVX_Mesh.h"

#include <climits>
#include <iterator>

bool StrokeFloodCorners::IsOf(const KVX_Mesh& mesh) const
{
    return Source == &mesh && SourceID == mesh.GetID() && PolygonCount == mesh.GetPCount() &&
           VertexCount == mesh.GetVCount();
}

void StrokeFloodCorners::MakeRun(int32_t v) const
{
    Made[size_t(v) / 64] |= uint64_t(1) << (v % 64);
    const int32_t* around = Table->Lists[v];
    StrokeFloodRun& run = RunList[size_t(v)];
    run.Header = StrokeFloodRun::Long;
    uint16_t header = 0;
    int32_t used = 0, polygons = 0;
    const auto relative = [v](int32_t value, int16_t& out) {
        const int32_t d = value - v;
        if (d < INT16_MIN || d > INT16_MAX) return false;
        out = int16_t(d);
        return true;
    };
    for (int32_t k = 1, n = around ? around[0] : 0; k <= n; ++k) {
        const int32_t p = around[k];
        if (uint32_t(p) >= uint32_t(PolygonCount)) continue;
        const int32_t first = StartList[size_t(p)], corners = StartList[size_t(p) + 1] - first;
        if (polygons == StrokeFloodRun::MostPolygons || corners < 3 || corners > StrokeFloodRun::MostCorners ||
            used + 1 + corners > int32_t(std::size(run.Words)) || !relative(p, run.Words[used]))
            return;
        for (int32_t c = 0; c < corners; ++c)
            if (!relative(VertexList[size_t(first + c)], run.Words[used + 1 + c])) return;
        header |= uint16_t((corners - 3) << (3 + 2 * polygons));
        used += 1 + corners;
        ++polygons;
    }
    run.Header = uint16_t(header | polygons);
}

bool StrokeFloodCorners::Prepare(KVX_Mesh& mesh)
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
    const TWEMBucketTable& table = mesh.GetVertexPolygonTable();
    if (table.KeyCount != vertices || !table.Lists) mesh.BuildVertexPolygonTable();
    if (!table.Lists || vertices < 0) return false;
    if (RunCapacity < vertices) {
        RunList.reset();
        // Not filled: each run is written when it is made.
        RunList.reset(new StrokeFloodRun[size_t(vertices)]);
        RunCapacity = vertices;
    }
    Made.assign((size_t(vertices) + 63) / 64, 0);
    Table = &table;
    Source = &mesh;
    SourceID = mesh.GetID();
    PolygonCount = polygons;
    VertexCount = vertices;
    Uniform = uniform;
    return true;
}
