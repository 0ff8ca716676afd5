#include "RawMotions.h"

#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>

namespace raw_motions {

struct RawMotions::Connection {
    Display* D = nullptr;
    int Opcode = 0;
};

RawMotions::RawMotions() : X(std::make_unique<Connection>())
{
    X->D = XOpenDisplay(nullptr);
    int event = 0, error = 0, major = 2, minor = 2;
    if (!X->D || !XQueryExtension(X->D, "XInputExtension", &X->Opcode, &event, &error) ||
        XIQueryVersion(X->D, &major, &minor) != Success || major * 10 + minor < 21) {
        if (X->D) XCloseDisplay(X->D);
        X->D = nullptr;
        return;
    }
    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    XISetMask(bits, XI_RawMotion);
    XISetMask(bits, XI_RawButtonPress);
    XISetMask(bits, XI_RawButtonRelease);
    // Every device: the master pointer sends no raw motion for the test device's moves.
    // Since 2.1 the root's raw events come during the program's grab of a drag too.
    XIEventMask mask{XIAllDevices, int(sizeof bits), bits};
    XISelectEvents(X->D, DefaultRootWindow(X->D), &mask, 1);
    XSync(X->D, False);
}

RawMotions::~RawMotions()
{
    if (X->D) XCloseDisplay(X->D);
}

bool RawMotions::IsOpen() const
{
    return X->D != nullptr;
}

std::vector<RawEvent> RawMotions::Take()
{
    std::vector<RawEvent> events;
    if (!X->D) return events;
    XSync(X->D, False);
    while (XPending(X->D)) {
        XEvent e;
        XNextEvent(X->D, &e);
        XGenericEventCookie* cookie = &e.xcookie;
        if (cookie->type != GenericEvent || cookie->extension != X->Opcode || !XGetEventData(X->D, cookie)) continue;
        const auto* raw = static_cast<const XIRawEvent*>(cookie->data);
        RawEvent r;
        r.Motion = cookie->evtype == XI_RawMotion;
        r.Pressed = cookie->evtype == XI_RawButtonPress;
        r.XTime = raw->time;
        // A master's copy names its slave as the source: each event once, from the slave.
        if ((r.Motion || cookie->evtype == XI_RawButtonPress || cookie->evtype == XI_RawButtonRelease) &&
            raw->deviceid == raw->sourceid)
            events.push_back(r);
        XFreeEventData(X->D, cookie);
    }
    return events;
}

} // namespace raw_motions
