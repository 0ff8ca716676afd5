// Map of this file:
//   null host
//   system host
#include "host/TWEMHost.h"

#include "platform/Process.h"

namespace {

// Appends a copy of item; a list already holding MaxLogEntries loses its front entry first, so at
// 1000 entries the old index 1 becomes 0 and the new item lands at 999. It takes no lock itself:
// callers hold LogLock.
template <class T>
void PushCapped(std::vector<T>& list, const T& item)
{
    if (list.size() >= TWEMNullHost::MaxLogEntries) list.erase(list.begin());
    list.push_back(item);
}

} // namespace

TWEMHost::~TWEMHost() = default;

// ==== null host ====

TWEMBoxAnswer TWEMNullHost::ShowBox(const TWEMBoxRequest& request)
{
    // The Record methods lock LogLock themselves and release it on return. The mutex is not
    // recursive, so they must not be called with it already held.
    RecordBox(request);
    return TWEMBoxAnswer::Closed;
}

// The output string is unnamed because it is never written: the caller's path keeps its earlier
// value.
bool TWEMNullHost::FileDialog(const TWEMFileDialogRequest& request, std::string&)
{
    RecordFileDialog(request);
    return false;
}

bool TWEMNullHost::AskText(const TWEMTextRequest& request, std::string&)
{
    RecordTextRequest(request);
    return false;
}

bool TWEMNullHost::PickColour(const TWEMColour8& preset, TWEMColour8&)
{
    RecordColourDialog(preset);
    return false;
}

bool TWEMNullHost::GetClipboardText(std::string& text)
{
    RecordClipboardRead();
    // Emptied despite the failure, so a caller that ignores the result does not take old contents
    // for clipboard text.
    text.clear();
    return false;
}

bool TWEMNullHost::SetClipboardText(const std::string& text)
{
    RecordClipboardWrite(text);
    return false;
}

bool TWEMNullHost::StartProgram(const std::vector<std::string>& argv)
{
    RecordProgramStart(argv);
    return false;
}

bool TWEMNullHost::OpenURL(const std::string& url)
{
    RecordURL(url);
    return false;
}

void TWEMNullHost::Bell()
{
    RecordBell();
}

TWEMHostLog TWEMNullHost::GetLog() const
{
    // The returned copy is made before the lock is released, so later requests cannot change it.
    std::lock_guard<std::mutex> hold(LogLock);
    return Log;
}

void TWEMNullHost::ClearLog()
{
    std::lock_guard<std::mutex> hold(LogLock);
    // Assigning a fresh log resets the two counters along with the lists.
    Log = TWEMHostLog();
}

void TWEMNullHost::RecordBox(const TWEMBoxRequest& request)
{
    std::lock_guard<std::mutex> hold(LogLock);
    PushCapped(Log.Boxes, request);
}

void TWEMNullHost::RecordFileDialog(const TWEMFileDialogRequest& request)
{
    std::lock_guard<std::mutex> hold(LogLock);
    PushCapped(Log.FileDialogs, request);
}

void TWEMNullHost::RecordTextRequest(const TWEMTextRequest& request)
{
    std::lock_guard<std::mutex> hold(LogLock);
    PushCapped(Log.TextRequests, request);
}

void TWEMNullHost::RecordColourDialog(const TWEMColour8& preset)
{
    std::lock_guard<std::mutex> hold(LogLock);
    PushCapped(Log.ColourDialogs, preset);
}

void TWEMNullHost::RecordClipboardRead()
{
    std::lock_guard<std::mutex> hold(LogLock);
    // A plain count, not subject to the cap on the lists.
    ++Log.ClipboardReads;
}

void TWEMNullHost::RecordClipboardWrite(const std::string& text)
{
    std::lock_guard<std::mutex> hold(LogLock);
    PushCapped(Log.ClipboardWrites, text);
}

void TWEMNullHost::RecordProgramStart(const std::vector<std::string>& argv)
{
    std::lock_guard<std::mutex> hold(LogLock);
    // One entry is a whole argument list, so the cap counts starts, not arguments.
    PushCapped(Log.ProgramStarts, argv);
}

void TWEMNullHost::RecordURL(const std::string& url)
{
    std::lock_guard<std::mutex> hold(LogLock);
    PushCapped(Log.URLs, url);
}

void TWEMNullHost::RecordBell()
{
    std::lock_guard<std::mutex> hold(LogLock);
    ++Log.Bells;
}

// ==== system host ====

bool TWEMSystemHost::StartProgram(const std::vector<std::string>& argv)
{
    // Recorded first, so the log also holds starts that fail; LogLock is free again before the
    // platform call.
    RecordProgramStart(argv);
    return platform::StartProgram(argv);
}

bool TWEMSystemHost::OpenURL(const std::string& url)
{
    RecordURL(url);
    return platform::OpenURL(url);
}
