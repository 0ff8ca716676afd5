#include "foundation/Random.h"

#include <ctime>
#include <mutex>

void TWEMRandom::Seed(uint32_t seed)
{
    Table[0] = seed & Mask30;
    Table[1] = 1;
    for (int k = 2; k < 55; ++k) Table[k] = (Table[k - 2] + Table[k - 1]) & Mask30;
    Front = 0;
    Back = 31;
}

namespace {

struct SharedGenerator {
    std::mutex Lock;
    TWEMRandom Generator;
    bool Seeded = false;
};

SharedGenerator& TheGenerator()
{
    static SharedGenerator* generator = new SharedGenerator;
    return *generator;
}

} // namespace

void SeedRandom(uint32_t seed)
{
    SharedGenerator& g = TheGenerator();
    std::lock_guard<std::mutex> hold(g.Lock);
    g.Generator.Seed(seed);
    g.Seeded = true;
}

int RandomRange(int a, int b)
{
    SharedGenerator& g = TheGenerator();
    std::lock_guard<std::mutex> hold(g.Lock);
    if (!g.Seeded) {
        g.Generator.Seed(static_cast<uint32_t>(std::time(nullptr)));
        g.Seeded = true;
    }
    return g.Generator.Range(a, b);
}

int RandomBelow(int n)
{
    return RandomRange(0, n - 1);
}
