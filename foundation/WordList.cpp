/*
 * Splits text into words and reads or edits NAME=value settings among them. SplitWords finds the
 * words as offsets, and both classes build on it. TWEMTokenList cuts its private copy in place and
 * hands out pointers into it, while TWEMPropertyList copies each word into a string of its own so
 * that words can be replaced or removed. Its lookups and edits by name go through Find, so they
 * share one matching rule.
 */
#include "foundation/WordList.h"

#include <cctype>
#include <climits>
#include <cstring>
#include <string_view>

namespace {

bool IsWordBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n';
}

struct WordSpan {
    size_t Begin;
    size_t End;
};

// Spans are half-open offsets without the enclosing quotes. For "a"b" c the quote after a is
// followed by b and stays in the word, giving 1..4 (a"b) and 6..7 (c).
std::vector<WordSpan> SplitWords(std::string_view text)
{
    std::vector<WordSpan> words;
    size_t i = 0;
    const size_t n = text.size();
    while (true) {
        while (i < n && IsWordBlank(text[i])) ++i;
        if (i >= n) break;
        if (text[i] == '"') {
            const size_t begin = ++i;
            while (i < n && !(text[i] == '"' && (i + 1 == n || IsWordBlank(text[i + 1])))) ++i;
            words.push_back({begin, i});
            if (i < n) ++i;   // the closing quote
        } else {
            // A quote counts only at the start of a word: X="a b" splits into X="a and b".
            const size_t begin = i;
            while (i < n && !IsWordBlank(text[i])) ++i;
            words.push_back({begin, i});
        }
    }
    return words;
}

// The first length(name) characters of word equal name, ignoring case.
bool StartsWithNoCase(const std::string& word, const char* name)
{
    const size_t n = std::strlen(name);
    if (word.size() < n) return false;
    // The casts matter because tolower is undefined for negative char values.
    for (size_t k = 0; k < n; ++k)
        if (std::tolower(static_cast<unsigned char>(word[k])) != std::tolower(static_cast<unsigned char>(name[k])))
            return false;
    return true;
}

// Leading decimal integer as the C library reads it, without the locale; 0 without digits.
int ParseDecimalInt(const char* s)
{
    while (*s == ' ' || *s == '\t' || *s == '\n' || *s == '\r' || *s == '\v' || *s == '\f') ++s;
    bool negative = false;
    if (*s == '+' || *s == '-') negative = (*s++ == '-');
    long long v = 0;
    for (; *s >= '0' && *s <= '9'; ++s) {
        v = v * 10 + (*s - '0');
        // Stops before v can overflow, yet lets 2147483648 through so that -2147483648 is read
        // exactly. Longer numbers are clamped below.
        if (v > static_cast<long long>(INT_MAX) + 1) break;
    }
    if (negative) v = -v;
    if (v > INT_MAX) return INT_MAX;
    if (v < INT_MIN) return INT_MIN;
    return static_cast<int>(v);
}

} // namespace

TWEMTokenList::TWEMTokenList(const char* text)
{
    if (!text) return;
    Text = text;
    for (const WordSpan& w : SplitWords(Text)) {
        // All spans were found before the first zero is written, so cutting one word cannot
        // disturb the next.
        Text[w.End] = '\0';   // writes over a blank, a quote or the terminator itself
        // Points into Text's buffer, so Text must not change or move from here on.
        Tokens.push_back(Text.data() + w.Begin);
    }
}

const char* TWEMTokenList::Get(int i) const
{
    return (i >= 0 && i < Count()) ? Tokens[static_cast<size_t>(i)] : nullptr;
}

TWEMPropertyList::TWEMPropertyList(const char* text)
{
    if (!text) return;
    Text = text;
    for (const WordSpan& w : SplitWords(Text)) Words.push_back(Text.substr(w.Begin, w.End - w.Begin));
}

// The match is by prefix and the first hit wins: Size also finds SizeX=3 if that word comes
// earlier.
int TWEMPropertyList::Find(const char* name) const
{
    if (!name) return -1;
    for (size_t i = 0; i < Words.size(); ++i)
        if (StartsWithNoCase(Words[i], name)) return static_cast<int>(i);
    return -1;
}

bool TWEMPropertyList::GetString(std::string& out, const char* name) const
{
    const int i = Find(name);
    if (i < 0) return false;
    const std::string& word = Words[static_cast<size_t>(i)];
    const size_t eq = word.find('=');
    if (eq == std::string::npos) return false;
    // Later equals signs belong to the value: A=b=c gives b=c, and A= gives an empty text and
    // true.
    out = word.substr(eq + 1);
    return true;
}

bool TWEMPropertyList::GetInt(int& out, const char* name) const
{
    std::string value;
    if (!GetString(value, name)) return false;
    // A value without leading digits still counts as found and gives 0.
    out = ParseDecimalInt(value.c_str());
    return true;
}

void TWEMPropertyList::Set(const char* value, const char* name)
{
    std::string word = std::string(name ? name : "") + "=" + (value ? value : "");
    const int i = Find(name);
    // Replacing in place keeps the order of the words, which decides what Find returns.
    if (i >= 0) Words[static_cast<size_t>(i)] = std::move(word);
    else Words.push_back(std::move(word));
}

void TWEMPropertyList::SetInt(int value, const char* name)
{
    Set(std::to_string(value).c_str(), name);
}

void TWEMPropertyList::SetWord(const char* word)
{
    if (!word) return;
    // The whole new word serves as the search name, so Fast replaces FAST or Fast=1.
    const int i = Find(word);
    if (i >= 0) Words[static_cast<size_t>(i)] = word;
    else Words.emplace_back(word);
}

void TWEMPropertyList::Remove(const char* name)
{
    for (int pass = 0; pass < 2; ++pass) {
        // Searched afresh on the second pass because erasing shifts the later words: A=1 A=2 A=3
        // leaves A=3.
        const int i = Find(name);
        if (i >= 0) Words.erase(Words.begin() + i);
    }
}

std::string TWEMPropertyList::ToString() const
{
    std::string out;
    for (size_t i = 0; i < Words.size(); ++i) {
        if (i) out += ' ';
        out += Words[i];
    }
    return out;
}
