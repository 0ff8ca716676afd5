#pragma once
// The one services object through which the program talks to the user and the desktop
// without knowing either: text lines handed to sinks, modal boxes and dialogs shown by
// the host, the progress tick, key states, and the files, folders and arguments of the
// process. Reached through WEMSystem().
//
// Boxes and dialogs act on the GUI thread only; asked from another thread they show
// nothing and give their negative answer. The text-line functions may be called from
// any thread.
//
// Map of this file:
//   text lines
//   boxes
//   file dialogs
//   progress and state
//   host services
//   start-up
//   threads and host
#include "foundation/PrintfFormat.h"
#include "foundation/TWEMStopwatch.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class TWEMHost;

using TWEMTextSink = void (*)(const char* text);
using TWEMNumberedTextSink = void (*)(int32_t number, const char* text);
using TWEMHookFn = void (*)();
using TWEMQuitFn = void (*)(int code);

class TWEMSystem {
public:
    static constexpr size_t MaxTextLength = 999;      // status, warning, tool texts, boxes
    static constexpr size_t MaxLongTextLength = 9999; // details, numbered texts
    static constexpr int32_t MaxThreadCount = 32;

    // The creating thread is the GUI thread until SetGuiThread says otherwise.
    TWEMSystem();
    ~TWEMSystem();
    TWEMSystem(const TWEMSystem&) = delete;
    TWEMSystem& operator=(const TWEMSystem&) = delete;

    // ==== text lines ====
    void ShowStatus(const char* format, ...) TWEM_PRINTF(2, 3);
    // A text equal to the last status or warning (ignoring case) goes to the repeat sink.
    void ShowStatusIfNew(const char* format, ...) TWEM_PRINTF(2, 3);
    void ShowWarning(const char* format, ...) TWEM_PRINTF(2, 3);
    void ShowWarningIfNew(const char* format, ...) TWEM_PRINTF(2, 3);
    void ShowDetails(const char* format, ...) TWEM_PRINTF(2, 3);
    void ShowNumberedText(int32_t number, const char* format, ...) TWEM_PRINTF(3, 4);
    void ShowToolText(const char* format, ...) TWEM_PRINTF(2, 3);
    // The last text handed to the status or the warning sink.
    std::string GetLastStatus() const;
    // Empties the engine window's message list; nothing until a callback is installed.
    void ClearMessages();

    void SetStatusCallback(TWEMTextSink sink) { StatusSink = sink; }
    void SetWarningCallback(TWEMTextSink sink) { WarningSink = sink; }
    void SetWarningRepeatCallback(TWEMTextSink sink) { WarningRepeatSink = sink; }
    void SetStatusRepeatCallback(TWEMTextSink sink) { StatusRepeatSink = sink; }
    void SetDetailsCallback(TWEMTextSink sink) { DetailsSink = sink; }
    void SetNumberedTextCallback(TWEMNumberedTextSink sink) { NumberedTextSink = sink; }
    void SetToolTextCallback(TWEMTextSink sink) { ToolTextSink = sink; }
    void SetTickCallback(TWEMHookFn callback) { TickCallback = callback; }
    void SetClearMessagesCallback(TWEMHookFn callback) { ClearMessagesCallback = callback; }

    // ==== boxes ====
    void ShowError(const char* format, ...) TWEM_PRINTF(2, 3);   // "Error..."
    void ShowMessage(const char* format, ...) TWEM_PRINTF(2, 3); // "Message..."
    // Yes/No; defaultYes picks the default button. True for Yes.
    bool Confirm(bool defaultYes, const char* format, ...) TWEM_PRINTF(3, 4);
    bool ConfirmDefaultNo(const char* format, ...) TWEM_PRINTF(2, 3);
    bool ConfirmOkCancel(const char* format, ...) TWEM_PRINTF(2, 3);
    // 0 Yes, 1 No, 2 Cancel or closed.
    int AskYesNoCancel(const char* format, ...) TWEM_PRINTF(2, 3);
    // Red, green, blue in 0..1. Cancel leaves out untouched.
    bool PickColour(float out[3], const float in[3]);
    // A one-line text dialog starting with preset; true with the entered text on OK.
    bool AskText(const char* title, const std::string& preset, std::string& text);

    // ==== file dialogs (output emptied first; the folder follows the choice when asked) ====
    bool OpenFileDialog(std::string& path, std::string& folder, const char* typeDescription,
                        const char* extension, const char* defaultName, bool updateFolder);
    // The result always ends in "." + extension.
    bool SaveFileDialog(std::string& path, std::string& folder, const char* typeDescription,
                        const char* extension, const char* defaultName, bool updateFolder);
    bool OpenFileDialogSimple(std::string& path, std::string& folder, const char* wildcard,
                              const char* defaultName, bool updateFolder);
    bool SaveFileDialogSimple(std::string& path, std::string& folder, const char* wildcard,
                              const char* defaultName, bool updateFolder);

    // ==== progress and state ====
    void BeginBusy();
    void EndBusy();
    bool IsBusy() const { return Busy.load(); }
    // Calls the tick callback at most every 0.5 s inside a batch, on the GUI thread.
    void Tick();
    int32_t GetThreadCount() const { return ThreadCount.load(); }
    // Tests size the worker pool by hand; the value is clamped like the hardware's.
    void SetThreadCount(int32_t count) { ThreadCount.store(ClampThreadCount(count)); }
    static int32_t ClampThreadCount(long long hardwareThreads);
    void SetDrawing() { Drawing.store(true); }
    void ClearDrawing() { Drawing.store(false); }
    bool IsDrawing() const { return Drawing.load(); }

    // Modifier states mirrored by the application shell.
    void SetAltDown(unsigned char down) { AltDown.store(down != 0); }
    void SetControlDown(unsigned char down) { ControlDown.store(down != 0); }
    void SetShiftDown(unsigned char down) { ShiftDown.store(down != 0); }
    bool IsAltDown() const { return AltDown.load(); }
    bool IsControlDown() const { return ControlDown.load(); }
    bool IsShiftDown() const { return ShiftDown.load(); }
    // Live key states, not the mirrored ones.
    bool IsEscapeDown() const;
    bool IsAltKeyDown() const;
    bool IsControlKeyDown() const;
    bool IsShiftKeyDown() const;

    // ==== host services ====
    void MessageBeep();
    void SleepMs(unsigned milliseconds);
    // Output emptied; the text is cut to size - 1 characters. True when it is not empty.
    bool GetClipboardText(std::string& out, size_t size);
    bool SetClipboardText(const char* text);
    // Splits the command line (SplitCommandLine) and starts it without a shell, not waiting.
    bool RunProgram(const char* commandLine);
    // Starts argv[0] with the other entries as its arguments, as they are: no shell, no
    // splitting, no length limit. False for an empty vector or program name.
    bool RunProgram(const std::vector<std::string>& argv);
    // Web addresses only (http, https, mailto).
    bool OpenURL(const char* address);
    // Frees the arguments and ends the process with exit code 0.
    [[noreturn]] void QuitProgram();
    // The same with the given exit code, for ends that a caller must see as failures.
    [[noreturn]] void QuitProgram(int exitCode);
    // Tests replace the exit; null restores std::exit. A replacement must not return.
    void SetQuitFunction(TWEMQuitFn quit) { QuitFunction = quit; }

    // ==== start-up ====
    // DataRoot and the arguments.
    void Init();
    void FreeArguments();

    // ==== threads and host ====
    // Makes the calling thread the GUI thread.
    void SetGuiThread();
    bool IsGuiThread() const;
    // Not owned; null restores the null host.
    void SetHost(TWEMHost* host);
    TWEMHost& GetHost() const;

    // Set by the engine start; called around every box and dialog.
    TWEMHookFn BeforeDialogHook = nullptr;
    TWEMHookFn AfterDialogHook = nullptr;
    // Written by the engine window's mouse callbacks, read by tools.
    int32_t LastPointerX = -1;
    int32_t LastPointerY = -1;
    // Data root (ends in '/') and the arguments, set by Init.
    std::string DataRoot;
    int32_t ArgumentCount = 0;
    std::vector<std::string> Arguments;

private:
    void ShowLine(TWEMTextSink sink, TWEMTextSink repeatSink, bool onlyIfNew, const std::string& text);

    std::atomic<int32_t> ThreadCount{1};
    std::atomic<bool> AltDown{false};
    std::atomic<bool> ControlDown{false};
    std::atomic<bool> ShiftDown{false};
    std::atomic<bool> Busy{false};
    std::atomic<bool> Drawing{false};
    TWEMStopwatch ProgressWatch;
    std::string LastStatus; // guarded by a lock in the source
    std::atomic<TWEMHookFn> TickCallback{nullptr};
    std::atomic<TWEMHookFn> ClearMessagesCallback{nullptr};
    std::atomic<TWEMTextSink> StatusSink{nullptr};
    std::atomic<TWEMTextSink> WarningSink{nullptr};
    std::atomic<TWEMTextSink> WarningRepeatSink{nullptr};
    std::atomic<TWEMTextSink> StatusRepeatSink{nullptr};
    std::atomic<TWEMTextSink> DetailsSink{nullptr};
    std::atomic<TWEMNumberedTextSink> NumberedTextSink{nullptr};
    std::atomic<TWEMTextSink> ToolTextSink{nullptr};
    std::atomic<unsigned long long> GuiThread{0};
    std::atomic<TWEMHost*> Host{nullptr};
    TWEMQuitFn QuitFunction = nullptr;
};

// The one process-wide message centre.
TWEMSystem& WEMSystem();

// A command line as an argument vector: white space separates arguments, double quotes
// group (and are removed); "" gives an empty argument. Backslashes are plain characters.
std::vector<std::string> SplitCommandLine(std::string_view commandLine);
