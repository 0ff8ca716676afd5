// Rebuilding the object manager panel, as event 12022 does after every click on a row: one
// figure with 60 materials and 300 polygon groups, 500 morphs in 20 folders, everything
// expanded, then the next frame's layout pass; baseline: the same rows made as plain
// toolkit nodes under one node with one layout pass. Milliseconds per rebuild beside the
// 16 ms frame; "rows" counts the rows. The same refresh inside the shell, where the panel
// lies behind the viewport panels, with the next frame: the trees put in order, the rows
// left until the panel is shown (goal: no rebuild). No display is needed: nothing is drawn.
#include "BenchWindowScene.h"
#include "PlainRows.h"

#include "engine_gui/KVX_ObjectManagerNode.h"
#include "materials/TWEMMaterial.h"
#include "mesh/TWEMGroup2.h"
#include "mesh/TWEMMaterialList.h"
#include "scene/KVX_Mesh.h"
#include "scene/KVX_MorphManager.h"
#include "scene/KVX_Union.h"
#include "scene/KVX_UnionGroup.h"
#include "tgui/TGui_Window.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {
namespace scene_tree_bench {

using namespace plain_rows;

struct TreeScene : BenchWindowScene {
    TreeScene()
    {
        KVX_Object* figure = Engine->Managers->ObjectManager->GetCurrentObject();
        figure->SetName("%s", "Figure");
        figure->SetCollapsed(false);
        KVX_Mesh& mesh = *figure->Mesh;
        for (int i = 0; i < 60; ++i) {
            auto* material = new TWEMMaterial();
            material->SetName("Material %d", i);
            mesh.GetMaterialList().AddMember(material);
        }
        for (int i = 0; i < 300; ++i) {
            auto* group = new TWEMGroup2();
            group->SetName("Group %d", i);
            mesh.GetGroupList().AddMember(group);
        }
        KVX_TopTreeGroup* morphs = Engine->Managers->MorphManager->GetMorphTree();
        morphs->SetCollapsed(false);
        for (int f = 0; f < 20; ++f) {
            auto* folder = new KVX_MorphUnionGroup();
            folder->SetName("Folder %d", f);
            folder->SetCollapsed(false);
            morphs->AddChild(folder);
            RegisterThingy(folder);
            for (int m = 0; m < 25; ++m) {
                auto* morph = new KVX_MorphUnion();
                morph->SetName("Morph %d", f * 25 + m);
                morph->SetCollapsed(false);
                folder->AddMember(morph);
            }
        }
        Gui->MaterialsFolderState->SetCollapsed(false);
        Gui->GroupsFolderState->SetCollapsed(false);
        Panel().Rebuild();
        Window().PrepareFrame();
        ClearEventQueues();
    }
    KVX_ObjectManagerNode& Panel() { return *Window().ObjectManagerPanel; }
};

void ObjectManagerRebuild(benchmark::State& state)
{
    TreeScene scene;
    for (auto _ : state) {
        scene.Panel().Rebuild();
        scene.Window().PrepareFrame();
    }
    state.counters["rows"] = double(scene.Panel().Rows().size());
}

void ObjectManagerRefreshBehindThePanels(benchmark::State& state)
{
    TreeScene scene;
    const bool embedded = EmbeddedInShell;
    EmbeddedInShell = true;
    int rebuilt = 0;
    for (auto _ : state) {
        scene.Window().RebuildSceneTree(true);
        scene.Window().PrepareFrame();
        rebuilt += !scene.Panel().HasStaleRows();
    }
    EmbeddedInShell = embedded;
    state.counters["rows"] = double(scene.Panel().Rows().size());
    state.counters["rebuilds"] = double(rebuilt);
}

void PlainTreeRowsBaseline(benchmark::State& state)
{
    TreeScene scene;
    std::vector<Shape> shapes;
    Record(scene.Panel().List, -1, shapes);
    const size_t rows = scene.Panel().Rows().size();
    scene.Panel().List->DeleteChildren();
    MakePlainRows(state, &scene.Window(), shapes, [&] { scene.Window().PrepareFrame(); });
    state.counters["rows"] = double(rows);
}

} // namespace scene_tree_bench

BENCHMARK(scene_tree_bench::ObjectManagerRebuild)->Unit(benchmark::kMillisecond);
BENCHMARK(scene_tree_bench::ObjectManagerRefreshBehindThePanels)->Unit(benchmark::kMillisecond);
BENCHMARK(scene_tree_bench::PlainTreeRowsBaseline)->Unit(benchmark::kMillisecond);

} // namespace
