// Map of this file:
//   entry points   the seven functions the foundation resolves, answering from the backend
//   devices        SetDevices: slave pointers and their "Abs Pressure" valuators
//   events         EventPressure, TakeEvent, Deliver
//   connection     the backend's own display connection: selections, reading, device changes
//   backend        the window-system questions of the tablet input
//   the hook       AttachXInputTablet: the canvas' pointer messages, start and end
#include "core/KVX_Application.h"
#include "foundation/TabletInput.h"
#include "gui/KVX_WX_GL_Canvas.h"
#include "gui/ShellHosts.h"
#include "host/KVX_WindowHost.h"

#include <wx/evtloopsrc.h>
#include <wx/msgdlg.h>
#include <wx/utils.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <utility>

// Last: the X headers' macros (None, Status, Success...) would break the headers above.
#include "gui/XInputTablet.h"

namespace KVX::GUI {

using namespace platform;

// ==== entry points ====

namespace {

XInputTablet* Current = nullptr;

} // namespace

struct XInputTabletEntry {
    static uint32_t Info(uint32_t category, uint32_t index, void* output)
    {
        XInputTablet* t = Current;
        if (!t) return 0;
        if (category == 0) return t->HasPressureDevice() ? 1 : 0;
        if (category == WintabInfoDefaultContext && output) {
            auto* options = static_cast<WintabContextOptions*>(output);
            std::memset(options, 0, sizeof *options);
            std::strncpy(options->Name, "XInput", sizeof options->Name - 1);
            return sizeof *options;
        }
        // Every pressure device reports on the packets' one axis.
        if (category >= WintabInfoDevices && index == WintabDeviceNormalPressure && output) {
            *static_cast<WintabAxis*>(output) = WintabAxis{0, XInputTablet::PressureAxisMax};
            return sizeof(WintabAxis);
        }
        return 0;
    }
    static int Get(WintabContext context, WintabContextOptions* options)
    {
        XInputTablet* t = Current;
        if (!t || context != t || !t->ContextOpen || !options) return 0;
        *options = t->Opened;
        options->Device = 0;
        return 1;
    }
    static int QueueSizeSet(WintabContext context, int packets)
    {
        XInputTablet* t = Current;
        if (!t || context != t || packets <= 0) return 0;
        t->Capacity = static_cast<size_t>(packets);
        while (t->Packets.size() > t->Capacity) t->Packets.pop_front();
        return 1;
    }
    static WintabContext Open(void*, WintabContextOptions* options, int enable)
    {
        XInputTablet* t = Current;
        if (!t || !enable || !t->HasPressureDevice()) return nullptr;
        if (options) t->Opened = *options;
        t->ContextOpen = true;
        t->SelectPointerEvents();
        return t;
    }
    static int Close(WintabContext context)
    {
        XInputTablet* t = Current;
        if (!t || context != t) return 0;
        t->ContextOpen = false;
        t->Packets.clear();
        t->SelectPointerEvents();
        return 1;
    }
    static int Overlap(WintabContext context, int) { return Current && context == Current ? 1 : 0; }
    static int PacketsGet(WintabContext context, int maxPackets, void* packets)
    {
        XInputTablet* t = Current;
        if (!t || context != t || maxPackets <= 0 || !packets) return 0;
        t->ReadDisplay();
        auto* out = static_cast<WintabPacket*>(packets);
        int n = 0;
        for (; n < maxPackets && !t->Packets.empty(); ++n) {
            out[n] = t->Packets.front();
            t->Packets.pop_front();
        }
        return n;
    }
};

XInputTablet::XInputTablet()
{
    Current = this;
}

XInputTablet::~XInputTablet()
{
    Disconnect();
    if (Current == this) Current = nullptr;
}

WintabProc XInputTablet::Resolve(const char* name)
{
    struct Named {
        const char* Name;
        WintabProc Proc;
    };
    static const Named entries[] = {
        {"WTInfoA", reinterpret_cast<WintabProc>(&XInputTabletEntry::Info)},
        {"WTGetA", reinterpret_cast<WintabProc>(&XInputTabletEntry::Get)},
        {"WTQueueSizeSet", reinterpret_cast<WintabProc>(&XInputTabletEntry::QueueSizeSet)},
        {"WTOpenA", reinterpret_cast<WintabProc>(&XInputTabletEntry::Open)},
        {"WTClose", reinterpret_cast<WintabProc>(&XInputTabletEntry::Close)},
        {"WTOverlap", reinterpret_cast<WintabProc>(&XInputTabletEntry::Overlap)},
        {"WTPacketsGet", reinterpret_cast<WintabProc>(&XInputTabletEntry::PacketsGet)},
    };
    for (const Named& e : entries)
        if (name && std::strcmp(e.Name, name) == 0) return e.Proc;
    return nullptr;
}

// ==== devices ====

bool XInputTablet::SetDevices(const XIDeviceInfo* devices, int count, Atom pressureLabel)
{
    std::vector<int> pointers;
    std::vector<PressureDevice> pens;
    for (int i = 0; devices && i < count; ++i) {
        const XIDeviceInfo& d = devices[i];
        // Masters repeat their slaves' events, floating devices move no pointer.
        if (d.use != XISlavePointer || !d.enabled) continue;
        pointers.push_back(d.deviceid);
        for (int c = 0; d.classes && c < d.num_classes; ++c) {
            const XIAnyClassInfo* any = d.classes[c];
            if (!any || any->type != XIValuatorClass) continue;
            const auto* v = reinterpret_cast<const XIValuatorClassInfo*>(any);
            if (pressureLabel == 0 || v->label != pressureLabel) continue;
            // A range of no width (or none at all) measures nothing: no pressure device. Nor
            // does one too wide to be a finite number (-DBL_MAX..DBL_MAX), which would scale
            // every value to 0.
            if (!(v->max > v->min) || !std::isfinite(v->max - v->min)) continue;
            pens.push_back({d.deviceid, v->number, v->min, v->max, v->value});
            break;
        }
    }
    std::sort(pointers.begin(), pointers.end());
    Pointers = std::move(pointers);
    const bool changed = pens != Pens;
    Pens = std::move(pens);
    if (changed) {
        DevicesChanged = true;
        if (ContextOpen) SelectPointerEvents();
    }
    return changed;
}

// ==== events ====

namespace {

// Where a valuator's value sits in an event: values are packed, one for each bit set in
// the mask, in valuator order. Null when the event does not carry the valuator.
const double* ValuatorValue(const XIValuatorState& state, int number)
{
    if (number < 0 || !state.mask || number >= state.mask_len * 8 || !XIMaskIsSet(state.mask, number)) return nullptr;
    int index = 0;
    for (int n = 0; n < number; ++n)
        if (XIMaskIsSet(state.mask, n)) ++index;
    return state.values ? state.values + index : nullptr;
}

float Scaled(double value, double minimum, double maximum)
{
    const double p = (value - minimum) / (maximum - minimum);
    // NaN goes to 0 as well.
    return p > 0.0 ? (p < 1.0 ? static_cast<float>(p) : 1.0f) : 0.0f;
}

} // namespace

std::optional<float> XInputTablet::EventPressure(const XIDeviceEvent& event)
{
    if (event.evtype != XI_Motion && event.evtype != XI_ButtonPress && event.evtype != XI_ButtonRelease)
        return std::nullopt;
    if (event.deviceid != event.sourceid || !std::binary_search(Pointers.begin(), Pointers.end(), event.deviceid))
        return std::nullopt;
    for (PressureDevice& pen : Pens) {
        if (pen.DeviceID != event.deviceid) continue;
        if (const double* value = ValuatorValue(event.valuators, pen.Valuator)) pen.Last = *value;
        return Scaled(pen.Last, pen.Minimum, pen.Maximum);
    }
    return 1.0f;
}

void XInputTablet::TakeEvent(const XIDeviceEvent& event)
{
    const std::optional<float> pressure = EventPressure(event);
    if (!pressure || !ContextOpen) return;
    const auto coordinate = [](double v) {
        return std::isfinite(v) ? static_cast<int32_t>(std::clamp(std::lround(v), -(1l << 30), 1l << 30)) : 0;
    };
    const auto value = static_cast<uint32_t>(std::lround(double(*pressure) * PressureAxisMax));
    if (Packets.size() >= Capacity) Packets.pop_front();
    Packets.push_back({coordinate(event.root_x), coordinate(event.root_y), value});
}

namespace {

void HandCurveSettings()
{
    if (const KVX_Application* app = GetApplication()) {
        SetTabletSensitivity(app->TabletSensitivity);
        SetTabletCutoff(app->TabletCutoff);
    }
}

} // namespace

void XInputTablet::Deliver()
{
    HandCurveSettings();
    if (std::exchange(DevicesChanged, false)) TabletMessageFilter(nullptr, TabletMsgInfoChange, 0, nullptr);
    if (!Packets.empty()) PollTabletPackets();
}

void XInputTablet::HandEvent(const XIDeviceEvent& event)
{
    TakeEvent(event);
    Deliver();
}

void XInputTablet::PointerMessage(uint32_t message)
{
    HandCurveSettings();
    TabletMessageFilter(nullptr, message, 0, nullptr);
    Deliver();
}

// ==== connection ====

namespace {

int TrappedErrors = 0;
int CountError(Display*, XErrorEvent*)
{
    ++TrappedErrors;
    return 0;
}

// A request whose failure must not reach the process-wide error handler (a selection on a
// window that just went, or one the server refuses): true when it went through.
template <class Request>
bool Trapped(Display* display, Request&& request)
{
    XSync(display, False);
    TrappedErrors = 0;
    XErrorHandler previous = XSetErrorHandler(&CountError);
    request();
    XSync(display, False);
    XSetErrorHandler(previous);
    return TrappedErrors == 0;
}

} // namespace

struct XInputTablet::Connection final : wxEventLoopSourceHandler {
    XInputTablet& Owner;
    Display* X = nullptr;
    int Opcode = 0;
    Atom PressureLabel = 0;
    Window Canvas = 0;
    std::vector<int> ButtonDevices; // pressure devices whose presses are selected
    bool MotionSelected = false;
    wxEventLoopSource* Source = nullptr;

    explicit Connection(XInputTablet& owner) : Owner(owner) {}
    ~Connection() override
    {
        delete Source;
        if (X) XCloseDisplay(X);
    }

    bool Open(const char* name, Window canvas)
    {
        X = XOpenDisplay(name);
        if (!X) return false;
        int event = 0, error = 0, major = 2, minor = 2;
        if (!XQueryExtension(X, "XInputExtension", &Opcode, &event, &error)) return false;
        if (XIQueryVersion(X, &major, &minor) != Success || major < 2) return false;
        Canvas = canvas;
        PressureLabel = XInternAtom(X, "Abs Pressure", False);
        // Devices plugged in or out, and devices whose valuators changed.
        unsigned char mask[XIMaskLen(XI_LASTEVENT)] = {};
        XISetMask(mask, XI_HierarchyChanged);
        XISetMask(mask, XI_DeviceChanged);
        XIEventMask all = {XIAllDevices, sizeof mask, mask};
        XISelectEvents(X, DefaultRootWindow(X), &all, 1);
        ReadDevices();
        Source = wxEventLoopBase::AddSourceForFD(ConnectionNumber(X), this, wxEVENT_SOURCE_INPUT);
        return true;
    }

    void ReadDevices()
    {
        int count = 0;
        XIDeviceInfo* devices = XIQueryDevice(X, XIAllDevices, &count);
        Owner.SetDevices(devices, devices ? count : 0, PressureLabel);
        if (devices) XIFreeDeviceInfo(devices);
    }

    // The canvas' pointer motion of every device while a context is open, so that a mouse
    // moving the pointer sets full pressure; presses and releases only of the pressure
    // devices, each its own request: the toolkit's connection holds the canvas' presses of
    // the master pointers, and the server lets one client alone select those.
    void SelectPointerEvents()
    {
        if (!Canvas) return;
        const bool on = Owner.ContextOpen;
        if (on != MotionSelected) {
            unsigned char mask[XIMaskLen(XI_LASTEVENT)] = {};
            XISetMask(mask, XI_Motion);
            XIEventMask motion = {XIAllDevices, on ? int(sizeof mask) : 0, mask};
            MotionSelected = Trapped(X, [&] { XISelectEvents(X, Canvas, &motion, 1); }) && on;
        }
        std::vector<int> wanted;
        if (on)
            for (const PressureDevice& pen : Owner.Pens) wanted.push_back(pen.DeviceID);
        for (const int id : ButtonDevices)
            if (std::find(wanted.begin(), wanted.end(), id) == wanted.end()) {
                XIEventMask none = {id, 0, nullptr};
                Trapped(X, [&] { XISelectEvents(X, Canvas, &none, 1); });
            }
        std::vector<int> selected;
        for (const int id : wanted) {
            unsigned char mask[XIMaskLen(XI_LASTEVENT)] = {};
            XISetMask(mask, XI_ButtonPress);
            XISetMask(mask, XI_ButtonRelease);
            XIEventMask buttons = {id, int(sizeof mask), mask};
            if (Trapped(X, [&] { XISelectEvents(X, Canvas, &buttons, 1); })) selected.push_back(id);
        }
        ButtonDevices = std::move(selected);
    }

    // Every event waiting: pointer events to the owner, device changes read the list again.
    void Read()
    {
        bool devicesChanged = false;
        while (XPending(X) > 0) {
            XEvent event;
            XNextEvent(X, &event);
            XGenericEventCookie* cookie = &event.xcookie;
            if (cookie->type != GenericEvent || cookie->extension != Opcode || !XGetEventData(X, cookie)) continue;
            switch (cookie->evtype) {
            case XI_Motion:
            case XI_ButtonPress:
            case XI_ButtonRelease: Owner.TakeEvent(*static_cast<const XIDeviceEvent*>(cookie->data)); break;
            case XI_HierarchyChanged: {
                const int flags = static_cast<const XIHierarchyEvent*>(cookie->data)->flags;
                if (flags & (XISlaveAdded | XISlaveRemoved | XIDeviceEnabled | XIDeviceDisabled | XISlaveAttached |
                             XISlaveDetached))
                    devicesChanged = true;
                break;
            }
            case XI_DeviceChanged:
                // A master taking another slave's classes happens at every switch of device.
                if (static_cast<const XIDeviceChangedEvent*>(cookie->data)->reason == XIDeviceChange)
                    devicesChanged = true;
                break;
            default: break;
            }
            XFreeEventData(X, cookie);
        }
        if (devicesChanged) ReadDevices();
    }

    void OnReadWaiting() override
    {
        // A selection made while delivering waits for its answer and may read events into
        // the queue, which the connection then no longer signals: a few rounds take them.
        for (int round = 0; round < 4 && (round == 0 || XQLength(X) > 0); ++round) {
            Read();
            Owner.Deliver();
        }
    }
    void OnWriteWaiting() override {}
    void OnExceptionWaiting() override {}
};

bool XInputTablet::Connect(const char* displayName, unsigned long canvasWindow)
{
    Disconnect();
    auto link = std::make_unique<Connection>(*this);
    if (!link->Open(displayName, static_cast<Window>(canvasWindow))) return false;
    Link = std::move(link);
    return true;
}

void XInputTablet::Disconnect()
{
    Link.reset();
    ContextOpen = false;
    Packets.clear();
    Pointers.clear();
    if (!Pens.empty()) DevicesChanged = true;
    Pens.clear();
}

void XInputTablet::SelectPointerEvents()
{
    if (Link) Link->SelectPointerEvents();
}

void XInputTablet::ReadDisplay()
{
    if (Link) Link->Read();
}

// ==== backend ====

// The X input extension was found when the backend connected: the shell installs the
// backend only then.
bool XInputTablet::Load(const char*)
{
    return true;
}

// The canvas gets no pointer events while its frame is iconized.
bool XInputTablet::IsWindowMinimised(void*)
{
    return false;
}

void XInputTablet::RequestFullRepaint(void*)
{
    ::RequestRedraw();
}

int32_t XInputTablet::GetScreenWidth()
{
    return Link ? DisplayWidth(Link->X, DefaultScreen(Link->X)) : 0;
}

int32_t XInputTablet::GetScreenHeight()
{
    return Link ? DisplayHeight(Link->X, DefaultScreen(Link->X)) : 0;
}

void XInputTablet::ShowSystemErrorBox(const char* text, const char* caption)
{
    const std::string message = text ? text : "", title = caption ? caption : "";
    WriteShellLog("box: ", title + " " + message);
    wxMessageBox(wxString::FromUTF8(message.c_str()), wxString::FromUTF8(title.c_str()), wxOK | wxICON_ERROR);
}

// ==== the hook ====

namespace {

// Owned, and freed only when its canvas goes: at the process' end the display may be gone
// already, and closing a connection to it then ends the process through the toolkit's
// I/O error handler.
XInputTablet* Attached = nullptr;
const wxWindow* AttachedCanvas = nullptr;

void StartOn(KVX_WX_GL_Canvas& canvas)
{
    if (Attached || !IsTabletEnabled()) return;
    const unsigned long window = canvas.GetXWindow();
    if (!window) return;
    Display* shared = wxGetX11Display();
    auto tablet = std::make_unique<XInputTablet>();
    if (!tablet->Connect(shared ? DisplayString(shared) : nullptr, window)) return;
    Attached = tablet.release();
    AttachedCanvas = &canvas;
    SetWintabBackend(Attached);
    StartTablet(&canvas);
}

// The canvas goes: its devices go first, so that no tablet is left available, then the
// context; the built-in backend answers from now on.
void EndOn(const wxWindow* canvas)
{
    if (!Attached || canvas != AttachedCanvas) return;
    Attached->Disconnect();
    Attached->Deliver();
    TabletMessageFilter(const_cast<wxWindow*>(canvas), TabletMsgDestroy, 0, nullptr);
    SetWintabBackend(nullptr);
    delete std::exchange(Attached, nullptr);
    AttachedCanvas = nullptr;
}

} // namespace

void AttachXInputTablet(KVX_WX_GL_Canvas& canvas)
{
    static const std::pair<wxEventTypeTag<wxMouseEvent>, uint32_t> messages[] = {
        {wxEVT_MOTION, TabletMsgMouseMove},
        {wxEVT_LEFT_DOWN, TabletMsgLeftDown},
        {wxEVT_LEFT_UP, TabletMsgLeftUp},
        {wxEVT_LEFT_DCLICK, TabletMsgLeftDoubleClick},
        {wxEVT_RIGHT_DOWN, TabletMsgRightDown},
        {wxEVT_RIGHT_UP, TabletMsgRightUp},
        {wxEVT_RIGHT_DCLICK, TabletMsgRightDoubleClick},
        {wxEVT_MIDDLE_DOWN, TabletMsgMiddleDown},
        {wxEVT_MIDDLE_UP, TabletMsgMiddleUp},
        {wxEVT_MIDDLE_DCLICK, TabletMsgMiddleDoubleClick},
    };
    const wxWindow* self = &canvas;
    // Bound after the frame's own handlers, so these run first and pass the event on.
    for (const auto& [type, message] : messages)
        canvas.Bind(type, [self, message = message](wxMouseEvent& event) {
            if (Attached && AttachedCanvas == self) Attached->PointerMessage(message);
            event.Skip();
        });
    canvas.Bind(wxEVT_CREATE, [&canvas](wxWindowCreateEvent& event) {
        if (event.GetWindow() == &canvas) StartOn(canvas);
        event.Skip();
    });
    canvas.Bind(wxEVT_DESTROY, [self](wxWindowDestroyEvent& event) {
        if (event.GetWindow() == self) EndOn(self);
        event.Skip();
    });
    StartOn(canvas);
}

XInputTablet* AttachedXInputTablet()
{
    return Attached;
}

} // namespace KVX::GUI
