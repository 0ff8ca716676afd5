#pragma once
// Every pointer motion and button of the X display as the server timestamps it (the X input
// extension's raw events on the root window, which no toolkit merges), read on a connection
// of our own: what a latency benchmark measures from, since the program's toolkit folds
// the motions that come while it draws into one.
#include <memory>
#include <vector>

namespace raw_motions {

struct RawEvent {
    bool Motion = false;     // else a button press or release
    bool Pressed = false;    // a button's
    unsigned long XTime = 0; // the server's time, ms
};

class RawMotions {
public:
    RawMotions();
    ~RawMotions();
    RawMotions(const RawMotions&) = delete;
    RawMotions& operator=(const RawMotions&) = delete;
    // False without a display or the extension (2.1 or later).
    bool IsOpen() const;
    // The events that came since the last call (after a round trip, so that what the
    // server sent so far is in).
    std::vector<RawEvent> Take();

private:
    struct Connection;
    std::unique_ptr<Connection> X;
};

} // namespace raw_motions
