/*
 * Pairs a critical section with its holder's id: the id is written after Main is entered and
 * zeroed before Main is left, so a thread reads its own id only while holding Main, and relaxed
 * access is enough.
 */
#include "foundation/TWEMRecursiveLock.h"

bool TWEMRecursiveLock::TryLock()
{
    const platform::ThreadId me = platform::CurrentThreadId();
    if (Owner.load(std::memory_order_relaxed) == me) return false;
    Main.Enter();
    Owner.store(me, std::memory_order_relaxed);
    return true;
}

void TWEMRecursiveLock::Unlock()
{
    const platform::ThreadId me = platform::CurrentThreadId();
    // A stray Unlock from another thread must not clear the holder's mark.
    if (Owner.load(std::memory_order_relaxed) != me) return;
    Owner.store(0, std::memory_order_relaxed);
    Main.Leave();
}

bool TWEMRecursiveLock::IsHeldByCurrentThread() const
{
    return Owner.load(std::memory_order_relaxed) == platform::CurrentThreadId();
}
