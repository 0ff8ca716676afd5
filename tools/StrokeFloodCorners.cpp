/*
 * Lays a mesh's polygon corners out flat and answers, 64 at a time, which polygons a flood may
 * cross and around which vertices all of them are open. Prepare must succeed first, and BeginFlood
 * comes before each flood; runs and blocks are then worked out as the walk asks for them. Vertex
 * blocks are built from the polygon gate's words, shifted by the offsets in the runs. Blocks one
 * flood used are worked out at the start of the next. Const methods write these caches, so one
 * object serves one flood at a time.
 */
#include "tools/StrokeFloodCorners.h"

#include "scene/KVX_Mesh.h"
#include "tools/StrokeMaths.h"

#include <algorithm>
#include <climits>
#include <emmintrin.h>
#include <iterator>

void StrokePolygonGate::Begin(int32_t polygons, const int32_t* flags, const float* normals, int32_t normalCount,
                              bool backface, const float* view)
{
    PolygonCount = std::max(polygons, 0);
    // Always one block past the last full one: 128 polygons give 3 blocks, the last empty.
    // NotedWord relies on it, as it lets through block numbers up to PolygonCount / 64.
    const size_t blocks = size_t(PolygonCount) / 64 + 1;
    // Passes reads PassWords without looking at the stamp, so old words must go back to 0. The
    // arrays never shrink, so the noted block numbers stay valid for a smaller mesh.
    for (const uint32_t block : Filled) PassWords[block] = 0;
    Filled.clear();
    if (PassWords.size() < blocks)
        PassWords.resize(blocks, 0), Open.resize(blocks, 0), Stamps.resize(blocks, 0), Looked.resize(blocks, 0);
    // Raising Current makes every stamp stale without touching the arrays. When it wraps to 0, old
    // stamps could match again, so they are cleared and counting restarts at 1, leaving 0 to mean
    // never worked out.
    if (++Current == 0) {
        std::fill(Stamps.begin(), Stamps.end(), 0);
        std::fill(Looked.begin(), Looked.end(), 0);
        Current = 1;
    }
    // The arrays are kept by pointer, not copied, and Fill reads them during the whole flood, so
    // they must stay in place until it ends.
    Flags = flags;
    Normals = normals;
    NormalCount = normals ? normalCount : 0;
    Backface = backface;
    for (int a = 0; a < 3; ++a) View[a] = view[a];
    // The last flood's blocks, each next one asked for while this one is worked out: met
    // one by one in the walk each waited on memory.
    Ahead.clear();
    // On the first flood Current - 1 is 0, which matches every fresh Looked entry, so all blocks
    // are worked out up front.
    for (size_t block = 0; block < blocks; ++block)
        if (Looked[block] == Current - 1) Ahead.push_back(uint32_t(block));
    for (size_t i = 0; i < Ahead.size(); ++i) {
        if (i + 1 < Ahead.size()) {
            const int32_t first = int32_t(Ahead[i + 1]) * 64, end = std::min(PolygonCount, first + 64);
            for (int32_t p = first; p < end; p += 16) __builtin_prefetch(Flags + p);
            // 16 / 3 is 5 in integers: five normals of 12 bytes take 60 bytes, so the step never
            // jumps over a 64-byte line.
            if (Backface)
                for (int32_t p = first; p < std::min(end, NormalCount); p += 16 / 3) __builtin_prefetch(Normals + 3 * size_t(p));
        }
        Fill(Ahead[i]);
    }
}

// Works out one block into two equal words: PassWords keeps the answer for the flood, while Take
// clears bits in Open. Listing the block in Filled is what gets its word cleared at the next
// Begin.
void StrokePolygonGate::Fill(size_t block)
{
    Stamps[block] = Current;
    Filled.push_back(uint32_t(block));
    uint64_t open = 0;
    const int32_t first = int32_t(block) * 64, end = std::min(PolygonCount, first + 64);
    // Without branches: whether a polygon is open is a coin toss at the flood's rim. Four
    // polygons at a time, each lane as the single polygon's formulas.
    const int32_t facing = Backface ? std::clamp(NormalCount, first, end) : first;
    const __m128i hidden = _mm_set1_epi32(PolygonHidden);
    const auto shown = [&](int32_t p) {
        const __m128i flags = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Flags + p));
        return _mm_castsi128_ps(_mm_cmpeq_epi32(_mm_and_si128(flags, hidden), _mm_setzero_si128()));
    };
    int32_t p = first;
    if (p < facing) {
        const __m128 x = _mm_set1_ps(View[0]), y = _mm_set1_ps(View[1]), z = _mm_set1_ps(View[2]);
        for (; p + 4 <= facing; p += 4) {
            const float* n = Normals + 3 * size_t(p);
            const __m128 dot = _mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_setr_ps(n[0], n[3], n[6], n[9]), x),
                                                     _mm_mul_ps(_mm_setr_ps(n[1], n[4], n[7], n[10]), y)),
                                          _mm_mul_ps(_mm_setr_ps(n[2], n[5], n[8], n[11]), z));
            const __m128 away = _mm_cmplt_ps(dot, _mm_setzero_ps());
            // A lane passes when it is shown and not away. A dot product of exactly 0, or one that
            // is not a number, does not compare as less than 0 and so passes, as in the
            // single-polygon loop below.
            open |= uint64_t(_mm_movemask_ps(_mm_andnot_ps(away, shown(p)))) << (p - first);
        }
    }
    for (; p < facing; ++p)
        open |= uint64_t(!(Flags[p] & PolygonHidden) & !(StrokeDot(Normals + 3 * size_t(p), View) < 0.0f)) << (p - first);
    // Goes on from facing, which need not be a multiple of four, hence the unaligned load in
    // shown.
    for (; p + 4 <= end; p += 4) open |= uint64_t(_mm_movemask_ps(shown(p))) << (p - first);
    for (; p < end; ++p) open |= uint64_t(!(Flags[p] & PolygonHidden)) << (p - first);
    PassWords[block] = Open[block] = open;
}

void StrokeFloodCorners::BeginFlood(const int32_t* flags, const float* normals, int32_t normalCount, bool backface,
                                    const float* view) const
{
    // The gate has to be started first: FillAround below already asks it for polygon words.
    PolygonGate.Begin(PolygonCount, flags, normals, normalCount, backface, view);
    // Each flood owns two stamp values. With AroundStamp at 6, a block stamped 5 is worked out but
    // not asked for yet, one stamped 6 has been asked for, and 4 or less is stale.
    AroundStamp += 2;
    if (AroundStamp < 2) {
        for (AroundBlock& block : Around) block.Stamp = 0;
        AroundStamp = 2;
    }
    AroundAhead.swap(AroundAsked);
    AroundAsked.clear();
    // The blocks were noted in the order the walk met them; sorting makes the work go through
    // memory front to back.
    std::sort(AroundAhead.begin(), AroundAhead.end());
    for (const uint32_t block : AroundAhead) {
        FillAround(block);
        Around[block].Stamp = AroundStamp - 1;
    }
}

void StrokeFloodCorners::ReachAround(size_t block) const
{
    // A block worked out ahead is only restamped. It is noted again here and not in BeginFlood, so
    // a block the walk no longer reaches drops out of the next flood's list.
    if (Around[block].Stamp != AroundStamp - 1) FillAround(block);
    Around[block].Stamp = AroundStamp;
    AroundAsked.push_back(uint32_t(block));
}

void StrokeFloodCorners::FillAround(size_t block) const
{
    AroundBlock& out = Around[block];
    uint64_t& unmade = AroundUnmade[block];
    out.Open = unmade = 0;
    const int32_t first = int32_t(block) << AroundShift;
    // The last block may be short: with 150 vertices, block 2 starts at 128 and holds 22.
    const int32_t count = std::min(VertexCount - first, int32_t(1) << AroundShift);
    const uint8_t* const bytes = SharedOf.data() + first;
    // The vertices of the block whose byte is value.
    const auto alike = [&](uint8_t value) {
        uint64_t same = 0;
        // The 16-byte loads need a full block; in a short one they would read past the end of
        // SharedOf.
        if (count == 64) {
            const __m128i wanted = _mm_set1_epi8(char(value));
            for (int32_t i = 0; i < 64; i += 16) {
                const __m128i line = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i));
                same |= uint64_t(uint16_t(_mm_movemask_epi8(_mm_cmpeq_epi8(line, wanted)))) << i;
            }
        } else {
            for (int32_t i = 0; i < count; ++i) same |= uint64_t(bytes[i] == value) << i;
        }
        return same;
    };
    // The vertices sharing a run look at the same offsets: their polygons' bits are the
    // gate's words shifted, one word a polygon of the run for all of them.
    for (uint64_t left = count == 64 ? ~uint64_t(0) : (uint64_t(1) << count) - 1; left;) {
        // The lowest vertex left picks the byte, and all vertices with that byte leave together,
        // so the loop runs once for each different byte in the block.
        const uint8_t shared = bytes[__builtin_ctzll(left)];
        const uint64_t same = alike(shared) & left;
        left &= ~same;
        if (shared == NotMade) {
            unmade |= same;
        } else if (shared == OwnRun) {
            for (uint64_t each = same; each; each &= each - 1) OpensAroundMade(first + __builtin_ctzll(each));
        } else {
            const StrokeFloodRun& run = SharedRuns[shared];
            // Each polygon of the run can only take bits away, and a run without polygons leaves
            // them all open. With first 128 and an offset of -3, bit i asks about polygon 125 + i,
            // so bits 0 to 2 come from gate block 1 and the others from block 2. Shared runs are
            // never Long, so their words can be used unchecked.
            uint64_t open = same;
            for (int32_t k = 0, n = run.PolygonCount(); k < n && open; ++k)
                open = PolygonGate.PassesFrom(int64_t(first) + run.Words[k], open);
            out.Open |= open;
        }
    }
}

bool StrokeFloodCorners::OpensAroundMade(int32_t v) const
{
    AroundBlock& block = Around[size_t(v) >> AroundShift];
    const uint64_t bit = uint64_t(1) << (v & 63);
    // Cleared before the answer is known, so that a no is also remembered: the next OpensAround
    // finds both bits clear and returns false at once.
    AroundUnmade[size_t(v) >> AroundShift] &= ~bit;
    const StrokeFloodRun& run = RunOf(v);
    // A Long run names no usable polygons; answering false sends the flood to the vertex's polygon
    // list.
    if (run.Header & StrokeFloodRun::Long) return false;
    for (int32_t k = 0, n = run.PolygonCount(); k < n; ++k) {
        PolygonGate.Ensure(v + run.Words[k]);
        if (!PolygonGate.PassesNoted(v + run.Words[k])) return false;
    }
    block.Open |= bit;
    return true;
}

bool StrokeFloodCorners::IsOf(const KVX_Mesh& mesh) const
{
    // Only identity and counts are compared. An edit that keeps both counts goes unnoticed, so the
    // owner must call Drop after one.
    return Source == &mesh && SourceID == mesh.GetID() && PolygonCount == mesh.GetPCount() &&
           VertexCount == mesh.GetVCount();
}

uint8_t StrokeFloodCorners::MakeRun(int32_t v) const
{
    // Made aside: the line of a vertex whose run is shared is never written.
    StrokeFloodRun run{};
    const auto own = [&] {
        RunList[size_t(v)] = run;
        return SharedOf[size_t(v)] = OwnRun;
    };
    const int32_t* around = Table->Lists[v];
    // Set before anything can fail, so each early return through own leaves a run marked Long.
    // Once the real header is written, own stores a usable run.
    run.Header = StrokeFloodRun::Long;
    const auto relative = [v](int32_t value, int16_t& out) {
        const int32_t d = value - v;
        // For v = 40000 and a polygon 5000 the difference is -35000, below the 16-bit range, so
        // the vertex gets a Long run.
        if (d < INT16_MIN || d > INT16_MAX) return false;
        out = int16_t(d);
        return true;
    };
    int32_t polygons = 0;
    for (int32_t k = 1, n = around ? around[0] : 0; k <= n; ++k) {
        const int32_t p = around[k];
        if (uint32_t(p) >= uint32_t(PolygonCount)) continue;
        if (polygons == StrokeFloodRun::MostPolygons || !relative(p, run.Words[polygons])) return own();
        ++polygons;
    }
    int32_t used = polygons;
    for (int32_t i = 0; i < polygons; ++i) {
        const int32_t p = v + run.Words[i];
        for (int32_t c = StartList[size_t(p)], end = StartList[size_t(p) + 1]; c < end; ++c) {
            // A corner without a vertex of the mesh is passed over by the list's walk.
            if (uint32_t(VertexList[size_t(c)]) >= uint32_t(VertexCount)) return own();
            int16_t d;
            if (!relative(VertexList[size_t(c)], d)) return own();
            if (std::find(run.Words + polygons, run.Words + used, d) != run.Words + used) continue;
            if (used == StrokeFloodRun::MostWords) return own();
            run.Words[used++] = d;
        }
    }
    // Six polygons reaching seven vertices give 6 | 7 << 3 = 62.
    run.Header = uint16_t(polygons | (used - polygons) << 3);
    const int32_t reached = used - polygons;
    // The fill words are 0, meaning v itself, so padding is allowed only if v is already among the
    // reached vertices. Four polygons with nine vertices become words 0 to 3, the fourth repeated
    // in 4 and 5, and the vertices from word 6 on, although the header still says 4.
    if (polygons > 0 && polygons <= StrokeFloodRun::PaddedPolygons && reached <= StrokeFloodRun::PaddedVertices &&
        std::find(run.Words + polygons, run.Words + used, int16_t(0)) != run.Words + used) {
        StrokeFloodRun padded{};
        padded.Header = run.Header | StrokeFloodRun::Padded;
        for (int32_t i = 0; i < StrokeFloodRun::PaddedPolygons; ++i) padded.Words[i] = run.Words[std::min(i, polygons - 1)];
        std::copy(run.Words + polygons, run.Words + used, padded.Words + StrokeFloodRun::PaddedPolygons);
        run = padded;
    }
    const uint8_t shared = Share(run);
    if (shared == OwnRun) return own();
    return SharedOf[size_t(v)] = shared;
}

// The shared run equal to run, made one while there is room; OwnRun otherwise.
uint8_t StrokeFloodCorners::Share(const StrokeFloodRun& run) const
{
    uint32_t hash = run.Header * 2654435761u;
    // All words are hashed and compared, including unused ones; this works because MakeRun starts
    // from a zeroed run.
    for (const int16_t word : run.Words) hash = (hash ^ uint16_t(word)) * 16777619u;
    for (size_t probe = 0; probe < HashSlots; ++probe) {
        uint8_t& slot = SharedSlots[(hash + probe) % HashSlots];
        if (slot == NotMade) {
            // Indices 1 to 254 can be given out, as 0 and 255 have their own meaning. When they
            // are used up, a run equal to a kept one is still shared and only new ones are turned
            // away. With 1024 slots, a search always meets an empty one.
            if (SharedCount == OwnRun) return OwnRun;
            SharedRuns[SharedCount] = run;
            slot = uint8_t(SharedCount++);
            return slot;
        }
        const StrokeFloodRun& kept = SharedRuns[slot];
        if (kept.Header == run.Header && std::equal(std::begin(kept.Words), std::end(kept.Words), run.Words))
            return slot;
    }
    return OwnRun;
}

bool StrokeFloodCorners::Prepare(KVX_Mesh& mesh)
{
    if (IsOf(mesh)) return true;
    const int32_t polygons = mesh.GetPCount(), vertices = mesh.GetVCount();
    // Cleared first and set again only at the end, so after a failed return IsOf answers false for
    // every mesh.
    Source = nullptr;
    TWEMPolygonRecordView view;
    if (polygons < 0 || !mesh.GetPolygonRecordView(view)) return false;
    StartList.resize(size_t(polygons) + 1);
    int64_t total = 0;
    int32_t uniform = polygons > 0 ? view.CornerCount(0) : 0;
    for (int32_t p = 0; p < polygons; ++p) {
        StartList[size_t(p)] = int32_t(total);
        const int32_t corners = view.CornerCount(p);
        // Once 0 it stays 0: a later polygon either differs from it or has no corners itself.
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
    // MakeRun reads this table later through the kept pointer, so it has to stay as it is while
    // the runs are in use.
    if (table.KeyCount != vertices || !table.Lists) mesh.BuildVertexPolygonTable();
    if (!table.Lists || vertices < 0) return false;
    if (RunCapacity < vertices) {
        RunList.reset();
        // Not filled: each run is written when it is made.
        RunList.reset(new StrokeFloodRun[size_t(vertices)]);
        RunCapacity = vertices;
    }
    if (!SharedRuns) SharedRuns.reset(new StrokeFloodRun[OwnRun]);
    // This is what makes old contents of RunList harmless: an entry is read only after its
    // vertex's byte has been set to OwnRun.
    SharedOf.assign(size_t(vertices), NotMade);
    Around.assign((size_t(vertices) >> AroundShift) + 1, AroundBlock{0, 0});
    AroundUnmade.assign(Around.size(), 0);
    // These block numbers belong to the former mesh and could lie outside the new Around.
    AroundAsked.clear();
    std::fill(std::begin(SharedSlots), std::end(SharedSlots), NotMade);
    SharedCount = 1;
    Table = &table;
    Source = &mesh;
    SourceID = mesh.GetID();
    PolygonCount = polygons;
    VertexCount = vertices;
    Uniform = uniform;
    return true;
}
