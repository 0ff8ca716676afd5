#pragma once
// The message strip's text work, free of the toolkit: cleaning a line of the program's
// markup, splitting a text into list entries, and the queue that carries lines from any
// thread to the GUI thread in the order they were sent.
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace KVX::GUI {

// At most this many cleaned characters of one text, and of one list entry.
constexpr size_t MaxCleanedText = 9999;
constexpr size_t MaxEntryLength = 999;
// The status list keeps this many entries.
constexpr int MaxStatusEntries = 40;

// Drops bytes of 128 and above (the lists show ASCII only) and the program's own markup,
// "[b]", "[/b]", "[u]" and "[/u]" in either case; any other square brackets are text ("map[2].png"
// stays as it is). Keeps at most MaxCleanedText characters.
std::string CleanMessageText(std::string_view text);

// Splits a cleaned text into entries. Line feeds end entries (an empty line is an empty
// entry). Without replace (the status list) a line is also broken before the character at
// which the text before it is wider than listWidth - 40 (width measures a line in the
// list's font); the details list (replace) keeps each line whole. A line past
// MaxEntryLength characters goes on in the next entry.
std::vector<std::string> SplitMessageEntries(std::string_view cleaned, bool replace, int listWidth,
                                             const std::function<int(const std::string&)>& width);

// Lines for the strip, from any thread; the GUI thread takes them out in order.
struct MessageLine {
    enum Kind { Status, Warning, Details, Repeat } What = Status;
    std::string Text;
};

class MessageQueue {
public:
    // True when the queue was empty: the caller arranges for the GUI thread to drain it.
    bool Push(MessageLine line);
    std::vector<MessageLine> TakeAll();

private:
    std::mutex Lock;
    std::deque<MessageLine> Lines;
};

} // namespace KVX::GUI
