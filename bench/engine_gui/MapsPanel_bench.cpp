// The side panel's Maps page with 20 maps of 4096 x 4096, in the engine window laid out as
// off the shell (where the page shows), in one GL context on the X display:
//   MapsPanelFrame: a stroke's change on one map (a block of its pixels written, its tiles
//     marked), then the frame: that map's preview is rebuilt as its thumbnail draws, the
//     others draw the previews they have.
//   Baselines in the same run: PanelHiddenFrame, the frame with another page shown and no
//     change, and PreviewUpdateAlone, the one map's change and preview rebuild alone. The
//     goal: MapsPanelFrame within 1.1x of their sum. MapsPanelFrameWithoutStroke, the page
//     shown and nothing changed, tells the thumbnails' drawing from the preview's rebuild.
// Every frame draws its tree: the picture kept of an unchanged frame would make the hidden
// panel's frame free.
#include "BenchWindowScene.h"

#include "core/EventPump.h"
#include "engine_gui/KVX_MapsNode.h"
#include "foundation/EventQueue.h"
#include "foundation/GLHelpers.h"
#include "foundation/TWEMStopwatch.h"
#include "materials/KVX_MapManager.h"
#include "materials/TWEMMaterialMapSource.h"
#include "tests/support/HeldScene.h"
#include "tgui/TGui_Window.h"

// Last: the X headers' macros (None, Bool, ...) must not meet the engine's headers.
#include "bench/engine_gui/EngineBenchContext.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <string>

namespace {
namespace maps_panel_bench {

constexpr int MapCount = 20, MapSide = 4096, StrokeSide = 64;
// The page the baseline shows instead of the maps.
constexpr int ManagerPage = KVX_MainWindow::ManagerTreesPage;

double g_now = 0.0;
double AlwaysLater()
{
    return g_now += 1.0;
}

struct MapsScene : BenchWindowScene {
    MapsScene()
    {
        EmbeddedInShell = false;
        Host.Callbacks.Reshape(EngineBenchCanvasWidth, EngineBenchCanvasHeight);
        Window().BringPanelsToFront();
        Window().KeepsUnchangedFrames = false;
        Engine->App->EngineReady = 1;
        KVX_MapManager& maps = *Engine->Managers->MapManager;
        for (int i = 0; i < MapCount; ++i)
            if (!maps.CreateImageMap("Map " + std::to_string(i) + ".png", MapSide, MapSide)) return;
        Stroked = maps.GetMaps().front();
        ShowPage(KVX_MainWindow::MapsPage);
        SetTimeSource(AlwaysLater);
        // The first frames build every preview and cache the viewports' pictures.
        for (int i = 0; i < 3; ++i) Frame();
    }
    ~MapsScene()
    {
        SetTimeSource(nullptr);
        EmbeddedInShell = true;
    }

    void ShowPage(int page)
    {
        auto tab = std::make_unique<WEMEvent>(1006);
        tab->IntParameters[0] = page;
        PostEvent(std::move(tab));
        PostEventID(12018);
        KVX_ProcessEvents();
    }
    void Frame()
    {
        Window().DisplayCB();
        KVX_ProcessEvents();
        FinishGL();
    }
    // A dab's worth of paint in the map's middle, each time another shade.
    void Stroke()
    {
        unsigned char* pixels = Stroked->GetPixels();
        const int x0 = (MapSide - StrokeSide) / 2;
        ++Shade;
        for (int y = x0; y < x0 + StrokeSide; ++y)
            std::memset(pixels + (size_t(y) * MapSide + size_t(x0)) * 3, Shade, size_t(StrokeSide) * 3);
        const float low = float(x0) / MapSide, high = float(x0 + StrokeSide) / MapSide;
        Stroked->MarkTilesInRegion(low, low, high, high);
    }
    int ShownThumbnails()
    {
        int shown = 0;
        for (TGui_Node* child = Window().MapsPanel->FirstChild; child; child = child->NextSibling)
            if (dynamic_cast<KVX_MapNode*>(child) && child->IsShown()) ++shown;
        return shown;
    }

    TWEMMaterialMapSource* Stroked = nullptr;
    unsigned char Shade = 0;
};

MapsScene* Scene(benchmark::State& state)
{
    if (!EngineBenchContext()) {
        state.SkipWithError("no GL context (is DISPLAY set?)");
        return nullptr;
    }
    MapsScene& scene = held_scene::Held<MapsScene>([] { return std::make_shared<MapsScene>(); });
    if (!scene.Stroked) {
        state.SkipWithError("the maps were not made");
        return nullptr;
    }
    return &scene;
}

void MapsPanelFrame(benchmark::State& state)
{
    MapsScene* scene = Scene(state);
    if (!scene) return;
    scene->ShowPage(KVX_MainWindow::MapsPage);
    scene->Frame();
    for (auto _ : state) {
        scene->Stroke();
        scene->Frame();
    }
    if (scene->Stroked->IsChanged()) state.SkipWithError("the frame did not rebuild the stroked map's preview");
    state.counters["thumbnails"] = double(scene->ShownThumbnails());
}

void PanelHiddenFrame(benchmark::State& state)
{
    MapsScene* scene = Scene(state);
    if (!scene) return;
    scene->ShowPage(ManagerPage);
    scene->Frame();
    if (scene->Window().MapsPanel->IsShown()) state.SkipWithError("the maps page still shows");
    for (auto _ : state) scene->Frame();
    scene->ShowPage(KVX_MainWindow::MapsPage);
}

// Where the frame's time goes: the thumbnails drawn, no preview rebuilt.
void MapsPanelFrameWithoutStroke(benchmark::State& state)
{
    MapsScene* scene = Scene(state);
    if (!scene) return;
    scene->ShowPage(KVX_MainWindow::MapsPage);
    scene->Frame();
    for (auto _ : state) scene->Frame();
}

void PreviewUpdateAlone(benchmark::State& state)
{
    MapsScene* scene = Scene(state);
    if (!scene) return;
    for (auto _ : state) {
        scene->Stroke();
        scene->Stroked->UploadPreviewTexture();
        FinishGL();
    }
}

} // namespace maps_panel_bench

BENCHMARK(maps_panel_bench::MapsPanelFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(maps_panel_bench::PanelHiddenFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(maps_panel_bench::PreviewUpdateAlone)->Unit(benchmark::kMillisecond);
BENCHMARK(maps_panel_bench::MapsPanelFrameWithoutStroke)->Unit(benchmark::kMillisecond);

} // namespace
