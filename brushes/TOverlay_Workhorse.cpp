// The overlay painter: the job thread and, on it, one job per touch-up stroke that takes
// the queued points in rounds, makes spaced dabs along them and stamps each dab's tip into
// the overlay through a per-dab value table, with an optional random stipple.
//
// Map of this file:
//   state              the job queue and the painter's stroke state
//   the job thread     construction, Post, RequestStop, Drain, RunJobs
//   random table       the stipple bytes, filled by the first Start
//   start              Start, PrepareImages, FreeBuffers
//   points and dabs    AddPoint, MakeDabs
//   stamping           the value table, the stamp loop, UpdateRowExtents
//   the stroke job     RunStroke: the rounds
//   stop and results   Stop, StopAndFree, Shutdown, CopyOut, CopyOutBand, the box
//   the one painter    StartOverlayPainter, StopOverlayPainter
#include "brushes/TOverlay_Workhorse.h"

#include "brushes/KVX_BrushShapeManager.h"
#include "brushes/touchup/KVX_TouchupBrush.h"
#include "core/KVX_Application.h"
#include "core/KVX_WorkerManager.h"
#include "foundation/LatencyTrace.h"
#include "foundation/Random.h"
#include "foundation/TWEMSystem.h"
#include "foundation/TWEMThreadCruncher.h"
#include "materials/TWEMImageMap.h"
#include "platform/Sync.h"
#include "scene/KVX_Mesh.h"
#include "scene/KVX_Object.h"
#include "scene/KVX_ObjectManager.h"
#include "tools/KVX_Brush.h"
#include "tools/KVX_ToolManager.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <deque>
#include <utility>
#include <vector>

TOverlay_Workhorse* OverlayPainter = nullptr;

namespace {

// A point farther off than this is moved to it: a dab there is wholly outside the view,
// and the steps of a segment stay a few viewport widths.
constexpr float FarthestPainterPoint = 3.0f;
// The first stroke point yields a dab wherever the last dab was.
constexpr float NoLastDab = -10000.0f;
constexpr int32_t StrokeMarkPass = 2;
constexpr float SoftSpacing = 0.1f;
constexpr int64_t YieldEveryTipPixels = 1 << 16;

std::unique_ptr<uint8_t[]> PainterRandomTable;
std::atomic<int32_t> PainterRandomPosition{0};

} // namespace

// ==== state ====

struct TOverlay_Workhorse::Shared {
    platform::CriticalSection Section;  // guards the job fields below
    platform::Event Wake{false, false}; // a job came or a stop was asked
    std::deque<Job> Jobs;
    bool StopRequested = false;
    std::exception_ptr FirstError;

    // The painter lock: everything below. The stroke job holds it for a whole round.
    platform::CriticalSection PainterLock;
    std::vector<KVX_Brush_Point> Incoming;
    bool StrokeStop = false;
    // From Start until the stroke's job ends: a job will take the points queued.
    bool StrokeOpen = false;
    // Set after each round that took queued points, and when the stroke's job ends.
    platform::Event RoundDone{true, false};

    bool TabletStrength = false, TabletDensity = false, TabletHardness = false, TabletPseudoSize = false;
    float Hardness4 = 0.0f;
    float LastDabX = NoLastDab, LastDabY = NoLastDab;
    float PreviousX = 0.0f, PreviousY = 0.0f, PreviousPressure = 1.0f;
    int32_t HighestPaintedIndex = -1;
    int32_t PointCount = 0;
    KVX_TouchupBrush* Brush = nullptr;
    OverlayDabCallback DabCallback = nullptr;
    TWEMImageMap TipMask;          // 1 byte per pixel
    TWEMImageMap AlphaMap;         // 1 byte per pixel, the stroke mask's size
    TWEMImageMap BrushColour;      // RGBA, tip-sized
    TWEMImageMap AlphaMaskCopy;    // 1 byte per pixel
    TWEMImageMap TouchupAlphaCopy; // 1 byte per pixel
    TWEMImageMap TouchupImageCopy; // the brush's size and depth, else empty of 3 bytes
    // Raw views of the two images the stamp loop reads, taken at Start on the GUI thread.
    uint8_t* Alpha = nullptr;
    const uint8_t* Tip = nullptr;
    int32_t W = 0, H = 0, TipW = 0, TipH = 0;
    std::vector<int32_t> RowLeft, RowRight;
    std::vector<float> Accumulator;
    std::vector<float> Weights;
    bool DeferLastDab = false;
    float SpacingDistance = 0.0f;
    float Spacing = 0.01f;
    int32_t StippleThreshold = 255;
    float EffectiveDensity = 1.0f;
    float Bounds[4] = {2.0f, 2.0f, -2.0f, -2.0f};
    std::vector<KVX_Brush_Point> Pending;
    bool RunsValid = false;
    float ValueTable[256] = {};
    // The inputs the value table was built for; any start builds it anew.
    bool TableValid = false, TableSoft = false;
    float TablePressure = 0.0f, TableBoost = 0.0f;
    // Tip pixels stamped since the thread last yielded inside a round.
    int64_t SinceYield = 0;
    // Rows stamped since the last band copy, [DirtyTop, DirtyBottom); none copied yet this
    // stroke: the first band copy takes the whole overlay.
    int32_t DirtyTop = 0, DirtyBottom = 0;
    bool BandCopied = false;
    int32_t StrokeTop = 0, StrokeBottom = 0; // every row stamped since the start

    void FreeBuffers();
    void ClearImages();
    void MakeDabs();
    void BuildValueTable(float pressure, float hardnessBoost, bool soft);
    void Stamp(const KVX_Brush_Point& dab);
    template <bool Stipple, bool Callback, bool Runs>
    void StampRows(int32_t left, int32_t top, int32_t r0, int32_t r1, int32_t c0, int32_t c1);
    void UpdateRowExtents();
    void Widen(float x, float y);
    void MarkDirtyRows(const KVX_Brush_Point& dab);
    void RunStroke(TOverlay_Workhorse& painter, bool brushCurrent);
};

// ==== the job thread ====

TOverlay_Workhorse::TOverlay_Workhorse() : State(std::make_shared<Shared>())
{
    std::shared_ptr<Shared> state = State;
    // Without a thread nothing would ever take a job: refuse them from the start.
    if (!Worker.Start([state] { RunJobs(state); })) State->StopRequested = true;
}

TOverlay_Workhorse::~TOverlay_Workhorse()
{
    RequestStop();
    Worker.Join(); // nothing on the painter's own thread; the Thread then detaches
}

bool TOverlay_Workhorse::IsRunning() const
{
    return Worker.IsRunning();
}

platform::ThreadId TOverlay_Workhorse::GetThreadId() const
{
    return Worker.GetId();
}

bool TOverlay_Workhorse::Post(Job job)
{
    if (!job) return false;
    {
        platform::CriticalSectionLock lock(State->Section);
        if (State->StopRequested) return false;
        State->Jobs.push_back(std::move(job));
    }
    State->Wake.Set();
    return true;
}

void TOverlay_Workhorse::RequestStop()
{
    std::deque<Job> dropped;
    {
        platform::CriticalSectionLock lock(State->Section);
        State->StopRequested = true;
        dropped.swap(State->Jobs);
    }
    // A stroke job running ends after its round.
    {
        platform::CriticalSectionLock lock(State->PainterLock);
        State->StrokeStop = true;
    }
    State->Wake.Set();
    // What the dropped jobs captured goes outside the lock.
}

std::exception_ptr TOverlay_Workhorse::TakeJobError()
{
    platform::CriticalSectionLock lock(State->Section);
    return std::exchange(State->FirstError, nullptr);
}

void TOverlay_Workhorse::Drain()
{
    if (Worker.IsCurrent()) return;
    auto done = std::make_shared<platform::Event>(true, false);
    if (!Post([done] { done->Set(); })) return;
    // A stop asked meanwhile drops the marker job: then nothing more will run.
    while (!done->WaitFor(0.05)) {
        platform::CriticalSectionLock lock(State->Section);
        if (State->StopRequested) return;
    }
}

void TOverlay_Workhorse::RunJobs(const std::shared_ptr<Shared>& state)
{
    for (;;) {
        TOverlay_Workhorse::Job job;
        {
            platform::CriticalSectionLock lock(state->Section);
            if (state->StopRequested) return;
            if (!state->Jobs.empty()) {
                job = std::move(state->Jobs.front());
                state->Jobs.pop_front();
            }
        }
        if (!job) {
            state->Wake.Wait();
            continue;
        }
        try {
            job();
        } catch (...) {
            platform::CriticalSectionLock lock(state->Section);
            if (!state->FirstError) state->FirstError = std::current_exception();
        }
    }
}

// ==== random table ====

const uint8_t* TOverlay_Workhorse::GetRandomTable()
{
    return PainterRandomTable.get();
}

int32_t TOverlay_Workhorse::GetRandomPosition()
{
    return PainterRandomPosition.load(std::memory_order_relaxed);
}

void TOverlay_Workhorse::SetRandomPosition(int32_t position)
{
    PainterRandomPosition.store(std::clamp(position, 0, RandomTableSize - 1), std::memory_order_relaxed);
}

// ==== start ====

void TOverlay_Workhorse::Shared::FreeBuffers()
{
    Pending.clear();
    Incoming.clear();
    RowLeft = std::vector<int32_t>();
    RowRight = std::vector<int32_t>();
    Weights = std::vector<float>();
    Accumulator = std::vector<float>();
}

void TOverlay_Workhorse::Shared::ClearImages()
{
    for (TWEMImageMap* image : {&TipMask, &AlphaMap, &BrushColour, &AlphaMaskCopy, &TouchupAlphaCopy})
        image->SetSize(0, 0, image->GetBytesPerPixel() ? image->GetBytesPerPixel() : 1);
    TouchupImageCopy.SetSize(0, 0, 3);
    Alpha = nullptr;
    Tip = nullptr;
    W = H = TipW = TipH = 0;
}

namespace {

// The brush's image into the painter's copy when it holds pixels; else the copy is left.
void CopyImageIfAny(TWEMImageMap& copy, TWEMImageMap& source)
{
    if (source.GetWidth() > 0 && source.GetHeight() > 0 && source.GetPixels()) copy.CopyPixelsFrom(source);
}

} // namespace

bool TOverlay_Workhorse::Start(KVX_TouchupBrush& brush)
{
    // An earlier stroke's job would still read the buffers rebuilt below.
    if (Started) Stop();
    KVX_WorkerManager* managers = GetManagers();
    KVX_BrushShapeManager* shapes = managers ? managers->BrushShapeManager : nullptr;
    const KVX_Application* app = GetApplication();
    Shared& s = *State;
    {
        platform::CriticalSectionLock lock(s.PainterLock);
        s.FreeBuffers();
        // PrepareImages.
        s.DeferLastDab = brush.NeedsTexturePass();
        s.DabCallback = brush.GetOverlayDabCallback();
        s.Brush = &brush;
        s.TabletStrength = app && app->TabletPressureVariesStrength;
        s.TabletDensity = app && app->TabletPressureVariesDensity;
        s.TabletHardness = app && app->TabletPressureVariesHardness;
        s.TabletPseudoSize = app && app->TabletPressureVariesPseudoSize;
        const float hardness = std::clamp(brush.GetHardness(), 0.0f, 1.0f);
        s.Hardness4 = hardness * hardness * hardness * hardness;
        if (shapes && shapes->TipMask.GetBytesPerPixel() == 1 && shapes->TipMask.GetPixels())
            s.TipMask.CopyPixelsFrom(shapes->TipMask);
        else s.TipMask.SetSize(0, 0, 1);
        const int32_t w = shapes && shapes->StrokeMask.GetBytesPerPixel() == 1 ? shapes->StrokeMask.GetWidth() : 0;
        const int32_t h = shapes && shapes->StrokeMask.GetBytesPerPixel() == 1 ? shapes->StrokeMask.GetHeight() : 0;
        s.AlphaMap.SetSize(w, h, 1);
        s.AlphaMap.Fill(0);
        const size_t pixels = TWEMImageMap::ByteCount(w, h, 1);
        s.Accumulator.assign(pixels, 0.0f);
        s.RowLeft.assign(size_t(std::max(h, 0)), -1);
        s.RowRight.assign(size_t(std::max(h, 0)), -1);
        s.BrushColour.SetSize(brush.BrushColourImage.GetWidth(), brush.BrushColourImage.GetHeight(), 4);
        if (brush.BrushColourImage.GetBytesPerPixel() == 4) CopyImageIfAny(s.BrushColour, brush.BrushColourImage);
        if (brush.AlphaMaskBrushImage.GetWidth() > 0 && brush.AlphaMaskBrushImage.GetPixels())
            s.AlphaMaskCopy.CopyPixelsFrom(brush.AlphaMaskBrushImage);
        else s.AlphaMaskCopy.SetSize(0, 0, 1);
        if (brush.UsesTouchupImage()) {
            CopyImageIfAny(s.TouchupAlphaCopy, brush.TouchupAlphaMaskImage);
            CopyImageIfAny(s.TouchupImageCopy, brush.TouchupImage);
        } else {
            s.TouchupAlphaCopy.SetSize(0, 0, 1);
            s.TouchupImageCopy.SetSize(0, 0, 3);
        }
        s.Spacing = std::max(brush.GetSpacing(), 0.01f);
        if (!std::isfinite(s.Spacing)) s.Spacing = 0.01f;
        s.SpacingDistance = brush.GetSize() * s.Spacing * 2.0f;
        const float d = std::clamp(brush.GetDensity(), 0.0f, 1.0f);
        const float c = std::clamp(s.Spacing * 2.0f, 0.0f, 1.0f);
        const float d16 = std::pow(d, 16.0f);
        s.EffectiveDensity = d * (std::pow(c, 0.65f) * (1.0f - d16) + d16);
        s.StippleThreshold = std::max(1, static_cast<int32_t>(s.EffectiveDensity * 255.0f));
        s.Bounds[0] = s.Bounds[1] = 2.0f;
        s.Bounds[2] = s.Bounds[3] = -2.0f;
        s.Alpha = s.AlphaMap.GetPixels();
        s.W = s.Alpha ? w : 0;
        s.H = s.Alpha ? h : 0;
        s.Tip = s.TipMask.GetPixels();
        s.TipW = s.Tip ? s.TipMask.GetWidth() : 0;
        s.TipH = s.Tip ? s.TipMask.GetHeight() : 0;
        s.Weights.assign(TWEMImageMap::ByteCount(s.TipW, s.TipH, 1), 0.0f);
        s.StrokeStop = false;
        s.StrokeOpen = true;
        s.TableValid = false;
        s.DirtyTop = s.DirtyBottom = 0;
        s.StrokeTop = s.StrokeBottom = 0;
        s.BandCopied = false;
        // What the stroke job sets up as it starts, so that a stroke whose job never ran
        // reads as one that stamped nothing.
        s.HighestPaintedIndex = -1;
        s.PointCount = 0;
    }
    if (!PainterRandomTable) {
        auto table = std::make_unique<uint8_t[]>(RandomTableSize);
        for (int32_t i = 0; i < RandomTableSize; ++i) table[i] = static_cast<uint8_t>(RandomBelow(256));
        PainterRandomTable = std::move(table);
    }
    if (KVX_ObjectManager* objects = managers ? managers->ObjectManager : nullptr) {
        std::deque<KVX_Object*> all;
        for (KVX_Object* object : objects->GetObjects(all, 0))
            if (object && object->Mesh) object->Mesh->BeginMarkPass(StrokeMarkPass);
    }
    // Read here, on the GUI thread that changes tools, not on the painter's.
    const bool brushCurrent =
        managers && managers->ToolManager && dynamic_cast<KVX_Brush*>(managers->ToolManager->GetCurrentTool());
    std::shared_ptr<Shared> state = State;
    const bool posted = Post([this, state, brushCurrent] { state->RunStroke(*this, brushCurrent); });
    if (!posted) {
        platform::CriticalSectionLock lock(s.PainterLock);
        s.StrokeOpen = false;
    }
    Started = Started || posted;
    return posted;
}

// ==== points and dabs ====

void TOverlay_Workhorse::AddPoint(const KVX_Brush_Point& point)
{
    platform::CriticalSectionLock lock(State->PainterLock);
    State->Incoming.push_back(point);
}

void TOverlay_Workhorse::Shared::MakeDabs()
{
    if (W <= 0 || H <= 0) {
        Incoming.clear();
        return;
    }
    const float fw = float(W), fh = float(H);
    const float aspect = fw / fh;
    for (const KVX_Brush_Point& point : Incoming) {
        if (!std::isfinite(point.X) || !std::isfinite(point.Y)) continue;
        const float x = std::clamp(point.X, -FarthestPainterPoint, FarthestPainterPoint);
        const float y = std::clamp(point.Y, -FarthestPainterPoint, FarthestPainterPoint);
        const float p = std::isfinite(point.Weight) ? point.Weight : 1.0f;
        if (++PointCount == 1) {
            PreviousX = x;
            PreviousY = y;
            PreviousPressure = p;
        }
        const float dx = x - PreviousX, dy = y - PreviousY;
        const bool alongX = std::fabs(dx) > std::fabs(dy);
        const float n = alongX ? fw : fh;
        const float a0 = alongX ? PreviousX : PreviousY, a1 = alongX ? x : y;
        const int32_t i0 = static_cast<int32_t>((a0 + 1.0f) * 0.5f * n);
        const int32_t i1 = static_cast<int32_t>((a1 + 1.0f) * 0.5f * n);
        const int32_t steps = std::abs(i1 - i0) + 1;
        for (int32_t k = 0; k < steps; ++k) {
            const float t = float(k) / float(steps);
            const float cx = PreviousX * (1.0f - t) + x * t;
            const float cy = PreviousY * (1.0f - t) + y * t;
            const float cp = PreviousPressure * (1.0f - t) + p * t;
            const float ex = LastDabX - cx, ey = (LastDabY - cy) / aspect;
            const float distance = std::sqrt(ex * ex + ey * ey);
            const float limit = TabletPseudoSize ? SpacingDistance * cp : SpacingDistance;
            if (distance > limit) {
                LastDabX = cx;
                LastDabY = cy;
                KVX_Brush_Point dab = point;
                dab.X = cx;
                dab.Y = cy;
                dab.Weight = cp;
                dab.Done = 0;
                Pending.push_back(dab);
            }
        }
        PreviousX = x;
        PreviousY = y;
        PreviousPressure = p;
    }
    Incoming.clear();
}

// ==== stamping ====

void TOverlay_Workhorse::Shared::BuildValueTable(float pressure, float hardnessBoost, bool soft)
{
    // Dabs of one stroke mostly share their inputs: the table is kept while they do.
    if (TableValid && pressure == TablePressure && hardnessBoost == TableBoost && soft == TableSoft) return;
    TableValid = true;
    TablePressure = pressure;
    TableBoost = hardnessBoost;
    TableSoft = soft;
    const float s = std::clamp(Spacing / SoftSpacing, 0.0f, 1.0f);
    for (int j = 0; j < 256; ++j) {
        float v = float(j) / 255.0f;
        if (TabletPseudoSize && pressure > 0.00001f)
            v = std::clamp(std::clamp(v - (1.0f - pressure), 0.0f, 1.0f) / pressure, 0.0f, 1.0f);
        float u = std::min(255.0f, 255.0f * v * (1.0f + hardnessBoost)) / 255.0f;
        if (soft) u = (1.0f - Hardness4) * (std::pow(u, 17.0f) * (1.0f - s) + u * s) + Hardness4 * u;
        if (TabletStrength) u *= pressure;
        ValueTable[j] = std::clamp(u, 0.0f, 1.0f);
    }
}

void TOverlay_Workhorse::Shared::Widen(float x, float y)
{
    Bounds[0] = std::min(Bounds[0], x);
    Bounds[1] = std::min(Bounds[1], y);
    Bounds[2] = std::max(Bounds[2], x);
    Bounds[3] = std::max(Bounds[3], y);
}

// One loop for every dab; stipple, callback weights and the skip of saturated runs are
// chosen once per dab.
template <bool Stipple, bool Callback, bool Runs>
void TOverlay_Workhorse::Shared::StampRows(int32_t left, int32_t top, int32_t r0, int32_t r1, int32_t c0, int32_t c1)
{
    const uint8_t* random = PainterRandomTable.get();
    int32_t position = PainterRandomPosition.load(std::memory_order_relaxed);
    const int32_t threshold = StippleThreshold;
    const float* table = ValueTable;
    for (int32_t r = r0; r < r1; ++r) {
        int32_t start = c0, end = c1;
        if constexpr (Runs) {
            const int32_t L = RowLeft[size_t(r)], R = RowRight[size_t(r)];
            if (L >= 0) {
                if (L <= start && start <= R) start = R;
                if (L <= end && end <= R) end = L;
                if (start >= end) continue;
            }
        }
        if constexpr (Stipple) {
            if (position + TipW >= RandomTableSize) position = 0;
        }
        const uint8_t* tipRow = Tip + size_t(r - top) * size_t(TipW);
        float* weights = Weights.data() + size_t(r - top) * size_t(TipW);
        const size_t rowStart = size_t(r) * size_t(W);
        uint8_t* alpha = Alpha + rowStart;
        float* sum = Accumulator.data() + rowStart;
        if constexpr (!Stipple && !Callback) {
            // Without branches: a tip value of 0 has the value 0, and a saturated pixel
            // keeps its sum, so every pixel of the span can take the same steps.
            for (int32_t c = start; c < end; ++c) {
                const float was = sum[c];
                const float now = alpha[c] == 255 ? was : was + table[tipRow[c - left]];
                sum[c] = now;
                alpha[c] = static_cast<uint8_t>(std::min(now, 1.0f) * 255.0f);
            }
            continue;
        }
        for (int32_t c = start; c < end; ++c) {
            if constexpr (Stipple) {
                if (random[position++] >= threshold) continue;
            }
            const uint8_t j = tipRow[c - left];
            if (j == 0) continue;
            const float w = table[j];
            if constexpr (Callback) {
                weights[c - left] = w;
            } else {
                if (alpha[c] == 255) continue;
            }
            sum[c] += w;
            alpha[c] = static_cast<uint8_t>(std::min(sum[c], 1.0f) * 255.0f);
        }
    }
    if constexpr (Stipple) PainterRandomPosition.store(position, std::memory_order_relaxed);
}

void TOverlay_Workhorse::Shared::Stamp(const KVX_Brush_Point& dab)
{
    if (!Alpha || !Tip || TipW <= 0 || TipH <= 0) return;
    const int32_t left = static_cast<int32_t>((dab.X + 1.0f) * 0.5f * float(W) - float(TipW / 2));
    const int32_t top = static_cast<int32_t>((dab.Y + 1.0f) * 0.5f * float(H) - float(TipH / 2));
    const int32_t r0 = std::max(top, 0), r1 = std::min(top + TipH, H);
    const int32_t c0 = std::max(left, 0), c1 = std::min(left + TipW, W);
    if (r0 >= r1 || c0 >= c1) return;
    const bool stipple = StippleThreshold < 255 && PainterRandomTable;
    const bool callback = DabCallback != nullptr;
    // With a callback every tip pixel's weight is wanted, saturated or not.
    const bool runs = RunsValid && !stipple && !callback;
    if (stipple) {
        if (callback) StampRows<true, true, false>(left, top, r0, r1, c0, c1);
        else StampRows<true, false, false>(left, top, r0, r1, c0, c1);
    } else if (callback) {
        StampRows<false, true, false>(left, top, r0, r1, c0, c1);
    } else if (runs) {
        StampRows<false, false, true>(left, top, r0, r1, c0, c1);
    } else {
        StampRows<false, false, false>(left, top, r0, r1, c0, c1);
    }
}

// The tip's rows, as Stamp places them; a dab callback writes the touch-up image there too.
void TOverlay_Workhorse::Shared::MarkDirtyRows(const KVX_Brush_Point& dab)
{
    if (TipH <= 0) return;
    const int32_t top = static_cast<int32_t>((dab.Y + 1.0f) * 0.5f * float(H) - float(TipH / 2));
    const int32_t r0 = std::max(top, 0), r1 = top + TipH;
    if (r0 >= r1) return;
    const auto grow = [r0, r1](int32_t& top, int32_t& bottom) {
        top = top >= bottom ? r0 : std::min(top, r0);
        bottom = std::max(bottom, r1);
    };
    grow(DirtyTop, DirtyBottom);
    grow(StrokeTop, StrokeBottom);
}

void TOverlay_Workhorse::Shared::UpdateRowExtents()
{
    for (int32_t r = 0; r < H; ++r) {
        const uint8_t* row = Alpha + size_t(r) * size_t(W);
        int32_t& L = RowLeft[size_t(r)];
        int32_t& R = RowRight[size_t(r)];
        if (L < 0) {
            const void* hit = std::memchr(row, 255, size_t(W));
            if (!hit) continue;
            int32_t c = int32_t(static_cast<const uint8_t*>(hit) - row);
            L = c;
            while (c + 1 < W && row[c + 1] == 255) ++c;
            R = c;
        } else {
            while (L - 1 >= 0 && row[L - 1] == 255) --L;
            while (R + 1 < W && row[R + 1] == 255) ++R;
        }
    }
}

// ==== the stroke job ====

void TOverlay_Workhorse::Shared::RunStroke(TOverlay_Workhorse& painter, bool brushCurrent)
{
    struct Ended {
        Shared& S;
        ~Ended()
        {
            platform::CriticalSectionLock lock(S.PainterLock);
            S.StrokeOpen = false;
            S.RoundDone.Set();
        }
    } ended{*this};
    if (!brushCurrent) return;
    {
        platform::CriticalSectionLock lock(PainterLock);
        HighestPaintedIndex = -1;
        LastDabX = LastDabY = NoLastDab;
        PointCount = 0;
        RunsValid = false;
        std::fill(Weights.begin(), Weights.end(), 0.0f);
    }
    bool paintingStarted = false;
    const size_t minimumPending = Spacing < SoftSpacing ? 2 : 1;
    for (bool stopping = false; !stopping;) {
        platform::YieldThread();
        platform::CriticalSectionLock lock(PainterLock);
        const bool took = !Incoming.empty();
        MakeDabs();
        stopping = StrokeStop;
        const size_t n = Pending.size();
        if (n == 0) {
            if (took) RoundDone.Set();
            continue;
        }
        float h = Hardness4;
        if (TabletHardness) h = (1.0f - Hardness4) * Pending.front().Weight + Hardness4;
        const float boost = 255.0f * std::pow(h, 6.0f);
        std::vector<KVX_Brush_Point> held;
        for (size_t i = 0; i < n; ++i) {
            const KVX_Brush_Point& dab = Pending[i];
            if (DeferLastDab && i + 1 == n) {
                Widen(dab.X, dab.Y);
                held.push_back(dab);
                continue;
            }
            if (!stopping && n < minimumPending && !paintingStarted) {
                held.push_back(dab);
                continue;
            }
            paintingStarted = true;
            const bool soft = n >= minimumPending && Spacing < SoftSpacing;
            BuildValueTable(dab.Weight, boost, soft);
            if (TabletDensity) {
                const float q = dab.Weight * EffectiveDensity;
                StippleThreshold = std::clamp(static_cast<int32_t>(q * q * 255.0f), 0, 255);
            }
            Widen(dab.X, dab.Y);
            const LatencyTrace* trace = GetLatencyTrace();
            if (trace && !trace->Stamped) trace = nullptr;
            const auto stampStart = trace ? std::chrono::steady_clock::now() : std::chrono::steady_clock::time_point();
            Stamp(dab);
            if (DabCallback && Brush) {
                const KVX_Brush_Point& previous = i > 0 ? Pending[i - 1] : dab;
                (Brush->*DabCallback)(painter, previous.X, previous.Y, dab.X, dab.Y);
            }
            MarkDirtyRows(dab);
            if (trace)
                trace->Stamped(dab.Index, std::chrono::duration_cast<std::chrono::microseconds>(
                                              std::chrono::steady_clock::now() - stampStart)
                                              .count());
            HighestPaintedIndex = std::max(HighestPaintedIndex, dab.Index);
            // Yields between dabs, a few times per millisecond of stamping rather than after
            // every small dab: the lock stays held either way.
            SinceYield += int64_t(TipW) * int64_t(TipH);
            if (SinceYield >= YieldEveryTipPixels) {
                SinceYield = 0;
                platform::YieldThread();
            }
        }
        Pending.swap(held);
        if (!stopping && !DabCallback) {
            UpdateRowExtents();
            RunsValid = true;
        }
        if (took) RoundDone.Set();
    }
}

// ==== stop and results ====

void TOverlay_Workhorse::RequestStrokeStop()
{
    platform::CriticalSectionLock lock(State->PainterLock);
    State->StrokeStop = true;
}

void TOverlay_Workhorse::Stop()
{
    RequestStrokeStop();
    // The stroke job was posted before the drain's marker: the marker runs once it ended.
    Drain();
}

void TOverlay_Workhorse::StopAndFree()
{
    if (Started) Stop();
    platform::CriticalSectionLock lock(State->PainterLock);
    State->FreeBuffers();
}

void TOverlay_Workhorse::Shutdown()
{
    StopAndFree();
    platform::CriticalSectionLock lock(State->PainterLock);
    State->ClearImages();
}

namespace {

// Rows [top, bottom) of copy into destination (clipped to the image); a destination without
// pixels is skipped, one of another size left as it is and reported.
bool CopyRows(TWEMImageMap* destination, TWEMImageMap& copy, const char* name, int32_t top, int32_t bottom)
{
    if (!destination || !destination->HasPixels()) return true;
    if (destination->GetWidth() != copy.GetWidth() || destination->GetHeight() != copy.GetHeight() ||
        destination->GetBytesPerPixel() != copy.GetBytesPerPixel()) {
        WEMSystem().ShowError("%s in the overlay workhorse is out of sync dest = {%d, %d} , workhorse = {%d, %d}", name,
                              destination->GetWidth(), destination->GetHeight(), copy.GetWidth(), copy.GetHeight());
        return false;
    }
    top = std::max(top, 0);
    bottom = std::min(bottom, copy.GetHeight());
    unsigned char* to = destination->GetPixels();
    unsigned char* from = copy.GetPixels();
    if (!to || !from || top >= bottom) return true;
    const size_t row = size_t(copy.GetWidth()) * size_t(copy.GetBytesPerPixel());
    ParallelMemCopy(to + size_t(top) * row, from + size_t(top) * row, size_t(bottom - top) * row);
    if (top > 0 || bottom < copy.GetHeight()) destination->MarkChanged();
    return true;
}

bool CopySameSize(TWEMImageMap* destination, TWEMImageMap& copy, const char* name)
{
    return CopyRows(destination, copy, name, 0, copy.GetHeight());
}

} // namespace

bool TOverlay_Workhorse::CopyOut(TWEMImageMap* alpha, TWEMImageMap* alphaMask, TWEMImageMap* touchupImage,
                                 TWEMImageMap* touchupAlpha, int32_t* index)
{
    bool inSync = true;
    {
        platform::CriticalSectionLock lock(State->PainterLock);
        Shared& s = *State;
        if (alpha) alpha->CopyPixelsFrom(s.AlphaMap);
        if (index) *index = s.HighestPaintedIndex;
        inSync &= CopySameSize(alphaMask, s.AlphaMaskCopy, "AlphaMaskBrushImage");
        inSync &= CopySameSize(touchupImage, s.TouchupImageCopy, "TouchupImage");
        inSync &= CopySameSize(touchupAlpha, s.TouchupAlphaCopy, "TouchupAlphaMaskImage");
    }
    KVX_WorkerManager* managers = GetManagers();
    KVX_BrushShapeManager* shapes = managers ? managers->BrushShapeManager : nullptr;
    if (shapes && alpha == &shapes->StrokeMask) shapes->MirrorStrokeMask();
    return inSync;
}

void TOverlay_Workhorse::SetQueuedPointWait(double seconds)
{
    QueuedPointWait = seconds;
}

void TOverlay_Workhorse::WaitForQueuedPoints()
{
    Shared& s = *State;
    if (Worker.IsCurrent()) return;
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(QueuedPointWait);
    for (;;) {
        {
            platform::CriticalSectionLock lock(s.PainterLock);
            if (s.Incoming.empty() || !s.StrokeOpen || s.StrokeStop) return;
            s.RoundDone.Reset();
        }
        const double left = std::chrono::duration<double>(end - std::chrono::steady_clock::now()).count();
        if (left <= 0.0 || !s.RoundDone.WaitFor(left)) return;
    }
}

bool TOverlay_Workhorse::CopyOutBand(TWEMImageMap* alpha, TWEMImageMap* touchupImage, TWEMImageMap* touchupAlpha,
                                     int32_t* index, bool whole, OverlayBand& band)
{
    WaitForQueuedPoints();
    band = OverlayBand();
    bool inSync = true;
    {
        platform::CriticalSectionLock lock(State->PainterLock);
        Shared& s = *State;
        band.Pending = !s.Incoming.empty();
        band.StrokeTop = s.StrokeTop;
        band.StrokeBottom = s.StrokeBottom;
        if (index) *index = s.HighestPaintedIndex;
        whole = whole || !s.BandCopied ||
                (alpha && (alpha->GetWidth() != s.AlphaMap.GetWidth() || alpha->GetHeight() != s.AlphaMap.GetHeight() ||
                           alpha->GetBytesPerPixel() != s.AlphaMap.GetBytesPerPixel() || !alpha->HasPixels()));
        band.Top = whole ? 0 : s.DirtyTop;
        band.Bottom = whole ? std::max(s.AlphaMap.GetHeight(), s.TouchupImageCopy.GetHeight()) : s.DirtyBottom;
        if (whole) band.Bottom = std::max(band.Bottom, 1);
        s.DirtyTop = s.DirtyBottom = 0;
        s.BandCopied = true;
        if (band.Empty()) return true;
        if (alpha) {
            if (whole) alpha->CopyPixelsFrom(s.AlphaMap);
            else inSync &= CopyRows(alpha, s.AlphaMap, "StrokeMask", band.Top, band.Bottom);
        }
        inSync &= CopyRows(touchupImage, s.TouchupImageCopy, "TouchupImage", band.Top, band.Bottom);
        inSync &= CopyRows(touchupAlpha, s.TouchupAlphaCopy, "TouchupAlphaMaskImage", band.Top, band.Bottom);
    }
    KVX_WorkerManager* managers = GetManagers();
    KVX_BrushShapeManager* shapes = managers ? managers->BrushShapeManager : nullptr;
    if (shapes && alpha == &shapes->StrokeMask) {
        if (whole) shapes->MirrorStrokeMask();
        else shapes->MirrorStrokeMaskRows(band.Top, band.Bottom);
    }
    return inSync;
}

void TOverlay_Workhorse::GetStampedBounds(float& minX, float& minY, float& maxX, float& maxY)
{
    platform::CriticalSectionLock lock(State->PainterLock);
    minX = State->Bounds[0];
    minY = State->Bounds[1];
    maxX = State->Bounds[2];
    maxY = State->Bounds[3];
}

int32_t TOverlay_Workhorse::GetHighestPaintedIndex()
{
    platform::CriticalSectionLock lock(State->PainterLock);
    return State->HighestPaintedIndex;
}

int32_t TOverlay_Workhorse::GetPointCount()
{
    platform::CriticalSectionLock lock(State->PainterLock);
    return State->PointCount;
}

TWEMImageMap& TOverlay_Workhorse::GetTipMask()
{
    return State->TipMask;
}
TWEMImageMap& TOverlay_Workhorse::GetAlphaMap()
{
    return State->AlphaMap;
}
TWEMImageMap& TOverlay_Workhorse::GetBrushColourCopy()
{
    return State->BrushColour;
}
TWEMImageMap& TOverlay_Workhorse::GetTouchupImageCopy()
{
    return State->TouchupImageCopy;
}
const float* TOverlay_Workhorse::GetWeights() const
{
    return State->Weights.data();
}

// ==== the one painter ====

namespace {

// Start and stop may come from the GUI thread and from a job on the painter's thread.
platform::CriticalSection& PainterInstanceLock()
{
    static auto* section = new platform::CriticalSection;
    return *section;
}

} // namespace

void StartOverlayPainter()
{
    platform::CriticalSectionLock lock(PainterInstanceLock());
    if (!OverlayPainter) OverlayPainter = new TOverlay_Workhorse;
}

void StopOverlayPainter()
{
    TOverlay_Workhorse* painter = nullptr;
    {
        platform::CriticalSectionLock lock(PainterInstanceLock());
        painter = std::exchange(OverlayPainter, nullptr);
    }
    if (!painter) return;
    // Outside the lock: a job on the thread may be waiting for it in its own stop.
    painter->Shutdown();
    delete painter;
}
