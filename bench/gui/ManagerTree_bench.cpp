// The Manager page's full rebuild, which every refresh of the interface runs while the page
// is shown, on a scene of about 2,000 tree items: 500 morph unions, 200 materials of seven
// channels, 100 layers and the default hotkeys.
//   ManagerTree/Rebuild  the page's Rebuild: the managers' trees brought up to date, the
//       tree filled, its expansion, pictures and selection applied.
//   ManagerTree/Bare     baseline: a bare toolkit tree of the same style filled with the same
//       labelled items and pictures, frozen the same way.
// Both lay out the rows their open groups show when they thaw, as a repaint would.
// Counter: items (tree items per rebuild). Needs an X display; skipped without one.
#include "core/KVX_HotkeyManager.h"
#include "core/KVX_WorkerManager.h"
#include "gui/panels/ManagerTreeIcons.h"
#include "gui/panels/ManagerTreePanel.h"
#include "io/KVX_IOManager.h"
#include "materials/KVX_LayerGroup.h"
#include "materials/KVX_LayerManager.h"
#include "materials/KVX_MapManager.h"
#include "scene/KVX_MorphManager.h"
#include "tests/support/TestEngine.h"

#include <benchmark/benchmark.h>

#include <wx/frame.h>
#include <wx/treectrl.h>
#include <wx/wx.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

class BenchApp : public wxApp {
public:
    bool OnInit() override { return true; }
};

// The toolkit started once; false without a display.
bool StartToolkit()
{
    static const bool started = [] {
        if (!std::getenv("DISPLAY")) return false;
        static int argc = 1;
        static char name[] = "manager_tree_bench";
        static char* argv[] = {name, nullptr};
        wxApp::SetInstance(new BenchApp);
        return wxEntryStart(argc, argv) && wxTheApp->CallOnInit();
    }();
    return started;
}

// One item of the built tree: its depth below the root, label, picture and boldness.
struct Row {
    int Depth;
    wxString Text;
    int Image;
    bool Bold;
    bool Expanded;
};

class Scene {
public:
    Scene()
    {
        KVX_WorkerManager& m = *Engine.Managers;
        // 200 quads, each with a material of its own.
        const std::string obj = Engine.Root + "many.obj";
        std::ofstream mtl(Engine.Root + "many.mtl");
        std::ofstream out(obj);
        out << "mtllib many.mtl\n";
        for (int i = 0; i < 200; ++i) {
            mtl << "newmtl material" << i << "\nKd 0.5 0.5 0.5\n";
            out << "v " << i << " 0 0\nv " << i + 1 << " 0 0\nv " << i + 1 << " 1 0\nv " << i << " 1 0\n";
        }
        for (int i = 0; i < 200; ++i)
            out << "usemtl material" << i << "\nf " << 4 * i + 1 << " " << 4 * i + 2 << " " << 4 * i + 3 << " "
                << 4 * i + 4 << "\n";
        mtl.close();
        out.close();
        Ready = m.IOManager->ImportObjectFile(obj);
        for (int i = 0; i < 500; ++i) m.MorphManager->CreateNewMorph(("Morph " + std::to_string(i)).c_str());
        m.LayerManager->TargetLayerGroupID = m.MapManager->GetLayerStack()->GetID();
        for (int i = 0; i < 100; ++i) m.LayerManager->CreateImageLayer(("Layer " + std::to_string(i)).c_str());
        m.HotkeyManager->RegisterReservedHotkeys();
        m.HotkeyManager->RegisterDefaultHotkeys();
        m.DeselectOtherTrees(nullptr);
        Frame = new wxFrame(nullptr, wxID_ANY, "manager tree bench", wxPoint(0, 0), wxSize(300, 700));
        Parent = new wxPanel(Frame, wxID_ANY, wxPoint(0, 0), wxSize(266, 700));
        Frame->Show();
    }
    ~Scene()
    {
        if (Frame) Frame->Destroy();
        wxTheApp->ProcessPendingEvents();
    }

    TestEngine Engine;
    bool Ready = false;
    wxFrame* Frame = nullptr;
    wxPanel* Parent = nullptr;
};

Scene& TheScene()
{
    static std::unique_ptr<Scene> scene = std::make_unique<Scene>();
    return *scene;
}

// The scene, or null with the reason given to the benchmark.
Scene* ReadyScene(benchmark::State& state)
{
    if (!StartToolkit()) {
        state.SkipWithError("no X display");
        return nullptr;
    }
    if (!TheScene().Ready) {
        state.SkipWithError("the scene could not be imported");
        return nullptr;
    }
    return &TheScene();
}

std::vector<Row> RowsOf(wxTreeCtrl& tree)
{
    std::vector<Row> rows;
    struct Level {
        wxTreeItemId Item;
        wxTreeItemIdValue Cookie;
    };
    std::vector<Level> open;
    wxTreeItemIdValue cookie = nullptr;
    wxTreeItemId item = tree.GetFirstChild(tree.GetRootItem(), cookie);
    open.push_back({tree.GetRootItem(), cookie});
    while (!open.empty()) {
        if (!item.IsOk()) {
            open.pop_back();
            if (!open.empty()) item = tree.GetNextChild(open.back().Item, open.back().Cookie);
            continue;
        }
        rows.push_back({int(open.size()), tree.GetItemText(item), tree.GetItemImage(item), tree.IsBold(item),
                        tree.IsExpanded(item)});
        if (tree.GetChildrenCount(item, false) > 0) {
            wxTreeItemIdValue c = nullptr;
            const wxTreeItemId child = tree.GetFirstChild(item, c);
            open.push_back({item, c});
            item = child;
            continue;
        }
        item = tree.GetNextChild(open.back().Item, open.back().Cookie);
    }
    return rows;
}

void BM_ManagerTreeRebuild(benchmark::State& state)
{
    Scene* ready = ReadyScene(state);
    if (!ready) return;
    Scene& scene = *ready;
    auto* page = new KVX::GUI::ManagerTreePanel(scene.Parent);
    page->AddActionControls();
    const size_t items = RowsOf(*page->GetTree()).size();
    for (auto _ : state) page->Rebuild();
    state.counters["items"] = double(items);
    page->Destroy();
}
BENCHMARK(BM_ManagerTreeRebuild)->Name("ManagerTree/Rebuild")->Unit(benchmark::kMillisecond);

void BM_BareTree(benchmark::State& state)
{
    Scene* ready = ReadyScene(state);
    if (!ready) return;
    Scene& scene = *ready;
    std::vector<Row> rows;
    {
        auto* page = new KVX::GUI::ManagerTreePanel(scene.Parent);
        page->AddActionControls();
        rows = RowsOf(*page->GetTree());
        page->Destroy();
    }
    auto* tree = new wxTreeCtrl(scene.Parent, wxID_ANY, wxPoint(0, 40), wxSize(266, 660),
                                wxBORDER_NONE | wxTR_FULL_ROW_HIGHLIGHT | wxTR_HIDE_ROOT | wxTR_EDIT_LABELS |
                                    wxTR_MULTIPLE | wxTR_LINES_AT_ROOT | wxTR_NO_LINES);
    tree->AssignImageList(KVX::GUI::CreateTreeIcons(16));
    for (auto _ : state) {
        tree->Freeze();
        tree->DeleteAllItems();
        std::vector<wxTreeItemId> parents{tree->AddRoot("root")};
        std::vector<wxTreeItemId> expanded;
        for (const Row& row : rows) {
            parents.resize(size_t(row.Depth));
            const wxTreeItemId item = tree->AppendItem(parents.back(), row.Text, row.Image);
            if (row.Bold) tree->SetItemBold(item, true);
            if (row.Expanded) expanded.push_back(item);
            parents.push_back(item);
        }
        // The same items open, so the same rows are laid out when it thaws.
        for (const wxTreeItemId& item : expanded) tree->Expand(item);
        tree->Thaw();
    }
    state.counters["items"] = double(rows.size());
    tree->Destroy();
}
BENCHMARK(BM_BareTree)->Name("ManagerTree/Bare")->Unit(benchmark::kMillisecond);

} // namespace
