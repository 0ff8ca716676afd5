// Map of this file:
//   text lines
//   boxes
//   file dialogs
//   progress and state
//   host services
//   start-up, threads and host
//   command lines
#include "foundation/TWEMSystem.h"

#include "foundation/ErrorReporting.h"
#include "foundation/FileServices.h"
#include "foundation/StringUtils.h"
#include "foundation/TWEMThingy.h"
#include "host/TWEMHost.h"
#include "platform/KeyStates.h"
#include "platform/Thread.h"

#include <cstdarg>
#include <cstdlib>
#include <mutex>

namespace {

// Guards LastStatus: status lines come from any thread.
std::mutex StatusLock;

TWEMNullHost& DefaultHost()
{
    // Never destroyed, so a late call during shutdown still finds it.
    static TWEMNullHost* host = new TWEMNullHost;
    return *host;
}

// Used by QuitProgram when no QuitFunction is set; std::exit still runs static destructors and
// atexit handlers.
void DefaultQuit(int code)
{
    std::exit(code);
}

TWEMBoxAnswer RunBox(TWEMSystem& system, const char* caption, std::string text, TWEMBoxButtons buttons,
                     TWEMBoxIcon icon, TWEMBoxAnswer defaultButton, bool centred = false)
{
    TWEMBoxRequest request;
    request.Caption = caption;
    request.Text = std::move(text);
    request.Buttons = buttons;
    request.Icon = icon;
    request.DefaultButton = defaultButton;
    request.Centred = centred;
    // The scope is made before the host is asked and ends after it has answered, so it spans the
    // whole time the box is up.
    TWEMModalScope scope(system.BeforeDialogHook, system.AfterDialogHook);
    return system.GetHost().ShowBox(request);
}

bool RunFileDialog(TWEMSystem& system, const TWEMFileDialogRequest& request, std::string& chosen)
{
    TWEMModalScope scope(system.BeforeDialogHook, system.AfterDialogHook);
    // A host that reports success but gives no path counts as cancelled.
    return system.GetHost().FileDialog(request, chosen) && !chosen.empty();
}

std::string WildcardOf(const char* extension)
{
    // "png" gives "*.png"; null or empty gives a pattern for all files.
    return extension && *extension ? std::string("*.") + extension : std::string("*.*");
}

// v * 255 truncated, kept to a byte.
int ColourToByte(float v)
{
    float scaled = v * 255.0f;
    // NaN fails this test too and becomes 0. A value of 0.5 scales to 127.5 and is cut to 127.
    if (!(scaled > 0.0f)) return 0;
    if (scaled >= 255.0f) return 255;
    return static_cast<int>(scaled);
}

// Cuts text to at most maxLength bytes without leaving half a UTF-8 sequence behind.
void CutUtf8(std::string& text, size_t maxLength)
{
    if (text.size() <= maxLength) return;
    // text[end] is the first byte to go. While it is a continuation byte the cut moves back to the
    // lead byte: the bytes 61 C3 A9 limited to 2 are cut to 61 alone.
    size_t end = maxLength;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    text.resize(end);
}

bool HasWebScheme(std::string_view address)
{
    static const char* const schemes[] = {"http://", "https://", "mailto:"};
    for (const char* scheme : schemes) {
        std::string_view s(scheme);
        if (address.size() > s.size() && CompareNoCaseN(address, s, s.size()) == 0) return true;
    }
    return false;
}

int HexValue(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    c = CharToLower(c);
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    // Lets PercentDecoded tell a bad digit from the value 0.
    return -1;
}

// One round of %XX decoding; malformed escapes stay as they are.
std::string PercentDecoded(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        // Both digits must be present, so a "%" among the last two characters is copied as it is.
        if (text[i] == '%' && i + 2 < text.size()) {
            const int high = HexValue(text[i + 1]), low = HexValue(text[i + 2]);
            if (high >= 0 && low >= 0) {
                out += static_cast<char>(high * 16 + low);
                // The decoded character is not looked at again in this round: "%2541" becomes
                // "%41" here and "A" in the next round.
                i += 2;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

// Some mail programs attach the local file named by an "attach" or "attachment"
// header field. Names are decoded as often as a chain of openers might decode them
// (and a "?" hidden as %3F counts), and any field name holding "attach" is refused.
bool IsMailtoWithAttachment(std::string_view address)
{
    if (address.size() < 7 || CompareNoCaseN(address, "mailto:", 7) != 0) return false;
    std::string text(address);
    for (int round = 0;; ++round) {
        std::string decoded = PercentDecoded(text);
        // Nothing changed, so no escape is left to decode and text is in its final form.
        if (decoded == text) break;
        // No honest address is encoded this often.
        if (round == 8) return true;
        text = std::move(decoded);
    }
    // Lower case is applied after decoding, so that letters which were written as escapes are
    // folded too.
    for (char& c : text) c = CharToLower(c);
    const size_t query = text.find('?');
    if (query == std::string::npos) return false;
    size_t start = query + 1;
    while (start <= text.size()) {
        // A further "?" separates fields as "&" and ";" do, so a name behind a second one is also
        // examined.
        size_t end = text.find_first_of("&;?", start);
        if (end == std::string::npos) end = text.size();
        const std::string_view field = std::string_view(text).substr(start, end - start);
        // A field without "=" is all name, since substr then takes everything.
        const std::string_view name = field.substr(0, field.find('='));
        if (name.find("attach") != std::string_view::npos) return true;
        // After the last field, start lies one past the end of text and the loop stops.
        start = end + 1;
    }
    return false;
}

} // namespace

// The constructing thread counts as the GUI thread until SetGuiThread names another.
TWEMSystem::TWEMSystem()
    : ThreadCount(ClampThreadCount(platform::HardwareThreadCount())),
      GuiThread(platform::CurrentThreadId())
{
    ProgressWatch.Reset();
}

TWEMSystem::~TWEMSystem() = default;

TWEMSystem& WEMSystem()
{
    // Built on the first call, so the thread that makes this call is the one the constructor
    // records.
    static TWEMSystem system;
    return system;
}

// ==== text lines ====

void TWEMSystem::ShowLine(TWEMTextSink sink, TWEMTextSink repeatSink, bool onlyIfNew, const std::string& text)
{
    bool repeat = false;
    if (onlyIfNew) {
        // The lock covers the comparison only. The sinks run without it, so a sink may itself call
        // ShowStatus or GetLastStatus without blocking on a lock its own thread holds.
        std::lock_guard<std::mutex> hold(StatusLock);
        repeat = CompareNoCase(text, LastStatus) == 0;
    }
    if (repeat) {
        // Without a repeat sink a repeated line is dropped. Case is ignored in the comparison, and
        // status lines and warnings share LastStatus, so either kind can make the other a repeat.
        if (repeatSink) repeatSink(text.c_str());
        return;
    }
    sink(text.c_str());
    std::lock_guard<std::mutex> hold(StatusLock);
    // Stored after the sink returns; a sink that asks for the last status still gets the previous
    // line.
    LastStatus = text;
}

// Declares args and the named string in the calling function, so it fits once per function, and
// format must be the last named parameter, as va_start requires. Callers use it after their early
// returns, which saves the formatting when nobody would see the text.
#define TWEM_FORMAT_INTO(text, limit, format)                    \
    va_list args;                                                \
    va_start(args, format);                                      \
    std::string text = FormatLimitedArgs(limit, format, args);   \
    va_end(args)

void TWEMSystem::ShowStatus(const char* format, ...)
{
    // The sink is loaded once into a local, because another thread may clear it between the test
    // and the call. The other line functions do the same.
    TWEMTextSink sink = StatusSink.load();
    if (!sink) return;
    TWEM_FORMAT_INTO(text, MaxTextLength, format);
    ShowLine(sink, nullptr, false, text);
}

void TWEMSystem::ShowStatusIfNew(const char* format, ...)
{
    TWEMTextSink sink = StatusSink.load();
    if (!sink) return;
    TWEM_FORMAT_INTO(text, MaxTextLength, format);
    ShowLine(sink, StatusRepeatSink.load(), true, text);
}

void TWEMSystem::ShowWarning(const char* format, ...)
{
    TWEMTextSink sink = WarningSink.load();
    if (!sink) return;
    TWEM_FORMAT_INTO(text, MaxTextLength, format);
    ShowLine(sink, nullptr, false, text);
}

void TWEMSystem::ShowWarningIfNew(const char* format, ...)
{
    TWEMTextSink sink = WarningSink.load();
    if (!sink) return;
    TWEM_FORMAT_INTO(text, MaxTextLength, format);
    ShowLine(sink, WarningRepeatSink.load(), true, text);
}

void TWEMSystem::ShowDetails(const char* format, ...)
{
    TWEMTextSink sink = DetailsSink.load();
    if (!sink) return;
    TWEM_FORMAT_INTO(text, MaxLongTextLength, format);
    // Goes straight to the sink: LastStatus is untouched, so details do not affect what counts as
    // a repeat.
    sink(text.c_str());
}

void TWEMSystem::ShowNumberedText(int32_t number, const char* format, ...)
{
    TWEMNumberedTextSink sink = NumberedTextSink.load();
    if (!sink) return;
    TWEM_FORMAT_INTO(text, MaxLongTextLength, format);
    sink(number, text.c_str());
}

void TWEMSystem::ShowToolText(const char* format, ...)
{
    TWEMTextSink sink = ToolTextSink.load();
    if (!sink) return;
    TWEM_FORMAT_INTO(text, MaxTextLength, format);
    sink(text.c_str());
}

void TWEMSystem::ClearMessages()
{
    if (TWEMHookFn clear = ClearMessagesCallback.load()) clear();
}

std::string TWEMSystem::GetLastStatus() const
{
    // The copy is made under the lock, so the caller gets a string no other thread can change.
    std::lock_guard<std::mutex> hold(StatusLock);
    return LastStatus;
}

// ==== boxes ====

void TWEMSystem::ShowError(const char* format, ...)
{
    // From a worker thread the message is dropped, without a box or a wait.
    if (!IsGuiThread()) return;
    TWEM_FORMAT_INTO(text, MaxTextLength, format);
    RunBox(*this, "Error...", std::move(text), TWEMBoxButtons::Ok, TWEMBoxIcon::Exclamation, TWEMBoxAnswer::Ok);
}

void TWEMSystem::ShowMessage(const char* format, ...)
{
    if (!IsGuiThread()) return;
    TWEM_FORMAT_INTO(text, MaxTextLength, format);
    RunBox(*this, "Message...", std::move(text), TWEMBoxButtons::Ok, TWEMBoxIcon::None, TWEMBoxAnswer::Ok, true);
}

bool TWEMSystem::Confirm(bool defaultYes, const char* format, ...)
{
    // A worker gets the same answer as a user who says no, so callers must let false mean that
    // nothing is done.
    if (!IsGuiThread()) return false;
    TWEM_FORMAT_INTO(text, MaxTextLength, format);
    // defaultYes decides only which button is preselected; an answer other than Yes gives false.
    return RunBox(*this, "Confirm...", std::move(text), TWEMBoxButtons::YesNo, TWEMBoxIcon::Exclamation,
                  defaultYes ? TWEMBoxAnswer::Yes : TWEMBoxAnswer::No) == TWEMBoxAnswer::Yes;
}

bool TWEMSystem::ConfirmDefaultNo(const char* format, ...)
{
    if (!IsGuiThread()) return false;
    TWEM_FORMAT_INTO(text, MaxTextLength, format);
    return RunBox(*this, "Confirm...", std::move(text), TWEMBoxButtons::YesNo, TWEMBoxIcon::Exclamation,
                  TWEMBoxAnswer::No) == TWEMBoxAnswer::Yes;
}

bool TWEMSystem::ConfirmOkCancel(const char* format, ...)
{
    if (!IsGuiThread()) return false;
    TWEM_FORMAT_INTO(text, MaxTextLength, format);
    // OK is preselected here, unlike the preselected No of ConfirmDefaultNo.
    return RunBox(*this, "Confirm...", std::move(text), TWEMBoxButtons::OkCancel, TWEMBoxIcon::Exclamation,
                  TWEMBoxAnswer::Ok) == TWEMBoxAnswer::Ok;
}

int TWEMSystem::AskYesNoCancel(const char* format, ...)
{
    // A worker gets 2, the same number as cancel.
    if (!IsGuiThread()) return 2;
    TWEM_FORMAT_INTO(text, MaxTextLength, format);
    switch (RunBox(*this, "Confirm...", std::move(text), TWEMBoxButtons::YesNoCancel, TWEMBoxIcon::Exclamation,
                   TWEMBoxAnswer::Yes)) {
    case TWEMBoxAnswer::Yes: return 0;
    case TWEMBoxAnswer::No: return 1;
    // Cancel and every answer other than Yes or No end up here.
    default: return 2;
    }
}

#undef TWEM_FORMAT_INTO

bool TWEMSystem::AskText(const char* title, const std::string& preset, std::string& text)
{
    TWEMTextRequest request;
    request.Title = title ? title : "";
    request.Preset = preset;
    TWEMModalScope scope(BeforeDialogHook, AfterDialogHook);
    return GetHost().AskText(request, text);
}

bool TWEMSystem::PickColour(float out[3], const float in[3])
{
    if (!IsGuiThread()) return false;
    TWEMColour8 preset{ColourToByte(in[0]), ColourToByte(in[1]), ColourToByte(in[2])};
    TWEMColour8 chosen = preset;
    {
        // The inner block ends the scope before the result is converted. On cancel, out keeps its
        // former values.
        TWEMModalScope scope(BeforeDialogHook, AfterDialogHook);
        if (!GetHost().PickColour(preset, chosen)) return false;
    }
    for (int i = 0; i < 3; ++i) {
        int c = chosen[static_cast<size_t>(i)];
        // The channels are held to 0..255 whatever the host returned. The trip through bytes costs
        // precision: 0.5 goes in as 127 and comes back as about 0.498.
        c = c < 0 ? 0 : (c > 255 ? 255 : c);
        out[i] = static_cast<float>(c) / 255.0f;
    }
    return true;
}

// ==== file dialogs ====

bool TWEMSystem::OpenFileDialog(std::string& path, std::string& folder, const char*, const char* extension,
                                const char* defaultName, bool updateFolder)
{
    // Cleared before anything can fail, so a false result leaves path empty. defaultName is read
    // later and must not point into path.
    path.clear();
    if (!IsGuiThread()) return false;
    TWEMFileDialogRequest request;
    request.Title = "Open";
    request.Folder = folder;
    request.DefaultName = defaultName ? defaultName : "";
    request.DefaultExtension = extension ? extension : "";
    request.Wildcard = WildcardOf(extension);
    request.MustExist = true;
    std::string chosen;
    if (!RunFileDialog(*this, request, chosen)) return false;
    path = chosen;
    // The folder moves only after a successful choice, and only if the caller asked for it.
    if (updateFolder) GetFolderOfPath(folder, chosen);
    return true;
}

bool TWEMSystem::SaveFileDialog(std::string& path, std::string& folder, const char*, const char* extension,
                                const char* defaultName, bool updateFolder)
{
    path.clear();
    if (!IsGuiThread()) return false;
    const bool hasExtension = extension && *extension;
    TWEMFileDialogRequest request;
    request.Title = "Save";
    request.Folder = folder;
    request.DefaultName = defaultName ? defaultName : "";
    // The suggested name already carries the extension when the dialog opens; an empty suggestion
    // stays empty.
    if (hasExtension && !request.DefaultName.empty())
        ChangeExtension(request.DefaultName, request.DefaultName, extension);
    request.Wildcard = WildcardOf(extension);
    request.ConfirmOverwrite = true;
    std::string chosen;
    if (!RunFileDialog(*this, request, chosen)) return false;
    // A name typed with the extension in another case keeps it: the dialog asked about
    // overwriting that file, not about one spelt otherwise beside it.
    const size_t dot = GetExtensionPtr(chosen);
    // The offset is compared with an extension without its dot, so it points just behind the dot.
    // For "png", "scene.PNG" is kept as typed, while "scene" becomes "scene.png".
    if (hasExtension && (dot >= chosen.size() || CompareNoCase(std::string_view(chosen).substr(dot), extension) != 0)) {
        RemoveExtension(chosen);
        chosen += '.';
        chosen += extension;
    }
    path = chosen;
    if (updateFolder) GetFolderOfPath(folder, chosen);
    return true;
}

bool TWEMSystem::OpenFileDialogSimple(std::string& path, std::string& folder, const char* wildcard,
                                      const char* defaultName, bool updateFolder)
{
    path.clear();
    if (!IsGuiThread()) return false;
    TWEMFileDialogRequest request;
    request.Title = "Open";
    request.Folder = folder;
    request.DefaultName = defaultName ? defaultName : "";
    // The pattern is passed on as the caller wrote it; a missing one shows all files.
    request.Wildcard = wildcard && *wildcard ? wildcard : "*.*";
    request.MustExist = true;
    std::string chosen;
    if (!RunFileDialog(*this, request, chosen)) return false;
    path = chosen;
    if (updateFolder) GetFolderOfPath(folder, chosen);
    return true;
}

bool TWEMSystem::SaveFileDialogSimple(std::string& path, std::string& folder, const char* wildcard,
                                      const char* defaultName, bool updateFolder)
{
    path.clear();
    if (!IsGuiThread()) return false;
    TWEMFileDialogRequest request;
    request.Title = "Save";
    request.Folder = folder;
    request.DefaultName = defaultName ? defaultName : "";
    request.Wildcard = wildcard && *wildcard ? wildcard : "*.*";
    request.ConfirmOverwrite = true;
    std::string chosen;
    if (!RunFileDialog(*this, request, chosen)) return false;
    // Taken exactly as chosen: unlike SaveFileDialog, no extension is added or replaced.
    path = chosen;
    if (updateFolder) GetFolderOfPath(folder, chosen);
    return true;
}

// ==== progress and state ====

int32_t TWEMSystem::ClampThreadCount(long long hardwareThreads)
{
    // A count of 0 or less still yields one thread.
    if (hardwareThreads < 1) return 1;
    if (hardwareThreads > MaxThreadCount) return MaxThreadCount;
    return static_cast<int32_t>(hardwareThreads);
}

void TWEMSystem::BeginBusy()
{
    Busy.store(true);
    // Starting the watch here puts the first callback from Tick at least half a second after the
    // work began.
    ProgressWatch.Start();
}

void TWEMSystem::EndBusy()
{
    // The exchange lets one caller through, so a second EndBusy does nothing. Busy is a flag and
    // not a count: after nested BeginBusy calls the first EndBusy ends the busy state.
    if (!Busy.exchange(false)) return;
    TWEMHookFn callback = TickCallback.load();
    // One last callback, without the half-second wait, made when Busy is already false.
    if (callback && IsGuiThread()) callback();
}

void TWEMSystem::Tick()
{
    TWEMHookFn callback = TickCallback.load();
    // The callback keeps the window responsive: never from a worker.
    if (!callback || !Busy.load() || !IsGuiThread()) return;
    if (ProgressWatch.Elapsed() < 0.5) return;
    // Restarted before the callback, so a Tick made from inside it returns early until another
    // half second has passed.
    ProgressWatch.Start();
    callback();
}

bool TWEMSystem::IsEscapeDown() const
{
    return platform::IsKeyDown(platform::Key::Escape);
}

bool TWEMSystem::IsAltKeyDown() const
{
    return platform::IsKeyDown(platform::Key::Alt);
}

bool TWEMSystem::IsControlKeyDown() const
{
    return platform::IsKeyDown(platform::Key::Control);
}

bool TWEMSystem::IsShiftKeyDown() const
{
    return platform::IsKeyDown(platform::Key::Shift);
}

// ==== host services ====

void TWEMSystem::MessageBeep()
{
    if (IsGuiThread()) GetHost().Bell();
}

void TWEMSystem::SleepMs(unsigned milliseconds)
{
    platform::SleepMs(milliseconds);
}

bool TWEMSystem::GetClipboardText(std::string& out, size_t size)
{
    out.clear();
    if (!IsGuiThread()) return false;
    std::string text;
    if (!GetHost().GetClipboardText(text)) return false;
    // size counts a terminating zero as a C buffer would: 10 allows 9 bytes, while 0 and 1 allow
    // none and make the result false.
    CutUtf8(text, size > 0 ? size - 1 : 0);
    out = std::move(text);
    return !out.empty();
}

bool TWEMSystem::SetClipboardText(const char* text)
{
    if (!IsGuiThread()) return false;
    return GetHost().SetClipboardText(text ? text : "");
}

bool TWEMSystem::RunProgram(const char* commandLine)
{
    // A null command line splits into no arguments, which the other overload refuses.
    return RunProgram(SplitCommandLine(commandLine ? commandLine : ""));
}

bool TWEMSystem::RunProgram(const std::vector<std::string>& argv)
{
    // argv[0] is the program to start, so an empty one is refused before the host is asked.
    if (argv.empty() || argv[0].empty()) return false;
    return GetHost().StartProgram(argv);
}

bool TWEMSystem::OpenURL(const char* address)
{
    // Anything else handed to the desktop opener could run or open local files.
    if (!address || !HasWebScheme(address) || IsMailtoWithAttachment(address)) return false;
    return GetHost().OpenURL(address);
}

void TWEMSystem::QuitProgram()
{
    QuitProgram(0);
}

void TWEMSystem::QuitProgram(int exitCode)
{
    // Freed by hand because neither way out below destroys the caller's local objects or returns
    // to it.
    FreeArguments();
    (QuitFunction ? QuitFunction : DefaultQuit)(exitCode);
    // Reached when a QuitFunction returns. It ends the process at once, without static destructors
    // or atexit handlers, so no caller continues after QuitProgram.
    std::_Exit(exitCode);
}

// ==== start-up, threads and host ====

void TWEMSystem::Init()
{
    GetDataFolder(DataRoot);
    Arguments = GetCommandLineArgs(ArgumentCount);
}

void TWEMSystem::FreeArguments()
{
    Arguments.clear();
    // clear alone would keep the vector's storage.
    Arguments.shrink_to_fit();
    ArgumentCount = 0;
}

void TWEMSystem::SetGuiThread()
{
    GuiThread.store(platform::CurrentThreadId());
}

bool TWEMSystem::IsGuiThread() const
{
    return GuiThread.load() == platform::CurrentThreadId();
}

void TWEMSystem::SetHost(TWEMHost* host)
{
    // Only the pointer is stored, so the host must outlive its use here. Null brings back the
    // default host.
    Host.store(host);
}

TWEMHost& TWEMSystem::GetHost() const
{
    // Loaded once, so a SetHost(nullptr) from another thread cannot slip in between the test and
    // the use.
    TWEMHost* host = Host.load();
    return host ? *host : DefaultHost();
}

// ==== command lines ====

std::vector<std::string> SplitCommandLine(std::string_view commandLine)
{
    std::vector<std::string> argv;
    std::string current;
    bool inArgument = false;
    bool quoted = false;
    // Quotes group blanks and are themselves dropped; a backslash is an ordinary character. The
    // line a "b c"d gives two arguments, a and b cd.
    for (char c : commandLine) {
        if (c == '"') {
            quoted = !quoted;
            // Marks an argument even if nothing follows, so "" yields an empty one.
            inArgument = true;
        } else if (!quoted && (c == ' ' || c == '\t' || c == '\n' || c == '\r')) {
            if (inArgument) {
                argv.push_back(std::move(current));
                // A moved-from string has unspecified contents, so it is emptied before the next
                // argument.
                current.clear();
                inArgument = false;
            }
        } else {
            current += c;
            inArgument = true;
        }
    }
    // Takes the last argument, also when its closing quote is missing.
    if (inArgument) argv.push_back(std::move(current));
    return argv;
}
