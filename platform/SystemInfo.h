#pragma once
// Questions about the machine the program runs on.
#include <cstdint>
#include <string>

namespace platform {

// True when the kernel is 64-bit, also when asked from a 32-bit build.
bool Is64BitSystem();
// True when this program itself is a 64-bit build.
bool Is64BitProcess();
// True when a kernel machine name (as uname reports it) is a 64-bit architecture.
bool IsMachine64Bit(const std::string& machine);

// Bytes of memory the machine has, no more than this build can address; the largest
// value when the system does not say. Tests and fuzz targets may set the answer (0 gives
// the machine's own again).
uint64_t MachineMemoryBytes();
void SetMachineMemoryBytes(uint64_t bytes);

} // namespace platform
