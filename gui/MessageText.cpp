/*
 * Turns a raw message into list entries in two steps and hands lines between threads.
 * CleanMessageText copies the text without markup and non-ASCII bytes, and its result is what
 * SplitMessageEntries expects: the splitter looks for neither. The splitter walks one character at
 * a time and ends an entry at a line feed, a full width or a full length. The queue stands apart
 * from both: a mutex guards its deque, Push reports the change from empty to filled, and TakeAll
 * empties it in one go.
 */
#include "gui/MessageText.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace KVX::GUI {

namespace {

// The toolkit font's markup, the only brackets the program itself writes into its texts.
size_t TagLengthAt(std::string_view text, size_t at)
{
    // Kept in lower case, since only the text's character is folded before the comparison.
    static constexpr std::array<std::string_view, 4> Tags = {"[b]", "[/b]", "[u]", "[/u]"};
    for (std::string_view tag : Tags) {
        // The caller passes at < text.size(), so the subtraction cannot wrap.
        if (text.size() - at < tag.size()) continue;
        bool same = true;
        for (size_t i = 0; i < tag.size() && same; ++i)
            same = std::tolower(static_cast<unsigned char>(text[at + i])) == tag[i];
        if (same) return tag.size();
    }
    return 0;
}

} // namespace

std::string CleanMessageText(std::string_view text)
{
    std::string out;
    out.reserve(std::min(text.size(), MaxCleanedText));
    for (size_t i = 0; i < text.size() && out.size() < MaxCleanedText;) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '[') {
            if (const size_t tag = TagLengthAt(text, i)) {
                i += tag;
                continue;
            }
        }
        if (c < 128) out.push_back(char(c));
        ++i;
    }
    return out;
}

std::vector<std::string> SplitMessageEntries(std::string_view cleaned, bool replace, int listWidth,
                                             const std::function<int(const std::string&)>& width)
{
    std::vector<std::string> entries;
    std::string line;
    for (size_t i = 0; i < cleaned.size();) {
        const char c = cleaned[i];
        if (c == '\n') {
            entries.push_back(std::move(line));
            line.clear();
            ++i;
            continue;
        }
        // An empty line never wraps: the character goes on it however narrow the list.
        if (!replace && !line.empty() && width(line) > listWidth - 40) {
            entries.push_back(std::move(line));
            line.clear();
            continue; // the same character starts the new line
        }
        line.push_back(c);
        ++i;
        if (line.size() >= MaxEntryLength) {
            entries.push_back(std::move(line));
            line.clear();
        }
    }
    if (!line.empty()) entries.push_back(std::move(line));
    return entries;
}

bool MessageQueue::Push(MessageLine line)
{
    std::lock_guard<std::mutex> hold(Lock);
    // Read under the same lock as the insertion, so of several pushes between two drains just the
    // first returns true.
    const bool wasEmpty = Lines.empty();
    Lines.push_back(std::move(line));
    return wasEmpty;
}

std::vector<MessageLine> MessageQueue::TakeAll()
{
    std::lock_guard<std::mutex> hold(Lock);
    std::vector<MessageLine> out(std::make_move_iterator(Lines.begin()), std::make_move_iterator(Lines.end()));
    Lines.clear();
    return out;
}

} // namespace KVX::GUI
