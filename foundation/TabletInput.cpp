#include "foundation/TabletInput.h"

#include "foundation/ErrorReporting.h"
#include "foundation/TWEMLanguage.h"
#include "foundation/TWEMStopwatch.h"
#include "foundation/TWEMSystem.h"
#include "platform/Wintab.h"

#include <algorithm>
#include <cmath>
#include <cstring>

using namespace platform;

namespace {

constexpr const char* LibraryName = "Wintab32.dll";
constexpr const char* ContextName = "velvoraPrism_Tablet";
constexpr int QueueSize = 32;
constexpr float DefaultSensitivity = 0.5f;
constexpr float DefaultCutoff = 0.01f;

struct TabletState {
    unsigned char TabletEnabled = 1;
    unsigned char LoadAttempted = 0;
    unsigned char TabletAvailable = 0;
    unsigned char ServiceLoaded = 0;  // the library with all seven entry points
    unsigned char StartRequested = 0; // StartTablet ran and no CloseTablet since
    void* TabletWindow = nullptr;     // the window StartTablet was given
    WTInfoAFn pWTInfo = nullptr;
    WTGetAFn pWTGet = nullptr;
    WTQueueSizeSetFn pWTQueueSizeSet = nullptr;
    WTOpenAFn pWTOpen = nullptr;
    WTCloseFn pWTClose = nullptr;
    WTOverlapFn pWTOverlap = nullptr;
    WTPacketsGetFn pWTPacketsGet = nullptr;
    WintabContext TabletContext = nullptr;
    int32_t PressureMin = 0;
    int32_t PressureRange = 0;
    float PenPressure = 1.0f;
    TWEMStopwatch NoPenWatch;
    WintabPacket Packets[QueueSize] = {};
    float Sensitivity = DefaultSensitivity;
    float Cutoff = DefaultCutoff;
};

TabletState State;
WintabBackend* Backend = nullptr;

WintabBackend& GetBackend()
{
    return Backend ? *Backend : SystemWintabBackend();
}

template <class Fn>
void ResolveEntry(Fn& out, const char* name)
{
    out = reinterpret_cast<Fn>(GetBackend().Resolve(name));
    if (!out) {
        WEMSystem().ShowError("Cannot get the function %s from Wintab32.dll", name);
        State.TabletAvailable = 0;
    }
}

float Clamp01(float value)
{
    // NaN goes to 0 as well.
    return value > 0.0f ? (value < 1.0f ? value : 1.0f) : 0.0f;
}

// The device's pressure value scaled to 0..1 over its axis. A device without a usable
// range reports full pressure; values outside the axis are clamped, never wrapped.
float RawPressure(uint32_t value)
{
    if (State.PressureRange <= 0) return 1.0f;
    const int64_t offset = static_cast<int64_t>(value) - State.PressureMin;
    // Multiply, then divide rounding half away from zero, in 64 bits.
    const int64_t product = offset * 1024;
    const int64_t half = State.PressureRange / 2;
    const int64_t scaled = product >= 0 ? (product + half) / State.PressureRange
                                        : -((-product + half) / State.PressureRange);
    return Clamp01(static_cast<float>(static_cast<double>(scaled) / 1023.0));
}

// 1 when a context was open (and is closed now), else 0.
int CloseContext()
{
    if (!State.TabletContext) return 0;
    if (State.pWTClose) State.pWTClose(State.TabletContext);
    State.TabletContext = nullptr;
    return 1;
}

// The service's devices changed while the tablet is wanted: a tablet plugged in after the
// start opens its context on the start's window; when the last one goes, the context
// closes and the mouse stands in at full pressure at once, not at the pen's last touch.
void FollowServiceDevices()
{
    if (!State.pWTInfo || State.pWTInfo(0, 0, nullptr) == 0) {
        CloseContext();
        State.TabletAvailable = 0;
        State.PenPressure = 1.0f;
        return;
    }
    if (!State.TabletContext) {
        State.TabletContext = TabletInit(State.TabletWindow);
        if (!State.TabletContext) {
            State.TabletAvailable = 0;
            return;
        }
        State.NoPenWatch.Start();
    }
    State.TabletAvailable = 1;
    ReadTabletDeviceInfo();
}

} // namespace

void SetTabletEnabled(bool enabled)
{
    State.TabletEnabled = enabled ? 1 : 0;
}

bool IsTabletEnabled()
{
    return State.TabletEnabled != 0;
}

bool IsTabletAvailable()
{
    return State.TabletAvailable != 0;
}

const char* NoTabletHint()
{
#if defined(_WIN32)
    return UIText(1714);
#else
    // Nothing needs installing here: the X server lists every pen it knows.
    return "No pen was found through the X input extension, or an error has occurred. Connecting the tablet and/or "
           "starting the program again should correct this issue.";
#endif
}

bool LoadWintab()
{
    if (!State.TabletEnabled || State.LoadAttempted) return State.TabletAvailable != 0;
    State.LoadAttempted = 1;
    State.TabletAvailable = 0;
    if (!GetBackend().Load(LibraryName)) return false;   // no library: the mouse stands in

    State.TabletAvailable = 1;
    ResolveEntry(State.pWTInfo, "WTInfoA");
    ResolveEntry(State.pWTGet, "WTGetA");
    ResolveEntry(State.pWTQueueSizeSet, "WTQueueSizeSet");
    ResolveEntry(State.pWTOpen, "WTOpenA");
    ResolveEntry(State.pWTClose, "WTClose");
    ResolveEntry(State.pWTOverlap, "WTOverlap");
    ResolveEntry(State.pWTPacketsGet, "WTPacketsGet");
    State.ServiceLoaded = State.TabletAvailable;
    if (State.pWTInfo && State.TabletAvailable && State.pWTInfo(0, 0, nullptr) == 0)
        State.TabletAvailable = 0;   // the library is there but no service runs
    return State.TabletAvailable != 0;
}

void* TabletInit(void* window)
{
    if (!State.pWTInfo) ThrowError("pWTInfo == NULL in TabletInit");
    WintabContextOptions options;
    std::memset(&options, 0, sizeof options);
    State.pWTInfo(WintabInfoDefaultContext, 0, &options);

    std::strncpy(options.Name, ContextName, sizeof options.Name - 1);
    options.Name[sizeof options.Name - 1] = '\0';
    const uint32_t items = WintabPacketX | WintabPacketY | WintabPacketNormalPressure;
    options.PacketData = items;
    options.PacketMode = 0;
    options.MoveMask = items;
    options.ButtonUpMask = options.ButtonDownMask;
    // Screen pixels with y growing downwards.
    options.OutputOriginX = 0;
    options.OutputOriginY = 0;
    options.OutputExtentX = GetBackend().GetScreenWidth();
    options.OutputExtentY = -GetBackend().GetScreenHeight();

    if (!State.pWTOpen) return nullptr;
    WintabContext context = State.pWTOpen(window, &options, 1);
    if (context && State.pWTQueueSizeSet) State.pWTQueueSizeSet(context, QueueSize);
    return context;
}

void ReadTabletDeviceInfo()
{
    if (!State.pWTGet) ThrowError("pWTGet == NULL");
    if (!State.TabletContext || !State.pWTInfo) return;
    WintabContextOptions options;
    std::memset(&options, 0, sizeof options);
    if (!State.pWTGet(State.TabletContext, &options)) return;
    WintabAxis axis = {0, 0};
    if (State.pWTInfo(WintabInfoDevices + options.Device, WintabDeviceNormalPressure, &axis) == 0) return;
    const int64_t range = static_cast<int64_t>(axis.Maximum) - axis.Minimum;
    State.PressureMin = axis.Minimum;
    // A reversed or overflowing axis counts as no range (see RawPressure).
    State.PressureRange = range > 0 && range <= INT32_MAX ? static_cast<int32_t>(range) : 0;
}

int StartTablet(void* window)
{
    LoadWintab();
    CloseContext(); // a second start must not leave the first context open
    // A tablet that comes later opens its context on this window (see FollowServiceDevices).
    State.StartRequested = 1;
    State.TabletWindow = window;
    if (!State.TabletAvailable) return 0;
    if (State.pWTInfo(0, 0, nullptr) == 0) {
        GetBackend().ShowSystemErrorBox("WinTab Services Not Available.", "WinTab");
        State.TabletAvailable = 0;
        return 0;
    }
    State.TabletContext = TabletInit(window);
    if (!State.TabletContext) {
        State.TabletAvailable = 0;
        return 0;
    }
    ReadTabletDeviceInfo();
    State.NoPenWatch.Start();
    return 1;
}

int CloseTablet()
{
    State.StartRequested = 0;
    return CloseContext();
}

int TabletOnMoveSize(void* window)
{
    if (!State.TabletAvailable) return 0;
    GetBackend().RequestFullRepaint(window);
    return 1;
}

float GetTabletPressure()
{
    return State.PenPressure;
}

float ApplyPressureCurve(float raw)
{
    const float cutoff = std::clamp(State.Cutoff, 0.0f, 0.99f);
    const float sensitivity = std::clamp(State.Sensitivity, 0.01f, 1.0f);
    float r = std::max(Clamp01(raw) - cutoff, 0.0f) / (1.0f - cutoff);
    const float c = 2.0f * sensitivity;
    // Four successive powers: the total exponent is c to the fourth.
    for (int i = 0; i < 4; ++i) r = std::pow(r, c);
    return Clamp01(r);
}

int PollTabletPackets()
{
    if (!State.TabletAvailable) return 0;
    if (!State.TabletContext || !State.pWTPacketsGet) return 1;
    const int count = std::min(State.pWTPacketsGet(State.TabletContext, QueueSize, State.Packets), QueueSize);
    if (count <= 0) return 1;
    State.NoPenWatch.Start();
    for (int i = 0; i < count; ++i) State.PenPressure = ApplyPressureCurve(RawPressure(State.Packets[i].NormalPressure));
    return 1;
}

int TabletMessageFilter(void* window, uint32_t message, uintptr_t wordParameter, const void* /*messageRecord*/)
{
    switch (message) {
    case TabletMsgLeftDown:
    case TabletMsgRightDown:
    case TabletMsgMiddleDown:
        // A click after the pen has been silent paints at full pressure, not at the
        // pen's last light touch.
        if (State.NoPenWatch.Elapsed() > 1.0) State.PenPressure = 1.0f;
        [[fallthrough]];
    case TabletMsgMouseMove:
    case TabletMsgLeftUp:
    case TabletMsgLeftDoubleClick:
    case TabletMsgRightUp:
    case TabletMsgRightDoubleClick:
    case TabletMsgMiddleUp:
    case TabletMsgMiddleDoubleClick:
        if (!GetBackend().IsWindowMinimised(window)) PollTabletPackets();
        return 1;
    case TabletMsgCreate:
        StartTablet(window);
        return 1;
    case TabletMsgDestroy:
        CloseTablet();
        return 1;
    case TabletMsgMove:
    case TabletMsgSize:
        TabletOnMoveSize(window);
        return 1;
    case TabletMsgActivate:
        if ((wordParameter & 0xFFFFu) != 0 && State.TabletAvailable && State.TabletContext && State.pWTOverlap)
            State.pWTOverlap(State.TabletContext, 1);
        return 1;
    case TabletMsgInfoChange:
        if (State.TabletEnabled && State.ServiceLoaded && State.StartRequested) FollowServiceDevices();
        else if (State.TabletAvailable) ReadTabletDeviceInfo();
        return 1;
    case TabletMsgProximity:
    case TabletMsgCursorChange:
        return 1;
    default:
        return 0;
    }
}

void SetTabletSensitivity(float sensitivity)
{
    State.Sensitivity = sensitivity;
}

void SetTabletCutoff(float cutoff)
{
    State.Cutoff = cutoff;
}

void SetWintabBackend(WintabBackend* backend)
{
    Backend = backend;
}

void ResetTabletState()
{
    State = TabletState();
}
