#pragma once
// The reading side shared by the morph and selection trees: a "group" block becomes a
// folder of the tree's own class, an entry block a member of the tree's kind. Both are
// linked only once read, so a block that raises an error leaves nothing half-read behind.
#include "foundation/KVX_TreeGroup.h"
#include "foundation/StringUtils.h"

#include <cstdio>
#include <memory>

template <class Folder>
bool ReadFolderBlock(KVX_TreeGroup& parent, std::FILE* stream, const char* value)
{
    auto child = std::make_unique<Folder>();
    child->SetName("%s", value);
    child->LoadFromStream_Text(stream);
    parent.AddChild(child.release());
    return true;
}

// The folder keys first; then entryKeyword (any case) makes an Entry from args and reads
// its block into the group's members.
template <class Entry, class... Args>
bool ReadTreeKey(KVX_TreeGroup& group, std::FILE* stream, const char* key, const char* value,
                 const char* entryKeyword, Args... args)
{
    if (!group.KVX_TreeGroup::LoadFromStream_Text_ConsiderCommand(stream, key, value)) return false;
    if (CompareNoCase(key, entryKeyword) != 0) return true;
    auto entry = std::make_unique<Entry>(args...);
    entry->LoadFromStream_Text(stream);
    group.AddMember(entry.release());
    return true;
}
