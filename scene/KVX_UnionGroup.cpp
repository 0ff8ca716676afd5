#include "scene/KVX_UnionGroup.h"

#include "scene/KVX_Union.h"
#include "scene/TreeGroupReading.h"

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
