/*
 * Keeps the process-wide angle fade values: both number setters clamp through one helper before
 * storing, and the reset writes back the constants the atomics start with.
 */
#include "core/KVX_StateVariableManager.h"

#include <cmath>

namespace {

constexpr float DefaultFadeFalloff = 0.8f;
constexpr float DefaultFadeCutoff = 0.05f;

// Lower bound first, then the upper; a NaN (from a preset file, say) is no value at all.
float StoreClamped(std::atomic<float>& value, float x, float high)
{
    // Tested first because both comparisons below are false for NaN, which would then be stored.
    if (std::isnan(x)) return value.load(std::memory_order_relaxed);
    if (x < 0.0f) x = 0.0f;
    if (x > high) x = high;
    value.store(x, std::memory_order_relaxed);
    return x;
}

} // namespace

std::atomic<bool> AngleFade{false};
std::atomic<float> FadeFalloff{DefaultFadeFalloff};
std::atomic<float> FadeCutoff{DefaultFadeCutoff};

void ResetAngleFadeValues()
{
    AngleFade.store(false, std::memory_order_relaxed);
    FadeFalloff.store(DefaultFadeFalloff, std::memory_order_relaxed);
    FadeCutoff.store(DefaultFadeCutoff, std::memory_order_relaxed);
}

void KVX_StateVariableManager::SetAngleFade(bool on) { AngleFade.store(on, std::memory_order_relaxed); }

float KVX_StateVariableManager::SetFadeFalloff(float falloff) { return StoreClamped(FadeFalloff, falloff, 1.0f); }

// The 0.99 ceiling keeps the 1 - cutoff divisor of AngleFadeFactors above zero: 1.5 is stored as
// 0.99, leaving about 0.01.
float KVX_StateVariableManager::SetFadeCutoff(float cutoff) { return StoreClamped(FadeCutoff, cutoff, 0.99f); }
