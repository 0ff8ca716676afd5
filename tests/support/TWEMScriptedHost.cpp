/*
 * Plays the user's and the desktop's part from a script: a test fills the queues, then the code
 * under test asks, and each dialog takes the oldest answer of its own kind. The kinds have
 * separate queues, so nothing checks the order between, say, a box and a file dialog. Requests are
 * recorded first, so one that then fails is on record too. ScriptLock guards the queues, the
 * clipboard and the two fixed results.
 */
#include "tests/support/TWEMScriptedHost.h"

void TWEMScriptedHost::QueueBoxAnswer(TWEMBoxAnswer answer)
{
    std::lock_guard<std::mutex> hold(ScriptLock);
    BoxAnswers.push_back(answer);
}

void TWEMScriptedHost::QueueFileDialogAnswer(const std::string& chosenPath)
{
    std::lock_guard<std::mutex> hold(ScriptLock);
    FileAnswers.push_back({true, chosenPath});
}

// A cancel takes its place in the queue like a chosen path: path, cancel, path are handed out in
// that order.
void TWEMScriptedHost::QueueFileDialogCancel()
{
    std::lock_guard<std::mutex> hold(ScriptLock);
    FileAnswers.push_back({false, std::string()});
}

void TWEMScriptedHost::QueueTextAnswer(const std::string& text)
{
    std::lock_guard<std::mutex> hold(ScriptLock);
    TextAnswers.push_back({true, text});
}

void TWEMScriptedHost::QueueTextCancel()
{
    std::lock_guard<std::mutex> hold(ScriptLock);
    TextAnswers.push_back({false, std::string()});
}

void TWEMScriptedHost::QueueColourAnswer(const TWEMColour8& chosen)
{
    std::lock_guard<std::mutex> hold(ScriptLock);
    ColourAnswers.push_back({true, chosen});
}

void TWEMScriptedHost::QueueColourCancel()
{
    std::lock_guard<std::mutex> hold(ScriptLock);
    ColourAnswers.push_back({false, TWEMColour8{}});
}

// Zero at the end of a test means every scripted answer was asked for.
size_t TWEMScriptedHost::PendingAnswers() const
{
    std::lock_guard<std::mutex> hold(ScriptLock);
    return BoxAnswers.size() + FileAnswers.size() + TextAnswers.size() + ColourAnswers.size();
}

// The text is stored even when the clipboard is made unavailable; GetClipboard still returns it,
// GetClipboardText does not.
void TWEMScriptedHost::SetClipboard(bool available, const std::string& text)
{
    std::lock_guard<std::mutex> hold(ScriptLock);
    ClipboardAvailable = available;
    Clipboard = text;
}

std::string TWEMScriptedHost::GetClipboard() const
{
    std::lock_guard<std::mutex> hold(ScriptLock);
    return Clipboard;
}

void TWEMScriptedHost::SetStartProgramResult(bool result)
{
    std::lock_guard<std::mutex> hold(ScriptLock);
    StartProgramResult = result;
}

void TWEMScriptedHost::SetOpenURLResult(bool result)
{
    std::lock_guard<std::mutex> hold(ScriptLock);
    OpenURLResult = result;
}

TWEMBoxAnswer TWEMScriptedHost::ShowBox(const TWEMBoxRequest& request)
{
    RecordBox(request);
    // The hook runs before ScriptLock is taken, because the mutex is not recursive and a hook that
    // queues an answer would block on it. An answer queued there can serve this same box; if the
    // hook throws, no answer is used up.
    if (OnBox) OnBox(request);
    std::lock_guard<std::mutex> hold(ScriptLock);
    if (BoxAnswers.empty()) return TWEMBoxAnswer::Closed;
    TWEMBoxAnswer answer = BoxAnswers.front();
    BoxAnswers.pop_front();
    return answer;
}

bool TWEMScriptedHost::FileDialog(const TWEMFileDialogRequest& request, std::string& chosenPath)
{
    RecordFileDialog(request);
    std::lock_guard<std::mutex> hold(ScriptLock);
    if (FileAnswers.empty()) return false;
    FileAnswer answer = FileAnswers.front();
    FileAnswers.pop_front();
    // A cancel is used up as well, but the caller's path keeps its old value, as it does with an
    // empty queue.
    if (answer.Ok) chosenPath = answer.Path;
    return answer.Ok;
}

bool TWEMScriptedHost::AskText(const TWEMTextRequest& request, std::string& text)
{
    RecordTextRequest(request);
    std::lock_guard<std::mutex> hold(ScriptLock);
    if (TextAnswers.empty()) return false;
    FileAnswer answer = TextAnswers.front();
    TextAnswers.pop_front();
    if (answer.Ok) text = answer.Path;
    return answer.Ok;
}

bool TWEMScriptedHost::PickColour(const TWEMColour8& preset, TWEMColour8& chosen)
{
    RecordColourDialog(preset);
    std::lock_guard<std::mutex> hold(ScriptLock);
    if (ColourAnswers.empty()) return false;
    ColourAnswer answer = ColourAnswers.front();
    ColourAnswers.pop_front();
    if (answer.Ok) chosen = answer.Colour;
    return answer.Ok;
}

bool TWEMScriptedHost::GetClipboardText(std::string& text)
{
    RecordClipboardRead();
    std::lock_guard<std::mutex> hold(ScriptLock);
    // Unlike the dialogs, a failed read empties the caller's text.
    text = ClipboardAvailable ? Clipboard : std::string();
    return ClipboardAvailable;
}

bool TWEMScriptedHost::SetClipboardText(const std::string& text)
{
    RecordClipboardWrite(text);
    std::lock_guard<std::mutex> hold(ScriptLock);
    if (!ClipboardAvailable) return false;
    Clipboard = text;
    return true;
}

// Starts nothing: the arguments are recorded and the preset result, true unless changed, is
// returned.
bool TWEMScriptedHost::StartProgram(const std::vector<std::string>& argv)
{
    RecordProgramStart(argv);
    std::lock_guard<std::mutex> hold(ScriptLock);
    return StartProgramResult;
}

bool TWEMScriptedHost::OpenURL(const std::string& url)
{
    RecordURL(url);
    std::lock_guard<std::mutex> hold(ScriptLock);
    return OpenURLResult;
}
