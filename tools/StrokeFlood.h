#pragma once
// The flood of the v4 strokes with its visitor inlined: the connected surface around the
// stroke context's seed polygon, as KVX_StrokeContext::FloodFromSeed describes it, for
// visitors that run for tens of thousands of vertices a dab.
#include "scene/KVX_Mesh.h"
#include "tools/KVX_StrokeContext.h"
#include "tools/StrokeFloodCorners.h"
#include "tools/StrokeMaths.h"

#include <algorithm>
#include <cstdint>
#include <memory>

// How many entries below the top of the stack a vertex's run is asked for.
inline constexpr int32_t StrokeStackPrefetchDistance = 16;

// visit(vertex) for each vertex reached, once; true lets the flood go on through it. A
// visitor with Take(vertex) keeps the flood's marks and answers in its place, true the first
// time a vertex is met that the flood goes on through: one it does not go on through may be
// met again, and must do nothing each time. The
// order is the depth-first order of the stack, the polygons around a vertex in adjacency
// order and their corners in winding order. A polygon is looked at once: after its first
// crossing every corner is marked, and its hidden and back-face tests cannot change
// within a flood, so meeting it again from another corner would do nothing. With Flat the
// corners come from flat, prepared for this mesh, and the polygon tests from its gate;
// with Uniform too, every polygon has flat's uniform corner count.
template <bool Welded, bool Flat, bool Uniform, class Visit>
void FloodStrokeSurfaceOf(KVX_StrokeContext& context, KVX_Mesh& mesh, const StrokeFloodCorners* flat, Visit&& visit)
{
    const int32_t polygons = mesh.GetPCount();
    if (context.SeedPolygon < 0 || context.SeedPolygon >= polygons) return;
    mesh.BeginMarkPass(1);
    const int32_t vertices = mesh.GetVCount();
    if (context.FloodCapacity < vertices) {
        context.FloodStack.reset();
        context.FloodStack = std::make_unique<int32_t[]>(size_t(vertices));
        context.FloodCapacity = vertices;
    }
    context.FloodCount = 0;
    const TWEMBucketTable& table = mesh.GetVertexPolygonTable();
    if (table.KeyCount != vertices || !table.Lists) mesh.BuildVertexPolygonTable();
    if (!table.Lists) return;
    // The marks are read and written directly: the flood visits every corner around each
    // vertex it expands.
    const KVX_MeshRoot::VertexMarkView marks = mesh.GetVertexMarkView(1);
    if (marks.Count < size_t(vertices)) return;
    const KVX_MeshRoot::VertexMarkView crossed = mesh.GetPolygonMarkView(1);
    if (crossed.Count < size_t(polygons)) return;
    const int32_t* flags = mesh.GetPolygonFlags();
    const float* normals = mesh.GetPolygonNormals().GetData();
    const int32_t normalCount = normals ? int32_t(mesh.GetPolygonNormals().GetCount()) : 0;
    const bool backfaceTest = context.FloodBackfaceTest != 0;
    const float view[3] = {context.ViewDirection[0], context.ViewDirection[1], context.ViewDirection[2]};
    const TWEMPolygon* records = mesh.GetPolygons();
    const TWEMVertexRecord* weld = mesh.GetVertexRecords();
    const uint32_t weldCount = uint32_t(std::max(mesh.GetVertexRecordCount(), 0));
    const int32_t* const starts = Flat ? flat->Starts() : nullptr;
    const int32_t* const flatVertices = Flat ? flat->Vertices() : nullptr;
    const int32_t uniform = Uniform ? flat->UniformCornerCount() : 0;
    // Where polygon p's corners start in flatVertices (Flat only).
    const auto firstCorner = [&](int32_t p) { return Uniform ? uniform * p : starts[p]; };
    const auto vertexOf = [&](int32_t stored) {
        if constexpr (Welded) return uint32_t(stored) < weldCount ? weld[stored].WeldMaster : stored;
        return stored;
    };
    int32_t* const stack = context.FloodStack.get();
    const int32_t capacity = context.FloodCapacity;
    int32_t count = 0;

    // The seed's corners start the flood; a corner without a vertex is passed over.
    const TWEMPolygon& seed = records[context.SeedPolygon];
    const int32_t seedCorners = seed.Corners ? seed.CornerCount : 0;
    for (int32_t c = 0; c < seedCorners; ++c) {
        const int32_t v = vertexOf(seed.Corners[c].Vertex);
        if (v < 0 || v >= vertices || count >= capacity) continue;
        stack[count++] = v;
    }
    StrokePolygonGate* const gate = Flat ? &flat->Gate() : nullptr;
    if constexpr (Flat) flat->BeginFlood(flags, normals, normalCount, backfaceTest, view);
    // Whether the flood crosses polygon p, looking at it once.
    const auto crosses = [&](int32_t p) {
        if constexpr (Flat) return gate->Take(p);
        if (crossed.Marks[p] == crossed.Stamp) return false;
        crossed.Marks[p] = crossed.Stamp;
        if (flags[p] & PolygonHidden) return false;
        return !(backfaceTest && p < normalCount && StrokeDot(normals + 3 * size_t(p), view) < 0.0f);
    };
    while (count > 0) {
        const int32_t v = stack[--count];
        // Most vertices the stack gives back late, one after another, when every vertex
        // around them is marked: those coming are asked for ahead.
        if constexpr (Flat)
            if (count >= StrokeStackPrefetchDistance) flat->PrefetchRun(stack[count - StrokeStackPrefetchDistance]);
        // The walk waits on memory more than on arithmetic: what the next steps read is
        // asked for ahead (the runs of this one's corners, as the flood goes on to some of
        // them; the list of a vertex pushed or popped next).
        // The step onto corner, a vertex of the mesh.
        const auto step = [&](int32_t corner) {
            bool onward;
            if constexpr (requires { visit.Take(corner); }) {
                onward = visit.Take(corner);
            } else {
                if (marks.Marks[corner] == marks.Stamp) return;
                marks.Marks[corner] = marks.Stamp;
                onward = visit(corner);
            }
            if (onward && count < capacity) {
                if constexpr (Flat) flat->PrefetchRun(corner);
                else __builtin_prefetch(table.Lists + corner);
                stack[count++] = corner;
            }
        };
        const auto reach = [&](int32_t stored) {
            const int32_t corner = vertexOf(stored);
            if (uint32_t(corner) < uint32_t(vertices)) step(corner);
        };
        if constexpr (Flat) {
            // While the flood may cross every polygon around v, crossing them in turn
            // reaches their corners' vertices in the run's order, each first time, and
            // whether one was crossed before changes nothing: its corners are all marked.
            const StrokeFloodRun& run = flat->RunOf(v);
            // A run's vertices are the mesh's: only the weld may lead out of it.
            const auto reachWord = [&](int32_t i) {
                if constexpr (Welded) reach(v + run.Words[i]);
                else step(v + run.Words[i]);
            };
            if (flat->OpensAround(v)) {
                if (run.Header & StrokeFloodRun::Padded) {
#pragma GCC unroll 16
                    for (int32_t i = StrokeFloodRun::PaddedPolygons; i < StrokeFloodRun::MostWords; ++i) reachWord(i);
                } else {
                    const int32_t around = run.PolygonCount(), reached = run.VertexCount();
                    for (int32_t i = around; i < around + reached; ++i) reachWord(i);
                }
                continue;
            }
        }
        const int32_t* around = table.Lists[v];
        if (count > 0) __builtin_prefetch(table.Lists[stack[count - 1]]);
        if (!around) continue;
        if constexpr (Flat) {
            for (int32_t k = 1, n = around[0]; k <= n; ++k)
                if (uint32_t(around[k]) < uint32_t(polygons)) __builtin_prefetch(flatVertices + firstCorner(around[k]));
        } else {
            for (int32_t k = 1, n = around[0]; k <= n; ++k)
                if (uint32_t(around[k]) < uint32_t(polygons)) __builtin_prefetch(records + around[k]);
        }
        for (int32_t k = 1, n = around[0]; k <= n; ++k) {
            const int32_t p = around[k];
            if (uint32_t(p) >= uint32_t(polygons) || !crosses(p)) continue;
            if constexpr (Flat) {
                const int32_t first = firstCorner(p), end = Uniform ? first + uniform : starts[p + 1];
                for (int32_t c = first; c < end; ++c) reach(flatVertices[c]);
            } else {
                const TWEMPolygon& polygon = records[p];
                const int32_t corners = polygon.Corners ? polygon.CornerCount : 0;
                for (int32_t c = 0; c < corners; ++c) reach(polygon.Corners[c].Vertex);
            }
        }
    }
    context.FloodCount = 0;
}

// flat: the mesh's corners prepared for the stroke, or null to read the polygon records.
template <class Visit>
void FloodStrokeSurface(KVX_StrokeContext& context, KVX_Mesh& mesh, const StrokeFloodCorners* flat, Visit&& visit)
{
    const bool welded = mesh.IsWelded();
    // The runs hold vertices of the mesh they were made from, unchecked.
    if (flat && !flat->IsOf(mesh)) flat = nullptr;
    if (flat && flat->UniformCornerCount() > 0) {
        if (welded) FloodStrokeSurfaceOf<true, true, true>(context, mesh, flat, visit);
        else FloodStrokeSurfaceOf<false, true, true>(context, mesh, flat, visit);
    } else if (flat) {
        if (welded) FloodStrokeSurfaceOf<true, true, false>(context, mesh, flat, visit);
        else FloodStrokeSurfaceOf<false, true, false>(context, mesh, flat, visit);
    } else {
        if (welded) FloodStrokeSurfaceOf<true, false, false>(context, mesh, flat, visit);
        else FloodStrokeSurfaceOf<false, false, false>(context, mesh, flat, visit);
    }
}
