#pragma once
// Everything the message centre needs from the desktop: boxes, file and colour dialogs,
// the clipboard, starting programs, opening web pages and the bell. Without an installed
// host (TWEMSystem::SetHost) the null host answers every question negatively, shows
// nothing and records what was asked. Tests install a scripted host
// (tests/support/TWEMScriptedHost.h).
#include <array>
#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

enum class TWEMBoxButtons { Ok, YesNo, OkCancel, YesNoCancel };
enum class TWEMBoxIcon { None, Exclamation };
// Closed: the box was closed with its close button (or never shown).
enum class TWEMBoxAnswer { Ok, Yes, No, Cancel, Closed };

struct TWEMBoxRequest {
    std::string Caption;
    std::string Text; // shown as it is
    TWEMBoxButtons Buttons = TWEMBoxButtons::Ok;
    TWEMBoxIcon Icon = TWEMBoxIcon::None;
    TWEMBoxAnswer DefaultButton = TWEMBoxAnswer::Ok;
    bool Centred = false;
};

struct TWEMFileDialogRequest {
    std::string Title;            // "Open" or "Save"
    std::string Folder;           // where the dialog starts
    std::string DefaultName;
    std::string DefaultExtension; // empty for none
    std::string Wildcard;         // "*.png", "*.*" or "description|pattern|..." pairs
    bool MustExist = false;
    bool ConfirmOverwrite = false;
};

// A one-line text asked for in a small dialog (a name for a new item).
struct TWEMTextRequest {
    std::string Title;
    std::string Preset; // the text the field starts with
};

// 0..255 per channel, red, green, blue.
using TWEMColour8 = std::array<int, 3>;

class TWEMHost {
public:
    virtual ~TWEMHost();
    virtual TWEMBoxAnswer ShowBox(const TWEMBoxRequest& request) = 0;
    // True with the chosen path on OK; false on cancel.
    virtual bool FileDialog(const TWEMFileDialogRequest& request, std::string& chosenPath) = 0;
    // True with the entered text on OK; false on cancel (text untouched).
    virtual bool AskText(const TWEMTextRequest& request, std::string& text) = 0;
    // True with the chosen colour on OK; false on cancel (chosen untouched).
    virtual bool PickColour(const TWEMColour8& preset, TWEMColour8& chosen) = 0;
    // False when the clipboard cannot be opened; text is empty when no plain text is offered.
    virtual bool GetClipboardText(std::string& text) = 0;
    virtual bool SetClipboardText(const std::string& text) = 0;
    // argv[0] is the program; the arguments never pass through a shell.
    virtual bool StartProgram(const std::vector<std::string>& argv) = 0;
    virtual bool OpenURL(const std::string& url) = 0;
    virtual void Bell() = 0;
};

// What a recording host was asked, in order.
struct TWEMHostLog {
    std::vector<TWEMBoxRequest> Boxes;
    std::vector<TWEMFileDialogRequest> FileDialogs;
    std::vector<TWEMColour8> ColourDialogs; // the presets
    std::vector<TWEMTextRequest> TextRequests;
    std::vector<std::string> ClipboardWrites;
    int ClipboardReads = 0;
    std::vector<std::vector<std::string>> ProgramStarts;
    std::vector<std::string> URLs;
    int Bells = 0;
};

// Shows nothing, starts nothing: boxes count as closed, dialogs as cancelled, the
// clipboard cannot be opened. Safe to call from any thread.
class TWEMNullHost : public TWEMHost {
public:
    // Each list keeps at most this many entries (the oldest go first), so a long run
    // without a real host does not grow without end.
    static constexpr size_t MaxLogEntries = 1000;

    TWEMBoxAnswer ShowBox(const TWEMBoxRequest& request) override;
    bool FileDialog(const TWEMFileDialogRequest& request, std::string& chosenPath) override;
    bool AskText(const TWEMTextRequest& request, std::string& text) override;
    bool PickColour(const TWEMColour8& preset, TWEMColour8& chosen) override;
    bool GetClipboardText(std::string& text) override;
    bool SetClipboardText(const std::string& text) override;
    bool StartProgram(const std::vector<std::string>& argv) override;
    bool OpenURL(const std::string& url) override;
    void Bell() override;

    TWEMHostLog GetLog() const;
    void ClearLog();

protected:
    void RecordBox(const TWEMBoxRequest& request);
    void RecordFileDialog(const TWEMFileDialogRequest& request);
    void RecordColourDialog(const TWEMColour8& preset);
    void RecordTextRequest(const TWEMTextRequest& request);
    void RecordClipboardRead();
    void RecordClipboardWrite(const std::string& text);
    void RecordProgramStart(const std::vector<std::string>& argv);
    void RecordURL(const std::string& url);
    void RecordBell();

private:
    mutable std::mutex LogLock;
    TWEMHostLog Log;
};

// No window either, but really starts programs and opens web pages: for tools and
// runs without a display.
class TWEMSystemHost : public TWEMNullHost {
public:
    bool StartProgram(const std::vector<std::string>& argv) override;
    bool OpenURL(const std::string& url) override;
};
