// Map of this file:
//   split              ChooseWorkerSplit
//   slots              worker slots, the hand-over protocol, the worker loop
//   pool               construction, ParallelFor, direct jobs, the join
//   process pool       CreateThreadCruncher, GetThreadCruncher, ResetThreadCruncher
//   memory and points  ParallelMemCopy, ParallelMemSet, ParallelFillFloat, TransformPoints
#include "foundation/TWEMThreadCruncher.h"

#include "foundation/ErrorReporting.h"
#include "foundation/TWEMMatrix4.h"
#include "foundation/TWEMSystem.h"
#include "platform/Sync.h"
#include "platform/Thread.h"

#include <algorithm>
#include <atomic>
#include <chrono>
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

// How long a waiting side keeps polling before it sleeps. Jobs are short loops, so the
// next job of a pass or the end of this one is usually microseconds away, and a sleeping
// side costs a system call to wake; between passes (a dab, a frame) a polling worker only
// takes the processor from the threads that draw. The time is read every few pauses.
constexpr auto kSpinTime = std::chrono::microseconds(50);
constexpr int kPausesPerLook = 32;
constexpr int kSpinYields = 8;

// Polls ready for kSpinTime, then between a few yields; true as soon as it holds.
template <class Ready>
bool SpinUntil(Ready ready)
{
    const auto end = std::chrono::steady_clock::now() + kSpinTime;
    do {
        for (int i = 0; i < kPausesPerLook; ++i) {
            if (ready()) return true;
            CpuRelax();
        }
    } while (std::chrono::steady_clock::now() < end);
    for (int i = 0; i < kSpinYields; ++i) {
        if (ready()) return true;
        platform::YieldThread();
    }
    return false;
}

} // namespace

// ==== split ====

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

// ==== slots ====

namespace {

// One worker thread. It polls the pool's job word for a while and then sleeps on
// Wake. Whoever clears Sleeping from true owns the wake-up: the caller releases Wake,
// or the worker cancels its sleep, so no signal is lost and none is left over.
struct alignas(64) Slot {
    std::atomic<bool> Sleeping{false};
    std::atomic<bool> KeepRunning{false};
    platform::Semaphore Wake;
    platform::Thread Thread;
    platform::ThreadId ThreadId = 0;
};

struct JobEntry {
    TWEMCruncherJobFn Fn = nullptr;
    void* UserData = nullptr;
};

// The job word: job number (high 40 bits), share count, next share to hand out and
// shares finished, so that one compare-and-swap checks the job, the count and the
// next share together, and one line carries the whole hand-over.
constexpr int kNextShift = 8;
constexpr int kCountShift = 16;
constexpr int kJobShift = 24;
constexpr uint64_t JobWord(uint64_t job, uint32_t count, uint32_t next)
{
    return (job << kJobShift) | (uint64_t(count) << kCountShift) | (uint64_t(next) << kNextShift);
}
constexpr uint64_t WordJob(uint64_t w) { return w >> kJobShift; }
constexpr uint32_t WordCount(uint64_t w) { return uint32_t(w >> kCountShift) & 0xFF; }
constexpr uint32_t WordNext(uint64_t w) { return uint32_t(w >> kNextShift) & 0xFF; }
constexpr uint32_t WordDone(uint64_t w) { return uint32_t(w) & 0xFF; }

} // namespace

// How a job runs: the caller fills in the job (the ranges of a parallel-for, or the
// table of direct jobs) and publishes it with a new job word. It runs share 0 itself;
// shares 1 .. n-1 go to whoever claims them first: the workers as they notice the
// word, and the caller once its own share is done. So a job never waits for a worker
// that the system has not scheduled yet or that is still waking, only for shares in
// hand. The job is rewritten only after all its shares have finished, and a claim
// succeeds only while the word still names its job, so a worker that wakes late never
// touches a job that is not its own.
struct TWEMThreadCruncher::Impl {
    Slot Slots[MaxCruncherWorkers];
    int32_t SlotCount = 1; // configured workers

    platform::CriticalSection PoolLock;
    std::atomic<bool> Busy{false};
    std::atomic<platform::ThreadId> Holder{0};
    int ReserveDepth = 0;           // holder only
    int32_t OuterActiveWorkers = 0; // restored when a nested reservation ends

    // The hot line: the job word and what a claimer needs to run a range. The plain
    // fields are written before the word is published and read only after a claim.
    struct alignas(64) {
        std::atomic<uint64_t> Word{0};
        TWEMCrunchFn RangeFn = nullptr; // null: run the direct-job table
        void* RangeData = nullptr;
        int32_t RangeCount = 0;
        int32_t RangeShare = 0;
    } Hot;
    alignas(64) std::atomic<bool> CallerSleeping{false};
    platform::Semaphore JoinWake;
    alignas(64) JobEntry Jobs[MaxCruncherWorkers];

    std::atomic<bool> HasError{false};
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

    // Runs share i of the published job; its exception goes to the caller.
    void RunShare(uint32_t i, uint32_t count)
    {
        try {
            if (Hot.RangeFn) {
                TWEMCrunchRange r;
                r.Begin = static_cast<int32_t>(i) * Hot.RangeShare;
                r.End = i + 1 == count ? Hot.RangeCount : r.Begin + Hot.RangeShare;
                r.Data = Hot.RangeData;
                Hot.RangeFn(r);
            } else if (Jobs[i].Fn) {
                Jobs[i].Fn(Jobs[i].UserData);
            }
        } catch (...) {
            CaptureError();
        }
    }

    // Claims and runs shares of the given job until none is left.
    void RunClaims(uint64_t job)
    {
        uint64_t w = Hot.Word.load(std::memory_order_acquire);
        for (;;) {
            if (WordJob(w) != job || WordNext(w) >= WordCount(w)) return;
            if (!Hot.Word.compare_exchange_weak(w, w + (uint64_t(1) << kNextShift), std::memory_order_acq_rel,
                                                std::memory_order_acquire))
                continue;
            RunShare(WordNext(w), WordCount(w));
            w = Hot.Word.fetch_add(1, std::memory_order_seq_cst) + 1;
            if (WordDone(w) + 1 == WordCount(w) && CallerSleeping.load(std::memory_order_seq_cst) &&
                CallerSleeping.exchange(false, std::memory_order_seq_cst))
                JoinWake.Release();
        }
    }

    // Until a new job is published (or the worker is told to end); answers its number.
    uint64_t WaitForJob(Slot& s, uint64_t seen)
    {
        auto ready = [&] {
            return WordJob(Hot.Word.load(std::memory_order_seq_cst)) != seen ||
                   !s.KeepRunning.load(std::memory_order_seq_cst);
        };
        auto current = [&] { return WordJob(Hot.Word.load(std::memory_order_acquire)); };
        if (SpinUntil(ready)) return current();
        for (;;) {
            s.Sleeping.store(true, std::memory_order_seq_cst);
            if (ready()) {
                // The caller may already have taken the flag; then its signal must be consumed.
                if (!s.Sleeping.exchange(false, std::memory_order_seq_cst)) s.Wake.Wait();
                return current();
            }
            s.Wake.Wait();
            if (ready()) return current();
        }
    }

    void WorkerLoop(int32_t index)
    {
        t_isCruncherWorker = true;
        Slot& s = Slots[index];
        uint64_t seen = 0;
        for (;;) {
            seen = WaitForJob(s, seen);
            if (!s.KeepRunning.load(std::memory_order_acquire)) return;
            RunClaims(seen);
        }
    }

    static bool WakeSlot(Slot& s)
    {
        if (!s.Sleeping.load(std::memory_order_seq_cst) || !s.Sleeping.exchange(false, std::memory_order_seq_cst))
            return false;
        s.Wake.Release();
        return true;
    }

    // Runs shares 0 .. count-1 of the job filled in, share 0 on the calling thread;
    // returns when all are done.
    void RunJob(int32_t count)
    {
        if (count <= 1) {
            if (count == 1) RunShare(0, 1);
            return;
        }
        const uint64_t job = WordJob(Hot.Word.load(std::memory_order_relaxed)) + 1;
        Hot.Word.store(JobWord(job, static_cast<uint32_t>(count), 1), std::memory_order_seq_cst);
        // Workers still polling see the word by themselves; sleepers need a signal.
        int32_t toWake = count - 1;
        for (int32_t k = 1; k < SlotCount && toWake > 0; ++k) toWake -= WakeSlot(Slots[k]);

        RunShare(0, static_cast<uint32_t>(count));
        RunClaims(job);
        WaitForShares(static_cast<uint32_t>(count) - 1);
    }

    void WaitForShares(uint32_t shares)
    {
        auto done = [&] { return WordDone(Hot.Word.load(std::memory_order_seq_cst)) == shares; };
        if (SpinUntil(done)) return;
        for (;;) {
            CallerSleeping.store(true, std::memory_order_seq_cst);
            if (done()) {
                if (!CallerSleeping.exchange(false, std::memory_order_seq_cst)) JoinWake.Wait();
                return;
            }
            JoinWake.Wait();
            // The last share of an earlier job may have woken us late; look again.
            if (done()) return;
        }
    }
};

// ==== pool ====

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
            // A pool short of threads still works: fewer threads take the shares.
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
        Impl::WakeSlot(s);
        s.Thread.Join();
    }
}

bool TWEMThreadCruncher::IsBusy() const
{
    return P->Busy.load(std::memory_order_acquire);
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

void TWEMThreadCruncher::ParallelFor(int32_t count, TWEMCrunchFn fn, void* data)
{
    if (count < 1 || !fn) return;
    if (count < MinCrunchShare || IsBusy()) {
        fn(TWEMCrunchRange{0, count, data});
        return;
    }
    CheckCallingThread();
    // Never wait for another thread's job: the caller may hold a lock that job needs.
    if (!TryReserve()) {
        fn(TWEMCrunchRange{0, count, data});
        return;
    }
    struct Release {
        TWEMThreadCruncher& Pool;
        ~Release() { Pool.EndReservation(); }
    } release{*this};
    int32_t workers = 1;
    int32_t share = count;
    ChooseWorkerSplit(count, MinCrunchShare, workers, share);
    ActiveWorkers = workers;
    // Range j is [j * share, (j + 1) * share); the last one ends at count.
    P->Hot.RangeFn = fn;
    P->Hot.RangeData = data;
    P->Hot.RangeCount = count;
    P->Hot.RangeShare = share;
    P->RunJob(workers);
    P->Hot.RangeFn = nullptr;
    if (std::exception_ptr e = P->TakeError()) std::rethrow_exception(e);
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

bool TWEMThreadCruncher::TryReserve()
{
    if (!P->PoolLock.TryEnter()) return false;
    if (P->ReserveDepth > 0) { // this thread's own job is running
        P->PoolLock.Leave();
        return false;
    }
    P->ReserveDepth = 1;
    P->Holder.store(platform::CurrentThreadId(), std::memory_order_relaxed);
    P->Busy.store(true, std::memory_order_release);
    return true;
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
    // Jobs assigned but never run (an exception came first) are forgotten.
    for (int32_t i = 0; i < ConfiguredWorkers; ++i) P->Jobs[i] = JobEntry{};
    P->TakeError();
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
    for (int32_t i = 0; i < ConfiguredWorkers; ++i) P->Jobs[i] = JobEntry{};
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
    P->Jobs[i] = JobEntry{fn, userData};
}

void TWEMThreadCruncher::RunAndJoin()
{
    if (P->Holder.load(std::memory_order_relaxed) != platform::CurrentThreadId())
        ThrowError("TWEMThreadCruncher::RunAndJoin(): the pool is not reserved by this thread");
    if (P->ReserveDepth > 1) return; // the jobs already ran inline
    P->RunJob(ActiveWorkers);
    for (int32_t i = 0; i < ActiveWorkers; ++i) P->Jobs[i] = JobEntry{};
    if (std::exception_ptr e = P->TakeError()) std::rethrow_exception(e);
}

// ==== process pool ====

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

// ==== memory and points ====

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
