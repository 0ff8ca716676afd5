#include "scene/KVX_UnionGroup.h"

#include "foundation/StringUtils.h"
#include "scene/KVX_Union.h"

#include <memory>

namespace {

// Both are linked only once read, so a block that raises an error leaves nothing half-read.
template <class Folder>
bool ReadFolderBlock(KVX_TreeGroup& parent, std::FILE* stream, const char* value)
{
    auto child = std::make_unique<Folder>();
    child->SetName("%s", value);
    child->LoadFromStream_Text(stream);
    parent.AddChild(child.release());
    return true;
}

// The folder keys first; then entryKeyword (any case) makes an Entry and reads its block
// into the group's members.
template <class Entry>
bool ReadTreeKey(KVX_TreeGroup& group, std::FILE* stream, const char* key, const char* value,
                 const char* entryKeyword)
{
    if (!group.KVX_TreeGroup::LoadFromStream_Text_ConsiderCommand(stream, key, value)) return false;
    if (CompareNoCase(key, entryKeyword) != 0) return true;
    auto entry = std::make_unique<Entry>();
    entry->LoadFromStream_Text(stream);
    group.AddMember(entry.release());
    return true;
}

} // namespace

bool KVX_MorphUnionGroup::ReadChildGroup(std::FILE* stream, const char* /*key*/, const char* value)
{
    return ReadFolderBlock<KVX_MorphUnionGroup>(*this, stream, value);
}

bool KVX_MorphUnionGroup::LoadFromStream_Text_ConsiderCommand(std::FILE* stream, const char* key, const char* value)
{
    return ReadTreeKey<KVX_MorphUnion>(*this, stream, key, value, "morph");
}

bool KVX_SelectionUnionGroup::ReadChildGroup(std::FILE* stream, const char* /*key*/, const char* value)
{
    return ReadFolderBlock<KVX_SelectionUnionGroup>(*this, stream, value);
}

bool KVX_SelectionUnionGroup::LoadFromStream_Text_ConsiderCommand(std::FILE* stream, const char* key,
                                                                  const char* value)
{
    return ReadTreeKey<KVX_SelectionUnion>(*this, stream, key, value, "selection");
}
