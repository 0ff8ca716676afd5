#include "scene/KVX_SubDMesh.h"

// Map of this file:
//   helpers          fit check and refusal, the edge numbering, texel sizes, clamped spans
//   life             constructor, destructor, parent lookup, borrowing
//   building steps   CopyBaseAttributes, CountSourceFaces, SmoothVertices
//   level 0          BuildFromBaseMesh
//   sizing a level   SizeSplitLevel (SizePolygons is with the operation table)
//   full split       SubdivideFrom
//   limited split    SubdivideFromWithLimit
//   operation table  the overridden slots

#include "foundation/ArrayGrowth.h"
#include "foundation/ErrorReporting.h"
#include "foundation/MemoryUtils.h"
#include "foundation/TWEMThreadCruncher.h"
#include "foundation/TWEMSystem.h"
#include "materials/TWEMMaterial.h"
#include "materials/TWEMMaterialChannel.h"
#include "materials/TWEMMaterialMap.h"
#include "materials/TWEMMaterialMapSource.h"
#include "scene/KVX_Mesh.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <utility>
#include <vector>

// ==== helpers ====

namespace {

constexpr int64_t SubDMaxCount = std::numeric_limits<int32_t>::max();

// Bytes a level holds per vertex, texture vertex and face once built (its vertex maps,
// lookup, visible lists, vertex-polygon table, normals, tags and leaf numbers), with room
// for the build's own tables. Only used to refuse what cannot fit in the address space.
constexpr uint64_t SubDBytesPerVertex = 4 * 12 + 4 + 16 + 8 + 4 + 16;
constexpr uint64_t SubDBytesPerTextureVertex = 8 + 16;
constexpr uint64_t SubDBytesPerFace = 20 + 16 + 1 + 12 + 4 + 16 + 4 + 16;

// Whether a level of these counts can be held: every count an int32 index, and its bytes
// well inside what size_t addresses (half of it, leaving room for everything else).
bool SubDLevelFits(int64_t vertices, int64_t textureVertices, int64_t faces)
{
    if (vertices < 0 || textureVertices < 0 || faces < 0) return false;
    if (vertices > SubDMaxCount || textureVertices > SubDMaxCount || faces > SubDMaxCount) return false;
    const long double bytes = static_cast<long double>(vertices) * SubDBytesPerVertex +
                              static_cast<long double>(textureVertices) * SubDBytesPerTextureVertex +
                              static_cast<long double>(faces) * SubDBytesPerFace;
    return bytes <= static_cast<long double>(std::numeric_limits<size_t>::max() / 2);
}

void WarnSubDLevelRefused(int32_t level, int64_t faces, int64_t vertices)
{
    WEMSystem().ShowWarning("Subdivision level %d would need %lld faces and %lld vertices, more than fit in memory; "
                            "the levels below it are kept",
                            level, static_cast<long long>(faces), static_cast<long long>(vertices));
}

// A count that ParallelFor splits into one share per worker.
int32_t SubDWorkerShares()
{
    return MinCrunchShare * std::max(GetThreadCruncher().GetConfiguredWorkers(), 1);
}

// Runs work(take) once per worker share of a pass over [0, count): take(i) hands out the
// next i not taken yet, or answers false when none is left. So every i runs once, on
// whichever worker is free to take it, and a worker held up by other work leaves its part
// to the others; what i writes must depend on i alone. A share can keep scratch space
// across its items.
template <class Work>
void SubDForEachShared(int32_t count, Work&& work)
{
    std::atomic<int32_t> next{0};
    auto take = [&next, count](int32_t& i) {
        i = next.fetch_add(1, std::memory_order_relaxed);
        return i < count;
    };
    if (count <= 1) {
        if (count == 1) work(take);
        return;
    }
    // As many shares as workers (ParallelFor's own split).
    GetThreadCruncher().ParallelFor(SubDWorkerShares(), [&](int32_t, int32_t) { work(take); });
}

// body(i) for every i in [0, count), as SubDForEachShared.
template <class Body>
void SubDForEach(int32_t count, Body&& body)
{
    SubDForEachShared(count, [&](auto&& take) {
        for (int32_t i; take(i);) body(i);
    });
}

// Wakes the pool's sleeping workers at the start of a build, so that they are up by its
// first pass: a pass with nothing to do, which the caller may well finish alone.
void SubDWakeWorkers()
{
    GetThreadCruncher().ParallelFor(SubDWorkerShares(), [](int32_t, int32_t) {});
}

// Faces (or vertices) per piece of a parallel pass: small enough to share the work out
// evenly, large enough that taking a piece costs nothing.
constexpr int32_t SubDPieceShift = 10;
// At most this many pieces where a pass keeps a table per piece.
constexpr int32_t SubDMaxPieces = 1024;
// Buckets per table of the edge grouping.
constexpr int32_t SubDBucketsPerTable = 256;

// body(begin, end) over [0, count) in pieces of 1 << SubDPieceShift items, as SubDForEach.
template <class Body>
void SubDForPieces(int32_t count, Body&& body)
{
    constexpr int64_t size = int64_t{1} << SubDPieceShift;
    const auto pieces = static_cast<int32_t>((static_cast<int64_t>(count) + size - 1) >> SubDPieceShift);
    SubDForEach(pieces, [&](int32_t piece) {
        const int32_t begin = piece << SubDPieceShift;
        body(begin, static_cast<int32_t>(std::min<int64_t>(count, begin + size)));
    });
}

// The edges a level splits, as their occurrences in the source faces: occurrence 4f + j is
// edge j of face f (which edge a builder names j is its own choice), so occurrences sort
// in face order and the face of one is found by arithmetic. Each edge's new point belongs
// to its lowest occurrence, the owner. Edges of vertices (table 0) and of texture vertices
// (table 1) are grouped, all in parallel and without atomic operations on the way, with
// the same result for any number of workers: the occurrences are sorted into buckets of
// their edge's lower end, each chunk of faces writing its own share of every bucket, and
// each bucket then finds its edges in face order.
//
// Where every texture vertex met belongs to one vertex (a texture edge then lies on one
// edge), the texture edges are found within the edges, in one sort; otherwise each table
// is sorted apart.
class SubDEdgeGroups {
public:
    // visit(f, emit) calls emit(k, a, b, ta, tb) for each occurrence k of face f, in
    // increasing order, the edge (a, b) of vertices below vertexKeys and (ta, tb) of
    // texture vertices below textureKeys. faceCount must be at most a quarter of the
    // int32 range. Throws bad_alloc.
    template <class Visit>
    void Group(int32_t vertexKeys, int32_t textureKeys, int32_t faceCount, Visit&& visit)
    {
        // Chunks of faces and buckets of keys: enough to share every pass out, few enough
        // that the table of their shares stays small.
        int32_t chunkShift = SubDPieceShift;
        while ((static_cast<int64_t>(faceCount) >> chunkShift) >= SubDMaxPieces) ++chunkShift;
        const auto chunks = static_cast<int32_t>(
            std::max<int64_t>(1, (static_cast<int64_t>(faceCount) + (int64_t{1} << chunkShift) - 1) >> chunkShift));
        const int32_t keys[2] = {vertexKeys, textureKeys};
        for (int t = 0; t < 2; ++t) {
            auto bucketsFor = [&](int32_t s) { return (static_cast<int64_t>(keys[t]) + (int64_t{1} << s) - 1) >> s; };
            while (bucketsFor(Shift[t]) > SubDBucketsPerTable) ++Shift[t];
            Buckets[t] = static_cast<int32_t>(bucketsFor(Shift[t]));
        }
        const int32_t allBuckets = Buckets[0] + Buckets[1];
        const auto occurrences = static_cast<uint64_t>(faceCount) * 4;
        // Counted in 64 bits: a 32-bit size_t could wrap onto a short block.
        if (occurrences * (2 * sizeof(Item) + 2 * sizeof(int32_t)) > std::numeric_limits<size_t>::max() / 2)
            throw std::bad_alloc();
        const size_t n = std::max<size_t>(static_cast<size_t>(occurrences), 1);
        // One block for the owners of both tables: large enough, it gets large pages, which
        // costs far fewer page faults on fresh memory.
        OwnerBlock.reset(static_cast<int32_t*>(MemAllocOrThrow(2 * n * sizeof(int32_t))));
        Owner[0] = OwnerBlock.get();
        Owner[1] = Owner[0] + n;
        std::unique_ptr<int32_t, MemFreeDeleter> vertexOf(
            static_cast<int32_t*>(MemAllocOrThrow(std::max<size_t>(static_cast<size_t>(textureKeys), 1) * sizeof(int32_t))));
        // Per bucket and chunk (bucket by bucket), how many occurrences the chunk puts in
        // the bucket, then where its share starts within the bucket.
        std::vector<int32_t> shares(static_cast<size_t>(allBuckets) * static_cast<size_t>(chunks));
        std::vector<int64_t> bucketStart(static_cast<size_t>(allBuckets) + 1);
        auto forChunks = [&](auto&& body) {
            SubDForEach(chunks, [&](int32_t c) {
                const int32_t end = static_cast<int32_t>(std::min<int64_t>(faceCount, (static_cast<int64_t>(c) + 1) << chunkShift));
                body(c, c << chunkShift, end);
            });
        };
        // Counted per chunk into the rows of buckets first .. last - 1 of table t.
        auto countShares = [&](int t, auto&& also) {
            const int32_t first = t == 0 ? 0 : Buckets[0], last = t == 0 ? Buckets[0] : allBuckets;
            forChunks([&](int32_t c, int32_t begin, int32_t end) {
                std::vector<int32_t> count(static_cast<size_t>(allBuckets));
                for (int32_t f = begin; f < end; ++f)
                    visit(f, [&](int32_t, int32_t a, int32_t b, int32_t ta, int32_t tb) {
                        ++count[size_t(t == 0 ? BucketOf(0, a, b) : BucketOf(1, ta, tb))];
                        also(a, b, ta, tb);
                    });
                for (int32_t b = first; b < last; ++b)
                    shares[size_t(b) * size_t(chunks) + size_t(c)] = count[size_t(b)];
            });
        };
        // The vertex table's, and on the way the vertex of each texture vertex as some
        // occurrence met it. Any other vertex met with it shows when the occurrences are
        // sorted.
        int32_t* owners = vertexOf.get();
        countShares(0, [owners](int32_t a, int32_t b, int32_t ta, int32_t tb) {
            std::atomic_ref<int32_t>(owners[size_t(ta)]).store(a, std::memory_order_relaxed);
            std::atomic_ref<int32_t>(owners[size_t(tb)]).store(b, std::memory_order_relaxed);
        });
        auto startBuckets = [&](int32_t first, int32_t last) {
            SubDForEach(last - first, [&](int32_t i) {
                int32_t* row = shares.data() + size_t(first + i) * size_t(chunks);
                int32_t sum = 0;
                for (int32_t c = 0; c < chunks; ++c) sum += std::exchange(row[c], sum);
                bucketStart[size_t(first + i) + 1] = sum;
            });
            for (int32_t b = first; b < last; ++b) bucketStart[size_t(b) + 1] += bucketStart[size_t(b)];
        };
        // First sorted joined, into the buckets of the vertex table only.
        startBuckets(0, Buckets[0]);
        std::unique_ptr<Item, MemFreeDeleter> items(static_cast<Item*>(MemAllocOrThrow(n * sizeof(Item))));
        std::atomic<bool> apart{false};
        auto sort = [&](bool joined) {
            Item* sorted = items.get();
            const int32_t used = joined ? Buckets[0] : allBuckets;
            forChunks([&](int32_t c, int32_t begin, int32_t end) {
                std::vector<int64_t> next(static_cast<size_t>(used));
                for (int32_t b = 0; b < used; ++b)
                    next[size_t(b)] = bucketStart[size_t(b)] + shares[size_t(b) * size_t(chunks) + size_t(c)];
                bool mixed = false;
                for (int32_t f = begin; f < end; ++f)
                    visit(f, [&](int32_t k, int32_t a, int32_t b, int32_t ta, int32_t tb) {
                        const int32_t tl = std::min(ta, tb), th = std::max(ta, tb);
                        sorted[next[size_t(BucketOf(0, a, b))]++] = {std::min(a, b), std::max(a, b), tl, th, k};
                        if (joined)
                            mixed |= owners[size_t(ta)] != a || owners[size_t(tb)] != b;
                        else
                            sorted[next[size_t(BucketOf(1, ta, tb))]++] = {tl, th, tl, th, k};
                    });
                if (mixed) apart.store(true, std::memory_order_relaxed);
            });
        };
        sort(true);
        const bool joined = !apart.load();
        if (!joined) {
            countShares(1, [](int32_t, int32_t, int32_t, int32_t) {});
            startBuckets(Buckets[0], allBuckets);
            items.reset(static_cast<Item*>(MemAllocOrThrow(2 * n * sizeof(Item))));
            sort(false);
        }
        vertexOf.reset();
        const Item* sorted = items.get();
        const int32_t usedBuckets = joined ? Buckets[0] : allBuckets;
        // A bucket holds its occurrences in face order, so an edge's first is its owner.
        SubDForEachShared(usedBuckets, [&](auto&& take) {
            std::vector<int32_t> heads;
            std::vector<Edge> edges, textureEdges;
            for (int32_t b; take(b);) {
                const int t = b < Buckets[0] ? 0 : 1;
                const int32_t low = (b - (t == 0 ? 0 : Buckets[0])) << Shift[t];
                heads.assign(size_t{1} << Shift[t], -1);
                edges.clear();
                textureEdges.clear();
                for (int64_t i = bucketStart[size_t(b)]; i < bucketStart[size_t(b) + 1]; ++i) {
                    const Item& item = sorted[i];
                    int32_t& head = heads[size_t(item.Low - low)];
                    int32_t e = head;
                    while (e >= 0 && edges[size_t(e)].High != item.High) e = edges[size_t(e)].Next;
                    if (e < 0) {
                        e = static_cast<int32_t>(edges.size());
                        edges.push_back({item.High, 0, item.Occurrence, head, -1});
                        head = e;
                    }
                    Owner[t][size_t(item.Occurrence)] = edges[size_t(e)].Owner;
                    if (!joined) continue;
                    // The texture edges on this edge, listed from it.
                    int32_t& first = edges[size_t(e)].Within;
                    int32_t s = first;
                    while (s >= 0 && (textureEdges[size_t(s)].Low != item.TextureLow ||
                                      textureEdges[size_t(s)].High != item.TextureHigh))
                        s = textureEdges[size_t(s)].Next;
                    if (s < 0) {
                        s = static_cast<int32_t>(textureEdges.size());
                        textureEdges.push_back({item.TextureHigh, item.TextureLow, item.Occurrence, first, -1});
                        first = s;
                    }
                    Owner[1][size_t(item.Occurrence)] = textureEdges[size_t(s)].Owner;
                }
            }
        });
    }
    // The same owners found without sorting, from the faces listed at both ends of each
    // edge in the source's vertex-polygon table: StartMeeting, Meet for every occurrence,
    // Prepare, then Own(f) for every face, in any order and on any worker (a face writes its
    // own occurrences only), then Found. Or Own<Met::Meet>, which meets the occurrences of
    // f itself, for every face; then Agrees for every face in a later pass, then Found. Or
    // Meet for every corner, then Own<Met::ByCaller> and Agrees (Disagree where it answers
    // false) for every face, then Found.
    // Prepare answers false where the table does not hold cornerCount corners of
    // vertexKeys vertices; Listed answers false where a face was missing from a list, and
    // Found also where a texture vertex met two vertices; then Group must run. Both
    // allocating steps throw bad_alloc.
    void StartMeeting(int32_t textureKeys)
    {
        VertexOf.reset(static_cast<int32_t*>(
            MemAllocOrThrow(std::max<size_t>(static_cast<size_t>(textureKeys), 1) * sizeof(int32_t))));
    }
    // Notes the vertex of each texture vertex of an occurrence; from any worker.
    void Meet(int32_t a, int32_t b, int32_t ta, int32_t tb) const
    {
        Meet(ta, a);
        Meet(tb, b);
    }
    // Notes v as the vertex of texture vertex t; from any worker.
    void Meet(int32_t t, int32_t v) const
    {
        std::atomic_ref<int32_t>(VertexOf.get()[size_t(t)]).store(v, std::memory_order_relaxed);
    }
    bool Prepare(const TWEMBucketTable& around, int64_t cornerCount, int32_t vertexKeys, int32_t faceCount)
    {
        if (!around.Lists || around.KeyCount != vertexKeys || around.Total != cornerCount + vertexKeys) return false;
        Around = &around;
        const size_t n = std::max<size_t>(static_cast<size_t>(faceCount) * 4, 1);
        OwnerBlock.reset(static_cast<int32_t*>(MemAllocOrThrow(2 * n * sizeof(int32_t))));
        Owner[0] = OwnerBlock.get();
        Owner[1] = Owner[0] + n;
        Missed.store(false, std::memory_order_relaxed);
        return true;
    }
    // How Own treats the texture vertices of f's occurrences: Check that each was met with
    // its own vertex beforehand, Meet them, for Agrees once every face is owned, or leave
    // them to the caller, which checks every corner with Agrees.
    enum class Met { Check, Meet, ByCaller };
    // The lowest occurrence of each edge of f is in the lowest face listed at both its ends
    // that has the edge; where every texture vertex belongs to one vertex, the same holds
    // for its texture edge. Until that is known, a texture owner is an occurrence of a
    // lower face or of f, which is safe to number from but may be wrong.
    template <Met M = Met::Check, class Visit>
    void Own(int32_t f, Visit&& visit)
    {
        Own<M>(f, visit, visit);
    }
    // The same, lower faces visited by visitOther, which may also emit occurrences that
    // visit leaves out where none of them can have an edge or texture edge of f's.
    template <Met M, class Visit, class VisitOther>
    void Own(int32_t f, Visit&& visit, VisitOther&& visitOther)
    {
        const int32_t* owners = VertexOf.get();
        int32_t ks[4], ends[4][4];
        int32_t n = 0;
        bool missed = false;
        visit(f, [&](int32_t k, int32_t a, int32_t b, int32_t ta, int32_t tb) {
            ks[n] = k;
            ends[n][0] = std::min(a, b);
            ends[n][1] = std::max(a, b);
            ends[n][2] = std::min(ta, tb);
            ends[n++][3] = std::max(ta, tb);
            if constexpr (M == Met::Check)
                missed |= owners[size_t(ta)] != a || owners[size_t(tb)] != b;
            else if constexpr (M == Met::Meet)
                Meet(a, b, ta, tb);
        });
        for (int32_t i = 0; i < n; ++i) {
            const int32_t low = ends[i][0], high = ends[i][1], tl = ends[i][2], th = ends[i][3];
            // Only faces listed at both ends can have the edge: the two sorted lists are
            // walked together, up to f, which must be listed.
            const int32_t* lows = Around->Lists[low];
            const int32_t* highs = Around->Lists[high];
            const int32_t* lowEnd = lows + 1 + lows[0];
            const int32_t* highEnd = highs + 1 + highs[0];
            ++lows;
            ++highs;
            int32_t owner = -1, textureOwner = -1, last = -1;
            bool listed = false;
            if (lows != lowEnd && highs != highEnd && (*lows >= f || *highs >= f)) {
                // No face before f at one end, so none has the edge: f only has to be
                // listed at both, first at that end.
                const bool lowFirst = *lows >= f;
                const int32_t* other = lowFirst ? highs : lows;
                const int32_t* const otherEnd = lowFirst ? highEnd : lowEnd;
                while (other != otherEnd && *other < f) ++other;
                listed = (lowFirst ? *lows : *highs) == f && other != otherEnd && *other == f;
                lows = lowEnd; // nothing left to walk
            }
            while (lows != lowEnd && highs != highEnd) {
                // The lower of the two steps on, both when they are equal: no branch on
                // which, as that is as good as random.
                const int32_t g = *lows, h = *highs;
                lows += g <= h;
                highs += h <= g;
                if (g != h) continue;
                if (g >= f) {
                    listed = g == f;
                    break;
                }
                if (g == last) continue;
                last = g;
                visitOther(g, [&](int32_t k, int32_t a, int32_t b, int32_t ta, int32_t tb) {
                    if (owner < 0 && std::min(a, b) == low && std::max(a, b) == high) owner = k;
                    if (textureOwner < 0 && std::min(ta, tb) == tl && std::max(ta, tb) == th) textureOwner = k;
                });
                if (owner >= 0 && textureOwner >= 0) break;
            }
            // Not in a face before f: the first of f's own occurrences with the edge.
            if (owner < 0 || textureOwner < 0) {
                missed |= !listed;
                for (int32_t j = 0; j <= i; ++j) {
                    if (owner < 0 && ends[j][0] == low && ends[j][1] == high) owner = ks[j];
                    if (textureOwner < 0 && ends[j][2] == tl && ends[j][3] == th) textureOwner = ks[j];
                }
            }
            Owner[0][size_t(ks[i])] = owner;
            Owner[1][size_t(ks[i])] = textureOwner;
        }
        if (missed) Missed.store(true, std::memory_order_relaxed);
    }
    // After Own<Met::Meet> over every face, in a later pass: whether each of the c
    // corners (vertices p, texture vertices q) was met with its own vertex.
    bool Agrees(const int32_t* p, const int32_t* q, int32_t c) const
    {
        const int32_t* owners = VertexOf.get();
        bool agrees = true;
        for (int32_t j = 0; j < c; ++j) agrees &= owners[size_t(q[j])] == p[j];
        return agrees;
    }
    // Notes that Agrees answered false, so that Found does too.
    void Disagree() { Missed.store(true, std::memory_order_relaxed); }
    // Whether every face was listed so far (before Found, which may add to it).
    bool Listed() const { return !Missed.load(std::memory_order_relaxed); }
    bool Found()
    {
        VertexOf.reset();
        return !Missed.load(std::memory_order_relaxed);
    }

    // After Group: the owner of occurrence k in table t.
    int32_t OwnerOf(int t, int32_t k) const { return Owner[t][static_cast<size_t>(k)]; }
    bool Owns(int t, int32_t k) const { return OwnerOf(t, k) == k; }

private:
    // An occurrence in a bucket: its edge and its texture edge, each end ordered.
    struct Item {
        int32_t Low, High, TextureLow, TextureHigh, Occurrence;
    };
    // An edge met in a bucket: its upper end (and lower, for a texture edge), owner, the
    // next edge of its lower end (or on its edge), and the first texture edge on it.
    struct Edge {
        int32_t High, Low, Owner, Next, Within;
    };
    int32_t BucketOf(int t, int32_t a, int32_t b) const { return (t == 0 ? 0 : Buckets[0]) + (std::min(a, b) >> Shift[t]); }

    std::unique_ptr<int32_t, MemFreeDeleter> OwnerBlock;
    std::unique_ptr<int32_t, MemFreeDeleter> VertexOf;
    const TWEMBucketTable* Around = nullptr;
    std::atomic<bool> Missed{false};
    int32_t* Owner[2] = {nullptr, nullptr};
    int32_t Shift[2] = {0, 0};
    int32_t Buckets[2] = {0, 0};
};

// The larger side of the image behind one channel of a material; 0 without a map.
int32_t SubDChannelTexels(const TWEMMaterial& material, const char* name)
{
    const TWEMMaterialChannel* channel = material.GetChannel(name);
    if (!channel) return 0;
    const TWEMMaterialMap* map = GetMaterialMapByID(channel->GetMapID());
    const TWEMMaterialMapSource* source = map ? map->GetSource() : nullptr;
    if (!source) return 0;
    return std::max(source->GetWidth(), source->GetHeight());
}

// The texel size that decides splitting: the colour map's, replaced by the bump map's and
// then by the displacement map's when those exist.
int32_t SubDMaterialTexels(const TWEMMaterial& material)
{
    int32_t s = SubDChannelTexels(material, "Color");
    if (const int32_t bump = SubDChannelTexels(material, "Bump")) s = bump;
    if (const int32_t displacement = SubDChannelTexels(material, "Displacement")) s = displacement;
    return s;
}

// The whole texels a texture-space extent covers, clamped before the conversion so that
// NaN counts as none and infinite or huge spans as the largest int32.
int32_t SubDTexelSpan(float extent, int32_t texels)
{
    const double span = static_cast<double>(std::fabs(extent)) * static_cast<double>(texels);
    if (!(span >= 1.0)) return 0;
    if (span >= static_cast<double>(SubDMaxCount)) return static_cast<int32_t>(SubDMaxCount);
    return static_cast<int32_t>(span);
}

// The corner after and before corner i of a face of c corners (3 or 4): [c - 3][i]; a
// table lookup where a modulo would cost a division per corner.
constexpr int32_t SubDNextCorner[2][4] = {{1, 2, 0, 0}, {1, 2, 3, 0}};
constexpr int32_t SubDPreviousCorner[2][4] = {{2, 0, 1, 0}, {3, 0, 1, 2}};

// How many of four bits are set (a face's split edges, its owned points): a table, where
// std::popcount may be a library call.
constexpr int32_t SubDBitCount[16] = {0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4};

// Of the edges in mask (bit j: occurrence j) of face f with c corners, those whose points
// the face owns: bit j for the point, bit 4 + j for the texture point.
inline uint32_t SubDOwnedEdges(const SubDEdgeGroups& edges, int32_t f, int32_t c, uint32_t mask)
{
    uint32_t owned = 0;
    for (int32_t j = 0; j < c; ++j) {
        if (!(mask & (1u << j))) continue;
        if (edges.Owns(0, 4 * f + j)) owned |= 1u << j;
        if (edges.Owns(1, 4 * f + j)) owned |= 16u << j;
    }
    return owned;
}

// Corner count and corners of a face; a triangle repeats c2 in c3.
inline int32_t SubDCorners(const KVX_SubDFace& face, int32_t* p)
{
    p[0] = face.c0;
    p[1] = face.c1;
    p[2] = face.c2;
    p[3] = face.c3;
    return face.c3 == face.c2 ? 3 : 4;
}

inline void SubDTextureCorners(const KVX_SubDFaceUV* uvs, int32_t f, int32_t* q)
{
    if (!uvs) {
        q[0] = q[1] = q[2] = q[3] = 0;
        return;
    }
    q[0] = uvs[f].t0;
    q[1] = uvs[f].t1;
    q[2] = uvs[f].t2;
    q[3] = uvs[f].t3;
}

void SubDSetLookup(int32_t* lookup, int32_t v, int32_t a, int32_t b, int32_t c, int32_t d)
{
    int32_t* entry = lookup + static_cast<size_t>(v) * 4;
    entry[0] = a;
    entry[1] = b;
    entry[2] = c;
    entry[3] = d;
}

// A new point at the mean of n points of dimension d.
template <int D>
void SubDMean(float* out, const float* values, const int32_t* points, int32_t n)
{
    for (int k = 0; k < D; ++k) {
        float sum = 0.0f;
        for (int32_t i = 0; i < n; ++i) sum += values[static_cast<size_t>(points[i]) * D + k];
        out[k] = sum / static_cast<float>(n);
    }
}

template <int D>
void SubDMidpoint(float* out, const float* values, int32_t a, int32_t b)
{
    for (int k = 0; k < D; ++k)
        out[k] = (values[static_cast<size_t>(a) * D + k] + values[static_cast<size_t>(b) * D + k]) * 0.5f;
}

// Where a source face's output starts, and which of its occurrences own their edge points:
// bit j of Owned for occurrence 4f + j, the vertex table in the low four bits and the
// texture table in the high four. Face, Vertex and Texture count from the start of the
// face's run (SubDRunFaces faces), so that every run is numbered on its own, in parallel.
struct SubDFaceStart {
    int32_t Face;
    int32_t Vertex;
    int32_t Texture;
    uint32_t Owned;
};

constexpr int32_t SubDRunShift = SubDPieceShift;
constexpr int32_t SubDRunFaces = 1 << SubDRunShift;

// The first output face, point and texture point of a run.
struct SubDRunStart {
    int64_t Face;
    int64_t Vertex;
    int64_t Texture;
};

// The output of every source face numbered in face order. count(f, start) sets start's
// Owned bits and its counts of output faces, points and texture points (in Face, Vertex
// and Texture); these become offsets within the run, and each run's start counts on from
// vertices and textureVertices, which end as the totals, like faces. Past int32 the level is
// refused before any index is used.
class SubDFaceNumbers {
public:
    template <class Count>
    void Number(int32_t faceCount, int64_t& faces, int64_t& vertices, int64_t& textureVertices, Count&& count)
    {
        Starts.reset(new SubDFaceStart[static_cast<size_t>(faceCount)]);
        const int32_t runCount = (faceCount + SubDRunFaces - 1) >> SubDRunShift;
        Runs.reset(new SubDRunStart[static_cast<size_t>(runCount)]);
        SubDForEach(runCount, [&](int32_t r) {
            int32_t face = 0, vertex = 0, texture = 0;
            const auto last = static_cast<int32_t>(std::min<int64_t>(faceCount, (int64_t{r} + 1) << SubDRunShift));
            for (int32_t f = r << SubDRunShift; f < last; ++f) {
                SubDFaceStart& start = Starts[size_t(f)];
                count(f, start);
                const SubDFaceStart counted = start;
                start.Face = face;
                start.Vertex = vertex;
                start.Texture = texture;
                face += counted.Face;
                vertex += counted.Vertex;
                texture += counted.Texture;
            }
            Runs[size_t(r)] = {face, vertex, texture};
        });
        for (int32_t r = 0; r < runCount; ++r) {
            SubDRunStart& run = Runs[size_t(r)];
            const SubDRunStart counted = run;
            run = {faces, vertices, textureVertices};
            faces += counted.Face;
            vertices += counted.Vertex;
            textureVertices += counted.Texture;
        }
    }
    const SubDFaceStart& Local(int32_t f) const { return Starts[size_t(f)]; }
    int32_t Face(int32_t f) const { return static_cast<int32_t>(RunOf(f).Face + Starts[size_t(f)].Face); }
    int32_t Vertex(int32_t f) const { return static_cast<int32_t>(RunOf(f).Vertex + Starts[size_t(f)].Vertex); }
    int32_t Texture(int32_t f) const { return static_cast<int32_t>(RunOf(f).Texture + Starts[size_t(f)].Texture); }
    // The point (t = 0) or texture point (t = 1) of the edge owned by occurrence k: the
    // face's first, counted on by first, then its owned edges in order.
    int32_t OwnedPoint(int t, int32_t k, int32_t first) const
    {
        const int32_t f = k >> 2;
        const uint32_t before = (Starts[size_t(f)].Owned >> (4 * t)) & ((1u << (k & 3)) - 1);
        return (t == 0 ? Vertex(f) : Texture(f)) + first + SubDBitCount[before];
    }

private:
    const SubDRunStart& RunOf(int32_t f) const { return Runs[size_t(f >> SubDRunShift)]; }

    std::unique_ptr<SubDFaceStart[]> Starts;
    std::unique_ptr<SubDRunStart[]> Runs;
};

// The points of one face's edges, the face being split: those it owns count on from its
// own start, the others are the owning faces'. First is 1 where a face's own point comes
// before its edge points, 0 where it follows them.
struct SubDFaceEdgePoints {
    const SubDEdgeGroups& Edges;
    const SubDFaceNumbers& Numbers;
    int32_t First;
    int32_t Start[2]; // the face's first point and texture point
    uint32_t Owned;   // its Owned bits

    // The point of occurrence k in table t.
    int32_t Point(int t, int32_t k) const
    {
        const int32_t owner = Edges.OwnerOf(t, k);
        if (owner != k) return Numbers.OwnedPoint(t, owner, First);
        return Start[t] + First + SubDBitCount[(Owned >> (4 * t)) & ((1u << (k & 3)) - 1)];
    }
    // The point of the edge (a, b) at occurrence k, placed at the midpoint when this face
    // owns it; its index.
    int32_t EdgePoint(int32_t k, int32_t a, int32_t b, const float* from, float* positions, int32_t* lookup) const
    {
        const int32_t e = Point(0, k);
        if (Edges.Owns(0, k)) {
            SubDMidpoint<3>(positions + static_cast<size_t>(e) * 3, from, a, b);
            SubDSetLookup(lookup, e, a, b, e, e);
        }
        return e;
    }
    int32_t TextureEdgePoint(int32_t k, int32_t a, int32_t b, const float* from, float* uvs) const
    {
        const int32_t e = Point(1, k);
        if (Edges.Owns(1, k)) SubDMidpoint<2>(uvs + static_cast<size_t>(e) * 2, from, a, b);
        return e;
    }
};

// Copies source vertices and texture vertices [begin, end) in, under their own indices (those
// below vertices and textureVertices), the copied vertices listing themselves.
void SubDCopySourcePoints(int32_t begin, int32_t end, int32_t vertices, int32_t textureVertices,
                          const float* fromPositions, const float* fromUVs, float* positions, float* uvs,
                          int32_t* lookup)
{
    const int32_t vertexEnd = std::min(end, vertices), textureEnd = std::min(end, textureVertices);
    if (begin < vertexEnd) {
        std::memcpy(positions + size_t(begin) * 3, fromPositions + size_t(begin) * 3,
                    size_t(vertexEnd - begin) * 3 * sizeof(float));
        for (int32_t i = begin; i < vertexEnd; ++i) SubDSetLookup(lookup, i, i, i, i, i);
    }
    if (begin < textureEnd)
        std::memcpy(uvs + size_t(begin) * 2, fromUVs + size_t(begin) * 2, size_t(textureEnd - begin) * 2 * sizeof(float));
}

// A level is sized with its selection weights and face tags unwritten: the split pass
// zeroes them piece by piece where it writes, the source's vertices with their copies and
// the rest with the points and faces the source faces make.
struct SubDClearing {
    float* Weights;
    unsigned char* Tags;
    int32_t SourceVertices, SourceFaces, Vertices, Faces;

    // With the copies of source vertices [begin, end).
    void Copied(int32_t begin, int32_t end) const
    {
        end = std::min(end, SourceVertices);
        if (begin < end) std::memset(Weights + begin, 0, size_t(end - begin) * sizeof(float));
    }
    // With what source faces [begin, end) make: their points and faces follow on.
    void Made(const SubDFaceNumbers& numbers, int32_t begin, int32_t end) const
    {
        const int32_t vertex = numbers.Vertex(begin), face = numbers.Face(begin);
        const int32_t vertexEnd = end < SourceFaces ? numbers.Vertex(end) : Vertices;
        const int32_t faceEnd = end < SourceFaces ? numbers.Face(end) : Faces;
        std::memset(Weights + vertex, 0, size_t(vertexEnd - vertex) * sizeof(float));
        std::memset(Tags + face, 0, size_t(faceEnd - face));
    }
};

// body(begin, end) over [0, count) and then other(begin, end) over [0, otherCount), both in
// pieces as SubDForPieces, in one pass.
template <class Body, class Other>
void SubDForPiecesWith(int32_t count, Body&& body, int32_t otherCount, Other&& other)
{
    constexpr int64_t size = int64_t{1} << SubDPieceShift;
    auto piecesOf = [](int32_t n) { return static_cast<int32_t>((static_cast<int64_t>(n) + size - 1) >> SubDPieceShift); };
    const int32_t pieces = piecesOf(count);
    SubDForEach(pieces + piecesOf(otherCount), [&](int32_t piece) {
        const bool first = piece < pieces;
        const int32_t n = first ? count : otherCount;
        const int32_t begin = (first ? piece : piece - pieces) << SubDPieceShift;
        const auto end = static_cast<int32_t>(std::min<int64_t>(n, begin + size));
        if (first)
            body(begin, end);
        else
            other(begin, end);
    });
}

// A face point for corners p (n of them) and its texture point; the lookup lists the
// corners, a triangle's three and then the point itself.
void SubDFacePoint(int32_t fp, int32_t ft, const int32_t* p, const int32_t* q, int32_t n, const float* fromPositions,
                   const float* fromUVs, float* positions, float* uvs, int32_t* lookup)
{
    SubDMean<3>(positions + static_cast<size_t>(fp) * 3, fromPositions, p, n);
    SubDMean<2>(uvs + static_cast<size_t>(ft) * 2, fromUVs, q, n);
    SubDSetLookup(lookup, fp, p[0], p[1], p[2], n == 4 ? p[3] : fp);
}

} // namespace

// ==== life ====

KVX_SubDMesh::KVX_SubDMesh() = default;

KVX_SubDMesh::~KVX_SubDMesh()
{
    MemFree(Faces);
    MemFree(FaceUVs);
    MemFree(FaceTags);
    FreeParentLookup();
    // A borrowed UndisplacedPositions map leaves the top level's array alone by itself.
}

const int32_t* KVX_SubDMesh::GetParentLookup() const
{
    return static_cast<const int32_t*>(GetPointerProperty(ParentLookupName));
}

void KVX_SubDMesh::FreeParentLookup()
{
    MemFree(GetPointerProperty(ParentLookupName));
    SetPointerProperty(ParentLookupName, nullptr);
}

void KVX_SubDMesh::StoreParentLookup(int32_t* lookup)
{
    FreeParentLookup();
    SetPointerProperty(ParentLookupName, lookup);
}

void KVX_SubDMesh::BorrowVertexArraysFrom(KVX_SubDMesh& top)
{
    if (&top == this) return;
    const size_t n = static_cast<size_t>(GetVCount());
    // Only a map that covers this level's vertices is shared: the count stays this level's.
    auto borrow = [n](KVX_VertexMap3D& mine, KVX_VertexMap3D& theirs) {
        if (theirs.GetCount() >= n && theirs.GetData()) mine.BorrowArray(theirs.GetData(), n);
    };
    SetNoMirrorMaps(true);
    BorrowedArrays = true;
    borrow(WorkingPositions, top.WorkingPositions);
    borrow(VertexNormals, top.VertexNormals);
    borrow(DisplacementDirections, top.DisplacementDirections);
    borrow(UndisplacedPositions, top.UndisplacedPositions);
    borrow(BasePositions, top.BasePositions);
}

// ==== building steps ====

void KVX_SubDMesh::CopyBaseAttributes(KVX_Mesh* mesh)
{
    SetBaseMesh(mesh);
    if (!mesh) return;
    SetDisplacementSource(mesh->GetDisplacementSource());
    Size = mesh->Size;
    std::memcpy(BaseBoxMin, mesh->BaseBoxMin, sizeof BaseBoxMin);
    std::memcpy(BaseBoxMax, mesh->BaseBoxMax, sizeof BaseBoxMax);
    MarkAllDirty();
    std::memcpy(DeformedBoxMin, mesh->DeformedBoxMin, sizeof DeformedBoxMin);
    std::memcpy(DeformedBoxMax, mesh->DeformedBoxMax, sizeof DeformedBoxMax);
    std::memcpy(SceneBoxMin, mesh->SceneBoxMin, sizeof SceneBoxMin);
    std::memcpy(SceneBoxMax, mesh->SceneBoxMax, sizeof SceneBoxMax);
}

void KVX_SubDMesh::CountSourceFaces(const KVX_SubDMesh& source)
{
    SourceFaceCount = source.GetPCount();
    SourceVertexCount = source.GetVCount();
    SourceTextureVertexCount = source.GetTVCount();
    SplitFaceCount = SourceFaceCount;
    // In parallel: as the first pass of a build, it has the workers up for the next.
    std::atomic<int64_t> faces{0};
    const KVX_SubDFace* sourceFaces = source.Faces;
    SubDForPieces(SourceFaceCount, [&](int32_t begin, int32_t end) {
        int64_t count = 0;
        for (int32_t f = begin; f < end; ++f) count += sourceFaces[f].c3 == sourceFaces[f].c2 ? 3 : 4;
        faces.fetch_add(count, std::memory_order_relaxed);
    });
    NewFaceCount = faces.load(std::memory_order_relaxed);
    EdgePointCount = 2 * NewFaceCount;
    Reserved = 0;
}

void KVX_SubDMesh::SmoothVertices()
{
    const size_t v = static_cast<size_t>(GetVCount());
    const float* working = WorkingPositions.GetData();
    float* base = BasePositions.GetData();
    if (v == 0 || !working || !base || WorkingPositions.GetCount() < v) return;
    std::vector<float> sums(v * 4, 0.0f);
    for (int32_t f = 0; f < PolygonCount; ++f) {
        const int32_t slots[4] = {Faces[f].c0, Faces[f].c1, Faces[f].c2, Faces[f].c3};
        float s[3] = {0.0f, 0.0f, 0.0f};
        for (int32_t c : slots)
            for (int k = 0; k < 3; ++k) s[k] += working[static_cast<size_t>(c) * 3 + k];
        for (int32_t c : slots) {
            float* sum = &sums[static_cast<size_t>(c) * 4];
            for (int k = 0; k < 3; ++k) sum[k] += s[k];
            sum[3] += 4.0f;
        }
    }
    for (size_t i = 0; i < v; ++i) {
        const float* sum = &sums[i * 4];
        if (sum[3] > 0.1f)
            for (int k = 0; k < 3; ++k) base[i * 3 + k] = sum[k] / sum[3];
    }
}

// ==== level 0 ====

bool KVX_SubDMesh::BuildFromBaseMesh(KVX_Mesh* mesh)
{
    if (!mesh) return false;
    CopyBaseAttributes(mesh);
    const bool restrict = mesh->GetSelectedPolygonCount() >= 1;
    const int32_t v = mesh->GetVCount();
    const int32_t t = mesh->GetTVCount();
    const int32_t pcount = mesh->GetPCount();
    const int32_t* flags = mesh->GetPolygonFlags();

    // A polygon is taken when it is in the selection (if one restricts) and every corner
    // names a vertex of the mesh; d corners give 1 + (d - 3) / 2 faces.
    auto taken = [&](int32_t j) {
        const TWEMPolygon& polygon = mesh->GetPolygon(j);
        if (!polygon.Corners || polygon.CornerCount < 3) return false;
        if (restrict && !(flags && (flags[j] & PolygonInSelection))) return false;
        for (int32_t c = 0; c < polygon.CornerCount; ++c) {
            const int32_t vertex = mesh->CornerVertex(polygon, c);
            if (vertex < 0 || vertex >= v) return false;
        }
        return true;
    };
    int64_t faces = 0;
    for (int32_t j = 0; j < pcount; ++j)
        if (taken(j)) faces += 1 + (mesh->GetPolygon(j).CornerCount - 3) / 2;
    const int32_t levelT = t > 0 ? t : 1;
    if (!SubDLevelFits(v, levelT, faces)) {
        WarnSubDLevelRefused(0, faces, v);
        return false;
    }
    try {
        SetVertexCount(v);
        const KVX_VertexMap3D& working = mesh->GetWorkingPositions();
        BasePositions.CopyFrom(working.GetCount() == static_cast<size_t>(v) ? working : mesh->GetBasePositions());
        if (t > 0) {
            TextureCoordinates.CopyFrom(mesh->GetTextureCoordinates());
        } else {
            SetTextureVertexCount(1);
            TextureCoordinates.GetElement(0)[0] = TextureCoordinates.GetElement(0)[1] = 0.0f;
        }
        SetPolygonCount(static_cast<int32_t>(faces));
    } catch (const std::bad_alloc&) {
        WarnSubDLevelRefused(0, faces, v);
        return false;
    }
    LevelNumber = 0;

    int32_t f = 0;
    for (int32_t j = 0; j < pcount; ++j) {
        if (!taken(j)) continue;
        const TWEMPolygon& polygon = mesh->GetPolygon(j);
        const int32_t d = polygon.CornerCount;
        auto corner = [&](int32_t c) { return mesh->CornerVertex(polygon, c); };
        auto tcorner = [&](int32_t c) {
            const int32_t tv = polygon.Corners[c].TVertex;
            return (tv < 0 || tv >= levelT) ? 0 : tv;
        };
        const int32_t n = (d - 3) / 2;
        for (int32_t l = 0; l <= n; ++l, ++f) {
            const int32_t a = 0, b = 2 * l + 1, c = 2 * l + 2;
            const int32_t e = (d % 2 == 1 && l == n) ? c : 2 * l + 3;
            Faces[f] = {corner(a), corner(b), corner(c), corner(e), j};
            FaceUVs[f] = {tcorner(a), tcorner(b), tcorner(c), tcorner(e)};
        }
    }
    RebuildAfterLoad();
    return true;
}

// ==== sizing a level ====

int32_t* KVX_SubDMesh::SizeSplitLevel(int64_t vertices, int64_t textureVertices, int64_t faces)
{
    if (!SubDLevelFits(vertices, textureVertices, faces)) {
        WarnSubDLevelRefused(LevelNumber, faces, vertices);
        return nullptr;
    }
    int32_t* lookup = nullptr;
    try {
        // Positions, texture coordinates and faces are written in full by the builder, the
        // selection weights and face tags zeroed by it, working positions and normals
        // written by the rebuild. The base positions carry the vertex count, so they are
        // sized last.
        const auto v = static_cast<size_t>(vertices);
        WorkingPositions.ResizeUninitialised(v);
        VertexNormals.ResizeUninitialised(v);
        SelectionWeights.ResizeUninitialised(v);
        BasePositions.ResizeUninitialised(v);
        SetVertexCount(static_cast<int32_t>(vertices));
        TextureCoordinates.ResizeUninitialised(static_cast<size_t>(textureVertices));
        SetTextureVertexCount(static_cast<int32_t>(textureVertices));
        SizePolygons(static_cast<int32_t>(faces), false);
        lookup = static_cast<int32_t*>(MemAllocOrThrow(v * 4 * sizeof(int32_t)));
    } catch (const std::bad_alloc&) {
        WarnSubDLevelRefused(LevelNumber, faces, vertices);
        return nullptr;
    }
    return lookup;
}

// ==== full split ====

bool KVX_SubDMesh::SubdivideFrom(const KVX_SubDMesh& source)
{
    // The count is the first pass: the workers wake up while it runs.
    CountSourceFaces(source);
    CopyBaseAttributes(source.GetBaseMesh());
    LevelNumber = source.LevelNumber + 1;
    const int32_t sf = SourceFaceCount, sv = SourceVertexCount, st = SourceTextureVertexCount;
    if (!source.FaceUVs && sf > 0) return false;

    // The edges are numbered first, in face order, so the arrays are sized once, exactly,
    // and each face can then be split on its own, in parallel: every point is placed by
    // the corner that met it first. Occurrence j of a face is the edge ending at corner j.
    const KVX_SubDFace* sourceFaces = source.Faces;
    const KVX_SubDFaceUV* sourceFaceUVs = source.FaceUVs;
    if (NewFaceCount > SubDMaxCount || sf > SubDMaxCount / 4) {
        WarnSubDLevelRefused(LevelNumber, NewFaceCount, 0);
        return false;
    }
    SubDEdgeGroups edges;
    SubDFaceNumbers numbers;
    int64_t newFaces = 0, newVertices = sv, newTextureVertices = st;
    auto visit = [&](int32_t f, auto&& emit) {
        int32_t p[4], q[4];
        const int32_t c = SubDCorners(sourceFaces[f], p);
        SubDTextureCorners(sourceFaceUVs, f, q);
        for (int32_t k = 0; k < c; ++k) {
            const int32_t i = SubDPreviousCorner[c - 3][k];
            emit(4 * f + k, p[i], p[k], q[i], q[k]);
        }
    };
    // Each face's points: its face point, then the edges it owns.
    auto number = [&](bool around) {
        newFaces = 0;
        newVertices = sv;
        newTextureVertices = st;
        numbers.Number(sf, newFaces, newVertices, newTextureVertices, [&](int32_t f, SubDFaceStart& start) {
            if (around) edges.Own<SubDEdgeGroups::Met::Meet>(f, visit);
            const int32_t c = sourceFaces[f].c3 == sourceFaces[f].c2 ? 3 : 4;
            const uint32_t owned = SubDOwnedEdges(edges, f, c, 15u);
            start = {c, 1 + SubDBitCount[owned & 15u], 1 + SubDBitCount[owned >> 4], owned};
        });
    };
    bool around = false;
    try {
        // The source's vertex-polygon table finds the owners on the way, and the texture
        // vertices are met there too; Group where the table cannot.
        edges.StartMeeting(st);
        around = edges.Prepare(source.GetVertexPolygonTable(), NewFaceCount, sv, sf);
        if (around) number(true);
        if (!around || !edges.Listed()) {
            around = false;
            edges.Group(sv, st, sf, visit);
            number(false);
        }
    } catch (const std::bad_alloc&) {
        WarnSubDLevelRefused(LevelNumber, NewFaceCount, newVertices);
        return false;
    }
    // The source's points are copied in by the same pass, and read from the source.
    const float* sourcePositions = source.BasePositions.GetData();
    const float* sourceUVs = source.TextureCoordinates.GetData();
    // Splits every face; with check, also finds whether every texture vertex belongs to one
    // vertex, as the texture owners found on the way assume.
    auto split = [&](bool check) -> int32_t* {
        int32_t* lookup = SizeSplitLevel(newVertices, newTextureVertices, NewFaceCount);
        if (!lookup) return nullptr;
        float* positions = BasePositions.GetData();
        float* uvs = TextureCoordinates.GetData();
        KVX_SubDFace* faces = Faces;
        KVX_SubDFaceUV* faceUVs = FaceUVs;
        const SubDClearing clearing{SelectionWeights.GetData(), FaceTags, sv, sf, static_cast<int32_t>(newVertices),
                                    static_cast<int32_t>(NewFaceCount)};
        auto copySource = [&](int32_t begin, int32_t end) {
            SubDCopySourcePoints(begin, end, sv, st, sourcePositions, sourceUVs, positions, uvs, lookup);
            clearing.Copied(begin, end);
        };
        SubDForPiecesWith(sf, [&](int32_t begin, int32_t end) {
            clearing.Made(numbers, begin, end);
            int32_t p[4], q[4], e[8];
            bool agrees = true;
            for (int32_t f = begin; f < end; ++f) {
                if (f % 1000 == 0) WEMSystem().Tick();
                const int32_t c = SubDCorners(sourceFaces[f], p);
                SubDTextureCorners(sourceFaceUVs, f, q);
                if (check) agrees &= edges.Agrees(p, q, c);
                const int32_t fp = numbers.Vertex(f), ft = numbers.Texture(f);
                SubDFacePoint(fp, ft, p, q, c, sourcePositions, sourceUVs, positions, uvs, lookup);
                const SubDFaceEdgePoints points{edges, numbers, 1, {fp, ft}, numbers.Local(f).Owned};
                // Edge i runs from corner i to the next, where it is met.
                for (int32_t i = 0; i < c; ++i) {
                    const int32_t n = SubDNextCorner[c - 3][i];
                    e[i * 2] = points.EdgePoint(4 * f + n, p[i], p[n], sourcePositions, positions, lookup);
                    e[i * 2 + 1] = points.TextureEdgePoint(4 * f + n, q[i], q[n], sourceUVs, uvs);
                }
                const int32_t parent = sourceFaces[f].parent;
                const int32_t first = numbers.Face(f);
                KVX_SubDFace* out = faces + first;
                KVX_SubDFaceUV* outUV = faceUVs + first;
                for (int32_t i = 0; i < c; ++i) {
                    const int32_t previous = SubDPreviousCorner[c - 3][i];
                    out[i] = {p[i], e[i * 2], fp, e[previous * 2], parent};
                    outUV[i] = {q[i], e[i * 2 + 1], ft, e[previous * 2 + 1]};
                }
            }
            if (!agrees) edges.Disagree();
        }, std::max(sv, st), copySource);
        return lookup;
    };
    int32_t* lookup = split(around);
    if (!lookup) return false;
    if (around && !edges.Found()) {
        // A texture vertex met two vertices: its texture edges are grouped apart, and the
        // level is numbered and split again.
        MemFree(lookup);
        try {
            edges.Group(sv, st, sf, visit);
            number(false);
        } catch (const std::bad_alloc&) {
            WarnSubDLevelRefused(LevelNumber, NewFaceCount, newVertices);
            return false;
        }
        lookup = split(false);
        if (!lookup) return false;
    }
    StoreParentLookup(lookup);
    RebuildAfterLoad();
    if (BaseMesh && BaseMesh->SmoothVertices) SmoothVertices();
    return true;
}

// ==== limited split ====

namespace {

// How a limited split finds the owners of its split edges: not at all (only counting), from
// the vertex-polygon table on the way, or by the edge grouping beforehand.
enum class SubDOwners { None, Around, Grouped };

// Per run of faces: its split faces and edge points, a cache line each, as runs side by side
// are counted on different workers at once.
struct alignas(64) SubDRunSplits {
    int32_t Faces = 0, EdgePoints = 0;
};

// Phase 1 of a limited split: per source vertex, whether a texture edge leaving it spans a
// texel (texelsOf gives a material's texel size); then the edges at it split. Only ever set,
// so the order of the stores does not matter. The edge grouping meets every corner's
// texture vertex here, where they are read anyway. Answers the number of corners.
template <class TexelsOf>
int64_t SubDMarkTexelSpans(const KVX_SubDMesh& source, const float* sourceUVs, unsigned char* spans,
                           SubDEdgeGroups& edges, const TexelsOf& texelsOf)
{
    const KVX_SubDFace* sourceFaces = source.GetFaces();
    const KVX_SubDFaceUV* sourceFaceUVs = source.GetFaceUVs();
    std::atomic<int64_t> cornersSum{0};
    SubDForPieces(source.GetPCount(), [&](int32_t begin, int32_t end) {
        // Held in locals: the byte stores below could otherwise change any pointer reached
        // through memory, as far as the compiler knows.
        const KVX_SubDFace* const faces = sourceFaces;
        const KVX_SubDFaceUV* const faceUVs = sourceFaceUVs;
        const float* const uvs = sourceUVs;
        unsigned char* const spanned = spans;
        int32_t corners[4], tcorners[4];
        int32_t currentParent = -1, texels = 0;
        int64_t cornerCount = 0;
        for (int32_t f = begin; f < end; ++f) {
            const int32_t parent = faces[f].parent;
            if (f == begin || parent != currentParent) {
                currentParent = parent;
                texels = texelsOf(source.GetPolygonMaterialIndex(f));
            }
            const int32_t c = SubDCorners(faces[f], corners);
            SubDTextureCorners(faceUVs, f, tcorners);
            cornerCount += c;
            for (int32_t j = 0; j < c; ++j) edges.Meet(tcorners[j], corners[j]);
            if (texels <= 0) continue;
            for (int32_t j = 0; j < c; ++j) {
                // A plain store of one value from every writer: no read-modify-write, and
                // none at all once the vertex is marked.
                std::atomic_ref<unsigned char> mark(spanned[static_cast<size_t>(corners[j])]);
                if (mark.load(std::memory_order_relaxed)) continue;
                const int32_t n = SubDNextCorner[c - 3][j];
                const float du = uvs[static_cast<size_t>(tcorners[n]) * 2] - uvs[static_cast<size_t>(tcorners[j]) * 2];
                const float dv =
                    uvs[static_cast<size_t>(tcorners[n]) * 2 + 1] - uvs[static_cast<size_t>(tcorners[j]) * 2 + 1];
                if (SubDTexelSpan(du, texels) != 0 || SubDTexelSpan(dv, texels) != 0)
                    mark.store(1, std::memory_order_relaxed);
            }
        }
        cornersSum.fetch_add(cornerCount, std::memory_order_relaxed);
    });
    return cornersSum.load(std::memory_order_relaxed);
}

// Phase 2 of a limited split, the numbering. An edge splits where either end is marked, in
// every face that has it. The faces' split edges are found as the faces are numbered, in
// face order as in the full split: a split face's edge points come first, in corner order,
// then its face point. Occurrence j of a face is its edge from corner j on. The counts that
// decide the limit are summed per run of faces on the way (so in any order).
struct SubDLimitedNumbering {
    const KVX_SubDFace* SourceFaces;
    const KVX_SubDFaceUV* SourceFaceUVs;
    const unsigned char* Spans;
    unsigned char* SplitBits; // per face, bit i: edge i is split
    SubDEdgeGroups& Edges;
    int32_t FaceCount, VertexCount, TextureVertexCount;
    SubDFaceNumbers Numbers;
    std::vector<SubDRunSplits> RunSplits;
    int64_t NewFaceTotal, NewVertices, NewTextureVertices;

    // The occurrences of f whose bits are set in occurrences.
    template <class Emit>
    void VisitSome(int32_t f, uint32_t occurrences, Emit&& emit) const
    {
        int32_t corners[4], tcorners[4];
        const int32_t c = SubDCorners(SourceFaces[f], corners);
        SubDTextureCorners(SourceFaceUVs, f, tcorners);
        for (int32_t j = 0; j < c; ++j) {
            if (!(occurrences & (1u << j))) continue;
            const int32_t n = SubDNextCorner[c - 3][j];
            emit(4 * f + j, corners[j], corners[n], tcorners[j], tcorners[n]);
        }
    }
    // The split occurrences of f (the numbering has found its split edges first).
    template <class Emit>
    void Visit(int32_t f, Emit&& emit) const
    {
        if (const unsigned char bits = SplitBits[f]) VisitSome(f, bits, emit);
    }
    // Every occurrence of a lower face, for the owner search: an edge that splits in one
    // face splits in all, and once every corner agrees with its texture vertex, so does a
    // texture edge.
    template <class Emit>
    void VisitAll(int32_t g, Emit&& emit) const
    {
        VisitSome(g, 15u, emit);
    }

    void Number(SubDOwners owners)
    {
        const int32_t runCount = static_cast<int32_t>((static_cast<int64_t>(FaceCount) + SubDRunFaces - 1) >> SubDRunShift);
        RunSplits.assign(static_cast<size_t>(runCount), SubDRunSplits{});
        NewFaceTotal = 0;
        NewVertices = VertexCount;
        NewTextureVertices = TextureVertexCount;
        const auto visit = [this](int32_t g, auto&& emit) { Visit(g, emit); };
        const auto visitAll = [this](int32_t g, auto&& emit) { VisitAll(g, emit); };
        Numbers.Number(FaceCount, NewFaceTotal, NewVertices, NewTextureVertices, [&](int32_t f, SubDFaceStart& start) {
            int32_t corners[4];
            const int32_t c = SubDCorners(SourceFaces[f], corners);
            if (owners == SubDOwners::Around) {
                int32_t tcorners[4];
                SubDTextureCorners(SourceFaceUVs, f, tcorners);
                if (!Edges.Agrees(corners, tcorners, c)) Edges.Disagree();
            }
            uint32_t bits = 0;
            for (int32_t j = 0; j < c; ++j)
                bits |= static_cast<uint32_t>(Spans[size_t(corners[j])] | Spans[size_t(corners[SubDNextCorner[c - 3][j]])]) << j;
            SplitBits[f] = static_cast<unsigned char>(bits);
            if (!bits) {
                start = {1, 0, 0, 0};
                return;
            }
            const int32_t m = SubDBitCount[bits];
            SubDRunSplits& run = RunSplits[size_t(f >> SubDRunShift)];
            ++run.Faces;
            run.EdgePoints += m;
            uint32_t owned = 0;
            if (owners == SubDOwners::Around) Edges.Own<SubDEdgeGroups::Met::ByCaller>(f, visit, visitAll);
            if (owners != SubDOwners::None) owned = SubDOwnedEdges(Edges, f, c, bits);
            start = {(c + m + 1) / 2, 1 + SubDBitCount[owned & 15u], 1 + SubDBitCount[owned >> 4], owned};
        });
    }
};

// Where phase 3 of a limited split writes the new level: the sized level's arrays and the
// source's.
struct SubDLimitedTarget {
    const KVX_SubDFace* SourceFaces;
    const KVX_SubDFaceUV* SourceFaceUVs;
    const float* SourcePositions;
    const float* SourceUVs;
    int32_t SourceVertexCount, SourceTextureVertexCount;
    float* Positions;
    float* UVs;
    KVX_SubDFace* Faces;
    KVX_SubDFaceUV* FaceUVs;
    int32_t* Lookup;
};

// Phase 3 of a limited split: as in the full split, faces are split in parallel, in the
// pass that copies the source; an unsplit face is copied as it is.
void SubDSplitMarkedFaces(const SubDLimitedNumbering& n, const SubDLimitedTarget& t, const SubDClearing& clearing)
{
    const SubDEdgeGroups& edges = n.Edges;
    const SubDFaceNumbers& numbers = n.Numbers;
    const unsigned char* split = n.SplitBits;
    const int32_t sv = t.SourceVertexCount, st = t.SourceTextureVertexCount;
    const KVX_SubDFace* sourceFaces = t.SourceFaces;
    const KVX_SubDFaceUV* sourceFaceUVs = t.SourceFaceUVs;
    const float* sourcePositions = t.SourcePositions;
    const float* sourceUVs = t.SourceUVs;
    float* positions = t.Positions;
    float* uvs = t.UVs;
    KVX_SubDFace* faces = t.Faces;
    KVX_SubDFaceUV* faceUVs = t.FaceUVs;
    int32_t* lookup = t.Lookup;
    auto copySource = [&](int32_t begin, int32_t end) {
        SubDCopySourcePoints(begin, end, sv, st, sourcePositions, sourceUVs, positions, uvs, lookup);
        clearing.Copied(begin, end);
    };
    SubDForPiecesWith(n.FaceCount, [&](int32_t begin, int32_t end) {
        clearing.Made(numbers, begin, end);
        int32_t corners[4], tcorners[4], ring[8], tring[8];
        for (int32_t f = begin; f < end; ++f) {
            if (f % 1000 == 0) WEMSystem().Tick();
            const int32_t first = numbers.Face(f);
            const unsigned char bits = split[f];
            if (!bits) {
                faces[first] = sourceFaces[f];
                faceUVs[first] = sourceFaceUVs[f];
                continue;
            }
            const int32_t c = SubDCorners(sourceFaces[f], corners);
            SubDTextureCorners(sourceFaceUVs, f, tcorners);
            const uint32_t owned = numbers.Local(f).Owned;
            const SubDFaceEdgePoints points{edges, numbers, 0, {numbers.Vertex(f), numbers.Texture(f)}, owned};
            int32_t count = 0;
            for (int32_t j = 0; j < c; ++j) {
                ring[count] = corners[j];
                tring[count++] = tcorners[j];
                if (bits & (1u << j)) {
                    const int32_t n = SubDNextCorner[c - 3][j];
                    ring[count] = points.EdgePoint(4 * f + j, corners[j], corners[n], sourcePositions, positions, lookup);
                    tring[count++] = points.TextureEdgePoint(4 * f + j, tcorners[j], tcorners[n], sourceUVs, uvs);
                }
            }
            const int32_t fp = points.Start[0] + SubDBitCount[owned & 15u];
            const int32_t ft = points.Start[1] + SubDBitCount[owned >> 4];
            SubDFacePoint(fp, ft, corners, tcorners, c, sourcePositions, sourceUVs, positions, uvs, lookup);
            const int32_t parent = sourceFaces[f].parent;
            int32_t out = first;
            for (int32_t k = 0; 2 * k < count; ++k, ++out) {
                // The ring's neighbours of b, without a division.
                const int32_t b = 2 * k, a = b == 0 ? count - 1 : b - 1, d = b + 1 == count ? 0 : b + 1;
                const bool triangle = 2 * k + 2 > count;
                faces[out] = {fp, ring[a], ring[b], triangle ? ring[b] : ring[d], parent};
                faceUVs[out] = {ft, tring[a], tring[b], triangle ? tring[b] : tring[d]};
            }
        }
    }, std::max(sv, st), copySource);
}

} // namespace

// The phases: the texel spans mark vertices, the numbering finds the split edges and counts
// the new level, the limit is applied before the level is sized, then the faces are split.
bool KVX_SubDMesh::SubdivideFromWithLimit(const KVX_SubDMesh& source, int64_t maxPolygons)
{
    SubDWakeWorkers();
    CopyBaseAttributes(source.GetBaseMesh());
    // The source's counts; the split's own are counted below (no full split's bounds).
    SourceFaceCount = source.GetPCount();
    SourceVertexCount = source.GetVCount();
    SourceTextureVertexCount = source.GetTVCount();
    SplitFaceCount = 0;
    NewFaceCount = 0;
    EdgePointCount = 0;
    Reserved = 0;
    const int32_t sf = SourceFaceCount, sv = SourceVertexCount, st = SourceTextureVertexCount;
    if (sf == 0 || !source.FaceUVs) return false;
    const float* sourceUVs = source.TextureCoordinates.GetData();

    std::vector<unsigned char> spansTexel;  // per source vertex: the edges at it split
    std::vector<unsigned char> splitEdges; // per face, bit i: edge i is split
    try {
        spansTexel.assign(static_cast<size_t>(sv), 0);
        splitEdges.assign(static_cast<size_t>(sf), 0);
    } catch (const std::bad_alloc&) {
        return false;
    }
    // The texel size of every material, and the parent polygon's material looked up once
    // per run of faces of one parent.
    std::vector<int32_t> materialTexels(static_cast<size_t>(std::max(GetMaterialCount(), 0)), 0);
    for (size_t i = 0; i < materialTexels.size(); ++i)
        if (const TWEMMaterial* m = GetMaterial(static_cast<int32_t>(i))) materialTexels[i] = SubDMaterialTexels(*m);
    auto texelsOf = [&](int32_t material) {
        if (material >= 0 && static_cast<size_t>(material) < materialTexels.size())
            return materialTexels[static_cast<size_t>(material)];
        const TWEMMaterial* m = GetMaterial(material);
        return m ? SubDMaterialTexels(*m) : 0;
    };
    unsigned char* spans = spansTexel.data();

    // ==== phase 1: texel spans ====
    SubDEdgeGroups edges;
    try {
        edges.StartMeeting(st);
    } catch (const std::bad_alloc&) {
        return false;
    }
    const int64_t corners = SubDMarkTexelSpans(source, sourceUVs, spans, edges, texelsOf);

    // ==== phase 2: numbering and the limit ====
    SubDLimitedNumbering numbering{source.Faces, source.FaceUVs, spans, splitEdges.data(), edges, sf, sv, st, {}, {}, 0, sv, st};
    // As in the full split, the source's vertex-polygon table finds the owners. Past a
    // quarter of the int32 range occurrences cannot be numbered: only the counts are taken.
    bool around = false;
    try {
        around = sf <= SubDMaxCount / 4 && edges.Prepare(source.GetVertexPolygonTable(), corners, sv, sf);
    } catch (const std::bad_alloc&) {
        // Group tries again below, and warns if it cannot either.
    }
    try {
        numbering.Number(around ? SubDOwners::Around : SubDOwners::None);
    } catch (const std::bad_alloc&) {
        WarnSubDLevelRefused(source.LevelNumber + 1, numbering.NewFaceTotal, numbering.NewVertices);
        return false;
    }
    int64_t splitFaces = 0, edgePoints = 0;
    for (const SubDRunSplits& run : numbering.RunSplits) {
        splitFaces += run.Faces;
        edgePoints += run.EdgePoints;
    }
    const int64_t exactFaces = numbering.NewFaceTotal, newFaces = sf + 3 * splitFaces;
    SplitFaceCount = static_cast<int32_t>(splitFaces);
    NewFaceCount = newFaces;
    EdgePointCount = edgePoints;
    if (maxPolygons < newFaces || splitFaces == 0) return false;
    LevelNumber = source.LevelNumber + 1;
    if (exactFaces > SubDMaxCount || sf > SubDMaxCount / 4) {
        WarnSubDLevelRefused(LevelNumber, exactFaces, 0);
        return false;
    }
    try {
        if (!around || !edges.Found()) {
            edges.Group(sv, st, sf, [&](int32_t f, auto&& emit) { numbering.Visit(f, emit); });
            numbering.Number(SubDOwners::Grouped);
        }
    } catch (const std::bad_alloc&) {
        WarnSubDLevelRefused(LevelNumber, exactFaces, numbering.NewVertices);
        return false;
    }
    std::vector<unsigned char>().swap(spansTexel);

    // ==== phase 3: the split ====
    const int64_t newVertices = numbering.NewVertices;
    int32_t* lookup = SizeSplitLevel(newVertices, numbering.NewTextureVertices, exactFaces);
    if (!lookup) return false;
    const SubDLimitedTarget target{source.Faces, source.FaceUVs, source.BasePositions.GetData(), sourceUVs, sv, st,
                                   BasePositions.GetData(), TextureCoordinates.GetData(), Faces, FaceUVs, lookup};
    const SubDClearing clearing{SelectionWeights.GetData(), FaceTags, sv, sf, static_cast<int32_t>(newVertices),
                                static_cast<int32_t>(exactFaces)};
    SubDSplitMarkedFaces(numbering, target, clearing);
    StoreParentLookup(lookup);
    RebuildAfterLoad();
    if (BaseMesh && BaseMesh->SmoothVertices) SmoothVertices();
    return true;
}

// ==== operation table ====

int32_t KVX_SubDMesh::ParentOf(int32_t p) const
{
    if (p < 0 || p >= PolygonCount || !Faces) return -1;
    return Faces[p].parent;
}

TWEMMaterialMapSource* KVX_SubDMesh::GetPolygonViewMapSource(KVX_Viewport* viewport, int32_t p)
{
    const int32_t parent = ParentOf(p);
    return (BaseMesh && parent >= 0) ? BaseMesh->GetPolygonViewMapSource(viewport, parent) : nullptr;
}

TWEMMaterialMapSource* KVX_SubDMesh::GetPolygonColorMapSource(int32_t p)
{
    const int32_t parent = ParentOf(p);
    return (BaseMesh && parent >= 0) ? BaseMesh->GetPolygonColorMapSource(parent) : nullptr;
}

uint32_t KVX_SubDMesh::GetPolygonLayerFlags(int32_t p) const
{
    const int32_t parent = ParentOf(p);
    return (BaseMesh && parent >= 0) ? BaseMesh->GetPolygonLayerFlags(parent) : 0;
}

bool KVX_SubDMesh::IsPolygonInLayers(int32_t p, uint32_t mask) const
{
    const int32_t parent = ParentOf(p);
    return BaseMesh && parent >= 0 && BaseMesh->IsPolygonInLayers(parent, mask);
}

float* KVX_SubDMesh::GetCurrentDeltas()
{
    return nullptr;
}

void KVX_SubDMesh::ComputePolygonNormal(int32_t p)
{
    if (p < 0 || p >= PolygonCount) return;
    const KVX_SubDFace& face = Faces[p];
    const float* w = WorkingPositions.GetData();
    const float* p0 = w + static_cast<size_t>(face.c0) * 3;
    const float* p1 = w + static_cast<size_t>(face.c1) * 3;
    const float* p2 = w + static_cast<size_t>(face.c2) * 3;
    const float* p3 = w + static_cast<size_t>(face.c3) * 3;
    const float a[3] = {p1[0] - p0[0], p1[1] - p0[1], p1[2] - p0[2]};
    const float b[3] = {p2[0] - p0[0], p2[1] - p0[1], p2[2] - p0[2]};
    const float c[3] = {p3[0] - p0[0], p3[1] - p0[1], p3[2] - p0[2]};
    float n[3] = {a[1] * b[2] - a[2] * b[1] + b[1] * c[2] - b[2] * c[1],
                  a[2] * b[0] - a[0] * b[2] + b[2] * c[0] - b[0] * c[2],
                  a[0] * b[1] - a[1] * b[0] + b[0] * c[1] - b[1] * c[0]};
    const float length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    if (length > 0.0f && std::isfinite(length))
        for (float& x : n) x /= length;
    float* out = PolygonNormals.GetElement(static_cast<size_t>(p));
    out[0] = n[0];
    out[1] = n[1];
    out[2] = n[2];
}

void KVX_SubDMesh::RecomputeNormals(bool)
{
    const size_t v = static_cast<size_t>(GetVCount());
    if (VertexNormals.GetCount() != v) VertexNormals.Resize(v);
    if (PolygonNormals.GetCount() != static_cast<size_t>(PolygonCount)) PolygonNormals.Resize(static_cast<size_t>(PolygonCount));
    float* normals = VertexNormals.GetData();
    if (normals) std::memset(normals, 0, v * 3 * sizeof(float));
    for (int32_t f = 0; f < PolygonCount; ++f) {
        ComputePolygonNormal(f);
        const float* n = PolygonNormals.GetElement(static_cast<size_t>(f));
        const int32_t slots[4] = {Faces[f].c0, Faces[f].c1, Faces[f].c2, Faces[f].c3};
        for (int32_t c : slots)
            for (int k = 0; k < 3; ++k) normals[static_cast<size_t>(c) * 3 + k] += n[k];
    }
    for (size_t i = 0; i < v; ++i) {
        float* n = normals + i * 3;
        const float length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        if (length > 0.0f && std::isfinite(length))
            for (int k = 0; k < 3; ++k) n[k] /= length;
    }
}

void KVX_SubDMesh::UpdateDisplacementDirections()
{
    const size_t v = static_cast<size_t>(GetVCount());
    DisplacementDirections.Reallocate(v);
    // The directions come down from the scene mesh's normals only while this is the level
    // the mesh holds under its number; a level on its own keeps its own normals.
    if (BaseMesh && BaseMesh->GetSubDLevel(LevelNumber) == this &&
        BaseMesh->GetVertexNormals().GetCount() >= static_cast<size_t>(BaseMesh->GetVCount())) {
        BaseMesh->InterpolateToLevel(LevelNumber, BaseMesh->GetVertexNormals().GetData(),
                                     DisplacementDirections.GetData(), 3, 0);
    } else if (VertexNormals.GetCount() == v && v > 0) {
        std::memcpy(DisplacementDirections.GetData(), VertexNormals.GetData(), v * 3 * sizeof(float));
    }
    float* d = DisplacementDirections.GetData();
    for (size_t i = 0; d && i < v; ++i) {
        float* n = d + i * 3;
        const float length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        if (length > 0.0f && std::isfinite(length))
            for (int k = 0; k < 3; ++k) n[k] /= length;
    }
}

int32_t KVX_SubDMesh::GetPolygonVertex(int32_t p, int32_t c) const
{
    if (p < 0 || p >= PolygonCount || c < 0 || c > 3) return -1;
    const KVX_SubDFace& face = Faces[p];
    return c == 0 ? face.c0 : c == 1 ? face.c1 : c == 2 ? face.c2 : face.c3;
}

int32_t KVX_SubDMesh::GetPolygonStoredVertex(int32_t p, int32_t c) const
{
    return GetPolygonVertex(p, c);
}

int32_t KVX_SubDMesh::GetPolygonTVertex(int32_t p, int32_t c) const
{
    if (!FaceUVs || p < 0 || p >= PolygonCount || c < 0 || c > 3) return -1;
    const KVX_SubDFaceUV& uv = FaceUVs[p];
    return c == 0 ? uv.t0 : c == 1 ? uv.t1 : c == 2 ? uv.t2 : uv.t3;
}

int32_t KVX_SubDMesh::GetPolygonMaterialIndex(int32_t p) const
{
    const int32_t parent = ParentOf(p);
    return (BaseMesh && parent >= 0) ? BaseMesh->GetPolygonMaterialIndex(parent) : -1;
}

int32_t KVX_SubDMesh::GetPolygonCornerCount(int32_t p) const
{
    if (p < 0 || p >= PolygonCount) return 0;
    return Faces[p].c3 == Faces[p].c2 ? 3 : 4;
}

bool KVX_SubDMesh::IsPolygonHidden(int32_t p) const
{
    const int32_t parent = ParentOf(p);
    return BaseMesh && parent >= 0 && BaseMesh->IsPolygonHidden(parent);
}

bool KVX_SubDMesh::IsPolygonLocked(int32_t p) const
{
    const int32_t parent = ParentOf(p);
    return BaseMesh && parent >= 0 && BaseMesh->IsPolygonLocked(parent);
}

bool KVX_SubDMesh::IsPolygonHiddenOrLocked(int32_t p) const
{
    const int32_t parent = ParentOf(p);
    return BaseMesh && parent >= 0 && BaseMesh->IsPolygonHiddenOrLocked(parent);
}

void KVX_SubDMesh::TagPolygon(int32_t p)
{
    if (FaceTags && p >= 0 && p < PolygonCount) FaceTags[p] = 1;
}

void KVX_SubDMesh::UntagPolygon(int32_t p)
{
    if (FaceTags && p >= 0 && p < PolygonCount) FaceTags[p] = 0;
}

bool KVX_SubDMesh::IsPolygonTagged(int32_t p) const
{
    return FaceTags && p >= 0 && p < PolygonCount && FaceTags[p] != 0;
}

void KVX_SubDMesh::BuildVisiblePolygons(bool all)
{
    FreeVisibleLists();
    VisibleListsValid = true;
    const int32_t v = GetVCount();
    if (PolygonCount > 0) VisiblePolygons = static_cast<int32_t*>(MemAllocOrThrow(static_cast<size_t>(PolygonCount) * sizeof(int32_t)));
    if (v > 0) VisibleVertices = static_cast<int32_t*>(MemAllocOrThrow(static_cast<size_t>(v) * sizeof(int32_t)));
    if (all) {
        for (int32_t p = 0; p < PolygonCount; ++p) VisiblePolygons[p] = p;
        for (int32_t i = 0; i < v; ++i) VisibleVertices[i] = i;
        VisiblePolygonCount = PolygonCount;
        VisibleVertexCount = v;
        return;
    }
    std::vector<unsigned char> listed(static_cast<size_t>(v), 0);
    int32_t faces = 0, vertices = 0;
    for (int32_t p = 0; p < PolygonCount; ++p) {
        if (IsPolygonHidden(p)) continue;
        if (faces >= PolygonCount) ThrowError("p_counter is out of range in BuildVisiblePolygons");
        VisiblePolygons[faces++] = p;
        const int32_t slots[4] = {Faces[p].c0, Faces[p].c1, Faces[p].c2, Faces[p].c3};
        for (int32_t c : slots) {
            if (c < 0 || c >= v || listed[static_cast<size_t>(c)]) continue;
            listed[static_cast<size_t>(c)] = 1;
            VisibleVertices[vertices++] = c;
        }
    }
    VisiblePolygonCount = faces;
    VisibleVertexCount = vertices;
}

int32_t KVX_SubDMesh::GetSourcePolygon(int32_t p) const
{
    return ParentOf(p);
}

void KVX_SubDMesh::RebuildAfterLoad()
{
    KVX_MeshRoot::RebuildAfterLoad();
    BuildVisiblePolygons(false);
    RecomputeNormals(true);
    BuildVertexPolygonTable();
    BuildOctree();
}

bool KVX_SubDMesh::SetPolygonCount(int32_t n)
{
    return SizePolygons(n, true);
}

bool KVX_SubDMesh::SizePolygons(int32_t n, bool zeroFill)
{
    if (n < 0) return false;
    const size_t old = static_cast<size_t>(PolygonCount);
    const size_t count = static_cast<size_t>(n);
    // The level's own arrays change first: should memory run out, the root's count still
    // fits them.
    void* faces = Faces;
    if (!GrowArrayWithDiskSpill(faces, old * sizeof(KVX_SubDFace), count * sizeof(KVX_SubDFace), true)) {
        Faces = static_cast<KVX_SubDFace*>(faces);
        throw std::bad_alloc();
    }
    Faces = static_cast<KVX_SubDFace*>(faces);
    if (zeroFill && count > old)
        std::memset(static_cast<void*>(Faces + old), 0, (count - old) * sizeof(KVX_SubDFace));
    if (GetTVCount() > 0) {
        const size_t oldUV = FaceUVs ? old : 0;
        void* uvs = FaceUVs;
        if (!GrowArrayWithDiskSpill(uvs, oldUV * sizeof(KVX_SubDFaceUV), count * sizeof(KVX_SubDFaceUV), true)) {
            FaceUVs = static_cast<KVX_SubDFaceUV*>(uvs);
            throw std::bad_alloc();
        }
        FaceUVs = static_cast<KVX_SubDFaceUV*>(uvs);
        if (zeroFill && count > oldUV)
            std::memset(static_cast<void*>(FaceUVs + oldUV), 0, (count - oldUV) * sizeof(KVX_SubDFaceUV));
    }
    MemFree(FaceTags);
    FaceTags = nullptr;
    if (count > 0) {
        FaceTags = static_cast<unsigned char*>(MemAllocOrThrow(count));
        if (zeroFill) std::memset(FaceTags, 0, count);
    }
    // Sized here first, the root's own resize finds nothing to fill.
    if (!zeroFill) PolygonNormals.ResizeUninitialised(count);
    KVX_MeshRoot::SetPolygonCount(n);
    SetOctreeDepth(4);
    return true;
}
