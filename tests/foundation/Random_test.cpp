/*
 * Checks the process-wide random generator: its exact sequence, its ranges and its use from
 * several threads. The generator's state outlives a test, so the tests seed it before drawing. The
 * threaded tests compare what the threads drew with what a TWEMRandom gives in one thread, after
 * sorting both, because the order in which threads get their turn is not fixed.
 */
#include "foundation/Random.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <thread>
#include <vector>

TEST(RandomTest, SeedZeroGivesTheLaggedFibonacciSequence)
{
    // Table starts 0, 1, 1, 2, ...; the first draw adds entries 0 and 31.
    SeedRandom(0);
    // Literal values catch a change of the sequence itself, which the repeat test below cannot see
    // because it compares the generator with itself.
    EXPECT_EQ(RandomRange(0, 1023), 555);
    EXPECT_EQ(RandomRange(0, 1023), 244);
    EXPECT_EQ(RandomRange(0, 1023), 799);
}

TEST(RandomTest, SameSeedRepeatsTheSequence)
{
    std::vector<int> first, second;
    SeedRandom(12345);
    for (int i = 0; i < 200; ++i) first.push_back(RandomRange(-50, 1000));
    SeedRandom(12345);
    for (int i = 0; i < 200; ++i) second.push_back(RandomRange(-50, 1000));
    EXPECT_EQ(first, second);
}

TEST(RandomTest, DegenerateRangesReturnTheLowerBoundWithoutDrawing)
{
    SeedRandom(7);
    int reference = RandomRange(0, 1 << 20);
    SeedRandom(7);
    EXPECT_EQ(RandomRange(5, 5), 5);
    EXPECT_EQ(RandomRange(7, 3), 7);
    // Had either degenerate call above taken a value, this would be the second draw after the seed
    // and not the first.
    EXPECT_EQ(RandomRange(0, 1 << 20), reference);
}

TEST(RandomTest, RandomBelowCoversItsRangeOnly)
{
    SeedRandom(99);
    std::set<int> seen;
    // With 5000 draws each of the 26 values is due about 192 times, so a missing one points to a
    // wrong range and not to bad luck.
    for (int i = 0; i < 5000; ++i) {
        int v = RandomBelow(26);
        ASSERT_GE(v, 0);
        ASSERT_LE(v, 25);
        seen.insert(v);
    }
    EXPECT_EQ(seen.size(), 26u);
}

TEST(RandomTest, ExtremeBoundsDoNotOverflow)
{
    SeedRandom(3);
    // The span holds 2^32 values, one more than 32 bits can count. Any int is a legal result, so
    // there is nothing to compare.
    for (int i = 0; i < 100; ++i) {
        int v = RandomRange(-2147483647 - 1, 2147483647);
        (void)v;
    }
    int v = RandomRange(2147483646, 2147483647);
    EXPECT_TRUE(v == 2147483646 || v == 2147483647);
}

TEST(RandomTest, SharedGeneratorStaysConsistentAcrossThreads)
{
    // A draw below a power of two takes one value of the sequence: threads drawing at once
    // share out the values one thread would have drawn, each once.
    constexpr int Threads = 4, Each = 20000, Range = 1 << 20;
    SeedRandom(1);
    std::vector<std::vector<int>> drawn(Threads);
    std::vector<std::thread> threads;
    for (int t = 0; t < Threads; ++t)
        threads.emplace_back([&drawn, t] {
            // Each thread fills its own vector, and the outer one has its full size before the
            // threads start, so the generator is the only thing they share.
            drawn[size_t(t)].reserve(Each);
            for (int i = 0; i < Each; ++i) drawn[size_t(t)].push_back(RandomBelow(Range));
        });
    for (auto& th : threads) th.join();
    std::vector<int> all;
    for (const std::vector<int>& values : drawn) all.insert(all.end(), values.begin(), values.end());
    TWEMRandom alone(1);
    std::vector<int> expected;
    for (int i = 0; i < Threads * Each; ++i) expected.push_back(alone.Uniform(Range));
    std::sort(all.begin(), all.end());
    std::sort(expected.begin(), expected.end());
    // Both lists hold 80000 values. Counting the matching front part reports one position on
    // failure instead of printing them.
    size_t same = 0;
    while (same < all.size() && all[same] == expected[same]) ++same;
    EXPECT_EQ(same, expected.size()) << "the sorted draws part from one thread's at " << same;
}

TEST(RandomTest, AReseedFromBelowIsTheDrawAndTheSeedAsOneStep)
{
    SeedRandom(42);
    const int drawn = RandomBelow(1000);
    // Drawing and seeding as two calls gives the result that the single call below must repeat,
    // including the state it leaves for the next draw.
    SeedRandom(uint32_t(5000 + drawn));
    const int next = RandomBelow(1 << 20);
    SeedRandom(42);
    EXPECT_EQ(ReseedRandomBelow(1000, 5000), uint32_t(5000 + drawn));
    EXPECT_EQ(RandomBelow(1 << 20), next);

    // Threads reseeding at once take the seeds one thread would take, each once: no draw
    // falls between another's draw and its seed.
    constexpr int kThreads = 4, kEach = 300;
    std::vector<uint32_t> chain;
    uint32_t seed = 7;
    // Each seed depends on the one before: seed 7 gives a draw below 5000, 100 is added, and the
    // sum seeds the next link. A draw slipping in between another thread's draw and seed would
    // break the chain.
    for (int i = 0; i < kThreads * kEach; ++i) chain.push_back(seed = 100 + uint32_t(TWEMRandom(seed).Uniform(5000)));
    SeedRandom(7);
    std::vector<std::vector<uint32_t>> taken(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&taken, t] {
            for (int i = 0; i < kEach; ++i) taken[size_t(t)].push_back(ReseedRandomBelow(5000, 100));
        });
    for (auto& th : threads) th.join();
    std::vector<uint32_t> all;
    for (const auto& seeds : taken) all.insert(all.end(), seeds.begin(), seeds.end());
    std::sort(all.begin(), all.end());
    std::sort(chain.begin(), chain.end());
    EXPECT_EQ(all, chain);
}
