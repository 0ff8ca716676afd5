// The capture of a touch-up stroke driven through the tool framework's input driver, as a
// viewport panel drives it: the refusals, a drag from press to painted texels with the
// real pointer sampler and overlay painter, the refused release, the deferred stroke and
// Enter, and the drawing while the stroke is held. Only the host's pointer and keys are
// scripted.
#include "Renderer/Renderer4/KVX_Renderer4.h"
#include "Renderer/Renderer4/KVX_Renderer4State.h"
#include "brushes/KVX_BrushShapeManager.h"
#include "brushes/KVX_MousePointWorkhorse.h"
#include "brushes/touchup/KVX_TouchupBrush.h"
#include "brushes/touchup/KVX_TouchupCapture.h"
#include "brushes/TOverlay_Workhorse.h"
#include "core/CommandHandlers.h"
#include "core/KVX_UndoManager.h"
#include "foundation/BlendTables.h"
#include "foundation/LatencyTrace.h"
#include "foundation/Random.h"
#include "foundation/TWEMLanguage.h"
#include "foundation/TWEMStopwatch.h"
#include "foundation/VirtualMemory.h"
#include "materials/KVX_LayerGroup.h"
#include "materials/KVX_MapLayer.h"
#include "platform/Thread.h"
#include "tests/brushes/PaintTestScene.h"
#include "tests/support/QueuedEvents.h"
#include "tests/support/ScriptedWindowHost.h"
#include "tools/KVX_ToolDrawList.h"
#include "tools/KVX_ToolInputDriver.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <set>

namespace {

class CaptureTestBrush : public KVX_TouchupBrush {
public:
    CaptureTestBrush()
    {
        SetFirstType(0);
        SetLastType(43);
        SetTypeIndex(0);
    }
};

class FlaggedLayer : public KVX_MapLayer {
public:
    using KVX_LayerDefinition::SetHiddenFlag;
    using KVX_LayerDefinition::SetLockedFlag;
};

// The window's pointer, moved by the test while the sampler reads it.
class PointerHost : public ScriptedWindowHost {
public:
    PointerHost() : ScriptedWindowHost(1600, 1200) { CanvasWidth = CanvasHeight = 900; }
    bool GetPointerPosition(int& x, int& y) override
    {
        x = X.load();
        y = Y.load();
        ++Reads;
        return true;
    }
    std::atomic<int> X{0}, Y{0}, Reads{0};
};

std::vector<std::string>& Statuses()
{
    static std::vector<std::string> lines;
    return lines;
}

std::vector<std::string>& ToolTexts()
{
    static std::vector<std::string> lines;
    return lines;
}

bool SamplerRunning()
{
    KVX_MousePointWorkhorse* sampler = KVX_MousePointWorkhorse::Existing();
    return sampler && sampler->IsRunning();
}

} // namespace

class TouchupCaptureTest : public PaintSceneTest {
protected:
    TouchupCaptureTest()
    {
        VirtualMemoryInit();
        BuildBlendTables();
        StartOverlayPainter();
        Managers().BrushShapeManager->LoadDefaultShape(false);
        Tools().CurrentTool = &Touchup;
        Touchup.SetSize(0.1f);
        Touchup.SetStrength(1.0f);
        Touchup.SetHardness(0.0f);
        Touchup.SetSpacing(0.1f);
        Touchup.SetDensity(1.0f);
        const float red[3] = {1.0f, 0.0f, 0.0f};
        std::copy(red, red + 3, GetApplication()->PrimaryColor);
        // The view as the software renderer drew it.
        KVX_Renderer4 renderer;
        KVX_Renderer4State& state = *Main().r4s;
        state.Reset(&Main());
        state.RendererKind = KVX_Renderer4State::SoftwareKind;
        state.DisplayMode = 4;
        state.MakeUnlitCopy = true;
        renderer.RenderViewport(&state);
        renderer.WaitForRenderThread();
        Statuses().clear();
        ToolTexts().clear();
        WEMSystem().SetStatusCallback([](const char* text) { Statuses().push_back(text); });
        WEMSystem().SetToolTextCallback([](const char* text) { ToolTexts().push_back(text); });
        TakeQueuedEventIDs();
    }
    ~TouchupCaptureTest() override
    {
        WEMSystem().SetStatusCallback(nullptr);
        WEMSystem().SetToolTextCallback(nullptr);
        Maps().GetLayerStack()->SetCurrentLayer(nullptr);
        if (KVX_MousePointWorkhorse* sampler = KVX_MousePointWorkhorse::Existing()) sampler->StopSampling();
        StopOverlayPainter();
        Managers().UndoManager->ClearUndoList();
        Tools().CurrentTool = nullptr;
        VirtualMemoryShutdown();
    }
    bool MapUntouched()
    {
        const uint8_t* p = Map->GetPixels();
        return std::all_of(p, p + 64 * 64 * 3, [](uint8_t b) { return b == 0; });
    }
    const uint8_t* Texel(int32_t x, int32_t y) { return Map->GetPixels() + (size_t(y) * 64 + size_t(x)) * 3; }
    // Counted from now, however far the sampler ran ahead while this thread slept.
    void WaitForReadings(int count)
    {
        const int seen = Window.Reads.load();
        while (Window.Reads.load() < seen + count) platform::SleepMs(1);
    }
    FlaggedLayer* AddLayer()
    {
        Layer = std::make_unique<FlaggedLayer>();
        Layer->SetName("%s", "Ink");
        Maps().GetLayerStack()->SetCurrentLayer(Layer.get());
        return Layer.get();
    }
    void Drag(KVX_ToolInputDriver& input, float x0, float y0, float x1, float y1, int steps)
    {
        for (int k = 1; k <= steps; ++k) {
            const float t = float(k) / float(steps);
            input.Drag(x0 + (x1 - x0) * t, y0 + (y1 - y0) * t);
        }
    }

    PointerHost Window;
    CaptureTestBrush Touchup;
    std::unique_ptr<FlaggedLayer> Layer;
};

TEST_F(TouchupCaptureTest, ADragFromPressToReleasePaintsTheMapUnderItsPath)
{
    KVX_ToolInputDriver input(&Main());
    ASSERT_TRUE(input.Press(0, -0.5f, -0.5f));
    EXPECT_TRUE(Touchup.StrokeOpen);
    EXPECT_TRUE(Tools().IsStrokeActive()); // the paint bracket is open
    EXPECT_TRUE(Tools().IsToolKeyCaptured());
    EXPECT_TRUE(SamplerRunning());
    EXPECT_EQ(Managers().BrushShapeManager->StrokeMask.GetWidth(), Main().Width);
    // The mode's source: the paint colour over the whole view.
    ASSERT_EQ(Touchup.TouchupImage.GetWidth(), Main().Width);
    EXPECT_EQ(Touchup.TouchupImage.GetPixels()[0], 255);
    EXPECT_EQ(Touchup.TouchupImage.GetPixels()[1], 0);
    Drag(input, -0.5f, -0.5f, -0.1f, -0.1f, 20);
    EXPECT_GT(Touchup.PaintedPointCount, 0);
    ASSERT_TRUE(input.Release(0, -0.1f, -0.1f));

    EXPECT_FALSE(Touchup.StrokeOpen);
    EXPECT_FALSE(Tools().IsStrokeActive());
    EXPECT_FALSE(Tools().IsToolKeyCaptured());
    EXPECT_FALSE(SamplerRunning());
    EXPECT_FALSE(IsToolButtonHeld());
    EXPECT_FALSE(Window.ToolButtonHeld);
    // The path runs over u, v 0.25 .. 0.45: texels there are red, far ones untouched.
    for (const auto& [x, y] : {std::pair{18, 18}, {24, 24}, {28, 28}}) {
        EXPECT_GT(Texel(x, y)[0], 200) << x << "," << y;
        EXPECT_EQ(Texel(x, y)[1], 0);
    }
    EXPECT_EQ(Texel(50, 50)[0], 0);
    EXPECT_EQ(Texel(5, 50)[0], 0);
}

// The press and every taken motion restart the access stopwatch of each map the stroke's
// meshes show; a map on no mesh keeps its own, and one deleted during the stroke is
// passed over.
TEST_F(TouchupCaptureTest, AStrokeRestartsTheAccessStopwatchesOfTheMapsItPaints)
{
    TWEMMaterialMapSource* bump = NewMap("Bump.PNG", 16, 16);
    TWEMMaterialMapSource* loose = NewMap("Loose.PNG", 16, 16);
    Maps().AssignMapToMaterialChannel(&Mesh(), bump, Mesh().GetMaterial(0), "Bump");
    Rebuild();
    const uint32_t bumpID = bump->GetID();
    KVX_ToolInputDriver input(&Main());
    const double beforePress = GetTimeSeconds();
    ASSERT_TRUE(input.Press(0, -0.5f, -0.5f));
    for (TWEMMaterialMapSource* map : {Map, bump}) {
        EXPECT_TRUE(map->AccessStopwatch.IsRunning()) << map->GetName();
        EXPECT_GE(map->AccessStopwatch.StartTime, beforePress) << map->GetName();
    }
    EXPECT_EQ(std::count(GetStrokeMapSourceIDs().begin(), GetStrokeMapSourceIDs().end(), bumpID), 1);
    EXPECT_FALSE(loose->AccessStopwatch.IsRunning());

    bump->SetSelected(true);
    Maps().DeleteHighlightedMaps();
    ASSERT_EQ(GetMapSourceByID(bumpID), nullptr);
    const double beforeMotion = GetTimeSeconds();
    input.Drag(-0.4f, -0.5f);
    EXPECT_GE(Map->AccessStopwatch.StartTime, beforeMotion);
    EXPECT_FALSE(loose->AccessStopwatch.IsRunning());
    ASSERT_TRUE(input.Release(0, -0.4f, -0.5f));
    EXPECT_GT(Texel(18, 16)[0], 200);
}

// Each run of the painting benchmark is one dab of the current brush, a press and its
// release at a random point in a random colour, timed with the paint bracket around it.
// (Runs past the first hundred are one per request.)
TEST_F(TouchupCaptureTest, ThePaintingBenchmarkTimesADabOfTheCurrentBrush)
{
    Managers().ObjectManager->SetCurrentObject(Object);
    PaintBenchmark = PaintBenchmarkTotals{0, 100};
    SeedRandom(7);
    WEMEvent run(1033);
    ASSERT_TRUE(HandleSceneCommand(&run));
    EXPECT_EQ(PaintBenchmark.Runs, 101);
    const std::vector<int32_t> queued = TakeQueuedEventIDs();
    EXPECT_EQ(std::count(queued.begin(), queued.end(), 1033), 0);
    EXPECT_FALSE(MapUntouched());
    EXPECT_FALSE(Touchup.StrokeOpen);
    EXPECT_FALSE(Tools().IsStrokeActive());
    EXPECT_FALSE(SamplerRunning());
    EXPECT_EQ(Window.MainFrameTitle.rfind("Time = ", 0), 0u) << Window.MainFrameTitle;
    PaintBenchmark = PaintBenchmarkTotals();
}

TEST_F(TouchupCaptureTest, AStrokeWhoseFirstMotionComesLateStillPaintsFromThePress)
{
    // A busy window hands the drag over at its newest place only: one motion far from the
    // press, then the release there.
    KVX_ToolInputDriver input(&Main());
    ASSERT_TRUE(input.Press(0, -0.5f, -0.5f));
    input.Drag(0.3f, -0.5f);
    ASSERT_TRUE(input.Release(0, 0.3f, -0.5f));
    // The path runs over u 0.25 .. 0.65 at v 0.25.
    for (const int x : {17, 28, 40}) EXPECT_GT(Texel(x, 16)[0], 200) << x;
    EXPECT_EQ(Texel(50, 16)[0], 0);
}

TEST_F(TouchupCaptureTest, RefusedPressesWarnInOrderAndStartNothing)
{
    struct Case {
        const char* Name;
        std::function<void()> Set, Reset;
        std::vector<std::string> PressWarnings, ReleaseWarnings;
        bool PostsChannelEvent;
    };
    const std::string locked = "The image map layer 'Ink' is locked", hidden = "The image map layer 'Ink' is hidden";
    const std::string channel = UIText(464), texture = UIText(1075);
    const Case cases[] = {
        {"locked before hidden",
         [&] { AddLayer()->SetLockedFlag(true), Layer->SetHiddenFlag(true); },
         [&] { Maps().GetLayerStack()->SetCurrentLayer(nullptr); },
         {locked},
         {},
         false},
        {"hidden",
         [&] { AddLayer()->SetHiddenFlag(true); },
         [&] { Maps().GetLayerStack()->SetCurrentLayer(nullptr); },
         {hidden},
         {},
         false},
        {"no texture channel shown",
         [&] { Main().DisplayMode = 4; },
         [&] { Main().DisplayMode = 3; },
         {texture},
         {},
         false},
        {"no painting channel",
         [&] { Tools().PaintChannelCurrent = 0; },
         [&] { Tools().PaintChannelCurrent = 1; },
         {channel},
         {},
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        c.Set();
        Warnings().clear();
        WEMSystem().ShowWarning("%s", "-"); // a repeat of the last case's warning shows again
        Warnings().clear();
        KVX_ToolInputDriver input(&Main());
        EXPECT_FALSE(input.Press(0, 0.0f, 0.0f));
        EXPECT_EQ(Warnings(), c.PressWarnings);
        EXPECT_FALSE(Touchup.StrokeOpen);
        EXPECT_FALSE(Tools().IsStrokeActive());
        EXPECT_FALSE(SamplerRunning());
        // Dragging afterwards is ignored without a word; the release repeats no warning
        // (a repeated one is suppressed) and paints nothing.
        EXPECT_FALSE(input.Drag(0.1f, 0.1f));
        EXPECT_FALSE(input.Release(0, 0.1f, 0.1f));
        EXPECT_EQ(Warnings(), c.PressWarnings);
        const std::vector<int32_t> events = TakeQueuedEventIDs();
        EXPECT_EQ(std::count(events.begin(), events.end(), 1008), c.PostsChannelEvent ? 2 : 0);
        EXPECT_TRUE(MapUntouched());
        c.Reset();
    }
}

TEST_F(TouchupCaptureTest, ARefusedReleaseStillStopsTheStrokeAndClosesTheBracket)
{
    KVX_ToolInputDriver input(&Main());
    ASSERT_TRUE(input.Press(0, -0.5f, -0.5f));
    Drag(input, -0.5f, -0.5f, -0.3f, -0.3f, 5);
    // The layer is locked while the button is held.
    AddLayer()->SetLockedFlag(true);
    EXPECT_FALSE(input.Release(0, -0.3f, -0.3f));
    EXPECT_FALSE(Touchup.StrokeOpen);
    EXPECT_FALSE(Tools().IsStrokeActive());
    EXPECT_FALSE(Tools().IsToolKeyCaptured());
    EXPECT_FALSE(SamplerRunning());
    EXPECT_TRUE(Touchup.GetPoints().empty());
    EXPECT_TRUE(MapUntouched());
    // The painter's stroke ended: a job posted now runs at once.
    std::atomic<bool> ran{false};
    ASSERT_TRUE(OverlayPainter->Post([&] { ran = true; }));
    OverlayPainter->Drain();
    EXPECT_TRUE(ran.load());

    // A press that finds a stroke open (its release was lost) ends it unpainted first.
    Maps().GetLayerStack()->SetCurrentLayer(nullptr);
    ASSERT_TRUE(input.Press(0, 0.5f, 0.5f));
    ASSERT_TRUE(input.Press(0, -0.5f, -0.5f));
    EXPECT_TRUE(Tools().IsStrokeActive());
    ASSERT_EQ(Touchup.GetPoints().size(), 1u);
    EXPECT_FLOAT_EQ(Touchup.GetPoints()[0]->X, -0.5f);
    ASSERT_TRUE(input.Release(0, -0.5f, -0.5f));
    EXPECT_GT(Texel(16, 16)[0], 100); // one soft dab
    EXPECT_EQ(Texel(48, 48)[0], 0);   // the lost stroke painted nothing
}

TEST_F(TouchupCaptureTest, ADeferredStrokeWaitsForEnter)
{
    Touchup.DeferredApply = 1;
    KVX_ToolInputDriver input(&Main());
    ASSERT_TRUE(input.Press(0, -0.4f, -0.4f));
    EXPECT_EQ(Statuses(), std::vector<std::string>{"Press ENTER to apply the paint"});
    EXPECT_TRUE(IsToolButtonHeld());
    EXPECT_TRUE(Window.ToolButtonHeld);
    EXPECT_FALSE(Tools().IsStrokeActive()); // the bracket opens with Enter
    Drag(input, -0.4f, -0.4f, -0.2f, -0.2f, 4);
    const size_t points = Touchup.GetPoints().size();
    ASSERT_TRUE(input.Release(0, -0.2f, -0.2f));
    EXPECT_EQ(Touchup.GetPoints().size(), points); // the release adds none
    EXPECT_TRUE(MapUntouched());
    ASSERT_TRUE(input.Type('\r'));
    EXPECT_FALSE(IsToolButtonHeld());
    EXPECT_FALSE(Tools().IsStrokeActive());
    EXPECT_GT(Texel(19, 19)[0], 100);
    // Enter without points only opens and closes the bracket.
    const std::vector<uint8_t> painted(Map->GetPixels(), Map->GetPixels() + 64 * 64 * 3);
    ToolTexts().clear();
    Touchup.OnKeyboard(&Mesh(), '\r');
    EXPECT_FALSE(Tools().IsStrokeActive());
    EXPECT_EQ(std::count(ToolTexts().begin(), ToolTexts().end(), "KVX_ToolManager::AfterPaint()"), 1);
    EXPECT_EQ(std::vector<uint8_t>(Map->GetPixels(), Map->GetPixels() + 64 * 64 * 3), painted);
    Touchup.DeferredApply = 0;
}

TEST_F(TouchupCaptureTest, TheSamplerKeepsOnlyChangedPositionsAndCapsItsList)
{
    Main().SetViewportRect(100, 50, 800, 800);
    Window.X = 300, Window.Y = 250;
    KVX_ToolInputDriver input(&Main());
    ASSERT_TRUE(input.Press(0, 0.0f, 0.0f));
    KVX_MousePointWorkhorse& sampler = KVX_MousePointWorkhorse::Get();
    // A second of a still pointer is at most one sample (the first reading).
    const int reads = Window.Reads.load();
    while (Window.Reads.load() < reads + 20) platform::SleepMs(1);
    std::vector<KVX_MousePoint> samples = sampler.Drain();
    ASSERT_EQ(samples.size(), 1u);
    EXPECT_EQ(samples[0].x, 200); // minus the viewport's origin
    EXPECT_EQ(samples[0].y, 200);
    // Moved: the next reading is stored; a drag turns the samples into stroke points.
    // A reading counts after it is taken and is stored before the next one starts: the
    // third reading counted from now has stored the moved position.
    Window.X = 500;
    WaitForReadings(3);
    const size_t before = Touchup.GetPoints().size();
    input.Drag(0.1f, 0.0f);
    ASSERT_GE(Touchup.GetPoints().size(), before + 1);
    const KVX_Brush_Point& sampled = *Touchup.GetPoints()[before];
    EXPECT_FLOAT_EQ(sampled.X, Main().ScreenToNDCX(400.0f));
    EXPECT_FLOAT_EQ(sampled.Y, Main().ScreenToNDCY(200.0f));
    ASSERT_TRUE(input.Release(0, 0.1f, 0.0f));

    // A full list drops further samples and the thread goes on.
    sampler.SampleLimit = 3;
    ASSERT_TRUE(sampler.StartSampling(0, 0));
    for (int k = 0; k < 8; ++k) {
        Window.X = 1000 + k;
        WaitForReadings(3);
    }
    EXPECT_TRUE(sampler.IsRunning());
    EXPECT_EQ(sampler.Drain().size(), 3u);
    EXPECT_GE(sampler.GetDroppedCount(), 4u);
    sampler.StopSampling();
    sampler.SampleLimit = KVX_MousePointWorkhorse::MaxSamples;
}

TEST_F(TouchupCaptureTest, TheSmudgeHintShowsOnceUntilTheTypeChanges)
{
    Touchup.SetTypeIndex(3);
    Touchup.SetSpacing(0.10f);
    KVX_ToolInputDriver input(&Main());
    const std::string hint = UIText(1617);
    const auto stroke = [&] {
        Statuses().clear();
        input.Press(0, 0.0f, 0.0f);
        input.Drag(0.05f, 0.0f);
        input.Drag(0.1f, 0.0f);
        input.Release(0, 0.1f, 0.0f);
        return std::count(Statuses().begin(), Statuses().end(), hint);
    };
    EXPECT_EQ(stroke(), 1);
    EXPECT_EQ(stroke(), 0);
    Touchup.SetTypeIndex(3);
    EXPECT_EQ(stroke(), 1);
    Touchup.SetTypeIndex(3);
    Touchup.SetSpacing(0.05f);
    EXPECT_EQ(stroke(), 0);
}

TEST_F(TouchupCaptureTest, WhileHeldTheOverlayDrawsTheMaskAndOnlyWhenItMatchesTheView)
{
    KVX_ToolInputDriver input(&Main());
    KVX_ToolDrawList list(Main().Width, Main().Height);
    const auto drawsImage = [&](TWEMImageMap* image) {
        list.Clear();
        input.DrawOverlay(list, 0.0f, 0.0f);
        for (const KVX_DrawCommand& c : list.GetCommands())
            if (c.Op == KVX_DrawOp::DrawPixels && c.Image == image) return true;
        return false;
    };
    EXPECT_FALSE(drawsImage(&Touchup.MaskImage)); // no stroke: the cursor only
    ASSERT_TRUE(input.Press(0, 0.0f, 0.0f));
    Drag(input, 0.0f, 0.0f, 0.2f, 0.0f, 10);
    // Every queued point stamped: a painter that ran behind would show only the first dabs.
    const int32_t last = static_cast<int32_t>(Touchup.GetPoints().size()) - 1;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (OverlayPainter->GetHighestPaintedIndex() < last && std::chrono::steady_clock::now() < until)
        platform::SleepMs(1);
    ASSERT_TRUE(drawsImage(&Touchup.MaskImage)); // the first drawing copies at once
    // The overlay's pixels under the path show, through the alpha ramp: 255 gives 63.
    const uint8_t* mask = Managers().BrushShapeManager->StrokeMask.GetPixels();
    const size_t centre = size_t(400) * size_t(Main().Width) + 400;
    ASSERT_EQ(mask[centre], 255);
    EXPECT_EQ(Touchup.MaskImage.GetPixels()[centre * 4 + 3], 63);
    EXPECT_EQ(Touchup.MaskImage.GetPixels()[3], 0);

    // A stroke mask matching the view in one dimension only draws nothing.
    TWEMImageMap& strokeMask = Managers().BrushShapeManager->StrokeMask;
    for (const auto& [w, h] : {std::pair{Main().Width, 7}, {7, Main().Height}, {5, 5}}) {
        strokeMask.SetSize(w, h, 1);
        strokeMask.Fill(255);
        TWEMImageMap out;
        EXPECT_FALSE(BuildMaskColours(strokeMask, Main().Width, Main().Height, out)) << w << "x" << h;
        EXPECT_EQ(out.GetWidth(), 0);
    }
    strokeMask.SetSize(Main().Width, Main().Height, 1);
    input.Release(0, 0.2f, 0.0f);
}

namespace {

// What a traced stroke reported; the painter's calls come from its own thread.
struct TraceRecord {
    std::mutex Lock;
    std::vector<int32_t> Queued, Copied;
    std::vector<std::pair<int32_t, int64_t>> Stamped;
};
TraceRecord* g_record = nullptr;

void RecordQueued(int32_t index)
{
    g_record->Queued.push_back(index);
}

void RecordStamped(int32_t index, int64_t us)
{
    const std::lock_guard<std::mutex> lock(g_record->Lock);
    g_record->Stamped.emplace_back(index, us);
}

void RecordCopied(int32_t index)
{
    g_record->Copied.push_back(index);
}

// No culling pass or chisel dab is listened to: a null member is skipped.
const LatencyTrace RecordingTrace{RecordQueued, RecordStamped, RecordCopied, nullptr, nullptr, nullptr};

} // namespace

// The latency benchmark ties each motion to the copy that shows it by these indices: they
// must be the ones the painter's dabs carry.
TEST_F(TouchupCaptureTest, ATracedDragReportsEachMotionsPointItsStampedDabsAndTheOverlayCopies)
{
    TraceRecord record;
    g_record = &record;
    SetLatencyTrace(&RecordingTrace);
    KVX_ToolInputDriver input(&Main());
    KVX_ToolDrawList list(Main().Width, Main().Height);
    ASSERT_TRUE(input.Press(0, -0.5f, 0.0f));
    Drag(input, -0.5f, 0.0f, 0.3f, 0.0f, 8);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (OverlayPainter->GetHighestPaintedIndex() < record.Queued.back() && std::chrono::steady_clock::now() < until)
        platform::SleepMs(1);
    input.DrawOverlay(list, 0.0f, 0.0f);
    input.Release(0, 0.3f, 0.0f);
    SetLatencyTrace(nullptr);
    g_record = nullptr;

    // One overlay point per motion, carrying the stroke's newest point (the sampler's
    // points come between motions, so motions may share one).
    ASSERT_EQ(record.Queued.size(), 8u);
    EXPECT_GE(record.Queued.front(), 0);
    EXPECT_TRUE(std::is_sorted(record.Queued.begin(), record.Queued.end()));
    // Every dab carries the press's point or a queued one; the far last motion makes one.
    std::set<int32_t> queued(record.Queued.begin(), record.Queued.end());
    queued.insert(0);
    std::set<int32_t> stamped;
    for (const auto& [index, us] : record.Stamped) {
        EXPECT_GE(us, 0);
        EXPECT_TRUE(queued.count(index)) << index;
        stamped.insert(index);
    }
    EXPECT_TRUE(stamped.count(record.Queued.back()));
    // The first drawing copied the overlay with the newest point stamped.
    ASSERT_EQ(record.Copied.size(), 1u);
    EXPECT_EQ(record.Copied[0], record.Queued.back());
}

// Frames drawn back to back, as the shell's tick draws them: each one after new dabs copies
// the overlay (the mask equals the painter's whole overlay then), one without new dabs
// copies nothing; no interval holds a copy back.
TEST_F(TouchupCaptureTest, EveryFrameAfterADabShowsItAndAFrameWithoutOneCopiesNothing)
{
    TraceRecord record;
    g_record = &record;
    SetLatencyTrace(&RecordingTrace);
    // Also when an assertion ends the test: the painter's thread must not report into it.
    struct TraceOff {
        ~TraceOff()
        {
            SetLatencyTrace(nullptr);
            if (OverlayPainter) OverlayPainter->Stop();
            g_record = nullptr;
        }
    } traceOff;
    KVX_ToolInputDriver input(&Main());
    KVX_ToolDrawList list(Main().Width, Main().Height);
    TWEMImageMap& mask = Managers().BrushShapeManager->StrokeMask;
    ASSERT_TRUE(input.Press(0, -0.6f, 0.0f));
    TWEMImageMap whole;
    for (int k = 1; k <= 5; ++k) {
        const auto redraws = Window.RedrawRequests;
        input.Drag(-0.6f + 0.15f * float(k), 0.05f * float(k));
        EXPECT_GT(Window.RedrawRequests, redraws) << "a frame is asked for the motion's dabs";
        // The motions' overlay points share the stroke's newest index: wait until the painter
        // took this one (its round, dabs and all, ends before the lock is free).
        const int32_t last = static_cast<int32_t>(Touchup.GetPoints().size()) - 1;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (OverlayPainter->GetPointCount() < k + 1 && std::chrono::steady_clock::now() < until)
            platform::SleepMs(1);
        const size_t copies = record.Copied.size();
        list.Clear();
        input.DrawOverlay(list, 0.0f, 0.0f);
        ASSERT_EQ(record.Copied.size(), copies + 1) << "motion " << k;
        EXPECT_EQ(record.Copied.back(), last);
        ASSERT_TRUE(OverlayPainter->CopyOut(&whole, nullptr, nullptr, nullptr, nullptr));
        ASSERT_EQ(whole.GetByteCount(), mask.GetByteCount());
        EXPECT_EQ(0, std::memcmp(whole.GetPixels(), mask.GetPixels(), mask.GetByteCount())) << "motion " << k;
        list.Clear();
        input.DrawOverlay(list, 0.0f, 0.0f);
        EXPECT_EQ(record.Copied.size(), copies + 1) << "nothing new at motion " << k;
    }
    input.Release(0, 0.15f, 0.25f);
}
