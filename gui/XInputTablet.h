#pragma once
// Pen pressure on Linux. The X input extension (XInput 2) is this program's pen-tablet
// service: a stylus is a slave pointer whose valuators include one labelled "Abs Pressure".
// XInputTablet is the tablet backend of the foundation's tablet input (platform/Wintab.h):
// its seven entry points answer from the devices the X server lists, and the events of the
// canvas window become packets whose pressure is the valuator scaled from its range. The
// foundation reads them through the packet entry point as it reads any tablet's, so nothing
// above it knows where they came from. An event of a device without pressure (a mouse)
// queues full pressure: the pressure follows the device whose event moved the pointer.
// Everything runs on the GUI thread. The X headers' macros come with this header: the shell
// includes gui/XInputTabletHook.h.
#include "gui/XInputTabletHook.h"
#include "platform/Wintab.h"

#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <vector>

namespace KVX::GUI {

class XInputTablet final : public platform::WintabBackend {
public:
    // The packets' pressure axis, as the device-information entry point reports it.
    static constexpr int32_t PressureAxisMax = 65535;
    static constexpr int QueueSize = 32;

    struct PressureDevice {
        int DeviceID;
        int Valuator; // the number of its "Abs Pressure" valuator
        double Minimum, Maximum;
        double Last; // the last value seen: an event carries only the valuators it changed
        bool operator==(const PressureDevice& other) const
        {
            return DeviceID == other.DeviceID && Valuator == other.Valuator && Minimum == other.Minimum &&
                   Maximum == other.Maximum;
        }
    };

    // The entry points answer from this backend while it lives; it installs nothing itself.
    XInputTablet();
    ~XInputTablet() override;
    XInputTablet(const XInputTablet&) = delete;
    XInputTablet& operator=(const XInputTablet&) = delete;

    // ==== devices ====
    // The server's device list (XIQueryDevice): every enabled slave pointer is one whose
    // events count; those with a valuator labelled pressureLabel over a range of some finite width
    // are pressure devices. True when the pressure devices changed (the foundation is told
    // at the next Deliver).
    bool SetDevices(const XIDeviceInfo* devices, int count, Atom pressureLabel);
    const std::vector<PressureDevice>& GetPressureDevices() const { return Pens; }
    bool HasPressureDevice() const { return !Pens.empty(); }
    // The slave pointers of the last list (pressure devices among them), sorted.
    const std::vector<int>& GetPointers() const { return Pointers; }

    // ==== events ====
    // The pressure, in 0..1, that a pointer event (motion, press, release) of a slave
    // pointer gives: its pressure valuator over the valuator's range, clamped, the device's
    // last one when the event does not carry it, 1 for a device without pressure. Nothing
    // for other events (those a master device repeats for its slave, a floating device's).
    std::optional<float> EventPressure(const XIDeviceEvent& event);
    // One event read from the display: its packet queues while a context is open (the
    // oldest goes when the queue is full).
    void TakeEvent(const XIDeviceEvent& event);
    // What the events taken since the last call mean to the foundation: a change of the
    // pressure devices, then the waiting packets read. The application's curve settings
    // are handed over first, so a change on any page counts from the next packet.
    void Deliver();
    // An event as a device sends it: TakeEvent, then Deliver.
    void HandEvent(const XIDeviceEvent& event);
    // A pointer message of the canvas (a TabletMessage): the foundation's filter, then Deliver.
    void PointerMessage(uint32_t message);
    bool IsContextOpen() const { return ContextOpen; }
    size_t QueuedPackets() const { return Packets.size(); }

    // ==== the display ====
    // Opens a connection of its own to the display and reads the devices; the canvas
    // window's pointer events are selected while a context is open. False without XInput 2.
    bool Connect(const char* displayName, unsigned long canvasWindow);
    bool IsConnected() const { return Link != nullptr; }
    // The connection closed and the devices forgotten: the service answers "no tablet".
    void Disconnect();

    // ==== the backend ====
    bool Load(const char* libraryName) override;
    platform::WintabProc Resolve(const char* functionName) override;
    bool IsWindowMinimised(void* window) override;
    void RequestFullRepaint(void* window) override;
    int32_t GetScreenWidth() override;
    int32_t GetScreenHeight() override;
    void ShowSystemErrorBox(const char* text, const char* caption) override;

private:
    struct Connection;
    friend struct XInputTabletEntry;

    // The canvas' pointer events selected as the context and the devices want them.
    void SelectPointerEvents();
    // Takes what waits on the display (through TakeEvent and SetDevices).
    void ReadDisplay();

    std::vector<int> Pointers; // enabled slave pointers, sorted
    std::vector<PressureDevice> Pens;
    std::deque<platform::WintabPacket> Packets;
    platform::WintabContextOptions Opened = {};
    size_t Capacity = QueueSize;
    bool ContextOpen = false;
    bool DevicesChanged = false;
    std::unique_ptr<Connection> Link;
};

} // namespace KVX::GUI
