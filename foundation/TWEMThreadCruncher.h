#pragma once
// The parallel-for pool. The calling thread always does the first range itself, so a
// pool of N workers owns N - 1 threads; the other ranges go to whichever thread takes
// them up first (a worker, or the caller once its own range is done). Work below 32
// items, and any call made while the pool is busy (from inside a callback, or while
// another thread runs a job), runs inline on the calling thread without waiting. A
// callback that throws does not end the job early: the other ranges are finished, and
// the first exception is rethrown on the caller after the join.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <type_traits>

struct TWEMMatrix4;

// The argument of every parallel-for callback: [Begin, End) and the caller's context.
struct TWEMCrunchRange {
    int32_t Begin = 0;
    int32_t End = 0;
    void* Data = nullptr;
};

using TWEMCrunchFn = void (*)(const TWEMCrunchRange& range);
// A direct job: runs once, on one thread, with its own user data.
using TWEMCruncherJobFn = void (*)(void* userData);

constexpr int32_t MaxCruncherWorkers = 32;
// Fewer items than this run inline; no range of a split is smaller.
constexpr int32_t MinCrunchShare = 32;

// The split of count items over at most configuredWorkers: share = count / workers;
// when that is below minimumShare, one worker takes everything. A minimum share below
// 1 throws "MinimumTheshold cannot be less than 1".
void ChooseWorkerSplit(int32_t count, int32_t minimumShare, int32_t configuredWorkers,
                       int32_t& workers, int32_t& share);

class TWEMThreadCruncher {
public:
    // As many workers as the message centre's thread count.
    TWEMThreadCruncher();
    // workers is clamped to 1..MaxCruncherWorkers; 1 means everything runs on the caller.
    explicit TWEMThreadCruncher(int32_t workers);
    // Ends and joins the worker threads. No job may be running.
    ~TWEMThreadCruncher();
    TWEMThreadCruncher(const TWEMThreadCruncher&) = delete;
    TWEMThreadCruncher& operator=(const TWEMThreadCruncher&) = delete;

    // Calls fn over [0, count) split into ranges of at least MinCrunchShare items.
    // Called from a worker thread of an idle pool, it ends the program.
    void ParallelFor(int32_t count, TWEMCrunchFn fn, void* data);
    // The same with any callable body(int32_t begin, int32_t end).
    template <class Body>
    void ParallelFor(int32_t count, Body&& body)
    {
        using B = std::remove_reference_t<Body>;
        ParallelFor(
            count,
            [](const TWEMCrunchRange& r) { (*static_cast<B*>(r.Data))(r.Begin, r.End); },
            const_cast<void*>(static_cast<const void*>(std::addressof(body))));
    }

    // ::ChooseWorkerSplit with this pool's configured workers.
    void ChooseWorkerSplit(int32_t count, int32_t minimumShare, int32_t& workers,
                           int32_t& share) const;

    // Direct jobs: Reserve, SetActiveWorkers, AssignJob for each worker, RunAndJoin,
    // EndReservation (or hold a TWEMCruncherReservation). Job 0 runs on the calling
    // thread; the others on whichever thread takes them up first. A reservation made
    // while this thread already has the pool busy (from inside a callback) runs each
    // assigned job inline at once.
    void Reserve();
    // Frees the pool; jobs assigned but not run are forgotten.
    void EndReservation();
    // n clamped to 1..configured workers; forgets earlier assignments.
    void SetActiveWorkers(int32_t n);
    // Job i of the next RunAndJoin, i in 0..active workers - 1.
    void AssignJob(int32_t i, TWEMCruncherJobFn fn, void* userData);
    // Runs the assigned jobs, job 0 on the calling thread, and returns when all are
    // done; then rethrows the first exception any of them raised.
    void RunAndJoin();

    int32_t GetConfiguredWorkers() const { return ConfiguredWorkers; }
    int32_t GetActiveWorkers() const { return ActiveWorkers; }
    bool IsBusy() const;

private:
    struct Impl;
    void Start(int32_t workers);
    void CheckCallingThread() const;
    // Reserves the pool only when no thread holds it; false otherwise.
    bool TryReserve();
    void RunInline(TWEMCruncherJobFn fn, void* userData);

    int32_t ActiveWorkers = 0;
    int32_t ConfiguredWorkers = 0;
    bool CallerParticipates = true;
    std::unique_ptr<Impl> P;
};

// Holds a reservation for a scope; the destructor ends it, also during unwinding.
class TWEMCruncherReservation {
public:
    explicit TWEMCruncherReservation(TWEMThreadCruncher& pool) : Pool(pool) { Pool.Reserve(); }
    ~TWEMCruncherReservation() { Pool.EndReservation(); }
    TWEMCruncherReservation(const TWEMCruncherReservation&) = delete;
    TWEMCruncherReservation& operator=(const TWEMCruncherReservation&) = delete;

private:
    TWEMThreadCruncher& Pool;
};

// The process-wide pool, created once and never stopped.
void CreateThreadCruncher();
// Creates the pool on first use.
TWEMThreadCruncher& GetThreadCruncher();
// Tests: replaces the process-wide pool by one of the given size (0: the message
// centre's thread count). No job may be running.
void ResetThreadCruncher(int32_t workers);

// Large copies and fills split over the process-wide pool. A size of 0 does nothing.
// Overlapping copies are done as one move.
void ParallelMemCopy(void* destination, const void* source, size_t bytes);
void ParallelMemSet(void* destination, unsigned char value, size_t bytes);
void ParallelFillFloat(float* destination, float value, size_t count);

// Transforms pointCount float triples in place as row vectors by m (no division);
// does nothing when m is the identity.
void TransformPoints(float* points, size_t pointCount, const TWEMMatrix4& m);
// The same for the listed points only; indices outside [0, pointCount) are skipped.
// The indices must be distinct.
void TransformPointSubset(float* points, size_t pointCount, const TWEMMatrix4& m,
                          const int32_t* indices, int32_t count);
