// Welding: vertices closer than a tolerance are joined, reversibly through the weld
// masters or permanently by rewriting the corners. Candidates come from the point sorter
// (vertices ordered by their distance from the base box's minimum corner), so a vertex is
// only compared with the sorted neighbours whose distances differ by at most the
// tolerance.
//
// The weld is one greedy scan: each vertex not yet joined, in sorted order, joins to
// itself every later close vertex it can. A mesh with few close pairs has them collected
// first and joined in order. Where pairs abound (many vertices on one spot) that scan
// would try every pair; there coincident points are grouped, a set of points all close
// to each other and to nothing else (a cluster) is joined on its own at a cost that
// follows its polygons rather than its pairs, and the scans pass over vertices that can
// no longer move. Either way the result is the plain scan's, join for join.
//
// Map of this file:
//   masters        PrepareMasters
//   sorted points  the sorter's order with the coordinates beside it, the pair scans
//   candidates     the polygons of the vertices that can be joined
//   one pass       WeldPass: the reversible and the permanent join of one pair
//   clusters       coincident groups, the clusters and the candidates of a dense weld
//   dense joins    a cluster's joins and the scan of the rest
//   the weld       WeldPolyMesh
//   entry points   KVX_MeshRoot::WeldCoincidentVertices, KVX_MeshRoot::WeldVertices
#include "foundation/PointSorter.h"
#include "foundation/TWEMThreadCruncher.h"
#include "mesh/KVX_MeshRoot.h"
#include "mesh/WEMPolyMesh2.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <numeric>
#include <utility>
#include <vector>

namespace {

// ==== masters ====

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

// ==== sorted points ====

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

    // Keys at most t apart: the sorter's window. Along the sorted order it holds for a run
    // of positions after i and then for none.
    bool InWindow(size_t i, size_t j, float t) const { return std::fabs(Key[j] - Key[i]) <= t; }
    // Closer than t, as the sorter's PointsClose decides, operation for operation.
    bool Close(size_t i, size_t j, float t) const
    {
        // Most pairs of a key window lie apart on a sphere about the reference: one
        // coordinate apart by more than t rules them out without the square root.
        const float dx = X[i] - X[j], dy = Y[i] - Y[j], dz = Z[i] - Z[j];
        if (std::fabs(dx) > t || std::fabs(dy) > t || std::fabs(dz) > t) return false;
        float sum = 0.0f;
        sum = sum + dx * dx;
        sum = sum + dy * dy;
        sum = sum + dz * dz;
        return std::sqrt(sum) < t;
    }

    std::vector<float> Key, X, Y, Z;
    std::vector<int32_t> Vertex;
};

// Calls visit (pos, off) for every pair, in sorted order, of a vertex pos not done at
// sorted positions first to last - 1 and a later one off closer than t. Done vertices are
// not skipped as off: one near two earlier survivors ends with the later of them. Stops,
// giving false, as soon as visit does.
template <class Visit>
bool ForEachClosePair(const SortedPoints& sorted, float t, const std::vector<unsigned char>& done, size_t first,
                      size_t last, Visit&& visit)
{
    const size_t n = sorted.Key.size();
    for (size_t i = first; i < last; ++i) {
        const int32_t pos = sorted.Vertex[i];
        if (done[static_cast<size_t>(pos)]) continue;
        for (size_t j = i + 1; j < n && sorted.InWindow(i, j, t); ++j)
            if (sorted.Close(i, j, t) && !visit(pos, sorted.Vertex[j])) return false;
    }
    return true;
}

// The pairs of ForEachClosePair, in its order, found by the thread cruncher in fixed runs
// of the sorted order (the result does not depend on the worker count). The scan reads
// only done, which does not change meanwhile. Gives false, and no pairs, as soon as a run
// finds more than about four pairs per vertex: the weld is then a dense one.
bool CollectClosePairs(const SortedPoints& sorted, float t, const std::vector<unsigned char>& done,
                       std::vector<std::pair<int32_t, int32_t>>& pairs)
{
    constexpr size_t Run = 512;
    const size_t n = sorted.Key.size();
    const size_t runs = (n + Run - 1) / Run;
    std::vector<std::vector<std::pair<int32_t, int32_t>>> found(runs);
    std::atomic<bool> overflow{false};
    GetThreadCruncher().ParallelFor(static_cast<int32_t>(runs), [&](int32_t begin, int32_t end) {
        for (int32_t r = begin; r < end && !overflow.load(std::memory_order_relaxed); ++r) {
            const size_t first = static_cast<size_t>(r) * Run;
            const size_t last = std::min(n, first + Run);
            const size_t cap = 4 * (last - first) + 64;
            auto& mine = found[static_cast<size_t>(r)];
            const bool complete = ForEachClosePair(sorted, t, done, first, last, [&](int32_t pos, int32_t off) {
                if (mine.size() >= cap || overflow.load(std::memory_order_relaxed)) return false;
                mine.emplace_back(pos, off);
                return true;
            });
            if (!complete) overflow.store(true, std::memory_order_relaxed);
        }
    });
    pairs.clear();
    if (overflow.load()) return false;
    size_t total = 0;
    for (const auto& f : found) total += f.size();
    pairs.reserve(total);
    for (const auto& f : found) pairs.insert(pairs.end(), f.begin(), f.end());
    return true;
}

// ==== candidates ====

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

// ==== one pass ====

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

    bool IsPermanent() const { return Permanent; }
    const CandidatePolygons& GetLists() const { return Lists; }
    // The vertex a corner stored on stored resolved to when the pass started; -1 for none.
    int32_t StartVertex(int32_t stored) const
    {
        return stored < 0 || stored >= V ? -1 : Records[stored].WeldMaster;
    }
    // The reversible pass's record that vertex now resolves to target.
    void SetTarget(int32_t vertex, int32_t target) { Target[static_cast<size_t>(vertex)] = target; }
    // Calls visit(stored vertex) for each corner of each polygon in vertex's list, as long
    // as visit gives true; false when it stopped.
    template <class Visit>
    bool ForEachListedCorner(int32_t vertex, Visit&& visit) const
    {
        for (const int32_t* q = Lists.Begin(vertex); q != Lists.End(vertex); ++q) {
            const TWEMPolygon& polygon = Mesh.GetPolygon(*q);
            if (!polygon.Corners) continue;
            for (int32_t c = 0; c < polygon.CornerCount; ++c)
                if (!visit(polygon.Corners[c].Vertex)) return false;
        }
        return true;
    }
    // Permanent pass: no polygon of off's list keeps a corner on off, so no later join of
    // off can move anything (corners only ever move to vertices that are not joined away).
    bool Exhausted(int32_t off) const
    {
        return ForEachListedCorner(off, [off](int32_t stored) { return stored != off; });
    }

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

// ==== clusters ====

// For each sorted position, the first position of the points equal to it: same key and
// coordinates (with t above 0 such points are close to each other, and each is close to
// just what the others are). A point with a key or coordinate that is no finite number
// stands alone. Equal keys lie together in the sorted order, so each run of one key is
// sorted by its coordinates, once.
std::vector<int32_t> CoincidentGroups(const SortedPoints& sorted, float t)
{
    const size_t n = sorted.Key.size();
    std::vector<int32_t> group(n);
    std::iota(group.begin(), group.end(), 0);
    if (!(t > 0.0f)) return group;
    const float* key = sorted.Key.data();
    const float* x = sorted.X.data();
    const float* y = sorted.Y.data();
    const float* z = sorted.Z.data();
    auto sameKey = [key](size_t a, size_t b) { return std::memcmp(key + a, key + b, sizeof(float)) == 0; };
    std::vector<int32_t> order;
    for (size_t start = 0; start < n;) {
        size_t end = start + 1;
        while (end < n && sameKey(start, end)) ++end;
        if (end - start > 1 && std::isfinite(key[start])) {
            order.clear();
            for (size_t i = start; i < end; ++i)
                if (std::isfinite(x[i]) && std::isfinite(y[i]) && std::isfinite(z[i])) order.push_back(int32_t(i));
            std::sort(order.begin(), order.end(), [&](int32_t a, int32_t b) {
                if (x[a] != x[b]) return x[a] < x[b];
                if (y[a] != y[b]) return y[a] < y[b];
                if (z[a] != z[b]) return z[a] < z[b];
                return a < b;
            });
            for (size_t k = 1; k < order.size(); ++k) {
                const int32_t a = order[k - 1], b = order[k];
                if (x[a] == x[b] && y[a] == y[b] && z[a] == z[b]) group[size_t(b)] = group[size_t(a)];
            }
        }
        start = end;
    }
    return group;
}

// What a dense weld knows before it joins: which vertices may be joined (a superset of
// those the plain scan tries, which costs list entries and nothing else), and the
// clusters. A cluster is a set of groups all close to each other and to no other point:
// its joins depend on nothing outside it, so it is joined on its own.
struct DenseLayout {
    std::vector<unsigned char> Candidate;   // per vertex
    std::vector<unsigned char> InCluster;   // per vertex
    std::vector<int32_t> ClusterFirst;      // per cluster, where its members start; one more at the end
    std::vector<int32_t> ClusterMembers;    // vertices, cluster by cluster, each in sorted order
};

DenseLayout LayOutDenseWeld(const SortedPoints& sorted, float t, int32_t v)
{
    const size_t n = sorted.Key.size();
    const std::vector<int32_t> group = CoincidentGroups(sorted, t);
    std::vector<int32_t> groups;                          // first positions, in sorted order
    std::vector<int32_t> groupOf(n);                      // position to its index in groups
    for (size_t i = 0; i < n; ++i) {
        if (group[i] == int32_t(i)) groups.push_back(int32_t(i));
        groupOf[i] = group[i] == int32_t(i) ? int32_t(groups.size() - 1) : groupOf[size_t(group[i])];
    }
    const size_t g = groups.size();
    std::vector<int64_t> size(g, 0), closeGroups(g, 0);
    for (size_t i = 0; i < n; ++i) ++size[size_t(groupOf[i])];

    // The pair scan over one point of each group; close groups join one component.
    std::vector<int32_t> parent(g);
    std::iota(parent.begin(), parent.end(), 0);
    auto root = [&parent](int32_t a) {
        while (parent[size_t(a)] != a) a = parent[size_t(a)] = parent[size_t(parent[size_t(a)])];
        return a;
    };
    for (size_t a = 0; a < g; ++a) {
        const size_t i = size_t(groups[a]);
        for (size_t b = a + 1; b < g && sorted.InWindow(i, size_t(groups[b]), t); ++b) {
            if (!sorted.Close(i, size_t(groups[b]), t)) continue;
            ++closeGroups[a];
            ++closeGroups[b];
            const int32_t ra = root(int32_t(a)), rb = root(int32_t(b));
            if (ra != rb) parent[size_t(std::max(ra, rb))] = std::min(ra, rb);
        }
    }

    DenseLayout layout;
    layout.Candidate.assign(size_t(v), 0);
    layout.InCluster.assign(size_t(v), 0);
    for (size_t i = 0; i < n; ++i) {
        const size_t a = size_t(groupOf[i]);
        if (size[a] > 1 || closeGroups[a] > 0) layout.Candidate[size_t(sorted.Vertex[i])] = 1;
    }
    // A component is a cluster when every two of its groups are close and it has two points.
    std::vector<int64_t> groupsIn(g, 0), pairsIn(g, 0), pointsIn(g, 0);
    for (size_t a = 0; a < g; ++a) {
        const size_t r = size_t(root(int32_t(a)));
        ++groupsIn[r];
        pairsIn[r] += closeGroups[a];
        pointsIn[r] += size[a];
    }
    std::vector<int32_t> cluster(g, -1);   // per component root
    int32_t clusters = 0;
    for (size_t r = 0; r < g; ++r)
        if (parent[r] == int32_t(r) && pointsIn[r] > 1 && pairsIn[r] == groupsIn[r] * (groupsIn[r] - 1))
            cluster[r] = clusters++;
    // Members by cluster in sorted order: a counting sort over the positions.
    layout.ClusterFirst.assign(size_t(clusters) + 1, 0);
    for (size_t i = 0; i < n; ++i)
        if (const int32_t c = cluster[size_t(root(groupOf[i]))]; c >= 0) ++layout.ClusterFirst[size_t(c) + 1];
    for (size_t c = 1; c < layout.ClusterFirst.size(); ++c) layout.ClusterFirst[c] += layout.ClusterFirst[c - 1];
    layout.ClusterMembers.resize(size_t(layout.ClusterFirst.back()));
    std::vector<int32_t> next(layout.ClusterFirst.begin(), layout.ClusterFirst.end() - 1);
    for (size_t i = 0; i < n; ++i)
        if (const int32_t c = cluster[size_t(root(groupOf[i]))]; c >= 0) {
            const int32_t vertex = sorted.Vertex[i];
            layout.ClusterMembers[size_t(next[size_t(c)]++)] = vertex;
            layout.InCluster[size_t(vertex)] = 1;
        }
    return layout;
}

// ==== dense joins ====

// Positions still worth visiting: a position passed over for good points on towards the
// next one that is not, so a scan steps over a long row of them at once.
class LivePositions {
public:
    explicit LivePositions(size_t n) : Next(n + 1) { std::iota(Next.begin(), Next.end(), 0); }
    void Drop(size_t i) { Next[i] = i + 1; }
    // The first live position from i on; the end when none.
    size_t From(size_t i)
    {
        size_t at = i;
        while (Next[at] != at) at = Next[at] = Next[Next[at]];
        return at;
    }

private:
    std::vector<size_t> Next;
};

// Ranks waiting to be looked at again, taken lowest first. Nothing is added below the rank
// taken last, so finding the next one walks three levels of 64-bit words forward from
// there: a heap's ordering costs more than the questions it orders.
class RankQueue {
public:
    explicit RankQueue(size_t n)
        : Bits((n + 63) / 64 + 1), Words(Bits.size() / 64 + 1), Blocks(Words.size() / 64 + 1)
    {
    }

    bool IsEmpty() const { return Count == 0; }
    // A rank already waiting is not added twice.
    void Add(size_t r)
    {
        uint64_t& word = Bits[r >> 6];
        const uint64_t bit = uint64_t(1) << (r & 63);
        if (word & bit) return;
        word |= bit;
        Words[r >> 12] |= uint64_t(1) << ((r >> 6) & 63);
        Blocks[r >> 18] |= uint64_t(1) << ((r >> 12) & 63);
        ++Count;
    }
    // The lowest waiting rank, removed; only when not empty.
    size_t TakeLowest()
    {
        size_t r = Next(Last);
        Last = r;
        uint64_t& word = Bits[r >> 6];
        word &= ~(uint64_t(1) << (r & 63));
        if (!word) {
            uint64_t& words = Words[r >> 12];
            words &= ~(uint64_t(1) << ((r >> 6) & 63));
            if (!words) Blocks[r >> 18] &= ~(uint64_t(1) << ((r >> 12) & 63));
        }
        --Count;
        return r;
    }
    // A new round, in which nothing below from is added.
    void Restart(size_t from) { Last = from; }

private:
    static uint64_t From(size_t bit) { return bit >= 64 ? 0 : ~uint64_t(0) << bit; }
    static size_t Lowest(uint64_t x) { return size_t(__builtin_ctzll(x)); }
    size_t Next(size_t from) const
    {
        size_t w = from >> 6;
        if (const uint64_t here = Bits[w] & From(from & 63)) return (w << 6) + Lowest(here);
        size_t m = w >> 6;
        uint64_t words = Words[m] & From((w & 63) + 1);
        if (!words) {
            size_t b = m >> 6;
            uint64_t blocks = Blocks[b] & From((m & 63) + 1);
            while (!blocks) blocks = Blocks[++b];
            m = (b << 6) + Lowest(blocks);
            words = Words[m];
        }
        w = (m << 6) + Lowest(words);
        return (w << 6) + Lowest(Bits[w]);
    }

    std::vector<uint64_t> Bits, Words, Blocks;
    size_t Count = 0;
    size_t Last = 0;
};

// The plain scan over members, the vertices of one cluster in sorted order, all close to
// each other. A join moves nothing when off has no polygons or, in the permanent pass,
// no corner left on it; such vertices are stepped over.
void ScanCluster(WeldPass& pass, const int32_t* members, size_t m, std::vector<unsigned char>& done)
{
    LivePositions live(m);
    for (size_t b = 0; b < m; ++b)
        if (pass.GetLists().Begin(members[b]) == pass.GetLists().End(members[b])) live.Drop(b);
    for (size_t a = 0; a < m; ++a) {
        const int32_t pos = members[a];
        if (done[size_t(pos)]) continue;
        for (size_t b = live.From(a + 1); b < m; b = live.From(b + 1)) {
            const int32_t off = members[b];
            if (pass.Join(off, pos)) done[size_t(off)] = 1;
            if (pass.IsPermanent() && pass.Exhausted(off)) live.Drop(b);
        }
    }
}

// The reversible joins of one cluster (members in sorted order, all close to each other),
// as the plain scan makes them, without trying every pair.
//
// In the scan, vertex p (one not joined when its turn comes) takes off unless a polygon of
// off has a corner on p or on a vertex p took earlier in its own turn: what p takes
// depends on p and the polygons alone, not on the turns before. Each turn's set is worked
// out from the previous turn's by following only what changes (the neighbours of the two
// turns' vertices, and what their changes touch, in sorted order), and a vertex ends with
// the last turn that took it.
class ClusterRetarget {
public:
    ClusterRetarget(WeldPass& pass, const int32_t* members, size_t m, std::vector<int32_t>& rankOf)
        : Pass(pass), Members(members), M(m), RankOf(rankOf), In(m, 0), Taken(m, 0), LastTaker(m, -1), Pending(m)
    {
        for (size_t r = 0; r < m; ++r) RankOf[size_t(members[r])] = int32_t(r);
    }
    ~ClusterRetarget()
    {
        for (size_t r = 0; r < M; ++r) RankOf[size_t(Members[r])] = -1;
    }
    ClusterRetarget(const ClusterRetarget&) = delete;
    ClusterRetarget& operator=(const ClusterRetarget&) = delete;

    void Run(std::vector<unsigned char>& done)
    {
        int32_t previous = -1;   // rank of the last turn
        size_t settled = 0;      // ranks below this have their final target
        for (;;) {
            size_t turn = size_t(previous + 1);
            while (turn < M && (done[size_t(Members[turn])] || Taken[turn])) ++turn;
            // Ranks before the turn are no longer taken by anyone.
            for (; settled < std::min(turn, M); ++settled) Settle(settled, previous, done);
            if (turn >= M) break;
            if (previous < 0) {
                for (size_t r = turn + 1; r < M; ++r) Update(turn, r, previous);
            } else {
                FollowChanges(turn, size_t(previous));
            }
            previous = int32_t(turn);
        }
    }

private:
    // Whether the turn of rank p takes the member of rank r (r > p), given what it took
    // before r.
    bool Takes(size_t p, size_t r) const
    {
        const int32_t off = Members[r];
        if (Pass.GetLists().Begin(off) == Pass.GetLists().End(off)) return false;
        return Pass.ForEachListedCorner(off, [&](int32_t stored) {
            const int32_t w = Pass.StartVertex(stored);
            if (w < 0) return true;
            if (w == Members[p]) return false;
            const int32_t rw = RankOf[size_t(w)];
            return !(rw > int32_t(p) && rw < int32_t(r) && In[size_t(rw)]);
        });
    }

    // Calls visit (rank) for the members after rank `after` that share a polygon with the
    // member of rank r.
    template <class Visit>
    void ForEachLaterNeighbour(size_t r, size_t after, Visit&& visit) const
    {
        Pass.ForEachListedCorner(Members[r], [&](int32_t stored) {
            const int32_t w = Pass.StartVertex(stored);
            if (w >= 0 && RankOf[size_t(w)] > int32_t(after)) visit(size_t(RankOf[size_t(w)]));
            return true;
        });
    }

    // Rank r's membership in the set of the turn of rank p, which replaces the previous
    // turn's; true when it changed.
    bool Update(size_t p, size_t r, int32_t previous)
    {
        const bool in = Takes(p, r);
        if (in == bool(In[r])) return false;
        if (!in) LastTaker[r] = Members[size_t(previous)];
        In[r] = in;
        if (in) Taken[r] = 1;
        return true;
    }

    // The turn of rank p after the one of rank previous: only members whose answer can
    // differ are asked again, lowest rank first, so each is asked after everything it
    // depends on.
    void FollowChanges(size_t p, size_t previous)
    {
        Pending.Restart(p + 1);
        auto queueAfterTurn = [this, p](size_t r) {
            if (r > p) Pending.Add(r);
        };
        // Members up to the turn leave the set; what they blocked may now be taken.
        for (size_t r = previous + 1; r <= p; ++r)
            if (In[r]) {
                In[r] = 0;
                ForEachLaterNeighbour(r, p, queueAfterTurn);
            }
        ForEachLaterNeighbour(p, p, queueAfterTurn);          // now blocked
        ForEachLaterNeighbour(previous, p, queueAfterTurn);   // no longer blocked
        while (!Pending.IsEmpty()) {
            const size_t r = Pending.TakeLowest();
            if (Update(p, r, int32_t(previous)))
                ForEachLaterNeighbour(r, r, [this](size_t next) { Pending.Add(next); });
        }
    }

    // The final target of rank r, which no later turn can take.
    void Settle(size_t r, int32_t previous, std::vector<unsigned char>& done)
    {
        if (!Taken[r]) return;
        const int32_t vertex = Members[r];
        Pass.SetTarget(vertex, In[r] ? Members[size_t(previous)] : LastTaker[r]);
        done[size_t(vertex)] = 1;
    }

    WeldPass& Pass;
    const int32_t* Members;
    size_t M;
    std::vector<int32_t>& RankOf;            // per vertex: its rank in this cluster, else -1
    std::vector<unsigned char> In;           // in the current turn's set
    std::vector<unsigned char> Taken;        // in some turn's set so far
    std::vector<int32_t> LastTaker;          // the last turn that took it before it left a set
    RankQueue Pending;                       // ranks whose answer may have changed
};

// The plain scan over the sorted positions outside the clusters, stepping over the
// vertices a join cannot move (and, in the permanent pass, those it no longer can).
void ScanRest(WeldPass& pass, const SortedPoints& sorted, float t, const DenseLayout& layout,
              std::vector<unsigned char>& done)
{
    const size_t n = sorted.Key.size();
    LivePositions live(n);
    for (size_t j = 0; j < n; ++j) {
        const int32_t off = sorted.Vertex[j];
        if (layout.InCluster[size_t(off)] || pass.GetLists().Begin(off) == pass.GetLists().End(off)) live.Drop(j);
    }
    for (size_t i = 0; i < n; ++i) {
        const int32_t pos = sorted.Vertex[i];
        if (done[size_t(pos)] || layout.InCluster[size_t(pos)]) continue;
        // The window holds for a run of positions and then for none, so stepping over
        // positions never steps past its end.
        for (size_t j = live.From(i + 1); j < n && sorted.InWindow(i, j, t); j = live.From(j + 1)) {
            if (!sorted.Close(i, j, t)) continue;
            const int32_t off = sorted.Vertex[j];
            if (pass.Join(off, pos)) done[size_t(off)] = 1;
            if (pass.IsPermanent() && pass.Exhausted(off)) live.Drop(j);
        }
    }
}

// The joins of a weld with too many close pairs to collect.
void JoinDense(WeldPass& pass, const SortedPoints& sorted, float t, const DenseLayout& layout,
               std::vector<unsigned char>& done)
{
    std::vector<int32_t> rankOf(layout.Candidate.size(), -1);
    for (size_t c = 0; c + 1 < layout.ClusterFirst.size(); ++c) {
        const int32_t* members = layout.ClusterMembers.data() + layout.ClusterFirst[c];
        const size_t m = size_t(layout.ClusterFirst[c + 1] - layout.ClusterFirst[c]);
        if (pass.IsPermanent()) ScanCluster(pass, members, m, done);
        else ClusterRetarget(pass, members, m, rankOf).Run(done);
    }
    ScanRest(pass, sorted, t, layout, done);
}

// ==== the weld ====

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
    // joined are listed. When there are too many pairs to keep, the weld is laid out
    // group by group instead.
    std::vector<std::pair<int32_t, int32_t>> pairs;   // pos, off
    const bool allPairs = CollectClosePairs(sorted, t, done, pairs);
    DenseLayout layout;
    if (allPairs) {
        layout.Candidate.assign(static_cast<size_t>(v), 0);
        for (const auto& [pos, off] : pairs) layout.Candidate[static_cast<size_t>(off)] = 1;
    } else {
        layout = LayOutDenseWeld(sorted, t, v);
    }
    const CandidatePolygons lists(mesh, v, layout.Candidate);

    WeldPass pass(mesh, lists, v, permanent);
    if (allPairs) {
        // A vertex becomes done only as the later vertex of a pair, so before its own
        // pairs come up: testing it pair by pair is the scan's test.
        for (const auto& [pos, off] : pairs)
            if (!done[static_cast<size_t>(pos)] && pass.Join(off, pos)) done[static_cast<size_t>(off)] = 1;
    } else {
        JoinDense(pass, sorted, t, layout, done);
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
    mesh.InvalidateEdges();
    mesh.DeleteOctreeAndLists();
}

} // namespace

// ==== entry points ====

void KVX_MeshRoot::WeldCoincidentVertices(float tolerance)
{
    WeldVertices(tolerance, false);
}

void KVX_MeshRoot::WeldVertices(float tolerance, bool permanent)
{
    if (auto* mesh = dynamic_cast<TWEMPolyMesh*>(this)) WeldPolyMesh(*mesh, tolerance, permanent);
}
