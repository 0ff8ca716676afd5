#include "mesh/TWEMGroup.h"

#include "foundation/StringUtils.h"

#include <string>

TWEMGroupList::TWEMGroupList()
{
    RegisterThingy(this);
}

void TWEMGroupList::DeleteMembers()
{
    for (TWEMGroup* part : *this) delete part;
    Clear();
}

namespace {

bool AnotherPartIsNamed(const TWEMGroupList& parts, size_t self, std::string_view name)
{
    for (size_t j = 0; j < parts.Count(); ++j)
        if (j != self && parts[j] && CompareNoCase(parts[j]->GetName(), name) == 0) return true;
    return false;
}

// "base (n)", with base cut so that the whole fits the name limit: a numbered name that
// lost its number to the limit would repeat the very name it replaces.
std::string NumberedName(const std::string& base, int n)
{
    const std::string suffix = " (" + std::to_string(n) + ")";
    const size_t room = TWEMThingy::MaxNameLength - suffix.size();
    return base.substr(0, room) + suffix;
}

} // namespace

void MakeImportedPartNamesUnique(TWEMGroupList& parts)
{
    for (size_t i = parts.Count(); i-- > 0;) {
        TWEMGroup* part = parts[i];
        if (!part) continue;
        const std::string base = part->GetName();
        std::string candidate = base;
        for (int n = 1; AnotherPartIsNamed(parts, i, candidate); ++n) candidate = NumberedName(base, n);
        part->SetName("%s", candidate.c_str());
    }
}
