// Map of this file:
//   corners         reading polygon corners fast from records, or through the mesh
//   mirror polygon  FindMirrorPolygon
//   setup           Start, Setup, the box, tolerance and bucket scales
//   buckets         FillBuckets: rows by counting, each row sorted along the secondary axis
//   sides           polygon sides, then vertex sides
//   match           MatchVertices, MatchVertex, NeighbourhoodCentre
//   store           Finish, StorePairs
#include "scene/KVX_SymmetryCalculator.h"

#include "foundation/TWEMThreadCruncher.h"
#include "mesh/MeshFlags.h"
#include "mesh/WEMPolyMesh2.h"
#include "platform/LargePages.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

// ==== corners ====

namespace {

// Corner vertices as GetPolygonVertex gives them; polygon records are read directly.
struct SymmetryCornerReader {
    // Held by reference: a reader must not outlive the mesh it was made for.
    const KVX_MeshRoot& Mesh;
    // Null when the mesh is not a TWEMPolyMesh; both methods then go through the mesh's own
    // accessors.
    const TWEMPolyMesh* Poly;

    // A negative count, or a record without a corner array, comes out as 0, so a loop over the
    // corners simply does not run.
    int32_t Count(int32_t p) const
    {
        if (!Poly) return std::max(Mesh.GetPolygonCornerCount(p), 0);
        const TWEMPolygon& polygon = Poly->GetPolygon(p);
        return polygon.Corners ? polygon.CornerCount : 0;
    }
    // The result is not range checked here; callers compare it with the vertex count before using
    // it as an index.
    int32_t Vertex(int32_t p, int32_t c) const
    {
        return Poly ? Poly->CornerVertex(Poly->GetPolygon(p), c) : Mesh.GetPolygonVertex(p, c);
    }
};

// The polygons of v's list, each once (a polygon with two corners on v appears twice).
template <class Fn>
void SymmetryForEachPolygonOfVertex(const KVX_MeshRoot& mesh, int32_t v, int32_t polygonCount, Fn&& fn)
{
    // The list starts with its length, so the polygons sit at indices 1 to list[0].
    const int32_t* list = mesh.GetVertexPolygons(v);
    if (!list) return;
    // Only neighbouring repeats are skipped, so the two entries of one polygon must stand next to
    // each other. With the list {3, 7, 7, 9}, fn gets 7 and then 9.
    int32_t previous = -1;
    for (int32_t k = 1; k <= list[0]; ++k) {
        const int32_t p = list[k];
        if (p == previous || p < 0 || p >= polygonCount) continue;
        previous = p;
        fn(p);
    }
}

bool SymmetryIsFinitePoint(const float* p)
{
    return std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]);
}

// Work split into a fixed number of chunks, so that per-chunk results can be combined in
// chunk order whatever threads ran them.
constexpr int32_t SymmetryChunks = 256;

// Chunk c covers count * c / 256 up to count * (c + 1) / 256, so the ranges join without gaps: for
// a count of 1000 they begin 0..3, 3..7. The product is taken in 64 bits because it can pass the
// int32 range. With fewer items than chunks some ranges are empty, yet fn is still called for
// them; Setup needs that to initialise each chunk's box.
template <class Fn>
void ForEachSymmetryChunk(TWEMThreadCruncher& pool, int32_t count, Fn&& fn)
{
    pool.ParallelFor(SymmetryChunks, [&](int32_t first, int32_t last) {
        for (int32_t chunk = first; chunk < last; ++chunk) {
            const int32_t begin = int32_t(int64_t(count) * chunk / SymmetryChunks);
            const int32_t end = int32_t(int64_t(count) * (chunk + 1) / SymmetryChunks);
            fn(chunk, begin, end);
        }
    });
}

// Large enough for nearly every polygon; longer ones use the heap.
constexpr int32_t SymmetryInlineCorners = 16;

} // namespace

// ==== mirror polygon ====

namespace {

// A polygon's corner vertices, read once for both directions of the search.
class SymmetryOwnCorners {
public:
    // Corners up to SymmetryInlineCorners stay in the object, which spares an allocation per
    // polygon. Each new corner is compared with the earlier ones until the first repeat; after
    // that Distinct stays false and only the copying goes on.
    SymmetryOwnCorners(const SymmetryCornerReader& reader, int32_t polygon) : Count(reader.Count(polygon))
    {
        if (Count > SymmetryInlineCorners) {
            Heap.resize(size_t(Count));
            Vertices = Heap.data();
        }
        for (int32_t l = 0; l < Count; ++l) {
            const int32_t v = reader.Vertex(polygon, l);
            for (int32_t k = 0; k < l && Distinct; ++k) Distinct = Vertices[k] != v;
            Vertices[l] = v;
        }
    }
    // A linear scan; corner counts are usually small enough that a lookup structure would not pay.
    bool Holds(int32_t v) const
    {
        for (int32_t l = 0; l < Count; ++l)
            if (Vertices[l] == v) return true;
        return false;
    }

    int32_t Inline[SymmetryInlineCorners];
    std::vector<int32_t> Heap;
    // Points into this very object unless the heap is used, so the object is handed on by
    // reference; a copy would keep pointing at the source's buffer.
    int32_t* Vertices = Inline;
    const int32_t Count;
    // No vertex twice: then a candidate matches when each of its corners leads back to one
    // of these, and the first that does not rules it out.
    bool Distinct = true;
};

// A candidate is the answer when the pairs (corner l of the polygon, corner k of q) with
// own vertex l = back[vertex k] number exactly as many as the corners.
bool SymmetryMirrorsCorners(const SymmetryCornerReader& reader, const SymmetryOwnCorners& own, const int32_t* back,
                            int32_t vertices, int32_t q)
{
    // Both branches read n corners of q, so the caller must have checked that q has the same
    // corner count.
    const int32_t n = own.Count;
    auto backOf = [&](int32_t k) {
        const int32_t u = reader.Vertex(q, k);
        // A corner without a valid vertex yields -2, which is no vertex index.
        return (u >= 0 && u < vertices) ? back[u] : -2;
    };
    // The order of the corners is not compared. For own corners (0, 1, 2) and q = (5, 4, 3) with
    // back[5] = 0, back[4] = 1 and back[3] = 2, each corner of q leads home and q is accepted.
    if (own.Distinct) {
        for (int32_t k = 0; k < n; ++k)
            if (!own.Holds(backOf(k))) return false;
        return true;
    }
    int32_t pairs = 0;
    for (int32_t k = 0; k < n; ++k) {
        const int32_t other = backOf(k);
        for (int32_t l = 0; l < n; ++l) pairs += own.Vertices[l] == other ? 1 : 0;
    }
    return pairs == n;
}

// Only polygons around the mirror partner of an own corner can be the answer, so the search visits
// those instead of the whole mesh. The polygon itself is returned when nothing matches, which is
// how the maps express "no mirror".
int32_t FindMirrorPolygonOf(const SymmetryCornerReader& reader, const SymmetryOwnCorners& own, const int32_t* map,
                            const int32_t* back, int32_t polygon)
{
    const KVX_MeshRoot& mesh = reader.Mesh;
    const int32_t polygons = mesh.GetPCount();
    const int32_t vertices = mesh.GetVCount();
    const int32_t n = own.Count;
    if (!map || !back || n <= 0) return polygon;
    for (int32_t l = 0; l < n; ++l) {
        const int32_t v = own.Vertices[l];
        if (v < 0 || v >= vertices) continue;
        const int32_t w = map[v];
        // A corner mapped to itself has no partner to search around. A polygon whose corners all
        // map to themselves therefore ends as its own mirror.
        if (w == v || w < 0 || w >= vertices) continue;
        int32_t found = -1;
        SymmetryForEachPolygonOfVertex(mesh, w, polygons, [&](int32_t q) {
            // The walk over the list cannot be broken off, so the test on found keeps the first
            // match and makes the remaining calls cheap. The count is compared before any corner
            // of q is read.
            if (found < 0 && q != polygon && reader.Count(q) == n && SymmetryMirrorsCorners(reader, own, back, vertices, q))
                found = q;
        });
        if (found >= 0) return found;
    }
    return polygon;
}

// The polygon index is checked before SymmetryOwnCorners reads its corners; an index outside the
// mesh is handed back unchanged.
int32_t FindMirrorPolygonWith(const SymmetryCornerReader& reader, const int32_t* map, const int32_t* back,
                              int32_t polygon)
{
    if (!map || !back || polygon < 0 || polygon >= reader.Mesh.GetPCount()) return polygon;
    return FindMirrorPolygonOf(reader, SymmetryOwnCorners(reader, polygon), map, back, polygon);
}

// The map getters are not const; nothing here writes through them.
const int32_t* SymmetryVertexMap(const KVX_MeshRoot& mesh, bool positive)
{
    auto& root = const_cast<KVX_MeshRoot&>(mesh);
    return positive ? root.GetVertexMirrorMapA() : root.GetVertexMirrorMapB();
}

} // namespace

// The opposite map serves as the way back: if map A sends vertex 10 to 20, map B has to send 20 to
// 10 for those corners to agree. Without both maps the polygon is returned as it came.
int32_t FindMirrorPolygon(const KVX_MeshRoot& mesh, int32_t polygon, bool positive)
{
    const SymmetryCornerReader reader{mesh, dynamic_cast<const TWEMPolyMesh*>(&mesh)};
    return FindMirrorPolygonWith(reader, SymmetryVertexMap(mesh, positive), SymmetryVertexMap(mesh, !positive), polygon);
}

// ==== setup ====

KVX_SymmetryCalculator::KVX_SymmetryCalculator() = default;

KVX_SymmetryCalculator::~KVX_SymmetryCalculator()
{
    // The routine uses this object's arrays: it must end before they go.
    StopIfRunning();
    FreeWork();
}

// A pool set on this object takes precedence over the shared one.
TWEMThreadCruncher& KVX_SymmetryCalculator::GetPool() const
{
    return Pool ? *Pool : GetThreadCruncher();
}

// With VertexCount at zero, a later StorePairs finds a mismatch with any mesh that has vertices
// and leaves its maps alone.
void KVX_SymmetryCalculator::FreeWork()
{
    RowStart.reset();
    Entries.reset();
    EntryCount = 0;
    PositivePartner = {};
    NegativePartner = {};
    Sides = {};
    Borders = {};
    Usable = {};
    CentreFlags = {};
    PolygonSides = {};
    VertexCount = 0;
}

// Setup runs on the calling thread, before the thread that reads its results exists. If no thread
// starts, Routine will not run to release the table hold, so it is released here and the job is
// marked as done.
void KVX_SymmetryCalculator::Start(KVX_MeshRoot* mesh, int32_t axis, int32_t precision)
{
    StopIfRunning();
    Setup(mesh, axis, precision);
    if (!StartThread(&KVX_SymmetryCalculator::Routine)) {
        TableHold.Release();
        Done = true;
    }
}

// Prepares everything the routine reads: identity partners, usable and border flags, the box, the
// tolerance and the scales. Done is set early when there is nothing to pair, that is, without a
// mesh, without a usable vertex, or with a box that is flat along the axis.
void KVX_SymmetryCalculator::Setup(KVX_MeshRoot* mesh, int32_t axis, int32_t precision)
{
    StopIfRunning();
    FreeWork();
    Valid = false;
    Mesh = mesh;
    Done = false;
    Axis = std::clamp(axis, 0, 2);
    PolyMesh = nullptr;
    Positions = nullptr;
    PolygonCount = 0;
    if (!mesh) {
        Done = true;
        return;
    }
    mesh->SymmetryAxis = Axis;
    // The precision counts decimal places: 3 gives a factor of 0.001. The clamp keeps the factor
    // between 1 and 1e-30.
    const double factor = std::pow(10.0, -double(std::clamp(precision, 0, 30)));
    Offset = mesh->SymmetryOffset;

    const int32_t n = mesh->GetVCount();
    VertexCount = n;
    PolygonCount = mesh->GetPCount();
    CentreFlags.assign(size_t(n), 0);
    PositivePartner.resize(size_t(n));
    NegativePartner.resize(size_t(n));
    // A vertex that is its own partner counts as unpaired, so vertices the matching skips need no
    // further handling.
    for (int32_t i = 0; i < n; ++i) PositivePartner[size_t(i)] = NegativePartner[size_t(i)] = i;
    Positions = mesh->GetBasePositions().GetData();
    PolyMesh = dynamic_cast<const TWEMPolyMesh*>(mesh);
    // The thread reads the table; it is built and held here, on the calling thread.
    mesh->EnsureVertexPolygonTable();
    TableHold = KVX_VertexPolygonTableHold(*mesh);

    // Only used vertices with finite positions take part; the others keep themselves.
    Usable.assign(size_t(n), 0);
    Borders.assign(size_t(n), 0);
    for (int a = 0; a < 3; ++a) {
        // An inverted box: it stays that way if no vertex takes part, and the test for "any" below
        // relies on it.
        Min[a] = 1e30f;
        Max[a] = -1e30f;
    }
    const TWEMVertexRecord* records = PolyMesh ? PolyMesh->GetVertexRecords() : nullptr;
    const int32_t recordCount = PolyMesh ? PolyMesh->GetVertexRecordCount() : 0;
    std::vector<float> chunkBoxes(size_t(SymmetryChunks) * 6);
    // With a plane offset that is not finite no vertex becomes usable, and the setup ends as
    // having nothing to pair.
    if (Positions && std::isfinite(Offset)) {
        ForEachSymmetryChunk(GetPool(), n, [&](int32_t chunk, int32_t begin, int32_t end) {
            // Each chunk grows a box of its own, so the threads share no minimum or maximum; the
            // boxes are merged after the loop.
            float* box = chunkBoxes.data() + size_t(chunk) * 6;
            for (int a = 0; a < 3; ++a) {
                box[a] = 1e30f;
                box[3 + a] = -1e30f;
            }
            for (int32_t v = begin; v < end; ++v) {
                const int32_t* list = mesh->GetVertexPolygons(v);
                const float* p = Positions + 3 * size_t(v);
                if (!list || list[0] <= 0 || !SymmetryIsFinitePoint(p)) continue;
                Usable[size_t(v)] = 1;
                for (int a = 0; a < 3; ++a) {
                    box[a] = std::min(box[a], p[a]);
                    box[3 + a] = std::max(box[3 + a], p[a]);
                }
                if (records && v < recordCount && (records[v].Flags & VertexBorder)) Borders[size_t(v)] = 1;
            }
        });
        for (int32_t chunk = 0; chunk < SymmetryChunks; ++chunk)
            for (int a = 0; a < 3; ++a) {
                Min[a] = std::min(Min[a], chunkBoxes[size_t(chunk) * 6 + a]);
                Max[a] = std::max(Max[a], chunkBoxes[size_t(chunk) * 6 + 3 + a]);
            }
    }
    const bool any = Min[0] <= Max[0];
    // From here on the box is relative to the plane along the axis, while the other two axes stay
    // in mesh coordinates. RowOf and ColumnOf expect exactly this mix.
    Min[Axis] -= Offset;
    Max[Axis] -= Offset;

    // Extents in double: a box near the float limit must not overflow to infinity here.
    double extent[3], squares = 0.0;
    for (int a = 0; a < 3; ++a) {
        extent[a] = double(Max[a]) - double(Min[a]);
        squares += extent[a] * extent[a];
    }
    Diagonal = any ? float(std::sqrt(squares)) : 0.0f;
    // The tolerance scales with the model: a diagonal of 20 with a factor of 0.001 gives 0.02. A
    // box shrunk to a point has no size to scale by, so the bare factor is used.
    Tolerance = Diagonal > 1e-30f ? float(double(Diagonal) * factor) : float(factor);
    // Written as a negated comparison so that a NaN extent ends here too. It also keeps the
    // division for RowScale away from zero.
    if (!any || !(std::fabs(extent[Axis]) >= 1e-30)) {
        Done = true;
        return;
    }

    // As many rows as vertices, so an evenly spread mesh has about one entry per row.
    Rows = std::max(n, 4);
    const int a1 = (Axis + 1) % 3, a2 = (Axis + 2) % 3;
    const int low = std::min(a1, a2), high = std::max(a1, a2);
    // The wider of the two remaining axes separates the entries of a row best; on a tie the lower
    // axis is taken.
    SecondaryAxis = extent[high] > extent[low] ? high : low;
    // Rows - 1 makes the far face of the box fall in the last row. With an extent of 10 and 101
    // rows the scale is 10, so a point 2.5 above the minimum goes to row 25.
    RowScale = double(Rows - 1) / extent[Axis];
    ColumnScale = extent[SecondaryAxis] >= 1e-30 ? double(Columns - 1) / extent[SecondaryAxis] : 0.0;
    // Columns the tolerance reaches; a pattern wider than the columns adds nothing.
    const double spanned = std::clamp(double(Tolerance) * RowScale, 0.0, double(Rows - 1));
    // A tolerance of 0.02 at 100 rows per unit spans 2 rows and gives a reach of 4 columns; the
    // least is 2. Doubling happens in 64 bits, as twice the row count may not fit in 32.
    const int64_t reach = std::max<int64_t>(2 * int64_t(spanned), 2);
    ColumnReach = int32_t(std::min<int64_t>(reach, Columns - 1));
    Sides.assign(size_t(n), 0);
}

// Mirrored coordinates may lie outside the box and are moved to the first or last row: with a box
// from -1 to 3, the image of 3 is -3 and goes to row 0. The limit is applied in double, because
// converting an out-of-range double to an integer is undefined.
int32_t KVX_SymmetryCalculator::RowOf(double relative) const
{
    const double row = (relative - double(Min[Axis])) * RowScale;
    if (!(row > 0.0)) return 0; // also NaN
    return int32_t(std::min(row, double(Rows - 1)));
}

// Takes a mesh coordinate, not one relative to the plane. A scale of 0, set for a box without
// width on this axis, puts everything in column 0.
int32_t KVX_SymmetryCalculator::ColumnOf(float secondary) const
{
    const double column = (double(secondary) - double(Min[SecondaryAxis])) * ColumnScale;
    if (!(column > 0.0)) return 0;
    return int32_t(std::min(column, double(Columns - 1)));
}

void KVX_SymmetryCalculator::Routine(KVX_Workhorse* self)
{
    auto* calculator = static_cast<KVX_SymmetryCalculator*>(self);
    // Nothing to pair: the mesh keeps the maps it has.
    const bool nothing = calculator->Done;
    if (!calculator->Done) calculator->FillBuckets();
    if (!calculator->Done && !calculator->IsStopRequested()) calculator->ComputeSides();
    if (!calculator->Done && !calculator->IsStopRequested()) calculator->MatchVertices();
    // Nobody collects a stopped job's arrays.
    if (nothing || calculator->IsStopRequested()) calculator->FreeWork();
    // The hold goes before the end is reported, as the routine reads the table no more.
    calculator->TableHold.Release();
    calculator->ThreadFinished();
}

// ==== buckets ====

namespace {

} // namespace

void KVX_SymmetryCalculator::FillBuckets()
{
    // The entries sorted by row, then along the secondary axis, then by index: scattered
    // into coarse groups of rows (a counting pass and a scatter per chunk), then each
    // group sorted on its own; all steps parallel.
    const int32_t n = VertexCount;
    TWEMThreadCruncher& pool = GetPool();
    constexpr int32_t groups = 256;
    // Growing rows give growing groups, so sorting each group on its own sorts the whole array.
    // With 1000 rows, row 500 falls in group 128.
    auto groupOf = [this](int32_t row) { return int32_t(int64_t(row) * groups / Rows); };
    // Counting and scattering must agree on each vertex's row, so both use this one function.
    auto rowOfVertex = [this](int32_t v) { return RowOf(double(Positions[3 * size_t(v) + Axis] - Offset)); };
    std::vector<int32_t> counts(size_t(SymmetryChunks) * groups, 0);
    ForEachSymmetryChunk(pool, n, [&](int32_t chunk, int32_t begin, int32_t end) {
        int32_t* count = counts.data() + size_t(chunk) * groups;
        for (int32_t v = begin; v < end; ++v)
            if (Usable[size_t(v)]) ++count[groupOf(rowOfVertex(v))];
    });
    std::vector<int32_t> groupStart(size_t(groups) + 1, 0);
    int32_t total = 0;
    // Turns the counts into write positions, group by group and within a group in chunk order. If
    // chunks 0 and 1 hold 2 and 3 entries of group 0, they write from 0 and 2, and group 1 begins
    // at 5. Every chunk thus owns its slots, needs no lock, and leaves each group in index order.
    for (int32_t g = 0; g < groups; ++g) {
        groupStart[size_t(g)] = total;
        for (int32_t chunk = 0; chunk < SymmetryChunks; ++chunk) {
            int32_t& c = counts[size_t(chunk) * groups + g];
            const int32_t here = c;
            c = total;
            total += here;
        }
    }
    groupStart[size_t(groups)] = total;
    EntryCount = total;
    Entries.reset(new Entry[size_t(total)]);
    // Written once in scattered order: large pages spare most of the first-touch faults.
    platform::AdviseLargePages(Entries.get(), size_t(total) * sizeof(Entry));
    // This has to be the same split into chunks as in the counting pass, or the write positions
    // would not fit the vertices.
    ForEachSymmetryChunk(pool, n, [&](int32_t chunk, int32_t begin, int32_t end) {
        int32_t* next = counts.data() + size_t(chunk) * groups;
        for (int32_t v = begin; v < end; ++v) {
            if (!Usable[size_t(v)]) continue;
            const int32_t row = rowOfVertex(v);
            Entry& e = Entries[size_t(next[groupOf(row)]++)];
            const float* p = Positions + 3 * size_t(v);
            for (int a = 0; a < 3; ++a) e.P[a] = p[a];
            // The entry holds the mirrored position, but its row comes from the unmirrored one. A
            // search can then go to the row of its own image and subtract coordinates directly.
            e.P[Axis] = -(p[Axis] - Offset);
            e.Vertex = v;
            e.Row = row;
        }
    });
    // Within a group, a counting sort by row keeps the index order, which often is the
    // order along the secondary axis already; only rows that are not get sorted.
    const int sec = SecondaryAxis;
    // The index breaks ties, so equal positions end in the same order on every run.
    auto before = [sec](const Entry& a, const Entry& b) {
        if (a.P[sec] != b.P[sec]) return a.P[sec] < b.P[sec];
        return a.Vertex < b.Vertex;
    };
    pool.ParallelFor(groups, [&](int32_t first, int32_t last) {
        std::vector<Entry> scratch;
        std::vector<int32_t> rowCounts;
        for (int32_t g = first; g < last; ++g) {
            Entry* begin = Entries.get() + groupStart[size_t(g)];
            Entry* end = Entries.get() + groupStart[size_t(g) + 1];
            if (end - begin < 2) continue;
            int32_t low = begin->Row, high = begin->Row;
            for (const Entry* e = begin; e < end; ++e) {
                low = std::min(low, e->Row);
                high = std::max(high, e->Row);
            }
            rowCounts.assign(size_t(high - low) + 2, 0);
            // Counting one slot further on makes the running sum give row starts. Rows 5, 7, 5
            // count as {0, 2, 0, 1} and sum to {0, 2, 2, 3}: row 5 starts at 0 and row 7 at 2.
            for (const Entry* e = begin; e < end; ++e) ++rowCounts[size_t(e->Row - low) + 1];
            for (size_t r = 1; r < rowCounts.size(); ++r) rowCounts[r] += rowCounts[r - 1];
            scratch.assign(begin, end);
            // Reading the copy from front to back keeps the index order within a row.
            for (const Entry& e : scratch) begin[rowCounts[size_t(e.Row - low)]++] = e;
            for (Entry* row = begin; row < end;) {
                Entry* rowEnd = row + 1;
                while (rowEnd < end && rowEnd->Row == row->Row) ++rowEnd;
                if (rowEnd - row > 1 && !std::is_sorted(row, rowEnd, before)) std::sort(row, rowEnd, before);
                row = rowEnd;
            }
        }
    });
    // Each row's start is written once: by the entry that opens it, or by the first entry
    // after a run of empty rows, or after the last entry.
    RowStart.reset(new int32_t[size_t(Rows) + 1]);
    platform::AdviseLargePages(RowStart.get(), (size_t(Rows) + 1) * sizeof(int32_t));
    pool.ParallelFor(total, [&](int32_t begin, int32_t end) {
        for (int32_t k = begin; k < end; ++k) {
            const int32_t previous = k > 0 ? Entries[size_t(k) - 1].Row : -1;
            // For entries in rows 0, 0, 3, entry 0 writes row 0, entry 1 writes nothing and entry
            // 2 writes rows 1 to 3. Rows 1 and 2 then start where they end and read as empty.
            for (int32_t r = previous + 1; r <= Entries[size_t(k)].Row; ++r) RowStart[size_t(r)] = k;
        }
    });
    const int32_t lastRow = total > 0 ? Entries[size_t(total) - 1].Row : -1;
    for (int32_t r = lastRow + 1; r <= Rows; ++r) RowStart[size_t(r)] = total;
}

// ==== sides ====

void KVX_SymmetryCalculator::ComputeSides()
{
    const SymmetryCornerReader reader{*Mesh, PolyMesh};
    const int32_t n = VertexCount;
    // 0 stands for no side, 1 for above the plane along the axis and 2 for below. As bits they can
    // be combined per vertex in the second pass.
    PolygonSides.assign(size_t(PolygonCount), 0);
    TWEMThreadCruncher& pool = GetPool();
    pool.ParallelFor(PolygonCount, [&](int32_t begin, int32_t end) {
        for (int32_t p = begin; p < end; ++p) {
            const int32_t corners = reader.Count(p);
            float lo = std::numeric_limits<float>::infinity(), hi = -lo;
            for (int32_t c = 0; c < corners; ++c) {
                const int32_t v = reader.Vertex(p, c);
                // Corners that are not usable do not stretch the range; the polygon is judged by
                // the rest.
                if (v < 0 || v >= n || !Usable[size_t(v)]) continue;
                const float x = Positions[3 * size_t(v) + Axis];
                lo = std::min(lo, x);
                hi = std::max(hi, x);
            }
            if (lo > hi) continue; // no corner with a finite position
            lo -= Offset;
            hi -= Offset;
            const float mid = (lo + hi) * 0.5f;
            uint8_t side;
            if (lo > Tolerance) {
                side = 1;
            } else if (hi < -Tolerance) {
                side = 2;
            } else if (hi - lo < Tolerance && mid < Tolerance) {
                // A polygon lying in the plane faces one side.
                if (corners < 3) continue;
                const float* q[3];
                bool inside = true;
                for (int32_t c = 0; c < 3; ++c) {
                    const int32_t v = reader.Vertex(p, c);
                    inside = inside && v >= 0 && v < n;
                    q[c] = inside ? Positions + 3 * size_t(v) : nullptr;
                }
                if (!inside) continue;
                const float e1[3] = {q[1][0] - q[0][0], q[1][1] - q[0][1], q[1][2] - q[0][2]};
                const float e2[3] = {q[2][0] - q[0][0], q[2][1] - q[0][1], q[2][2] - q[0][2]};
                const int b = (Axis + 1) % 3, c = (Axis + 2) % 3;
                // The cross product's component along the axis; its sign tells which way the first
                // three corners turn.
                const float normal = e1[b] * e2[c] - e1[c] * e2[b];
                side = normal > 0.0f ? 2 : 1;
            } else {
                // A polygon that crosses the plane goes by its middle. With a tolerance of 0.01, a
                // range of -1 to 3 has its middle at 1 and gets side 1, while -1 to 1 gets side 2.
                side = mid > Tolerance ? 1 : 2;
            }
            PolygonSides[size_t(p)] = side;
        }
    });
    // Needs the sides of all polygons, so it can only follow the loop above.
    pool.ParallelFor(n, [&](int32_t begin, int32_t end) {
        for (int32_t v = begin; v < end; ++v) {
            unsigned bits = 0;
            SymmetryForEachPolygonOfVertex(*Mesh, v, PolygonCount, [&](int32_t p) { bits |= PolygonSides[size_t(p)]; });
            // A vertex touched by both sides gets 12, a value with neither side bit, and
            // MatchVertex treats it as lying on the plane.
            Sides[size_t(v)] = bits == 3 ? 12 : uint8_t(bits);
        }
    });
}

// ==== match ====

void KVX_SymmetryCalculator::NeighbourhoodCentre(int32_t v, float out[3]) const
{
    // Averages the corners of the polygons around v, relative to the plane along the axis. A
    // vertex shared by several of them counts once for each, v included. Without a usable corner
    // the vertex's own position stands in.
    const SymmetryCornerReader reader{*Mesh, PolyMesh};
    double sum[3] = {0.0, 0.0, 0.0};
    int64_t count = 0;
    SymmetryForEachPolygonOfVertex(*Mesh, v, PolygonCount, [&](int32_t p) {
        const int32_t corners = reader.Count(p);
        for (int32_t c = 0; c < corners; ++c) {
            const int32_t u = reader.Vertex(p, c);
            if (u < 0 || u >= VertexCount || !Usable[size_t(u)]) continue;
            for (int a = 0; a < 3; ++a) sum[a] += Positions[3 * size_t(u) + a];
            ++count;
        }
    });
    const float* own = Positions + 3 * size_t(v);
    for (int a = 0; a < 3; ++a) out[a] = count ? float(sum[a] / double(count)) : own[a];
    out[Axis] -= Offset;
}

void KVX_SymmetryCalculator::MatchVertex(const Entry& self)
{
    const int32_t i = self.Vertex;
    // Row no longer holds a row here: MatchVertices has replaced it with the side in the low byte
    // and the border tag.
    const auto side = static_cast<uint8_t>(self.Row & 0xff);
    float p[3] = {self.P[0], self.P[1], self.P[2]};
    // Undoes the mirroring of the entry, so p is the vertex itself relative to the plane, while
    // candidates keep their mirrored positions. With vertices at 2 and -2, p is 2 and the
    // candidate's stored value is 2 as well: distance 0.
    p[Axis] = -self.P[Axis];
    const bool border = (self.Row & BorderTag) != 0;
    // An open border near the plane is where two halves would meet, so such a vertex is its own
    // mirror. Its partners stay at the identity set up earlier.
    if (side == 12 || (std::fabs(p[Axis]) < Tolerance && border)) {
        CentreFlags[size_t(i)] = 1;
        return;
    }
    // The mirror image's coordinate along the axis, relative to the plane, is self.P[Axis].
    const int32_t row = RowOf(double(self.P[Axis]));
    const int sec = SecondaryAxis;
    const bool limitColumns = ColumnReach < Columns - 1;
    const int32_t column = limitColumns ? ColumnOf(p[sec]) : 0;

    float centre[3];
    if (border) NeighbourhoodCentre(i, centre);
    float best = 1e30f;
    int32_t partner = -1;
    // false once the candidate lies beyond the columns the search reaches, or so far along
    // the secondary axis that it cannot beat the best (nor anything after it on that side).
    auto consider = [&](const Entry& e) {
        const float ds = p[sec] - e.P[sec];
        // The full distance is at least ds * ds, as all other terms are squares too. Entries are
        // sorted along this axis, so those further out fail as well and the scan may end.
        if (ds * ds > best) return false;
        if (limitColumns && std::abs(ColumnOf(e.P[sec]) - column) > ColumnReach) return false;
        const int32_t j = e.Vertex;
        // Partners must come from another side, but the scan goes on past these. A vertex with
        // side 12 can still be chosen; since it keeps itself as partner, StorePairs drops that
        // pair.
        if (j == i || (e.Row & 0xff) == side) return true;
        const float d0 = p[0] - e.P[0], d1 = p[1] - e.P[1], d2 = p[2] - e.P[2];
        float d = d0 * d0 + d1 * d1 + d2 * d2;
        // Border vertices can share a position, and then distance alone cannot separate them. Half
        // the squared distance between the neighbourhood centres, one of them mirrored, favours
        // the candidate whose surroundings fit.
        if (border || (e.Row & BorderTag)) {
            float own[3], theirs[3];
            if (border) {
                for (int a = 0; a < 3; ++a) own[a] = centre[a];
            } else {
                NeighbourhoodCentre(i, own);
            }
            NeighbourhoodCentre(j, theirs);
            theirs[Axis] = -theirs[Axis];
            const float c0 = own[0] - theirs[0], c1 = own[1] - theirs[1], c2 = own[2] - theirs[2];
            d += 0.5f * (c0 * c0 + c1 * c1 + c2 * c2);
        }
        // On equal distances the lower index wins, so the result does not depend on the order in
        // which rows are scanned.
        if (d < best || (d == best && partner >= 0 && j < partner)) {
            best = d;
            partner = j;
        }
        return true;
    };
    // The nearest row comes first: a good match found early lets the cut on ds end the later scans
    // sooner. Two rows to either side catch images that rounding or small deviations put next
    // door.
    static constexpr int32_t rowOrder[] = {0, -1, 1, -2, 2};
    for (int32_t dy : rowOrder) {
        const int64_t r = int64_t(row) + dy;
        if (r < 0 || r >= Rows) continue;
        const Entry* first = Entries.get() + RowStart[size_t(r)];
        const Entry* last = Entries.get() + RowStart[size_t(r) + 1];
        if (first == last) continue;
        const float target = p[sec];
        // Starts at the entry closest along the secondary axis and scans outwards both ways; the
        // downward scan begins one entry lower, so none is visited twice.
        const Entry* split = std::lower_bound(first, last, target, [sec](const Entry& e, float t) { return e.P[sec] < t; });
        for (const Entry* e = split; e < last && consider(*e); ++e) {
        }
        for (const Entry* e = split; e > first && consider(*(e - 1)); --e) {
        }
    }
    if (partner < 0) return;
    // Vertices on side 1 fill one array and the others the second, so a pair is recorded once from
    // each end and StorePairs can compare the two.
    if (side & 1)
        PositivePartner[size_t(i)] = partner;
    else
        NegativePartner[size_t(i)] = partner;
}

void KVX_SymmetryCalculator::MatchVertices()
{
    constexpr int32_t stopCheck = 1000;
    const int32_t count = EntryCount;
    // The rows are laid out; each entry now carries its vertex's side and border flag.
    GetPool().ParallelFor(count, [&](int32_t begin, int32_t end) {
        for (int32_t k = begin; k < end; ++k) {
            Entry& e = Entries[size_t(k)];
            // Row numbers are overwritten here, so RowStart must be complete before; from now on
            // it alone tells which row an entry is in.
            e.Row = Sides[size_t(e.Vertex)] | (Borders[size_t(e.Vertex)] ? BorderTag : 0);
        }
    });
    GetPool().ParallelFor(count, [&](int32_t begin, int32_t end) {
        for (int32_t block = begin; block < end; block += stopCheck) {
            // A stop request is noticed after at most 1000 entries per range, without asking for
            // each vertex.
            if (IsStopRequested()) return;
            const int32_t blockEnd = std::min(end, block + stopCheck);
            for (int32_t k = block; k < blockEnd; ++k) MatchVertex(Entries[size_t(k)]);
        }
    });
    // A stopped run leaves Done unset, as its partners are incomplete.
    if (!IsStopRequested()) Done = true;
}

// ==== store ====

bool KVX_SymmetryCalculator::Finish()
{
    // The base class ends the job first; only when it reports success are the arrays stored and
    // then freed.
    const bool result = KVX_Workhorse::Finish();
    if (!Mesh) return false;
    if (result) {
        Valid = true;
        StorePairs();
        FreeWork();
    }
    return result;
}

void KVX_SymmetryCalculator::StorePairs()
{
    const int32_t n = VertexCount;
    // Guards against a mesh whose vertex count changed since Setup, and against arrays already
    // freed.
    if (!Mesh || n != Mesh->GetVCount() || PositivePartner.size() != size_t(n)) return;
    TWEMThreadCruncher& pool = GetPool();

    // Only mutual pairs stay; the checks read the pairs as found, then the drops apply.
    std::vector<uint8_t> drop(size_t(n), 0);
    pool.ParallelFor(n, [&](int32_t begin, int32_t end) {
        for (int32_t i = begin; i < end; ++i) {
            const int32_t a = PositivePartner[size_t(i)], b = NegativePartner[size_t(i)];
            // If vertex 4 chose 9 but 9 chose 6, then 4 is dropped. A vertex that kept itself
            // passes, because there is nothing to confirm.
            drop[size_t(i)] = (i != a && i != NegativePartner[size_t(a)]) || (i != b && i != PositivePartner[size_t(b)]);
        }
    });
    pool.ParallelFor(n, [&](int32_t begin, int32_t end) {
        for (int32_t i = begin; i < end; ++i)
            if (drop[size_t(i)]) PositivePartner[size_t(i)] = NegativePartner[size_t(i)] = i;
    });

    if (auto* poly = dynamic_cast<TWEMPolyMesh*>(Mesh)) {
        TWEMVertexRecord* records = poly->GetVertexRecords();
        pool.ParallelFor(std::min(n, poly->GetVertexRecordCount()), [&](int32_t begin, int32_t end) {
            for (int32_t i = begin; i < end; ++i) {
                // Cleared on every vertex first, so marks from an earlier run do not survive.
                records[i].Flags &= ~int32_t(VertexOnSymmetryPlane);
                if (CentreFlags[size_t(i)]) records[i].Flags |= VertexOnSymmetryPlane;
            }
        });
    }
    // The plane flags are already written at this point; a mesh without mirror maps still receives
    // them.
    if (Mesh->GetNoMirrorMaps()) return;
    Mesh->CreateMirrorMaps();
    int32_t* positive = Mesh->GetVertexMirrorMapA();
    int32_t* negative = Mesh->GetVertexMirrorMapB();
    if (!positive || !negative) return;
    pool.ParallelFor(n, [&](int32_t begin, int32_t end) {
        for (int32_t i = begin; i < end; ++i) {
            const bool centre = CentreFlags[size_t(i)] != 0;
            positive[i] = centre ? i : PositivePartner[size_t(i)];
            negative[i] = centre ? i : NegativePartner[size_t(i)];
        }
    });

    const int32_t polygons = Mesh->GetPCount();
    // The hold taken in Setup is gone by now, so the table is checked and rebuilt if needed; the
    // polygon search walks it.
    if (Mesh->GetVertexPolygonTable().KeyCount != n || !Mesh->GetVertexPolygonTable().Lists)
        Mesh->BuildVertexPolygonTable();
    int32_t* positivePolygons = Mesh->GetPolygonMirrorMapA();
    int32_t* negativePolygons = Mesh->GetPolygonMirrorMapB();
    if (!positivePolygons || !negativePolygons) return;
    const SymmetryCornerReader reader{*Mesh, PolyMesh};
    // Runs after both vertex maps are filled, because the search for one polygon reads entries of
    // vertices anywhere in them.
    pool.ParallelFor(polygons, [&](int32_t begin, int32_t end) {
        for (int32_t p = begin; p < end; ++p) {
            const SymmetryOwnCorners own(reader, p);
            // The second search swaps the maps, so each direction is checked against the other.
            const int32_t a = FindMirrorPolygonOf(reader, own, positive, negative, p);
            const int32_t b = FindMirrorPolygonOf(reader, own, negative, positive, p);
            positivePolygons[p] = (a >= 0 && a < polygons) ? a : p;
            negativePolygons[p] = (b >= 0 && b < polygons) ? b : p;
        }
    });
}
