#pragma once
// The X server's side of the pen tablet for tests: a device list as XIQueryDevice answers it
// and pointer events as the server sends them, built as the X input extension's structs.
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>

#include <algorithm>
#include <deque>
#include <utility>
#include <vector>

namespace xinput_test {

struct Axis {
    int Number;
    Atom Label;
    double Min, Max, Value = 0.0;
};

// A device list as XIQueryDevice answers it. Every device has a button class before its
// valuators, as the server lists them. It moves (its parts stay where they are), it does
// not copy.
class DeviceList {
public:
    DeviceList() = default;
    DeviceList(DeviceList&&) = default;
    DeviceList(const DeviceList&) = delete;
    DeviceList& operator=(const DeviceList&) = delete;

    DeviceList& Add(int id, int use, const std::vector<Axis>& axes, bool enabled = true)
    {
        Buttons.push_back({XIButtonClass, id});
        std::vector<XIValuatorClassInfo>& valuators = Valuators.emplace_back();
        for (const Axis& a : axes)
            valuators.push_back({XIValuatorClass, id, a.Number, a.Label, a.Min, a.Max, a.Value, 1, 1});
        std::vector<XIAnyClassInfo*>& classes = Classes.emplace_back();
        classes.push_back(&Buttons.back());
        for (XIValuatorClassInfo& v : valuators) classes.push_back(reinterpret_cast<XIAnyClassInfo*>(&v));
        Infos.push_back({id, Name, use, use == XISlavePointer ? 2 : 0, enabled ? True : False,
                         static_cast<int>(classes.size()), classes.data()});
        return *this;
    }
    const XIDeviceInfo* Data() const { return Infos.data(); }
    int Count() const { return static_cast<int>(Infos.size()); }

private:
    inline static char Name[] = "device";
    std::deque<XIAnyClassInfo> Buttons;
    std::deque<std::vector<XIValuatorClassInfo>> Valuators;
    std::deque<std::vector<XIAnyClassInfo*>> Classes;
    std::vector<XIDeviceInfo> Infos;
};

// A pointer event: the valuators' values packed in number order behind the mask, as
// the server sends them.
class Event {
public:
    Event(int type, int device, int source, std::vector<std::pair<int, double>> valuators)
    {
        E.type = GenericEvent;
        E.evtype = type;
        E.deviceid = device;
        E.sourceid = source;
        E.root_x = 640.5;
        E.root_y = 400.25;
        std::sort(valuators.begin(), valuators.end());
        for (const auto& [number, value] : valuators) {
            XISetMask(Mask, number);
            Values.push_back(value);
        }
        E.valuators.mask_len = sizeof Mask;
        E.valuators.mask = Mask;
        E.valuators.values = Values.data();
    }
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;
    const XIDeviceEvent& operator*() const { return E; }

private:
    XIDeviceEvent E = {};
    unsigned char Mask[4] = {};
    std::vector<double> Values;
};

} // namespace xinput_test
