/*
 * Keeps lists of registry ids that stand for live morphs or selections, and passes a name, a
 * read-only flag or strengths on to whatever the ids resolve to. KeepMembers does the pruning for
 * both removal methods, and the walks that use a member without a null check prune first. The
 * morph part copies three strengths between union and member and stores them as text keys, while
 * the selection part writes the base keys alone and takes its type from the first member.
 */
#include "scene/KVX_Union.h"

#include "foundation/KeyedText.h"
#include "foundation/StringUtils.h"
#include "scene/KVX_Morph.h"
#include "scene/KVX_Selection.h"

#include <cstdarg>
#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

// Map of this file:
//   union template
//   morph unions
//   selection unions

// ==== union template ====

namespace {

// Keeps the ids keep() accepts, in order; the list is rewritten only when one goes.
template <class Keep>
void KeepMembers(WEMList<uint32_t>& ids, Keep&& keep)
{
    // keep() runs once per id: with ids 4, 7, 9 and 7 rejected, first stops at 1, kept starts as
    // 4, and the second loop goes on at 9.
    size_t first = 0;
    while (first < ids.Count() && keep(ids[first])) ++first;
    if (first == ids.Count()) return;
    std::vector<uint32_t> kept(ids.begin(), ids.begin() + std::ptrdiff_t(first));
    for (size_t i = first + 1; i < ids.Count(); ++i)
        if (keep(ids[i])) kept.push_back(ids[i]);
    ids.Clear();
    for (uint32_t id : kept) ids.Add(id);
}

} // namespace

template <class T>
void KVX_Union<T>::RemoveInvalidMembers()
{
    KeepMembers(MemberIDs, [](uint32_t id) { return GetThingyAs<T>(id) != nullptr; });
}

template <class T>
void KVX_Union<T>::RemoveMisnamedMembers()
{
    // Has to come first, because the test below uses the looked-up member without a null check.
    RemoveInvalidMembers();
    KeepMembers(MemberIDs, [this](uint32_t id) { return CompareNoCase(GetThingyAs<T>(id)->GetName(), GetName()) == 0; });
}

template <class T>
void KVX_Union<T>::AddMember(T* member)
{
    RemoveInvalidMembers();
    if (!member || MemberIDs.Contains(member->GetID())) return;
    MemberIDs.Add(member->GetID());
}

template <class T>
T* KVX_Union<T>::GetMember(int i) const
{
    if (i < 0 || static_cast<size_t>(i) >= MemberIDs.Count()) return nullptr;
    const uint32_t id = MemberIDs[static_cast<size_t>(i)];
    return id == 0 ? nullptr : GetThingyAs<T>(id);
}

template <class T>
bool KVX_Union<T>::IsReadOnly() const
{
    // A const walk cannot prune, so ids that do not resolve are skipped here; an empty union gives
    // false.
    for (uint32_t id : MemberIDs)
        if (T* member = GetThingyAs<T>(id); member && member->IsReadOnly()) return true;
    return false;
}

template <class T>
void KVX_Union<T>::SetReadOnly(bool readOnly)
{
    for (uint32_t id : MemberIDs)
        if (T* member = GetThingyAs<T>(id)) member->SetReadOnly(readOnly);
}

template <class T>
void KVX_Union<T>::SetName(const char* format, ...)
{
    if (!format) return;
    va_list args;
    va_start(args, format);
    // Formatted into a string of its own before the name changes, since an argument may point into
    // the very name being replaced.
    const std::string text = FormatLimitedArgs(MaxNameLength, format, args);
    va_end(args);
    KVX_Thingy::SetName("%s", text.c_str());
    RemoveInvalidMembers();
    // Members get the name as the union stored it, not the raw text, so RemoveMisnamedMembers
    // still finds them equal.
    for (uint32_t id : MemberIDs) GetThingyAs<T>(id)->SetName("%s", GetName());
}

template <class T>
bool KVX_Union<T>::LoadFromStream_Text_ConsiderCommand(std::FILE* /*stream*/, const char* key, const char* value)
{
    if (std::strcmp(key, "Collapsed") != 0) return false;
    SetCollapsed(ParseKeyInt(value) != 0);
    return true;
}

// The header declares these two instantiations extern, so they must be emitted here; another
// member type needs its own line in both places.
template class KVX_Union<KVX_Morph>;
template class KVX_Union<KVX_Selection>;

// ==== morph unions ====

void KVX_MorphUnion::ApplyStrengthsToMembers()
{
    RemoveInvalidMembers();
    for (uint32_t id : MemberIDs) CopyStrengthsToMorph(GetThingyAs<KVX_Morph>(id));
}

void KVX_MorphUnion::CopyStrengthsToMorph(KVX_Morph* morph) const
{
    if (!morph) return;
    morph->Strength = Strength;
    morph->MinStrength = MinStrength;
    morph->MaxStrength = MaxStrength;
}

void KVX_MorphUnion::CopyStrengthsFromMorph(const KVX_Morph* morph)
{
    if (!morph) return;
    Strength = morph->Strength;
    MinStrength = morph->MinStrength;
    MaxStrength = morph->MaxStrength;
}

bool KVX_MorphUnion::SaveToStream_Text(std::FILE* stream, bool enabled)
{
    TStartTextFileBlock block("morph", GetName(), stream, enabled);
    if (!WriteBaseKeys(stream)) return false;
    WriteKeyFloat(stream, "Strength", Strength);
    WriteKeyFloat(stream, "MinStrength", MinStrength);
    WriteKeyFloat(stream, "MaxStrength", MaxStrength);
    WriteKeyInt(stream, "Current", IsCurrent() ? 1 : 0);
    return true;
}

bool KVX_MorphUnion::LoadFromStream_Text_ConsiderCommand(std::FILE* stream, const char* key, const char* value)
{
    // Copied to every member, so checked as a morph's own strengths are.
    if (ReadStrengthKey(stream, GetName(), key, value, Strength, MinStrength, MaxStrength)) return true;
    if (std::strcmp(key, "Current") == 0) {
        SetCurrent(ParseKeyInt(value) != 0);
        return true;
    }
    // Keys not taken above fall through to the template, which knows "Collapsed".
    return KVX_Union<KVX_Morph>::LoadFromStream_Text_ConsiderCommand(stream, key, value);
}

// ==== selection unions ====

int KVX_SelectionUnion::GetSelectionType()
{
    RemoveInvalidMembers();
    // After the pruning a null first member means an empty list.
    const KVX_Selection* first = GetMember(0);
    return first ? first->GetSelectionType() : KVX_Selection::VertexSelection;
}

bool KVX_SelectionUnion::SaveToStream_Text(std::FILE* stream, bool enabled)
{
    TStartTextFileBlock block("selection", GetName(), stream, enabled);
    return WriteBaseKeys(stream);
}
