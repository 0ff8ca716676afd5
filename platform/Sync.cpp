// Map of this file:
//   CriticalSection
//   Semaphore
//   Event
#include "platform/Sync.h"

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <new>
#include <pthread.h>

namespace platform {

namespace {

pthread_mutex_t* AsMutex(unsigned char* storage)
{
    return std::launder(reinterpret_cast<pthread_mutex_t*>(storage));
}

using Clock = std::chrono::steady_clock;

// Beyond this a wait is as good as endless, and the deadline arithmetic stays in range.
constexpr double kForever = 1e9;

// Waits on cv until ready() or the time is up; returns ready().
template <class Ready>
bool WaitWithTimeout(std::condition_variable& cv, std::unique_lock<std::mutex>& lock,
                     double seconds, Ready ready)
{
    if (ready()) return true;
    if (!(seconds > 0)) return false; // also NaN
    if (seconds >= kForever) {
        cv.wait(lock, ready);
        return true;
    }
    auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                       std::chrono::duration<double>(seconds));
    return cv.wait_until(lock, deadline, ready);
}

} // namespace

// ==== CriticalSection ====

CriticalSection::CriticalSection()
{
    static_assert(sizeof(pthread_mutex_t) <= sizeof(storage_), "CriticalSection storage too small");
    static_assert(alignof(pthread_mutex_t) <= 8, "CriticalSection storage misaligned");
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_t* m = new (storage_) pthread_mutex_t;
    pthread_mutex_init(m, &attr);
    pthread_mutexattr_destroy(&attr);
}

CriticalSection::~CriticalSection()
{
    pthread_mutex_destroy(AsMutex(storage_));
}

void CriticalSection::Enter()
{
    pthread_mutex_lock(AsMutex(storage_));
}

bool CriticalSection::TryEnter()
{
    return pthread_mutex_trylock(AsMutex(storage_)) == 0;
}

void CriticalSection::Leave()
{
    // A recursive mutex refuses (EPERM) an unlock by a thread that does not own it.
    pthread_mutex_unlock(AsMutex(storage_));
}

// ==== Semaphore ====

struct Semaphore::Impl {
    std::mutex mutex;
    std::condition_variable cv;
    int64_t count = 0;
};

Semaphore::Semaphore(int initial) : impl_(std::make_unique<Impl>())
{
    impl_->count = initial > 0 ? initial : 0;
}

Semaphore::~Semaphore() = default;

void Semaphore::Release(int n)
{
    if (n <= 0) return;
    // Notify under the lock: a woken waiter may destroy the semaphore as soon as it can.
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->count += n;
    if (n == 1)
        impl_->cv.notify_one();
    else
        impl_->cv.notify_all();
}

void Semaphore::Wait()
{
    std::unique_lock<std::mutex> lock(impl_->mutex);
    impl_->cv.wait(lock, [this] { return impl_->count > 0; });
    --impl_->count;
}

bool Semaphore::WaitFor(double seconds)
{
    std::unique_lock<std::mutex> lock(impl_->mutex);
    if (!WaitWithTimeout(impl_->cv, lock, seconds, [this] { return impl_->count > 0; }))
        return false;
    --impl_->count;
    return true;
}

bool Semaphore::TryWait()
{
    return WaitFor(0);
}

// ==== Event ====

struct Event::Impl {
    mutable std::mutex mutex;
    std::condition_variable cv;
    bool manualReset = false;
    bool set = false;
};

Event::Event(bool manualReset, bool initiallySet) : impl_(std::make_unique<Impl>())
{
    impl_->manualReset = manualReset;
    impl_->set = initiallySet;
}

Event::~Event() = default;

void Event::Set()
{
    // Notify under the lock: a woken waiter may destroy the event as soon as it can.
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->set = true;
    // A waiter of an auto-reset event consumes the signal, so waking one is enough.
    if (impl_->manualReset)
        impl_->cv.notify_all();
    else
        impl_->cv.notify_one();
}

void Event::Reset()
{
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->set = false;
}

void Event::Wait()
{
    std::unique_lock<std::mutex> lock(impl_->mutex);
    impl_->cv.wait(lock, [this] { return impl_->set; });
    if (!impl_->manualReset) impl_->set = false;
}

bool Event::WaitFor(double seconds)
{
    std::unique_lock<std::mutex> lock(impl_->mutex);
    if (!WaitWithTimeout(impl_->cv, lock, seconds, [this] { return impl_->set; })) return false;
    if (!impl_->manualReset) impl_->set = false;
    return true;
}

bool Event::IsSet() const
{
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->set;
}

} // namespace platform
