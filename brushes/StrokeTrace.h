#pragma once
// What a latency benchmark sees of a touch-up stroke: the shell installs these calls when
// it keeps its frame log; without them each place tests one pointer. The index is the
// stroke point's (its dabs carry it).
#include <cstdint>

struct StrokeTrace {
    // GUI thread: a drag motion's point went to the overlay painter.
    void (*PointQueued)(int32_t index);
    // Painter thread: the painter stamped the dabs of point index into the overlay in
    // microseconds.
    void (*Stamped)(int32_t index, int64_t microseconds);
    // GUI thread: a frame's copy of the overlay holds the dabs up to point index.
    void (*Copied)(int32_t index);
};

// The calls (null: none); the trace must outlive every stroke.
void SetStrokeTrace(const StrokeTrace* trace);
const StrokeTrace* GetStrokeTrace();
