/*
 * Looks up numbered texts in one shared constant table and fills their "%s" slots by plain
 * insertion, so a "%s" inside an inserted value stays as it is.
 */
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
    // Relies on ThrowError not returning, as slot + 2 would otherwise wrap round to 1.
    if (slot == std::string_view::npos) ThrowError("Line %d in Language.dat is invalid", number);
    std::string filled;
    filled.reserve(text.size() + value.size());
    filled.append(text.substr(0, slot)).append(value).append(text.substr(slot + 2));
    return filled;
}

std::string FillTextSlots(int number, std::string_view first, std::string_view second)
{
    const std::string_view text = WEMLanguage().GetText(number);
    const size_t a = text.find("%s");
    // Keeps npos as it is, because a + 2 would wrap.
    const size_t b = a == std::string_view::npos ? a : text.find("%s", a + 2);
    // With a single slot the second value is dropped; with none, FillTextSlot raises the error.
    if (b == std::string_view::npos) return FillTextSlot(number, text, first);
    std::string out(text.substr(0, a));
    out.append(first).append(text.substr(a + 2, b - a - 2)).append(second).append(text.substr(b + 2));
    return out;
}
