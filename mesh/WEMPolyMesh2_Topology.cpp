// Map of this file:
//   helpers        allocation
//   edges          BuildEdges, the bucket lookup, FindEdgeOtherSide, freeing
//   vertex flags   UpdateVertexEdgeFlags
//   texture lists  BuildTextureVertexPolygons
//   visible lists  BuildVisiblePolygons and the order by material
#include "mesh/WEMPolyMesh2.h"

#include "foundation/ErrorReporting.h"
#include "foundation/MemoryUtils.h"
#include "foundation/TWEMThreadCruncher.h"
#include "mesh/PolygonBucketFill.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <unordered_map>
#include <unordered_set>
#include <vector>

// ==== helpers ====

namespace {

// One corner pair of an edge build: the far end and the texture vertices at both ends,
// low end first.
struct EdgeCornerPair {
    int32_t High;
    int32_t LowT;
    int32_t HighT;
    int32_t Polygon;
};

template <class T>
T* AllocArray(size_t count)
{
    if (count == 0) return nullptr;
    if (count > SIZE_MAX / sizeof(T)) throw std::bad_alloc();
    return static_cast<T*>(MemAllocOrThrow(count * sizeof(T)));
}

} // namespace

// ==== edges ====

const TWEMEdge* TWEMEdgeBuckets::Find(int32_t a, int32_t b) const
{
    const int32_t low = std::min(a, b);
    const int32_t high = std::max(a, b);
    if (low < 0 || low >= BucketCount || !Buckets) return nullptr;
    const TWEMEdgeBucket& bucket = Buckets[low];
    for (int32_t e = 0; e < bucket.Count; ++e)
        if (bucket.Entries[e].Key == high) return &bucket.Entries[e].Edge;
    return nullptr;
}

void TWEMPolyMesh::FreeEdgeBuckets()
{
    MemFree(EdgeBuckets.Buckets);
    MemFree(EdgeBuckets.Block);
    EdgeBuckets = TWEMEdgeBuckets{};
}

void TWEMPolyMesh::FreeEdgeArray()
{
    MemFree(Edges);
    Edges = nullptr;
    EdgeCount = 0;
    EdgeCapacity = 0;
}

void TWEMPolyMesh::BuildEdges()
{
    EdgesRequested = false;
    // A build that fails half way leaves no edges rather than buckets that point nowhere.
    try {
        FillEdgeTables();
    } catch (...) {
        FreeEdgeBuckets();
        FreeEdgeArray();
        throw;
    }
}

void TWEMPolyMesh::BuildRequestedEdges()
{
    // The readers are drawing and lookups, which have no answer to a failure but none.
    try {
        BuildEdges();
    } catch (const std::bad_alloc&) {
    }
}

void TWEMPolyMesh::FillEdgeTables()
{
    const int32_t v = GetVCount();
    if (v == 0) {
        FreeEdgeBuckets();
        FreeEdgeArray();
        return;
    }
    const int32_t t = GetTVCount();
    TextureCoordinates.PopFromVirtualMemory();
    const float* uv = TextureCoordinates.GetData();
    const bool hasTexture = t > 0 && uv;

    if (EdgeBuckets.BucketCount != v) {
        MemFree(EdgeBuckets.Buckets);
        EdgeBuckets.Buckets = nullptr;
        EdgeBuckets.BucketCount = 0;
        EdgeBuckets.Buckets = AllocArray<TWEMEdgeBucket>(static_cast<size_t>(v));
    }
    EdgeBuckets.BucketCount = v;
    EdgeBuckets.Total = 0;
    TWEMEdgeBucket* buckets = EdgeBuckets.Buckets;
    std::memset(buckets, 0, static_cast<size_t>(v) * sizeof(TWEMEdgeBucket));

    // Calls f(polygon, p, i, next, low, high, a < b) for every corner pair of polygons
    // [begin, end) that makes an edge.
    auto forEachCornerPair = [&](int32_t begin, int32_t end, auto&& f) {
        for (int32_t p = begin; p < end; ++p) {
            const TWEMPolygon& polygon = Polygons[p];
            const int32_t n = polygon.Corners ? polygon.CornerCount : 0;
            for (int32_t i = 0; i < n; ++i) {
                const int32_t next = i + 1 < n ? i + 1 : 0;
                const int32_t a = CornerVertex(polygon, i);
                const int32_t b = CornerVertex(polygon, next);
                const int32_t low = std::min(a, b);
                const int32_t high = std::max(a, b);
                if (a == b || low < 0 || high >= v) continue;
                f(polygon, p, i, next, low, high, a < b);
            }
        }
    };
    // Runs pass(begin, end) over all polygons; shared: ranges run at once on the
    // workers, so bucket counters are bumped atomically.
    TWEMThreadCruncher& pool = GetThreadCruncher();
    const bool split = pool.GetConfiguredWorkers() > 1 && PolygonCount >= 2 * MinCrunchShare;
    auto overPolygons = [&](auto&& pass) { RunPolygonPass(split, PolygonCount, pass); };

    // Every corner pair is copied, grouped by its low vertex, into scratch of what the
    // edges need from it, so that the buckets are folded from memory read in order. The
    // buckets' Capacity counts the pairs, Count serves as the fill cursor.
    overPolygons([&]<bool Shared>(int32_t begin, int32_t end) {
        forEachCornerPair(begin, end, [&](const TWEMPolygon&, int32_t, int32_t, int32_t, int32_t low, int32_t, bool) {
            BumpCounter<Shared>(buckets[low].Capacity);
        });
    });
    std::unique_ptr<size_t[], MemFreeDeleter> firstPair(AllocArray<size_t>(static_cast<size_t>(v) + 1));
    size_t pairCount = 0;
    for (int32_t b = 0; b < v; ++b) {
        firstPair[static_cast<size_t>(b)] = pairCount;
        pairCount += static_cast<size_t>(buckets[b].Capacity);
    }
    firstPair[static_cast<size_t>(v)] = pairCount;
    // The last build's edge array is rewritten at the end: until then its pages, already
    // mapped, serve as the scratch when they are large enough.
    EdgeCount = 0;
    std::unique_ptr<EdgeCornerPair[], MemFreeDeleter> ownPairs;
    EdgeCornerPair* pairs = reinterpret_cast<EdgeCornerPair*>(Edges);
    if (!Edges || EdgeCapacity * sizeof(TWEMEdge) / sizeof(EdgeCornerPair) < pairCount) {
        ownPairs.reset(AllocArray<EdgeCornerPair>(pairCount));
        pairs = ownPairs.get();
    }
    overPolygons([&]<bool Shared>(int32_t begin, int32_t end) {
        forEachCornerPair(begin, end, [&](const TWEMPolygon& polygon, int32_t p, int32_t i, int32_t next,
                                          int32_t low, int32_t high, bool ascending) {
            const int32_t ta = polygon.Corners[i].TVertex;
            const int32_t tb = polygon.Corners[next].TVertex;
            const size_t slot = firstPair[static_cast<size_t>(low)] + static_cast<size_t>(BumpCounter<Shared>(buckets[low].Count));
            pairs[slot] = {high, ascending ? ta : tb, ascending ? tb : ta, p};
        });
    });
    // A polygon's pairs come from one worker in corner order: ordering by polygon gives
    // back the order of a single pass.
    if (split)
        pool.ParallelFor(v, [&](int32_t begin, int32_t end) {
            auto byPolygon = [](const EdgeCornerPair& x, const EdgeCornerPair& y) { return x.Polygon < y.Polygon; };
            for (int32_t b = begin; b < end; ++b) {
                EdgeCornerPair* first = pairs + firstPair[static_cast<size_t>(b)];
                EdgeCornerPair* last = pairs + firstPair[static_cast<size_t>(b) + 1];
                if (!std::is_sorted(first, last, byPolygon)) std::stable_sort(first, last, byPolygon);
            }
        });

    // Texture vertices outside the mesh have no coordinates: they differ when they differ.
    auto sameCoordinates = [&](int32_t x, int32_t y) {
        if (x == y) return true;
        if (x < 0 || y < 0 || x >= t || y >= t) return false;
        const float* px = uv + 2 * static_cast<size_t>(x);
        const float* py = uv + 2 * static_cast<size_t>(y);
        return std::fabs(px[0] - py[0]) < 1e-8f && std::fabs(px[1] - py[1]) < 1e-8f;
    };
    auto forEachPair = [&](int32_t low, auto&& f) {
        const EdgeCornerPair* last = pairs + firstPair[static_cast<size_t>(low) + 1];
        for (const EdgeCornerPair* pair = pairs + firstPair[static_cast<size_t>(low)]; pair < last; ++pair) f(*pair);
    };

    // Each bucket is folded twice, on its own: once to count its edges, so that every
    // bucket gets exactly its room in one block, then to write them. The first pair of an
    // edge makes it, later ones add their side and polygon. The result does not depend on
    // how the buckets are shared out. A bucket's edges are looked up by walking them, or,
    // for a vertex with many pairs (everything welded onto one spot), in a table: walking
    // would make its build quadratic.
    constexpr size_t WalkedPairs = 64;
    auto pairsOf = [&](int32_t low) {
        return firstPair[static_cast<size_t>(low) + 1] - firstPair[static_cast<size_t>(low)];
    };
    pool.ParallelFor(v, [&](int32_t begin, int32_t end) {
        std::vector<int32_t> highs;
        for (int32_t low = begin; low < end; ++low) {
            if (pairsOf(low) > WalkedPairs) {
                // A table of its own: clearing a grown one costs its whole size.
                std::unordered_set<int32_t> seen;
                forEachPair(low, [&](const EdgeCornerPair& pair) { seen.insert(pair.High); });
                buckets[low].Capacity = static_cast<int32_t>(seen.size());
                continue;
            }
            highs.clear();
            forEachPair(low, [&](const EdgeCornerPair& pair) {
                if (std::find(highs.begin(), highs.end(), pair.High) == highs.end()) highs.push_back(pair.High);
            });
            buckets[low].Capacity = static_cast<int32_t>(highs.size());
        }
    });
    size_t total = 0;
    for (int32_t b = 0; b < v; ++b) total += static_cast<size_t>(buckets[b].Capacity);
    if (total > static_cast<size_t>(INT32_MAX)) ThrowError("Too many edges (%zu) in TWEMPolyMesh::BuildEdges()", total);

    // A rebuild keeps the blocks of the last one when they fit with little to spare:
    // fresh pages cost more than the whole build.
    auto fitsWell = [total](size_t capacity) { return capacity >= total && capacity - total <= total / 8; };
    if (!fitsWell(EdgeBuckets.BlockCapacity) || !EdgeBuckets.Block) {
        MemFree(EdgeBuckets.Block);
        EdgeBuckets.Block = nullptr;
        EdgeBuckets.BlockCapacity = 0;
        EdgeBuckets.Block = AllocArray<TWEMEdgeBucketEntry>(total);
        EdgeBuckets.BlockCapacity = total;
    }
    size_t offset = 0;
    for (int32_t b = 0; b < v; ++b) {
        buckets[b].Entries = EdgeBuckets.Block + offset;
        offset += static_cast<size_t>(buckets[b].Capacity);
    }

    pool.ParallelFor(v, [&](int32_t begin, int32_t end) {
        for (int32_t low = begin; low < end; ++low) {
            TWEMEdgeBucket& bucket = buckets[low];
            TWEMEdgeBucketEntry* entries = bucket.Entries;
            int32_t count = 0;
            const bool table = pairsOf(low) > WalkedPairs;
            std::unordered_map<int32_t, int32_t> entryOf;   // high to its entry, with a table
            forEachPair(low, [&](const EdgeCornerPair& pair) {
                const int32_t high = pair.High, tLow = pair.LowT, tHigh = pair.HighT, p = pair.Polygon;
                TWEMEdge* edge = nullptr;
                if (table) {
                    if (const auto found = entryOf.find(high); found != entryOf.end())
                        edge = &entries[found->second].Edge;
                } else {
                    for (int32_t e = 0; e < count; ++e)
                        if (entries[e].Key == high) {
                            edge = &entries[e].Edge;
                            break;
                        }
                }
                if (!edge) {
                    if (table) entryOf.emplace(high, count);
                    TWEMEdgeBucketEntry& entry = entries[count++];
                    entry.Key = high;
                    entry.Edge = {low, high, tLow, tHigh, tLow, tHigh, {p, -1, -1, -1}};
                    return;
                }
                if (hasTexture && !(sameCoordinates(tLow, edge->LowT) && sameCoordinates(tHigh, edge->HighT))) {
                    edge->OtherLowT = tLow;
                    edge->OtherHighT = tHigh;
                }
                // A polygon is listed once however many of its corner pairs use the edge;
                // a fifth polygon is not recorded.
                for (int32_t& slot : edge->Polygons) {
                    if (slot == p) break;
                    if (slot == -1) {
                        slot = p;
                        break;
                    }
                }
            });
            bucket.Count = count;
        }
    });
    ownPairs.reset();
    firstPair.reset();

    // The edge array: the buckets' entries, bucket after bucket.
    EdgeBuckets.Total = static_cast<int32_t>(total);
    if (!fitsWell(EdgeCapacity) || !Edges) {
        FreeEdgeArray();
        Edges = AllocArray<TWEMEdge>(total);
        EdgeCapacity = total;
    }
    EdgeCount = EdgeBuckets.Total;
    TWEMEdge* edges = Edges;
    const TWEMEdgeBucketEntry* block = EdgeBuckets.Block;
    pool.ParallelFor(v, [&](int32_t begin, int32_t end) {
        for (int32_t b = begin; b < end; ++b) {
            TWEMEdge* out = edges + (buckets[b].Entries - block);
            for (int32_t e = 0; e < buckets[b].Count; ++e) out[e] = buckets[b].Entries[e].Edge;
        }
    });
    EdgeBuckets.CursorBucket = v;
    EdgeBuckets.CursorEntry = 0;
}

void TWEMPolyMesh::FindEdgeOtherSide(const TWEMEdge& edge, int32_t a, int32_t ta, int32_t tb, int32_t& atA,
                                     int32_t& atOtherEnd)
{
    const bool fromLow = a == edge.Low;
    const int32_t firstA = fromLow ? edge.LowT : edge.HighT;
    const int32_t firstB = fromLow ? edge.HighT : edge.LowT;
    const int32_t secondA = fromLow ? edge.OtherLowT : edge.OtherHighT;
    const int32_t secondB = fromLow ? edge.OtherHighT : edge.OtherLowT;
    if (ta == firstA && tb == firstB) {
        atA = secondA;
        atOtherEnd = secondB;
    } else {
        atA = firstA;
        atOtherEnd = firstB;
    }
}

// ==== vertex flags ====

void TWEMPolyMesh::UpdateVertexEdgeFlags()
{
    const int32_t v = std::min(GetVCount(), VertexRecordCount);
    if (v == 0) return;
    if (VertexPolygons.KeyCount != GetVCount() || !VertexPolygons.Lists) BuildVertexPolygonTable();

    GetThreadCruncher().ParallelFor(v, [&](int32_t begin, int32_t end) {
        // The neighbours of one vertex: prev and next of each polygon around it. The
        // counts are taken over this short list instead of a counter per mesh vertex,
        // so that workers share nothing.
        std::vector<int32_t> sorted;
        constexpr int32_t SmallFan = 16;
        int32_t prevs[SmallFan], nexts[SmallFan];
        std::vector<int32_t> bigPrevs, bigNexts;
        for (int32_t i = begin; i < end; ++i) {
            int32_t flags = VertexRecords[i].Flags & ~(VertexBorder | VertexSeam);
            const int32_t* list = VertexPolygons.Lists[i];
            const int32_t k = list ? list[0] : 0;
            if (k == 0) {
                VertexRecords[i].Flags = flags;
                continue;
            }
            int32_t* prev = prevs;
            int32_t* next = nexts;
            if (k > SmallFan) {
                bigPrevs.resize(static_cast<size_t>(k));
                bigNexts.resize(static_cast<size_t>(k));
                prev = bigPrevs.data();
                next = bigNexts.data();
            }
            int32_t reference = 0;
            bool haveReference = false, seam = false;
            for (int32_t e = 0; e < k; ++e) {
                const TWEMPolygon& polygon = Polygons[list[1 + e]];
                const int32_t n = polygon.Corners ? polygon.CornerCount : 0;
                prev[e] = next[e] = -1;   // -1: not counted, not closed
                bool first = true;
                for (int32_t c = 0; c < n; ++c) {
                    if (CornerVertex(polygon, c) != i) continue;
                    if (first) {
                        prev[e] = CornerVertex(polygon, c > 0 ? c - 1 : n - 1);
                        next[e] = CornerVertex(polygon, c + 1 < n ? c + 1 : 0);
                        if (prev[e] < 0 || next[e] < 0) prev[e] = next[e] = -1;
                        first = false;
                    }
                    const int32_t tv = polygon.Corners[c].TVertex;
                    if (!haveReference) {
                        reference = tv;
                        haveReference = true;
                    } else if (tv != reference) {
                        seam = true;
                    }
                }
            }
            // A polygon is closed at i when both its edges at i are used by some other
            // polygon around i (each neighbour seen more than once).
            bool border = false;
            if (k <= SmallFan) {
                auto count = [&](int32_t x) {
                    int32_t m = 0;
                    for (int32_t e = 0; e < k; ++e) m += (prev[e] == x) + (next[e] == x);
                    return m;
                };
                for (int32_t e = 0; e < k && !border; ++e)
                    border = prev[e] < 0 || count(prev[e]) <= 1 || count(next[e]) <= 1;
            } else {
                sorted.clear();
                for (int32_t e = 0; e < k; ++e)
                    if (prev[e] >= 0) {
                        sorted.push_back(prev[e]);
                        sorted.push_back(next[e]);
                    }
                std::sort(sorted.begin(), sorted.end());
                auto count = [&](int32_t x) {
                    const auto range = std::equal_range(sorted.begin(), sorted.end(), x);
                    return static_cast<int32_t>(range.second - range.first);
                };
                for (int32_t e = 0; e < k && !border; ++e)
                    border = prev[e] < 0 || count(prev[e]) <= 1 || count(next[e]) <= 1;
            }
            if (border) flags |= VertexBorder;
            if (seam) flags |= VertexSeam;
            VertexRecords[i].Flags = flags;
        }
    });
}

// ==== texture lists ====

void TWEMPolyMesh::BuildTextureVertexPolygons()
{
    const int32_t t = GetTVCount();
    if (t == 0) return;
    FillPolygonBuckets(
        TextureVertexPolygons, t, PolygonCount, true,
        [&](int32_t p) { return Polygons[p].Corners ? static_cast<int32_t>(Polygons[p].CornerCount) : 0; },
        [&](int32_t p, int32_t c) { return Polygons[p].Corners[c].TVertex; });
}

const TWEMBucketTable& TWEMPolyMesh::GetTextureVertexPolygonTable()
{
    if (TextureVertexPolygons.KeyCount != GetTVCount() || !TextureVertexPolygons.Lists) BuildTextureVertexPolygons();
    return TextureVertexPolygons;
}

// ==== visible lists ====

void TWEMPolyMesh::BuildVisiblePolygons(bool all)
{
    VisibleListsValid = true;
    FreeVisibleLists();
    const int32_t v = std::min(GetVCount(), VertexRecordCount);
    const int32_t polygons = PolygonCount;

    if (all) {
        VisiblePolygons = AllocArray<int32_t>(static_cast<size_t>(polygons));
        for (int32_t p = 0; p < polygons; ++p) VisiblePolygons[p] = p;
        VisiblePolygonCount = polygons;
        VisibleVertices = AllocArray<int32_t>(static_cast<size_t>(v));
        for (int32_t i = 0; i < v; ++i) {
            VisibleVertices[i] = i;
            VertexRecords[i].Flags &= ~VertexHidden;
        }
        VisibleVertexCount = v;
    } else {
        if (VertexPolygons.KeyCount != GetVCount() || (v > 0 && !VertexPolygons.Lists)) BuildVertexPolygonTable();
        GetThreadCruncher().ParallelFor(v, [&](int32_t begin, int32_t end) {
            for (int32_t i = begin; i < end; ++i) {
                const int32_t* list = VertexPolygons.Lists[i];
                bool hidden = true;
                for (int32_t e = 1; list && e <= list[0] && hidden; ++e)
                    hidden = (PolygonFlags[list[e]] & PolygonHidden) != 0;
                if (hidden)
                    VertexRecords[i].Flags |= VertexHidden;
                else
                    VertexRecords[i].Flags &= ~VertexHidden;
            }
        });
        int32_t shownPolygons = 0, shownVertices = 0;
        for (int32_t p = 0; p < polygons; ++p) shownPolygons += (PolygonFlags[p] & PolygonHidden) == 0;
        for (int32_t i = 0; i < v; ++i) shownVertices += (VertexRecords[i].Flags & VertexHidden) == 0;
        VisiblePolygons = AllocArray<int32_t>(static_cast<size_t>(shownPolygons));
        VisibleVertices = AllocArray<int32_t>(static_cast<size_t>(shownVertices));
        int32_t j = 0;
        for (int32_t p = 0; p < polygons; ++p) {
            if (PolygonFlags[p] & PolygonHidden) continue;
            if (j >= shownPolygons) ThrowError("%s", "j is out of range in BuildVisiblePolygons");
            VisiblePolygons[j++] = p;
        }
        VisiblePolygonCount = j;
        j = 0;
        for (int32_t i = 0; i < v; ++i) {
            if (VertexRecords[i].Flags & VertexHidden) continue;
            if (j >= shownVertices) ThrowError("%s", "j is out of range in BuildVisiblePolygons (vertices)");
            VisibleVertices[j++] = i;
        }
        VisibleVertexCount = j;
    }
    if (VisiblePolygonCount == 0) return;

    // Ordered by material, polygons without one first, index order within a material; a
    // material index the list does not know leaves the whole list in index order.
    const int32_t materials = std::max(0, GetMaterialCount());
    std::vector<int32_t> start(static_cast<size_t>(materials) + 2, 0);
    for (int32_t j = 0; j < VisiblePolygonCount; ++j) {
        const int32_t m = Polygons[VisiblePolygons[j]].MaterialIndex;
        if (m < -1 || m >= materials) return;
        ++start[static_cast<size_t>(m + 2)];
    }
    if (start[1] == VisiblePolygonCount) return;   // all without material: already in order
    for (size_t b = 1; b < start.size(); ++b) start[b] += start[b - 1];
    std::vector<int32_t> ordered(static_cast<size_t>(VisiblePolygonCount));
    for (int32_t j = 0; j < VisiblePolygonCount; ++j) {
        const int32_t p = VisiblePolygons[j];
        ordered[static_cast<size_t>(start[static_cast<size_t>(Polygons[p].MaterialIndex + 1)]++)] = p;
    }
    std::memcpy(VisiblePolygons, ordered.data(), ordered.size() * sizeof(int32_t));
}
