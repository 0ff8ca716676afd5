/*
 * Runs the start-up tests in a fixed order and sends their failures down different routes. The
 * square root and absolute value tests quit through WEMSystem, while the tablet test shows an
 * error and switches tablet use off. The alignment and fill tests leave a text in
 * SelfTestFailureText and return false, and only they can make RunSelfTests fail.
 */
#include "core/SelfTests.h"

#include "foundation/FileServices.h"
#include "foundation/MemoryUtils.h"
#include "foundation/Random.h"
#include "foundation/TabletInput.h"
#include "foundation/TWEMLanguage.h"
#include "foundation/TWEMSystem.h"
#include "foundation/TWEMThreadCruncher.h"
#include "io/KVX_IOManager.h"
#include "platform/Process.h"
#include "platform/TempFiles.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <unistd.h>
#include <vector>

#if defined(__i386__) || defined(__x86_64__)
#include <xmmintrin.h>
#endif

std::string SelfTestFailureText;

namespace {

constexpr int TabletProblemTextID = 1676;
// A failure that must stop the program: the caller sees it as one.
constexpr int SelfTestFatalExitCode = 1;

#if defined(__i386__) || defined(__x86_64__)
// The target attribute permits SSE in this one function even when a 32-bit build is compiled
// without it.
__attribute__((target("sse"))) float ProcessorReciprocalSqrt(float x)
{
    return _mm_cvtss_f32(_mm_rsqrt_ss(_mm_set_ss(x)));
}
#else
float ProcessorReciprocalSqrt(float x)
{
    return 1.0f / std::sqrt(x);
}
#endif

// The sign bit cleared, as the fast absolute value does it.
float ClearSignBit(float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    // Bit 31 is the sign of an IEEE float: -2.0f is 0xC0000000 and becomes 0x40000000, which is
    // 2.0f. The exponent and fraction bits stay as they are.
    bits &= 0x7fffffffu;
    std::memcpy(&value, &bits, sizeof bits);
    return value;
}

double ClearSignBit(double value)
{
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    bits &= 0x7fffffffffffffffull;
    std::memcpy(&value, &bits, sizeof bits);
    return value;
}

} // namespace

bool TestCompressedInput()
{
    const std::string sample = WEMSystem().DataRoot + "Tests/Sample.crz";
    if (!FileExists(sample)) return false;
    std::string inflated;
    // The unzip works by path, so only the name is kept and the descriptor is closed at once.
    const int fd = platform::CreateTempFile("sample", "cr2", inflated);
    if (fd < 0) return false;
    ::close(fd);
    const bool done = KVX_IOManager::UnzipFileToFile(sample, inflated);
    // Runs after a failed unzip too, so no temporary file is left for either result.
    DeleteFileOrRecycle(inflated, false);
    return done;
}

void TestInverseSquareRoot(float (*estimate)(float))
{
    if (!estimate) estimate = ProcessorReciprocalSqrt;
    constexpr size_t count = 1000000;
    std::vector<float> values(count);
    // The 0.1 offset keeps x away from zero, where the reciprocal would be infinite. A draw of
    // 2500 gives about 25.1.
    for (float& x : values) x = float(RandomBelow(10000)) * 0.01f + 0.1f;
    for (const float x : values) {
        const float a = estimate(x);
        const float b = 1.0f / std::sqrt(x);
        // Dividing by the sum makes the limit about 0.2 percent of the value. For x = 4, b is 0.5:
        // an estimate of 0.5005 gives about 0.0005 and passes, 0.502 gives about 0.002 and fails.
        // The negated comparison also makes a NaN fail.
        if (!(std::fabs(a - b) / std::fabs(a + b) <= 0.001f)) {
            WEMSystem().ShowMessage("Inverse square root clamp test failed. Values not equal x = %.4f, a = %.4f, b = %.4f",
                                    double(x), double(a), double(b));
            WEMSystem().QuitProgram(SelfTestFatalExitCode);
        }
    }
}

void TestAbsoluteValue()
{
    // volatile: the check is of the operation at run time, not of the compiler's folding.
    volatile float f = -1.2345e25f;
    volatile double d = -1.2345e60;
    if (ClearSignBit(float(f)) < 0.0f) {
        WEMSystem().ShowError(" WEMabs test failed for %s", "float_value");
        WEMSystem().QuitProgram(SelfTestFatalExitCode);
    }
    if (ClearSignBit(double(d)) < 0.0) {
        WEMSystem().ShowError(" WEMabs test failed for %s", "double_value");
        WEMSystem().QuitProgram(SelfTestFatalExitCode);
    }
}

bool TestTabletDrivers(int timeoutMs)
{
    TWEMSystem& system = WEMSystem();
    // This branch is the child's: a driver that crashes takes down only this process, and the
    // parent sees no zero exit code.
    if (system.Arguments.size() > 1 && system.Arguments[1] == TabletTestArgument) {
        LoadWintab();
        system.QuitProgram(0);
    }
    // Starts at -1, so a run that never sets it cannot look like success.
    int exitCode = -1;
    // The order matters: Arguments[0] is read only once the list is known to hold something, and
    // exitCode counts only after the child has ended.
    const bool passed = !system.Arguments.empty() &&
                        platform::RunProgramWithin({system.Arguments[0], TabletTestArgument}, timeoutMs, &exitCode) == platform::ProgramRun::Ended &&
                        exitCode == 0;
    if (passed) return true;
    system.ShowError("%s", UIText(TabletProblemTextID));
    SetTabletEnabled(false);
    return false;
}

bool TestAllocationAlignment()
{
    for (int i = 0; i < 10; ++i) {
        // The added 1 keeps the request from being zero bytes, for which an allocator may return
        // null.
        void* block = MemAlloc(size_t(RandomBelow(10000)) + 1);
        const bool aligned = reinterpret_cast<uintptr_t>(block) % 8 == 0;
        MemFree(block);
        if (!aligned) {
            SelfTestFailureText = "Pointer not double word aligned";
            return false;
        }
    }
    return true;
}

bool TestParallelFill()
{
    CreateThreadCruncher();
    constexpr size_t count = 2097152;
    std::vector<float> values(count);
    // Fills indices 1 to 2097150. The two ends get -1 on the next line, so each index has a known
    // expected value.
    ParallelFillFloat(values.data() + 1, 69.0f, count - 2);
    values.front() = values.back() = -1.0f;
    for (size_t i = 0; i < count; ++i) {
        const bool end = i == 0 || i == count - 1;
        // Neighbouring floats near 69 lie about 0.0000076 apart, so this tolerance amounts to
        // exact equality.
        if (std::fabs(values[i] - (end ? -1.0f : 69.0f)) > 1e-30f) {
            char text[96];
            if (end) std::snprintf(text, sizeof text, "memset_float_Multithread failed at end point i = %d", int(i));
            else std::snprintf(text, sizeof text, "memset_float_Multithread failed at point i = %d", int(i));
            SelfTestFailureText = text;
            return false;
        }
    }
    return true;
}

bool RunBuiltInTests()
{
    TestCompressedInput();
    TestInverseSquareRoot();
    TestAbsoluteValue();
    TestTabletDrivers();
    // The fill test runs only if alignment passed, so SelfTestFailureText describes the first
    // failure.
    return TestAllocationAlignment() && TestParallelFill();
}

bool RunSelfTests()
{
    // Comes first because the tests use WEMSystem's DataRoot, Arguments and message boxes.
    WEMSystem().Init();
    if (RunBuiltInTests()) return true;
    WEMSystem().ShowError("%s", SelfTestFailureText.c_str());
    return false;
}
