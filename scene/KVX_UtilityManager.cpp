#include "scene/KVX_UtilityManager.h"

#include "core/KVX_Application.h"
#include "core/KVX_WorkerManager.h"
#include "foundation/KVX_TreeGroup.h"
#include "foundation/StringUtils.h"
#include "foundation/TWEMLanguage.h"
#include "io/KVX_IOManager.h"
#include "materials/KVX_Layer.h"
#include "materials/KVX_LayerManager.h"
#include "materials/KVX_MapManager.h"
#include "materials/TWEMMaterialMapSource.h"

#include <charconv>
#include <cstdint>

namespace {

constexpr int UnsupportedExtensionTextID = 491;
// Display groups 30 and 31 hide and lock; their names never clash with user groups.
constexpr int32_t NamedDisplayGroupSlots = 30;
constexpr int64_t MaxCountedNumber = 999999999999999999;

// White space as scanf skips it.
bool IsScanSpace(char character)
{
    return character == ' ' || character == '\t' || character == '\n' || character == '\v' || character == '\f' ||
           character == '\r';
}

// At most room bytes of text, never ending inside a UTF-8 sequence.
std::string_view CutToFit(std::string_view text, size_t room)
{
    if (text.size() <= room) return text;
    size_t cut = room;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    return text.substr(0, cut);
}

// Reads name as "<base> (<number>)" the way scanf reads a pattern, with the base taken as
// plain text: a blank matches any run of white space (also none), other characters match
// exactly, the number may have blanks and a sign before it. As with scanf, what follows the
// number is not looked at.
bool ReadNumberedName(std::string_view name, std::string_view base, int64_t& number)
{
    size_t at = 0;
    auto skipSpace = [&] {
        while (at < name.size() && IsScanSpace(name[at])) ++at;
    };
    auto match = [&](std::string_view pattern) {
        for (char expected : pattern) {
            if (IsScanSpace(expected)) {
                skipSpace();
            } else {
                if (at >= name.size() || name[at] != expected) return false;
                ++at;
            }
        }
        return true;
    };
    if (!match(base) || !match(" (")) return false;
    skipSpace();
    bool negative = false;
    if (at < name.size() && (name[at] == '+' || name[at] == '-')) negative = name[at++] == '-';
    int64_t value = 0;
    const char* first = name.data() + at;
    const auto [end, error] = std::from_chars(first, name.data() + name.size(), value);
    // Larger numbers count as none (the free-name check still keeps the result unique), so
    // counting on from the highest can never overflow.
    if (end == first || error != std::errc() || value > MaxCountedNumber) return false;
    number = negative ? -value : value;
    return true;
}

// Engine objects store '%', '/', ':' and '\' of a name as '_': a candidate is in use when
// a name equals it as given or as it would be stored.
bool SameStoredName(std::string_view name, std::string_view candidate)
{
    if (name.size() != candidate.size()) return false;
    for (size_t i = 0; i < name.size(); ++i) {
        char wanted = candidate[i];
        if (wanted == '%' || wanted == '/' || wanted == ':' || wanted == '\\') wanted = '_';
        if (CharToLower(name[i]) != CharToLower(wanted) && CharToLower(name[i]) != CharToLower(candidate[i]))
            return false;
    }
    return true;
}

std::string_view MapBaseName(const TWEMMaterialMapSource* map)
{
    std::string_view base, extension;
    SplitMapFileName(map->GetName(), base, extension);
    return base;
}


} // namespace

// ---- the rules ----

std::string MakeUniqueNameAmong(std::string_view base, const std::vector<std::string_view>& names,
                                std::string_view suffix, size_t maxLength)
{
    bool seen = false;
    int64_t highest = 0;
    for (std::string_view name : names) {
        if (!seen && CompareNoCase(name, base) == 0) seen = true;
        if (!seen) continue;
        int64_t number = 0;
        if (ReadNumberedName(name, base, number) && number > highest) highest = number;
    }

    auto candidate = [&](int64_t number) {
        std::string tail = number > 0 ? " (" + std::to_string(number) + ")" : std::string();
        const size_t fixed = tail.size() + suffix.size();
        std::string result(CutToFit(base, maxLength > fixed ? maxLength - fixed : 0));
        result += tail;
        return result;
    };
    auto inUse = [&](const std::string& text) {
        for (std::string_view name : names)
            if (SameStoredName(name, text)) return true;
        return false;
    };
    // Each round skips a name that is in use, so this ends within names.size() + 1 rounds.
    int64_t number = seen ? highest + 1 : 0;
    std::string result = candidate(number);
    while (inUse(result)) result = candidate(++number);
    result += suffix;
    return result;
}

std::string MakeCopyNameOf(std::string_view name, size_t maxLength)
{
    std::string_view stem = name;
    if (stem.size() > 1 && stem.back() == ')') {
        const size_t open = stem.find_last_of('(');
        if (open != std::string_view::npos && open >= 1) {
            stem = stem.substr(0, open);
            while (!stem.empty() && IsScanSpace(stem.back())) stem.remove_suffix(1);
        }
    }
    constexpr std::string_view copyTail = " Copy";
    std::string_view tail = copyTail;
    if (stem.size() >= 6 && CompareNoCase(stem.substr(stem.size() - copyTail.size()), copyTail) == 0) {
        tail = stem.substr(stem.size() - copyTail.size());
        stem.remove_suffix(copyTail.size());
    }
    std::string result(CutToFit(stem, maxLength > tail.size() ? maxLength - tail.size() : 0));
    result += tail;
    return result;
}

void SplitMapFileName(std::string_view name, std::string_view& base, std::string_view& extension)
{
    const size_t dot = name.find_last_of(".\\/");
    if (dot == std::string_view::npos || name[dot] != '.') {
        base = name;
        extension = {};
        return;
    }
    base = name.substr(0, dot);
    extension = name.substr(dot + 1);
}

// ---- the manager ----

KVX_UtilityManager::KVX_UtilityManager()
    : GroupTree(std::make_unique<KVX_TopTreeGroup>())
{
    GroupTree->SetName("%s", WEMLanguage().GetText(356));
    GroupTree->SetBoolProperty("NO_RENAME", true);
}

KVX_UtilityManager::~KVX_UtilityManager() = default;

void KVX_UtilityManager::MakeUniqueDisplayGroupName(const std::string& name, std::string& out)
{
    std::vector<std::string_view> names;
    KVX_WorkerManager* registry = GetManagers();
    if (registry && registry->LayerManager) {
        for (int32_t slot = 0; slot < NamedDisplayGroupSlots; ++slot) {
            const KVX_Layer* group = registry->LayerManager->GetDisplayGroup(slot);
            if (group && group->IsEnabled()) names.push_back(group->GetName());
        }
    }
    out = MakeUniqueNameAmong(name, names, {}, TWEMThingy::MaxNameLength);
}

std::string KVX_UtilityManager::MakeUniqueTreeName(KVX_TreeGroup* node, const std::string& name)
{
    std::vector<std::string_view> names;
    if (node) {
        WEMList<KVX_Thingy*> members;
        KVX_TreeGroup::CollectAllMembers(node, members);
        for (size_t i = 0; i < members.Count(); ++i)
            if (members[i]) names.push_back(members[i]->GetName());
    }
    return MakeUniqueNameAmong(name, names, {}, TWEMThingy::MaxNameLength);
}

void KVX_UtilityManager::MakeUniqueMapFileName(const std::string& fileName, std::string& out)
{
    std::string_view base, extension;
    SplitMapFileName(fileName, base, extension);
    std::string suffix = ".";
    KVX_WorkerManager* registry = GetManagers();
    if (!IsSupportedImageFormat(extension) && registry && registry->IOManager &&
        !registry->IOManager->ImageSaveFormats.IsEmpty())
        suffix += registry->IOManager->ImageSaveFormats[0]->Extension;
    else
        suffix += extension;

    std::vector<TWEMMaterialMapSource*> maps;
    if (registry && registry->MapManager) maps = registry->MapManager->GetMaps();
    std::vector<std::string_view> names;
    names.reserve(maps.size());
    for (const TWEMMaterialMapSource* map : maps) names.push_back(MapBaseName(map));
    out = MakeUniqueNameAmong(base, names, suffix, TWEMThingy::MaxNameLength);
}

void KVX_UtilityManager::MakeCopyName(std::string& out, const std::string& name, UniqueNameOperation unique)
{
    std::string copy = MakeCopyNameOf(name, TWEMThingy::MaxNameLength);
    if (unique)
        (this->*unique)(copy, out);
    else
        out = std::move(copy);
}

bool KVX_UtilityManager::IsSupportedImageFormat(std::string_view extension)
{
    KVX_WorkerManager* registry = GetManagers();
    if (!registry || !registry->IOManager) return false;
    const WEMList<ImportExportInfo*>& formats = registry->IOManager->ImageSaveFormats;
    for (size_t i = 0; i < formats.Count(); ++i)
        if (formats[i] && CompareNoCase(formats[i]->Extension, extension) == 0) return true;
    return false;
}

bool KVX_UtilityManager::ValidateMapFileName(const std::string& name, const TWEMMaterialMapSource* item,
                                             std::string* errorText)
{
    std::string_view base, extension;
    SplitMapFileName(name, base, extension);
    KVX_WorkerManager* registry = GetManagers();
    if (!IsSupportedImageFormat(extension)) {
        if (errorText) {
            // The text is filled in by hand: a translated table must not act as a format.
            std::string text = WEMLanguage().GetText(UnsupportedExtensionTextID);
            const size_t slot = text.find("%s");
            if (slot != std::string::npos) text.replace(slot, 2, extension);
            text += '\n';
            if (registry && registry->IOManager) {
                const WEMList<ImportExportInfo*>& formats = registry->IOManager->ImageSaveFormats;
                for (size_t i = 0; i < formats.Count(); ++i) {
                    if (i > 0) text += ", ";
                    if (formats[i]) text += formats[i]->Extension;
                }
            }
            *errorText = std::move(text);
        }
        return false;
    }
    if (registry && registry->MapManager)
        for (const TWEMMaterialMapSource* map : registry->MapManager->GetMaps())
            if (map != item && SameStoredName(MapBaseName(map), base)) return false;
    return true;
}
