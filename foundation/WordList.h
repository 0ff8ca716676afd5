#pragma once
// Blank-separated words with quoting. A word that starts with a double quote runs to the
// first quote followed by a blank or the end (that quote dropped), or to the end of the
// text; blanks are space, tab and line feed.
#include <string>
#include <vector>

// Splits once; the words point into a private copy of the text.
class TWEMTokenList {
public:
    explicit TWEMTokenList(const char* text);
    TWEMTokenList(const TWEMTokenList&) = delete;
    TWEMTokenList& operator=(const TWEMTokenList&) = delete;

    int Count() const { return static_cast<int>(Tokens.size()); }
    const char* Get(int i) const;   // null outside 0..Count()-1

    std::vector<const char*> Tokens;

private:
    std::string Text;   // the copy, word ends overwritten with zero bytes
};

// Words NAME=value or NAME that can be queried, edited and joined back into one text.
class TWEMPropertyList {
public:
    explicit TWEMPropertyList(const char* text);

    // First word whose first length(name) characters match name, ignoring case.
    int Find(const char* name) const;
    bool Has(const char* name) const { return Find(name) != -1; }
    // The text after the first '='; false (out untouched) without the name or an '='.
    bool GetInt(int& out, const char* name) const;
    bool GetString(std::string& out, const char* name) const;
    void Set(const char* value, const char* name);
    void SetInt(int value, const char* name);
    void SetWord(const char* word);
    void Remove(const char* name);   // at most two matching words go
    std::string ToString() const;

    std::vector<std::string> Words;

private:
    std::string Text;
};
