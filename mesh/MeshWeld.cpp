// Welding: vertices closer than a tolerance are joined, reversibly through the weld
// masters or permanently by rewriting the corners. Candidates come from the point sorter
// (vertices ordered by their distance from the base box's minimum corner), so a vertex is
// only compared with the sorted neighbours whose distances differ by at most the
// tolerance.
//
// Map of this file:
//   masters          PrepareMasters
//   sorted points    the sorter's order with the coordinates beside it, the pair scans
//   candidates       the polygons of the vertices that can be joined
//   one pass         WeldPass: the reversible and the permanent join of one pair
//   the weld         WeldPolyMesh
//   entry points     KVX_MeshRoot::WeldCoincidentVertices, KVX_MeshRoot::WeldVertices
#include "foundation/PointSorter.h"
#include "foundation/TWEMThreadCruncher.h"
#include "mesh/KVX_MeshRoot.h"
#include "mesh/WEMPolyMesh2.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <utility>
#include <vector>

namespace {

// ---- masters ------------------------------------------------------------------------

// Masters only count while Welded is set: stale ones would come into force with this
// weld, so an unwelded mesh starts from the identity. A master outside the vertices
// (a damaged file) would resolve corners outside the mesh; its vertex stands for itself.
void PrepareMasters(TWEMPolyMesh& mesh, int32_t v)
{
    TWEMVertexRecord* records = mesh.GetVertexRecords();
    const int32_t count = mesh.GetVertexRecordCount();
    const bool welded = mesh.IsWelded();
    for (int32_t i = 0; i < count; ++i) {
        const int32_t master = records[i].WeldMaster;
        if (!welded || master < 0 || master >= v) records[i].WeldMaster = i;
    }
}

// ---- sorted points ------------------------------------------------------------------

// The sorter's order with the keys and coordinates in arrays of their own: the neighbour
// scan reads them in order instead of following a pointer per comparison.
struct SortedPoints {
    explicit SortedPoints(const TWEMPointSorter& sorter)
    {
        const size_t n = sorter.Entries.size();
        for (auto* array : {&Key, &X, &Y, &Z}) array->resize(n);
        Vertex.resize(n);
        for (size_t i = 0; i < n; ++i) {
            const TWEMPointSorter::Entry& e = sorter.Entries[i];
            Key[i] = e.Key;
            X[i] = e.Point[0];
            Y[i] = e.Point[1];
            Z[i] = e.Point[2];
            Vertex[i] = e.InputIndex;
        }
    }

    std::vector<float> Key, X, Y, Z;
    std::vector<int32_t> Vertex;
};

// Calls visit (pos, off) for every pair, in sorted order, of a vertex pos not done at
// sorted positions first to last - 1 and a later one off closer than t, as the sorter's KeysClose and PointsClose decide, operation
// for operation. Done vertices are not skipped as off: one near two earlier survivors
// ends with the later of them.
template <class Visit>
void ForEachClosePair(const SortedPoints& sorted, float t, const std::vector<unsigned char>& done, size_t first,
                      size_t last, Visit&& visit)
{
    const size_t n = sorted.Key.size();
    const float* key = sorted.Key.data();
    const float* x = sorted.X.data();
    const float* y = sorted.Y.data();
    const float* z = sorted.Z.data();
    for (size_t i = first; i < last; ++i) {
        const int32_t pos = sorted.Vertex[i];
        if (done[static_cast<size_t>(pos)]) continue;
        for (size_t j = i + 1; j < n && std::fabs(key[j] - key[i]) <= t; ++j) {
            // Most pairs of a key window lie apart on a sphere about the reference: one
            // coordinate apart by more than t rules them out without the square root.
            const float dx = x[i] - x[j], dy = y[i] - y[j], dz = z[i] - z[j];
            if (std::fabs(dx) > t || std::fabs(dy) > t || std::fabs(dz) > t) continue;
            float sum = 0.0f;
            sum = sum + dx * dx;
            sum = sum + dy * dy;
            sum = sum + dz * dz;
            if (std::sqrt(sum) < t) visit(pos, sorted.Vertex[j]);
        }
    }
}

// The pairs of ForEachClosePair, in its order, found by the thread cruncher in fixed runs
// of the sorted order (the result does not depend on the worker count). The scan reads
// only done, which does not change meanwhile. Gives false, and no pairs, when a run finds
// more than about four pairs per vertex: the caller then scans again as it joins.
bool CollectClosePairs(const SortedPoints& sorted, float t, const std::vector<unsigned char>& done,
                       std::vector<std::pair<int32_t, int32_t>>& pairs)
{
    constexpr size_t Run = 512;
    const size_t n = sorted.Key.size();
    const size_t runs = (n + Run - 1) / Run;
    std::vector<std::vector<std::pair<int32_t, int32_t>>> found(runs);
    std::vector<unsigned char> overflow(runs, 0);
    GetThreadCruncher().ParallelFor(static_cast<int32_t>(runs), [&](int32_t begin, int32_t end) {
        for (int32_t r = begin; r < end; ++r) {
            const size_t first = static_cast<size_t>(r) * Run;
            const size_t last = std::min(n, first + Run);
            const size_t cap = 4 * (last - first) + 64;
            auto& mine = found[static_cast<size_t>(r)];
            ForEachClosePair(sorted, t, done, first, last, [&](int32_t pos, int32_t off) {
                if (mine.size() < cap) mine.emplace_back(pos, off);
                else overflow[static_cast<size_t>(r)] = 1;
            });
        }
    });
    pairs.clear();
    if (std::find(overflow.begin(), overflow.end(), 1) != overflow.end()) return false;
    size_t total = 0;
    for (const auto& f : found) total += f.size();
    pairs.reserve(total);
    for (const auto& f : found) pairs.insert(pairs.end(), f.begin(), f.end());
    return true;
}

// ---- candidates ---------------------------------------------------------------------

// For each vertex that can be joined, the polygons whose corners resolve to it when the
// pass starts, once per such corner and in polygon order, as the vertex-polygon table
// lists them; the other vertices, nearly all of a mesh, get no list and cost nothing.
class CandidatePolygons {
public:
    CandidatePolygons(TWEMPolyMesh& mesh, int32_t v, const std::vector<unsigned char>& candidate)
        : First(static_cast<size_t>(v) + 1, 0)
    {
        const TWEMVertexRecord* records = mesh.GetVertexRecords();
        std::vector<std::pair<int32_t, int32_t>> found;   // vertex, polygon
        for (int32_t p = 0; p < mesh.GetPCount(); ++p) {
            const TWEMPolygon& polygon = mesh.GetPolygon(p);
            if (!polygon.Corners) continue;
            for (int32_t c = 0; c < polygon.CornerCount; ++c) {
                const int32_t stored = polygon.Corners[c].Vertex;
                if (stored < 0 || stored >= v) continue;
                const int32_t vertex = records[stored].WeldMaster;
                if (candidate[static_cast<size_t>(vertex)]) found.emplace_back(vertex, p);
            }
        }
        // A counting sort by vertex keeps each list in polygon order.
        for (const auto& f : found) ++First[static_cast<size_t>(f.first) + 1];
        for (size_t i = 1; i < First.size(); ++i) First[i] += First[i - 1];
        Polygons.resize(found.size());
        std::vector<int32_t> next(First.begin(), First.end() - 1);
        for (const auto& f : found) Polygons[static_cast<size_t>(next[static_cast<size_t>(f.first)]++)] = f.second;
    }

    const int32_t* Begin(int32_t vertex) const { return Polygons.data() + First[static_cast<size_t>(vertex)]; }
    const int32_t* End(int32_t vertex) const { return Polygons.data() + First[static_cast<size_t>(vertex) + 1]; }

private:
    std::vector<int32_t> First;   // per vertex, where its list starts; one more at the end
    std::vector<int32_t> Polygons;
};

// ---- one pass -----------------------------------------------------------------------

// Vertices are named as the corners resolve them when the pass starts. In the reversible
// pass Target says what each of them resolves to now, this pass included; the masters
// take it over at the end.
class WeldPass {
public:
    WeldPass(TWEMPolyMesh& mesh, const CandidatePolygons& lists, int32_t v, bool permanent)
        : Mesh(mesh), Lists(lists), Records(mesh.GetVertexRecords()), V(v), Permanent(permanent)
    {
        if (!permanent) {
            Target.resize(static_cast<size_t>(v));
            std::iota(Target.begin(), Target.end(), 0);
        }
    }

    // Joins off into pos; false when no corner moved.
    bool Join(int32_t off, int32_t pos) { return Permanent ? Rewrite(off, pos) : Retarget(off, pos); }

    // Corners of the stored vertex s resolve to the vertex its master now stands for.
    void CommitTargets()
    {
        const int32_t count = Mesh.GetVertexRecordCount();
        for (int32_t i = 0; i < count; ++i) {
            const int32_t master = Records[i].WeldMaster;
            if (master >= 0 && master < V) Records[i].WeldMaster = Target[static_cast<size_t>(master)];
        }
    }

private:
    int32_t Resolve(int32_t stored) const
    {
        if (stored < 0 || stored >= V) return -1;
        if (Permanent) return stored;
        return Target[static_cast<size_t>(Records[stored].WeldMaster)];
    }

    bool HasCornerOn(const TWEMPolygon& polygon, int32_t vertex) const
    {
        if (!polygon.Corners) return false;
        for (int32_t c = 0; c < polygon.CornerCount; ++c)
            if (Resolve(polygon.Corners[c].Vertex) == vertex) return true;
        return false;
    }

    // A master acts on every polygon of off, so off moves only when none of them already
    // has a corner on pos: otherwise that polygon would get two corners on one vertex.
    bool Retarget(int32_t off, int32_t pos)
    {
        if (Lists.Begin(off) == Lists.End(off)) return false;
        for (const int32_t* q = Lists.Begin(off); q != Lists.End(off); ++q)
            if (HasCornerOn(Mesh.GetPolygon(*q), pos)) return false;
        Target[static_cast<size_t>(off)] = pos;
        return true;
    }

    // Per polygon: one that already uses pos keeps off, so welding never folds it.
    bool Rewrite(int32_t off, int32_t pos)
    {
        bool moved = false;
        for (const int32_t* q = Lists.Begin(off); q != Lists.End(off); ++q) {
            TWEMPolygon& polygon = Mesh.GetPolygon(*q);
            if (!polygon.Corners || HasCornerOn(polygon, pos)) continue;
            for (int32_t c = 0; c < polygon.CornerCount; ++c)
                if (polygon.Corners[c].Vertex == off) {
                    polygon.Corners[c].Vertex = pos;
                    moved = true;
                }
        }
        return moved;
    }

    TWEMPolyMesh& Mesh;
    const CandidatePolygons& Lists;
    TWEMVertexRecord* Records;
    int32_t V;
    bool Permanent;
    std::vector<int32_t> Target;
};

// ---- the weld -----------------------------------------------------------------------

void WeldPolyMesh(TWEMPolyMesh& mesh, float tolerance, bool permanent)
{
    // The masters of an earlier reversible weld go into the corners first, or resetting
    // them at the end would undo that weld.
    if (permanent) mesh.ApplyWeldToCorners();
    const int32_t v = std::min(mesh.GetVCount(), mesh.GetVertexRecordCount());
    PrepareMasters(mesh, v);
    mesh.UpdateBounds();

    float extent = 0.0f;
    for (int a = 0; a < 3; ++a) extent = std::max(extent, mesh.BaseBoxMax[a] - mesh.BaseBoxMin[a]);
    const float t = tolerance * extent;

    const float* positions = mesh.GetBasePositions().GetData();
    TWEMPointSorter sorter(v, mesh.BaseBoxMin, t, 3.0f);
    GetThreadCruncher().ParallelFor(v, [&](int32_t begin, int32_t end) {
        for (int32_t i = begin; i < end; ++i) sorter.SetPoint(i, positions + 3 * static_cast<size_t>(i));
    });
    sorter.Sort();
    const SortedPoints sorted(sorter);

    // Vertices an earlier weld joined to another resolve nowhere: they absorb nothing.
    std::vector<unsigned char> done(static_cast<size_t>(v), 0);
    const TWEMVertexRecord* records = mesh.GetVertexRecords();
    for (int32_t i = 0; i < v; ++i) done[static_cast<size_t>(i)] = records[i].WeldMaster != i;

    // A first scan finds the pairs, so that only the polygons of the vertices that may be
    // joined are listed. When there are too many pairs to keep, it only marks those
    // vertices, and the joins scan again.
    const size_t n = sorted.Key.size();
    std::vector<std::pair<int32_t, int32_t>> pairs;   // pos, off
    const bool allPairs = CollectClosePairs(sorted, t, done, pairs);
    std::vector<unsigned char> candidate(static_cast<size_t>(v), 0);
    auto mark = [&](int32_t, int32_t off) { candidate[static_cast<size_t>(off)] = 1; };
    if (allPairs) {
        for (const auto& [pos, off] : pairs) mark(pos, off);
    } else {
        ForEachClosePair(sorted, t, done, 0, n, mark);
    }
    const CandidatePolygons lists(mesh, v, candidate);

    WeldPass pass(mesh, lists, v, permanent);
    auto join = [&](int32_t pos, int32_t off) {
        if (pass.Join(off, pos)) done[static_cast<size_t>(off)] = 1;
    };
    if (allPairs) {
        // A vertex becomes done only as the later vertex of a pair, so before its own
        // pairs come up: testing it pair by pair is the scan's test.
        for (const auto& [pos, off] : pairs)
            if (!done[static_cast<size_t>(pos)]) join(pos, off);
    } else {
        ForEachClosePair(sorted, t, done, 0, n, join);
    }

    if (permanent) {
        TWEMVertexRecord* all = mesh.GetVertexRecords();
        for (int32_t i = 0; i < mesh.GetVertexRecordCount(); ++i) all[i].WeldMaster = i;
        mesh.SetWelded(false);
    } else {
        pass.CommitTargets();
        mesh.SetWelded(true);
    }
    // What the corners resolve to has changed; the caller refreshes the rest of the mesh.
    mesh.BuildVertexPolygonTable();
    mesh.BuildEdges();
    mesh.DeleteOctreeAndLists();
}

} // namespace

// ---- entry points -------------------------------------------------------------------

void KVX_MeshRoot::WeldCoincidentVertices(float tolerance)
{
    WeldVertices(tolerance, false);
}

void KVX_MeshRoot::WeldVertices(float tolerance, bool permanent)
{
    if (auto* mesh = dynamic_cast<TWEMPolyMesh*>(this)) WeldPolyMesh(*mesh, tolerance, permanent);
}
