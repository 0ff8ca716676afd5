// Map of this file:
//   view matrix     the culler's view matrix and its lock
//   helpers         points through matrices, the inverse scale
//   transform       UpdateTransform
//   bounds          UpdateBounds
//   symmetry clamp  ClampToSymmetrySide
//   view tests      IsVertexCulled, IsPolygonCulled
//   texture fit     FitTextureVerticesToUnitSquare
#include "mesh/WEMPolyMesh2.h"

#include "foundation/TWEMThreadCruncher.h"
#include "platform/Sync.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <vector>

// ==== view matrix ====

namespace {

platform::CriticalSection& ViewMatrixLock()
{
    // Built on first use, so code that runs during static initialisation can already take the
    // lock.
    static platform::CriticalSection lock;
    return lock;
}

const float* CurrentViewMatrix = nullptr; // guarded by ViewMatrixLock
// Raised under the lock by every change of the pointer or of the matrix it points at.
std::atomic<uint64_t> ViewMatrixVersion{1};

// Each thread keeps its last copy and takes the lock only when the version moved: the
// culler's workers test every vertex, and one lock per test would serialise them.
struct ViewMatrixCopy {
    // Starts below the shared counter's initial 1, so each thread's first call finds a mismatch
    // and fills its copy.
    uint64_t Version = 0;
    bool Set = false;
    // Left uninitialised until a refresh finds a matrix; read it only while Set is true.
    float M[16];
};
thread_local ViewMatrixCopy ThreadViewMatrix;

// This thread's copy, null when none is set.
const float* CopiedViewMatrix()
{
    ViewMatrixCopy& copy = ThreadViewMatrix;
    // The acquire load pairs with the release in ViewMatrixChanged. While the numbers agree, no
    // lock is taken and the thread's own copy is used.
    if (copy.Version != ViewMatrixVersion.load(std::memory_order_acquire)) {
        platform::CriticalSectionLock hold(ViewMatrixLock());
        // The counter only moves under this lock, so the number read here belongs to exactly the
        // matrix copied below. Relaxed order is enough because the lock already orders the
        // accesses.
        copy.Version = ViewMatrixVersion.load(std::memory_order_relaxed);
        copy.Set = CurrentViewMatrix != nullptr;
        if (copy.Set) std::memcpy(copy.M, CurrentViewMatrix, sizeof copy.M);
    }
    // The pointer leads into thread-local storage: use it on this thread only, and expect a later
    // call to overwrite the floats behind it.
    return copy.Set ? copy.M : nullptr;
}

// Call with ViewMatrixLock held and after the change itself; otherwise a thread could store the
// new number with the old matrix and keep that copy until the next change.
void ViewMatrixChanged()
{
    ViewMatrixVersion.fetch_add(1, std::memory_order_release);
}

} // namespace

void SetCurrentViewMatrix(const float* m)
{
    platform::CriticalSectionLock hold(ViewMatrixLock());
    // Only the address is kept, so the 16 floats must outlive their time as the current matrix.
    // The version moves even when the same pointer is set again.
    CurrentViewMatrix = m;
    ViewMatrixChanged();
}

bool CopyCurrentViewMatrix(float out[16])
{
    const float* copy = CopiedViewMatrix();
    if (!copy) return false;
    std::memcpy(out, copy, 16 * sizeof(float));
    return true;
}

void StoreViewMatrix(float* target, const float* m)
{
    platform::CriticalSectionLock hold(ViewMatrixLock());
    // memmove rather than memcpy, so m may overlap target or be the same matrix.
    std::memmove(target, m, 16 * sizeof(float));
    // Writes to matrices the culler does not use leave the version alone and cost the workers no
    // fresh copy.
    if (target == CurrentViewMatrix) ViewMatrixChanged();
}

void ForgetCurrentViewMatrix(const float* target)
{
    platform::CriticalSectionLock hold(ViewMatrixLock());
    // Another matrix may have become current since; that one must survive the end of this owner.
    if (CurrentViewMatrix != target) return;
    CurrentViewMatrix = nullptr;
    ViewMatrixChanged();
}

bool IsCurrentViewMatrix(const float* target)
{
    platform::CriticalSectionLock hold(ViewMatrixLock());
    return CurrentViewMatrix == target;
}

// ==== helpers ====

namespace {

// p x m with w = 1, no division.
void TransformPoint(const float* m, const float* p, float* out)
{
    // The inputs are read before out is written, so out and p may be the same array.
    const float x = p[0], y = p[1], z = p[2];
    out[0] = x * m[0] + y * m[4] + z * m[8] + m[12];
    out[1] = x * m[1] + y * m[5] + z * m[9] + m[13];
    out[2] = x * m[2] + y * m[6] + z * m[10] + m[14];
}

TWEMMatrix4 Translation(float x, float y, float z)
{
    TWEMMatrix4 t;
    t.SetTranslation(x, y, z);
    return t;
}

// a x b: a first, then b.
TWEMMatrix4 Then(const TWEMMatrix4& a, const TWEMMatrix4& b)
{
    TWEMMatrix4 r;
    a.Multiply(r, b);
    return r;
}

// A zero scale has no inverse: that axis collapses, and so does its way back.
float InverseScale(float s)
{
    // The threshold also keeps the quotient finite: a scale just above 1e-30 gives about 1e30,
    // which a float still holds.
    return std::fabs(s) <= 1e-30f ? 0.0f : 1.0f / s;
}

} // namespace

// ==== transform ====

void TWEMPolyMesh::UpdateTransform()
{
    const float c[3] = {(BaseBoxMin[0] + BaseBoxMax[0]) / 2, (BaseBoxMin[1] + BaseBoxMax[1]) / 2,
                        (BaseBoxMin[2] + BaseBoxMax[2]) / 2};
    TWEMMatrix4 scale, inverseScale;
    scale.SetScale(Scale[0], Scale[1], Scale[2]);
    inverseScale.SetScale(InverseScale(Scale[0]), InverseScale(Scale[1]), InverseScale(Scale[2]));
    const TWEMMatrix4 toCentre = Translation(-c[0], -c[1], -c[2]);
    const TWEMMatrix4 fromCentre = Translation(c[0], c[1], c[2]);

    // Example in x: centre 1, a half turn about z, scale 2, position 5. The point 3 becomes 2 from
    // the centre, -2 after the turn, -1 back in place, -2 scaled and 3 moved.
    Forward = Then(Then(Then(Then(toCentre, Rotation), fromCentre), scale),
                   Translation(Position[0], Position[1], Position[2]));
    Direction = Then(Rotation, scale);
    TWEMMatrix4::Transpose(RotationTranspose, Rotation);
    // The steps of Forward undone in reverse order; the 3 of the example above goes to -2, -1, -2,
    // 2 and back to 3. The transpose stands in for the inverse rotation, which holds only while
    // Rotation is a pure rotation, so scaling belongs in Scale.
    Inverse = Then(Then(Then(Then(Translation(-Position[0], -Position[1], -Position[2]), inverseScale), toCentre),
                        RotationTranspose),
                   fromCentre);
    DirectionInverse = Then(RotationTranspose, inverseScale);
    ForwardIsIdentity = Forward.IsIdentity(1e-30f) ? 1 : 0;
    DirectionIsIdentity = Direction.IsIdentity(1e-30f) ? 1 : 0;
}

// ==== bounds ====

void TWEMPolyMesh::UpdateBounds()
{
    const int32_t v = GetVCount();
    // Must come before GetData, so that the pointer and the null test below see the array as this
    // call leaves it.
    BasePositions.PopFromVirtualMemory();
    const float* positions = BasePositions.GetData();
    if (v == 0 || !positions) {
        for (int a = 0; a < 3; ++a)
            BaseBoxMin[a] = BaseBoxMax[a] = DeformedBoxMin[a] = DeformedBoxMax[a] = SceneBoxMin[a] =
                SceneBoxMax[a] = 0.0f;
        Size = 0.0f;
        return;
    }

    // Partial boxes of fixed runs, merged in run order so the result never depends on
    // the worker count.
    constexpr int32_t Run = 4096;
    // Rounded up so the last run may be short but is never empty: 10000 vertices give 3 runs of
    // 4096, 4096 and 1808.
    const int32_t runs = (v + Run - 1) / Run;
    std::vector<float> partial(static_cast<size_t>(runs) * 6);
    GetThreadCruncher().ParallelFor(runs, [&](int32_t begin, int32_t end) {
        for (int32_t r = begin; r < end; ++r) {
            // Each run writes only its own six floats, minimum then maximum, so the workers need
            // no lock.
            float* box = &partial[static_cast<size_t>(r) * 6];
            const float* p = positions + static_cast<size_t>(r) * Run * 3;
            const int32_t n = std::min(Run, v - r * Run);
            // Seeded from the run's first vertex rather than from zero, which would pull the
            // origin into the box of a mesh lying away from it.
            for (int a = 0; a < 3; ++a) box[a] = box[3 + a] = p[a];
            for (int32_t i = 1; i < n; ++i)
                for (int a = 0; a < 3; ++a) {
                    box[a] = std::min(box[a], p[3 * i + a]);
                    box[3 + a] = std::max(box[3 + a], p[3 * i + a]);
                }
        }
    });
    for (int a = 0; a < 3; ++a) {
        BaseBoxMin[a] = partial[static_cast<size_t>(a)];
        BaseBoxMax[a] = partial[static_cast<size_t>(3 + a)];
    }
    for (int32_t r = 1; r < runs; ++r)
        for (int a = 0; a < 3; ++a) {
            BaseBoxMin[a] = std::min(BaseBoxMin[a], partial[static_cast<size_t>(r) * 6 + a]);
            BaseBoxMax[a] = std::max(BaseBoxMax[a], partial[static_cast<size_t>(r) * 6 + 3 + a]);
        }
    float sum = 0.0f;
    for (int a = 0; a < 3; ++a) sum += (BaseBoxMax[a] - BaseBoxMin[a]) * (BaseBoxMax[a] - BaseBoxMin[a]);
    // The diagonal of the base box: sides of 3, 4 and 12 give 13.
    Size = std::sqrt(sum);

    MarkAllDirty();
    for (int a = 0; a < 3; ++a) {
        DeformedBoxMin[a] = BaseBoxMin[a];
        DeformedBoxMax[a] = BaseBoxMax[a];
    }
    // The order matters: UpdateTransform takes its centre from the base box set above, and the
    // scene box below needs the Forward it makes.
    UpdateTransform();
    TransformBoxBounds(SceneBoxMin, SceneBoxMax, Forward, false, BaseBoxMin, BaseBoxMax);
}

// ==== symmetry clamp ====

void TWEMPolyMesh::ClampToSymmetrySide(int32_t v, float* out) const
{
    const float* positions = BasePositions.GetData();
    if (v < 0 || v >= GetVCount() || !positions) {
        out[0] = out[1] = out[2] = 0.0f;
        return;
    }
    for (int a = 0; a < 3; ++a) out[a] = positions[3 * static_cast<size_t>(v) + a];
    if (SymmetrySide != 1 && SymmetrySide != 2) return;
    const int axis = SymmetryAxis >= 0 && SymmetryAxis <= 2 ? SymmetryAxis : 0;
    const float o = SymmetryOffset;
    auto clamp = [&](float* p) {
        // A reflection, not a cut: with the plane at 1, a coordinate of -2 lies 3 away and becomes
        // 4 for side 1, while side 2 leaves it at -2. Points already on the active side keep their
        // place.
        const float d = std::fabs(p[axis] - o);
        p[axis] = SymmetrySide == 1 ? d + o : o - d;
    };
    if (ForwardIsIdentity) {
        clamp(out);
        return;
    }
    float local[3];
    TransformPoint(Inverse.m, out, local);
    clamp(local);
    TransformPoint(Forward.m, local, out);
}

// ==== view tests ====

bool TWEMPolyMesh::IsVertexCulled(int32_t v, int32_t mask, bool checkView, bool useMask, const float*,
                                  const float*, int32_t, bool skip) const
{
    // Flags are read from the weld records, so the index must lie below their count as well as the
    // vertex count.
    if (skip || v < 0 || v >= std::min(GetVCount(), VertexRecordCount)) return false;
    // Flags decide before the view does, so a masked vertex is culled even with checkView off or
    // no matrix set.
    if (useMask && (VertexRecords[v].Flags & mask) != 0) return true;
    const float* positions = WorkingPositions.GetData();
    if (!checkView || !positions || static_cast<size_t>(v) >= WorkingPositions.GetCount()) return false;
    const float* view = CopiedViewMatrix();
    if (!view) return false;
    float q[3];
    TransformPoint(view, positions + 3 * static_cast<size_t>(v), q);
    // Strict comparisons keep a vertex exactly on the border, and one with NaN coordinates, in
    // view. Polygons get a slightly wider limit of 1.01.
    return q[0] < -1.0f || q[1] < -1.0f || q[0] > 1.0f || q[1] > 1.0f;
}

bool TWEMPolyMesh::IsPolygonCulled(int32_t p, int32_t mask, bool checkView, bool useMask, const float*,
                                   const float*, int32_t, bool skip) const
{
    if (skip || p < 0 || p >= PolygonCount) return false;
    if (useMask && (PolygonFlags[p] & mask) != 0) return true;
    // The matrix is fetched only when checkView asks for it; a null one makes the test answer
    // false.
    return checkView && IsPolygonOffView(p, CopiedViewMatrix());
}

// ==== texture fit ====

void TWEMPolyMesh::FitTextureVerticesToUnitSquare(float mu, float mv, bool taggedOnly)
{
    const int32_t t = GetTVCount();
    if (t == 0) return;
    TextureCoordinates.PopFromVirtualMemory();
    float* uv = TextureCoordinates.GetData();
    if (!uv) return;

    std::vector<unsigned char> marked(static_cast<size_t>(t), taggedOnly ? 0 : 1);
    if (taggedOnly) {
        // The last polygon in index order that uses a texture vertex decides it.
        for (int32_t p = 0; p < PolygonCount; ++p) {
            const TWEMPolygon& polygon = Polygons[p];
            const int32_t n = polygon.Corners ? polygon.CornerCount : 0;
            const unsigned char tagged = (PolygonFlags[p] & PolygonTagged) ? 1 : 0;
            for (int32_t c = 0; c < n; ++c) {
                const int32_t tv = polygon.Corners[c].TVertex;
                // Overwrites earlier marks: a texture vertex shared by tagged polygon 2 and
                // untagged polygon 5 ends up unmarked and stays where it is.
                if (tv >= 0 && tv < t) marked[static_cast<size_t>(tv)] = tagged;
            }
        }
    }
    float umin = 0, vmin = 0, umax = 0, vmax = 0;
    bool any = false;
    for (int32_t i = 0; i < t; ++i) {
        if (!marked[static_cast<size_t>(i)]) continue;
        const float u = uv[2 * static_cast<size_t>(i)], w = uv[2 * static_cast<size_t>(i) + 1];
        if (!any) {
            umin = umax = u;
            vmin = vmax = w;
            any = true;
        } else {
            umin = std::min(umin, u);
            umax = std::max(umax, u);
            vmin = std::min(vmin, w);
            vmax = std::max(vmax, w);
        }
    }
    if (!any) return;
    // The margins are in the old texture units and shrink with the rest: u from 2 to 6 with mu 0.5
    // gives width 5 and start 1.5, so the ends land on 0.1 and 0.9. Width and height are scaled
    // separately, so proportions may change.
    float width = (umax - umin) + 2 * mu;
    float height = (vmax - vmin) + 2 * mv;
    // Also catches a NaN extent, which compares false everywhere.
    if (!(width >= 1e-30f)) width = 1.0f;
    // With a divisor of 1, vertices that all share one coordinate and have no margin move to 0
    // instead of dividing by zero.
    if (!(height >= 1e-30f)) height = 1.0f;
    const float u0 = umin - mu, v0 = vmin - mv;
    for (int32_t i = 0; i < t; ++i) {
        if (!marked[static_cast<size_t>(i)]) continue;
        uv[2 * static_cast<size_t>(i)] = (uv[2 * static_cast<size_t>(i)] - u0) / width;
        uv[2 * static_cast<size_t>(i) + 1] = (uv[2 * static_cast<size_t>(i) + 1] - v0) / height;
    }
}
