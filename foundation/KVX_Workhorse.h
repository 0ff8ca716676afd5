#pragma once
// Base of objects that run one job at a time on a background thread of their own and
// hand its result over later, on the thread that collects it.
//
// A job goes idle -> started (StartThread) -> finished (the routine called
// ThreadFinished) -> collected (WaitAndFinish). A stop request clears the pending
// result, so a stopped job's partial result is never collected. Waits are skipped on
// the job's own thread, so a routine that stops or destroys its own object does not
// deadlock.
//
// A derived class whose routine uses its own members must call StopIfRunning in its
// own destructor: by the time the base destructor stops the job, those members are gone.
#include "platform/Sync.h"
#include "platform/Thread.h"

#include <atomic>
#include <cstdint>
#include <exception>
#include <memory>

class KVX_Workhorse {
public:
    // Runs on the job's thread with the object; calls ThreadFinished as its last action.
    using Routine = void (*)(KVX_Workhorse* self);

    KVX_Workhorse();
    // Stops and joins a running job, except on the job's own thread.
    virtual ~KVX_Workhorse();
    KVX_Workhorse(const KVX_Workhorse&) = delete;
    KVX_Workhorse& operator=(const KVX_Workhorse&) = delete;

    // Takes over the result on the collecting thread. The base clears the pending
    // result and answers true unless a stop was requested.
    virtual bool Finish();

    // Guards the flags and whatever results a derived class keeps.
    void Lock();
    void Unlock();

    bool IsStopRequested();
    bool IsRunning();
    bool IsResultPending();
    // Jobs started so far, counted under the lock as each is marked running; read without
    // the lock. A reader that saw the count, then found no job running, and then the same
    // count again knows that no job has written anything since.
    uint32_t GetJobsStarted() const { return JobsStarted.load(std::memory_order_acquire); }
    platform::ThreadId GetThreadId();

    // Starts routine on a new thread at normal priority. A job still running is
    // stopped and joined first. False when the thread could not be created or when
    // called from the running job itself.
    bool StartThread(Routine routine);
    // Called by the routine when it is done: no longer running, and no result when a
    // stop was requested.
    void ThreadFinished();
    // Waits until the job's thread has ended; does nothing on that thread itself.
    void WaitForThread();
    // False when no result is pending. Otherwise waits for the job, calls Finish and
    // answers its result; an exception that ended the routine is rethrown here instead.
    bool WaitAndFinish();
    // Tells the job to stop and drops its result; with wait, also joins it.
    void RequestStop(bool wait);
    void StopIfRunning();

private:
    bool IsJobThread();
    void RunJob(Routine routine);

    platform::CriticalSection Section;
    // Serialises starting and joining the thread; never held by the job itself.
    platform::CriticalSection JoinSection;
    std::unique_ptr<platform::Thread> JobThread;
    platform::ThreadId ThreadId = 0;
    bool StopRequested = false;
    bool Running = false;
    bool ResultPending = false;
    std::atomic<uint32_t> JobsStarted{0};
    std::exception_ptr JobError;
};
