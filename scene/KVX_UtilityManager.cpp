// Map of this file:
//   helpers                    scanf-like reading of numbered names, stored-name comparison
//   meshes                     selected polygons; the group and material lists a name meets
//   the rules                  the unique-name and copy-name rules, map file names
//   the manager                construction
//   highlighted items          the manager panel's list
//   unique names               display groups, groups, materials, tree items, map files, copies
//   name checks                new and renamed groups and materials
//   morph and selection names  unique and free names, FitMorphsAndSelections, map file names
//   other services             channel help, the objects an operation applies to
//   welding                    WeldVertices
#include "scene/KVX_UtilityManager.h"

#include "core/KVX_Application.h"
#include "core/KVX_WorkerManager.h"
#include "foundation/KVX_TreeGroup.h"
#include "foundation/StringUtils.h"
#include "foundation/TWEMLanguage.h"
#include "foundation/TWEMSystem.h"
#include "io/KVX_IOManager.h"
#include "materials/KVX_Layer.h"
#include "materials/KVX_LayerManager.h"
#include "materials/KVX_MapManager.h"
#include "materials/TWEMMaterialMapSource.h"
#include "mesh/TWEMGroup2.h"
#include "mesh/TWEMMaterialList.h"
#include "mesh/WEMPolyMesh2.h"
#include "scene/KVX_Mesh.h"
#include "scene/KVX_MorphManager.h"
#include "scene/KVX_Morph.h"
#include "scene/KVX_Selection.h"
#include "scene/KVX_Union.h"
#include "scene/KVX_Object.h"
#include "scene/KVX_ObjectManager.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <deque>

namespace {

// ==== helpers ====

constexpr int UnsupportedExtensionTextID = 491;
constexpr int NoObjectSelectedTextID = 1540;
constexpr int IrreversibleTextID = 1708;
constexpr int UnrenderedChannelTextID = 597;
constexpr int ScopeManyTextID = 1222;
constexpr int ScopeOneTextID = 1223;
constexpr int ScopeNoneTextID = 1224;
constexpr int GroupTreeNameTextID = 356;
// A polygon, or a corner vertex, above this value is listed as selected.
constexpr float SelectedPolygonMinimum = 1e-30f;
// Display groups 30 and 31 hide and lock; their names never clash with user groups.
constexpr int32_t NamedDisplayGroupSlots = 30;
// Eighteen nines, one below 10^18. An int64_t reaches about 9.2 * 10^18, so adding one to the
// highest number found, and then one more per name in use, stays in range.
constexpr int64_t MaxCountedNumber = 999999999999999999;

// White space as scanf skips it.
bool IsScanSpace(char character)
{
    // Spelled out instead of calling isspace, whose answer depends on the locale and which is
    // undefined for negative char values such as UTF-8 bytes can be.
    return character == ' ' || character == '\t' || character == '\n' || character == '\v' || character == '\f' ||
           character == '\r';
}

// At most room bytes of text, never ending inside a UTF-8 sequence.
std::string_view CutToFit(std::string_view text, size_t room)
{
    if (text.size() <= room) return text;
    // text[cut] is the first byte left out. While it is a continuation byte (10xxxxxx) the cut
    // would split a character, so it moves back to that character's lead byte. The three bytes 61
    // C3 A9 with room 2 look at A9, step back to C3 and keep only 61.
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
    // Walks the pattern and moves at forward through name. A blank in the pattern can match
    // nothing, so for base "Head" both "Head (3)" and "Head(3)" are read as number 3. Letters must
    // match in case.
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
    // std::from_chars skips no white space and takes no plus sign, so the blanks and the sign are
    // consumed by hand before it runs.
    if (at < name.size() && (name[at] == '+' || name[at] == '-')) negative = name[at++] == '-';
    int64_t value = 0;
    const char* first = name.data() + at;
    // Reads digits up to the first other character. end == first means there was no digit, and
    // error reports a value too large for int64_t; in both cases number is left as the caller set
    // it.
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
    // The replacement is one character for one, so names of different length can never match.
    if (name.size() != candidate.size()) return false;
    for (size_t i = 0; i < name.size(); ++i) {
        char wanted = candidate[i];
        if (wanted == '%' || wanted == '/' || wanted == ':' || wanted == '\\') wanted = '_';
        // Each character may match either in its stored form or as given, without regard to case:
        // candidate "a/b" is found in use by "A_b" as well as by "a/b".
        if (CharToLower(name[i]) != CharToLower(wanted) && CharToLower(name[i]) != CharToLower(candidate[i]))
            return false;
    }
    return true;
}

// The returned view points into the map's own name, so it is good only while the map lives and
// keeps that name.
std::string_view MapBaseName(const TWEMMaterialMapSource* map)
{
    std::string_view base, extension;
    SplitMapFileName(map->GetName(), base, extension);
    return base;
}

// text with every "%d" replaced by count and "%%" by "%": the question comes from the
// caller and must not act as a format.
std::string FillInCount(std::string_view text, int64_t count)
{
    // With count 3, "%d of 100%%" becomes "3 of 100%". A '%' before any other character, or at the
    // end of the text, is copied as it stands.
    std::string result;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 1 < text.size() && (text[i + 1] == 'd' || text[i + 1] == '%')) {
            if (text[++i] == 'd')
                result += std::to_string(count);
            else
                result += '%';
        } else {
            result += text[i];
        }
    }
    return result;
}

// ==== meshes ====

// The mesh keeps no selection lists yet, so this asks what either selection mode would
// list: a polygon whose own value or one of whose corner weights is above the minimum.
// Hidden and locked polygons and vertices do not count.
bool HasSelectedPolygon(const TWEMPolyMesh& mesh)
{
    const int32_t vertexCount = mesh.GetVCount();
    const TWEMVertexRecord* vertices = mesh.GetVertexRecords();
    for (int32_t p = 0; p < mesh.GetPCount(); ++p) {
        if (mesh.IsPolygonHiddenOrLocked(p)) continue;
        if (mesh.GetPolygonSelection(p) > SelectedPolygonMinimum) return true;
        const int32_t corners = mesh.GetPolygonCornerCount(p);
        for (int32_t c = 0; c < corners; ++c) {
            const int32_t v = mesh.GetPolygonVertex(p, c);
            // A corner whose vertex index is out of range is skipped like a hidden one. Without
            // vertex records no flags can be tested, and the weight alone decides.
            if (v < 0 || v >= vertexCount || (vertices && (vertices[v].Flags & VertexHiddenOrLocked))) continue;
            if (mesh.GetVertexSelection(v) > SelectedPolygonMinimum) return true;
        }
    }
    return false;
}

// Picks which of a mesh's two lists ListOf returns, so the collecting and checking code below is
// written once for groups and materials.
enum class MeshList { Groups, Materials };
// Which meshes a name is checked against, besides the one holding the item itself.
enum class MeshChoice { WithSelectedPolygon, HoldingHighlighted };

const WEMList<KVX_Thingy*>& ListOf(const TWEMPolyMesh& mesh, MeshList list)
{
    if (list == MeshList::Groups) return mesh.GetGroupList().GetMembers();
    return mesh.GetMaterialList().GetMembers();
}

// The entries of that list of every chosen mesh, in object order.
std::vector<const KVX_Thingy*> CollectListEntries(MeshList list, MeshChoice choice, const KVX_Thingy* item)
{
    // Stays empty when there is no object manager. The callers then treat every name as free.
    std::vector<const KVX_Thingy*> entries;
    KVX_WorkerManager* registry = GetManagers();
    if (!registry || !registry->ObjectManager) return entries;
    std::deque<KVX_Object*> objects;
    for (const KVX_Object* object : registry->ObjectManager->GetObjects(objects, 0)) {
        if (!object->Mesh) continue;
        const WEMList<KVX_Thingy*>& members = ListOf(*object->Mesh, list);
        bool chosen = false;
        for (size_t i = 0; i < members.Count() && !chosen; ++i) {
            const KVX_Thingy* member = members[i];
            // A mesh that holds item itself is chosen under either rule, so a name is also checked
            // against the item's own siblings. Testing member first keeps a null item from
            // matching a null entry.
            chosen = member && (member == item || (choice == MeshChoice::HoldingHighlighted && member->IsSelected()));
        }
        // The polygon scan can visit every corner of the mesh, so it runs only when the cheaper
        // list test has not already chosen the mesh.
        if (!chosen && choice == MeshChoice::WithSelectedPolygon) chosen = HasSelectedPolygon(*object->Mesh);
        if (!chosen) continue;
        // Once chosen, a mesh contributes its whole list, not just the highlighted or matching
        // entries.
        for (size_t i = 0; i < members.Count(); ++i)
            if (members[i]) entries.push_back(members[i]);
    }
    return entries;
}

std::string UniqueNameInList(const std::string& name, MeshList list)
{
    // No item is excluded, since the name is for something new. names holds views into the
    // entries' names, so nothing may be renamed or deleted before the result is built.
    const std::vector<const KVX_Thingy*> entries = CollectListEntries(list, MeshChoice::WithSelectedPolygon, nullptr);
    std::vector<std::string_view> names;
    names.reserve(entries.size());
    for (const KVX_Thingy* entry : entries) names.push_back(entry->GetName());
    return MakeUniqueNameAmong(name, names, {}, TWEMThingy::MaxNameLength);
}

bool IsNameFreeInList(const std::string& name, const KVX_Thingy* item, MeshList list, MeshChoice choice)
{
    // The item's own entry does not count, so giving it the name it already has, or the same name
    // in other case, is allowed.
    for (const KVX_Thingy* entry : CollectListEntries(list, choice, item))
        if (entry != item && SameStoredName(entry->GetName(), name)) return false;
    return true;
}

} // namespace

// ==== the rules ====

std::string MakeUniqueNameAmong(std::string_view base, const std::vector<std::string_view>& names,
                                std::string_view suffix, size_t maxLength)
{
    // Numbers count only from the first entry equal to base onward. For base "Head" and names
    // "Head (5)", "Head", "Head (2)", the 5 is passed over, highest becomes 2 and "Head (3)" is
    // tried first. If base is not listed at all, it is tried unnumbered.
    bool seen = false;
    int64_t highest = 0;
    for (std::string_view name : names) {
        if (!seen && CompareNoCase(name, base) == 0) seen = true;
        if (!seen) continue;
        int64_t number = 0;
        // Zero and negative numbers never raise highest, so the first number handed out is 1.
        if (ReadNumberedName(name, base, number) && number > highest) highest = number;
    }

    // Shortens base, never the number, so that base, number and suffix together fit maxLength.
    // With maxLength 10 and no suffix, "Shoulders" and 3 need 4 bytes for " (3)", which leaves 6:
    // "Should (3)". The suffix is counted here but not added, because names are compared without
    // it.
    auto candidate = [&](int64_t number) {
        std::string tail = number > 0 ? " (" + std::to_string(number) + ")" : std::string();
        const size_t fixed = tail.size() + suffix.size();
        std::string result(CutToFit(base, maxLength > fixed ? maxLength - fixed : 0));
        result += tail;
        return result;
    };
    // The final word on uniqueness. It catches what the numbering missed: numbered names listed
    // before base, those spelled in other case, and those equal only in stored form.
    auto inUse = [&](const std::string& text) {
        for (std::string_view name : names)
            if (SameStoredName(name, text)) return true;
        return false;
    };
    // Each round skips a name that is in use, so this ends within names.size() + 1 rounds.
    int64_t number = seen ? highest + 1 : 0;
    std::string result = candidate(number);
    while (inUse(result)) result = candidate(++number);
    // Added after the search, since a candidate carrying the extension would never equal the bare
    // names in the list.
    result += suffix;
    return result;
}

std::string MakeCopyNameOf(std::string_view name, size_t maxLength)
{
    // Drops a trailing bracket, whatever it holds, and then reuses an existing " Copy" ending.
    // "Head (3)" gives "Head Copy", and "Head Copy (2)" gives "Head Copy" again rather than "Head
    // Copy Copy". Telling several copies apart is left to the unique-name operations.
    std::string_view stem = name;
    if (stem.size() > 1 && stem.back() == ')') {
        const size_t open = stem.find_last_of('(');
        // open must be at least 1, so a name that is nothing but a bracket, such as "(3)", keeps
        // it and becomes "(3) Copy".
        if (open != std::string_view::npos && open >= 1) {
            stem = stem.substr(0, open);
            while (!stem.empty() && IsScanSpace(stem.back())) stem.remove_suffix(1);
        }
    }
    constexpr std::string_view copyTail = " Copy";
    std::string_view tail = copyTail;
    // Six characters are the five of " Copy" plus at least one before them, so the stem cannot end
    // up empty here. The ending is kept as written, so "Head copy" stays "Head copy".
    if (stem.size() >= 6 && CompareNoCase(stem.substr(stem.size() - copyTail.size()), copyTail) == 0) {
        tail = stem.substr(stem.size() - copyTail.size());
        stem.remove_suffix(copyTail.size());
    }
    // Only the stem is shortened, which keeps the " Copy" ending whole as long as maxLength has
    // room for it.
    std::string result(CutToFit(stem, maxLength > tail.size() ? maxLength - tail.size() : 0));
    result += tail;
    return result;
}

void SplitMapFileName(std::string_view name, std::string_view& base, std::string_view& extension)
{
    // Searching for dots and separators together tells whether the last dot lies in the file name
    // or in a folder: "maps.v2/skin" has no extension, while "maps/skin.old.png" splits into
    // "maps/skin.old" and "png". The dot belongs to neither part, and both results are views into
    // name.
    const size_t dot = name.find_last_of(".\\/");
    if (dot == std::string_view::npos || name[dot] != '.') {
        base = name;
        extension = {};
        return;
    }
    base = name.substr(0, dot);
    extension = name.substr(dot + 1);
}

// ==== the manager ====

KVX_UtilityManager::KVX_UtilityManager()
    : GroupTree(std::make_unique<KVX_TopTreeGroup>())
{
    GroupTree->SetName("%s", WEMLanguage().GetText(GroupTreeNameTextID));
    GroupTree->SetBoolProperty("NO_RENAME", true);
}

// GroupTree is destroyed after this body has run, so its lists must be empty by then.
KVX_UtilityManager::~KVX_UtilityManager()
{
    // The tree lists groups that their meshes own and destroy.
    GroupTree->ClearMembersEverywhere();
}

// ==== highlighted items ====

void KVX_UtilityManager::AddHighlightedID(uint32_t id)
{
    // An id that is zero or does not resolve is dropped without notice. Repeated ids are not
    // filtered, so the same item can be listed twice.
    if (id != 0 && GetThingyAs<KVX_Thingy>(id)) HighlightedIDs.push_back(id);
}

uint32_t KVX_UtilityManager::GetHighlightedID(size_t index) const
{
    return index < HighlightedIDs.size() ? HighlightedIDs[index] : 0;
}

KVX_Thingy* KVX_UtilityManager::GetHighlightedItem(size_t index) const
{
    // The id is looked up again at each call instead of keeping a pointer, because the item may
    // have been deleted since it was listed.
    return GetThingyAs<KVX_Thingy>(GetHighlightedID(index));
}

// ==== unique names ====

void KVX_UtilityManager::MakeUniqueDisplayGroupName(const std::string& name, std::string& out)
{
    std::vector<std::string_view> names;
    KVX_WorkerManager* registry = GetManagers();
    if (registry && registry->LayerManager) {
        // Names of disabled groups are left out and so can be given again.
        for (int32_t slot = 0; slot < NamedDisplayGroupSlots; ++slot) {
            const KVX_Layer* group = registry->LayerManager->GetDisplayGroup(slot);
            if (group && group->IsEnabled()) names.push_back(group->GetName());
        }
    }
    out = MakeUniqueNameAmong(name, names, {}, TWEMThingy::MaxNameLength);
}

void KVX_UtilityManager::MakeUniqueGroupName(const std::string& name, std::string& out)
{
    out = UniqueNameInList(name, MeshList::Groups);
}

void KVX_UtilityManager::MakeUniqueMaterialName(const std::string& name, std::string& out)
{
    out = UniqueNameInList(name, MeshList::Materials);
}

std::string KVX_UtilityManager::MakeUniqueTreeName(KVX_TreeGroup* node, const std::string& name)
{
    // With a null node the list stays empty, and name comes back as it is, cut to the longest
    // allowed length at most.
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
    // An extension that cannot be saved is replaced by the first save format's: if that is "png",
    // "skin.xyz" turns into "skin.png". Without any format to offer, the given extension stays.
    if (!IsSupportedImageFormat(extension) && registry && registry->IOManager &&
        !registry->IOManager->ImageSaveFormats.IsEmpty())
        suffix += registry->IOManager->ImageSaveFormats[0]->Extension;
    else
        suffix += extension;

    std::vector<TWEMMaterialMapSource*> maps;
    if (registry && registry->MapManager) maps = registry->MapManager->GetMaps();
    std::vector<std::string_view> names;
    names.reserve(maps.size());
    // Maps are compared without their extensions, so with "skin.png" present a new "skin.jpg"
    // becomes "skin (1).jpg".
    for (const TWEMMaterialMapSource* map : maps) names.push_back(MapBaseName(map));
    // The result is complete before out is assigned, so out may be the same string as fileName,
    // which base still points into.
    out = MakeUniqueNameAmong(base, names, suffix, TWEMThingy::MaxNameLength);
}

void KVX_UtilityManager::MakeCopyName(std::string& out, const std::string& name, UniqueNameOperation unique)
{
    // unique is one of the MakeUnique members, chosen by the kind of item. With it, a second copy
    // of "Head" becomes "Head Copy (1)"; with null, the plain copy name is returned even if it is
    // taken.
    std::string copy = MakeCopyNameOf(name, TWEMThingy::MaxNameLength);
    if (unique)
        (this->*unique)(copy, out);
    else
        out = std::move(copy);
}

// ==== name checks ====

bool KVX_UtilityManager::IsNewGroupNameFree(const std::string& name, const KVX_Thingy* item)
{
    // A new entry is checked against meshes with a selected polygon, a rename against meshes
    // holding a highlighted entry. Both also look at the mesh that holds item.
    return IsNameFreeInList(name, item, MeshList::Groups, MeshChoice::WithSelectedPolygon);
}

bool KVX_UtilityManager::IsGroupRenameFree(const std::string& name, const KVX_Thingy* item)
{
    return IsNameFreeInList(name, item, MeshList::Groups, MeshChoice::HoldingHighlighted);
}

bool KVX_UtilityManager::IsNewMaterialNameFree(const std::string& name, const KVX_Thingy* item)
{
    return IsNameFreeInList(name, item, MeshList::Materials, MeshChoice::WithSelectedPolygon);
}

bool KVX_UtilityManager::IsMaterialRenameFree(const std::string& name, const KVX_Thingy* item)
{
    return IsNameFreeInList(name, item, MeshList::Materials, MeshChoice::HoldingHighlighted);
}

// ==== morph and selection names ====

std::vector<KVX_Mesh*> CollectSceneMeshes()
{
    // The pointers are borrowed from the objects, which keep owning their meshes, so the list must
    // not outlive a change to the scene.
    std::vector<KVX_Mesh*> meshes;
    KVX_WorkerManager* registry = GetManagers();
    if (!registry || !registry->ObjectManager) return meshes;
    std::deque<KVX_Object*> objects;
    for (KVX_Object* object : registry->ObjectManager->GetObjects(objects, 0))
        if (object && object->Mesh) meshes.push_back(object->Mesh.get());
    return meshes;
}

namespace {

std::vector<KVX_Thingy*> SceneSelections()
{
    std::vector<KVX_Thingy*> out;
    for (KVX_Mesh* mesh : CollectSceneMeshes()) {
        // CreateSelectionList hands over a list that the caller has to delete. Only the list goes
        // at the end of each round; the selections collected from it are used afterwards.
        std::unique_ptr<WEMList<KVX_Selection*>> list(mesh->CreateSelectionList());
        if (list)
            for (KVX_Selection* selection : *list) out.push_back(selection);
    }
    return out;
}

std::vector<KVX_Thingy*> SceneMorphUnions()
{
    std::vector<KVX_Thingy*> out;
    KVX_WorkerManager* registry = GetManagers();
    if (!registry || !registry->MorphManager) return out;
    // This list is the caller's to delete as well, while the unions stay with the tree that lists
    // them.
    std::unique_ptr<WEMList<KVX_MorphUnion*>> list(registry->MorphManager->CollectMorphUnions());
    for (KVX_MorphUnion* u : *list) out.push_back(u);
    return out;
}

std::string UniqueNameAmongThingies(const std::string& name, const std::vector<KVX_Thingy*>& items)
{
    std::vector<std::string_view> names;
    for (KVX_Thingy* item : items)
        if (item) names.push_back(item->GetName());
    return MakeUniqueNameAmong(name, names, {}, TWEMThingy::MaxNameLength);
}

bool NameFreeAmongThingies(const std::string& name, const KVX_Thingy* item, const std::vector<KVX_Thingy*>& items)
{
    // Unlike the group and material check, this takes ready-made lists, so each caller decides how
    // far a name has to be unique.
    for (const KVX_Thingy* entry : items)
        if (entry && entry != item && SameStoredName(entry->GetName(), name)) return false;
    return true;
}

} // namespace

void KVX_UtilityManager::MakeUniqueSelectionName(const std::string& name, std::string& out)
{
    out = UniqueNameAmongThingies(name, SceneSelections());
}

void KVX_UtilityManager::MakeUniqueMorphName(const std::string& name, std::string& out)
{
    out = UniqueNameAmongThingies(name, SceneMorphUnions());
}

bool KVX_UtilityManager::IsSelectionNameFree(const std::string& name, const KVX_Thingy* item)
{
    return NameFreeAmongThingies(name, item, SceneSelections());
}

bool KVX_UtilityManager::IsMorphNameFree(const std::string& name, const KVX_Thingy* item)
{
    KVX_WorkerManager* registry = GetManagers();
    KVX_Object* object = registry && registry->ObjectManager ? registry->ObjectManager->GetActiveObject() : nullptr;
    // Without an active mesh the answer is false, so the name counts as not free.
    if (!object || !object->Mesh) return false;
    std::deque<KVX_Morph*> morphs;
    // Looks at the active object's morphs only, whereas MakeUniqueMorphName compares with the
    // unions of the whole scene.
    object->Mesh->CollectMorphs(morphs);
    return NameFreeAmongThingies(name, item, std::vector<KVX_Thingy*>(morphs.begin(), morphs.end()));
}

bool KVX_UtilityManager::IsMorphUnionNameFree(const std::string& name, const KVX_Thingy* item)
{
    return NameFreeAmongThingies(name, item, SceneMorphUnions());
}

// Brings the length of each morph and selection in line with its mesh's present vertex or polygon
// count. Those that already fit are not touched, so a second run without mesh changes does
// nothing.
void KVX_UtilityManager::FitMorphsAndSelections()
{
    for (KVX_Mesh* mesh : CollectSceneMeshes()) {
        const int32_t vertices = mesh->GetVCount();
        const int32_t polygons = mesh->GetPCount();
        std::deque<KVX_Morph*> morphs;
        mesh->CollectMorphs(morphs);
        for (KVX_Morph* morph : morphs) {
            if (morph->GetVCount() == vertices) continue;
            morph->BeginUsing("FitMorphsAndSelections");
            morph->SetVCount(vertices);
            // A morph the mesh reports as in use stays begun on purpose of this test; any other is
            // ended at once. Selections below are always ended.
            if (!mesh->IsMorphInUse(morph)) morph->EndUsing("FitMorphsAndSelections");
        }
        std::unique_ptr<WEMList<KVX_Selection*>> selections(mesh->CreateSelectionList());
        if (!selections) continue;
        for (KVX_Selection* selection : *selections) {
            // Type 1 stores a value per polygon, so its GetVCount is a polygon count: on a mesh
            // with 8 vertices and 6 polygons it must be 6, and for a vertex selection 8.
            const int32_t wanted = selection->GetSelectionType() == 1 ? polygons : vertices;
            if (selection->GetVCount() == wanted) continue;
            selection->BeginUsing("FitMorphsAndSelections");
            selection->SetVCount(wanted);
            selection->EndUsing("FitMorphsAndSelections");
        }
    }
}

// False without an IO manager or with no save formats, and then ValidateMapFileName refuses every
// name too.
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
    // The general rules for typed names come first, and their message goes to the caller
    // unchanged. errorText may be null when only the answer matters.
    if (std::string problem = KVX_Thingy::TypedNameProblem(name); !problem.empty()) {
        if (errorText) *errorText = std::move(problem);
        return false;
    }
    std::string_view base, extension;
    SplitMapFileName(name, base, extension);
    KVX_WorkerManager* registry = GetManagers();
    if (!IsSupportedImageFormat(extension)) {
        if (errorText) {
            // The text is filled in by hand: a translated table must not act as a format.
            std::string text = WEMLanguage().GetText(UnsupportedExtensionTextID);
            // Only the first "%s" is filled in. The extensions that can be saved follow on a new
            // line, for example "png, jpg".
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
    // A clash with another map returns false but leaves errorText as it was, so a caller must not
    // rely on a message being there. The map being renamed is skipped through item.
    if (registry && registry->MapManager)
        for (const TWEMMaterialMapSource* map : registry->MapManager->GetMaps())
            if (map != item && SameStoredName(MapBaseName(map), base)) return false;
    return true;
}

// ==== other services ====

void KVX_UtilityManager::GetChannelHelpText(std::string& out, std::string_view channelName)
{
    static constexpr struct {
        std::string_view Channel;
        int TextID;
    } helpTexts[] = {
        {"Color", 588}, {"Bump", 590}, {"Transparency", 594},
        {"Displacement", 604}, {"Ambient", 602}, {"Specular", 596},
    };
    for (const auto& help : helpTexts) {
        if (CompareNoCase(channelName, help.Channel) == 0) {
            out = WEMLanguage().GetText(help.TextID);
            return;
        }
    }
    // A channel outside the table gets its own name on the first line and one shared text below
    // it.
    out = channelName;
    out += '\n';
    out += WEMLanguage().GetText(UnrenderedChannelTextID);
}

bool KVX_UtilityManager::ChooseObjectScope(bool& onlyHighlighted, bool& onlyCurrent, const char* confirmText,
                                           bool requireHighlight, const char* warningText)
{
    // Both flags start false, which means all objects. At most one is set, and the return value
    // tells whether to go on at all, so the flags count only when it is true.
    onlyHighlighted = false;
    onlyCurrent = false;
    KVX_WorkerManager* registry = GetManagers();
    if (!registry || !registry->ObjectManager) return false;
    const KVX_ObjectManager& objectManager = *registry->ObjectManager;
    std::deque<KVX_Object*> objects;
    // The same deque serves both calls, so just the sizes are kept from each.
    const size_t count = objectManager.GetObjects(objects, 0).size();
    const size_t highlighted = objectManager.GetObjects(objects, KVX_ObjectManager::HighlightedObjects).size();
    if (count == 0) return false;
    // A single object needs neither a highlight nor a question, so this comes before both, even
    // when requireHighlight is set.
    if (count == 1) {
        onlyCurrent = true;
        return true;
    }
    if (highlighted > 0) {
        onlyHighlighted = true;
        return true;
    }
    if (requireHighlight) {
        if (warningText) WEMSystem().ShowWarning("%s", warningText);
        return false;
    }
    const std::string question = FillInCount(confirmText ? confirmText : "", static_cast<int64_t>(count));
    // Answering no does not cancel: the operation goes on with the current object only. Answering
    // yes leaves both flags false, so all objects are taken.
    if (!WEMSystem().ConfirmDefaultNo("%s", question.c_str())) onlyCurrent = true;
    return true;
}

void KVX_UtilityManager::ReportObjectScope(const char* label, bool onlyHighlighted, bool onlyCurrent,
                                           bool onlyWithSelection)
{
    KVX_WorkerManager* registry = GetManagers();
    if (!registry || !registry->ObjectManager) return;
    KVX_ObjectManager& objectManager = *registry->ObjectManager;
    const KVX_Object* current = objectManager.GetCurrentObject();
    std::deque<KVX_Object*> objects;
    int count = 0;
    const KVX_Object* first = nullptr;
    // The filters add up, so an object is counted only if it passes each one that is switched on.
    // With none switched on, every object counts.
    for (KVX_Object* object : objectManager.GetObjects(objects, 0)) {
        if (onlyHighlighted && !object->IsSelected()) continue;
        if (onlyCurrent && object != current) continue;
        // The same test as the object manager's selection filter, so the report names the
        // objects an operation took from there.
        if (onlyWithSelection && (!object->Mesh || object->Mesh->GetSelectedVertexCount() <= 0)) continue;
        // Kept for the message about a single object, which shows its name instead of a number; a
        // count of 1 guarantees that it is set.
        if (!first) first = object;
        ++count;
    }
    // The label is passed on as a printf argument, where a null string would be undefined.
    if (!label) label = "";
    if (count >= 2)
        WEMSystem().ShowStatus(WEMLanguage().GetText(ScopeManyTextID), label, count);
    else if (count == 1)
        WEMSystem().ShowStatus(WEMLanguage().GetText(ScopeOneTextID), label, first->GetName());
    else
        WEMSystem().ShowStatus("%s", WEMLanguage().GetText(ScopeNoneTextID));
}

// ==== welding ====

void KVX_UtilityManager::WeldVertices(bool permanent)
{
    // Asked before anything is looked up or changed, so a refusal leaves the scene as it was. Only
    // the permanent form asks.
    if (permanent && !WEMSystem().Confirm(false, "%s", UIText(IrreversibleTextID))) return;
    KVX_WorkerManager* managers = GetManagers();
    if (!managers || !managers->ObjectManager) return;
    KVX_ObjectManager& objects = *managers->ObjectManager;
    // WeldThreshold is a negative power of ten: 3 gives a tolerance of 0.001 and 0 gives 1, so a
    // higher threshold welds only vertices that lie closer together.
    const float tolerance = std::pow(10.0f, -WeldThreshold);
    std::deque<KVX_Object*> chosen;
    int count = 0;
    for (KVX_Object* object : objects.GetObjects(chosen, KVX_ObjectManager::UnlockedWithSelection)) {
        if (!object->Mesh) continue;
        object->Mesh->WeldVertices(tolerance, permanent);
        // Reported for each object right after its own weld. Objects without a mesh are skipped
        // above and not counted, so if nothing else was chosen the warning below appears.
        objects.ObjectChanged(object, true, true);
        ++count;
    }
    if (count > 0)
        WEMSystem().ShowStatus("Welded the vertices in (%d) object(s)", count);
    else
        WEMSystem().ShowWarningIfNew("%s", UIText(NoObjectSelectedTextID));
}
