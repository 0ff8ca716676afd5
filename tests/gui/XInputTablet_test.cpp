// Map of this file:
//   devices and events built here   the X server's device list and pointer events, as structs
//   the device list                 which devices are pens
//   decoding                        the pressure each event gives
//   through the foundation          packets, the "tablet present" state, devices coming and going
//   a pen stroke                    pressures handed to the backend, the paint brush's stroke, the saved map
//
// The backend of the pen tablet on the X input extension, without a display: the device
// descriptions and events a server would send are built in the test and handed to the
// backend's entry points; the foundation's tablet input and the paint brush are the real ones.
#include "brushes/KVX_BrushShapeManager.h"
#include "brushes/touchup/KVX_TouchupBrush.h"
#include "brushes/TOverlay_Workhorse.h"
#include "core/KVX_UndoManager.h"
#include "foundation/BlendTables.h"
#include "foundation/ImageFiles.h"
#include "foundation/MemoryUtils.h"
#include "foundation/TabletInput.h"
#include "foundation/VirtualMemory.h"
#include "platform/Thread.h"
#include "tests/brushes/PaintTestScene.h"
#include "tools/KVX_ToolInputDriver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// Last: the X headers' macros would reach the headers above.
#include "gui/XInputTablet.h"
#include "tests/gui/XInputDevices.h"

using KVX::GUI::XInputTablet;
using namespace xinput_test;

namespace {

// ==== devices and events built here ====

constexpr Atom PressureLabel = 301, AbsXLabel = 302, AbsYLabel = 303, RelXLabel = 304, RelYLabel = 305,
               WheelLabel = 306, TiltLabel = 307;

// The devices of a desk: a stylus and an eraser, devices that label a valuator "Abs
// Pressure" over no range, a reversed one and one too wide to measure, a mouse whose third valuator is its wheel, the
// master pointer (which repeats its slaves' valuators), a disabled and a floating pen, and a keyboard.
constexpr int Master = 2, Stylus = 10, Eraser = 11, Flat = 12, Mouse = 13, Disabled = 14, Floating = 15, Keyboard = 16,
              Reversed = 17, Endless = 18;

DeviceList Desk()
{
    const std::vector<Axis> pen = {{0, AbsXLabel, 0, 44704}, {1, AbsYLabel, 0, 27940}, {2, PressureLabel, 0, 1023, 0}};
    DeviceList list;
    list.Add(Master, XIMasterPointer, pen)
        .Add(Stylus, XISlavePointer, pen)
        .Add(Eraser, XISlavePointer,
             {{0, AbsXLabel, 0, 44704},
              {1, AbsYLabel, 0, 27940},
              {2, TiltLabel, -64, 63},
              {3, PressureLabel, 0, 65535, 0}})
        .Add(Flat, XISlavePointer, {{0, AbsXLabel, 0, 100}, {1, PressureLabel, 0, 0, 0}})
        .Add(Mouse, XISlavePointer, {{0, RelXLabel, -1, -1}, {1, RelYLabel, -1, -1}, {2, WheelLabel, 0, 0}})
        .Add(Disabled, XISlavePointer, pen, false)
        .Add(Floating, XIFloatingSlave, pen)
        .Add(Keyboard, XISlaveKeyboard, {})
        .Add(Reversed, XISlavePointer, {{0, PressureLabel, 9, 2}})
        .Add(Endless, XISlavePointer, {{0, PressureLabel, -DBL_MAX, DBL_MAX}});
    return list;
}

// A stylus motion at a pressure valuator value.
Event PenAt(double value, int type = XI_Motion)
{
    return Event(type, Stylus, Stylus, {{0, 20000}, {1, 14000}, {2, value}});
}

// The foundation's pressure for a packet of the backend with a linear curve: its 0..1
// value put on the packets' axis, then through the foundation's rounding to 1/1023 steps.
float FoundationPressure(double scaled)
{
    const int64_t value = std::lround(scaled * XInputTablet::PressureAxisMax);
    const int64_t range = XInputTablet::PressureAxisMax;
    return std::min(1.0f, static_cast<float>(double((value * 1024 + range / 2) / range) / 1023.0));
}

class XInputTabletTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetTabletState();
        SetTabletSensitivity(0.5f);
        SetTabletCutoff(0.0f);
    }
    void TearDown() override
    {
        CloseTablet();
        SetWintabBackend(nullptr);
        ResetTabletState();
    }
    // The backend installed and the tablet started on a window, as the shell does.
    int Start(const DeviceList& devices)
    {
        Tablet.SetDevices(devices.Data(), devices.Count(), PressureLabel);
        SetWintabBackend(&Tablet);
        return StartTablet(Window);
    }
    std::optional<float> PressureOf(const Event& event) { return Tablet.EventPressure(*event); }

    XInputTablet Tablet;
    void* const Window = reinterpret_cast<void*>(0x4321);
};

} // namespace

// ==== the device list ====

TEST_F(XInputTabletTest, PensAreEnabledSlavePointersWithAPressureValuatorOfSomeWidth)
{
    const DeviceList desk = Desk();
    EXPECT_TRUE(Tablet.SetDevices(desk.Data(), desk.Count(), PressureLabel));
    const std::vector<XInputTablet::PressureDevice> pens = Tablet.GetPressureDevices();
    ASSERT_EQ(pens.size(), 2u);
    EXPECT_EQ(pens[0], (XInputTablet::PressureDevice{Stylus, 2, 0, 1023, 0}));
    EXPECT_EQ(pens[1], (XInputTablet::PressureDevice{Eraser, 3, 0, 65535, 0}));
    // Pointers whose events count: the pens, the mouse and the devices of no usable range.
    EXPECT_EQ(Tablet.GetPointers(), (std::vector<int>{Stylus, Eraser, Flat, Mouse, Reversed, Endless}));

    EXPECT_FALSE(Tablet.SetDevices(desk.Data(), desk.Count(), PressureLabel)); // the same list again
    EXPECT_TRUE(Tablet.SetDevices(desk.Data(), desk.Count(), 0));              // a server that never named the label
    EXPECT_FALSE(Tablet.HasPressureDevice());

    DeviceList mice;
    mice.Add(Mouse, XISlavePointer, {{0, RelXLabel, -1, -1}, {1, RelYLabel, -1, -1}});
    Tablet.SetDevices(desk.Data(), desk.Count(), PressureLabel);
    EXPECT_TRUE(Tablet.SetDevices(mice.Data(), mice.Count(), PressureLabel));
    EXPECT_FALSE(Tablet.HasPressureDevice());
    EXPECT_EQ(Tablet.GetPointers(), std::vector<int>{Mouse});
}

// ==== decoding ====

TEST_F(XInputTabletTest, EachEventGivesItsOwnDevicesPressureScaledAndClamped)
{
    const DeviceList desk = Desk();
    Tablet.SetDevices(desk.Data(), desk.Count(), PressureLabel);
    struct Case {
        const char* What;
        int Type, Device, Source;
        std::vector<std::pair<int, double>> Valuators;
        std::optional<float> Expected;
    };
    const float nan = std::nanf("");
    const Case cases[] = {
        {"stylus 0..1023", XI_Motion, Stylus, Stylus, {{0, 1}, {1, 2}, {2, 256}}, 256.0f / 1023.0f},
        {"stylus at its maximum", XI_Motion, Stylus, Stylus, {{2, 1023}}, 1.0f},
        {"a press carries it too", XI_ButtonPress, Stylus, Stylus, {{0, 1}, {2, 512}}, 512.0f / 1023.0f},
        {"without the valuator: the stylus' last", XI_Motion, Stylus, Stylus, {{0, 5}, {1, 6}}, 512.0f / 1023.0f},
        {"a release", XI_ButtonRelease, Stylus, Stylus, {{2, 0}}, 0.0f},
        {"beyond the range", XI_Motion, Stylus, Stylus, {{2, 5000}}, 1.0f},
        {"below it", XI_Motion, Stylus, Stylus, {{2, -40}}, 0.0f},
        {"not a number", XI_Motion, Stylus, Stylus, {{2, double(nan)}}, 0.0f},
        // The eraser's pressure is its fourth valuator: the third value behind a mask of 0, 1, 3.
        {"eraser 0..65535", XI_Motion, Eraser, Eraser, {{0, 100}, {1, 200}, {3, 16384}}, 16384.0f / 65535.0f},
        {"eraser, pressure alone", XI_Motion, Eraser, Eraser, {{3, 65535}}, 1.0f},
        {"eraser, tilt alone", XI_Motion, Eraser, Eraser, {{2, 40}}, 1.0f},
        {"a range of no width is no pen", XI_Motion, Flat, Flat, {{1, 0}}, 1.0f},
        {"a reversed range neither", XI_Motion, Reversed, Reversed, {{0, 5}}, 1.0f},
        {"nor one whose width is no finite number", XI_Motion, Endless, Endless, {{0, 5}}, 1.0f},
        {"the mouse's wheel valuator is no pressure", XI_Motion, Mouse, Mouse, {{0, 3}, {2, 0.25}}, 1.0f},
        {"the master's copy of the stylus event", XI_Motion, Master, Stylus, {{2, 100}}, std::nullopt},
        {"a floating pen moves no pointer", XI_Motion, Floating, Floating, {{2, 100}}, std::nullopt},
        {"a disabled one", XI_Motion, Disabled, Disabled, {{2, 100}}, std::nullopt},
        {"a keyboard", XI_Motion, Keyboard, Keyboard, {}, std::nullopt},
        {"an unknown device", XI_Motion, 99, 99, {{2, 100}}, std::nullopt},
        {"no pointer event", XI_Enter, Stylus, Stylus, {{2, 100}}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        const std::optional<float> p = PressureOf(Event(c.Type, c.Device, c.Source, c.Valuators));
        ASSERT_EQ(p.has_value(), c.Expected.has_value());
        if (p) {
            EXPECT_NEAR(*p, *c.Expected, 1e-6f);
        }
    }
    // Each pen keeps its own last pressure.
    EXPECT_NEAR(*PressureOf(Event(XI_Motion, Stylus, Stylus, {{0, 9}})), 0.0f, 1e-6f);
    EXPECT_NEAR(*PressureOf(Event(XI_Motion, Eraser, Eraser, {{0, 9}})), 1.0f, 1e-6f);
}

// ==== through the foundation ====

// A mouse moved while the pen is near: its event sets full pressure, and the pen's next
// event its own again, not the mouse's nor a stale one.
TEST_F(XInputTabletTest, PacketsSetTheFoundationsPressureOfTheDeviceThatMovedThePointer)
{
    ASSERT_EQ(Start(Desk()), 1);
    EXPECT_TRUE(IsTabletAvailable());
    EXPECT_TRUE(Tablet.IsContextOpen());

    Tablet.HandEvent(*PenAt(256));
    EXPECT_FLOAT_EQ(GetTabletPressure(), FoundationPressure(256.0 / 1023.0));
    EXPECT_NEAR(GetTabletPressure(), 0.25f, 0.001f);
    Tablet.HandEvent(*Event(XI_Motion, Mouse, Mouse, {{0, 4}, {1, -2}}));
    EXPECT_EQ(GetTabletPressure(), 1.0f);
    Tablet.HandEvent(*Event(XI_Motion, Stylus, Stylus, {{0, 20001}}));
    EXPECT_FLOAT_EQ(GetTabletPressure(), FoundationPressure(256.0 / 1023.0));
    Tablet.HandEvent(*Event(XI_Motion, Eraser, Eraser, {{3, 49151.25}}));
    EXPECT_FLOAT_EQ(GetTabletPressure(), FoundationPressure(49151.25 / 65535.0));
    // The master's copy changes nothing.
    Tablet.HandEvent(*Event(XI_Motion, Master, Eraser, {{2, 1}}));
    EXPECT_FLOAT_EQ(GetTabletPressure(), FoundationPressure(49151.25 / 65535.0));

    // Events waiting in the queue: only the newest 32 are kept and the last one wins; the
    // canvas' pointer message reads them as the hook does.
    for (int i = 0; i < 40; ++i) Tablet.TakeEvent(*PenAt(10.0 * i));
    EXPECT_EQ(Tablet.QueuedPackets(), 32u);
    Tablet.PointerMessage(TabletMsgLeftDown);
    EXPECT_EQ(Tablet.QueuedPackets(), 0u);
    EXPECT_FLOAT_EQ(GetTabletPressure(), FoundationPressure(390.0 / 1023.0));

    // A closed context queues nothing.
    EXPECT_EQ(CloseTablet(), 1);
    EXPECT_FALSE(Tablet.IsContextOpen());
    Tablet.TakeEvent(*PenAt(100));
    EXPECT_EQ(Tablet.QueuedPackets(), 0u);
}

TEST_F(XInputTabletTest, WithoutAPenThereIsNoTabletAndTheMouseStandsIn)
{
    DeviceList mice;
    mice.Add(Mouse, XISlavePointer, {{0, RelXLabel, -1, -1}, {1, RelYLabel, -1, -1}, {2, WheelLabel, 0, 0}})
        .Add(Flat, XISlavePointer, {{1, PressureLabel, 512, 512}});
    EXPECT_EQ(Start(mice), 0);
    EXPECT_FALSE(IsTabletAvailable());
    EXPECT_FALSE(Tablet.IsContextOpen());
    Tablet.HandEvent(*Event(XI_Motion, Mouse, Mouse, {{2, 0.2}}));
    Tablet.PointerMessage(TabletMsgLeftDown);
    EXPECT_EQ(GetTabletPressure(), 1.0f);
}

// The tablet present while a pen exists: one plugged in after the start is taken, the last
// one unplugged is dropped and the mouse paints at full pressure at once.
TEST_F(XInputTabletTest, PensPluggedInAndOutWhileTheProgramRunsAreTakenAndDropped)
{
    DeviceList mice;
    mice.Add(Mouse, XISlavePointer, {{0, RelXLabel, -1, -1}, {1, RelYLabel, -1, -1}});
    EXPECT_EQ(Start(mice), 0);
    EXPECT_FALSE(IsTabletAvailable());

    const DeviceList desk = Desk();
    EXPECT_TRUE(Tablet.SetDevices(desk.Data(), desk.Count(), PressureLabel));
    EXPECT_FALSE(IsTabletAvailable()); // the foundation hears of it with the next delivery
    Tablet.Deliver();
    EXPECT_TRUE(IsTabletAvailable());
    EXPECT_TRUE(Tablet.IsContextOpen());
    Tablet.HandEvent(*PenAt(100));
    EXPECT_FLOAT_EQ(GetTabletPressure(), FoundationPressure(100.0 / 1023.0));

    Tablet.SetDevices(mice.Data(), mice.Count(), PressureLabel);
    Tablet.Deliver();
    EXPECT_FALSE(IsTabletAvailable());
    EXPECT_FALSE(Tablet.IsContextOpen());
    EXPECT_EQ(GetTabletPressure(), 1.0f);

    // The backend disconnected (its canvas went): no tablet either.
    Tablet.SetDevices(desk.Data(), desk.Count(), PressureLabel);
    Tablet.Deliver();
    ASSERT_TRUE(IsTabletAvailable());
    Tablet.Disconnect();
    Tablet.Deliver();
    EXPECT_FALSE(IsTabletAvailable());
}

// ==== a pen stroke ====

namespace {

constexpr int32_t StrokeMapSide = 256;

} // namespace

// The real paint brush, painted with the pressures a pen hands to the backend: with the
// size following the pressure (and the strength not, so every dab is opaque at its middle),
// a light touch paints the narrow band of the tip's inner values and a full one the whole
// tip, in the map as saved.
class PenStrokeTest : public PaintSceneTest {
protected:
    PenStrokeTest()
    {
        VirtualMemoryInit();
        BuildBlendTables();
        StartOverlayPainter();
        // One worker applies the stroke: how many there are changes no texel. A view of the
        // map's size: a texel a pixel.
        WEMSystem().SetThreadCount(1);
        SetTopView(Main(), StrokeMapSide, StrokeMapSide);
        Managers().BrushShapeManager->LoadDefaultShape(false);
        Paint = dynamic_cast<KVX_TouchupBrush*>(Tools().FindToolByName("Paint Brush"));
        if (!Paint) return;
        Tools().CurrentTool = Paint;
        Paint->SetSize(0.1f);
        Paint->SetStrength(1.0f);
        Paint->SetHardness(0.0f);
        Paint->SetSpacing(0.1f);
        Paint->SetDensity(1.0f);
        const float red[3] = {1.0f, 0.0f, 0.0f};
        std::copy(red, red + 3, Engine.App->PrimaryColor);
        Engine.App->TabletPressureVariesPseudoSize = 1;
        Engine.App->TabletPressureVariesStrength = 0;
        // Linear above nothing: the pen's pressure is what the tool gets.
        Engine.App->TabletSensitivity = 0.5f;
        Engine.App->TabletCutoff = 0.0f;
        Map->SetRGBPixels(StrokeMapSide, StrokeMapSide,
                          std::vector<uint8_t>(size_t(StrokeMapSide) * StrokeMapSide * 3, 0).data());

        ResetTabletState();
        const DeviceList desk = Desk();
        Tablet.SetDevices(desk.Data(), desk.Count(), PressureLabel);
        SetWintabBackend(&Tablet);
        Started = StartTablet(this) == 1;
    }
    ~PenStrokeTest() override
    {
        CloseTablet();
        SetWintabBackend(nullptr);
        ResetTabletState();
        StopOverlayPainter();
        WEMSystem().SetThreadCount(int32_t(platform::HardwareThreadCount()));
        Managers().UndoManager->ClearUndoList();
        Tools().CurrentTool = nullptr;
        VirtualMemoryShutdown();
    }

    // A stroke along y from x0 to x1, the pen sending its press, motions and release at
    // the pressure value (of its 0..1023) before each of the brush's events.
    void Stroke(double value, float y, float x0, float x1)
    {
        KVX_ToolInputDriver input(&Main());
        Tablet.HandEvent(*PenAt(value, XI_ButtonPress));
        ASSERT_TRUE(input.Press(0, x0, y));
        for (int k = 1; k <= 24; ++k) {
            Tablet.HandEvent(*PenAt(value));
            input.Drag(x0 + (x1 - x0) * float(k) / 24.0f, y);
        }
        Tablet.HandEvent(*PenAt(value, XI_ButtonRelease));
        ASSERT_TRUE(input.Release(0, x1, y));
    }

    // Rows of the tip's middle column that a dab of this pressure stamps: the size rule
    // keeps the tip values above 1 - pressure.
    int TipRowsAbove(float pressure)
    {
        TWEMImageMap& tip = Managers().BrushShapeManager->TipMask;
        const int w = tip.GetWidth(), h = tip.GetHeight();
        const unsigned char* p = tip.GetPixels();
        int rows = 0;
        for (int r = 0; p && r < h; ++r)
            if (float(p[size_t(r) * w + size_t(w / 2)]) / 255.0f > 1.0f - pressure) ++rows;
        return rows;
    }

    // Painted texels of a column of the saved map.
    static int PaintedRows(const unsigned char* pixels, int column)
    {
        int rows = 0;
        for (int r = 0; r < StrokeMapSide; ++r)
            if (pixels[(size_t(r) * StrokeMapSide + size_t(column)) * 3] > 0) ++rows;
        return rows;
    }

    XInputTablet Tablet;
    KVX_TouchupBrush* Paint = nullptr;
    bool Started = false;
};

TEST_F(PenStrokeTest, ALightTouchPaintsTheNarrowerBandAndAFullOneTheWholeTipInTheSavedMap)
{
    ASSERT_NE(Paint, nullptr) << "no Paint Brush";
    ASSERT_TRUE(Started);
    ASSERT_TRUE(IsTabletAvailable());

    Tablet.HandEvent(*PenAt(256));
    const float light = GetTabletPressure();
    ASSERT_FLOAT_EQ(light, FoundationPressure(256.0 / 1023.0)); // the curve the application set
    // Left of the middle at the light touch, right of it at full pressure.
    Stroke(256, 0.0f, -0.8f, -0.1f);
    EXPECT_FLOAT_EQ(Paint->PenPressure, light);
    const int narrowRows = TipRowsAbove(light), wideRows = TipRowsAbove(1.0f);
    ASSERT_GT(narrowRows, 0);
    Stroke(1023, 0.0f, 0.1f, 0.8f);
    EXPECT_EQ(Paint->PenPressure, 1.0f);

    const std::string path = Engine.Root + "pen-stroke.png";
    ASSERT_TRUE(Map->SaveToFile(path));
    unsigned char* pixels = nullptr;
    int w = 0, h = 0;
    ASSERT_TRUE(LoadImageFile(path, pixels, w, h, nullptr, true, false));
    std::unique_ptr<unsigned char, MemFreeDeleter> owned(pixels);
    ASSERT_EQ(w, StrokeMapSide);
    ASSERT_EQ(h, StrokeMapSide);

    // The view shows the grid, the grid the whole map: texels per view pixel.
    const double scale = double(StrokeMapSide) / double(Main().Height);
    // Columns inside each stroke's run (u 0.1 .. 0.45 and 0.55 .. 0.9).
    const int narrowColumns[] = {50, 70, 90}, wideColumns[] = {165, 185, 205};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(testing::Message() << "columns " << narrowColumns[i] << ", " << wideColumns[i]);
        const int narrow = PaintedRows(pixels, narrowColumns[i]), wide = PaintedRows(pixels, wideColumns[i]);
        EXPECT_NEAR(narrow, narrowRows * scale, 2.5);
        EXPECT_NEAR(wide, wideRows * scale, 2.5);
        EXPECT_LT(narrow * 3, wide * 2);
    }
}
