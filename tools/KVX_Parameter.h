#pragma once
// One user-visible option of a tool. The option panels build their controls from a tool's
// options and write the user's changes straight into the bound variables; hotkeys and tool
// presets find options by name. Events of option controls carry the option's id, never a
// pointer: the options are rebuilt whenever the current tool changes.
#include "foundation/KVX_Thingy.h"
#include "foundation/WEMEvent.h"

#include <cstdint>
#include <memory>

class KVX_Tool;

class KVX_Parameter : public virtual KVX_Thingy {
public:
    // Kinds.
    static constexpr int32_t Slider = 1;        // Value is a float*
    static constexpr int32_t CheckBox = 3;      // Value is an unsigned char*
    static constexpr int32_t PushButton = 5;    // Handler runs; IntValue is the event number
    static constexpr int32_t ButtonRow = 7;     // the parent and its buttons
    static constexpr int32_t CheckBoxGroup = 8; // the parent and its boxes (Value of each box)
    static constexpr int32_t Choice = 11;       // Handler answers the panel's requests below
    static constexpr int32_t Heading = 13;

    // Requests of a choice list's callback: the event's number is the request, its
    // integer parameter the item.
    static constexpr int32_t RequestItemName = 0; // text of item n into string parameter 0
    static constexpr int32_t RequestItemHelp = 1;
    static constexpr int32_t RequestSelected = 2; // selected index into the integer parameter
    static constexpr int32_t RequestChoose = 3;   // item n was chosen
    static constexpr int32_t RequestCount = 4;    // item count into IntParameters[0]

    // A null name keeps the name empty.
    KVX_Parameter(KVX_Tool* owner, const char* name, int32_t kind, void* value, int32_t intValue);
    ~KVX_Parameter() override;

    void SetEnabled(bool enabled) override { Enabled = enabled ? 1 : 0; }
    void Enable() override { Enabled = 1; }
    void Disable() override { Enabled = 0; }
    bool IsEnabled() const override { return Enabled != 0; }
    float GetMin() const { return Min; }
    float GetMax() const { return Max; }
    // The range as the panel shows it (x 100 for percent sliders).
    float GetDisplayMin() const { return ShowAsPercent ? Min * 100.0f : Min; }
    float GetDisplayMax() const { return ShowAsPercent ? Max * 100.0f : Max; }
    // A slider's bound float := value, raised to Min, then lowered to Max (so Max wins when
    // Min lies above it); a bound whose clamp is off is not applied. A value that is not
    // finite, another kind or an unbound slider is refused: false, and the float keeps its
    // value. With wholeNumber the value is rounded (halves away from zero) to the nearest
    // whole number inside Min..Max, when the range holds one.
    bool StoreValue(float value, bool wholeNumber = false);
    // What a panel's push button does when clicked: queues the event numbered IntValue,
    // with Handler as its own handler and this option as its target. A button without a
    // handler reaches the numbered command handlers.
    void PostButtonEvent();
    // A choice list's answer to a request (RequestCount: the item count; the others: the
    // integer parameter); false when there is no handler or it does not answer.
    bool AskChoice(int32_t request, int32_t& answer);
    // Item index is chosen: false, with nothing asked of the handler, for an index the
    // list does not hold.
    bool ChooseItem(int32_t index);

    int32_t Kind;
    void* Value;                      // the bound float or byte; null for the others
    WEMEventHandler Handler = nullptr; // buttons and choice lists
    float Min = 0.0f;
    float Max = 0.0f;
    unsigned char Enabled = 1;
    // The members of a row or group (null where a button was left out); owned.
    std::unique_ptr<KVX_Parameter> Children[3];
    KVX_Parameter* Parent = nullptr;
    // When set, the control is greyed while the byte is 0.
    const unsigned char* EnableCondition = nullptr;
    unsigned char RebuildPanelAfterChange = 0;
    unsigned char QuadraticResponse = 0;
    KVX_Tool* Owner;
    unsigned char ShowAsPercent = 0;
    int32_t IntValue;
    unsigned char ReshapeBrushAfterChange = 0; // the brush tip is resampled after a change
    // A typed value beyond a bound is kept when that bound's clamp is off.
    unsigned char ClampToMin = 1;
    unsigned char ClampToMax = 1;
    // While the slider is dragged the panel previews the brush tiling live.
    unsigned char TilingPreview = 0;
    // What the engine's option panel reads besides; the defaults leave a control as before.
    int32_t AltCommandID = -1;           // a right click posts the button's event with this number
    unsigned char RedrawOnChange = 0;    // a change asks for the objects' redraw (1004)
    unsigned char RedrawAllOnChange = 0; // a change redraws every viewport at once
    // The group's box posts the event numbered by its IntValue instead of binding a byte.
    unsigned char FixedEventCheck = 0;
};
