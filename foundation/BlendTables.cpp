/*
 * Fills lookup tables that replace per-pixel arithmetic and are reached through global pointers.
 * BuildBlendTables makes its two tables anew on each call, the falloff and gamma builders return
 * at once when their table exists, and the threshold ramp keeps its block but is refilled for each
 * threshold. A table must be built before its pointer is read.
 */
#include "foundation/BlendTables.h"

#include "foundation/MemoryUtils.h"

#include <cmath>

uint8_t* Div255Table = nullptr;
float* ByteToUnitTable = nullptr;
uint8_t* FalloffTable = nullptr;
uint8_t* ThresholdRampTable = nullptr;
uint8_t* GammaTable = nullptr;

// Takes the pointer by reference so the global itself becomes null, which lets BuildFalloffTable
// build again after a free.
template <class T>
static void FreeTable(T*& table)
{
    MemFree(table);
    table = nullptr;
}

void BuildBlendTables()
{
    FreeTable(Div255Table);
    FreeTable(ByteToUnitTable);
    Div255Table = static_cast<uint8_t*>(MemAllocOrThrow(Div255TableSize));
    for (int i = 0; i < Div255TableSize; ++i)
        Div255Table[i] = static_cast<uint8_t>((i - Div255TableOffset) / 255);   // C++ division truncates
    ByteToUnitTable = static_cast<float*>(MemAllocOrThrow(256 * sizeof(float)));
    for (int i = 0; i < 256; ++i) ByteToUnitTable[i] = static_cast<float>(i) / 255.0f;
}

void BuildFalloffTable()
{
    if (FalloffTable) return;
    uint8_t* t = static_cast<uint8_t*>(MemAllocOrThrow(256));
    for (int i = 0; i < 50; ++i) t[i] = static_cast<uint8_t>(i * 255 / 50);
    for (int i = 50; i < 200; ++i) t[i] = 255;
    for (int i = 200; i < 256; ++i) {
        const float c = static_cast<float>(i - 200);
        t[i] = static_cast<uint8_t>((1.0f - c / 55.0f) * 255.0f);
    }
    // Two in-place smoothing passes: each entry sees its already smoothed left neighbour.
    for (int pass = 0; pass < 2; ++pass)
        for (int k = 1; k <= 253; ++k) t[k] = static_cast<uint8_t>((t[k - 1] + t[k] + t[k + 1]) / 3);
    FalloffTable = t;
}

void BuildGammaTable()
{
    if (GammaTable) return;
    uint8_t* t = static_cast<uint8_t*>(MemAllocOrThrow(GammaTableSize));
    for (int j = 0; j < 256; ++j) {
        // Row j holds the curve for one exponent, from 0 in row 0 (all 255) to 1 in row 255.
        // GammaTableSize must cover 256 * 256 entries.
        const float exponent = std::sqrt(static_cast<float>(j) / 255.0f);
        for (int i = 0; i < 256; ++i) {
            // powf(0, 0) is 1, which is what row 0 needs.
            const float v = 255.0f * std::pow(static_cast<float>(i) / 255.0f, exponent);
            t[256 * j + i] = v >= 255.0f ? 255 : static_cast<uint8_t>(v);
        }
    }
    GammaTable = t;
}

void BuildThresholdRamp(float threshold)
{
    if (!ThresholdRampTable) ThresholdRampTable = static_cast<uint8_t*>(MemAllocOrThrow(256));
    FillThresholdRamp(ThresholdRampTable, threshold);
}

void FillThresholdRamp(uint8_t* t, float threshold)
{
    const int lead = threshold > 1e-4f ? 1 : 0;
    if (lead) t[0] = 0;
    // A threshold of 0.5 gives lead 1 and end 128: entry 1 is 0, entry 127 is 126 * 255 / 127 =
    // 252, and from 128 on all are 255.
    const float endValue = threshold * 254.0f + static_cast<float>(lead);
    int end = 0;
    if (endValue >= 255.0f) end = 255;
    else if (endValue > 0.0f) end = static_cast<int>(endValue);   // NaN and negatives stay 0
    // When end equals lead the loop does not run, so the division never meets zero.
    for (int k = 0; lead + k < end; ++k) t[lead + k] = static_cast<uint8_t>(k * 255 / (end - lead));
    for (int i = end; i < 256; ++i) t[i] = 255;
}

void FreeBlendTables()
{
    FreeTable(FalloffTable);
    FreeTable(Div255Table);
    FreeTable(ByteToUnitTable);
}
