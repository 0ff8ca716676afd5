#pragma once
// The empty operation: a clean-up callback that has nothing to clean up, and the body of
// operations that a class answers with no effect.
inline void DoNothing() {}
inline void DoNothing(void*) {}
