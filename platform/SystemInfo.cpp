/*
 * Answers two kinds of question: whether kernel and build are 64-bit, and how much memory may be
 * counted on. The kernel check feeds names from procfs, then uname, through one table of
 * architectures. The memory figure comes from sysconf unless an atomic override, shared by all
 * threads, is set.
 */
#include "platform/SystemInfo.h"

#include <atomic>
#include <cstddef>
#include <fstream>
#include <limits>
#include <sys/utsname.h>
#include <unistd.h>

namespace platform {

bool IsMachine64Bit(const std::string& machine)
{
    static const char* const exact[] = {"x86_64", "amd64", "aarch64", "aarch64_be", "arm64",
                                        "s390x", "ia64", "alpha"};
    static const char* const prefixes[] = {"ppc64", "riscv64", "mips64", "sparc64",
                                           "loongarch64", "parisc64"};
    for (const char* m : exact)
        if (machine == m) return true;
    // Prefixes cover variants by byte order or revision: "ppc64le" matches "ppc64", while plain
    // "ppc" matches nothing.
    for (const char* p : prefixes)
        if (machine.rfind(p, 0) == 0) return true;
    return false;
}

bool Is64BitSystem()
{
    // uname answers "i686" to a 32-bit persona (linux32) on a 64-bit kernel;
    // kernel.arch, where the kernel has it, tells the truth regardless.
    std::ifstream arch("/proc/sys/kernel/arch");
    std::string machine;
    if (arch && std::getline(arch, machine) && IsMachine64Bit(machine)) return true;
    utsname u{};
    return uname(&u) == 0 && IsMachine64Bit(u.machine);
}

bool Is64BitProcess()
{
    return sizeof(void*) == 8;
}

namespace {

std::atomic<uint64_t> MachineMemoryOverride{0};

} // namespace

uint64_t MachineMemoryBytes()
{
    // Zero means no override, so storing 0 brings the measured value back.
    if (const uint64_t set = MachineMemoryOverride.load()) return set;
    constexpr uint64_t addressable = std::numeric_limits<size_t>::max();
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGESIZE);
    if (pages <= 0 || pageSize <= 0) return addressable;
    // Widened before multiplying, since a 32-bit long would overflow: 2097152 pages of 4096 bytes
    // make 8589934592.
    const uint64_t bytes = uint64_t(pages) * uint64_t(pageSize);
    return bytes < addressable ? bytes : addressable;
}

void SetMachineMemoryBytes(uint64_t bytes)
{
    MachineMemoryOverride.store(bytes);
}

} // namespace platform
