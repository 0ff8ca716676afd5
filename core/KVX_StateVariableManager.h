#pragma once
// The angle fade: brushes weaken their effect on surfaces that turn away from the viewer.
// The switch and its two shaping numbers are process-wide so that brush workers read them
// per vertex without the registry; the manager is how the GUI side sets them.
#include "foundation/KVX_Manager.h"

#include <atomic>

// Set on the GUI thread, read by brush workers while they run: each read is one whole
// value, and a relaxed load is all a reader needs (they pass no other data along).
extern std::atomic<bool> AngleFade;    // off after every scene reset
extern std::atomic<float> FadeFalloff; // [0, 1]; 0.8 at load and after a scene reset
extern std::atomic<float> FadeCutoff;  // [0, 0.99]; 0.05 at load and after a scene reset

// Back to the load-time values (off, 0.8, 0.05): the scene reset's defaults.
void ResetAngleFadeValues();

class KVX_StateVariableManager : public KVX_Manager, public KVX_ToolManager_Aware {
public:
    void SetAngleFade(bool on);
    // Clamped to [0, 1]; answers the stored value. NaN keeps the value stored before.
    float SetFadeFalloff(float falloff);
    // Clamped to [0, 0.99]; answers the stored value. NaN keeps the value stored before.
    float SetFadeCutoff(float cutoff);
};

// The angle fade with its two divisors worked out once, for loops over many vertices:
// Apply gives the same bytes as ComputeAngleFade below.
struct AngleFadeFactors {
    AngleFadeFactors(float cutoff, float falloff)
        : Cutoff(cutoff), CutoffSpan(1.0f - cutoff), FalloffSpan(1.0f - falloff * falloff * falloff)
    {
    }
    // a is the viewing direction, b the unit vertex normal.
    float Apply(const float a[3], const float b[3]) const
    {
        const float d = a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
        const float f = ((d * d - Cutoff) / CutoffSpan) / FalloffSpan;
        // With falloff 1 (or cutoff 1) and d * d equal to the cutoff both quotients are
        // 0 / 0: that vertex sits on the cutoff, so it gets no effect instead of a NaN weight.
        if (!(f >= 0.0f)) return 0.0f;
        if (f > 1.0f) return 1.0f;
        return f;
    }
    float Cutoff, CutoffSpan, FalloffSpan;
};

// The factor in [0, 1] a brush weight is multiplied with while the angle fade is on;
// a is the viewing direction, b the unit vertex normal. Computed in single precision in
// this order, so every caller gets the same bytes:
// clamp (((d^2 - cutoff) / (1 - cutoff)) / (1 - falloff^3), 0, 1) with d = a . b.
inline float ComputeAngleFade(float cutoff, float falloff, const float a[3], const float b[3])
{
    return AngleFadeFactors(cutoff, falloff).Apply(a, b);
}
