#pragma once
// Locks and signals with the semantics the program's design expects:
// re-entrant critical sections, counting semaphores, manual- and auto-reset events.
#include <memory>

namespace platform {

// A lock that the holding thread may enter again; each Enter needs its Leave.
// Cheap enough to keep one per image row.
class CriticalSection {
public:
    CriticalSection();
    ~CriticalSection();
    CriticalSection(const CriticalSection&) = delete;
    CriticalSection& operator=(const CriticalSection&) = delete;

    void Enter();
    bool TryEnter();
    // Leaving a section this thread does not hold is ignored.
    void Leave();

private:
    // A recursive pthread mutex lives here; Sync.cpp checks that it fits.
    alignas(8) unsigned char storage_[64];
};

// Holds a critical section for the life of a scope.
class CriticalSectionLock {
public:
    explicit CriticalSectionLock(CriticalSection& section) : section_(section) { section_.Enter(); }
    ~CriticalSectionLock() { section_.Leave(); }
    CriticalSectionLock(const CriticalSectionLock&) = delete;
    CriticalSectionLock& operator=(const CriticalSectionLock&) = delete;

private:
    CriticalSection& section_;
};

class Semaphore {
public:
    explicit Semaphore(int initial = 0);
    ~Semaphore();
    Semaphore(const Semaphore&) = delete;
    Semaphore& operator=(const Semaphore&) = delete;

    // Adds n to the count (n <= 0 does nothing), waking up to n waiters.
    void Release(int n = 1);
    void Wait();
    // Waits at most the given time; false on time-out. Zero or less just tries.
    bool WaitFor(double seconds);
    bool TryWait();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// A manual-reset event stays set, releasing every waiter, until Reset; an
// auto-reset event releases exactly one waiter and resets itself.
class Event {
public:
    Event(bool manualReset, bool initiallySet);
    ~Event();
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;

    void Set();
    void Reset();
    void Wait();
    // Waits at most the given time; false on time-out. Zero or less just tests.
    bool WaitFor(double seconds);
    // Looks without consuming the signal of an auto-reset event.
    bool IsSet() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace platform
