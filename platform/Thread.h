#pragma once
// Threads with priorities and joins that are safe to call from the thread itself.
#include <exception>
#include <functional>
#include <memory>

namespace platform {

// Unique for the life of the process (never reused), never 0.
using ThreadId = unsigned long long;

ThreadId CurrentThreadId();
void YieldThread();
void SleepMs(unsigned ms);
// Processors this process may run on; at least 1.
unsigned HardwareThreadCount();
// Threads Thread::Start has started since the process began.
unsigned long long StartedThreadCount();

class Thread {
public:
    enum class Priority { Lowest, BelowNormal, Normal, AboveNormal, Highest, TimeCritical };

    Thread();
    // Joins, except when destroyed from its own thread: then the thread is detached.
    ~Thread();
    Thread(Thread&& other) noexcept;
    Thread& operator=(Thread&& other); // joins the thread this one held
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    // Runs fn on a new thread. The priority is a hint the system may refuse.
    // False when the thread could not be created or this one still runs.
    bool Start(std::function<void()> fn, Priority priority = Priority::Normal);
    // Waits for the thread to end. Does nothing when not started, already
    // joined, or called from the thread itself.
    void Join();
    // Started and its function has not yet returned.
    bool IsRunning() const;
    // 0 when never started.
    ThreadId GetId() const;
    // True when called from this thread.
    bool IsCurrent() const;
    // An exception that escaped the function, handed over once (null if none
    // or while the thread still runs).
    std::exception_ptr TakeException();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace platform
