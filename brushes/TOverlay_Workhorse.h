#pragma once
// The overlay painter: one background thread, started at the engine start and stopped at
// quit, that draws brush dabs into the overlay while a stroke is held. What its jobs
// stamp (the overlay, one byte per viewport pixel, and the box of the stamped dabs) is
// handed to the stroke at its end.
#include "platform/Thread.h"

#include <exception>
#include <functional>
#include <memory>

class TWEMImageMap;

class TOverlay_Workhorse {
public:
    using Job = std::function<void()>;

    // Starts the thread; it sleeps until a job comes or a stop is asked.
    TOverlay_Workhorse();
    // Asks the thread to stop and joins it, except on the thread itself: then the thread
    // ends by itself once the job that got here returns.
    ~TOverlay_Workhorse();
    TOverlay_Workhorse(const TOverlay_Workhorse&) = delete;
    TOverlay_Workhorse& operator=(const TOverlay_Workhorse&) = delete;

    // Queues a job for the thread, run in posting order; false once a stop was asked.
    bool Post(Job job);
    // Jobs not yet begun are dropped; the one running finishes.
    void RequestStop();
    bool IsRunning() const { return Worker.IsRunning(); }
    platform::ThreadId GetThreadId() const { return Worker.GetId(); }
    // The first exception a job let out (later jobs still ran); null when none.
    std::exception_ptr TakeJobError();

    // Waits until every job posted before it has run; returns at once once a stop was
    // asked, and on the painter's own thread.
    void Stop();
    // The overlay into the stroke mask when the painter holds one (false, nothing copied,
    // when it holds none). The brush's alpha mask and touch-up images stay as they are:
    // the painter stamps none of them.
    bool CopyOut(TWEMImageMap& strokeMask, TWEMImageMap& brushAlphaMask, TWEMImageMap* touchupImage,
                 TWEMImageMap* touchupAlphaMask);
    // The viewport box of the stamped dabs; empty (2, 2, -2, -2) when none was stamped.
    void GetStampedBounds(float& minX, float& minY, float& maxX, float& maxY);
    // Jobs on the painter's thread stamp into these, under the lock of the results.
    void StampBounds(float minX, float minY, float maxX, float maxY);
    // Empties the overlay and the box, for a new stroke.
    void ClearResults();

private:
    struct Shared;
    static void Run(const std::shared_ptr<Shared>& state);

    // The thread holds it too, so it outlives a painter released from one of its own jobs.
    std::shared_ptr<Shared> State;
    platform::Thread Worker;
};

// The one painter; null before the start and after the stop. Started and stopped on the
// GUI thread (a job may stop it too).
extern TOverlay_Workhorse* OverlayPainter;

// Creates the painter and starts its thread (nothing when it runs already).
void StartOverlayPainter();
// Asks the thread to stop, joins it unless called on it, and releases the painter.
void StopOverlayPainter();
