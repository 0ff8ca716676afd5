#pragma once
// Small destinations, a recording texel operation and lock logging for the rasterizer tests.
#include <cstdint>
#include <functional>
#include <vector>

#include "Renderer/Renderer4/KVX_RasterSetup.h"
#include "Renderer/Renderer4/KVX_RowLockArray.h"
#include "Renderer/Renderer4/KVX_TriangleRasterizer.h"
#include "foundation/BlendTables.h"
#include "platform/Sync.h"

inline void EnsureRasterTables()
{
    if (!Div255Table) BuildBlendTables();
    BuildGammaTable();
}

// Row-lock events of the current thread, checked as they happen.
struct LockLog {
    struct Event {
        int32_t row;
        bool enter;
    };
    std::vector<Event> events;
    int32_t held = -1;
    int32_t lastEntered = -1;
    bool violation = false;
};

inline thread_local LockLog* tLockLog = nullptr;

// Enters the real sections and logs: one lock at a time, rows strictly increasing.
struct LoggingRowLocks {
    static void Enter(platform::CriticalSection* sections, int32_t row)
    {
        if (LockLog* log = tLockLog) {
            if (log->held != -1 || row <= log->lastEntered) log->violation = true;
            log->held = row;
            log->lastEntered = row;
            log->events.push_back({row, true});
        }
        sections[row].Enter();
    }
    static void Leave(platform::CriticalSection* sections, int32_t row)
    {
        sections[row].Leave();
        if (LockLog* log = tLockLog) {
            if (log->held != row) log->violation = true;
            log->held = -1;
            log->events.push_back({row, false});
        }
    }
};

// Installs a fresh log for the current thread for one scope.
struct ScopedLockLog {
    LockLog log;
    ScopedLockLog() { tLockLog = &log; }
    ~ScopedLockLog() { tLockLog = nullptr; }
};

// Turns on the record flags behind the given feature bits (those a caller can set).
inline void ApplyFeatureFlags(KVX_RasterSetup& s, uint32_t f)
{
    s.SeamBand |= (f & KVX_RF_SeamBand) != 0;
    s.CheckerboardDraft |= (f & KVX_RF_CheckerboardDraft) != 0;
    s.UseDepthCoverage |= (f & KVX_RF_UseDepthCoverage) != 0;
    s.DepthAsCoverage |= (f & KVX_RF_DepthAsCoverage) != 0;
    s.DepthTestOnly |= (f & KVX_RF_DepthTestOnly) != 0;
    s.InterpolateColor |= (f & KVX_RF_InterpolateColor) != 0;
    s.ColorFromSource |= (f & KVX_RF_ColorFromSource) != 0;
    s.InterpolateSource |= (f & KVX_RF_InterpolateSource) != 0;
    s.MaskFromSource |= (f & KVX_RF_MaskFromSource) != 0;
    s.PaintAlpha |= (f & KVX_RF_PaintAlpha) != 0;
    s.PreserveAlpha |= (f & KVX_RF_PreserveAlpha) != 0;
    s.LockAlphaMask |= (f & KVX_RF_LockAlphaMask) != 0;
}

struct Hit {
    int32_t x = 0, y = 0;
    uint8_t weight = 0, paintWeight = 0;
    bool band = false, alphaMode = false;
    uint8_t color[4] = {};
    uint8_t factor = 0;
    float lambda[3] = {};
    float colorWeight[3] = {};
    uint8_t opacityByte = 0;
};

// Records every texel handed to it and marks the destination's first byte with its weight.
template <class Depth, uint32_t Fixed, uint32_t Runtime,
          KVX_MaskSampling Mask = KVX_MaskSampling::None,
          KVX_SourceSampling Source = KVX_SourceSampling::None>
struct Recorder {
    using DepthElement = Depth;
    using RowLockPolicy = LoggingRowLocks;
    static constexpr KVX_MaskSampling MaskSampling = Mask;
    static constexpr KVX_SourceSampling SourceSampling = Source;
    static constexpr uint32_t FixedFeatures = Fixed;
    static constexpr uint32_t RuntimeFeatures = Runtime;

    std::function<void(KVX_RasterSetup&)> force;
    std::vector<Hit> hits;
    int64_t visits = 0;
    bool lockMismatch = false;

    // The fixed features are this instance's forced fields.
    void Force(KVX_RasterSetup& s)
    {
        ApplyFeatureFlags(s, Fixed);
        if (force) force(s);
    }
    void Visit() { ++visits; }
    void Plain(KVX_RasterTexel& t) { Record(t, false); }
    void AlphaBuilding(KVX_RasterTexel& t) { Record(t, true); }

    void Record(KVX_RasterTexel& t, bool alphaMode)
    {
        const KVX_RasterSetup& s = t.Setup;
        if (s.LockRows && tLockLog && tLockLog->held != s.TexelY) lockMismatch = true;
        Hit h;
        h.x = s.TexelX;
        h.y = s.TexelY;
        h.weight = t.TexelWeight;
        h.paintWeight = t.PaintWeight;
        h.band = t.Band;
        h.alphaMode = alphaMode;
        for (int k = 0; k < 4; ++k) h.color[k] = s.TexelColor[k];
        h.factor = s.FactorByte;
        for (int k = 0; k < 3; ++k) {
            h.lambda[k] = t.Lambda[k];
            h.colorWeight[k] = t.ColorWeight[k];
        }
        h.opacityByte = s.OpacityByte;
        hits.push_back(h);
        if (t.Dest) t.Dest[0] = t.TexelWeight;
    }

    const Hit* Find(int32_t x, int32_t y) const
    {
        for (const Hit& h : hits)
            if (h.x == x && h.y == y) return &h;
        return nullptr;
    }
};

// A destination of one byte per texel with byte coverage, float depth, alpha and locks.
struct Canvas {
    int32_t width, height;
    std::vector<uint8_t> pixels, alpha, snapshotAlpha, coverage;
    std::vector<float> depth;
    KVX_RowLockArray locks;

    Canvas(int32_t w, int32_t h)
        : width(w), height(h), pixels(size_t(w) * h), alpha(size_t(w) * h),
          snapshotAlpha(size_t(w) * h), coverage(size_t(w) * h), depth(size_t(w) * h)
    {
        locks.Resize(h);
        EnsureRasterTables();
    }

    uint8_t& Pixel(int32_t x, int32_t y) { return pixels[size_t(y) * width + x]; }
    uint8_t& Coverage(int32_t x, int32_t y) { return coverage[size_t(y) * width + x]; }
    float& Depth(int32_t x, int32_t y) { return depth[size_t(y) * width + x]; }
    uint8_t& Alpha(int32_t x, int32_t y) { return alpha[size_t(y) * width + x]; }

    // A record for the triangle; the depth buffer is the byte coverage unless asked otherwise.
    KVX_RasterSetup Setup(float x0, float y0, float x1, float y1, float x2, float y2,
                          bool floatDepth = false)
    {
        KVX_RasterSetup s;
        s.DestCorners[0] = {x0, y0, 1.0f};
        s.DestCorners[1] = {x1, y1, 1.0f};
        s.DestCorners[2] = {x2, y2, 1.0f};
        s.DestWidth = width;
        s.DestRowWidth = width;
        s.DestHeight = height;
        s.DestPixels = pixels.data();
        s.SnapshotPixels = pixels.data();
        s.DestBytesPerPixel = 1;
        s.RowLocks = locks.Sections();
        s.DepthCoverage = floatDepth ? static_cast<void*>(depth.data()) : coverage.data();
        for (auto& c : s.CornerColors) c = {1.0f, 1.0f, 1.0f, 1.0f};
        return s;
    }
};
