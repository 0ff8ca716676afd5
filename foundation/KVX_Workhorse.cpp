#include "foundation/KVX_Workhorse.h"

#include <utility>

KVX_Workhorse::KVX_Workhorse() = default;

KVX_Workhorse::~KVX_Workhorse()
{
    StopIfRunning();
    // JobThread's own destructor joins a job that has just called ThreadFinished and is
    // still on its way out (or lets it go when this runs on the job's thread).
}

bool KVX_Workhorse::Finish()
{
    platform::CriticalSectionLock lock(Section);
    ResultPending = false;
    return !StopRequested;
}

void KVX_Workhorse::Lock()
{
    Section.Enter();
}

void KVX_Workhorse::Unlock()
{
    Section.Leave();
}

bool KVX_Workhorse::IsStopRequested()
{
    platform::CriticalSectionLock lock(Section);
    return StopRequested;
}

bool KVX_Workhorse::IsRunning()
{
    platform::CriticalSectionLock lock(Section);
    return Running;
}

bool KVX_Workhorse::IsResultPending()
{
    platform::CriticalSectionLock lock(Section);
    return ResultPending;
}

platform::ThreadId KVX_Workhorse::GetThreadId()
{
    platform::CriticalSectionLock lock(Section);
    return ThreadId;
}

bool KVX_Workhorse::IsJobThread()
{
    platform::CriticalSectionLock lock(Section);
    return ThreadId != 0 && ThreadId == platform::CurrentThreadId();
}

void KVX_Workhorse::RunJob(Routine routine)
{
    {
        // Set before the routine runs, so that it finds itself when it waits or stops.
        platform::CriticalSectionLock lock(Section);
        ThreadId = platform::CurrentThreadId();
    }
    try {
        routine(this);
    } catch (...) {
        // An exception must not end the process; the collecting thread gets it.
        {
            platform::CriticalSectionLock lock(Section);
            JobError = std::current_exception();
        }
        ThreadFinished();
    }
    // After a normal return the routine may have destroyed the object: touch nothing.
}

bool KVX_Workhorse::StartThread(Routine routine)
{
    if (!routine || IsJobThread()) return false;
    // The job waits at this gate until the bookkeeping below is done: a routine may
    // destroy its object at once, so nothing here may touch the object after the
    // gate opens. The gate itself is shared, not a member.
    auto gate = std::make_shared<platform::Semaphore>(0);
    {
        platform::CriticalSectionLock join(JoinSection);
        if (JobThread) {
            // One job at a time: the previous one is told to stop and must end first.
            {
                platform::CriticalSectionLock lock(Section);
                if (Running) {
                    StopRequested = true;
                    ResultPending = false;
                }
            }
            JobThread->Join();
        }
        {
            platform::CriticalSectionLock lock(Section);
            StopRequested = false;
            Running = true;
            JobsStarted.fetch_add(1, std::memory_order_acq_rel);
            ResultPending = true;
            JobError = nullptr;
            ThreadId = 0;
        }
        auto thread = std::make_unique<platform::Thread>();
        bool started = thread->Start(
            [this, routine, gate] {
                gate->Wait();
                RunJob(routine);
            },
            platform::Thread::Priority::Normal);
        if (!started) {
            platform::CriticalSectionLock lock(Section);
            Running = false;
            ResultPending = false;
            return false;
        }
        JobThread = std::move(thread);
        platform::CriticalSectionLock lock(Section);
        ThreadId = JobThread->GetId();
    }
    gate->Release();
    return true;
}

void KVX_Workhorse::ThreadFinished()
{
    platform::CriticalSectionLock lock(Section);
    Running = false;
    if (StopRequested) ResultPending = false;
}

void KVX_Workhorse::WaitForThread()
{
    if (IsJobThread()) return;
    platform::CriticalSectionLock join(JoinSection);
    // Joined even after ThreadFinished: the thread may still be on its way out.
    if (JobThread) JobThread->Join();
}

bool KVX_Workhorse::WaitAndFinish()
{
    if (!IsResultPending()) return false;
    WaitForThread();
    std::exception_ptr error;
    {
        platform::CriticalSectionLock lock(Section);
        // A stop requested meanwhile dropped the result.
        if (!ResultPending) return false;
        error = std::exchange(JobError, nullptr);
        if (error) ResultPending = false;
    }
    if (error) std::rethrow_exception(error);
    bool result = Finish();
    platform::CriticalSectionLock lock(Section);
    ResultPending = false;
    return result;
}

void KVX_Workhorse::RequestStop(bool wait)
{
    {
        platform::CriticalSectionLock lock(Section);
        StopRequested = true;
        ResultPending = false;
    }
    if (wait) WaitForThread();
}

void KVX_Workhorse::StopIfRunning()
{
    if (IsRunning()) RequestStop(true);
}
