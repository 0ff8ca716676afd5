#pragma once
// Broken assumptions are reported with one call, ThrowError, whose text names the failing
// function ("Wrong type in KVX_DepthBuffer::GetData()"). It unwinds to the nearest guard
// (event pump, host callback, widget input, engine start), which reports it with
// ReportException and carries on. FatalError ends the program instead.
#include "foundation/PrintfFormat.h"

#include <cstddef>

using TWEMErrorHook = void (*)(const char* text);
using TWEMExitFn = void (*)(int code);

// At most 999 characters of text survive, in the box, the hook and the exception alike.
constexpr size_t MaxErrorTextLength = 999;

// On the GUI thread: shows the text in the "Error..." box, calls the error hook, then
// throws std::logic_error with the text. On any other thread it only throws: the job's
// owner catches the exception and reports it on the GUI thread.
[[noreturn]] void ThrowError(const char* format, ...) TWEM_PRINTF(1, 2);
// While one lives on the calling thread, ThrowError there only throws: no box, no hook. A
// file reader holds one so that bad data reaches the user as one error naming the file
// and line, not as an internal error with its skip-or-exit prompt.
class TWEMFileErrorScope {
public:
    TWEMFileErrorScope();
    ~TWEMFileErrorScope();
    TWEMFileErrorScope(const TWEMFileErrorScope&) = delete;
    TWEMFileErrorScope& operator=(const TWEMFileErrorScope&) = delete;
};

// Null removes the hook.
void SetErrorHook(TWEMErrorHook hook);
// Shows "<message> <functionName>" in the "Message..." box.
void ReportException(const char* message, const char* functionName);
// Inside a catch block: reports the exception being handled as the engine's guards do,
// "Bad memory allocation", a standard exception's own text, or "Unknown exception,
// probably and access violation".
void ReportCaughtException(const char* functionName);
// Writes the text to stderr (no box) and ends the process with exit code 1.
[[noreturn]] void FatalError(const char* format, ...) TWEM_PRINTF(1, 2);
// Tests replace the exit; null restores std::exit. A replacement must not return
// (tests throw); if it does, the process ends anyway.
void SetFatalExitFunction(TWEMExitFn exitFn);

// True while a box or dialog of the message centre is open.
bool IsModalDialogOpen();

// Brackets every box and dialog: marks a dialog open and calls the before-dialog hook;
// on leaving, also by an exception, calls the after-dialog hook and clears the mark.
class TWEMModalScope {
public:
    TWEMModalScope(void (*beforeDialogHook)(), void (*afterDialogHook)());
    ~TWEMModalScope();
    TWEMModalScope(const TWEMModalScope&) = delete;
    TWEMModalScope& operator=(const TWEMModalScope&) = delete;

private:
    void (*AfterDialogHook)();
};
