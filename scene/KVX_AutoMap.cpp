// The automatic UV layout of a scene mesh: the selected polygons of every wholly selected
// material are split into nearly flat charts, each chart is projected onto a plane, the
// charts are packed side by side on an occupancy grid and the result is fitted into the
// unit square.
//
// Map of this file:
//   helpers       positions, unit vectors
//   checks        refusing non-finite settings and positions
//   choosing      tag bits, material states, the warning, the set-up flags
//   charts        FindAutoMapSeed, BuildAutoMapCharts, KVX_AutoMapNode::Grow
//   projection    plane, axes and scale of each chart, moved to the origin
//   packing grid  KVX_AutoMapGrid: bit rows and the first-fit search
//   packing       PackAutoMapCharts: masks, attempts at growing squares
//   finishing     fit, pull-in, joining, rebuilds, the scene told
//   the run       AutoMapSelectedPolygons
#include "scene/KVX_AutoMap.h"

#include "core/KVX_Application.h"
#include "core/KVX_WorkerManager.h"
#include "foundation/TWEMLanguage.h"
#include "foundation/TWEMSystem.h"
#include "foundation/TWEMThingy.h"
#include "materials/TWEMMaterial.h"
#include "mesh/MeshFlags.h"
#include "scene/KVX_Mesh.h"
#include "scene/KVX_Object.h"
#include "scene/KVX_ObjectManager.h"
#include "scene/KVX_ViewportManager.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

// ==== helpers ====

namespace {

// The text behind this number serves as a format: it is filled with the object's name and then the
// count of omitted polygons, so a changed text must take those two in that order.
constexpr int AutoMapOmittedPolygonsTextID = 1259;

// The working positions when they cover every vertex, else the base positions.
const float* AutoMapPositions(const KVX_Mesh& mesh, int64_t& count)
{
    const KVX_VertexMap3D& working = mesh.GetWorkingPositions();
    const KVX_VertexMap3D& base = mesh.GetBasePositions();
    const KVX_VertexMap3D& map =
        (working.GetData() && working.GetCount() >= static_cast<size_t>(mesh.GetVCount())) ? working : base;
    // Callers must hold vertex numbers against this count and not against the mesh's own, since
    // the base map is taken without a check of its length. With no data the result is null and the
    // count 0.
    count = map.GetData() ? static_cast<int64_t>(map.GetCount()) : 0;
    return map.GetData();
}

// v scaled to unit length; a zero vector stays zero.
void NormaliseAutoMapVector(float* v)
{
    const float squared = v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
    // Written as a negated comparison so that a NaN also leaves here. A vector so short that its
    // squares underflow to 0 keeps its tiny length, so the result is not unit length in that case.
    if (!(squared > 0.0f)) return;
    const float r = 1.0f / std::sqrt(squared);
    v[0] *= r;
    v[1] *= r;
    v[2] *= r;
}

float DotAutoMap(const float* a, const float* b)
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

} // namespace

// ==== checks ====

namespace {

// The target sizes must be at least 1 because the margins and texel sizes are computed as one
// divided by them.
bool AutoMapSettingsUsable()
{
    return std::isfinite(AutoMapQuality) && std::isfinite(AutoMapSelectionMagnifier) && AutoMapTargetWidth >= 1 &&
           AutoMapTargetHeight >= 1;
}

// Whether every vertex that a polygon to be laid out may use has a finite position.
bool AutoMapPositionsUsable(const KVX_Mesh& mesh)
{
    int64_t count = 0;
    const float* positions = AutoMapPositions(mesh, count);
    const int32_t* flags = mesh.GetPolygonFlags();
    for (int32_t p = 0; p < mesh.GetPCount(); ++p) {
        // This repeats the test that ChooseAutoMapPolygons uses for tagging, because the check
        // runs before any tag is set. The two thresholds must stay the same. Polygons that later
        // lose their tag through a partly selected material are checked here too, so one bad
        // position among them also stops the run.
        if ((flags[p] & PolygonHiddenOrLocked) || !(mesh.GetPolygonSelection(p) > 0.0499f)) continue;
        const TWEMPolygon& polygon = mesh.GetPolygon(p);
        for (int32_t c = 0; polygon.Corners && c < polygon.CornerCount; ++c) {
            const int32_t v = mesh.CornerVertex(polygon, c);
            // A vertex number outside the chosen position map refuses the whole layout in the same
            // way as a NaN or an infinity does.
            if (v < 0 || v >= count) return false;
            const float* x = positions + 3 * static_cast<size_t>(v);
            if (!std::isfinite(x[0]) || !std::isfinite(x[1]) || !std::isfinite(x[2])) return false;
        }
    }
    return true;
}

const char* AutoMapObjectName(const KVX_Mesh& mesh)
{
    const KVX_Object* object = mesh.GetObject();
    return object ? object->GetName() : mesh.GetName();
}

} // namespace

// ==== choosing ====

bool KVX_Mesh::ChooseAutoMapPolygons()
{
    const int32_t pcount = GetPCount();
    int32_t* flags = GetPolygonFlags();
    for (int32_t p = 0; p < pcount; ++p) {
        // The chart bit has to go first: FindAutoMapSeed and Grow take a polygon that carries it
        // as already belonging to a chart, so one left from an earlier run would keep its polygon
        // out of this one.
        int32_t f = flags[p] & ~(PolygonUVChartMember | PolygonUVLayoutMark);
        if (!(f & PolygonHiddenOrLocked) && GetPolygonSelection(p) > 0.0499f)
            f |= PolygonTagged;
        else
            f &= ~PolygonTagged;
        flags[p] = f;
    }
    TWEMVertexRecord* records = GetVertexRecords();
    for (int32_t v = 0; v < GetVertexRecordCount(); ++v) records[v].Flags &= ~VertexUVLayoutMark;

    // 0 untouched, 1 only tagged polygons, 2 some polygon left out.
    const int32_t materialCount = GetMaterialCount();
    std::vector<unsigned char> state(static_cast<size_t>(std::max(materialCount, 0)), 0);
    // A polygon whose material number is out of range gets -1 and is passed over by the three
    // loops below. It keeps its tag but does not by itself make the choice succeed.
    auto materialOf = [&](int32_t p) {
        const int32_t m = GetPolygon(p).MaterialIndex;
        return (m >= 0 && m < materialCount) ? m : -1;
    };
    // Marking and demoting need separate passes, since an untagged polygon may come before the
    // first tagged one of its material. With polygon 0 untagged and polygon 1 tagged, both of
    // material 3, this pass sets state 1, the next sets 2 on meeting polygon 0, and the third
    // takes the tag from polygon 1 and counts one omission.
    for (int32_t p = 0; p < pcount; ++p) {
        const int32_t m = materialOf(p);
        if (m >= 0 && (flags[p] & PolygonTagged)) state[static_cast<size_t>(m)] = 1;
    }
    bool partly = false;
    for (int32_t p = 0; p < pcount; ++p) {
        const int32_t m = materialOf(p);
        // Hidden and locked polygons carry no tag, so a single one of them makes its material
        // partly selected. A material with no tagged polygon stays at 0 and is not named in the
        // warning.
        if (m >= 0 && !(flags[p] & PolygonTagged) && state[static_cast<size_t>(m)] != 0) {
            state[static_cast<size_t>(m)] = 2;
            partly = true;
        }
    }
    if (partly) {
        int32_t omitted = 0;
        for (int32_t p = 0; p < pcount; ++p) {
            const int32_t m = materialOf(p);
            if (m >= 0 && (flags[p] & PolygonTagged) && state[static_cast<size_t>(m)] == 2) {
                flags[p] &= ~PolygonTagged;
                ++omitted;
            }
        }
        std::string warning =
            FormatLimited(1000, UIText(AutoMapOmittedPolygonsTextID), AutoMapObjectName(*this), omitted);
        for (int32_t m = 0; m < materialCount; ++m) {
            if (state[static_cast<size_t>(m)] != 2) continue;
            const TWEMMaterial* material = GetMaterial(m);
            warning += "\n-";
            warning += material ? material->GetName() : "";
        }
        // The material names were added after the formatted text was limited, so the whole is cut
        // once more to 1000 characters.
        if (warning.size() > 1000) warning.resize(1000);
        // The text goes through "%s" because object and material names may contain percent signs,
        // which would otherwise be read as format directives.
        WEMSystem().ShowWarning("%s", warning.c_str());
    }
    bool any = false;
    for (int32_t m = 0; m < materialCount; ++m) {
        const bool whole = state[static_cast<size_t>(m)] == 1;
        // The mark is written for each existing material, including those that are not whole, so
        // an older value does not survive, even when the function then returns false.
        if (TWEMMaterial* material = GetMaterial(m)) material->WhollySelected = whole;
        any = any || whole;
    }
    if (!any) return false;
    MakeTextureVerticesFree();
    InvalidateSelectionLists();
    return true;
}

// ==== charts ====

int32_t KVX_Mesh::FindAutoMapSeed(int32_t from, float* direction)
{
    const int32_t* flags = GetPolygonFlags();
    for (int32_t p = std::max(from, 0); p < GetPCount(); ++p) {
        // Comparing the two masked bits with the tag alone asks for both conditions at once:
        // tagged, and not yet in a chart.
        if ((flags[p] & (PolygonTagged | PolygonUVChartMember)) != PolygonTagged) continue;
        const TWEMPolygon& polygon = GetPolygon(p);
        // Polygons with fewer than three corners have no face to give a direction, so they never
        // start a chart. They can still join one, because AutoMapFacesAlong accepts them.
        if (!polygon.Corners || polygon.CornerCount < 3) continue;
        const float* n = GetPolygonNormals().GetElement(static_cast<size_t>(p));
        direction[0] = n[0];
        direction[1] = n[1];
        direction[2] = n[2];
        // A degenerate polygon has no usable normal, and the negated test catches NaN as well. The
        // z axis stands in, so that the projection has a plane to work with.
        if (!(std::sqrt(DotAutoMap(direction, direction)) >= 1e-30f)) {
            direction[0] = direction[1] = 0.0f;
            direction[2] = 1.0f;
        }
        NormaliseAutoMapVector(direction);
        return p;
    }
    return -1;
}

// Charts are made one after another: the lowest free polygon becomes a seed, Grow gathers its
// neighbours, and the search goes on behind the seed. Nothing before it needs another look,
// because chart bits are set and never cleared during this loop. On return chartOf holds the chart
// number of each polygon, or -1.
void KVX_Mesh::BuildAutoMapCharts(std::vector<std::unique_ptr<KVX_AutoMapNode>>& charts,
                                  std::vector<int32_t>& chartOf, WEMList<int>& ring)
{
    const int32_t pcount = GetPCount();
    chartOf.assign(static_cast<size_t>(pcount), -1);
    // Grow finds neighbours through this table, so it must match the present vertex count before
    // the first chart is grown.
    if (GetVertexPolygonTable().KeyCount != GetVCount()) BuildVertexPolygonTable();
    if (GetPolygonNormals().GetCount() < static_cast<size_t>(pcount) || !GetPolygonNormals().GetData())
        ComputePolygonNormals(false);
    int64_t positionCount = 0;
    const float* positions = AutoMapPositions(*this, positionCount);
    int32_t* flags = GetPolygonFlags();
    float direction[3];
    for (int32_t seed = FindAutoMapSeed(0, direction); seed >= 0; seed = FindAutoMapSeed(seed + 1, direction)) {
        auto node = std::make_unique<KVX_AutoMapNode>();
        node->Index = static_cast<int32_t>(charts.size());
        std::copy(direction, direction + 3, node->Direction);
        // The seed's first corner fixes the plane on which the whole chart is later projected. If
        // its vertex number is out of range, the node keeps the point it was created with.
        const int32_t v = CornerVertex(GetPolygon(seed), 0);
        if (v >= 0 && v < positionCount) std::copy(positions + 3 * static_cast<size_t>(v), positions + 3 * static_cast<size_t>(v) + 3, node->SeedPoint);
        node->SeedPolygon = seed;
        node->Grow(*this, seed, chartOf, ring);
        // A seed that fails its own fan test, such as a strongly bent quad, is not recorded by
        // Grow. These two lines put it in its chart all the same and keep later charts from taking
        // it.
        chartOf[static_cast<size_t>(seed)] = node->Index;
        flags[seed] |= PolygonUVChartMember;
        charts.push_back(std::move(node));
        WEMSystem().Tick();
    }
    // While Grow runs, the seed has no chart bit and is met again among the polygons around its
    // own corners, so it can be in the list twice. Refilling from chartOf leaves each polygon
    // once, in rising order. The projection depends on that, as it subtracts the box origin once
    // per listed corner.
    for (auto& chart : charts) chart->Polygons.Clear();
    for (int32_t p = 0; p < pcount; ++p) {
        const int32_t c = chartOf[static_cast<size_t>(p)];
        if (c >= 0) charts[static_cast<size_t>(c)]->Polygons.Add(p);
    }
}

namespace {

// Whether every fan triangle of q faces within cosMin of direction; degenerate triangles
// have a zero normal and fail for any positive cosMin.
bool AutoMapFacesAlong(const KVX_Mesh& mesh, const TWEMPolygon& q, const float* positions, int64_t count,
                       const float* direction, float cosMin)
{
    const int32_t n = q.Corners ? q.CornerCount : 0;
    // Without a triangle there is nothing that could face the wrong way, so such a polygon passes.
    if (n < 3) return true;
    auto at = [&](int32_t c) -> const float* {
        const int32_t v = mesh.CornerVertex(q, c);
        static const float origin[3] = {0.0f, 0.0f, 0.0f};
        return (v >= 0 && v < count) ? positions + 3 * static_cast<size_t>(v) : origin;
    };
    const float* p0 = at(0);
    // The fan shares corner 0: a quad gives the triangles 0, 1, 2 and 0, 2, 3. Testing each one,
    // instead of a single polygon normal, rejects a folded polygon whose average direction would
    // fit.
    for (int32_t k = 0; k + 2 < n; ++k) {
        const float* p1 = at(k + 1);
        const float* p2 = at(k + 2);
        const float a[3] = {p1[0] - p0[0], p1[1] - p0[1], p1[2] - p0[2]};
        const float b[3] = {p2[0] - p0[0], p2[1] - p0[1], p2[2] - p0[2]};
        float normal[3] = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
        NormaliseAutoMapVector(normal);
        // Both vectors have unit length, so the dot product is the cosine of the angle between
        // them, and a value below cosMin means too great an angle.
        if (cosMin > DotAutoMap(normal, direction)) return false;
    }
    return true;
}

} // namespace

// Grows the chart in rings around the seed. Candidates are measured against the seed's direction
// and selection, not against the neighbour they were reached from, so a chart cannot creep around
// a curved surface in small steps. If the limit were 30 degrees and each polygon of a strip turned
// by 10, the one at 40 degrees would be refused although it differs by just 10 from the one before
// it.
void KVX_AutoMapNode::Grow(KVX_Mesh& mesh, int32_t seed, std::vector<int32_t>& chartOf, WEMList<int>& ring)
{
    const float cosMin = AutoMapCosMin(AutoMapQuality);
    // A magnifier of 0 switches off the comparison of selection values below.
    const bool bySelection = AutoMapSelectionMagnifier != 0.0f;
    const float seedSelection = mesh.GetPolygonSelection(seed);
    int64_t count = 0;
    const float* positions = AutoMapPositions(mesh, count);
    int32_t* flags = mesh.GetPolygonFlags();

    Polygons.Clear();
    Polygons.Add(seed);
    // Polygons of earlier rings have no candidates left: their neighbours were taken,
    // skipped for good, or failed and ended the growth. Each ring walks the last one only.
    size_t ringStart = 0;
    bool growing = true;
    do {
        ring.Clear();
        const size_t ringEnd = Polygons.Count();
        for (size_t i = ringStart; i < ringEnd; ++i) {
            const TWEMPolygon& polygon = mesh.GetPolygon(Polygons[i]);
            for (int32_t c = 0; polygon.Corners && c < polygon.CornerCount; ++c) {
                // The entry for a vertex starts with its count, and the polygon numbers follow
                // from index 1. Polygons that share a single vertex count as neighbours, not just
                // those sharing an edge.
                const int32_t* around = mesh.GetVertexPolygons(mesh.CornerVertex(polygon, c));
                for (int32_t k = 1; around && k <= around[0]; ++k) {
                    const int32_t q = around[k];
                    const int32_t f = flags[q];
                    // Polygons that are not candidates are skipped without ending the growth. Only
                    // a free, tagged polygon that does not fit ends it.
                    if ((f & PolygonHiddenOrLocked) || (f & PolygonUVChartMember) || !(f & PolygonTagged)) continue;
                    // The selection may differ from the seed's by up to about 0.1: with a seed at
                    // 0.5, a polygon at 0.65 is refused.
                    const bool fits = AutoMapFacesAlong(mesh, mesh.GetPolygon(q), positions, count, Direction, cosMin) &&
                                      !(bySelection && std::fabs(seedSelection - mesh.GetPolygonSelection(q)) > 0.1f);
                    if (!fits) {
                        // The ring is still walked to its end, so fitting polygons found after the
                        // misfit join the chart, and then no further ring starts. The misfit gets
                        // no chart bit and stays free to seed or join a later chart.
                        growing = false;
                        continue;
                    }
                    // The bit is set at once, not after the ring, because the same polygon is
                    // usually reached again through another shared vertex and would be added
                    // twice.
                    flags[q] |= PolygonUVChartMember;
                    ring.Add(q);
                    chartOf[static_cast<size_t>(q)] = Index;
                }
            }
        }
        ringStart = ringEnd;
        for (int q : ring) Polygons.Add(q);
    } while (!ring.IsEmpty() && growing);
}

// ==== projection ====

double KVX_Mesh::ProjectAutoMapCharts(std::vector<std::unique_ptr<KVX_AutoMapNode>>& charts)
{
    int64_t count = 0;
    const float* positions = AutoMapPositions(*this, count);
    KVX_VertexMap2D& map = GetTextureCoordinates();
    map.PopFromVirtualMemory();
    // This pointer is held through the whole loop, so nothing called in it may resize or release
    // the map.
    float* uv = map.GetData();
    const int32_t tcount = GetTVCount();
    const float magnifier = AutoMapSelectionMagnifier;
    double area = 0.0;
    for (auto& chart : charts) {
        KVX_AutoMapNode& node = *chart;
        // The chart's weight is the mean vertex selection over its corners, so a vertex used by
        // four polygons of the chart counts four times.
        double weight = 0.0;
        int64_t corners = 0;
        for (int p : node.Polygons) {
            const TWEMPolygon& polygon = GetPolygon(p);
            for (int32_t c = 0; polygon.Corners && c < polygon.CornerCount; ++c, ++corners)
                weight += GetVertexSelection(CornerVertex(polygon, c));
        }
        node.SelectionWeight = corners > 0 ? static_cast<float>(weight / static_cast<double>(corners)) : 0.0f;
        // The scale blends from 1 for an unselected chart to the magnifier for a fully selected
        // one. With a magnifier of 3 and a weight of 0.5 it is 0.5 + 1.5 = 2, so the chart is laid
        // out twice as large.
        const float k = (1.0f - node.SelectionWeight) + magnifier * node.SelectionWeight;

        const float* n = node.Direction;
        const float* s = node.SeedPoint;
        constexpr double c5 = 0.996194698; // cosine of 5 degrees
        float m[3], u[3], v[3];
        // A chart facing within 5 degrees of a coordinate axis is projected straight along that
        // axis, which keeps its edges parallel to the UV axes. Both signs of the axis are treated
        // alike. Taking these cases out first also keeps the general case sound: its helper axis
        // is then never nearly parallel to n, where u would shrink towards zero.
        if (std::fabs(double(n[0])) > c5) {
            m[0] = 1, m[1] = 0, m[2] = 0, u[0] = 0, u[1] = 1, u[2] = 0, v[0] = 0, v[1] = 0, v[2] = 1;
        } else if (std::fabs(double(n[1])) > c5) {
            m[0] = 0, m[1] = 1, m[2] = 0, u[0] = 1, u[1] = 0, u[2] = 0, v[0] = 0, v[1] = 0, v[2] = 1;
        } else if (std::fabs(double(n[2])) > c5) {
            m[0] = 0, m[1] = 0, m[2] = 1, u[0] = 1, u[1] = 0, u[2] = 0, v[0] = 0, v[1] = 1, v[2] = 0;
        } else {
            std::copy(n, n + 3, m);
            float a[3] = {0, 0, 1};
            if (n[0] > 0.707107f)
                a[0] = 0, a[1] = 1, a[2] = 0;
            else if (n[1] > 0.707107f)
                a[0] = 1, a[1] = 0, a[2] = 0;
            // Removing from the helper axis its part along n leaves u in the plane, and v is the
            // cross product of n and u. For n = (0.6, 0, 0.8) the helper is z and t = -0.8, so u =
            // (-0.48, 0, 0.36), which scales to (-0.8, 0, 0.6), and v = (0, -1, 0).
            const float t = -DotAutoMap(n, a);
            for (int i = 0; i < 3; ++i) u[i] = a[i] + t * n[i];
            NormaliseAutoMapVector(u);
            v[0] = n[1] * u[2] - n[2] * u[1];
            v[1] = n[2] * u[0] - n[0] * u[2];
            v[2] = n[0] * u[1] - n[1] * u[0];
            NormaliseAutoMapVector(v);
        }

        float box[4] = {std::numeric_limits<float>::infinity(), std::numeric_limits<float>::infinity(),
                        -std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity()};
        for (int p : node.Polygons) {
            const TWEMPolygon& polygon = GetPolygon(p);
            for (int32_t c = 0; polygon.Corners && c < polygon.CornerCount; ++c) {
                const int32_t tv = polygon.Corners[c].TVertex;
                const int32_t vertex = CornerVertex(polygon, c);
                if (tv < 0 || tv >= tcount || vertex < 0 || vertex >= count) continue;
                const float* x = positions + 3 * static_cast<size_t>(vertex);
                const float d[3] = {x[0] - s[0], x[1] - s[1], x[2] - s[2]};
                // Stepping back along m by the point's distance from the plane through the seed
                // point drops it onto that plane. The resulting coordinates still count from the
                // world origin, so the box has to be taken off afterwards.
                const float t = -DotAutoMap(m, d);
                const float onPlane[3] = {x[0] + t * m[0], x[1] + t * m[1], x[2] + t * m[2]};
                float* out = uv + 2 * static_cast<size_t>(tv);
                out[0] = k * DotAutoMap(u, onPlane);
                out[1] = k * DotAutoMap(v, onPlane);
                box[0] = std::min(box[0], out[0]);
                box[1] = std::min(box[1], out[1]);
                box[2] = std::max(box[2], out[0]);
                box[3] = std::max(box[3], out[1]);
            }
        }
        // If no corner could be used, the box is still inside out with infinite limits. Zeroing it
        // keeps infinities out of the area and the packing.
        if (!(box[0] <= box[2])) box[0] = box[1] = box[2] = box[3] = 0.0f;
        for (int p : node.Polygons) {
            const TWEMPolygon& polygon = GetPolygon(p);
            for (int32_t c = 0; polygon.Corners && c < polygon.CornerCount; ++c) {
                const int32_t tv = polygon.Corners[c].TVertex;
                if (tv < 0 || tv >= tcount) continue;
                // This runs once per corner and not once per texture vertex, so it relies on the
                // corners of the charts not sharing a texture vertex at this stage. A shared one
                // would be moved twice.
                uv[2 * static_cast<size_t>(tv)] -= box[0];
                uv[2 * static_cast<size_t>(tv) + 1] -= box[1];
            }
        }
        node.Box[0] = node.Box[1] = 0.0f;
        node.Box[2] = box[2] - box[0];
        node.Box[3] = box[3] - box[1];
        // The sum is over the bounding boxes, not the polygon areas. Its square root becomes the
        // side of the first square that the packing tries.
        area += double(node.Box[2]) * double(node.Box[3]);
        WEMSystem().Tick();
    }
    return area;
}

// ==== packing grid ====

namespace {

// out = in moved down by shift bits (bit x of out is bit x + shift of in); words beyond
// the end read as 0. out may be in.
void ShiftAutoMapBitsDown(uint64_t* out, const uint64_t* in, size_t words, size_t shift)
{
    // The shift splits into whole words and remaining bits: a shift of 70 gives q = 1 and r = 6,
    // so word 0 becomes in[1] >> 6 joined with in[2] << 58. Going upwards reads words at or above
    // the one being written, which is why in and out may be the same array.
    const size_t q = shift >> 6;
    const unsigned r = static_cast<unsigned>(shift & 63);
    for (size_t w = 0; w < words; ++w) {
        const size_t a = w + q;
        uint64_t value = a < words ? in[a] >> r : 0;
        // The test of r is needed because with r = 0 the other shift would be by 64, which is
        // undefined for a 64-bit value.
        if (r && a + 1 < words) value |= in[a + 1] << (64 - r);
        out[w] = value;
    }
}

} // namespace

// Each row takes a whole number of 64-bit words: a side of 200 needs 4 words, whose 56 spare bits
// stay 0. Starting afresh also resets FirstOpenRow, which otherwise just moves down during an
// attempt.
void KVX_AutoMapGrid::Reset(int32_t side)
{
    Side = side;
    Words = (static_cast<size_t>(side) + 63) / 64;
    Bits.assign(Words * static_cast<size_t>(side), 0);
    RowFull.assign(static_cast<size_t>(side), 0);
    FirstOpenRow = 0;
    Blocked.assign(Words, 0);
    Shifted.assign(Words, 0);
}

// The last column is left out, since FindFirstFit places no mask over it. For a side of 200 that
// means 199 cells: three whole words and the low 7 bits of the fourth.
bool KVX_AutoMapGrid::IsRowFull(const uint64_t* row) const
{
    const size_t cells = static_cast<size_t>(Side - 1);
    for (size_t w = 0; w < cells / 64; ++w)
        if (row[w] != ~uint64_t(0)) return false;
    const size_t rest = cells & 63;
    return rest == 0 || (row[cells / 64] & ((uint64_t(1) << rest) - 1)) == ((uint64_t(1) << rest) - 1);
}

// Both ranges include their ends and are not checked here, so the caller must clamp them to
// 0..Side - 1. The full mark of each touched row is renewed, because the search relies on it to
// skip rows.
void KVX_AutoMapGrid::Occupy(int32_t x0, int32_t x1, int32_t y0, int32_t y1)
{
    for (int32_t y = y0; y <= y1; ++y) {
        uint64_t* row = Bits.data() + static_cast<size_t>(y) * Words;
        for (int32_t x = x0; x <= x1; ++x) row[x >> 6] |= uint64_t(1) << (x & 63);
        RowFull[static_cast<size_t>(y)] = IsRowFull(row);
    }
}

// For a row y the cells x where the chart cannot start are the union, over every run
// [c, c + len) of every mask row r, of grid row y + r moved down by c and widened down by
// len - 1; the widening doubles its reach per step. The first free x is the fit.
bool KVX_AutoMapGrid::FindFirstFit(const unsigned char* mask, int32_t width, int32_t height, int32_t& x, int32_t& y)
{
    // One column and one row stay free at the far edges: with a side of 200 and a width of 30 the
    // last start is 169, which covers columns 169 to 198. The spare cell takes up a footprint that
    // PackAutoMapCharts marks one cell beyond its mask.
    const int32_t xmax = Side - width - 1, ymax = Side - height - 1;
    if (xmax < 0 || ymax < 0 || width <= 0 || height <= 0) return false;
    RunStart.clear();
    RunLength.clear();
    RowRuns.assign(static_cast<size_t>(height) + 1, 0);
    for (int32_t r = 0; r < height; ++r) {
        // RowRuns[r] to RowRuns[r + 1] is the range of runs belonging to mask row r, hence the
        // extra entry at the end. A row 0 1 1 0 1 gives two runs, one at 1 with length 2 and one
        // at 4 with length 1.
        RowRuns[static_cast<size_t>(r)] = static_cast<int32_t>(RunStart.size());
        const unsigned char* row = mask + static_cast<size_t>(r) * static_cast<size_t>(width);
        for (int32_t c = 0; c < width;) {
            if (!row[c]) {
                ++c;
                continue;
            }
            const int32_t start = c;
            while (c < width && row[c]) ++c;
            RunStart.push_back(start);
            RunLength.push_back(c - start);
        }
    }
    RowRuns[static_cast<size_t>(height)] = static_cast<int32_t>(RunStart.size());
    // A start whose first non-empty mask row meets a full grid row cannot fit.
    int32_t firstRow = 0;
    while (firstRow < height && RowRuns[static_cast<size_t>(firstRow)] == RowRuns[static_cast<size_t>(firstRow) + 1])
        ++firstRow;
    if (firstRow == height) {
        x = y = 0; // nothing to collide
        return true;
    }

    // Starts run from 0 to xmax, and the mask cuts off the bits of the last word beyond it. For
    // xmax = 169 there are 3 words, with 42 valid bits in the last. The case of 63 is separate
    // because a shift by 64 is undefined.
    const size_t usedWords = static_cast<size_t>(xmax) / 64 + 1;
    const uint64_t lastMask = ((xmax & 63) == 63) ? ~uint64_t(0) : ((uint64_t(1) << ((xmax & 63) + 1)) - 1);
    // Rows only fill up, so the full ones at the top are passed once per attempt.
    while (FirstOpenRow < Side && RowFull[static_cast<size_t>(FirstOpenRow)]) ++FirstOpenRow;
    // The search may begin above the first open row by the number of empty rows at the top of the
    // mask. With FirstOpenRow at 12 and two empty mask rows it starts at 10, where the first
    // filled mask row meets row 12.
    for (int32_t row = std::max(FirstOpenRow - firstRow, 0); row <= ymax; ++row) {
        if (RowFull[static_cast<size_t>(row + firstRow)]) continue;
        std::fill(Blocked.begin(), Blocked.end(), 0);
        bool full = false;
        for (int32_t r = 0; r < height && !full; ++r) {
            const uint64_t* grid = Bits.data() + static_cast<size_t>(row + r) * Words;
            for (int32_t i = RowRuns[static_cast<size_t>(r)]; i < RowRuns[static_cast<size_t>(r) + 1]; ++i) {
                // After this shift, bit x tells whether the cell under the run's first cell is
                // taken when the chart starts at x.
                ShiftAutoMapBitsDown(Shifted.data(), grid, Words, static_cast<size_t>(RunStart[static_cast<size_t>(i)]));
                const int32_t length = RunLength[static_cast<size_t>(i)];
                // For a run of 7 the reach goes 1, 2, 4, 7 with steps of 1, 2 and 3. At the end
                // bit x is set if any of the seven cells is taken, after three passes instead of
                // six.
                for (int32_t reach = 1; reach < length;) {
                    const int32_t step = std::min(reach, length - reach);
                    for (size_t w = 0; w < Words; ++w) {
                        const size_t q = static_cast<size_t>(step) >> 6;
                        const unsigned s = static_cast<unsigned>(step & 63);
                        const size_t a = w + q;
                        uint64_t value = a < Words ? Shifted[a] >> s : 0;
                        if (s && a + 1 < Words) value |= Shifted[a + 1] << (64 - s);
                        // Writing in place works because words are handled upwards: the ones read
                        // are at or above w and have not been widened yet in this step.
                        Shifted[w] |= value;
                    }
                    reach += step;
                }
                for (size_t w = 0; w < usedWords; ++w) Blocked[w] |= Shifted[w];
            }
            // Mask rows can add blocked starts but never free one, so once all starts up to xmax
            // are blocked the remaining rows need not be looked at.
            full = true;
            for (size_t w = 0; w + 1 < usedWords && full; ++w) full = Blocked[w] == ~uint64_t(0);
            full = full && (Blocked[usedWords - 1] & lastMask) == lastMask;
        }
        if (full) continue;
        for (size_t w = 0; w < usedWords; ++w) {
            // Taking the lowest open bit gives the leftmost start in the topmost row that has one.
            // The zero test must come before the bit count, whose result is undefined for 0.
            uint64_t open = ~Blocked[w];
            if (w + 1 == usedWords) open &= lastMask;
            if (!open) continue;
            x = static_cast<int32_t>(w * 64 + static_cast<size_t>(__builtin_ctzll(open)));
            y = row;
            return true;
        }
    }
    // Without a fit x and y keep the values they came with.
    return false;
}

// ==== packing ====

namespace {

// A cell number clamped to lo..hi; NaN, which no clamp catches, counts as lo.
int32_t AutoMapClampCell(double cell, int32_t lo, int32_t hi)
{
    // The limits are compared as doubles before the cast, because converting a double that does
    // not fit into an int32_t is undefined.
    if (!(cell >= lo)) return lo;
    return cell >= hi ? hi : static_cast<int32_t>(cell);
}

int32_t AutoMapCell(double value, double h, int32_t b, int32_t offset, int32_t last)
{
    // The offset is added after rounding down, so a footprint on the grid is the mask's footprint
    // moved by whole cells. With h = 2 and b = 200 a value of 0.505 falls in cell 50, and with an
    // offset of 30 in cell 80.
    return AutoMapClampCell(std::floor(value / h * b) + offset, 0, last);
}

int32_t AutoMapMaskSide(float size, float texel, double h, int32_t b)
{
    // A flat chart still gets one cell, and a very long one is held to b - 1, the widest mask for
    // which FindFirstFit has a start at all.
    return AutoMapClampCell(std::ceil((double(size) + double(texel)) / h * b), 1, b - 1);
}

} // namespace

void KVX_Mesh::PackAutoMapCharts(KVX_AutoMapNode* const* charts, int32_t count, double area, float tu, float tv)
{
    if (!charts || count <= 0) return;
    // The first square has the same area as all chart boxes together. A zero or NaN area falls
    // back to a side of 1, since the side is divided by later.
    double d = std::sqrt(area);
    if (!(d >= 1e-30)) d = 1.0;
    const int64_t selected = GetSelectedPolygonCount();
    // The grid has at least 200 cells per side and becomes finer with the root of the selected
    // polygon count: 90000 polygons give 300.
    int32_t b = std::max<int32_t>(200, static_cast<int32_t>(std::floor(std::sqrt(double(selected)))));

    // Footprints of every chart polygon as projected: the box of its corners.
    KVX_VertexMap2D& map = GetTextureCoordinates();
    map.PopFromVirtualMemory();
    float* uv = map.GetData();
    const int32_t tcount = GetTVCount();
    std::vector<float> boxes;
    std::vector<size_t> firstBox(static_cast<size_t>(count) + 1, 0);
    for (int32_t i = 0; i < count; ++i) {
        firstBox[static_cast<size_t>(i)] = boxes.size() / 4;
        for (int p : charts[i]->Polygons) {
            const TWEMPolygon& polygon = GetPolygon(p);
            // The upper limits can start at 0 because the projection has moved each chart to
            // non-negative coordinates. A polygon without a usable corner ends as an empty box at
            // the origin through the two tests below.
            float box[4] = {std::numeric_limits<float>::infinity(), std::numeric_limits<float>::infinity(), 0.0f, 0.0f};
            for (int32_t c = 0; polygon.Corners && c < polygon.CornerCount; ++c) {
                const int32_t t = polygon.Corners[c].TVertex;
                if (t < 0 || t >= tcount) continue;
                const float* x = uv + 2 * static_cast<size_t>(t);
                box[0] = std::min(box[0], x[0]);
                box[1] = std::min(box[1], x[1]);
                box[2] = std::max(box[2], x[0]);
                box[3] = std::max(box[3], x[1]);
            }
            if (!(box[0] <= box[2])) box[0] = box[2];
            if (!(box[1] <= box[3])) box[1] = box[3];
            boxes.insert(boxes.end(), box, box + 4);
        }
    }
    firstBox[static_cast<size_t>(count)] = boxes.size() / 4;

    // Ten attempts at squares of d to 1.9 d; beyond them the square keeps growing, and the
    // grid too whenever the charts are down to one cell each, so that the packing ends.
    KVX_AutoMapGrid grid;
    double h = 1.0;
    for (int32_t attempt = 0;; ++attempt) {
        const double f = attempt / 10.0;
        // The side is d times 1 + attempt / 10, so attempt 3 uses 1.3 d. The charts keep their
        // size while the cells grow with the square, so each chart covers fewer cells of the same
        // grid.
        h = (1.0 - f) * d + f * 2.0 * d;
        if (h < 1e-30) h = 1.0;
        grid.Reset(b);
        for (int32_t i = 0; i < count; ++i) charts[i]->Placed = 0;
        bool all = true;
        for (int32_t i = 0; i < count && all; ++i) {
            KVX_AutoMapNode& node = *charts[i];
            // The mask includes one texel beyond the chart's right and upper sides, which keeps a
            // gap to the next chart.
            const int32_t w = AutoMapMaskSide(node.Box[2], tu, h, b);
            const int32_t hh = AutoMapMaskSide(node.Box[3], tv, h, b);
            node.MaskWidth = w;
            node.MaskHeight = hh;
            node.Mask.assign(static_cast<size_t>(w) * static_cast<size_t>(hh), 0);
            // The mask is the union of the polygon boxes, not the box of the chart, so the open
            // corner of an L-shaped chart remains available to smaller ones.
            for (size_t k = firstBox[static_cast<size_t>(i)]; k < firstBox[static_cast<size_t>(i) + 1]; ++k) {
                const float* box = &boxes[4 * k];
                const int32_t c0 = AutoMapCell(box[0], h, b, 0, w - 1), c1 = AutoMapCell(double(box[2]) + tu, h, b, 0, w - 1);
                const int32_t r0 = AutoMapCell(box[1], h, b, 0, hh - 1), r1 = AutoMapCell(double(box[3]) + tv, h, b, 0, hh - 1);
                for (int32_t r = r0; r <= r1; ++r)
                    std::fill_n(node.Mask.begin() + static_cast<std::ptrdiff_t>(r) * w + c0, c1 - c0 + 1, 1);
            }
            int32_t x = 0, y = 0;
            // One chart without a place ends the attempt. The next one starts from an empty grid,
            // as all masks depend on h.
            if (!grid.FindFirstFit(node.Mask.data(), w, hh, x, y)) {
                all = false;
                break;
            }
            node.Placement[0] = x;
            node.Placement[1] = y;
            node.Placed = 1;
            for (size_t k = firstBox[static_cast<size_t>(i)]; k < firstBox[static_cast<size_t>(i) + 1]; ++k) {
                const float* box = &boxes[4 * k];
                // The same boxes are marked again with the placement as offset, now clamped to the
                // grid and not to the mask. An upper edge lying exactly on a cell border can
                // therefore mark one cell more than the mask has.
                grid.Occupy(AutoMapCell(box[0], h, b, x, b - 1), AutoMapCell(double(box[2]) + tu, h, b, x, b - 1),
                            AutoMapCell(box[1], h, b, y, b - 1), AutoMapCell(double(box[3]) + tv, h, b, y, b - 1));
            }
        }
        WEMSystem().Tick();
        if (all) break;
        if (attempt >= 9) {
            bool oneCell = true;
            // When each mask is already a single cell, a larger square cannot shrink the charts
            // any further, and only more cells help. The grid then grows by half, from 200 to 300
            // to 450.
            for (int32_t i = 0; i < count && oneCell; ++i)
                oneCell = AutoMapMaskSide(charts[i]->Box[2], tu, h, b) == 1 && AutoMapMaskSide(charts[i]->Box[3], tv, h, b) == 1;
            if (oneCell) b += b / 2;
        }
    }

    for (int32_t i = 0; i < count; ++i) {
        const KVX_AutoMapNode& node = *charts[i];
        // Turns cells back into the units of the projection, using the h and b of the attempt that
        // succeeded: cell 80 with h = 2 and b = 200 is 0.8.
        const float ox = static_cast<float>(node.Placement[0] * h / b);
        const float oy = static_cast<float>(node.Placement[1] * h / b);
        const bool flatU = !(node.Box[2] > 1e-30f), flatV = !(node.Box[3] > 1e-30f);
        for (int p : node.Polygons) {
            const TWEMPolygon& polygon = GetPolygon(p);
            for (int32_t c = 0; polygon.Corners && c < polygon.CornerCount; ++c) {
                const int32_t t = polygon.Corners[c].TVertex;
                if (t < 0 || t >= tcount) continue;
                float* x = uv + 2 * static_cast<size_t>(t);
                // In a flat direction the coordinate is set and not added to, so all corners get
                // exactly the same value. The addition again counts on corners not sharing texture
                // vertices.
                x[0] = flatU ? ox : x[0] + ox;
                x[1] = flatV ? oy : x[1] + oy;
            }
        }
    }
}

// ==== finishing ====

namespace {

// Calls fn (t) once for every texture vertex that a corner of the charts uses.
template <class Fn>
void ForEachChartTextureVertex(const KVX_Mesh& mesh, const KVX_AutoMapNode& node, std::vector<unsigned char>& seen,
                               Fn fn)
{
    // The marks belong to the caller and carry over from chart to chart, so a vertex used by two
    // charts is visited for the first one alone. The vector must have one entry per texture vertex
    // and be zeroed before a new pass.
    const int32_t tcount = mesh.GetTVCount();
    for (int p : node.Polygons) {
        const TWEMPolygon& polygon = mesh.GetPolygon(p);
        for (int32_t c = 0; polygon.Corners && c < polygon.CornerCount; ++c) {
            const int32_t t = polygon.Corners[c].TVertex;
            if (t < 0 || t >= tcount || seen[static_cast<size_t>(t)]) continue;
            seen[static_cast<size_t>(t)] = 1;
            fn(t);
        }
    }
}

} // namespace

void KVX_Mesh::FinishAutoMapLayout(std::vector<std::unique_ptr<KVX_AutoMapNode>>& charts)
{
    KVX_VertexMap2D& map = GetTextureCoordinates();
    map.PopFromVirtualMemory();
    float* uv = map.GetData();
    const int32_t tcount = GetTVCount();
    std::vector<unsigned char> seen(static_cast<size_t>(tcount), 0);

    // Into the unit square with half a texel of margin, both axes apart.
    float lo[2] = {std::numeric_limits<float>::infinity(), std::numeric_limits<float>::infinity()};
    float hi[2] = {-std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity()};
    for (auto& chart : charts)
        ForEachChartTextureVertex(*this, *chart, seen, [&](int32_t t) {
            for (int a = 0; a < 2; ++a) {
                lo[a] = std::min(lo[a], uv[2 * static_cast<size_t>(t) + a]);
                hi[a] = std::max(hi[a], uv[2 * static_cast<size_t>(t) + a]);
            }
        });
    // With no texture vertex visited the limits are still inside out, and the fit is skipped.
    if (lo[0] <= hi[0]) {
        const float margin[2] = {0.5f / float(AutoMapTargetWidth), 0.5f / float(AutoMapTargetHeight)};
        float origin[2], extent[2];
        for (int a = 0; a < 2; ++a) {
            // With a target width of 100 the margin is 0.005. A layout from 0 to 0.99 gets the
            // origin -0.005 and the extent 1, so its ends land on 0.005 and 0.995, half a texel
            // inside the square.
            origin[a] = lo[a] - margin[a];
            extent[a] = (hi[a] + margin[a]) - origin[a];
            if (!(extent[a] >= 1e-30f)) extent[a] = 1.0f;
        }
        std::fill(seen.begin(), seen.end(), 0);
        for (auto& chart : charts)
            ForEachChartTextureVertex(*this, *chart, seen, [&](int32_t t) {
                for (int a = 0; a < 2; ++a)
                    uv[2 * static_cast<size_t>(t) + a] = (uv[2 * static_cast<size_t>(t) + a] - origin[a]) / extent[a];
            });
    }
    WEMSystem().Tick();

    // Each chart pulled in by up to a texel, so that neighbours do not touch.
    const float texel[2] = {1.0f / float(AutoMapTargetWidth), 1.0f / float(AutoMapTargetHeight)};
    std::fill(seen.begin(), seen.end(), 0);
    // Measuring and moving each need their own marks: the first call has already set those in seen
    // for this chart, and the second would otherwise visit nothing.
    std::vector<unsigned char> done(static_cast<size_t>(tcount), 0);
    for (auto& chart : charts) {
        float cmin[2] = {std::numeric_limits<float>::infinity(), std::numeric_limits<float>::infinity()};
        float cmax[2] = {-std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity()};
        ForEachChartTextureVertex(*this, *chart, seen, [&](int32_t t) {
            for (int a = 0; a < 2; ++a) {
                cmin[a] = std::min(cmin[a], uv[2 * static_cast<size_t>(t) + a]);
                cmax[a] = std::max(cmax[a], uv[2 * static_cast<size_t>(t) + a]);
            }
        });
        if (!(cmin[0] <= cmax[0])) continue;
        ForEachChartTextureVertex(*this, *chart, done, [&](int32_t t) {
            for (int a = 0; a < 2; ++a) {
                const float span = cmax[a] - cmin[a];
                // The tenth of the span protects small charts, which lose at most a fifth of their
                // size. With a span of 0.02 and a texel of 0.01 the pull-in is 0.002 on each side,
                // leaving 0.016.
                const float m = std::min(texel[a], 0.1f * span);
                float& x = uv[2 * static_cast<size_t>(t) + a];
                x = span > 1e-30f ? (cmin[a] + m) + (x - cmin[a]) / span * ((cmax[a] - m) - (cmin[a] + m)) : cmin[a] + m;
            }
        });
    }
    WEMSystem().Tick();

    // Corners on one vertex whose coordinates coincide share one texture vertex again.
    const int32_t pcount = GetPCount();
    for (int32_t p = 0; p < pcount; ++p) {
        const TWEMPolygon& polygon = GetPolygon(p);
        for (int32_t c = 0; polygon.Corners && c < polygon.CornerCount; ++c) {
            const int32_t keep = polygon.Corners[c].TVertex;
            if (keep < 0 || keep >= tcount) continue;
            const int32_t vertex = CornerVertex(polygon, c);
            const int32_t* around = GetVertexPolygons(vertex);
            for (int32_t k = 1; around && k <= around[0]; ++k) {
                const int32_t q = around[k];
                if (q == p) continue;
                TWEMPolygon& other = GetPolygon(q);
                for (int32_t e = 0; other.Corners && e < other.CornerCount; ++e) {
                    const int32_t t = other.Corners[e].TVertex;
                    // The lower number wins, so each pair is joined in one direction and the
                    // result does not swing back. Requiring the same mesh vertex keeps apart
                    // corners that merely happen to meet in the layout.
                    if (t <= keep || t >= tcount || CornerVertex(other, e) != vertex) continue;
                    // From about 0.001 upwards neighbouring float values lie further apart than
                    // this limit, so there the coordinates must be equal. Corners of one chart on
                    // the same vertex were computed by the same steps and meet that.
                    if (std::fabs(double(uv[2 * size_t(t)]) - double(uv[2 * size_t(keep)])) < 1e-10 &&
                        std::fabs(double(uv[2 * size_t(t) + 1]) - double(uv[2 * size_t(keep) + 1])) < 1e-10)
                        other.Corners[e].TVertex = keep;
                }
            }
        }
    }
    WEMSystem().Tick();

    // Joining can leave texture vertices that no corner uses, so this comes after it. The pointer
    // uv and the count tcount were taken before and should not be used from here on.
    CompactTextureVertices();
    RebuildTopology();
    WEMSystem().Tick();
    if (KVX_WorkerManager* managers = GetManagers()) {
        if (managers->ObjectManager) {
            managers->ObjectManager->UpdateLockedPolygons();
            managers->ObjectManager->UpdateHiddenPolygons();
        }
        if (managers->ViewportManager) managers->ViewportManager->RedrawAllViewports();
    }
}

// ==== the run ====

void KVX_Mesh::AutoMapSelectedPolygons()
{
    // Checked before anything changes: one NaN would spread through every chart's box,
    // the packing and the fit, and leave the layout meaningless.
    if (!AutoMapSettingsUsable()) {
        WEMSystem().ShowWarning("The automatic UV layout of the object \"%s\" was not made: its settings are not usable.",
                                AutoMapObjectName(*this));
        // The mesh is untouched at this point: tags, texture vertices and coordinates are as they
        // were before the call.
        return;
    }
    if (!AutoMapPositionsUsable(*this)) {
        WEMSystem().ShowWarning(
            "The automatic UV layout of the object \"%s\" was not made: some of its vertex positions are not finite.",
            AutoMapObjectName(*this));
        return;
    }
    if (!ChooseAutoMapPolygons()) return;
    WEMSystem().Tick();

    std::vector<std::unique_ptr<KVX_AutoMapNode>> charts;
    std::vector<int32_t> chartOf;
    // One list is lent to all charts as working space for their rings. Grow clears it before use,
    // so nothing passes from one chart to the next.
    WEMList<int> ring;
    BuildAutoMapCharts(charts, chartOf, ring);
    const double area = ProjectAutoMapCharts(charts);
    // These pointers are borrowed: charts keeps the ownership and must not change until the
    // packing is done. Charts are placed in this order, which is that of their seeds.
    std::vector<KVX_AutoMapNode*> order;
    order.reserve(charts.size());
    for (auto& chart : charts) order.push_back(chart.get());
    PackAutoMapCharts(order.data(), static_cast<int32_t>(order.size()), area, 1.0f / float(AutoMapTargetWidth),
                      1.0f / float(AutoMapTargetHeight));
    // The order of the steps is fixed: the packing needs boxes that start at 0 from the
    // projection, and the fit needs the charts in their places. With no charts at all the packing
    // returns at once, and this step still joins, compacts and rebuilds.
    FinishAutoMapLayout(charts);
}
