#pragma once
// Questions about the machine the program runs on.
#include <string>

namespace platform {

// True when the kernel is 64-bit, also when asked from a 32-bit build.
bool Is64BitSystem();
// True when this program itself is a 64-bit build.
bool Is64BitProcess();
// True when a kernel machine name (as uname reports it) is a 64-bit architecture.
bool IsMachine64Bit(const std::string& machine);

} // namespace platform
