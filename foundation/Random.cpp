/*
 * Serves random numbers from one shared generator under a mutex. Each draw first seeds from the
 * clock if no seed was set; calling SeedRandom beforehand makes the sequence repeatable.
 */
#include "foundation/Random.h"

#include <ctime>
#include <mutex>

void TWEMRandom::Seed(uint32_t seed)
{
    Table[0] = seed & Mask30;
    Table[1] = 1;
    // Each entry is the sum of the two before it: seed 5 gives 5, 1, 6, 7, 13.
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
    // Never deleted, so threads still drawing while the process exits find a live mutex.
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

namespace {

// Under the generator's lock.
TWEMRandom& SeededGenerator(SharedGenerator& g)
{
    if (!g.Seeded) {
        g.Generator.Seed(static_cast<uint32_t>(std::time(nullptr)));
        g.Seeded = true;
    }
    return g.Generator;
}

} // namespace

int RandomRange(int a, int b)
{
    SharedGenerator& g = TheGenerator();
    std::lock_guard<std::mutex> hold(g.Lock);
    return SeededGenerator(g).Range(a, b);
}

uint32_t ReseedRandomBelow(int n, uint32_t base)
{
    SharedGenerator& g = TheGenerator();
    std::lock_guard<std::mutex> hold(g.Lock);
    // Draws before Seed overwrites the table. Calling RandomRange here would lock the held mutex
    // again.
    const uint32_t seed = base + static_cast<uint32_t>(SeededGenerator(g).Range(0, n - 1));
    g.Generator.Seed(seed);
    return seed;
}

int RandomBelow(int n)
{
    return RandomRange(0, n - 1);
}
