// The v4 stroke engine: the press, iterations and release of a stroke, the two gatherings
// (pick and flood; the octree under the screen box), the weighing of one vertex, the
// extra-soft pass, the touched marks, the display-list refresh and the surface-aligned
// outline.
//
// Map of this file:
//   helpers
//   construction and options
//   culling
//   pointer
//   iteration
//   gathering
//   weights
//   release
//   refresh
//   overlay
#include "tools/KVX_Brush_V4.h"

#include "core/KVX_Application.h"
#include "core/KVX_WorkerManager.h"
#include "foundation/KeptGLPictures.h"
#include "foundation/TWEMLanguage.h"
#include "foundation/TWEMStopwatch.h"
#include "foundation/TWEMSystem.h"
#include "foundation/TWEMThingy.h"
#include "mesh/NormalFormulas.h"
#include "mesh/TWEMOctreeNode.h"
#include "scene/KVX_CullingManager.h"
#include "scene/KVX_Mesh.h"
#include "scene/KVX_Object.h"
#include "scene/KVX_ObjectManager.h"
#include "scene/KVX_OctreeVertexQuery.h"
#include "scene/KVX_SymmetryManager.h"
#include "scene/KVX_VertexWeightManager.h"
#include "scene/KVX_Viewport.h"
#include "scene/KVX_ViewportManager.h"
#include "tools/KVX_Parameter.h"
#include "tools/KVX_ToolDrawList.h"
#include "tools/KVX_ToolManager.h"
#include "tools/KVX_ViewportInput.h"
#include "tools/StrokeFlood.h"
#include "tools/StrokeMaths.h"
#include "tools/StrokeMeshWalks.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <emmintrin.h>
#include <limits>
#include <utility>
#include <vector>

// ==== helpers ====

namespace brush_v4 {

constexpr int SizeTextID = 110, SizeHelpTextID = 111;
constexpr int StrengthTextID = 112, StrengthHelpTextID = 113;
constexpr int HardnessTextID = 134, HardnessHelpTextID = 135;

KVX_ViewportManager* Views()
{
    KVX_WorkerManager* managers = GetManagers();
    return managers ? managers->ViewportManager : nullptr;
}

KVX_Viewport* CurrentViewport(KVX_Viewport* fallback)
{
    KVX_ViewportManager* views = Views();
    KVX_Viewport* current = views ? views->GetCurrentViewport() : nullptr;
    return current ? current : fallback;
}

KVX_VertexWeightManager* Weights()
{
    KVX_WorkerManager* managers = GetManagers();
    return managers ? managers->VertexWeightManager : nullptr;
}

// The mesh of every object, in tree order.
std::deque<KVX_Mesh*> SceneMeshes()
{
    std::deque<KVX_Mesh*> meshes;
    KVX_WorkerManager* managers = GetManagers();
    if (!managers || !managers->ObjectManager) return meshes;
    std::deque<KVX_Object*> objects;
    for (KVX_Object* object : managers->ObjectManager->GetObjects(objects, 0))
        if (object->Mesh) meshes.push_back(object->Mesh.get());
    return meshes;
}

// The polygons around each vertex, built when the table does not fit the mesh.
const TWEMBucketTable& VertexPolygons(KVX_Mesh& mesh)
{
    const TWEMBucketTable& table = mesh.GetVertexPolygonTable();
    if (table.KeyCount != mesh.GetVCount() || !table.Lists) mesh.BuildVertexPolygonTable();
    return table;
}

// Whether one polygon around v faces the viewer, in adjacency order.
bool FacesViewer(const TWEMBucketTable& table, const float* normals, int32_t normalCount, int32_t v,
                 const float* towardsViewer)
{
    const int32_t* around = table.Lists ? table.Lists[v] : nullptr;
    if (!around) return false;
    for (int32_t k = 1; k <= around[0]; ++k) {
        const int32_t p = around[k];
        if (p >= 0 && p < normalCount && StrokeDot(normals + 3 * size_t(p), towardsViewer) > 0.0f) return true;
    }
    return false;
}

// The weighing of one vertex (KVX_Brush_V4::WeighVertex) with what it reads taken once,
// for the gatherings, which weigh every vertex they reach.
class VertexWeigher {
public:
    // symmetry: only master vertices are weighed; depth: with the depth falloff.
    VertexWeigher(const KVX_StrokeContext& context, KVX_Mesh& mesh, bool symmetry, bool depth)
        : Context(context), Lists(KVX_Mesh::GetAffectedLists()), Depth(depth)
    {
        context.MakeTipSampler(Tip);
        Master = symmetry ? mesh.GetActiveVertexMirrorMap1() : nullptr;
        const KVX_VertexMap3D& working = mesh.GetWorkingPositions();
        Positions = working.GetData();
        PositionCount =
            Positions && Tip.Usable ? std::min(size_t(std::max(mesh.GetVCount(), 0)), working.GetCount()) : 0;
        Records = mesh.GetVertexRecords();
        RecordCount = Records ? mesh.GetVertexRecordCount() : 0;
    }
    // True when the flood may go on through the vertex: it lies under the tip.
    bool operator()(int32_t vertex) const
    {
        float weight = 0.0f;
        const Outcome outcome = Weigh(vertex, weight);
        if (outcome == Weighed) Append(vertex, weight);
        return outcome != Outside;
    }
    // Outside: not under the tip; Passed: under it, with no depth weight (the flood passes
    // the edge of the depth range); Weighed: an entry of that weight.
    enum Outcome : uint8_t { Outside, Passed, Weighed };
    Outcome Weigh(int32_t vertex, float& weight) const
    {
        if (size_t(vertex) >= PositionCount) return Outside;
        float q[3];
        StrokeTransformPoint(Context.StrokeProjection, Positions + 3 * size_t(vertex), q);
        return WeighProjected(vertex, q[0], q[1], weight);
    }
    // Weigh for a vertex below WeighableCount whose position projects to (x, y).
    Outcome WeighProjected(int32_t vertex, float x, float y, float& weight) const
    {
        if (Master && Master[vertex] != vertex) return Outside;
        if (vertex < RecordCount && (Records[vertex].Flags & VertexHiddenOrLocked)) return Outside;
        float alpha;
        if (!Tip.Sample(alpha, x, y)) return Outside;
        const float g = Depth ? Context.DepthFalloff(Positions + 3 * size_t(vertex)) : 1.0f;
        if (!(g > 1e-30f)) return Passed;
        weight = g * alpha;
        return Weighed;
    }
    // WeighProjected of count vertices from first (at most 64), below WeighableCount, after
    // StrokeTransformPoint, as bits: open for those not Outside, weighed for Weighed, each
    // with its weight (a weight only for Weighed). The
    // arithmetic four vertices at a time, each lane as the single vertex's formulas in their
    // order; then the tip's lookups without branches: at the tip's rim whether a vertex lies
    // under it is a coin toss.
    void WeighRun(size_t first, size_t count, uint64_t& open, uint64_t& weighed, float* weights) const
    {
        const KVX_TipSampler& t = Tip;
        alignas(16) int32_t px[64], py[64], inside[64];
        alignas(16) float depth[64];
        const float* e = Context.StrokeProjection.m;
        const auto splat = [](float f) { return _mm_set1_ps(f); };
        const __m128 zero = _mm_setzero_ps(), one = splat(1.0f), huge = splat(std::numeric_limits<float>::max());
        const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
        const float* hit = Context.HitPoint;
        const float* view = Context.ViewDirection;
        uint64_t insideBits = 0, depthBits = 0;
        // The records are read only after the arithmetic: asked for now, they come meanwhile.
        if (int64_t(first + count) <= RecordCount)
            for (size_t at = 0; at < count; at += 64 / sizeof(TWEMVertexRecord)) __builtin_prefetch(Records + first + at);
        for (size_t i = 0; i < count; i += 4) {
            __m128 p0, p1, p2;
            if (i + 4 <= count) {
                // Four whole vertices, x y z each, turned into a lane a vertex.
                const float* q = Positions + 3 * (first + i);
                const __m128 a = _mm_loadu_ps(q), b = _mm_loadu_ps(q + 4), c = _mm_loadu_ps(q + 8);
                p0 = _mm_shuffle_ps(_mm_shuffle_ps(a, a, _MM_SHUFFLE(3, 3, 3, 0)),
                                    _mm_shuffle_ps(b, c, _MM_SHUFFLE(1, 1, 2, 2)), _MM_SHUFFLE(2, 0, 1, 0));
                p1 = _mm_shuffle_ps(_mm_shuffle_ps(a, b, _MM_SHUFFLE(0, 0, 1, 1)),
                                    _mm_shuffle_ps(b, c, _MM_SHUFFLE(2, 2, 3, 3)), _MM_SHUFFLE(2, 0, 2, 0));
                p2 = _mm_shuffle_ps(_mm_shuffle_ps(a, b, _MM_SHUFFLE(1, 1, 2, 2)),
                                    _mm_shuffle_ps(c, c, _MM_SHUFFLE(3, 3, 0, 0)), _MM_SHUFFLE(2, 0, 2, 0));
            } else {
                // The last group's missing lanes repeat its last vertex.
                const float* q[4];
                for (size_t k = 0; k < 4; ++k) q[k] = Positions + 3 * (first + std::min(i + k, count - 1));
                p0 = _mm_setr_ps(q[0][0], q[1][0], q[2][0], q[3][0]);
                p1 = _mm_setr_ps(q[0][1], q[1][1], q[2][1], q[3][1]);
                p2 = _mm_setr_ps(q[0][2], q[1][2], q[2][2], q[3][2]);
            }
            const auto row = [&](int r) {
                return _mm_add_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(p0, splat(e[r])), _mm_mul_ps(p1, splat(e[4 + r]))),
                                             _mm_mul_ps(p2, splat(e[8 + r]))),
                                  splat(e[12 + r]));
            };
            __m128 w = row(3);
            const __m128 usable = _mm_and_ps(_mm_cmple_ps(_mm_and_ps(w, magnitude), huge), _mm_cmpneq_ps(w, zero));
            w = _mm_or_ps(_mm_and_ps(usable, w), _mm_andnot_ps(usable, one));
            const __m128 x = _mm_div_ps(row(0), w), y = _mm_div_ps(row(1), w);
            const __m128 fx = _mm_mul_ps(_mm_add_ps(x, splat(t.HalfWidth)), splat(t.PixelScaleX));
            const __m128 fy = _mm_mul_ps(_mm_add_ps(y, splat(t.HalfHeight)), splat(t.PixelScaleY));
            const __m128 in = _mm_and_ps(_mm_and_ps(_mm_cmpgt_ps(fx, splat(-1.0f)), _mm_cmplt_ps(fx, splat(t.Width))),
                                         _mm_and_ps(_mm_cmpgt_ps(fy, splat(-1.0f)), _mm_cmplt_ps(fy, splat(t.Height))));
            insideBits |= uint64_t(_mm_movemask_ps(in)) << i;
            const __m128i mask = _mm_castps_si128(in);
            _mm_store_si128(reinterpret_cast<__m128i*>(inside + i), mask);
            _mm_store_si128(reinterpret_cast<__m128i*>(px + i), _mm_and_si128(_mm_cvttps_epi32(fx), mask));
            _mm_store_si128(reinterpret_cast<__m128i*>(py + i), _mm_and_si128(_mm_cvttps_epi32(fy), mask));
            if (!Depth) {
                _mm_store_ps(depth + i, one);
                depthBits |= uint64_t(0xf) << i;
                continue;
            }
            // DepthFalloff.
            const __m128 o0 = _mm_sub_ps(p0, splat(hit[0])), o1 = _mm_sub_ps(p1, splat(hit[1])),
                         o2 = _mm_sub_ps(p2, splat(hit[2]));
            const __m128 dot = _mm_add_ps(_mm_add_ps(_mm_mul_ps(o0, splat(view[0])), _mm_mul_ps(o1, splat(view[1]))),
                                          _mm_mul_ps(o2, splat(view[2])));
            __m128 d = _mm_mul_ps(_mm_and_ps(dot, magnitude), splat(Context.InverseWorldRadius));
            const __m128 below = _mm_cmplt_ps(d, zero), above = _mm_cmplt_ps(one, d), nan = _mm_cmpneq_ps(d, d);
            d = _mm_andnot_ps(below, d);
            d = _mm_or_ps(_mm_and_ps(_mm_or_ps(above, nan), one), _mm_andnot_ps(_mm_or_ps(above, nan), d));
            const __m128 f = _mm_sub_ps(one, d);
            const __m128 held = _mm_add_ps(f, _mm_mul_ps(_mm_sub_ps(one, f), splat(Context.Hardness)));
            const __m128 g = _mm_andnot_ps(_mm_cmplt_ps(f, splat(1e-30f)), held);
            _mm_store_ps(depth + i, g);
            depthBits |= uint64_t(_mm_movemask_ps(_mm_cmpgt_ps(g, splat(1e-30f)))) << i;
        }
        // A run wholly off the tip's rectangle, as most at the flood's rim are, reads no
        // records and writes no weights: a weight is read only for Weighed.
        open = weighed = 0;
        if (!insideBits) return;
        uint64_t taken = 0;
        for (size_t i = 0; i < count; ++i) {
            const size_t v = first + i;
            const int32_t row = t.FlipY ? t.Rows - 1 - py[i] : py[i];
            const int32_t column = t.FlipX ? t.Columns - 1 - px[i] : px[i];
            const size_t at = size_t(t.Columns) * size_t(row) + size_t(column);
            bool under = (inside[i] != 0) & (t.Coverage[at] != 0);
            if (Master) under &= Master[v] == int32_t(v);
            if (int64_t(v) < RecordCount) under &= !(Records[v].Flags & VertexHiddenOrLocked);
            weights[i] = depth[i] * t.Boosted[t.Alpha[at]];
            taken |= uint64_t(under) << i;
        }
        open = taken;
        weighed = taken & depthBits;
    }
    // Asks for what weighing count vertices from first reads.
    void Prefetch(size_t first, size_t count) const
    {
        const char* positions = reinterpret_cast<const char*>(Positions + 3 * first);
        for (size_t at = 0; at < 12 * count; at += 64) __builtin_prefetch(positions + at);
        if (Records && int64_t(first + count) <= RecordCount) {
            const char* records = reinterpret_cast<const char*>(Records + first);
            for (size_t at = 0; at < sizeof(TWEMVertexRecord) * count; at += 64) __builtin_prefetch(records + at);
        }
    }
    void Append(int32_t vertex, float weight) const
    {
        if (Lists.VertexCount < Lists.VertexCapacity) Lists.Vertices[Lists.VertexCount++] = {vertex, weight};
    }
    size_t WeighableCount() const { return PositionCount; }

private:
    const KVX_StrokeContext& Context;
    KVX_Mesh::AffectedLists& Lists;
    KVX_TipSampler Tip;
    const int32_t* Master = nullptr;
    const float* Positions = nullptr;
    size_t PositionCount = 0;
    const TWEMVertexRecord* Records = nullptr;
    int32_t RecordCount = 0;
    bool Depth;
};

// The weighings of one flood, worked out a block of neighbouring vertices at a time in
// index order when the walk first reaches one of them: the walk then reads two bits and a
// weight of each vertex it reaches, not its position, record and mirror entry, and the
// entries still come in the walk's order. The blocks the last flood of the same mesh
// reached are weighed before the walk, front to back: the next dab of a stroke reaches
// nearly the same ones, and met one by one in the walk each waited on memory.
class BlockVertexWeigher {
public:
    static constexpr int32_t BlockShift = 6;
    static constexpr size_t BlockSize = size_t(1) << BlockShift;
    BlockVertexWeigher(const KVX_StrokeContext& context, KVX_Mesh& mesh, bool symmetry, bool depth)
        : Weigher(context, mesh, symmetry, depth), Store(Storage()), Count(size_t(std::max(mesh.GetVCount(), 0))),
          WeighCount(std::min(Weigher.WeighableCount(), Count))
    {
        const bool again = Store.Begin(mesh, Count);
        Weights = Store.Weights.data();
        Open = Store.Open.data();
        Weighed = Store.Weighed.data();
        Stamps = Store.Stamps.data();
        Stamp = Store.Current;
        if (again) WeighAhead();
    }
    // The flood's step onto vertex, below the mesh's vertex count, inlined into it: true the
    // first time it is met when the flood goes on through it (it lies under the tip), after its
    // entry when it has a weight. A vertex outside the tip is never marked: meeting it again
    // does nothing either. One without a position to weigh is outside from its block's weighing.
    [[gnu::always_inline]] bool Take(int32_t vertex) const
    {
        const size_t block = size_t(vertex) >> BlockShift;
        const int32_t index = vertex & int32_t(BlockSize - 1);
        // Most steps end here, on one word: a block the flood has not weighed is all open.
        // The bit tested where it lies: one instruction, not a mask made first.
        if (!((Open[block] >> index) & 1)) return false;
        const uint64_t bit = uint64_t(1) << index;
        if (Stamps[block] != Stamp) {
            ReachBlock(block);
            if (!(Open[block] & bit)) return false;
        }
        Open[block] &= ~bit;
        if (Weighed[block] & bit) Weigher.Append(vertex, Weights[vertex]);
        return true;
    }

private:
    struct Blocks {
        std::vector<float> Weights;
        // A bit a vertex of each block: Open while the flood may still go on through it
        // (under the tip, not met yet; every bit of a block not weighed), Weighed when it has
        // an entry.
        std::vector<uint64_t> Open, Weighed;
        // Current once the flood reached the block, Current - 1 while it is only weighed ahead.
        std::vector<uint32_t> Stamps;
        uint32_t Current = 0;
        // A bit a block: those the last flood reached (Reached), weighed ahead (WasAhead),
        // and those this one weighs ahead; the mesh and vertex count they were of.
        std::vector<uint64_t> Reached, Ahead, WasAhead;
        const KVX_Mesh* ReachedMesh = nullptr;
        uint32_t ReachedID = 0;
        size_t ReachedCount = 0;
        // True when the last flood's blocks are of this mesh: they are then in Ahead.
        bool Begin(const KVX_Mesh& mesh, size_t vertices)
        {
            const size_t blocks = (vertices >> BlockShift) + 1, words = blocks / 64 + 1;
            const bool again = ReachedMesh == &mesh && ReachedID == mesh.GetID() && ReachedCount == vertices;
            Current += 2;
            if (!again || Current < 2) {
                if (Weights.size() < vertices) Weights.resize(vertices);
                Open.assign(blocks, ~uint64_t(0));
                Weighed.assign(blocks, 0);
                Stamps.assign(blocks, 0);
                Reached.assign(words, 0);
                WasAhead.assign(words, 0);
                Current = 2;
            } else {
                // Those weighed ahead last time that its flood did not reach are open again.
                for (size_t w = 0; w < words; ++w)
                    for (uint64_t word = WasAhead[w] & ~Reached[w]; word; word &= word - 1)
                        Open[w * 64 + size_t(__builtin_ctzll(word))] = ~uint64_t(0);
            }
            Ahead.swap(Reached);
            Ahead.resize(words, 0);
            WasAhead = Ahead;
            Reached.assign(words, 0);
            ReachedMesh = &mesh;
            ReachedID = mesh.GetID();
            ReachedCount = vertices;
            return again;
        }
    };
    // One flood at a time, on the thread of the window.
    static Blocks& Storage()
    {
        static Blocks blocks;
        return blocks;
    }
    // Out of the flood's loop: it runs once for many calls of Take.
    [[gnu::noinline]] void ReachBlock(size_t block) const
    {
        if (Stamps[block] != Stamp - 1) WeighBlock(block);
        Stamps[block] = Stamp;
        Store.Reached[block / 64] |= uint64_t(1) << (block % 64);
    }
    void WeighBlock(size_t block) const
    {
        const size_t first = block << BlockShift;
        const size_t count = first < WeighCount ? std::min(WeighCount, first + BlockSize) - first : 0;
        Weigher.WeighRun(first, count, Open[block], Weighed[block], Weights + first);
    }
    // The blocks in Ahead in index order, each next one asked for while this one is weighed.
    void WeighAhead() const
    {
        const size_t blocks = (Count + BlockSize - 1) >> BlockShift;
        size_t next = FirstAhead(0, blocks);
        while (next < blocks) {
            const size_t block = next;
            next = FirstAhead(block + 1, blocks);
            if (next < blocks && (next << BlockShift) < WeighCount)
                Weigher.Prefetch(next << BlockShift, std::min(BlockSize, WeighCount - (next << BlockShift)));
            WeighBlock(block);
            Stamps[block] = Stamp - 1;
        }
    }
    // The first block from from in Ahead; end when none.
    size_t FirstAhead(size_t from, size_t end) const
    {
        const std::vector<uint64_t>& ahead = Store.Ahead;
        for (size_t w = from / 64; w * 64 < end; ++w) {
            uint64_t word = ahead[w];
            if (w == from / 64) word &= ~uint64_t(0) << (from % 64);
            if (word) return std::min(end, w * 64 + size_t(__builtin_ctzll(word)));
        }
        return end;
    }

    VertexWeigher Weigher;
    Blocks& Store;
    // The mesh's vertices, which the blocks cover, and those of them with a position.
    size_t Count, WeighCount;
    float* Weights = nullptr;
    uint64_t* Open = nullptr;
    uint64_t* Weighed = nullptr;
    uint32_t* Stamps = nullptr;
    uint32_t Stamp = 0;
};

} // namespace brush_v4

// ==== construction and options ====

KVX_Brush_V4::KVX_Brush_V4()
{
    BehaviourFlags |= HonoursAngleFade | MirrorPaintingAllowed | SymmetryAware;
}

KVX_Brush_V4::~KVX_Brush_V4() = default;

KVX_StrokeContext* KVX_Brush_V4::GetContext()
{
    KVX_WorkerManager* managers = GetManagers();
    return managers && managers->CullingManager ? managers->CullingManager->GetStrokeContext() : nullptr;
}

void KVX_Brush_V4::CreateParameters()
{
    namespace b = brush_v4;
    const bool whole = IsWholeSelectionMode();
    KVX_Parameter* size =
        AddPercentParameter(UIText(b::SizeTextID), UIText(b::SizeHelpTextID), GetSizePtr(), 0.01f, 1.0f);
    size->ReshapeBrushAfterChange = 1;
    size->Enabled = !whole;
    AddPercentParameter(UIText(b::StrengthTextID), UIText(b::StrengthHelpTextID), GetStrengthPtr(), 0.001f, 1.0f);
    AddPercentParameter(UIText(b::HardnessTextID), UIText(b::HardnessHelpTextID), GetHardnessPtr(), 0.0f, 1.0f)
        ->Enabled = !whole;
}

bool KVX_Brush_V4::SnapsToClosestVertex() const
{
    const KVX_Application* app = GetApplication();
    return SupportsSnapToClosestVertex() && app && app->SnapToClosestVertex;
}

// ==== culling ====

bool KVX_Brush_V4::UsesBrushV4Stroke() const
{
    const KVX_StrokeContext* context = GetContext();
    KVX_WorkerManager* managers = GetManagers();
    return context && context->SurfaceAlignedTip && managers && managers->CullingManager &&
           managers->CullingManager->GetCullingMethod() == 2;
}

bool KVX_Brush_V4::UsesCulling() const
{
    const int32_t method = GetCullingMethod();
    return method == 3 || method == 4;
}

int32_t KVX_Brush_V4::GetCullingMethod() const
{
    KVX_WorkerManager* managers = GetManagers();
    return AllowedCullingMethod(
        managers && managers->CullingManager ? managers->CullingManager->GetRequestedCullingMethod() : 0);
}

// ==== pointer ====

void KVX_Brush_V4::EnterPass()
{
    CurrentPass = MirrorPassActive ? std::min(CurrentPass + 1, PassCount - 1) : 0;
}

bool KVX_Brush_V4::OnMouse(KVX_Mesh* mesh, KVX_Viewport* viewport, int32_t button, int32_t state, float x, float y)
{
    if (!KVX_Tool::OnMouse(mesh, viewport, button, state, x, y)) return false;
    if (button != 0) return true;
    if (state == 0) {
        EnterPass();
        if (CurrentPass == 0) {
            Press(mesh, viewport, x, y);
        } else if (StrokeRunning) {
            // A mirror copy of the press: the stroke was reset by its own press.
            LastPoint = MirrorPressPoint = {x, y};
            Iterate(mesh, viewport);
        }
    } else if (state == 1 && !MirrorPassActive && StrokeRunning) {
        // The copies' releases find the stroke ended: its release finished every pass.
        StrokeRunning = 0;
        OnStrokeEnd(mesh, viewport);
        StrokeTableHolds.clear();
    }
    return true;
}

void KVX_Brush_V4::Press(KVX_Mesh* mesh, KVX_Viewport* viewport, float x, float y)
{
    KVX_StrokeContext* context = GetContext();
    if (context) context->CaptureProjection(false, 0.0f, 0.0f);
    KVX_Mesh::GetAffectedLists().VertexCount = 0;
    const std::deque<KVX_Mesh*> meshes = brush_v4::SceneMeshes();
    StrokeTableHolds.clear();
    for (KVX_Mesh* m : meshes) {
        m->SetBoolProperty(TouchedProperty, false);
        StrokeTableHolds.emplace_back(*m);
    }
    if (context) {
        context->SetSeed(nullptr, -1, nullptr);
        context->ResetIterationCount();
        for (KVX_StrokeSeed& seed : Seeds) context->SaveSeed(seed);
    }
    for (std::vector<KeptEntry>& kept : KeptEntries) kept.clear();
    for (StrokeFloodCorners& corners : FloodCorners) corners.Drop();
    for (KVX_Mesh* m : meshes) m->BeginMarkPass(0);
    OnStrokeStart();
    LastPoint = MirrorPressPoint = {x, y};
    StrokeRunning = 1;
    Iterate(mesh, viewport);
}

bool KVX_Brush_V4::OnMotion(KVX_Mesh* mesh, KVX_Viewport* viewport, float x, float y)
{
    if (!KVX_Tool::OnMotion(mesh, viewport, x, y)) return false;
    if (!StrokeRunning) return false;
    EnterPass();
    LastPoint = {x, y};
    Iterate(mesh, viewport);
    MirrorPressPoint = {x, y};
    return true;
}

// ==== iteration ====

void KVX_Brush_V4::Iterate(KVX_Mesh*, KVX_Viewport* viewport)
{
    TWEMStopwatch watch;
    watch.Start();
    KVX_StrokeContext* context = GetContext();
    KVX_Viewport* current = brush_v4::CurrentViewport(viewport);
    if (!context || !current) return;
    // Each pass goes on from its own seed; between events the context holds the stroke's.
    context->RestoreSeed(Seeds[CurrentPass]);
    context->SetupTip(this);
    const float x = LastPoint.x, y = LastPoint.y;
    const int32_t method = GetCullingMethod();
    IterationCullingMethod = method;
    IterationTouched = 0;
    if (UsesCulling()) {
        KVX_WorkerManager* managers = GetManagers();
        if (managers && managers->CullingManager) managers->CullingManager->EnsureCullingDone();
    }
    if (method == 2) {
        PickAndFlood(current, x, y);
        if (KVX_Mesh* mesh = context->GetMesh()) {
            WeighGathered(mesh);
            CollectAffected(mesh);
            ApplyAffected(mesh, current);
            RefreshAffected(mesh, current);
        }
    } else if (method >= 0 && method <= 4) {
        GatherByBox(current, x, y, method);
    }
    // Past its application the list is anybody's.
    FloodListMesh = nullptr;
    // The view the stroke is in shows the change at once; the others follow at the release.
    if (IterationTouched)
        if (KVX_ViewportManager* views = brush_v4::Views()) views->RedrawViewport(current);
    context->CountIteration();
    context->SaveSeed(Seeds[CurrentPass]);
    if (CurrentPass != 0) context->RestoreSeed(Seeds[0]);
    watch.Stop();
    WEMSystem().ShowToolText("AAA- Time for chisel iteration is %.3f", watch.Elapsed());
}

// ==== gathering ====

bool KVX_Brush_V4::IsMirrorInForce(KVX_Mesh* mesh)
{
    KVX_WorkerManager* managers = GetManagers();
    KVX_SymmetryManager* symmetry = managers ? managers->SymmetryManager : nullptr;
    if (!mesh || !symmetry || !symmetry->IsSymmetryActive(mesh)) return false;
    // The pairs are made valid and the master side chosen before any map is read.
    symmetry->UpdateMeshSymmetry(mesh);
    return mesh->GetActiveVertexMirrorMap1() && mesh->GetActiveVertexMirrorMap2();
}

bool KVX_Brush_V4::PickAndFlood(KVX_Viewport* viewport, float x, float y)
{
    KVX_StrokeContext* context = GetContext();
    FloodListMesh = nullptr;
    if (!context || !viewport) return true;
    IterationCullingMethod = GetCullingMethod();
    if (AllowsStickySelection() && WEMSystem().IsShiftDown() && context->GetMesh()) {
        WEMSystem().ShowToolText("%s", "*** STICKY SELECTION ****");
        // The entries this pass gathered, without what a subclass appended to them since.
        KVX_Mesh* mesh = context->GetMesh();
        mesh->PrepareAffectedBuffers();
        KVX_Mesh::AffectedLists& lists = KVX_Mesh::GetAffectedLists();
        for (const KeptEntry& entry : KeptEntries[CurrentPass])
            if (!lists.AddVertex(entry.Vertex, entry.Weight)) break;
        return true;
    }
    KVX_ViewportManager* views = brush_v4::Views();
    KVX_MeshRoot* root = nullptr;
    int32_t polygon = -1;
    float hit[3] = {};
    if (views && views->FindClosestPolygon(viewport, root, polygon, x, y, 1, 1, hit)) {
        if (auto* picked = dynamic_cast<KVX_Mesh*>(root)) {
            float world[3];
            viewport->ViewportToWorld(hit, world);
            // The first surface hit binds the stroke to its mesh.
            KVX_Mesh* bound = context->GetMesh();
            if (!bound || bound == picked) context->SetSeed(picked, polygon, world);
            context->CaptureProjection(UsesBrushV4Stroke(), x, y);
        }
    }
    if (KVX_Mesh* mesh = context->GetMesh()) {
        SymmetryActive = IsMirrorInForce(mesh);
        mesh->PrepareAffectedBuffers();
        PrepareMesh(mesh);
        // Within a stroke the mesh's polygons stay as they are: its corners are read flat.
        StrokeFloodCorners& corners = FloodCorners[CurrentPass];
        const StrokeFloodCorners* flat = StrokeRunning && corners.Prepare(*mesh) ? &corners : nullptr;
        FloodStrokeSurface(*context, *mesh, flat,
                           brush_v4::BlockVertexWeigher(*context, *mesh, SymmetryActive, IterationCullingMethod == 2));
        const KVX_Mesh::AffectedLists& lists = KVX_Mesh::GetAffectedLists();
        FloodListMesh = mesh;
        FloodListEntries = lists.Vertices;
        FloodListCount = lists.VertexCount;
    }
    return true;
}

bool KVX_Brush_V4::ListIsTheFloodOf(const KVX_Mesh& mesh) const
{
    // Between the flood and the end of its iteration the list only grows.
    const KVX_Mesh::AffectedLists& lists = KVX_Mesh::GetAffectedLists();
    return FloodListMesh == &mesh && FloodListEntries == lists.Vertices && FloodListCount == lists.VertexCount;
}

const StrokeFloodCorners* KVX_Brush_V4::StrokeCornersOf(const KVX_Mesh& mesh) const
{
    const StrokeFloodCorners& corners = FloodCorners[CurrentPass];
    return StrokeRunning && corners.IsOf(mesh) ? &corners : nullptr;
}

void KVX_Brush_V4::GatherByBox(KVX_Viewport* viewport, float x, float y, int32_t method)
{
    FloodListMesh = nullptr;
    KVX_StrokeContext* context = GetContext();
    context->CaptureProjection(UsesBrushV4Stroke(), x, y);
    const float s = context->Size;
    const float a = viewport->Aspect > 0.0f ? viewport->Aspect : 1.0f;
    const float boxMin[3] = {x - s, y - s / a, 0.0f}, boxMax[3] = {x + s, y + s / a, 0.0f};
    KVX_VertexWeightManager* weights = brush_v4::Weights();
    for (KVX_Mesh* mesh : brush_v4::SceneMeshes()) {
        if (weights) weights->SelectMesh(mesh);
        mesh->PrepareAffectedBuffers();
        // Decided for this mesh before its gathering: a plain mesh after a symmetric one
        // has no master test, a symmetric one after a plain one has it.
        SymmetryActive = IsMirrorInForce(mesh);
        GatherBoxOf(mesh, viewport, x, y, method, boxMin, boxMax);
        CollectAffected(mesh);
        ApplyAffected(mesh, viewport);
        RefreshAffected(mesh, viewport);
    }
}

void KVX_Brush_V4::GatherBoxOf(KVX_Mesh* mesh, KVX_Viewport* viewport, float, float, int32_t method,
                               const float* boxMin, const float* boxMax)
{
    KVX_StrokeContext* context = GetContext();
    if (!context || !mesh) return;
    const int32_t* master = SymmetryActive ? mesh->GetActiveVertexMirrorMap1() : nullptr;
    const TWEMBucketTable& table = brush_v4::VertexPolygons(*mesh);
    const float* normals = mesh->GetPolygonNormals().GetData();
    const int32_t normalCount = normals ? int32_t(mesh->GetPolygonNormals().GetCount()) : 0;
    KVX_OctreeVertexQuery query;
    query.Setup(mesh, viewport);
    query.AddRegion(boxMin, boxMax, true);
    const brush_v4::VertexWeigher weigh(*context, *mesh, SymmetryActive, IterationCullingMethod == 2);
    int32_t v = -1;
    for (bool more = query.First(v); more; more = query.Next(v)) {
        if (master && master[v] != v) continue;
        if (method == 1 && !brush_v4::FacesViewer(table, normals, normalCount, v, context->ViewDirection)) continue;
        weigh(v);
    }
}

bool KVX_Brush_V4::WeighVertex(KVX_StrokeContext* context, KVX_Mesh* mesh, KVX_Viewport*, KVX_Brush_V4* tool, float,
                               float, int32_t vertex)
{
    if (!context || !mesh || vertex < 0) return false;
    return brush_v4::VertexWeigher(*context, *mesh, tool && tool->SymmetryActive,
                                   tool && tool->IterationCullingMethod == 2)(vertex);
}

void KVX_Brush_V4::CollectAffected(KVX_Mesh* mesh)
{
    if (!mesh) return;
    KVX_Mesh* base = mesh->GetBaseMesh() ? mesh->GetBaseMesh() : mesh;
    SymmetryActive = IsMirrorInForce(base);
    if (KVX_Mesh::GetAffectedLists().VertexCount > 0) {
        base->SetBoolProperty(TouchedProperty, true);
        IterationTouched = 1;
    }
}

// ==== weights ====

void KVX_Brush_V4::WeighGathered(KVX_Mesh* mesh)
{
    KVX_Mesh::AffectedLists& lists = KVX_Mesh::GetAffectedLists();
    if (UsesVertexWeights()) {
        // The stroke's mesh: the weights must come from, and be computed into, its map.
        if (KVX_VertexWeightManager* weights = brush_v4::Weights()) {
            weights->SelectMesh(mesh);
            // The map and its marks are read in the flood's order, not in index order: what
            // an entry reads is asked for ahead.
            const KVX_VertexMap1D* map = weights->GetCurrentMap();
            const float* values = map ? map->GetData() : nullptr;
            const size_t valueCount = values ? map->GetCount() : 0;
            const KVX_MeshRoot::VertexMarkView marks = mesh->GetVertexMarkView(KVX_VertexWeightManager::WeightMarkPass);
            for (int32_t i = lists.VertexCount - 1; i >= 0; --i) {
                if (i >= StrokePrefetchDistance) {
                    // A negative vertex turns into an index no array reaches.
                    const size_t ahead = size_t(uint32_t(lists.Vertices[i - StrokePrefetchDistance].Vertex));
                    if (ahead < valueCount) __builtin_prefetch(values + ahead);
                    if (ahead < marks.Count) __builtin_prefetch(marks.Marks + ahead);
                }
                lists.Vertices[i].Weight *= weights->GetVertexWeight(mesh, lists.Vertices[i].Vertex);
            }
        }
    }
    KVX_WorkerManager* managers = GetManagers();
    if (managers && managers->ToolManager && managers->ToolManager->ExtraSoftBrushStrokes) SoftenWeights(mesh);
    std::vector<KeptEntry>& kept = KeptEntries[CurrentPass];
    kept.resize(size_t(lists.VertexCount));
    for (int32_t i = 0; i < lists.VertexCount; ++i)
        kept[size_t(i)] = {lists.Vertices[i].Vertex, lists.Vertices[i].Weight};
}

// new(v) = (sum of old(c) over the marked corners c of v's polygons) / (corners visited).
void KVX_Brush_V4::SoftenWeights(KVX_Mesh* mesh)
{
    KVX_Mesh::AffectedLists& lists = KVX_Mesh::GetAffectedLists();
    if (lists.VertexCount == 0) return;
    const int32_t n = mesh->GetVCount();
    if (SoftScratch.size() < 2 * size_t(n)) SoftScratch.resize(2 * size_t(n));
    float* values = SoftScratch.data(); // old at 2v, new at 2v + 1
    mesh->BeginMarkPass(1);
    const KVX_MeshRoot::VertexMarkView marks = mesh->GetVertexMarkView(1);
    if (marks.Count < size_t(n)) return;
    for (int32_t i = 0; i < lists.VertexCount; ++i) {
        const int32_t v = lists.Vertices[i].Vertex;
        marks.Marks[v] = marks.Stamp;
        values[2 * size_t(v)] = values[2 * size_t(v) + 1] = lists.Vertices[i].Weight;
    }
    brush_v4::VertexPolygons(*mesh);
    for (int32_t i = lists.VertexCount - 1; i >= 0; --i) {
        const int32_t v = lists.Vertices[i].Vertex;
        float sum = 0.0f;
        int32_t divisor = 0;
        ForEachCornerAround(*mesh, v, [&](int32_t corner) {
            ++divisor;
            if (corner >= 0 && marks.Marks[corner] == marks.Stamp) sum += values[2 * size_t(corner)];
        });
        if (divisor > 0) values[2 * size_t(v) + 1] = sum / float(divisor);
    }
    for (int32_t i = 0; i < lists.VertexCount; ++i)
        lists.Vertices[i].Weight = values[2 * size_t(lists.Vertices[i].Vertex) + 1];
}

// ==== release ====

void KVX_Brush_V4::OnStrokeEnd(KVX_Mesh*, KVX_Viewport* viewport)
{
    const int32_t method = GetCullingMethod();
    KVX_StrokeContext* context = GetContext();
    if (method == 2) {
        KVX_Viewport* current = brush_v4::CurrentViewport(viewport);
        CurrentPass = 0;
        if (context && current) {
            context->RestoreSeed(Seeds[0]);
            PickAndFlood(current, LastPoint.x, LastPoint.y);
            FloodListMesh = nullptr;
            context->SaveSeed(Seeds[0]);
        }
        // The stroke's mesh, and those its mirror copies flooded, each once.
        std::vector<KVX_Mesh*> finished;
        for (const KVX_StrokeSeed& seed : Seeds) {
            KVX_Mesh* mesh = seed.Mesh && GetThingyAs<KVX_Mesh>(seed.MeshID) == seed.Mesh ? seed.Mesh : nullptr;
            KVX_Mesh* base = mesh && mesh->GetBaseMesh() ? mesh->GetBaseMesh() : mesh;
            if (!base || std::find(finished.begin(), finished.end(), base) != finished.end()) continue;
            finished.push_back(base);
            if (base->GetBoolProperty(TouchedProperty)) FinishMesh(base);
        }
    } else if (method >= 0 && method <= 4) {
        for (KVX_Mesh* mesh : brush_v4::SceneMeshes())
            if (mesh->GetBoolProperty(TouchedProperty)) FinishMesh(mesh);
    }
    KVX_WorkerManager* managers = GetManagers();
    if (!managers) return;
    if (!ReleaseStalesDisplayLists()) {
        if (managers->ViewportManager) managers->ViewportManager->RequestRedrawAll(2);
    } else if (managers->ObjectManager) {
        managers->ObjectManager->InvalidateDisplayLists();
    }
}

// ==== refresh ====

void KVX_Brush_V4::RefreshAffected(KVX_Mesh* mesh, KVX_Viewport*)
{
    if (mesh) RefreshAffectedOctreeNodes(*mesh, false);
}

namespace brush_v4 {

using OctreeNode = TWEMOctreeNode<int>;

// Widens [min, max] to hold p; true when it had to.
[[gnu::noinline, gnu::cold]] bool GrowBox(float* min, float* max, const float* p)
{
    bool grew = false;
    for (int a = 0; a < 3; ++a) {
        if (p[a] < min[a]) min[a] = p[a], grew = true;
        if (p[a] > max[a]) max[a] = p[a], grew = true;
    }
    return grew;
}

// GrowBox of a node's box, p's lanes in q. Most moved vertices and normals stay inside:
// one packed test says so. The node's fields after each corner keep the four-lane loads in
// the node; the fourth lane is not looked at.
inline bool GrowNodeBox(float (&min)[3], float (&max)[3], __m128 q, const float* p)
{
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
    static_assert(offsetof(OctreeNode, TightMax) == offsetof(OctreeNode, TightMin) + 3 * sizeof(float) &&
                      offsetof(OctreeNode, CellMin) == offsetof(OctreeNode, TightMax) + 3 * sizeof(float) &&
                      offsetof(OctreeNode, NormalMax) == offsetof(OctreeNode, NormalMin) + 3 * sizeof(float) &&
                      offsetof(OctreeNode, Reserved1) == offsetof(OctreeNode, NormalMax) + 3 * sizeof(float),
                  "GrowNodeBox: each corner of a node's box is followed by another float of the node");
#pragma GCC diagnostic pop
    const __m128 below = _mm_cmplt_ps(q, _mm_loadu_ps(min)), above = _mm_cmpgt_ps(q, _mm_loadu_ps(max));
    if (!(_mm_movemask_ps(_mm_or_ps(below, above)) & 7)) return false;
    return GrowBox(min, max, p);
}

// The iteration's stamp of each leaf, by leaf number: a leaf is done once it carries the
// iteration's stamp. The stamps only grow, so a stamp left by another mesh's tree never
// equals the current one.
struct LeafStamps {
    std::vector<uint32_t> Stamps;
    uint32_t Current = 0;
    std::vector<OctreeNode*> DoneAncestors;

    void Begin(size_t leafCount)
    {
        if (Stamps.size() < leafCount) Stamps.resize(leafCount, 0);
        if (++Current == 0) {
            std::fill(Stamps.begin(), Stamps.end(), 0);
            Current = 1;
        }
        DoneAncestors.clear();
    }
    bool FirstAncestor(OctreeNode* node)
    {
        if (std::find(DoneAncestors.begin(), DoneAncestors.end(), node) != DoneAncestors.end()) return false;
        DoneAncestors.push_back(node);
        return true;
    }
};

LeafStamps& Stamps()
{
    static LeafStamps stamps;
    return stamps;
}

// The display lists of the leaf's ancestors, each once in the iteration.
void DeleteAncestorLists(LeafStamps& stamps, OctreeNode* leaf, bool forDamage)
{
    for (OctreeNode* node = leaf->Parent; node; node = node->Parent)
        if (stamps.FirstAncestor(node)) {
            if (forDamage) node->DropDisplayListForDamage();
            else node->DeleteDisplayList();
        }
}

// The places of the affected vertices before they moved, by the positions they were read from.
struct PlacesBeforeMove {
    const float* Positions = nullptr;
    float Min[3], Max[3];
};

PlacesBeforeMove& PendingPlaces()
{
    static PlacesBeforeMove places;
    return places;
}

// Normals waiting for their scaling to unit length, made a few hundred at a time so that
// the square roots of one batch overlap.
struct NormalBatch {
    std::vector<double> X, Y, Z;
    std::vector<float*> Out;
    size_t Count = 0;

    // Room for n more.
    void Reserve(size_t n)
    {
        if (X.size() < Count + n) Grow(Count + n);
    }
    [[gnu::noinline]] void Grow(size_t least)
    {
        const size_t size = std::max(least, 2 * X.size());
        X.resize(size), Y.resize(size), Z.resize(size), Out.resize(size);
    }
    void Add(const double* n, float* out)
    {
        X[Count] = n[0], Y[Count] = n[1], Z[Count] = n[2];
        Out[Count++] = out;
    }
    void Store()
    {
        mesh_normals::StoreUnits(X.data(), Y.data(), Z.data(), Out.data(), Count);
        Count = 0;
    }
};

// A batch's arrays in locals while a loop fills it: a store through the batch's own members
// would have every pointer the loop holds read again. Room is reserved before.
struct NormalBatchFill {
    double *X, *Y, *Z;
    float** Out;
    size_t Count;
    explicit NormalBatchFill(NormalBatch& batch)
        : X(batch.X.data()), Y(batch.Y.data()), Z(batch.Z.data()), Out(batch.Out.data()), Count(batch.Count)
    {
    }
    void Add(const double* n, float* out)
    {
        X[Count] = n[0], Y[Count] = n[1], Z[Count] = n[2];
        Out[Count++] = out;
    }
};

// What the walk that makes the normals keeps between its batches.
struct RefreshBatches {
    NormalBatch Polygons, Vertices;
    // The leaves to grow by a polygon's new normal, in the order of the polygons' meeting:
    // the first GrowthCount.
    std::vector<std::pair<OctreeNode*, int32_t>> NormalGrowth;
    size_t GrowthCount = 0;
    // The polygons whose corners widen the change's box, in the order of their meeting.
    std::vector<int32_t> BoxPolygons;
    // The batch's polygons met first, in the order of their meeting: the first FirstCount.
    std::vector<int32_t> Firsts;
    size_t FirstCount = 0;
    // The leaves whose lists the first meetings drop, in the order of their meeting.
    std::vector<OctreeNode*> Drops;
};

RefreshBatches& Batches()
{
    static RefreshBatches batches;
    return batches;
}

// Grows the node and its ancestors to hold the position p, or the normal n; a parent holds
// its children, so the walk stops at the first node that held it.
inline void GrowPositionChain(OctreeNode* node, __m128 q, const float* p)
{
    for (; node && GrowNodeBox(node->TightMin, node->TightMax, q, p); node = node->Parent) {
    }
}
inline void GrowPositionChain(OctreeNode* node, const float* p)
{
    GrowPositionChain(node, StrokePackedBox::Load(p), p);
}
inline void GrowNormalChain(OctreeNode* node, const float* n)
{
    const __m128 q = StrokePackedBox::Load(n);
    for (; node && GrowNodeBox(node->NormalMin, node->NormalMax, q, n); node = node->Parent) {
    }
}

// Calls fn with a reader of the mesh's corners as GetPolygonVertex gives them: from flat
// (the stroke's corners of the mesh) when given, from the records view, or for a mesh
// without records through its operation table.
struct TableCornerReader {
    const KVX_Mesh* Mesh;
    int32_t CornerCount(int32_t p) const { return Mesh->GetPolygonCornerCount(p); }
    int32_t Vertex(int32_t p, int32_t c) const { return Mesh->GetPolygonVertex(p, c); }
};
struct FlatCornerReader {
    const int32_t* Starts;
    const int32_t* Vertices;
    const TWEMVertexRecord* Weld; // null unless welded
    int32_t WeldCount;
    int32_t CornerCount(int32_t p) const { return Starts[p + 1] - Starts[p]; }
    int32_t Vertex(int32_t p, int32_t c) const
    {
        const int32_t stored = Vertices[Starts[p] + c];
        return (Weld && stored >= 0 && stored < WeldCount) ? Weld[stored].WeldMaster : stored;
    }
};
// The flat corners of a mesh of quads only, unwelded: polygon p's corners start at 4 p, so
// no start is read before them.
struct QuadCornerReader {
    const int32_t* Vertices;
    int32_t CornerCount(int32_t) const { return 4; }
    int32_t Vertex(int32_t p, int32_t c) const { return Vertices[4 * size_t(p) + size_t(c)]; }
};
// fn(vertex) for each corner of p in order, as reader.Vertex gives them.
template <class Reader, class Fn>
inline void EachCornerVertex(const Reader& reader, int32_t p, Fn&& fn)
{
    for (int32_t c = 0, count = reader.CornerCount(p); c < count; ++c) fn(reader.Vertex(p, c));
}
// The flat corners run over as one range, the weld asked once per polygon.
template <class Fn>
inline void EachCornerVertex(const FlatCornerReader& reader, int32_t p, Fn&& fn)
{
    if (reader.Weld) {
        for (int32_t c = 0, count = reader.CornerCount(p); c < count; ++c) fn(reader.Vertex(p, c));
        return;
    }
    const int32_t* corner = reader.Vertices + reader.Starts[p];
    const int32_t* end = reader.Vertices + reader.Starts[p + 1];
    if (end - corner == 4) {
        fn(corner[0]);
        fn(corner[1]);
        fn(corner[2]);
        fn(corner[3]);
        return;
    }
    for (; corner < end; ++corner) fn(*corner);
}
template <class Fn>
inline void EachCornerVertex(const QuadCornerReader& reader, int32_t p, Fn&& fn)
{
    const int32_t* corner = reader.Vertices + 4 * size_t(p);
    fn(corner[0]);
    fn(corner[1]);
    fn(corner[2]);
    fn(corner[3]);
}
// SumFanNormal of polygon p as reader gives its corners.
template <class Reader>
inline void SumPolygonFanNormal(double* sum, const Reader& reader, int32_t p, const float* positions,
                                int32_t positionCount)
{
    mesh_normals::SumFanNormal(
        sum, reader.CornerCount(p), [&](int32_t c) { return reader.Vertex(p, c); }, positions, positionCount);
}
inline void SumPolygonFanNormal(double* sum, const FlatCornerReader& reader, int32_t p, const float* positions,
                                int32_t positionCount)
{
    if (reader.Weld) {
        SumPolygonFanNormal<FlatCornerReader>(sum, reader, p, positions, positionCount);
        return;
    }
    const int32_t* corners = reader.Vertices + reader.Starts[p];
    const auto vertexOf = [corners](int32_t c) { return corners[c]; };
    // Quads, most of a sculpted mesh, with the fan's loop unrolled.
    if (const int32_t count = reader.CornerCount(p); count == 4)
        mesh_normals::SumFanNormal(sum, 4, vertexOf, positions, positionCount);
    else mesh_normals::SumFanNormal(sum, count, vertexOf, positions, positionCount);
}
inline void SumPolygonFanNormal(double* sum, const QuadCornerReader& reader, int32_t p, const float* positions,
                                int32_t positionCount)
{
    const int32_t* corners = reader.Vertices + 4 * size_t(p);
    mesh_normals::SumFanNormal(sum, 4, [corners](int32_t c) { return corners[c]; }, positions, positionCount);
}
// The fan sums of the count polygons from polygons on that lie below limit, each added to
// sums bound for its normal in normals, in the list's order.
template <class Reader>
inline void SumFanNormalsOf(const Reader& reader, const int32_t* polygons, size_t count, int32_t limit,
                            const float* positions, int32_t positionCount, NormalBatchFill& sums, float* normals)
{
    for (size_t i = 0; i < count; ++i) {
        const int32_t p = polygons[i];
        if (p >= limit) continue;
        double sum[3];
        SumPolygonFanNormal(sum, reader, p, positions, positionCount);
        sums.Add(sum, normals + 3 * size_t(p));
    }
}
// Polygon p's corners when it is a quad whose stored corners are the ones read, else null.
inline const int32_t* QuadCornersOf(const QuadCornerReader& reader, int32_t p)
{
    return reader.Vertices + 4 * size_t(p);
}
inline const int32_t* QuadCornersOf(const FlatCornerReader& reader, int32_t p)
{
    const int32_t start = reader.Starts[p];
    return !reader.Weld && reader.Starts[p + 1] - start == 4 ? reader.Vertices + start : nullptr;
}
// SumFanNormalsOf with the quads two at a time; other polygons, and a pair with a corner
// that has no position, one by one. Each normal is its own, so the order in the batch does
// not matter.
template <class Reader>
inline void SumFanNormalsInPairs(const Reader& reader, const int32_t* polygons, size_t count, int32_t limit,
                                 const float* positions, int32_t positionCount, NormalBatchFill& sums, float* normals)
{
    const uint32_t present = uint32_t(std::max(positionCount, 0));
    const auto placed = [present](const int32_t* c) {
        return (uint32_t(c[0]) < present) & (uint32_t(c[1]) < present) & (uint32_t(c[2]) < present) &
               (uint32_t(c[3]) < present);
    };
    const auto one = [&](int32_t p) {
        double sum[3];
        SumPolygonFanNormal(sum, reader, p, positions, positionCount);
        sums.Add(sum, normals + 3 * size_t(p));
    };
    int32_t held = -1;
    const int32_t* heldCorners = nullptr;
    for (size_t i = 0; i < count; ++i) {
        const int32_t p = polygons[i];
        if (p >= limit) continue;
        const int32_t* corners = QuadCornersOf(reader, p);
        if (!corners) {
            one(p);
            continue;
        }
        if (held < 0) {
            held = p, heldCorners = corners;
            continue;
        }
        if (placed(heldCorners) && placed(corners)) {
            double na[3], nb[3];
            mesh_normals::SumQuadFanNormalPair(na, nb, heldCorners, corners, positions);
            sums.Add(na, normals + 3 * size_t(held));
            sums.Add(nb, normals + 3 * size_t(p));
        } else {
            one(held);
            one(p);
        }
        held = -1;
    }
    if (held >= 0) one(held);
}
inline void SumFanNormalsOf(const QuadCornerReader& reader, const int32_t* polygons, size_t count, int32_t limit,
                            const float* positions, int32_t positionCount, NormalBatchFill& sums, float* normals)
{
    SumFanNormalsInPairs(reader, polygons, count, limit, positions, positionCount, sums, normals);
}
inline void SumFanNormalsOf(const FlatCornerReader& reader, const int32_t* polygons, size_t count, int32_t limit,
                            const float* positions, int32_t positionCount, NormalBatchFill& sums, float* normals)
{
    SumFanNormalsInPairs(reader, polygons, count, limit, positions, positionCount, sums, normals);
}
// Asks for the corner positions of the count polygons from polygons on, ahead of a loop
// that reads them: that loop waits on each polygon's corners then their positions, while
// this short one keeps many of those loads in flight. Only the flat corners are asked for.
template <class Reader>
inline void PrefetchCornerPositions(const Reader&, const int32_t*, size_t, const float*, int32_t)
{
}
inline void PrefetchCornerPositions(const QuadCornerReader& reader, const int32_t* polygons, size_t count,
                                    const float* positions, int32_t positionCount)
{
    if (!positions) return;
    const uint32_t limit = uint32_t(std::max(positionCount, 0));
    for (size_t i = 0; i < count; ++i)
        EachCornerVertex(reader, polygons[i], [&](int32_t corner) {
            if (uint32_t(corner) < limit) __builtin_prefetch(positions + 3 * size_t(corner));
        });
}
inline void PrefetchCornerPositions(const FlatCornerReader& reader, const int32_t* polygons, size_t count,
                                    const float* positions, int32_t positionCount)
{
    if (reader.Weld || !positions) return;
    const uint32_t limit = uint32_t(std::max(positionCount, 0));
    const int32_t* const starts = reader.Starts;
    const int32_t* const vertices = reader.Vertices;
    for (size_t i = 0; i < count; ++i) {
        const int32_t p = polygons[i];
        for (const int32_t* c = vertices + starts[p], *end = vertices + starts[p + 1]; c < end; ++c)
            if (uint32_t(*c) < limit) __builtin_prefetch(positions + 3 * size_t(*c));
    }
}
template <class Fn>
void WithCorners(const KVX_Mesh& mesh, const StrokeFloodCorners* flat, Fn&& fn)
{
    TWEMPolygonRecordView view;
    if (!mesh.GetPolygonRecordView(view)) fn(TableCornerReader{&mesh});
    else if (flat && !view.Welded && flat->UniformCornerCount() == 4) fn(QuadCornerReader{flat->Vertices()});
    else if (flat)
        fn(FlatCornerReader{flat->Starts(), flat->Vertices(), view.Welded ? view.VertexRecords : nullptr,
                            view.VertexRecordCount});
    else fn(view);
}

} // namespace brush_v4

void NoteAffectedPlacesBeforeMove(KVX_Mesh& mesh)
{
    brush_v4::PlacesBeforeMove& places = brush_v4::PendingPlaces();
    const float* positions = mesh.GetWorkingPositions().GetData();
    const int32_t count = mesh.GetVCount();
    if (!positions || int64_t(mesh.GetWorkingPositions().GetCount()) < count) return;
    // Two dabs before one refresh (a mirror pass) widen the same box.
    if (places.Positions != positions) {
        places.Positions = positions;
        std::fill(places.Min, places.Min + 3, std::numeric_limits<float>::infinity());
        std::fill(places.Max, places.Max + 3, -std::numeric_limits<float>::infinity());
    }
    const KVX_Mesh::AffectedLists& lists = KVX_Mesh::GetAffectedLists();
    StrokePackedBox box(places.Min, places.Max);
    const uint32_t limit = uint32_t(std::max(count, 0));
    // The list is in the flood's order, which jumps about the mesh.
    for (int32_t i = 0, listed = lists.VertexCount; i < listed; ++i) {
        if (i + StrokePrefetchDistance < listed) {
            const int32_t ahead = lists.Vertices[i + StrokePrefetchDistance].Vertex;
            if (uint32_t(ahead) < limit) StrokePrefetchVertex(ahead, positions);
        }
        const int32_t v = lists.Vertices[i].Vertex;
        if (uint32_t(v) >= limit) continue;
        box.Take(positions + 3 * size_t(v));
    }
    box.Store(places.Min, places.Max);
}

const std::vector<int32_t>& AffectedVerticesAscending()
{
    // A bit a vertex, all clear between calls: each word is cleared as it is read, so one
    // pass over the list sets them.
    static std::vector<uint64_t> bits;
    static std::vector<int32_t> vertices;
    vertices.clear();
    // A call that ran out of memory leaves every bit clear.
    struct ClearedOnThrow {
        std::vector<uint64_t>& Bits;
        bool Done = false;
        ~ClearedOnThrow()
        {
            if (!Done) std::fill(Bits.begin(), Bits.end(), 0);
        }
    } guard{bits};
    const KVX_Mesh::AffectedLists& lists = KVX_Mesh::GetAffectedLists();
    int32_t low = INT32_MAX, high = -1;
    uint64_t* words = bits.data();
    size_t wordCount = bits.size();
    const auto* const listed = lists.Vertices;
    for (int32_t i = 0, count = lists.VertexCount; i < count; ++i) {
        const int32_t v = listed[i].Vertex;
        if (v < 0) continue;
        const size_t w = size_t(v) / 64;
        if (w >= wordCount) {
            bits.resize(std::max(w + 1, 2 * wordCount), 0);
            words = bits.data(), wordCount = bits.size();
        }
        words[w] |= uint64_t(1) << (v % 64);
        low = std::min(low, v);
        high = std::max(high, v);
    }
    guard.Done = high < 0;
    if (high < 0) return vertices;
    const size_t first = size_t(low) / 64, end = size_t(high) / 64 + 1;
    size_t total = 0;
    for (size_t w = first; w < end; ++w) total += size_t(__builtin_popcountll(bits[w]));
    vertices.resize(total);
    int32_t* out = vertices.data();
    for (size_t w = first; w < end; ++w) {
        for (uint64_t word = bits[w]; word; word &= word - 1) *out++ = int32_t(w * 64) + __builtin_ctzll(word);
        bits[w] = 0;
    }
    guard.Done = true;
    return vertices;
}

void RefreshAffectedOctreeNodes(KVX_Mesh& mesh, bool growBounds)
{
    RefreshAffectedOctreeNodes(mesh, growBounds, AffectedVerticesAscending());
}

namespace brush_v4 {

// RefreshAffectedOctreeNodes; with makeNormals, each polygon around ascending also gets its
// normal at its first meeting, before the growth by it, and each vertex of ascending its
// normal once its polygons are met. False when it could not walk.
bool RefreshOctreeNodes(KVX_Mesh& mesh, bool growBounds, const std::vector<int32_t>& ascending, bool makeNormals,
                        const StrokeFloodCorners* flat)
{
    const KVX_Mesh::AffectedLists& lists = KVX_Mesh::GetAffectedLists();
    const std::vector<OctreeNode*>& leaves = mesh.GetLeaves();
    const int32_t* leafOf = mesh.GetPolygonLeafNumbers();
    if (!leafOf || leaves.empty() || lists.VertexCount == 0) return false;
    LeafStamps& stamps = Stamps();
    stamps.Begin(leaves.size());
    const TWEMBucketTable& table = VertexPolygons(mesh);
    if (!table.Lists) return false;
    const int32_t* flags = mesh.GetPolygonFlags();
    const int32_t polygons = mesh.GetPCount();
    const int32_t vertexCount = mesh.GetVCount();
    const float* positions = mesh.GetWorkingPositions().GetData();
    const int32_t positionCount = positions ? int32_t(mesh.GetWorkingPositions().GetCount()) : 0;
    float* normals = mesh.GetPolygonNormals().GetData();
    const int32_t normalCount = normals ? int32_t(mesh.GetPolygonNormals().GetCount()) : 0;
    const int32_t normalLimit = std::min(polygons, normalCount);
    // Counts as limits of one unsigned comparison each.
    const uint32_t polygonLimit = uint32_t(std::max(polygons, 0)), vertexLimit = uint32_t(std::max(vertexCount, 0));
    float* vertexNormals = makeNormals ? mesh.GetVertexNormals().GetData() : nullptr;
    const int64_t vertexNormalCount = vertexNormals ? int64_t(mesh.GetVertexNormals().GetCount()) : 0;
    // The change's box: the places before the move, and every corner of the polygons around
    // the moved vertices after it.
    PlacesBeforeMove& before = PendingPlaces();
    const bool noted = positions && before.Positions == positions;
    before.Positions = nullptr;
    float damageMin[3] = {}, damageMax[3] = {};
    if (noted) {
        std::copy(before.Min, before.Min + 3, damageMin);
        std::copy(before.Max, before.Max + 3, damageMax);
    }
    // A polygon's first meeting does what is done once per polygon: its normal, the box's
    // corners and the growth by its normal.
    KVX_MeshRoot::VertexMarkView seen;
    const bool marking = growBounds || makeNormals || noted;
    if (marking) {
        mesh.BeginMarkPass(1);
        seen = mesh.GetPolygonMarkView(1);
        if (seen.Count < size_t(polygons)) return false;
    }
    bool dropped = false;
    OctreeNode* const* leafNodes = leaves.data();
    const int32_t leafCount = int32_t(leaves.size());
    uint32_t* leafStamps = stamps.Stamps.data();
    const uint32_t stamp = stamps.Current;
    RefreshBatches& batches = Batches();
    batches.Polygons.Count = batches.Vertices.Count = 0;
    batches.GrowthCount = 0;
    batches.BoxPolygons.clear();
    batches.FirstCount = 0;
    // Apart from the walk, whose calls would keep the box out of registers.
    const auto widenBox = [&](const auto& corners) {
        StrokePackedBox box(damageMin, damageMax);
        for (const int32_t p : batches.BoxPolygons)
            EachCornerVertex(corners, p, [&](int32_t corner) {
                if (uint32_t(corner) < vertexLimit) box.Take(positions + 3 * size_t(corner));
            });
        box.Store(damageMin, damageMax);
        batches.BoxPolygons.clear();
    };
    // The polygons' normals of the batch, the growth by them, then the normals of the
    // batch's vertices, ascending[from, to), whose polygons all have theirs by then.
    const auto storeBatch = [&](size_t from, size_t to) {
        batches.Polygons.Store();
        // What the loops read in locals, apart from the batches they write.
        const float* const polygonNormals = normals;
        const std::pair<OctreeNode*, int32_t>* growth = batches.NormalGrowth.data();
        for (size_t i = 0, count = batches.GrowthCount; i < count; ++i)
            GrowNormalChain(growth[i].first, polygonNormals + 3 * size_t(growth[i].second));
        batches.GrowthCount = 0;
        batches.Vertices.Reserve(to - from);
        NormalBatchFill fill(batches.Vertices);
        const int32_t* const order = ascending.data();
        int32_t* const* const lists = table.Lists;
        const int32_t keyCount = table.KeyCount;
        float* const outs = vertexNormals;
        for (size_t i = from; i < to; ++i) {
            const int32_t v = order[i];
            if (v < 0 || v >= vertexNormalCount) continue;
            const int32_t* around = v < keyCount ? lists[v] : nullptr;
            double n[3];
            // A quad mesh's vertex has four polygons round it most often: the loop unrolled.
            if (around && around[0] == 4) mesh_normals::SumNormalsOf(n, around + 1, 4, polygonNormals, normalCount);
            else mesh_normals::SumVertexNormal(n, around, polygonNormals, normalCount);
            fill.Add(n, outs + 3 * size_t(v));
        }
        batches.Vertices.Count = fill.Count;
        batches.Vertices.Store();
    };
    constexpr size_t BatchSize = 256;
    // The node's lists and its ancestors'.
    const auto dropNodeLists = [&](OctreeNode* node) {
        if (noted) node->DropDisplayListForDamage();
        else node->DeleteDisplayList();
        DeleteAncestorLists(stamps, node, noted);
        dropped = true;
    };
    // The leaf's lists and its ancestors' dropped once in the walk.
    const auto dropLists = [&](int32_t leaf, OctreeNode* node) {
        if (leafStamps[leaf] == stamp) return;
        leafStamps[leaf] = stamp;
        dropNodeLists(node);
    };
    // The shown polygon's leaf, its lists dropped.
    const auto shownLeaf = [&](int32_t p) -> OctreeNode* {
        if (flags[p] & PolygonHidden) return nullptr;
        const int32_t leaf = leafOf[p];
        if (leaf < 0 || leaf >= leafCount) return nullptr;
        OctreeNode* node = leafNodes[leaf];
        dropLists(leaf, node);
        return node;
    };
    WithCorners(mesh, flat, [&](const auto& corners) {
        // What each polygon met first in the batch does once: its normal's sum, its leaf's
        // lists, its corners for the box and the growth by its normal.
        // The box takes the corners in the order of the meetings, as the walk without
        // normals takes them: which of +0 and -0 a side keeps depends on it.
        const auto firstMeetings = [&] {
            const size_t firstCount = batches.FirstCount;
            batches.Polygons.Reserve(firstCount);
            if (batches.NormalGrowth.size() < batches.GrowthCount + firstCount)
                batches.NormalGrowth.resize(std::max(batches.GrowthCount + firstCount, 2 * batches.NormalGrowth.size()));
            // Everything the loop reads in locals, apart from the batches it writes.
            NormalBatchFill sums(batches.Polygons);
            std::pair<OctreeNode*, int32_t>* const growth = batches.NormalGrowth.data();
            size_t growthCount = batches.GrowthCount;
            const int32_t* const firsts = batches.Firsts.data();
            const int32_t* const polygonFlags = flags;
            const int32_t* const leafNumbers = leafOf;
            const uint32_t leafLimit = uint32_t(leafCount);
            const float* const points = positions;
            float* const polygonNormals = normals;
            const int32_t pointCount = positionCount, sumLimit = normalLimit, growthLimit = normalCount;
            const uint32_t cornerLimit = vertexLimit, current = stamp;
            OctreeNode* const* const nodes = leafNodes;
            uint32_t* const doneLeaves = leafStamps;
            const bool boxed = noted;
            const auto reader = corners;
            // The normals apart from the rest: a loop of sums alone keeps more polygons'
            // corner loads in flight. Neither loop's order changes.
            PrefetchCornerPositions(reader, firsts, firstCount, points, pointCount);
            SumFanNormalsOf(reader, firsts, firstCount, sumLimit, points, pointCount, sums, polygonNormals);
            // The lists are dropped after the loop: a call in it would keep the box in memory.
            if (batches.Drops.size() < firstCount) batches.Drops.resize(std::max(firstCount, 2 * batches.Drops.size()));
            OctreeNode** const drops = batches.Drops.data();
            size_t dropCount = 0;
            StrokePackedBox box(damageMin, damageMax);
            for (size_t i = 0; i < firstCount; ++i) {
                const int32_t p = firsts[i];
                if (polygonFlags[p] & PolygonHidden) continue;
                const int32_t leaf = leafNumbers[p];
                if (uint32_t(leaf) >= leafLimit) continue;
                OctreeNode* const node = nodes[leaf];
                if (doneLeaves[leaf] != current) doneLeaves[leaf] = current, drops[dropCount++] = node;
                if (boxed)
                    EachCornerVertex(reader, p, [&](int32_t corner) {
                        if (uint32_t(corner) < cornerLimit) box.Take(points + 3 * size_t(corner));
                    });
                if (p < growthLimit) growth[growthCount++] = {node, p};
            }
            if (noted) box.Store(damageMin, damageMax);
            for (size_t i = 0; i < dropCount; ++i) dropNodeLists(drops[i]);
            batches.Polygons.Count = sums.Count;
            batches.GrowthCount = growthCount;
            batches.FirstCount = 0;
        };
        // What each vertex does to the tree does not depend on the order: in vertex order
        // the walk reads the mesh's arrays front to back.
        if (makeNormals) {
            // Apart from the walk below: a store through the marks may alias anything, so
            // nothing the loop keeps may live in memory.
            unsigned char* const marks = seen.Marks;
            const unsigned char mark = seen.Stamp;
            const uint32_t leafLimit = uint32_t(leafCount);
            size_t batchStart = 0;
            for (size_t at = 0; at < ascending.size(); ++at) {
                const int32_t v = ascending[at];
                const int32_t* around = v < table.KeyCount ? table.Lists[v] : nullptr;
                const int32_t n = around ? around[0] : 0;
                const size_t room = batches.FirstCount + size_t(std::max(n, 0));
                if (batches.Firsts.size() < room) batches.Firsts.resize(std::max(room, 2 * batches.Firsts.size()));
                int32_t* firsts = batches.Firsts.data() + batches.FirstCount;
                const float* position = positions ? positions + 3 * size_t(v) : nullptr;
                // Read at the first leaf it grows, as the plain walk reads it: a listed vertex
                // need not have a position.
                __m128 q = _mm_setzero_ps();
                int32_t lastLeaf = -1;
                const auto meet = [&](int32_t p) {
                    if (uint32_t(p) >= polygonLimit) return;
                    // The leaf's lists go at the polygon's first meeting, in the batch.
                    if (marks[p] != mark) marks[p] = mark, *firsts++ = p;
                    if (flags[p] & PolygonHidden) return;
                    const int32_t leaf = leafOf[p];
                    if (uint32_t(leaf) >= leafLimit || leaf == lastLeaf || !position) return;
                    if (lastLeaf < 0) q = StrokePackedBox::Load(position);
                    lastLeaf = leaf;
                    GrowPositionChain(leafNodes[leaf], q, position);
                };
                // Four polygons round most vertices of a quad mesh: the loop unrolled.
                if (n == 4) {
                    meet(around[1]);
                    meet(around[2]);
                    meet(around[3]);
                    meet(around[4]);
                } else
                    for (int32_t k = 1; k <= n; ++k) meet(around[k]);
                batches.FirstCount = size_t(firsts - batches.Firsts.data());
                if (batches.FirstCount >= BatchSize || at + 1 - batchStart >= BatchSize) {
                    firstMeetings();
                    storeBatch(batchStart, at + 1);
                    batchStart = at + 1;
                }
            }
            firstMeetings();
            storeBatch(batchStart, ascending.size());
        } else
            for (const int32_t v : ascending) {
                const int32_t* around = v < table.KeyCount ? table.Lists[v] : nullptr;
                const float* position = positions ? positions + 3 * size_t(v) : nullptr;
                int32_t lastLeaf = -1;
                for (int32_t k = 1, n = around ? around[0] : 0; k <= n; ++k) {
                    const int32_t p = around[k];
                    if (uint32_t(p) >= polygonLimit) continue;
                    const bool first = marking && seen.Marks[p] != seen.Stamp;
                    if (first) seen.Marks[p] = seen.Stamp;
                    OctreeNode* node = shownLeaf(p);
                    if (!node) continue;
                    if (noted && first) batches.BoxPolygons.push_back(p);
                    if (!growBounds) continue;
                    // Every moved vertex widens its polygons' leaves, not only the first that
                    // reaches a leaf: the tree must keep holding the surface it is picked on.
                    if (leafOf[p] != lastLeaf && position) GrowPositionChain(node, position);
                    lastLeaf = leafOf[p];
                    if (first && p < normalCount) GrowNormalChain(node, normals + 3 * size_t(p));
                }
            }
        widenBox(corners);
    });
    if (noted && dropped) NoteKeptGLPictureDamage(damageMin, damageMax);
    return true;
}

} // namespace brush_v4

void RefreshAffectedOctreeNodes(KVX_Mesh& mesh, bool growBounds, const std::vector<int32_t>& ascending)
{
    if (!mesh.HasOctree()) mesh.BuildOctree();
    brush_v4::RefreshOctreeNodes(mesh, growBounds, ascending, false, nullptr);
}

bool RefreshOctreeAndNormals(KVX_Mesh& mesh, const std::vector<int32_t>& ascending, const StrokeFloodCorners* flat)
{
    // A tree built now would take the normals as they are before their refresh.
    if (!mesh.HasOctree() || !mesh.GetPolygonLeafNumbers() || mesh.GetLeaves().empty()) return false;
    return brush_v4::RefreshOctreeNodes(mesh, true, ascending, true, flat);
}

// ==== overlay ====

void KVX_Brush_V4::DrawOverlay(KVX_Mesh* mesh, KVX_Viewport* viewport, float x, float y)
{
    KVX_Tool::DrawOverlay(mesh, viewport, x, y);
    TWEMMatrix4 orientation = StrokeIdentity;
    const KVX_StrokeContext* context = GetContext();
    if (ButtonState.State == 0) {
        if (context) orientation = context->SurfaceFrame;
    } else if (UsesBrushV4Stroke() && viewport) {
        // The polygon the details list last described under the hovering pointer.
        KVX_Mesh* hovered = GetThingyAs<KVX_Mesh>(DescribedMeshID);
        if (hovered && DescribedPolygon >= 0 && DescribedPolygon < hovered->GetPCount() &&
            size_t(DescribedPolygon) < hovered->GetPolygonNormals().GetCount() &&
            hovered->GetPolygonNormals().GetData())
            orientation = KVX_StrokeContext::BuildNormalFrame(
                viewport->RotationMatrix, hovered->GetPolygonNormals().GetElement(size_t(DescribedPolygon)));
    }
    DrawBrushShape(viewport, x, y, &orientation);
    if (KVX_ToolDrawList* list = KVX_ToolDrawList::Target()) {
        list->MatrixMode(KVX_DrawMatrix::Projection);
        list->LoadIdentity();
        list->MatrixMode(KVX_DrawMatrix::ModelView);
        list->LoadIdentity();
    }
}
