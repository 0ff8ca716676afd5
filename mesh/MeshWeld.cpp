// Welding: vertices closer than a tolerance are joined, reversibly through the weld
// masters or permanently by rewriting the corners. Candidates come from the point sorter
// (vertices ordered by their distance from the base box's minimum corner), so a vertex is
// only compared with the sorted neighbours whose distances differ by at most the
// tolerance.
//
// Map of this file:
//   masters          PrepareMasters
//   one pass         WeldPass: the reversible and the permanent join of one pair
//   entry points     KVX_MeshRoot::WeldCoincidentVertices, KVX_MeshRoot::WeldVertices
#include "foundation/PointSorter.h"
#include "mesh/KVX_MeshRoot.h"
#include "mesh/WEMPolyMesh2.h"

#include <algorithm>
#include <numeric>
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

// ---- one pass -----------------------------------------------------------------------

// Vertices are named as the corners resolve them when the pass starts (the table of
// vertex polygons is built that way). In the reversible pass Target says what each of
// them resolves to now, this pass included; the masters take it over at the end.
class WeldPass {
public:
    WeldPass(TWEMPolyMesh& mesh, int32_t v, bool permanent)
        : Mesh(mesh), Records(mesh.GetVertexRecords()), V(v), Permanent(permanent)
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
        const int32_t* list = Mesh.GetVertexPolygons(off);
        if (!list || list[0] == 0) return false;
        for (int32_t k = 1; k <= list[0]; ++k)
            if (HasCornerOn(Mesh.GetPolygon(list[k]), pos)) return false;
        Target[static_cast<size_t>(off)] = pos;
        return true;
    }

    // Per polygon: one that already uses pos keeps off, so welding never folds it.
    bool Rewrite(int32_t off, int32_t pos)
    {
        const int32_t* list = Mesh.GetVertexPolygons(off);
        if (!list) return false;
        bool moved = false;
        for (int32_t k = 1; k <= list[0]; ++k) {
            TWEMPolygon& polygon = Mesh.GetPolygon(list[k]);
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
    TWEMVertexRecord* Records;
    int32_t V;
    bool Permanent;
    std::vector<int32_t> Target;
};

void WeldPolyMesh(TWEMPolyMesh& mesh, float tolerance, bool permanent)
{
    // The masters of an earlier reversible weld go into the corners first, or resetting
    // them at the end would undo that weld.
    if (permanent) mesh.ApplyWeldToCorners();
    const int32_t v = std::min(mesh.GetVCount(), mesh.GetVertexRecordCount());
    PrepareMasters(mesh, v);
    mesh.UpdateBounds();
    mesh.BuildVertexPolygonTable();

    float extent = 0.0f;
    for (int a = 0; a < 3; ++a) extent = std::max(extent, mesh.BaseBoxMax[a] - mesh.BaseBoxMin[a]);
    const float t = tolerance * extent;

    const float* positions = mesh.GetBasePositions().GetData();
    TWEMPointSorter sorter(v, mesh.BaseBoxMin, t, 3.0f);
    for (int32_t i = 0; i < v; ++i) sorter.SetPoint(i, positions + 3 * static_cast<size_t>(i));
    sorter.Sort();

    // Vertices an earlier weld joined to another resolve nowhere: they absorb nothing.
    std::vector<unsigned char> done(static_cast<size_t>(v), 0);
    const TWEMVertexRecord* records = mesh.GetVertexRecords();
    for (int32_t i = 0; i < v; ++i) done[static_cast<size_t>(i)] = records[i].WeldMaster != i;

    WeldPass pass(mesh, v, permanent);
    for (int32_t i = 0; i < v; ++i) {
        const int32_t pos = sorter.GetOriginalIndex(i);
        if (done[static_cast<size_t>(pos)]) continue;
        // Done vertices are not skipped here: one near two earlier survivors ends with
        // the later of them.
        for (int32_t j = i + 1; j < v && sorter.KeysClose(i, j); ++j) {
            if (!sorter.PointsClose(i, j)) continue;
            const int32_t off = sorter.GetOriginalIndex(j);
            if (pass.Join(off, pos)) done[static_cast<size_t>(off)] = 1;
        }
    }

    if (permanent) {
        TWEMVertexRecord* all = mesh.GetVertexRecords();
        for (int32_t i = 0; i < mesh.GetVertexRecordCount(); ++i) all[i].WeldMaster = i;
        mesh.SetWelded(false);
    } else {
        pass.CommitTargets();
        mesh.SetWelded(true);
    }
    mesh.RebuildTopology();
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
