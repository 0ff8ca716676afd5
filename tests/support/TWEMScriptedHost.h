#pragma once
// A desktop host for tests: answers come from queues filled beforehand (an empty queue
// gives the negative answer, as the null host does), and everything asked is recorded.
#include "host/TWEMHost.h"

#include <deque>
#include <functional>
#include <mutex>
#include <string>

class TWEMScriptedHost : public TWEMNullHost {
public:
    void QueueBoxAnswer(TWEMBoxAnswer answer);
    void QueueFileDialogAnswer(const std::string& chosenPath);
    void QueueFileDialogCancel();
    void QueueTextAnswer(const std::string& text);
    void QueueTextCancel();
    void QueueColourAnswer(const TWEMColour8& chosen);
    void QueueColourCancel();
    // Answers not used yet, all queues together.
    size_t PendingAnswers() const;

    // A clipboard that cannot be opened fails both ways.
    void SetClipboard(bool available, const std::string& text);
    std::string GetClipboard() const;
    void SetStartProgramResult(bool result);
    void SetOpenURLResult(bool result);

    // Called with each box request before it is answered (e.g. to look at the state
    // while the box is open, or to throw as a failing dialog would).
    std::function<void(const TWEMBoxRequest&)> OnBox;

    TWEMBoxAnswer ShowBox(const TWEMBoxRequest& request) override;
    bool FileDialog(const TWEMFileDialogRequest& request, std::string& chosenPath) override;
    bool AskText(const TWEMTextRequest& request, std::string& text) override;
    bool PickColour(const TWEMColour8& preset, TWEMColour8& chosen) override;
    bool GetClipboardText(std::string& text) override;
    bool SetClipboardText(const std::string& text) override;
    bool StartProgram(const std::vector<std::string>& argv) override;
    bool OpenURL(const std::string& url) override;

private:
    struct FileAnswer {
        bool Ok;
        std::string Path;
    };
    struct ColourAnswer {
        bool Ok;
        TWEMColour8 Colour;
    };
    mutable std::mutex ScriptLock;
    std::deque<TWEMBoxAnswer> BoxAnswers;
    std::deque<FileAnswer> FileAnswers;
    std::deque<FileAnswer> TextAnswers; // Path holds the text
    std::deque<ColourAnswer> ColourAnswers;
    bool ClipboardAvailable = true;
    std::string Clipboard;
    bool StartProgramResult = true;
    bool OpenURLResult = true;
};
