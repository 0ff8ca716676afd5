/*
 * Points the slots of the host callback table at lambdas that append their arguments to one shared
 * list, which a test then compares with the calls it expects. The lambdas capture nothing, so what
 * they write lives in function-level statics and not in the object. Constructing an object empties
 * the list and zeroes the display count; destroying it clears the table. Use one object at a time,
 * since a second would wipe the first one's record.
 */
#pragma once
// Host callbacks that write down every call, in order, for the shell's tests. Installed
// into the shell's callback table for the life of the object.
#include "gui/HostCallbackTable.h"

#include <ostream>
#include <string>
#include <vector>

struct RecordedCall {
    std::string Slot;
    // Arguments fill these in call order, so A is the button of a "mouse" call but x of a "motion"
    // call; unused ones stay 0 and still count in comparisons.
    int A = 0, B = 0, C = 0, D = 0;
    bool operator==(const RecordedCall&) const = default;
};

// A failing comparison shows the calls, not their bytes.
inline void PrintTo(const RecordedCall& call, std::ostream* out)
{
    *out << call.Slot << "(" << call.A << ", " << call.B << ", " << call.C << ", " << call.D << ")";
}

inline std::vector<RecordedCall>& RecordedCalls()
{
    static std::vector<RecordedCall> calls;
    return calls;
}

inline int& DisplayCalls()
{
    static int count = 0;
    return count;
}

// What the Close slot returns. The constructor leaves it alone, so a test sets the answer it
// needs.
inline bool& CloseAnswer()
{
    static bool allow = false;
    return allow;
}

class RecordingCallbacks {
public:
    RecordingCallbacks()
    {
        RecordedCalls().clear();
        DisplayCalls() = 0;
        KVX_HostCallbacks& t = KVX::GUI::HostCallbackTable();
        t.Display = [] { ++DisplayCalls(); };
        t.Reshape = [](int w, int h) { RecordedCalls().push_back({"reshape", w, h}); };
        t.Mouse = [](int b, int s, int x, int y) { RecordedCalls().push_back({"mouse", b, s, x, y}); };
        t.DoubleClick = [](int b, int x, int y) { RecordedCalls().push_back({"double", b, x, y}); };
        t.Motion = [](int x, int y) { RecordedCalls().push_back({"motion", x, y}); };
        t.PassiveMotion = [](int x, int y) { RecordedCalls().push_back({"passive", x, y}); };
        t.Keyboard = [](int k, int x, int y) { RecordedCalls().push_back({"key", k, x, y}); };
        t.Special = [](int k, int x, int y) { RecordedCalls().push_back({"special", k, x, y}); };
        t.Wheel = [](int d, int x, int y) { RecordedCalls().push_back({"wheel", d, x, y}); };
        t.Close = [] {
            RecordedCalls().push_back({"close"});
            return CloseAnswer();
        };
        // Only the position is kept; the path is not recorded.
        t.DroppedFile = [](const char*, int x, int y) { RecordedCalls().push_back({"drop", x, y}); };
    }
    ~RecordingCallbacks() { KVX::GUI::ClearHostCallbacks(); }
    RecordingCallbacks(const RecordingCallbacks&) = delete;
    RecordingCallbacks& operator=(const RecordingCallbacks&) = delete;

    // The calls of one slot, in order.
    static std::vector<RecordedCall> Of(const std::string& slot)
    {
        std::vector<RecordedCall> out;
        for (const RecordedCall& c : RecordedCalls())
            if (c.Slot == slot) out.push_back(c);
        return out;
    }
};
