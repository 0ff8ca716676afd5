#pragma once
// Checks, on the user's machine and before the engine starts, the few assumptions the fast
// code rests on: the allocator's alignment, the pool's parallel fill, the processor's
// reciprocal square root estimate and sign handling, and whether the tablet driver can be
// loaded without bringing a process down (tried in a child process first).
#include <string>

// The message of a failing alignment or parallel-fill test.
extern std::string SelfTestFailureText;

// The argument that makes the program the tablet-driver test child.
constexpr const char* TabletTestArgument = "TEST_TABLET_DRIVERS";
// How long the child may take before it counts as hung.
constexpr int TabletTestTimeoutMs = 20000;

// Init, then the tests; false (after an "Error..." box with SelfTestFailureText) ends the
// start.
bool RunSelfTests();
// The tests in order; the result is the alignment and parallel-fill tests'. Fatal
// failures end the process with exit code 1 (through TWEMSystem's quit, which tests
// replace).
bool RunBuiltInTests();

// The data folder's Tests/Sample.crz inflated into a private temporary file, removed
// again; true when it inflated. A missing sample is no failure.
bool TestCompressedInput();
// estimate: the reciprocal square root under test (the processor's by default).
void TestInverseSquareRoot(float (*estimate)(float) = nullptr);
void TestAbsoluteValue();
// The child (first argument exactly TabletTestArgument) loads the driver and ends with 0;
// the parent starts Arguments[0] as that child and switches tablet use off unless it
// ended with 0 in time. True when tablet use stays on.
bool TestTabletDrivers(int timeoutMs = TabletTestTimeoutMs);
bool TestAllocationAlignment();
bool TestParallelFill();
