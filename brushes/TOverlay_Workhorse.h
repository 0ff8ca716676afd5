#pragma once
// The overlay painter: one background thread, started at the engine start and stopped at
// quit, that turns the points of a held touch-up stroke into evenly spaced brush dabs and
// stamps them into the overlay, one byte per viewport pixel. Each stroke is one job on the
// thread (Start posts it, Stop ends it); what it stamped (the overlay, the box of its dabs,
// the highest point index it reached) is copied out by the preview and the stroke's end.
//
// Map of this file:
//   the job thread     Post, RequestStop, Drain, the job error
//   strokes            Start, AddPoint, Stop, StopAndFree, Shutdown, CopyOut, CopyOutBand,
//                      the box
//   for dab callbacks  what a callback may read and write, under the painter lock
//   the random table   process-wide stipple bytes
//   the one painter    StartOverlayPainter, StopOverlayPainter
#include "platform/Thread.h"

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>

class KVX_TouchupBrush;
class TWEMImageMap;
struct KVX_Brush_Point;

// Overlay rows [Top, Bottom) a band copy handed over; [StrokeTop, StrokeBottom) the rows
// the stroke stamped so far (outside them its overlay is clear); Pending: points were queued
// that the painter had not taken yet, so a later copy has more.
struct OverlayBand {
    int32_t Top = 0, Bottom = 0;
    int32_t StrokeTop = 0, StrokeBottom = 0;
    bool Pending = false;
    bool Empty() const { return Top >= Bottom; }
};

class TOverlay_Workhorse;
// Runs on the painter thread under the painter lock, after a dab was stamped with its
// weights in the weight buffer: previous dab (x, y), then this dab (x, y), viewport units.
using OverlayDabCallback = void (KVX_TouchupBrush::*)(TOverlay_Workhorse& painter, float px, float py, float x,
                                                      float y);

class TOverlay_Workhorse {
public:
    using Job = std::function<void()>;

    // Starts the thread; it sleeps until a job comes or a stop is asked.
    TOverlay_Workhorse();
    // Asks the thread to stop and joins it, except on the thread itself: then the thread
    // ends by itself once the job that got here returns.
    virtual ~TOverlay_Workhorse();
    TOverlay_Workhorse(const TOverlay_Workhorse&) = delete;
    TOverlay_Workhorse& operator=(const TOverlay_Workhorse&) = delete;

    // ==== the job thread ====
    // Queues a job for the thread, run in posting order; false once a stop was asked.
    bool Post(Job job);
    // Jobs not yet begun are dropped; the one running finishes.
    void RequestStop();
    bool IsRunning() const;
    platform::ThreadId GetThreadId() const;
    // The first exception a job let out (later jobs still ran); null when none.
    std::exception_ptr TakeJobError();
    // Waits until every job posted before it has run; returns at once once a stop was
    // asked, and on the painter's own thread.
    void Drain();

    // ==== strokes (GUI thread) ====
    // Prepares the painter from the brush (tip, overlay of the stroke mask's size, copies
    // of the brush's images, spacing, density, tablet flags) and posts the stroke's job.
    // A stroke job still running is stopped first. False when no job could be posted.
    bool Start(KVX_TouchupBrush& brush);
    // Queues one stroke point for the running stroke.
    void AddPoint(const KVX_Brush_Point& point);
    // Sets the stop flag without waiting: the stroke's job ends after its next round.
    void RequestStrokeStop();
    // Sets the stop flag and waits until the stroke's job stamped what is pending and
    // ended (not on the painter's own thread). Nothing when no stroke ran.
    void Stop();
    // Stop, then the buffers freed.
    void StopAndFree();
    // StopAndFree, then every image emptied; at quit, before the thread stops.
    void Shutdown();
    // Copies, under the painter lock: the overlay into alpha (when given), the highest
    // painted index into index (when given), and the brush alpha mask, touch-up image and
    // touch-up alpha copies into the destinations given that hold pixels of the same size
    // and depth; a destination of another size is left as it is and reported in an error
    // box. Then the stroke mask is made mirror-symmetric where mirror painting is on.
    // False when some destination was out of sync.
    bool CopyOut(TWEMImageMap* alpha, TWEMImageMap* alphaMask, TWEMImageMap* touchupImage, TWEMImageMap* touchupAlpha,
                 int32_t* index);
    // CopyOut for a frame's preview: only the rows stamped since the previous band copy (the
    // whole overlay at a stroke's first, or when whole is asked or alpha is of another size),
    // the lock held for those rows only; mirror painting then mirrors just them. The rows
    // copied go into band: empty when nothing was stamped since, the destinations untouched.
    // It first waits, at most the queued-point wait, for the round that takes the points
    // queued before it: a frame shows the dabs of every motion before it, and only a
    // painter kept from running leaves them to the next frame (band.Pending).
    bool CopyOutBand(TWEMImageMap* alpha, TWEMImageMap* touchupImage, TWEMImageMap* touchupAlpha, int32_t* index,
                     bool whole, OverlayBand& band);
    // Half a 60 Hz frame by default: the painter takes a point in microseconds once it runs.
    void SetQueuedPointWait(double seconds);
    // The viewport box of the dabs this stroke handled; empty (2, 2, -2, -2) when none.
    void GetStampedBounds(float& minX, float& minY, float& maxX, float& maxY);
    int32_t GetHighestPaintedIndex();
    // Points taken from the queue since the stroke started.
    int32_t GetPointCount();

    // ==== for dab callbacks (painter thread, under the painter lock) ====
    TWEMImageMap& GetTipMask();
    TWEMImageMap& GetAlphaMap();
    TWEMImageMap& GetBrushColourCopy();
    TWEMImageMap& GetTouchupImageCopy();
    // One weight per tip pixel: what the latest dab stamped there.
    const float* GetWeights() const;

    // ==== the random table ====
    static constexpr int32_t RandomTableSize = 1234567;
    // Null before the first Start fills it.
    static const uint8_t* GetRandomTable();
    // Where the next stipple byte is read (painter thread; tests read it between strokes).
    static int32_t GetRandomPosition();
    static void SetRandomPosition(int32_t position);

    struct Shared;

private:
    static void RunJobs(const std::shared_ptr<Shared>& state);
    void WaitForQueuedPoints();

    // The thread holds it too, so it outlives a painter released from one of its own jobs.
    std::shared_ptr<Shared> State;
    platform::Thread Worker;
    bool Started = false;
    double QueuedPointWait = 0.008;
};

// ==== the one painter ====

// The one painter; null before the start and after the stop. Started and stopped on the
// GUI thread (a job may stop it too).
extern TOverlay_Workhorse* OverlayPainter;

// Creates the painter and starts its thread (nothing when it runs already).
void StartOverlayPainter();
// Shuts the painter's strokes down, asks the thread to stop, joins it unless called on it,
// and releases the painter.
void StopOverlayPainter();
