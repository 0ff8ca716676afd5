#include "foundation/Random.h"


#include <ctime>
#include <mutex>

namespace {

constexpr uint32_t Mask30 = (1u << 30) - 1;

struct Generator {
    std::mutex Lock;
    uint32_t Table[55] = {};
    int I = 0;
    int J = 31;
    bool Seeded = false;

    void Seed(uint32_t seed)
    {
        Table[0] = seed & Mask30;
        Table[1] = 1;
        for (int k = 2; k < 55; ++k) Table[k] = (Table[k - 2] + Table[k - 1]) & Mask30;
        I = 0;
        J = 31;
        Seeded = true;
    }

    uint32_t Draw()
    {
        uint32_t s = (Table[I] + Table[J]) & Mask30;
        Table[I] = s;
        I = I == 54 ? 0 : I + 1;
        J = J == 54 ? 0 : J + 1;
        return s;
    }
};

Generator& TheGenerator()
{
    static Generator* generator = new Generator;
    return *generator;
}

} // namespace

void SeedRandom(uint32_t seed)
{
    Generator& g = TheGenerator();
    std::lock_guard<std::mutex> hold(g.Lock);
    g.Seed(seed);
}

int RandomRange(int a, int b)
{
    Generator& g = TheGenerator();
    std::lock_guard<std::mutex> hold(g.Lock);
    if (!g.Seeded) g.Seed(static_cast<uint32_t>(std::time(nullptr)));
    int64_t n = static_cast<int64_t>(b) - a + 1;
    if (n <= 1) return a;
    uint64_t m = 2;
    while (m < static_cast<uint64_t>(n)) m <<= 1;
    uint64_t v;
    do {
        v = (g.Draw() >> 6) & (m - 1);
    } while (v >= static_cast<uint64_t>(n));
    return static_cast<int>(a + static_cast<int64_t>(v));
}

int RandomBelow(int n)
{
    return RandomRange(0, n - 1);
}
