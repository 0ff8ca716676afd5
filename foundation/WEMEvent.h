#pragma once
// The numbered event: an event number, a handful of arguments and optionally a handler of
// its own. Objects are named by id only, so an event never keeps one alive or dangles.
//
// Map of this file:
//   helpers of the command handlers
#include <array>
#include <cstdint>
#include <optional>
#include <string>

class KVX_LayerDefinition;
class KVX_Thingy;
class KVX_TreeGroup;
class TWEMThingy;
class WEMEvent;

using WEMEventHandler = bool (*)(WEMEvent*);

class WEMEvent {
public:
    static constexpr int ParameterCount = 16;

    // Handler conventions of Mode.
    static constexpr int32_t ModeQuery = 0; // the handler writes the current value into the event
    static constexpr int32_t ModeSet = 1;   // the handler applies the event's value

    explicit WEMEvent(int32_t id = -1);
    WEMEvent(uint32_t targetObjectID, int32_t id);
    WEMEvent(WEMEventHandler handler, uint32_t targetObjectID, int32_t id);
    WEMEvent(const WEMEvent& other);
    // Assignment would hide that the screen position is not copied; use CopyFrom.
    WEMEvent& operator=(const WEMEvent&) = delete;
    ~WEMEvent();

    // Copies everything but ScreenX and ScreenY, which the copier fills in afterwards.
    void CopyFrom(const WEMEvent& other);

    int32_t GetID() const { return ID; }
    int32_t GetX() const { return X; }
    int32_t GetY() const { return Y; }
    void SetX(int32_t x) { X = x; }
    void SetY(int32_t y) { Y = y; }
    uint8_t GetMouseButton() const { return MouseButton; }
    void SetMouseButton(uint8_t button) { MouseButton = button; }
    uint8_t GetMouseState() const { return MouseState; }
    void SetMouseState(uint8_t state) { MouseState = state; }
    int32_t GetIntParameter() const { return IntParameter; }
    void SetIntParameter(int32_t value) { IntParameter = value; }
    // Elements 2 and 3 of IntParameters: the widgets put a width and a height there.
    void SetIntParameter2(int32_t value) { IntParameters[2] = value; }
    void SetIntParameter3(int32_t value) { IntParameters[3] = value; }
    uint32_t GetTargetObjectID() const { return TargetObjectID; }
    uint32_t GetSourceObjectID() const { return SourceObjectID; }

    // i in 0..15; stores a copy of text, a null text clears the slot.
    void AddStringParameter(const char* text, int i);
    void AddStringParameter(const std::string& text, int i) { AddStringParameter(text.c_str(), i); }
    // i in 0..15; null when the slot holds no text.
    const char* GetStringParameter(int i) const;

    // Null stores 0; an object not yet in the registry is registered so the id finds it.
    void SetSourceObject(TWEMThingy* object);
    void SetTargetObject(TWEMThingy* object);

    // The event's own handler when set, else the one registered for its number (or null).
    WEMEventHandler GetHandler() const;
    // Runs GetHandler(); false when there is none.
    bool Dispatch();

    // ==== helpers of the command handlers ====
    // The target resolved as that class; null for id 0, an unknown id or another class.
    KVX_TreeGroup* GetTargetTreeGroup() const;
    KVX_Thingy* GetTargetThingy() const;
    // A control bound to a flag byte: Mode 0 writes the flag (0 or 1) into IntParameters[0];
    // Mode 1 stores 1 when IntParameters[0] is non-zero, else 0, then posts followUp unless
    // it is 0. Other modes do nothing.
    void BindFlag(unsigned char& flag, int32_t followUp);
    // The next two reach the application and the tool manager, so they are defined in core
    // (core/CommandHandlers.cpp).
    // As BindFlag (without follow-up) for one of the application's five mouse-wheel
    // options: setting one clears the other four.
    void BindExclusiveFlag(unsigned char& flag);
    // As BindFlag (without follow-up) for one of the tool manager's eight paint-channel
    // bytes: Mode 1 also re-arms the paint bracket's channel warning and, when a channel
    // besides the current one is on, explains that its paint may not be visible.
    void SetPaintChannelFlag(unsigned char& flag);
    // The layer named by the target id, null when there is none; defined with the layer
    // commands (materials/KVX_PaintLayerCommands.cpp).
    KVX_LayerDefinition* GetLayer() const;

    int32_t X = 0;
    int32_t Y = 0;
    int32_t ScreenX = 0;
    int32_t ScreenY = 0;
    uint8_t MouseButton = 0; // 0 left, 2 right
    uint8_t MouseState = 0;  // 0 pressed, 1 released
    int32_t ID = -1;
    int32_t IntParameter = -1;

private:
    std::array<std::optional<std::string>, ParameterCount> StringParameters;

public:
    uint32_t SourceObjectID = 0;
    uint32_t TargetObjectID = 0;
    std::array<int32_t, ParameterCount> IntParameters{};
    std::array<float, ParameterCount> FloatParameters{};
    std::array<uint32_t, ParameterCount> IDParameters{};
    int32_t Mode = ModeQuery;
    WEMEventHandler Handler = nullptr;
};
