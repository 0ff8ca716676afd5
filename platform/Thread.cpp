#include "platform/Thread.h"

#include <atomic>
#include <cerrno>
#include <sched.h>
#include <sys/resource.h>
#include <thread>
#include <time.h>
#include <unistd.h>
#include <utility>

namespace platform {

namespace {

std::atomic<ThreadId> g_nextId{1};
std::atomic<unsigned long long> g_started{0};
thread_local ThreadId t_id = 0;

ThreadId NewId()
{
    return g_nextId.fetch_add(1);
}

// The main thread's nice value, taken at start-up, so a thread started with
// Normal priority from a lowered thread does not inherit the lowered value.
const int g_baseNice = [] {
    errno = 0;
    int n = getpriority(PRIO_PROCESS, 0);
    return errno == 0 ? n : 0;
}();

int NiceOffset(Thread::Priority p)
{
    switch (p) {
    case Thread::Priority::Lowest: return 10;
    case Thread::Priority::BelowNormal: return 5;
    case Thread::Priority::Normal: return 0;
    case Thread::Priority::AboveNormal: return -5;
    case Thread::Priority::Highest: return -10;
    case Thread::Priority::TimeCritical: return -15;
    }
    return 0;
}

// Linux keeps a nice value per thread; raising one needs privileges, so failure is normal.
void ApplyPriority(Thread::Priority p)
{
    int target = g_baseNice + NiceOffset(p);
    target = target < -20 ? -20 : (target > 19 ? 19 : target);
    pid_t tid = static_cast<pid_t>(gettid());
    errno = 0;
    int now = getpriority(PRIO_PROCESS, static_cast<id_t>(tid));
    if (errno == 0 && now == target) return;
    setpriority(PRIO_PROCESS, static_cast<id_t>(tid), target);
}

} // namespace

ThreadId CurrentThreadId()
{
    if (t_id == 0) t_id = NewId();
    return t_id;
}

unsigned long long StartedThreadCount()
{
    return g_started.load(std::memory_order_relaxed);
}

void YieldThread()
{
    sched_yield();
}

void SleepMs(unsigned ms)
{
    timespec ts{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

unsigned HardwareThreadCount()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof(set), &set) == 0) {
        int n = CPU_COUNT(&set);
        if (n > 0) return static_cast<unsigned>(n);
    }
    long n = sysconf(_SC_NPROCESSORS_ONLN);
    return n > 0 ? static_cast<unsigned>(n) : 1u;
}

// What the running thread shares with its Thread object; the thread keeps its
// own reference, so a Thread destroyed from inside its function leaves it valid.
struct ThreadState {
    std::atomic<bool> ready{false};   // Start has finished filling in the Thread
    std::atomic<bool> running{false};
    std::exception_ptr exception; // written before running drops to false
};

struct Thread::Impl {
    std::thread thread;
    std::shared_ptr<ThreadState> state;
    ThreadId id = 0;
};

Thread::Thread() : impl_(std::make_unique<Impl>()) {}

Thread::~Thread()
{
    if (!impl_) return;
    if (impl_->thread.joinable()) {
        if (IsCurrent())
            impl_->thread.detach();
        else
            impl_->thread.join();
    }
}

// A moved-from Thread has no Impl and behaves as one never started.
Thread::Thread(Thread&& other) noexcept : impl_(std::move(other.impl_)) {}

Thread& Thread::operator=(Thread&& other)
{
    if (this != &other) {
        Thread old(std::move(*this));
        impl_ = std::move(other.impl_);
    }
    return *this;
}

bool Thread::Start(std::function<void()> fn, Priority priority)
{
    if (!fn || IsRunning()) return false;
    if (!impl_) impl_ = std::make_unique<Impl>();
    Join(); // a finished earlier run
    if (impl_->thread.joinable()) return false;

    auto state = std::make_shared<ThreadState>();
    ThreadId id = NewId();
    state->running.store(true);
    try {
        impl_->thread = std::thread([state, id, priority, fn = std::move(fn)]() mutable {
            t_id = id;
            ApplyPriority(priority);
            // fn may join or destroy its own Thread at once; it must find it complete.
            state->ready.wait(false);
            try {
                fn();
            } catch (...) {
                state->exception = std::current_exception();
            }
            fn = nullptr; // what it captured goes before the thread counts as ended
            state->running.store(false, std::memory_order_release);
        });
    } catch (...) {
        return false;
    }
    g_started.fetch_add(1, std::memory_order_relaxed);
    impl_->state = state;
    impl_->id = id;
    state->ready.store(true);
    state->ready.notify_one();
    return true;
}

void Thread::Join()
{
    if (!impl_ || !impl_->thread.joinable() || IsCurrent()) return;
    impl_->thread.join();
}

bool Thread::IsRunning() const
{
    return impl_ && impl_->state && impl_->state->running.load(std::memory_order_acquire);
}

ThreadId Thread::GetId() const
{
    return impl_ ? impl_->id : 0;
}

bool Thread::IsCurrent() const
{
    return impl_ && impl_->id != 0 && impl_->id == CurrentThreadId();
}

std::exception_ptr Thread::TakeException()
{
    if (!impl_ || !impl_->state || impl_->state->running.load(std::memory_order_acquire)) return nullptr;
    return std::exchange(impl_->state->exception, nullptr);
}

} // namespace platform
