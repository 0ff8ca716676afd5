#pragma once
// The built-in catalogue of user-visible texts. Code passes a text's number and uses the
// returned text as it is or as a printf format with the arguments the caller names.
#include <string>
#include <string_view>

constexpr int TextCount = 1784;

class TWEMLanguage {
public:
    // The text with that number, or "Error" for a number outside 0..TextCount-1.
    // The pointer stays valid for the whole run and must not be freed.
    const char* GetText(int number) const;

private:
    static const char* const Texts[TextCount];
};

const TWEMLanguage& WEMLanguage();
// The interface text of that number in the current language.
inline const char* UIText(int id)
{
    return WEMLanguage().GetText(id);
}

// The text of that number with its first "%s" replaced by value. Filled in by hand, so a
// catalogue line never acts as a printf format; a line without "%s" is broken and raises
// the internal error "Line <number> in Language.dat is invalid".
std::string FillTextSlot(int number, std::string_view value);
// The same for text standing as line number (what a translated catalogue would hold).
std::string FillTextSlot(int number, std::string_view text, std::string_view value);
// A line with two "%s" slots, filled by first and second; first is never searched for a
// slot. A line with one slot takes first only.
std::string FillTextSlots(int number, std::string_view first, std::string_view second);
