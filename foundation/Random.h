#pragma once
// The program's own additive lagged generator over 30-bit values, so that a seed gives
// the same sequence on every platform. One generator is shared by all threads; code that
// must not disturb it (or be disturbed by it) keeps a TWEMRandom of its own.
#include <cstdint>

void SeedRandom(uint32_t seed);
int RandomRange(int a, int b);   // a..b, both included; a when b <= a
int RandomBelow(int n);          // 0..n-1
// SeedRandom(base + RandomBelow(n)) as one step, so that no other thread draws between the
// two; the seed it set.
uint32_t ReseedRandomBelow(int n, uint32_t base);

// One generator of the same kind, unguarded: for one thread at a time. A seed gives the
// same sequence as SeedRandom followed by the shared functions.
class TWEMRandom {
public:
    explicit TWEMRandom(uint32_t seed = 0) { Seed(seed); }
    void Seed(uint32_t seed);
    // a..b, both included; a when b <= a. Inline: callers draw one per pixel.
    int Range(int a, int b)
    {
        const int64_t n = static_cast<int64_t>(b) - a + 1;
        if (n <= 1) return a;
        uint64_t m = 2;
        while (m < static_cast<uint64_t>(n)) m <<= 1;
        uint64_t v;
        do {
            v = (Draw() >> 6) & (m - 1);
        } while (v >= static_cast<uint64_t>(n));
        return static_cast<int>(a + static_cast<int64_t>(v));
    }
    int Uniform(int n) { return Range(0, n - 1); } // 0..n-1
    // The next raw 30-bit value.
    uint32_t Draw()
    {
        const uint32_t s = (Table[Front] + Table[Back]) & Mask30;
        Table[Front] = s;
        Front = Front == 54 ? 0 : Front + 1;
        Back = Back == 54 ? 0 : Back + 1;
        return s;
    }

private:
    static constexpr uint32_t Mask30 = (1u << 30) - 1;
    uint32_t Table[55] = {};
    int Front = 0;
    int Back = 31;
};
