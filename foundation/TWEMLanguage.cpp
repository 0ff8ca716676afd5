#include "foundation/TWEMLanguage.h"

#include "foundation/ErrorReporting.h"

namespace {

const TWEMLanguage Language;

} // namespace

const char* TWEMLanguage::GetText(int number) const
{
    // Text 0 is "Error", which is also the answer for any number outside the table.
    if (number < 0 || number >= TextCount) return Texts[0];
    return Texts[number];
}

const TWEMLanguage& WEMLanguage()
{
    return Language;
}

std::string FillTextSlot(int number, std::string_view value)
{
    return FillTextSlot(number, WEMLanguage().GetText(number), value);
}

std::string FillTextSlot(int number, std::string_view text, std::string_view value)
{
    const size_t slot = text.find("%s");
    if (slot == std::string_view::npos) ThrowError("Line %d in Language.dat is invalid", number);
    std::string filled;
    filled.reserve(text.size() + value.size());
    filled.append(text.substr(0, slot)).append(value).append(text.substr(slot + 2));
    return filled;
}
