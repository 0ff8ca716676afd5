#pragma once
// The lock of image maps and materials. A thread that already holds it may "lock" it
// again without effect, and only the outermost holder unlocks, so functions that lock
// an image can call each other freely. It is not a counting lock:
//
//     bool held = lock.TryLock();
//     ... work ...
//     if (held) lock.Unlock();
//
// or hold a TWEMRecursiveLockScope.
#include "platform/Sync.h"
#include "platform/Thread.h"

#include <atomic>

class TWEMRecursiveLock {
public:
    TWEMRecursiveLock() = default;
    TWEMRecursiveLock(const TWEMRecursiveLock&) = delete;
    TWEMRecursiveLock& operator=(const TWEMRecursiveLock&) = delete;

    // False at once when the calling thread already holds the lock (nothing taken).
    // Otherwise waits while another thread holds it, takes it and answers true.
    bool TryLock();
    // Releases the lock; ignored unless the calling thread holds it.
    void Unlock();
    bool IsHeldByCurrentThread() const;

private:
    platform::CriticalSection Main;
    // The holder's id, 0 when free. Only the holder ever finds its own id here.
    std::atomic<platform::ThreadId> Owner{0};
};

// Takes the lock for a scope unless this thread holds it already.
class TWEMRecursiveLockScope {
public:
    explicit TWEMRecursiveLockScope(TWEMRecursiveLock& lock) : Lock(lock), Held(lock.TryLock()) {}
    ~TWEMRecursiveLockScope()
    {
        if (Held) Lock.Unlock();
    }
    TWEMRecursiveLockScope(const TWEMRecursiveLockScope&) = delete;
    TWEMRecursiveLockScope& operator=(const TWEMRecursiveLockScope&) = delete;
    bool TookLock() const { return Held; }

private:
    TWEMRecursiveLock& Lock;
    bool Held;
};
