// Rebuilding the tool window, as every tool change and every option that rebuilds the panel
// does (event 12015: the option controls with the five fixed panels, then the next frame's
// layout pass), for the paint brush and for the rotate navigator; baseline: the same
// controls (the same kinds, texts, hints, choice entries and sizes) made unbound under a
// plain node, with one layout pass. The time is per rebuild, in milliseconds (beside the 16 ms of a frame at
// 60 Hz); "controls" counts what was built. No display is needed: nothing is drawn.
#include "BenchWindowScene.h"

#include "core/EventPump.h"
#include "core/KVX_Application.h"
#include "core/KVX_WorkerManager.h"
#include "engine_gui/KVX_Gui.h"
#include "engine_gui/KVX_MainWindow.h"
#include "engine_gui/KVX_ToolWindow.h"
#include "foundation/EventQueue.h"
#include "foundation/VirtualMemory.h"
#include "scene/KVX_Object.h"
#include "scene/KVX_ObjectManager.h"
#include "tests/support/ScriptedWindowHost.h"
#include "tests/support/TestEngine.h"
#include "tgui/TGui_Button.h"
#include "tgui/TGui_EditField.h"
#include "tgui/TGui_Gauge.h"
#include "tgui/TGui_ListBox.h"
#include "tgui/TGui_Menu.h"
#include "tools/KVX_Tool.h"
#include "tools/KVX_ToolManager.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

struct ToolWindowScene : BenchWindowScene {
    KVX_ToolManager& Tools() { return *Engine->Managers->ToolManager; }
    void Use(KVX_Tool* tool)
    {
        Tools().SetCurrentTool(Engine->Managers->ObjectManager->GetCurrentMesh(), tool);
        ClearEventQueues();
    }
};

// One control of a built tool window: what the baseline makes again, with its parent's
// place in the list (-1: the plain node itself).
struct Shape {
    enum Kind { Node, Text, Button, CheckBox, Separator, Slider, Choice, Panel } What = Node;
    int Parent = -1;
    std::string Name, Hint;
    int X = 0, Y = 0, Width = 0, Height = 0;
    std::vector<std::pair<std::string, std::string>> Items; // a choice's entries and hints
};

Shape::Kind KindOf(TGui_Node* node)
{
    if (dynamic_cast<TGui_CollapsiblePanel*>(node)) return Shape::Panel;
    if (dynamic_cast<TGui_TextAndGauge*>(node)) return Shape::Slider;
    if (dynamic_cast<TGui_DropDownBox*>(node)) return Shape::Choice;
    if (dynamic_cast<TGui_CheckBox*>(node)) return Shape::CheckBox;
    if (dynamic_cast<TGui_Button*>(node)) return Shape::Button;
    if (dynamic_cast<TGui_Separator*>(node)) return Shape::Separator;
    if (dynamic_cast<TGui_Text*>(node)) return Shape::Text;
    return Shape::Node;
}

// The built tree's controls in tree order; the parts the controls make themselves (a
// gauge's field, a box's buttons) are left to their constructors.
void Record(TGui_Node* parent, int index, std::vector<Shape>& out)
{
    for (TGui_Node* child = parent->FirstChild; child; child = child->NextSibling) {
        const Shape::Kind kind = KindOf(child);
        out.push_back({kind,
                       index,
                       child->GetName(),
                       child->GetDescription(),
                       child->X,
                       child->Y,
                       child->Width,
                       child->Height,
                       {}});
        if (auto* box = dynamic_cast<TGui_DropDownBox*>(child))
            if (TGui_Menu* menu = box->GetMenu())
                for (TGui_Node* item = menu->FirstChild; item; item = item->NextSibling)
                    out.back().Items.emplace_back(item->GetName(), item->GetDescription());
        if (kind != Shape::Slider && kind != Shape::Choice) Record(child, int(out.size()) - 1, out);
    }
}

TGui_Node* Make(const Shape& s, TGui_Node* parent)
{
    TGui_Node* node = nullptr;
    switch (s.What) {
    case Shape::Node: node = TGui_CreateNode(parent, nullptr, s.Width, s.Height); break;
    case Shape::Text: node = TGui_CreateText(parent, s.Name.c_str(), s.X, s.Y, nullptr); break;
    case Shape::Button: node = TGui_CreateButton(parent, s.Name.c_str(), s.X, s.Y, nullptr); break;
    case Shape::CheckBox: node = TGui_CreateCheckBox(parent, s.Name.c_str(), s.X, s.Y, nullptr); break;
    case Shape::Separator: node = TGui_CreateSeparator(parent, s.Name.c_str(), s.X, s.Y); break;
    case Shape::Slider: node = new TGui_TextAndGauge(parent); break;
    case Shape::Choice: node = new TGui_DropDownBox(parent); break;
    case Shape::Panel: node = new TGui_CollapsiblePanel(parent); break;
    }
    node->SetText(s.Name.c_str(), false);
    node->SetDescription("%s", s.Hint.c_str());
    if (auto* box = dynamic_cast<TGui_DropDownBox*>(node))
        for (const auto& [text, hint] : s.Items) box->AddItem(text.c_str(), nullptr, hint.c_str());
    node->SetPosition(s.X, s.Y);
    node->Width = s.Width;
    node->Height = s.Height;
    return node;
}

void RebuildToolWindow(benchmark::State& state, bool navigator)
{
    ToolWindowScene scene;
    KVX_Tool* tool = navigator ? scene.Tools().RotateView : (*scene.Tools().PaintTools)[0];
    scene.Use(tool);
    for (auto _ : state) {
        scene.Window().BuildToolOptions(scene.Window().ToolWindow, true);
        scene.Window().PrepareFrame();
    }
    std::vector<Shape> shapes;
    Record(scene.Window().ToolWindow, -1, shapes);
    state.counters["controls"] = double(shapes.size());
}

void UnboundControlsBaseline(benchmark::State& state, bool navigator)
{
    ToolWindowScene scene;
    KVX_Tool* tool = navigator ? scene.Tools().RotateView : (*scene.Tools().PaintTools)[0];
    scene.Use(tool);
    scene.Window().BuildToolOptions(scene.Window().ToolWindow, true);
    std::vector<Shape> shapes;
    Record(scene.Window().ToolWindow, -1, shapes);
    scene.Window().ToolWindow->DeleteChildren();
    TGui_Node* plain = TGui_CreateNode(scene.Window().RightPanel, nullptr, 230, 500);
    plain->ColumnLayout = true;
    std::vector<TGui_Node*> made(shapes.size());
    for (auto _ : state) {
        plain->DeleteChildren();
        for (size_t i = 0; i < shapes.size(); ++i)
            made[i] = Make(shapes[i], shapes[i].Parent < 0 ? plain : made[size_t(shapes[i].Parent)]);
        scene.Window().PrepareFrame();
    }
    state.counters["controls"] = double(shapes.size());
}

void PaintBrushRebuild(benchmark::State& state)
{
    RebuildToolWindow(state, false);
}
void PaintBrushBaseline(benchmark::State& state)
{
    UnboundControlsBaseline(state, false);
}
void NavigatorRebuild(benchmark::State& state)
{
    RebuildToolWindow(state, true);
}
void NavigatorBaseline(benchmark::State& state)
{
    UnboundControlsBaseline(state, true);
}

BENCHMARK(PaintBrushRebuild)->Unit(benchmark::kMillisecond);
BENCHMARK(PaintBrushBaseline)->Unit(benchmark::kMillisecond);
BENCHMARK(NavigatorRebuild)->Unit(benchmark::kMillisecond);
BENCHMARK(NavigatorBaseline)->Unit(benchmark::kMillisecond);

} // namespace
