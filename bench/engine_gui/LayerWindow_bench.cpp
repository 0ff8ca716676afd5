// Rebuilding the layer window, as event 12019 does after every click in it: 30 display groups
// and 64 paint layers, both panels expanded, then the next frame's layout pass; baseline: the
// same rows (the same kinds of node, sizes and texts) made as plain toolkit nodes under one
// node with one layout pass. The time is per rebuild, in milliseconds; "rows" counts the rows.
// No display is needed: nothing is drawn.
#include "BenchWindowScene.h"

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

// A node of a built row, for the baseline to make again: its kind, parent, place and text.
struct Shape {
    enum Kind { Node, Label, Button, Gauge, Choice } What = Node;
    int Parent = -1;
    int X = 0, Y = 0, Width = 0, Height = 0;
    std::string Text;
};

void Record(TGui_Node* parent, int parentIndex, std::vector<Shape>& out)
{
    for (TGui_Node* child = parent->FirstChild; child; child = child->NextSibling) {
        Shape s;
        if (dynamic_cast<TGui_Gauge*>(child)) s.What = Shape::Gauge;
        else if (dynamic_cast<TGui_DropDownBox*>(child)) s.What = Shape::Choice;
        else if (dynamic_cast<TGui_Button*>(child)) s.What = Shape::Button;
        else if (dynamic_cast<TGui_Text*>(child)) s.What = Shape::Label;
        s.Parent = parentIndex;
        s.X = child->X, s.Y = child->Y, s.Width = child->Width, s.Height = child->Height;
        s.Text = child->GetName();
        out.push_back(s);
        // Gauges and boxes make their own parts.
        if (s.What != Shape::Gauge && s.What != Shape::Choice) Record(child, int(out.size()) - 1, out);
    }
}

TGui_Node* Make(const Shape& s, TGui_Node* parent)
{
    TGui_Node* node = nullptr;
    switch (s.What) {
    case Shape::Gauge: node = new TGui_Gauge(parent); break;
    case Shape::Choice: node = new TGui_DropDownBox(parent); break;
    case Shape::Button: node = new TGui_Button(parent); break;
    case Shape::Label: node = new TGui_Text(parent); break;
    case Shape::Node: node = new TGui_Node(parent); break;
    }
    node->SetText(s.Text.c_str(), false);
    node->AutoSize = false;
    node->SetPosition(s.X, s.Y);
    node->Width = s.Width;
    node->Height = s.Height;
    return node;
}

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
    TGui_Node* plain = TGui_CreateNode(&scene.Window(), nullptr, 230, 2000);
    plain->ColumnLayout = true;
    std::vector<TGui_Node*> made(shapes.size());
    for (auto _ : state) {
        plain->DeleteChildren();
        for (size_t i = 0; i < shapes.size(); ++i)
            made[i] = Make(shapes[i], shapes[i].Parent < 0 ? plain : made[size_t(shapes[i].Parent)]);
        plain->UpdateLayout();
        scene.Window().PrepareFrame();
    }
    state.counters["rows"] = double(rows);
}

} // namespace layer_window_bench

BENCHMARK(layer_window_bench::LayerWindowRebuild)->Unit(benchmark::kMillisecond);
BENCHMARK(layer_window_bench::PlainRowsBaseline)->Unit(benchmark::kMillisecond);

} // namespace
