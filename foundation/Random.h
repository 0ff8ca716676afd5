#pragma once
// The program's own additive lagged generator over 30-bit values, so that a seed gives
// the same sequence on every platform. One generator is shared by all threads.
#include <cstdint>

void SeedRandom(uint32_t seed);
int RandomRange(int a, int b);   // a..b, both included; a when b <= a
int RandomBelow(int n);          // 0..n-1
