// Map of this file:
//   the script
//   what happened
//   the curve
//   no tablet on this system
//   a scripted tablet
#include "foundation/TabletInput.h"

#include "ScriptedSystem.h"
#include "foundation/TWEMStopwatch.h"
#include "platform/Wintab.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <deque>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

using namespace platform;

namespace {

// A tablet driver played from a script. The entry points are plain functions, so they
// find the script through one pointer.
class ScriptedWintab : public WintabBackend {
public:
    // One live script at a time: a second object would take over the calls meant for the first,
    // and its destructor would leave both without a script.
    ScriptedWintab() { Current = this; }
    ~ScriptedWintab() override { Current = nullptr; }

    // ==== the script ====
    bool LibraryPresent = true;
    std::set<std::string> Missing;
    uint32_t ServiceAnswer = 1;         // WTInfoA(0, 0, null)
    // Used up one per service question before ServiceAnswer applies again, so a test can let the
    // service vanish between two questions.
    std::deque<uint32_t> LaterServiceAnswers;
    bool OpenSucceeds = true;
    // Told to the caller by WTGetA alone, after the context is open. The device category it should
    // then ask for is WintabInfoDevices plus this number.
    uint32_t Device = 3;
    WintabAxis Pressure = {0, 1023};
    std::deque<std::vector<WintabPacket>> Batches;   // one batch per WTPacketsGet
    bool Minimised = false;

    // ==== what happened ====
    std::vector<std::string> Resolved;
    WintabContextOptions Opened = {};
    void* OpenedOn = nullptr;
    int QueueSize = 0;
    // Category of the latest question for the pressure axis. A test sets it back to 0 to see
    // whether the axis is asked for again.
    uint32_t AskedDeviceCategory = 0;
    int Closes = 0, Overlaps = 0, Repaints = 0, Polls = 0;
    std::vector<std::string> SystemBoxes;

    bool Load(const char* name) override { return LibraryPresent && std::strcmp(name, "Wintab32.dll") == 0; }

    WintabProc Resolve(const char* name) override
    {
        // Recorded before the check for missing names, so the list counts attempts, not successes.
        Resolved.push_back(name);
        if (Missing.count(name)) return nullptr;
        const std::string n = name;
        // The cast drops the signature, so the caller has to cast back to exactly the type of the
        // function below before calling it.
        if (n == "WTInfoA") return reinterpret_cast<WintabProc>(&Info);
        if (n == "WTGetA") return reinterpret_cast<WintabProc>(&Get);
        if (n == "WTQueueSizeSet") return reinterpret_cast<WintabProc>(&QueueSizeSet);
        if (n == "WTOpenA") return reinterpret_cast<WintabProc>(&Open);
        if (n == "WTClose") return reinterpret_cast<WintabProc>(&Close);
        if (n == "WTOverlap") return reinterpret_cast<WintabProc>(&Overlap);
        if (n == "WTPacketsGet") return reinterpret_cast<WintabProc>(&PacketsGet);
        return nullptr;
    }
    bool IsWindowMinimised(void*) override { return Minimised; }
    void RequestFullRepaint(void*) override { ++Repaints; }
    int32_t GetScreenWidth() override { return 1920; }
    int32_t GetScreenHeight() override { return 1200; }
    void ShowSystemErrorBox(const char* text, const char* caption) override
    {
        SystemBoxes.push_back(std::string(caption) + ": " + text);
    }

    // An opaque handle: it is compared and handed back, never dereferenced.
    void* const Context = reinterpret_cast<void*>(0x5a5a);

private:
    static ScriptedWintab* Current;

    static uint32_t Info(uint32_t category, uint32_t index, void* out)
    {
        ScriptedWintab& s = *Current;
        // This question comes with a null out pointer, so it has to be answered before the
        // branches that write through out.
        if (category == 0) {
            if (s.LaterServiceAnswers.empty()) return s.ServiceAnswer;
            const uint32_t answer = s.LaterServiceAnswers.front();
            s.LaterServiceAnswers.pop_front();
            return answer;
        }
        if (category == WintabInfoDefaultContext) {
            auto* options = static_cast<WintabContextOptions*>(out);
            std::strcpy(options->Name, "System");
            // The two masks differ on purpose: a test can then see that the opened context takes
            // its up mask from the down mask, 0x7, and not from the default 0x1.
            options->ButtonDownMask = 0x7;
            options->ButtonUpMask = 0x1;
            return sizeof *options;
        }
        // Answers for whatever device is asked and notes which one it was, so a wrong device
        // number shows up in the test and not as a failed query.
        if (category >= WintabInfoDevices && index == WintabDeviceNormalPressure) {
            s.AskedDeviceCategory = category;
            *static_cast<WintabAxis*>(out) = s.Pressure;
            return sizeof(WintabAxis);
        }
        return 0;
    }
    // Returns the options as they were opened, with the device number filled in. A foreign context
    // gets 0 and leaves the options untouched.
    static int Get(WintabContext context, WintabContextOptions* options)
    {
        if (context != Current->Context) return 0;
        *options = Current->Opened;
        options->Device = Current->Device;
        return 1;
    }
    static int QueueSizeSet(WintabContext, int packets)
    {
        Current->QueueSize = packets;
        return 1;
    }
    // Copies the options, since the caller's structure need not outlive the call. A request to
    // open the context disabled is refused like a failed open.
    static WintabContext Open(void* window, WintabContextOptions* options, int enable)
    {
        if (!Current->OpenSucceeds || !enable) return nullptr;
        Current->Opened = *options;
        Current->OpenedOn = window;
        return Current->Context;
    }
    static int Close(WintabContext)
    {
        ++Current->Closes;
        return 1;
    }
    static int Overlap(WintabContext, int toTop)
    {
        // Counts raises to the top and ignores requests to go to the bottom, though both succeed.
        Current->Overlaps += toTop ? 1 : 0;
        return 1;
    }
    // Hands out one batch per call, oldest first. The batch leaves the queue whole, so packets
    // beyond maxPackets are dropped and not kept for the next call.
    static int PacketsGet(WintabContext, int maxPackets, void* out)
    {
        // Counted even when no batch is waiting, so a test can tell "did not poll" from "polled
        // and got nothing".
        ++Current->Polls;
        if (Current->Batches.empty()) return 0;
        // A copy, because the front element is destroyed by the pop before its packets are copied
        // out.
        std::vector<WintabPacket> batch = Current->Batches.front();
        Current->Batches.pop_front();
        const int n = std::min<int>(maxPackets, static_cast<int>(batch.size()));
        std::memcpy(out, batch.data(), sizeof(WintabPacket) * static_cast<size_t>(n));
        return n;
    }
};

ScriptedWintab* ScriptedWintab::Current = nullptr;

// Time in seconds as the tablet code sees it. Tests move it by hand, so the silence rule is
// checked without sleeping.
double FakeNow = 0.0;
double FakeClock()
{
    return FakeNow;
}

// The position is fixed because the tests look at the pressure alone.
WintabPacket Pen(uint32_t pressure)
{
    return WintabPacket{100, 200, pressure};
}

// Each test starts from the state of a fresh run and leaves the built-in backend behind.
class TabletTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetTabletState();
        FakeNow = 0.0;
        SetTimeSource(&FakeClock);
    }
    void TearDown() override
    {
        // The script is a member of the fixture and dies after TearDown, so the backend has to be
        // changed back here or the tablet code would keep a dangling pointer.
        SetWintabBackend(nullptr);
        SetTimeSource(nullptr);
        ResetTabletState();
    }
    void UseScript() { SetWintabBackend(&Script); }

    foundation_test::ScriptedSystem System;
    ScriptedWintab Script;
    // Another opaque handle, distinct from the context's, so a test can check which window the
    // context was opened on.
    void* const Window = reinterpret_cast<void*>(0x1234);
};

// Both settings stay in force after the call, so each use has to pass the full pair.
float Curve(float sensitivity, float cutoff, float raw)
{
    SetTabletSensitivity(sensitivity);
    SetTabletCutoff(cutoff);
    return ApplyPressureCurve(raw);
}

} // namespace

// ==== the curve ====

TEST_F(TabletTest, PressureCurveFollowsSensitivityAndCutoff)
{
    struct Case {
        float Sensitivity, Cutoff, Raw, Expected;
    };
    // The expected values follow ((raw - cutoff) / (1 - cutoff)) raised to (2 x sensitivity)^4.
    // Sensitivity 1 gives the exponent 2^4 = 16, 0.25 gives 0.5^4 = 1/16, and 0.5 gives 1, a
    // straight line. With cutoff 0.01, raw 0.505 becomes 0.495 / 0.99 = 0.5.
    const Case cases[] = {
        {0.5f, 0.01f, 0.01f, 0.0f},                  // exactly at the cutoff
        {0.5f, 0.01f, 0.0f, 0.0f},
        {0.5f, 0.01f, 1.0f, 1.0f},                   // full pressure stays full for any settings
        {1.0f, 0.3f, 1.0f, 1.0f},
        {0.25f, 0.99f, 1.0f, 1.0f},
        {0.5f, 0.01f, 0.505f, 0.5f},                 // the defaults are linear above the cutoff
        {1.0f, 0.0f, 0.5f, std::pow(0.5f, 16.0f)},
        {0.25f, 0.0f, 0.5f, std::pow(0.5f, 1.0f / 16.0f)},
        {0.0f, 0.0f, 0.5f, std::pow(0.5f, 0.02f * 0.02f * 0.02f * 0.02f)},   // as 0.01
        {0.5f, 1.0f, 0.995f, 0.5f},                  // cutoff 1 behaves as 0.99
        {0.5f, -1.0f, 0.25f, 0.25f},                 // a negative cutoff as 0
        {0.5f, 0.01f, 1.5f, 1.0f},                   // out of range: clamped, not extrapolated
        {0.5f, 0.01f, -2.0f, 0.0f},
        {2.0f, 0.0f, 0.5f, std::pow(0.5f, 16.0f)},   // sensitivity above 1 as 1
    };
    for (const Case& c : cases)
        EXPECT_NEAR(Curve(c.Sensitivity, c.Cutoff, c.Raw), c.Expected, 1e-5f)
            << "sensitivity " << c.Sensitivity << " cutoff " << c.Cutoff << " raw " << c.Raw;
    // Comparisons with NaN are false, so a plain range check could let it through; the curve has
    // to turn it into no pressure.
    EXPECT_EQ(Curve(0.5f, 0.01f, std::nanf("")), 0.0f);
}

// ==== no tablet on this system ====

TEST_F(TabletTest, BuiltInLayerReportsNoTabletAndTheMouseStandsIn)
{
    // No script is installed here, so the built-in backend answers. Enabled means the user wants a
    // tablet, not that there is one.
    EXPECT_TRUE(IsTabletEnabled());
    EXPECT_FALSE(LoadWintab());
    EXPECT_FALSE(IsTabletAvailable());
    EXPECT_EQ(StartTablet(Window), 0);
    EXPECT_EQ(PollTabletPackets(), 0);
    EXPECT_EQ(CloseTablet(), 0);
    EXPECT_EQ(TabletOnMoveSize(Window), 0);
    // The filter returns 1 for messages it knows even when no tablet answers, and 0 for a number
    // it does not know, such as 9999 below.
    for (uint32_t message : {TabletMsgCreate, TabletMsgMouseMove, TabletMsgLeftDown, TabletMsgSize, TabletMsgActivate})
        EXPECT_EQ(TabletMessageFilter(nullptr, message, 1, nullptr), 1) << message;
    EXPECT_EQ(TabletMessageFilter(nullptr, 9999, 0, nullptr), 0);
    EXPECT_EQ(GetTabletPressure(), 1.0f);
    EXPECT_TRUE(System.Host.GetLog().Boxes.empty());   // silent: nothing to tell the user
}

TEST_F(TabletTest, MissingLibraryOrDisabledTabletLoadsNothing)
{
    UseScript();
    Script.LibraryPresent = false;
    EXPECT_FALSE(LoadWintab());
    EXPECT_TRUE(Script.Resolved.empty());
    Script.LibraryPresent = true;
    // The library is present by now, but the first failure is remembered until the state is reset.
    EXPECT_FALSE(LoadWintab());   // tried once per run
    EXPECT_TRUE(Script.Resolved.empty());

    // Without this reset the remembered failure alone would stop StartTablet, and the enabled flag
    // would not be tested.
    ResetTabletState();
    SetTabletEnabled(false);
    EXPECT_EQ(StartTablet(Window), 0);
    EXPECT_TRUE(Script.Resolved.empty());
    EXPECT_TRUE(System.Host.GetLog().Boxes.empty());
}

TEST_F(TabletTest, EachMissingEntryPointIsReportedAndDisablesTheTablet)
{
    UseScript();
    // Two names, not one, to show that the search goes on after the first gap and reports each of
    // them in the order asked.
    Script.Missing = {"WTGetA", "WTPacketsGet"};
    EXPECT_FALSE(LoadWintab());
    EXPECT_EQ(Script.Resolved.size(), 7u);   // the others are still resolved
    const auto boxes = System.Host.GetLog().Boxes;
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].Text, "Cannot get the function WTGetA from Wintab32.dll");
    EXPECT_EQ(boxes[1].Text, "Cannot get the function WTPacketsGet from Wintab32.dll");
    EXPECT_EQ(StartTablet(Window), 0);
}

TEST_F(TabletTest, ServiceThatStopsAnsweringBeforeStartShowsTheSystemBox)
{
    UseScript();
    Script.ServiceAnswer = 0;
    EXPECT_FALSE(LoadWintab());   // no service at load: quietly no tablet
    EXPECT_TRUE(Script.SystemBoxes.empty());

    ResetTabletState();
    Script.ServiceAnswer = 1;
    // Loading inside StartTablet takes the 1 and the start's own question takes the 0. This is the
    // case that gets a message, since a service was there a moment before.
    Script.LaterServiceAnswers = {1, 0};   // answers at load, not at start
    EXPECT_EQ(StartTablet(Window), 0);
    EXPECT_FALSE(IsTabletAvailable());
    EXPECT_EQ(Script.SystemBoxes, std::vector<std::string>{"WinTab: WinTab Services Not Available."});

    // The queued answers are used up, so ServiceAnswer = 1 holds again for both questions and the
    // open itself is what fails.
    ResetTabletState();
    Script.OpenSucceeds = false;   // a context that cannot be opened: no message
    Script.SystemBoxes.clear();
    EXPECT_EQ(StartTablet(Window), 0);
    EXPECT_FALSE(IsTabletAvailable());
    EXPECT_TRUE(Script.SystemBoxes.empty());
    EXPECT_TRUE(System.Host.GetLog().Boxes.empty());
}

// ==== a scripted tablet ====

TEST_F(TabletTest, StartOpensTheNamedContextAndReadsThePressureAxis)
{
    UseScript();
    ASSERT_EQ(StartTablet(Window), 1);
    EXPECT_TRUE(IsTabletAvailable());
    EXPECT_EQ(Script.OpenedOn, Window);
    EXPECT_STREQ(Script.Opened.Name, "velvoraPrism_Tablet");
    const uint32_t items = WintabPacketX | WintabPacketY | WintabPacketNormalPressure;
    EXPECT_EQ(Script.Opened.PacketData, items);
    EXPECT_EQ(Script.Opened.MoveMask, items);
    EXPECT_EQ(Script.Opened.PacketMode, 0u);
    // Taken from the default context's down mask, so releases are reported for the same buttons as
    // presses.
    EXPECT_EQ(Script.Opened.ButtonUpMask, 0x7u);
    EXPECT_EQ(Script.Opened.OutputExtentX, 1920);
    // The negative height turns the Y axis over: Wintab counts upwards from the bottom, the screen
    // downwards from the top.
    EXPECT_EQ(Script.Opened.OutputExtentY, -1200);
    EXPECT_EQ(Script.QueueSize, 32);
    // The 3 is the script's device number, which can be learned through WTGetA only once the
    // context is open.
    EXPECT_EQ(Script.AskedDeviceCategory, WintabInfoDevices + 3);

    EXPECT_EQ(CloseTablet(), 1);
    // The second close finds no context and does not reach the driver, so Closes stays at 1.
    EXPECT_EQ(CloseTablet(), 0);
    EXPECT_EQ(Script.Closes, 1);
}

TEST_F(TabletTest, PacketsSetThePressureWithinRangeWhateverTheDeviceReports)
{
    struct Case {
        int32_t Min, Max;
        uint32_t Value;
        float Expected;   // with a linear curve (sensitivity 0.5, cutoff 0)
    };
    // The raw pressure is (value - min) x 1024 / (max - min), rounded, then divided by 1023 and
    // held within 0 to 1. For 512 on 0..1023 that is 512.5005, rounded to 513, then 513 / 1023.
    const Case cases[] = {
        {0, 1023, 512, 513.0f / 1023.0f},   // 512 x 1024 / 1023 rounds to 513
        {0, 1023, 0, 0.0f},
        {0, 1023, 1023, 1.0f},              // 1024 / 1023 before clamping
        {100, 1123, 50, 0.0f},              // below the axis: 0, not a wrapped huge value
        {0, 1023, 0xFFFFFFFFu, 1.0f},       // far above it
        {5, 5, 7, 1.0f},                    // no range: full pressure, no division by zero
        {9, 2, 7, 1.0f},                    // a reversed axis likewise
    };
    UseScript();
    SetTabletSensitivity(0.5f);
    SetTabletCutoff(0.0f);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.Min << ".." << c.Max << " value " << c.Value);
        // The reset lets StartTablet open a context again and read this case's axis. The curve
        // settings are made again after it, so the curve is linear whatever the reset does to
        // them.
        ResetTabletState();
        SetTabletSensitivity(0.5f);
        SetTabletCutoff(0.0f);
        Script.Pressure = {c.Min, c.Max};
        ASSERT_EQ(StartTablet(Window), 1);
        Script.Batches = {{Pen(c.Value)}};
        EXPECT_EQ(PollTabletPackets(), 1);
        EXPECT_NEAR(GetTabletPressure(), c.Expected, 1e-6f);
    }
}

TEST_F(TabletTest, LastPacketWinsAndAClickAfterASilentPenRestoresFullPressure)
{
    UseScript();
    SetTabletSensitivity(0.5f);
    SetTabletCutoff(0.0f);
    Script.Pressure = {0, 1024};   // 1024 x 1024 / 1024 / 1023: raw = value / 1023
    ASSERT_EQ(StartTablet(Window), 1);

    // Three packets in one poll: 300 counts because it is last, neither the largest nor the first.
    Script.Batches = {{Pen(900), Pen(200), Pen(300)}};
    EXPECT_EQ(TabletMessageFilter(nullptr, TabletMsgMouseMove, 0, nullptr), 1);
    EXPECT_NEAR(GetTabletPressure(), 300.0f / 1023.0f, 1e-6f);

    // Packets keep arriving: presses never reset the pressure.
    for (int step = 1; step <= 4; ++step) {
        // The presses are 0.9 s apart and 3.6 s long together. Silence is measured from the latest
        // packet, so no single gap is long enough.
        FakeNow = 0.9 * step;
        Script.Batches = {{Pen(200)}};
        TabletMessageFilter(nullptr, TabletMsgLeftDown, 0, nullptr);
        EXPECT_NEAR(GetTabletPressure(), 200.0f / 1023.0f, 1e-6f) << "step " << step;
    }
    // 0.5 s of silence is not enough; 1.5 s is.
    FakeNow += 0.5;
    TabletMessageFilter(nullptr, TabletMsgRightDown, 0, nullptr);
    EXPECT_NEAR(GetTabletPressure(), 200.0f / 1023.0f, 1e-6f);
    // Now 1.5 s after the last packet. The press at 0.5 s brought no packet, so it must not have
    // restarted the count.
    FakeNow += 1.0;
    TabletMessageFilter(nullptr, TabletMsgMiddleDown, 0, nullptr);
    EXPECT_EQ(GetTabletPressure(), 1.0f);

    // A minimised window does not poll.
    const int polls = Script.Polls;
    // The window is passed from here on, since the minimised state is asked of a window.
    Script.Minimised = true;
    TabletMessageFilter(Window, TabletMsgMouseMove, 0, nullptr);
    EXPECT_EQ(Script.Polls, polls);
}

TEST_F(TabletTest, WindowMessagesDriveTheContext)
{
    UseScript();
    EXPECT_EQ(TabletMessageFilter(Window, TabletMsgCreate, 0, nullptr), 1);
    ASSERT_TRUE(IsTabletAvailable());

    // The high word is set and the low word is 0, so testing the whole value for non-zero would
    // wrongly raise the context.
    TabletMessageFilter(Window, TabletMsgActivate, 0x10000, nullptr);   // low word 0: deactivated
    EXPECT_EQ(Script.Overlaps, 0);
    TabletMessageFilter(Window, TabletMsgActivate, 1, nullptr);
    EXPECT_EQ(Script.Overlaps, 1);

    TabletMessageFilter(Window, TabletMsgSize, 0, nullptr);
    TabletMessageFilter(Window, TabletMsgMove, 0, nullptr);
    EXPECT_EQ(Script.Repaints, 2);

    Script.Pressure = {10, 20};
    // Creation already asked for this same category, so it is cleared first; otherwise the check
    // below would pass without a new question.
    Script.AskedDeviceCategory = 0;
    EXPECT_EQ(TabletMessageFilter(Window, TabletMsgInfoChange, 0, nullptr), 1);
    EXPECT_EQ(Script.AskedDeviceCategory, WintabInfoDevices + 3);
    EXPECT_EQ(TabletMessageFilter(Window, TabletMsgProximity, 0, nullptr), 1);
    EXPECT_EQ(TabletMessageFilter(Window, TabletMsgCursorChange, 0, nullptr), 1);

    EXPECT_EQ(TabletMessageFilter(Window, TabletMsgDestroy, 0, nullptr), 1);
    EXPECT_EQ(Script.Closes, 1);
}

// A tablet plugged in after the start is taken, unplugging it drops it at once (a mouse
// stroke then paints at full pressure, not at the pen's last light touch), and after the
// quit command's CloseTablet nothing opens again.
TEST_F(TabletTest, TheInformationChangeTakesAndDropsTabletsWhileTheTabletIsWanted)
{
    UseScript();
    SetTabletSensitivity(0.5f);
    SetTabletCutoff(0.0f);
    Script.Pressure = {0, 1024};
    Script.ServiceAnswer = 0;
    // The start fails, yet the window and the wish for a tablet are kept for later information
    // changes.
    EXPECT_EQ(StartTablet(Window), 0);
    EXPECT_FALSE(IsTabletAvailable());
    EXPECT_TRUE(Script.SystemBoxes.empty());

    Script.ServiceAnswer = 1;
    EXPECT_EQ(TabletMessageFilter(nullptr, TabletMsgInfoChange, 0, nullptr), 1);
    EXPECT_TRUE(IsTabletAvailable());
    // The message carried a null window, so this one can only come from the earlier StartTablet.
    EXPECT_EQ(Script.OpenedOn, Window);
    EXPECT_STREQ(Script.Opened.Name, "velvoraPrism_Tablet");
    EXPECT_EQ(Script.AskedDeviceCategory, WintabInfoDevices + 3);
    Script.Batches = {{Pen(300)}};
    TabletMessageFilter(nullptr, TabletMsgMouseMove, 0, nullptr);
    EXPECT_NEAR(GetTabletPressure(), 300.0f / 1023.0f, 1e-6f);
    TabletMessageFilter(nullptr, TabletMsgInfoChange, 0, nullptr); // still there: kept open
    EXPECT_EQ(Script.Closes, 0);

    Script.ServiceAnswer = 0;
    TabletMessageFilter(nullptr, TabletMsgInfoChange, 0, nullptr);
    EXPECT_FALSE(IsTabletAvailable());
    EXPECT_EQ(Script.Closes, 1);
    // The last packet had left 300 / 1023, so dropping the tablet has to restore the pressure
    // itself, without waiting for a click or for silence.
    EXPECT_EQ(GetTabletPressure(), 1.0f);
    EXPECT_EQ(PollTabletPackets(), 0);

    Script.ServiceAnswer = 1;
    Script.OpenSucceeds = false; // a context that cannot be opened: still no tablet
    TabletMessageFilter(nullptr, TabletMsgInfoChange, 0, nullptr);
    EXPECT_FALSE(IsTabletAvailable());
    // The failed open did not end the wish for a tablet, so the next information change tries
    // again.
    Script.OpenSucceeds = true;
    TabletMessageFilter(nullptr, TabletMsgInfoChange, 0, nullptr);
    EXPECT_TRUE(IsTabletAvailable());

    // Unlike unplugging, this ends the wish: the service goes and comes back below, and no context
    // is opened.
    EXPECT_EQ(CloseTablet(), 1);
    Script.ServiceAnswer = 0;
    TabletMessageFilter(nullptr, TabletMsgInfoChange, 0, nullptr);
    Script.ServiceAnswer = 1;
    // Cleared so that a new open would show here, since the earlier opens left the window in it.
    Script.OpenedOn = nullptr;
    TabletMessageFilter(nullptr, TabletMsgInfoChange, 0, nullptr);
    EXPECT_EQ(Script.OpenedOn, nullptr);
    // One close from unplugging and one from CloseTablet; the later message with no service had
    // nothing left to close.
    EXPECT_EQ(Script.Closes, 2);
    EXPECT_TRUE(Script.SystemBoxes.empty());
    EXPECT_TRUE(System.Host.GetLog().Boxes.empty());
}

TEST_F(TabletTest, MissingEntryPointsAreInternalErrorsInInitAndDeviceInfo)
{
    // No library was loaded in this test, so the entry points are null. The inner catch checks the
    // text, then throws again so that EXPECT_THROW can check the type.
    EXPECT_THROW(
        {
            try {
                TabletInit(Window);
            } catch (const std::logic_error& e) {
                EXPECT_STREQ(e.what(), "pWTInfo == NULL in TabletInit");
                throw;
            }
        },
        std::logic_error);
    EXPECT_THROW(ReadTabletDeviceInfo(), std::logic_error);
}
