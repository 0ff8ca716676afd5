// The morph manager's synchronisation resolves a group path for every morph of every mesh,
// and strengths reach every member each time a deformer starts: both walk trees and ids.
#include "scene/KVX_Morph.h"
#include "scene/KVX_Union.h"
#include "scene/KVX_UnionGroup.h"
#include "scene/TreeGroupPaths.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

constexpr int FoldersPerLevel = 32;

// Two levels of FoldersPerLevel folders each, and the path of every second-level folder.
std::vector<std::string> FillTree(KVX_MorphUnionGroup& root)
{
    std::vector<std::string> paths;
    for (int a = 0; a < FoldersPerLevel; ++a)
        for (int b = 0; b < FoldersPerLevel; ++b) {
            paths.push_back("Morphs:Folder " + std::to_string(a) + ":Group " + std::to_string(b) + ":");
            ResolveUnionGroupPath(&root, paths.back().c_str(), true);
        }
    return paths;
}

// Resolving existing two-level paths, folder names compared without regard to case.
void BM_ResolveUnionGroupPath(benchmark::State& state)
{
    KVX_MorphUnionGroup root;
    const std::vector<std::string> paths = FillTree(root);
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(ResolveUnionGroupPath(&root, paths[i].c_str(), true));
        i = (i + 1) % paths.size();
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_ResolveUnionGroupPath);

// Baseline: the same paths found in a hash map of whole paths.
void BM_PathHashLookup(benchmark::State& state)
{
    KVX_MorphUnionGroup root;
    const std::vector<std::string> paths = FillTree(root);
    std::unordered_map<std::string, KVX_TopTreeGroup*> index;
    for (const std::string& path : paths) index[path] = ResolveUnionGroupPath(&root, path.c_str(), false);
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(index.find(paths[i].c_str()));
        i = (i + 1) % paths.size();
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_PathHashLookup);

constexpr int Members = 64;

// Copying a union's strengths to one morph in each of 64 meshes, ids looked up each time.
void BM_ApplyStrengthsToMembers(benchmark::State& state)
{
    std::vector<std::unique_ptr<KVX_Morph>> morphs;
    KVX_MorphUnion u;
    for (int i = 0; i < Members; ++i) {
        morphs.push_back(std::make_unique<KVX_Morph>(0, 0));
        u.AddMember(morphs.back().get());
    }
    for (auto _ : state) {
        u.Strength += 1.0f;
        u.ApplyStrengthsToMembers();
        benchmark::DoNotOptimize(morphs.back()->Strength);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * Members);
}
BENCHMARK(BM_ApplyStrengthsToMembers);

// Baseline: the same copies through pointers held directly.
void BM_CopyStrengthsByPointer(benchmark::State& state)
{
    std::vector<std::unique_ptr<KVX_Morph>> morphs;
    for (int i = 0; i < Members; ++i) morphs.push_back(std::make_unique<KVX_Morph>(0, 0));
    KVX_MorphUnion u;
    for (auto _ : state) {
        u.Strength += 1.0f;
        for (auto& morph : morphs) u.CopyStrengthsToMorph(morph.get());
        benchmark::DoNotOptimize(morphs.back()->Strength);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * Members);
}
BENCHMARK(BM_CopyStrengthsByPointer);

} // namespace
