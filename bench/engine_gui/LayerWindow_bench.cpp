// Rebuilding the layer window, as event 12019 does after every click in it: 30 display groups
// and 64 paint layers, both panels expanded, then the next frame's layout pass; baseline: the
// same rows (the same kinds of node, sizes and texts) made as plain toolkit nodes under one
// node with one layout pass. The time is per rebuild, in milliseconds; "rows" counts the rows.
// No display is needed: nothing is drawn.
#include "BenchWindowScene.h"
#include "PlainRows.h"

#include "core/EventPump.h"
#include "core/KVX_Application.h"
#include "core/KVX_WorkerManager.h"
#include "engine_gui/KVX_Gui.h"
#include "engine_gui/KVX_MainWindow.h"
#include "engine_gui/dialogs/KVX_LayerWindow.h"
#include "foundation/EventQueue.h"
#include "foundation/VirtualMemory.h"
#include "materials/KVX_LayerGroup.h"
#include "materials/KVX_LayerManager.h"
#include "materials/KVX_MapManager.h"
#include "tests/support/ScriptedWindowHost.h"
#include "tests/support/TestEngine.h"
#include "tgui/TGui_Button.h"
#include "tgui/TGui_EditField.h"
#include "tgui/TGui_Gauge.h"
#include "tgui/TGui_ListBox.h"
#include "tgui/TGui_Menu.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

namespace {
namespace layer_window_bench {

using namespace plain_rows;

struct LayerScene : BenchWindowScene {
    LayerScene()
    {
        KVX_LayerManager& layers = *Engine->Managers->LayerManager;
        for (int i = 1; i < 30; ++i) layers.CreateNewDisplayGroup(("Group " + std::to_string(i)).c_str());
        layers.TargetLayerGroupID = Engine->Managers->MapManager->GetLayerStack()->GetID();
        for (int i = 0; i < 64; ++i) layers.CreateImageLayer(("Layer " + std::to_string(i)).c_str());
        KVX_LayerWindow& window = *Window().LayerWindow;
        window.DisplayGroupPanel->Expand();
        window.MapLayerPanel->Expand();
        window.Rebuild();
        Window().PrepareFrame();
        ClearEventQueues();
    }
};

int CountRows(KVX_LayerWindow& window)
{
    return window.DisplayGroupPanel->CountChildren() + window.MapLayerPanel->CountChildren();
}

void LayerWindowRebuild(benchmark::State& state)
{
    LayerScene scene;
    KVX_LayerWindow& window = *scene.Window().LayerWindow;
    for (auto _ : state) {
        window.Rebuild();
        scene.Window().PrepareFrame();
    }
    state.counters["rows"] = double(CountRows(window));
}

void PlainRowsBaseline(benchmark::State& state)
{
    LayerScene scene;
    KVX_LayerWindow& window = *scene.Window().LayerWindow;
    std::vector<Shape> shapes;
    Record(window.DisplayGroupPanel, -1, shapes);
    Record(window.MapLayerPanel, -1, shapes);
    const int rows = CountRows(window);
    window.DisplayGroupPanel->DeleteChildren();
    window.MapLayerPanel->DeleteChildren();
    MakePlainRows(state, &scene.Window(), shapes, [&] { scene.Window().PrepareFrame(); });
    state.counters["rows"] = double(rows);
}

} // namespace layer_window_bench

BENCHMARK(layer_window_bench::LayerWindowRebuild)->Unit(benchmark::kMillisecond);
BENCHMARK(layer_window_bench::PlainRowsBaseline)->Unit(benchmark::kMillisecond);

} // namespace
