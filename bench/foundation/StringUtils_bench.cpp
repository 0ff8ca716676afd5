// Key comparison runs for every line of every project file read.
#include "foundation/StringUtils.h"

#include <benchmark/benchmark.h>

#include <string>
#include <strings.h>
#include <vector>

namespace {

// Times case-insensitive comparison of neighbouring keys, with MakeKeys giving both benchmarks the
// same 1024 strings. The keys share a 24-character prefix, so a comparison must get past it before
// the number decides: the first three end in 0, 919 and 838.
std::vector<std::string> MakeKeys()
{
    std::vector<std::string> keys;
    for (int i = 0; i < 1024; ++i) keys.push_back("ToolManager()->Parameter" + std::to_string(i * 7919 % 1000));
    return keys;
}

void BM_CompareNoCase(benchmark::State& state)
{
    auto keys = MakeKeys();
    size_t bytes = 0;
    for (auto _ : state) {
        int sum = 0;
        for (size_t i = 1; i < keys.size(); ++i) {
            sum += CompareNoCase(keys[i - 1], keys[i]);
            // Counts one key of each pair, summed over all iterations; the baseline counts the
            // same way, so the byte rates compare.
            bytes += keys[i].size();
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(static_cast<int64_t>(bytes));
}
BENCHMARK(BM_CompareNoCase);

// Baseline: the C library's comparison of the same keys.
void BM_strcasecmp(benchmark::State& state)
{
    auto keys = MakeKeys();
    size_t bytes = 0;
    for (auto _ : state) {
        int sum = 0;
        for (size_t i = 1; i < keys.size(); ++i) {
            sum += strcasecmp(keys[i - 1].c_str(), keys[i].c_str());
            bytes += keys[i].size();
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(static_cast<int64_t>(bytes));
}
BENCHMARK(BM_strcasecmp);

} // namespace
