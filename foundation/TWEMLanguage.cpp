#include "foundation/TWEMLanguage.h"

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
