#pragma once
// The built-in catalogue of user-visible texts. Code passes a text's number and uses the
// returned text as it is or as a printf format with the arguments the caller names.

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
