#pragma once
// The pointer sampler of the touch-up brushes: while a stroke is held, a thread of its own
// reads the pointer through the window host about every millisecond and keeps every
// position that differs from the last one, so that a fast drag yields a smooth path even
// when motion events come seldom. The GUI thread drains the samples at each motion event.
#include "foundation/KVX_Workhorse.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// One sampled pointer position in viewport pixels (x right, y down).
struct KVX_MousePoint {
    int32_t x = 0, y = 0;
};

class KVX_MousePointWorkhorse : public KVX_Workhorse {
public:
    // More samples than this between two drains are dropped: the list stops growing.
    static constexpr size_t MaxSamples = 1u << 20;
    // The position before the first sample of a stroke.
    static constexpr int32_t NoPosition = -1000000;

    ~KVX_MousePointWorkhorse() override;

    // Copies the viewport's pixel origin in the canvas and starts the thread.
    bool StartSampling(int32_t originX, int32_t originY);
    // Asks the thread to stop and waits for it.
    void StopSampling();
    // The samples gathered since the last drain, oldest first; the list is emptied.
    std::vector<KVX_MousePoint> Drain();
    // Samples dropped since the thread started because the list was full.
    size_t GetDroppedCount();

    // The cap in force; set only while the thread is not running.
    size_t SampleLimit = MaxSamples;

    // The process's one sampler, made at first use; never deleted.
    static KVX_MousePointWorkhorse& Get();
    // Null until the first Get.
    static KVX_MousePointWorkhorse* Existing();

private:
    static void Job(KVX_Workhorse* self);

    std::vector<KVX_MousePoint> Samples;
    int32_t LastX = NoPosition, LastY = NoPosition;
    int32_t OriginX = 0, OriginY = 0;
    size_t Dropped = 0;
};
