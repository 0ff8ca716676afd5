#include "foundation/ErrorReporting.h"

#include "foundation/TWEMSystem.h"
#include "foundation/TWEMThingy.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <new>
#include <stdexcept>
#include <string>

namespace {

std::atomic<TWEMErrorHook> ErrorHook{nullptr};
std::atomic<TWEMExitFn> FatalExit{nullptr};
// A depth rather than a flag, so a dialog opened from inside another one does not
// clear the mark while the outer one is still open.
std::atomic<int> ModalDepth{0};
thread_local int FileErrorScopeDepth = 0;

void DefaultExit(int code)
{
    std::exit(code);
}

} // namespace

void ThrowError(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::string text = FormatLimitedArgs(MaxErrorTextLength, format, args);
    va_end(args);

    TWEMSystem& system = WEMSystem();
    // Off the GUI thread the box would be refused and the hook's prompt would count as
    // Cancel, ending the program: the owner of the job reports the error instead.
    if (system.IsGuiThread() && FileErrorScopeDepth == 0) {
        system.ShowError("%s", text.c_str());
        if (TWEMErrorHook hook = ErrorHook.load()) hook(text.c_str());
    }
    throw std::logic_error(text);
}

TWEMFileErrorScope::TWEMFileErrorScope()
{
    ++FileErrorScopeDepth;
}

TWEMFileErrorScope::~TWEMFileErrorScope()
{
    --FileErrorScopeDepth;
}

void SetErrorHook(TWEMErrorHook hook)
{
    ErrorHook.store(hook);
}

void ReportException(const char* message, const char* functionName)
{
    WEMSystem().ShowMessage("%s %s", message ? message : "", functionName ? functionName : "");
}

void ReportCaughtException(const char* functionName)
{
    try {
        throw;
    } catch (const std::bad_alloc&) {
        ReportException("Bad memory allocation", functionName);
    } catch (const std::exception& e) {
        ReportException(e.what(), functionName);
    } catch (...) {
        ReportException("Unknown exception, probably and access violation", functionName);
    }
}

void FatalError(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::string text = FormatLimitedArgs(MaxErrorTextLength, format, args);
    va_end(args);

    std::fprintf(stderr, "%s\n", text.c_str());
    std::fflush(stderr);
    TWEMExitFn exitFn = FatalExit.load();
    (exitFn ? exitFn : DefaultExit)(1);
    std::_Exit(1);
}

void SetFatalExitFunction(TWEMExitFn exitFn)
{
    FatalExit.store(exitFn);
}

bool IsModalDialogOpen()
{
    return ModalDepth.load() > 0;
}

TWEMModalScope::TWEMModalScope(void (*beforeDialogHook)(), void (*afterDialogHook)())
    : AfterDialogHook(afterDialogHook)
{
    ModalDepth.fetch_add(1);
    if (beforeDialogHook) {
        try {
            beforeDialogHook();
        } catch (...) {
            ModalDepth.fetch_sub(1);
            throw;
        }
    }
}

TWEMModalScope::~TWEMModalScope()
{
    // A destructor cannot pass an exception on (it may run during unwinding), and the
    // mark must be cleared whatever the hook does.
    if (AfterDialogHook) {
        try {
            AfterDialogHook();
        } catch (...) {
        }
    }
    ModalDepth.fetch_sub(1);
}
