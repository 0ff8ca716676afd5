#pragma once
// Process-wide lookup tables that the blend, touch-up and raster kernels index per pixel
// instead of dividing by 255 or calling pow. Built once at engine start, then only read.
#include <cstdint>

constexpr int Div255TableSize = 130051;        // signed products -65025..65025
constexpr int Div255TableOffset = 65025;
constexpr int GammaTableSize = 65536;          // 256 curves of 256 values

// Entry d + 65025: the low byte of d / 255 (truncated toward zero); adding it to a
// channel with 8-bit wrap-around gives channel + d / 255.
extern uint8_t* Div255Table;
extern float* ByteToUnitTable;         // 256 entries: i / 255
extern uint8_t* FalloffTable;          // 256 entries: a soft window
extern uint8_t* ThresholdRampTable;    // 256 entries: a ramp starting at a threshold
extern uint8_t* GammaTable;            // entry 256 j + i: value i through curve j

void BuildBlendTables();                 // (re)builds Div255Table and ByteToUnitTable
void BuildFalloffTable();                // once
void BuildGammaTable();                  // once
void BuildThresholdRamp(float threshold);  // refills on every call
// The same 256 entries into a table of the caller's.
void FillThresholdRamp(uint8_t* table, float threshold);
void FreeBlendTables();
// Div255Table is built (the kernels of the painter thread check it once per dab).
inline bool BlendTablesReady()
{
    return Div255Table != nullptr;
} // Falloff, Div255 and ByteToUnit tables
