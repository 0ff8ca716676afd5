#pragma once
// The corners of a mesh's polygons in one array, polygon after polygon, for a stroke's
// floods: a polygon's corners are read at an offset of one array, not through a pointer
// of its record, and four bytes a corner instead of eight. And each vertex's polygons
// with the vertices they reach in half a cache line at the vertex's own place
// (StrokeFloodRun), so that a flood expanding a vertex waits on one line it could ask for
// ahead, not on its polygon list and then each polygon's corners.
#include "foundation/TWEMThingy.h"

#include <cstdint>
#include <memory>
#include <vector>

class KVX_Mesh;
class TWEMBucketTable;

// Vertex v's polygons in the order of its polygon list (those that are not the mesh's left
// out), each as p - v, then the stored vertices of their corners in that order, each once
// (its first time), minus v; 16 bits each; every stored vertex of a run is one of the mesh's.
// Header: bits 0-2 the polygon count, bits 3-6 the vertex count; Long set when they do not
// fit (then the list and Starts are read). Padded: the polygons fill PaddedPolygons words,
// the last repeated, and the vertices the rest, padded with v itself (0): a run whose
// vertices include v, whose second step onto it always does nothing. The flood then steps
// a fixed count of times and its loop's exit is never guessed wrong.
struct alignas(32) StrokeFloodRun {
    static constexpr uint16_t Long = 0x8000, Padded = 0x4000;
    static constexpr int32_t MostPolygons = 7, MostWords = 15;
    // Six triangles or four quads around a vertex, with their seven or nine vertices.
    static constexpr int32_t PaddedPolygons = 6, PaddedVertices = MostWords - PaddedPolygons;
    uint16_t Header;
    int16_t Words[MostWords];
    int32_t PolygonCount() const { return Header & 7; }
    int32_t VertexCount() const { return (Header >> 3) & 15; }
};

// The flood's test of each polygon (not hidden; with the back-face test, not facing away),
// answered once per polygon and flood: a bit a polygon, worked out for a block of
// neighbouring polygons at a time in index order when the flood first meets one of them,
// so that the walk reads one small word, not the polygon's flags, normal and mark.
class StrokePolygonGate {
public:
    // A new flood over polygons polygons; normals (normalCount of them) and view only with
    // the back-face test.
    void Begin(int32_t polygons, const int32_t* flags, const float* normals, int32_t normalCount, bool backface,
               const float* view);
    // Whether the flood may cross p once p's block is worked out (Ensure); false before.
    bool Passes(int32_t p) const { return (PassWords[size_t(p) >> 6] >> (p & 63)) & 1; }
    // Passes, noting that the flood looked at p's block: the next flood over the same
    // polygons works out the blocks this one looked at before its walk, front to back.
    bool PassesNoted(int32_t p)
    {
        Looked[size_t(p) >> 6] = Current;
        return Passes(p);
    }
    // p's block worked out.
    void Ensure(int32_t p)
    {
        const size_t block = size_t(p) >> 6;
        if (Stamps[block] != Current) Fill(block);
    }
    // Passes of the 64 polygons from first (bit i for first + i) where wanted has a bit, their
    // blocks worked out and noted as PassesNoted notes them; a polygon outside the mesh's
    // reads no, and a block no wanted bit falls in is not read.
    uint64_t PassesFrom(int64_t first, uint64_t wanted)
    {
        const int64_t block = first >> 6;
        const int32_t shift = int32_t(first & 63);
        uint64_t passes = 0;
        if (wanted & (~uint64_t(0) >> shift)) passes = NotedWord(block) >> shift;
        if (shift && wanted >> (64 - shift)) passes |= NotedWord(block + 1) << (64 - shift);
        return passes & wanted;
    }
    // True the first time p is asked for in the flood when the flood may cross it.
    bool Take(int32_t p)
    {
        Ensure(p);
        const size_t block = size_t(p) >> 6;
        const uint64_t bit = uint64_t(1) << (p & 63);
        const bool open = (Open[block] & bit) != 0;
        Open[block] &= ~bit;
        return open;
    }

private:
    void Fill(size_t block);
    uint64_t NotedWord(int64_t block)
    {
        if (block < 0 || block > int64_t(PolygonCount) >> 6) return 0;
        Ensure(int32_t(block) << 6);
        Looked[size_t(block)] = Current;
        return PassWords[size_t(block)];
    }
    // A bit a polygon of each block: PassWords those the flood may cross (none in a block
    // not worked out), Open those of them not taken yet; Stamps: a block is worked out once
    // it carries Current. Filled: the blocks worked out, to be cleared at the next Begin.
    std::vector<uint64_t> PassWords, Open;
    std::vector<uint32_t> Stamps;
    std::vector<uint32_t> Filled;
    // A block's last flood that looked at it through PassesNoted; the blocks to work out
    // ahead.
    std::vector<uint32_t> Looked, Ahead;
    uint32_t Current = 0;
    int32_t PolygonCount = 0, NormalCount = 0;
    const int32_t* Flags = nullptr;
    const float* Normals = nullptr;
    bool Backface = false;
    float View[3] = {};
};

class StrokeFloodCorners {
public:
    // Made from the mesh's polygons unless they were made from this mesh already. The
    // corners are taken as they are now: a stroke keeps them while the mesh's polygons
    // and corners cannot change, and drops them at its press. False (nothing kept) for a
    // mesh that keeps no polygon records.
    bool Prepare(KVX_Mesh& mesh);
    // Forgets the mesh; the arrays keep their memory for the next stroke's mesh.
    void Drop() { Source = nullptr; }
    // Made from mesh as it is now.
    bool IsOf(const KVX_Mesh& mesh) const;

    // Polygon p's corners are Vertices[Starts[p]] .. Vertices[Starts[p + 1] - 1], each the
    // stored vertex (the weld is not applied).
    const int32_t* Starts() const { return StartList.data(); }
    const int32_t* Vertices() const { return VertexList.data(); }
    // The corner count of every polygon when they all have the same one (then polygon p's
    // corners start at p times it, without a read of Starts); 0 otherwise.
    int32_t UniformCornerCount() const { return Uniform; }
    // One a vertex, made when it is first asked for: a stroke pays for the vertices it
    // reaches, not for the mesh. Vertices whose runs are alike (their neighbours lie at
    // the same offsets, as on most of a regular mesh) share one of a few kept runs, so
    // that the runs of a flood take a byte a vertex, not half a cache line.
    const StrokeFloodRun& RunOf(int32_t v) const
    {
        uint8_t shared = SharedOf[size_t(v)];
        if (shared == NotMade) shared = MakeRun(v);
        return shared == OwnRun ? RunList[size_t(v)] : SharedRuns[shared];
    }
    // For the flood to ask for what RunOf(v) reads ahead. While there is room for shared
    // runs, a vertex of its own run is rare (too many polygons): its line is not asked for,
    // most would be lines never written.
    void PrefetchRun(int32_t v) const
    {
        __builtin_prefetch(SharedOf.data() + v);
        if (SharedCount == OwnRun) __builtin_prefetch(RunList.get() + v);
    }
    // How many runs are shared.
    int32_t SharedRunCount() const { return SharedCount - 1; }

    // The polygon test of the flood going on over this mesh.
    StrokePolygonGate& Gate() const { return PolygonGate; }
    // Starts a flood over this mesh: its polygon test as StrokePolygonGate::Begin takes it.
    void BeginFlood(const int32_t* flags, const float* normals, int32_t normalCount, bool backface,
                    const float* view) const;
    // Whether the flood going on may cross every polygon of v's run, which is not Long:
    // worked out for a block of neighbouring vertices at a time, so that a flood expanding
    // v reads one word at v's own place, not the gate's word of each polygon named in the
    // run it waited on. The blocks the last flood over the mesh asked for are worked out
    // at its start, front to back.
    bool OpensAround(int32_t v) const
    {
        const size_t at = size_t(v) >> AroundShift;
        if (Around[at].Stamp != AroundStamp) ReachAround(at);
        if ((Around[at].Open >> (v & 63)) & 1) return true;
        return (AroundUnmade[at] >> (v & 63)) & 1 ? OpensAroundMade(v) : false;
    }

private:
    mutable StrokePolygonGate PolygonGate;
    const KVX_Mesh* Source = nullptr;
    uint32_t SourceID = 0;
    int32_t PolygonCount = 0, VertexCount = 0, Uniform = 0;
    std::vector<int32_t> StartList, VertexList;
    std::unique_ptr<StrokeFloodRun[]> RunList;
    int32_t RunCapacity = 0;
    const TWEMBucketTable* Table = nullptr; // the mesh's polygons around each vertex
    // A byte a vertex: NotMade, OwnRun (its run is in RunList) or the index of its shared
    // run; HashSlots finds a shared run from its contents.
    static constexpr uint8_t NotMade = 0, OwnRun = 255;
    static constexpr size_t HashSlots = 1024;
    mutable std::vector<uint8_t> SharedOf;
    // On the heap: a member of this alignment would over-align the tools that hold one.
    std::unique_ptr<StrokeFloodRun[]> SharedRuns;
    mutable uint8_t SharedSlots[HashSlots] = {};
    mutable int32_t SharedCount = 1;
    // A bit a vertex of a block: Open, OpensAround, valid in the flood whose AroundStamp the
    // block carries, or one less while it is only worked out ahead; AroundUnmade, a vertex
    // whose run was not made when the block was worked out (its own is worked out when it is
    // asked for: a stroke makes the runs of the vertices it reaches). AroundAsked: the
    // blocks the flood asked for, to be worked out ahead at the next one.
    struct AroundBlock {
        uint64_t Open;
        uint32_t Stamp;
    };
    static constexpr int32_t AroundShift = 6;
    mutable std::vector<AroundBlock> Around;
    mutable std::vector<uint64_t> AroundUnmade;
    mutable std::vector<uint32_t> AroundAsked, AroundAhead;
    mutable uint32_t AroundStamp = 0;
    // Out of the flood's loop: it runs once a block.
    [[gnu::noinline]] void ReachAround(size_t block) const;
    void FillAround(size_t block) const;
    // OpensAround of a vertex whose run is made, from the gate's bit of each polygon.
    bool OpensAroundMade(int32_t v) const;
    // Vertex v's run from its polygon list; answers its byte.
    uint8_t MakeRun(int32_t v) const;
    uint8_t Share(const StrokeFloodRun& run) const;
};
