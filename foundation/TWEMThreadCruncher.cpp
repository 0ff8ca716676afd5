// Map of this file:
//   split            ChooseWorkerSplit
//   slots            worker slots, the hand-over protocol, the worker loop
//   pool             construction, ParallelFor, direct jobs, the join
//   process pool     CreateThreadCruncher, GetThreadCruncher, ResetThreadCruncher
//   memory and points  ParallelMemCopy, ParallelMemSet, ParallelFillFloat, TransformPoints
#include "foundation/TWEMThreadCruncher.h"

#include "foundation/ErrorReporting.h"
#include "foundation/TWEMMatrix4.h"
#include "foundation/TWEMSystem.h"
#include "platform/Sync.h"
#include "platform/Thread.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdint>
#include <cstring>
#include <exception>
#include <mutex>

namespace {

const char* const kFatalNestedText =
    "Absolutely cannot call the thread cruncher from within the thread cruncher!";

thread_local bool t_isCruncherWorker = false;

inline void CpuRelax()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

// How long a waiting side keeps polling before it sleeps. Jobs are short loops, so
// the next job or the end of this one is usually microseconds away; a sleeping side
// costs a system call to wake.
constexpr int kSpinPauses = 1 << 14;
constexpr int kSpinYields = 64;

} // namespace

// ============================================================================ split

void ChooseWorkerSplit(int32_t count, int32_t minimumShare, int32_t configuredWorkers,
                       int32_t& workers, int32_t& share)
{
    if (minimumShare < 1) ThrowError("MinimumTheshold cannot be less than 1");
    workers = std::max<int32_t>(1, configuredWorkers);
    share = count / workers;
    if (share < minimumShare) {
        workers = 1;
        share = count;
    }
}

// ============================================================================ slots

namespace {

// One worker's mailbox and one share of the current job. The caller fills in the job,
// then publishes it by raising Seq; whoever raises Claim to Seq first runs it: the
// worker itself, or the caller or another worker that has finished its own share and
// finds this one not yet taken up (a worker the system has not scheduled yet, or one
// still asleep). So a job never waits for a worker to wake, only for shares in hand.
//
// The worker polls Seq for a while and then sleeps on Wake. Whoever clears Sleeping
// from true owns the wake-up: the poster releases Wake, or the worker cancels its
// sleep, so no signal is lost and none is left over.
struct alignas(64) Slot {
    std::atomic<uint64_t> Seq{0};
    std::atomic<uint64_t> Claim{0};
    std::atomic<bool> Sleeping{false};
    std::atomic<bool> KeepRunning{false};
    // Written by the caller before Seq is raised, only while nobody holds a claim on it.
    TWEMCruncherJobFn Callback = nullptr;
    void* UserData = nullptr;
    bool Assigned = false;
    bool Outstanding = false; // caller side: posted and not yet joined
    platform::Semaphore Wake;
    platform::Thread Thread;
    platform::ThreadId ThreadId = 0;
};

// The caller posts a share only after the previous one of the slot has been claimed
// and finished, so a claim that succeeds holds the share the caller last posted, and
// the caller leaves the slot alone until that share is done.
bool TryClaim(Slot& s)
{
    uint64_t posted = s.Seq.load(std::memory_order_acquire);
    uint64_t claimed = s.Claim.load(std::memory_order_relaxed);
    if (claimed >= posted) return false;
    return s.Claim.compare_exchange_strong(claimed, posted, std::memory_order_acq_rel);
}

void WakeSlot(Slot& s)
{
    if (s.Sleeping.exchange(false, std::memory_order_seq_cst)) s.Wake.Release();
}

void Post(Slot& s)
{
    s.Seq.fetch_add(1, std::memory_order_seq_cst);
    WakeSlot(s);
}

// Until the slot has a new post (or is told to end); answers the newest post.
uint64_t WaitForPost(Slot& s, uint64_t seen)
{
    auto ready = [&] {
        return s.Seq.load(std::memory_order_seq_cst) != seen ||
               !s.KeepRunning.load(std::memory_order_seq_cst);
    };
    for (int i = 0; i < kSpinPauses; ++i) {
        if (ready()) return s.Seq.load(std::memory_order_acquire);
        CpuRelax();
    }
    for (int i = 0; i < kSpinYields; ++i) {
        if (ready()) return s.Seq.load(std::memory_order_acquire);
        platform::YieldThread();
    }
    for (;;) {
        s.Sleeping.store(true, std::memory_order_seq_cst);
        if (ready()) {
            // The poster may already have taken the flag; then its signal must be consumed.
            if (!s.Sleeping.exchange(false, std::memory_order_seq_cst)) s.Wake.Wait();
            return s.Seq.load(std::memory_order_acquire);
        }
        s.Wake.Wait();
        if (ready()) return s.Seq.load(std::memory_order_acquire);
    }
}

} // namespace

struct TWEMThreadCruncher::Impl {
    Slot Slots[MaxCruncherWorkers];
    int32_t SlotCount = 1; // configured workers

    platform::CriticalSection PoolLock;
    std::atomic<bool> Busy{false};
    std::atomic<platform::ThreadId> Holder{0};
    int ReserveDepth = 0;           // holder only
    int32_t OuterActiveWorkers = 0; // restored when a nested reservation ends

    // The join: posted shares count Remaining down as they finish; the one that
    // reaches 0 wakes a sleeping caller with the same ownership rule as the slots.
    alignas(64) std::atomic<int64_t> Remaining{0};
    std::atomic<bool> CallerSleeping{false};
    platform::Semaphore JoinWake;

    alignas(64) std::atomic<bool> HasError{false};
    std::exception_ptr FirstError;

    void CaptureError()
    {
        if (!HasError.exchange(true, std::memory_order_acq_rel)) FirstError = std::current_exception();
    }

    std::exception_ptr TakeError()
    {
        std::exception_ptr e;
        if (HasError.load(std::memory_order_acquire)) {
            e = std::move(FirstError);
            FirstError = nullptr;
            HasError.store(false, std::memory_order_release);
        }
        return e;
    }

    void ShareDone()
    {
        if (Remaining.fetch_sub(1, std::memory_order_acq_rel) == 1 &&
            CallerSleeping.exchange(false, std::memory_order_seq_cst))
            JoinWake.Release();
    }

    // Runs a claimed share; its exception goes to the caller.
    void RunClaimed(Slot& s)
    {
        if (s.Assigned && s.Callback) {
            try {
                s.Callback(s.UserData);
            } catch (...) {
                CaptureError();
            }
        }
        ShareDone();
    }

    // Takes up every posted share nobody has claimed yet: runs it, or drops it when
    // the caller is unwinding and its data is going away.
    void ClaimOthers(int32_t except, bool run)
    {
        for (int32_t k = 1; k < SlotCount; ++k) {
            if (k == except || !TryClaim(Slots[k])) continue;
            if (run)
                RunClaimed(Slots[k]);
            else
                ShareDone();
        }
    }

    void WorkerLoop(int32_t index)
    {
        t_isCruncherWorker = true;
        Slot& s = Slots[index];
        uint64_t seen = 0;
        for (;;) {
            seen = WaitForPost(s, seen);
            if (!s.KeepRunning.load(std::memory_order_acquire)) return;
            if (TryClaim(s)) RunClaimed(s);
            ClaimOthers(index, true);
        }
    }

    void WaitForShares()
    {
        for (int i = 0; i < kSpinPauses; ++i) {
            if (Remaining.load(std::memory_order_acquire) == 0) return;
            CpuRelax();
        }
        for (int i = 0; i < kSpinYields; ++i) {
            if (Remaining.load(std::memory_order_acquire) == 0) return;
            platform::YieldThread();
        }
        for (;;) {
            CallerSleeping.store(true, std::memory_order_seq_cst);
            if (Remaining.load(std::memory_order_seq_cst) == 0) {
                if (!CallerSleeping.exchange(false, std::memory_order_seq_cst)) JoinWake.Wait();
                return;
            }
            JoinWake.Wait();
            // The last share of an earlier job may have woken us late; look again.
            if (Remaining.load(std::memory_order_acquire) == 0) return;
        }
    }
};

// ============================================================================ pool

TWEMThreadCruncher::TWEMThreadCruncher() : P(std::make_unique<Impl>())
{
    Start(WEMSystem().GetThreadCount());
}

TWEMThreadCruncher::TWEMThreadCruncher(int32_t workers) : P(std::make_unique<Impl>())
{
    Start(workers);
}

void TWEMThreadCruncher::Start(int32_t workers)
{
    ConfiguredWorkers = std::clamp<int32_t>(workers, 1, MaxCruncherWorkers);
    ActiveWorkers = 0;
    CallerParticipates = true;
    P->Slots[0].KeepRunning.store(true, std::memory_order_release);
    for (int32_t i = 1; i < ConfiguredWorkers; ++i) {
        Slot& s = P->Slots[i];
        s.KeepRunning.store(true, std::memory_order_release);
        Impl* impl = P.get();
        if (!s.Thread.Start([impl, i] { impl->WorkerLoop(i); }, platform::Thread::Priority::Highest)) {
            // A pool short of threads still works: fewer workers take the ranges.
            s.KeepRunning.store(false, std::memory_order_release);
            ConfiguredWorkers = i;
            break;
        }
        s.ThreadId = s.Thread.GetId();
    }
    P->SlotCount = ConfiguredWorkers;
}

TWEMThreadCruncher::~TWEMThreadCruncher()
{
    for (int32_t i = 1; i < ConfiguredWorkers; ++i) {
        Slot& s = P->Slots[i];
        s.KeepRunning.store(false, std::memory_order_seq_cst);
        WakeSlot(s);
        s.Thread.Join();
    }
}

bool TWEMThreadCruncher::IsBusy() const
{
    return P->Busy.load(std::memory_order_acquire);
}

bool TWEMThreadCruncher::IsWorkerThread()
{
    return t_isCruncherWorker;
}

void TWEMThreadCruncher::CheckCallingThread() const
{
    if (!t_isCruncherWorker) return;
    WEMSystem().ShowError("%s", kFatalNestedText);
    FatalError("%s", kFatalNestedText);
}

void TWEMThreadCruncher::ChooseWorkerSplit(int32_t count, int32_t minimumShare, int32_t& workers,
                                           int32_t& share) const
{
    ::ChooseWorkerSplit(count, minimumShare, ConfiguredWorkers, workers, share);
}

namespace {

struct RangeJob {
    TWEMCrunchRange Range;
    TWEMCrunchFn Fn;
};

void RunRangeJob(void* p)
{
    auto* job = static_cast<RangeJob*>(p);
    job->Fn(job->Range);
}

} // namespace

void TWEMThreadCruncher::ParallelFor(int32_t count, TWEMCrunchFn fn, void* data)
{
    if (count < 1 || !fn) return;
    if (count < MinCrunchShare || IsBusy()) {
        fn(TWEMCrunchRange{0, count, data});
        return;
    }
    CheckCallingThread();
    TWEMCruncherReservation reservation(*this);
    int32_t workers = 1;
    int32_t share = count;
    ChooseWorkerSplit(count, MinCrunchShare, workers, share);
    SetActiveWorkers(workers);
    // The ranges live on this stack: RunAndJoin returns, or throws, only after every
    // range is done, and nothing reads them afterwards.
    RangeJob jobs[MaxCruncherWorkers];
    for (int32_t j = 0; j < ActiveWorkers; ++j) {
        jobs[j].Range.Begin = j * share;
        jobs[j].Range.End = j + 1 == ActiveWorkers ? count : (j + 1) * share;
        jobs[j].Range.Data = data;
        jobs[j].Fn = fn;
        AssignJob(j, RunRangeJob, &jobs[j]);
    }
    RunAndJoin();
}

void TWEMThreadCruncher::Reserve()
{
    CheckCallingThread();
    P->PoolLock.Enter();
    // The lock is re-entrant: a depth above 0 means this thread already holds the pool.
    if (P->ReserveDepth++ > 0) {
        if (P->ReserveDepth == 2) P->OuterActiveWorkers = ActiveWorkers;
        return;
    }
    P->Holder.store(platform::CurrentThreadId(), std::memory_order_relaxed);
    P->Busy.store(true, std::memory_order_release);
}

void TWEMThreadCruncher::EndReservation()
{
    if (P->ReserveDepth == 0 || P->Holder.load(std::memory_order_relaxed) != platform::CurrentThreadId())
        return;
    if (--P->ReserveDepth > 0) {
        if (P->ReserveDepth == 1) ActiveWorkers = P->OuterActiveWorkers;
        P->PoolLock.Leave();
        return;
    }
    // Normally nothing is out; after an exception between AssignJob and RunAndJoin,
    // shares not begun are dropped and those in hand are waited for.
    JoinWorkers(false);
    P->TakeError();
    P->Slots[0].Callback = nullptr;
    P->Holder.store(0, std::memory_order_relaxed);
    P->Busy.store(false, std::memory_order_release);
    P->PoolLock.Leave();
}

void TWEMThreadCruncher::SetActiveWorkers(int32_t n)
{
    CheckCallingThread();
    if (P->Holder.load(std::memory_order_relaxed) != platform::CurrentThreadId())
        ThrowError("TWEMThreadCruncher::SetActiveWorkers(): the pool is not reserved by this thread");
    ActiveWorkers = std::clamp<int32_t>(n, 1, ConfiguredWorkers);
    if (P->ReserveDepth > 1) return;
    JoinWorkers(true); // jobs still out keep their slots until they are done
    for (int32_t i = 0; i < ConfiguredWorkers; ++i) {
        P->Slots[i].Assigned = false;
        P->Slots[i].Callback = nullptr;
        P->Slots[i].UserData = nullptr;
    }
}

void TWEMThreadCruncher::RunInline(TWEMCruncherJobFn fn, void* userData)
{
    if (fn) fn(userData);
}

void TWEMThreadCruncher::AssignJob(int32_t i, TWEMCruncherJobFn fn, void* userData)
{
    if (P->Holder.load(std::memory_order_relaxed) != platform::CurrentThreadId())
        ThrowError("TWEMThreadCruncher::AssignJob(): the pool is not reserved by this thread");
    if (i < 0 || i >= ActiveWorkers)
        ThrowError("TWEMThreadCruncher::AssignJob(): worker %d is not active", static_cast<int>(i));
    if (P->ReserveDepth > 1) {
        // The pool is busy with this thread's own outer job: the work runs here.
        RunInline(fn, userData);
        return;
    }
    Slot& s = P->Slots[i];
    if (i == 0 && CallerParticipates) {
        s.Callback = fn;
        s.UserData = userData;
        return;
    }
    if (s.Outstanding)
        ThrowError("TWEMThreadCruncher::AssignJob(): worker %d still has a job", static_cast<int>(i));
    s.Callback = fn;
    s.UserData = userData;
    s.Assigned = true;
    s.Outstanding = true;
    P->Remaining.fetch_add(1, std::memory_order_relaxed);
    Post(s);
}

void TWEMThreadCruncher::JoinWorkers(bool runUnclaimed)
{
    if (P->Remaining.load(std::memory_order_acquire) != 0) {
        P->ClaimOthers(0, runUnclaimed);
        P->WaitForShares();
    }
    for (int32_t i = 1; i < ConfiguredWorkers; ++i) P->Slots[i].Outstanding = false;
}

void TWEMThreadCruncher::RunAndJoin()
{
    if (P->Holder.load(std::memory_order_relaxed) != platform::CurrentThreadId())
        ThrowError("TWEMThreadCruncher::RunAndJoin(): the pool is not reserved by this thread");
    if (P->ReserveDepth > 1) return; // the jobs already ran inline
    Slot& first = P->Slots[0];
    TWEMCruncherJobFn fn = first.Callback;
    void* userData = first.UserData;
    first.Callback = nullptr;
    if (CallerParticipates && fn) {
        try {
            fn(userData);
        } catch (...) {
            P->CaptureError();
        }
    }
    JoinWorkers(true);
    if (std::exception_ptr e = P->TakeError()) std::rethrow_exception(e);
}

// ============================================================================ process pool

namespace {

std::mutex g_poolCreateLock;
// Never deleted, except by a test's reset: workers live until the process ends.
std::atomic<TWEMThreadCruncher*> g_pool{nullptr};

} // namespace

void CreateThreadCruncher()
{
    std::lock_guard<std::mutex> lock(g_poolCreateLock);
    if (!g_pool.load(std::memory_order_acquire))
        g_pool.store(new TWEMThreadCruncher(), std::memory_order_release);
}

TWEMThreadCruncher& GetThreadCruncher()
{
    TWEMThreadCruncher* pool = g_pool.load(std::memory_order_acquire);
    if (!pool) {
        CreateThreadCruncher();
        pool = g_pool.load(std::memory_order_acquire);
    }
    return *pool;
}

void ResetThreadCruncher(int32_t workers)
{
    std::lock_guard<std::mutex> lock(g_poolCreateLock);
    TWEMThreadCruncher* fresh = workers > 0 ? new TWEMThreadCruncher(workers) : new TWEMThreadCruncher();
    delete g_pool.exchange(fresh, std::memory_order_acq_rel);
}

// ============================================================================ memory and points

namespace {

// Calls body(begin, end) over [0, n) on the process pool. Counts beyond the int32
// range of a crunch range are split in blocks instead of single items.
template <class Body>
void SplitItems(size_t n, Body body)
{
    TWEMThreadCruncher& pool = GetThreadCruncher();
    if (n <= static_cast<size_t>(INT32_MAX)) {
        pool.ParallelFor(static_cast<int32_t>(n), [&](int32_t b, int32_t e) {
            body(static_cast<size_t>(b), static_cast<size_t>(e));
        });
        return;
    }
    constexpr size_t kBlock = size_t(1) << 16;
    size_t blocks = n / kBlock + (n % kBlock != 0);
    if (blocks > static_cast<size_t>(INT32_MAX)) ThrowError("SplitItems(): %zu items are too many", n);
    pool.ParallelFor(static_cast<int32_t>(blocks), [&](int32_t b, int32_t e) {
        body(static_cast<size_t>(b) * kBlock, std::min(static_cast<size_t>(e) * kBlock, n));
    });
}

} // namespace

void ParallelMemCopy(void* destination, const void* source, size_t bytes)
{
    if (bytes == 0 || destination == source) return;
    if (!destination || !source) ThrowError("ParallelMemCopy(): null pointer for %zu bytes", bytes);
    auto* d = static_cast<unsigned char*>(destination);
    auto* s = static_cast<const unsigned char*>(source);
    auto di = reinterpret_cast<uintptr_t>(d);
    auto si = reinterpret_cast<uintptr_t>(s);
    if (di < si + bytes && si < di + bytes) {
        // Overlapping ranges split in pieces would read bytes another piece already wrote.
        std::memmove(d, s, bytes);
        return;
    }
    SplitItems(bytes, [d, s](size_t b, size_t e) { std::memcpy(d + b, s + b, e - b); });
}

void ParallelMemSet(void* destination, unsigned char value, size_t bytes)
{
    if (bytes == 0) return;
    if (!destination) ThrowError("ParallelMemSet(): null pointer for %zu bytes", bytes);
    auto* d = static_cast<unsigned char*>(destination);
    SplitItems(bytes, [d, value](size_t b, size_t e) { std::memset(d + b, value, e - b); });
}

void ParallelFillFloat(float* destination, float value, size_t count)
{
    if (count == 0) return;
    if (!destination) ThrowError("ParallelFillFloat(): null pointer for %zu floats", count);
    SplitItems(count, [destination, value](size_t b, size_t e) {
        std::fill(destination + b, destination + e, value);
    });
}

namespace {

constexpr float kIdentityTolerance = 1e-8f;

inline void TransformPoint(float* p, const float* m)
{
    const float x = p[0], y = p[1], z = p[2];
    p[0] = m[0] * x + m[4] * y + m[8] * z + m[12];
    p[1] = m[1] * x + m[5] * y + m[9] * z + m[13];
    p[2] = m[2] * x + m[6] * y + m[10] * z + m[14];
}

} // namespace

void TransformPoints(float* points, size_t pointCount, const TWEMMatrix4& m)
{
    if (pointCount == 0 || m.IsIdentity(kIdentityTolerance)) return;
    if (!points) ThrowError("TransformPoints(): null points for %zu points", pointCount);
    const float* e = m.m;
    SplitItems(pointCount, [points, e](size_t b, size_t end) {
        for (size_t i = b; i < end; ++i) TransformPoint(points + 3 * i, e);
    });
}

void TransformPointSubset(float* points, size_t pointCount, const TWEMMatrix4& m,
                          const int32_t* indices, int32_t count)
{
    if (count <= 0 || m.IsIdentity(kIdentityTolerance)) return;
    if (!points || !indices) ThrowError("TransformPointSubset(): null points or indices");
    const float* e = m.m;
    GetThreadCruncher().ParallelFor(count, [=](int32_t b, int32_t end) {
        for (int32_t k = b; k < end; ++k) {
            int32_t i = indices[k];
            if (i >= 0 && static_cast<size_t>(i) < pointCount) TransformPoint(points + 3 * size_t(i), e);
        }
    });
}
