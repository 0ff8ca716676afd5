// The engine window's own message window: the message list (status, trace and numbered
// lines, newest on top) and the hint list, the writer that wraps texts into lines, the
// de-duplication of repeated status lines, and the queue of messages that arrive while a
// frame is drawn.
//
// Map of this file:
//   the window
//   the writer
//   pending messages
#include "engine_gui/KVX_Gui.h"
#include "engine_gui/KVX_MainWindow.h"

#include "foundation/StringUtils.h"
#include "foundation/TWEMLanguage.h"
#include "foundation/TWEMSystem.h"
#include "host/KVX_WindowHost.h"
#include "platform/Sync.h"
#include "tgui/TGui.h"
#include "tgui/TGui_EditField.h"
#include "tgui/TGui_Gauge.h"

#include <cctype>

// Whether the list flashes when a status line replaces the newest one, which would otherwise be
// easy to overlook.
bool FlashOnRepeat = true;

namespace {

constexpr int MessagesTitleTextID = 869;
constexpr int MessagesTitleHintTextID = 870;
constexpr int MessageListHintTextID = 68;
constexpr int HintListHintTextID = 176;
// AddMessage puts this in front of a status text and strips the same string before comparing, so
// both uses must share this constant.
constexpr const char* StatusMarker = "[b]>[/b] ";
constexpr float ListColour[3] = {0.882f, 0.864f, 0.9f};

void SetColour3(float* out, const float* in)
{
    for (int c = 0; c < 3; ++c) out[c] = in[c];
}

TGui_Node* MakeList(TGui_Node* parent, int hintTextID)
{
    auto* list = new TGui_Node(parent);
    list->ColumnLayout = true;
    list->ShowsText = false;
    SetColour3(list->FaceColour, ListColour);
    SetColour3(list->SecondFaceColour, ListColour);
    const float black[3] = {0.0f, 0.0f, 0.0f};
    // AddMessage copies the list's text colour to each new line, so black is the default for plain
    // messages.
    SetColour3(list->TextColour, black);
    list->SetDescription("%s", UIText(hintTextID));
    return list;
}

bool IsWrapBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n';
}

// The text without surrounding blanks, cut at its last space.
std::string DedupKey(std::string_view text)
{
    // "Loading 45%" and "Loading 46%" both give "Loading", while "Done" has no space and stays
    // whole. Trimming comes first, otherwise a trailing space would be taken for the cut. Text
    // made only of blanks gives an empty key.
    size_t begin = 0, end = text.size();
    while (begin < end && IsWrapBlank(text[begin])) ++begin;
    while (end > begin && IsWrapBlank(text[end - 1])) --end;
    std::string_view key = text.substr(begin, end - begin);
    const size_t space = key.rfind(' ');
    if (space != std::string_view::npos) key = key.substr(0, space);
    return std::string(key);
}

bool SameNoCase(const std::string& a, const std::string& b)
{
    if (a.size() != b.size()) return false;
    // The cast matters: tolower is undefined for negative values other than EOF, which a plain
    // char can hold for non-ASCII bytes.
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

} // namespace

// ==== the window ====

void KVX_MainWindow::BuildMessageWindow()
{
    MessageWindow = new TGui_Window(this);
    MessageWindow->SetText(UIText(MessagesTitleTextID), false);
    if (MessageWindow->TitleBar) {
        MessageWindow->TitleBar->SetDescription("%s", UIText(MessagesTitleHintTextID));
        if (MessageWindow->TitleBar->CloseButton) MessageWindow->TitleBar->CloseButton->Hide();
    }
    MessageWindow->DropShadow = false;
    // Docked along the bottom behind the panels, not a floating dialog.
    MessageWindow->KeepOnTop = false;
    MessageWindow->SetPosition(0, Height - KVX_MainWindow::BottomPanelOffset);
    MessageList = MakeList(MessageWindow, MessageListHintTextID);
    MessageList->SetName("%s", "MessageList");
    // Only the message list gets a scroll bar; AddMessage subtracts its width when wrapping.
    MessageList->AddVerticalScrollBar();
    HintList = MakeList(MessageWindow, HintListHintTextID);
    HintList->SetName("%s", "HintList");
}

// Returns one entry per wrapped line, not per message, in the order shown; a null list gives an
// empty result.
std::vector<std::string> KVX_MainWindow::LinesOf(TGui_Node* list)
{
    std::vector<std::string> lines;
    if (!list) return lines;
    for (TGui_Node* child = list->FirstChild; child; child = child->NextSibling) lines.emplace_back(child->GetName());
    return lines;
}

void KVX_MainWindow::ShowHint(TGui_Node*, const char* text)
{
    // Each hint replaces the last one. A null or empty text returns from AddMessage before the
    // clearing, so the old hint then stays.
    AddMessage(HintList, text, false, true, false, -1);
    RequestRedraw();
}

// ==== the writer ====

void KVX_MainWindow::AddMessage(TGui_Node* list, const char* text, bool marker, bool clear, bool highlight,
                                int32_t event)
{
    if (!list || !text || !*text) return;
    if (clear) list->DeleteChildren();
    // A status line that only differs in its last word (a progress figure) replaces the
    // newest line.
    if (marker && list->FirstChild) {
        // A view into the node's own text, good only until SetText below; the keys are therefore
        // copied into strings first.
        std::string_view first = list->FirstChild->GetName();
        if (first.substr(0, std::string_view(StatusMarker).size()) == StatusMarker)
            first.remove_prefix(std::string_view(StatusMarker).size());
        const std::string oldKey = DedupKey(first), newKey = DedupKey(text);
        // Two blank texts would have equal empty keys, so empty keys never count as a repeat. Only
        // the newest line is compared, so a different message in between starts a new line.
        if (!oldKey.empty() && !newKey.empty() && SameNoCase(oldKey, newKey)) {
            list->FirstChild->SetText((std::string(StatusMarker) + text).c_str(), true);
            if (FlashOnRepeat) list->Flash(0);
            return;
        }
    }

    // A 300 wide list with a padding of 5 and a 16 wide scroll bar leaves 300 - 10 - 10 - 16 = 264
    // for text.
    int available = list->Width - 2 * list->HorizontalPadding - 10;
    if (list->VerticalScrollBar) available -= list->VerticalScrollBar->Width;
    std::vector<std::string> lines;
    std::string line = marker ? StatusMarker : "";
    std::string_view rest = text;
    // A newline is only noted here and takes effect when the next word arrives, so several in a
    // row make one break and a trailing one makes none.
    bool afterNewline = false;
    // Keeps a line from being closed while it holds nothing but the marker. A word wider than the
    // list therefore still goes on its line and is never split.
    bool lineHasWord = false;
    while (!rest.empty()) {
        size_t blank = 0;
        while (blank < rest.size() && !IsWrapBlank(rest[blank])) ++blank;
        const std::string_view word = rest.substr(0, blank);
        if (!word.empty()) {
            const std::string candidate = line + std::string(word);
            // With enough width, a marked "Load\n\nmesh now" becomes two lines, the marker with
            // "Load" and then "mesh now"; only the first line carries the marker.
            if (lineHasWord && (afterNewline || TGui_TextWidth(candidate) > available)) {
                lines.push_back(line);
                line.clear();
            }
            line += std::string(word) + " ";
            lineHasWord = true;
            afterNewline = false;
        }
        if (blank < rest.size() && rest[blank] == '\n') afterNewline = true;
        // After the last word there is no blank to skip and blank + 1 would be past the end, which
        // remove_prefix does not allow, hence the min.
        rest.remove_prefix(std::min(blank + 1, rest.size()));
    }
    lines.push_back(line);

    TGui_Node* previous = nullptr;
    for (const std::string& lineText : lines) {
        auto* node = new TGui_Text(nullptr);
        node->SetText(lineText.c_str(), true);
        SetColour3(node->TextColour, list->TextColour);
        // An event of -1 means a plain line. A line with an event is blue and clickable, and
        // highlight is then ignored.
        if (event != -1) {
            const float blue[3] = {0.0f, 0.0f, 1.0f};
            SetColour3(node->TextColour, blue);
            node->Clickable = true;
            node->HoverGoesToParent = false;
            node->ClickTemplate = std::make_unique<WEMEvent>(event);
        } else {
            node->Clickable = false;
            if (highlight) {
                const float red[3] = {1.0f, 0.0f, 0.0f};
                SetColour3(node->TextColour, red);
            }
        }
        if (!marker) list->AddChild(node);
        else if (!previous) list->AddChildFirst(node);
        else previous->InsertAfter(node);
        previous = node;
    }
}

// ==== pending messages ====

void KVX_MainWindow::QueueMessage(const char* text, int32_t number, int32_t kind)
{
    platform::CriticalSectionLock lock(MessageLock());
    // The entry is allocated here and deleted by FlushPendingMessages once it has been shown.
    PendingMessages.Add(new KVX_PendingMessage{text ? text : "", number, kind});
}

size_t KVX_MainWindow::GetPendingMessageCount()
{
    platform::CriticalSectionLock lock(MessageLock());
    // Only a snapshot: another thread may add a message as soon as the lock is released.
    return PendingMessages.Count();
}

void KVX_MainWindow::FlushPendingMessages()
{
    // Taken out under the lock, shown without it: showing runs the sinks, which take it.
    std::vector<KVX_PendingMessage*> messages;
    {
        platform::CriticalSectionLock lock(MessageLock());
        for (KVX_PendingMessage* message : PendingMessages) messages.push_back(message);
        // The list is emptied before anything is shown, so messages queued during the showing wait
        // for the next flush.
        PendingMessages.Clear();
    }
    TWEMSystem& system = WEMSystem();
    for (KVX_PendingMessage* message : messages) {
        // Messages are replayed in queue order, so a queued clear wipes those shown before it and
        // leaves the later ones. Only kind 2 uses Number, and an unknown kind is shown as details.
        // Each text is passed through "%s" so that a percent sign in it is not read as a format.
        switch (message->Kind) {
        case 0: system.ShowStatus("%s", message->Text.c_str()); break;
        case 1: system.ShowWarning("%s", message->Text.c_str()); break;
        case 2: system.ShowNumberedText(message->Number, "%s", message->Text.c_str()); break;
        case KVX_PendingMessage::ClearKind: system.ClearMessages(); break;
        default: system.ShowDetails("%s", message->Text.c_str()); break;
        }
        delete message;
    }
}
