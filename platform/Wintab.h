#pragma once
// The pen-tablet service as this program uses it, declared in our own terms: a library of
// seven entry points resolved by name at run time, the few records they fill, and the
// window-system questions the tablet code asks. Linux has no such service; the built-in
// backend stands for a library that answers "no tablet", so the program falls back to the
// mouse. Tests and hosts that know their windows install a backend of their own.
#include <cstdint>

namespace platform {

using WintabContext = void*;   // an open tablet context; null for none

// What WTInfoA is asked about.
constexpr uint32_t WintabInfoDefaultContext = 1;   // the system's default context options
constexpr uint32_t WintabInfoDevices = 100;        // + device number: one device's axes
constexpr uint32_t WintabDeviceNormalPressure = 1; // index: the normal-pressure axis
// Items of a packet.
constexpr uint32_t WintabPacketX = 1u << 0;
constexpr uint32_t WintabPacketY = 1u << 1;
constexpr uint32_t WintabPacketNormalPressure = 1u << 2;

// The options of a context that this program sets or reads.
struct WintabContextOptions {
    char Name[40];
    uint32_t Device;
    uint32_t PacketData;     // items each packet carries
    uint32_t PacketMode;     // items reported relative; 0: all absolute
    uint32_t MoveMask;       // items whose change makes a packet
    uint32_t ButtonDownMask;
    uint32_t ButtonUpMask;
    int32_t OutputOriginX, OutputOriginY;
    int32_t OutputExtentX, OutputExtentY;   // a negative extent flips that axis
};

struct WintabAxis {
    int32_t Minimum;
    int32_t Maximum;
};

// One packet as this program asks for it: x, y and normal pressure.
struct WintabPacket {
    int32_t X;
    int32_t Y;
    uint32_t NormalPressure;
};

// The entry points. WTInfoA answers the size of what it wrote, 0 for nothing; with
// category 0 it answers whether the service is there at all.
using WTInfoAFn = uint32_t (*)(uint32_t category, uint32_t index, void* output);
using WTGetAFn = int (*)(WintabContext context, WintabContextOptions* options);
using WTQueueSizeSetFn = int (*)(WintabContext context, int packets);
using WTOpenAFn = WintabContext (*)(void* window, WintabContextOptions* options, int enable);
using WTCloseFn = int (*)(WintabContext context);
using WTOverlapFn = int (*)(WintabContext context, int toTop);
// Moves up to maxPackets waiting packets into packets (WintabPacket records); the count.
using WTPacketsGetFn = int (*)(WintabContext context, int maxPackets, void* packets);
// Resolved entry points come back in this type and are cast to the one of their name.
using WintabProc = void (*)();

class WintabBackend {
public:
    virtual ~WintabBackend() = default;
    // Opens the tablet library; false when there is none.
    virtual bool Load(const char* libraryName) = 0;
    // An entry point of the loaded library by name; null when it lacks it.
    virtual WintabProc Resolve(const char* functionName) = 0;
    virtual bool IsWindowMinimised(void* window) = 0;
    virtual void RequestFullRepaint(void* window) = 0;
    virtual int32_t GetScreenWidth() = 0;
    virtual int32_t GetScreenHeight() = 0;
    // A plain box from the system, not one of the program's own.
    virtual void ShowSystemErrorBox(const char* text, const char* caption) = 0;
};

// The built-in backend: its library has all seven entry points, and they report that no
// tablet service is running. It knows no windows and no screen.
WintabBackend& SystemWintabBackend();

// The built-in entry points.
uint32_t WTInfoA(uint32_t category, uint32_t index, void* output);
int WTGetA(WintabContext context, WintabContextOptions* options);
int WTQueueSizeSet(WintabContext context, int packets);
WintabContext WTOpenA(void* window, WintabContextOptions* options, int enable);
int WTClose(WintabContext context);
int WTOverlap(WintabContext context, int toTop);
int WTPacketsGet(WintabContext context, int maxPackets, void* packets);

} // namespace platform
