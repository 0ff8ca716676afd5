#pragma once
// What a latency benchmark sees of a touch-up stroke, of a chisel's dabs, of the culling
// passes and of the stages of a frame: the shell installs these calls when it keeps its frame log; without them each
// place tests one pointer. A stroke's index is the stroke point's (its dabs carry it); times are the
// monotonic clock in milliseconds.
#include <cstdint>

struct LatencyTrace {
    // GUI thread: a drag motion's point went to the overlay painter.
    void (*PointQueued)(int32_t index);
    // Painter thread: the painter stamped the dabs of point index into the overlay in
    // microseconds.
    void (*Stamped)(int32_t index, int64_t microseconds);
    // GUI thread: a frame's copy of the overlay holds the dabs up to point index.
    void (*Copied)(int32_t index);
    // Culler thread: a culling pass ran from begun to ended.
    void (*CullingPass)(int64_t begun, int64_t ended);
    // GUI thread: a chisel dab landed on the mesh (pick, displacements and the mesh's
    // refresh) in microseconds.
    void (*ChiselDab)(int64_t microseconds);
    // GUI thread: the frame being drawn reached a stage, one letter of the frame log's "t"
    // line (gui/FrameLog.h).
    void (*FrameStage)(char stage);
};

// The frame's stage through the trace, when one is installed.
void TraceFrameStage(char stage);

// The calls (null: none; a null member is skipped); the trace must outlive every stroke
// and pass.
void SetLatencyTrace(const LatencyTrace* trace);
const LatencyTrace* GetLatencyTrace();
// The clock of the trace's times.
int64_t LatencyTraceNowMs();
