#pragma once
// What the toolkit's tests share: a window host with a canvas, a clock the test sets, a
// master of the canvas size, and handlers that record what reached them.
#include "../support/ScriptedWindowHost.h"
#include "foundation/EventQueue.h"
#include "tests/support/TWEMScriptedHost.h"
#include "foundation/TWEMStopwatch.h"
#include "foundation/TWEMSystem.h"
#include "foundation/WEMEvent.h"
#include "tgui/TGui_Master.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

// A copy of every event a recording handler ran, in order.
struct RecordedEvent {
    int32_t ID;
    uint32_t Source;
    int32_t X, Y, ScreenX, ScreenY;
    int32_t IntParameter;
    int32_t Int0;
    float Float0;
    int32_t Mode;
    int MouseButton, MouseState;
    std::string Text;
};

inline std::vector<RecordedEvent>& Recorded()
{
    static std::vector<RecordedEvent> events;
    return events;
}

inline bool RecordEvent(WEMEvent* e)
{
    const char* text = e->GetStringParameter(0);
    Recorded().push_back({e->ID, e->SourceObjectID, e->X, e->Y, e->ScreenX, e->ScreenY, e->IntParameter,
                          e->IntParameters[0], e->FloatParameters[0], e->Mode, e->MouseButton, e->MouseState,
                          text ? text : ""});
    return true;
}

// A template whose copies run RecordEvent when posted and pumped.
inline std::unique_ptr<WEMEvent> Recording(int32_t id)
{
    auto e = std::make_unique<WEMEvent>(id);
    e->Handler = RecordEvent;
    return e;
}

// A float (or int, bool) value outside the widget that a binding reads and writes.
struct BoundValue {
    static float& Float()
    {
        static float value = 0.0f;
        return value;
    }
    static int& Int()
    {
        static int value = 0;
        return value;
    }
    static int& Sets()
    {
        static int count = 0;
        return count;
    }
};

inline bool FloatBindingHandler(WEMEvent* e)
{
    if (e->Mode == WEMEvent::ModeQuery)
        e->FloatParameters[0] = BoundValue::Float();
    else {
        BoundValue::Float() = e->FloatParameters[0];
        ++BoundValue::Sets();
    }
    return true;
}

inline bool IntBindingHandler(WEMEvent* e)
{
    if (e->Mode == WEMEvent::ModeQuery)
        e->IntParameters[0] = BoundValue::Int();
    else {
        BoundValue::Int() = e->IntParameters[0];
        ++BoundValue::Sets();
    }
    return true;
}

inline std::unique_ptr<WEMEvent> Binding(WEMEventHandler handler)
{
    auto e = std::make_unique<WEMEvent>(-1);
    e->Handler = handler;
    return e;
}

class TestClock {
public:
    TestClock() { SetTimeSource(&TestClock::Read); Now() = 100.0; }
    ~TestClock() { SetTimeSource(nullptr); }
    static double& Now()
    {
        static double now = 100.0;
        return now;
    }
    void Advance(double seconds) { Now() += seconds; }

private:
    static double Read() { return Now(); }
};

// A master on an 800 x 600 canvas, its tree brought up to date as a frame would.
class TGuiTest : public ::testing::Test {
protected:
    static constexpr int CanvasWidth = 800;
    static constexpr int CanvasHeight = 600;

    TGuiTest() : Host(1600, 1200)
    {
        Host.CanvasWidth = CanvasWidth;
        Host.CanvasHeight = CanvasHeight;
        WEMSystem().SetHost(&Desktop);
        Recorded().clear();
        ClearEventQueues();
        BoundValue::Float() = 0.0f;
        BoundValue::Int() = 0;
        BoundValue::Sets() = 0;
        Master = std::make_unique<TGui_Master>();
        Master->Width = CanvasWidth;
        Master->Height = CanvasHeight;
    }
    ~TGuiTest() override
    {
        Master.reset();
        ClearEventQueues();
        WEMSystem().SetHost(nullptr);
    }

    // The frame without drawing, then the posted events run as the host runs them.
    void Frame() { Master->PrepareFrame(); }
    void Pump()
    {
        while (std::unique_ptr<WEMEvent> e = PopEvent()) e->Dispatch();
    }
    void Press(int x, int y, int button = 0, int modifiers = 0)
    {
        Master->ProcessMouseButton(button, 0, x, y, modifiers);
        Pump();
    }
    void Release(int x, int y, int button = 0, int modifiers = 0)
    {
        Master->ProcessMouseButton(button, 1, x, y, modifiers);
        Pump();
    }
    void Click(int x, int y, int button = 0, int modifiers = 0)
    {
        Frame();
        Master->ProcessPassiveMouseMotion(x, y);
        Press(x, y, button, modifiers);
        Release(x, y, button, modifiers);
    }
    void Drag(int x, int y)
    {
        Master->ProcessMouseMotion(x, y);
        Pump();
    }
    void Key(int character, int modifiers = 0)
    {
        Master->ProcessKey(character, 0, 0, modifiers);
        Pump();
    }
    void Special(int code, int modifiers = 0)
    {
        Master->ProcessSpecialKey(code, 0, 0, modifiers);
        Pump();
    }
    std::vector<int32_t> RecordedIDs() const
    {
        std::vector<int32_t> ids;
        for (const RecordedEvent& e : Recorded()) ids.push_back(e.ID);
        return ids;
    }

    TestClock Clock;
    ScriptedWindowHost Host;
    TWEMScriptedHost Desktop;
    std::unique_ptr<TGui_Master> Master;
};
